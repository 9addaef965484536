// The known-device store's reader on arbitrary file contents. A list it
// accepts is written in the store's form and must read back the same; that
// form, read and written again, must not change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "denetim.hpp"
#include "zunta/taninanlar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  namespace e = zunta::eslesme;
  auto liste = e::taninanlar_oku({reinterpret_cast<const char*>(veri), boyut});
  if (!liste) {
    gerekli(!liste.hata().empty(), "boş hata metni");
    return 0;
  }
  const std::string metin = e::taninanlar_metni(*liste);
  auto geri = e::taninanlar_oku(metin);
  gerekli(geri.tamam(), "yazılan liste okunamadı");
  gerekli(*geri == *liste, "liste gidiş dönüşü farklı");
  gerekli(e::taninanlar_metni(*geri) == metin, "listenin metni değişti");
  return 0;
}
