// The executable's entry: helper mode, then a running instance, then the
// application.
#include <csignal>

#include "marlu_host/giris.hpp"
#include "marlu_host/kabuk.hpp"
#include "marlu_host/kabuk_gecici.hpp"

int main() {
  // A peer that closes a socket must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (platform::yardimci_mi()) return 0;
  if (kabuk::zaten_acik()) return 0;
  return kabuk::run();
}
