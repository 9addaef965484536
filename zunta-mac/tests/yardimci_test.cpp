// The display-placement helper as a separate process: the helper mode of the
// test tool against the simulated displays kept in a state file, the
// arrangement and the virtual display going through the registered helper,
// and the helper runner against small scripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sanal.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using sanal::Duzen;
using sanal::YardimciKomutu;
using sanal::Yer;
using zunta::eslesme::Yerlesim;
namespace fs = std::filesystem;

// Path of the helper-mode test tool, fixed at build time; calistir passes it to execv as argv[0],
// and execv does not search PATH, so it has to be a usable path as it stands.
const std::string ARAC = YARDIMCI_ARACI;

// A temporary folder for this test process, removed at its end.
struct GeciciKlasor {
  fs::path yol;
  GeciciKlasor() {
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates the folder; yol stays
    // empty if that fails.
    char sablon[] = "/tmp/sanal-yardimci-XXXXXX";
    if (::mkdtemp(sablon) != nullptr) yol = sablon;
  }
  ~GeciciKlasor() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing during static destruction at
    // process exit.
    fs::remove_all(yol, ec);
  }
};

const fs::path& klasor() {
  // A function-local static: the folder is made on first use, shared by every test in this
  // process, and removed when the process exits.
  static GeciciKlasor k;
  return k.yol;
}

// The shared display state; the test tool is this process's registered
// helper, reading the same state.
const fs::path& durum_dosyasi() {
  // The lambda runs only once; it registers the tool, pointed at this state file, as the helper
  // command before any fixture builds its simulated displays, so a later yardimci_bul returns
  // exactly this command.
  static const fs::path yol = [] {
    auto y = klasor() / "ekranlar" / "ekranlar.json";
    sanal::yardimci_komutu(ARAC, {"--durum", y.string(), "--ekran-yardimci"});
    return y;
  }();
  return yol;
}

struct Cikis {
  int durum = -1;  // exit status; -1 when it did not exit
  // The whole of the child's standard output and standard error, read back from files.
  std::string cikti, hata;
};

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Forks, sends the child's outputs into two fixed files in the shared folder, and runs
// argumanlar[0] with execv, so no shell is involved; the parent waits, then reads both files.
// Calls must not overlap because they reuse the same two files.
Cikis calistir(const std::vector<std::string>& argumanlar) {
  const auto cikti = klasor() / "cikti.txt", hata = klasor() / "hata.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC empties the files, so a run never sees the previous run's output.
    const int o = ::open(cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
    // execv takes a null-terminated array of char*; the strings are only read, which is why the
    // const_cast is there.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  // A child ended by a signal has no exit status and reports -1.
  return {WIFEXITED(durum) ? WEXITSTATUS(durum) : -1, oku(cikti), oku(hata)};
}

// Each test builds its simulated displays over the shared state file, so this process and the
// helper child see the same displays.
struct SanalYardimciSureci : testing::Test {
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar =
      std::make_shared<benzetim::BenzetimEkrani>(durum_dosyasi(), benzetim::AnaEkran{});
  katman::Katman katman{ekranlar, ekranlar, std::make_shared<benzetim::Kaydedici>(),
                        std::make_shared<katman::GercekSaat>()};
  std::unique_ptr<katman::SanalEkranNesnesi> sanal_ekran;

  // The state file outlives a test, so it is reset before each test to drop displays left by
  // earlier ones.
  void SetUp() override { ekranlar->sifirla(); }

  // A 2732 × 2048 pixel HiDPI display with id 5, on line.
  void ekran_bes() {
    // Makes yarat hand out id 5, the id the helper arguments refer to.
    ekranlar->sonraki_kimlik_ayarla(5);
    katman::SanalEkranTanimi t;
    t.en_cok_genislik = 2732;
    t.en_cok_yukseklik = 2048;
    sanal_ekran = ekranlar->yarat(t);
    ASSERT_EQ(sanal_ekran->kimlik(), 5u);
    // 1366 × 1024 points at 2x is 2732 × 2048 pixels, the display's full size, which is where the
    // six-number answers below get their last two numbers.
    ASSERT_TRUE(sanal_ekran->ayarlari_uygula({true, {{1366, 1024, 60}}}));
  }

  Cikis yardimci(std::vector<std::string> argumanlar) {
    std::vector<std::string> a{ARAC, "--durum", durum_dosyasi().string(), "--ekran-yardimci"};
    a.insert(a.end(), argumanlar.begin(), argumanlar.end());
    return calistir(a);
  }
};

// ---- Helper mode ----------------------------------------------------------------

TEST_F(SanalYardimciSureci, OrnekYerlestirme) {
  ekran_bes();
  // The answer line holds the six numbers of a Duzen: x 1920, y 28, 1366 × 1024 points, 2732 ×
  // 2048 pixels.
  const auto c = yardimci({"5", "1366", "1024", "1", "sag@500"});
  EXPECT_EQ(c.durum, 0) << c.hata;
  EXPECT_EQ(c.cikti, "1920 28 1366 1024 2732 2048\n");
  EXPECT_EQ(c.hata, "");
  const auto e = ekranlar->ekran(5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->x, 1920);
  EXPECT_EQ(e->y, 28);
  EXPECT_EQ(e->kipler.at(static_cast<std::size_t>(e->kip)), (benzetim::Kip{1, 1366, 1024, 2}));
}

TEST_F(SanalYardimciSureci, DortArgumanYerlestirmez) {
  ekran_bes();
  const auto c = yardimci({"5", "1366", "1024", "1"});
  EXPECT_EQ(c.durum, 0) << c.hata;
  EXPECT_EQ(c.cikti, "1920 0 1366 1024 2732 2048\n");
  // With no placement argument, y stays 0 and the placement counter of the state is untouched.
  EXPECT_EQ(ekranlar->sayaclar().konum_verme, 0u);
}

TEST_F(SanalYardimciSureci, HataliArgumanlarKullanimMetni) {
  const std::vector<std::string> durumlar[] = {
      {"-5", "1366", "1024", "1", "sag"}, {"", "1366", "1024", "1"}, {"5", "1366", "1024"}};
  for (const auto& a : durumlar) {
    const auto c = yardimci(a);
    EXPECT_EQ(c.durum, 1) << testing::PrintToString(a);
    EXPECT_EQ(c.cikti, "");
    EXPECT_EQ(c.hata, std::string(sanal::KULLANIM) + "\n");
  }
}

TEST_F(SanalYardimciSureci, AyarlamaHatasiStandartHataya) {
  ekran_bes();
  // Only 1366 × 1024 was applied, so 1000 × 700 at 2x is refused, and the message goes to stderr
  // with exit status 1.
  const auto c = yardimci({"5", "1000", "700", "1", "sol"});
  EXPECT_EQ(c.durum, 1);
  EXPECT_EQ(c.cikti, "");
  EXPECT_EQ(c.hata, "sanal ekran 1000×700 nokta @2x kipini sunmuyor\n");
}

// ---- Through the registered helper -----------------------------------------------

TEST_F(SanalYardimciSureci, KayitliYardimciylaAyarlar) {
  ekran_bes();
  ASSERT_EQ(sanal::yardimci_bul(),
            (YardimciKomutu{ARAC, {"--durum", durum_dosyasi().string(), "--ekran-yardimci"}}));
  const auto r = sanal::yardimciyla_ayarla(katman, 5, 1366, 1024, true, Yer{Yerlesim::Sag, 500});
  ASSERT_TRUE(r.tamam()) << r.hata();
  EXPECT_EQ(*r, (Duzen{1920, 28, 1366, 1024, 2732, 2048}));

  // The runner returns the helper's error without the line end the tool prints.
  const auto h = sanal::yardimciyla_ayarla(katman, 5, 1000, 700, true, std::nullopt);
  ASSERT_FALSE(h.tamam());
  EXPECT_EQ(h.hata(), "sanal ekran 1000×700 nokta @2x kipini sunmuyor");
}

TEST_F(SanalYardimciSureci, SanalEkranYardimciSureciyle) {
  benzetim::Senaryo s;
  s.oturma_gecikmesi = 2;
  ekranlar->senaryo_ayarla(s);
  auto e = sanal::SanalEkran::yeni(katman, "Marlu Display", 2732, 2048, 60, true);
  ASSERT_TRUE(e.tamam()) << e.hata();
  EXPECT_EQ(e->sinirlar(), (katman::Dikdortgen{1920, 0, 1366, 1024}));
  EXPECT_EQ(e->gecerli_piksel_genislik(), 2732u);
  EXPECT_EQ(ekranlar->sayaclar().sinir_okuma, 3u);  // read by the helper
  const auto kimlik = e->kimlik();
  { auto birak = std::move(*e); }
  EXPECT_FALSE(ekranlar->ekran(kimlik));

  // A selection that never succeeds fails the display, which is removed.
  s = {};
  s.secim_hatalari = 5;
  ekranlar->senaryo_ayarla(s);
  auto h = sanal::SanalEkran::yeni(katman, "Marlu Display", 1920, 1080, 60, false);
  ASSERT_FALSE(h.tamam());
  EXPECT_EQ(h.hata(), "sanal ekran kipi seçilemedi (CoreGraphics seçim 1000, uygulama 0)");
  // The display that failed is not left behind, so only one display remains.
  EXPECT_EQ(ekranlar->ekranlar().size(), 1u);
}

// ---- The runner against scripts ---------------------------------------------------

fs::path betik(const std::string& ad, const std::string& govde, fs::perms izin = fs::perms(0755)) {
  // Writes a shell script next to the other files; the default 0755 makes it executable, and 0644
  // is used below to get EACCES.
  const auto yol = klasor() / ad;
  {
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << govde << "\n";
  }
  fs::permissions(yol, izin);
  return yol;
}

const std::vector<std::string> BES = {"5", "1366", "1024", "1", "sag@500"};

TEST(SanalYardimciKos, YanitlarVeHatalar) {
  struct Durum {
    const char* ad;
    std::string govde;
    std::optional<Duzen> duzen;
    std::string hata;
  };
  // "tamam" followed by six numbers is a reply; five numbers fail and are quoted; with exit 1 the
  // trimmed stderr "kelime" wins over six numbers on stdout; a silent exit 3 gives an empty error;
  // a killed script still reports its stderr; the invalid byte 0xFF becomes U+FFFD.
  const Durum durumlar[] = {
      {"alti", "echo tamam 1920 28 1366 1024 2732 2048", Duzen{1920, 28, 1366, 1024, 2732, 2048},
       ""},
      {"bes", "echo 1 2 3 4 5", std::nullopt, "yardımcının yanıtı anlaşılmadı: 1 2 3 4 5\n"},
      {"kelime", "printf '  kelime \\n' >&2; echo 1 2 3 4 5 6; exit 1", std::nullopt, "kelime"},
      {"sessiz", "exit 3", std::nullopt, ""},
      {"sinyal", "echo oldu >&2; kill -9 $$", std::nullopt, "oldu"},
      {"bozuk", "printf 'k\\377t\\n' >&2; exit 1", std::nullopt, "k\xEF\xBF\xBDt"},
  };
  for (const auto& d : durumlar) {
    // A command with no arguments of its own, so only the BES request follows the program.
    const auto r = sanal::yardimci_kos({betik(d.ad, d.govde).string(), {}}, BES);
    if (d.duzen) {
      ASSERT_TRUE(r.tamam()) << d.ad << ": " << r.hata();
      EXPECT_EQ(*r, *d.duzen);
    } else {
      ASSERT_FALSE(r.tamam()) << d.ad;
      EXPECT_EQ(r.hata(), d.hata) << d.ad;
    }
  }
}

TEST(SanalYardimciKos, ArgumanlarKabuksuzAktarilir) {
  // The script writes each argument it got on its own line into argumanlar.txt beside itself.
  const auto program = betik("argumanlar",
                             "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argumanlar.txt\"\n"
                             "echo 1 2 3 4 5 6");
  const auto r =
      sanal::yardimci_kos({program.string(), {"a b", "$(yok)", "*", "--ekran-yardimci"}},
                          sanal::istek_yaz({5, 1366, 1024, true, Yer{Yerlesim::Sag, 250}}));
  ASSERT_TRUE(r.tamam()) << r.hata();
  // Space, $(yok) and * arrive unexpanded; the command's own arguments come first, then the
  // request from istek_yaz, with true written as 1.
  EXPECT_EQ(oku(klasor() / "argumanlar.txt"),
            "a b\n$(yok)\n*\n--ekran-yardimci\n5\n1366\n1024\n1\nsag@250\n");
}

TEST(SanalYardimciKos, BaslatilamayanYardimci) {
  auto r = sanal::yardimci_kos({(klasor() / "yok" / "program").string(), {}}, BES);
  ASSERT_FALSE(r.tamam());
  EXPECT_EQ(r.hata(), std::strerror(ENOENT));

  // Same script body, but without execute permission.
  r = sanal::yardimci_kos({betik("calismaz", "echo 1 2 3 4 5 6", fs::perms(0644)).string(), {}},
                          BES);
  ASSERT_FALSE(r.tamam());
  EXPECT_EQ(r.hata(), std::strerror(EACCES));
}

// Both outputs are read together: a helper that fills its standard error
// before it writes its standard output does not stall, and what is kept of
// each is bounded.
TEST(SanalYardimciKos, BuyukCiktilarTikanmaz) {
  // 1,000,000 bytes of 'e' go to stderr before 1,000,000 bytes of 'o' go to stdout.
  const auto program = betik("cok",
                             "head -c 1000000 /dev/zero | tr '\\000' e >&2\n"
                             "head -c 1000000 /dev/zero | tr '\\000' o");
  const auto r = sanal::yardimci_kos({program.string(), {}}, BES);
  ASSERT_FALSE(r.tamam());
  const std::string bas = "yardımcının yanıtı anlaşılmadı: ";
  // Only the first 64 KiB of stdout is kept, so the rejected reply is the prefix plus 65536 'o'.
  EXPECT_EQ(r.hata(), bas + std::string(64 * 1024, 'o'));
}

TEST(SanalYardimciKos, YanitVermeyenYardimciSonlandirilir) {
  const auto uyuyan = betik("uyuyan", "exec sleep 10");
  // Closes both outputs at once, so the runner sees end of file while the child is still running;
  // the time limit must still apply.
  const auto kapatan = betik("kapatan", "exec >&- 2>&-\nexec sleep 10");
  for (const auto& p : {uyuyan, kapatan}) {
    const auto once = std::chrono::steady_clock::now();
    const auto r = sanal::yardimci_kos({p.string(), {}}, BES, 300ms);
    ASSERT_FALSE(r.tamam());
    EXPECT_EQ(r.hata(), "ekran yardımcısı zamanında yanıt vermedi");
    // Well under the 10 s sleep: the runner did not wait the script out.
    EXPECT_LT(std::chrono::steady_clock::now() - once, 3s);
  }
}

}  // namespace
