// The application settings reader (uygulama.json, and the page's whole
// record) on arbitrary bytes. Settings it accepts are written in the file
// form and must read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "denetim.hpp"
#include "marlu_host/host.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  const std::string_view metin(reinterpret_cast<const char*>(veri), boyut);
  auto ayar = host::uygulama_oku(metin);
  if (!ayar) {
    gerekli(!ayar.hata().empty(), "boş hata metni");
    return 0;
  }
  const auto yazilan = host::uygulama_metni(*ayar);
  auto geri = host::uygulama_oku(yazilan);
  gerekli(geri.tamam(), "yazılan ayarlar okunamadı");
  gerekli(*geri == *ayar, "ayarların gidiş dönüşü farklı");
  gerekli(host::uygulama_metni(*geri) == yazilan, "dosya biçimi kararlı değil");
  return 0;
}
