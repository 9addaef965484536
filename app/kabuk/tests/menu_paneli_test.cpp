// The menu panel: which clicks toggle it, the click after a focus loss, and
// its placement beside the tray icon.
#include "marlu_kabuk/menu_paneli.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kabuk::menu_paneli;
using namespace std::chrono_literals;

TEST(MenuPaneli, YalnizSolTikBirakmasiTetikler) {
  int tetikleyen = 0;
  for (auto tur : {TiklamaTuru::Tik, TiklamaTuru::CiftTik, TiklamaTuru::Giris, TiklamaTuru::Hareket,
                   TiklamaTuru::Cikis}) {
    for (auto dugme : {Dugme::Sol, Dugme::Sag, Dugme::Orta}) {
      for (auto durum : {DugmeDurumu::Yukari, DugmeDurumu::Asagi}) {
        const bool beklenen =
            tur == TiklamaTuru::Tik && dugme == Dugme::Sol && durum == DugmeDurumu::Yukari;
        EXPECT_EQ(paneli_tetikler(tur, dugme, durum), beklenen);
        tetikleyen += paneli_tetikler(tur, dugme, durum);
      }
    }
  }
  EXPECT_EQ(tetikleyen, 1);
}

TEST(MenuPaneli, OdakKaybindanSonrakiTik) {
  const Saat::time_point t0{std::chrono::seconds(1000)};
  struct Satir {
    const char* ne;
    bool pencere_var, gorunur;
    std::optional<Saat::time_point> kapanis;
    Saat::time_point simdi;
    TiklamaKarari karar;
  };
  const Satir tablo[] = {
      {"no panel window", false, false, std::nullopt, t0, TiklamaKarari::Yok},
      {"no panel window, visible answer ignored", false, true, std::nullopt, t0,
       TiklamaKarari::Yok},
      {"visible: hide", true, true, std::nullopt, t0, TiklamaKarari::Gizle},
      {"visible right after a focus loss: hide", true, true, t0, t0 + 10ms, TiklamaKarari::Gizle},
      {"never lost focus: open", true, false, std::nullopt, t0, TiklamaKarari::Ac},
      {"lost focus at this instant", true, false, t0, t0, TiklamaKarari::Yok},
      {"lost focus 299 ms ago", true, false, t0, t0 + 299ms, TiklamaKarari::Yok},
      {"lost focus 299.999 ms ago", true, false, t0, t0 + 300ms - 1ns, TiklamaKarari::Yok},
      {"lost focus 300 ms ago", true, false, t0, t0 + 300ms, TiklamaKarari::Ac},
      {"lost focus an hour ago", true, false, t0, t0 + 1h, TiklamaKarari::Ac},
      {"focus-loss instant after now", true, false, t0 + 1ns, t0, TiklamaKarari::Yok},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(tiklama_karari(s.pencere_var, s.gorunur, s.kapanis, s.simdi), s.karar) << s.ne;
  }
  EXPECT_FALSE(yeni_kapandi(t0, t0 + 50ms, 50ms));
  EXPECT_TRUE(yeni_kapandi(t0, t0 + 49ms, 50ms));
}

TEST(MenuPaneli, KapanisAniSaklanir) {
  MenuKapanisi k;
  EXPECT_FALSE(k.oku());
  const Saat::time_point t{std::chrono::seconds(5)};
  k.kaydet(t);
  EXPECT_EQ(k.oku(), t);
  k.kaydet(t + 1s);
  EXPECT_EQ(k.oku(), t + 1s) << "the latest focus loss";
}

// A work area for every point.
AlanBulucu alan(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return [=](double, double) { return std::optional<CalismaAlani>(CalismaAlani{x, y, w, h}); };
}
const AlanBulucu alan_yok = [](double, double) { return std::optional<CalismaAlani>(); };

SimgeDikdortgeni fiziksel(double x, double y, double w, double h) {
  return {{x, y, true}, {w, h, true}};
}

TEST(MenuPaneli, YerlesimTablosu) {
  struct Satir {
    const char* ne;
    SimgeDikdortgeni simge;
    std::optional<double> olcek;
    std::optional<Boyut> boyut;
    AlanBulucu bulucu;
    Konum konum;
  };
  const Boyut panel{380, 560};
  const Satir tablo[] = {
      // Top bar, 1920 x 1080 with a 24 px bar: centred under the icon, 6 px gap.
      {"top bar, centred",
       fiziksel(900, 0, 24, 24),
       1.0,
       panel,
       alan(0, 24, 1920, 1056),
       {912 - 190, 24 + 6}},
      // Scale 2: gap 12; a logical icon rectangle is doubled.
      {"scale 2, logical icon",
       {{450, 0, false}, {24, 24, false}},
       2.0,
       Boyut{760, 1120},
       alan(0, 48, 3840, 2112),
       {924 - 380, 48 + 12}},
      {"scale 2, physical position, logical size",
       {{900, 0, true}, {24, 24, false}},
       2.0,
       Boyut{760, 1120},
       alan(0, 48, 3840, 2112),
       {924 - 380, 48 + 12}},
      // Near the right edge: the panel's right edge sits exactly g inside.
      {"right edge",
       fiziksel(1890, 0, 24, 24),
       1.0,
       panel,
       alan(0, 24, 1920, 1056),
       {1920 - 380 - 6, 30}},
      // Near the left edge: g from the left edge.
      {"left edge", fiziksel(2, 0, 24, 24), 1.0, panel, alan(0, 24, 1920, 1056), {6, 30}},
      // Bottom panel (icon in the lower half): above the icon with the gap.
      {"bottom bar",
       fiziksel(900, 1052, 28, 28),
       1.0,
       panel,
       alan(0, 0, 1920, 1052),
       {914 - 190, 1052 - 560 - 6}},
      // The icon's top exactly at the middle counts as the upper half.
      {"icon top at the middle",
       fiziksel(900, 500, 20, 20),
       1.0,
       Boyut{380, 100},
       alan(0, 0, 1920, 1000),
       {910 - 190, 526}},
      // A work area narrower than the panel plus two gaps: left edge at ax + g.
      {"narrow area", fiziksel(100, 0, 24, 24), 1.0, panel, alan(50, 24, 300, 1000), {56, 30}},
      // A panel taller than the area: its top at the area's top.
      {"tall panel",
       fiziksel(900, 0, 24, 24),
       1.0,
       Boyut{380, 2000},
       alan(0, 24, 1920, 1056),
       {722, 24}},
      // Below the area's bottom edge: pulled up to ay + ah - H.
      {"pulled up",
       fiziksel(900, 400, 24, 24),
       1.0,
       panel,
       alan(0, 0, 1920, 900),
       {722, 900 - 560}},
      // A second monitor to the left (negative coordinates).
      {"monitor left of the main one",
       fiziksel(-100, 0, 24, 24),
       1.0,
       panel,
       alan(-1280, 24, 1280, 1000),
       {-1280 + 1280 - 380 - 6, 30}},
      // No monitor holds the icon's centre: below the icon, unclamped.
      {"no monitor", fiziksel(1890, 0, 24, 24), 1.0, panel, alan_yok, {1902 - 190, 30}},
      {"no finder at all", fiziksel(1890, 0, 24, 24), 1.0, panel, AlanBulucu{}, {1712, 30}},
      // Unreadable scale (1.0) and size (0 x 0).
      {"nothing readable",
       fiziksel(100, 10, 20, 20),
       std::nullopt,
       std::nullopt,
       alan_yok,
       {110, 36}},
      // Rounding: halves away from zero, also below zero.
      {"half rounds up", fiziksel(0.5, 0, 0, 0), 1.0, Boyut{0, 0}, alan_yok, {1, 6}},
      {"minus half rounds down", fiziksel(-0.5, 0, 0, 0), 1.0, Boyut{0, 0}, alan_yok, {-1, 6}},
      {"1.5 scale gap", fiziksel(100, 0, 21, 21), 1.5, Boyut{101, 10}, alan_yok, {60, 30}},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(panel_konumu(s.simge, s.olcek, s.boyut, s.bulucu), s.konum) << s.ne;
  }
}

TEST(MenuPaneli, AlanIconMerkezindenSorulur) {
  double sx = 0, sy = 0;
  const AlanBulucu bulucu = [&](double x, double y) {
    sx = x;
    sy = y;
    return std::optional<CalismaAlani>();
  };
  (void)panel_konumu({{50, 5, false}, {10, 11, false}}, 2.0, Boyut{380, 560}, bulucu);
  EXPECT_DOUBLE_EQ(sx, 110);  // (50 + 5) x 2
  EXPECT_DOUBLE_EQ(sy, 21);   // (5 + 5.5) x 2
}

TEST(MenuPaneli, BozukDegerlerTasmaz) {
  const double sonsuz = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto uc = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(panel_konumu(fiziksel(1e300, 1e300, 0, 0), 1.0, std::nullopt, alan_yok),
            (Konum{uc, uc}));
  EXPECT_EQ(panel_konumu(fiziksel(-sonsuz, 0, 0, 0), 1.0, std::nullopt, alan_yok).x,
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(panel_konumu(fiziksel(nan, nan, 0, 0), 1.0, std::nullopt, alan_yok), (Konum{0, 0}));
  EXPECT_EQ(panel_konumu(fiziksel(10, 10, 0, 0), nan, std::nullopt, alan(0, 0, 100, 100)),
            (Konum{10, 0}));
}

}  // namespace
