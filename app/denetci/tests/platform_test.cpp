// The platform helpers on Linux: the network key (pure, and for real inside
// network namespaces the test makes when the machine allows it), the XDG
// autostart entry, opening and revealing without a shell, the helper mode of
// a process entry, the back end's size and the permission requests.
#include "marlu_host/platform.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "ortak.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/sanal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::OrtamDegiskeni;

template <class F>
bool bekle_ki(F kosul) {
  for (auto son = std::chrono::steady_clock::now() + 10s; !kosul();) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Cikis {
  int durum = -1;  // exit status; -1 when it did not exit
  std::string cikti, hata;
};

// Runs `argumanlar` with `ortam` added to the environment; standard output
// and error go to files in `klasor`.
Cikis calistir(const std::vector<std::string>& argumanlar, const fs::path& klasor,
               const std::vector<std::string>& ortam = {}) {
  const auto cikti = klasor / "cikti.txt", hata = klasor / "hata.txt";
  std::vector<std::string> env(ortam);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : argumanlar) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(hata.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  return {WIFEXITED(durum) ? WEXITSTATUS(durum) : -1, test::oku(cikti), test::oku(hata)};
}

// ---- Network key ------------------------------------------------------------------

TEST(AgAnahtari, AdrestenTablo) {
  const std::pair<const char*, std::optional<std::string>> durumlar[] = {
      {"192.168.1.23", "192.168.1"}, {"10.0.0.17", "10.0.0"},     {"172.16.254.3", "172.16.254"},
      {"0.0.0.0", std::nullopt},     {"127.0.0.1", std::nullopt}, {"127.5.6.7", std::nullopt},
      {"::1", std::nullopt},         {"fe80::1", std::nullopt},   {"2001:db8::5", std::nullopt},
  };
  for (const auto& [adres, anahtar] : durumlar) {
    EXPECT_EQ(platform::ag_anahtari_adresten(asio::ip::make_address(adres)), anahtar) << adres;
  }
}

// The real lookup in a network namespace of its own: with only the loopback
// interface there is no key; with an address and a default route the key
// is its network's. Skipped where namespaces or veth pairs cannot be made.
TEST(AgAnahtari, AgAdAlaninda) {
  const std::pair<const char*, const char*> durumlar[] = {{"lo", "yok\n"}, {"veth", "10.0.0\n"}};
  for (const auto& [kip, beklenen] : durumlar) {
    auto c = platform::komut_ciktisi({AG_ARACI, kip}, 20s, 4096);
    ASSERT_TRUE(c) << kip;
    if (c->starts_with("atla:")) GTEST_SKIP() << *c;
    EXPECT_EQ(*c, beklenen) << kip;
  }
}

// ---- Launch at login ----------------------------------------------------------------

TEST(Giris, GirdiYoluTirnaklar) {
  const std::pair<std::string, std::string> durumlar[] = {
      {"/opt/Marlu Display/marlu-display", R"("/opt/Marlu Display/marlu-display")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$(rm -rf ~)`x`", R"("/a\\$(rm -rf ~)\\`x\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/yüzde%u", R"("/yüzde%%u")"},
  };
  for (const auto& [yol, exec] : durumlar) {
    auto g = platform::giris_girdisi(yol);
    ASSERT_TRUE(g) << yol;
    EXPECT_NE(g->find("\nExec=" + exec + "\n"), std::string::npos) << *g;
    EXPECT_TRUE(g->starts_with("[Desktop Entry]\n"));
  }
  for (const char* kotu : {"/a\nHidden=true", "/a\rb"}) {
    auto g = platform::giris_girdisi(kotu);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.hata(), "program yolu satır sonu içeriyor");
  }
}

class GirisTesti : public test::GeciciEv {};

TEST_F(GirisTesti, AcKapa) {
  OrtamDegiskeni xdg("XDG_CONFIG_HOME", (ev_ / "yapilandirma").string());
  const fs::path girdi = ev_ / "yapilandirma/autostart/marlu-display.desktop";
  EXPECT_FALSE(platform::giriste_mi());
  ASSERT_TRUE(platform::giriste(true, "/usr/lib/marlu/marlu-display"));
  EXPECT_EQ(test::oku(girdi), *platform::giris_girdisi("/usr/lib/marlu/marlu-display"));
  EXPECT_TRUE(platform::giriste_mi());
  // Switched off in the desktop's settings: the entry stays, but is off.
  test::yaz(girdi, test::oku(girdi) + "Hidden=true\n");
  EXPECT_FALSE(platform::giriste_mi());
  ASSERT_TRUE(platform::giriste(false));
  EXPECT_FALSE(fs::exists(girdi));
  EXPECT_FALSE(platform::giriste_mi());
  EXPECT_TRUE(platform::giriste(false)) << "nothing to remove is no error";

  // The running program.
  ASSERT_TRUE(platform::giriste(true));
  const auto program = platform::calisan_program();
  ASSERT_TRUE(program);
  EXPECT_TRUE(fs::equivalent(*program, "/proc/self/exe"));
  EXPECT_NE(test::oku(girdi).find(program->filename().string()), std::string::npos);
}

TEST_F(GirisTesti, Klasor) {
  {
    OrtamDegiskeni xdg("XDG_CONFIG_HOME", "goreli/yol");
    EXPECT_EQ(platform::giris_klasoru(), ev_ / ".config/autostart") << "a relative one is ignored";
  }
  {
    OrtamDegiskeni xdg("XDG_CONFIG_HOME", std::nullopt);
    OrtamDegiskeni home("HOME", std::nullopt);
    EXPECT_FALSE(platform::giris_klasoru());
    EXPECT_FALSE(platform::giriste_mi());
    EXPECT_EQ(platform::giriste(true, "/x").hata(), "başlangıç klasörü bulunamadı (HOME yok)");
  }
}

// ---- Opening and revealing ----------------------------------------------------------

TEST(Ac, Komutlar) {
  const std::string url = "https://ornek.com/a b;rm -rf ~ $(x)";
  EXPECT_EQ(*platform::ac_komutu(url), (std::vector<std::string>{"xdg-open", url}))
      << "one argument, no shell";
  for (const char* kotu : {"", "--help", "-x"}) {
    auto k = platform::ac_komutu(kotu);
    ASSERT_FALSE(k);
    EXPECT_EQ(k.hata(), "geçersiz hedef: " + std::string(kotu));
  }
  // Revealing opens the folder, never the item: a received file may be a
  // program.
  const std::pair<fs::path, std::string> durumlar[] = {
      {"/ev/Downloads/virüs.sh", "/ev/Downloads"},
      {"/ev/Downloads/klasör/", "/ev/Downloads"},
      {"/ev/Downloads/./a/../b.txt", "/ev/Downloads"},
      {"/dosya", "/"},
      {"/", "/"},
      {"-R", fs::current_path().string()},
  };
  for (const auto& [yol, klasor] : durumlar) {
    EXPECT_EQ(platform::goster_komutu(yol), (std::vector<std::string>{"xdg-open", klasor})) << yol;
  }
}

class BaslatTesti : public test::GeciciEv {};

TEST_F(BaslatTesti, KabuksuzBaslatir) {
  // A name a shell would split and expand arrives as it is.
  const fs::path ad = ev_ / "a;b $(touch kotu) *";
  ASSERT_TRUE(platform::baslat({"touch", ad.string()}));
  EXPECT_TRUE(bekle_ki([&] { return fs::exists(ad); }));
  EXPECT_FALSE(fs::exists(ev_ / "kotu"));
  auto e = platform::baslat({"marlu-olmayan-program"});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.hata().rfind("marlu-olmayan-program başlatılamadı: ", 0), 0u) << e.hata();
  EXPECT_EQ(platform::baslat({}).hata(), "komut yok");
}

// A child starts with its standard streams only: a descriptor some library
// left open without close-on-exec (as the desktop's libraries leave
// /dev/urandom and /proc files) stays with the program. Both ways the
// program starts children are asked: the opener (`xdg-open`) and a command
// whose output it reads. The child lists its descriptors itself.
TEST_F(BaslatTesti, CocukYalnizcaStandartAkislariAlir) {
  const int acik = ::open("/dev/urandom", O_RDONLY);  // no close-on-exec
  ASSERT_GE(acik, 3);
  const fs::path liste = ev_ / "fd-listesi";
  // "ls" runs in place of the shell, its output into the file; the file's
  // final name shows once the listing is whole.
  ASSERT_TRUE(platform::baslat(
      {"sh", "-c", "ls -l /proc/self/fd/ > \"$0.yarim\" && mv \"$0.yarim\" \"$0\"", liste}));
  ASSERT_TRUE(bekle_ki([&] { return fs::exists(liste); }));
  const auto okunan = platform::komut_ciktisi({"ls", "-l", "/proc/self/fd/"}, 20s, 1 << 20);
  ::close(acik);
  ASSERT_TRUE(okunan);
  for (const auto& [ne, cikti] : {std::pair<std::string, std::string>{"baslat", test::oku(liste)},
                                  {"komut_ciktisi", *okunan}}) {
    SCOPED_TRACE(ne);
    std::istringstream satirlar(cikti);
    std::string satir;
    int gorulen = 0;
    while (std::getline(satirlar, satir)) {
      // "lr-x------ 1 u g 64 ... 3 -> /proc/123/fd"
      const auto ok = satir.find(" -> ");
      if (ok == std::string::npos) continue;
      const auto bosluk = satir.rfind(' ', ok - 1);
      const int fd = std::stoi(satir.substr(bosluk + 1, ok - bosluk - 1));
      const std::string hedef = satir.substr(ok + 4);
      ++gorulen;
      if (fd <= 2) continue;                                                // standard streams
      if (hedef.starts_with("/proc/") && hedef.ends_with("/fd")) continue;  // ls's own listing
      ADD_FAILURE() << "the child holds descriptor " << fd << " -> " << hedef;
    }
    EXPECT_GE(gorulen, 3) << cikti;
  }
}

// ---- Helper mode --------------------------------------------------------------------

class YardimciTesti : public test::GeciciEv {};

TEST_F(YardimciTesti, SurecGirisi) {
  // The helper process reads the simulated displays of its runtime folder:
  // a 2732 × 2048 HiDPI display with id 5 is made there first.
  const fs::path calisma = ev_ / "calisma";
  fs::create_directories(calisma);
  auto ekranlar = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>(
      calisma / "marlu-display" / "ekranlar.json", zunta_mac::benzetim::AnaEkran{});
  ekranlar->sonraki_kimlik_ayarla(5);
  zunta_mac::katman::SanalEkranTanimi t;
  t.en_cok_genislik = 2732;
  t.en_cok_yukseklik = 2048;
  // Kept for the test's length: the display stays in the state file.
  auto sanal = ekranlar->yarat(t);
  ASSERT_TRUE(sanal);
  ASSERT_TRUE(sanal->ayarlari_uygula({true, {{1366, 1024, 60}}}));
  const std::vector<std::string> ortam = {"XDG_RUNTIME_DIR=" + calisma.string(),
                                          "MARLU_EKRAN_YARDIMCI="};
  struct Durum {
    std::vector<std::string> argumanlar;
    int durum;
    std::string cikti, hata;
  };
  const Durum durumlar[] = {
      {{"--ekran-yardimci", "5", "1366", "1024", "1", "sag@500"},
       0,
       "1920 28 1366 1024 2732 2048\n",
       ""},
      {{"--ekran-yardimci", "5", "x"}, 1, "", std::string(zunta_mac::sanal::KULLANIM) + "\n"},
      {{"--ayarlar", "--ekran-yardimci", "5"}, 0, "normal\n", ""},
      {{}, 0, "normal\n", ""},
  };
  for (const auto& d : durumlar) {
    std::vector<std::string> a{YARDIMCI_ARACI};
    a.insert(a.end(), d.argumanlar.begin(), d.argumanlar.end());
    const auto c = calistir(a, ev_, ortam);
    EXPECT_EQ(c.durum, d.durum) << a.size();
    EXPECT_EQ(c.cikti, d.cikti);
    EXPECT_EQ(c.hata, d.hata);
  }
}

TEST(Yardimci, HazirlaKendiniKaydeder) {
  platform::yardimciyi_hazirla();
  const auto program = platform::calisan_program();
  ASSERT_TRUE(program);
  const auto komut = zunta_mac::sanal::yardimci_bul();
  ASSERT_TRUE(komut);
  EXPECT_EQ(komut->program, program->string());
  EXPECT_EQ(komut->argumanlar, (std::vector<std::string>{"--ekran-yardimci"}));
}

// ---- Back end and permissions ----------------------------------------------------------

TEST(Arka, SayiVeButce) {
  // The platform's displays are kept in this test's runtime folder.
  const fs::path calisma = fs::temp_directory_path() / ("marlu_arka_" + std::to_string(::getpid()));
  fs::create_directories(calisma);
  OrtamDegiskeni xdg("XDG_RUNTIME_DIR", calisma.string());
  auto a = platform::arka();
  EXPECT_NE(a.arka, nullptr);
  EXPECT_EQ(a.akis, zunta_mac::arka::motor_sayisi());
  EXPECT_EQ(a.kapasite, a.akis * 250'000'000ull);
  a.arka.reset();
  fs::remove_all(calisma);
}

class SahteIzin final : public platform::IzinSorgusu {
 public:
  SahteIzin(bool e, bool o, bool g) : e_(e), o_(o), g_(g) {}
  bool ekran_kaydi() override { return e_; }
  bool olay_gonderme() override { return o_; }
  bool guvenilir() override { return g_; }

 private:
  bool e_, o_, g_;
};

TEST(Izin, YalnizEksikIstenir) {
  struct Durum {
    bool ekran, olay, guvenilir;
    bool ekran_istenir, olay_istenir;
  };
  const Durum durumlar[] = {
      {true, true, true, false, false},  {false, true, true, true, false},
      {true, false, true, false, false}, {true, true, false, false, false},
      {true, false, false, false, true}, {false, false, false, true, true},
  };
  for (const auto& d : durumlar) {
    SahteIzin izin(d.ekran, d.olay, d.guvenilir);
    bool ekran = false, olay = false;
    platform::izin_iste(
        izin, [&] { ekran = true; }, [&] { olay = true; });
    EXPECT_EQ(ekran, d.ekran_istenir);
    EXPECT_EQ(olay, d.olay_istenir);
  }
  platform::izin_iste();  // Linux: nothing to ask
}

}  // namespace
