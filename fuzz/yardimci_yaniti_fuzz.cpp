// The display-placement helper's answer: arbitrary standard output read as
// an answer. An answer that reads is written out again and must read back
// the same (a NaN stays a NaN).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "denetim.hpp"
#include "zunta-mac/sanal.hpp"

namespace {

bool ayni(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  namespace sanal = zunta_mac::sanal;
  auto duzen = sanal::yanit_oku({reinterpret_cast<const char*>(veri), boyut});
  if (!duzen) return 0;
  const auto metin = sanal::yanit_yaz(*duzen);
  auto geri = sanal::yanit_oku(metin);
  gerekli(geri.tamam(), "yazılan yanıt okunamadı");
  gerekli(ayni(geri->x, duzen->x) && ayni(geri->y, duzen->y) &&
              ayni(geri->genislik, duzen->genislik) && ayni(geri->yukseklik, duzen->yukseklik) &&
              geri->piksel_genislik == duzen->piksel_genislik &&
              geri->piksel_yukseklik == duzen->piksel_yukseklik,
          "yanıt gidiş dönüşü farklı");
  gerekli(sanal::yanit_yaz(*geri) == metin, "yanıtın yazılışı değişti");
  return 0;
}
