// The start-up rules (first window, release notes) and the update timer's
// schedule.
#include "marlu_kabuk/kurulum_kurallari.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <stdexcept>

#include "marlu_kabuk/guncelleme_zamanlayici.hpp"

namespace {

using namespace std::chrono_literals;
using kabuk::kurulum::ilk_pencere;
using kabuk::kurulum::surum_notu;
using kabuk::kurulum::SurumNotu;

// Each row gives the arguments, whether no device is known (cihaz_yok), and the first window
// ilk_pencere must choose. The rows show that "--cihaz-ekle" beats "--ayarlar" in either order. A
// flag counts only when it matches exactly, so "--Ayarlar", "--ayarlar=1" and " --cihaz-ekle" are
// not flags. With no flag recognised, cihaz_yok=true gives "ayarlar" and false gives nothing.
TEST(IlkPencere, Tablo) {
  using V = std::vector<std::string>;
  struct Satir {
    V argumanlar;
    bool cihaz_yok;
    std::optional<std::string_view> pencere;
  };
  const Satir tablo[] = {
      {{"marlu-display"}, true, "ayarlar"},
      {{"marlu-display"}, false, std::nullopt},
      {{"marlu-display", "--cihaz-ekle"}, false, "cihaz-ekle"},
      {{"marlu-display", "--ayarlar", "--cihaz-ekle"}, false, "cihaz-ekle"},
      {{"marlu-display", "--cihaz-ekle", "--ayarlar"}, true, "cihaz-ekle"},
      {{"marlu-display", "--ayarlar"}, false, "ayarlar"},
      {{"marlu-display", "--ayarlar"}, true, "ayarlar"},
      {{"marlu-display", "--Ayarlar"}, false, std::nullopt},
      {{"marlu-display", "--ayarlar=1"}, false, std::nullopt},
      {{"marlu-display", " --cihaz-ekle"}, false, std::nullopt},
      {{"marlu-display", "-cihaz-ekle"}, true, "ayarlar"},
      // The program path counts as an argument.
      {{"--cihaz-ekle"}, false, "cihaz-ekle"},
      {{}, false, std::nullopt},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(ilk_pencere(s.argumanlar, s.cihaz_yok), s.pencere)
        << testing::PrintToString(s.argumanlar) << " cihaz_yok=" << s.cihaz_yok;
  }
}

// An empty stored version gives Kaydet and the same version gives Yok. Any other string gives
// Goster, even one that differs only by a space or a "v" prefix. The two-argument form compares
// against the version it is given.
TEST(SurumNotu, Tablo) {
  EXPECT_EQ(surum_notu(""), SurumNotu::Kaydet);
  EXPECT_EQ(surum_notu("0.1.0"), SurumNotu::Yok);
  for (std::string_view baska : {"0.0.9", "0.2.0", "0.1.0 ", "v0.1.0", "0.1", " "}) {
    EXPECT_EQ(surum_notu(baska), SurumNotu::Goster) << '"' << baska << '"';
  }
  EXPECT_EQ(surum_notu("1.2.3", "1.2.3"), SurumNotu::Yok);
  // Pins the built-in version so that the one-argument rows above, which compare against "0.1.0",
  // keep their meaning.
  EXPECT_EQ(host::SURUM, "0.1.0");
}

// ---- The update timer -------------------------------------------------------

namespace z = kabuk::zamanlayici;

// Thrown from the recording sleep to end the otherwise endless timer coroutine. iz_al's completion
// handler catches only this type, so any other exception leaves io.run().
struct Durdur : std::runtime_error {
  Durdur() : std::runtime_error("dur") {}
};

// Runs the timer with a recording sleep until `uyku_siniri` sleeps were
// asked for; returns the trace of steps.
std::vector<std::string> iz_al(const std::vector<bool>& otomatik, std::size_t uyku_siniri,
                               z::Sureler sureler = {}) {
  std::vector<std::string> iz;
  std::size_t dongu = 0;
  asio::io_context io;
  z::Adimlar a;
  a.otomatik_mi = [&] {
    // Cycle n reads entry n, held at the last entry. So {true} is on in every cycle, and {false,
    // true, false} stays off from the third cycle on.
    const bool o = otomatik.at(std::min(dongu, otomatik.size() - 1));
    ++dongu;
    iz.push_back(o ? "oku:acik" : "oku:kapali");
    return o;
  };
  a.denetle = [&]() -> asio::awaitable<void> {
    iz.push_back("denetle-basla");
    // The post forces a real suspension, so the trace shows that calistir waits for denetle to
    // finish ("denetle-bitti") before it calls guncelle.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    iz.push_back("denetle-bitti");
  };
  a.guncelle = [&] { iz.push_back("guncelle"); };
  std::size_t uyku = 0;
  a.uyu = [&](std::chrono::milliseconds sure) -> asio::awaitable<void> {
    iz.push_back("uyu:" + std::to_string(sure.count()));
    // The sleep is recorded before the count is checked. With a limit of 2 the third sleep is
    // logged and then throws, so every trace ends with a "uyu:" entry.
    if (++uyku > uyku_siniri) throw Durdur{};
    co_return;
  };
  bool durdu = false;
  asio::co_spawn(io, z::calistir(sureler, a), [&](std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const Durdur&) {
      durdu = true;
    }
  });
  io.run();
  // Proves the run ended through Durdur rather than by calistir returning on its own.
  EXPECT_TRUE(durdu);
  return iz;
}

// With default Sureler the first wait is 20000 ms (20 s) and each later one 21600000 ms (6 h).
// Each cycle reads the switch, runs the check to its end, then updates.
TEST(GuncellemeZamanlayici, YirmiSaniyeSonraAltiSaatteBir) {
  const std::vector<std::string> beklenen = {
      "uyu:20000",     "oku:acik",     "denetle-basla", "denetle-bitti",
      "guncelle",      "uyu:21600000", "oku:acik",      "denetle-basla",
      "denetle-bitti", "guncelle",     "uyu:21600000",
  };
  EXPECT_EQ(iz_al({true}, 2), beklenen);
}

TEST(GuncellemeZamanlayici, AnahtarHerDonguOkunur) {
  // Off, on, off: no check while off, yet the timer keeps waking.
  const std::vector<std::string> beklenen = {
      "uyu:20000",     "oku:kapali", "uyu:21600000", "oku:acik",   "denetle-basla",
      "denetle-bitti", "guncelle",   "uyu:21600000", "oku:kapali", "uyu:21600000",
  };
  EXPECT_EQ(iz_al({false, true, false}, 3), beklenen);
}

TEST(GuncellemeZamanlayici, SurelerVerilebilir) {
  // The first duration is the initial delay and the second is the period between cycles.
  const auto iz = iz_al({false}, 2, z::Sureler{5ms, 7ms});
  EXPECT_EQ(iz, (std::vector<std::string>{"uyu:5", "oku:kapali", "uyu:7", "oku:kapali", "uyu:7"}));
}

// No uyu is set, so the executor's steady timer does the waiting. The third guncelle stops the
// loop, and three checks show every cycle checked before it updated.
TEST(GuncellemeZamanlayici, GercekZamanlayiciIle) {
  // Without a sleep of its own the timer waits on the executor's clock;
  // three cycles of 1 ms, then the test stops the loop.
  asio::io_context io;
  int denetim = 0, itme = 0;
  z::Adimlar a;
  a.otomatik_mi = [] { return true; };
  a.denetle = [&]() -> asio::awaitable<void> {
    ++denetim;
    co_return;
  };
  a.guncelle = [&] {
    if (++itme == 3) io.stop();
  };
  asio::co_spawn(io, z::calistir({1ms, 1ms}, a), asio::detached);
  io.run();
  EXPECT_EQ(denetim, 3);
  EXPECT_EQ(itme, 3);
}

}  // namespace
