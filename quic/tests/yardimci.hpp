// Test helpers: an io_context run by a few threads, and ready configurations.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "quic/uc.hpp"

namespace quic::test {

inline std::vector<std::uint8_t> bayt(std::string_view s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

inline const char* kAlpn = "marlu-display/1";

// Accepts every server certificate.
class HepsiniKabul : public SunucuDogrulayici {
 public:
  ortak::Sonuc<void> sertifika_dogrula(std::span<const std::vector<std::uint8_t>> zincir,
                                       std::string_view) const override {
    if (zincir.empty()) return ortak::hata("sertifika yok");
    return ortak::basarili();
  }
};

inline std::shared_ptr<const SunucuAyari> sunucu_ayari(TasimaAyari t = {}) {
  auto s = ozel_imzali_sertifika("marlu");
  EXPECT_TRUE(s.tamam());
  auto a = SunucuAyari::yeni({bayt(kAlpn), ""}, *s, std::make_shared<const TasimaAyari>(t));
  EXPECT_TRUE(a.tamam()) << (a ? "" : a.hata());
  return *a;
}

inline std::shared_ptr<const IstemciAyari> istemci_ayari(TasimaAyari t = {},
                                                         std::string_view alpn = kAlpn,
                                                         std::string oncelik = "") {
  auto a = IstemciAyari::yeni({bayt(alpn), std::move(oncelik)}, std::make_shared<HepsiniKabul>(),
                              std::make_shared<const TasimaAyari>(t));
  EXPECT_TRUE(a.tamam()) << (a ? "" : a.hata());
  return *a;
}

// An io_context run by `n` threads for the life of the object.
class Ortam {
 public:
  explicit Ortam(int n = 3) : is_(asio::make_work_guard(io)) {
    for (int i = 0; i < n; ++i) isciler_.emplace_back([this] { io.run(); });
  }
  ~Ortam() {
    is_.reset();
    io.stop();
    for (auto& t : isciler_) t.join();
  }
  // Runs the coroutine `f()` to its end (at most `sinir`: a hang) and returns
  // its value.
  template <class F>
  auto calistir(F f, std::chrono::seconds sinir = std::chrono::seconds(60)) {
    auto gelecek = asio::co_spawn(io, std::move(f), asio::use_future);
    if (gelecek.wait_for(sinir) != std::future_status::ready) {
      ADD_FAILURE() << "zaman aşımı";
      std::abort();
    }
    return gelecek.get();
  }

  // Starts `f()` in the background; the future gives its value.
  template <class F>
  auto arkada(F f) {
    return asio::co_spawn(io, std::move(f), asio::use_future);
  }

  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> is_;
  std::vector<std::thread> isciler_;
};

template <class T>
T bekle(std::future<T>& g, std::chrono::seconds sinir = std::chrono::seconds(60)) {
  if (g.wait_for(sinir) != std::future_status::ready) {
    ADD_FAILURE() << "zaman aşımı";
    std::abort();
  }
  return g.get();
}

// A server and a client endpoint on loopback UDP.
struct UcCifti {
  Uc sunucu;
  Uc istemci;
};

inline Adres yerel_adres() {
  return Adres(asio::ip::make_address("127.0.0.1"), 0);
}

inline UcCifti udp_cifti(Ortam& o, TasimaAyari t = {}) {
  auto s = Uc::udp(o.io.get_executor(), yerel_adres(), sunucu_ayari(t));
  EXPECT_TRUE(s.tamam());
  auto i = Uc::udp(o.io.get_executor(), yerel_adres(), nullptr);
  EXPECT_TRUE(i.tamam());
  i->varsayilan_istemci(istemci_ayari(t));
  return {*s, *i};
}

// Accepts the next connection on `u` and waits for its handshake.
inline asio::awaitable<Baglanti> kabul_et(Uc u) {
  auto g = co_await u.sonraki();
  EXPECT_TRUE(g.has_value());
  if (!g) co_return Baglanti{};
  auto b = co_await g->kabul();
  EXPECT_TRUE(b.tamam()) << (b ? "" : b.hata());
  co_return b ? *b : Baglanti{};
}

inline asio::awaitable<Baglanti> baglan(UcCifti c) {
  auto b = co_await c.istemci.baglan(c.sunucu.yerel_adres(), "marlu");
  EXPECT_TRUE(b.tamam()) << (b ? "" : b.hata());
  co_return b ? *b : Baglanti{};
}

// Reads `a` to its end.
inline asio::awaitable<ortak::Sonuc<std::vector<std::uint8_t>>> sonuna_kadar(AlanAkis& a) {
  std::vector<std::uint8_t> hepsi;
  std::array<std::uint8_t, 4096> t;
  for (;;) {
    auto n = co_await a.oku(t);
    if (!n) co_return n.hatasi();
    if (!*n) co_return hepsi;
    hepsi.insert(hepsi.end(), t.begin(), t.begin() + static_cast<long>(**n));
  }
}

}  // namespace quic::test
