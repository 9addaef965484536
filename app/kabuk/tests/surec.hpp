// Programs the update tests run: a command waited for, and a server kept
// running for the life of an object. No shell; input from /dev/null, output
// into a log file.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// The program's full path: PATH, then the system folders tests may lack.
inline std::optional<std::filesystem::path> program_bul(const std::string& ad) {
  std::string yollar = std::getenv("PATH") ? std::getenv("PATH") : "";
  yollar += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t i = 0;
  while (i <= yollar.size()) {
    const auto son = yollar.find(':', i);
    const auto klasor = yollar.substr(i, son == std::string::npos ? std::string::npos : son - i);
    if (!klasor.empty()) {
      const auto p = std::filesystem::path(klasor) / ad;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
    if (son == std::string::npos) break;
    i = son + 1;
  }
  return std::nullopt;
}

// Starts `arguman` (arguman[0] a full path) with its output appended to
// `gunluk`; the process id, or -1.
inline pid_t baslat(const std::vector<std::string>& arguman, const std::filesystem::path& gunluk,
                    const std::filesystem::path& klasor = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, gunluk.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!klasor.empty()) posix_spawn_file_actions_addchdir_np(&fa, klasor.c_str());
  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs the command to its end; its exit status, or -1.
inline int calistir(const std::vector<std::string>& arguman, const std::filesystem::path& gunluk,
                    const std::filesystem::path& klasor = {}) {
  const pid_t pid = baslat(arguman, gunluk, klasor);
  if (pid < 0) return -1;
  int durum = 0;
  if (::waitpid(pid, &durum, 0) != pid) return -1;
  return WIFEXITED(durum) ? WEXITSTATUS(durum) : -1;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int bos_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool dinliyor(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool var = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return var;
}

// A server process, stopped (SIGTERM, then waited for) with the object.
class Sunucu {
 public:
  Sunucu() = default;
  Sunucu(const std::vector<std::string>& arguman, const std::filesystem::path& gunluk, int port) {
    pid_ = baslat(arguman, gunluk);
    if (pid_ < 0) return;
    // Polls until the port answers or the process has gone.
    for (int i = 0; i < 1000 && !dinliyor(port); ++i) {
      int durum = 0;
      if (::waitpid(pid_, &durum, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hazir_ = dinliyor(port);
  }
  Sunucu(const Sunucu&) = delete;
  Sunucu& operator=(const Sunucu&) = delete;
  ~Sunucu() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int durum = 0;
      ::waitpid(pid_, &durum, 0);
    }
  }
  bool hazir() const { return hazir_; }

 private:
  pid_t pid_ = -1;
  bool hazir_ = false;
};

}  // namespace test
