/*
 * Starts the host application: it builds the controller, loads the configuration context on a
 * thread with its own large stack, opens the GTK layer, and then registers the controller and the
 * context as shared state on the Uygulama. After that it installs the command handler and runs it
 * with the set-up callback. gecici_komutlar answers "durum" by posting the work to the app's work
 * executor, and answers "cik" by exiting with 0. It returns false for any other command name.
 * gecici_kurulum starts listening for commands and picks the first window from the process
 * arguments or from the known list.
 */
#include "marlu_host/kabuk.hpp"

#include <pthread.h>

#include <asio/post.hpp>
#include <cstdlib>
#include <optional>

#include "marlu_host/giris.hpp"
#include "marlu_host/host.hpp"
#include "marlu_host/platform.hpp"
#include "marlu_host/pencere_gtk.hpp"
#include "marlu_host/pencereler.hpp"
#include "ortak/gunluk.hpp"

namespace kabuk {

namespace {

// An 8 MiB stack for the thread that runs yapilandirma::baglam_kur, so the context is built off
// the calling thread's stack.
constexpr std::size_t BAGLAM_YIGINI = 8 * 1024 * 1024;

// Until the page's command table lands: the status record, and the exit.
bool gecici_komutlar(const Uygulama& app, Cagri c) {
  if (c.komut == "durum") {
    // The call is moved into the posted lambda so that its yanit can be called later from the work
    // executor, while the handler returns true at once.
    asio::post(app.calisma(), [app, c = std::move(c)] {
      const auto d = host(app)->durum(platform::giriste_mi());
      c.yanit(nlohmann::json::parse(host::durum_metni(d)));
    });
    return true;
  }
  if (c.komut == "cik") {
    app.cik(0);
    c.yanit(nlohmann::json(nullptr));
    return true;
  }
  return false;
}

// Until the set-up step lands: the listener and the first window.
ortak::Sonuc<bool> gecici_kurulum(const Uygulama& app) {
  komut_dinle(app);
  const auto argumanlar = surec_argumanlari();
  // --cihaz-ekle takes priority over --ayarlar. With neither flag, the settings window opens only
  // when the known list is empty; otherwise no window opens.
  if (secenek_var(argumanlar, "--cihaz-ekle")) {
    pencere_ac(app, "cihaz-ekle");
  } else if (secenek_var(argumanlar, "--ayarlar") ||
             host(app)->taninanlar->ile([](const auto& t) { return t.liste.empty(); })) {
    pencere_ac(app, "ayarlar");
  }
  return true;
}

}  // namespace

yapilandirma::Baglam baglami_kur() {
  struct Is {
    std::optional<ortak::Sonuc<yapilandirma::Baglam>> sonuc;
  } is;
  pthread_attr_t ozellik;
  pthread_t t;
  // Any failure to set up or start the thread aborts the process. The thread writes into is, which
  // stays alive because the caller joins the thread before reading it.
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
  // A failed context ends the process with status 101 through _Exit, which skips destructors and
  // atexit handlers.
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
  // A failed GTK layer is logged and makes run return 1 before any state is registered.
  if (!katman) {
    ortak::gunluk("Marlu Display başlatılamadı: " + katman.hata());
    return 1;
  }
  auto app = Uygulama::kur(std::move(*katman));
  app.durum_koy(std::move(kontrolcu));
  app.durum_koy(std::make_shared<yapilandirma::Baglam>(std::move(baglam)));
  app.komut_isleyici_koy(gecici_komutlar);
  return app.calistir(gecici_kurulum);
}

}  // namespace kabuk
