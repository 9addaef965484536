#include "marlu_kabuk/uygulama.hpp"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "marlu_kabuk/erisim.hpp"
#include "marlu_host/host.hpp"
#include "marlu_kabuk/kopru.hpp"
#include "marlu_kabuk/surukleme.hpp"
#include "marlu_kabuk/yapilandirma.hpp"
#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/sureli_bekleme.hpp"

namespace kabuk {

using nlohmann::json;

struct Uygulama::Ic {
  explicit Ic(std::shared_ptr<PencereKatmani> k) : katman(std::move(k)) {}
  ~Ic() {
    is.reset();
    io.stop();
    for (auto& t : isciler) {
      if (t.joinable()) t.join();
    }
    engelleyen.join();
  }

  // True on one of the handle's own threads: a worker of the run time or of
  // the blocking pool.
  bool kendi_is_parcacigimiz() {
    if (engelleyen.get_executor().running_in_this_thread()) return true;
    const auto ben = std::this_thread::get_id();
    return std::any_of(isciler.begin(), isciler.end(),
                       [&](const std::thread& t) { return t.get_id() == ben; });
  }

  // The last reference can go on one of the handle's own threads (a job that
  // held the application while the loop ended). Such a thread cannot join
  // itself, nor outlive the run time it is running in, so the handle is then
  // taken apart on a thread of its own, which the process waits for before
  // it ends.
  static void sil(Ic* ic) {
    if (!ic->kendi_is_parcacigimiz()) {
      delete ic;
      return;
    }
    if (!ortak::bagimsiz_baslat([ic] { delete ic; })) {
      ortak::gunluk("uygulama kapatılamadı: iş parçacığı başlatılamadı");
    }
  }

  // The process's end waits for the handle, whichever thread lets it go
  // last: its threads end with it.
  ortak::BeklenenNesne bekleme;
  std::shared_ptr<PencereKatmani> katman;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
  std::vector<std::thread> isciler;
  asio::thread_pool engelleyen{2};

  // Each tablet's file sends: a strand of the blocking pool, and the number
  // of its jobs not ended yet. An entry goes with its last job.
  struct DosyaSirasi {
    asio::strand<asio::thread_pool::executor_type> sira;
    std::size_t bekleyen = 0;
  };
  std::mutex sira_kilidi;
  std::map<std::string, DosyaSirasi, std::less<>> dosya_siralari;

  std::mutex kilit;  // the state and the handlers
  std::map<std::type_index, std::shared_ptr<void>> durumlar;
  KomutIsleyici komut;
  PencereOlayiIsleyici pencere_olayi;

  // Event subscriptions by window label: number → (event, page callback).
  // Touched on the main thread only.
  struct Abonelik {
    std::string olay;
    std::int64_t isleyici = 0;
  };
  std::map<std::string, std::map<std::int64_t, Abonelik>, std::less<>> abonelikler;
  // The last status a hidden window did not get, by window label: it gets
  // only that one, when it is shown (main thread).
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> bekleyen_durum;
  std::int64_t sonraki = 1;
};

Uygulama Uygulama::kur(std::shared_ptr<PencereKatmani> katman, unsigned is_sayisi) {
  auto ic = std::shared_ptr<Ic>(new Ic(std::move(katman)), &Ic::sil);
  for (unsigned i = 0; i < std::max(1u, is_sayisi); ++i) {
    ic->isciler.emplace_back([io = &ic->io] { io->run(); });
  }
  return Uygulama(std::move(ic));
}

PencereKatmani& Uygulama::katman() const {
  return *ic_->katman;
}
asio::io_context& Uygulama::calisma() const {
  return ic_->io;
}
asio::thread_pool& Uygulama::engelleyen() const {
  return ic_->engelleyen;
}
void Uygulama::dosya_sirasina(const std::string& acik, std::function<void()> is) const {
  std::lock_guard k(ic_->sira_kilidi);
  auto i = ic_->dosya_siralari.find(acik);
  if (i == ic_->dosya_siralari.end()) {
    i = ic_->dosya_siralari
            .emplace(acik, Ic::DosyaSirasi{asio::make_strand(ic_->engelleyen.get_executor())})
            .first;
  }
  ++i->second.bekleyen;
  asio::post(i->second.sira, [zayif = std::weak_ptr<Ic>(ic_), acik, is = std::move(is)]() mutable {
    is();
    const auto ic = zayif.lock();
    if (!ic) return;
    std::lock_guard k(ic->sira_kilidi);
    const auto j = ic->dosya_siralari.find(acik);
    if (j != ic->dosya_siralari.end() && --j->second.bekleyen == 0) ic->dosya_siralari.erase(j);
  });
}

void Uygulama::durum_koy_(std::type_index tur, std::shared_ptr<void> deger) const {
  std::lock_guard k(ic_->kilit);
  if (!ic_->durumlar.emplace(tur, std::move(deger)).second) {
    ortak::gunluk(std::string("uygulama durumunda ikinci değer: ") + tur.name());
    std::abort();
  }
}

std::shared_ptr<void> Uygulama::durum_(std::type_index tur) const {
  std::lock_guard k(ic_->kilit);
  const auto i = ic_->durumlar.find(tur);
  return i == ic_->durumlar.end() ? nullptr : i->second;
}

void Uygulama::komut_isleyici_koy(KomutIsleyici isleyici) const {
  std::lock_guard k(ic_->kilit);
  ic_->komut = std::move(isleyici);
}

void Uygulama::pencere_olayi_koy(PencereOlayiIsleyici isleyici) const {
  std::lock_guard k(ic_->kilit);
  ic_->pencere_olayi = std::move(isleyici);
}

std::function<void()> Uygulama::zayif(std::function<void(const Uygulama&)> f) const {
  return [z = std::weak_ptr<Ic>(ic_), f = std::move(f)] {
    if (const auto ic = z.lock()) f(Uygulama(ic));
  };
}

bool Uygulama::ana_is_parcacigina(std::function<void()> is) const {
  return ic_->katman->ana_is_parcacigina(std::move(is));
}

namespace {

// The callbacks of a window's page subscribed to `olay`, in subscription
// order.
// The status push: a hidden window gets only its last one, when shown.
constexpr std::string_view DURUM_OLAYI = "durum";

template <class Tablo>
std::vector<std::int64_t> isleyiciler(const Tablo& t, std::string_view olay) {
  std::vector<std::int64_t> s;
  for (const auto& [no, a] : t) {
    if (a.olay == olay) s.push_back(a.isleyici);
  }
  return s;
}

}  // namespace

void Uygulama::olay_yay(std::string_view olay, const json& yuk) const {
  olay_gonder("", olay, yuk);
}

void Uygulama::olay_gonder(std::string_view etiket, std::string_view olay, const json& yuk) const {
  // Serialised once, on the caller's thread; the windows are reached on the
  // main thread.
  auto ileti = std::make_shared<const std::string>(kopru::olay_iletisi(olay, yuk));
  std::weak_ptr<Ic> zayif = ic_;
  (void)ana_is_parcacigina([zayif, ileti, etiket = std::string(etiket), olay = std::string(olay)] {
    const auto ic = zayif.lock();
    if (!ic) return;
    for (const auto& p : ic->katman->pencereler()) {
      const std::string e = p->etiket();
      if (!etiket.empty() && e != etiket) continue;
      // A hidden page is not woken for every status: the last one waits
      // for its showing.
      if (olay == DURUM_OLAYI) {
        if (!p->gorunur()) {
          ic->bekleyen_durum[e] = ileti;
          continue;
        }
        ic->bekleyen_durum.erase(e);
      }
      const auto a = ic->abonelikler.find(e);
      if (a == ic->abonelikler.end()) continue;
      const auto nolar = isleyiciler(a->second, olay);
      if (!nolar.empty()) p->betik_calistir(kopru::olay_betigi(nolar, *ileti));
    }
  });
}

ortak::Sonuc<std::shared_ptr<Pencere>> Uygulama::pencere_kur(const PencereAyari& ayar) const {
  return ic_->katman->pencere_kur(ayar, kopru::SAYFA_ADRESI);
}

void Uygulama::bagla() const {
  std::weak_ptr<Ic> zayif = ic_;
  KatmanDinleyicisi d;
  d.cagri = [zayif](const std::shared_ptr<Pencere>& p, std::string metin,
                    std::function<void(std::string)> yanit) {
    if (const auto ic = zayif.lock())
      Uygulama(ic).cagri_geldi(p, std::move(metin), std::move(yanit));
  };
  d.olay = [zayif](const std::shared_ptr<Pencere>& p, const PencereOlayi& o) {
    if (const auto ic = zayif.lock()) Uygulama(ic).pencere_olayi_(p, o);
  };
  // Files dragged over a view go to that window's page only, and only while
  // a tablet is connected to take them; otherwise the drop is refused.
  d.dosya_surukleme = [zayif](const std::shared_ptr<Pencere>& p, const DosyaSurukleme& s) {
    const auto ic = zayif.lock();
    if (!ic) return false;
    const Uygulama app(ic);
    const auto h = app.durum<host::Host>();
    const bool alinir =
        h && h->bagli.ile([](const std::vector<host::BagliOzeti>& l) { return !l.empty(); });
    if (alinir || s.tur == DosyaSurukleme::Tur::Cik) {
      app.olay_gonder(p->etiket(), surukleme::olay_adi(s.tur), surukleme::yuk(s));
    }
    return alinir;
  };
  ic_->katman->dinleyici_koy(std::move(d));
}

int Uygulama::calistir(Kurulum kurulum) const {
  bagla();
  std::weak_ptr<Ic> zayif = ic_;
  if (kurulum) {
    (void)ana_is_parcacigina([zayif, kurulum = std::move(kurulum)] {
      const auto ic = zayif.lock();
      if (!ic) return;
      const Uygulama app(ic);
      auto s = kurulum(app);
      if (!s) {
        ortak::gunluk("Marlu Display kurulamadı: " + s.hata());
        ic->katman->cik(1);
      }
    });
  }
  return ic_->katman->calistir();
}

void Uygulama::cik(int kod) const {
  std::weak_ptr<Ic> zayif = ic_;
  (void)ana_is_parcacigina([zayif, kod] {
    if (const auto ic = zayif.lock()) ic->katman->cik(kod);
  });
}

bool Uygulama::bitir(std::chrono::milliseconds sure) const {
  ic_->is.reset();
  ic_->io.stop();
  ic_->engelleyen.stop();
  // The joining thread holds the handle, so that a wait that times out
  // leaves nothing of the handle to this thread; it lets go before it
  // answers, so that the caller's reference stays the last.
  return ortak::sureyle_bekle(
      [ic = ic_]() mutable {
        for (auto& t : ic->isciler) {
          if (t.joinable()) t.join();
        }
        ic->engelleyen.join();
        ic.reset();
      },
      sure);
}

std::size_t Uygulama::abonelik_sayisi(std::string_view etiket) const {
  const auto a = ic_->abonelikler.find(etiket);
  return a == ic_->abonelikler.end() ? 0 : a->second.size();
}

void Uygulama::pencere_olayi_(const std::shared_ptr<Pencere>& p, const PencereOlayi& o) const {
  if (o.tur == PencereOlayi::Tur::YokEdildi) {
    ic_->abonelikler.erase(p->etiket());
    ic_->bekleyen_durum.erase(p->etiket());
  }
  if (o.tur == PencereOlayi::Tur::Gosterildi) {
    const auto b = ic_->bekleyen_durum.find(p->etiket());
    if (b != ic_->bekleyen_durum.end()) {
      const auto ileti = b->second;
      ic_->bekleyen_durum.erase(b);
      const auto a = ic_->abonelikler.find(p->etiket());
      const auto nolar = a == ic_->abonelikler.end() ? std::vector<std::int64_t>{}
                                                     : isleyiciler(a->second, DURUM_OLAYI);
      if (!nolar.empty()) p->betik_calistir(kopru::olay_betigi(nolar, *ileti));
    }
  }
  PencereOlayiIsleyici isleyici;
  {
    std::lock_guard k(ic_->kilit);
    isleyici = ic_->pencere_olayi;
  }
  if (isleyici) isleyici(*this, *p, o);
}

void Uygulama::cagri_geldi(const std::shared_ptr<Pencere>& p, std::string metin,
                           std::function<void(std::string)> yanit) const {
  auto c = kopru::cagri_oku(metin);
  if (!c) {
    yanit(kopru::hata(c.hata()));
    return;
  }
  const auto sayfa = kopru::sayfa_turu(p->adres());
  if (auto red = erisim::denetle(c->komut, p->etiket(), sayfa)) {
    yanit(kopru::hata(*red));
    return;
  }
  if (erisim::yerlesik_mi(c->komut)) {
    auto s = yerlesik_(*p, c->komut, c->argumanlar);
    yanit(s ? kopru::basari(*s) : kopru::hata(s.hata()));
    return;
  }
  // Exactly one answer, whoever gives it.
  struct Tek {
    std::once_flag bayrak;
    std::function<void(std::string)> yanit;
  };
  auto tek = std::make_shared<Tek>();
  tek->yanit = std::move(yanit);
  const auto yanitla = [tek](ortak::Sonuc<json> s) {
    std::call_once(tek->bayrak, [&] { tek->yanit(s ? kopru::basari(*s) : kopru::hata(s.hata())); });
  };
  KomutIsleyici isleyici;
  {
    std::lock_guard k(ic_->kilit);
    isleyici = ic_->komut;
  }
  const std::string komut = c->komut;
  Cagri cagri{komut, std::move(c->argumanlar), p->etiket(), yanitla};
  if (!isleyici || !isleyici(*this, std::move(cagri))) {
    yanitla(ortak::Hata{erisim::bulunamadi(komut)});
  }
}

namespace {

std::string arguman_hatasi(std::string_view komut, std::string_view anahtar,
                           std::string_view beklenen) {
  return std::string(komut) + " komutunun '" + std::string(anahtar) + "' argümanı " +
         std::string(beklenen) + " olmalı";
}

ortak::Sonuc<std::string> metin(const json& a, std::string_view komut, const char* anahtar) {
  const auto i = a.is_object() ? a.find(anahtar) : a.end();
  if (i == a.end() || !i->is_string()) return ortak::Hata{arguman_hatasi(komut, anahtar, "metin")};
  return i->get<std::string>();
}

ortak::Sonuc<std::int64_t> tamsayi(const json& a, std::string_view komut, const char* anahtar) {
  const auto i = a.is_object() ? a.find(anahtar) : a.end();
  if (i == a.end() || !i->is_number_integer()) {
    return ortak::Hata{arguman_hatasi(komut, anahtar, "tamsayı")};
  }
  return i->get<std::int64_t>();
}

ortak::Sonuc<double> boyut(const json& a, std::string_view komut, const char* anahtar) {
  const auto i = a.is_object() ? a.find(anahtar) : a.end();
  if (i == a.end() || !i->is_number() || i->get<double>() < 1 || i->get<double>() > 100000) {
    return ortak::Hata{arguman_hatasi(komut, anahtar, "1 ile 100000 arasında bir sayı")};
  }
  return i->get<double>();
}

}  // namespace

ortak::Sonuc<json> Uygulama::yerlesik_(Pencere& p, const std::string& komut, const json& a) const {
  const std::string islem = komut.substr(komut.find(':') + 1);
  if (islem == "event|listen") {
    auto olay = metin(a, komut, "olay");
    if (!olay) return olay.hatasi();
    auto no = tamsayi(a, komut, "isleyici");
    if (!no) return no.hatasi();
    const std::int64_t abonelik = ic_->sonraki++;
    ic_->abonelikler[p.etiket()][abonelik] = Ic::Abonelik{*olay, *no};
    return json(abonelik);
  }
  if (islem == "event|unlisten") {
    auto no = tamsayi(a, komut, "abonelik");
    if (!no) return no.hatasi();
    const auto t = ic_->abonelikler.find(p.etiket());
    if (t != ic_->abonelikler.end()) t->second.erase(*no);
    return json(nullptr);
  }
  if (islem == "event|emit" || islem == "event|emit_to") {
    auto olay = metin(a, komut, "olay");
    if (!olay) return olay.hatasi();
    // The shell's own events are raised by the shell alone: a page that
    // emitted a file drop would have the panel send any files it names.
    if (erisim::kabuk_olayi_mi(*olay)) {
      return ortak::Hata{"'" + *olay + "' olayını yalnızca uygulama yayabilir"};
    }
    std::string hedef;
    if (islem == "event|emit_to") {
      auto h = metin(a, komut, "hedef");
      if (!h) return h.hatasi();
      hedef = *h;
    }
    const auto y = a.is_object() ? a.find("yuk") : a.end();
    olay_gonder(hedef, *olay, y == a.end() ? json(nullptr) : *y);
    return json(nullptr);
  }
  if (islem == "window|show") return p.goster(), json(nullptr);
  if (islem == "window|hide") return p.gizle(), json(nullptr);
  if (islem == "window|set_focus") return p.odakla(), json(nullptr);
  if (islem == "window|close") return p.kapat(), json(nullptr);
  if (islem == "window|start_dragging") return p.surukle(), json(nullptr);
  if (islem == "window|internal_toggle_maximize") return p.buyutmeyi_degistir(), json(nullptr);
  if (islem == "window|set_size") {
    auto g = boyut(a, komut, "genislik");
    if (!g) return g.hatasi();
    auto y = boyut(a, komut, "yukseklik");
    if (!y) return y.hatasi();
    p.boyutla(*g, *y);
    return json(nullptr);
  }
  if (islem == "window|is_visible") return json(p.gorunur());
  if (islem == "window|is_focused") return json(p.odakta());
  if (islem == "window|title") return json(p.baslik());
  if (islem == "window|scale_factor") return json(p.olcek());
  if (islem == "window|outer_size") {
    const auto [g, y] = p.dis_boyut();
    return json{{"genislik", g}, {"yukseklik", y}};
  }
  if (islem == "app|name") return json(std::string(yapilandirma::URUN_ADI));
  if (islem == "app|version") return json(std::string(yapilandirma::SURUM));
  if (islem == "app|identifier") return json(std::string(yapilandirma::KIMLIK));
  // Granted but not offered by this window layer.
  return ortak::Hata{erisim::bulunamadi(komut)};
}

std::shared_ptr<host::Host> host(const Uygulama& app) {
  auto h = app.durum<host::Host>();
  if (!h) {
    ortak::gunluk("uygulama durumunda host::Host yok");
    std::abort();
  }
  return h;
}

}  // namespace kabuk
