// Pixel buffers and the parameter-set read of encoded samples.
#include "zunta-mac/goruntu.hpp"

#include <cstring>

namespace zunta_mac::katman {

// Holds a luma plane followed by an interleaved chroma plane of half the height, both using one
// row stride, and reads an encoded sample's parameter sets by index. The stride is the width
// rounded up to even, then up to a multiple of 64. For example, width 1921 gives 1922 and then
// 1984, and height 1081 allocates 1984×1081 plus 1984×541 bytes.
PikselTamponu::PikselTamponu(std::uint32_t genislik, std::uint32_t yukseklik)
    : genislik_(genislik),
      yukseklik_(yukseklik),
      adim_((((std::size_t{genislik} + 1) & ~std::size_t{1}) + 63) & ~std::size_t{63}),
      y_boyu_(adim_ * yukseklik),
      bellek_(new std::uint8_t[y_boyu_ + adim_ * ((std::size_t{yukseklik} + 1) / 2)]) {}

void PikselTamponu::doldur(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  std::memset(this->y(), y, y_boyu_);
  // Each pair is a U byte followed by a V byte. An odd width rounds up, so width 5 writes 3 pairs,
  // which is 6 bytes and fits in the even-rounded stride.
  const std::uint32_t ciftler = (genislik_ + 1) / 2;
  for (std::uint32_t satir = 0; satir < kroma_yuksekligi(); ++satir) {
    std::uint8_t* p = uv() + satir * adim_;
    for (std::uint32_t i = 0; i < ciftler; ++i) {
      p[2 * i] = u;
      p[2 * i + 1] = v;
    }
  }
}

std::int32_t parametre_seti(const KodluOrnek& ornek, std::size_t sira,
                            std::span<const std::uint8_t>& set, std::size_t& sayi) {
  // An index past the stored sets returns PARAMETRE_YOK and leaves both outputs as they were. The
  // count written back is the sample's total, not the index.
  if (sira >= ornek.parametre_setleri.size()) return PARAMETRE_YOK;
  set = ornek.parametre_setleri[sira];
  sayi = ornek.parametre_sayisi;
  return 0;
}

}  // namespace zunta_mac::katman
