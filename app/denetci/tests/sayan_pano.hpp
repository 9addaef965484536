// The in-memory pasteboard, counting how often its change count and its
// content were read: the clipboard tests' way to see that nothing is read
// while nobody wants the clipboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "marlu_host/pano.hpp"

namespace pano {

class SayanPano final : public BellekPanosu {
 public:
  std::int64_t sayac() override {
    ++yoklama;
    return BellekPanosu::sayac();
  }
  std::atomic<int> yoklama{0};
  std::atomic<int> okuma{0};

 protected:
  std::optional<std::string> metin_oku(std::stop_token dur) override {
    ++okuma;
    return BellekPanosu::metin_oku(std::move(dur));
  }
  std::optional<Goruntu> gorsel_oku(std::stop_token dur) override {
    ++okuma;
    return BellekPanosu::gorsel_oku(std::move(dur));
  }
};

}  // namespace pano
