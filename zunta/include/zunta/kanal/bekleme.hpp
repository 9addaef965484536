// Channel kit: the waiting shared by every channel. A coroutine's wait is a
// node in the channel's list, completed on the coroutine's executor once the
// lock is released, cancellable per operation and taken back out when its
// execution context shuts down.
#pragma once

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
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

namespace zunta::kanal {

namespace detay {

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

}  // namespace detay

}  // namespace zunta::kanal
