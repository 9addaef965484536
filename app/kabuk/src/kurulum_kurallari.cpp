// The start-up step's first window and release-notes rules.
#include "marlu_kabuk/kurulum_kurallari.hpp"

#include <algorithm>

namespace kabuk::kurulum {

std::optional<std::string_view> ilk_pencere(const std::vector<std::string>& argumanlar,
                                            bool bilinen_cihaz_yok) {
  const auto var = [&](std::string_view s) {
    return std::find(argumanlar.begin(), argumanlar.end(), s) != argumanlar.end();
  };
  // --cihaz-ekle wins when both flags are given. With neither, an empty list of known devices
  // still opens the settings.
  if (var("--cihaz-ekle")) return "cihaz-ekle";
  if (var("--ayarlar") || bilinen_cihaz_yok) return "ayarlar";
  return std::nullopt;
}

SurumNotu surum_notu(std::string_view son_surum, std::string_view calisan) {
  // An empty last version, as on a first run, is only recorded and never shown as news.
  if (son_surum.empty()) return SurumNotu::Kaydet;
  if (son_surum == calisan) return SurumNotu::Yok;
  return SurumNotu::Goster;
}

}  // namespace kabuk::kurulum
