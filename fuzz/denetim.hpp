// What every fuzz target shares: the check that ends a run on a broken
// invariant (libFuzzer keeps the input that got there as a crash).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace marlu_fuzz {

// Aborts with `neden` on standard error unless `kosul` holds.
inline void gerekli(bool kosul, const char* neden) {
  if (kosul) return;
  std::fprintf(stderr, "fuzz denetimi başarısız: %s\n", neden);
  std::abort();
}

}  // namespace marlu_fuzz
