/*
 * Tests for the strict JSON reader, which turns text (metinden) or an nlohmann DOM (degerden) into
 * a tree of Deger nodes. In that tree tur tells unsigned, signed and fractional numbers apart, and
 * an object keeps every key, repeats included, in anahtarlar, with the value at the same index in
 * ogeler. The reader refuses text with anything after the value, empty input, trailing commas and
 * nesting deeper than EN_DERIN. An optional second argument turns signed integers that are not
 * below zero into Sayi. kayit_gez walks an object or an array against a fixed list of field names
 * and reports repeated, missing or surplus fields.
 */
#include "zunta/siki_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace zunta::siki_json;

TEST(SikiJson, AgacTurleriVeTekrarlananAnahtarlar) {
  // One object holds a repeated key, a signed zero, an array of mixed values and an empty object,
  // so a single parse covers several node kinds.
  auto d = metinden(R"({"a":1,"a":-0,"b":[1.5,1e0,-3,"x",true,null],"c":{}})");
  ASSERT_TRUE(d) << d.hata();
  ASSERT_EQ(d->tur, Tur::Nesne);
  // Every key stays, the repeated one too, in order.
  EXPECT_EQ(d->anahtarlar, (std::vector<std::string>{"a", "a", "b", "c"}));
  // Values line up with anahtarlar by index, so ogeler[0] is the first "a" and ogeler[1] is the
  // repeated one.
  EXPECT_EQ(d->ogeler[0].tur, Tur::Sayi);
  EXPECT_EQ(d->ogeler[0].sayi, 1u);
  EXPECT_EQ(d->ogeler[1].tur, Tur::Isaretli);  // "-0" is signed
  const auto& b = d->ogeler[2].ogeler;
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0].tur, Tur::Kesirli);
  // 1e0 is whole in value but reads as Kesirli like 1.5, so an exponent alone makes a number
  // fractional.
  EXPECT_EQ(b[1].tur, Tur::Kesirli);
  EXPECT_EQ(b[2].tur, Tur::Isaretli);
  EXPECT_EQ(b[3].metin, "x");
  EXPECT_TRUE(b[4].mantik);
  EXPECT_EQ(b[5].tur, Tur::Bos);
  EXPECT_EQ(d->ogeler[3].tur, Tur::Nesne);
}

TEST(SikiJson, GecersizMetinler) {
  // The last sample nests EN_DERIN + 1 arrays, one level past the limit; the check after the loop
  // shows that exactly EN_DERIN levels still parse.
  const std::string derin(EN_DERIN + 1, '[');
  for (std::string metin : {std::string("{} x"), std::string("\xEF\xBB\xBF{}"), std::string(""),
                            std::string("{\"a\":\"\xFF\"}"), std::string("[1,]"),
                            derin + std::string(EN_DERIN + 1, ']')}) {
    EXPECT_FALSE(metinden(metin)) << metin;
  }
  EXPECT_TRUE(metinden(std::string(EN_DERIN, '[') + std::string(EN_DERIN, ']')));
  // One above the largest 64-bit unsigned value does not fit an integer and falls back to Kesirli,
  // while the largest value itself stays an exact Sayi.
  EXPECT_EQ(metinden(R"(18446744073709551616)")->tur, Tur::Kesirli);
  EXPECT_EQ(metinden(R"(18446744073709551615)")->sayi, 18446744073709551615u);
}

TEST(SikiJson, DomdanAgac) {
  auto d = degerden(nlohmann::json::parse(R"({"b":-0,"a":[1,2.5,"x"]})"));
  ASSERT_TRUE(d) << d.hata();
  ASSERT_EQ(d->anahtarlar.size(), 2u);
  // The test does not rely on the order in which the DOM's keys come back; it finds each member
  // through anahtarlar.
  const auto& a = d->ogeler[d->anahtarlar[0] == "a" ? 0 : 1];
  const auto& b = d->ogeler[d->anahtarlar[0] == "a" ? 1 : 0];
  EXPECT_EQ(b.tur, Tur::Isaretli);
  EXPECT_EQ(a.ogeler[0].sayi, 1u);
  EXPECT_EQ(a.ogeler[1].tur, Tur::Kesirli);
}

TEST(SikiJson, NegatifDegilseSayi) {
  // Asked for, a signed integer that is not below zero reads as unsigned;
  // one below zero stays signed. Unasked, "-0" stays signed (see above).
  auto d = metinden(R"([-0,-5,7])", true);
  ASSERT_TRUE(d) << d.hata();
  EXPECT_EQ(d->ogeler[0].tur, Tur::Sayi);
  EXPECT_EQ(d->ogeler[0].sayi, 0u);
  EXPECT_EQ(d->ogeler[1].tur, Tur::Isaretli);
  EXPECT_EQ(d->ogeler[2].sayi, 7u);
  // sayi_oku succeeds on the converted zero node.
  EXPECT_TRUE(sayi_oku(d->ogeler[0], "a", 10));

  // A DOM built in code keeps any signed integer as signed.
  nlohmann::json j = nlohmann::json::array();
  j.push_back(static_cast<std::int64_t>(90));
  j.push_back(static_cast<std::int64_t>(-1));
  // A parsed -0 is added so the DOM's own signed zero is covered too; under the flag it also
  // becomes Sayi 0.
  j.push_back(nlohmann::json::parse("-0"));
  // Without the flag even 90 stays Isaretli, because the DOM stores it as a signed integer.
  EXPECT_EQ(degerden(j)->ogeler[0].tur, Tur::Isaretli);
  auto g = degerden(j, true);
  ASSERT_TRUE(g) << g.hata();
  EXPECT_EQ(g->ogeler[0].tur, Tur::Sayi);
  EXPECT_EQ(g->ogeler[0].sayi, 90u);
  EXPECT_EQ(g->ogeler[1].tur, Tur::Isaretli);
  EXPECT_EQ(g->ogeler[2].tur, Tur::Sayi);
  EXPECT_EQ(g->ogeler[2].sayi, 0u);
}

TEST(SikiJson, KayitGez) {
  // A field's index is its place in this list: x is 0 and y is 1.
  constexpr std::array<std::string_view, 2> ADLAR = {"x", "y"};
  auto gez = [&](const char* metin, std::size_t gerekli) {
    auto d = metinden(metin);
    EXPECT_TRUE(d) << metin;
    std::vector<std::size_t> gorulen;
    // The callback gets the field's index in ADLAR and its value; gorulen records the order in
    // which the fields appear in the input.
    auto s = kayit_gez(*d, "struct Deneme", ADLAR, gerekli, [&](std::size_t i, const Deger&) {
      gorulen.push_back(i);
      return ortak::basarili();
    });
    return std::pair{s.tamam() ? std::string() : s.hata(), gorulen};
  };
  // Fields come in input order (y, then x, gives 1, 0), and the unknown z is skipped without any
  // callback.
  EXPECT_EQ(gez(R"({"y":1,"z":[],"x":2})", 2),
            (std::pair{std::string(), std::vector<std::size_t>{1, 0}}));
  // An array fills fields by position, so [1] is field 0, and that meets the one required field.
  EXPECT_EQ(gez(R"([1])", 1), (std::pair{std::string(), std::vector<std::size_t>{0}}));
  // Even with no field required, a repeated key is an error on its own.
  EXPECT_EQ(gez(R"({"x":1,"x":2})", 0).first, "\"x\" iki kez yazılmış");
  EXPECT_EQ(gez(R"({"x":1})", 2).first, "\"y\" eksik");
  // The array form has the same rule: one value cannot satisfy two required fields.
  EXPECT_EQ(gez(R"([1])", 2).first, "\"y\" eksik");
  // Three positional values against two names are too many, whatever gerekli is.
  EXPECT_EQ(gez(R"([1,2,3])", 0).first, "struct Deneme en çok 2 değer alır, 3 verilmiş");
  // A value that is neither an object nor an array is refused, and the error names the expected
  // type.
  EXPECT_EQ(gez("null", 0).first, "struct Deneme bekleniyordu");
}

}  // namespace
