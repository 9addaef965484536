// Screen capture: one display (the session's virtual display, or the main
// display), scaled to the client's picture size, delivered as 4:2:0
// video-range frames into a two-slot channel that the session's distributor
// thread drains.
//
// Threads: `Yakalayici::yeni` blocks its caller (the pool for blocking work)
// while it waits for the listing and the start; the completions of those run
// on any platform thread and only hand one result over. The output object
// runs on the capture's own thread, one sample at a time, and never blocks:
// when both slots are full the new frame is dropped. The `Yakalayici` is
// then moved to the distributor thread, which destroys it at its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ortak/sonuc.hpp"
#include "zunta-mac/goruntu.hpp"
#include "zunta-mac/katman.hpp"
#include "zunta/kanal.hpp"

namespace zunta_mac::yakalama {

// One captured frame. Holds one reference to its pixel buffer; dropping the
// frame drops it.
struct Kare {
  std::shared_ptr<katman::PikselTamponu> tampon;
  std::uint64_t zaman_us = 0;  // wall clock when it reached the output, µs since the epoch
};

// Slots of the frame channel.
inline constexpr std::size_t KARE_YUVASI = 2;

inline constexpr std::string_view IZIN_GEREKLI =
    "Ekran Kaydı izni gerekli: Sistem Ayarları → Gizlilik ve Güvenlik → Ekran Kaydı";

// Waits of the start, with their defaults.
struct Sureler {
  std::chrono::milliseconds liste_bekleme{10'000};  // each listing
  std::chrono::milliseconds liste_araligi{100};     // pause after a listing without the display
  std::uint32_t liste_sayisi = 30;                  // listings before giving up
  std::chrono::milliseconds baslama_bekleme{10'000};
};

// The stream's output: offers each screen frame to the frame channel
// without waiting.
class Cikti final : public katman::YakalamaCiktisi {
 public:
  explicit Cikti(zunta::kanal::Gonderen<Kare> gonderen) : gonderen_(std::move(gonderen)) {}
  void ornek(katman::OrnekTuru tur, std::shared_ptr<katman::PikselTamponu> goruntu) override;

 private:
  zunta::kanal::Gonderen<Kare> gonderen_;
};

// Finds display `ekran` in the shareable content: up to `liste_sayisi`
// listings with a pause on the layer's clock between them. `listeler`
// counts the listings made.
ortak::Sonuc<katman::PaylasilanEkran> ekrani_bul(const katman::Katman& katman, std::uint32_t ekran,
                                                 const Sureler& sureler, std::uint32_t& listeler);

// One running capture. Destroying it stops the capture (not awaited) and
// releases the frames still queued.
class Yakalayici {
 public:
  // Starts capturing display `ekran` at `genislik` × `yukseklik` pixels and at
  // most 2 × `hz` frames per second.
  static ortak::Sonuc<Yakalayici> yeni(const katman::Katman& katman, std::uint32_t ekran,
                                       std::uint32_t genislik, std::uint32_t yukseklik,
                                       std::uint32_t hz, const Sureler& sureler = {});

  Yakalayici(Yakalayici&&) noexcept = default;
  Yakalayici& operator=(Yakalayici&&) noexcept;
  ~Yakalayici();

  // The frames, for the distributor.
  zunta::kanal::Alici<Kare>& kareler() { return kareler_; }

 private:
  Yakalayici(zunta::kanal::Alici<Kare> kareler, std::unique_ptr<katman::YakalamaAkisi> akis,
             std::shared_ptr<Cikti> cikti);
  void durdur();

  zunta::kanal::Alici<Kare> kareler_;
  std::unique_ptr<katman::YakalamaAkisi> akis_;
  std::shared_ptr<Cikti> cikti_;
};

// Microseconds since the Unix epoch by the wall clock; 0 before the epoch.
std::uint64_t simdi_us();

}  // namespace zunta_mac::yakalama
