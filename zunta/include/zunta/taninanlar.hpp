// The known-device store: every device that has paired with the host, with
// its settings, kept in memory and mirrored whole to "taninanlar.json" in the
// data folder after every change. Also the JSON forms of `CihazAyari`.
//
// Threading: the store has no lock of its own. Its one instance is shared by
// the controller and the session engine behind one mutex, held for every call
// (the file write of a save happens inside it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::eslesme {

// The store's file name inside the data folder.
inline constexpr std::string_view TANINANLAR_DOSYASI = "taninanlar.json";

// The screen granted in a device's last session.
struct SonEkran {
  std::uint32_t genislik = 0, yukseklik = 0, hz = 0;
  bool operator==(const SonEkran&) const = default;
};

// The client's panel as it described it in its screen information.
struct Panel {
  std::uint32_t genislik = 0, yukseklik = 0, hz = 0;
  std::uint16_t dpi = 0;
  bool operator==(const Panel&) const = default;
};

// One known device.
struct Taninan {
  std::string ad;    // the name it announced when it paired
  std::string acik;  // its key as 64 lowercase hex digits; identifies the record
  CihazAyari ayar;   // base settings
  mesaj::Platform tur = mesaj::Platform::Diger;
  std::optional<SonEkran> son;
  std::optional<Panel> panel;
  // Per-network copies of the settings, by network key ("10.0.1").
  std::map<std::string, CihazAyari> yerler;

  bool operator==(const Taninan&) const = default;
};

// A device key as the store writes and compares it: 64 lowercase hex digits.
std::string anahtar_metni(std::span<const std::uint8_t, 32> acik);

// Moves the unreadable known-device file at `yol` aside as
// `kalici::kenara_al` does ("<name>.bozuk", "<name>.bozuk.1", ...), its error
// naming the device list.
ortak::Sonuc<std::filesystem::path> kenara_al(const std::filesystem::path& yol,
                                              bool yalniz_baglayarak = false);

class Taninanlar {
 public:
  // The store kept at `yol`. A missing, unreadable or malformed file gives an
  // empty list; nothing is written until the first change. A file that
  // exists but could not be read is set aside with `kenara_al` before it is
  // first overwritten.
  static Taninanlar yukle(std::filesystem::path yol);

  // Saves the list: creates the folder (0700) and replaces the file atomically.
  ortak::Sonuc<void> yaz();

  // Whether a record for the key exists.
  bool tanidik_mi(std::span<const std::uint8_t, 32> acik) const;

  // Adds the device at the end with default settings, or only renames its
  // record when it is known; then saves. The change stays in memory when the
  // save fails.
  ortak::Sonuc<void> ekle(std::string ad, std::span<const std::uint8_t, 32> acik);

  // Records the client's kind, the screen granted and its panel; saves only
  // when something changed. "cihaz tanınmıyor" for an unknown device.
  ortak::Sonuc<void> gorulme_yaz(std::span<const std::uint8_t, 32> acik, mesaj::Platform tur,
                                 SonEkran son, Panel panel);

  // The device's effective settings: its copy for the current network `yer`
  // when it has one, else its base settings; defaults for an unknown device.
  CihazAyari ayar(std::span<const std::uint8_t, 32> acik) const;

  // Replaces the settings `ayar` would return, then saves.
  ortak::Sonuc<void> ayar_yaz(std::span<const std::uint8_t, 32> acik, const CihazAyari& yeni);

  // Turns the device's copy for the current network on (a copy of its base
  // settings, an existing copy kept) or off (removed), then saves.
  // "bilgisayar bir ağa bağlı değil" without a network, checked first.
  ortak::Sonuc<void> profil(std::span<const std::uint8_t, 32> acik, bool acik_mi);

  // Removes every record of the key, then saves (also when none was there).
  ortak::Sonuc<void> unut(std::span<const std::uint8_t, 32> acik);

  std::filesystem::path yol;
  // The known devices in the order they were added.
  std::vector<Taninan> liste;
  // The key of the network the Mac is on now; set by the controller's network
  // watcher, never saved.
  std::optional<std::string> yer;

 private:
  Taninan* bul(std::span<const std::uint8_t, 32> acik);
  const Taninan* bul(std::span<const std::uint8_t, 32> acik) const;

  // The file at `yol` exists but could not be read or parsed; it is moved
  // aside before the first save overwrites it.
  bool bozuk_ = false;
};

// ---- JSON forms ----------------------------------------------------------
//
// Readers are strict: members are matched by exact key, unknown members are
// skipped, missing ones take their defaults ("ad" and "acik" are required),
// null only for the optional members, numbers must be non-negative integers
// within the member's width, an enum is its variant name or {"Name": null},
// a key repeated within one record is an error (within "yerler" the later
// value wins), and a record may also be an array of its values in key order.
// One error anywhere fails the whole document, with a Turkish message.

std::string_view ad(Kalite k);
std::string_view ad(Itme i);
std::string_view ad(Yerlesim y);

// One `CihazAyari` as a JSON object with all fourteen keys in order; dump()
// gives the compact form of the status record.
nlohmann::ordered_json ayar_json(const CihazAyari& ayar);
// Reads one `CihazAyari` from an already parsed value (the user interface's
// "ayar" argument).
ortak::Sonuc<CihazAyari> ayar_oku(const nlohmann::json& deger);

// The known-device file: a pretty-printed array (two-blank indentation, no
// final newline), every record with all seven keys.
std::string taninanlar_metni(std::span<const Taninan> liste);
// Reads the known-device file's bytes: a top-level array and nothing but
// whitespace after it.
ortak::Sonuc<std::vector<Taninan>> taninanlar_oku(std::string_view metin);

}  // namespace zunta::eslesme
