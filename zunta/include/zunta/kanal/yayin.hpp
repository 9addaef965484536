// Channel kit: the broadcast. `yayin` makes one; every subscriber (Abone)
// reads every item a Yayinci sends through its own cursor, over the last
// items kept.
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "zunta/kanal/alinan.hpp"
#include "zunta/kanal/bekleme.hpp"
#include "zunta/kanal/halka.hpp"

namespace zunta::kanal {

namespace detay {

template <class T>
class YayinDurumu final : public Ortak {
 public:
  explicit YayinDurumu(std::size_t kap) : kapasite(kap), kayit(kap + 1) {}

  const std::size_t kapasite;
  Halka<std::shared_ptr<const T>> kayit;  // the last `kapasite` items
  std::uint64_t ilk = 0;                  // number of kayit's first item
  std::size_t gonderen = 1;
  std::size_t abone = 0;
  BekleyenListesi bekleyen;
  std::condition_variable cv;
  int bloklu = 0;

  std::uint64_t son() const { return ilk + kayit.boyut(); }

  Bekleyen* uyanacaklar_(std::condition_variable*& c) {
    c = bloklu > 0 ? &cv : nullptr;
    return bekleyen.hepsini_al();
  }
};

template <class T>
class AboneDurumu final : public GeriAlan<T> {
 public:
  AboneDurumu(std::shared_ptr<YayinDurumu<T>> y, std::uint64_t s) : yayin(std::move(y)), sira(s) {}

  std::shared_ptr<YayinDurumu<T>> yayin;
  std::uint64_t sira;  // next item to read; guarded by yayin->kilit

  bool alinabilir() const { return sira != yayin->son() || yayin->gonderen == 0; }

  // Under the lock.
  Alinan<T> al_(std::unique_lock<std::mutex>& k, std::shared_ptr<GeriAlan<T>> geri) {
    auto& y = *yayin;
    const std::uint64_t once = sira;
    if (sira < y.ilk) {
      sira = y.ilk;
      return AlinanYapici::gecikti<T>(y.ilk - once, std::move(geri), once);
    }
    if (sira < y.son()) {
      std::shared_ptr<const T> p = y.kayit[static_cast<std::size_t>(sira - y.ilk)];
      ++sira;
      k.unlock();  // the copy is made outside the lock
      return AlinanYapici::geldi(T(*p), std::move(geri), once);
    }
    return AlinanYapici::yap<T>(y.gonderen == 0 ? AlimDurumu::Kapali : AlimDurumu::Bos);
  }

  void geri_al(Alinan<T>& a) noexcept override {
    Bekleyen* uyan;
    std::condition_variable* cv;
    {
      std::lock_guard k(yayin->kilit);
      const std::uint64_t once = AlinanYapici::imlec(a);
      const std::uint64_t sonra =
          once + (AlinanYapici::durum(a) == AlimDurumu::Gecikti ? AlinanYapici::sayi(a) : 1);
      if (sira != sonra) return;
      sira = once;
      uyan = yayin->uyanacaklar_(cv);
    }
    uyandir(uyan, cv);
  }
};

template <class T>
asio::awaitable<Alinan<T>> aboneden_al(std::shared_ptr<AboneDurumu<T>> a) {
  for (;;) {
    {
      std::unique_lock k(a->yayin->kilit);
      auto r = a->al_(k, a);
      if (AlinanYapici::durum(r) != AlimDurumu::Bos) co_return r;
    }
    AboneDurumu<T>* p = a.get();
    co_await bekle(a->yayin, a->yayin->bekleyen, [p] { return p->alinabilir(); });
    co_await iptalse_at();
  }
}

template <class T>
asio::awaitable<void> abone_hazir(std::shared_ptr<AboneDurumu<T>> a) {
  AboneDurumu<T>* p = a.get();
  co_await bekle(a->yayin, a->yayin->bekleyen, [p] { return p->alinabilir(); });
}

}  // namespace detay

// A subscriber of a broadcast: reads every item sent after it subscribed, in
// order, through its own cursor. Move-only; make more with
// Yayinci::abone_ol.
template <class T>
class Abone {
 public:
  Abone(Abone&&) noexcept = default;
  Abone& operator=(Abone&& o) noexcept {
    if (this != &o) {
      birak_();
      a_ = std::move(o.a_);
    }
    return *this;
  }
  ~Abone() { birak_(); }

  // Geldi, Gecikti, Bos or Kapali; never blocks.
  Alinan<T> dene_al() {
    std::unique_lock k(a_->yayin->kilit);
    return a_->al_(k, nullptr);
  }
  // Blocks this thread until there is something to read: Geldi, Gecikti or
  // Kapali.
  Alinan<T> al_bloklu() {
    auto& y = *a_->yayin;
    std::unique_lock k(y.kilit);
    if (!a_->alinabilir()) {
      ++y.bloklu;
      y.cv.wait(k, [&] { return a_->alinabilir(); });
      --y.bloklu;
    }
    return a_->al_(k, nullptr);
  }
  // Suspends until there is something to read: Geldi, Gecikti or Kapali.
  // Cancellable and loss-free in a select.
  asio::awaitable<Alinan<T>> al() { return detay::aboneden_al(a_); }
  // Suspends until there is something to read; takes nothing.
  asio::awaitable<void> hazir() { return detay::abone_hazir(a_); }
  // The same wait for any completion token, as Alici::hazir(jeton).
  template <class Jeton>
  auto hazir(Jeton&& jeton) {
    auto* p = a_.get();
    return detay::bekle_jetonla(
        a_->yayin, a_->yayin->bekleyen, [p] { return p->alinabilir(); },
        std::forward<Jeton>(jeton));
  }
  // Kept items this subscriber has not read yet.
  std::uint64_t okunmamis() const {
    std::lock_guard k(a_->yayin->kilit);
    const auto& y = *a_->yayin;
    return y.son() - std::max(a_->sira, y.ilk);
  }

 private:
  template <class U>
  friend class Yayinci;
  explicit Abone(std::shared_ptr<detay::AboneDurumu<T>> a) : a_(std::move(a)) {}
  void birak_() {
    if (a_) {
      {
        std::lock_guard k(a_->yayin->kilit);
        --a_->yayin->abone;
      }
      a_.reset();
    }
  }
  std::shared_ptr<detay::AboneDurumu<T>> a_;
};

// Sending end of a broadcast. Copyable; the broadcast closes when the last
// copy is gone. Sending never waits: the oldest kept item makes room.
template <class T>
class Yayinci {
 public:
  Yayinci(const Yayinci& o) : y_(o.y_) {
    if (y_) {
      std::lock_guard k(y_->kilit);
      ++y_->gonderen;
    }
  }
  Yayinci(Yayinci&&) noexcept = default;
  Yayinci& operator=(const Yayinci& o) {
    if (this != &o) *this = Yayinci(o);
    return *this;
  }
  Yayinci& operator=(Yayinci&& o) noexcept {
    if (this != &o) {
      birak_();
      y_ = std::move(o.y_);
    }
    return *this;
  }
  ~Yayinci() { birak_(); }

  // Gitti, or Kapali when there is no subscriber (the value is dropped).
  Gonderim gonder(T deger) {
    auto p = std::make_shared<const T>(std::move(deger));
    std::shared_ptr<const T> atilan;  // released after the lock
    detay::Bekleyen* uyan;
    std::condition_variable* cv;
    {
      std::lock_guard k(y_->kilit);
      if (y_->abone == 0) return Gonderim::Kapali;
      y_->kayit.arkaya_ekle(std::move(p));
      if (y_->kayit.boyut() > y_->kapasite) {
        atilan = y_->kayit.onden_al();
        ++y_->ilk;
      }
      uyan = y_->uyanacaklar_(cv);
    }
    detay::uyandir(uyan, cv);
    return Gonderim::Gitti;
  }

  // A new subscriber that reads the items sent from now on.
  Abone<T> abone_ol() {
    std::lock_guard k(y_->kilit);
    ++y_->abone;
    return Abone<T>(std::make_shared<detay::AboneDurumu<T>>(y_, y_->son()));
  }

  std::size_t abone_sayisi() const {
    std::lock_guard k(y_->kilit);
    return y_->abone;
  }

 private:
  template <class U>
  friend std::pair<Yayinci<U>, Abone<U>> yayin(std::size_t);
  explicit Yayinci(std::shared_ptr<detay::YayinDurumu<T>> y) : y_(std::move(y)) {}
  void birak_() {
    if (!y_) return;
    detay::Bekleyen* uyan = nullptr;
    std::condition_variable* cv = nullptr;
    {
      std::lock_guard k(y_->kilit);
      if (--y_->gonderen == 0) uyan = y_->uyanacaklar_(cv);
    }
    detay::uyandir(uyan, cv);
    y_.reset();
  }
  std::shared_ptr<detay::YayinDurumu<T>> y_;
};

// A broadcast keeping the last `kapasite` items (at least 1), with its first
// subscriber.
template <class T>
std::pair<Yayinci<T>, Abone<T>> yayin(std::size_t kapasite) {
  auto y = std::make_shared<detay::YayinDurumu<T>>(std::max<std::size_t>(kapasite, 1));
  Yayinci<T> g(y);
  Abone<T> a = g.abone_ol();
  return {std::move(g), std::move(a)};
}

}  // namespace zunta::kanal
