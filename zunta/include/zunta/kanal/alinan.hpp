// Channel kit: the outcomes of sends and receives, and `Alinan`, the result
// of a receive that hands its item back to the channel when a select throws
// it away unread.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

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

}  // namespace detay

}  // namespace zunta::kanal
