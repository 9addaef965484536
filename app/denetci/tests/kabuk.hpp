// The test shell: what the application shell gives the controller's start,
// reduced to what the tests look at. Its status push really builds the
// status record with `Host::durum`, on another thread under a watchdog: the
// push takes every controller lock, so a push made while the caller holds
// one would never finish, and the watchdog reports it instead of hanging.
// It counts the pushes and the add-device window's openings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "marlu_host/host.hpp"

namespace test {

class Kabuk {
 public:
  explicit Kabuk(std::shared_ptr<host::Host> h,
                 std::chrono::milliseconds bekci = std::chrono::seconds(10))
      : host_(std::move(h)), bekci_(bekci) {}

  // The callbacks `Host::baslat` takes.
  std::function<void()> durum_degisti() {
    return [this] { guncelle(); };
  }
  std::function<void()> cihaz_ekle() {
    return [this] {
      std::lock_guard k(kilit_);
      ++cihaz_ekle_;
    };
  }

  // The status push: the record built and kept, the push counted.
  void guncelle() {
    auto h = host_;
    auto f = std::async(std::launch::async, [h] { return h->durum(false); });
    if (f.wait_for(bekci_) != std::future_status::ready) {
      ADD_FAILURE() << "durum bildirimi bitmedi: çağıran bir denetçi kilidi tutuyor";
      std::abort();
    }
    auto d = f.get();
    std::lock_guard k(kilit_);
    son_ = std::move(d);
    ++itme_;
  }

  int itme() const {
    std::lock_guard k(kilit_);
    return itme_;
  }
  int cihaz_ekle_sayisi() const {
    std::lock_guard k(kilit_);
    return cihaz_ekle_;
  }
  // The record of the last push.
  std::optional<host::Durum> son() const {
    std::lock_guard k(kilit_);
    return son_;
  }

 private:
  std::shared_ptr<host::Host> host_;
  std::chrono::milliseconds bekci_;
  mutable std::mutex kilit_;
  int itme_ = 0;
  int cihaz_ekle_ = 0;
  std::optional<host::Durum> son_;
};

}  // namespace test
