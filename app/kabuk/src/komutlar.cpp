// The status push, the page's commands and the window events.
#include "marlu_kabuk/komutlar.hpp"

#include <asio/post.hpp>
#include <chrono>

#include "marlu_kabuk/dosya_suzgeci.hpp"
#include "marlu_host/host.hpp"
#include "marlu_kabuk/komut_argumanlari.hpp"
#include "marlu_kabuk/menu_paneli.hpp"
#include "marlu_kabuk/olay_kurallari.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_host/platform.hpp"

namespace kabuk {

using nlohmann::json;

void guncelle(const Uygulama& app) {
  host::Durum d;
  {
    const auto h = host(app);
    d = h->durum(platform::giriste_mi());
  }
  app.olay_yay("durum", json::parse(host::durum_metni(d)));
  auto ozet = tepsi::tepsi_ozeti(d);
  // A job that cannot be posted leaves the tray as it was.
  (void)app.ana_is_parcacigina(app.zayif([ozet = std::move(ozet)](const Uygulama& a) {
    if (const auto t = a.durum<TepsiYuzeyi>()) t->uygula(tepsi::tepsi_gorunumu(ozet));
  }));
}

namespace {

using arguman::Itme;
using arguman::Komut;
using Yanit = std::function<void(ortak::Sonuc<json>)>;

ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> guncelleyici_yok() {
  return ortak::hata("güncelleyici yapılandırılmamış");
}

guncelleme::GuncelleyiciEdin guncelleyici(const Uygulama& app) {
  const auto k = app.durum<GuncelleyiciKaynagi>();
  if (!k || !k->edin) return guncelleyici_yok;
  return k->edin;
}

std::chrono::system_clock::time_point simdi() {
  return std::chrono::system_clock::now();
}

// The end of a command with no result: the push by the command's rule (it
// always comes before the answer), then null or the error text.
void bitir(const Uygulama& app, Komut k, const Yanit& yanit, const ortak::Sonuc<void>& s) {
  const auto i = arguman::itme(k);
  if (i == Itme::Her || (i == Itme::BasariSonrasi && s)) guncelle(app);
  if (s) {
    yanit(json(nullptr));
  } else {
    yanit(s.hatasi());
  }
}

// The paths' filtering and handing over, then the push; on the controller's
// error its text and no push.
void dosyalari_gonder(const Uygulama& app, const std::string& acik,
                      const std::vector<std::string>& yollar, const Yanit& yanit) {
  const auto h = host(app);
  const auto denetim = app.durum<dosya_suzgeci::YolDenetimi>();
  auto s = dosya_suzgeci::gonder(
      yollar,
      [&](const std::vector<std::string>& kalan) {
        return h->dosya_gonder(acik,
                               std::vector<std::filesystem::path>(kalan.begin(), kalan.end()));
      },
      denetim ? denetim->duzenli_mi : dosya_suzgeci::duzenli_dosya_mi);
  if (!s) return yanit(s.hatasi());
  guncelle(app);
  yanit(json(nullptr));
}

void dosya_gonder(const Uygulama& app, const json& a, const Yanit& yanit) {
  auto g = arguman::dosya_gonder(a);
  if (!g) return yanit(g.hatasi());
  if (g->yollar) return dosyalari_gonder(app, g->acik, *g->yollar, yanit);
  // The picker opens on the main thread and nothing waits for it: its
  // answer comes back as a new task.
  const bool gitti = app.ana_is_parcacigina([app, acik = g->acik, yanit] {
    // The open picker holds the application weakly (the layer keeps it).
    auto secilen = std::make_shared<std::vector<std::string>>();
    auto gonder = app.zayif([acik, yanit, secilen](const Uygulama& a) {
      // In line with the tablet's other file sends from the moment of the
      // answer.
      a.dosya_sirasina(acik,
                       [a, acik, yanit, secilen] { dosyalari_gonder(a, acik, *secilen, yanit); });
    });
    app.katman().dosya_sec(std::string(dosya_suzgeci::SECICI_BASLIGI),
                           [yanit, secilen, gonder](std::optional<std::vector<std::string>> s) {
                             // Cancelled, or the application is ending:
                             // nothing sent, no push.
                             if (!s) return yanit(json(nullptr));
                             *secilen = std::move(*s);
                             gonder();
                           });
  });
  if (!gitti) yanit(json(nullptr));
}

// One command's body on a worker of the run time.
void calistir(const Uygulama& app, Komut k, const json& a, const Yanit& yanit) {
  const auto h = host(app);
  switch (k) {
    case Komut::Durum:
      return yanit(json::parse(host::durum_metni(h->durum(platform::giriste_mi()))));
    case Komut::AyarYaz: {
      auto g = arguman::ayar_yaz(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, h->ayar_yaz(g->acik, g->ayar));
    }
    case Komut::Unut: {
      auto g = arguman::unut(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, h->unut(*g));
    }
    case Komut::BaglantiyiKes: {
      auto g = arguman::baglantiyi_kes(a);
      if (!g) return yanit(g.hatasi());
      h->baglantiyi_kes(*g ? std::optional<std::string_view>(**g) : std::nullopt);
      return bitir(app, k, yanit, {});
    }
    case Komut::Eslesme: {
      auto g = arguman::eslesme(a);
      if (!g) return yanit(g.hatasi());
      h->eslesme_ayarla(*g);
      return bitir(app, k, yanit, {});
    }
    case Komut::OnayYanit: {
      auto g = arguman::onay_yanit(a);
      if (!g) return yanit(g.hatasi());
      h->onay_yanit(*g);
      return bitir(app, k, yanit, {});
    }
    case Komut::UygulamaYaz: {
      auto g = arguman::uygulama_yaz(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, h->uygulama_yaz(std::move(*g)));
    }
    case Komut::GiristeBaslat: {
      auto g = arguman::giriste_baslat(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, platform::giriste(*g));
    }
    case Komut::Ac: {
      auto g = arguman::ac(a);
      if (!g) return yanit(g.hatasi());
      auto hedef = arguman::ac_hedefi(*g);
      if (!hedef) return bitir(app, k, yanit, hedef.hatasi());
      // The permission requests before the pane: this platform has none to
      // make (platform::izin_iste), so only the address is opened.
      return bitir(app, k, yanit, platform::ac(hedef->adres));
    }
    case Komut::Pencere: {
      auto g = arguman::pencere(a);
      if (!g) return yanit(g.hatasi());
      if (const auto etiket = arguman::pencere_etiketi(*g)) pencere_ac(app, std::string(*etiket));
      return bitir(app, k, yanit, {});
    }
    case Komut::MenuKapat:
      (void)app.ana_is_parcacigina(app.zayif([](const Uygulama& u) {
        if (const auto p = u.katman().pencere("menu")) p->gizle();
      }));
      return bitir(app, k, yanit, {});
    case Komut::Cik:
      app.cik(0);
      return bitir(app, k, yanit, {});
    case Komut::Profil: {
      auto g = arguman::profil(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, h->profil(g->acik, g->acik_mi));
    }
    case Komut::AgAdi: {
      auto g = arguman::ag_adi(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, h->ag_adi(*g));
    }
    case Komut::DosyaGonder:
      return dosya_gonder(app, a, yanit);
    case Komut::DosyaGoster: {
      auto g = arguman::dosya_goster(a);
      if (!g) return yanit(g.hatasi());
      return bitir(app, k, yanit, platform::goster(*g));
    }
    case Komut::GuncellemeDenetle: {
      // Waits on the network: on the pool for blocking work.
      asio::post(app.engelleyen(), [app, yanit] {
        auto s = host(app)->guncelleme.denetle(guncelleyici(app), simdi);
        guncelle(app);  // after the check, whether it succeeded or not
        if (!s) return yanit(s.hatasi());
        yanit(*s ? json(**s) : json(nullptr));
      });
      return;
    }
    case Komut::GuncelleKur: {
      asio::post(app.engelleyen(), [app, yanit] {
        auto s = host(app)->guncelleme.kur(guncelleyici(app),
                                           app.zayif([](const Uygulama& u) { guncelle(u); }));
        // On success the application is restarting: the call stays unanswered.
        if (!s) yanit(s.hatasi());
      });
      return;
    }
    case Komut::YeniliklerGoruldu: {
      auto ayar = h->uygulama();
      ayar.son_surum = std::string(host::SURUM);
      return bitir(app, k, yanit, h->uygulama_yaz(std::move(ayar)));
    }
  }
}

// The tablet a file send of paths is for, which names its queue: its
// `acik` argument (a send without one fails on its arguments, in a queue of
// its own). None for the picker's: it opens at once, and only its answer
// joins the queue.
std::optional<std::string> dosya_tableti(const json& a) {
  const auto y = a.is_object() ? a.find("yollar") : a.end();
  if (a.is_object() && (y == a.end() || y->is_null())) {
    if (const auto g = arguman::dosya_gonder(a); g && !g->yollar) return std::nullopt;
  }
  const auto i = a.is_object() ? a.find("acik") : a.end();
  return i != a.end() && i->is_string() ? i->get<std::string>() : std::string();
}

}  // namespace

bool komut_isleyici(const Uygulama& app, Cagri c) {
  const auto k = arguman::komut_bul(c.komut);
  if (!k) return false;
  const auto tablet =
      *k == Komut::DosyaGonder ? dosya_tableti(c.argumanlar) : std::optional<std::string>();
  auto is = [app, k = *k, c = std::move(c)] {
    // The raw byte payload no command takes reads as an object without keys.
    calistir(app, k, c.argumanlar, c.yanit);
  };
  // Each tablet's file sends are taken one after another, in the order they
  // came, so that files reach it in the order they were dropped or picked;
  // the paths' checks wait on the file system, off the run time. The other
  // commands run side by side on the run time's workers.
  if (tablet) {
    app.dosya_sirasina(*tablet, std::move(is));
  } else {
    asio::post(app.calisma(), std::move(is));
  }
  return true;
}

void pencere_olayi(const Uygulama& app, Pencere& pencere, const PencereOlayi& o) {
  const auto tur = o.tur == PencereOlayi::Tur::Odak        ? olay::PencereOlayi::Odak
                   : o.tur == PencereOlayi::Tur::YokEdildi ? olay::PencereOlayi::Yikildi
                                                           : olay::PencereOlayi::Diger;
  switch (olay::pencere_eylemi(pencere.etiket(), tur, o.odakta)) {
    case olay::PencereEylemi::PaneliGizle:
      pencere.gizle();
      menu_paneli::MENU_KAPANDI.kaydet(menu_paneli::Saat::now());
      return;
    case olay::PencereEylemi::EslesmeyiKapat:
      host(app)->eslesme_ayarla(false);
      guncelle(app);
      return;
    case olay::PencereEylemi::Yok:
      return;
  }
}

}  // namespace kabuk
