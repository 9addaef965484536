// A scripted updater for the update state's tests: each step answers what
// the test put in, records what it was given, and may run a hook while it
// "downloads".
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marlu_host/guncelleme.hpp"

namespace test {

class SahteGuncelleyici : public guncelleme::Guncelleyici {
 public:
  ortak::Sonuc<std::optional<guncelleme::Yayin>> denetim{std::optional<guncelleme::Yayin>()};
  std::vector<std::size_t> parcalar;
  std::optional<std::uint64_t> toplam;
  std::optional<std::string> indirme_hatasi;
  std::optional<std::string> kurulum_hatasi;
  // Runs after the chunks, before the download's result.
  std::function<void()> indirirken;

  std::atomic<int> denetleme{0}, indirme{0}, yeniden{0};
  std::vector<guncelleme::Yayin> kurulan;
  std::vector<std::uint8_t> kurulan_paket;

  ortak::Sonuc<std::optional<guncelleme::Yayin>> denetle() override {
    ++denetleme;
    return denetim;
  }
  ortak::Sonuc<std::vector<std::uint8_t>> indir(const guncelleme::Yayin&,
                                                const guncelleme::ParcaGozlemcisi& g) override {
    ++indirme;
    std::vector<std::uint8_t> paket;
    for (auto p : parcalar) {
      paket.insert(paket.end(), p, static_cast<std::uint8_t>(paket.size()));
      g(p, toplam);
    }
    if (indirirken) indirirken();
    if (indirme_hatasi) return ortak::hata(*indirme_hatasi);
    return paket;
  }
  ortak::Sonuc<void> kur(const guncelleme::Yayin& y, std::span<const std::uint8_t> p) override {
    if (kurulum_hatasi) return ortak::hata(*kurulum_hatasi);
    kurulan.push_back(y);
    kurulan_paket.assign(p.begin(), p.end());
    return ortak::basarili();
  }
  void yeniden_baslat() override { ++yeniden; }
};

// The obtain step for a fake, counting its calls.
inline guncelleme::GuncelleyiciEdin edin(std::shared_ptr<SahteGuncelleyici> g,
                                         std::shared_ptr<std::atomic<int>> sayac = nullptr) {
  return [g, sayac]() -> ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> {
    if (sayac) ++*sayac;
    return std::shared_ptr<guncelleme::Guncelleyici>(g);
  };
}

}  // namespace test
