/*
 * Tests the binary encoding of control messages and headers, plus their JSON and trace-text forms.
 * A first byte carries the variant index, and integers are LEB128 varints, with signed fields
 * zigzag-mapped. Fixed vectors pin exact bytes, every variant must round-trip, and every strict
 * prefix must be refused as short. A table of malformed bodies then fixes which decoder errors
 * win, what limits apply to varint lengths and enum indexes, and which odd but well-formed inputs
 * are still accepted.
 */
#include "zunta/mesaj.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zunta::mesaj {
namespace {

using ::testing::HasSubstr;

// Builds a byte string from int literals; each value is cast to Bayt, so it should lie in 0..255.
Baytlar b(std::initializer_list<int> v) {
  Baytlar out;
  for (int x : v) out.push_back(static_cast<Bayt>(x));
  return out;
}

// Appends `c` to a copy of `a` and returns it, so calls can nest.
Baytlar ekle(Baytlar a, const Baytlar& c) {
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// ---- Exact bytes ------------------------------------------------------------

struct Vektor {
  // Names the failing vector through SCOPED_TRACE.
  const char* ad;
  Kontrol mesaj;
  Baytlar beklenen;
};

// Each vector must encode to exactly its bytes and decode back to an equal message. For example,
// Pong's 300 becomes 0xAC 0x02 (low seven bits 0x2C with the continuation bit, then 2), and
// GirdiYaniti's 65535 takes three bytes, 127 + 127·128 + 3·16384.
TEST(Mesaj, EncodesKnownVectors) {
  const Vektor vektorler[] = {
      {"Merhaba", Merhaba{"a", Anahtar{}, 4},
       ekle(ekle(b({0x00, 0x01, 0x61}), Baytlar(32, 0)), b({4}))},
      {"Pong", Pong{300, 1}, b({0x0A, 0xAC, 0x02, 0x01})},
      {"Kaydir", Girdi{girdi::Kaydir{-1, 1}}, b({0x0B, 0x02, 0x01, 0x02})},
      {"Cevap ret", Cevap{false, "x", std::nullopt}, b({0x04, 0x00, 0x01, 0x01, 0x78, 0x00})},
      {"AnahtarIste", AnahtarIste{}, b({0x05})},
      {"Alindi 128", Alindi{128}, b({0x06, 0x80, 0x01})},
      {"Kisayol Giris", Girdi{girdi::KisayolBas{Kisayol::Giris}}, b({0x0B, 0x05, 0x0C})},
      {"Kalem", Girdi{girdi::Kalem{1, 2, 3, -1, 5, Faz::Temas}},
       b({0x0B, 0x06, 0x01, 0x02, 0x03, 0xFF, 0x05, 0x01})},
      {"Pano Gorsel", Pano{pano::Gorsel{b({0x89, 0x50})}}, b({0x0E, 0x01, 0x02, 0x89, 0x50})},
      {"GirdiYaniti", GirdiYaniti{Kenar::Sag, 65535}, b({0x0C, 0x01, 0xFF, 0xFF, 0x03})},
  };
  // Checked in both directions, so a vector also confirms the decoder and the encoder agree.
  for (const auto& v : vektorler) {
    SCOPED_TRACE(v.ad);
    EXPECT_EQ(kodla(v.mesaj), v.beklenen);
    auto geri = kontrol_coz(v.beklenen);
    ASSERT_TRUE(geri) << geri.hata();
    EXPECT_EQ(*geri, v.mesaj);
  }
}

// Signed values are zigzag-mapped before varint coding: 0, -1, 1, -2 become 0, 1, 2, 3, and 32767
// becomes 65534, coded 0xFE 0xFF 0x03, with -32768 becoming 65535.
TEST(Mesaj, ZigZagMapsSignedValues) {
  const std::pair<std::int16_t, Baytlar> durumlar[] = {
      {0, b({0x00})},
      {-1, b({0x01})},
      {1, b({0x02})},
      {-2, b({0x03})},
      {32767, b({0xFE, 0xFF, 0x03})},
      {-32768, b({0xFF, 0xFF, 0x03})},
  };
  for (const auto& [deger, kod] : durumlar) {
    SCOPED_TRACE(deger);
    // The value is the first field of Hareket; the trailing 0x00 is the second field's zero.
    Baytlar beklenen = ekle(ekle(b({0x0B, 0x04}), kod), b({0x00}));
    Kontrol m = Girdi{girdi::Hareket{deger, 0}};
    EXPECT_EQ(kodla(m), beklenen);
    auto geri = kontrol_coz(beklenen);
    ASSERT_TRUE(geri);
    EXPECT_EQ(*geri, m);
  }
}

// ---- Round trips and prefixes ---------------------------------------------

std::vector<Kontrol> her_tur() {
  Anahtar a{};
  // A key of distinct byte values (i*7), so a swapped or shifted byte cannot still compare equal.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Bayt>(i * 7);
  EkranAyari ayar{2732, 2048, 120, Codec::H264, true, 4, false, true, Kip::Ayna, false};
  // One message of each variant, mostly at edge values: the largest u16, both i16 extremes, an
  // all-ones u64, and text with multi-byte and curly-quote characters.
  return {
      Merhaba{"Ayşe’nin iPad’i", a, 4},
      Imza{Baytlar(64, 0xAB)},
      TabletBilgisi{2732, 2048, 120, 264, {Codec::H264, Codec::Hevc}, Platform::Ios, 2, true},
      EslesmeKodu{"042 007", 60},
      Cevap{true, std::nullopt, ayar},
      Cevap{false, "meşgul: başka bir tablet bağlı", std::nullopt},
      AnahtarIste{},
      Alindi{4'000'000'000u},
      BitHizi{20000},
      Bitir{},
      Ping{~0ull},
      Pong{1, 1'700'000'000'000'000ull},
      Girdi{girdi::Konum{65535, 0}},
      Girdi{girdi::Dugme{200, true}},
      Girdi{girdi::Kaydir{-300, 300}},
      Girdi{girdi::Tus{83, true, false}},
      Girdi{girdi::Hareket{-32768, 32767}},
      Girdi{girdi::KisayolBas{Kisayol::Yinele}},
      Girdi{girdi::Kalem{100, 200, 65535, -90, 90, Faz::Kalkti}},
      GirdiYaniti{Kenar::Sol, 12345},
      Pil{100, true},
      Pano{pano::Metin{"merhaba\n\"dünya\""}},
      Pano{pano::Gorsel{Baytlar(300, 0x42)}},
  };
}

// Every message must decode back equal, and every strict prefix, the empty one included, must fail
// with a "kısa" error rather than decode as something shorter.
TEST(Mesaj, EveryVariantRoundTripsAndEveryStrictPrefixIsRefused) {
  std::set<std::size_t> gorulen;
  for (const auto& m : her_tur()) {
    SCOPED_TRACE(m.index());
    gorulen.insert(m.index());
    Baytlar kod = kodla(m);
    auto geri = kontrol_coz(kod);
    ASSERT_TRUE(geri) << geri.hata();
    EXPECT_EQ(*geri, m);
    for (std::size_t n = 0; n < kod.size(); ++n) {
      auto kisa = kontrol_coz(std::span(kod).first(n));
      ASSERT_FALSE(kisa) << "prefix of " << n << " bytes decoded";
      EXPECT_THAT(kisa.hata(), HasSubstr("kısa"));
    }
  }
  // The set of indexes seen must cover every alternative of the variant, so a new message type
  // added without a case here fails this test.
  EXPECT_EQ(gorulen.size(), std::variant_size_v<Kontrol::variant>);
}

TEST(Mesaj, HeadersRoundTrip) {
  // All fields at their largest, so the encoding reaches KARE_BASLIGI_EN_COK bytes, the size the
  // fixed buffer is built for.
  KareBasligi k{~0u, ~0ull, true, 255};
  Baytlar kod = kodla(k);
  EXPECT_EQ(kod.size(), KARE_BASLIGI_EN_COK);
  std::array<Bayt, KARE_BASLIGI_EN_COK> sabit{};
  // kodla_sabit writes the same bytes into the fixed array and returns how many it wrote.
  ASSERT_EQ(kodla_sabit(k, sabit), kod.size());
  EXPECT_TRUE(std::equal(kod.begin(), kod.end(), sabit.begin()));
  EXPECT_EQ(*kare_basligi_coz(kod), k);
  // Small values shrink the header to four single-byte fields.
  EXPECT_EQ(kodla(KareBasligi{1, 2, false, 0}), b({1, 2, 0, 0}));

  // A size above 32 bits checks that the file size travels as a full 64-bit varint.
  DosyaBasligi d{"rapor.pdf", 5'000'000'000ull};
  Baytlar dk = kodla(d);
  EXPECT_EQ(*dosya_basligi_coz(dk), d);
  for (std::size_t n = 0; n < dk.size(); ++n)
    EXPECT_FALSE(dosya_basligi_coz(std::span(dk).first(n)));
}

// ---- What the decoder refuses and accepts ----------------------------------

struct Girdi_ {
  const char* ad;
  Baytlar govde;
  // A null pointer means the body must decode; otherwise the decode must fail with an error
  // containing this text.
  const char* hata;  // nullptr: accepted
};

// Trailing bytes are ignored and non-shortest varints are accepted, but a boolean or optional tag
// above 1 is refused. Varints stop at the width of their field: a u16 may use 2 + 14 bits, so its
// third byte can be at most 3; a u32's fifth byte can be at most 15, and a u64's tenth can be at
// most 1. A count larger than the rest of the body fails as short.
TEST(Mesaj, DecoderRules) {
  const Girdi_ durumlar[] = {
      {"empty body", {}, "kısa"},
      {"index 15", b({0x0F}), "geçersiz Kontrol türü 15"},
      {"trailing byte ignored", b({0x05, 0xFF}), nullptr},
      {"non-shortest zero", b({0x09, 0x80, 0x00}), nullptr},
      {"button 200", b({0x0B, 0x01, 0xC8, 0x01}), nullptr},
      {"genis 2", b({0x0B, 0x03, 0x01, 0x02, 0x00}), "mantıksal"},
      {"bool 2", b({0x0D, 0x10, 0x02}), "mantıksal"},
      {"optional 2", b({0x04, 0x00, 0x02}), "seçimli"},
      // Varint limits: 16-bit third byte, 32-bit fifth, 64-bit tenth.
      {"u16 third byte 3", ekle(ekle(b({0x00, 0x00}), Baytlar(32, 0)), b({0xFF, 0xFF, 0x03})),
       nullptr},
      {"u16 third byte 4", ekle(ekle(b({0x00, 0x00}), Baytlar(32, 0)), b({0xFF, 0xFF, 0x04})),
       "sığmıyor"},
      {"u16 fourth byte", ekle(ekle(b({0x00, 0x00}), Baytlar(32, 0)), b({0x80, 0x80, 0x80, 0x00})),
       "uzun"},
      {"u32 fifth byte 15", b({0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), nullptr},
      {"u32 fifth byte 16", b({0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x10}), "sığmıyor"},
      {"u32 sixth byte", b({0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "uzun"},
      {"u64 tenth byte 1", b({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       nullptr},
      {"u64 tenth byte 2", b({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       "sığmıyor"},
      {"index in long form", b({0x85, 0x80, 0x80, 0x80, 0x00}), nullptr},
      // Variant indexes of every enumeration.
      {"Girdi 7", b({0x0B, 0x07}), "Girdi türü 7"},
      {"Kisayol 13", b({0x0B, 0x05, 0x0D}), "Kisayol türü 13"},
      {"Pano 2", b({0x0E, 0x02}), "Pano türü 2"},
      {"kenar 2", b({0x0C, 0x02, 0x00}), "kenar türü 2"},
      {"faz 3", b({0x0B, 0x06, 0, 0, 0, 0, 0, 0x03}), "faz türü 3"},
      {"Codec 2", b({0x02, 1, 1, 60, 1, 0x01, 0x02, 0x00, 1, 0}), "Codec türü 2"},
      {"Platform 6", b({0x02, 1, 1, 60, 1, 0x00, 0x06, 1, 0}), "Platform türü 6"},
      {"Kip 3", b({0x04, 0x01, 0x00, 0x01, 2, 2, 60, 0, 0, 1, 1, 1, 0x03, 1}), "Kip türü 3"},
      // Counts and text.
      {"count beyond the body", b({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
       "kısa"},
      {"codec count beyond the body", b({0x02, 1, 1, 60, 1, 0x05, 0x00}), "kısa"},
      {"overlong UTF-8", ekle(b({0x00, 0x02, 0xC0, 0x80}), Baytlar(33, 0)), "UTF-8"},
      {"surrogate", ekle(b({0x00, 0x03, 0xED, 0xA0, 0x80}), Baytlar(33, 0)), "UTF-8"},
      {"cut UTF-8", ekle(b({0x00, 0x01, 0xC3}), Baytlar(33, 0)), "UTF-8"},
      {"above U+10FFFF", ekle(b({0x00, 0x04, 0xF4, 0x90, 0x80, 0x80}), Baytlar(33, 0)), "UTF-8"},
      // The first failure wins: an out-of-range index before a short body.
      {"index before length", b({0x0B, 0x09}), "Girdi türü 9"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto s = kontrol_coz(d.govde);
    // Accepted cases only need to decode; their values are checked in
    // AcceptedOddValuesDecodeAsSent.
    if (d.hata == nullptr) {
      EXPECT_TRUE(s) << s.hata();
    } else {
      ASSERT_FALSE(s);
      EXPECT_THAT(s.hata(), HasSubstr(d.hata));
    }
  }
}

TEST(Mesaj, AcceptedOddValuesDecodeAsSent) {
  // A zero padded to two bytes still reads as 0.
  auto ping = kontrol_coz(b({0x09, 0x80, 0x00}));
  EXPECT_EQ(std::get<Ping>(*ping).deger, 0u);
  auto dugme = kontrol_coz(b({0x0B, 0x01, 0xC8, 0x01}));
  EXPECT_EQ(std::get<girdi::Dugme>(std::get<Girdi>(*dugme)).dugme, 200);
  // One byte decodes as a one-byte signature, so no fixed signature length is enforced.
  auto imza = kontrol_coz(b({0x01, 0x01, 0x07}));  // any length
  EXPECT_EQ(std::get<Imza>(*imza).imza, b({7}));
}

// ---- JSON and text forms ------------------------------------------------------

TEST(Mesaj, PlatformJson) {
  // platform_json and kip_json give a bare JSON string of the enum name.
  EXPECT_EQ(platform_json(Platform::Harmony).dump(), "\"Harmony\"");
  EXPECT_EQ(kip_json(Kip::Dokunmatik).dump(), "\"Dokunmatik\"");

  // platform_oku accepts a bare name (whitespace around it is skipped by the parser) or an object
  // with one key whose value is null. Names are matched case-sensitively, and it refuses unknown
  // names, non-null values, a second key and numbers.
  const std::pair<const char*, std::optional<Platform>> durumlar[] = {
      {"\"Ios\"", Platform::Ios},
      {"  \n\"Diger\"", Platform::Diger},
      {"{\"Android\": null}", Platform::Android},
      {"\"ios\"", std::nullopt},
      {"\"Linux\"", std::nullopt},
      {"{\"Android\": 1}", std::nullopt},
      {"{\"Android\": null, \"Mac\": null}", std::nullopt},
      {"3", std::nullopt},
  };
  for (const auto& [metin_, beklenen] : durumlar) {
    SCOPED_TRACE(metin_);
    auto s = platform_oku(nlohmann::json::parse(metin_));
    if (beklenen) {
      ASSERT_TRUE(s) << s.hata();
      EXPECT_EQ(*s, *beklenen);
    } else {
      EXPECT_FALSE(s);
    }
  }
  // The error for an unknown name quotes that name.
  EXPECT_THAT(platform_oku(nlohmann::json("Linux")).hata(), HasSubstr("Linux"));
}

TEST(Mesaj, TraceTexts) {
  // Text is quoted, with quote, backslash and newline escaped.
  EXPECT_EQ(metin(Pano{pano::Metin{"a\"b\\c\nd"}}), R"(Metin("a\"b\\c\nd"))");
  // Image bytes are listed as decimal numbers, and an empty image gives empty brackets.
  EXPECT_EQ(metin(Pano{pano::Gorsel{b({137, 80, 0})}}), "Gorsel([137, 80, 0])");
  EXPECT_EQ(metin(Pano{pano::Gorsel{}}), "Gorsel([])");
  EkranAyari a{1920, 1080, 60, Codec::Hevc, false, 1, true, true, Kip::Genislet, true};
  // The settings print as a struct with every field in declaration order, and enums print by name.
  EXPECT_EQ(metin(a),
            "EkranAyari { genislik: 1920, yukseklik: 1080, hz: 60, codec: Hevc, retina: false, "
            "akis_sayisi: 1, serit: true, girdi: true, kip: Genislet, pano: true }");
  EXPECT_EQ(ad(Codec::H264), "H264");
  EXPECT_EQ(ad(Kip::Ayna), "Ayna");
}

}  // namespace
}  // namespace zunta::mesaj
