// Channel kit: the queues, broadcast, one-shot and notification that connect
// the engine's coroutines and its plain threads.
//
//   sinirli<T>(n) / sinirsiz<T>()  queue with copyable sending (Gonderen) and
//                                  receiving (Alici) ends; many senders, many
//                                  receivers, items in order
//   yayin<T>(n)                    broadcast (Yayinci / Abone): every subscriber
//                                  sees every item through its own cursor;
//                                  the last n items are kept
//   tek_sefer<T>()                 one-shot (TekGonderen / TekAlici): one value
//   Bildirim                       sticky notification
//
// Closing
// - A queue closes for its receivers when the last Gonderen is gone: what is
//   queued is still received, then every receive reads Kapali.
// - A queue closes for its senders when the last Alici is gone: every waiting
//   sender (thread or coroutine) wakes with Gonderim::Kapali, later sends
//   fail the same way, and the queued items are destroyed at once.
// - A broadcast closes when the last Yayinci is gone (after the subscribers
//   have read what is kept). A subscriber that fell more than n items behind
//   reads Gecikti once, with the number it missed, and then continues from the
//   oldest kept item.
// - A one-shot whose TekGonderen is dropped without sending reads Kapali.
//
// Threading
// - Every handle may be used from any thread. One handle object is not
//   synchronised itself: give each thread or task its own copy.
// - `*_bloklu` calls block the calling thread on a condition variable. Use
//   them on plain threads (the frame pump), never on an io_context thread.
// - The coroutine calls (`asio::awaitable`) complete on the waiting
//   coroutine's executor: the party that makes a wait ready only posts the
//   completion there, after it has released the channel's lock. No completion,
//   callback or item destructor ever runs while a channel's lock is held.
// - A coroutine waiting here keeps its executor's outstanding work up, like an
//   asio operation. When its io_context is destroyed while it waits, the wait
//   is taken out of the channel and the coroutine destroyed without resuming,
//   as with asio's own operations.
//
// Cancellation and select
// - Every coroutine wait takes asio per-operation cancellation, so several
//   sources can be raced with asio::experimental::awaitable_operators:
//     auto r = co_await (kare.al() || kontrol.al() || zaman.async_wait(...) ||
//                        komut.al() || kapandi.hazir());
//   A cancelled wait throws asio::system_error(operation_aborted), as asio's
//   own operations do, and has taken nothing.
// - A receive that did take an item but whose result the select threw away
//   (two sources ready at once) gives the item back: an Alinan that nobody
//   looked at puts its item back at the front of its queue (or its subscriber
//   cursor back) when destroyed. So no item is lost in a select, on any
//   executor. A queue may briefly hold more than its capacity that way.
// - `hazir()` waits for readiness only and never takes anything; with
//   `dene_al()` / `Bildirim::dene()` after the select it is the other
//   loss-free way to select (the one to use for a Bildirim).
// - `hazir(jeton)` takes any completion token, e.g. a handler bound to an
//   executor and a cancellation slot: a loop can keep one readiness wait per
//   source armed, each of them waking it, and cancel them when it ends,
//   without a select and without exceptions.
// - Run a select on a strand (or a one-thread io_context): the awaitable
//   operators keep their own cancellation state, which is not thread-safe.
// - A closed source answers at once, every round; leave the loop (or stop
//   selecting on it) once it has read Kapali, or it starves the others.
#pragma once

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/system_executor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace zunta::kanal {

// Outcome of a send.
enum class Gonderim : std::uint8_t {
  Gitti,   // queued (or handed over)
  Dolu,    // only from dene_gonder: no room now; the value was not taken
  Kapali,  // nobody receives any more; the value was dropped (dene_gonder: not taken)
};

// Outcome of a receive.
enum class AlimDurumu : std::uint8_t {
  Bos,      // nothing there now (only from dene_al and timed waits)
  Geldi,    // an item
  Kapali,   // nothing will come any more
  Gecikti,  // broadcast: items were missed, kacirilan() says how many
};

template <class T>
class Alinan;

namespace detay {

struct AlinanYapici;

// Takes back an item that a select received but threw away.
template <class T>
class GeriAlan {
 public:
  virtual void geri_al(Alinan<T>& a) noexcept = 0;

 protected:
  ~GeriAlan() = default;
};

}  // namespace detay

// The result of a receive: an item, or why there is none. Move-only.
//
// Looking at it in any way (durum, bool, *, ->) delivers it. One that came
// from a coroutine `al()` and was destroyed unread (a select's losing branch)
// hands its item back to the channel; so does one thrown away unread on
// purpose (`(void)co_await rx.al()`): look at it to drop an item.
template <class T>
class [[nodiscard]] Alinan {
 public:
  Alinan() = default;
  Alinan(Alinan&& o) noexcept
      : durum_(o.durum_),
        deger_(std::move(o.deger_)),
        sayi_(o.sayi_),
        imlec_(o.imlec_),
        geri_(std::move(o.geri_)) {
    o.durum_ = AlimDurumu::Bos;
    o.deger_.reset();
  }
  Alinan& operator=(Alinan&& o) noexcept {
    if (this != &o) {
      geri_ver_();
      durum_ = o.durum_;
      deger_ = std::move(o.deger_);
      sayi_ = o.sayi_;
      imlec_ = o.imlec_;
      geri_ = std::move(o.geri_);
      o.durum_ = AlimDurumu::Bos;
      o.deger_.reset();
    }
    return *this;
  }
  ~Alinan() { geri_ver_(); }

  AlimDurumu durum() const {
    teslim_();
    return durum_;
  }
  // True when an item came.
  explicit operator bool() const { return durum() == AlimDurumu::Geldi; }
  bool kapali() const { return durum() == AlimDurumu::Kapali; }
  bool gecikti() const { return durum() == AlimDurumu::Gecikti; }
  // For Gecikti: how many items this subscriber missed.
  std::uint64_t kacirilan() const {
    teslim_();
    return durum_ == AlimDurumu::Gecikti ? sayi_ : 0;
  }

  // The item; only when one came.
  T& operator*() & {
    teslim_();
    assert(deger_);
    return *deger_;
  }
  T&& operator*() && {
    teslim_();
    assert(deger_);
    return std::move(*deger_);
  }
  T* operator->() {
    teslim_();
    assert(deger_);
    return &*deger_;
  }

 private:
  friend struct detay::AlinanYapici;

  void teslim_() const { geri_.reset(); }
  void geri_ver_() noexcept {
    if (geri_) {
      auto g = std::move(geri_);
      g->geri_al(*this);
    }
  }

  AlimDurumu durum_ = AlimDurumu::Bos;
  std::optional<T> deger_;
  std::uint64_t sayi_ = 0;   // Gecikti: items missed
  std::uint64_t imlec_ = 0;  // broadcast: the subscriber's cursor before this receive
  mutable std::shared_ptr<detay::GeriAlan<T>> geri_;  // set while unread
};

namespace detay {

struct AlinanYapici {
  template <class T>
  static Alinan<T> yap(AlimDurumu d) {
    Alinan<T> a;
    a.durum_ = d;
    return a;
  }
  template <class T>
  static Alinan<T> geldi(T&& deger, std::shared_ptr<GeriAlan<T>> geri, std::uint64_t imlec = 0) {
    Alinan<T> a;
    a.durum_ = AlimDurumu::Geldi;
    a.deger_.emplace(std::move(deger));
    a.imlec_ = imlec;
    a.geri_ = std::move(geri);
    return a;
  }
  template <class T>
  static Alinan<T> gecikti(std::uint64_t n, std::shared_ptr<GeriAlan<T>> geri,
                           std::uint64_t imlec) {
    Alinan<T> a;
    a.durum_ = AlimDurumu::Gecikti;
    a.sayi_ = n;
    a.imlec_ = imlec;
    a.geri_ = std::move(geri);
    return a;
  }
  // For GeriAlan implementations: the parts of an unread result.
  template <class T>
  static AlimDurumu durum(const Alinan<T>& a) {
    return a.durum_;
  }
  template <class T>
  static std::optional<T>& deger(Alinan<T>& a) {
    return a.deger_;
  }
  template <class T>
  static std::uint64_t sayi(const Alinan<T>& a) {
    return a.sayi_;
  }
  template <class T>
  static std::uint64_t imlec(const Alinan<T>& a) {
    return a.imlec_;
  }
};

class BekleyenListesi;
class BeklemeServisi;
class Ortak;

// One coroutine waiting for a condition of a channel. The list it sits in owns
// it; whoever takes it out of the list completes it, exactly once.
class Bekleyen {
 public:
  Bekleyen(std::uint64_t no, std::shared_ptr<Ortak> ortak, BekleyenListesi* liste)
      : no_(no), ortak_(std::move(ortak)), liste_(liste) {}
  virtual ~Bekleyen() = default;
  // Posts the completion to the waiter's executor and frees this node. Called
  // without any channel lock held.
  virtual void tamamla(std::error_code ec) noexcept = 0;
  // Frees this node and its completion handler without calling it (the
  // waiter's execution context is shutting down). Without any lock held.
  virtual void birak() noexcept = 0;

 protected:
  const std::uint64_t no_;        // unique in the process
  std::shared_ptr<Ortak> ortak_;  // keeps the list alive while waiting
  BekleyenListesi* const liste_;

 private:
  friend class BekleyenListesi;
  friend class BeklemeServisi;
  Bekleyen* onceki_ = nullptr;  // in liste_, under the channel's lock
  Bekleyen* sonraki_ = nullptr;
  Bekleyen* s_onceki_ = nullptr;  // in the context's registry, under its lock
  Bekleyen* s_sonraki_ = nullptr;
  bool kayitli_ = false;
};

// The waiting coroutines of one condition. Guarded by the owner's lock, except
// `tamamla`, which runs after the lock is released.
class BekleyenListesi {
 public:
  void ekle(Bekleyen* b);
  // Takes `b` out if it is still in the list under number `no`. Compares
  // addresses before looking at a node: `b` may have been freed already.
  Bekleyen* cikar(Bekleyen* b, std::uint64_t no);
  // Detaches the whole list; the result is a chain for `tamamla`.
  Bekleyen* hepsini_al();
  bool bos() const { return bas_ == nullptr; }
  std::size_t sayi() const;
  // Completes every node of a chain from `hepsini_al` or `cikar`.
  static void tamamla(Bekleyen* zincir, std::error_code ec);

 private:
  Bekleyen* bas_ = nullptr;
  Bekleyen* son_ = nullptr;
};

// A fresh number for a wait, unique in the process.
std::uint64_t yeni_no();

// Base of every channel's shared state: the lock and cancellation.
class Ortak {
 public:
  std::mutex kilit;
  // Takes the wait out of `liste` if it is still waiting and completes it
  // with operation_aborted. Any thread; takes the lock.
  void iptal_et(BekleyenListesi& liste, Bekleyen* b, std::uint64_t no) noexcept;
};

// Per execution context: the coroutines of that context waiting in some
// channel. When the context shuts down (an io_context being destroyed), their
// waits are taken out of the channels and their handlers destroyed without
// being called, as asio does with its own pending operations; a channel
// never touches a destroyed context. Its lock is never held together with a
// channel's.
class BeklemeServisi final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit BeklemeServisi(asio::execution_context& baglam);

  void kaydet(Bekleyen* b);
  // Before `b` is freed.
  void sil(Bekleyen* b);

 private:
  void shutdown() override;

  std::mutex kilit_;
  Bekleyen* bas_ = nullptr;
};

template <class Ex>
asio::execution_context& baglami(const Ex& ex) {
  if constexpr (asio::execution::is_executor<Ex>::value) {
    return asio::query(ex, asio::execution::context);
  } else {
    return ex.context();
  }
}

// Wakes a chain of coroutines and, when threads block on it, a condition
// variable. Call after releasing the lock.
inline void uyandir(Bekleyen* zincir, std::condition_variable* cv) {
  BekleyenListesi::tamamla(zincir, {});
  if (cv) cv->notify_all();
}

template <class Handler>
class CoroBekleyen final : public Bekleyen {
 public:
  CoroBekleyen(Handler h, std::uint64_t no, std::shared_ptr<Ortak> ortak, BekleyenListesi* liste)
      : Bekleyen(no, std::move(ortak), liste),
        h_(std::move(h)),
        is_(asio::prefer(asio::get_associated_executor(h_, asio::system_executor()),
                         asio::execution::outstanding_work.tracked)),
        servis_(&asio::use_service<BeklemeServisi>(baglami(is_))) {
    servis_->kaydet(this);
  }

  void tamamla(std::error_code ec) noexcept override {
    servis_->sil(this);
    auto h = std::move(h_);
    auto is = std::move(is_);
    auto ortak = std::move(ortak_);
    delete this;
    asio::post(is, [h = std::move(h), ec]() mutable { std::move(h)(ec); });
  }

  void birak() noexcept override { delete this; }

 private:
  Handler h_;
  std::decay_t<decltype(asio::prefer(
      std::declval<asio::associated_executor_t<Handler, asio::system_executor>>(),
      asio::execution::outstanding_work.tracked))>
      is_;
  BeklemeServisi* servis_;
};

struct IptalIsleyici {
  IptalIsleyici(std::shared_ptr<Ortak> o, BekleyenListesi* l, Bekleyen* b, std::uint64_t n)
      : ortak(std::move(o)), liste(l), bekleyen(b), no(n) {}
  std::shared_ptr<Ortak> ortak;
  BekleyenListesi* liste;
  Bekleyen* bekleyen;
  std::uint64_t no;
  void operator()(asio::cancellation_type t) const {
    if (t != asio::cancellation_type::none) ortak->iptal_et(*liste, bekleyen, no);
  }
};

struct BekleBaslat {
  template <class Handler, class Kosul>
  void operator()(Handler&& h, std::shared_ptr<Ortak> ortak, BekleyenListesi* liste,
                  Kosul kosul) const {
    using H = std::decay_t<Handler>;
    auto slot = asio::get_associated_cancellation_slot(h);
    const std::uint64_t no = yeni_no();
    // Registered with its context here, and the cancellation handler
    // installed, before the node is listed: so no lock is held while the slot
    // destroys its previous handler, and no two locks are ever held together.
    auto* b = new CoroBekleyen<H>(std::forward<Handler>(h), no, ortak, liste);
    if (slot.is_connected()) slot.template emplace<IptalIsleyici>(ortak, liste, b, no);
    {
      std::lock_guard k(ortak->kilit);
      if (!kosul()) {
        liste->ekle(b);
        return;
      }
    }
    b->tamamla({});
  }
};

// Waits until `kosul` (evaluated under the lock) holds; cancellable.
template <class Kosul>
asio::awaitable<void> bekle(std::shared_ptr<Ortak> ortak, BekleyenListesi& liste, Kosul kosul) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      BekleBaslat{}, asio::use_awaitable, std::move(ortak), &liste, std::move(kosul));
}

// As `bekle`, completing any asio completion token with an error code: a
// cancelled wait completes with operation_aborted and throws nothing.
template <class Jeton, class Kosul>
auto bekle_jetonla(std::shared_ptr<Ortak> ortak, BekleyenListesi& liste, Kosul kosul,
                   Jeton&& jeton) {
  return asio::async_initiate<Jeton, void(std::error_code)>(BekleBaslat{}, jeton, std::move(ortak),
                                                            &liste, std::move(kosul));
}

// Throws operation_aborted when this coroutine has been cancelled meanwhile.
asio::awaitable<void> iptalse_at();

// Ring buffer that grows when full; items in order, front and back.
template <class T>
class Halka {
 public:
  explicit Halka(std::size_t yer = 0) : yer_(yer) {}
  std::size_t boyut() const { return n_; }
  bool bos() const { return n_ == 0; }
  void arkaya_ekle(T&& v) {
    if (n_ == yer_.size()) buyut_();
    yer_[(bas_ + n_) % yer_.size()].emplace(std::move(v));
    ++n_;
  }
  void one_ekle(T&& v) {
    if (n_ == yer_.size()) buyut_();
    bas_ = (bas_ + yer_.size() - 1) % yer_.size();
    yer_[bas_].emplace(std::move(v));
    ++n_;
  }
  T onden_al() {
    assert(n_ > 0);
    T v = std::move(*yer_[bas_]);
    yer_[bas_].reset();
    bas_ = (bas_ + 1) % yer_.size();
    --n_;
    return v;
  }
  T& operator[](std::size_t i) { return *yer_[(bas_ + i) % yer_.size()]; }

 private:
  void buyut_() {
    std::vector<std::optional<T>> yeni(std::max<std::size_t>(4, yer_.size() * 2));
    for (std::size_t i = 0; i < n_; ++i) yeni[i] = std::move(yer_[(bas_ + i) % yer_.size()]);
    yer_ = std::move(yeni);
    bas_ = 0;
  }

  std::vector<std::optional<T>> yer_;
  std::size_t bas_ = 0;
  std::size_t n_ = 0;
};

// ---- queue -----------------------------------------------------------------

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
  // (Kapali). Cancellable and loss-free in a select (see the top).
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

// ---- broadcast ---------------------------------------------------------------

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

// ---- one-shot ------------------------------------------------------------------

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

// ---- sticky notification -------------------------------------------------------

namespace detay {
class BildirimDurumu;
}

// A sticky notification: `bildir` wakes the next waiter; when nobody waits,
// it is kept (once, not counted) until the next wait. Copies share it.
class Bildirim {
 public:
  Bildirim();

  // Wakes one waiter, or keeps the notification for the next one.
  void bildir();
  // Consumes a kept notification; false when there is none. Never blocks.
  bool dene();
  // Blocks this thread until notified.
  void bekle_bloklu();
  // As above; false when `en_cok` passed without a notification.
  bool bekle_bloklu(std::chrono::nanoseconds en_cok);
  // Suspends until notified and consumes the notification. Cancellable; in a
  // select use `hazir` and then `dene` instead, so that a notification that
  // comes together with another source is not consumed by the losing branch.
  asio::awaitable<void> bekle();
  // Suspends until a notification is kept; consumes nothing.
  asio::awaitable<void> hazir();

 private:
  std::shared_ptr<detay::BildirimDurumu> d_;
};

}  // namespace zunta::kanal
