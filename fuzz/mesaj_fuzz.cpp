// The wire messages: the three body decoders on arbitrary bytes. A body that
// decodes is encoded again and must decode to the same message, and its
// encoding must be stable; the trace forms of what was decoded are built.
#include <cstddef>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <type_traits>
#include <variant>

#include "denetim.hpp"
#include "zunta/mesaj.hpp"

namespace {

namespace m = zunta::mesaj;
using marlu_fuzz::gerekli;

template <class M>
void gidis_donus(const M& ilk) {
  const m::Baytlar govde = m::kodla(ilk);
  auto ikinci = m::coz<M>(govde);
  gerekli(ikinci.tamam(), "kodlanan mesaj çözülemedi");
  gerekli(*ikinci == ilk, "çöz → kodla → çöz farklı mesaj verdi");
  gerekli(m::kodla(*ikinci) == govde, "aynı mesajın kodlaması değişti");
}

// The trace forms and names the engine prints for a decoded message.
void izle(const m::Kontrol& k) {
  std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, m::Merhaba>) {
          (void)m::tirnakla(v.ad);
        } else if constexpr (std::is_same_v<V, m::TabletBilgisi>) {
          for (m::Codec c : v.codecler) (void)m::ad(c);
          (void)m::ad(v.platform);
          (void)m::platform_json(v.platform);
          const auto ayar = m::ayar_sec(v, v.genislik * std::uint64_t{v.hz}, v.akis);
          (void)m::metin(ayar);
        } else if constexpr (std::is_same_v<V, m::EslesmeKodu>) {
          (void)m::tirnakla(v.kod);
        } else if constexpr (std::is_same_v<V, m::Cevap>) {
          if (v.hata) (void)m::tirnakla(*v.hata);
          if (v.ayar) {
            (void)m::metin(*v.ayar);
            (void)m::kip_json(v.ayar->kip);
          }
        } else if constexpr (std::is_same_v<V, m::Girdi>) {
          if (const auto* k = std::get_if<m::girdi::KisayolBas>(&v)) {
            (void)m::ad(k->kisayol);
            (void)m::girdiler(k->kisayol, true, false);
          }
        } else if constexpr (std::is_same_v<V, m::Pano>) {
          (void)m::metin(v);
        }
      },
      k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  const std::span<const std::uint8_t> govde(veri, boyut);

  if (auto k = m::kontrol_coz(govde)) {
    gidis_donus<m::Kontrol>(*k);
    izle(*k);
  }
  if (auto b = m::kare_basligi_coz(govde)) {
    gidis_donus(*b);
    std::array<m::Bayt, m::KARE_BASLIGI_EN_COK> sabit{};
    const std::size_t n = m::kodla_sabit(*b, sabit);
    gerekli(m::Baytlar(sabit.begin(), sabit.begin() + static_cast<std::ptrdiff_t>(n)) ==
                m::kodla(*b),
            "sabit tampondaki kare başlığı farklı");
  }
  if (auto d = m::dosya_basligi_coz(govde)) {
    gidis_donus(*d);
  }
  return 0;
}
