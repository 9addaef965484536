// Installing an update package: a .tar.gz of the program's folder, already
// verified, extracted into a staging folder beside the install folder and
// swapped in by renames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "ortak/sonuc.hpp"

namespace paket {

// The installation mark: a file every package brings at its top. A folder
// that holds it and the program is an installation of this program, the only
// kind of folder an update replaces. The installation writes it anew: its
// first line `ISARET_BASLIGI`, then every path the package brought (folders,
// files, links; relative, "/" between components), one a line. An update
// goes ahead only while the folder holds nothing else; a mark without the
// list owns only itself and the program.
inline constexpr std::string_view KURULUM_ISARETI = "marlu-display.kurulum";
inline constexpr std::string_view ISARET_BASLIGI = "Marlu Display";
// The package's own version, a file at its top (SemVer text, a line end
// allowed).
inline constexpr std::string_view SURUM_DOSYASI = "SURUM";
// The trace of a folder an installation makes beside the installation
// folder (`.NAME.yeni-XXXXXX` to unpack into, `.NAME.eski-XXXXXX` for the old
// version moved aside): a file beside it, its name with this ending, made
// before the folder and removed once the folder is gone. It is a regular
// file of the installing user, mode 0600, holding `ISARET_BASLIGI` and a line
// end. Only a folder with its trace is ever cleaned up as a left-over.
inline constexpr std::string_view YAN_IZI = ".kuruluyor";

struct Kurulum {
  // The installation folder the program runs from; the package replaces it
  // whole.
  std::filesystem::path klasor;
  // The program inside the folder (relative); the package must bring it as
  // an executable regular file.
  std::filesystem::path program;
  // Bounds of what the package may unpack to.
  std::uint64_t acilmis_siniri = std::uint64_t{1} << 30;  // bytes
  std::uint64_t oge_siniri = 100'000;                     // entries
  // When set, the package must bring `SURUM_DOSYASI`; its text (without the
  // trailing white space) is given here before anything is swapped, and an
  // error refuses the package.
  std::function<ortak::Sonuc<void>(std::string_view surum)> surum_denetle;
  // rename(2); tests replace it to make a step fail.
  std::function<int(const char* eski, const char* yeni)> ad_degistir;
  // Swaps two names at once (renameat2 with RENAME_EXCHANGE where the system
  // has it, else fails with ENOSYS); tests replace it.
  std::function<int(const char* a, const char* b)> degis_tokus;
};

// Refuses an existing `klasor` that is not an installation (no regular file
// `KURULUM_ISARETI` or no regular file at `program` in it; the error names
// what is missing) or that holds anything its mark does not list (the error
// names it), changing nothing. Otherwise removes what earlier installations
// of `klasor` left beside it when they ended half-way (only folders with
// their trace, see `YAN_IZI`, and of those only what their marks list once a
// mark is there, see `KURULUM_ISARETI`; anything else named like them stays
// and is logged),
// extracts `tar_gz` into a fresh staging folder beside `klasor` (no absolute
// paths, no "..", no links leading out, only files, folders and symbolic
// links), checks that it brings the mark and the program (and its version,
// see `surum_denetle`), writes the mark's list, then swaps the two folders in
// one step (RENAME_EXCHANGE) and removes from the old one what its mark
// lists: at every moment one whole version is in place, and nothing the
// packages did not bring is ever removed. Where the file system cannot swap,
// the old folder is moved aside and the new one moved in (a failed second
// rename is rolled back). On any failure the staging folder is removed and
// the install folder is as it was. Every folder the installation may still
// need (the staging folder, the old version under any name) stays locked
// until it returns. One installation at a time in the process: a second call
// while one runs fails at once, as does one in another process once it
// reaches the swap of a folder another installation holds.
ortak::Sonuc<void> kur(const Kurulum& kurulum, std::span<const std::uint8_t> tar_gz);

}  // namespace paket
