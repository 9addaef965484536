// The run-loop and window event rules as tables.
#include "marlu_kabuk/olay_kurallari.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kabuk::olay;

// Cikis always gives Kapanirken, whatever the code. CikisIstegi is blocked only when it has no
// code, and with any code, 0 included, it goes ahead. Yeniden opens the settings, and Diger does
// nothing.
TEST(CalismaOlaylari, Tablo) {
  struct Satir {
    CalismaOlayi olay;
    std::optional<int> kod;
    CalismaEylemi eylem;
  };
  const Satir tablo[] = {
      {CalismaOlayi::Cikis, std::nullopt, CalismaEylemi::Kapanirken},
      {CalismaOlayi::Cikis, 0, CalismaEylemi::Kapanirken},
      // The last window closed: keep running in the tray.
      {CalismaOlayi::CikisIstegi, std::nullopt, CalismaEylemi::CikisiEngelle},
      // The quit item or the cik command: the exit goes ahead.
      {CalismaOlayi::CikisIstegi, 0, CalismaEylemi::Yok},
      {CalismaOlayi::CikisIstegi, 3, CalismaEylemi::Yok},
      {CalismaOlayi::Yeniden, std::nullopt, CalismaEylemi::AyarlarAc},
      {CalismaOlayi::Diger, std::nullopt, CalismaEylemi::Yok},
  };
  for (const auto& s : tablo) {
    // A missing code prints as -1 so that the failing row can be identified.
    EXPECT_EQ(calisma_eylemi(s.olay, s.kod), s.eylem)
        << static_cast<int>(s.olay) << " kod=" << s.kod.value_or(-1);
  }
}

// Only the exact label "menu" losing focus hides the panel. Only "cihaz-ekle" being destroyed
// closes the pairing. Labels match by exact case and characters, so "Menu" and "cihaz_ekle" do
// nothing.
TEST(PencereOlaylari, Tablo) {
  struct Satir {
    std::string_view etiket;
    PencereOlayi olay;
    bool odakta;
    PencereEylemi eylem;
  };
  const Satir tablo[] = {
      {"menu", PencereOlayi::Odak, false, PencereEylemi::PaneliGizle},
      {"menu", PencereOlayi::Odak, true, PencereEylemi::Yok},
      {"menu", PencereOlayi::Yikildi, false, PencereEylemi::Yok},
      {"cihaz-ekle", PencereOlayi::Yikildi, false, PencereEylemi::EslesmeyiKapat},
      // Only hidden, or losing focus: nothing.
      {"cihaz-ekle", PencereOlayi::Diger, false, PencereEylemi::Yok},
      {"cihaz-ekle", PencereOlayi::Odak, false, PencereEylemi::Yok},
      {"ayarlar", PencereOlayi::Odak, false, PencereEylemi::Yok},
      {"ayarlar", PencereOlayi::Yikildi, false, PencereEylemi::Yok},
      {"yenilikler", PencereOlayi::Yikildi, false, PencereEylemi::Yok},
      {"Menu", PencereOlayi::Odak, false, PencereEylemi::Yok},
      {"cihaz_ekle", PencereOlayi::Yikildi, false, PencereEylemi::Yok},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(pencere_eylemi(s.etiket, s.olay, s.odakta), s.eylem)
        << s.etiket << " " << static_cast<int>(s.olay) << " odakta=" << s.odakta;
  }
}

}  // namespace
