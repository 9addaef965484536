// The simulated display system's state file, shared between processes, on
// arbitrary contents: the system takes it over (or starts afresh) and every
// display operation of the layer runs against it, as the back end, the input
// code and the placement helper use them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "denetim.hpp"
#include "gecici.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/girdi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  namespace fs = std::filesystem;
  namespace benzetim = zunta_mac::benzetim;
  namespace katman = zunta_mac::katman;
  using marlu_fuzz::gerekli;
  static const fs::path klasor = marlu_fuzz::gecici_klasor("benzetim");
  const fs::path yol = klasor / "ekranlar.json";
  {
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(veri), static_cast<std::streamsize>(boyut));
    gerekli(static_cast<bool>(f), "durum dosyası yazılamadı");
  }

  benzetim::BenzetimEkrani ekran(yol, {});
  const auto liste = ekran.ekranlar();
  std::uint32_t sanal = 0;
  // Every call reads (and most write) the whole file: a few displays and
  // the edges of their mode lists keep a run short.
  for (std::size_t i = 0; i < std::min<std::size_t>(liste.size(), 4); ++i) {
    const std::uint32_t kimlik = liste[i].kimlik;
    if (liste[i].sahip != 0 && sanal == 0) sanal = kimlik;
    const std::int32_t n = ekran.kip_sayisi(kimlik);
    for (std::int32_t k : {-1, 0, n - 1, n}) (void)ekran.kip_kaydi(kimlik, k);
    (void)ekran.gecerli_kip(kimlik);
    (void)ekran.sinirlar(kimlik);
    (void)ekran.piksel_genislik(kimlik);
    (void)ekran.piksel_yukseklik(kimlik);
    (void)ekran.ekran(kimlik);
  }
  (void)ekran.ana_ekran();
  (void)ekran.etkin_ekranlar(16);
  (void)zunta_mac::girdi::ekranlar(ekran);
  (void)ekran.sinif_var("CGVirtualDisplay");
  (void)ekran.senaryo();
  (void)ekran.sayaclar();

  // A configuration: a mode and a place for the first virtual display.
  katman::Yapilandirma yap;
  if (ekran.yapilandirma_baslat(yap) == 0) {
    (void)ekran.kip_sec(yap, sanal, 0);
    (void)ekran.konum_ver(yap, sanal, 1920, 0);
    (void)ekran.yapilandirma_bitir(yap, katman::OTURUM_ICIN);
    for (int i = 0; i < 3; ++i) (void)ekran.sinirlar(sanal);
  }

  // A new virtual display made in this process, then released.
  katman::SanalEkranTanimi tanim;
  tanim.en_cok_genislik = 1366;
  tanim.en_cok_yukseklik = 1024;
  if (auto yeni = ekran.yarat(tanim)) {
    if (yeni->ayarlari_uygula({false, {{1366, 1024, 60}}})) {
      (void)ekran.sinirlar(yeni->kimlik());
    }
  }
  return 0;
}
