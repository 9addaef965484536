// The display-placement helper's command line: arbitrary arguments (the
// input cut at NUL bytes, as a process receives them) read as a request and
// carried out against the simulated displays with a fake clock, as the
// helper process does. A request that reads is written out again and must
// read back the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "denetim.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sanal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  namespace sanal = zunta_mac::sanal;
  namespace benzetim = zunta_mac::benzetim;
  namespace katman = zunta_mac::katman;

  std::vector<std::string> argumanlar(1);
  for (std::size_t i = 0; i < boyut && argumanlar.size() <= 16; ++i) {
    if (veri[i] == 0) {
      argumanlar.emplace_back();
    } else {
      argumanlar.back().push_back(static_cast<char>(veri[i]));
    }
  }
  if (boyut == 0) argumanlar.clear();

  auto istek = sanal::istek_oku(argumanlar);
  if (!istek) {
    gerekli(istek.hata() == sanal::KULLANIM, "kullanım metninden başka hata");
    return 0;
  }
  const auto yazilan = sanal::istek_yaz(*istek);
  gerekli(yazilan.size() == 5, "istek beş argüman olarak yazılmadı");
  auto geri = sanal::istek_oku(yazilan);
  gerekli(geri.tamam() && *geri == *istek, "istek gidiş dönüşü farklı");

  // The helper's run: the main display (id 1) and one virtual display (id 2).
  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  auto saat = std::make_shared<benzetim::SahteSaat>();
  katman::Katman kat{ekranlar, ekranlar, std::make_shared<benzetim::Kaydedici>(), saat};
  katman::SanalEkranTanimi tanim;
  tanim.en_cok_genislik = 2732;
  tanim.en_cok_yukseklik = 2048;
  auto sanal_ekran = ekranlar->yarat(tanim);
  gerekli(sanal_ekran && sanal_ekran->ayarlari_uygula({true, {{1366, 1024, 60}}}),
          "sanal ekran kurulamadı");
  auto yanit = sanal::yardimci_calistir(kat, argumanlar);
  if (yanit) {
    auto duzen = sanal::yanit_oku(*yanit);
    gerekli(duzen.tamam(), "yardımcının kendi yanıtı okunamadı");
  }
  return 0;
}
