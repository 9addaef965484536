// Installing a package into a real folder: the sound case, every kind of
// entry that must be refused (nothing changes then, nothing is left behind),
// and the rollback when the new folder cannot be moved in.
#include "marlu_host/paket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

#include "ortak.hpp"
#include "paket_yardimci.hpp"

namespace {

namespace fs = std::filesystem;
using test::TarOgesi;

// Every path under a folder with its kind and content.
std::map<std::string, std::string> goruntu(const fs::path& kok) {
  std::map<std::string, std::string> g;
  if (!fs::exists(kok)) return g;
  for (const auto& e : fs::recursive_directory_iterator(kok)) {
    const auto ad = e.path().lexically_relative(kok).string();
    if (e.is_symlink()) {
      g[ad] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      g[ad] = "/";
    } else {
      g[ad] = test::oku(e.path());
    }
  }
  return g;
}

// The mark of the installation the tests start from: what its package
// brought.
constexpr const char* ESKI_ISARET = "Marlu Display\nbin\nbin/marlu-display\neski.txt\n";

class PaketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    kok_ = fs::temp_directory_path() / ("marlu_paket_test_" + std::to_string(r()));
    fs::create_directories(kok_);
    klasor_ = kok_ / "uygulama";
    test::yaz(klasor_ / "bin/marlu-display", "eski program");
    fs::permissions(klasor_ / "bin/marlu-display", fs::perms(0755));
    test::yaz(klasor_ / "eski.txt", "eski");
    test::yaz(klasor_ / "marlu-display.kurulum", ESKI_ISARET);
    k_.klasor = klasor_;
    k_.program = "bin/marlu-display";
    once_ = goruntu(klasor_);
  }
  void TearDown() override { fs::remove_all(kok_); }

  // Nothing beside the install folder: no staging or old copy left.
  void yan_klasor_yok() {
    std::vector<std::string> adlar;
    for (const auto& e : fs::directory_iterator(kok_)) adlar.push_back(e.path().filename());
    EXPECT_EQ(adlar, std::vector<std::string>{"uygulama"});
  }

  fs::path kok_, klasor_;
  paket::Kurulum k_;
  std::map<std::string, std::string> once_;
};

TEST_F(PaketTest, SaglamPaketEskiKlasorunYerineGecer) {
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_TRUE(s) << s.hata();
  const auto g = goruntu(klasor_);
  const std::map<std::string, std::string> beklenen{
      {"bin", "/"},
      {"bin/marlu-display", "#!/bin/sh\necho 0.2.0\n"},
      {"surum.txt", "0.2.0"},
      {"guncel", "-> surum.txt"},
      {"SURUM", "0.2.0\n"},
      // The mark lists what the package brought, for the next update.
      {"marlu-display.kurulum",
       "Marlu Display\nSURUM\nbin\nbin/marlu-display\nguncel\nsurum.txt\n"}};
  EXPECT_EQ(g, beklenen);
  struct stat st {};
  ASSERT_EQ(::stat((klasor_ / "bin/marlu-display").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IWOTH), 0u);
  yan_klasor_yok();
}

TEST_F(PaketTest, KurulumKlasoruYoksaOlusturulur) {
  fs::remove_all(klasor_);
  k_.klasor = klasor_.string() + "/";
  ASSERT_TRUE(paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0"))));
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  yan_klasor_yok();
}

TEST_F(PaketTest, AyricalikBitleriAlinmaz) {
  auto ogeler = test::saglam_paket("0.2.0");
  ogeler[2].mod = 06777;
  ASSERT_TRUE(paket::kur(k_, test::tar_gz(ogeler)));
  struct stat st {};
  ASSERT_EQ(::stat((klasor_ / "bin/marlu-display").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH), 0u);
}

struct RetSatiri {
  const char* ad;
  std::vector<TarOgesi> ek;  // added to a sound package
  std::string hata;          // part of the error text
  bool saglamsiz = false;    // the entries alone, without the sound package
};

class PaketRet : public PaketTest, public ::testing::WithParamInterface<RetSatiri> {};

TEST_P(PaketRet, ReddedilirKlasorDegismezArtikKalmaz) {
  const auto& satir = GetParam();
  std::vector<TarOgesi> ogeler;
  if (!satir.saglamsiz) ogeler = test::saglam_paket("0.2.0");
  ogeler.insert(ogeler.end(), satir.ek.begin(), satir.ek.end());
  auto s = paket::kur(k_, test::tar_gz(ogeler));
  ASSERT_FALSE(s);
  EXPECT_NE(s.hata().find(satir.hata), std::string::npos) << s.hata();
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
  EXPECT_FALSE(fs::exists(kok_ / "disari"));
}

INSTANTIATE_TEST_SUITE_P(
    Satirlar, PaketRet,
    ::testing::Values(
        RetSatiri{"UstKlasor", {{TarOgesi::Dosya, "../disari", "x"}}, "\"..\""},
        RetSatiri{"IcerdenUstKlasor", {{TarOgesi::Dosya, "bin/../../disari", "x"}}, "\"..\""},
        RetSatiri{"Mutlak", {{TarOgesi::Dosya, "/tmp/marlu-mutlak-yol", "x"}}, "mutlak yol"},
        RetSatiri{
            "DisariBaglanti", {{TarOgesi::Baglanti, "kacis", "../disari"}}, "dışarıyı gösteren"},
        RetSatiri{"MutlakBaglanti", {{TarOgesi::Baglanti, "kacis", "/etc"}}, "dışarıyı gösteren"},
        RetSatiri{"BaglantidanGecen",
                  {{TarOgesi::Baglanti, "bag", "bin"}, {TarOgesi::Dosya, "bag/yeni", "x"}},
                  "paket açılamadı"},
        RetSatiri{
            "SabitBaglanti", {{TarOgesi::SabitBaglanti, "kopya", "surum.txt"}}, "sabit bağlantı"},
        RetSatiri{"Fifo", {{TarOgesi::Fifo, "boru", ""}}, "desteklenmeyen"},
        RetSatiri{"ProgramYok", {{TarOgesi::Dosya, "baska", "x"}}, "pakette program yok", true},
        RetSatiri{"IsaretYok",
                  {{TarOgesi::Klasor, "bin", "", 0755},
                   {TarOgesi::Dosya, "bin/marlu-display", "x", 0755}},
                  "pakette kurulum işareti yok: marlu-display.kurulum",
                  true},
        RetSatiri{"IsaretKlasor",
                  {{TarOgesi::Klasor, "bin", "", 0755},
                   {TarOgesi::Dosya, "bin/marlu-display", "x", 0755},
                   {TarOgesi::Klasor, "marlu-display.kurulum", "", 0755}},
                  "pakette kurulum işareti yok",
                  true},
        RetSatiri{"ProgramCalismaz",
                  {{TarOgesi::Dosya, "bin/marlu-display", "x", 0644}},
                  "çalıştırılabilir değil",
                  true},
        RetSatiri{"ProgramBaglanti",
                  {{TarOgesi::Klasor, "bin", "", 0755},
                   {TarOgesi::Dosya, "bin/gercek", "x", 0755},
                   {TarOgesi::Baglanti, "bin/marlu-display", "gercek"}},
                  "pakette program yok",
                  true}),
    [](const auto& i) { return std::string(i.param.ad); });

TEST_F(PaketTest, GzipOlmayanVeBozukPaketReddedilir) {
  auto duz = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0"), false));
  ASSERT_FALSE(duz);
  EXPECT_EQ(duz.hata(), "paket bir .tar.gz dosyası değil");
  const std::vector<std::uint8_t> cop(4096, 0x5a);
  auto bozuk = paket::kur(k_, cop);
  ASSERT_FALSE(bozuk);
  EXPECT_TRUE(bozuk.hata().starts_with("paket açılamadı")) << bozuk.hata();
  auto bos = paket::kur(k_, std::span<const std::uint8_t>());
  ASSERT_FALSE(bos);
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

TEST_F(PaketTest, SinirlarAsilincaReddedilir) {
  auto ogeler = test::saglam_paket("0.2.0");
  ogeler.push_back({TarOgesi::Dosya, "buyuk", std::string(100'000, 'b')});
  k_.acilmis_siniri = 50'000;
  auto s = paket::kur(k_, test::tar_gz(ogeler));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "paket açıldığında boyut sınırını aşıyor");
  k_.acilmis_siniri = 1 << 20;
  k_.oge_siniri = 3;
  auto o = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_FALSE(o);
  EXPECT_EQ(o.hata(), "pakette çok fazla öğe var");
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

// An update replaces only the program's own installation: a folder without
// the mark or without the program (the build folder, a shared "bin") is
// refused before anything is written.
TEST_F(PaketTest, KurulumOlmayanKlasorDegismez) {
  struct Satir {
    const char* ad;
    std::function<void()> boz;
    std::string eksik;  // what the error says is missing
  };
  const std::vector<Satir> satirlar{
      {"isaret yok", [&] { fs::remove(klasor_ / "marlu-display.kurulum"); },
       "marlu-display.kurulum yok"},
      {"isaret bir klasor",
       [&] {
         fs::remove(klasor_ / "marlu-display.kurulum");
         fs::create_directory(klasor_ / "marlu-display.kurulum");
       },
       "marlu-display.kurulum yok"},
      {"isaret bir baglanti",
       [&] {
         fs::remove(klasor_ / "marlu-display.kurulum");
         fs::create_symlink("eski.txt", klasor_ / "marlu-display.kurulum");
       },
       "marlu-display.kurulum yok"},
      {"program yok", [&] { fs::remove(klasor_ / "bin/marlu-display"); },
       "program yok: bin/marlu-display"},
      {"ikisi de yok",
       [&] {
         fs::remove(klasor_ / "bin/marlu-display");
         fs::remove(klasor_ / "marlu-display.kurulum");
       },
       "marlu-display.kurulum ve program yok"},
  };
  for (const auto& satir : satirlar) {
    SCOPED_TRACE(satir.ad);
    fs::remove_all(klasor_);
    test::yaz(klasor_ / "bin/marlu-display", "eski program");
    fs::permissions(klasor_ / "bin/marlu-display", fs::perms(0755));
    test::yaz(klasor_ / "eski.txt", "eski");
    test::yaz(klasor_ / "marlu-display.kurulum", ESKI_ISARET);
    satir.boz();
    const auto once = goruntu(klasor_);
    int degisen = 0;
    k_.ad_degistir = [&](const char* a, const char* b) { return ++degisen, std::rename(a, b); };
    k_.degis_tokus = [&](const char*, const char*) { return ++degisen, -1; };
    auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), "güncelleme kurulamaz: " + klasor_.string() +
                            " bu programın kurulum klasörü değil (içinde " + satir.eksik + ")");
    EXPECT_EQ(degisen, 0);
    EXPECT_EQ(goruntu(klasor_), once);
    yan_klasor_yok();
  }
}

// The two folders swap names in one step: no moment without a program, and
// no rename of the old folder aside.
TEST_F(PaketTest, KlasorlerTekAdimdaYerDegistirir) {
  // The file system under the temporary folder must swap at all.
  fs::create_directories(kok_ / "a");
  fs::create_directories(kok_ / "b");
  const int r =
      ::renameat2(AT_FDCWD, (kok_ / "a").c_str(), AT_FDCWD, (kok_ / "b").c_str(), RENAME_EXCHANGE);
  fs::remove(kok_ / "a");
  fs::remove(kok_ / "b");
  if (r != 0) GTEST_SKIP() << "dosya sistemi yer değiştirmeyi desteklemiyor";
  int ad_degisen = 0;
  std::vector<std::pair<std::string, std::string>> tokus;
  k_.ad_degistir = [&](const char* a, const char* b) { return ++ad_degisen, std::rename(a, b); };
  k_.degis_tokus = [&](const char* a, const char* b) {
    tokus.emplace_back(a, b);
    // Right before the swap the old version is whole in its place.
    EXPECT_EQ(goruntu(klasor_), once_);
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
  };
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_TRUE(s) << s.hata();
  EXPECT_EQ(ad_degisen, 0);
  ASSERT_EQ(tokus.size(), 1u);
  EXPECT_EQ(tokus[0].second, klasor_.string());
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  EXPECT_FALSE(fs::exists(klasor_ / "eski.txt"));
  yan_klasor_yok();
}

TEST_F(PaketTest, YerDegistirmeBaskaHatayiDonerseHicbirSeyDegismez) {
  int ad_degisen = 0;
  k_.ad_degistir = [&](const char* a, const char* b) { return ++ad_degisen, std::rename(a, b); };
  k_.degis_tokus = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.hata().starts_with("yeni sürüm yerine konamadı: ")) << s.hata();
  EXPECT_EQ(ad_degisen, 0);
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

// Where the file system cannot swap, two renames.
TEST_F(PaketTest, YerDegistiremeyenDosyaSistemindeIkiAdDegisir) {
  int ad_degisen = 0;
  k_.ad_degistir = [&](const char* a, const char* b) { return ++ad_degisen, std::rename(a, b); };
  k_.degis_tokus = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_TRUE(s) << s.hata();
  EXPECT_EQ(ad_degisen, 2);
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  yan_klasor_yok();
}

TEST_F(PaketTest, YeniKlasorYerineKonamazsaEskisiGeriGelir) {
  k_.degis_tokus = [](const char*, const char*) {
    errno = ENOSYS;
    return -1;
  };
  int cagri = 0;
  k_.ad_degistir = [&](const char* a, const char* b) {
    if (++cagri == 2) {
      errno = EXDEV;
      return -1;
    }
    return std::rename(a, b);
  };
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.hata().starts_with("yeni sürüm yerine konamadı: ")) << s.hata();
  EXPECT_EQ(cagri, 3);
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

TEST_F(PaketTest, EskiKlasorKenaraAlinamazsaHicbirSeyDegismez) {
  k_.degis_tokus = [](const char*, const char*) {
    errno = EOPNOTSUPP;
    return -1;
  };
  k_.ad_degistir = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.hata().starts_with("kurulu sürüm kenara alınamadı: ")) << s.hata();
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

TEST_F(PaketTest, GecersizYapilandirmaReddedilir) {
  for (auto [klasor, program] :
       std::vector<std::pair<fs::path, fs::path>>{{"", "bin/marlu-display"},
                                                  {"goreli", "bin/marlu-display"},
                                                  {klasor_, "/bin/sh"},
                                                  {klasor_, "../disari"},
                                                  {klasor_, ""}}) {
    k_.klasor = klasor;
    k_.program = program;
    auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
    ASSERT_FALSE(s) << klasor << " " << program;
    EXPECT_TRUE(s.hata().starts_with("güncelleme yapılandırması geçersiz")) << s.hata();
  }
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

// The installation folder may be shared with the user's own files (a
// release unpacked into ~/bin): an update goes ahead only while the folder
// holds nothing but what its mark lists, and otherwise names a foreign file
// and changes nothing. A mark without a list owns only itself, the program
// and the version file.
TEST_F(PaketTest, YabanciDosyaVarkenHicbirSeyDegismez) {
  struct Satir {
    const char* ad;
    std::string isaret;
    std::function<void()> ekle;
    std::string yabanci;
  };
  const std::vector<Satir> satirlar{
      {"listesiz isaret, yaninda kullanicinin dosyalari", "Marlu Display\n",
       [&] {
         test::yaz(klasor_ / "NOTES.txt", "notlar");
         test::yaz(klasor_ / "tool-a", "a");
         test::yaz(klasor_ / "tool-b", "b");
       },
       "NOTES.txt"},
      {"listesiz bos isaret, listedeki dosya bile", "", [] {}, "eski.txt"},
      {"listede olmayan dosya", ESKI_ISARET, [&] { test::yaz(klasor_ / "notlar.txt", "n"); },
       "notlar.txt"},
      {"program klasorunde", ESKI_ISARET, [&] { test::yaz(klasor_ / "bin/arac", "a"); },
       "bin/arac"},
      {"baglanti", ESKI_ISARET, [&] { fs::create_symlink("/etc", klasor_ / "kisayol"); },
       "kisayol"},
      {"klasor", ESKI_ISARET, [&] { test::yaz(klasor_ / "belgeler/mektup.txt", "m"); }, "belgeler"},
  };
  for (const auto& satir : satirlar) {
    SCOPED_TRACE(satir.ad);
    fs::remove_all(klasor_);
    test::yaz(klasor_ / "bin/marlu-display", "eski program");
    fs::permissions(klasor_ / "bin/marlu-display", fs::perms(0755));
    test::yaz(klasor_ / "eski.txt", "eski");
    test::yaz(klasor_ / "marlu-display.kurulum", satir.isaret);
    satir.ekle();
    const auto once = goruntu(klasor_);
    int degisen = 0;
    k_.ad_degistir = [&](const char* a, const char* b) { return ++degisen, std::rename(a, b); };
    k_.degis_tokus = [&](const char* a, const char* b) {
      return ++degisen, ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
    };
    auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), "güncelleme kurulamaz: " + klasor_.string() +
                            " klasöründe programla gelmeyen bir dosya var: " + satir.yabanci +
                            " (hiçbir şey değiştirilmedi; güncellemeyi elle kurun)");
    EXPECT_EQ(degisen, 0);
    EXPECT_EQ(goruntu(klasor_), once);
    yan_klasor_yok();
  }
}

// An installation made by a package before the mark had its list (only the
// mark, the program and the version file in its folder) still updates; from
// then on the mark lists what came, and the next update replaces exactly
// that.
TEST_F(PaketTest, ListesizIsaretliTemizKurulumGuncellenirSonrakiDe) {
  fs::remove(klasor_ / "eski.txt");
  test::yaz(klasor_ / "SURUM", "0.1.0\n");
  test::yaz(klasor_ / "marlu-display.kurulum", "Marlu Display\n");
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_TRUE(s) << s.hata();
  EXPECT_EQ(test::oku(klasor_ / "SURUM"), "0.2.0\n");
  auto ogeler = test::saglam_paket("0.3.0");
  ogeler.erase(ogeler.end() - 2, ogeler.end());  // without surum.txt and its link
  ogeler.push_back({TarOgesi::Dosya, "lib/ek.so", "ek", 0644});
  s = paket::kur(k_, test::tar_gz(ogeler));
  ASSERT_TRUE(s) << s.hata();
  const std::map<std::string, std::string> beklenen{
      {"bin", "/"},
      {"bin/marlu-display", "#!/bin/sh\necho 0.3.0\n"},
      {"lib", "/"},
      {"lib/ek.so", "ek"},
      {"SURUM", "0.3.0\n"},
      {"marlu-display.kurulum", "Marlu Display\nSURUM\nbin\nbin/marlu-display\nlib\nlib/ek.so\n"}};
  EXPECT_EQ(goruntu(klasor_), beklenen);
  yan_klasor_yok();
}

// A file that lands in the folder after the last look, right before the
// swap, ends up in the old version's folder; the old version's own files go
// and that file stays there, never deleted.
TEST_F(PaketTest, SonAndaGelenDosyaSilinmez) {
  k_.degis_tokus = [&](const char* a, const char* b) {
    test::yaz(klasor_ / "son-anda.txt", "kullanicinin");
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
  };
  testing::internal::CaptureStderr();
  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  const std::string hata_cikisi = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.hata();
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  std::vector<fs::path> kalan;
  for (const auto& e : fs::directory_iterator(kok_)) {
    if (e.path() != klasor_) kalan.push_back(e.path());
  }
  ASSERT_EQ(kalan.size(), 1u);
  const auto g = goruntu(kalan[0]);
  EXPECT_EQ(g.at("son-anda.txt"), "kullanicinin");
  EXPECT_EQ(g.size(), 2u) << "the file and the mark that lists the rest";
  EXPECT_NE(hata_cikisi.find(kalan[0].string()), std::string::npos) << hata_cikisi;
  // The next installation's clean-up keeps it too.
  k_.degis_tokus = nullptr;
  ASSERT_TRUE(paket::kur(k_, test::tar_gz(test::saglam_paket("0.3.0"))));
  EXPECT_EQ(test::oku(kalan[0] / "son-anda.txt"), "kullanicinin");
}

// What an installation that ended half-way (a crash, a kill) left beside
// the folder goes before the next one: a staging folder still unpacking
// whole, one with a mark only as far as the mark lists; a folder another
// installation holds, and names that are not this installation's, stay.
TEST_F(PaketTest, YarimKalanKurulumlarSonrakindenOnceKaldirilir) {
  const fs::path acilan = kok_ / ".uygulama.yeni-aaaaaa", isaretli = kok_ / ".uygulama.yeni-bbbbbb",
                 eski = kok_ / ".uygulama.eski-cccccc", tutulan = kok_ / ".uygulama.yeni-dddddd",
                 kisa = kok_ / ".uygulama.yeni-kisa", baska = kok_ / ".baska.yeni-eeeeee";
  test::yaz(acilan / "bin/marlu-display", std::string(1 << 20, 'x'));
  test::yaz(acilan / "surum.txt", "0.2.0");
  test::yaz(isaretli / "marlu-display.kurulum", "Marlu Display\nbin\nbin/marlu-display\n");
  test::yaz(isaretli / "bin/marlu-display", "x");
  test::yaz(isaretli / "kullanici.txt", "k");
  test::yaz(eski / "marlu-display.kurulum", "");
  test::yaz(eski / "bin/marlu-display", "x");
  for (const auto& k : {tutulan, kisa, baska}) test::yaz(k / "dosya", "d");
  const int kilit = ::open(tutulan.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(kilit, 0);
  ASSERT_EQ(::flock(kilit, LOCK_EX | LOCK_NB), 0);

  auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ::close(kilit);
  ASSERT_TRUE(s) << s.hata();
  EXPECT_FALSE(fs::exists(acilan));
  EXPECT_FALSE(fs::exists(eski));
  const auto g = goruntu(isaretli);
  EXPECT_EQ(g.size(), 2u);
  EXPECT_EQ(g.at("kullanici.txt"), "k");
  EXPECT_TRUE(g.contains("marlu-display.kurulum"));
  for (const auto& k : {tutulan, kisa, baska}) EXPECT_EQ(test::oku(k / "dosya"), "d") << k;
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
}

// With a version check, the package must bring its version file; the check
// sees its text and its refusal leaves everything as it was.
TEST_F(PaketTest, PaketinSurumuDenetlenir) {
  std::vector<std::string> gorulen;
  k_.surum_denetle = [&](std::string_view s) -> ortak::Sonuc<void> {
    gorulen.emplace_back(s);
    return ortak::hata("sürüm uygun değil");
  };
  auto surumsuz = test::saglam_paket("0.2.0");
  surumsuz.erase(surumsuz.begin() + 1);
  auto s = paket::kur(k_, test::tar_gz(surumsuz));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "pakette sürüm dosyası yok: SURUM");
  s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.2.0")));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "sürüm uygun değil");
  EXPECT_EQ(gorulen, std::vector<std::string>{"0.2.0"});
  EXPECT_EQ(goruntu(klasor_), once_);
  yan_klasor_yok();
}

}  // namespace
