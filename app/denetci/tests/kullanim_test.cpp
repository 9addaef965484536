#include "marlu_host/kullanim.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <ctime>

#include <limits>

#include "ortak.hpp"

namespace {

using namespace kullanim;
namespace fs = std::filesystem;
using namespace date::literals;
using namespace std::chrono_literals;
using date::January;
using date::June;
using date::March;
using date::May;
using date::November;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::system_clock;
using test::OrtamDegiskeni;

constexpr std::string_view A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Epoch milliseconds of a local time in `bolge` that occurs exactly once.
std::uint64_t ms(const char* bolge, date::year_month_day gun, milliseconds saat) {
  auto z = date::make_zoned(bolge, date::local_days{gun} + saat, date::choose::earliest);
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(z.get_sys_time().time_since_epoch()).count());
}

date::year_month_day dun(date::year_month_day gun) {
  return date::year_month_day{date::local_days{gun} - date::days{1}};
}

system_clock::time_point an(const char* bolge, date::year_month_day gun, milliseconds saat) {
  return system_clock::time_point{milliseconds{ms(bolge, gun, saat)}};
}

class KullanimEkle : public test::GeciciEv {
 protected:
  Kullanim depo() {
    Kullanim k;
    k.yol = veri() / "kullanim.json";
    return k;
  }
};

// ---- Splitting a session over local days ------------------------------------

struct BolmeDurumu {
  const char* ad;
  const char* bolge;
  date::year_month_day gun;
  milliseconds saat;
  std::uint64_t sure;
  std::map<std::string, std::uint64_t> gunler;
};

TEST_F(KullanimEkle, GecelerdeBolunur) {
  const BolmeDurumu durumlar[] = {
      {"gece yarisini asan",
       "Europe/Istanbul",
       2025_y / March / 9,
       23h + 30min,
       6300,
       {{"2025-03-09", 1800}, {"2025-03-10", 4500}}},
      {"yarim saniye kala",
       "Europe/Istanbul",
       2025_y / March / 9,
       23h + 59min + 59s + 500ms,
       10,
       {{"2025-03-09", 1}, {"2025-03-10", 9}}},
      {"uc gune yayilan",
       "Europe/Berlin",
       2025_y / June / 1,
       22h,
       2 * 86400,
       {{"2025-06-01", 7200}, {"2025-06-02", 86400}, {"2025-06-03", 79200}}},
      // The clocks jump from 00:00 to 01:00: that midnight does not exist, so
      // the whole rest stays on the day it started.
      {"olmayan gece yarisi",
       "America/Sao_Paulo",
       2018_y / November / 3,
       23h,
       7200,
       {{"2018-11-03", 7200}}},
      // The clocks go back from 01:00 to 00:00: that midnight comes twice.
      {"iki kez gelen gece yarisi",
       "America/Havana",
       2023_y / November / 4,
       23h,
       7200,
       {{"2023-11-04", 7200}}},
      {"gun icinde", "UTC", 2025_y / January / 1, 8h, 60, {{"2025-01-01", 60}}},
      {"sifir saniye", "UTC", 2025_y / January / 1, 8h, 0, {}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    OrtamDegiskeni tz("TZ", d.bolge);
    auto k = depo();
    const std::uint64_t baslangic = ms(d.bolge, d.gun, d.saat);
    k.ekle(A, baslangic, d.sure);
    EXPECT_EQ(k.kayit.gunler, d.gunler);
    ASSERT_EQ(k.kayit.cihazlar.count(std::string(A)), 1u);
    EXPECT_EQ(k.kayit.cihazlar.at(std::string(A)), (CihazKullanimi{baslangic, d.sure, d.sure}));
  }
}

TEST_F(KullanimEkle, CihazSayilariBirikirVeDosyayaYazilir) {
  OrtamDegiskeni tz("TZ", "UTC");
  auto k = depo();
  const auto gun = 2025_y / May / 5;
  k.ekle(A, ms("UTC", gun, 10h), 100);
  k.ekle(A, ms("UTC", gun, 12h), 50);
  EXPECT_EQ(k.kayit.gunler.at("2025-05-05"), 150u);
  EXPECT_EQ(k.kayit.cihazlar.at(std::string(A)), (CihazKullanimi{ms("UTC", gun, 12h), 50, 150}));
  // The file holds exactly the store, and reads back the same.
  const std::string dosya = test::oku(k.yol);
  EXPECT_EQ(dosya, kayit_metni(k.kayit));
  auto geri = kayit_oku(dosya);
  ASSERT_TRUE(geri) << geri.hata();
  EXPECT_EQ(*geri, k.kayit);
  EXPECT_EQ(Kullanim::yukle(k.yol).kayit, k.kayit);
}

TEST_F(KullanimEkle, TakvimDisindakiBaslangicHicbirSeyDegistirmez) {
  OrtamDegiskeni tz("TZ", "UTC");
  auto k = depo();
  k.ekle(A, std::numeric_limits<std::uint64_t>::max(), 10);
  EXPECT_EQ(k.kayit, Kayit{});
  EXPECT_FALSE(fs::exists(k.yol));
}

TEST_F(KullanimEkle, YazilamayanDosyaSayilariBellekteBirakir) {
  OrtamDegiskeni tz("TZ", "UTC");
  auto k = depo();
  // A file where the data folder should be.
  test::yaz(ev_ / "Library/Application Support", "dosya");
  k.ekle(A, ms("UTC", 2025_y / May / 5, 10h), 5);
  EXPECT_EQ(k.kayit.gunler.at("2025-05-05"), 5u);
}

TEST(KullanimBolge, TzOkunur) {
  {
    OrtamDegiskeni tz("TZ", "America/Havana");
    EXPECT_EQ(yerel_bolge().veritabani()->name(), "America/Havana");
  }
  {
    OrtamDegiskeni tz("TZ", ":Europe/Istanbul");
    EXPECT_EQ(yerel_bolge().veritabani()->name(), "Europe/Istanbul");
  }
  {
    OrtamDegiskeni tz("TZ", "/usr/share/zoneinfo/Asia/Tokyo");
    EXPECT_EQ(yerel_bolge().veritabani()->name(), "Asia/Tokyo");
  }
  // Any other TZ is the C library's to read: a POSIX rule, or a name it
  // does not know either (then it reads UTC).
  for (const char* ad : {"JST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "Yok/Boyle", ""}) {
    OrtamDegiskeni tz("TZ", ad);
    EXPECT_EQ(yerel_bolge().veritabani(), nullptr) << ad;
  }
}

// A TZ the database has no zone for splits the days where the C library's
// local time has its midnights; the C library's reading of a database zone
// file agrees with the database, also on days whose midnight is skipped or
// repeated.
TEST_F(KullanimEkle, CKutuphanesininBolgesiyleBolunur) {
  struct Satir {
    const char* tz;
    std::uint64_t baslangic;
    std::uint64_t sure;
    std::map<std::string, std::uint64_t> gunler;
  };
  const Satir satirlar[] = {
      // 14:30 UTC is 23:30 in Japan.
      {"JST-9", ms("UTC", 2025_y / May / 5, 14h + 30min), 3600,
       {{"2025-05-05", 1800}, {"2025-05-06", 1800}}},
      // 21:30 UTC is 23:30 in Central European summer time.
      {"CET-1CEST,M3.5.0,M10.5.0/3", ms("UTC", 2025_y / June / 1, 21h + 30min), 3600,
       {{"2025-06-01", 1800}, {"2025-06-02", 1800}}},
      {"America/Sao_Paulo", ms("America/Sao_Paulo", 2018_y / November / 3, 23h), 7200,
       {{"2018-11-03", 7200}}},
      {"America/Havana", ms("America/Havana", 2023_y / November / 4, 23h), 7200,
       {{"2023-11-04", 7200}}},
      {"Europe/Istanbul", ms("Europe/Istanbul", 2025_y / March / 9, 23h + 30min), 6300,
       {{"2025-03-09", 1800}, {"2025-03-10", 4500}}},
  };
  for (const auto& s : satirlar) {
    SCOPED_TRACE(s.tz);
    OrtamDegiskeni tz("TZ", s.tz);
    ::tzset();
    for (const Bolge b : {yerel_bolge(), Bolge::c_kutuphanesi()}) {
      auto k = depo();
      k.ekle(A, s.baslangic, s.sure, b);
      EXPECT_EQ(k.kayit.gunler, s.gunler);
    }
  }
  // The totals' days too: 16:00 UTC is 01:00 the next day in Japan.
  OrtamDegiskeni tz("TZ", "JST-9");
  Kayit kayit;
  kayit.gunler = {{"2025-05-05", 7}, {"2025-05-06", 100}};
  const auto o = ozet(kayit, {}, an("UTC", 2025_y / May / 5, 16h), yerel_bolge());
  EXPECT_EQ(o.bugun, 100u);
  EXPECT_EQ(o.toplam, 107u);
}

// ---- Totals ---------------------------------------------------------------------

TEST(KullanimOzet, CalisanOturumlarBirKezSayilir) {
  const auto* z = date::locate_zone("Europe/Istanbul");
  const auto gun = 2025_y / March / 12;  // a Wednesday
  const std::uint64_t b[] = {ms("Europe/Istanbul", gun, 10h + 30min),
                             ms("Europe/Istanbul", gun, 10h)};
  auto o = ozet(Kayit{}, b, an("Europe/Istanbul", gun, 11h), z);
  EXPECT_EQ(o, (Ozet{3600, 3600, 3600}));
  EXPECT_EQ(ozet(Kayit{}, {}, an("Europe/Istanbul", gun, 11h), z), Ozet{});
}

TEST(KullanimOzet, GeceYarisindanVePazartesidenKirpilir) {
  const auto* z = date::locate_zone("Europe/Istanbul");
  // Since 23:00 yesterday, at 01:00: today counts from midnight.
  const auto carsamba = 2025_y / March / 12;
  const std::uint64_t b1[] = {ms("Europe/Istanbul", dun(carsamba), 23h)};
  EXPECT_EQ(ozet(Kayit{}, b1, an("Europe/Istanbul", carsamba, 1h), z), (Ozet{3600, 7200, 7200}));
  // On a Monday the week starts at that midnight too.
  const auto pazartesi = 2025_y / March / 10;
  const std::uint64_t b2[] = {ms("Europe/Istanbul", dun(pazartesi), 23h)};
  EXPECT_EQ(ozet(Kayit{}, b2, an("Europe/Istanbul", pazartesi, 1h), z), (Ozet{3600, 3600, 7200}));
}

TEST(KullanimOzet, HaftaPazartesidenBugune) {
  const auto* z = date::locate_zone("UTC");
  Kayit k;
  k.gunler = {{"2025-03-09", 1},      // Sunday before: only the total
              {"2025-03-10", 10},     // Monday
              {"2025-03-11", 100},    // Tuesday
              {"2025-03-12", 1000},   // today, Wednesday
              {"2025-03-13", 10000},  // tomorrow: only the total
              {"toplam", 100000},     // no date: nowhere
              {"2025-3-12x", 7}};
  const auto o = ozet(k, {}, an("UTC", 2025_y / March / 12, 12h), z);
  EXPECT_EQ(o, (Ozet{1000, 1110, 11111}));
  // On the Monday itself the week is that day alone.
  EXPECT_EQ(ozet(k, {}, an("UTC", 2025_y / March / 10, 12h), z), (Ozet{10, 10, 11111}));
  // On Sunday the week still began the Monday before.
  EXPECT_EQ(ozet(k, {}, an("UTC", 2025_y / March / 16, 12h), z), (Ozet{0, 11110, 11111}));
}

TEST(KullanimOzet, TekOlmayanGeceYarisindaBaslangicKullanilir) {
  {
    // Havana, Sunday 2023-11-05: midnight comes twice; since 22:00 the day
    // before, at 02:00 (five hours later, one of them repeated).
    const auto* z = date::locate_zone("America/Havana");
    const std::uint64_t b[] = {ms("America/Havana", 2023_y / November / 4, 22h)};
    const auto simdi = system_clock::time_point{milliseconds{b[0] + 5 * 3600 * 1000}};
    EXPECT_EQ(ozet(Kayit{}, b, simdi, z), (Ozet{5 * 3600, 5 * 3600, 5 * 3600}));
  }
  {
    // Sao Paulo, Sunday 2018-11-04: that midnight does not exist; since 22:00
    // the day before (-03), at 10:00 (-02): eleven hours.
    const auto* z = date::locate_zone("America/Sao_Paulo");
    const std::uint64_t b[] = {ms("America/Sao_Paulo", 2018_y / November / 3, 22h)};
    const auto simdi = an("America/Sao_Paulo", 2018_y / November / 4, 10h);
    EXPECT_EQ(ozet(Kayit{}, b, simdi, z), (Ozet{11 * 3600, 11 * 3600, 11 * 3600}));
  }
}

// ---- Reading the file -------------------------------------------------------------

TEST(KullanimOku, Tablo) {
  struct Durum {
    const char* metin;
    bool gecerli;
  };
  const Durum durumlar[] = {
      {"{}", true},
      {"[]", true},
      {R"({"gunler":{"2025-01-01":5},"cihazlar":{"a":{"son":1,"son_sure":2,"toplam":3}}})", true},
      {R"([{"2025-01-01":5},{"a":[1,2,3]}])", true},
      {R"({"baska":[1,{"x":null}],"gunler":{}})", true},
      {R"({"gunler":{"g":18446744073709551615}})", true},
      {R"({"cihazlar":{"a":{"son":1,"son_sure":2,"toplam":3,"fazla":"x"}}})", true},
      {R"({"gunler":{"g":18446744073709551616}})", false},  // does not fit 64 bits
      {R"({"gunler":{"g":-1}})", false},
      {R"({"gunler":{"g":-0}})", false},
      {R"({"gunler":{"g":1.5}})", false},
      {R"({"gunler":{"g":1e3}})", false},
      {R"({"gunler":{"g":"5"}})", false},
      {R"({"gunler":[5]})", false},
      {R"({"gunler":{},"gunler":{}})", false},
      {R"({"cihazlar":{"a":{"son":1,"son_sure":2}}})", false},  // no "toplam"
      {R"({"cihazlar":{"a":{"son":1,"son":1,"son_sure":2,"toplam":3}}})", false},
      {R"({"cihazlar":{"a":[1,2]}})", false},
      {R"({"cihazlar":{"a":[1,2,3,4]}})", false},
      {R"({"cihazlar":{"a":null}})", false},
      {R"([{},{},{}])", false},
      {"null", false},
      {"5", false},
      {"{} x", false},
      {"{", false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.metin);
    auto k = kayit_oku(d.metin);
    EXPECT_EQ(k.tamam(), d.gecerli) << (k ? std::string() : k.hata());
  }
}

TEST(KullanimOku, TekrarlananAnahtardaSonuncusuKalir) {
  auto k = kayit_oku(
      R"({"gunler":{"g":1,"g":2},"cihazlar":{"a":[1,1,1],"a":{"son":2,"son_sure":3,"toplam":4}}})");
  ASSERT_TRUE(k) << k.hata();
  EXPECT_EQ(k->gunler.at("g"), 2u);
  EXPECT_EQ(k->cihazlar.at("a"), (CihazKullanimi{2, 3, 4}));
}

TEST(KullanimOku, DosyaBicimi) {
  EXPECT_EQ(kayit_metni(Kayit{}), "{\n  \"gunler\": {},\n  \"cihazlar\": {}\n}");
  Kayit k;
  k.gunler = {{"2025-03-10", 7}, {"2025-03-09", 5}};
  k.cihazlar[std::string(A)] = {1, 2, 3};
  EXPECT_EQ(kayit_metni(k),
            "{\n  \"gunler\": {\n    \"2025-03-09\": 5,\n    \"2025-03-10\": 7\n  },\n"
            "  \"cihazlar\": {\n    \"" +
                std::string(A) +
                "\": {\n      \"son\": 1,\n      \"son_sure\": 2,\n"
                "      \"toplam\": 3\n    }\n  }\n}");
}

class KullanimYukle : public test::GeciciEv {};

TEST_F(KullanimYukle, GecersizDosyaBosDepoVerirVeDokunulmaz) {
  OrtamDegiskeni tz("TZ", "UTC");
  const auto yol = veri() / "kullanim.json";
  const std::string bozuk = R"({"cihazlar":{"a":{"son":1,"son_sure":2}}})";
  test::yaz(yol, bozuk);
  auto k = Kullanim::yukle(yol);
  EXPECT_EQ(k.kayit, Kayit{});
  EXPECT_EQ(test::oku(yol), bozuk);
  // The next finished session replaces it with the new content only.
  k.ekle(A, ms("UTC", 2025_y / May / 5, 10h), 5);
  auto geri = kayit_oku(test::oku(yol));
  ASSERT_TRUE(geri) << geri.hata();
  EXPECT_EQ(geri->cihazlar.size(), 1u);
  EXPECT_EQ(geri->gunler.at("2025-05-05"), 5u);
}

TEST(KullanimSure, GecenSaniye) {
  EXPECT_EQ(gecen_saniye(1000, 2999), 1u);
  EXPECT_EQ(gecen_saniye(1000, 3000), 2u);
  EXPECT_EQ(gecen_saniye(5000, 1000), 0u);
}

}  // namespace
