// Installing an update package: a .tar.gz of the program's folder, already
// verified, extracted into a staging folder beside the install folder and
// swapped in by renames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "ortak/sonuc.hpp"

namespace paket {

struct Kurulum {
  // The folder the program runs from; the package replaces it whole.
  std::filesystem::path klasor;
  // The program inside the folder (relative); the package must bring it as
  // an executable regular file.
  std::filesystem::path program;
  // Bounds of what the package may unpack to.
  std::uint64_t acilmis_siniri = std::uint64_t{1} << 30;  // bytes
  std::uint64_t oge_siniri = 100'000;                     // entries
  // rename(2); tests replace it to make a step fail.
  std::function<int(const char* eski, const char* yeni)> ad_degistir;
};

// Extracts `tar_gz` into a fresh staging folder beside `klasor` (no absolute
// paths, no "..", no links leading out, only files, folders and symbolic
// links), checks the program, then moves the old folder aside, moves the new
// one in and removes the old one. On any failure the staging folder is
// removed and the install folder is as it was (a failed second rename is
// rolled back). One installation at a time in the process: a second call
// while one runs fails at once.
ortak::Sonuc<void> kur(const Kurulum& kurulum, std::span<const std::uint8_t> tar_gz);

}  // namespace paket
