// The terminal shell quits promptly while the USB multiplexing daemon holds
// it. The real program runs in a temporary HOME with its daemon socket
// pointed at a fake daemon (the environment variable "MARLU_USBMUXD_YOLU")
// that answers the Listen and then stays idle, and takes an iPad's Connect
// without ever answering it; a tablet is connected over UDP. SIGTERM ends
// the program with status 0 within a few seconds, with the tablet's usage
// saved. The same holds while the iPad's Connect still waits to connect to a
// daemon whose queue of connections is full. A file the tablet is sending
// when the program quits, on a disk whose writes stall, is not left behind
// cut short; and the quit touches no freed memory (valgrind). The program
// holds the fixed ports (UDP 7180 and 7181, TCP 7183): one such test at a
// time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "marlu_host/host.hpp"
#include "ortak.hpp"
#include "sahte_daemon.hpp"
#include "surec.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-usb/usbmux.hpp"
#include "zunta/dosya.hpp"
#include "zunta/eslesme.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tablet::fikstur::bekle_ki;

// Whether something holds UDP 7180 on every interface (the controller's
// server): then this process cannot bind it on loopback.
bool sunucu_portu_tutuluyor() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(host::SUNUCU_PORTU);
  const bool tutuluyor = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(s);
  return tutuluyor;
}

// The exit status of `pid` once it ends within `sure` (128 + the signal for
// a signal).
std::optional<int> bitisi_bekle(pid_t pid, std::chrono::milliseconds sure) {
  std::optional<int> sonuc;
  bekle_ki(
      [&] {
        int d = 0;
        if (::waitpid(pid, &d, WNOHANG) != pid) return false;
        sonuc = WIFEXITED(d) ? WEXITSTATUS(d) : 128 + WTERMSIG(d);
        return true;
      },
      sure);
  return sonuc;
}

// Whether a thread of `pid` named `ad` waits in a connect, or in a poll
// (where a connect that does not block waits), as its system call shows.
bool baglanmayi_bekliyor(pid_t pid, const std::string& ad) {
  std::error_code ec;
  for (const auto& g : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string isim;
    std::getline(std::ifstream(g.path() / "comm"), isim);
    if (isim != ad) continue;
    std::ifstream f(g.path() / "syscall");
    long cagri = -1;
    if (!(f >> cagri)) continue;  // "running" or gone
#ifdef SYS_poll
    if (cagri == SYS_poll) return true;
#endif
    if (cagri == SYS_connect || cagri == SYS_ppoll) return true;
  }
  return false;
}

class KabukKapanisi : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    std::random_device r;
    ev_ = fs::temp_directory_path() /
          ("marlu_kapanis_" + std::to_string(::getpid()) + "_" + std::to_string(r()));
    fs::create_directories(ev_ / "calisma");
    ::chmod((ev_ / "calisma").c_str(), 0700);
    home_.emplace("HOME", ev_.string());
    calisma_.emplace("XDG_RUNTIME_DIR", (ev_ / "calisma").string());
    daemon_yolu_.emplace(zunta_usb::usbmux::YOL_DEGISKENI, daemon_.yol());
    // The daemon answers the Listen and keeps it idle; an iPad's Connect it
    // takes and never answers.
    daemon_.senaryo([](const sahte::Istek& i) {
      if (i.tur == "Listen") {
        return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
      }
      return sahte::Eylem{{}, sahte::Eylem::Sonra::bekle};
    });
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    MotorTesti::TearDown();
    daemon_.durdur();
    daemon_yolu_.reset();
    calisma_.reset();
    home_.reset();
    fs::remove_all(ev_);
  }

  std::string gunluk() const { return test::oku(ev_ / "kabuk.log"); }
  fs::path indirilenler() const { return ev_ / "Downloads"; }

  // A new tablet paired and connected to the running program.
  std::unique_ptr<tablet::TestTableti> bagli_tablet() {
    if (!bekle_ki([] { return sunucu_portu_tutuluyor(); }, 60s)) {
      ADD_FAILURE() << "sunucu açılmadı: " << gunluk();
      return nullptr;
    }
    istemci_ac();
    auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                          tablet::kucuk_tablet());
    if (!t) return nullptr;
    auto cevap = calistir(t->el_sikis());
    if (!cevap || !cevap->kabul) {
      ADD_FAILURE() << "tablet bağlanamadı: " << gunluk();
      return nullptr;
    }
    return t;
  }
  fs::path veri() const { return ev_ / "Library/Application Support/Marlu Display"; }

  fs::path ev_;
  sahte::Daemon daemon_;
  std::optional<test::OrtamDegiskeni> home_, calisma_, daemon_yolu_;
  pid_t pid_ = -1;
};

TEST_F(KabukKapanisi, SigtermWhileTheDaemonHoldsTheLinkEndsAtOnceWithTheUsageSaved) {
  pid_ = test::baslat({MARLU_DENEME_KABUGU_YOLU}, ev_ / "kabuk.log");
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.dinleyici_sayisi() == 1; }, 60s)) << gunluk();
  daemon_.bildir(sahte::mesaj(sahte::takildi(5)));
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Connect") == 1; }, 60s))
      << gunluk();

  // A new tablet pairs (the shell accepts every request) and stays.
  ASSERT_TRUE(bekle_ki([] { return sunucu_portu_tutuluyor(); }, 60s)) << gunluk();
  istemci_ac();
  auto ayar = tablet::kucuk_tablet();
  const std::string anahtar = zunta::eslesme::anahtar_metni(ayar.kimlik->acik());
  auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                        std::move(ayar));
  ASSERT_TRUE(t) << gunluk();
  auto cevap = calistir(t->el_sikis());
  ASSERT_TRUE(cevap) << cevap.hata() << gunluk();
  ASSERT_TRUE(cevap->kabul) << cevap->hata.value_or("") << gunluk();
  // The handshake's answer can come before the controller has taken the
  // tablet as connected; the shell's status line says when it has.
  ASSERT_TRUE(bekle_ki([&] { return gunluk().find(", bağlı 1 [") != std::string::npos; }, 60s))
      << gunluk();

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 15s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  const auto kullanim = test::oku(veri() / "kullanim.json");
  EXPECT_NE(kullanim.find(anahtar), std::string::npos) << kullanim << gunluk();
}

TEST_F(KabukKapanisi, SigtermWhileAConnectWaitsForTheDaemonsFullQueueEndsAtOnce) {
  pid_ = test::baslat({MARLU_DENEME_KABUGU_YOLU}, ev_ / "kabuk.log");
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.dinleyici_sayisi() == 1; }, 60s)) << gunluk();
  // The daemon takes nobody more: the iPad's Connect waits to connect.
  daemon_.kuyrugu_doldur();
  daemon_.bildir(sahte::mesaj(sahte::takildi(5)));
  ASSERT_TRUE(bekle_ki([&] { return baglanmayi_bekliyor(pid_, "usbmux-baglan"); }, 60s))
      << gunluk();

  const auto bas = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 15s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  RecordProperty("cikis_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - bas)
                                                  .count()));
  EXPECT_EQ(*durum, 0) << gunluk();
  EXPECT_EQ(daemon_.istek_sayisi("Connect"), 0u);
}

// A file on its way in when the program is told to quit, its writes to the
// download folder stalling from the second on (the slow disk in front of
// the C library): the quit still ends with status 0, the partial file is not
// left under its name, and a line says the file was not received. A stall
// shorter than the quit's bound lets the reception end as a failure of its
// own; one far longer is left behind, and the file goes by its path.
TEST_F(KabukKapanisi, AFileCutOffByTheQuitIsNotLeftBehindHoweverSlowTheDisk) {
  const auto kaynak = ev_ / "giden" / "buyuk.bin";
  fs::create_directories(kaynak.parent_path());
  std::ofstream(kaynak).close();
  fs::resize_file(kaynak, 20'000'000);

  for (const int yavaslik_ms : {200, 30'000}) {
    SCOPED_TRACE("each write stalls " + std::to_string(yavaslik_ms) + " ms");
    fs::remove_all(indirilenler());
    fs::remove(ev_ / "kabuk.log");
    {
      const test::OrtamDegiskeni yavas_disk("LD_PRELOAD", MARLU_YAVAS_DISK_YOLU);
      const test::OrtamDegiskeni klasor("MARLU_YAVAS_KLASOR", indirilenler().string());
      const test::OrtamDegiskeni sure("MARLU_YAVAS_MS", std::to_string(yavaslik_ms));
      pid_ = test::baslat({MARLU_DENEME_KABUGU_YOLU}, ev_ / "kabuk.log");
    }
    ASSERT_GT(pid_, 0);
    auto t = bagli_tablet();
    ASSERT_TRUE(t);

    auto gitti = arkada_gonder(*t, kaynak);
    // The first buffer is on the disk; the next write stalls.
    const auto gelen = indirilenler() / "buyuk.bin";
    ASSERT_TRUE(bekle_ki(
        [&] {
          std::error_code ec;
          return fs::file_size(gelen, ec) >= zunta::dosya::TAMPON && !ec;
        },
        60s))
        << gunluk();

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const auto durum = bitisi_bekle(pid_, 15s);
    ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
    pid_ = -1;
    EXPECT_EQ(*durum, 0) << gunluk();
    std::vector<fs::path> kalanlar;
    for (const auto& g : fs::directory_iterator(indirilenler())) kalanlar.push_back(g.path());
    EXPECT_TRUE(kalanlar.empty()) << kalanlar.front() << " kaldı\n" << gunluk();
    EXPECT_NE(gunluk().find("dosya alınamadı: "), std::string::npos) << gunluk();
    ASSERT_EQ(gitti.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(gitti.get()) << "the tablet was told the file was saved";
    t.reset();
    istemci_.kapat(0, "bitti");
  }
}

// The quit with no transfer at all touches no memory it freed or never
// owned: the program under valgrind's memory checker ends with status 0 and
// no error.
TEST_F(KabukKapanisi, AQuitWithNothingUnderWayIsCleanUnderValgrind) {
  const auto valgrind = test::program_bul("valgrind");
  ASSERT_TRUE(valgrind) << "valgrind yok";
  pid_ = test::baslat({valgrind->string(), "--error-exitcode=99", "--leak-check=no",
                       "--track-origins=no", MARLU_DENEME_KABUGU_YOLU},
                      ev_ / "kabuk.log");
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(bekle_ki([] { return sunucu_portu_tutuluyor(); }, 120s)) << gunluk();
  ASSERT_TRUE(bekle_ki([&] { return gunluk().find("durdurmak için") != std::string::npos; }, 120s))
      << gunluk();
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  const auto durum = bitisi_bekle(pid_, 120s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  EXPECT_EQ(gunluk().find("Invalid "), std::string::npos) << gunluk();
}

}  // namespace
