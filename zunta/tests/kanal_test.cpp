/*
 * Tests the channel library: bounded and unbounded queues, broadcast with per-subscriber cursors,
 * one-shot replies and a sticky notification, used from blocking threads and from asio coroutines.
 * `kos` runs a coroutine on an io_context, using one or more threads, and hands back its result
 * through a future. `oku` reads a given number of results from a queue in one of three ways, and
 * `yaz` turns each receive result into text, so that table-driven cases compare plain string
 * vectors. Across the tests, closing follows the last sender or receiver going away. Waiters
 * resume through their own executor. A cancelled branch of an `||` select, or an executor that is
 * destroyed, never loses or duplicates an item.
 */
#include "zunta/kanal.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zunta::kanal;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Runs `a` on `io` with `n` threads until everything on it has ended.
template <class T>
T kos(asio::io_context& io, asio::awaitable<T> a, int n = 1) {
  // With use_future, the coroutine's return value, or any exception it throws, reaches the caller
  // through f.get().
  auto f = asio::co_spawn(io, std::move(a), asio::use_future);
  std::vector<std::thread> ek;
  // The loop starts at 1 because the calling thread is the last runner, so n=2 means one extra
  // thread plus this one.
  for (int i = 1; i < n; ++i) ek.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : ek) t.join();
  // Without restart, a later kos on the same io_context would return at once because run had
  // already stopped; the select tests rely on reusing `io` this way.
  io.restart();
  return f.get();
}

template <class T>
T kos(asio::awaitable<T> a, int n = 1) {
  // Each call gets its own context, so a coroutine passed here must not be waiting on another
  // context's executor.
  asio::io_context io;
  return kos(io, std::move(a), n);
}

// Spins (without sleeping) until `kosul` holds: a handshake with another
// thread that is about to block.
template <class F>
void bekle_ki(F kosul) {
  while (!kosul()) std::this_thread::yield();
}

asio::awaitable<void> uyu(std::chrono::steady_clock::duration d) {
  // Even a zero duration completes through the timer's handler, and asio does not deliver it
  // inside async_wait. Handlers that are already ready on the context therefore run first.
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// The text of a receive result, for table comparisons.
template <class T>
std::string yaz(Alinan<T>& a) {
  switch (a.durum()) {
    case AlimDurumu::Bos:
      return "bos";
    case AlimDurumu::Kapali:
      return "kapali";
    case AlimDurumu::Gecikti:
      // A lagging broadcast read shows how many items were skipped, e.g. "gecikti 2".
      return "gecikti " + std::to_string(a.kacirilan());
    case AlimDurumu::Geldi:
      // std::to_string takes a bool as an integer, so a one-shot reply of true prints as "1".
      return std::to_string(*a);
  }
  return "?";
}

enum class Yol { Dene, Bloklu, Coroutine };

const char* ad(Yol y) {
  switch (y) {
    case Yol::Dene:
      return "dene";
    case Yol::Bloklu:
      return "bloklu";
    case Yol::Coroutine:
      return "coroutine";
  }
  return "?";
}

// Reads `n` results from `rx` the given way.
std::vector<std::string> oku(Alici<int>& rx, Yol yol, int n) {
  std::vector<std::string> sonuc;
  if (yol == Yol::Coroutine) {
    // This coroutine path runs on a fresh context through kos, so a read that has to wait is woken
    // by another thread or closing.
    return kos([&]() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> s;
      for (int i = 0; i < n; ++i) {
        auto a = co_await rx.al();
        s.push_back(yaz(a));
      }
      co_return s;
    }());
  }
  for (int i = 0; i < n; ++i) {
    // Dene returns at once, even when empty, while Bloklu holds the thread until an item arrives
    // or the queue closes.
    auto a = yol == Yol::Dene ? rx.dene_al() : rx.al_bloklu();
    sonuc.push_back(yaz(a));
  }
  return sonuc;
}

// ---- queue: closing --------------------------------------------------------

TEST(KanalKuyruk, SonGonderenGidinceKalanlarOkunurSonraKapali) {
  struct Durum {
    std::size_t kapasite;  // 0: unbounded
    int gonderen;
    Yol yol;
  };
  // Three items never exceed any capacity in the table, so every dene_gonder below must succeed,
  // never return Dolu.
  for (const Durum d :
       {Durum{0, 1, Yol::Dene}, Durum{3, 1, Yol::Bloklu}, Durum{3, 2, Yol::Coroutine},
        Durum{0, 3, Yol::Bloklu}, Durum{4, 2, Yol::Dene}, Durum{0, 2, Yol::Coroutine}}) {
    SCOPED_TRACE(testing::Message()
                 << "kapasite " << d.kapasite << ", " << d.gonderen << " gönderen, " << ad(d.yol));
    auto [tx, rx] = d.kapasite ? sinirli<int>(d.kapasite) : sinirsiz<int>();
    {
      // d.gonderen - 1 copies plus the moved original give d.gonderen senders, all alive until the
      // end of this block.
      std::vector<Gonderen<int>> kopyalar(static_cast<std::size_t>(d.gonderen - 1), tx);
      kopyalar.push_back(std::move(tx));
      for (int i = 1; i <= 3; ++i) {
        // Items are spread round-robin: with two senders, 1 and 3 go through index 1 and 2 through
        // index 0.
        ASSERT_EQ(kopyalar[static_cast<std::size_t>(i) % kopyalar.size()].dene_gonder(int{i}),
                  Gonderim::Gitti);
      }
      kopyalar.pop_back();
      // One sender is still alive: nothing closed yet.
      EXPECT_EQ(oku(rx, Yol::Dene, 1), std::vector<std::string>{"1"});
    }
    // After the block, no sender is left. The queue first yields its leftovers, 2 and 3, then
    // reports closed on every read, including repeated ones.
    EXPECT_EQ(oku(rx, d.yol, 4), (std::vector<std::string>{"2", "3", "kapali", "kapali"}));
  }
}

TEST(KanalKuyruk, AlicininGitmesiBekleyenGonderenleriKapaliIleUyandirir) {
  for (const bool coroutine : {false, true}) {
    SCOPED_TRACE(coroutine ? "coroutine" : "iş parçacığı");
    // Capacity 1 filled with one item, so the second send is sure to wait.
    auto [tx, rx] = sinirli<int>(1);
    ASSERT_EQ(tx.dene_gonder(1), Gonderim::Gitti);
    asio::io_context io;
    std::future<Gonderim> sonuc;
    std::thread t;
    if (coroutine) {
      sonuc = asio::co_spawn(io, tx.gonder(2), asio::use_future);
      t = std::thread([&io] { io.run(); });
    } else {
      std::promise<Gonderim> p;
      sonuc = p.get_future();
      // The thread uses a copy of tx, so the test's own tx survives to check the closed state
      // afterwards.
      t = std::thread([g = tx, p = std::move(p)]() mutable { p.set_value(g.gonder_bloklu(2)); });
    }
    // Waiting until the sender is registered makes sure the receiver's destruction hits the
    // waiting path, not a send that has not started yet.
    bekle_ki([&r = rx] { return r.bekleyen_gonderen() == 1; });
    { Alici<int> son = std::move(rx); }
    EXPECT_EQ(sonuc.get(), Gonderim::Kapali);
    t.join();
    // Closing is permanent: later blocking and non-blocking sends both report Kapali rather than
    // Dolu.
    EXPECT_TRUE(tx.kapali());
    EXPECT_EQ(tx.gonder_bloklu(3), Gonderim::Kapali);
    int dort = 4;
    EXPECT_EQ(tx.dene_gonder(std::move(dort)), Gonderim::Kapali);
  }
}

// An approval request as the engine sends it: the reply is a one-shot.
struct Istek {
  int no;
  TekGonderen<bool> yanit;
};

TEST(KanalKuyruk, OnayIstegininYanitiKapanirsaRetSayilir) {
  enum class Denetleyici { Kabul, YanitiDusurur, KuyruguDusurur };
  struct Durum {
    Denetleyici d;
    const char* beklenen;
  };
  for (const Durum d : {Durum{Denetleyici::Kabul, "1"}, Durum{Denetleyici::YanitiDusurur, "kapali"},
                        Durum{Denetleyici::KuyruguDusurur, "kapali"}}) {
    SCOPED_TRACE(d.beklenen);
    auto [onay_tx, onay_rx] = sinirli<Istek>(4);
    auto [yanit_tx, yanit_rx] = tek_sefer<bool>();
    ASSERT_EQ(onay_tx.dene_gonder(Istek{7, std::move(yanit_tx)}), Gonderim::Gitti);
    std::thread denetleyici([rx = std::move(onay_rx), d]() mutable {
      // Returning early destroys rx together with the queued Istek, and with it the one-shot
      // sender, so the reply side reads closed.
      if (d.d == Denetleyici::KuyruguDusurur) return;  // the queued request dies with rx
      auto istek = rx.al_bloklu();
      // An ASSERT inside the thread only leaves the lambda; the later reply check still runs.
      ASSERT_TRUE(istek);
      EXPECT_EQ(istek->no, 7);
      if (d.d == Denetleyici::Kabul) {
        // In YanitiDusurur, istek dies at the lambda's end without a reply, which closes the
        // one-shot just as dropping the queue does.
        EXPECT_EQ(istek->yanit.gonder(true), Gonderim::Gitti);
      }
    });
    // Joining first makes the reply's state final, because dene_al below does not wait.
    denetleyici.join();
    auto cevap = yanit_rx.dene_al();
    EXPECT_EQ(yaz(cevap), d.beklenen);
  }
}

// ---- queue: capacity and hand-off between threads and coroutines -----------

TEST(KanalKuyruk, DoluKuyruktaPompaBesinciKaredeBekler) {
  auto [tx, rx] = sinirli<int>(4);
  std::atomic<int> giden{0};
  std::thread pompa([g = tx, &giden]() mutable {
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(g.gonder_bloklu(int{i}), Gonderim::Gitti);
      giden.store(i);
    }
  });
  // giden is stored only after each send succeeds, so when the pump is seen waiting, exactly four
  // sends have gone through.
  bekle_ki([&r = rx] { return r.bekleyen_gonderen() == 1; });
  EXPECT_EQ(giden.load(), 4);
  EXPECT_EQ(rx.uzunluk(), 4u);
  int fazla = 99;
  // A full queue refuses a non-blocking send with Dolu instead of waiting; 99 never enters.
  EXPECT_EQ(tx.dene_gonder(std::move(fazla)), Gonderim::Dolu);

  // The session takes one frame: the pump gets rid of the fifth.
  auto ilk = kos(rx.al());
  ASSERT_TRUE(ilk);
  EXPECT_EQ(*ilk, 1);
  pompa.join();
  EXPECT_EQ(giden.load(), 5);
  EXPECT_EQ(rx.uzunluk(), 4u);
  { auto son = std::move(tx); }
  EXPECT_EQ(oku(rx, Yol::Coroutine, 5), (std::vector<std::string>{"2", "3", "4", "5", "kapali"}));
}

TEST(KanalKuyruk, IsParcacigindanCoroutineSirayiKorur) {
  constexpr int N = 2000;
  asio::io_context io;
  auto [tx, rx] = sinirli<int>(4);
  // 2000 items through a capacity of 4 force many rounds of the pump blocking and the coroutine
  // waking it.
  std::thread pompa([g = std::move(tx)]() mutable {
    for (int i = 1; i <= N; ++i) EXPECT_EQ(g.gonder_bloklu(int{i}), Gonderim::Gitti);
  });
  const auto pompa_kimligi = pompa.get_id();
  int yanlis_yerde = 0;
  const int son = kos(
      io,
      [&, &rx = rx]() -> asio::awaitable<int> {
        int beklenen = 1;
        for (;;) {
          auto a = co_await rx.al();
          // Each resumption must run on one of io's threads and never on the pump's thread, i.e.
          // not inside gonder_bloklu.
          if (!io.get_executor().running_in_this_thread() ||
              std::this_thread::get_id() == pompa_kimligi) {
            ++yanlis_yerde;
          }
          // Closed arrives once the pump's lambda, and its sender, are gone. beklenen - 1 is then
          // the number of items received.
          if (a.kapali()) co_return beklenen - 1;
          EXPECT_EQ(*a, beklenen);
          ++beklenen;
        }
      }(),
      2);
  pompa.join();
  EXPECT_EQ(son, N);
  EXPECT_EQ(yanlis_yerde, 0);
}

TEST(KanalKuyruk, CoroutinedenIsParcacaginaSirayiKorur) {
  constexpr int N = 2000;
  auto [tx, rx] = sinirli<int>(4);
  std::thread alici([r = std::move(rx)]() mutable {
    int beklenen = 1;
    for (;;) {
      auto a = r.al_bloklu();
      if (a.kapali()) break;
      EXPECT_EQ(*a, beklenen);
      ++beklenen;
    }
    EXPECT_EQ(beklenen, N + 1);
  });
  kos(
      [](Gonderen<int> g) -> asio::awaitable<void> {
        // g is a coroutine parameter, so it lives in the frame; when the coroutine ends the sender
        // dies and the thread sees closed.
        for (int i = 1; i <= N; ++i) EXPECT_EQ(co_await g.gonder(int{i}), Gonderim::Gitti);
      }(std::move(tx)),
      2);
  alici.join();
}

TEST(KanalKuyruk, CokGonderenCokAliciHerOgeyiBirKezTeslimEder) {
  constexpr int Her = 400;
  for (const std::size_t kapasite : {std::size_t{0}, std::size_t{4}}) {
    SCOPED_TRACE(kapasite);
    asio::io_context io;
    auto [tx, rx] = kapasite ? sinirli<int>(kapasite) : sinirsiz<int>();
    std::atomic<long> toplam{0};
    std::atomic<int> adet{0};
    auto topla = [&](int v) {
      toplam += v;
      ++adet;
    };
    // Three sending threads and two sending coroutines; values 1..5*Her.
    std::vector<std::thread> isler;
    for (int k = 0; k < 3; ++k) {
      isler.emplace_back([g = tx, k]() mutable {
        // k*Her + i gives each of the five senders its own range, so together they send every
        // value in 1..5*Her exactly once.
        for (int i = 1; i <= Her; ++i) EXPECT_EQ(g.gonder_bloklu(k * Her + i), Gonderim::Gitti);
      });
    }
    for (int k = 3; k < 5; ++k) {
      asio::co_spawn(
          io,
          [](Gonderen<int> g, int k) -> asio::awaitable<void> {
            for (int i = 1; i <= Her; ++i)
              EXPECT_EQ(co_await g.gonder(k * Her + i), Gonderim::Gitti);
          }(tx, k),
          asio::detached);
    }
    { auto son = std::move(tx); }
    // Two receiving coroutines and one receiving thread.
    for (int k = 0; k < 2; ++k) {
      asio::co_spawn(
          io,
          [](Alici<int> r, decltype(topla)& topla) -> asio::awaitable<void> {
            for (;;) {
              auto a = co_await r.al();
              if (a.kapali()) co_return;
              topla(*a);
            }
          }(rx, topla),
          asio::detached);
    }
    // The original rx goes to the thread, while each coroutine above received its own copy.
    isler.emplace_back([r = std::move(rx), &topla]() mutable {
      for (;;) {
        auto a = r.al_bloklu();
        if (a.kapali()) return;
        topla(*a);
      }
    });
    // The main thread and this one both run io, so the coroutines can resume on either.
    std::thread ikinci([&io] { io.run(); });
    io.run();
    ikinci.join();
    for (auto& t : isler) t.join();
    constexpr long n = 5 * Her;
    EXPECT_EQ(adet.load(), n);
    // With n = 2000, the count must be 2000 and the sum 2001000, the total of 1..n.
    EXPECT_EQ(toplam.load(), n * (n + 1) / 2);
  }
}

TEST(KanalKuyruk, SureliBeklemeBosDoner) {
  auto [tx, rx] = sinirsiz<int>();
  // A timed blocking receive on an empty queue gives up with Bos after the timeout, not closed.
  EXPECT_EQ(rx.al_bloklu(1ms).durum(), AlimDurumu::Bos);
  ASSERT_EQ(tx.dene_gonder(5), Gonderim::Gitti);
  // An item already queued returns at once, long before the hour.
  auto a = rx.al_bloklu(1h);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 5);
}

// Every kind of wait resumes through the waiter's executor, never inside the
// call that made it ready.
thread_local bool gonderiyor = false;

TEST(Kanal, BeklemeGonderenCagrisininIcindeDevamEtmez) {
  struct Tur {
    const char* ad;
    std::function<asio::awaitable<void>()> bekle;
    std::function<void()> tetikle;
  };
  auto [ktx, krx] = sinirsiz<int>();
  // The broadcast's subscriber exists from creation, so the single send already has a reader to
  // wake.
  auto [ytx, yrx] = yayin<int>(2);
  auto [ttx, trx] = tek_sefer<int>();
  Bildirim b;
  std::vector<Tur> turler;
  turler.push_back({"kuyruk", [&krx = krx]() -> asio::awaitable<void> { (void)co_await krx.al(); },
                    [&ktx = ktx] { (void)ktx.dene_gonder(1); }});
  turler.push_back({"yayın", [&yrx = yrx]() -> asio::awaitable<void> { (void)co_await yrx.al(); },
                    [&ytx = ytx] { (void)ytx.gonder(1); }});
  turler.push_back({"tek sefer",
                    [&trx = trx]() -> asio::awaitable<void> { (void)co_await trx.al(); },
                    [&ttx = ttx] { (void)ttx.gonder(1); }});
  turler.push_back(
      {"bildirim", [&b]() -> asio::awaitable<void> { co_await b.bekle(); }, [&b] { b.bildir(); }});
  for (auto& tur : turler) {
    SCOPED_TRACE(tur.ad);
    asio::io_context io;
    // Starting at true makes a waiter that never resumes fail too.
    bool icinde = true;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await tur.bekle();
          // A single thread runs io, so a resumption posted to the executor runs only after the
          // trigger returns and the flag is cleared.
          icinde = gonderiyor;
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The zero sleep lets the waiting coroutine reach its wait before the trigger fires.
          co_await uyu(0ms);  // the waiter is registered by now
          gonderiyor = true;
          tur.tetikle();
          gonderiyor = false;
        },
        asio::detached);
    io.run();
    EXPECT_FALSE(icinde);
  }
}

// Destroying an io_context destroys the coroutines waiting in channels, as it
// does with those waiting in asio's own operations; the channels go on
// without them and never touch the dead context.
TEST(Kanal, IoContextYokEdilinceBekleyenCoroutineYokEdilir) {
  for (const bool strand : {false, true}) {
    SCOPED_TRACE(strand ? "strand" : "io_context");
    auto [tx, rx] = sinirli<int>(1);
    // Capacity 1 is already full, so the sending coroutine below has to wait.
    ASSERT_EQ(tx.dene_gonder(1), Gonderim::Gitti);  // full: the sender will wait
    auto [btx, brx] = sinirsiz<int>();              // empty: the receiver will wait
    Bildirim b;
    // Each coroutine takes a copy of iz in its frame, so once the local is reset the weak pointer
    // expires only if every frame is destroyed.
    auto iz = std::make_shared<int>(0);
    std::weak_ptr<int> izi = iz;
    {
      asio::io_context io;
      asio::any_io_executor ex =
          strand ? asio::any_io_executor(asio::make_strand(io)) : io.get_executor();
      asio::co_spawn(
          ex,
          [](Gonderen<int> g, std::shared_ptr<int>) -> asio::awaitable<void> {
            (void)co_await g.gonder(2);
          }(tx, iz),
          asio::detached);
      asio::co_spawn(
          ex,
          [](Alici<int> r, std::shared_ptr<int>) -> asio::awaitable<void> {
            auto a = co_await r.al();
            // Reaching here would mean the receiver was resumed instead of destroyed.
            ADD_FAILURE() << "uyandı: " << yaz(a);
          }(brx, iz),
          asio::detached);
      asio::co_spawn(
          ex,
          [](Bildirim b, std::shared_ptr<int>) -> asio::awaitable<void> { co_await b.bekle(); }(b,
                                                                                                iz),
          asio::detached);
      iz.reset();
      // poll runs only what is ready, without blocking, which takes each coroutine to its wait and
      // then returns.
      io.poll();  // all three are waiting now
      EXPECT_EQ(rx.bekleyen_gonderen(), 1u);
      EXPECT_EQ(brx.bekleyen_alici(), 1u);
    }
    EXPECT_TRUE(izi.expired());
    // After the context is destroyed, the channels have dropped their waiters: none are counted
    // any more.
    EXPECT_EQ(rx.bekleyen_gonderen(), 0u);
    EXPECT_EQ(brx.bekleyen_alici(), 0u);
    // The abandoned send of 2 never entered the queue.
    EXPECT_EQ(oku(rx, Yol::Dene, 2), (std::vector<std::string>{"1", "bos"}));
    EXPECT_EQ(btx.dene_gonder(5), Gonderim::Gitti);
    // With its waiter gone, the notification is stored, so dene consumes it.
    b.bildir();
    EXPECT_TRUE(b.dene());
  }
}

// ---- broadcast ----------------------------------------------------------------

TEST(KanalYayin, GeridekiAboneBirKezGeciktiAlirVeEnEskidenSurdurur) {
  struct Durum {
    std::size_t kapasite;
    int gonderilen;
    std::vector<std::string> beklenen;
  };
  for (const Durum& d : {
           // Capacity 4 with six sent keeps 3..6. The first read reports the two missed items, 1
           // and 2, then reading resumes at 3.
           Durum{4, 4, {"1", "2", "3", "4", "kapali"}},
           Durum{4, 6, {"gecikti 2", "3", "4", "5", "6", "kapali"}},
           Durum{2, 7, {"gecikti 5", "6", "7", "kapali"}},
           Durum{1, 2, {"gecikti 1", "2", "kapali"}},
       }) {
    SCOPED_TRACE(testing::Message() << "kapasite " << d.kapasite << ", " << d.gonderilen);
    auto [tx, rx] = yayin<int>(d.kapasite);
    for (int i = 1; i <= d.gonderilen; ++i) ASSERT_EQ(tx.gonder(int{i}), Gonderim::Gitti);
    { auto son = std::move(tx); }
    // Unread items are capped by the capacity: min(4, 6) = 4.
    EXPECT_EQ(rx.okunmamis(), std::min<std::uint64_t>(d.kapasite, d.gonderilen));
    std::vector<std::string> s;
    for (std::size_t i = 0; i < d.beklenen.size(); ++i) {
      auto a = rx.dene_al();
      s.push_back(yaz(a));
    }
    EXPECT_EQ(s, d.beklenen);
  }
}

TEST(KanalYayin, AbonelerinImlecleriBagimsizdir) {
  auto [tx, ilk] = yayin<int>(4);
  ASSERT_EQ(tx.gonder(1), Gonderim::Gitti);
  // A new subscriber starts at the current end, so it never sees 1, while the first subscriber's
  // cursor is unaffected.
  auto ikinci = tx.abone_ol();  // sees only what comes after it
  ASSERT_EQ(tx.gonder(2), Gonderim::Gitti);
  auto a = ilk.dene_al();
  EXPECT_EQ(yaz(a), "1");
  auto b = ikinci.dene_al();
  EXPECT_EQ(yaz(b), "2");
  auto c = ikinci.dene_al();
  EXPECT_EQ(yaz(c), "bos");
  auto d = ilk.dene_al();
  EXPECT_EQ(yaz(d), "2");
  EXPECT_EQ(tx.abone_sayisi(), 2u);
}

TEST(KanalYayin, AbonesizGonderimKapaliDoner) {
  auto [tx, rx] = yayin<int>(16);
  { auto son = std::move(rx); }
  EXPECT_EQ(tx.abone_sayisi(), 0u);
  // With no subscriber, the send reports Kapali and nothing is kept.
  EXPECT_EQ(tx.gonder(1), Gonderim::Kapali);
  // A later subscriber does not see what nobody could receive.
  auto yeni = tx.abone_ol();
  auto a = yeni.dene_al();
  // A later subscriber starts empty.
  EXPECT_EQ(yaz(a), "bos");
}

TEST(KanalYayin, BekleyenAbonelerGonderimdeVeKapanistaUyanir) {
  asio::io_context io;
  auto [tx, rx] = yayin<int>(16);
  // Subscribing before any send lets the blocking reader see every item from 1.
  auto bloklu = tx.abone_ol();
  std::vector<std::string> coroutine_gordu, thread_gordu;
  asio::co_spawn(
      io,
      [&, &rx = rx]() -> asio::awaitable<void> {
        for (;;) {
          auto a = co_await rx.al();
          coroutine_gordu.push_back(yaz(a));
          if (a.kapali()) co_return;
        }
      },
      asio::detached);
  std::thread io_thread([&io] { io.run(); });
  std::thread okuyucu([&] {
    for (;;) {
      auto a = bloklu.al_bloklu();
      thread_gordu.push_back(yaz(a));
      if (a.kapali()) return;
    }
  });
  // The publisher's only sender dies with the thread, which ends both readers' loops with closed.
  std::thread yayinci([g = std::move(tx)]() mutable {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(g.gonder(int{i}), Gonderim::Gitti);
  });
  yayinci.join();
  // io.run on that thread returns only after the coroutine has read closed and finished.
  io_thread.join();
  okuyucu.join();
  const std::vector<std::string> beklenen{"1", "2", "3", "kapali"};
  EXPECT_EQ(coroutine_gordu, beklenen);
  EXPECT_EQ(thread_gordu, beklenen);
}

// ---- one-shot -------------------------------------------------------------------

TEST(KanalTekSefer, DusenGonderenKapaliOkunur) {
  for (const Yol yol : {Yol::Dene, Yol::Bloklu, Yol::Coroutine}) {
    for (const bool gonder : {true, false}) {
      SCOPED_TRACE(testing::Message() << ad(yol) << (gonder ? ", gönderildi" : ", düştü"));
      auto [tx, rx] = tek_sefer<int>();
      std::thread t([g = std::move(tx), gonder]() mutable {
        if (gonder) {
          EXPECT_EQ(g.gonder(42), Gonderim::Gitti);
        }
      });
      // dene_al does not wait, so for Dene the sender thread must have finished first.
      if (yol == Yol::Dene) t.join();
      auto oku = [&, &rx = rx] {
        // Both branches must return the same type: co_await rx.al() yields the same result type as
        // dene_al and al_bloklu.
        if (yol == Yol::Coroutine) return kos(rx.al());
        return yol == Yol::Dene ? rx.dene_al() : rx.al_bloklu();
      };
      auto a = oku();
      EXPECT_EQ(yaz(a), gonder ? "42" : "kapali");
      // After a value or a drop, a second read reports closed.
      auto b = oku();  // a one-shot gives one value
      EXPECT_EQ(yaz(b), "kapali");
      // For Bloklu and Coroutine, the thread may still be running after the reads, so it is joined
      // here.
      if (t.joinable()) t.join();
    }
  }
}

TEST(KanalTekSefer, DusenAliciGonderimiKapaliYapar) {
  auto [tx, rx] = tek_sefer<std::string>();
  EXPECT_FALSE(tx.kapali());
  auto c = rx.dene_al();
  EXPECT_EQ(c.durum(), AlimDurumu::Bos);
  EXPECT_EQ(rx.al_bloklu(1ms).durum(), AlimDurumu::Bos);
  { auto son = std::move(rx); }
  // Dropping the one-shot receiver closes the sender, and every later send reports Kapali.
  EXPECT_TRUE(tx.kapali());
  EXPECT_EQ(tx.gonder("evet"), Gonderim::Kapali);
  EXPECT_EQ(tx.gonder("yine"), Gonderim::Kapali);
}

// ---- sticky notification ------------------------------------------------------

TEST(KanalBildirim, OnceGelenBildirimSaklanirAmaSayilmaz) {
  Bildirim b;
  EXPECT_FALSE(b.dene());
  b.bildir();
  // The two notifications collapse into one stored flag: the wait takes it and nothing is left.
  b.bildir();
  kos(b.bekle());  // returns at once
  EXPECT_FALSE(b.dene());
  b.bildir();
  // A stored notification returns true at once, whatever the timeout; without one, the wait
  // returns false after 1ms.
  EXPECT_TRUE(b.bekle_bloklu(1h));
  EXPECT_FALSE(b.bekle_bloklu(1ms));
  b.bildir();
  EXPECT_TRUE(b.dene());
  // dene consumes the stored notification, so the second call finds none.
  EXPECT_FALSE(b.dene());
}

TEST(KanalBildirim, HerBildirimBirBekleyeniUyandirir) {
  asio::io_context io;
  Bildirim b;
  std::atomic<int> uyanan{0};
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(
        io,
        [](Bildirim b, std::atomic<int>& u) -> asio::awaitable<void> {
          co_await b.bekle();
          ++u;
        }(b, uyanan),
        asio::detached);
  }
  std::thread bloklu([&] {
    b.bekle_bloklu();
    ++uyanan;
  });
  std::thread io_thread([&io] { io.run(); });
  for (int i = 1; i <= 3; ++i) {
    b.bildir();
    // Waiting for each wake-up before the next notify keeps two notifications from collapsing into
    // one stored flag.
    bekle_ki([&] { return uyanan.load() == i; });
  }
  // io_thread ends only when both coroutines have woken and finished.
  io_thread.join();
  bloklu.join();
  EXPECT_EQ(uyanan.load(), 3);
  EXPECT_FALSE(b.dene());
}

// ---- select and cancellation -------------------------------------------------

TEST(KanalSecim, IptalEdilenAlimOgeKaybetmez) {
  auto [tx, rx] = sinirsiz<int>();
  asio::io_context io;
  auto r = kos(io, [&rx = rx]() -> asio::awaitable<std::size_t> {
    // The queue is empty, so the timer branch completes first and the receive branch is cancelled.
    auto sonuc = co_await (rx.al() || uyu(0ms));
    co_return sonuc.index();
  }());
  EXPECT_EQ(r, 1u);  // the queue was empty: the timer won
  // The cancelled receive leaves no waiter behind that could swallow the next item.
  EXPECT_EQ(rx.bekleyen_alici(), 0u);
  ASSERT_EQ(tx.dene_gonder(5), Gonderim::Gitti);
  // The same io is reused here, which works because kos restarts the context after each run.
  auto a = kos(io, rx.al());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 5);
}

TEST(KanalSecim, IptalEdilenGonderimOgeyiKuyrugaKoymaz) {
  auto [tx, rx] = sinirli<int>(1);
  ASSERT_EQ(tx.dene_gonder(1), Gonderim::Gitti);
  auto r = kos([&tx = tx]() -> asio::awaitable<std::size_t> {
    // The cancelled send must not leave 7 in the queue: afterwards only 1 can be read, followed by
    // empty.
    auto sonuc = co_await (tx.gonder(7) || uyu(0ms));
    co_return sonuc.index();
  }());
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(rx.bekleyen_gonderen(), 0u);
  EXPECT_EQ(oku(rx, Yol::Dene, 2), (std::vector<std::string>{"1", "bos"}));
}

// Several sources are ready in every round, so the losing branches have
// taken items that the select throws away: they must come back, in order.
TEST(KanalSecim, AyniAndaHazirKaynaklardanHicbirOgeKaybolmaz) {
  constexpr int N = 100;
  asio::io_context io;
  // Capacity N takes all N items without blocking the preload.
  auto [atx, arx] = sinirli<int>(N);
  auto [btx, brx] = sinirsiz<int>();
  auto [ytx, yrx] = yayin<int>(N);
  for (int i = 1; i <= N; ++i) {
    ASSERT_EQ(atx.dene_gonder(int{i}), Gonderim::Gitti);
    ASSERT_EQ(btx.dene_gonder(1000 + i), Gonderim::Gitti);
    ASSERT_EQ(ytx.gonder(2000 + i), Gonderim::Gitti);
  }
  // The senders stay: an exhausted source waits instead of reading closed.
  std::vector<int> a, b, y;
  auto secim = [&, &arx = arx, &brx = brx, &yrx = yrx]() -> asio::awaitable<void> {
    while (a.size() + b.size() + y.size() < 3 * N) {
      // Lost items would leave the loop waiting for ever.
      if (arx.uzunluk() + brx.uzunluk() + yrx.okunmamis() == 0) break;
      // Every source is ready, so whichever branch wins, the others are cancelled after possibly
      // taking an item that must go back in order.
      auto r = co_await (arx.al() || brx.al() || yrx.al());
      auto& hedef = r.index() == 0 ? a : r.index() == 1 ? b : y;
      // The variant holds the winning branch's result; its value goes to the vector matching its
      // index.
      std::visit([&](auto& sonuc) { hedef.push_back(*sonuc); }, r);
    }
  };
  // A strand keeps the coroutine's steps from running at the same time on the two threads running
  // io.
  kos(io, asio::co_spawn(asio::make_strand(io), secim, asio::use_awaitable), 2);
  ASSERT_EQ(a.size(), std::size_t{N});
  ASSERT_EQ(b.size(), std::size_t{N});
  ASSERT_EQ(y.size(), std::size_t{N});
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(a[i], static_cast<int>(i) + 1);
    EXPECT_EQ(b[i], static_cast<int>(i) + 1001);
    EXPECT_EQ(y[i], static_cast<int>(i) + 2001);
  }
  EXPECT_EQ(arx.uzunluk(), 0u);
  EXPECT_EQ(brx.uzunluk(), 0u);
  EXPECT_EQ(yrx.dene_al().durum(), AlimDurumu::Bos);
}

// A session loop: frames from a plain pump thread, control messages, a
// ticking timer, broadcast commands and a closing notification, selected with
// `||` on a strand of a two-thread io_context. Whatever the loop did not
// handle is still queued, in order, when it ends.
TEST(KanalSecim, OturumDongusuHicbirKaynaktanOgeKaybetmez) {
  constexpr int N = 300;  // frames and control messages
  // Twelve commands stay under the capacity of 16, so no read should report a lag.
  constexpr int M = 12;   // commands, fewer than the broadcast keeps
  asio::io_context io;
  auto [kare_tx, kare_rx] = sinirli<int>(4);
  auto [kontrol_tx, kontrol_rx] = sinirli<int>(16);
  auto [komut_tx, komut_rx] = yayin<int>(16);
  Bildirim kapandi;
  std::vector<int> kareler, kontroller, komutlar;
  int tik = 0;

  std::thread pompa([g = std::move(kare_tx)]() mutable {
    for (int i = 1; i <= N; ++i) {
      // The pump stops quietly once the session has dropped the frame queue.
      if (g.gonder_bloklu(int{i}) == Gonderim::Kapali) return;
    }
  });
  std::thread okuyucu([g = std::move(kontrol_tx), kapandi]() mutable {
    for (int i = 1; i <= N; ++i) {
      if (g.gonder_bloklu(int{i}) == Gonderim::Kapali) break;
    }
    // The notification is raised only after every control message has been sent, or after the
    // queue has closed.
    kapandi.bildir();
  });
  std::thread denetleyici([g = std::move(komut_tx)]() mutable {
    for (int i = 1; i <= M; ++i) EXPECT_EQ(g.gonder(int{i}), Gonderim::Gitti);
  });

  auto dongu = [&, &kare_rx = kare_rx, &kontrol_rx = kontrol_rx,
                &komut_rx = komut_rx]() -> asio::awaitable<void> {
    asio::steady_timer zaman(co_await asio::this_coro::executor);
    auto sonraki_tik = std::chrono::steady_clock::now();
    for (;;) {
      // Ticks are scheduled on absolute times, so a loop running late gets several immediate ticks
      // instead of drifting.
      zaman.expires_at(sonraki_tik);
      auto r = co_await (kare_rx.al() || kontrol_rx.al() || zaman.async_wait(asio::use_awaitable) ||
                         komut_rx.al() || kapandi.hazir());
      switch (r.index()) {
        case 0: {
          auto& a = std::get<0>(r);
          if (a.kapali()) co_return;  // the pump has ended
          kareler.push_back(*a);
          break;
        }
        case 1: {
          auto& a = std::get<1>(r);
          if (a.kapali()) co_return;
          kontroller.push_back(*a);
          break;
        }
        case 2:
          ++tik;
          sonraki_tik += 1ms;
          break;
        case 3: {
          auto& a = std::get<3>(r);
          EXPECT_FALSE(a.gecikti());
          if (a) komutlar.push_back(*a);
          break;
        }
        case 4:
          // The readiness wait took nothing, so dene must find the notification stored and consume
          // it.
          EXPECT_TRUE(kapandi.dene());
          co_return;
      }
    }
  };
  kos(io, asio::co_spawn(asio::make_strand(io), dongu, asio::use_awaitable), 2);

  // Drain what the loop left behind.
  for (auto a = kare_rx.al_bloklu(); !a.kapali(); a = kare_rx.al_bloklu()) kareler.push_back(*a);
  for (auto a = kontrol_rx.al_bloklu(); !a.kapali(); a = kontrol_rx.al_bloklu()) {
    kontroller.push_back(*a);
  }
  pompa.join();
  okuyucu.join();
  denetleyici.join();
  // By now the publisher has finished, so non-blocking reads collect every remaining command until
  // empty.
  for (auto a = komut_rx.dene_al(); a; a = komut_rx.dene_al()) komutlar.push_back(*a);

  // The check passes only for exactly n items in order 1..n; nothing may be missing, repeated or
  // reordered.
  auto sirali = [](const std::vector<int>& v, int n) {
    if (v.size() != static_cast<std::size_t>(n)) return false;
    for (int i = 0; i < n; ++i) {
      if (v[static_cast<std::size_t>(i)] != i + 1) return false;
    }
    return true;
  };
  EXPECT_TRUE(sirali(kareler, N));
  EXPECT_TRUE(sirali(kontroller, N));
  EXPECT_TRUE(sirali(komutlar, M));
}

// The readiness wait takes nothing: after the select, the loop takes from the
// ready source itself.
TEST(KanalSecim, HazirBeklemesiHicbirSeyAlmaz) {
  auto [atx, arx] = sinirsiz<int>();
  auto [btx, brx] = yayin<int>(4);
  auto [ttx, trx] = tek_sefer<int>();
  Bildirim b;
  ASSERT_EQ(btx.gonder(9), Gonderim::Gitti);
  ASSERT_EQ(ttx.gonder(8), Gonderim::Gitti);
  b.bildir();
  for (int tur = 0; tur < 3; ++tur) {
    const auto r = kos([&, &arx = arx, &brx = brx, &trx = trx]() -> asio::awaitable<std::size_t> {
      // The queue is empty, but the other three sources are ready, so some other index wins each
      // round.
      co_return (co_await (arx.hazir() || brx.hazir() || trx.hazir() || b.hazir())).index();
    }());
    EXPECT_NE(r, 0u);  // the queue is empty
  }
  // Three rounds of readiness waits took nothing: each source still holds its item or
  // notification.
  auto c = brx.dene_al();
  EXPECT_EQ(yaz(c), "9");
  auto t = trx.dene_al();
  EXPECT_EQ(yaz(t), "8");
  EXPECT_TRUE(b.dene());
  ASSERT_EQ(atx.dene_gonder(3), Gonderim::Gitti);
  const auto r = kos([&arx = arx]() -> asio::awaitable<std::size_t> {
    co_return (co_await (arx.hazir() || uyu(1h))).index();
  }());
  // Once an item is queued, the readiness branch wins the hour-long sleep, and the item stays in
  // the queue.
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(arx.uzunluk(), 1u);
}

TEST(KanalSecim, JetonluHazirIptaldeHataKoduylaBitirVeBirSeyAlmaz) {
  // The readiness waits with a completion token, as the session loop keeps
  // them armed: a ready queue and a subscriber complete without an error and
  // take nothing; a cancelled wait completes with operation_aborted (no
  // exception), leaves the channel and takes nothing either.
  asio::io_context io;
  auto [atx, arx] = sinirsiz<int>();
  auto [ytx, yrx] = yayin<int>(4);
  std::vector<std::error_code> sonuclar;
  auto kaydet = [&](std::error_code ec) { sonuclar.push_back(ec); };
  asio::cancellation_signal iptal_a, iptal_y;
  // The executor binding delivers completions through io, and the slot lets the test cancel the
  // wait later.
  arx.hazir(asio::bind_cancellation_slot(iptal_a.slot(), asio::bind_executor(io, kaydet)));
  yrx.hazir(asio::bind_cancellation_slot(iptal_y.slot(), asio::bind_executor(io, kaydet)));
  io.poll();
  EXPECT_TRUE(sonuclar.empty());
  // Nothing is ready yet: no completion has run, and the queue counts its readiness wait as a
  // waiting receiver.
  EXPECT_EQ(arx.bekleyen_alici(), 1u);
  ASSERT_EQ(atx.dene_gonder(5), Gonderim::Gitti);
  ASSERT_EQ(ytx.gonder(6), Gonderim::Gitti);
  io.poll();
  ASSERT_EQ(sonuclar.size(), 2u);
  EXPECT_FALSE(sonuclar[0]);
  EXPECT_FALSE(sonuclar[1]);
  // Completion took nothing: the queued 5 is still there.
  EXPECT_EQ(arx.uzunluk(), 1u);
  auto y = yrx.dene_al();
  EXPECT_EQ(yaz(y), "6");

  // Cancelled while waiting.
  sonuclar.clear();
  auto [btx, brx] = sinirsiz<int>();
  // The first wait on iptal_a has completed, so its slot is free for this new wait.
  brx.hazir(asio::bind_cancellation_slot(iptal_a.slot(), asio::bind_executor(io, kaydet)));
  io.poll();
  EXPECT_EQ(brx.bekleyen_alici(), 1u);
  iptal_a.emit(asio::cancellation_type::terminal);
  // Resets the context in case an earlier poll left it stopped, so this poll can deliver the
  // aborted completion.
  io.restart();
  io.poll();
  ASSERT_EQ(sonuclar.size(), 1u);
  EXPECT_EQ(sonuclar[0], asio::error::operation_aborted);
  // The cancelled wait has left the queue, and a later item is still read normally.
  EXPECT_EQ(brx.bekleyen_alici(), 0u);
  ASSERT_EQ(btx.dene_gonder(7), Gonderim::Gitti);
  auto b = brx.dene_al();
  EXPECT_EQ(yaz(b), "7");
}

}  // namespace
