// Channel kit: the one-shot. `tek_sefer` makes one that carries a single
// value from its TekGonderen to its TekAlici.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zunta/kanal/alinan.hpp"
#include "zunta/kanal/bekleme.hpp"

namespace zunta::kanal {

namespace detay {

template <class T>
class TekDurumu final : public Ortak,
                        public GeriAlan<T>,
                        public std::enable_shared_from_this<TekDurumu<T>> {
 public:
  std::optional<T> deger;
  bool gonderen = true;
  bool alici = true;
  BekleyenListesi bekleyen;
  std::condition_variable cv;
  int bloklu = 0;

  bool alinabilir() const { return deger.has_value() || !gonderen; }

  Alinan<T> al_(std::unique_lock<std::mutex>& k, bool geri_verilebilir) {
    if (!deger) {
      return AlinanYapici::yap<T>(gonderen ? AlimDurumu::Bos : AlimDurumu::Kapali);
    }
    T v = std::move(*deger);
    deger.reset();
    k.unlock();
    std::shared_ptr<GeriAlan<T>> geri;
    if (geri_verilebilir) geri = this->shared_from_this();
    return AlinanYapici::geldi(std::move(v), std::move(geri));
  }

  // Ends the sending side. With a value and a receiver still there, the
  // value moves in (Gitti); otherwise it stays in `v` (Kapali).
  Gonderim bitir(std::optional<T>& v) {
    Bekleyen* uyan = nullptr;
    std::condition_variable* c = nullptr;
    Gonderim g = Gonderim::Kapali;
    {
      std::lock_guard k(kilit);
      gonderen = false;
      if (alici) {
        if (v) {
          deger = std::move(v);
          g = Gonderim::Gitti;
        }
        c = bloklu > 0 ? &cv : nullptr;
        uyan = bekleyen.hepsini_al();
      }
    }
    uyandir(uyan, c);
    return g;
  }

  void geri_al(Alinan<T>& a) noexcept override {
    std::optional<T> atilan;
    Bekleyen* uyan = nullptr;
    std::condition_variable* c = nullptr;
    {
      std::lock_guard k(kilit);
      auto& d = AlinanYapici::deger(a);
      if (!d) return;
      if (!alici || deger) {
        atilan = std::move(d);
      } else {
        deger = std::move(d);
        c = bloklu > 0 ? &cv : nullptr;
        uyan = bekleyen.hepsini_al();
      }
    }
    uyandir(uyan, c);
  }
};

template <class T>
asio::awaitable<Alinan<T>> tekten_al(std::shared_ptr<TekDurumu<T>> d) {
  for (;;) {
    {
      std::unique_lock k(d->kilit);
      auto r = d->al_(k, true);
      if (AlinanYapici::durum(r) != AlimDurumu::Bos) co_return r;
    }
    TekDurumu<T>* p = d.get();
    co_await bekle(d, d->bekleyen, [p] { return p->alinabilir(); });
    co_await iptalse_at();
  }
}

template <class T>
asio::awaitable<void> tek_hazir(std::shared_ptr<TekDurumu<T>> d) {
  TekDurumu<T>* p = d.get();
  co_await bekle(d, d->bekleyen, [p] { return p->alinabilir(); });
}

}  // namespace detay

template <class T>
class TekAlici;

// Sending end of a one-shot: sends one value. Dropping it unsent makes the
// receiver read Kapali. Move-only.
template <class T>
class TekGonderen {
 public:
  TekGonderen(TekGonderen&&) noexcept = default;
  TekGonderen& operator=(TekGonderen&& o) noexcept {
    if (this != &o) {
      birak_();
      d_ = std::move(o.d_);
    }
    return *this;
  }
  ~TekGonderen() { birak_(); }

  // Gitti, or Kapali when the receiver is gone or a value was already sent.
  // Never blocks.
  Gonderim gonder(T deger) {
    if (!d_) return Gonderim::Kapali;
    auto d = std::move(d_);
    std::optional<T> v(std::move(deger));  // destroyed here when not taken
    return d->bitir(v);
  }
  // True once the receiver is gone (or the value was sent).
  bool kapali() const {
    if (!d_) return true;
    std::lock_guard k(d_->kilit);
    return !d_->alici;
  }

 private:
  template <class U>
  friend std::pair<TekGonderen<U>, TekAlici<U>> tek_sefer();
  explicit TekGonderen(std::shared_ptr<detay::TekDurumu<T>> d) : d_(std::move(d)) {}
  void birak_() {
    if (d_) {
      std::optional<T> yok;
      d_->bitir(yok);
      d_.reset();
    }
  }
  std::shared_ptr<detay::TekDurumu<T>> d_;
};

// Receiving end of a one-shot. Move-only; dropping it makes the sender's
// gonder fail with Kapali.
template <class T>
class TekAlici {
 public:
  TekAlici(TekAlici&&) noexcept = default;
  TekAlici& operator=(TekAlici&& o) noexcept {
    if (this != &o) {
      birak_();
      d_ = std::move(o.d_);
    }
    return *this;
  }
  ~TekAlici() { birak_(); }

  // Geldi, Bos (not sent yet) or Kapali (sender dropped, or already read).
  Alinan<T> dene_al() {
    std::unique_lock k(d_->kilit);
    return d_->al_(k, false);
  }
  // Blocks this thread: Geldi or Kapali.
  Alinan<T> al_bloklu() { return bloklu_<std::chrono::nanoseconds>(nullptr); }
  // As above, Bos after `en_cok`.
  Alinan<T> al_bloklu(std::chrono::nanoseconds en_cok) { return bloklu_(&en_cok); }
  // Suspends: Geldi or Kapali. Cancellable and loss-free in a select.
  asio::awaitable<Alinan<T>> al() { return detay::tekten_al(d_); }
  // Suspends until the value is there or the sender is gone; takes nothing.
  asio::awaitable<void> hazir() { return detay::tek_hazir(d_); }

 private:
  template <class U>
  friend std::pair<TekGonderen<U>, TekAlici<U>> tek_sefer();
  explicit TekAlici(std::shared_ptr<detay::TekDurumu<T>> d) : d_(std::move(d)) {}
  template <class Sure>
  Alinan<T> bloklu_(const Sure* en_cok) {
    std::unique_lock k(d_->kilit);
    if (!d_->alinabilir()) {
      ++d_->bloklu;
      if (en_cok) {
        d_->cv.wait_for(k, *en_cok, [&] { return d_->alinabilir(); });
      } else {
        d_->cv.wait(k, [&] { return d_->alinabilir(); });
      }
      --d_->bloklu;
    }
    return d_->al_(k, false);
  }
  void birak_() {
    if (!d_) return;
    std::optional<T> atilan;
    {
      std::lock_guard k(d_->kilit);
      d_->alici = false;
      atilan = std::move(d_->deger);
      d_->deger.reset();
    }
    d_.reset();
  }
  std::shared_ptr<detay::TekDurumu<T>> d_;
};

template <class T>
std::pair<TekGonderen<T>, TekAlici<T>> tek_sefer() {
  auto d = std::make_shared<detay::TekDurumu<T>>();
  return {TekGonderen<T>(d), TekAlici<T>(d)};
}

}  // namespace zunta::kanal
