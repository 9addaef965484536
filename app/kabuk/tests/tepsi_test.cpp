// The tray's menu, its actions and the texts a status record gives it.
#include "marlu_kabuk/tepsi.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kabuk::tepsi;

// Builds a connected-device summary with a 64-character key of 'a's. Only the name, resolution and
// refresh rate vary, and those are what the status texts below read.
host::BagliOzeti cihaz(std::string ad, std::uint32_t g, std::uint32_t y, std::uint32_t hz) {
  host::BagliOzeti b;
  b.acik = std::string(64, 'a');
  b.ad = std::move(ad);
  b.genislik = g;
  b.yukseklik = y;
  b.hz = hz;
  return b;
}

// Pins the whole menu row by row: any change to an id, label, order or shortcut must be made in
// this table too.
TEST(TepsiMenusu, YediOgeSiraylaVeTamMetinlerle) {
  const auto& o = menu_ogeleri();
  ASSERT_EQ(o.size(), 7u);
  // Labels are written as UTF-8 byte escapes, so the comparison is on exact bytes whatever the
  // source file's encoding.
  const std::vector<MenuOgesi> beklenen = {
      {false, "durum", "Ba\xC4\x9Fl\xC4\xB1 cihaz yok", false, ""},
      {false, "kes", "Ba\xC4\x9Flant\xC4\xB1y\xC4\xB1 Kes", false, ""},
      {true, "", "", false, ""},
      // U+2026 HORIZONTAL ELLIPSIS, written as its bytes.
      {false, "cihaz-ekle", "Cihaz Ekle\xE2\x80\xA6", true, ""},
      {false, "ayarlar", "Ayarlar\xE2\x80\xA6", true, "CmdOrCtrl+,"},
      {true, "", "", false, ""},
      // U+2019 RIGHT SINGLE QUOTATION MARK and the Turkish Ç.
      {false, "cik",
       "Marlu Display\xE2\x80\x99"
       "den \xC3\x87\xC4\xB1k",
       true, "CmdOrCtrl+Q"},
  };
  EXPECT_EQ(o, beklenen);
}

// Only the CmdOrCtrl prefix maps to GTK's <Primary>; an empty string or another modifier gives an
// empty string. A comma becomes "comma" and a letter is lowercased, so "CmdOrCtrl+Q" gives
// "<Primary>q".
TEST(TepsiMenusu, GtkHizlandiricilari) {
  EXPECT_EQ(gtk_hizlandirici("CmdOrCtrl+,"), "<Primary>comma");
  EXPECT_EQ(gtk_hizlandirici("CmdOrCtrl+Q"), "<Primary>q");
  EXPECT_EQ(gtk_hizlandirici(""), "");
  EXPECT_EQ(gtk_hizlandirici("Ctrl+X"), "");
}

// Ids are matched exactly: a different case, a trailing space or a newline gives Yok. "durum", a
// menu id with no action, also gives Yok.
TEST(TepsiMenusu, EylemlerTamKarsilastirmayla) {
  const std::pair<std::string_view, MenuEylemi> tablo[] = {
      {"cihaz-ekle", MenuEylemi::CihazEkle},
      {"ayarlar", MenuEylemi::Ayarlar},
      {"kes", MenuEylemi::Kes},
      {"cik", MenuEylemi::Cik},
      {"durum", MenuEylemi::Yok},
      {"", MenuEylemi::Yok},
      {"Cik", MenuEylemi::Yok},
      {"cik ", MenuEylemi::Yok},
      {"ayarlar\n", MenuEylemi::Yok},
      {"menu", MenuEylemi::Yok},
  };
  for (const auto& [kimlik, eylem] : tablo) {
    EXPECT_EQ(menu_eylemi(kimlik), eylem) << '"' << kimlik << '"';
  }
}

// Each row checks the full view and checks that durum_metni and ipucu agree with its fields. By
// the rows, any connected device outranks the error and the update. With none, an error sets the
// status text, and a known new version changes only the tooltip.
TEST(TepsiDurumu, MetinTablosu) {
  const auto ipad = cihaz("iPad", 2732, 2048, 120);
  const auto a = cihaz("A", 1920, 1080, 60);
  const auto b = cihaz("B", 2560, 1600, 90);
  struct Satir {
    const char* ne;
    TepsiOzeti ozet;
    TepsiGorunumu gorunum;
  };
  // Summary fields in order: connected list, current device, error, new version. The last row
  // shows a newline or tab in a name turned into a space, keeping the menu text on one line.
  const Satir tablo[] = {
      {"nothing connected",
       {{}, std::nullopt, std::nullopt, std::nullopt},
       {"Bağlı cihaz yok", false, false, "Marlu Display"}},
      {"nothing connected, update known",
       {{}, std::nullopt, std::nullopt, "0.2.0"},
       {"Bağlı cihaz yok", false, false, "Marlu Display: yeni sürüm var"}},
      {"the controller could not start",
       {{}, std::nullopt, "port 7180 kullanımda", std::nullopt},
       {"Başlatılamadı: Ayarlar'a bakın", false, false, "Marlu Display"}},
      {"could not start, update known",
       {{}, std::nullopt, "x", "0.2.0"},
       {"Başlatılamadı: Ayarlar'a bakın", false, false, "Marlu Display: yeni sürüm var"}},
      {"one device",
       {{ipad}, ipad, std::nullopt, std::nullopt},
       {"iPad bağlı \u00b7 2732 \u00d7 2048, 120 Hz", true, true, "Marlu Display: iPad bağlı"}},
      {"one device, error and update ignored",
       {{ipad}, ipad, "x", "0.2.0"},
       {"iPad bağlı \u00b7 2732 \u00d7 2048, 120 Hz", true, true, "Marlu Display: iPad bağlı"}},
      {"two devices",
       {{a, b}, a, std::nullopt, std::nullopt},
       {"2 cihaz bağlı: A, B", true, true, "Marlu Display: A, B bağlı"}},
      {"two devices, error and update ignored",
       {{a, b}, a, "x", "0.2.0"},
       {"2 cihaz bağlı: A, B", true, true, "Marlu Display: A, B bağlı"}},
      {"a name with line breaks stays one line",
       {{cihaz("a\nb\tc", 1, 2, 3)}, cihaz("a\nb\tc", 1, 2, 3), std::nullopt, std::nullopt},
       {"a b c bağlı \u00b7 1 \u00d7 2, 3 Hz", true, true, "Marlu Display: a b c bağlı"}},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(tepsi_gorunumu(s.ozet), s.gorunum) << s.ne;
    EXPECT_EQ(durum_metni(s.ozet), s.gorunum.durum) << s.ne;
    EXPECT_EQ(ipucu(s.ozet), s.gorunum.ipucu) << s.ne;
  }
}

// tepsi_ozeti takes only these four fields from host::Durum; the rest, such as the name "Mac", is
// dropped. An empty record gives an empty summary.
TEST(TepsiDurumu, OzetKayittanDortAlaniAlir) {
  host::Durum d;
  d.baglilar = {cihaz("A", 1, 2, 3), cihaz("B", 4, 5, 6)};
  d.bagli = d.baglilar.front();
  d.hata = "h";
  // The version is nested under guncelleme.surum in the record and becomes the flat yeni_surum in
  // the summary.
  d.guncelleme.surum = "0.2.0";
  d.ad = "Mac";
  const TepsiOzeti o = tepsi_ozeti(d);
  EXPECT_EQ(o.baglilar, d.baglilar);
  EXPECT_EQ(o.bagli, d.bagli);
  EXPECT_EQ(o.hata, d.hata);
  EXPECT_EQ(o.yeni_surum, std::optional<std::string>("0.2.0"));
  EXPECT_EQ(tepsi_ozeti(host::Durum{}), TepsiOzeti{});
}

}  // namespace
