#include "zunta/kare.hpp"

#include <array>

namespace zunta::kare {

ortak::Sonuc<void> kare_pompasi(Pompa p) {
  // Released on this thread, whichever way the pump ends.
  auto kaynak = std::move(p.kaynak);
  auto komutlar = std::move(p.komutlar);
  auto kareler = std::move(p.kareler);

  while (!p.durdur->load(std::memory_order_acquire)) {
    while (auto k = komutlar.dene_al()) {
      if (auto* h = std::get_if<oturum::kaynak_komutu::HizAyarla>(&*k)) {
        kaynak->hiz_ayarla(h->kbit);
      } else {
        kaynak->anahtar_iste();
      }
    }
    auto sonraki = kaynak->sonraki(p.bekleme, p.geride->load(std::memory_order_acquire));
    if (!sonraki) return sonraki.hatasi();
    if (auto& kare = *sonraki) {
      if (kareler.gonder_bloklu(std::move(*kare)) == kanal::Gonderim::Kapali) break;
    }
  }
  return ortak::basarili();
}

asio::awaitable<void> kare_gonder(quic::Baglanti baglanti, mesaj::KodluKare kare,
                                  std::uint32_t sira) {
  // The framed header in one small buffer on the stack: 4 length bytes, body.
  std::array<mesaj::Bayt, 4 + mesaj::KARE_BASLIGI_EN_COK> baslik{};
  const auto n =
      mesaj::kodla_sabit(mesaj::KareBasligi{sira, kare.zaman_us, kare.anahtar, kare.akis_no},
                         std::span(baslik).subspan<4, mesaj::KARE_BASLIGI_EN_COK>());
  baslik[3] = static_cast<mesaj::Bayt>(n);
  // One call for the stream: opened, header and frame written (the frame's
  // buffer handed over, not copied), ended.
  (void)co_await baglanti.tek_yonlu_gonder(std::span(baslik).first(4 + n), std::move(kare.veri));
}

}  // namespace zunta::kare
