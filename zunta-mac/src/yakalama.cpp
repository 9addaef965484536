// Screen capture.
#include "zunta-mac/yakalama.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zunta_mac::yakalama {

using ortak::hata;
using ortak::Sonuc;
namespace kanal = zunta::kanal;

// Sets up screen capture of one display through the katman layer and delivers timestamped frames
// on a bounded channel. ekrani_bul polls the display listing until the wanted display appears.
// Yakalayici::yeni checks permission, configures the stream, attaches a Cikti and starts it. Cikti
// stamps each screen frame with simdi_us and offers it without waiting, and durdur releases the
// stream, the output and the channel in that order. simdi_us gives wall-clock microseconds since
// the epoch and reads a pre-epoch clock as 0.
std::uint64_t simdi_us() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

void Cikti::ornek(katman::OrnekTuru tur, std::shared_ptr<katman::PikselTamponu> goruntu) {
  if (tur != katman::OrnekTuru::Ekran || !goruntu) return;
  // The time stamp is taken when the frame arrives here.
  Kare kare{std::move(goruntu), simdi_us()};
  // Never waits: with both slots full (or nobody receiving) the frame and its
  // buffer are dropped here.
  (void)gonderen_.dene_gonder(std::move(kare));
}

namespace {

// A listing's answer: the displays, or the error's text.
using Liste = std::variant<std::vector<katman::PaylasilanEkran>, std::string>;

}  // namespace

Sonuc<katman::PaylasilanEkran> ekrani_bul(const katman::Katman& katman, std::uint32_t ekran,
                                          const Sureler& sureler, std::uint32_t& listeler) {
  while (true) {
    // A new one-shot channel is made each round. The sender is shared so that the callback can be
    // copied, and the local copy is dropped so that the callback holds the only one.
    auto [tx, rx] = kanal::tek_sefer<Liste>();
    auto gonderen = std::make_shared<kanal::TekGonderen<Liste>>(std::move(tx));
    katman.yakalama->icerik_iste([gonderen](katman::PaylasilanIcerik icerik) {
      if (icerik.ekranlar) {
        (void)gonderen->gonder(Liste(std::move(*icerik.ekranlar)));
      } else if (icerik.hata) {
        (void)gonderen->gonder(Liste(std::move(*icerik.hata)));
      } else {
        (void)gonderen->gonder(Liste(std::string("ekran listesi alınamadı")));
      }
    });
    gonderen.reset();
    // A completion that was dropped unanswered reads as closed: nothing
    // will come, as after a timeout.
    auto cevap = rx.al_bloklu(sureler.liste_bekleme);
    if (!cevap) return hata("ekran listesi zaman aşımı");
    // Any error text from the layer is reported together with the permission hint.
    if (auto* metin = std::get_if<std::string>(&*cevap)) {
      return hata(
          "Ekran Kaydı izni gerekli (Sistem Ayarları → Gizlilik ve Güvenlik → Ekran "
          "Kaydı): " +
          *metin);
    }
    // listeler counts listings across calls that share it. Once it reaches liste_sayisi without
    // finding the display, the search gives up; otherwise it sleeps liste_araligi and asks again.
    ++listeler;
    for (const auto& e : std::get<0>(*cevap)) {
      if (e.kimlik == ekran) return e;
    }
    if (listeler >= sureler.liste_sayisi) return hata("sanal ekran yakalama listesinde görünmedi");
    katman.saat->uyu(sureler.liste_araligi);
  }
}

Sonuc<Yakalayici> Yakalayici::yeni(const katman::Katman& katman, std::uint32_t ekran,
                                   std::uint32_t genislik, std::uint32_t yukseklik,
                                   std::uint32_t hz, const Sureler& sureler) {
  auto& yakalama = *katman.yakalama;
  // Without permission, the request is made and the call fails at once without waiting for an
  // answer.
  if (!yakalama.izin_var()) {
    yakalama.izin_iste();
    return hata(std::string(IZIN_GEREKLI));
  }
  std::uint32_t listeler = 0;
  auto bulunan = ekrani_bul(katman, ekran, sureler, listeler);
  if (!bulunan) return bulunan.hatasi();

  auto [gonderen, alici] = kanal::sinirli<Kare>(KARE_YUVASI);

  katman::AkisAyari ayar;
  ayar.genislik = genislik;
  ayar.yukseklik = yukseklik;
  ayar.piksel_bicimi = katman::BICIM_420V;
  ayar.aralik_pay = 1;
  // The interval is 1/(2·hz) s, twice the refresh rate, so 60 Hz gives a denominator of 120. The
  // doubled value is capped at INT32_MAX.
  ayar.aralik_payda = static_cast<std::int32_t>(std::min<std::uint64_t>(2ull * hz, INT32_MAX));
  ayar.imlec_goster = true;
  ayar.kuyruk_derinligi = 8;
  if (yakalama.en_boy_ayari_var()) ayar.en_boy_koru = true;

  auto akis = yakalama.akis_yarat(*bulunan, ayar);
  if (!akis) return hata("yakalama kurulamadı: akış yaratılamadı");
  auto cikti = std::make_shared<Cikti>(std::move(gonderen));
  // The output is added before baslat, since the synthetic stream refuses new outputs once
  // started.
  if (auto h = akis->cikti_ekle(cikti, katman::OrnekTuru::Ekran)) {
    return hata("yakalama kurulamadı: " + *h);
  }

  // The stream is stopped (and everything released) on any failure below.
  Yakalayici y(std::move(alici), std::move(akis), std::move(cikti));

  using Cevap = std::optional<std::string>;
  auto [btx, brx] = kanal::tek_sefer<Cevap>();
  auto bgonderen = std::make_shared<kanal::TekGonderen<Cevap>>(std::move(btx));
  y.akis_->baslat([bgonderen](Cevap h) { (void)bgonderen->gonder(std::move(h)); });
  bgonderen.reset();
  // No answer in time (or a completion dropped unanswered) counts as started.
  auto cevap = brx.al_bloklu(sureler.baslama_bekleme);
  // Only an explicit error text fails the start.
  if (cevap && *cevap) return hata("ekran yakalama başlamadı: " + **cevap);
  return y;
}

Yakalayici::Yakalayici(kanal::Alici<Kare> kareler, std::unique_ptr<katman::YakalamaAkisi> akis,
                       std::shared_ptr<Cikti> cikti)
    : kareler_(std::move(kareler)), akis_(std::move(akis)), cikti_(std::move(cikti)) {}

Yakalayici& Yakalayici::operator=(Yakalayici&& o) noexcept {
  if (this != &o) {
    // The stream this object already holds is stopped before the other's is taken.
    durdur();
    kareler_ = std::move(o.kareler_);
    akis_ = std::move(o.akis_);
    cikti_ = std::move(o.cikti_);
  }
  return *this;
}

Yakalayici::~Yakalayici() {
  durdur();
}

void Yakalayici::durdur() {
  if (akis_) {
    // The stream is stopped before it is destroyed and before its output is released.
    akis_->durdur();
    akis_.reset();
  }
  cikti_.reset();
  // Dropping the receiving end releases the frames still queued, and the
  // output's later offers find the channel closed.
  { auto birakilan = std::move(kareler_); }
}

}  // namespace zunta_mac::yakalama
