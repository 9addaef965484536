// The two tray images, drawn here rather than shipped as files: the word
// mark's two lowercase initials followed by a small screen glyph with a
// second screen behind it; the front screen an outline while no device is
// connected and filled while one is.
//
// Each image is 68 x 36 pixels of 8-bit RGBA, row by row from the top,
// pure black with the shape in the alpha channel (a template image: the
// tray tints it to the panel's colour, see `sablon_boya`). One pixel is one
// unit of the page's word mark drawn without waves, so the tray and the
// page show the same shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ortak/sonuc.hpp"

namespace kabuk::tepsi_resmi {

inline constexpr std::uint32_t GENISLIK = 68;
inline constexpr std::uint32_t YUKSEKLIK = 36;

struct Resim {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::vector<std::uint8_t> rgba;  // genislik * yukseklik * 4 bytes
  bool operator==(const Resim&) const = default;
};

// The tray image: `bagli` false gives the outline screen (no device
// connected), true the filled one. Same bytes on every call.
Resim ciz(bool bagli);

// The same shape in another colour: every pixel takes (r, g, b) and keeps
// its alpha. What the tray does with a template image on a dark or light
// panel.
Resim sablon_boya(const Resim& resim, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The image as PNG bytes (8-bit RGBA, non-interlaced), for the tray
// toolkits that take files and for screenshots. Fails on an image whose
// byte count does not match its size.
ortak::Sonuc<std::string> png(const Resim& resim);

}  // namespace kabuk::tepsi_resmi
