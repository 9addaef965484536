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
// kind of folder an update replaces.
inline constexpr std::string_view KURULUM_ISARETI = "marlu-display.kurulum";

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
  // rename(2); tests replace it to make a step fail.
  std::function<int(const char* eski, const char* yeni)> ad_degistir;
  // Swaps two names at once (renameat2 with RENAME_EXCHANGE where the system
  // has it, else fails with ENOSYS); tests replace it.
  std::function<int(const char* a, const char* b)> degis_tokus;
};

// Refuses an existing `klasor` that is not an installation (no regular file
// `KURULUM_ISARETI` or no regular file at `program` in it), changing
// nothing. Otherwise extracts `tar_gz` into a fresh staging folder beside
// `klasor` (no absolute paths, no "..", no links leading out, only files,
// folders and symbolic links), checks that it brings the mark and the
// program, then swaps the two folders in one step (RENAME_EXCHANGE) and
// removes the old one: at every moment one whole version is in place. Where
// the file system cannot swap, the old folder is moved aside and the new
// one moved in (a failed second rename is rolled back). On any failure the
// staging folder is removed and the install folder is as it was. One
// installation at a time in the process: a second call while one runs fails
// at once.
ortak::Sonuc<void> kur(const Kurulum& kurulum, std::span<const std::uint8_t> tar_gz);

}  // namespace paket
