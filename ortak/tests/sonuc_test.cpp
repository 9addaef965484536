/*
 * Checks that a Sonuc holding text keeps its value and its error apart, that a move-only value can
 * be moved out of it, and that the void specialization works.
 */
#include "ortak/sonuc.hpp"

#include <gtest/gtest.h>

#include <memory>

using ortak::hata;
using ortak::Sonuc;

namespace {

Sonuc<std::string> metin_ya_da_hata(bool iyi) {
  if (iyi) return std::string("hata değil");
  return hata("bir hata");
}

TEST(Sonuc, TextValueAndTextErrorAreNotConfused) {
  auto iyi = metin_ya_da_hata(true);
  ASSERT_TRUE(iyi);
  EXPECT_EQ(*iyi, "hata değil");
  auto kotu = metin_ya_da_hata(false);
  ASSERT_FALSE(kotu);
  EXPECT_EQ(kotu.hata(), "bir hata");
}

TEST(Sonuc, MoveOnlyValueLeavesByMove) {
  Sonuc<std::unique_ptr<int>> s = std::make_unique<int>(7);
  // Calling deger on an rvalue selects the && overload, which moves the unique_ptr out rather than
  // copying it.
  auto p = std::move(s).deger();
  EXPECT_EQ(*p, 7);
}

TEST(Sonuc, VoidResult) {
  Sonuc<void> iyi = ortak::basarili();
  EXPECT_TRUE(iyi);
  Sonuc<void> kotu = hata("olmadı");
  EXPECT_FALSE(kotu);
  EXPECT_EQ(kotu.hatasi().mesaj, "olmadı");
}

}  // namespace
