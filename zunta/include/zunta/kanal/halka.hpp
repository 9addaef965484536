// Channel kit: the growing ring buffer that holds a queue's items and a
// broadcast's kept items.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace zunta::kanal {

namespace detay {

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

}  // namespace detay

}  // namespace zunta::kanal
