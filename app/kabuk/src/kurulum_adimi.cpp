// The set-up step.
#include "marlu_kabuk/kurulum_adimi.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include "marlu_kabuk/giris.hpp"
#include "marlu_kabuk/komutlar.hpp"
#include "marlu_kabuk/kurulum_kurallari.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_host/platform.hpp"
#include "ortak/gunluk.hpp"

namespace kabuk::kurulum {

namespace {

// The timer's steps, each holding the application and the controller
// weakly: the timer lives on the run time that the application owns.
zamanlayici::Adimlar zamanlayici_adimlari(const Uygulama& app) {
  zamanlayici::Adimlar a;
  a.otomatik_mi = [zh = std::weak_ptr<host::Host>(host(app))] {
    const auto h = zh.lock();
    return h && h->uygulama().otomatik_guncelle;
  };
  a.denetle = [zh = std::weak_ptr<host::Host>(host(app)),
               kaynak = app.durum<GuncelleyiciKaynagi>(),
               havuz = app.engelleyen().get_executor()]() -> asio::awaitable<void> {
    // The check waits on the network: on the pool for blocking work. The
    // job is a named local: a closure built inside the co_await expression
    // is destroyed twice by this compiler (g++ 12), which releases its
    // captured references once too often.
    auto is = [zh, kaynak]() -> asio::awaitable<void> {
      const auto h = zh.lock();
      if (!h || !kaynak || !kaynak->edin) co_return;
      (void)h->guncelleme.denetle(kaynak->edin, [] { return std::chrono::system_clock::now(); });
      co_return;
    };
    co_await asio::co_spawn(havuz, std::move(is), asio::use_awaitable);
  };
  a.guncelle = app.zayif([](const Uygulama& u) { guncelle(u); });
  return a;
}

}  // namespace

ortak::Sonuc<bool> kur(const Uygulama& app, Ayar ayar) {
  // A menu-bar application: this window system has no activation policy to
  // set; windows are built without a taskbar entry of their own where asked.
  if (ayar.tepsi_kur) {
    auto s = ayar.tepsi_kur(app);
    if (!s) return s.hatasi();
  }
  platform::izin_iste();
  if (ayar.dinleyici) komut_dinle(app);
  if (ayar.menu_kur) {
    auto s = ayar.menu_kur(app);
    if (!s) ortak::gunluk("menü paneli kurulamadı: " + s.hata());
  }

  const auto h = host(app);
  host::Host::baslat(
      h, app.calisma().get_executor(), app.zayif([](const Uygulama& u) { guncelle(u); }),
      app.zayif([](const Uygulama& u) { pencere_ac(u, "cihaz-ekle"); }), std::move(ayar.baslat));

  const auto argumanlar = ayar.argumanlar ? *ayar.argumanlar : surec_argumanlari();
  const bool bos = h->taninanlar->ile([](const auto& t) { return t.liste.empty(); });
  if (const auto ilk = ilk_pencere(argumanlar, bos)) pencere_ac(app, std::string(*ilk));

  auto uygulama = h->uygulama();
  switch (surum_notu(uygulama.son_surum)) {
    case SurumNotu::Kaydet:
      uygulama.son_surum = std::string(host::SURUM);
      (void)h->uygulama_yaz(std::move(uygulama));  // a failed write: next start tries again
      break;
    case SurumNotu::Goster:
      pencere_ac(app, "yenilikler");
      break;
    case SurumNotu::Yok:
      break;
  }

  asio::co_spawn(app.calisma(), zamanlayici::calistir(ayar.sureler, zamanlayici_adimlari(app)),
                 asio::detached);
  guncelle(app);
  return true;
}

}  // namespace kabuk::kurulum
