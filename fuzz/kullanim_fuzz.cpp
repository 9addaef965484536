// The usage statistics reader (kullanim.json) on arbitrary bytes. A record
// it accepts is written in the file form and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "denetim.hpp"
#include "marlu_host/kullanim.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
  auto kayit = kullanim::kayit_oku(metin);
  if (!kayit) {
    gerekli(!kayit.hata().empty(), "boş hata metni");
    return 0;
  }
  const auto yazilan = kullanim::kayit_metni(*kayit);
  auto geri = kullanim::kayit_oku(yazilan);
  gerekli(geri.tamam(), "yazılan kullanım okunamadı");
  gerekli(*geri == *kayit, "kullanımın gidiş dönüşü farklı");
  return 0;
}
