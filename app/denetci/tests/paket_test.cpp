// Installing a package into a real folder: the sound case, every kind of
// entry that must be refused (nothing changes then, nothing is left behind),
// and the rollback when the new folder cannot be moved in.
#include "marlu_host/paket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <utility>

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

// The trace an installation writes beside a folder it makes (see
// `paket::YAN_IZI`), here by hand beside `klasor`; `mod` other than 0600
// makes a forged one.
void yan_izi_yaz(const fs::path& klasor, unsigned mod = 0600) {
  const auto yol = klasor.string() + std::string(paket::YAN_IZI);
  const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << yol;
  const std::string metin = std::string(paket::ISARET_BASLIGI) + "\n";
  EXPECT_EQ(::write(fd, metin.data(), metin.size()), static_cast<ssize_t>(metin.size()));
  EXPECT_EQ(::fchmod(fd, mod), 0);
  ::close(fd);
}

// Whether the file system under `kok` swaps two folders in one step.
bool yer_degistirebilir(const fs::path& kok) {
  fs::create_directories(kok / "a");
  fs::create_directories(kok / "b");
  const int r =
      ::renameat2(AT_FDCWD, (kok / "a").c_str(), AT_FDCWD, (kok / "b").c_str(), RENAME_EXCHANGE);
  fs::remove(kok / "a");
  fs::remove(kok / "b");
  return r == 0;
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
// the folder (each with the trace it writes beside its folders) goes before
// the next one: a staging folder still unpacking whole, one with a mark only
// as far as the mark lists; a folder another installation holds, and names
// that are not this installation's, stay.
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
  for (const auto& k : {acilan, isaretli, eski, tutulan}) yan_izi_yaz(k);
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

// Runs an installation of a sound package in a child process, with the
// hooks `kancalar` sets on a copy of `k`; a hook kills the child (SIGKILL)
// where the installation is to end half-way. Whether it was killed.
bool yarida_olen_kurulum(paket::Kurulum k, const std::function<void(paket::Kurulum&)>& kancalar) {
  kancalar(k);
  const auto paket = test::tar_gz(test::saglam_paket("0.2.0"));
  const pid_t pid = ::fork();
  if (pid == 0) {
    (void)paket::kur(k, paket);
    ::_exit(0);
  }
  int durum = 0;
  if (pid < 0 || ::waitpid(pid, &durum, 0) != pid) return false;
  return WIFSIGNALED(durum) && WTERMSIG(durum) == SIGKILL;
}

[[noreturn]] void oldur() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(1);
}

// Beside the installation only what this installer made is ever cleaned up.
// A user's folders and files named like its staging folders (a backup, a
// copy of the installation with its mark, a link, a plain file, a folder
// with a forged trace) stay byte for byte, each named on standard error;
// what an installation killed half-way left (at every point where it can
// be killed) goes, trace and all.
TEST_F(PaketTest, KurulumunYapmadigiYanKlasorlereDokunulmaz) {
  const bool tokus = yer_degistirebilir(kok_);
  struct Olum {
    const char* ad;
    std::function<void(paket::Kurulum&)> kancalar;
    bool tokus_gerek = false;
  };
  const auto tokus_yok = [](paket::Kurulum& k) {
    k.degis_tokus = [](const char*, const char*) {
      errno = EINVAL;
      return -1;
    };
  };
  const std::vector<Olum> olumler{
      {"paket acilirken",
       [](paket::Kurulum& k) {
         k.surum_denetle = [](std::string_view) -> ortak::Sonuc<void> { oldur(); };
       }},
      {"isaret yazildiktan sonra",
       [](paket::Kurulum& k) { k.degis_tokus = [](const char*, const char*) -> int { oldur(); }; }},
      {"tek adimda yer degistirdikten sonra",
       [](paket::Kurulum& k) {
         k.degis_tokus = [](const char* a, const char* b) {
           if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) oldur();
           return -1;
         };
       },
       true},
      {"eski surum kenara alinmadan once",
       [&](paket::Kurulum& k) {
         tokus_yok(k);
         k.ad_degistir = [](const char*, const char*) -> int { oldur(); };
       }},
      {"iki ad degisimi arasinda",
       [&](paket::Kurulum& k) {
         tokus_yok(k);
         k.ad_degistir = [cagri = 0](const char* a, const char* b) mutable {
           if (++cagri == 2) oldur();
           return std::rename(a, b);
         };
       }},
  };

  struct Kullanici {
    const char* ad;             // beside the installation, named like a staging folder
    std::function<bool()> yap;  // false when it cannot be made here
  };
  const std::vector<Kullanici> kullanicinin{
      {".uygulama.yeni-backup",
       [&] {
         test::yaz(kok_ / ".uygulama.yeni-backup/fotograf.jpg", "\xff\xd8\xff\xe0JFIF");
         return true;
       }},
      {".uygulama.eski-Notlar",
       [&] {
         test::yaz(kok_ / ".uygulama.eski-Notlar/not.txt", "unutma");
         return true;
       }},
      {".uygulama.eski-yedek1",
       [&] {
         const auto y = kok_ / ".uygulama.eski-yedek1";
         test::yaz(y / "bin/marlu-display", "eski program");
         test::yaz(y / "eski.txt", "eski");
         test::yaz(y / "marlu-display.kurulum", ESKI_ISARET);
         test::yaz(y / "benim.txt", "kullanicinin");
         return true;
       }},
      {".uygulama.yeni-kisayo",
       [&] {
         test::yaz(kok_ / "belgeler/mektup.txt", "m");
         fs::create_directory_symlink("belgeler", kok_ / ".uygulama.yeni-kisayo");
         return true;
       }},
      {".uygulama.eski-dosya1",
       [&] {
         test::yaz(kok_ / ".uygulama.eski-dosya1", "duz dosya");
         return true;
       }},
      {".uygulama.yeni-sahte1",  // a trace of the wrong mode
       [&] {
         test::yaz(kok_ / ".uygulama.yeni-sahte1/a.txt", "a");
         yan_izi_yaz(kok_ / ".uygulama.yeni-sahte1", 0644);
         return true;
       }},
      {".uygulama.yeni-sahte2",  // a trace that is a link to a sound-looking one
       [&] {
         test::yaz(kok_ / ".uygulama.yeni-sahte2/b.txt", "b");
         yan_izi_yaz(kok_ / "gercek");
         fs::create_symlink("gercek" + std::string(paket::YAN_IZI),
                            kok_ / (".uygulama.yeni-sahte2" + std::string(paket::YAN_IZI)));
         return true;
       }},
      {".uygulama.yeni-sahte3",  // a trace that is a folder
       [&] {
         test::yaz(kok_ / ".uygulama.yeni-sahte3/c.txt", "c");
         fs::create_directory(kok_ / (".uygulama.yeni-sahte3" + std::string(paket::YAN_IZI)));
         return true;
       }},
      {".uygulama.eski-bagli1",  // a sound trace beside a link to the user's folder
       [&] {
         test::yaz(kok_ / "fotograflar/tatil.jpg", "\xff\xd8tatil");
         fs::create_directory_symlink("fotograflar", kok_ / ".uygulama.eski-bagli1");
         yan_izi_yaz(kok_ / ".uygulama.eski-bagli1");
         return true;
       }},
      {".uygulama.eski-sahte4",  // a trace of another user (only root can make one)
       [&] {
         const auto y = kok_ / ".uygulama.eski-sahte4";
         test::yaz(y / "d.txt", "d");
         yan_izi_yaz(y);
         const auto iz = y.string() + std::string(paket::YAN_IZI);
         if (::geteuid() == 0 && ::chown(iz.c_str(), 65534, 65534) == 0) return true;
         fs::remove_all(y);
         fs::remove(iz);
         return false;
       }},
  };

  for (const auto& olum : olumler) {
    SCOPED_TRACE(olum.ad);
    if (olum.tokus_gerek && !tokus) continue;
    fs::remove_all(kok_);
    SetUp();
    ASSERT_TRUE(yarida_olen_kurulum(k_, olum.kancalar));
    std::set<std::string> kalanlar;  // what the killed installation left
    for (const auto& e : fs::directory_iterator(kok_)) {
      if (e.path() != klasor_) kalanlar.insert(e.path().filename());
    }
    ASSERT_FALSE(kalanlar.empty());

    std::vector<std::string> yapilan;
    for (const auto& u : kullanicinin) {
      if (u.yap()) yapilan.emplace_back(u.ad);
    }
    const auto yanindakiler = [&](const std::set<std::string>& haric) {
      auto g = goruntu(kok_);
      std::erase_if(g, [&](const auto& p) {
        const auto ust = p.first.substr(0, p.first.find('/'));
        return ust == "uygulama" || haric.contains(ust);
      });
      return g;
    };
    const auto beklenen = yanindakiler(kalanlar);

    testing::internal::CaptureStderr();
    auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.3.0")));
    const std::string hata_cikisi = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s) << s.hata();
    EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.3.0");
    EXPECT_EQ(yanindakiler({}), beklenen);
    for (const auto& y : yapilan) {
      EXPECT_NE(hata_cikisi.find((kok_ / y).string() + "\n"), std::string::npos) << y << "\n"
                                                                                 << hata_cikisi;
    }
  }
}

// The old version set aside stays locked until its installation ends: the
// clean-up of an installation in another process, started while the first
// stands between its two renames or right after its swap, leaves it as it
// is; the first one then ends as it would have.
TEST_F(PaketTest, KenaraAlinanEskiSurumKurulumBitinceyeKadarKilitli) {
  struct Durak {
    const char* ad;
    std::function<void(paket::Kurulum&, std::function<void()>)> kancalar;
    bool tokus_gerek = false;
  };
  const std::vector<Durak> duraklar{
      {"iki ad degisimi arasinda",
       [](paket::Kurulum& k, std::function<void()> bekle) {
         k.degis_tokus = [](const char*, const char*) {
           errno = EINVAL;
           return -1;
         };
         k.ad_degistir = [bekle, cagri = 0](const char* a, const char* b) mutable {
           if (++cagri == 2) bekle();
           return std::rename(a, b);
         };
       }},
      {"tek adimda yer degistirdikten sonra",
       [](paket::Kurulum& k, std::function<void()> bekle) {
         k.degis_tokus = [bekle](const char* a, const char* b) {
           const int r = ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
           if (r == 0) bekle();
           return r;
         };
       },
       true},
  };
  const bool tokus = yer_degistirebilir(kok_);
  for (const auto& durak : duraklar) {
    SCOPED_TRACE(durak.ad);
    if (durak.tokus_gerek && !tokus) continue;
    fs::remove_all(kok_);
    SetUp();
    int durdu[2], devam[2];
    ASSERT_EQ(::pipe2(durdu, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(devam, O_CLOEXEC), 0);
    paket::Kurulum ilk = k_;
    durak.kancalar(ilk, [&] {
      char c = 1;
      (void)!::write(durdu[1], &c, 1);
      (void)!::read(devam[0], &c, 1);
    });
    const auto paket = test::tar_gz(test::saglam_paket("0.2.0"));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(durdu[0]);
      ::close(devam[1]);
      ::_exit(paket::kur(ilk, paket) ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    ::close(durdu[1]);
    ::close(devam[0]);
    struct Cocuk {
      pid_t pid;
      int devam;
      int durum = -1;
      int bitir() {
        if (devam >= 0) ::close(std::exchange(devam, -1));
        if (pid > 0) ::waitpid(std::exchange(pid, -1), &durum, 0);
        return durum;
      }
      ~Cocuk() {
        if (pid > 0) ::kill(pid, SIGKILL);
        bitir();
      }
    } cocuk{pid, devam[1]};
    struct pollfd p {
      durdu[0], POLLIN, 0
    };
    char c = 0;
    const bool durdu_mu = ::poll(&p, 1, 120'000) == 1 && ::read(durdu[0], &c, 1) == 1;
    ::close(durdu[0]);
    ASSERT_TRUE(durdu_mu) << "the first installation never reached the hook";

    // The old version, under the name it has at this point.
    std::vector<fs::path> eskiler;
    for (const auto& e : fs::directory_iterator(kok_)) {
      if (e.path() != klasor_ && e.is_directory() && goruntu(e.path()) == once_) {
        eskiler.push_back(e.path());
      }
    }
    ASSERT_EQ(eskiler.size(), 1u);

    // A second process's installation: its clean-up runs, then the package
    // is refused.
    auto s = paket::kur(k_, test::tar_gz(test::saglam_paket("0.3.0"), false));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), "paket bir .tar.gz dosyası değil");
    EXPECT_EQ(goruntu(eskiler[0]), once_);

    const int durum = cocuk.bitir();
    EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
    EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
    yan_klasor_yok();
  }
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
