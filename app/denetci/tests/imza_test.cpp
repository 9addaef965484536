// minisign signatures without the minisign program: Base64, key forms, both
// signature forms, and every way a signature text may be wrong.
#include "marlu_host/imza.hpp"

#include <gtest/gtest.h>

#include "imza_yardimci.hpp"

namespace {

// Views the string's own bytes as unsigned bytes without copying them, so the span is only usable
// while `s`'s characters live, which for every caller here is the full expression.
std::span<const std::uint8_t> bayt(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The decoder is strict. Lengths 0 to 6 decode, including both padded forms. Every text in the
// rejected list is refused: a length not a multiple of four, too much padding or padding mid-text,
// leftover bits that are not zero, a trailing newline, characters outside the alphabet, or more
// data after a padded group.
TEST(Base64, KatiCozum) {
  const std::pair<const char*, const char*> gecerli[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}};
  for (auto [girdi, cikti] : gecerli) {
    auto c = imza::base64_coz(girdi);
    ASSERT_TRUE(c) << girdi;
    EXPECT_EQ(std::string(c->begin(), c->end()), cikti);
  }
  for (const char* g :
       {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm9v\n", "Zm=v", "@@@@", "Zg==Zg=="}) {
    EXPECT_FALSE(imza::base64_coz(g)) << g;
  }
}

// `ayni_kimlik` shares `anahtar`'s key id but generates its own Ed25519 key. Its signatures pass
// the id comparison and must fail on the signature itself. `acik()` dereferences without checking,
// so the public key text must always read.
class ImzaTest : public ::testing::Test {
 protected:
  test::TestAnahtari anahtar{{1, 2, 3, 4, 5, 6, 7, 8}};
  test::TestAnahtari baska{{8, 7, 6, 5, 4, 3, 2, 1}};
  test::TestAnahtari ayni_kimlik{{1, 2, 3, 4, 5, 6, 7, 8}};
  const std::string veri = "paket baytları \x01\x02";
  imza::AcikAnahtar acik() { return *imza::acik_anahtar_oku(anahtar.acik_metin()); }
};

// Each of the two forms is accepted three ways: as produced, with the whole signature text
// Base64-encoded once more, and with every line ended by CR LF.
TEST_F(ImzaTest, IkiBicimDeDogrulanirBase64VeCrlfDe) {
  for (bool ozetli : {false, true}) {
    const auto i = anahtar.imzala(veri, ozetli);
    EXPECT_TRUE(imza::dogrula(acik(), i, bayt(veri))) << ozetli;
    EXPECT_TRUE(imza::dogrula(acik(), test::base64(i), bayt(veri))) << ozetli;
    std::string crlf;
    // Each '\n' becomes "\r\n", and any other character is copied as it is.
    for (char c : i) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(imza::dogrula(acik(), crlf, bayt(veri))) << ozetli;
    auto okunan = imza::imza_oku(i);
    ASSERT_TRUE(okunan);
    EXPECT_EQ(okunan->ozetli, ozetli);
    EXPECT_EQ(okunan->guvenilir_yorum, "zaman:1");
  }
}

TEST_F(ImzaTest, YanlisImzalarReddedilir) {
  const auto i = anahtar.imzala(veri, true);
  // Returns the offset and length of zero-based line `n`: 1 is the signature body, 3 the global
  // signature. It relies on the text having at least `n` + 1 newlines.
  auto satir = [&](int n) {
    std::size_t bas = 0;
    for (int k = 0; k < n; ++k) bas = i.find('\n', bas) + 1;
    return std::pair{bas, i.find('\n', bas) - bas};
  };
  std::string yorum = i;
  // Only the trusted comment changes, so the data signature still holds. The global signature,
  // made over the signature bytes plus the comment, must now fail.
  yorum.replace(yorum.find("zaman:1"), 7, "zaman:2");
  std::string genel = i;
  {
    auto [b, n] = satir(3);
    // A well-formed Base64 line of 64 bytes that are not a signature over anything.
    genel.replace(b, n, test::base64(std::string(64, 'x')));
  }
  std::string tur = i;
  {
    auto [b, n] = satir(1);
    auto govde = imza::base64_coz(i.substr(b, n));
    std::string g(govde->begin(), govde->end());
    // Byte 1 is the second algorithm byte, 'D' here because the form is hashed. Replacing it
    // leaves a pair the reader must reject as an unsupported type.
    g[1] = 'x';
    tur.replace(b, n, test::base64(g));
  }
  const std::pair<std::string, std::string> satirlar[] = {
      {anahtar.imzala("başka veri", true), "paketin imzası doğrulanamadı"},
      {baska.imzala(veri, true), "anahtar kimliği uyuşmuyor"},
      {ayni_kimlik.imzala(veri, false), "paketin imzası doğrulanamadı"},
      {yorum, "imzanın güvenilir yorumu doğrulanamadı"},
      {genel, "imzanın güvenilir yorumu doğrulanamadı"},
      {tur, "desteklenmeyen imza türü"},
      {"", "imza dosyası biçiminde değil"},
      {i.substr(0, i.find("trusted comment:", 5)), "satırlar eksik"},
      {i + "fazla\n", "fazla satır"},
      {"untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n", "imza satırı bozuk"},
      {std::string(imza::EN_UZUN_METIN + 1, 'a'), "çok uzun"},
  };
  for (const auto& [metin, hata] : satirlar) {
    auto s = imza::dogrula(acik(), metin, bayt(veri));
    ASSERT_FALSE(s) << hata;
    EXPECT_NE(s.hata().find(hata), std::string::npos) << s.hata();
  }
}

// Four accepted spellings of one key: the whole file, the bare key line, the file Base64-encoded
// again, and the line with surrounding blanks. The key line is 56 characters because its body is 2
// + 8 + 32 = 42 bytes.
TEST_F(ImzaTest, AcikAnahtarBicimleri) {
  const auto dosya = anahtar.acik_metin();
  const auto satir = dosya.substr(dosya.find('\n') + 1, 56);
  ASSERT_EQ(test::base64(dosya).size() % 4, 0u);
  for (const auto& m : {dosya, satir, test::base64(dosya), "  " + satir + "\n"}) {
    auto a = imza::acik_anahtar_oku(m);
    ASSERT_TRUE(a) << m;
    EXPECT_EQ(a->kimlik, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(imza::dogrula(*a, anahtar.imzala(veri, false), bayt(veri)));
  }
  // Every refusal carries the same message: empty text, the key line without its first four
  // characters, the file plus an extra line, a comment line alone, and a 42-byte body whose
  // algorithm pair is "Ex".
  for (const auto& m :
       {std::string(), satir.substr(4), dosya + "fazla\n", std::string("untrusted comment: x\n"),
        test::base64("Ex" + std::string(40, 'a'))}) {
    auto a = imza::acik_anahtar_oku(m);
    ASSERT_FALSE(a) << m;
    EXPECT_EQ(a.hata(), "güncelleme açık anahtarı okunamadı");
  }
}

}  // namespace
