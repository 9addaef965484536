// SemVer 2.0.0: which texts are versions, and the precedence order.
#include "marlu_host/surum.hpp"

#include <gtest/gtest.h>

namespace {

// Each valid text must parse and print back exactly as written, prerelease and build parts
// included; a leading lowercase "v" is accepted but never printed back.
TEST(Surum, GecerliMetinler) {
  for (const char* m :
       {"0.0.0", "0.1.0", "1.2.3", "v1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1",
        "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700",
        "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD", "1.0.0-alpha+001",
        "99999999999999999999999.0.0"}) {
    auto s = surum::coz(m);
    ASSERT_TRUE(s) << m;
    const std::string_view beklenen = m[0] == 'v' ? m + 1 : m;
    EXPECT_EQ(surum::metin(*s), beklenen);
  }
}

// Rejected: leading zeros in numbers or numeric prerelease identifiers, empty identifiers,
// characters beyond ASCII letters, digits and hyphen, capital "V", surrounding spaces and a second
// "+".
TEST(Surum, GecersizMetinler) {
  for (const char* m :
       {"",          "1",       "1.2",    "1.2.3.4",  "01.2.3",         "1.02.3",
        "1.2.03",    "1.2.3-",  "1.2.3+", "1.2.3-01", "1.2.3-alpha..1", "1.2.3-alpha_beta",
        "V1.2.3",    "vv1.2.3", " 1.2.3", "1.2.3 ",   "1.2.-3",         "a.b.c",
        "1.2.3+a+b", "1.2.3-é", "-1.2.3"}) {
    auto s = surum::coz(m);
    EXPECT_FALSE(s) << m;
    if (!s) {
      EXPECT_TRUE(s.hata().starts_with("geçersiz sürüm: ")) << s.hata();
    }
  }
  // Every character is allowed here, yet a 300-character prerelease must still be rejected.
  EXPECT_FALSE(surum::coz("1.2.3-" + std::string(300, 'a')));
}

TEST(Surum, OncelikSirasi) {
  // Each strictly below the next.
  const char* sira[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                        "1.0.0",      "1.0.1",        "1.1.0",         "1.9.0",
                        "1.10.0",     "2.0.0-0",      "2.0.0-9",       "2.0.0-10",
                        "2.0.0-A",    "2.0.0-a",      "2.0.0",         "10.0.0"};
  // Every ordered pair, each text with itself too, must compare as its indices do: "beta.2" below
  // "beta.11" by number, "2.0.0-10" below "2.0.0-A" (digits first), "A" below "a".
  const auto n = std::size(sira);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto a = surum::coz(sira[i]), b = surum::coz(sira[j]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(surum::karsilastir(*a, *b), i <=> j) << sira[i] << " / " << sira[j];
    }
  }
}

TEST(Surum, YapiBilgisiOncelikteSayilmazVSayilmaz) {
  // Build metadata and the "v" prefix are ignored in precedence.
  const auto a = surum::coz("1.0.0+a"), b = surum::coz("v1.0.0+b.2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(surum::karsilastir(*a, *b), std::strong_ordering::equal);
  // 18446744073709551616 is one past the largest 64-bit unsigned value, so major numbers must
  // compare correctly beyond that range.
  const auto c = surum::coz("18446744073709551616.0.0"), d = surum::coz("18446744073709551615.0.0");
  ASSERT_TRUE(c && d);
  EXPECT_EQ(surum::karsilastir(*c, *d), std::strong_ordering::greater);
}

}  // namespace
