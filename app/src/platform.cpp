// Running a system command for its output, without a shell.
#include "marlu_host/platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
struct Tutamak {
  // -1 means no descriptor. Setting fd to -1 after closing it by hand keeps the destructor from
  // closing it a second time.
  int fd = -1;
  ~Tutamak() {
    if (fd >= 0) ::close(fd);
  }
};

// Reaps the child; after the deadline it is killed first.
void bitir(pid_t pid, std::chrono::steady_clock::time_point son) {
  // Polls waitpid every 2 ms without blocking and returns once the child is reaped or waitpid
  // fails with anything other than EINTR. At the deadline it sends SIGKILL, then waits blocking
  // and retries on EINTR.
  for (;;) {
    int durum = 0;
    pid_t r = ::waitpid(pid, &durum, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= son) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    ::usleep(2000);
  }
}

}  // namespace

// Runs arguman with a PATH lookup, stdin from /dev/null and stdout into a pipe, and collects
// output until end of file. It returns nullopt for an empty arguman, a setup or spawn failure, a
// read error, the deadline, or output that would exceed sinir bytes; only a complete read to end
// of file returns the text.
std::optional<std::string> komut_ciktisi(const std::vector<std::string>& arguman,
                                         std::chrono::milliseconds bekleme, std::size_t sinir) {
  if (arguman.empty()) return std::nullopt;
  int uclar[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except for the write end that is duplicated
  // onto its stdout.
  if (::pipe2(uclar, O_CLOEXEC) != 0) return std::nullopt;
  Tutamak oku{uclar[0]};
  Tutamak yaz{uclar[1]};

  posix_spawn_file_actions_t islemler;
  if (::posix_spawn_file_actions_init(&islemler) != 0) return std::nullopt;
  ::posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&islemler, yaz.fd, 1);

  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int hata = ::posix_spawnp(&pid, argv[0], &islemler, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&islemler);
  if (hata != 0) return std::nullopt;
  ::close(yaz.fd);
  // The parent's write end is closed so that read sees end of file once the child has closed its
  // stdout.
  yaz.fd = -1;

  const auto son = std::chrono::steady_clock::now() + bekleme;
  std::string cikti;
  bool tamam = false;
  for (;;) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
        son - std::chrono::steady_clock::now());
    if (kalan.count() <= 0) break;
    pollfd p{oku.fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(kalan.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char parca[1024];
    ssize_t r = ::read(oku.fd, parca, sizeof parca);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      tamam = true;
      break;
    }
    if (cikti.size() + static_cast<std::size_t>(r) > sinir) break;
    cikti.append(parca, static_cast<std::size_t>(r));
  }
  // After a clean end of file the child gets until the deadline to exit. On any other stop the
  // deadline is now, so a child that is still running is killed at once.
  bitir(pid, tamam ? son : std::chrono::steady_clock::now());
  if (!tamam) return std::nullopt;
  return cikti;
}

std::vector<std::string> bilgisayar_adi_komutu() {
#ifdef __APPLE__
  return {"scutil", "--get", "ComputerName"};
#else
  return {"hostname"};
#endif
}

}  // namespace platform
