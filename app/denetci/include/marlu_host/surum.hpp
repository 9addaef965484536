// Version numbers after Semantic Versioning 2.0.0: reading a version text
// and ordering two versions by precedence.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace surum {

// The longest version text read.
inline constexpr std::size_t EN_UZUN = 256;

struct Surum {
  std::string ana, ara, yama;     // major, minor, patch: digits, no leading zero
  std::vector<std::string> on;    // pre-release identifiers
  std::vector<std::string> yapi;  // build metadata; no part of the precedence
  bool operator==(const Surum&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]", with one leading "v" allowed.
// "geçersiz sürüm: ..." for anything else.
ortak::Sonuc<Surum> coz(std::string_view metin);

// The text without the leading "v".
std::string metin(const Surum& s);

// Precedence: numbers numerically, a pre-release below its release,
// pre-release identifiers one by one (numeric ones numerically and below
// alphanumeric ones, those in ASCII order, a longer list above its prefix).
// Build metadata is ignored, so two versions that differ only in it are
// equivalent.
std::strong_ordering karsilastir(const Surum& a, const Surum& b);

}  // namespace surum
