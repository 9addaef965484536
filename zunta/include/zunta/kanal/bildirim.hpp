// Channel kit: the sticky notification, `Bildirim`.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace zunta::kanal {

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
