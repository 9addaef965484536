// The periodic update check: first 20 s after start, then every 6 hours
// counted from the end of each cycle, each cycle reading the settings'
// `otomatik_guncelle` afresh (a switch turned on counts from the next
// cycle). The check and the push are given in, so the schedule runs the
// same against the controller and in tests; both durations are parameters.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

namespace kabuk::zamanlayici {

struct Sureler {
  std::chrono::milliseconds ilk{std::chrono::seconds(20)};
  std::chrono::milliseconds donem{std::chrono::hours(6)};
};

struct Adimlar {
  // The settings' `otomatik_guncelle`, read at each cycle.
  std::function<bool()> otomatik_mi;
  // Runs the update check to its end; it records its outcome in the
  // controller's update state, so nothing comes back.
  std::function<asio::awaitable<void>()> denetle;
  // The status push after a check.
  std::function<void()> guncelle;
  // Waits the given time; empty: a timer on the coroutine's executor.
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> uyu;
};

// The timer's task; never returns by itself (it ends when its executor
// stops or a step throws). Spawn it detached on the run time.
asio::awaitable<void> calistir(Sureler sureler, Adimlar adimlar);

}  // namespace kabuk::zamanlayici
