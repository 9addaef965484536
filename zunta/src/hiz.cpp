// Bit-rate controller.
#include "zunta/hiz.hpp"

#include <algorithm>

namespace zunta::hiz {

// The start rate is clamped into [taban, max(taban, tavan)], so a ceiling below the floor yields
// the floor: start 5000 with 1000..4000 gives 4000. `son_degisim_` starts now, so the first drop
// waits DUSUS_ARASI.
HizDenetimi HizDenetimi::yeni(std::uint32_t baslangic, std::uint32_t taban, std::uint32_t tavan,
                              Saat::time_point simdi) {
  HizDenetimi d;
  d.taban = taban;
  d.tavan = tavan;
  d.kbit = std::clamp(baslangic, taban, std::max(taban, tavan));
  d.son_degisim_ = simdi;
  return d;
}

// In-flight limit is an eighth of the refresh rate, at least 4: 60 gives 7, 20 gives 4.
std::uint32_t HizDenetimi::esik(std::uint32_t yenileme) {
  return std::max(yenileme / 8, 4u);
}

std::optional<std::uint32_t> HizDenetimi::olc(std::uint32_t ucusta, std::uint32_t yenileme,
                                              bool ilerleme, Saat::time_point simdi) {
  std::uint64_t aday;
  // Over the limit: at most one 15% drop per DUSUS_ARASI, and the good streak restarts.
  if (ucusta > esik(yenileme)) {
    iyi_baslangic_.reset();
    if (simdi - son_degisim_ < DUSUS_ARASI) return std::nullopt;
    aday = std::uint64_t{kbit} * 85 / 100;
  } else if (!ilerleme) {
    iyi_baslangic_.reset();
    return std::nullopt;
  } else {
    // A raise of 8% (1000 to 1080) after IYI_SURE of good readings; each raise starts a new
    // period.
    if (!iyi_baslangic_) iyi_baslangic_ = simdi;
    if (simdi - *iyi_baslangic_ < IYI_SURE) return std::nullopt;
    iyi_baslangic_ = simdi;
    aday = std::uint64_t{kbit} * 108 / 100;
  }
  // Clamp into [taban, tavan]; should the session ever leave the ceiling
  // below the floor, the floor wins.
  aday = std::min<std::uint64_t>(aday, tavan);
  aday = std::max<std::uint64_t>(aday, taban);
  const auto yeni_kbit = static_cast<std::uint32_t>(aday);
  // A clamp that leaves the rate where it was reports nothing and keeps `son_degisim_`.
  if (yeni_kbit == kbit) return std::nullopt;
  kbit = yeni_kbit;
  son_degisim_ = simdi;
  return kbit;
}

}  // namespace zunta::hiz
