// The grant: requested size and rate, quality presets, bit-rate range.
#include <gtest/gtest.h>

#include "zunta/oturum.hpp"

namespace zunta::oturum {
namespace {

using eslesme::Kalite;

// Builds a tablet report with the given width, height and refresh rate; every other field is held
// fixed so that only these three vary between cases.
mesaj::TabletBilgisi ekran(std::uint32_t g, std::uint32_t y, std::uint32_t hz) {
  return {g, y, hz, 264, {mesaj::Codec::H264}, mesaj::Platform::Ios, 1, false};
}

TEST(Izin, RequestedSizeAndRate) {
  struct Durum {
    const char* ad;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> cozunurluk;
    std::optional<std::uint32_t> hz;
    mesaj::TabletBilgisi tablet;
    std::uint32_t g, y, beklenen_hz;
  };
  // The asked height is never used: the width sets it from the tablet's shape, so 1280 over a
  // 2732x2048 tablet expects 958 and 640 expects 478.
  const Durum tablo[] = {
      {"nothing asked", std::nullopt, std::nullopt, ekran(2732, 2048, 120), 2732, 2048, 120},
      {"too narrow becomes 640", std::pair(500u, 100u), std::nullopt, ekran(2732, 2048, 60), 640,
       478, 60},
      {"height follows the tablet", std::pair(1280u, 9999u), std::nullopt, ekran(2732, 2048, 60),
       1280, 958, 60},
      {"wider than the tablet", std::pair(4000u, 3000u), std::nullopt, ekran(2048, 1536, 60), 2048,
       1536, 60},
      {"rate capped by the tablet", std::nullopt, 120u, ekran(2048, 1536, 60), 2048, 1536, 60},
      {"rate asked of a tablet that reports 0", std::nullopt, 120u, ekran(2048, 1536, 0), 2048,
       1536, 120},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    // A fresh setting for each case keeps one row's asked size or rate from leaking into the next.
    eslesme::CihazAyari c;
    c.cozunurluk = d.cozunurluk;
    c.hz = d.hz;
    auto b = istenen(d.tablet, c);
    EXPECT_EQ(b.genislik, d.g);
    EXPECT_EQ(b.yukseklik, d.y);
    EXPECT_EQ(b.hz, d.beklenen_hz);
  }
}

// Battery saving expects 1600x1198 at 30 Hz, even when the tablet reports 0 Hz; balanced keeps the
// full width and caps at 60; best keeps 120.
TEST(Izin, QualityPresets) {
  auto pil = kalite_uygula(ekran(2732, 2048, 120), Kalite::PilTasarrufu);
  EXPECT_EQ(pil.genislik, 1600u);
  EXPECT_EQ(pil.yukseklik, 1198u);
  EXPECT_EQ(pil.hz, 30u);
  EXPECT_EQ(kalite_uygula(ekran(2732, 2048, 0), Kalite::PilTasarrufu).hz, 30u);
  auto dengeli = kalite_uygula(ekran(2732, 2048, 120), Kalite::Dengeli);
  EXPECT_EQ(dengeli.genislik, 2732u);
  EXPECT_EQ(dengeli.hz, 60u);
  EXPECT_EQ(kalite_uygula(ekran(2732, 2048, 120), Kalite::EnIyi).hz, 120u);
}

TEST(Izin, BitRateRange) {
  struct Durum {
    std::uint32_t g, y, hz;
    Kalite kalite;
    std::uint32_t kbit_tavan;
    std::uint32_t tavan, baslangic;
  };
  // Columns are width, height, rate, preset, the kbit ceiling passed in, then the expected ceiling
  // and start; the last row expects 2000 for both although 1000 is passed.
  const Durum tablo[] = {
      {1920, 1080, 60, Kalite::Dengeli, 60000, 25000, 7593},
      {640, 480, 30, Kalite::Dengeli, 60000, 25000, 2000},
      {2732, 2048, 120, Kalite::EnIyi, 60000, 60000, 40980},
      {2732, 2048, 120, Kalite::PilTasarrufu, 60000, 8000, 8000},
      {1920, 1080, 60, Kalite::EnIyi, 1000, 2000, 2000},
  };
  for (const auto& d : tablo) {
    mesaj::EkranAyari a;
    a.genislik = d.g;
    a.yukseklik = d.y;
    a.hz = d.hz;
    auto h = hiz_araligi(a, d.kalite, d.kbit_tavan);
    // The size is printed on failure because these rows have no names.
    EXPECT_EQ(h.tavan, d.tavan) << d.g << "x" << d.y;
    EXPECT_EQ(h.baslangic, d.baslangic) << d.g << "x" << d.y;
  }
}

}  // namespace
}  // namespace zunta::oturum
