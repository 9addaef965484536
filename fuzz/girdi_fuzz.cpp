// Input events: a session's events, decoded from their wire form, applied
// one by one by the input injector against the event recorder and the
// simulated displays, with a fake clock. The input is a settings byte, a
// target-area byte, then records of [clock step][length][message body].
// The pointer must stay a finite point on the displays and every posted
// event must carry finite values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "denetim.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/girdi.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta/mesaj.hpp"

namespace {

namespace m = zunta::mesaj;
namespace katman = zunta_mac::katman;
using marlu_fuzz::gerekli;

bool sonlu(katman::Nokta n) {
  return std::isfinite(n.x) && std::isfinite(n.y);
}

void olay_denetle(const katman::Olay& olay) {
  if (const auto* f = std::get_if<katman::FareOlayi>(&olay)) {
    gerekli(sonlu(f->konum), "fare olayının konumu sonlu değil");
    for (const auto& d : {f->basinc, f->kalem_basinci, f->egim_x, f->egim_y}) {
      gerekli(!d || std::isfinite(*d), "fare olayında sonlu olmayan değer");
    }
    if (f->kalem_basinci) gerekli(*f->kalem_basinci >= 0 && *f->kalem_basinci <= 1, "basınç 0..1 dışında");
    if (f->egim_x) gerekli(*f->egim_x >= -1 && *f->egim_x <= 1, "eğim -1..1 dışında");
    if (f->egim_y) gerekli(*f->egim_y >= -1 && *f->egim_y <= 1, "eğim -1..1 dışında");
  }
}

// Target areas: the main display, the virtual one beside it, one of no size,
// one off every display.
const katman::Dikdortgen ALANLAR[] = {
    {0, 0, 1920, 1080}, {1920, 0, 1366, 1024}, {0, 0, 0, 0}, {-5000, 7000, 640, 480}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut < 2) return 0;
  auto ekranlar = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
  auto kayit = std::make_shared<zunta_mac::benzetim::Kaydedici>(64);
  auto saat = std::make_shared<zunta_mac::benzetim::SahteSaat>();
  katman::Katman kat{ekranlar, ekranlar, kayit, saat};

  const std::uint8_t ayar_bayti = veri[0];
  std::unique_ptr<katman::SanalEkranNesnesi> sanal;
  if (ayar_bayti & 0x10) {
    katman::SanalEkranTanimi t;
    t.en_cok_genislik = 1366;
    t.en_cok_yukseklik = 1024;
    sanal = ekranlar->yarat(t);
    gerekli(sanal && sanal->ayarlari_uygula({false, {{1366, 1024, 60}}}), "sanal ekran kurulamadı");
  }
  if (ayar_bayti & 0x20) kayit->imlec_okunamaz(true);
  zunta_mac::girdi::MacGirdi::Ayar ayar;
  ayar.hedef_alan = ALANLAR[veri[1] % std::size(ALANLAR)];
  ayar.esik = (ayar_bayti & 0x40) ? 0 : 400;
  ayar.kenar_cikis = ayar_bayti & 0x01;
  ayar.girdi = !(ayar_bayti & 0x02);
  ayar.ctrl_komut = ayar_bayti & 0x04;
  zunta_mac::girdi::MacGirdi girdi(kat, ayar);
  const auto alanlar = zunta_mac::girdi::ekranlar(*ekranlar);

  std::size_t i = 2;
  while (boyut - i >= 2) {
    saat->ilerlet(std::chrono::milliseconds(veri[i] * 4));
    const std::size_t n = veri[i + 1];
    i += 2;
    if (boyut - i < n) break;
    m::Baytlar govde{11};  // the Girdi message of the control stream
    govde.insert(govde.end(), veri + i, veri + i + n);
    i += n;
    auto mesaj = m::kontrol_coz(govde);
    if (!mesaj) continue;
    const auto* olay = std::get_if<m::Girdi>(&*mesaj);
    gerekli(olay != nullptr, "Girdi olarak çözülmedi");
    const auto yanit = girdi.uygula(*olay);
    if (yanit) gerekli(std::holds_alternative<m::girdi::Hareket>(*olay), "yalnız göreli hareket kenar bildirir");
    if (ayar_bayti & 0x08) girdi.hareket();
    gerekli(sonlu(girdi.imlec()), "imleç sonlu değil");
  }
  for (const auto& o : kayit->olaylar()) olay_denetle(o);
  (void)alanlar;
  return 0;
}
