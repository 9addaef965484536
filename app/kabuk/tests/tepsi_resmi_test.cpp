// The tray images: size and template form, the shapes at known points, the
// outline and filled variants, the PNG bytes; both images are written to
// build/app/gui-artefacts/ (as they are, and 4x on a light and a dark panel).
#include "marlu_kabuk/tepsi_resmi.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace kabuk::tepsi_resmi;
namespace fs = std::filesystem;

std::uint8_t alfa(const Resim& r, std::uint32_t x, std::uint32_t y) {
  return r.rgba[(y * r.genislik + x) * 4 + 3];
}

// The pixel holding the word mark's point (ux, uy).
std::uint8_t noktada(const Resim& r, double ux, double uy) {
  return alfa(r, static_cast<std::uint32_t>(ux - 1), static_cast<std::uint32_t>(uy - 11));
}

Resim png_coz(const std::string& bayt) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  EXPECT_EQ(spng_set_png_buffer(ctx.get(), bayt.data(), bayt.size()), 0);
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  std::size_t boy = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &boy), 0);
  Resim r{ihdr.width, ihdr.height, std::vector<std::uint8_t>(boy)};
  EXPECT_EQ(spng_decode_image(ctx.get(), r.rgba.data(), boy, SPNG_FMT_RGBA8, 0), 0);
  return r;
}

// `resim` scaled up `k` times, laid over an opaque background.
Resim buyut_ve_ser(const Resim& resim, int k, std::uint8_t zemin) {
  Resim b{resim.genislik * k, resim.yukseklik * k,
          std::vector<std::uint8_t>(std::size_t{resim.genislik} * k * resim.yukseklik * k * 4)};
  for (std::uint32_t y = 0; y < b.yukseklik; ++y) {
    for (std::uint32_t x = 0; x < b.genislik; ++x) {
      const std::uint8_t* p = &resim.rgba[((y / k) * resim.genislik + x / k) * 4];
      std::uint8_t* q = &b.rgba[(y * b.genislik + x) * 4];
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>((p[c] * p[3] + zemin * (255 - p[3])) / 255);
      q[3] = 255;
    }
  }
  return b;
}

// Two images one above the other, of the same width.
Resim alt_alta(const Resim& a, const Resim& b) {
  Resim r{a.genislik, a.yukseklik + b.yukseklik, a.rgba};
  r.rgba.insert(r.rgba.end(), b.rgba.begin(), b.rgba.end());
  return r;
}

void kaydet(const std::string& ad, const Resim& r) {
  const fs::path klasor = MARLU_GUI_CIKTI;
  fs::create_directories(klasor);
  auto bayt = png(r);
  ASSERT_TRUE(bayt) << bayt.hata();
  std::ofstream(klasor / ad, std::ios::binary) << *bayt;
}

TEST(TepsiResmi, BoyutVeSablonBicimi) {
  for (bool bagli : {false, true}) {
    const Resim r = ciz(bagli);
    EXPECT_EQ(r.genislik, 68u);
    EXPECT_EQ(r.yukseklik, 36u);
    ASSERT_EQ(r.rgba.size(), 68u * 36u * 4u);
    // Pure black: the shape lives in the alpha channel only.
    std::size_t dolu = 0, yari = 0;
    for (std::size_t i = 0; i < r.rgba.size(); i += 4) {
      EXPECT_EQ(r.rgba[i] | r.rgba[i + 1] | r.rgba[i + 2], 0) << i;
      dolu += r.rgba[i + 3] == 255;
      yari += r.rgba[i + 3] > 0 && r.rgba[i + 3] < 255;
    }
    EXPECT_GT(dolu, 300u);
    EXPECT_GT(yari, 50u) << "edges are antialiased";
    EXPECT_EQ(ciz(bagli), r) << "same bytes on every call";
  }
}

TEST(TepsiResmi, SekillerYerlerinde) {
  struct Durak {
    const char* ne;
    double x, y;
    bool murekkep;  // ink in both images
  };
  const Durak duraklar[] = {
      {"m left stem", 4.3, 32, true},
      {"m middle stem", 10.75, 32, true},
      {"m right stem", 17.2, 32, true},
      {"m arch top", 7.6, 18.8, true},
      {"between m stems", 7.55, 35, false},
      {"d stem", 37.1, 25, true},
      {"d bowl ring", 24.2, 33.5, true},
      {"d bowl hole", 30.4, 33.5, false},
      {"screen left edge", 45, 34, true},
      {"screen bottom edge", 52.5, 39.7, true},
      {"second screen top", 57, 22.2, true},
      {"second screen right", 66.5, 29, true},
      {"behind second screen", 60, 26, false},
      {"top-left corner", 1.5, 11.5, false},
      {"bottom-right corner", 68.5, 46.5, false},
  };
  for (bool bagli : {false, true}) {
    const Resim r = ciz(bagli);
    for (const auto& d : duraklar) {
      if (d.murekkep) {
        EXPECT_EQ(noktada(r, d.x, d.y), 255) << d.ne << " bagli=" << bagli;
      } else {
        EXPECT_EQ(noktada(r, d.x, d.y), 0) << d.ne << " bagli=" << bagli;
      }
    }
  }
}

TEST(TepsiResmi, BagliOlanEkraniDoldurur) {
  const Resim bos = ciz(false), dolu = ciz(true);
  // The front screen's middle: empty in the outline, ink when filled.
  EXPECT_EQ(noktada(bos, 52.5, 34), 0);
  EXPECT_EQ(noktada(dolu, 52.5, 34), 255);
  // Nothing else differs: every changed pixel lies inside the front screen.
  std::size_t fark = 0;
  for (std::uint32_t y = 0; y < 36; ++y) {
    for (std::uint32_t x = 0; x < 68; ++x) {
      if (alfa(bos, x, y) == alfa(dolu, x, y)) continue;
      ++fark;
      EXPECT_LT(alfa(bos, x, y), alfa(dolu, x, y)) << x << "," << y;
      const double ux = x + 1.5, uy = y + 11.5;  // pixel centre in mark units
      EXPECT_TRUE(ux > 47 && ux < 58 && uy > 30 && uy < 38) << x << "," << y;
    }
  }
  EXPECT_GT(fark, 20u);
}

TEST(TepsiResmi, SablonBoyaAlfayiKorur) {
  const Resim r = ciz(true);
  const Resim b = sablon_boya(r, 250, 251, 252);
  ASSERT_EQ(b.rgba.size(), r.rgba.size());
  for (std::size_t i = 0; i < r.rgba.size(); i += 4) {
    EXPECT_EQ(b.rgba[i], 250);
    EXPECT_EQ(b.rgba[i + 1], 251);
    EXPECT_EQ(b.rgba[i + 2], 252);
    EXPECT_EQ(b.rgba[i + 3], r.rgba[i + 3]);
  }
}

TEST(TepsiResmi, PngGidisDonus) {
  for (bool bagli : {false, true}) {
    const Resim r = ciz(bagli);
    auto bayt = png(r);
    ASSERT_TRUE(bayt) << bayt.hata();
    EXPECT_EQ(bayt->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_LT(bayt->size(), 2048u) << "a small tray image";
    EXPECT_EQ(png_coz(*bayt), r);
  }
}

TEST(TepsiResmi, PngBoyutUyusmazliginiReddeder) {
  Resim r = ciz(false);
  r.rgba.pop_back();
  auto s = png(r);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "resim boyutu ile bayt sayısı uyuşmuyor");
  EXPECT_FALSE(png(Resim{}));
}

TEST(TepsiResmi, EkranGoruntuleri) {
  const Resim bos = ciz(false), dolu = ciz(true);
  kaydet("tepsi-bagli-degil.png", bos);
  kaydet("tepsi-bagli.png", dolu);
  // 4x, as a light panel shows them (black) and as a dark one does (tinted
  // white): outline above, filled below.
  const Resim acik = alt_alta(buyut_ve_ser(bos, 4, 235), buyut_ve_ser(dolu, 4, 235));
  const Resim koyu = alt_alta(buyut_ve_ser(sablon_boya(bos, 255, 255, 255), 4, 40),
                              buyut_ve_ser(sablon_boya(dolu, 255, 255, 255), 4, 40));
  kaydet("tepsi-4x-acik-panel.png", acik);
  kaydet("tepsi-4x-koyu-panel.png", koyu);
  EXPECT_TRUE(fs::exists(fs::path(MARLU_GUI_CIKTI) / "tepsi-bagli.png"));
}

}  // namespace
