// The page commands' names, argument readers and the tables of `ac` and
// `pencere`.
#include "marlu_kabuk/komut_argumanlari.hpp"

#include <gtest/gtest.h>

#include <set>

#include "zunta/taninanlar.hpp"

namespace {

using namespace kabuk::arguman;
using nlohmann::json;

// A 64-character text passed wherever a command needs an `acik`; the readers only check that it is
// a text, so its content plays no part here.
const std::string ANAHTAR(64, 'a');

// Default device settings serialized by `ayar_json`, then dumped and parsed again so the test gets
// a plain json object, as the page would send it, rather than the library's own value.
json ayar_nesnesi() {
  return json::parse(zunta::eslesme::ayar_json({}).dump());
}
// The same round trip for the default application settings, giving the object form that
// `uygulama_yaz` reads.
json uygulama_nesnesi() {
  return json::parse(host::json(host::UygulamaAyari{}).dump());
}

// The error text of `s`, or the fixed marker "<başarılı>" when `s` holds a value.
template <class T>
std::string hatasi(const ortak::Sonuc<T>& s) {
  return s ? std::string("<başarılı>") : s.hata();
}

// Checks that lookup by name is exact and that names, enum values and `komut_adi` agree in both
// directions.
TEST(KomutAdlari, OnDokuzAdTamKarsilastirmayla) {
  std::set<std::string_view> adlar(KOMUT_ADLARI.begin(), KOMUT_ADLARI.end());
  // A set of 19 means the 19 names are all distinct; a duplicate name would shrink the set.
  EXPECT_EQ(adlar.size(), 19u);
  for (std::size_t i = 0; i < KOMUT_ADLARI.size(); ++i) {
    const auto k = komut_bul(KOMUT_ADLARI[i]);
    ASSERT_TRUE(k) << KOMUT_ADLARI[i];
    // Each enum value equals its name's position in KOMUT_ADLARI, so the array and the enum must
    // keep the same order.
    EXPECT_EQ(static_cast<std::size_t>(*k), i);
    EXPECT_EQ(komut_adi(*k), KOMUT_ADLARI[i]);
  }
  EXPECT_EQ(komut_bul("dosya_gonder"), Komut::DosyaGonder);
  EXPECT_EQ(komut_bul("yenilikler_goruldu"), Komut::YeniliklerGoruldu);
  // No trimming, case folding or dash/underscore swap: "ayar-yaz", "DOSYA_GONDER" and "durum " all
  // fail, and so does the empty name.
  for (std::string_view ad : {"Durum", "durum ", " durum", "ayarYaz", "ayar-yaz", "",
                              "plugin:app|version", "DOSYA_GONDER", "cik\n"}) {
    EXPECT_FALSE(komut_bul(ad)) << '"' << ad << '"';
  }
}

// The expected `Itme` kind for every command, looked up by name so the table's order does not
// matter.
TEST(KomutAdlari, ItmeTablosu) {
  const std::pair<std::string_view, Itme> tablo[] = {
      {"durum", Itme::Yok},
      {"ayar_yaz", Itme::BasariSonrasi},
      {"unut", Itme::BasariSonrasi},
      {"baglantiyi_kes", Itme::Yok},
      {"eslesme", Itme::Her},
      {"onay_yanit", Itme::Her},
      {"uygulama_yaz", Itme::BasariSonrasi},
      {"giriste_baslat", Itme::BasariSonrasi},
      {"ac", Itme::BasariSonrasi},
      {"pencere", Itme::Yok},
      {"menu_kapat", Itme::Yok},
      {"cik", Itme::Yok},
      {"profil", Itme::BasariSonrasi},
      {"ag_adi", Itme::BasariSonrasi},
      {"dosya_gonder", Itme::KendiKurali},
      {"dosya_goster", Itme::Yok},
      {"guncelleme_denetle", Itme::Her},
      {"guncelle_kur", Itme::KendiKurali},
      {"yenilikler_goruldu", Itme::BasariSonrasi},
  };
  // The table must cover every name, so a new command fails here until it gets a row.
  ASSERT_EQ(std::size(tablo), KOMUT_ADLARI.size());
  for (const auto& [ad, beklenen] : tablo) {
    const auto k = komut_bul(ad);
    ASSERT_TRUE(k) << ad;
    EXPECT_EQ(itme(*k), beklenen) << ad;
  }
}

// One row per reader and case: the argument object and the expected error
// (empty: the call goes through).
struct Satir {
  // A label printed with a failing row.
  const char* ne;
  // Runs one reader and gives its error text, or empty on success.
  std::function<std::string(const json&)> oku;
  json argumanlar;
  // The exact expected error; empty means the reader must succeed.
  std::string hata;
};

// Wraps readers with different result types in one signature, so rows for all of them fit in a
// single array; `f` is captured by value.
template <class F>
std::function<std::string(const json&)> okuyucu(F f) {
  return [f](const json& a) {
    auto s = f(a);
    return s ? std::string() : s.hata();
  };
}

TEST(KomutArgumanlari, HataTablosu) {
  const auto ayar_yaz_ = okuyucu([](const json& a) { return ayar_yaz(a); });
  const auto unut_ = okuyucu([](const json& a) { return unut(a); });
  const auto kes_ = okuyucu([](const json& a) { return baglantiyi_kes(a); });
  const auto eslesme_ = okuyucu([](const json& a) { return eslesme(a); });
  const auto onay_ = okuyucu([](const json& a) { return onay_yanit(a); });
  const auto uygulama_ = okuyucu([](const json& a) { return uygulama_yaz(a); });
  const auto giris_ = okuyucu([](const json& a) { return giriste_baslat(a); });
  const auto ac_ = okuyucu([](const json& a) { return ac(a); });
  const auto pencere_ = okuyucu([](const json& a) { return pencere(a); });
  const auto profil_ = okuyucu([](const json& a) { return profil(a); });
  const auto ag_ = okuyucu([](const json& a) { return ag_adi(a); });
  const auto gonder_ = okuyucu([](const json& a) { return dosya_gonder(a); });
  const auto goster_ = okuyucu([](const json& a) { return dosya_goster(a); });
  // Shared endings: messages are built as "<command> komutunun '<argument>" plus one of these.
  const std::string metin = "' argümanı metin olmalı";
  const std::string mantik = "' argümanı mantıksal değer olmalı";

  // Notable rows: `ayar` as the text "{}" fails with the record reader's own reason after a colon,
  // while an array form passes; `baglantiyi_kes` takes a missing or null `acik`; null arguments to
  // `unut` give the missing-`acik` error; `profil` wants `acikMi` and not `acik_mi`; an unknown
  // `ac` target still reads.
  const Satir tablo[] = {
      {"ayar_yaz ok", ayar_yaz_, {{"acik", ANAHTAR}, {"ayar", ayar_nesnesi()}}, ""},
      {"ayar_yaz without ayar",
       ayar_yaz_,
       {{"acik", ANAHTAR}},
       "ayar_yaz komutunun 'ayar' argümanı cihaz ayarı nesnesi olmalı"},
      {"ayar_yaz with ayar null",
       ayar_yaz_,
       {{"acik", ANAHTAR}, {"ayar", nullptr}},
       "ayar_yaz komutunun 'ayar' argümanı cihaz ayarı nesnesi olmalı"},
      {"ayar_yaz with ayar a text, refused by the reader",
       ayar_yaz_,
       {{"acik", ANAHTAR}, {"ayar", "{}"}},
       "ayar_yaz komutunun 'ayar' argümanı cihaz ayarı nesnesi olmalı: bir nesne olmalı"},
      {"ayar_yaz with the array form", ayar_yaz_, {{"acik", ANAHTAR}, {"ayar", json::array()}},
       ""},
      {"ayar_yaz without acik",
       ayar_yaz_,
       {{"ayar", ayar_nesnesi()}},
       "ayar_yaz komutunun 'acik" + metin},
      {"ayar_yaz with acik a number",
       ayar_yaz_,
       {{"acik", 7}, {"ayar", ayar_nesnesi()}},
       "ayar_yaz komutunun 'acik" + metin},
      {"unut ok, the key is not checked here", unut_, {{"acik", "not a key"}}, ""},
      {"unut without acik", unut_, json::object(), "unut komutunun 'acik" + metin},
      {"unut, arguments not an object", unut_, json::array({ANAHTAR}),
       "unut komutunun 'acik" + metin},
      {"unut, arguments null", unut_, nullptr, "unut komutunun 'acik" + metin},
      {"baglantiyi_kes without acik", kes_, json::object(), ""},
      {"baglantiyi_kes acik null", kes_, {{"acik", nullptr}}, ""},
      {"baglantiyi_kes acik text", kes_, {{"acik", ANAHTAR}}, ""},
      {"baglantiyi_kes acik boolean",
       kes_,
       {{"acik", true}},
       "baglantiyi_kes komutunun 'acik' argümanı metin ya da null olmalı"},
      {"eslesme true", eslesme_, {{"acik", true}}, ""},
      {"eslesme a text", eslesme_, {{"acik", "true"}}, "eslesme komutunun 'acik" + mantik},
      {"eslesme a number", eslesme_, {{"acik", 1}}, "eslesme komutunun 'acik" + mantik},
      {"eslesme null", eslesme_, {{"acik", nullptr}}, "eslesme komutunun 'acik" + mantik},
      {"onay_yanit false", onay_, {{"kabul", false}}, ""},
      {"onay_yanit without kabul", onay_, {{"acik", true}}, "onay_yanit komutunun 'kabul" + mantik},
      {"uygulama_yaz ok", uygulama_, {{"ayar", uygulama_nesnesi()}}, ""},
      {"uygulama_yaz en_cok_tablet 0", uygulama_, json::parse(R"({"ayar":{"en_cok_tablet":0}})"),
       ""},
      {"uygulama_yaz the array form", uygulama_, {{"ayar", json::array()}}, ""},
      {"uygulama_yaz without ayar",
       uygulama_,
       json::object(),
       "uygulama_yaz komutunun 'ayar' argümanı uygulama ayarı nesnesi olmalı"},
      {"giriste_baslat", giris_, {{"acik", false}}, ""},
      {"giriste_baslat text",
       giris_,
       {{"acik", "evet"}},
       "giriste_baslat komutunun 'acik" + mantik},
      {"ac", ac_, {{"hedef", "ekranlar"}}, ""},
      {"ac unknown target still reads", ac_, {{"hedef", "apple-devices"}}, ""},
      {"ac without hedef", ac_, {{"ad", "ekranlar"}}, "ac komutunun 'hedef" + metin},
      {"pencere", pencere_, {{"ad", "menu"}}, ""},
      {"pencere a number", pencere_, {{"ad", 3}}, "pencere komutunun 'ad" + metin},
      {"profil", profil_, {{"acik", ANAHTAR}, {"acikMi", true}}, ""},
      {"profil with snake_case key",
       profil_,
       {{"acik", ANAHTAR}, {"acik_mi", true}},
       "profil komutunun 'acikMi" + mantik},
      {"profil without acik", profil_, {{"acikMi", true}}, "profil komutunun 'acik" + metin},
      {"ag_adi empty name", ag_, {{"ad", ""}}, ""},
      {"ag_adi null", ag_, {{"ad", nullptr}}, "ag_adi komutunun 'ad" + metin},
      {"dosya_gonder without yollar", gonder_, {{"acik", ANAHTAR}}, ""},
      {"dosya_gonder yollar null", gonder_, {{"acik", ANAHTAR}, {"yollar", nullptr}}, ""},
      {"dosya_gonder empty list", gonder_, {{"acik", ANAHTAR}, {"yollar", json::array()}}, ""},
      {"dosya_gonder a text for yollar",
       gonder_,
       {{"acik", ANAHTAR}, {"yollar", "/tmp/a"}},
       "dosya_gonder komutunun 'yollar' argümanı metin listesi ya da null olmalı"},
      {"dosya_gonder a number in yollar",
       gonder_,
       {{"acik", ANAHTAR}, {"yollar", json::array({"/tmp/a", 3})}},
       "dosya_gonder komutunun 'yollar' argümanı metin listesi ya da null olmalı"},
      {"dosya_gonder without acik",
       gonder_,
       {{"yollar", json::array()}},
       "dosya_gonder komutunun 'acik" + metin},
      {"dosya_goster", goster_, {{"yol", "/tmp/a"}}, ""},
      {"dosya_goster without yol", goster_, json::object(), "dosya_goster komutunun 'yol" + metin},
  };
  // Plain string equality, so even the punctuation of a message must match exactly.
  for (const auto& s : tablo) {
    EXPECT_EQ(s.oku(s.argumanlar), s.hata) << s.ne;
  }
}

TEST(KomutArgumanlari, DegerlerOkunur) {
  // The extra key "fazla" is ignored rather than refused.
  auto a = ayar_yaz({{"acik", ANAHTAR}, {"ayar", ayar_nesnesi()}, {"fazla", 1}});
  ASSERT_TRUE(a) << a.hata();
  EXPECT_EQ(a->acik, ANAHTAR);
  EXPECT_EQ(a->ayar, zunta::eslesme::CihazAyari{});

  // As the bridge delivers it: parsed from the page's text.
  auto u = uygulama_yaz(json::parse(R"({"ayar":{"en_cok_tablet":0,"son_surum":"0.0.9"}})"));
  ASSERT_TRUE(u) << u.hata();
  EXPECT_EQ(u->en_cok_tablet, 0) << "the controller stores 1 for it";
  EXPECT_EQ(u->son_surum, "0.0.9");

  // The array form: the values in the record's order, the missing ones at
  // their defaults.
  auto ad = ayar_yaz(json::parse(
      R"({"acik":")" + ANAHTAR +
      R"(","ayar":[true,false,"Sag",true,"Guclu",false,true,[1920,1080],60,null,"EnIyi"]})"));
  ASSERT_TRUE(ad) << ad.hata();
  EXPECT_TRUE(ad->ayar.ust_ornekle);
  EXPECT_EQ(ad->ayar.cozunurluk, (std::optional<std::pair<std::uint32_t, std::uint32_t>>{{1920, 1080}}));
  EXPECT_EQ(ad->ayar.hz, std::optional<std::uint32_t>{60});
  // Five values are a shorter array form: the first is `vurgu`, the fourth `ad` and the fifth
  // `en_cok_tablet`.
  auto ud = uygulama_yaz(json::parse(R"({"ayar":["#ff0000",false,true,"Masa",3]})"));
  ASSERT_TRUE(ud) << ud.hata();
  EXPECT_EQ(ud->vurgu, "#ff0000");
  EXPECT_EQ(ud->ad, "Masa");
  EXPECT_EQ(ud->en_cok_tablet, 3);
  // Nine values are more than the record has, so the whole read fails instead of dropping the
  // extras.
  auto uf = uygulama_yaz(json::parse(R"({"ayar":["#ff0000",false,true,"Masa",3,{},"1",true,9]})"));
  EXPECT_FALSE(uf) << "more values than the record has";

  // A missing `acik` gives an empty optional, and a text gives that text unchanged.
  EXPECT_EQ(*baglantiyi_kes(json::object()), std::nullopt);
  EXPECT_EQ(*baglantiyi_kes({{"acik", "AB"}}), std::optional<std::string>("AB"));
  EXPECT_TRUE(*eslesme({{"acik", true}}));
  EXPECT_FALSE(*onay_yanit({{"kabul", false}}));

  auto p = profil({{"acik", ANAHTAR}, {"acikMi", false}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->acik, ANAHTAR);
  EXPECT_FALSE(p->acik_mi);

  // Paths keep their order and their repeats: nothing is sorted or removed.
  auto g = dosya_gonder({{"acik", ANAHTAR}, {"yollar", {"/b", "/a", "/b"}}});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->yollar, (std::vector<std::string>{"/b", "/a", "/b"})) << "order and repeats kept";
  // A missing `yollar` gives nullopt, meaning the picker; an empty list is kept as an empty
  // vector, so the two cases stay distinct.
  EXPECT_EQ(dosya_gonder({{"acik", ANAHTAR}})->yollar, std::nullopt) << "ask with the picker";
  EXPECT_EQ(dosya_gonder({{"acik", ANAHTAR}, {"yollar", json::array()}})->yollar,
            std::vector<std::string>{})
      << "an empty list is not the picker";
}

// Values the strict record readers refuse, such as a text for `hz` or -1 for `en_cok_tablet`, give
// our prefix followed by their reason.
TEST(KomutArgumanlari, KayitOkuyucularininHatasiEklenir) {
  // A record the strict readers refuse: their text follows ours.
  auto a = ayar_yaz({{"acik", ANAHTAR}, {"ayar", {{"hz", "altmış"}}}});
  ASSERT_FALSE(a);
  // `rfind` from position 0 returns 0 only when the error starts with the given prefix.
  EXPECT_EQ(a.hata().rfind("ayar_yaz komutunun 'ayar' argümanı cihaz ayarı nesnesi olmalı: ", 0),
            0u)
      << a.hata();
  auto u = uygulama_yaz({{"ayar", {{"en_cok_tablet", -1}}}});
  ASSERT_FALSE(u);
  EXPECT_EQ(
      u.hata().rfind("uygulama_yaz komutunun 'ayar' argümanı uygulama ayarı nesnesi olmalı: ", 0),
      0u)
      << u.hata();
}

// Each known `ac` target maps to its first call and the settings address it opens.
TEST(AcHedefleri, Tablo) {
  const std::tuple<std::string_view, IlkCagri, std::string_view> tablo[] = {
      {"ekranlar", IlkCagri::Yok,
       "x-apple.systempreferences:com.apple.Displays-Settings.extension"},
      {"ekran-izni", IlkCagri::EkranKaydiIzni,
       "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
      {"erisilebilirlik-izni", IlkCagri::GirdiGondermeIzni,
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
  };
  for (const auto& [hedef, ilk, adres] : tablo) {
    auto h = ac_hedefi(hedef);
    ASSERT_TRUE(h) << hedef;
    EXPECT_EQ(h->ilk, ilk) << hedef;
    EXPECT_EQ(h->adres, adres) << hedef;
  }
  // Unknown targets fail, and so do targets differing only in case or spacing; the error repeats
  // the target as given, so the empty one gives "bilinmeyen hedef: ".
  for (std::string_view hedef : {"apple-devices", "Ekranlar", " ekranlar", "ekranlar ", ""}) {
    auto h = ac_hedefi(hedef);
    ASSERT_FALSE(h) << hedef;
    EXPECT_EQ(h.hata(), "bilinmeyen hedef: " + std::string(hedef));
  }
}

// Only three names give a label, and each label equals its name; "menu", which the `pencere`
// reader accepts, gives none here.
TEST(PencereAdlari, YalnizUcEtiket) {
  EXPECT_EQ(pencere_etiketi("ayarlar"), "ayarlar");
  EXPECT_EQ(pencere_etiketi("cihaz-ekle"), "cihaz-ekle");
  EXPECT_EQ(pencere_etiketi("yenilikler"), "yenilikler");
  // Matching is exact: case, spacing and underscore for dash are all refused.
  for (std::string_view ad : {"menu", "", "AYARLAR", "Cihaz-Ekle", "ayarlar ", "cihaz_ekle"}) {
    EXPECT_EQ(pencere_etiketi(ad), std::nullopt) << '"' << ad << '"';
  }
}

}  // namespace
