// What the program costs while nothing is shown: the real marlu-display on
// a virtual X server of its own (with a tray host when one is installed), a
// fresh HOME with one known device (so no window opens at start and only
// the hidden menu panel exists), then the processor time of the program
// and of each of its web engine's processes over a quiet stretch.
//
//   bos_islemci [seconds to measure, default 10] [seconds to settle, default 8] [tablet]
//
// With "tablet", that known device (the small test tablet, 640 × 480 at
// 30 Hz) is connected from this process before the stretch and receives
// frames through it, while the panel stays hidden: the program then encodes
// a stream, and its web process should still idle.
//
// Goal: under 0.05 s each over 10 s (without a tablet; with one, for the web
// processes). It binds the program's fixed ports
// (7180, 7181, 7183): run it where nothing else holds them (for example in
// a network namespace of its own: unshare -rn).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sanal_masaustu.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/taninanlar.hpp"
#include "zunta/tasima.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `argv` with its output in `gunluk`; it gets SIGTERM when this
// process ends.
pid_t baslat(const std::vector<std::string>& arguman, const fs::path& gunluk) {
  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int giris = ::open("/dev/null", O_RDONLY);
    const int cikis = ::open(gunluk.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (giris >= 0) ::dup2(giris, 0);
    if (cikis >= 0) {
      ::dup2(cikis, 1);
      ::dup2(cikis, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

struct Surec {
  std::string ad;
  pid_t ebeveyn = 0;
  double saniye = 0;  // user + system time so far
};

// A process's name, parent and processor time from /proc; none once gone.
std::optional<Surec> surec(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string satir;
  if (!std::getline(f, satir)) return std::nullopt;
  const auto a = satir.find('('), b = satir.rfind(')');
  if (a == std::string::npos || b == std::string::npos) return std::nullopt;
  Surec s;
  s.ad = satir.substr(a + 1, b - a - 1);
  std::istringstream geri(satir.substr(b + 2));
  std::vector<std::string> alan;
  for (std::string x; geri >> x;) alan.push_back(x);
  // From the state on: state(0) ppid(1) ... utime(11) stime(12).
  if (alan.size() < 13) return std::nullopt;
  s.ebeveyn = std::stoi(alan[1]);
  const double tik = static_cast<double>(::sysconf(_SC_CLK_TCK));
  s.saniye = (std::stod(alan[11]) + std::stod(alan[12])) / tik;
  return s;
}

// The processor time of each thread of `pid` by thread id (name and
// seconds); what a busy process spends its time on.
std::map<pid_t, Surec> is_parcaciklari(pid_t pid) {
  std::map<pid_t, Surec> s;
  const std::string klasor = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(klasor.c_str())) {
    while (dirent* g = ::readdir(d)) {
      const pid_t t = std::atoi(g->d_name);
      if (t <= 0) continue;
      std::ifstream f(klasor + "/" + g->d_name + "/stat");
      std::string satir;
      if (!std::getline(f, satir)) continue;
      const auto a = satir.find('('), b = satir.rfind(')');
      if (a == std::string::npos || b == std::string::npos) continue;
      std::istringstream geri(satir.substr(b + 2));
      std::vector<std::string> alan;
      for (std::string x; geri >> x;) alan.push_back(x);
      if (alan.size() < 13) continue;
      const double tik = static_cast<double>(::sysconf(_SC_CLK_TCK));
      s.emplace(t, Surec{satir.substr(a + 1, b - a - 1), pid,
                         (std::stod(alan[11]) + std::stod(alan[12])) / tik});
    }
    ::closedir(d);
  }
  return s;
}

// The program and every process below it.
std::map<pid_t, Surec> agac(pid_t kok) {
  std::map<pid_t, Surec> hepsi;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* g = ::readdir(d)) {
      const pid_t p = std::atoi(g->d_name);
      if (p <= 0) continue;
      if (auto s = surec(p)) hepsi.emplace(p, *s);
    }
    ::closedir(d);
  }
  std::map<pid_t, Surec> s;
  if (hepsi.contains(kok)) s.emplace(kok, hepsi[kok]);
  for (bool degisti = true; degisti;) {
    degisti = false;
    for (const auto& [p, x] : hepsi) {
      if (!s.contains(p) && s.contains(x.ebeveyn)) {
        s.emplace(p, x);
        degisti = true;
      }
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const double olcum = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double oturma = argc > 2 ? std::atof(argv[2]) : 8.0;
  const bool tabletli = argc > 3 && std::strcmp(argv[3], "tablet") == 0;
  std::random_device r;
  const auto ev = fs::temp_directory_path() / ("marlu_bos_islemci_" + std::to_string(r()));
  fs::create_directories(ev / "calisma");
  fs::permissions(ev / "calisma", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", ev.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (ev / "calisma").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  const auto xvfb = test::xvfb_baslat();
  const auto yol = test::oturum_yolu_baslat();
  if (!xvfb || !yol) {
    std::fprintf(stderr, "Xvfb ya da oturum yolu başlatılamadı\n");
    return 1;
  }
  std::vector<pid_t> yardimcilar{*yol, *xvfb};
  if (std::system("command -v trayer >/dev/null 2>&1") == 0) {
    yardimcilar.insert(yardimcilar.begin(),
                       baslat({"trayer", "--edge", "top", "--height", "24", "--transparent",
                               "false"},
                              ev / "trayer.log"));
  }
  // One known device: the start opens no window.
  const auto ayar = tablet::kucuk_tablet();
  {
    auto t = zunta::eslesme::Taninanlar::yukle(
        ev / "Library/Application Support/Marlu Display/taninanlar.json");
    if (!t.ekle("Test Tableti", ayar.kimlik->acik())) {
      std::fprintf(stderr, "bilinen cihaz yazılamadı\n");
      return 1;
    }
  }
  const pid_t program = baslat({MARLU_DISPLAY_YOLU}, ev / "marlu-display.log");

  // Settled: the web engine's processes are up, then a few quiet seconds.
  const auto son = std::chrono::steady_clock::now() + 60s;
  while (agac(program).size() < 2 && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(100ms);
  }
  // The tablet: connected once the program listens, then receiving (and
  // acknowledging) frames on this process's run time until the end.
  asio::io_context io;
  auto is = asio::make_work_guard(io);
  std::thread tablet_ip;
  std::atomic<bool> bitsin{false};
  if (tabletli) {
    std::promise<std::string> baglandi;
    auto sonuc = baglandi.get_future();
    tablet_ip = std::thread([&] { io.run(); });
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          const std::string alpn_metni = "marlu-display/1";
          auto istemci = zunta::tasima::istemci_ayari(
              std::vector<std::uint8_t>(alpn_metni.begin(), alpn_metni.end()));
          auto uc = quic::Uc::udp(co_await asio::this_coro::executor,
                                  {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
          if (!istemci || !uc) {
            baglandi.set_value("istemci ucu kurulamadı");
            co_return;
          }
          uc->varsayilan_istemci(*istemci);
          std::unique_ptr<tablet::TestTableti> t;
          for (int deneme = 0; deneme < 100 && !t; ++deneme) {
            auto b = co_await tablet::TestTableti::baglan(
                *uc, {asio::ip::make_address("127.0.0.1"), 7180}, ayar);
            if (b) t = std::move(*b);
          }
          if (!t) {
            baglandi.set_value("bağlanılamadı");
            co_return;
          }
          auto cevap = co_await t->el_sikis();
          if (!cevap || !cevap->kabul) {
            baglandi.set_value("kabul edilmedi");
            co_return;
          }
          baglandi.set_value("");
          while (!bitsin.load()) {
            auto k = co_await t->kare_al();
            if (!k) co_return;
            const zunta::mesaj::Kontrol alindi = zunta::mesaj::Alindi{k->baslik.sira};
            (void)co_await t->yaz(alindi);
          }
          const zunta::mesaj::Kontrol bitir = zunta::mesaj::Bitir{};
          (void)co_await t->yaz(bitir);
        },
        asio::detached);
    if (sonuc.wait_for(60s) != std::future_status::ready || !sonuc.get().empty()) {
      std::fprintf(stderr, "tablet bağlanamadı\n");
      ::kill(program, SIGTERM);
      ::waitpid(program, nullptr, 0);
      is.reset();
      io.stop();
      tablet_ip.join();
      return 1;
    }
    std::printf("tablet bağlı, panel gizli\n");
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(oturma));
  const auto once = agac(program);
  std::map<pid_t, std::map<pid_t, Surec>> ip_once;
  for (const auto& [p, s] : once) ip_once[p] = is_parcaciklari(p);
  std::this_thread::sleep_for(std::chrono::duration<double>(olcum));
  const auto sonra = agac(program);

  std::printf("%.0f s boyunca işlemci süresi (hedef: her süreç için %.3f s altı):\n", olcum,
              0.05 * olcum / 10.0);
  for (const auto& [p, s] : sonra) {
    const auto o = once.find(p);
    const double fark = s.saniye - (o == once.end() ? 0.0 : o->second.saniye);
    const bool asti = fark >= 0.05 * olcum / 10.0;
    std::printf("  %-20s pid %-7d %.3f s%s\n", s.ad.c_str(), p, fark, asti ? "  (hedefin üstünde)" : "");
    // Where a process over the goal spent it, thread by thread.
    if (!asti) continue;
    for (const auto& [t, x] : is_parcaciklari(p)) {
      const auto& o2 = ip_once[p];
      const auto i = o2.find(t);
      const double f = x.saniye - (i == o2.end() ? 0.0 : i->second.saniye);
      if (f > 0) std::printf("      iş parçacığı %-16s %.3f s\n", x.ad.c_str(), f);
    }
  }
  if (sonra.empty()) std::printf("  program çalışmıyor: %s\n", (ev / "marlu-display.log").c_str());

  if (tabletli) {
    bitsin.store(true);
    is.reset();
    std::this_thread::sleep_for(200ms);
    io.stop();
    tablet_ip.join();
  }
  ::kill(program, SIGTERM);
  int d = 0;
  ::waitpid(program, &d, 0);
  for (pid_t p : yardimcilar) {
    ::kill(p, SIGTERM);
    ::waitpid(p, nullptr, 0);
  }
  std::error_code e;
  fs::remove_all(ev, e);
  return sonra.empty() ? 1 : 0;
}
