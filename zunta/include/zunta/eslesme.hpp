// Pairing: the connection-bound proofs of identity, the six-digit pairing
// code, the per-device settings and the placement of a device's virtual
// display. The known-device store is in taninanlar.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zunta/eslesme_sabitleri.hpp"
#include "zunta/kimlik.hpp"

namespace zunta::eslesme {

// The 64-byte Ed25519 signature, by `kimlik`, of the message bound to this
// connection: signature label, `rol` (HOST_ROLU or TABLET_ROLU), separator,
// then the connection's 32-byte binding value `bag`.
std::vector<std::uint8_t> imzala(const kimlik::Kimlik& kimlik, std::span<const std::uint8_t> rol,
                                 std::span<const std::uint8_t, 32> bag);

// Whether `imza` is the signer's valid Ed25519 signature of the message built
// from `rol` and `bag` (see `imzala`). A key that is not a curve point or a
// signature that is not 64 bytes long gives false. The check is RFC 8032's
// cofactorless one: S below the group order, R compared byte for byte;
// small-order keys are not refused.
bool imza_dogru(std::span<const std::uint8_t, 32> acik, std::span<const std::uint8_t> rol,
                std::span<const std::uint8_t, 32> bag, std::span<const std::uint8_t> imza);

// The pairing code both sides show, "NNN NNN", from the host's key, the
// client's key and the binding value, in this order.
std::string eslesme_kodu(std::span<const std::uint8_t, 32> host_acik,
                         std::span<const std::uint8_t, 32> tablet_acik,
                         std::span<const std::uint8_t, 32> bag);

// Quality preset.
enum class Kalite { PilTasarrufu, Dengeli, EnIyi };
// How hard the pointer must push against the edge before it crosses.
enum class Itme { Hafif, Orta, Guclu };
// Side of the Mac's main display where the virtual display goes.
enum class Yerlesim { Sol, Sag, Ust, Alt };

// The settings the user chooses for one device. The defaults are what a newly
// paired or unknown device gets.
struct CihazAyari {
  bool ust_ornekle = false;  // draw at twice the resolution and scale down
  bool kenar_cikis = true;   // pushing over the outer edge hands input back
  Yerlesim yerlesim = Yerlesim::Sol;
  bool girdi = true;  // the device's mouse and keyboard control the Mac
  Itme itme = Itme::Orta;
  bool ctrl_komut = true;  // Ctrl/Windows keys map to Control/Command
  bool serit = true;       // information strip over the display
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cozunurluk;  // absent: automatic
  std::optional<std::uint32_t> hz;                                    // absent: automatic
  std::optional<std::uint16_t> kayma;  // slide along the edge in thousandths
  Kalite kalite = Kalite::EnIyi;
  bool pil_tasarrufu = true;  // save battery while the client's battery is low
  bool ayna = false;          // mirror the main display instead of extending
  bool pano = true;           // share the clipboard

  bool operator==(const CihazAyari&) const = default;
};

// The top-left corner of a w × h virtual display placed on side `yerlesim`
// of the W × H main display whose top-left corner is (0, 0). Without a slide
// left and right placements align the tops and above and below centre; with
// a slide (thousandths, above 1000 counts as 1000) the display moves along the
// edge, always sharing at least a sixth of the shorter edge.
std::pair<std::int32_t, std::int32_t> yer_noktasi(Yerlesim yerlesim,
                                                  std::optional<std::uint16_t> kayma,
                                                  std::int32_t w, std::int32_t h, std::int32_t W,
                                                  std::int32_t H);

}  // namespace zunta::eslesme
