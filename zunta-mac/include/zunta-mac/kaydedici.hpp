// The event recorder: the Linux stand-in for posting input events. It keeps
// the events posted (the newest `kapasite` of them) and a pointer that
// follows every posted mouse event, as the system's cursor would.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "zunta-mac/katman.hpp"

namespace zunta_mac::benzetim {

class Kaydedici final : public katman::OlayGonderici {
 public:
  explicit Kaydedici(std::size_t kapasite = 4096, katman::Nokta imlec = {});

  void gonder(const katman::Olay& olay) override;
  std::optional<katman::Nokta> imlec() override;

  // For tests.
  std::vector<katman::Olay> olaylar();
  std::vector<katman::FareOlayi> fare_olaylari();
  void temizle();
  void imlec_ayarla(katman::Nokta konum);
  // While set, the pointer cannot be read.
  void imlec_okunamaz(bool okunamaz);

 private:
  std::mutex mutex_;
  std::size_t kapasite_;
  std::deque<katman::Olay> olaylar_;
  katman::Nokta imlec_;
  bool okunamaz_ = false;
};

}  // namespace zunta_mac::benzetim
