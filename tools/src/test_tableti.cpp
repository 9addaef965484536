/*
 * A test tablet client. `baglan` opens a QUIC connection and one bidirectional control stream.
 * `el_sikis` runs the handshake on that stream: hello, the host's signature check, the tablet's
 * own signature and display info, then pairing codes until an answer arrives. The other methods
 * send and receive clipboard messages on the same control stream through `yaz` and `oku`, take
 * video frames from unidirectional streams, and move files over bidirectional streams on a
 * blocking-work pool.
 */
#include "tablet/test_tableti.hpp"

#include "zunta/cerceve.hpp"
#include "zunta/dosya.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/havuz.hpp"
#include "zunta/tasima.hpp"

namespace tablet {

// Defaults for a small tablet: 640 × 480 at 30 Hz, H.264 only, with a fresh identity.
TabletAyari kucuk_tablet() {
  TabletAyari ayar;
  ayar.bilgi.genislik = 640;
  ayar.bilgi.yukseklik = 480;
  ayar.bilgi.hz = 30;
  ayar.bilgi.codecler = {mesaj::Codec::H264};
  ayar.kimlik = zunta::kimlik::Kimlik::yeni();
  return ayar;
}

using ortak::hata;
using ortak::Sonuc;

asio::awaitable<Sonuc<std::unique_ptr<TestTableti>>> TestTableti::baglan(quic::Uc uc,
                                                                         quic::Adres hedef,
                                                                         TabletAyari ayar) {
  // A setting without an identity gets a fresh one, because `el_sikis` dereferences `kimlik` for
  // its hello and its signature.
  if (!ayar.kimlik) ayar.kimlik = zunta::kimlik::Kimlik::yeni();
  auto b = co_await uc.baglan(hedef, "marlu-display");
  if (!b) co_return b.hatasi();
  auto kontrol = co_await b->cift_yonlu_ac();
  if (!kontrol) co_return kontrol.hatasi();
  co_return std::unique_ptr<TestTableti>(
      new TestTableti(std::move(*b), std::move(*kontrol), std::move(ayar)));
}

asio::awaitable<Sonuc<mesaj::Cevap>> TestTableti::el_sikis(
    std::function<void(const mesaj::EslesmeKodu&)> kod_geldi) {
  // The binding both sides sign is read before any message is sent, so a failure here ends the
  // handshake with nothing written.
  auto bag = zunta::tasima::baglanti_bagi(baglanti_);
  if (!bag) co_return bag.hatasi();

  // Messages go into named variables before a co_await: GCC 12 destroys a
  // braced temporary with a destructor inside a co_await expression twice.
  const mesaj::Kontrol merhaba_m = mesaj::Merhaba{ayar_.ad, ayar_.kimlik->acik(), ayar_.surum};
  if (auto y = co_await yaz(merhaba_m); !y) co_return y.hatasi();
  auto m = co_await oku();
  if (!m) co_return m.hatasi();
  // A busy host refuses before it says hello.
  if (auto* c = std::get_if<mesaj::Cevap>(&*m)) co_return std::move(*c);
  auto* merhaba = std::get_if<mesaj::Merhaba>(&*m);
  if (!merhaba) co_return hata("host Merhaba göndermedi");
  host_ = std::move(*merhaba);

  // A host that refuses our version answers now, before its signature.
  m = co_await oku();
  if (!m) co_return m.hatasi();
  if (auto* c = std::get_if<mesaj::Cevap>(&*m)) co_return std::move(*c);
  auto* imza = std::get_if<mesaj::Imza>(&*m);
  if (!imza) co_return hata("host imza göndermedi");
  // The signature is checked against the public key from the host's hello, under the host role and
  // this connection's binding. A mismatch ends the handshake before the tablet signs anything.
  if (!zunta::eslesme::imza_dogru(host_.acik, zunta::eslesme::HOST_ROLU, *bag, imza->imza))
    co_return hata("hostun imzası geçersiz");

  const mesaj::Kontrol imza_m =
      mesaj::Imza{zunta::eslesme::imzala(*ayar_.kimlik, zunta::eslesme::TABLET_ROLU, *bag)};
  if (auto y = co_await yaz(imza_m); !y) co_return y.hatasi();
  const mesaj::Kontrol bilgi_m = ayar_.bilgi;
  if (auto y = co_await yaz(bilgi_m); !y) co_return y.hatasi();

  // Pairing codes may come any number of times. Each one goes to `kod_geldi`, if it is set, and
  // the loop reads on. The first `Cevap` ends the handshake; any other message is an error.
  for (;;) {
    m = co_await oku();
    if (!m) co_return m.hatasi();
    if (auto* kod = std::get_if<mesaj::EslesmeKodu>(&*m)) {
      if (kod_geldi) kod_geldi(*kod);
      continue;
    }
    if (auto* c = std::get_if<mesaj::Cevap>(&*m)) co_return std::move(*c);
    co_return hata("beklenmeyen mesaj");
  }
}

asio::awaitable<Sonuc<void>> TestTableti::yaz(const mesaj::Kontrol& m) {
  co_return co_await zunta::cerceve::yaz(kontrol_.gonder, m);
}

asio::awaitable<Sonuc<mesaj::Kontrol>> TestTableti::oku() {
  co_return co_await zunta::cerceve::oku(kontrol_.al);
}

asio::awaitable<Sonuc<void>> TestTableti::pano_gonder(const mesaj::Pano& p) {
  const mesaj::Kontrol m = p;
  co_return co_await yaz(m);
}

// Every control message that is not a `Pano` is dropped until one arrives or a read fails.
asio::awaitable<Sonuc<mesaj::Pano>> TestTableti::pano_al() {
  for (;;) {
    auto m = co_await oku();
    if (!m) co_return m.hatasi();
    if (auto* p = std::get_if<mesaj::Pano>(&*m)) co_return std::move(*p);
  }
}

// Only the sending side of the control stream is finished; reading can go on.
asio::awaitable<Sonuc<void>> TestTableti::bitir() {
  co_return co_await kontrol_.gonder.bitir();
}

// Each frame comes on its own unidirectional stream: a framed header, then the payload, read in 64
// KiB chunks until the stream ends.
asio::awaitable<Sonuc<AlinanKare>> TestTableti::kare_al() {
  auto akis = co_await baglanti_.tek_yonlu_kabul();
  if (!akis) co_return akis.hatasi();
  auto baslik = co_await zunta::cerceve::oku<mesaj::KareBasligi>(*akis);
  if (!baslik) co_return baslik.hatasi();
  AlinanKare kare{*baslik, {}};
  std::array<std::uint8_t, 64 * 1024> tampon;
  for (;;) {
    auto n = co_await akis->oku(tampon);
    if (!n) co_return n.hatasi();
    // A read that gives no count marks the end of the stream.
    if (!*n) break;
    kare.veri.insert(kare.veri.end(), tampon.begin(), tampon.begin() + **n);
  }
  co_return kare;
}

asio::awaitable<Sonuc<void>> TestTableti::dosya_gonder(std::filesystem::path yol) {
  const asio::any_io_executor havuz = zunta::bloklu_havuz().get_executor();
  // The progress callback ignores every report.
  const zunta::dosya::IlerlemeBildirimi ilerleme = [](std::uint16_t) {};
  co_return co_await zunta::dosya::gonder(baglanti_, yol, havuz, ilerleme);
}

asio::awaitable<Sonuc<std::filesystem::path>> TestTableti::dosya_al(std::filesystem::path klasor) {
  // Takes the host's next bidirectional stream and passes both of its halves to the file receiver,
  // which writes into `klasor` on the blocking pool.
  auto akis = co_await baglanti_.cift_yonlu_kabul();
  if (!akis) co_return akis.hatasi();
  const asio::any_io_executor havuz = zunta::bloklu_havuz().get_executor();
  co_return co_await zunta::dosya::al(akis->al, akis->gonder, klasor, havuz);
}

}  // namespace tablet
