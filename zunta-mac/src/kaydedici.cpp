// The event recorder.
#include "zunta-mac/kaydedici.hpp"

namespace zunta_mac::benzetim {

// Keeps sent events in a bounded queue that drops the oldest first, and tracks the cursor from
// mouse events or from explicit setting. Every method takes the same mutex, so senders and readers
// may be on different threads. A capacity of zero is raised to one.
Kaydedici::Kaydedici(std::size_t kapasite, katman::Nokta imlec)
    : kapasite_(kapasite == 0 ? 1 : kapasite), imlec_(imlec) {}

void Kaydedici::gonder(const katman::Olay& olay) {
  std::lock_guard kilit(mutex_);
  if (const auto* fare = std::get_if<katman::FareOlayi>(&olay)) imlec_ = fare->konum;
  // At capacity the oldest event is removed before the new one is added. With capacity 2 and
  // events A, B, C, the queue holds B and C.
  if (olaylar_.size() == kapasite_) olaylar_.pop_front();
  olaylar_.push_back(olay);
}

std::optional<katman::Nokta> Kaydedici::imlec() {
  std::lock_guard kilit(mutex_);
  // While the cursor is marked unreadable, reads give nothing, but mouse events still update the
  // stored position underneath.
  if (okunamaz_) return std::nullopt;
  return imlec_;
}

std::vector<katman::Olay> Kaydedici::olaylar() {
  std::lock_guard kilit(mutex_);
  return {olaylar_.begin(), olaylar_.end()};
}

std::vector<katman::FareOlayi> Kaydedici::fare_olaylari() {
  std::lock_guard kilit(mutex_);
  std::vector<katman::FareOlayi> liste;
  for (const auto& o : olaylar_) {
    if (const auto* fare = std::get_if<katman::FareOlayi>(&o)) liste.push_back(*fare);
  }
  return liste;
}

void Kaydedici::temizle() {
  std::lock_guard kilit(mutex_);
  olaylar_.clear();
}

void Kaydedici::imlec_ayarla(katman::Nokta konum) {
  std::lock_guard kilit(mutex_);
  imlec_ = konum;
}

void Kaydedici::imlec_okunamaz(bool okunamaz) {
  std::lock_guard kilit(mutex_);
  okunamaz_ = okunamaz;
}

}  // namespace zunta_mac::benzetim
