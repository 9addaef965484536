// Lossy UTF-8 repair.
#include "ortak/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(Utf8Onar, GecersizDizilerYerineU_FFFD) {
  const std::string R = "\xEF\xBF\xBD";
  // A byte that breaks a sequence ends that replacement and is then read again on its own, so each
  // rejected byte yields its own U+FFFD, while a sequence cut off by the end of input yields only
  // one.
  const std::vector<std::pair<std::string, std::string>> tablo = {
      {"ayarlar", "ayarlar"},
      {"\xC4\xB1", "\xC4\xB1"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82", R},              // a cut sequence: one replacement
      {"\xED\xA0\x80", R + R + R},  // a surrogate
      {"\xC0\xAF", R + R},          // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},
  };
  for (const auto& [girdi, beklenen] : tablo) EXPECT_EQ(ortak::utf8_onar(girdi), beklenen);
}
