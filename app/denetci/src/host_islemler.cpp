// The operations the shell calls: the settings and a network's name,
// add-device mode and the pending approval, known devices and their
// settings, disconnecting, sending a file, and the usage kept at exit.
#include <mutex>

#include "marlu_host/host.hpp"
#include "zunta/dosya.hpp"
#include "zunta/kalici.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;
using ortak::Sonuc;

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string ilk_karakterler(std::string_view s, std::size_t n) {
  // Continuation bytes (10xxxxxx) are skipped, so i stops at the lead byte of the (n+1)th
  // character. For "çay" with n=2, the bytes are C3 A7 61 79, so i stops at 3 and the result is
  // "ça".
  std::size_t sayi = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (sayi == n) break;
    ++sayi;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

// ---- Operations ------------------------------------------------------------------

std::string ad_suz(std::string_view ad) {
  // Trims the name, drops every ';', then cuts it to en_uzun_ad characters, never in the middle of
  // a character.
  std::string suzulmus;
  for (char c : bosluklari_kirp(ad)) {
    if (c != ';') suzulmus.push_back(c);
  }
  return ilk_karakterler(suzulmus, zunta::kesif::en_uzun_ad);
}

Sonuc<void> Host::uygulama_yaz(UygulamaAyari yeni) {
  yeni.ad = ad_suz(yeni.ad);
  yeni.en_cok_tablet = static_cast<std::uint8_t>(tablet_siniri(yeni.en_cok_tablet));
  // The engine sees the new limit at its next admission, even when the write
  // below fails.
  en_cok_tablet->store(yeni.en_cok_tablet);

  // If the file on disk was found unreadable, it is set aside first so the write does not destroy
  // it. If setting it aside fails, the flag stays set and nothing is written.
  auto yazildi = uygulama_bozuk_.ile([&](bool& bozuk) -> Sonuc<void> {
    const fs::path yol = veri / UYGULAMA_DOSYASI;
    if (bozuk) {
      if (auto s = zunta::kalici::okunamayani_sakla(yol, "uygulama ayarları"); !s) return s;
      bozuk = false;
    }
    return zunta::kalici::atomik_yaz(yol, uygulama_metni(yeni), 0600);
  });
  // On a failed write the in-memory settings keep their old value.
  if (!yazildi) return yazildi;

  // The name is read before and after the swap to see whether it changed.
  const std::string eski_ad = ad();
  ayar.ile([&](UygulamaAyari& a) { a = std::move(yeni); });
  const std::string yeni_ad = ad();
  if (yeni_ad != eski_ad) {
    // The responder keeps the name it started with: a new one follows.
    {
      std::lock_guard k(kesif.kilit);
      // The stored discovery callable is run and dropped, so kesif_uygula below runs with the slot
      // empty.
      if (kesif.deger) (*kesif.deger)();
      kesif.deger.reset();
    }
    std::lock_guard k(oturum.kilit);
    if (oturum.deger) oturum.deger->ad_degistir(yeni_ad);
  }
  kesif_uygula();
  return ortak::basarili();
}

Sonuc<void> Host::ag_adi(std::string_view ad) {
  auto yer = taninanlar->ile([](zunta::eslesme::Taninanlar& t) { return t.yer; });
  if (!yer) return ortak::hata("bilgisayar bir ağa bağlı değil");
  UygulamaAyari kopya = uygulama();
  // Network names are cut to 40 characters; an empty name removes the entry.
  const std::string kirpik = ilk_karakterler(bosluklari_kirp(ad), 40);
  if (kirpik.empty()) {
    kopya.ag_adlari.erase(*yer);
  } else {
    kopya.ag_adlari[*yer] = kirpik;
  }
  // The change goes through uygulama_yaz, so it is saved and applied like any other settings
  // write.
  return uygulama_yaz(std::move(kopya));
}

bool Host::ag_denetle() {
  std::optional<std::string> yeni = sistem_.ag ? sistem_.ag() : std::nullopt;
  return taninanlar->ile([&](zunta::eslesme::Taninanlar& t) {
    // Returns true only on a change. Two nullopts count as equal.
    if (t.yer == yeni) return false;
    t.yer = std::move(yeni);
    return true;
  });
}

void Host::eslesme_ayarla(bool acik) {
  eslesme->store(acik);
  son_ret.ile([](std::optional<std::string>& r) { r.reset(); });
  // Turning add-device mode off also refuses a pending approval.
  if (!acik) onay_yanit(false);
}

void Host::onay_yanit(bool kabul) {
  std::lock_guard k(onay.kilit);
  if (!onay.deger) return;
  // The request is moved out and cleared before answering, so a second call finds nothing.
  BekleyenOnay b = std::move(*onay.deger);
  onay.deger.reset();
  // The session may have stopped waiting: nothing to do then.
  (void)b.yanit.gonder(kabul);
}

void Host::baglantiyi_kes(std::optional<std::string_view> acik) {
  std::lock_guard k(baglantilar->kilit);
  for (const auto& [a, baglanti] : baglantilar->deger) {
    // Without a key every connection is closed; otherwise the key's text form is compared.
    if (!acik || zunta::eslesme::anahtar_metni(a) == *acik) {
      baglanti.kapat(0, "Mac'te bağlantı kesildi");
    }
  }
}

Sonuc<void> Host::unut(std::string_view acik) {
  // Disconnecting happens before the taninanlar lock is taken.
  baglantiyi_kes(acik);
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.unut(*a);
}

Sonuc<void> Host::profil(std::string_view acik, bool acik_mi) {
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.profil(*a, acik_mi);
}

Sonuc<void> Host::ayar_yaz(std::string_view acik, const zunta::eslesme::CihazAyari& yeni) {
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.ayar_yaz(*a, yeni);
}

Sonuc<void> Host::dosya_gonder(std::string_view acik,
                               const std::vector<std::filesystem::path>& yollar) {
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  auto cihaz = bagli.ile([&](const std::vector<BagliOzeti>& l) -> std::optional<std::string> {
    for (const auto& b : l) {
      if (b.acik == acik) return b.ad;
    }
    return std::nullopt;
  });
  if (!cihaz) return ortak::hata("cihaz bağlı değil");
  // An empty list succeeds without touching the transfer summary.
  if (yollar.empty()) return ortak::basarili();

  DosyaOzeti o;
  // The summary is named after the first path; send events update it afterwards.
  o.ad = zunta::dosya::dosya_adi(yollar.front()).value_or("");
  o.gelen = false;
  o.cihaz = std::move(*cihaz);
  o.an = simdi_ms();
  dosya.ile([&](std::optional<DosyaOzeti>& d) { d = std::move(o); });

  // The device's session queues them all, in order, and sends them one at a
  // time; no session (yet, or any more): nothing is queued.
  auto motor = oturum.ile([](const std::shared_ptr<zunta::oturum::Host>& m) { return m; });
  if (!motor) return ortak::hata("oturum yok");
  return motor->dosya_gonder(*a, yollar);
}

bool Host::pano_isteyen_var() {
  // Locks are taken in the order bagli, then taninanlar.
  std::lock_guard b(bagli.kilit);
  std::lock_guard t(taninanlar->kilit);
  for (const auto& o : bagli.deger) {
    auto a = anahtar(o.acik);
    if (!a) continue;
    if (taninanlar->deger.ayar(*a).pano) return true;
  }
  return false;
}

std::string Host::cihaz_adi(const zunta::mesaj::Anahtar& acik) {
  const std::string metin = zunta::eslesme::anahtar_metni(acik);
  return bagli.ile([&](const std::vector<BagliOzeti>& l) {
    for (const auto& b : l) {
      if (b.acik == metin) return b.ad;
    }
    return std::string();
  });
}

void Host::kapanirken() {
  std::lock_guard b(bagli.kilit);
  // The list is emptied so a later disconnect event finds no entry and adds no usage a second
  // time.
  auto liste = std::move(bagli.deger);
  bagli.deger.clear();
  const std::uint64_t simdi = simdi_ms();
  for (const auto& o : liste) {
    std::lock_guard k(kullanim.kilit);
    kullanim.deger.ekle(o.acik, o.baslangic, ::kullanim::gecen_saniye(o.baslangic, simdi));
  }
}

}  // namespace host
