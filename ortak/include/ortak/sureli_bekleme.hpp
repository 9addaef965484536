// A wait with a bound for work that may not end: the process's exit must not
// hang on a job blocked on the network.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "ortak/bagimsiz.hpp"

namespace ortak {

// Runs `is` on a thread of its own (kept, see bagimsiz.hpp) and waits for
// it at most `sure`. True when it ended in time; false when it had not (it
// is left running, with everything it holds) or no thread could be started.
// What `is` must let go of before the caller goes on, it lets go of itself:
// its own copy is destroyed only after the answer.
template <class Is>
bool sureyle_bekle(Is is, std::chrono::milliseconds sure) {
  auto bitti = std::make_shared<std::promise<void>>();
  auto bekleyen = bitti->get_future();
  if (!bagimsiz_baslat([is = std::move(is), bitti]() mutable {
        is();
        bitti->set_value();
      })) {
    return false;
  }
  return bekleyen.wait_for(sure) == std::future_status::ready;
}

}  // namespace ortak
