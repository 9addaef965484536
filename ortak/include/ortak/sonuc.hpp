// Sonuc<T>: the result of a fallible operation — a value, or one error text.
//
// The program's own messages are Turkish; a lower error is passed on as it
// stands or embedded in a message of ours. Exceptions from libraries are
// caught at the boundary and turned into a Hata.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ortak {

// One error: the text shown to the user or sent to the peer.
struct Hata {
  std::string mesaj;
};

inline Hata hata(std::string mesaj) {
  return Hata{std::move(mesaj)};
}

template <class T>
class [[nodiscard]] Sonuc {
 public:
  Sonuc(T deger) : durum_(std::in_place_index<0>, std::move(deger)) {}
  Sonuc(Hata h) : durum_(std::in_place_index<1>, std::move(h)) {}

  bool tamam() const { return durum_.index() == 0; }
  explicit operator bool() const { return tamam(); }

  T& deger() & {
    assert(tamam());
    return std::get<0>(durum_);
  }
  const T& deger() const& {
    assert(tamam());
    return std::get<0>(durum_);
  }
  T&& deger() && {
    assert(tamam());
    return std::get<0>(std::move(durum_));
  }
  T& operator*() & { return deger(); }
  const T& operator*() const& { return deger(); }
  T&& operator*() && { return std::move(*this).deger(); }
  T* operator->() { return &deger(); }
  const T* operator->() const { return &deger(); }

  // The error text; only for a failed result.
  const std::string& hata() const {
    assert(!tamam());
    return std::get<1>(durum_).mesaj;
  }
  // The error itself, to pass it on unchanged.
  Hata hatasi() const { return std::get<1>(durum_); }

 private:
  std::variant<T, Hata> durum_;
};

template <>
class [[nodiscard]] Sonuc<void> {
 public:
  Sonuc() = default;
  Sonuc(Hata h) : hata_(std::move(h.mesaj)), basarisiz_(true) {}

  bool tamam() const { return !basarisiz_; }
  explicit operator bool() const { return tamam(); }
  const std::string& hata() const {
    assert(basarisiz_);
    return hata_;
  }
  Hata hatasi() const { return Hata{hata_}; }

 private:
  std::string hata_;
  bool basarisiz_ = false;
};

// A successful Sonuc<void>.
inline Sonuc<void> basarili() {
  return {};
}

}  // namespace ortak
