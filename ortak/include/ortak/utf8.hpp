// Text from outside (a tablet, a socket, a file name) made into valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ortak {

// `bayt` as UTF-8 text: every maximal ill-formed subsequence (the longest
// start of a well-formed sequence, or a single byte that starts none)
// becomes one U+FFFD; well-formed text comes back unchanged.
inline std::string utf8_onar(std::string_view bayt) {
  constexpr std::string_view YEDEK = "\xEF\xBF\xBD";
  std::string s;
  s.reserve(bayt.size());
  std::size_t i = 0;
  while (i < bayt.size()) {
    const auto c = static_cast<unsigned char>(bayt[i]);
    if (c < 0x80) {
      s += static_cast<char>(c);
      ++i;
      continue;
    }
    // Continuation bytes after the lead, and the range of the first one.
    std::size_t n = 0;
    unsigned char alt = 0x80, ust = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) alt = 0xA0;  // no overlong forms
      if (c == 0xED) ust = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) alt = 0x90;
      if (c == 0xF4) ust = 0x8F;  // nothing above U+10FFFF
    } else {
      s += YEDEK;
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= n && i + j < bayt.size(); ++j) {
      const auto d = static_cast<unsigned char>(bayt[i + j]);
      if (d < (j == 1 ? alt : 0x80) || d > (j == 1 ? ust : 0xBF)) break;
    }
    if (j == n + 1) {
      s.append(bayt.substr(i, j));
    } else {
      s += YEDEK;
    }
    i += j;
  }
  return s;
}

}  // namespace ortak
