// The factory of the platform layer, and the real clock.
#include "zunta-mac/katman.hpp"

#include <thread>

#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yazilim.hpp"

namespace zunta_mac::katman {

// Supplies the real steady clock and builds the platform layer. One simulated display object
// serves as both the display and the virtual-display provider, with an event recorder, synthetic
// capture over those same displays and a software encoder. The default layer is built once and
// shared afterwards.
std::chrono::steady_clock::time_point GercekSaat::simdi() {
  return std::chrono::steady_clock::now();
}

void GercekSaat::uyu(std::chrono::nanoseconds sure) {
  // A zero or negative duration returns at once without sleeping.
  if (sure > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(sure);
}

Katman benzetim_katmani(std::shared_ptr<benzetim::BenzetimEkrani> ekranlar) {
  Katman k;
  k.ekran = ekranlar;
  k.sanal = ekranlar;
  k.olay = std::make_shared<benzetim::Kaydedici>();
  k.saat = std::make_shared<GercekSaat>();
  k.yakalama = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
  k.kodlama = std::make_shared<benzetim::YazilimKodlama>();
  return k;
}

// As a function-local static, this is built on the first call, and every later call returns that
// same object.
const Katman& varsayilan() {
  static const Katman katman = benzetim_katmani(std::make_shared<benzetim::BenzetimEkrani>(
      benzetim::varsayilan_dosya(), benzetim::AnaEkran{}));
  return katman;
}

}  // namespace zunta_mac::katman
