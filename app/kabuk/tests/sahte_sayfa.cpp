// The embedded page of the shell's logic tests: two small files in place of
// the page build.
#include <cstdint>

#include "marlu_kabuk/yapilandirma.hpp"

namespace kabuk::yapilandirma {

namespace {
const std::uint8_t sayfa[] = {'<', 'p', '>', 'x', '<', '/', 'p', '>'};
const std::uint8_t betik[] = {'1', ';'};
}  // namespace

std::span<const SayfaDosyasi> sayfa_dosyalari() {
  static const SayfaDosyasi tablo[] = {
      {"/index.html", "text/html", sayfa},
      {"/assets/index-x.js", "text/javascript", betik},
  };
  return tablo;
}

}  // namespace kabuk::yapilandirma
