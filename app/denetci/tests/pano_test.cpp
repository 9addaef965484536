// Clipboard sharing without threads: the PNG codec, what `oku` sends for
// each pasteboard content, and what `yaz` does with each payload.
#include "marlu_host/pano.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <random>

namespace pano {
namespace {

using zunta::mesaj::pano::Gorsel;
using zunta::mesaj::pano::Metin;
using Baytlar = std::vector<std::uint8_t>;

// A PNG of any colour type and bit depth, from its samples as the file
// holds them (16-bit samples big-endian), with an optional palette and tRNS.
Baytlar png_kur(std::uint32_t genislik, std::uint32_t yukseklik, std::uint8_t renk,
                std::uint8_t derinlik, const Baytlar& ham,
                const std::vector<std::array<std::uint8_t, 3>>& palet = {},
                std::optional<spng_trns> trns = std::nullopt) {
  // The encoder writes into a buffer of its own, which spng_get_png_buffer hands over below;
  // failures are only recorded with EXPECT, so a bad case still returns bytes and the decoding
  // test then fails on its comparison.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  // The three zeros are compression, filter and interlace method: deflate, adaptive filtering, no
  // interlace.
  spng_ihdr ihdr{genislik, yukseklik, derinlik, renk, 0, 0, 0};
  EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
  // Only indexed images need a palette; the other colour types leave it out.
  if (!palet.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(palet.size());
    for (std::size_t i = 0; i < palet.size(); ++i) {
      // The fourth byte is left zero: a palette entry's transparency comes from tRNS, as the
      // "palette 8 with tRNS" case does.
      plte.entries[i] = {palet[i][0], palet[i][1], palet[i][2], 0};
    }
    EXPECT_EQ(spng_set_plte(ctx, &plte), 0);
  }
  if (trns) {
    EXPECT_EQ(spng_set_trns(ctx, &*trns), 0);
  }
  // SPNG_FMT_RAW takes the samples exactly as the file stores them, so sub-byte depths arrive
  // packed: {0b1010'0000} is three 1-bit pixels 1, 0, 1 and five padding bits.
  // SPNG_ENCODE_FINALIZE ends the stream so the buffer is a whole file.
  EXPECT_EQ(spng_encode_image(ctx, ham.data(), ham.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE), 0);
  std::size_t n = 0;
  int hata = 0;
  // The buffer now belongs to the caller: it is copied into `png` and then released with free.
  auto* veri = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &n, &hata));
  EXPECT_EQ(hata, 0);
  Baytlar png(veri, veri + n);
  std::free(veri);
  spng_ctx_free(ctx);
  return png;
}

// A fixed pattern: byte i is i × tohum mod 256, so with tohum 13 byte 20 is 260 mod 256 = 4. The
// size is computed in std::size_t so large dimensions do not wrap in 32 bits.
Goruntu gorsel(std::uint32_t g, std::uint32_t y, std::uint8_t tohum) {
  Goruntu r{g, y, Baytlar(std::size_t{g} * y * 4)};
  for (std::size_t i = 0; i < r.rgba.size(); ++i) r.rgba[i] = static_cast<std::uint8_t>(i * tohum);
  return r;
}

// Random pixels: they do not compress.
Goruntu gurultu(std::uint32_t g, std::uint32_t y) {
  Goruntu r{g, y, Baytlar(std::size_t{g} * y * 4)};
  // The seed is fixed, so two calls with the same size give the same pixels; the check after the
  // 470 × 470 read depends on that.
  std::mt19937 uretec(42);
  for (auto& b : r.rgba) b = static_cast<std::uint8_t>(uretec());
  return r;
}

// ---- The PNG codec -------------------------------------------------------------

TEST(PngCoz, ConvertsEveryLayoutToRgba8) {
  // With tRNS gray 0x10, every gray pixel of exactly 0x10 decodes with alpha 0 and any other stays
  // opaque.
  spng_trns gri_saydam{};
  gri_saydam.gray = 0x10;
  // Only palette index 0 gets an alpha (0x40); index 1 has no entry and decodes opaque.
  spng_trns palet_saydam{};
  palet_saydam.n_type3_entries = 1;
  palet_saydam.type3_alpha[0] = 0x40;
  struct Durum {
    const char* ad;
    Baytlar png;
    Goruntu beklenen;
  };
  // In "palette 4" the byte 0x10 holds index 1 in its high nibble and index 0 in its low one,
  // hence 4,5,6 first; in "2-bit gray" 0b0001'1011 holds 0, 1, 2, which scale by 0x55 to 0, 0x55,
  // 0xAA.
  const Durum durumlar[] = {
      {"gray 8",
       png_kur(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0x10, 0xF0}),
       {2, 1, {0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}}},
      {"gray 8 with tRNS",
       png_kur(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0x10, 0xF0}, {}, gri_saydam),
       {2, 1, {0x10, 0x10, 0x10, 0x00, 0xF0, 0xF0, 0xF0, 0xFF}}},
      {"gray + alpha 8",
       png_kur(2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {0x20, 0x80, 0x90, 0x01}),
       {2, 1, {0x20, 0x20, 0x20, 0x80, 0x90, 0x90, 0x90, 0x01}}},
      {"gray + alpha 16",
       png_kur(1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16, {0xAB, 0xFF, 0x7F, 0x80}),
       {1, 1, {0xAB, 0xAB, 0xAB, 0x7F}}},
      {"1-bit gray",
       png_kur(3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, {0b1010'0000}),
       {3, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
      {"2-bit gray",
       png_kur(3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 2, {0b0001'1011}),
       {3, 1, {0, 0, 0, 0xFF, 0x55, 0x55, 0x55, 0xFF, 0xAA, 0xAA, 0xAA, 0xFF}}},
      {"palette 8 with tRNS",
       png_kur(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, palet_saydam),
       {2, 1, {1, 2, 3, 0x40, 4, 5, 6, 0xFF}}},
      {"palette 4",
       png_kur(2, 1, SPNG_COLOR_TYPE_INDEXED, 4, {0x10}, {{1, 2, 3}, {4, 5, 6}}),
       {2, 1, {4, 5, 6, 0xFF, 1, 2, 3, 0xFF}}},
      // 16-bit samples keep their high byte: 0x12FF is 0x12, not 0x13.
      {"16-bit RGB",
       png_kur(1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, {0x12, 0xFF, 0x34, 0x80, 0x56, 0x7F}),
       {1, 1, {0x12, 0x34, 0x56, 0xFF}}},
      {"16-bit RGBA",
       png_kur(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, {0xAB, 0xCD, 0, 0xFF, 0xFF, 0, 1, 2}),
       {1, 1, {0xAB, 0x00, 0xFF, 0x01}}},
      {"RGB 8",
       png_kur(1, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 4, 5, 6}),
       {1, 2, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}}},
      {"RGBA 8",
       png_kur(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
       {2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  // SCOPED_TRACE puts the case's name on any failure inside the loop.
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto g = png_coz(d.png);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, d.beklenen);
  }
}

TEST(PngCoz, RefusesWhatIsNotAReadablePng) {
  const Baytlar iyi = png_kur(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  // Half of a valid file: the signature and header remain, the rest is cut.
  Baytlar kesik(iyi.begin(), iyi.begin() + static_cast<std::ptrdiff_t>(iyi.size() / 2));
  Baytlar bozuk = iyi;
  // A PNG ends with 12 bytes of IEND and the 4-byte CRC of the chunk before it, so 20 bytes from
  // the end is 4 bytes before that CRC.
  bozuk[bozuk.size() - 20] ^= 0xFF;  // inside the image data
  const std::pair<const char*, Baytlar> durumlar[] = {
      {"empty", {}},
      {"text", {'m', 'e', 'r', 'h', 'a', 'b', 'a'}},
      {"signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"cut in half", kesik},
      {"damaged data", bozuk},
  };
  for (const auto& [ad, png] : durumlar) {
    SCOPED_TRACE(ad);
    EXPECT_FALSE(png_coz(png));
  }
}

TEST(PngCoz, TheDecoderLimitIsTheRgbaSize) {
  // 4096 × 4096 RGBA is exactly the limit; one row more is refused.
  auto sinirda = png_kur(4096, 4096, SPNG_COLOR_TYPE_GRAYSCALE, 1, Baytlar(512 * 4096, 0xFF));
  auto g = png_coz(sinirda);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->genislik, 4096u);
  EXPECT_EQ(g->rgba.size(), COZUCU_SINIRI);
  EXPECT_EQ(g->rgba.back(), 0xFF);

  // The file stays small; only the decoded size, one row of 4096 × 4 = 16384 bytes past the limit,
  // makes it refused.
  auto fazla = png_kur(4096, 4097, SPNG_COLOR_TYPE_GRAYSCALE, 1, Baytlar(512 * 4097, 0));
  EXPECT_FALSE(png_coz(fazla)) << "one row past the limit";
}

TEST(PngYap, RoundTripsAndKeepsToItsLimits) {
  const Goruntu g = gorsel(7, 5, 13);
  auto png = png_yap(g);
  ASSERT_TRUE(png);
  EXPECT_EQ(png_coz(*png), g);

  // 2 × 2 RGBA needs 16 bytes, not 15.
  EXPECT_FALSE(png_yap(Goruntu{2, 2, Baytlar(15)})) << "pixels do not match the size";
  EXPECT_FALSE(png_yap(Goruntu{0, 0, {}}));
  EXPECT_FALSE(png_yap(Goruntu{4096, 4097, Baytlar(std::size_t{4096} * 4097 * 4)}))
      << "larger than the codec's limit";
  // Encoding stops at its byte limit.
  EXPECT_FALSE(png_yap(gurultu(64, 64), 1000));
  EXPECT_TRUE(png_yap(gurultu(64, 64), 20000));
}

// ---- Reading ---------------------------------------------------------------------

class PanoTesti : public ::testing::Test {
 protected:
  // The in-memory pasteboard becomes the global one and the previous one is restored in TearDown;
  // BIZIM starts empty so a change count left by another test is not taken as our own write.
  void SetUp() override {
    eski_ = genel_pano_kur(pano_);
    BIZIM.store(SAYAC_YOK);
  }
  void TearDown() override { genel_pano_kur(eski_); }

  std::shared_ptr<BellekPanosu> pano_ = std::make_shared<BellekPanosu>();
  std::shared_ptr<GenelPano> eski_;
};

TEST_F(PanoTesti, ReadsTextWithinItsLimitsElseTheImage) {
  const Goruntu resim = gorsel(3, 2, 7);
  const auto resim_png = png_yap(resim);
  ASSERT_TRUE(resim_png);
  struct Durum {
    const char* ad;
    std::optional<std::string> metin;
    std::optional<Goruntu> gorsel;
    std::optional<Pano> beklenen;
  };
  // The cases run in turn on one pasteboard, each copy replacing the last. Whenever text is
  // present the image is never sent, even if the text is empty or too long: then nothing is sent.
  const Durum durumlar[] = {
      {"512 KiB of text", std::string(METIN_SINIRI, 'a'), std::nullopt,
       Pano{Metin{std::string(METIN_SINIRI, 'a')}}},
      {"one byte more, with an image", std::string(METIN_SINIRI + 1, 'a'), resim, std::nullopt},
      {"empty text, with an image", std::string(), resim, std::nullopt},
      {"text and an image", "ikisi de", resim, Pano{Metin{"ikisi de"}}},
      {"an image", std::nullopt, resim, Pano{Gorsel{*resim_png}}},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      // 512 × 512 of noise is a PNG of about 1 MiB.
      {"an image too large as PNG", std::nullopt, gurultu(512, 512), std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    pano_->kopyala(d.metin, d.gorsel);
    EXPECT_EQ(oku(), d.beklenen);
  }
  // 470 × 470 of noise stays just under the PNG limit.
  pano_->kopyala(std::nullopt, gurultu(470, 470));
  auto o = oku();
  ASSERT_TRUE(o);
  auto& png = std::get<Gorsel>(*o).png;
  EXPECT_LE(png.size(), GORSEL_SINIRI);
  EXPECT_EQ(png_coz(png), gurultu(470, 470));
}

TEST_F(PanoTesti, NoPasteboardReadsNothingAndWritesNothing) {
  pano_->kopyala("bir", std::nullopt);
  // With no global pasteboard, reading, counting and writing all do nothing, and the detached
  // `pano_` keeps "bir".
  genel_pano_kur(nullptr);
  EXPECT_FALSE(oku());
  EXPECT_EQ(sayac(), SAYAC_YOK);
  yaz(Pano{Metin{"iki"}});
  EXPECT_EQ(BIZIM.load(), SAYAC_YOK);
  EXPECT_EQ(pano_->metin(), "bir");
}

// ---- Writing -------------------------------------------------------------------

TEST_F(PanoTesti, WritesTextAndImagesAndRemembersTheirChangeCount) {
  // After the write BIZIM holds the pasteboard's change count, which marks the change as ours.
  yaz(Pano{Metin{"tabletten"}});
  EXPECT_EQ(pano_->metin(), "tabletten");
  EXPECT_EQ(BIZIM.load(), pano_->sayac());

  // Text from a tablet is written whatever its length.
  const std::string uzun(METIN_SINIRI * 2, 'u');
  // The text limit applies only to reading: twice METIN_SINIRI is written whole.
  yaz(Pano{Metin{uzun}});
  EXPECT_EQ(pano_->metin(), uzun);

  const auto gri = png_kur(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0x10, 0xF0});
  // The PNG is decoded to RGBA before it is written, giving the same pixels as the "gray 8"
  // decoding case.
  yaz(Pano{Gorsel{gri}});
  EXPECT_EQ(pano_->gorsel(), (Goruntu{2, 1, {0x10, 0x10, 0x10, 0xFF, 0xF0, 0xF0, 0xF0, 0xFF}}));
  EXPECT_FALSE(pano_->metin()) << "a write replaces the whole content";
  EXPECT_EQ(BIZIM.load(), pano_->sayac());
}

TEST_F(PanoTesti, APayloadThatCannotBeWrittenChangesNothing) {
  pano_->kopyala("önceki", std::nullopt);
  const auto sayac = pano_->sayac();
  // A payload that is not a PNG and an empty one are both refused before the pasteboard is
  // touched, so the count stays.
  yaz(Pano{Gorsel{{'n', 'o', 't', ' ', 'p', 'n', 'g'}}});
  yaz(Pano{Gorsel{}});
  EXPECT_EQ(pano_->sayac(), sayac);
  EXPECT_EQ(pano_->metin(), "önceki");
  EXPECT_EQ(BIZIM.load(), SAYAC_YOK);

  // Now the pasteboard refuses writes: even payloads that would be written leave the count, the
  // text and BIZIM as they were.
  pano_->yazma_hatasi(true);
  yaz(Pano{Metin{"yazılamaz"}});
  yaz(Pano{Gorsel{*png_yap(gorsel(1, 1, 1))}});
  EXPECT_EQ(pano_->sayac(), sayac);
  EXPECT_EQ(pano_->metin(), "önceki");
  EXPECT_EQ(BIZIM.load(), SAYAC_YOK) << "a failed write is not ours";
}

}  // namespace
}  // namespace pano
