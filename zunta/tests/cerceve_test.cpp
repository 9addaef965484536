/*
 * Tests frame reading and writing over an in-memory stream. A frame is a 4-byte big-endian body
 * length followed by the body, and writing sends both in a single write. Reading refuses a length
 * above EN_BUYUK_GOVDE before reading any of the body, decodes the body, and ignores body bytes
 * left after the message. Short, empty or undecodable frames fail.
 */
#include "zunta/cerceve.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bellek_akisi.hpp"

namespace zunta {
namespace {

using mesaj::Baytlar;
using test::BellekAkisi;
using test::calistir;

// Encodes n as four big-endian bytes, for example 258 as {0, 0, 1, 2}.
Baytlar uzunluk(std::uint32_t n) {
  return {static_cast<mesaj::Bayt>(n >> 24), static_cast<mesaj::Bayt>(n >> 16),
          static_cast<mesaj::Bayt>(n >> 8), static_cast<mesaj::Bayt>(n)};
}

// Reads one control message by running cerceve::oku to completion.
ortak::Sonuc<mesaj::Kontrol> oku(BellekAkisi& a) {
  return calistir(cerceve::oku(a));
}

// The second frame is appended to what the first one wrote, with length 3 and a three-byte body.
TEST(Cerceve, WritesLengthThenBodyInOneWrite) {
  BellekAkisi a;
  ASSERT_TRUE(calistir(cerceve::yaz(a, mesaj::Kontrol{mesaj::AnahtarIste{}})));
  EXPECT_EQ(a.giden, (Baytlar{0, 0, 0, 1, 5}));
  EXPECT_EQ(a.yazma_sayisi, 1);

  ASSERT_TRUE(calistir(cerceve::yaz(a, mesaj::DosyaBasligi{"a", 3})));
  EXPECT_EQ(a.giden, (Baytlar{0, 0, 0, 1, 5, 0, 0, 0, 3, 1, 'a', 3}));
}

// Each frame's length bounds its body, so the stray byte is skipped and the next frame starts
// cleanly.
TEST(Cerceve, FramesFollowEachOtherAndExtraBodyBytesAreSkipped) {
  BellekAkisi a;
  a.gelen = {0, 0, 0, 2, 0x05, 0xFF,   // AnahtarIste with a stray byte
             0, 0, 0, 2, 0x09, 0x07};  // Ping 7
  EXPECT_TRUE(std::holds_alternative<mesaj::AnahtarIste>(*oku(a)));
  auto ping = oku(a);
  ASSERT_TRUE(ping);
  EXPECT_EQ(std::get<mesaj::Ping>(*ping).deger, 7u);
  // Once the bytes run out, reading the next length fails.
  EXPECT_FALSE(oku(a));  // end of stream
}

TEST(Cerceve, LargestBodyIsAcceptedOneMoreIsRefusedUnread) {
  // A Pano image whose body is exactly 1 MiB.
  Baytlar govde = {0x0E, 0x01, 0xFB, 0xFF, 0x3F};  // image of 1048571 bytes
  govde.resize(cerceve::EN_BUYUK_GOVDE, 0x42);
  BellekAkisi a;
  a.gelen = uzunluk(cerceve::EN_BUYUK_GOVDE);
  a.gelen.insert(a.gelen.end(), govde.begin(), govde.end());
  auto m = oku(a);
  ASSERT_TRUE(m) << m.hata();
  EXPECT_EQ(std::get<mesaj::pano::Gorsel>(std::get<mesaj::Pano>(*m)).png.size(), 1048571u);

  BellekAkisi b;
  // A length one over the limit, followed by padding the reader must leave alone.
  b.gelen = uzunluk(cerceve::EN_BUYUK_GOVDE + 1);
  b.gelen.resize(b.gelen.size() + 100);
  auto r = oku(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "çerçeve çok büyük (1048577 bayt)");
  // Only the four length bytes were consumed, so the oversized body was never read.
  EXPECT_EQ(b.okunan, 4u);
}

// The four cases are a zero length, a stream ending inside the length, a stream ending inside the
// body, and a body the decoder rejects.
TEST(Cerceve, FailedReads) {
  const std::pair<const char*, Baytlar> durumlar[] = {
      {"empty body", {0, 0, 0, 0}},
      {"ends in the length", {0, 0}},
      {"ends in the body", {0, 0, 0, 3, 0x09}},
      {"undecodable body", {0, 0, 0, 1, 0x0F}},
  };
  for (const auto& [ad, baytlar] : durumlar) {
    SCOPED_TRACE(ad);
    BellekAkisi a;
    a.gelen = baytlar;
    EXPECT_FALSE(oku(a));
  }
}

// Headers travel in the same frames, read back through the typed form of cerceve::oku.
TEST(Cerceve, HeadersUseTheSameFrames) {
  BellekAkisi a;
  ASSERT_TRUE(calistir(cerceve::yaz(a, mesaj::KareBasligi{1, 2, true, 3})));
  BellekAkisi b;
  b.gelen = a.giden;
  auto k = calistir(cerceve::oku<mesaj::KareBasligi>(b));
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (mesaj::KareBasligi{1, 2, true, 3}));
}

}  // namespace
}  // namespace zunta
