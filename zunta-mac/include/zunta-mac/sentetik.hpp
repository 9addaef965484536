// The synthetic capture source: the Linux stand-in for screen capture.
//
// It lists the displays of the display system it is given (the simulated
// one on Linux) and streams a drawn picture of the chosen display: a
// colour gradient with a white bar that moves across it and, along its top,
// the frame counter as a strip of 32 blocks (most significant bit first,
// white for 1, black for 0). The picture keeps the display's aspect ratio
// inside the frame; the rest is black (letterbox bars).
//
// Each started stream has one thread that delivers a frame every minimum
// frame interval of its configuration (at most twice the session's rate, as
// the back end asks for). Frames come from a pool of `kuyruk_derinligi`
// buffers; when every buffer is still held downstream the frame is skipped,
// as the system's capture does. Only the parts that move are redrawn in a
// reused buffer. In still mode (`durgun_ayarla`) a stream delivers its first
// frame and then nothing more, as the system's capture does while nothing
// on the display changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "zunta-mac/goruntu.hpp"
#include "zunta-mac/katman.hpp"

namespace zunta_mac::benzetim {

class SentetikYakalama final : public katman::EkranYakalama {
 public:
  explicit SentetikYakalama(std::shared_ptr<katman::EkranYapilandirma> ekranlar);

  bool izin_var() override;
  void izin_iste() override;
  // Answers at once, on the calling thread.
  void icerik_iste(std::function<void(katman::PaylasilanIcerik)> bitti) override;
  bool en_boy_ayari_var() override { return true; }
  std::unique_ptr<katman::YakalamaAkisi> akis_yarat(const katman::PaylasilanEkran& ekran,
                                                    const katman::AkisAyari& ayar) override;

  // For tests: refuse the permission; how often it was requested.
  void izin_ayarla(bool var) { izin_.store(var); }
  std::uint32_t izin_istekleri() const { return izin_istegi_.load(); }
  // For tests: a still screen for the streams made from now on.
  void durgun_ayarla(bool durgun) { durgun_.store(durgun); }

 private:
  std::shared_ptr<katman::EkranYapilandirma> ekranlar_;
  std::atomic<bool> izin_{true};
  std::atomic<bool> durgun_{false};
  std::atomic<std::uint32_t> izin_istegi_{0};
};

// Largest frame side the synthetic source delivers.
inline constexpr std::uint32_t EN_BUYUK_KENAR = 8192;

// Where the display's picture sits in a frame: the largest rectangle with
// the display's aspect ratio, centred, with even position and size.
struct IcerikAlani {
  std::uint32_t x = 0, y = 0, genislik = 0, yukseklik = 0;
  bool operator==(const IcerikAlani&) const = default;
};
IcerikAlani icerik_alani(std::uint32_t kare_g, std::uint32_t kare_y, std::uint32_t ekran_g,
                         std::uint32_t ekran_y);

// Draws frame number `sira` of a display of `ekran_g` × `ekran_y` points
// into `tampon` from scratch.
void ciz(katman::PikselTamponu& tampon, std::uint32_t ekran_g, std::uint32_t ekran_y,
         std::uint32_t sira);

// Reads the frame counter back from a picture of this source (also after
// lossy coding); none when the strip is not there.
std::optional<std::uint32_t> sayac_oku(const katman::PikselTamponu& tampon, std::uint32_t ekran_g,
                                       std::uint32_t ekran_y);
// The same from a bare luma plane.
std::optional<std::uint32_t> sayac_oku(const std::uint8_t* y, std::size_t adim,
                                       std::uint32_t kare_g, std::uint32_t kare_y,
                                       std::uint32_t ekran_g, std::uint32_t ekran_y);

}  // namespace zunta_mac::benzetim
