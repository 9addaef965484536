// The controller: its construction from the data folder, the data folder
// and device keys, and the application settings.
#include "marlu_host/host.hpp"

#include <algorithm>
#include <cstdlib>

#include "host_ic.hpp"
#include "ortak/bagimsiz.hpp"
#include "zunta/kalici.hpp"
#include "zunta/siki_json.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;
using ortak::basarili;
using ortak::Sonuc;
using zunta::siki_json::Deger;
using zunta::siki_json::Tur;

// The settings file holds a handful of members; one far larger is not ours.
constexpr std::size_t AYAR_SINIRI = 1024 * 1024;

// The index of each name is its case in uygulama_coz's switch; reordering one requires reordering
// the other.
constexpr std::array<std::string_view, 8> UYGULAMA_ALANLARI = {
    "vurgu",         "ag_gorunur", "acilis",    "ad",
    "en_cok_tablet", "ag_adlari",  "son_surum", "otomatik_guncelle"};

// On error the target is left unchanged and the error is passed on.
template <class T, class U>
Sonuc<void> ata(T& hedef, Sonuc<U> s) {
  if (!s) return s.hatasi();
  hedef = std::move(*s);
  return basarili();
}

// The code point at the start of `s` and its length in bytes; the text is
// valid UTF-8.
std::pair<char32_t, std::size_t> kod_noktasi(std::string_view s) {
  // The length comes from the lead byte and is clamped to the text's size, so a cut-off sequence
  // is not read past its end. The mask keeps the lead byte's payload bits (0x1F for 2 bytes, 0x0F
  // for 3, 0x07 for 4). Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. `s` must not be
  // empty.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = std::min<std::size_t>(b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2, s.size());
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n && i < s.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return {c, n};
}

// Unicode's White_Space property.
bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Where the last code point of `s` starts.
std::size_t son_baslangic(std::string_view s) {
  // Steps back over continuation bytes (10xxxxxx). `s` must not be empty.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Members the walk does not visit keep the values of a default-constructed UygulamaAyari.
Sonuc<UygulamaAyari> uygulama_coz(const Deger& d) {
  UygulamaAyari a;
  auto s = zunta::siki_json::kayit_gez(
      d, UYGULAMA_KAYDI, UYGULAMA_ALANLARI, 0, [&a](std::size_t i, const Deger& v) -> Sonuc<void> {
        const std::string_view ad = UYGULAMA_ALANLARI[i];
        switch (i) {
          case 0:
            return ata(a.vurgu, zunta::siki_json::metin_oku(v, ad));
          case 1:
            return ata(a.ag_gorunur, zunta::siki_json::mantik_oku(v, ad));
          case 2:
            return ata(a.acilis, zunta::siki_json::mantik_oku(v, ad));
          case 3:
            return ata(a.ad, zunta::siki_json::metin_oku(v, ad));
          case 4: {
            // A cap of 255 makes the narrowing cast to uint8_t exact.
            auto n = zunta::siki_json::sayi_oku(v, ad, 255);
            if (!n) return n.hatasi();
            a.en_cok_tablet = static_cast<std::uint8_t>(*n);
            return basarili();
          }
          case 5: {
            if (v.tur != Tur::Nesne) {
              return zunta::siki_json::uye_hatasi(ad, "metinlerden oluşan bir nesne olmalı");
            }
            // The map is rebuilt, so a member given twice leaves only its last object's names.
            a.ag_adlari.clear();
            for (std::size_t k = 0; k < v.ogeler.size(); ++k) {
              auto m =
                  zunta::siki_json::metin_oku(v.ogeler[k], std::string(ad) + "." + v.anahtarlar[k]);
              if (!m) return m.hatasi();
              // A network key given twice keeps its later name.
              a.ag_adlari.insert_or_assign(v.anahtarlar[k], std::move(*m));
            }
            return basarili();
          }
          case 6:
            return ata(a.son_surum, zunta::siki_json::metin_oku(v, ad));
          default:
            return ata(a.otomatik_guncelle, zunta::siki_json::mantik_oku(v, ad));
        }
      });
  if (!s) return s.hatasi();
  return a;
}

// 0..15 of a hexadecimal digit, or -1.
int onaltilik(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Asks the thread to stop, then joins it. A thread cannot join itself, so when it ends itself it
// is handed to bagimsiz_birak instead.
void ic::is_bitir(std::jthread& t) {
  if (!t.joinable()) return;
  t.request_stop();
  if (t.get_id() == std::this_thread::get_id()) {
    // Ended on itself: it is joined at the process's end.
    ortak::bagimsiz_birak(std::move(t));
  } else {
    t.join();
  }
}

// ---- Data folder and device keys ---------------------------------------------

fs::path veri_klasoru() {
  // When HOME is missing or not UTF-8, the root is empty and the result is a relative path.
  const char* ev = std::getenv("HOME");
  std::string kok;
  if (ev && zunta::mesaj::utf8_mi(ev)) kok = ev;
  return fs::path(kok) / "Library/Application Support/Marlu Display";
}

// Expects exactly two hexadecimal digits per key byte, of either case. Any other length or
// character fails. Example: "0aFF" gives the bytes 0x0A and 0xFF.
Sonuc<zunta::mesaj::Anahtar> anahtar(std::string_view acik) {
  zunta::mesaj::Anahtar a{};
  if (acik.size() != 2 * a.size()) return ortak::hata("geçersiz cihaz anahtarı");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int ust = onaltilik(acik[2 * i]);
    const int alt = onaltilik(acik[2 * i + 1]);
    if (ust < 0 || alt < 0) return ortak::hata("geçersiz cihaz anahtarı");
    a[i] = static_cast<std::uint8_t>(ust * 16 + alt);
  }
  return a;
}

// Trims whole code points with the White_Space property from both ends. The result is a view into
// `metin`, valid only while `metin` is.
std::string_view bosluklari_kirp(std::string_view metin) {
  while (!metin.empty()) {
    auto [c, n] = kod_noktasi(metin);
    if (!bosluk_mu(c)) break;
    metin.remove_prefix(n);
  }
  while (!metin.empty()) {
    const std::size_t i = son_baslangic(metin);
    if (!bosluk_mu(kod_noktasi(metin.substr(i)).first)) break;
    metin.remove_suffix(metin.size() - i);
  }
  return metin;
}

// A missing output, one that is not UTF-8, or one that is only whitespace gives "Mac".
std::string bilgisayar_adi(const std::optional<std::string>& cikti) {
  if (!cikti || !zunta::mesaj::utf8_mi(*cikti)) return "Mac";
  const std::string_view ad = bosluklari_kirp(*cikti);
  return ad.empty() ? std::string("Mac") : std::string(ad);
}

// ---- Application settings ----------------------------------------------------

nlohmann::ordered_json json(const UygulamaAyari& a) {
  J ag_adlari = J::object();
  // std::map orders its keys by byte value, the order of the file.
  for (const auto& [anahtar, ad] : a.ag_adlari) ag_adlari[anahtar] = ad;
  J j = J::object();
  j["vurgu"] = a.vurgu;
  j["ag_gorunur"] = a.ag_gorunur;
  j["acilis"] = a.acilis;
  j["ad"] = a.ad;
  j["en_cok_tablet"] = a.en_cok_tablet;
  j["ag_adlari"] = std::move(ag_adlari);
  j["son_surum"] = a.son_surum;
  j["otomatik_guncelle"] = a.otomatik_guncelle;
  return j;
}

std::string uygulama_metni(const UygulamaAyari& a) {
  // The output is indented by 2 spaces, non-ASCII text is kept as is, and invalid UTF-8 is
  // replaced rather than throwing.
  return json(a).dump(2, ' ', false, J::error_handler_t::replace);
}

Sonuc<UygulamaAyari> uygulama_oku(std::string_view metin) {
  auto d = zunta::siki_json::metinden(metin);
  if (!d) return d.hatasi();
  return uygulama_coz(*d);
}

Sonuc<UygulamaAyari> uygulama_degerden(const nlohmann::json& deger) {
  auto d = zunta::siki_json::degerden(deger);
  if (!d) return d.hatasi();
  return uygulama_coz(*d);
}

// Example: 0 becomes 1, and a value above EN_COK_TABLET_SINIRI is lowered to it.
std::size_t tablet_siniri(std::uint8_t en_cok_tablet) {
  return std::clamp<std::size_t>(en_cok_tablet, 1, EN_COK_TABLET_SINIRI);
}

// ---- The controller ----------------------------------------------------------

Host::Host(platform::Sistem sistem, std::string sistem_adi_, fs::path veri_, UygulamaAyari ayar_,
           zunta::eslesme::Taninanlar taninanlar_, ::kullanim::Kullanim kullanim_)
    : sistem_adi(std::move(sistem_adi_)),
      veri(std::move(veri_)),
      taninanlar(std::make_shared<Kilitli<zunta::eslesme::Taninanlar>>()),
      eslesme(std::make_shared<std::atomic<bool>>(false)),
      baglantilar(std::make_shared<Kilitli<zunta::oturum::Baglantilar>>()),
      // The receiving end made with it is dropped at once: until a session
      // subscribes, every send fails.
      komut(zunta::kanal::yayin<zunta::oturum::HostKomutu>(16).first),
      en_cok_tablet(std::make_shared<std::atomic<std::size_t>>(tablet_siniri(ayar_.en_cok_tablet))),
      sistem_(std::move(sistem)) {
  taninanlar->deger = std::move(taninanlar_);
  ayar.deger = std::move(ayar_);
  kullanim.deger = std::move(kullanim_);
  // The monotonic starting point for the first measurement.
  son_olcum.deger = sistem_.monoton();
}

Host::~Host() {
  ic::is_bitir(pano_);
  ic::is_bitir(ag_);
}

std::shared_ptr<Host> Host::yeni() {
  return yeni(platform::Sistem::varsayilan());
}

// A failed read, a file over the size limit or a link in its place marks the settings as broken. A
// Tamam read is parsed, and a parse error also marks them broken. Any other read status keeps the
// defaults without that mark. The mark is stored on the object once it is built.
std::shared_ptr<Host> Host::yeni(platform::Sistem sistem) {
  const fs::path klasor = veri_klasoru();

  // The settings; anything unreadable gives the defaults, silently, and the
  // file is kept aside before the first write.
  UygulamaAyari ayar;
  bool bozuk = false;
  auto okunan = zunta::kalici::oku(klasor / UYGULAMA_DOSYASI, AYAR_SINIRI);
  if (!okunan || okunan->durum == zunta::kalici::Okuma::CokBuyuk ||
      zunta::kalici::baglanti_mi(klasor / UYGULAMA_DOSYASI)) {
    bozuk = true;
  } else if (okunan->durum == zunta::kalici::Okuma::Tamam) {
    if (auto a = uygulama_oku(okunan->icerik)) {
      ayar = std::move(*a);
    } else {
      bozuk = true;
    }
  }

  std::string ad = bilgisayar_adi(
      platform::komut_ciktisi(sistem.ad_komutu, sistem.ad_bekleme, sistem.ad_siniri));
  auto taninanlar = zunta::eslesme::Taninanlar::yukle(klasor / zunta::eslesme::TANINANLAR_DOSYASI);
  auto kullanim = ::kullanim::Kullanim::yukle(veri_klasoru() / ::kullanim::KULLANIM_DOSYASI);

  auto h = std::shared_ptr<Host>(new Host(std::move(sistem), std::move(ad), klasor, std::move(ayar),
                                          std::move(taninanlar), std::move(kullanim)));
  h->uygulama_bozuk_.deger = bozuk;
  return h;
}

// Returns a copy taken under the settings lock.
UygulamaAyari Host::uygulama() {
  return ayar.ile([](const UygulamaAyari& a) { return a; });
}

// The user's name is trimmed of whitespace; when it is blank, the system name is used.
std::string Host::ad() {
  return ayar.ile([this](const UygulamaAyari& a) {
    const std::string_view ad = bosluklari_kirp(a.ad);
    return ad.empty() ? sistem_adi : std::string(ad);
  });
}

// A clock before the epoch gives 0.
std::uint64_t Host::simdi_ms() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(sistem_.saat().time_since_epoch())
          .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace host
