// The framing reader: a stream of length frames read message by message, as
// the control stream, a frame-stream header or a file-stream header is read.
// The first byte picks which message the frames carry. Every message read
// is written as a frame again and must read back the same.
#include <cstddef>
#include <cstdint>

#include "bellek_akisi.hpp"
#include "denetim.hpp"
#include "zunta/cerceve.hpp"

namespace {

namespace m = zunta::mesaj;
using marlu_fuzz::gerekli;
using zunta::test::BellekAkisi;
using zunta::test::calistir;

template <class M>
asio::awaitable<ortak::Sonuc<void>> akisi_oku(BellekAkisi& akis) {
  for (;;) {
    auto mesaj = co_await zunta::cerceve::oku<M>(akis);
    if (!mesaj) co_return ortak::basarili();  // the stream ended or broke: done

    BellekAkisi yeniden;
    gerekli((co_await zunta::cerceve::yaz(yeniden, *mesaj)).tamam(), "çerçeve yazılamadı");
    gerekli(yeniden.yazma_sayisi == 1, "çerçeve tek yazmada gitmedi");
    yeniden.gelen = yeniden.giden;
    auto geri = co_await zunta::cerceve::oku<M>(yeniden);
    gerekli(geri.tamam(), "yazılan çerçeve okunamadı");
    gerekli(*geri == *mesaj, "çerçeve gidiş dönüşü farklı mesaj verdi");
    gerekli(yeniden.okunan == yeniden.gelen.size(), "çerçevenin sonu okunmadı");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut == 0) return 0;
  BellekAkisi akis;
  akis.gelen.assign(veri + 1, veri + boyut);
  switch (veri[0] % 3) {
    case 0:
      (void)calistir(akisi_oku<m::Kontrol>(akis));
      break;
    case 1:
      (void)calistir(akisi_oku<m::KareBasligi>(akis));
      break;
    default:
      (void)calistir(akisi_oku<m::DosyaBasligi>(akis));
      break;
  }
  gerekli(akis.okunan <= akis.gelen.size(), "akışın ötesi okundu");
  return 0;
}
