/*
 * Checks how app settings are read and written. Tables of JSON text go through host::uygulama_oku,
 * and each row expects either a UygulamaAyari or a failure. Exact error messages are pinned
 * separately. uygulama_degerden is checked on values that are already parsed. uygulama_metni and
 * host::json are checked for key order, indentation and escaping, including a round trip back
 * through the reader. tablet_siniri is checked for how a stored tablet count becomes a limit.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marlu_host/host.hpp"

namespace {

using host::UygulamaAyari;

// Starts from a default UygulamaAyari and lets a capture-less lambda change it, so each row states
// only what differs from the defaults.
UygulamaAyari ile(void (*f)(UygulamaAyari&)) {
  UygulamaAyari a;
  f(a);
  return a;
}

struct OkumaDurumu {
  const char* metin;
  // An empty optional means reading must fail. Otherwise it holds the exact expected record.
  std::optional<UygulamaAyari> beklenen;  // none: invalid
};

TEST(UygulamaOku, Tablo) {
  // The expected value for inputs that change nothing, including `[]`, surrounding whitespace and
  // a key in the wrong case.
  const UygulamaAyari v;
  const OkumaDurumu durumlar[] = {
      {"{}", v},
      {"[]", v},
      {" \n{}\n ", v},
      {R"({"ad":"Ofis"})", ile([](UygulamaAyari& a) { a.ad = "Ofis"; })},
      {R"({"vurgu":"renk değil","ag_gorunur":false,"acilis":false,"ad":"Çalışma","en_cok_tablet":3,)"
       R"("ag_adlari":{"10.0.1":"Ev","192.168.1":"İş"},"son_surum":"0.0.9","otomatik_guncelle":false})",
       ile([](UygulamaAyari& a) {
         // The aggregate order here is the member order. It is the same order the array form reads
         // and the writer prints: vurgu, ag_gorunur, acilis, ad, en_cok_tablet, ag_adlari,
         // son_surum, otomatik_guncelle.
         a = {"renk değil", false, false, "Çalışma", 3, {{"10.0.1", "Ev"}, {"192.168.1", "İş"}},
              "0.0.9",      false};
       })},
      // The array form, in member order; missing ones take their defaults.
      {R"(["#000000",false,true,"A",2,{},"0.1.0",false])",
       ile([](UygulamaAyari& a) { a = {"#000000", false, true, "A", 2, {}, "0.1.0", false}; })},
      {R"(["#000000",false])", ile([](UygulamaAyari& a) {
         // A two-element array sets only the first two members.
         a.vurgu = "#000000";
         a.ag_gorunur = false;
       })},
      {R"(["#000000",false,true,"A",2,{},"0.1.0",false,1])", std::nullopt},
      // Unknown members are skipped whatever they hold.
      {R"({"bilinmeyen":[1,{"x":null}],"eski":-3.5,"ad":"B"})",
       ile([](UygulamaAyari& a) { a.ad = "B"; })},
      // A repeated member fails the record; inside "ag_adlari" the last wins.
      {R"({"ad":"A","ad":"B"})", std::nullopt},
      {R"({"ad":"A","bilinmeyen":1,"bilinmeyen":2})", std::nullopt},
      {R"({"ag_adlari":{"10.0.1":"Ev","10.0.1":"Ofis"}})", ile([](UygulamaAyari& a) {
         // A repeated key inside ag_adlari keeps the last value, while a repeated member of the
         // record fails.
         a.ag_adlari = {{"10.0.1", "Ofis"}};
       })},
      // en_cok_tablet: an unsigned integer 0..255, kept as read.
      {R"({"en_cok_tablet":0})", ile([](UygulamaAyari& a) { a.en_cok_tablet = 0; })},
      {R"({"en_cok_tablet":9})", ile([](UygulamaAyari& a) { a.en_cok_tablet = 9; })},
      {R"({"en_cok_tablet":255})", ile([](UygulamaAyari& a) { a.en_cok_tablet = 255; })},
      {R"({"en_cok_tablet":256})", std::nullopt},
      {R"({"en_cok_tablet":300,"vurgu":"#111111"})", std::nullopt},
      {R"({"en_cok_tablet":-1})", std::nullopt},
      {R"({"en_cok_tablet":-0})", std::nullopt},
      {R"({"en_cok_tablet":1.5})", std::nullopt},
      {R"({"en_cok_tablet":1.0})", std::nullopt},
      {R"({"en_cok_tablet":1e0})", std::nullopt},
      {R"({"en_cok_tablet":"1"})", std::nullopt},
      {R"({"en_cok_tablet":true})", std::nullopt},
      // Wrong types and nulls.
      {R"({"vurgu":5})", std::nullopt},
      {R"({"vurgu":null})", std::nullopt},
      {R"({"ag_gorunur":"true"})", std::nullopt},
      {R"({"acilis":1})", std::nullopt},
      {R"({"ad":null})", std::nullopt},
      {R"({"ag_adlari":[]})", std::nullopt},
      {R"({"ag_adlari":{"10.0.1":5}})", std::nullopt},
      {R"({"ag_adlari":null})", std::nullopt},
      {R"({"son_surum":1})", std::nullopt},
      {R"({"otomatik_guncelle":null})", std::nullopt},
      {R"({"Ad":"büyük harf bilinmeyen bir üyedir"})", v},
      // Not a record, or more than one value.
      {"null", std::nullopt},
      {"5", std::nullopt},
      {R"("ayar")", std::nullopt},
      {"true", std::nullopt},
      {"{} {}", std::nullopt},
      {"{}x", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {R"({"ad":"\u00")", std::nullopt},
      {"", std::nullopt},
  };
  // SCOPED_TRACE labels any failure with the input text, so a row can be found among many similar
  // ones.
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    auto a = host::uygulama_oku(std::string_view(d.metin));
    // A success that was expected to fail prints no message, since there is no error text to show.
    ASSERT_EQ(a.tamam(), d.beklenen.has_value()) << (a ? std::string() : a.hata());
    if (d.beklenen) {
      EXPECT_EQ(*a, *d.beklenen);
    }
  }
}

TEST(UygulamaOku, HataMesajlari) {
  struct Durum {
    const char* metin;
    const char* mesaj;
  };
  // Each message names the member or path at fault. The nested map key appears as
  // "ag_adlari.10.0.1".
  const Durum durumlar[] = {
      {"null", "struct UygulamaAyari bekleniyordu"},
      {"5", "struct UygulamaAyari bekleniyordu"},
      {R"([1,2,3,4,5,6,7,8,9])", "struct UygulamaAyari en çok 8 değer alır, 9 verilmiş"},
      {R"({"ad":"A","ad":"B"})", "\"ad\" iki kez yazılmış"},
      {R"({"en_cok_tablet":300})", "\"en_cok_tablet\": 0 ile 255 arasında bir tam sayı olmalı"},
      {R"({"ag_gorunur":null})", "\"ag_gorunur\": true ya da false olmalı"},
      {R"({"ag_adlari":{"10.0.1":5}})", "\"ag_adlari.10.0.1\": bir metin olmalı"},
  };
  for (const auto& d : durumlar) {
    auto a = host::uygulama_oku(std::string_view(d.metin));
    ASSERT_FALSE(a) << d.metin;
    EXPECT_EQ(a.hata(), d.mesaj);
  }
}

// The same rules hold for a value already parsed by nlohmann::json: -0, 1e0 and too long an array
// still fail. A top-level string fails with a message naming the struct.
TEST(UygulamaOku, KomutArgumaniNesneYaDaDizi) {
  auto n = host::uygulama_degerden(nlohmann::json::parse(R"({"ad":"Ofis","en_cok_tablet":2})"));
  ASSERT_TRUE(n) << n.hata();
  EXPECT_EQ(n->ad, "Ofis");
  EXPECT_EQ(n->en_cok_tablet, 2);
  auto d = host::uygulama_degerden(nlohmann::json::parse(R"(["#123456",false])"));
  ASSERT_TRUE(d) << d.hata();
  EXPECT_EQ(d->vurgu, "#123456");
  EXPECT_FALSE(d->ag_gorunur);
  for (const char* kotu : {R"({"en_cok_tablet":-0})", R"({"en_cok_tablet":1e0})", "null",
                           R"({"ad":null})", "[1,2,3,4,5,6,7,8,9]"}) {
    auto k = host::uygulama_degerden(nlohmann::json::parse(kotu));
    EXPECT_FALSE(k) << kotu;
  }
  auto m = host::uygulama_degerden(nlohmann::json("metin"));
  ASSERT_FALSE(m);
  EXPECT_NE(m.hata().find("struct UygulamaAyari"), std::string::npos);
}

// Ten lines with two-space indentation. Keys come in member order, not sorted, and the empty
// ag_adlari is written as {} on the same line.
TEST(UygulamaYaz, VarsayilanDosyaOnSatir) {
  const std::string beklenen =
      "{\n"
      "  \"vurgu\": \"#FF8A3D\",\n"
      "  \"ag_gorunur\": true,\n"
      "  \"acilis\": true,\n"
      "  \"ad\": \"\",\n"
      "  \"en_cok_tablet\": 1,\n"
      "  \"ag_adlari\": {},\n"
      "  \"son_surum\": \"\",\n"
      "  \"otomatik_guncelle\": true\n"
      "}";
  EXPECT_EQ(host::uygulama_metni(UygulamaAyari{}), beklenen);
}

// The map was given with "192.168.1" first but is written with "10.0.1" first, so its keys come
// out sorted. The quotes and the newline are escaped, while the apostrophe and "İş" are written as
// they are.
TEST(UygulamaYaz, DoluDosyaVeSikiBicim) {
  UygulamaAyari a;
  a.ad = "Ali'nin \"Mac\"i\n";
  a.ag_adlari = {{"192.168.1", "İş"}, {"10.0.1", "Ev"}};
  a.en_cok_tablet = 0;
  const std::string beklenen =
      "{\n"
      "  \"vurgu\": \"#FF8A3D\",\n"
      "  \"ag_gorunur\": true,\n"
      "  \"acilis\": true,\n"
      "  \"ad\": \"Ali'nin \\\"Mac\\\"i\\n\",\n"
      "  \"en_cok_tablet\": 0,\n"
      "  \"ag_adlari\": {\n"
      "    \"10.0.1\": \"Ev\",\n"
      "    \"192.168.1\": \"İş\"\n"
      "  },\n"
      "  \"son_surum\": \"\",\n"
      "  \"otomatik_guncelle\": true\n"
      "}";
  EXPECT_EQ(host::uygulama_metni(a), beklenen);
  // Reading the written text back gives an equal record.
  auto geri = host::uygulama_oku(host::uygulama_metni(a));
  ASSERT_TRUE(geri) << geri.hata();
  EXPECT_EQ(*geri, a);
  // host::json dumps the same keys in the same order, compactly.
  EXPECT_EQ(host::json(a).dump(),
            R"({"vurgu":"#FF8A3D","ag_gorunur":true,"acilis":true,"ad":"Ali'nin \"Mac\"i\n",)"
            R"("en_cok_tablet":0,"ag_adlari":{"10.0.1":"Ev","192.168.1":"İş"},"son_surum":"",)"
            R"("otomatik_guncelle":true})");
}

TEST(UygulamaYaz, TabletSiniri) {
  // Pairs of stored value and limit: 0 becomes 1, 1 to 4 stay, and anything above 4 is capped at
  // 4, so 9 gives 4. `+deger` prints the uint8_t as a number rather than a character.
  const std::pair<std::uint8_t, std::size_t> durumlar[] = {{0, 1}, {1, 1}, {2, 2},  {4, 4},
                                                           {5, 4}, {9, 4}, {255, 4}};
  for (auto [deger, sinir] : durumlar) EXPECT_EQ(host::tablet_siniri(deger), sinir) << +deger;
}

}  // namespace
