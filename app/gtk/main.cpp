// The executable's entry: helper mode, then a running instance, then the
// application.
#include <csignal>

#include "marlu_kabuk/giris.hpp"
#include "marlu_kabuk_gtk/kabuk.hpp"
#include "marlu_host/platform.hpp"

int main(int argc, char** argv) {
  // A peer that closes a socket must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (platform::yardimci_mi(argc, argv)) return 0;
  if (kabuk::zaten_acik()) return 0;
  return kabuk::run();
}
