// The tray images: the word mark's shapes as distance fields, sampled 4 x 4
// per pixel with an analytic edge at each sample.
#include "marlu_kabuk/tepsi_resmi.hpp"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace kabuk::tepsi_resmi {

namespace {

struct Nokta {
  double x, y;
};

double uzunluk(double x, double y) {
  return std::hypot(x, y);
}

// Distance from p to the segment a-b.
double dogruya(Nokta p, Nokta a, Nokta b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return uzunluk(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Distance from p to the arc of the circle (m, r) between the angles a0 and
// a1 (radians, y pointing down, a0 <= a1, both within [-pi, pi]).
double yaya(Nokta p, Nokta m, double r, double a0, double a1) {
  const double dx = p.x - m.x, dy = p.y - m.y;
  const double aci = std::atan2(dy, dx);
  if (aci >= a0 && aci <= a1) return std::abs(uzunluk(dx, dy) - r);
  const Nokta u0{m.x + r * std::cos(a0), m.y + r * std::sin(a0)};
  const Nokta u1{m.x + r * std::cos(a1), m.y + r * std::sin(a1)};
  return std::min(uzunluk(p.x - u0.x, p.y - u0.y), uzunluk(p.x - u1.x, p.y - u1.y));
}

// Signed distance to the rounded rectangle from (x, y), w x h, corner r:
// negative inside.
double dikdortgene(Nokta p, double x, double y, double w, double h, double r) {
  const double qx = std::abs(p.x - (x + w / 2)) - w / 2 + r;
  const double qy = std::abs(p.y - (y + h / 2)) - h / 2 + r;
  return uzunluk(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

constexpr double PI = 3.14159265358979323846;

// Signed distance to the whole mark at p (word-mark units): the letters
// stroked 5 wide, the screens 4 wide, all with round caps and joins.
double isarete(Nokta p, bool dolu) {
  // m: three stems joined by two half circles over their tops.
  double harf = std::min({
      dogruya(p, {4.3, 39.7}, {4.3, 21.7}),
      yaya(p, {7.525, 21.7}, 3.225, -PI, 0),
      dogruya(p, {10.75, 21.7}, {10.75, 39.7}),
      yaya(p, {13.975, 21.7}, 3.225, -PI, 0),
      dogruya(p, {17.2, 21.7}, {17.2, 39.7}),
  });
  // d: a bowl and a stem.
  harf = std::min({harf, std::abs(uzunluk(p.x - 30.4, p.y - 33.5) - 6.2),
                   dogruya(p, {37.1, 18.5}, {37.1, 39.7})});
  // The second screen behind: its top edge, the rounded top-right corner
  // and its right edge.
  const double arka = std::min({
      dogruya(p, {52, 22.2}, {63.5, 22.2}),
      yaya(p, {63.5, 25.2}, 3, -PI / 2, 0),
      dogruya(p, {66.5, 25.2}, {66.5, 32.5}),
  });
  const double ekran_ic = dikdortgene(p, 45, 28.2, 15, 11.5, 3);
  double ekran = std::abs(ekran_ic) - 2;
  if (dolu) ekran = std::min(ekran, ekran_ic);
  return std::min({harf - 2.5, arka - 2, ekran});
}

constexpr int ORNEK = 4;  // samples per pixel along each axis

}  // namespace

Resim ciz(bool bagli) {
  Resim r{GENISLIK, YUKSEKLIK, std::vector<std::uint8_t>(GENISLIK * YUKSEKLIK * 4, 0)};
  for (std::uint32_t py = 0; py < YUKSEKLIK; ++py) {
    for (std::uint32_t px = 0; px < GENISLIK; ++px) {
      double toplam = 0;
      for (int j = 0; j < ORNEK; ++j) {
        for (int i = 0; i < ORNEK; ++i) {
          // Pixel (0, 0) covers the mark's units x 1..2, y 11..12.
          const Nokta p{1 + px + (i + 0.5) / ORNEK, 11 + py + (j + 0.5) / ORNEK};
          toplam += std::clamp(0.5 - isarete(p, bagli) * ORNEK, 0.0, 1.0);
        }
      }
      const double kapsama = toplam / (ORNEK * ORNEK);
      r.rgba[(py * GENISLIK + px) * 4 + 3] = static_cast<std::uint8_t>(std::lround(kapsama * 255));
    }
  }
  return r;
}

Resim sablon_boya(const Resim& resim, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Resim sonuc = resim;
  for (std::size_t i = 0; i + 3 < sonuc.rgba.size(); i += 4) {
    sonuc.rgba[i] = r;
    sonuc.rgba[i + 1] = g;
    sonuc.rgba[i + 2] = b;
  }
  return sonuc;
}

ortak::Sonuc<std::string> png(const Resim& resim) {
  if (resim.genislik == 0 || resim.yukseklik == 0 ||
      resim.rgba.size() != std::size_t{resim.genislik} * resim.yukseklik * 4) {
    return ortak::Hata{"resim boyutu ile bayt sayısı uyuşmuyor"};
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          &spng_ctx_free);
  if (!ctx) return ortak::Hata{"PNG kodlayıcı kurulamadı"};
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 9);
  spng_ihdr ihdr{};
  ihdr.width = resim.genislik;
  ihdr.height = resim.yukseklik;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int hata = spng_set_ihdr(ctx.get(), &ihdr);
  if (hata == 0) {
    hata = spng_encode_image(ctx.get(), resim.rgba.data(), resim.rgba.size(), SPNG_FMT_PNG,
                             SPNG_ENCODE_FINALIZE);
  }
  if (hata != 0) return ortak::Hata{std::string("PNG kodlanamadı: ") + spng_strerror(hata)};
  std::size_t boy = 0;
  void* tampon = spng_get_png_buffer(ctx.get(), &boy, &hata);
  if (!tampon) return ortak::Hata{std::string("PNG kodlanamadı: ") + spng_strerror(hata)};
  std::string bayt(static_cast<const char*>(tampon), boy);
  std::free(tampon);
  return bayt;
}

}  // namespace kabuk::tepsi_resmi
