// A wait with a bound for work that may not end: the process's exit must not
// hang on a job blocked on the network.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "ortak/bagimsiz.hpp"

namespace ortak {

// Runs `is` on a thread of its own and waits for it at most `sure`. True
// when it ended in time, its thread then joined; false when it had not (it
// is left running, with everything it holds, kept as bagimsiz.hpp says) or
// no thread could be started. What `is` must let go of before the caller
// goes on, it lets go of itself.
template <class Is>
bool sureyle_bekle(Is is, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  auto bitti = std::make_shared<std::promise<void>>();
  auto bekleyen = bitti->get_future();
  const auto no = bagimsiz_baslat_no([is = std::move(is), bitti]() mutable {
    is();
    bitti->set_value();
  });
  if (!no || bekleyen.wait_until(son) != std::future_status::ready) return false;
  // The job has ended; its thread follows at once (it only lets go of its
  // copy of the job), and is joined here rather than at the process's end,
  // which a wait made by an exit handler would not reach.
  (void)bagimsiz_katil(*no, std::chrono::steady_clock::now() + sure);
  return true;
}

}  // namespace ortak
