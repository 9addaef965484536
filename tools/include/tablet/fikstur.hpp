// The end-to-end set-up the tests of every layer share: a run time (an
// io_context and two threads), the real session engine with the back end a
// test gives it and a temporary data and download folder, the QUIC server
// endpoint on loopback UDP (127.0.0.1, port 0), and the test tablet as the
// client, over UDP or over the device's side of a cable.
//
// For tests only (it uses GoogleTest); the command-line tablet does not
// include it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tablet/test_tableti.hpp"
#include "zunta/havuz.hpp"
#include "zunta/kablo.hpp"
#include "zunta/oturum.hpp"
#include "zunta/tasima.hpp"

namespace tablet::fikstur {

using namespace std::chrono_literals;

// The longest any single step may take: only a hang, so generous for a busy
// machine and the sanitizers.
inline constexpr auto ZAMAN = 30s;

inline const std::string ALPN_METNI = "marlu-display/1";
inline const std::vector<std::uint8_t> ALPN(ALPN_METNI.begin(), ALPN_METNI.end());

// Polls `kosul` until it holds, at most `sure`.
template <class F>
bool bekle_ki(F kosul, std::chrono::milliseconds sure = ZAMAN) {
  for (auto son = std::chrono::steady_clock::now() + sure; !kosul();) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs a coroutine on `io` (run by threads of its own) and waits for its
// result; a step that takes longer than `sure` is a hang, and ends the test
// program.
template <class T>
T calistir(asio::io_context& io, asio::awaitable<T> is, std::chrono::milliseconds sure = ZAMAN) {
  std::promise<T> p;
  auto f = p.get_future();
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { p.set_value(co_await std::move(is)); },
      asio::detached);
  if (f.wait_for(sure) != std::future_status::ready) {
    ADD_FAILURE() << "zaman aşımı";
    std::abort();
  }
  return f.get();
}

// Waits until every thread of the blocking pool is past its earlier work, so
// that none is still posting a job's completion to an io_context that is
// about to go: one job per thread, each held until all of them run.
inline void havuz_bosalsin() {
  const auto n = static_cast<std::ptrdiff_t>(std::max(4u, std::thread::hardware_concurrency()));
  auto hepsi = std::make_shared<std::latch>(n);
  auto bitti = std::make_shared<std::latch>(n);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    asio::post(zunta::bloklu_havuz(), [hepsi, bitti] {
      hepsi->arrive_and_wait();
      bitti->count_down();
    });
  }
  bitti->wait();
}

// The fixture. The run time starts with the fixture; the engine only when a
// test's SetUp calls `host_kur`. A derived TearDown first ends what it
// opened itself (cables, daemons, watches), then calls this TearDown, which
// closes the UDP endpoints, lets the sessions end, quiesces the blocking
// pool, stops the run time and joins its threads, and only then lets the
// engine and the folder go.
class MotorTesti : public ::testing::Test {
 protected:
  MotorTesti() {
    for (int i = 0; i < 2; ++i) isciler_.emplace_back([this] { io_.run(); });
  }
  ~MotorTesti() override { calisma_durdur(); }

  void TearDown() override {
    if (istemci_.gecerli()) istemci_.kapat(0, "");
    if (sunucu_.gecerli()) sunucu_.kapat(0, "");
    // Let the sessions notice and end before the run time stops.
    (void)bekle_ki([&] { return !host_ || host_->aktif() == 0; });
    calisma_durdur();
    host_.reset();
    if (!klasor_.empty()) std::filesystem::remove_all(klasor_);
  }

  // The blocking pool is quiesced before the io_context's threads stop, so
  // no pool thread posts into it afterwards. Once only.
  void calisma_durdur() {
    if (!is_) return;
    havuz_bosalsin();
    is_.reset();
    io_.stop();
    for (auto& t : isciler_) t.join();
    isciler_.clear();
  }

  // The engine with `arka`, its data in a fresh temporary folder named
  // after `onek` and the test; `ayarla` adjusts the settings (waits).
  void host_kur(const std::string& onek, std::unique_ptr<zunta::oturum::HostArkasi> arka,
                const std::function<void(zunta::oturum::HostAyari&)>& ayarla = {}) {
    klasor_ = std::filesystem::temp_directory_path() /
              (onek + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(klasor_);
    std::filesystem::create_directories(klasor_);

    auto [onay_g, onay_a] = zunta::kanal::sinirli<zunta::oturum::OnayIstegi>(4);
    auto [olay_g, olay_a] = zunta::kanal::sinirsiz<zunta::oturum::HostOlayi>();
    onaylar_.emplace(std::move(onay_a));
    olaylar_.emplace(std::move(olay_a));
    taninanlar_ = std::make_shared<zunta::oturum::Kilitli<zunta::eslesme::Taninanlar>>();
    taninanlar_->deger = zunta::eslesme::Taninanlar::yukle(klasor_ / "taninanlar.json");
    auto ayar = zunta::oturum::HostAyari::yeni("Test Mac", zunta::kimlik::Kimlik::yeni(),
                                               taninanlar_, std::move(onay_g), std::move(olay_g),
                                               60000, 1'000'000'000, 1, eslesme_);
    ayar.indirilenler = klasor_ / "indirilenler";
    if (ayarla) ayarla(ayar);
    host_ = zunta::oturum::Host::yeni(std::move(ayar), std::move(arka));
  }

  // The engine's QUIC server endpoint on 127.0.0.1 (any port), accepting,
  // and a client endpoint for the tablets that connect over UDP.
  void udp_ac() {
    auto sunucu_ayari = zunta::tasima::sunucu_ayari(ALPN);
    ASSERT_TRUE(sunucu_ayari) << sunucu_ayari.hata();
    auto uc =
        quic::Uc::udp(io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, *sunucu_ayari);
    ASSERT_TRUE(uc) << uc.hata();
    sunucu_ = *uc;
    asio::co_spawn(io_, zunta::oturum::Host::kabul_et(host_, sunucu_, false), asio::detached);
    istemci_ac();
  }

  // Only the client endpoint on 127.0.0.1 (any port) for the tablets, for a
  // test whose engine and server someone else builds.
  void istemci_ac() {
    auto istemci =
        quic::Uc::udp(io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
    ASSERT_TRUE(istemci) << istemci.hata();
    istemci_ = *istemci;
    auto istemci_ayari = zunta::tasima::istemci_ayari(ALPN);
    ASSERT_TRUE(istemci_ayari) << istemci_ayari.hata();
    istemci_.varsayilan_istemci(*istemci_ayari);
  }

  // One end of a cable's byte stream on `fd` as a tunnel endpoint: the
  // host's side (the QUIC server, the engine accepting on it) or the
  // device's (the client). Invalid, with a failure recorded, when it fails.
  quic::Uc kablo_ucu(int fd, bool host_tarafi) {
    auto uclar = zunta::kablo::soket_uclari(fd);
    EXPECT_TRUE(uclar) << uclar.hata();
    if (!uclar) return {};
    auto k = zunta::kablo::kablo_ucu(io_.get_executor(), ALPN, std::move(uclar->okuyucu),
                                     std::move(uclar->yazici), host_tarafi);
    EXPECT_TRUE(k) << k.hata();
    if (!k) return {};
    if (host_tarafi) {
      asio::co_spawn(io_, zunta::oturum::Host::kabul_et(host_, k->ucu, true), asio::detached);
    }
    return k->ucu;
  }

  // The host is told to know the tablet of `ayar` (given an identity when
  // it has none).
  void tanit(TabletAyari& ayar) {
    if (!ayar.kimlik) ayar.kimlik = zunta::kimlik::Kimlik::yeni();
    auto eklendi = taninanlar_->ile([&](auto& t) { return t.ekle(ayar.ad, ayar.kimlik->acik()); });
    EXPECT_TRUE(eklendi);
  }

  // The test tablet connecting from `uc` to `hedef`; none, with a failure
  // recorded, when it does not connect.
  std::unique_ptr<TestTableti> tablet_bagla(quic::Uc uc, quic::Adres hedef, TabletAyari ayar) {
    auto t = calistir(TestTableti::baglan(std::move(uc), hedef, std::move(ayar)));
    EXPECT_TRUE(t) << t.hata();
    return t ? std::move(*t) : nullptr;
  }

  // Starts the tablet `t` sending the file at `yol` without waiting for it;
  // its outcome comes through the future. `t` outlives the send.
  std::future<ortak::Sonuc<void>> arkada_gonder(TestTableti& t, std::filesystem::path yol) {
    auto sonuc = std::make_shared<std::promise<ortak::Sonuc<void>>>();
    auto gelecek = sonuc->get_future();
    asio::co_spawn(io_, t.dosya_gonder(std::move(yol)),
                   [sonuc](std::exception_ptr e, ortak::Sonuc<void> s) {
                     if (e) s = ortak::hata("gönderim bir istisnayla bitti");
                     sonuc->set_value(std::move(s));
                   });
    return gelecek;
  }

  // Runs a coroutine on the io_context and waits for its result.
  template <class T>
  T calistir(asio::awaitable<T> is) {
    return fikstur::calistir(io_, std::move(is), adim_suresi_);
  }

  // The longest `calistir` waits for one step: a fixture whose host is a
  // whole program on a busy desktop gives it longer.
  std::chrono::milliseconds adim_suresi_ = ZAMAN;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
      asio::make_work_guard(io_)};
  std::vector<std::thread> isciler_;
  std::filesystem::path klasor_;
  std::optional<zunta::kanal::Alici<zunta::oturum::OnayIstegi>> onaylar_;
  std::optional<zunta::kanal::Alici<zunta::oturum::HostOlayi>> olaylar_;
  std::shared_ptr<zunta::oturum::Kilitli<zunta::eslesme::Taninanlar>> taninanlar_;
  std::shared_ptr<std::atomic<bool>> eslesme_ =
      std::make_shared<std::atomic<bool>>(false);  // add-device mode
  std::shared_ptr<zunta::oturum::Host> host_;
  quic::Uc sunucu_, istemci_;
};

}  // namespace tablet::fikstur
