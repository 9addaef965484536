// The per-device settings reader (the user interface's "ayar" argument) on
// arbitrary JSON text. Settings it accepts are written in their JSON form
// and must read back the same.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "denetim.hpp"
#include "zunta/taninanlar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  namespace e = zunta::eslesme;
  const auto j = nlohmann::json::parse(veri, veri + boyut, nullptr, false);
  if (j.is_discarded()) return 0;
  auto ayar = e::ayar_oku(j);
  if (!ayar) {
    gerekli(!ayar.hata().empty(), "boş hata metni");
    return 0;
  }
  const auto yazilan = e::ayar_json(*ayar);
  gerekli(yazilan.size() == 14, "ayarın JSON biçimi on dört anahtar değil");
  auto geri = e::ayar_oku(nlohmann::json::parse(yazilan.dump()));
  gerekli(geri.tamam(), "yazılan ayar okunamadı");
  gerekli(*geri == *ayar, "ayar gidiş dönüşü farklı");
  (void)e::ad(ayar->kalite);
  (void)e::ad(ayar->itme);
  (void)e::ad(ayar->yerlesim);
  return 0;
}
