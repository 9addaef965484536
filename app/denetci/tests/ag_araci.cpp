// The network key inside a network namespace of its own, for the tests:
//
//   marlu_ag_araci lo     only the loopback interface, up
//   marlu_ag_araci veth   a veth pair, 10.0.0.17/24 on one end, a default
//                         route through 10.0.0.1
//
// Prints the key or "yok". When the namespace or the interfaces cannot be
// made here (no privilege, no veth), prints "atla: <reason>" instead.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marlu_host/platform.hpp"

extern char** environ;

namespace {

// Runs the ip command with `arguman`; true when it exits with 0.
bool ip(std::vector<std::string> arguman) {
  const char* program = ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip"
                        : ::access("/sbin/ip", X_OK) == 0   ? "/sbin/ip"
                                                            : "ip";
  arguman.insert(arguman.begin(), program);
  std::vector<char*> argv;
  for (auto& a : arguman) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(durum) && WEXITSTATUS(durum) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kip = argc > 1 ? argv[1] : "";
  if (::unshare(CLONE_NEWNET) != 0) {
    std::printf("atla: ağ ad alanı açılamadı: %s\n", std::strerror(errno));
    return 0;
  }
  if (!ip({"link", "set", "lo", "up"})) {
    std::printf("atla: ip çalıştırılamadı\n");
    return 0;
  }
  if (kip == "veth") {
    if (!ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"})) {
      std::printf("atla: veth kurulamadı\n");
      return 0;
    }
    if (!ip({"addr", "add", "10.0.0.17/24", "dev", "v0"}) || !ip({"link", "set", "v0", "up"}) ||
        !ip({"link", "set", "v1", "up"}) || !ip({"route", "add", "default", "via", "10.0.0.1"})) {
      std::printf("atla: adres ya da yol verilemedi\n");
      return 0;
    }
  }
  const auto anahtar = platform::ag_anahtari();
  std::printf("%s\n", anahtar ? anahtar->c_str() : "yok");
  return 0;
}
