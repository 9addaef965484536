// Two decisions of the start-up step: which window opens first, and what
// the last seen version (`son_surum`) asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marlu_host/host.hpp"

namespace kabuk::kurulum {

// The first window's label, first matching rule: some argument is exactly
// "--cihaz-ekle" → "cihaz-ekle"; some argument is exactly "--ayarlar" →
// "ayarlar"; no device is known yet → "ayarlar"; else none. The arguments
// are the whole command line, the program path included, compared whole and
// case-sensitively.
std::optional<std::string_view> ilk_pencere(const std::vector<std::string>& argumanlar,
                                            bool bilinen_cihaz_yok);

enum class SurumNotu {
  Kaydet,  // first start: set `son_surum` to the running version and write
           // the settings (a write error is ignored); no window
  Yok,     // this version's notes were seen: nothing
  Goster,  // another version: open the release notes; write nothing (the
           // page marks them seen)
};
SurumNotu surum_notu(std::string_view son_surum, std::string_view calisan = host::SURUM);

}  // namespace kabuk::kurulum
