// An in-memory bidirectional stream for tests of code that runs against the
// stream halves of a QUIC stream: two pipes of bytes, each with a send half
// (hepsini_yaz, bitir) and a receive half (oku, tam_oku). Readers wait for
// bytes, writers wait while a pipe holds its limit. Everything runs on one
// single-threaded io_context.
//
// As with QUIC: releasing a send half finishes its pipe; releasing a receive
// half makes later writes into its pipe fail; `kes` breaks a pipe as a reset
// or a lost connection does.
#pragma once

#include <algorithm>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ortak/sonuc.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::test {

struct Boru {
  explicit Boru(asio::any_io_executor ex) : veri_geldi(ex), yer_acildi(ex) {}

  std::deque<std::uint8_t> veri;
  std::size_t sinir = 1 << 20;       // most bytes held before a writer waits
  std::size_t parca = 1 << 20;       // most bytes one `oku` returns
  std::size_t yazilan = 0;           // every byte ever written
  std::optional<std::size_t> kopma;  // writes beyond this total fail
  bool bitti = false;                // the sender finished
  bool okuyan_gitti = false;         // the receive half was released
  std::optional<std::string> hata;   // broken: every call fails with it

  asio::steady_timer veri_geldi;
  asio::steady_timer yer_acildi;

  void uyandir() {
    veri_geldi.cancel();
    yer_acildi.cancel();
  }
  static asio::awaitable<void> bekle(asio::steady_timer& t) {
    t.expires_at(asio::steady_timer::time_point::max());
    co_await t.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  void kes(std::string neden) {
    hata = std::move(neden);
    uyandir();
  }
};

class BoruAlan {
 public:
  explicit BoruAlan(std::shared_ptr<Boru> b) : b_(std::move(b)) {}
  BoruAlan(BoruAlan&&) = default;
  BoruAlan& operator=(BoruAlan&& o) {
    if (this != &o) {
      birak();
      b_ = std::move(o.b_);
    }
    return *this;
  }
  ~BoruAlan() { birak(); }

  asio::awaitable<ortak::Sonuc<std::optional<std::size_t>>> oku(std::span<std::uint8_t> hedef) {
    for (;;) {
      if (b_->hata) co_return ortak::hata(*b_->hata);
      if (!b_->veri.empty()) {
        std::size_t n = std::min({hedef.size(), b_->parca, b_->veri.size()});
        std::copy_n(b_->veri.begin(), n, hedef.begin());
        b_->veri.erase(b_->veri.begin(), b_->veri.begin() + static_cast<std::ptrdiff_t>(n));
        b_->yer_acildi.cancel();
        co_return std::optional<std::size_t>(n);
      }
      if (b_->bitti) co_return std::optional<std::size_t>();
      co_await Boru::bekle(b_->veri_geldi);
    }
  }

  asio::awaitable<ortak::Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef) {
    while (!hedef.empty()) {
      auto n = co_await oku(hedef);
      if (!n) co_return n.hatasi();
      if (!*n) co_return ortak::hata("akış bitti");
      hedef = hedef.subspan(**n);
    }
    co_return ortak::basarili();
  }

  Boru& boru() { return *b_; }

 private:
  void birak() {
    if (b_) {
      b_->okuyan_gitti = true;
      b_->uyandir();
    }
  }
  std::shared_ptr<Boru> b_;
};

class BoruGonderen {
 public:
  explicit BoruGonderen(std::shared_ptr<Boru> b) : b_(std::move(b)) {}
  BoruGonderen(BoruGonderen&&) = default;
  BoruGonderen& operator=(BoruGonderen&& o) {
    if (this != &o) {
      birak();
      b_ = std::move(o.b_);
    }
    return *this;
  }
  ~BoruGonderen() { birak(); }

  asio::awaitable<ortak::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> veri) {
    while (!veri.empty()) {
      if (b_->hata) co_return ortak::hata(*b_->hata);
      if (b_->okuyan_gitti) co_return ortak::hata("karşı taraf okumayı bıraktı");
      if (b_->bitti) co_return ortak::hata("akış bitmişti");
      if (b_->kopma && b_->yazilan + veri.size() > *b_->kopma) {
        b_->kes("bağlantı koptu");
        continue;
      }
      const std::size_t yer = b_->sinir - std::min(b_->sinir, b_->veri.size());
      if (yer == 0) {
        co_await Boru::bekle(b_->yer_acildi);
        continue;
      }
      const std::size_t n = std::min(yer, veri.size());
      b_->veri.insert(b_->veri.end(), veri.begin(), veri.begin() + static_cast<std::ptrdiff_t>(n));
      b_->yazilan += n;
      veri = veri.subspan(n);
      b_->veri_geldi.cancel();
    }
    co_return ortak::basarili();
  }

  asio::awaitable<ortak::Sonuc<void>> bitir() {
    if (b_->hata) co_return ortak::hata(*b_->hata);
    if (b_->bitti) co_return ortak::hata("akış bitmişti");
    b_->bitti = true;
    b_->uyandir();
    co_return ortak::basarili();
  }

  Boru& boru() { return *b_; }

 private:
  void birak() {
    if (b_ && !b_->bitti) {
      b_->bitti = true;
      b_->uyandir();
    }
  }
  std::shared_ptr<Boru> b_;
};

// One end of a bidirectional stream, with the member names of a QUIC stream.
struct BoruUcu {
  BoruGonderen gonder;
  BoruAlan al;
};

// Two ends joined crosswise: what one sends, the other receives.
inline std::pair<BoruUcu, BoruUcu> boru_cifti(asio::any_io_executor ex) {
  auto ileri = std::make_shared<Boru>(ex);
  auto geri = std::make_shared<Boru>(ex);
  return {BoruUcu{BoruGonderen(ileri), BoruAlan(geri)},
          BoruUcu{BoruGonderen(geri), BoruAlan(ileri)}};
}

}  // namespace zunta::test
