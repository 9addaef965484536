#include "marlu_kabuk/pencereler.hpp"

#include <asio/steady_timer.hpp>
#include <memory>
#include <system_error>

#include "marlu_kabuk/dinleyici.hpp"
#include "ortak/gunluk.hpp"

namespace kabuk {

PencereAyari pencere_ayari(std::string_view etiket) {
  PencereAyari a;
  a.etiket = etiket;
  a.gorunur = false;
  a.odak = true;
  a.ortala = true;
  a.baslik_gizli = true;
  if (etiket == "ayarlar") {
    a.baslik = "Marlu Display";
    a.genislik = 920;
    a.yukseklik = 640;
    a.en_kucuk = {{760, 480}};
  } else {
    a.baslik = etiket == "yenilikler" ? "Yenilikler" : "Cihaz Ekle";
    a.genislik = etiket == "yenilikler" ? 520 : 560;
    a.yukseklik = etiket == "yenilikler" ? 620 : 640;
    a.boyutlanir = a.kucultulur = a.buyutulur = false;
  }
  return a;
}

void pencere_ac(const Uygulama& app, std::string etiket, std::chrono::milliseconds yedek) {
  (void)app.ana_is_parcacigina([app, etiket = std::move(etiket), yedek] {
    if (auto p = app.katman().pencere(etiket)) {
      p->kucultmeyi_kaldir();
      p->goster();
      p->odakla();
      return;
    }
    auto p = app.pencere_kur(pencere_ayari(etiket));
    if (!p) {
      ortak::gunluk(etiket + " penceresi açılamadı: " + p.hata());
      return;
    }
    // The page shows its window after its first status record; this one
    // shows it when the page has not.
    // The timer on the run time holds the application weakly: an
    // application that ends meanwhile is not kept alive by it, and its
    // run time's end drops the wait.
    std::weak_ptr<Pencere> zayif = *p;
    auto goster = app.zayif([zayif](const Uygulama& a) {
      (void)a.ana_is_parcacigina([zayif] {
        const auto p = zayif.lock();
        if (!p || !p->var_mi() || p->gorunur()) return;
        p->goster();
        p->odakla();
      });
    });
    auto bekleme = std::make_shared<asio::steady_timer>(app.calisma(), yedek);
    bekleme->async_wait([bekleme, goster = std::move(goster)](const std::error_code& e) {
      if (!e) goster();
    });
  });
}

void komut_dinle(const Uygulama& app) {
  auto d = Dinleyici::baslat(DinleyiciAyari{},
                             [app](std::string etiket) { pencere_ac(app, std::move(etiket)); });
  // Lives until the process ends.
  (void)d.release();
}

}  // namespace kabuk
