/*
 * Tests the rate controller: HizDenetimi::yeni clamps a starting rate into a floor and a ceiling,
 * and olc is called once per tick with the time, the frames in flight, the refresh rate and
 * whether frames were sent. olc returns the new rate only when kbit changes. Each parameterised
 * scenario replays a list of ticks against one controller built at a common t0. The tables show
 * that congestion lowers the rate by 15% at most every 500 ms, and 2 s of steady progress raise it
 * by 8%.
 */
#include "zunta/hiz.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunta::hiz {
namespace {

using std::chrono::milliseconds;

// Congestion means more frames in flight than this threshold: 60 Hz gives 7, 144 Hz gives 18, and
// every rate below 40 Hz gives the minimum of 4.
TEST(HizDenetimi, CongestionThresholdFollowsTheRefreshRate) {
  struct Durum {
    std::uint32_t yenileme, esik;
  };
  for (auto [yenileme, beklenen] : std::vector<Durum>{
           {0, 4}, {24, 4}, {30, 4}, {39, 4}, {40, 5}, {60, 7}, {120, 15}, {144, 18}}) {
    EXPECT_EQ(HizDenetimi::esik(yenileme), beklenen) << yenileme << " Hz";
  }
}

// A start rate above the ceiling or below the floor is replaced by that bound.
TEST(HizDenetimi, StartRateIsClampedIntoFloorAndCeiling) {
  const auto t = Saat::now();
  EXPECT_EQ(HizDenetimi::yeni(10000, 2000, 25000, t).kbit, 10000u);
  EXPECT_EQ(HizDenetimi::yeni(30000, 2000, 25000, t).kbit, 25000u);
  EXPECT_EQ(HizDenetimi::yeni(1000, 2000, 25000, t).kbit, 2000u);
}

// One tick: time since construction, frames in flight, refresh rate, frames
// sent since the previous tick, and the expected answer.
struct Adim {
  // Milliseconds after t0, which is also the construction time, so the half-second and two-second
  // windows count from the first tick.
  int ms;
  std::uint32_t ucusta;
  std::uint32_t yenileme;
  bool ilerleme;
  std::optional<std::uint32_t> beklenen;
};

struct Senaryo {
  std::string ad;
  std::uint32_t baslangic, taban, tavan;
  std::vector<Adim> adimlar;
};

// Shorthand for a tick whose rate must stay unchanged.
constexpr std::optional<std::uint32_t> yok = std::nullopt;

// Steady progress without congestion every 250 ms from `bas` to `son`
// (inclusive), answering nothing except at the listed moments.
std::vector<Adim> akici(int bas, int son, std::vector<std::pair<int, std::uint32_t>> degisimler) {
  std::vector<Adim> v;
  // The 250 ms step sets where increases can land. A good period starting at 1800 ms becomes due
  // at 3800 ms but is first seen at 4000 ms.
  for (int ms = bas; ms <= son; ms += 250) {
    std::optional<std::uint32_t> b;
    for (auto [an, k] : degisimler)
      if (an == ms) b = k;
    // Zero frames in flight at 60 Hz is never congestion, and true marks frames as sent.
    v.push_back({ms, 0, 60, true, b});
  }
  return v;
}

std::vector<Adim> ekle(std::vector<Adim> a, const std::vector<Adim>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HizSenaryosu : public ::testing::TestWithParam<Senaryo> {};

TEST_P(HizSenaryosu, StepsAnswerAsExpected) {
  const Senaryo& s = GetParam();
  const auto t0 = Saat::now();
  auto d = HizDenetimi::yeni(s.baslangic, s.taban, s.tavan, t0);
  for (const Adim& a : s.adimlar) {
    const auto once = d.kbit;
    auto r = d.olc(a.ucusta, a.yenileme, a.ilerleme, t0 + milliseconds(a.ms));
    EXPECT_EQ(r, a.beklenen) << "at " << a.ms << " ms";
    // A nullopt answer must leave kbit untouched, and a value answer must equal the stored rate.
    EXPECT_EQ(d.kbit, r.value_or(once)) << "at " << a.ms << " ms";
    EXPECT_GE(d.kbit, d.taban);
    EXPECT_LE(d.kbit, d.tavan);
  }
}

// Results are truncated, not rounded. For example, 7225 × 0.85 = 6141.25 gives 6141, and 24000 ×
// 1.08 = 25920 is clamped to 25000.
INSTANTIATE_TEST_SUITE_P(
    Tablo, HizSenaryosu,
    ::testing::Values(
        Senaryo{"CongestionLowersBy15PercentAtMostTwiceASecond",
                10000,
                2000,
                60000,
                {{250, 20, 60, true, yok},
                 {500, 20, 60, true, 8500},
                 {750, 20, 60, true, yok},
                 {1000, 20, 60, true, 7225},
                 {1250, 20, 60, false, yok},
                 {1500, 20, 60, true, 6141}}},
        Senaryo{"SteadyProgressRaisesBy8PercentEveryTwoSeconds", 10000, 2000, 60000,
                akici(0, 4250, {{2000, 10800}, {4000, 11664}})},
        Senaryo{"ThresholdItselfIsNotCongestion",
                10000,
                2000,
                60000,
                {{0, 7, 60, true, yok},
                 {2000, 7, 60, true, 10800},
                 {2500, 8, 60, true, 9180},
                 {3000, 4, 24, true, yok},
                 {3500, 5, 24, true, 7803}}},
        Senaryo{"AtTheFloorADecreaseIsNoChange",
                2000,
                2000,
                60000,
                {{500, 30, 60, true, yok}, {1000, 30, 60, true, yok}}},
        Senaryo{"AtTheCeilingTheIncreaseIsClampedThenStops", 24000, 2000, 25000,
                akici(0, 6000, {{2000, 25000}})},
        Senaryo{"DecreasePossible500MsAfterAnIncrease", 10000, 2000, 60000,
                ekle(akici(0, 2000, {{2000, 10800}}),
                     {{2250, 20, 60, true, yok}, {2500, 20, 60, true, 9180}})},
        Senaryo{"ATickWithoutFramesEndsTheGoodPeriod", 10000, 2000, 60000,
                ekle(ekle(akici(0, 1750, {}), {{2000, 0, 60, false, yok}}),
                     akici(2250, 4500, {{4250, 10800}}))},
        Senaryo{"CongestionEndsTheGoodPeriod", 10000, 2000, 60000,
                ekle(ekle(akici(0, 1750, {}), {{1800, 20, 60, true, 8500}}),
                     akici(2000, 4250, {{4000, 9180}}))},
        Senaryo{"FirstDecreaseWaitsHalfASecondFromTheStart",
                10000,
                2000,
                60000,
                {{0, 20, 60, true, yok}, {499, 20, 60, true, yok}, {500, 20, 60, true, 8500}}}),
    [](const auto& info) { return info.param.ad; });

// Writing the fields directly does not reset the good period that began at t0.
TEST(HizDenetimi, SessionCanLowerTheCeilingAndRestoreIt) {
  // Battery saving: the session sets `tavan` and `kbit` itself; the next
  // increases climb back only after the ceiling is restored.
  const auto t0 = Saat::now();
  auto d = HizDenetimi::yeni(15000, 2000, 20000, t0);
  d.tavan = 8000;
  d.kbit = 8000;
  EXPECT_EQ(d.olc(0, 60, true, t0), std::nullopt);
  // The 8% increase is due here, but the ceiling already equals kbit, so nothing changes.
  EXPECT_EQ(d.olc(0, 60, true, t0 + std::chrono::seconds(2)), std::nullopt);
  d.tavan = 20000;
  // The good period still runs from t0, so 4 s is due again, and 8000 × 1.08 = 8640.
  EXPECT_EQ(d.olc(0, 60, true, t0 + std::chrono::seconds(4)), 8640u);
}

}  // namespace
}  // namespace zunta::hiz
