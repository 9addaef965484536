// The access grant: the 98 commands, the four windows, packaged pages only;
// own commands open to every window of a packaged page.
#include "marlu_kabuk/erisim.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kabuk::erisim::denetle;
using kabuk::erisim::Sayfa;

// The order matters, because it is compared with vector equality against the grant's window list.
const std::vector<std::string> PENCERELER = {"ayarlar", "cihaz-ekle", "menu", "yenilikler"};

// The group counts 8+4+5+22+8+1+12+4+34 add up to the 98 granted commands.
TEST(Erisim, TabloDoksanSekizAnahtarBirGirisYasakYok) {
  const auto& t = kabuk::erisim::tablo();
  EXPECT_EQ(t.izinli.size(), 98u);
  EXPECT_TRUE(t.yasak.empty());
  EXPECT_EQ(t.giris.pencereler, PENCERELER);
  EXPECT_EQ(t.giris.baglam, Sayfa::Yerel);
  std::map<std::string, int> gruplar;
  for (const auto& k : t.izinli) {
    ASSERT_TRUE(k.starts_with("plugin:")) << k;
    // The group is the text between "plugin:" (7 characters) and the bar. For
    // "plugin:window|show", the bar is at 13, so 6 characters are taken, giving "window".
    gruplar[k.substr(7, k.find('|') - 7)]++;
  }
  const std::map<std::string, int> beklenen = {{"app", 8},   {"event", 4},   {"image", 5},
                                               {"menu", 22}, {"path", 8},    {"resources", 1},
                                               {"tray", 12}, {"webview", 4}, {"window", 34}};
  EXPECT_EQ(gruplar, beklenen);
}

// `denetle` returns no value to allow and an error text to deny. A changed letter case or a
// trailing space is denied, so a grant matches only exactly.
TEST(Erisim, DortPencereninHerBiriIcin) {
  struct Durum {
    std::string komut;
    bool izinli;
  };
  const std::vector<Durum> tablo = {
      {"plugin:window|set_size", true},
      {"plugin:window|show", true},
      {"plugin:window|set_focus", true},
      {"plugin:window|close", true},
      {"plugin:window|hide", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:app|version", true},
      {"plugin:tray|set_title", true},
      {"plugin:window|set_title", false},
      {"plugin:window|set_position", false},
      {"plugin:window|minimize", false},
      {"plugin:window|Show", false},
      {"plugin:window|show ", false},
      // The three facilities are reached through own commands only.
      {"plugin:autostart|enable", false},
      {"plugin:autostart|is_enabled", false},
      {"plugin:dialog|open", false},
      {"plugin:updater|check", false},
      {"plugin:updater|download_and_install", false},
      {"plugin:", false},
      // Own commands: no grant needed.
      {"durum", true},
      {"cik", true},
      {"bilinmeyen", true},
  };
  for (const auto& p : PENCERELER) {
    for (const auto& d : tablo) {
      const auto r = denetle(d.komut, p, Sayfa::Yerel);
      // A result with a value means a denial, and every denial must carry the ACL text for that
      // command.
      EXPECT_EQ(!r.has_value(), d.izinli) << p << " " << d.komut;
      if (r) {
        EXPECT_EQ(*r, "Command " + d.komut + " not allowed by ACL");
      }
    }
  }
}

// For windows not in the list, including near misses by case, a trailing space or a wildcard, own
// commands stay allowed while even granted plugin commands are denied.
TEST(Erisim, BaskaEtiketliPencereYalnizcaKendiKomutlari) {
  for (const std::string p : {"baska", "Ayarlar", "", "menu ", "ayarlar*"}) {
    EXPECT_FALSE(denetle("durum", p, Sayfa::Yerel)) << p;
    EXPECT_FALSE(denetle("cik", p, Sayfa::Yerel)) << p;
    EXPECT_EQ(denetle("plugin:event|listen", p, Sayfa::Yerel),
              "Command plugin:event|listen not allowed by ACL")
        << p;
    EXPECT_TRUE(denetle("plugin:window|show", p, Sayfa::Yerel)) << p;
    EXPECT_TRUE(denetle("plugin:window|set_focus", p, Sayfa::Yerel)) << p;
  }
}

// From a remote page, every granted command and every own command is denied with the same ACL
// text.
TEST(Erisim, UzakSayfaHicbirSeyCagiramaz) {
  const auto& t = kabuk::erisim::tablo();
  for (const auto& p : PENCERELER) {
    for (const auto& k : t.izinli)
      EXPECT_EQ(denetle(k, p, Sayfa::Uzak), "Command " + k + " not allowed by ACL");
    for (const std::string k : {"durum", "cik", "ayar_yaz", "uygulama_yaz"}) {
      EXPECT_EQ(denetle(k, p, Sayfa::Uzak), "Command " + k + " not allowed by ACL");
    }
  }
}

// The two message shapes the grant check produces, for an unknown command and for a denied one.
TEST(Erisim, Metinler) {
  EXPECT_EQ(kabuk::erisim::bulunamadi("foo"), "Command foo not found");
  EXPECT_EQ(kabuk::erisim::izin_yok("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
}

// Six event names count as shell events. Only exact matches count, so a changed case, trailing
// space, prefix or extension is rejected.
TEST(Erisim, KabugunOlaylari) {
  for (const char* o : {"durum", "menu-acildi", "surukle-gir", "surukle-ustunde", "surukle-birak",
                        "surukle-cik"}) {
    EXPECT_TRUE(kabuk::erisim::kabuk_olayi_mi(o)) << o;
  }
  for (const char* o : {"", "Durum", "durum ", "surukle", "surukle-birakma", "baska", "menu"}) {
    EXPECT_FALSE(kabuk::erisim::kabuk_olayi_mi(o)) << o;
  }
}

}  // namespace
