// Bit-rate controller of one session.
//
// The session runs one step on every tick (250 ms) with the number of frames
// the client has not acknowledged yet. The rate falls by 15 % at most twice a
// second while frames pile up and rises by 8 % at most every 2 s while the
// client keeps up and frames keep coming; a still picture (a tick without new
// frames) never raises it.
//
// Used only by its session task: no locking.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zunta::hiz {

using Saat = std::chrono::steady_clock;

// Shortest time between a change and the next decrease.
inline constexpr std::chrono::milliseconds DUSUS_ARASI{500};
// Length of the run of good ticks that allows an increase.
inline constexpr std::chrono::seconds IYI_SURE{2};

class HizDenetimi {
 public:
  // `kbit` starts as `baslangic` clamped into [taban, tavan]; taban <= tavan.
  static HizDenetimi yeni(std::uint32_t baslangic, std::uint32_t taban, std::uint32_t tavan,
                          Saat::time_point simdi);

  // Frames in flight above this many mean congestion: max(yenileme / 8, 4).
  static std::uint32_t esik(std::uint32_t yenileme);

  // One step: `ucusta` frames unacknowledged, the granted refresh rate,
  // whether frames were sent since the previous step. The new rate, or
  // nothing when it stays.
  std::optional<std::uint32_t> olc(std::uint32_t ucusta, std::uint32_t yenileme, bool ilerleme,
                                   Saat::time_point simdi);

  // The session reads `kbit` and sets `tavan` and `kbit` directly for battery
  // saving; `kbit` stays within [taban, tavan] after every step.
  std::uint32_t kbit = 0;
  std::uint32_t taban = 0;
  std::uint32_t tavan = 0;

 private:
  Saat::time_point son_degisim_{};
  std::optional<Saat::time_point> iyi_baslangic_;
};

}  // namespace zunta::hiz
