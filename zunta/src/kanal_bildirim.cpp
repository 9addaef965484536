// The sticky notification.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "zunta/kanal/bekleme.hpp"
#include "zunta/kanal/bildirim.hpp"

namespace zunta::kanal {

namespace detay {

// State behind a Bildirim: a flag that stays set until a waiter takes it, the waiting coroutines,
// and a count of blocked threads.
class BildirimDurumu final : public Ortak {
 public:
  bool izin = false;
  BekleyenListesi bekleyen;
  std::condition_variable cv;
  // Threads inside bekle_bloklu; bildir hands over the condition variable only when this is above
  // zero.
  int bloklu = 0;
};

}  // namespace detay

Bildirim::Bildirim() : d_(std::make_shared<detay::BildirimDurumu>()) {}

void Bildirim::bildir() {
  detay::Bekleyen* uyan;
  std::condition_variable* cv;
  {
    std::lock_guard k(d_->kilit);
    d_->izin = true;
    // Every waiter wakes and tries to take it; one wins, the rest wait again.
    uyan = d_->bekleyen.hepsini_al();
    cv = d_->bloklu > 0 ? &d_->cv : nullptr;
  }
  detay::uyandir(uyan, cv);
}

bool Bildirim::dene() {
  std::lock_guard k(d_->kilit);
  // True and cleared only if a notification was pending, so a second call right after returns
  // false.
  return std::exchange(d_->izin, false);
}

void Bildirim::bekle_bloklu() {
  std::unique_lock k(d_->kilit);
  ++d_->bloklu;
  d_->cv.wait(k, [&] { return d_->izin; });
  --d_->bloklu;
  d_->izin = false;
}

bool Bildirim::bekle_bloklu(std::chrono::nanoseconds en_cok) {
  std::unique_lock k(d_->kilit);
  ++d_->bloklu;
  // On timeout returns false and leaves the flag alone.
  const bool geldi = d_->cv.wait_for(k, en_cok, [&] { return d_->izin; });
  --d_->bloklu;
  if (geldi) d_->izin = false;
  return geldi;
}

namespace {

asio::awaitable<void> bildirim_hazir(std::shared_ptr<detay::BildirimDurumu> d) {
  detay::BildirimDurumu* p = d.get();
  // Waits until the flag is set but does not clear it, so hazir never consumes the notification.
  co_await detay::bekle(d, d->bekleyen, [p] { return p->izin; });
}

asio::awaitable<void> bildirim_bekle(std::shared_ptr<detay::BildirimDurumu> d) {
  for (;;) {
    {
      std::lock_guard k(d->kilit);
      // Checking and clearing under one lock lets one waiter win each notification; the rest wait
      // again.
      if (std::exchange(d->izin, false)) co_return;
    }
    co_await bildirim_hazir(d);
    // Once woken, a cancelled waiter throws operation_aborted instead of looping.
    co_await detay::iptalse_at();
  }
}

}  // namespace

asio::awaitable<void> Bildirim::bekle() {
  return bildirim_bekle(d_);
}

asio::awaitable<void> Bildirim::hazir() {
  return bildirim_hazir(d_);
}

}  // namespace zunta::kanal
