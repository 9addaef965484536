// A test's wait for a state that another thread reaches in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace zunta::test {

// Polls `kosul` until it holds, `sure` at most (30 s unless told): a limit
// that only catches a hang.
template <class F>
bool bekle_ki(F kosul, std::chrono::milliseconds sure = std::chrono::seconds(30)) {
  for (const auto son = std::chrono::steady_clock::now() + sure; !kosul();) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace zunta::test
