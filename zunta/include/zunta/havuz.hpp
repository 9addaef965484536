// The pool for blocking work: back-end start, file I/O, joining threads.
//
// A coroutine hands a blocking job to the pool (`havuzda`, `bloklu`) and
// resumes on its own executor when it is done. The result goes back through
// the gate of the caller's run time (the execution context of the caller's
// executor): while the gate is open it is handed back; once it is closed the
// job hands nothing back and touches nothing of that run time, and the
// coroutine waiting on it stays suspended, left as it is to the process's
// exit.
//
// A program's quit, while its run time still runs, first waits for the
// tasks that hand work to the pool (each holds a `HavuzGorevi`) to end, up to
// its bound: work cut off by the quit ends as a failure of its own (a partial
// file removed, a file not sent reported). Then it stops the run time and
// closes the gate (the run time's destruction closes it at the latest), and
// at last ends the pool.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "ortak/sonuc.hpp"

namespace zunta {

// The process's pool for blocking work, made on first use. At the process's
// end, unless `bloklu_havuzu_bitir` ended it before, it takes no more jobs
// and waits at most 3 s for those under way.
asio::thread_pool& bloklu_havuz();

// Ends the pool at a program's quit, once its run times are stopped: it
// takes no more jobs, and those under way are waited for until `son` (at
// least a moment). False, with a line on standard error, when one was still
// running then: its thread is left to the exit, which does not wait for it
// again. Later calls give the first answer.
bool bloklu_havuzu_bitir(std::chrono::steady_clock::time_point son);

// The text of a job that did not run to completion.
std::string havuz_hatasi(std::exception_ptr e);

namespace havuz_ic {

// One run time's gate, shared by the run time and the jobs and tasks under
// way. Its lock is held only while a result is handed back and while the
// counts change, never across a job.
class Kapi {
 public:
  // Runs `ver` under the lock while the gate is open; false when closed.
  template <class F>
  bool acikken(F&& ver) {
    std::lock_guard k(kilit_);
    if (!acik_) return false;
    ver();
    return true;
  }
  void gorev_basladi();
  void gorev_bitti();
  // Whether no task is left by `son`.
  bool gorevler_bitsin(std::chrono::steady_clock::time_point son);
  void kapat();

 private:
  std::mutex kilit_;
  std::condition_variable bos_;
  bool acik_ = true;
  std::size_t gorev_ = 0;
};

// The gate of the run time `calisma`, made on first use.
std::shared_ptr<Kapi> kapisi(asio::execution_context& calisma);

// Keeps what a job could not hand back (its caller's handler and executor)
// to the process's exit, never destroying it: destroying it would reach into
// the run time that is gone.
void birak(std::shared_ptr<void> kalan);

// What a job holds of its caller until it hands it back: kept to the exit
// (`birak`) when it never is, because the gate was closed or the job never ran.
template <class T>
class Donecek {
 public:
  explicit Donecek(std::shared_ptr<T> p) : p_(std::move(p)) {}
  Donecek(Donecek&&) noexcept = default;
  Donecek& operator=(Donecek&&) = delete;
  ~Donecek() {
    if (p_) birak(std::move(p_));
  }
  std::shared_ptr<T> al() { return std::move(p_); }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace havuz_ic

// A task of a run time that hands work to the pool and must end before the
// run time goes: the quit waits for it (`havuz_gorevlerini_bekle`). Made on
// the run time, held for the task's life.
class HavuzGorevi {
 public:
  explicit HavuzGorevi(const asio::any_io_executor& calisma);
  HavuzGorevi(HavuzGorevi&& o) noexcept = default;
  HavuzGorevi& operator=(HavuzGorevi&&) = delete;
  ~HavuzGorevi();

 private:
  std::shared_ptr<havuz_ic::Kapi> kapi_;
};

// The quit, while `calisma` still runs: waits until none of its tasks that
// hold a HavuzGorevi is left, at most until `son`. True when none is.
bool havuz_gorevlerini_bekle(asio::execution_context& calisma,
                             std::chrono::steady_clock::time_point son);

// Closes the gate of `calisma` once its threads are stopped: a job that
// finishes after this hands nothing back to it. Its destruction closes it
// at the latest.
void donusleri_kapat(asio::execution_context& calisma);

// Runs `is` (which must not throw) on `havuz` and resumes the caller on its
// own executor with the result, through the gate of the caller's run time.
// The job may refer to the caller's locals: the caller's frame lives until
// the result has been handed back, and is never destroyed when the gate
// closed first. While the job runs, the caller's run time counts it as
// outstanding work.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> havuzda_calistir(asio::any_io_executor havuz, F is) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
      [havuz](auto isleyici, F is) {
        auto geri = asio::prefer(asio::get_associated_executor(isleyici),
                                 asio::execution::outstanding_work.tracked);
        using Isleyici = decltype(isleyici);
        using Geri = decltype(geri);
        struct Donus {
          Isleyici isleyici;
          Geri geri;
        };
        auto kapi = havuz_ic::kapisi(asio::query(geri, asio::execution::context));
        havuz_ic::Donecek<Donus> donus(
            std::make_shared<Donus>(Donus{std::move(isleyici), std::move(geri)}));
        asio::post(havuz, [is = std::move(is), kapi = std::move(kapi),
                           donus = std::move(donus)]() mutable {
          R r = is();
          // The caller's executor, which counts as work of its run time, is
          // let go under the gate's lock.
          kapi->acikken([&] {
            auto d = donus.al();
            auto ex = std::move(d->geri);
            asio::post(ex, [d = std::move(d), r = std::move(r)]() mutable {
              std::move(d->isleyici)(std::move(r));
            });
          });
        });
      },
      asio::use_awaitable, std::move(is));
}

// Runs `is` on the blocking pool and waits for it without blocking the
// caller's thread. The result is `is`'s own, or an error when the job failed.
template <class F, class R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) asio::awaitable<ortak::Sonuc<R>> bloklu(F is) {
  return havuzda_calistir(bloklu_havuz().get_executor(),
                          [is = std::move(is)]() mutable -> ortak::Sonuc<R> {
                            try {
                              return is();
                            } catch (...) {
                              return ortak::hata(havuz_hatasi(std::current_exception()));
                            }
                          });
}

}  // namespace zunta
