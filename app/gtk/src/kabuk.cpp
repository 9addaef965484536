#include "marlu_kabuk_gtk/kabuk.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "marlu_kabuk/giris.hpp"
#include "marlu_host/guncelleyici.hpp"
#include "marlu_host/host.hpp"
#include "marlu_kabuk/komutlar.hpp"
#include "marlu_kabuk/kurulum_adimi.hpp"
#include "marlu_kabuk/olay_kurallari.hpp"
#include "marlu_kabuk_gtk/pano_gtk.hpp"
#include "marlu_host/platform.hpp"
#include "marlu_kabuk_gtk/pencere_gtk.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_kabuk_gtk/tepsi_gtk.hpp"
#include "ortak/gunluk.hpp"
#include "zunta/dosya.hpp"
#include "zunta/havuz.hpp"

namespace kabuk {

namespace {

constexpr std::size_t BAGLAM_YIGINI = 8 * 1024 * 1024;
// How long the quit waits for the jobs of the run time and the pool.
constexpr std::chrono::seconds ARKA_PLAN_SURESI{3};
// How long after the loop's end the file transfers left by the sessions get
// to end on the run time, and the process's pool for blocking work to end.
constexpr std::chrono::milliseconds GOREV_SURESI{2500};
constexpr std::chrono::milliseconds KAPANIS{3000};

// The updater of the configuration's updater section, for the installation
// this program runs from; a restart ends the loop and is carried out once
// the usage is saved.
GuncelleyiciKaynagi guncelleyici_kaynagi(const Uygulama& app, const yapilandirma::Baglam& b) {
  std::error_code hata;
  auto y =
      yapilandirma::guncelleyici_ayari(b, std::filesystem::read_symlink("/proc/self/exe", hata));
  y.yeniden_baslat = [yb = app.durum<YenidenBaslatma>(),
                      cik = app.zayif([](const Uygulama& u) { u.cik(0); })](
                         const std::filesystem::path& p) {
    if (yb) {
      std::lock_guard k(yb->kilit);
      yb->program = p;
    }
    cik();
  };
  return GuncelleyiciKaynagi{[y] { return guncelleyici::yeni(y); }};
}

}  // namespace

yapilandirma::Baglam baglami_kur() {
  struct Is {
    std::optional<ortak::Sonuc<yapilandirma::Baglam>> sonuc;
  } is;
  pthread_attr_t ozellik;
  pthread_t t;
  if (pthread_attr_init(&ozellik) != 0 || pthread_attr_setstacksize(&ozellik, BAGLAM_YIGINI) != 0 ||
      pthread_create(
          &t, &ozellik,
          [](void* v) -> void* {
            static_cast<Is*>(v)->sonuc.emplace(yapilandirma::baglam_kur());
            return nullptr;
          },
          &is) != 0) {
    ortak::gunluk("yapılandırma iş parçacığı başlatılamadı");
    std::abort();
  }
  pthread_attr_destroy(&ozellik);
  pthread_join(t, nullptr);
  if (!*is.sonuc) {
    ortak::gunluk("yapılandırma kurulamadı: " + is.sonuc->hata());
    std::_Exit(101);
  }
  return std::move(*is.sonuc).deger();
}

int run() {
  platform::yardimciyi_hazirla();
  auto kontrolcu = host::Host::yeni();
  auto baglam = baglami_kur();
  auto katman = gtk_katmani();
  if (!katman) {
    ortak::gunluk("Marlu Display başlatılamadı: " + katman.hata());
    return 1;
  }
  // The desktop's clipboard is the one the tablets share.
  pano::genel_pano_kur(pano_gtk::gtk_panosu());
  auto app = Uygulama::kur(std::move(*katman));
  app.durum_koy(std::move(kontrolcu));
  auto yeniden = std::make_shared<YenidenBaslatma>();
  app.durum_koy(yeniden);  // before the updater's source, which keeps it
  app.durum_koy(std::make_shared<GuncelleyiciKaynagi>(guncelleyici_kaynagi(app, baglam)));
  app.durum_koy(std::make_shared<yapilandirma::Baglam>(std::move(baglam)));
  app.komut_isleyici_koy(komut_isleyici);
  app.pencere_olayi_koy(pencere_olayi);
  const int kod = app.calistir([](const Uygulama& a) {
    kurulum::Ayar ayar;
    ayar.tepsi_kur = [](const Uygulama& u) { return tepsi_kur(u); };
    ayar.menu_kur = [](const Uygulama& u) { return menu_kur(u); };
    return kurulum::kur(a, std::move(ayar));
  });
  // The loop ends once: the usage of the devices still connected is saved
  // (the run-loop rule), then the controller's threads and server stop while
  // the run time exists.
  const auto bas = std::chrono::steady_clock::now();
  {
    const auto h = host(app);
    if (olay::calisma_eylemi(olay::CalismaOlayi::Cikis) == olay::CalismaEylemi::Kapanirken) {
      h->kapanirken();
    }
    h->durdur();
    // Its tasks end on the run time; the run time goes only after them (at
    // most 2 s), so the controller never ends inside its destruction.
    const auto son = bas + std::chrono::seconds(2);
    while (h.use_count() > 2 && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (h.use_count() > 2) ortak::gunluk("denetçinin görevleri 2 saniyede bitmedi");
  }
  // The file transfers the sessions leave end on the run time too: a file
  // cut off is removed (or reported not sent) and said so.
  const bool gorevler_bitti = zunta::havuz_gorevlerini_bekle(app.calisma(), bas + GOREV_SURESI);
  // The run time and the pools for blocking work end here, before the
  // process's exit handlers take down the libraries their jobs use (an
  // update check may still be waiting on the network). A job still blocked
  // then (a hung disk) hands nothing back to the run time any more; the
  // file it was writing goes by its path.
  const bool bitti = app.bitir(ARKA_PLAN_SURESI);
  zunta::donusleri_kapat(app.calisma());
  zunta::dosya::yarim_kalanlari_sil(bas + KAPANIS);
  if (!bitti) {
    ortak::gunluk("arka plan işleri çıkışta bitmedi; beklenmeden çıkılıyor");
    std::_Exit(kod);
  }
  // The pool's jobs under way (a session's teardown) get their usual time;
  // once a file task has been left behind, only what is left of the quit.
  zunta::bloklu_havuzu_bitir(gorevler_bitti ? std::chrono::steady_clock::now() + KAPANIS
                                            : bas + KAPANIS);
  std::optional<std::filesystem::path> program;
  {
    std::lock_guard k(yeniden->kilit);
    program = yeniden->program;
  }
  if (program) {
    auto s = guncelleyici::programi_calistir(*program);
    ortak::gunluk("yeni sürüm başlatılamadı: " + s.hata());
    return 1;
  }
  return kod;
}

}  // namespace kabuk
