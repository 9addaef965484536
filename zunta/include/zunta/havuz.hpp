// The pool for blocking work: back-end start, file I/O, joining threads.
//
// Coroutines hand a blocking job to the pool with `bloklu` and resume on
// their own executor when it is done. An exception that escapes the job is
// the job's failure and comes back as an error text.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "ortak/sonuc.hpp"

namespace zunta {

// The process's pool for blocking work, made on first use. At the process's
// end it takes no more jobs and waits at most 3 s for those under way.
asio::thread_pool& bloklu_havuz();

// The text of a job that did not run to completion.
std::string havuz_hatasi(std::exception_ptr e);

// Runs `is` on the blocking pool and waits for it without blocking the
// caller's thread. The result is `is`'s own, or an error when the job failed.
template <class F, class R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) asio::awaitable<ortak::Sonuc<R>> bloklu(F is) {
  std::optional<R> sonuc;
  try {
    co_await asio::co_spawn(
        bloklu_havuz(),
        [&]() -> asio::awaitable<void> {
          sonuc.emplace(is());
          co_return;
        },
        asio::use_awaitable);
  } catch (...) {
    co_return ortak::hata(havuz_hatasi(std::current_exception()));
  }
  co_return std::move(*sonuc);
}

}  // namespace zunta
