// The update state that the status record shows, and its holder in the
// controller. The check and the installation work on this state.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zunta/oturum.hpp"

namespace guncelleme {

// What the user interface shows of updates; every member absent at start.
struct GuncellemeDurumu {
  std::optional<std::string> surum;         // version of the newer release
  std::optional<std::string> notlar;        // its release notes
  std::optional<std::uint16_t> iniyor;      // download progress, thousandths
  std::optional<std::string> hata;          // the last failed check or installation
  std::optional<std::uint64_t> denetlendi;  // end of the last check, epoch ms
  bool operator==(const GuncellemeDurumu&) const = default;
};

// The five members in order, an absent one as null; dump() is the compact
// form of the status record.
nlohmann::ordered_json json(const GuncellemeDurumu& durum);

// The controller's update state, behind its own lock.
struct Guncelleme {
  zunta::oturum::Kilitli<GuncellemeDurumu> durum;
};

}  // namespace guncelleme
