// STAND-INS for the controller's platform helpers (see kabuk_gecici.hpp);
// the controller's own versions replace this file.
#include "marlu_host/kabuk_gecici.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "marlu_host/giris.hpp"
#include "zunta-mac/sanal.hpp"

namespace platform {

// Helper mode applies only when the first argument after the program name is --ekran-yardimci. The
// remaining arguments go to yardimci_calistir; on success its text goes to stdout, and on failure
// the error goes to stderr and the process exits with 1.
bool yardimci_mi(const std::vector<std::string>& a) {
  if (a.size() < 2 || a[1] != "--ekran-yardimci") return false;
  const auto s =
      zunta_mac::sanal::yardimci_calistir(std::vector<std::string>(a.begin() + 2, a.end()));
  if (!s) {
    std::fprintf(stderr, "%s\n", s.hata().c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  std::printf("%s\n", s->c_str());
  std::fflush(stdout);
  return true;
}

bool yardimci_mi() {
  return yardimci_mi(kabuk::surec_argumanlari());
}

// Registers this executable's own path, read from /proc/self/exe, together with --ekran-yardimci
// as the helper command. If the link cannot be read, nothing is registered.
void yardimciyi_hazirla() {
  std::error_code h;
  const auto yol = std::filesystem::read_symlink("/proc/self/exe", h);
  if (h) return;
  zunta_mac::sanal::yardimci_komutu(yol.string(), {"--ekran-yardimci"});
}

bool giriste_mi() {
  return false;
}

}  // namespace platform
