// The test tablet: the client side of the wire protocol, for end-to-end
// tests and for trying the host by hand.
//
// It connects over QUIC with the client configuration, opens the control
// stream, says hello, proves its identity with a signature bound to the TLS
// session, reports its screen and waits for the host's answer (showing the
// pairing code when the host sends one). Afterwards it reads and writes
// control messages, receives frame streams and sends files.
//
// One TestTableti is used by one coroutine at a time.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ortak/sonuc.hpp"
#include "quic/uc.hpp"
#include "zunta/kimlik.hpp"
#include "zunta/mesaj.hpp"

namespace tablet {

namespace mesaj = zunta::mesaj;

struct TabletAyari {
  std::string ad = "Test Tableti";
  std::uint16_t surum = mesaj::PROTOKOL_SURUMU;
  mesaj::TabletBilgisi bilgi{
      2048, 1536, 60, 264, {mesaj::Codec::H264, mesaj::Codec::Hevc}, mesaj::Platform::Diger,
      1,    false};
  // The tablet's lasting identity; a new one when null.
  std::shared_ptr<const zunta::kimlik::Kimlik> kimlik;
};

// A small tablet (640 × 480 at 30 Hz, H.264 only) with a new identity:
// quick to encode, also under the sanitizers.
TabletAyari kucuk_tablet();

// One received frame stream.
struct AlinanKare {
  mesaj::KareBasligi baslik;
  mesaj::Baytlar veri;
};

class TestTableti {
 public:
  // Connects from `uc` (a client endpoint) to the host at `hedef`.
  static asio::awaitable<ortak::Sonuc<std::unique_ptr<TestTableti>>> baglan(quic::Uc uc,
                                                                            quic::Adres hedef,
                                                                            TabletAyari ayar);

  // The handshake up to the host's answer. `kod_geldi` sees the pairing code
  // when the host sends one. Fails when the host closes or sends something
  // unexpected; a refusal is a Cevap with `kabul` false.
  asio::awaitable<ortak::Sonuc<mesaj::Cevap>> el_sikis(
      std::function<void(const mesaj::EslesmeKodu&)> kod_geldi = {});

  asio::awaitable<ortak::Sonuc<void>> yaz(const mesaj::Kontrol& m);
  asio::awaitable<ortak::Sonuc<mesaj::Kontrol>> oku();
  // Sends clipboard contents on the control stream.
  asio::awaitable<ortak::Sonuc<void>> pano_gonder(const mesaj::Pano& p);
  // The host's next clipboard contents; the control messages before them
  // (measurements' rate changes, pongs and the like) are read and dropped.
  asio::awaitable<ortak::Sonuc<mesaj::Pano>> pano_al();
  // Finishes the control stream (the host ends the session with "bitti").
  asio::awaitable<ortak::Sonuc<void>> bitir();

  // The next frame stream the host opened, read to its end.
  asio::awaitable<ortak::Sonuc<AlinanKare>> kare_al();

  // Sends the file at `yol` on a new stream and waits for the host's
  // acknowledgement.
  asio::awaitable<ortak::Sonuc<void>> dosya_gonder(std::filesystem::path yol);
  // Receives the next file the host sends into `klasor`; its path.
  asio::awaitable<ortak::Sonuc<std::filesystem::path>> dosya_al(std::filesystem::path klasor);

  const quic::Baglanti& baglanti() const { return baglanti_; }
  const mesaj::Merhaba& host() const { return host_; }
  const zunta::kimlik::Kimlik& kimlik() const { return *ayar_.kimlik; }
  std::shared_ptr<const zunta::kimlik::Kimlik> paylasilan_kimlik() const { return ayar_.kimlik; }

 private:
  TestTableti(quic::Baglanti b, quic::CiftYonluAkis kontrol, TabletAyari ayar)
      : baglanti_(std::move(b)), kontrol_(std::move(kontrol)), ayar_(std::move(ayar)) {}

  quic::Baglanti baglanti_;
  quic::CiftYonluAkis kontrol_;
  TabletAyari ayar_;
  mesaj::Merhaba host_;
};

}  // namespace tablet
