// The periodic update check's schedule.
#include "marlu_kabuk/guncelleme_zamanlayici.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace kabuk::zamanlayici {

namespace {

// A supplied uyu replaces the steady timer entirely; without one, the timer runs on the
// coroutine's own executor.
asio::awaitable<void> bekle(const Adimlar& a, std::chrono::milliseconds sure) {
  if (a.uyu) {
    co_await a.uyu(sure);
    co_return;
  }
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

// The first wait is ilk and every later one is donem; the check and update run only when
// otomatik_mi exists and returns true, each missing step is skipped, and the loop never ends on
// its own.
asio::awaitable<void> calistir(Sureler sureler, Adimlar adimlar) {
  co_await bekle(adimlar, sureler.ilk);
  for (;;) {
    if (adimlar.otomatik_mi && adimlar.otomatik_mi()) {
      if (adimlar.denetle) co_await adimlar.denetle();
      if (adimlar.guncelle) adimlar.guncelle();
    }
    co_await bekle(adimlar, sureler.donem);
  }
}

}  // namespace kabuk::zamanlayici
