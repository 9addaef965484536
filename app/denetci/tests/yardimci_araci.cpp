// A process entry as the application's: helper mode first, else the normal
// start, which here only says "normal".
#include <cstdio>

#include "marlu_host/platform.hpp"

int main(int argc, char** argv) {
  if (platform::yardimci_mi(argc, argv)) return 0;
  std::puts("normal");
  return 0;
}
