// Throughput of the channel kit on the paths the engine uses, with the heap
// allocations each item costs:
//   - frame path: a plain pump thread into a coroutine through a queue of 4
//   - thread to thread through a queue of 4 (blocking calls)
//   - coroutine to coroutine on one io_context
//   - a session-style select (`||`) over three queues
//   - a broadcast of 16 to four subscribers
//
//   kanal_verim [items]   (default 200000)
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "zunta/kanal.hpp"

namespace {
// Read by olc before and after each case; relaxed increments are enough because only the
// difference between two loads on the main thread is printed, and every case has joined its
// threads or left io.run before the second load.
std::atomic<std::uint64_t> ayrilan{0};
}

// Counts every heap allocation; the figures below divide it by the items.
// (GCC cannot see that this new and delete belong together.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ayrilan.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request is raised to 1 so that malloc returns a pointer of its own rather than
  // possibly null, which here would throw bad_alloc.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both the plain and the sized delete hand the pointer to free, matching the malloc above; the
// size is ignored.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace zunta::kanal;
using namespace asio::experimental::awaitable_operators;
using Saat = std::chrono::steady_clock;

// About the size of an encoded frame's record, without its bytes.
struct Kare {
  std::uint64_t zaman_us = 0;
  std::uint32_t sira = 0;
  bool anahtar = false;
  std::uint8_t akis_no = 0;
  std::uint64_t dolgu[3] = {};
};

// Example: 200000 items in 0.5 s print 400000 items/s and 2500 ns/item, and 400000 allocations
// print 2.00 allocations/item.
void yaz(const char* ad, std::uint64_t adet, Saat::duration sure, std::uint64_t ayrilan_sayi) {
  const double sn = std::chrono::duration<double>(sure).count();
  std::printf("%-34s %10.0f öğe/s %8.1f ns/öğe %6.2f ayırma/öğe\n", ad, adet / sn, sn * 1e9 / adet,
              static_cast<double>(ayrilan_sayi) / adet);
}

template <class F>
void olc(const char* ad, std::uint64_t adet, F f) {
  // The count includes each case's setup (queues, threads, io_context), so that fixed cost is
  // spread over adet items.
  const auto a0 = ayrilan.load();
  const auto t0 = Saat::now();
  f();
  yaz(ad, adet, Saat::now() - t0, ayrilan.load() - a0);
}

// The pump thread blocks once 4 items wait; the coroutine keeps the last sequence number it read
// until al returns empty, and since 1..n are sent in order the result must equal n.
void pompa_oturum(std::uint32_t n) {
  asio::io_context io;
  auto [tx, rx] = sinirli<Kare>(4);
  std::thread pompa([g = std::move(tx), n]() mutable {
    for (std::uint32_t i = 1; i <= n; ++i) g.gonder_bloklu(Kare{0, i});
  });
  auto f = asio::co_spawn(
      io,
      [&rx = rx]() -> asio::awaitable<std::uint32_t> {
        // Stays 0 when nothing arrives, so a run of 0 items also passes the order check.
        std::uint32_t son = 0;
        for (;;) {
          auto a = co_await rx.al();
          if (!a) co_return son;
          son = a->sira;
        }
      },
      asio::use_future);
  io.run();
  pompa.join();
  if (f.get() != n) std::printf("sıra bozuk\n");
}

void thread_thread(std::uint32_t n) {
  auto [tx, rx] = sinirli<Kare>(4);
  std::thread g([t = std::move(tx), n]() mutable {
    for (std::uint32_t i = 1; i <= n; ++i) t.gonder_bloklu(Kare{0, i});
  });
  // Receives until al_bloklu returns empty; the only sender lives in thread g's closure.
  for (auto a = rx.al_bloklu(); a; a = rx.al_bloklu()) {
  }
  g.join();
}

void coroutine_coroutine(std::uint32_t n) {
  asio::io_context io;
  auto [tx, rx] = sinirli<Kare>(4);
  asio::co_spawn(
      io,
      [](Gonderen<Kare> g, std::uint32_t n) -> asio::awaitable<void> {
        // Send results are discarded; the sender is a coroutine parameter, so it lives exactly as
        // long as this sending loop.
        for (std::uint32_t i = 1; i <= n; ++i) (void)co_await g.gonder(Kare{0, i});
      }(std::move(tx), n),
      asio::detached);
  asio::co_spawn(
      io,
      [](Alici<Kare> r) -> asio::awaitable<void> {
        for (;;) {
          auto a = co_await r.al();
          if (!a) co_return;
        }
      }(std::move(rx)),
      asio::detached);
  io.run();
}

// Items moved are n on the queue of 4 plus n/10 on the queue of 16, which is why main passes n + n
// / 10; the unbounded queue is never sent to.
void secim(std::uint32_t n) {
  asio::io_context io;
  auto [atx, arx] = sinirli<Kare>(4);
  auto [btx, brx] = sinirli<Kare>(16);
  auto [ctx, crx] = sinirsiz<Kare>();
  std::thread pompa([g = std::move(atx), n]() mutable {
    for (std::uint32_t i = 1; i <= n; ++i) g.gonder_bloklu(Kare{0, i});
  });
  std::thread kontrol([g = std::move(btx), n]() mutable {
    for (std::uint32_t i = 1; i <= n / 10; ++i) g.gonder_bloklu(Kare{0, i});
  });
  auto f = asio::co_spawn(
      asio::make_strand(io),
      [&, &arx = arx, &brx = brx, &crx = crx]() -> asio::awaitable<void> {
        for (;;) {
          auto r = co_await (arx.al() || brx.al() || crx.al());
          // Only the closing of the first queue ends the loop; results from the second are read
          // with durum and dropped.
          if (r.index() == 0 && std::get<0>(r).kapali()) co_return;
          if (r.index() == 1) (void)std::get<1>(r).durum();
        }
      },
      asio::use_future);
  io.run();
  f.get();
  pompa.join();
  kontrol.join();
  (void)ctx;
}

// The first subscriber comes with the broadcast itself and three more are added, giving four
// reader threads.
void yayin_dort(std::uint32_t n) {
  auto [tx, ilk] = yayin<Kare>(16);
  std::vector<Abone<Kare>> aboneler;
  aboneler.push_back(std::move(ilk));
  for (int i = 0; i < 3; ++i) aboneler.push_back(tx.abone_ol());
  std::vector<std::thread> okuyucular;
  for (auto& a : aboneler) {
    okuyucular.emplace_back([&a] {
      for (auto r = a.al_bloklu(); !r.kapali(); r = a.al_bloklu()) {
      }
    });
  }
  for (std::uint32_t i = 1; i <= n; ++i) tx.gonder(Kare{0, i});
  { auto son = std::move(tx); }
  // Each reader stops on a kapali result, which follows the sender having been moved out and
  // destroyed in the block above.
  for (auto& t : okuyucular) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0 items; larger values are cut to 32 bits.
  const std::uint32_t n =
      argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 200000;
  olc("pompa thread -> oturum coroutine", n, [n] { pompa_oturum(n); });
  olc("thread -> thread (bloklu)", n, [n] { thread_thread(n); });
  olc("coroutine -> coroutine", n, [n] { coroutine_coroutine(n); });
  // With the default 200000 this counts 220000 items.
  olc("seçim || üç kuyruk", n + n / 10, [n] { secim(n); });
  olc("yayın, dört abone (gönderim)", n, [n] { yayin_dort(n); });
  return 0;
}
