/*
 * Tests for the known-device list. taninanlar_metni writes a list of Taninan records as indented
 * JSON, and taninanlar_oku reads it back strictly, refusing the whole document when any value is
 * bad. Taninanlar::yukle loads a store from a path, and the store's writing calls (ekle, ayar_yaz,
 * gorulme_yaz, profil, unut) each save the whole list by replacing the file. The GeciciKlasor
 * fixture gives each test its own temporary folder, and dosyadaki re-reads the saved file so that
 * checks see what reached the disk, not what is in memory. Inode numbers show whether a call
 * rewrote the file. An unreadable file leaves the store empty on load and is moved aside under a
 * .bozuk name before the first save.
 */
#include "zunta/taninanlar.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace zunta::eslesme;
using zunta::mesaj::Platform;
using Anahtar = std::array<std::uint8_t, 32>;

// Every byte is set to b, so anahtar(1) and anahtar(2) give distinct keys for the store's lookups.
Anahtar anahtar(std::uint8_t b) {
  Anahtar a;
  a.fill(b);
  return a;
}

std::string oku(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Writes the bytes exactly as given, with no newline added, so a test can compare the file with
// the same string later.
void yaz(const fs::path& p, std::string_view icerik) {
  std::ofstream f(p, std::ios::binary);
  f << icerik;
}

// A save replaces the file by a rename, so every save gives it a new inode.
ino_t inode(const fs::path& p) {
  struct stat st {};
  // A missing file gives 0, so comparing it against the inode of an existing file reports a
  // change.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

class GeciciKlasor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    // Two random draws make the folder name unlikely to clash with another run that shares the
    // temporary directory.
    kok_ = fs::temp_directory_path() /
           ("taninanlar_test_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(kok_);
    yol_ = kok_ / "taninanlar.json";
  }
  // Removes everything a test made under kok_, including .bozuk copies, links and folders.
  void TearDown() override { fs::remove_all(kok_); }

  // The list as the file holds it now.
  std::vector<Taninan> dosyadaki() {
    auto l = taninanlar_oku(oku(yol_));
    EXPECT_TRUE(l.tamam()) << l.hata();
    // A parse failure fails the test but still returns an empty list, so the caller's later checks
    // run instead of crashing.
    return l.tamam() ? *l : std::vector<Taninan>{};
  }

  fs::path kok_;
  fs::path yol_;
};

// ---- The file format ---------------------------------------------------------

// Two devices: one as a fresh pairing leaves it, one with every member set.
std::vector<Taninan> ornek_liste() {
  // Only the name and the key are set, so every other member keeps its default; the first record
  // of the golden file shows those defaults as written.
  Taninan yeni;
  yeni.ad = "Tablet";
  yeni.acik = anahtar_metni(anahtar(0xAB));

  Taninan dolu;
  dolu.ad = "İpek'in \"iPad\"\\\n\x01";
  dolu.acik = anahtar_metni(anahtar(0x01));
  dolu.ayar.ust_ornekle = true;
  dolu.ayar.kenar_cikis = false;
  dolu.ayar.yerlesim = Yerlesim::Ust;
  dolu.ayar.girdi = false;
  dolu.ayar.itme = Itme::Guclu;
  dolu.ayar.ctrl_komut = false;
  dolu.ayar.serit = false;
  dolu.ayar.cozunurluk = {{2732, 2048}};
  dolu.ayar.hz = 120;
  dolu.ayar.kayma = 1500;
  dolu.ayar.kalite = Kalite::PilTasarrufu;
  dolu.ayar.pil_tasarrufu = false;
  dolu.ayar.ayna = true;
  dolu.ayar.pano = false;
  dolu.tur = Platform::Ios;
  // son holds three values and panel holds four; the file writes both as plain arrays, not as
  // objects.
  dolu.son = SonEkran{2732, 2048, 60};
  dolu.panel = Panel{2732, 2048, 120, 264};
  CihazAyari ag1;
  ag1.kalite = Kalite::Dengeli;
  // Inserted out of order, yet the golden file lists 10.0.0 before 10.0.1, so yerler is written
  // sorted by key.
  dolu.yerler["10.0.1"] = ag1;
  dolu.yerler["10.0.0"] = CihazAyari{};
  return {yeni, dolu};
}

// The member lines that a default CihazAyari writes, indented as they appear inside a record.
constexpr std::string_view VARSAYILAN_AYAR_SATIRLARI = R"(
      "ust_ornekle": false,
      "kenar_cikis": true,
      "yerlesim": "Sol",
      "girdi": true,
      "itme": "Orta",
      "ctrl_komut": true,
      "serit": true,
      "cozunurluk": null,
      "hz": null,
      "kayma": null,
      "kalite": "EnIyi",
      "pil_tasarrufu": true,
      "ayna": false,
      "pano": true)";

// Two-space indentation, every member written even when it is null or empty, and no trailing
// newline; the writer must match this byte for byte.
const std::string ORNEK_DOSYA = R"([
  {
    "ad": "Tablet",
    "acik": "abababababababababababababababababababababababababababababababab",
    "ayar": {)" + std::string(VARSAYILAN_AYAR_SATIRLARI) +
                                R"(
    },
    "tur": "Diger",
    "son": null,
    "panel": null,
    "yerler": {}
  },
  {
    "ad": "İpek'in \"iPad\"\\\n\u0001",
    "acik": "0101010101010101010101010101010101010101010101010101010101010101",
    "ayar": {
      "ust_ornekle": true,
      "kenar_cikis": false,
      "yerlesim": "Ust",
      "girdi": false,
      "itme": "Guclu",
      "ctrl_komut": false,
      "serit": false,
      "cozunurluk": [
        2732,
        2048
      ],
      "hz": 120,
      "kayma": 1500,
      "kalite": "PilTasarrufu",
      "pil_tasarrufu": false,
      "ayna": true,
      "pano": false
    },
    "tur": "Ios",
    "son": [
      2732,
      2048,
      60
    ],
    "panel": [
      2732,
      2048,
      120,
      264
    ],
    "yerler": {
      "10.0.0": {
        "ust_ornekle": false,
        "kenar_cikis": true,
        "yerlesim": "Sol",
        "girdi": true,
        "itme": "Orta",
        "ctrl_komut": true,
        "serit": true,
        "cozunurluk": null,
        "hz": null,
        "kayma": null,
        "kalite": "EnIyi",
        "pil_tasarrufu": true,
        "ayna": false,
        "pano": true
      },
      "10.0.1": {
        "ust_ornekle": false,
        "kenar_cikis": true,
        "yerlesim": "Sol",
        "girdi": true,
        "itme": "Orta",
        "ctrl_komut": true,
        "serit": true,
        "cozunurluk": null,
        "hz": null,
        "kayma": null,
        "kalite": "Dengeli",
        "pil_tasarrufu": true,
        "ayna": false,
        "pano": true
      }
    }
  }
])";

TEST(TaninanlarDosyasi, AltinDosya) {
  // Writing must give exactly this text, and reading it must give back an equal list, so the
  // format is checked in both directions.
  EXPECT_EQ(taninanlar_metni(ornek_liste()), ORNEK_DOSYA);
  auto geri = taninanlar_oku(ORNEK_DOSYA);
  ASSERT_TRUE(geri.tamam()) << geri.hata();
  EXPECT_EQ(*geri, ornek_liste());
}

TEST(TaninanlarDosyasi, BosListe) {
  // An empty list is written as a bare [] with no indented lines.
  EXPECT_EQ(taninanlar_metni({}), "[]");
}

TEST(TaninanlarDosyasi, YalnizAdVeAnahtarVarsayilanlarlaYazilir) {
  // On reading, every member except ad and acik may be left out and then takes its default.
  auto l = taninanlar_oku(
      R"([{"ad": "Tablet", "acik": "abababababababababababababababababababababababababababababababab"}])");
  ASSERT_TRUE(l.tamam()) << l.hata();
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0], ornek_liste()[0]);
  // Cuts the golden text just before the second record and closes the array; that is how a
  // one-record list of defaults must be written.
  const std::string beklenen = ORNEK_DOSYA.substr(0, ORNEK_DOSYA.find("  },\n  {")) + "  }\n]";
  EXPECT_EQ(taninanlar_metni(*l), beklenen);
}

TEST(TaninanlarDosyasi, AyarKisaBicim) {
  CihazAyari a;
  a.cozunurluk = {{1920, 1080}};
  a.kayma = 0;
  // Members come out in a fixed order that is not alphabetical; an unset optional writes null,
  // while one set to 0 writes 0.
  EXPECT_EQ(ayar_json(a).dump(),
            R"({"ust_ornekle":false,"kenar_cikis":true,"yerlesim":"Sol","girdi":true,)"
            R"("itme":"Orta","ctrl_komut":true,"serit":true,"cozunurluk":[1920,1080],"hz":null,)"
            R"("kayma":0,"kalite":"EnIyi","pil_tasarrufu":true,"ayna":false,"pano":true})");
}

// A record with `ayar` replaced by the given member text.
std::string ayarli_kayit(std::string_view ayar_uyeleri) {
  // acik is "b", not a real key text; the reader accepts such text and keeps it.
  return R"([{"ad":"a","acik":"b","ayar":{)" + std::string(ayar_uyeleri) + "}}]";
}

struct IyiBelge {
  const char* ad;
  std::string metin;
  std::function<void(const std::vector<Taninan>&)> denetle;
};

TEST(TaninanlarDosyasi, KabulEdilenBicimler) {
  const IyiBelge belgeler[] = {
      {"bos dizi ve satir sonu", "[]\n", [](auto& l) { EXPECT_TRUE(l.empty()); }},
      {"bosluklu", " \t\r\n[ ] \n\t", [](auto& l) { EXPECT_TRUE(l.empty()); }},
      {"buyuk kayma", ayarli_kayit(R"("kayma":1500)"),
       [](auto& l) { EXPECT_EQ(l[0].ayar.kayma, std::optional<std::uint16_t>(1500)); }},
      {"sinirdaki sayilar", ayarli_kayit(R"("kayma":65535,"hz":4294967295,"cozunurluk":[0,1])"),
       [](auto& l) {
         // 65535 is the largest 16-bit value and 4294967295 the largest 32-bit one; both are
         // accepted, while one more is refused among the bad documents.
         EXPECT_EQ(l[0].ayar.kayma, std::optional<std::uint16_t>(65535));
         EXPECT_EQ(l[0].ayar.hz, std::optional<std::uint32_t>(4294967295u));
       }},
      {"nesne bicimli secenek", ayarli_kayit(R"("kalite":{"Dengeli":null},"itme":"Hafif")"),
       [](auto& l) {
         // An object with one member whose value is null names an enum case in the same way as the
         // bare string.
         EXPECT_EQ(l[0].ayar.kalite, Kalite::Dengeli);
         EXPECT_EQ(l[0].ayar.itme, Itme::Hafif);
       }},
      {"secimli uyeler null", ayarli_kayit(R"("cozunurluk":null,"hz":null,"kayma":null)"),
       [](auto& l) { EXPECT_EQ(l[0].ayar, CihazAyari{}); }},
      {"bilinmeyen uyeler atlanir",
       R"([{"ad":"a","x":[{"ad":1},{"ad":2}],"acik":"b","ayar":{"yeni":null,"pano":false}}])",
       [](auto& l) {
         // The unknown member inside ayar is skipped, and the known pano after it is still read;
         // the unknown x with nested records is skipped as a whole.
         EXPECT_FALSE(l[0].ayar.pano);
         // Unknown members are not kept, so the next save drops them from the file.
         EXPECT_EQ(taninanlar_metni(l).find("yeni"), std::string::npos);
       }},
      {"platform nesne bicimi", R"([{"ad":"a","acik":"b","tur":{"Mac":null}}])",
       [](auto& l) { EXPECT_EQ(l[0].tur, Platform::Mac); }},
      {"yerlerde tekrar eden ag sonuncuyu tutar",
       R"([{"ad":"a","acik":"b","yerler":{"10.0.0":{"hz":30},"10.0.0":{"hz":60}}}])",
       [](auto& l) {
         // A repeated key inside a record is refused, but a repeated network key in yerler keeps
         // the last value.
         ASSERT_EQ(l[0].yerler.size(), 1u);
         EXPECT_EQ(l[0].yerler.at("10.0.0").hz, std::optional<std::uint32_t>(60));
       }},
      {"dizi bicimli kayit", R"([["a","b",[true,false,"Sag"],"Android",[1,2,3]]])",
       [](auto& l) {
         // The array form fills members by position: ad, acik, ayar, tur, son. ayar is positional
         // too, so [true,false,"Sag"] sets the first three settings, and girdi keeps its default.
         EXPECT_EQ(l[0].ad, "a");
         EXPECT_TRUE(l[0].ayar.ust_ornekle);
         EXPECT_FALSE(l[0].ayar.kenar_cikis);
         EXPECT_EQ(l[0].ayar.yerlesim, Yerlesim::Sag);
         EXPECT_TRUE(l[0].ayar.girdi);
         EXPECT_EQ(l[0].tur, Platform::Android);
         EXPECT_EQ(l[0].son, (SonEkran{1, 2, 3}));
         // panel is not given, so it stays empty.
         EXPECT_FALSE(l[0].panel);
       }},
      {"gecersiz acik metni listede kalir", R"([{"ad":"a","acik":"ABAB"}])",
       [](auto& l) { EXPECT_EQ(l[0].acik, "ABAB"); }},
  };
  for (const auto& b : belgeler) {
    SCOPED_TRACE(b.ad);
    auto l = taninanlar_oku(b.metin);
    ASSERT_TRUE(l.tamam()) << l.hata();
    b.denetle(*l);
  }
}

// Documents that a strict reader must refuse whole; each leaves the store empty.
struct KotuBelge {
  const char* ad;
  std::string metin;
};

// Built once and shared, so the parser test and the store test go through the same documents.
const std::vector<KotuBelge>& kotu_belgeler() {
  // hz 60.0 and 1e2 are refused although their values are whole: a fraction or an exponent makes
  // the number fractional, not an integer.
  static const std::vector<KotuBelge> belgeler = {
      {"bos dosya", ""},
      {"yarim", R"([{"ad":"a")"},
      {"dizi degil", R"({"ad":"a","acik":"b"})"},
      {"dizinin ardinda karakter", "[] x"},
      {"iki dizi", "[][]"},
      {"bayt sirasi isareti", "\xEF\xBB\xBF[]"},
      {"yorum", "[] // yorum"},
      {"kayma 70000", ayarli_kayit(R"("kayma":70000)")},
      {"hz -1", ayarli_kayit(R"("hz":-1)")},
      {"hz 60.5", ayarli_kayit(R"("hz":60.5)")},
      {"hz 60.0", ayarli_kayit(R"("hz":60.0)")},
      {"hz 1e2", ayarli_kayit(R"("hz":1e2)")},
      {"hz 32 biti asar", ayarli_kayit(R"("hz":4294967296)")},
      {"hz metin", ayarli_kayit(R"("hz":"60")")},
      {"girdi null", ayarli_kayit(R"("girdi":null)")},
      {"girdi sayi", ayarli_kayit(R"("girdi":1)")},
      {"kalite kucuk harf", ayarli_kayit(R"("kalite":"eniyi")")},
      {"kalite bilinmeyen", ayarli_kayit(R"("kalite":"Harika")")},
      {"secenek nesnesi null olmayan", ayarli_kayit(R"("kalite":{"EnIyi":1})")},
      {"secenek nesnesi iki uyeli", ayarli_kayit(R"("kalite":{"EnIyi":null,"Dengeli":null})")},
      {"secenek bos nesne", ayarli_kayit(R"("itme":{})")},
      {"yerlesim null", ayarli_kayit(R"("yerlesim":null)")},
      {"cozunurluk uc sayi", ayarli_kayit(R"("cozunurluk":[1920,1080,60])")},
      {"cozunurluk tek sayi", ayarli_kayit(R"("cozunurluk":[1920])")},
      {"cozunurluk nesne", ayarli_kayit(R"("cozunurluk":{"0":1,"1":2})")},
      {"ayarda tekrar eden anahtar", ayarli_kayit(R"("pano":true,"pano":true)")},
      {"ayar dizisi cok uzun", R"([{"ad":"a","acik":"b","ayar":[)" + std::string(14, '0') + "]}]"},
      {"ayar null", R"([{"ad":"a","acik":"b","ayar":null}])"},
      {"acik eksik", R"([{"ad":"a"}])"},
      {"ad eksik", R"([{"acik":"b"}])"},
      {"ad sayi", R"([{"ad":1,"acik":"b"}])"},
      {"ad null", R"([{"ad":null,"acik":"b"}])"},
      {"kayitta tekrar eden anahtar", R"([{"ad":"a","acik":"b","ad":"c"}])"},
      {"kayitta tekrar eden bilinmeyen anahtar", R"([{"ad":"a","acik":"b","x":1,"x":1}])"},
      {"dizi bicimli kayit tek deger", R"([["a"]])"},
      {"dizi bicimli kayit fazla deger", R"([["a","b",{},"Mac",null,null,{},1]])"},
      {"tur kucuk harf", R"([{"ad":"a","acik":"b","tur":"mac"}])"},
      {"tur null", R"([{"ad":"a","acik":"b","tur":null}])"},
      {"son iki sayi", R"([{"ad":"a","acik":"b","son":[1,2]}])"},
      {"panel yogunluk 16 biti asar", R"([{"ad":"a","acik":"b","panel":[1,2,3,65536]}])"},
      {"yerler dizi", R"([{"ad":"a","acik":"b","yerler":[]}])"},
      {"yerler null", R"([{"ad":"a","acik":"b","yerler":null}])"},
      {"yerlerde bozuk ayar", R"([{"ad":"a","acik":"b","yerler":{"10.0.0":{"hz":-1}}}])"},
      {"iyi kaydin ardinda bozuk kayit", R"([{"ad":"a","acik":"b"},{"ad":"c"}])"},
      {"utf-8 olmayan metin", "[{\"ad\":\"\xff\",\"acik\":\"b\"}]"},
      {"yalniz vekil", R"([{"ad":"\ud800","acik":"b"}])"},
      {"cok derin", "[{\"ad\":\"a\",\"acik\":\"b\",\"x\":" + std::string(200, '[') +
                        std::string(200, ']') + "}]"},
  };
  return belgeler;
}

TEST(TaninanlarDosyasi, ReddedilenBelgeler) {
  for (const auto& b : kotu_belgeler()) {
    SCOPED_TRACE(b.ad);
    auto l = taninanlar_oku(b.metin);
    EXPECT_FALSE(l.tamam());
  }
}

using TaninanlarDeposu = GeciciKlasor;

TEST_F(TaninanlarDeposu, BozukDosyaBosDepoVerirVeDegismez) {
  // For every bad document the store comes up empty with no network set.
  for (const auto& b : kotu_belgeler()) {
    SCOPED_TRACE(b.ad);
    yaz(yol_, b.metin);
    auto depo = Taninanlar::yukle(yol_);
    EXPECT_TRUE(depo.liste.empty());
    EXPECT_FALSE(depo.yer);
    EXPECT_EQ(oku(yol_), b.metin) << "loading never writes";
  }
}

TEST_F(TaninanlarDeposu, BozukDosyaIlkYazimdaKenaraAlinir) {
  // The text is valid JSON, but hz -1 makes the whole list unreadable, so the Eski record is
  // dropped as well.
  const std::string bozuk = R"([{"ad":"Eski","acik":"aa","ayar":{"hz":-1}}])";
  yaz(yol_, bozuk);
  auto depo = Taninanlar::yukle(yol_);
  // The first save moves the unreadable file to the .bozuk name and then writes the new list, so
  // the old contents survive beside it.
  ASSERT_TRUE(depo.ekle("Yeni", anahtar(1)).tamam());
  EXPECT_EQ(oku(kok_ / "taninanlar.json.bozuk"), bozuk);
  ASSERT_EQ(dosyadaki().size(), 1u);
  EXPECT_EQ(dosyadaki()[0].ad, "Yeni");

  // Only the first overwrite: later saves leave the kept copy alone.
  ASSERT_TRUE(depo.ekle("Yeni 2", anahtar(2)).tamam());
  EXPECT_EQ(oku(kok_ / "taninanlar.json.bozuk"), bozuk);
  EXPECT_EQ(dosyadaki().size(), 2u);
}

// Every unreadable list is kept: a second one goes under the next free name
// and leaves the first copy as it was.
TEST_F(TaninanlarDeposu, HerBozukDosyaAyriSaklanir) {
  const std::string bozuklar[] = {"[1", "[2", "[3"};
  // Each round writes a new unreadable list, loads a fresh store and saves, so each save finds the
  // plain .bozuk name, and any numbered ones before it, already taken.
  for (std::size_t i = 0; i < std::size(bozuklar); ++i) {
    yaz(yol_, bozuklar[i]);
    auto depo = Taninanlar::yukle(yol_);
    ASSERT_TRUE(depo.ekle("Yeni", anahtar(1)).tamam()) << i;
    ASSERT_EQ(dosyadaki().size(), 1u);
  }
  // Numbering starts at .1 after the plain name and rises by one each time.
  EXPECT_EQ(oku(kok_ / "taninanlar.json.bozuk"), "[1");
  EXPECT_EQ(oku(kok_ / "taninanlar.json.bozuk.1"), "[2");
  EXPECT_EQ(oku(kok_ / "taninanlar.json.bozuk.2"), "[3");
  EXPECT_FALSE(fs::exists(kok_ / "taninanlar.json.bozuk.3"));
}

// Both ways of moving the file aside skip every taken name, a dangling link
// and a folder included, and replace none of them.
TEST_F(TaninanlarDeposu, KenaraAlmaDoluAdlariAtlar) {
  // kenara_al runs once with its flag false and once with it true; each run has its own folder, so
  // names taken in one run do not affect the other.
  for (const bool baglayarak : {false, true}) {
    SCOPED_TRACE(baglayarak ? "baglayarak" : "yeniden adlandirarak");
    const fs::path klasor = kok_ / (baglayarak ? "b" : "a");
    fs::create_directories(klasor);
    const fs::path yol = klasor / "taninanlar.json";
    yaz(fs::path(yol) += ".bozuk", "ilk kopya");
    // A link to a missing target counts as taken although fs::exists would report it absent, so
    // the name check has to look at the link itself.
    fs::create_symlink(klasor / "yok", fs::path(yol) += ".bozuk.1");
    fs::create_directory(fs::path(yol) += ".bozuk.2");

    yaz(yol, "[bozuk");
    // With .bozuk, .bozuk.1 and .bozuk.2 taken, the next free name is .bozuk.3.
    const auto yedek = kenara_al(yol, baglayarak);
    ASSERT_TRUE(yedek.tamam()) << yedek.hata();
    EXPECT_EQ(*yedek, fs::path(yol) += ".bozuk.3");
    EXPECT_EQ(oku(*yedek), "[bozuk");
    // symlink_status checks the original name itself, so nothing at all is left there after the
    // move.
    EXPECT_FALSE(fs::exists(fs::symlink_status(yol)));
    EXPECT_EQ(oku(fs::path(yol) += ".bozuk"), "ilk kopya");
    EXPECT_TRUE(fs::is_symlink(fs::path(yol) += ".bozuk.1"));
    // The dangling link was not followed: no file appeared at its target.
    EXPECT_FALSE(fs::exists(klasor / "yok"));
    EXPECT_TRUE(fs::is_directory(fs::path(yol) += ".bozuk.2"));
  }
}

// With every name taken nothing is moved and nothing is lost: the save fails
// and the unreadable file stays where it is.
TEST_F(TaninanlarDeposu, KenaraAlinamazsaKaydetmez) {
  yaz(fs::path(yol_) += ".bozuk", "0");
  // Fills .bozuk and .bozuk.1 through .bozuk.999, so every name the code tries is already taken.
  for (int n = 1; n < 1000; ++n) yaz(fs::path(yol_) += ".bozuk." + std::to_string(n), "0");
  yaz(yol_, "[bozuk");
  auto depo = Taninanlar::yukle(yol_);
  const auto s = depo.ekle("Yeni", anahtar(1));
  ASSERT_FALSE(s.tamam());
  // The error names the last candidate tried, .bozuk.999, and ends with the system's text for the
  // failed step.
  EXPECT_EQ(s.hata(), "okunamayan cihaz listesi kenara alınamadı (" + yol_.string() +
                          ".bozuk.999): File exists");
  // The save stops before writing, so the unreadable list stays in place and .bozuk.1000 is never
  // tried.
  EXPECT_EQ(oku(yol_), "[bozuk");
  EXPECT_FALSE(fs::exists(fs::path(yol_) += ".bozuk.1000"));
}

TEST_F(TaninanlarDeposu, CokBuyukDosyaDaKenaraAlinir) {
  // Apart from its length, this file is just an empty array, yet the store treats it as
  // unreadable: the list is empty, and the save moves the file aside.
  const std::string buyuk = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
  yaz(yol_, buyuk);
  auto depo = Taninanlar::yukle(yol_);
  EXPECT_TRUE(depo.liste.empty());
  ASSERT_TRUE(depo.ekle("Yeni", anahtar(1)).tamam());
  // The kept copy has the same size as the text that was written.
  EXPECT_EQ(fs::file_size(kok_ / "taninanlar.json.bozuk"), buyuk.size());
}

TEST_F(TaninanlarDeposu, OkunabilenDosyaKenaraAlinmaz) {
  yaz(yol_, "[]\n");
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_TRUE(depo.ekle("Yeni", anahtar(1)).tamam());
  // A readable file is simply replaced; no .bozuk copy is made.
  EXPECT_FALSE(fs::exists(kok_ / "taninanlar.json.bozuk"));
}

TEST_F(TaninanlarDeposu, EksikDosyaIlkDegisiklikteOlusur) {
  // The folder does not exist yet, and its name contains a space.
  const fs::path klasor = kok_ / "Marlu Display";
  yol_ = klasor / "taninanlar.json";
  auto depo = Taninanlar::yukle(yol_);
  EXPECT_TRUE(depo.liste.empty());
  EXPECT_EQ(depo.ayar(anahtar(1)), CihazAyari{});
  EXPECT_FALSE(depo.tanidik_mi(anahtar(1)));
  // Loading a missing file creates nothing, and an unknown key gets default settings.
  EXPECT_FALSE(fs::exists(klasor));

  // The first change creates both the folder and the file.
  ASSERT_TRUE(depo.ekle("Tablet", anahtar(0xAB)).tamam());
  EXPECT_TRUE(depo.tanidik_mi(anahtar(0xAB)));
  EXPECT_EQ(oku(yol_), taninanlar_metni(std::vector{ornek_liste()[0]}));
  // The folder is created with read, write and search rights for its owner only.
  EXPECT_EQ(fs::status(klasor).permissions(), fs::perms::owner_all);
  // Nothing but the list is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(klasor), fs::directory_iterator{}), 1);

  auto tekrar = Taninanlar::yukle(yol_);
  // A fresh load sees the same list the first store saved.
  EXPECT_EQ(tekrar.liste, depo.liste);
}

TEST_F(TaninanlarDeposu, KaydedilemeyinceHataDonerDegisiklikBellekteKalir) {
  // A plain file stands where the folder should be, so the save cannot create the folder.
  yaz(kok_ / "dosya", "klasör değil");
  yol_ = kok_ / "dosya" / "taninanlar.json";
  auto depo = Taninanlar::yukle(yol_);
  auto s = depo.ekle("Tablet", anahtar(1));
  ASSERT_FALSE(s.tamam());
  EXPECT_FALSE(s.hata().empty());
  // The new record stays in memory even though the save failed.
  EXPECT_TRUE(depo.tanidik_mi(anahtar(1)));
  EXPECT_EQ(oku(kok_ / "dosya"), "klasör değil");
}

TEST_F(TaninanlarDeposu, TanimayanIslemlerDosyayaDokunmaz) {
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_TRUE(depo.ekle("Tablet", anahtar(1)).tamam());
  // The inode before the failing calls; an unchanged inode at the end shows that none of them
  // saved.
  const ino_t once = inode(yol_);

  CihazAyari a;
  a.hz = 30;
  auto s1 = depo.ayar_yaz(anahtar(2), a);
  auto s2 = depo.gorulme_yaz(anahtar(2), Platform::Ios, {1, 2, 3}, {1, 2, 3, 4});
  // With no network set, profil fails on that before it checks the key.
  auto s3 = depo.profil(anahtar(2), true);
  ASSERT_FALSE(s1.tamam() || s2.tamam());
  EXPECT_EQ(s1.hata(), "cihaz tanınmıyor");
  EXPECT_EQ(s2.hata(), "cihaz tanınmıyor");
  ASSERT_FALSE(s3.tamam());
  EXPECT_EQ(s3.hata(), "bilgisayar bir ağa bağlı değil");

  depo.yer = "10.0.0";
  // Once a network is set, the unknown key becomes the error.
  auto s4 = depo.profil(anahtar(2), true);
  ASSERT_FALSE(s4.tamam());
  EXPECT_EQ(s4.hata(), "cihaz tanınmıyor");
  EXPECT_EQ(inode(yol_), once);
  EXPECT_EQ(depo.ayar(anahtar(2)), CihazAyari{});
}

TEST_F(TaninanlarDeposu, AgaOzelKopyalar) {
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_TRUE(depo.ekle("Tablet", anahtar(1)).tamam());
  CihazAyari taban;
  taban.hz = 60;
  ASSERT_TRUE(depo.ayar_yaz(anahtar(1), taban).tamam());

  // A network with no copy: writes go to the base settings.
  depo.yer = "10.0.0";
  taban.serit = false;
  ASSERT_TRUE(depo.ayar_yaz(anahtar(1), taban).tamam());
  // Without a copy for 10.0.0, the change lands in the base ayar on disk.
  EXPECT_EQ(dosyadaki()[0].ayar, taban);

  // A copy starts as the base settings; then only the copy changes.
  ASSERT_TRUE(depo.profil(anahtar(1), true).tamam());
  EXPECT_EQ(dosyadaki()[0].yerler.at("10.0.0"), taban);
  CihazAyari kopya = taban;
  kopya.kalite = Kalite::Dengeli;
  // With a copy for the current network, ayar_yaz writes the copy and ayar reads it, while the
  // base stays as it was.
  ASSERT_TRUE(depo.ayar_yaz(anahtar(1), kopya).tamam());
  EXPECT_EQ(depo.ayar(anahtar(1)), kopya);
  EXPECT_EQ(dosyadaki()[0].ayar, taban);
  EXPECT_EQ(dosyadaki()[0].yerler.at("10.0.0"), kopya);

  // On again keeps the copy, but the file is still rewritten.
  ino_t once = inode(yol_);
  ASSERT_TRUE(depo.profil(anahtar(1), true).tamam());
  EXPECT_NE(inode(yol_), once);
  EXPECT_EQ(dosyadaki()[0].yerler.at("10.0.0"), kopya);

  // Another network, and no network: the base settings.
  depo.yer = "192.168.1";
  EXPECT_EQ(depo.ayar(anahtar(1)), taban);
  depo.yer.reset();
  EXPECT_EQ(depo.ayar(anahtar(1)), taban);

  // Off removes the copy; off without a copy still rewrites the file.
  depo.yer = "10.0.0";
  ASSERT_TRUE(depo.profil(anahtar(1), false).tamam());
  EXPECT_TRUE(dosyadaki()[0].yerler.empty());
  EXPECT_EQ(depo.ayar(anahtar(1)), taban);
  once = inode(yol_);
  const std::string icerik = oku(yol_);
  ASSERT_TRUE(depo.profil(anahtar(1), false).tamam());
  EXPECT_NE(inode(yol_), once);
  // Same bytes, new inode: the save happens even when there is nothing to remove.
  EXPECT_EQ(oku(yol_), icerik);
}

TEST_F(TaninanlarDeposu, GorulmeYalnizDegisinceYazilir) {
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_TRUE(depo.ekle("Tablet", anahtar(1)).tamam());

  // The first call writes even though the kind is unchanged.
  ino_t once = inode(yol_);
  // son and panel were empty before, so this call changes them.
  ASSERT_TRUE(depo.gorulme_yaz(anahtar(1), Platform::Diger, {1920, 1080, 60}, {1920, 1080, 60, 160})
                  .tamam());
  EXPECT_NE(inode(yol_), once);
  EXPECT_EQ(dosyadaki()[0].son, (SonEkran{1920, 1080, 60}));
  EXPECT_EQ(dosyadaki()[0].panel, (Panel{1920, 1080, 60, 160}));

  once = inode(yol_);
  // The same three values again: nothing differs, so nothing is saved and the inode stays.
  ASSERT_TRUE(depo.gorulme_yaz(anahtar(1), Platform::Diger, {1920, 1080, 60}, {1920, 1080, 60, 160})
                  .tamam());
  EXPECT_EQ(inode(yol_), once);

  // Any one of the values changing writes.
  struct {
    Platform tur;
    SonEkran son;
    Panel panel;
  } const degisiklikler[] = {
      {Platform::Android, {1920, 1080, 60}, {1920, 1080, 60, 160}},
      {Platform::Android, {1920, 1080, 30}, {1920, 1080, 60, 160}},
      {Platform::Android, {1920, 1080, 30}, {1920, 1080, 60, 161}},
  };
  // Each row changes exactly one value from the row before it: the kind, then the last value of
  // son, then the last value of panel.
  for (const auto& d : degisiklikler) {
    once = inode(yol_);
    ASSERT_TRUE(depo.gorulme_yaz(anahtar(1), d.tur, d.son, d.panel).tamam());
    EXPECT_NE(inode(yol_), once);
    EXPECT_EQ(dosyadaki()[0].tur, d.tur);
    EXPECT_EQ(dosyadaki()[0].son, d.son);
    EXPECT_EQ(dosyadaki()[0].panel, d.panel);
  }
}

TEST_F(TaninanlarDeposu, EkleVarolaniYalnizYenidenAdlandirir) {
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_TRUE(depo.ekle("Eski", anahtar(1)).tamam());
  ASSERT_TRUE(depo.ekle("Diger", anahtar(2)).tamam());
  CihazAyari a;
  a.ayna = true;
  ASSERT_TRUE(depo.ayar_yaz(anahtar(1), a).tamam());
  ASSERT_TRUE(depo.gorulme_yaz(anahtar(1), Platform::Mac, {1, 2, 3}, {4, 5, 6, 7}).tamam());
  depo.yer = "10.0.0";
  ASSERT_TRUE(depo.profil(anahtar(1), true).tamam());
  // A snapshot of the fully filled record, so the rename can be checked against every other
  // member.
  Taninan onceki = dosyadaki()[0];

  // Adding a known key changes only the name; settings, seen values and network copies stay, and
  // the record keeps its place in the list.
  ASSERT_TRUE(depo.ekle("Yeni ad", anahtar(1)).tamam());
  auto l = dosyadaki();
  ASSERT_EQ(l.size(), 2u);
  onceki.ad = "Yeni ad";
  EXPECT_EQ(l[0], onceki);
  EXPECT_EQ(l[1].ad, "Diger");
}

TEST_F(TaninanlarDeposu, AyniAnahtarliIkiKayit) {
  const std::string k = anahtar_metni(anahtar(1));
  // Two records share key 1, and a third has some other acik text.
  yaz(yol_, R"([{"ad":"Birinci","acik":")" + k + R"(","ayar":{"hz":30}},)" +
                R"({"ad":"Ikinci","acik":")" + k + R"(","ayar":{"hz":60}},)" +
                R"({"ad":"Ucuncu","acik":"baska"}])");
  auto depo = Taninanlar::yukle(yol_);
  ASSERT_EQ(depo.liste.size(), 3u);
  // Lookups use the first record with the key, so hz is 30.
  EXPECT_EQ(depo.ayar(anahtar(1)).hz, std::optional<std::uint32_t>(30));
  ASSERT_TRUE(depo.ekle("Yeni", anahtar(1)).tamam());
  // ekle renames only that first record; the second keeps its name.
  EXPECT_EQ(dosyadaki()[0].ad, "Yeni");
  EXPECT_EQ(dosyadaki()[1].ad, "Ikinci");

  // unut removes every record with the key, leaving only Ucuncu.
  ASSERT_TRUE(depo.unut(anahtar(1)).tamam());
  auto l = dosyadaki();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].ad, "Ucuncu");

  // Forgetting an unknown key still rewrites the same list.
  const ino_t once = inode(yol_);
  const std::string icerik = oku(yol_);
  ASSERT_TRUE(depo.unut(anahtar(9)).tamam());
  EXPECT_NE(inode(yol_), once);
  EXPECT_EQ(oku(yol_), icerik);
}

TEST(AyarOku, AyrismisDegerden) {
  // ayar_oku takes an already parsed DOM; the one-member object form of an enum is read from it as
  // well.
  auto iyi = ayar_oku(nlohmann::json::parse(
      R"({"kalite":{"PilTasarrufu":null},"kayma":1000,"cozunurluk":[1280,800],"pano":false})"));
  ASSERT_TRUE(iyi.tamam()) << iyi.hata();
  EXPECT_EQ(iyi->kalite, Kalite::PilTasarrufu);
  EXPECT_EQ(iyi->kayma, std::optional<std::uint16_t>(1000));
  EXPECT_EQ(iyi->cozunurluk, (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
  EXPECT_FALSE(iyi->pano);

  // Built in code rather than parsed: a signed integer that is not negative.
  nlohmann::json j = nlohmann::json::object();
  // A DOM built in code holds 90 as a signed integer, and ayar_oku still accepts it for hz.
  j["hz"] = static_cast<std::int64_t>(90);
  auto kurulan = ayar_oku(j);
  ASSERT_TRUE(kurulan.tamam()) << kurulan.hata();
  EXPECT_EQ(kurulan->hz, std::optional<std::uint32_t>(90));

  // The writer's output reads back to the same value.
  CihazAyari a;
  a.yerlesim = Yerlesim::Alt;
  a.kayma = 3;
  // A round trip through dump and parse must give back an equal value.
  auto geri = ayar_oku(nlohmann::json::parse(ayar_json(a).dump()));
  ASSERT_TRUE(geri.tamam());
  EXPECT_EQ(*geri, a);

  struct {
    const char* metin;
    const char* hata_parcasi;
  } const kotu[] = {
      {R"({"kalite":"eniyi"})", "eniyi"}, {R"({"hz":-5})", "hz"},
      {R"({"kayma":70000})", "kayma"},    {R"({"girdi":null})", "girdi"},
      {R"(["a"])", "ust_ornekle"},        {R"("Sol")", "nesne"},
  };
  // Each bad input must give an error whose text contains the listed piece. A positional array
  // names the first setting it fails on, and a bare string gets an error that names the shape it
  // expected.
  for (const auto& k : kotu) {
    SCOPED_TRACE(k.metin);
    auto s = ayar_oku(nlohmann::json::parse(k.metin));
    ASSERT_FALSE(s.tamam());
    EXPECT_NE(s.hata().find(k.hata_parcasi), std::string::npos) << s.hata();
  }
}

}  // namespace
