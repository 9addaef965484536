// Channel kit: the queue. `sinirli` / `sinirsiz` make one with copyable
// sending (Gonderen) and receiving (Alici) ends.
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zunta/kanal/alinan.hpp"
#include "zunta/kanal/bekleme.hpp"
#include "zunta/kanal/halka.hpp"

namespace zunta::kanal {

namespace detay {

template <class T>
class KuyrukDurumu final : public Ortak,
                           public GeriAlan<T>,
                           public std::enable_shared_from_this<KuyrukDurumu<T>> {
 public:
  explicit KuyrukDurumu(std::size_t kap) : kapasite(kap), ogeler(kap ? kap + 1 : 8) {}

  const std::size_t kapasite;  // 0: unbounded
  Halka<T> ogeler;
  std::size_t gonderen = 1;
  std::size_t alici = 1;
  BekleyenListesi bekleyen_alici;
  BekleyenListesi bekleyen_gonderen;
  std::condition_variable alici_cv;
  std::condition_variable gonderen_cv;
  int bloklu_alici = 0;
  int bloklu_gonderen = 0;

  bool yer_var() const { return kapasite == 0 || ogeler.boyut() < kapasite; }
  bool alinabilir() const { return !ogeler.bos() || gonderen == 0; }
  bool gonderilebilir() const { return alici == 0 || yer_var(); }

  // Under the lock: queues `deger` and returns what to wake.
  Bekleyen* koy_(T& deger, std::condition_variable*& cv) {
    ogeler.arkaya_ekle(std::move(deger));
    cv = bloklu_alici > 0 ? &alici_cv : nullptr;
    return bekleyen_alici.hepsini_al();
  }

  Gonderim dene_gonder(T& deger) {
    Bekleyen* uyan;
    std::condition_variable* cv;
    {
      std::lock_guard k(kilit);
      if (alici == 0) return Gonderim::Kapali;
      if (!yer_var()) return Gonderim::Dolu;
      uyan = koy_(deger, cv);
    }
    uyandir(uyan, cv);
    return Gonderim::Gitti;
  }

  Gonderim gonder_bloklu(T& deger) {
    std::unique_lock k(kilit);
    if (!gonderilebilir()) {
      ++bloklu_gonderen;
      gonderen_cv.wait(k, [&] { return gonderilebilir(); });
      --bloklu_gonderen;
    }
    if (alici == 0) return Gonderim::Kapali;
    std::condition_variable* cv;
    Bekleyen* uyan = koy_(deger, cv);
    k.unlock();
    uyandir(uyan, cv);
    return Gonderim::Gitti;
  }

  // Under the lock: the next result, or Bos.
  Alinan<T> al_(std::unique_lock<std::mutex>& k, bool geri_verilebilir) {
    if (ogeler.bos()) {
      return AlinanYapici::yap<T>(gonderen == 0 ? AlimDurumu::Kapali : AlimDurumu::Bos);
    }
    T v = ogeler.onden_al();
    Bekleyen* uyan = nullptr;
    std::condition_variable* cv = nullptr;
    if (kapasite != 0) {
      uyan = bekleyen_gonderen.hepsini_al();
      if (bloklu_gonderen > 0) cv = &gonderen_cv;
    }
    k.unlock();
    uyandir(uyan, cv);
    std::shared_ptr<GeriAlan<T>> geri;
    if (geri_verilebilir) geri = this->shared_from_this();
    return AlinanYapici::geldi(std::move(v), std::move(geri));
  }

  Alinan<T> dene_al(bool geri_verilebilir) {
    std::unique_lock k(kilit);
    return al_(k, geri_verilebilir);
  }

  template <class Sure>
  Alinan<T> al_bloklu(const Sure* en_cok) {
    std::unique_lock k(kilit);
    if (!alinabilir()) {
      ++bloklu_alici;
      if (en_cok) {
        alici_cv.wait_for(k, *en_cok, [&] { return alinabilir(); });
      } else {
        alici_cv.wait(k, [&] { return alinabilir(); });
      }
      --bloklu_alici;
    }
    return al_(k, false);
  }

  void geri_al(Alinan<T>& a) noexcept override {
    std::optional<T> atilan;
    Bekleyen* uyan = nullptr;
    std::condition_variable* cv = nullptr;
    {
      std::lock_guard k(kilit);
      auto& d = AlinanYapici::deger(a);
      if (!d) return;
      if (alici == 0) {
        atilan = std::move(d);
      } else {
        ogeler.one_ekle(std::move(*d));
        uyan = bekleyen_alici.hepsini_al();
        if (bloklu_alici > 0) cv = &alici_cv;
      }
    }
    uyandir(uyan, cv);
  }

  void gonderen_ekle() {
    std::lock_guard k(kilit);
    ++gonderen;
  }
  void gonderen_birak() {
    Bekleyen* uyan = nullptr;
    std::condition_variable* cv = nullptr;
    {
      std::lock_guard k(kilit);
      if (--gonderen == 0) {
        uyan = bekleyen_alici.hepsini_al();
        if (bloklu_alici > 0) cv = &alici_cv;
      }
    }
    uyandir(uyan, cv);
  }
  void alici_ekle() {
    std::lock_guard k(kilit);
    ++alici;
  }
  void alici_birak() {
    Halka<T> atilan;  // destroyed after the lock is released
    Bekleyen* uyan = nullptr;
    std::condition_variable* cv = nullptr;
    {
      std::lock_guard k(kilit);
      if (--alici == 0) {
        std::swap(atilan, ogeler);
        uyan = bekleyen_gonderen.hepsini_al();
        if (bloklu_gonderen > 0) cv = &gonderen_cv;
      }
    }
    uyandir(uyan, cv);
  }
};

template <class T>
asio::awaitable<Alinan<T>> kuyruktan_al(std::shared_ptr<KuyrukDurumu<T>> d) {
  for (;;) {
    auto a = d->dene_al(true);
    if (AlinanYapici::durum(a) != AlimDurumu::Bos) co_return a;
    KuyrukDurumu<T>* p = d.get();
    co_await bekle(d, d->bekleyen_alici, [p] { return p->alinabilir(); });
    co_await iptalse_at();
  }
}

template <class T>
asio::awaitable<Gonderim> kuyruga_gonder(std::shared_ptr<KuyrukDurumu<T>> d, T deger) {
  for (;;) {
    const Gonderim g = d->dene_gonder(deger);
    if (g != Gonderim::Dolu) co_return g;
    KuyrukDurumu<T>* p = d.get();
    co_await bekle(d, d->bekleyen_gonderen, [p] { return p->gonderilebilir(); });
    co_await iptalse_at();
  }
}

template <class T>
asio::awaitable<void> kuyruk_hazir(std::shared_ptr<KuyrukDurumu<T>> d) {
  KuyrukDurumu<T>* p = d.get();
  co_await bekle(d, d->bekleyen_alici, [p] { return p->alinabilir(); });
}

}  // namespace detay

template <class T>
class Alici;

// Sending end of a queue. Copy it to add a sender; the queue closes for its
// receivers when the last copy is gone.
template <class T>
class Gonderen {
 public:
  Gonderen(const Gonderen& o) : d_(o.d_) {
    if (d_) d_->gonderen_ekle();
  }
  Gonderen(Gonderen&& o) noexcept = default;
  Gonderen& operator=(const Gonderen& o) {
    if (this != &o) *this = Gonderen(o);
    return *this;
  }
  Gonderen& operator=(Gonderen&& o) noexcept {
    if (this != &o) {
      birak_();
      d_ = std::move(o.d_);
    }
    return *this;
  }
  ~Gonderen() { birak_(); }

  // Never blocks. Moves from `deger` only when the result is Gitti.
  Gonderim dene_gonder(T&& deger) { return d_->dene_gonder(deger); }
  // Blocks this thread while the queue is full. Gitti or Kapali.
  Gonderim gonder_bloklu(T deger) { return d_->gonder_bloklu(deger); }
  // Waits (suspends) while the queue is full. Gitti or Kapali; cancellable:
  // a cancelled send has not queued the value.
  asio::awaitable<Gonderim> gonder(T deger) { return detay::kuyruga_gonder(d_, std::move(deger)); }
  // True once no receiver is left.
  bool kapali() const {
    std::lock_guard k(d_->kilit);
    return d_->alici == 0;
  }

 private:
  template <class U>
  friend std::pair<Gonderen<U>, Alici<U>> kuyruk_(std::size_t);
  explicit Gonderen(std::shared_ptr<detay::KuyrukDurumu<T>> d) : d_(std::move(d)) {}
  void birak_() {
    if (d_) {
      d_->gonderen_birak();
      d_.reset();
    }
  }
  std::shared_ptr<detay::KuyrukDurumu<T>> d_;
};

// Receiving end of a queue. Copies share the items (each goes to one of
// them); the queue closes for its senders when the last copy is gone.
template <class T>
class Alici {
 public:
  Alici(const Alici& o) : d_(o.d_) {
    if (d_) d_->alici_ekle();
  }
  Alici(Alici&& o) noexcept = default;
  Alici& operator=(const Alici& o) {
    if (this != &o) *this = Alici(o);
    return *this;
  }
  Alici& operator=(Alici&& o) noexcept {
    if (this != &o) {
      birak_();
      d_ = std::move(o.d_);
    }
    return *this;
  }
  ~Alici() { birak_(); }

  // Never blocks: Geldi, Bos or Kapali.
  Alinan<T> dene_al() { return d_->dene_al(false); }
  // Blocks this thread until an item comes (Geldi) or the queue is closed
  // and empty (Kapali).
  Alinan<T> al_bloklu() { return d_->template al_bloklu<std::chrono::nanoseconds>(nullptr); }
  // As above, but gives up after `en_cok` with Bos.
  Alinan<T> al_bloklu(std::chrono::nanoseconds en_cok) { return d_->al_bloklu(&en_cok); }
  // Suspends until an item comes (Geldi) or the queue is closed and empty
  // (Kapali). Cancellable and loss-free in a select (see zunta/kanal.hpp).
  asio::awaitable<Alinan<T>> al() { return detay::kuyruktan_al(d_); }
  // Suspends until an item is there or the queue is closed; takes nothing.
  asio::awaitable<void> hazir() { return detay::kuyruk_hazir(d_); }
  // The same wait for any completion token (signature void(std::error_code)):
  // a cancelled wait completes with operation_aborted instead of throwing.
  template <class Jeton>
  auto hazir(Jeton&& jeton) {
    auto* p = d_.get();
    return detay::bekle_jetonla(
        d_, d_->bekleyen_alici, [p] { return p->alinabilir(); }, std::forward<Jeton>(jeton));
  }

  std::size_t uzunluk() const {
    std::lock_guard k(d_->kilit);
    return d_->ogeler.boyut();
  }
  // Senders (threads and coroutines) waiting for room; for tests.
  std::size_t bekleyen_gonderen() const {
    std::lock_guard k(d_->kilit);
    return static_cast<std::size_t>(d_->bloklu_gonderen) + d_->bekleyen_gonderen.sayi();
  }
  // Receivers (threads and coroutines) waiting for an item; for tests.
  std::size_t bekleyen_alici() const {
    std::lock_guard k(d_->kilit);
    return static_cast<std::size_t>(d_->bloklu_alici) + d_->bekleyen_alici.sayi();
  }

 private:
  template <class U>
  friend std::pair<Gonderen<U>, Alici<U>> kuyruk_(std::size_t);
  explicit Alici(std::shared_ptr<detay::KuyrukDurumu<T>> d) : d_(std::move(d)) {}
  void birak_() {
    if (d_) {
      d_->alici_birak();
      d_.reset();
    }
  }
  std::shared_ptr<detay::KuyrukDurumu<T>> d_;
};

template <class T>
std::pair<Gonderen<T>, Alici<T>> kuyruk_(std::size_t kapasite) {
  auto d = std::make_shared<detay::KuyrukDurumu<T>>(kapasite);
  return {Gonderen<T>(d), Alici<T>(d)};
}

// A queue that holds at most `kapasite` items (at least 1); senders wait
// while it is full.
template <class T>
std::pair<Gonderen<T>, Alici<T>> sinirli(std::size_t kapasite) {
  return kuyruk_<T>(std::max<std::size_t>(kapasite, 1));
}

// A queue without a limit; sending never waits.
template <class T>
std::pair<Gonderen<T>, Alici<T>> sinirsiz() {
  return kuyruk_<T>(0);
}

}  // namespace zunta::kanal
