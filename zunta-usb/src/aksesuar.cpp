/*
 * Finds USB devices that can act as an Android accessory, switches them into accessory mode, and
 * opens a byte cable over the bulk endpoints of those already in it. `izle` starts the hot-plug
 * stream, lists the present devices on the blocking pool, then takes devices from that listing
 * first and from the stream after. A device in accessory mode gets a cable from `kablo_ac`, whose
 * endpoint goes to the host's accept loop. Any other device that passes `gecirilebilir_mi` gets
 * one `aksesuara_gecir` attempt per identity. A departure forgets that attempt and closes the
 * device's cable. `UsbYazici` gathers writes into whole transfers for the OUT sender.
 */
#include "zunta-usb/aksesuar.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ortak/gunluk.hpp"
#include "zunta/havuz.hpp"

namespace zunta_usb {

namespace kablo = zunta::kablo;

// ---- Which devices ---------------------------------------------------------------

bool aksesuar_mi(const CihazBilgisi& b) {
  // True for the accessory vendor with a product id from 0x2D00 to 0x2D05, both ends included.
  return b.satici == GOOGLE_SATICI && b.urun >= 0x2D00 && b.urun <= 0x2D05;
}

bool gecirilebilir_mi(const CihazBilgisi& b) {
  constexpr std::uint16_t APPLE = 0x05AC;
  constexpr std::uint8_t HUB = 9;
  // A device with any interface whose class is in this list is left alone.
  constexpr std::array<std::uint8_t, 6> disarida = {1, 3, 8, 9, 14, 0xE0};
  // An empty interface list passes this test.
  if (b.satici == APPLE || b.sinif == HUB) return false;
  return std::none_of(b.arayuz_siniflari.begin(), b.arayuz_siniflari.end(), [&](std::uint8_t s) {
    return std::find(disarida.begin(), disarida.end(), s) != disarida.end();
  });
}

// ---- The switch ----------------------------------------------------------------------

ortak::Sonuc<void> aksesuara_gecir(UsbCihazi& cihaz, std::chrono::milliseconds sure) {
  auto acik = cihaz.ac();
  if (!acik) return acik.hatasi();
  auto& c = **acik;
  // Asks for exactly two bytes; a shorter reply, or two zero bytes, counts as no accessory
  // support.
  auto surum = c.kontrol_al(AOA_PROTOKOL_AL, 0, 0, 2, sure);
  if (!surum) return surum.hatasi();
  if (surum->size() != 2 || ((*surum)[0] == 0 && (*surum)[1] == 0)) {
    return ortak::hata("aksesuar modunu desteklemiyor");
  }
  // Each string goes out under its index as wIndex, with a terminating zero byte; the first failed
  // send ends the switch.
  for (std::uint16_t i = 0; i < AKSESUAR_DIZGILERI.size(); ++i) {
    const auto metin = AKSESUAR_DIZGILERI[i];
    std::vector<std::uint8_t> veri(metin.begin(), metin.end());
    veri.push_back(0);
    if (auto s = c.kontrol_gonder(AOA_DIZGI_GONDER, 0, i, veri, sure); !s) return s;
  }
  // The start request is sent only after every string was accepted.
  return c.kontrol_gonder(AOA_BASLAT, 0, 0, {}, sure);
}

// ---- The byte stream -------------------------------------------------------------

std::size_t aktarim_boyu(std::size_t boy, std::size_t paket) {
  // Rounds up to whole packets, at least one. For example (1000, 512) gives (1000+511)/512 = 2, so
  // 1024; (0, 512) gives 512. With packet size 0 the size is returned unchanged.
  if (paket == 0) return boy;
  return std::max<std::size_t>(1, (boy + paket - 1) / paket) * paket;
}

UsbYazici::UsbYazici(std::unique_ptr<TopluCikis> cikis, std::size_t paket, std::size_t kapasite)
    : cikis_(std::move(cikis)), paket_(paket), tampon_(std::max<std::size_t>(1, kapasite)) {}

ortak::Sonuc<void> UsbYazici::yaz(std::span<const std::uint8_t> veri) {
  while (!veri.empty()) {
    // Copies what fits; only a full buffer is submitted. A partial remainder waits for more data
    // or for `bosalt`.
    const std::size_t n = std::min(veri.size(), tampon_.size() - dolu_);
    std::memcpy(tampon_.data() + dolu_, veri.data(), n);
    dolu_ += n;
    veri = veri.subspan(n);
    if (dolu_ == tampon_.size()) {
      // The fill count is reset before submitting, so after a failed submission the buffered bytes
      // are not sent again.
      dolu_ = 0;
      if (auto s = cikis_->gonder(tampon_); !s) return s;
    }
  }
  return ortak::basarili();
}

ortak::Sonuc<void> UsbYazici::bosalt() {
  const std::size_t n = dolu_;
  dolu_ = 0;
  auto gonderim = cikis_->gonder(std::span<const std::uint8_t>(tampon_.data(), n));
  // A transfer that filled whole packets does not end by itself: a
  // zero-length packet ends it.
  if (gonderim && n > 0 && paket_ > 0 && n % paket_ == 0) gonderim = cikis_->gonder({});
  // Waits for every transfer in flight even after a failed submission; the submission's error is
  // returned ahead of the completion's.
  auto bitti = cikis_->tamamla();
  if (!gonderim) return gonderim;
  return bitti;
}

ortak::Sonuc<kablo::Kablo> kablo_ac(asio::any_io_executor ex, UsbCihazi& cihaz,
                                    const std::vector<std::uint8_t>& alpn) {
  auto acik = cihaz.ac();
  if (!acik) return acik.hatasi();
  auto& c = **acik;
  // Interface 0 is claimed before its current setting is read. The first bulk IN and the first
  // bulk OUT endpoint, in descriptor order, are used.
  if (auto s = c.arayuzu_al(0); !s) return s.hatasi();
  auto tanim = c.gecerli_ayar(0);
  if (!tanim) return tanim.hatasi();
  if (!*tanim) return ortak::hata("arayüz tanımı yok");
  std::optional<UcNoktasi> giris, cikis;
  for (const auto& u : (*tanim)->uc_noktalari) {
    if (!u.toplu()) continue;
    if (u.giris()) {
      if (!giris) giris = u;
    } else if (!cikis) {
      cikis = u;
    }
  }
  if (!giris) return ortak::hata("giriş uç noktası yok");
  if (!cikis) return ortak::hata("çıkış uç noktası yok");

  // Both transfer sizes are rounded up to whole packets of their endpoint.
  auto okuyucu = c.toplu_okuyucu(giris->adres, aktarim_boyu(OKUMA_AKTARIMI, giris->en_buyuk_paket),
                                 UCUSTAKI_OKUMA);
  if (!okuyucu) return okuyucu.hatasi();
  auto gonderici = c.toplu_cikis(cikis->adres);
  if (!gonderici) return gonderici.hatasi();
  auto yazici = std::make_unique<UsbYazici>(std::move(*gonderici), cikis->en_buyuk_paket,
                                            aktarim_boyu(YAZMA_AKTARIMI, cikis->en_buyuk_paket));
  return kablo::kablo_ucu(std::move(ex), alpn, std::move(*okuyucu), std::move(yazici), true);
}

// ---- The watch -------------------------------------------------------------------

namespace {

asio::awaitable<void> uyu(std::chrono::milliseconds sure) {
  // A zero or negative time returns at once, without a timer.
  if (sure.count() <= 0) co_return;
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn, std::shared_ptr<UsbTesisi> usb,
                           IzlemeAyari ayar) {
  auto ex = co_await asio::this_coro::executor;
  // Lines go to `ayar.gunluk` when it is set, otherwise to the process log.
  auto yaz = [&](const std::string& satir) {
    if (ayar.gunluk) {
      ayar.gunluk(satir);
    } else {
      ortak::gunluk(satir);
    }
  };
  auto bitir = [&](const std::string& neden) { yaz("Android kablosu izlenemiyor: " + neden); };

  // The stream starts before the listing, so a device that arrives during the listing is still
  // reported by one of them.
  auto olaylar = usb->olaylari_baslat();
  if (!olaylar) {
    bitir(olaylar.hata());
    co_return;
  }
  // The listing opens each device for its product string: on the blocking
  // pool, not on the run time's threads. A named job (see below).
  auto listele = [usb] { return usb->listele(); };
  auto liste = co_await zunta::bloklu(std::move(listele));
  // Two levels of result: the outer one is the blocking job's, the inner one is the listing's.
  if (!liste || !*liste) {
    bitir(liste ? liste->hata() : liste.hata());
    co_return;
  }
  std::vector<std::shared_ptr<UsbCihazi>> kuyruk = std::move(**liste);
  // Identities that had a switch attempt, and the endpoints of open cables, both keyed by device
  // identity.
  std::set<CihazNo> denenenler;
  std::map<CihazNo, quic::Uc> kablolar;

  for (;;) {
    std::shared_ptr<UsbCihazi> cihaz;
    if (!kuyruk.empty()) {
      cihaz = std::move(kuyruk.back());
      kuyruk.pop_back();
    } else {
      auto olay = co_await olaylar->al();
      if (!olay) {
        bitir("USB takma bildirimleri kesildi");
        co_return;
      }
      if (olay->tur == TakmaOlayi::Tur::ariza) {
        bitir(olay->hata);
        co_return;
      }
      if (olay->tur == TakmaOlayi::Tur::cikarildi) {
        // The attempt is forgotten when the device leaves, and its cable, if any, is closed.
        denenenler.erase(olay->kimlik);
        if (auto it = kablolar.find(olay->kimlik); it != kablolar.end()) {
          const quic::Uc uc = std::move(it->second);
          kablolar.erase(it);
          uc.kapat(0, "kablo cekildi");
        }
        continue;
      }
      cihaz = std::move(olay->cihaz);
    }
    if (!cihaz) continue;
    const CihazBilgisi bilgi = cihaz->bilgi();

    if (aksesuar_mi(bilgi)) {
      // Opened once: an accessory reported again while attached (by the
      // listing and by the hot-plug stream) already has its cable, and a
      // second open could not claim its interface.
      if (kablolar.contains(bilgi.kimlik)) continue;
      std::optional<kablo::Kablo> kablo;
      std::string son_hata;
      // At least one attempt even when `deneme` is zero or negative. The pause also follows the
      // last failure.
      for (int i = 0; i < std::max(1, ayar.deneme); ++i) {
        auto k = kablo_ac(ex, *cihaz, alpn);
        if (k) {
          kablo = std::move(*k);
          break;
        }
        son_hata = k.hata();
        co_await uyu(ayar.deneme_arasi);
      }
      if (!kablo) {
        yaz("kablo: aksesuar açılamadı: " + son_hata);
        continue;
      }
      yaz("kablo: " + bilgi.urun_adi.value_or("Android") + " bağlandı");
      // The endpoint is recorded before the accept loop runs detached, so a later departure can
      // close it.
      kablolar[bilgi.kimlik] = kablo->ucu;
      asio::co_spawn(ex, zunta::oturum::Host::kabul_et(host, kablo->ucu, true), asio::detached);
      continue;
    }

    // `insert` fails for an identity already tried, so each attached device gets at most one
    // switch attempt.
    if (!gecirilebilir_mi(bilgi) || !denenenler.insert(bilgi.kimlik).second) continue;
    const std::string ad = bilgi.urun_adi.value_or("?");
    const auto sure = ayar.kontrol_suresi;
    // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
    auto gecir = [cihaz, sure] { return aksesuara_gecir(*cihaz, sure); };
    auto is = co_await zunta::bloklu(std::move(gecir));
    // Only a failure of the blocking job ends the watch; a failed switch just skips the line
    // below.
    if (!is) {
      bitir(is.hata());
      co_return;
    }
    // A device without accessory support fails at request 51: silently.
    if (*is) yaz("kablo: " + ad + " aksesuar moduna geçiriliyor");
  }
}

asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn) {
  // Uses the machine's facility and the default settings.
  auto usb = usb_tesisi();
  IzlemeAyari ayar;
  co_await izle(std::move(host), std::move(alpn), std::move(usb), std::move(ayar));
}

}  // namespace zunta_usb
