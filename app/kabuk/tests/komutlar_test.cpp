// The page's commands, the status push, the window events and the set-up
// step against the fake window layer and a real controller in a temporary
// home folder: argument errors, the push before the answer, commands that
// reach the controller, the file picker, the order in which file sends
// reach a connected test tablet, and what the start opens and writes.
#include "marlu_kabuk/komutlar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "marlu_host/host.hpp"
#include "marlu_host/platform.hpp"
#include "marlu_kabuk/dosya_suzgeci.hpp"
#include "marlu_kabuk/kopru.hpp"
#include "marlu_kabuk/kurulum_adimi.hpp"
#include "marlu_kabuk/menu_paneli.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "ortak.hpp"
#include "sahte_guncelleyici.hpp"
#include "sahte_katman.hpp"
#include "tablet/fikstur.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/katman.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SahteKatman;
namespace fs = std::filesystem;

// Records every tray view it is given.
class SahteTepsi final : public kabuk::TepsiYuzeyi {
 public:
  void uygula(const kabuk::tepsi::TepsiGorunumu& g) override { gorunumler.push_back(g); }
  std::vector<kabuk::tepsi::TepsiGorunumu> gorunumler;
};

class KomutTesti : public test::GeciciEv {
 protected:
  // The temporary home, the fake window layer and the application around
  // it, with nothing in its state yet.
  void bos_uygulama() {
    GeciciEv::SetUp();
    katman_ = std::make_shared<SahteKatman>();
    app_.emplace(kabuk::Uygulama::kur(katman_, 2));
    app_->bagla();
  }

  void SetUp() override {
    bos_uygulama();
    h_ = host::Host::yeni();
    app_->durum_koy(h_);
    app_->durum_koy(std::static_pointer_cast<kabuk::TepsiYuzeyi>(tepsi_));
    app_->komut_isleyici_koy(kabuk::komut_isleyici);
    app_->pencere_olayi_koy(kabuk::pencere_olayi);
    // The settings window's page listens to the status event.
    ASSERT_TRUE(katman_->pencere_kur(kabuk::pencere_ayari("ayarlar"), kabuk::kopru::SAYFA_ADRESI));
    katman_->sahte("ayarlar").gorunur_ = true;  // a hidden page gets no status pushes
    ASSERT_EQ(cagir("plugin:event|listen", {{"olay", "durum"}, {"isleyici", 7}}).cevap["tamam"],
              true);
  }
  void TearDown() override {
    // The controller's tasks end once it is stopped; the run time they live
    // on goes only after them (the application's state and this fixture
    // are then the controller's only owners).
    h_->durdur();
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (h_.use_count() > 2 && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(5ms);
    }
    h_.reset();
    app_.reset();
    GeciciEv::TearDown();
  }

  struct Sonuc {
    json cevap;
    // Jobs waiting for the main thread when the answer came: the push
    // leaves two (the event and the tray), and nobody ran them in between.
    std::size_t bekleyen = 0;
  };

  // One call from the settings window. With `ana` false the main thread's
  // jobs stay queued until the answer is in.
  Sonuc cagir(const std::string& komut, json argumanlar = json::object(), bool ana = true) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Sonuc> s;
    katman_->dinleyici.cagri(katman_->pencere("ayarlar"),
                             json{{"komut", komut}, {"argumanlar", argumanlar}}.dump(),
                             [&](std::string y) {
                               const auto b = katman_->bekleyen();
                               std::lock_guard k(m);
                               EXPECT_FALSE(s) << "ikinci yanıt";
                               s = Sonuc{json::parse(y), b};
                               cv.notify_all();
                             });
    const auto geldi = [&] {
      std::lock_guard k(m);
      return s.has_value();
    };
    if (ana) {
      EXPECT_TRUE(katman_->dondur(geldi));
    } else {
      std::unique_lock k(m);
      EXPECT_TRUE(cv.wait_for(k, 10s, [&] { return s.has_value(); }));
    }
    std::lock_guard k(m);
    return s.value_or(Sonuc{});
  }

  // Status events the settings page received so far (the queue run first).
  std::size_t durum_olaylari() {
    katman_->bir_tur();
    return katman_->sahte("ayarlar").betikler.size();
  }

  static json basari(json d = nullptr) { return {{"tamam", true}, {"deger", std::move(d)}}; }
  static json hata(std::string h) { return {{"tamam", false}, {"hata", std::move(h)}}; }

  json dosya_json(const std::string& ad) {
    std::ifstream f(veri() / ad);
    return json::parse(f, nullptr, false);
  }

  std::shared_ptr<SahteKatman> katman_;
  std::optional<kabuk::Uygulama> app_;
  std::shared_ptr<host::Host> h_;
  std::shared_ptr<SahteTepsi> tepsi_ = std::make_shared<SahteTepsi>();
};

TEST_F(KomutTesti, ArgumanHatasiGovdeyiCalistirmazItmezBilinmeyenAdBulunamaz) {
  struct Satir {
    std::string komut;
    json argumanlar;
    std::string hata;
  };
  const std::vector<Satir> tablo = {
      {"unut", json::object(), "unut komutunun 'acik' argümanı metin olmalı"},
      {"unut", {{"acik", nullptr}}, "unut komutunun 'acik' argümanı metin olmalı"},
      {"eslesme", {{"acik", "evet"}}, "eslesme komutunun 'acik' argümanı mantıksal değer olmalı"},
      {"ayar_yaz", {{"acik", std::string(64, 'a')}},
       "ayar_yaz komutunun 'ayar' argümanı cihaz ayarı nesnesi olmalı"},
      {"profil", {{"acik", "x"}, {"acik_mi", true}},
       "profil komutunun 'acikMi' argümanı mantıksal değer olmalı"},
      {"dosya_gonder", {{"acik", "x"}, {"yollar", {"/a", 1}}},
       "dosya_gonder komutunun 'yollar' argümanı metin listesi ya da null olmalı"},
      {"onay_yanit", json::array({true}), "onay_yanit komutunun 'kabul' argümanı mantıksal değer olmalı"},
      {"Durum", json::object(), "Command Durum not found"},
      {"durum ", json::object(), "Command durum  not found"},
  };
  for (const auto& s : tablo) {
    SCOPED_TRACE(s.komut + " " + s.argumanlar.dump());
    const auto c = cagir(s.komut, s.argumanlar, false);
    EXPECT_EQ(c.cevap, hata(s.hata));
    EXPECT_EQ(c.bekleyen, 0u) << "hatalı çağrıda durum itildi";
  }
  EXPECT_FALSE(h_->eslesme->load());
  EXPECT_EQ(durum_olaylari(), 0u);
}

TEST_F(KomutTesti, ItmeYanittanOnceYalnizKuralinDedigindeGelir) {
  const auto dosya = ev_ / "a.txt";
  test::yaz(dosya, "merhaba");
  struct Satir {
    std::string komut;
    json argumanlar;
    json cevap;
    bool itme;
  };
  const std::vector<Satir> tablo = {
      {"eslesme", {{"acik", true}}, basari(), true},
      {"onay_yanit", {{"kabul", false}}, basari(), true},
      {"baglantiyi_kes", json::object(), basari(), false},
      {"baglantiyi_kes", {{"acik", std::string(64, 'A')}}, basari(), false},
      {"unut", {{"acik", "xyz"}}, hata("geçersiz cihaz anahtarı"), false},
      {"ac", {{"hedef", "apple-devices"}}, hata("bilinmeyen hedef: apple-devices"), false},
      {"pencere", {{"ad", "menu"}}, basari(), false},
      {"pencere", {{"ad", "AYARLAR"}}, basari(), false},
      {"dosya_gonder", {{"acik", "zz"}, {"yollar", json::array()}}, basari(), true},
      {"dosya_gonder", {{"acik", "zz"}, {"yollar", {ev_.string()}}}, basari(), true},
      {"dosya_gonder", {{"acik", "zz"}, {"yollar", {ev_.string(), dosya.string()}}},
       hata("geçersiz cihaz anahtarı"), false},
      {"dosya_gonder", {{"acik", std::string(64, 'b')}, {"yollar", {dosya.string()}}},
       hata("cihaz bağlı değil"), false},
      {"guncelleme_denetle", json::object(), hata("güncelleyici yapılandırılmamış"), true},
      {"guncelle_kur", json::object(), hata("yeni sürüm yok"), false},
      {"yenilikler_goruldu", json::object(), basari(), true},
  };
  std::size_t itmeler = 0;
  for (const auto& s : tablo) {
    SCOPED_TRACE(s.komut + " " + s.argumanlar.dump());
    const auto c = cagir(s.komut, s.argumanlar, false);
    EXPECT_EQ(c.cevap, s.cevap);
    // The push's two jobs were queued before the answer left.
    EXPECT_EQ(c.bekleyen, s.itme ? 2u : 0u);
    itmeler += s.itme;
    EXPECT_EQ(durum_olaylari(), itmeler);
  }
  // No window was opened by "menu" or a label in capitals.
  EXPECT_FALSE(katman_->var("menu"));
  EXPECT_EQ(katman_->kurulan, 1);
  // The pushes reached the tray on the main thread: no device connected.
  ASSERT_FALSE(tepsi_->gorunumler.empty());
  EXPECT_EQ(tepsi_->gorunumler.back(),
            (kabuk::tepsi::TepsiGorunumu{"Bağlı cihaz yok", false, false, "Marlu Display"}));
}

TEST_F(KomutTesti, KomutlarDenetciyeUlasir) {
  // Pairing mode on, seen in the status record the command answers.
  EXPECT_EQ(cagir("eslesme", {{"acik", true}}).cevap, basari());
  const auto d = cagir("durum").cevap;
  EXPECT_EQ(d["deger"]["eslesme"], true);
  EXPECT_EQ(d["deger"]["surum"], "0.1.0");

  // The application settings written to disk: at least one tablet stored.
  auto ayar = json::parse(host::uygulama_metni(h_->uygulama()));
  ayar["en_cok_tablet"] = 0;
  EXPECT_EQ(cagir("uygulama_yaz", {{"ayar", ayar}}).cevap, basari());
  EXPECT_EQ(dosya_json("uygulama.json")["en_cok_tablet"], 1);
  EXPECT_EQ(cagir("yenilikler_goruldu").cevap, basari());
  EXPECT_EQ(dosya_json("uygulama.json")["son_surum"], "0.1.0");

  // The window the page asks for is built.
  EXPECT_EQ(cagir("pencere", {{"ad", "yenilikler"}}).cevap, basari());
  EXPECT_TRUE(katman_->dondur([&] { return katman_->var("yenilikler"); }));

  // The add-device window's end turns pairing mode off and pushes.
  const auto once = durum_olaylari();
  ASSERT_TRUE(katman_->pencere_kur(kabuk::pencere_ayari("cihaz-ekle"), kabuk::kopru::SAYFA_ADRESI));
  katman_->sahte("cihaz-ekle").kapat();
  EXPECT_FALSE(h_->eslesme->load());
  EXPECT_EQ(durum_olaylari(), once + 1);
}

TEST_F(KomutTesti, GuncellemeDenetimiGuncelleyiciyleSurumuVerirVeItilir) {
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  guncelleme::Yayin y;
  y.surum = "0.2.0";
  y.adres = "https://example.invalid/p.tar.gz";
  sahte->denetim = std::optional<guncelleme::Yayin>(y);
  app_->durum_koy(std::make_shared<kabuk::GuncelleyiciKaynagi>(kabuk::GuncelleyiciKaynagi{
      [sahte]() -> ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> {
        return std::shared_ptr<guncelleme::Guncelleyici>(sahte);
      }}));
  const auto c = cagir("guncelleme_denetle", json::object(), false);
  EXPECT_EQ(c.cevap, basari("0.2.0"));
  EXPECT_EQ(c.bekleyen, 2u);
  EXPECT_EQ(sahte->denetleme.load(), 1);
  EXPECT_EQ(h_->durum(false).guncelleme.surum, "0.2.0");
}

TEST_F(KomutTesti, DosyaSeciciVazgecilinceItmeYokSecilinceSuzulur) {
  // Cancelled: success, nothing pushed, the title asked for.
  auto c = cagir("dosya_gonder", {{"acik", "zz"}, {"yollar", nullptr}});
  EXPECT_EQ(c.cevap, basari());
  EXPECT_EQ(katman_->secici_basliklari,
            std::vector<std::string>{"Tablete gönderilecek dosyalar"});
  EXPECT_EQ(durum_olaylari(), 0u);

  // A folder picked: nothing kept, success and one push.
  katman_->secilecek = std::vector<std::string>{ev_.string()};
  EXPECT_EQ(cagir("dosya_gonder", {{"acik", "zz"}}).cevap, basari());
  EXPECT_EQ(durum_olaylari(), 1u);

  // A malformed key: the picker is still shown, the error comes after it.
  const auto dosya = ev_ / "b.bin";
  test::yaz(dosya, "x");
  katman_->secilecek = std::vector<std::string>{dosya.string()};
  EXPECT_EQ(cagir("dosya_gonder", {{"acik", "zz"}}).cevap, hata("geçersiz cihaz anahtarı"));
  EXPECT_EQ(katman_->secici_basliklari.size(), 3u);
  EXPECT_EQ(durum_olaylari(), 1u);
}

TEST_F(KomutTesti, MenuPaneliOdagiKaybedinceGizlenirVeAnKaydedilir) {
  ASSERT_TRUE(katman_->pencere_kur(kabuk::pencere_ayari("menu"), kabuk::kopru::SAYFA_ADRESI));
  auto& p = katman_->sahte("menu");
  p.goster();
  const auto once = kabuk::menu_paneli::Saat::now();
  katman_->dinleyici.olay(katman_->pencere("menu"), {kabuk::PencereOlayi::Tur::Odak, true});
  EXPECT_TRUE(p.gorunur());
  katman_->dinleyici.olay(katman_->pencere("menu"), {kabuk::PencereOlayi::Tur::Odak, false});
  EXPECT_FALSE(p.gorunur());
  const auto an = kabuk::menu_paneli::MENU_KAPANDI.oku();
  ASSERT_TRUE(an);
  EXPECT_GE(*an, once);
  // "menu_kapat" hides it on the main thread.
  p.goster();
  EXPECT_EQ(cagir("menu_kapat").cevap, basari());
  EXPECT_TRUE(katman_->dondur([&] { return !p.gorunur(); }));
}

// ---- Files to a connected tablet -------------------------------------------------

// The controller started on the application's run time, as the start does
// (the server on loopback, simulated displays, no cable or clipboard
// watcher), and the test tablet, a known device, connected to it from a run
// time of its own.
class TabletliKomutTesti : public KomutTesti {
 protected:
  void SetUp() override {
    KomutTesti::SetUp();
    if (HasFatalFailure()) return;
    host::BaslatAyari b;
    b.sunucu = {asio::ip::make_address("127.0.0.1"), 0};
    b.kesif = {asio::ip::address_v4::loopback(), 0};
    b.arka = [] {
      platform::Arka a;
      a.arka = std::make_unique<zunta_mac::arka::MacArkasi>(zunta_mac::katman::benzetim_katmani(
          std::make_shared<zunta_mac::benzetim::BenzetimEkrani>()));
      a.akis = 1;
      a.kapasite = platform::MOTOR_KAPASITESI;
      return a;
    };
    b.kablo_izle = [](auto, auto) {};
    b.pano_izle = {};
    host::Host::baslat(h_, app_->calisma().get_executor(), [] {}, [] {}, std::move(b));
    ASSERT_TRUE(tablet::fikstur::bekle_ki([&] { return h_->sunucu_adresi().has_value(); }));

    tablet_isi_ = std::thread([this] { tablet_io_.run(); });
    auto uc =
        quic::Uc::udp(tablet_io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
    ASSERT_TRUE(uc) << uc.hata();
    istemci_ = *uc;
    auto istemci_ayari = zunta::tasima::istemci_ayari(tablet::fikstur::ALPN);
    ASSERT_TRUE(istemci_ayari) << istemci_ayari.hata();
    istemci_.varsayilan_istemci(*istemci_ayari);
    tablet_bagla(tablet_, acik_);
  }

  // Another known tablet connected, its handshake accepted, and its key.
  void tablet_bagla(std::unique_ptr<tablet::TestTableti>& tablet, std::string& acik) {
    auto ayar = tablet::kucuk_tablet();
    ASSERT_TRUE(h_->taninanlar->ile(
        [&](zunta::eslesme::Taninanlar& t) { return t.ekle(ayar.ad, ayar.kimlik->acik()); }));
    acik = zunta::eslesme::anahtar_metni(ayar.kimlik->acik());
    const auto once = h_->bagli.ile([](const auto& l) { return l.size(); });
    auto t = tabletle(tablet::TestTableti::baglan(istemci_, *h_->sunucu_adresi(), std::move(ayar)));
    ASSERT_TRUE(t) << t.hata();
    tablet = std::move(*t);
    const auto c = tabletle(tablet->el_sikis());
    ASSERT_TRUE(c && c->kabul) << (c ? c->hata.value_or("") : c.hata());
    // The device's file queue exists before the controller lists it.
    ASSERT_TRUE(tablet::fikstur::bekle_ki(
        [&] { return h_->bagli.ile([&](const auto& l) { return l.size() == once + 1; }); }));
  }

  void TearDown() override {
    ikinci_.reset();
    tablet_.reset();
    if (istemci_.gecerli()) istemci_.kapat(0, "");
    h_->durdur();
    {
      const auto motor = h_->oturum.ile([](const auto& m) { return m; });
      EXPECT_TRUE(tablet::fikstur::bekle_ki([&] { return !motor || motor->aktif() == 0; }));
    }
    // No job of the blocking pool posts into a run time after it is gone.
    tablet::fikstur::havuz_bosalsin();
    tablet_is_.reset();
    tablet_io_.stop();
    if (tablet_isi_.joinable()) tablet_isi_.join();
    KomutTesti::TearDown();
  }

  // Runs one of the tablet's steps on its run time and waits for it.
  template <class T>
  T tabletle(asio::awaitable<T> is) {
    return tablet::fikstur::calistir(tablet_io_, std::move(is));
  }

  // A drop of `n` entries under the home folder, named after `onek` in
  // order: a small file every hundredth entry (the first among them), the
  // others folders, which are not sent but cost the filter as much.
  struct Birakma {
    std::vector<std::string> yollar;
    std::vector<std::string> dosyalar;  // the files among them, in order
  };
  Birakma birakma(const std::string& onek, std::size_t n) {
    Birakma b;
    for (std::size_t i = 0; i < n; ++i) {
      const auto yol = ev_ / onek / (onek + "-" + std::to_string(10000 + i));
      if (i % 100 == 0) {
        test::yaz(yol, onek);
        b.dosyalar.push_back(yol.string());
      } else {
        fs::create_directories(yol);
      }
      b.yollar.push_back(yol.string());
    }
    return b;
  }

  // "dosya_gonder" to the tablet from the settings window, once per list of
  // paths (none: the picker), one call right after another; the main
  // thread's jobs (the picker among them) run only after the last call. The
  // answers, in call order.
  std::vector<json> ardarda(
      const std::vector<std::optional<std::vector<std::string>>>& gonderimler) {
    std::vector<std::string> metinler;
    for (const auto& yollar : gonderimler) {
      json a = {{"acik", acik_}};
      if (yollar) a["yollar"] = *yollar;
      metinler.push_back(json{{"komut", "dosya_gonder"}, {"argumanlar", a}}.dump());
    }
    std::mutex m;
    std::vector<json> yanitlar(metinler.size());
    std::size_t gelen = 0;
    for (std::size_t i = 0; i < metinler.size(); ++i) {
      katman_->dinleyici.cagri(katman_->pencere("ayarlar"), metinler[i], [&, i](std::string y) {
        std::lock_guard k(m);
        yanitlar[i] = json::parse(y);
        ++gelen;
      });
    }
    EXPECT_TRUE(katman_->dondur([&] {
      std::lock_guard k(m);
      return gelen == yanitlar.size();
    }));
    std::lock_guard k(m);
    return yanitlar;
  }

  // One "dosya_gonder" of `yollar` to the tablet `acik` from the settings
  // window, not waited for: its answer is read with `yanit_bekle`.
  struct Gonderim {
    std::mutex m;
    std::optional<json> yanit;
  };
  // No paths: the picker's.
  std::shared_ptr<Gonderim> gonder(const std::string& acik,
                                   const std::optional<std::vector<std::string>>& yollar) {
    auto g = std::make_shared<Gonderim>();
    json a = {{"acik", acik}};
    if (yollar) a["yollar"] = *yollar;
    const json c = {{"komut", "dosya_gonder"}, {"argumanlar", a}};
    katman_->dinleyici.cagri(katman_->pencere("ayarlar"), c.dump(), [g](std::string y) {
      std::lock_guard k(g->m);
      g->yanit = json::parse(y);
    });
    return g;
  }
  // The send's answer, the main thread's jobs run meanwhile; null when none
  // came in time.
  json yanit_bekle(Gonderim& g) {
    const auto geldi = [&] {
      std::lock_guard k(g.m);
      return g.yanit.has_value();
    };
    EXPECT_TRUE(katman_->dondur(geldi));
    std::lock_guard k(g.m);
    return g.yanit.value_or(json());
  }

  // Receives on the tablet (the first one unless told) as many files as
  // `beklenen` holds and compares their names with those of `beklenen`, in
  // order: the first difference, or nothing when they agree.
  std::string tablete_ulasan_fark(const std::vector<std::string>& beklenen,
                                  tablet::TestTableti* tablet = nullptr) {
    if (!tablet) tablet = tablet_.get();
    std::vector<std::string> adlar, alinan;
    for (const auto& y : beklenen) adlar.push_back(fs::path(y).filename().string());
    while (alinan.size() < adlar.size()) {
      const auto yol = tabletle(tablet->dosya_al(ev_ / "tablet"));
      if (!yol) return "tablet dosya alamadı: " + yol.hata();
      alinan.push_back(yol->filename().string());
    }
    const auto [a, b] = std::mismatch(alinan.begin(), alinan.end(), adlar.begin());
    if (a == alinan.end()) return "";
    return "tabletin " + std::to_string(a - alinan.begin() + 1) + ". aldığı dosya " + *a +
           ", beklenen " + *b;
  }

  // The check of the path `yol` waits, as on a share that does not answer,
  // until `birak` is called (at the latest when the hold goes).
  struct Tutma {
    std::mutex m;
    std::condition_variable cv;
    bool basladi = false;
    bool birakildi = false;
    void birak() {
      {
        std::lock_guard k(m);
        birakildi = true;
      }
      cv.notify_all();
    }
    // Whether the check has begun waiting, within 10 s.
    bool baslamis() {
      std::unique_lock k(m);
      return cv.wait_for(k, 10s, [&] { return basladi; });
    }
  };
  struct Tutucu {
    std::shared_ptr<Tutma> t = std::make_shared<Tutma>();
    ~Tutucu() { t->birak(); }
    Tutma* operator->() const { return t.get(); }
  };
  void tut(const Tutucu& tutucu, const std::string& yol) {
    app_->durum_koy(std::make_shared<kabuk::dosya_suzgeci::YolDenetimi>(
        kabuk::dosya_suzgeci::YolDenetimi{[tutma = tutucu.t, yol](const std::string& y) {
          if (y == yol) {
            std::unique_lock k(tutma->m);
            tutma->basladi = true;
            tutma->cv.notify_all();
            tutma->cv.wait(k, [&] { return tutma->birakildi; });
          }
          return kabuk::dosya_suzgeci::duzenli_dosya_mi(y);
        }}));
  }

  // Entries in a drop whose filtering takes clearly longer than a single
  // file's.
  static constexpr std::size_t COK = 3000;

  asio::io_context tablet_io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> tablet_is_{
      asio::make_work_guard(tablet_io_)};
  std::thread tablet_isi_;
  quic::Uc istemci_;
  std::unique_ptr<tablet::TestTableti> tablet_;
  std::string acik_;
  // A second tablet, for the tests that connect one.
  std::unique_ptr<tablet::TestTableti> ikinci_;
  std::string ikinci_acik_;
};

// Sends that come one right after another, as drops of files do: the first
// with many entries, the next ones with one file each. The tablet gets the
// files in the order of the commands.
TEST_F(TabletliKomutTesti, ArdArdaDosyaGonderimleriGeldikleriSiraylaTableteUlasir) {
  const auto ilk = birakma("ilk", COK);
  const auto ikinci = birakma("ikinci", 1);
  const auto ucuncu = birakma("ucuncu", 1);
  const auto dorduncu = birakma("dorduncu", 1);
  for (const auto& y : ardarda({ilk.yollar, ikinci.yollar, ucuncu.yollar, dorduncu.yollar})) {
    EXPECT_EQ(y, basari());
  }
  auto beklenen = ilk.dosyalar;
  beklenen.insert(beklenen.end(), {ikinci.dosyalar[0], ucuncu.dosyalar[0], dorduncu.dosyalar[0]});
  EXPECT_EQ(tablete_ulasan_fark(beklenen), "");
}

// The picker's files take their place when the picker answers: after a drop
// that came while it was open.
TEST_F(TabletliKomutTesti, SecicininDosyalariSecildigiAnSirayaGirer) {
  const auto secilen = birakma("secilen", 1);
  const auto birakilan = birakma("birakilan", COK);
  katman_->secilecek = secilen.yollar;
  for (const auto& y : ardarda({std::nullopt, birakilan.yollar})) EXPECT_EQ(y, basari());
  auto beklenen = birakilan.dosyalar;
  beklenen.push_back(secilen.dosyalar[0]);
  EXPECT_EQ(tablete_ulasan_fark(beklenen), "");
}

// A path whose check does not answer (a network share gone, a hung mount)
// holds only the later sends to its own tablet: a send to another tablet
// and the other commands go on meanwhile, and once it answers, its tablet's
// sends follow in their order.
TEST_F(TabletliKomutTesti, YanitsizYolYalnizcaKendiTabletininGonderimleriniBekletir) {
  auto ayar = h_->uygulama();
  ayar.en_cok_tablet = 2;
  ASSERT_TRUE(h_->uygulama_yaz(std::move(ayar)));
  tablet_bagla(ikinci_, ikinci_acik_);
  if (HasFatalFailure()) return;
  const auto asili = birakma("asili", 1);
  const auto sonraki = birakma("sonraki", 1);
  const auto baska = birakma("baska", 1);

  // The check of the first send's file waits until it is let go.
  Tutucu tutma;
  tut(tutma, asili.dosyalar[0]);

  const auto ilk = gonder(acik_, asili.yollar);
  ASSERT_TRUE(tutma->baslamis());
  const auto ikinci = gonder(acik_, sonraki.yollar);
  const auto baskasina = gonder(ikinci_acik_, baska.yollar);

  EXPECT_EQ(yanit_bekle(*baskasina), basari());
  EXPECT_EQ(tablete_ulasan_fark(baska.dosyalar, ikinci_.get()), "");
  EXPECT_TRUE(cagir("durum").cevap["tamam"]);
  for (const auto& g : {ilk, ikinci}) {
    std::lock_guard k(g->m);
    EXPECT_FALSE(g->yanit) << "tutulan gönderimin ardındaki yanıtlandı";
  }

  tutma->birak();
  EXPECT_EQ(yanit_bekle(*ilk), basari());
  EXPECT_EQ(yanit_bekle(*ikinci), basari());
  EXPECT_EQ(tablete_ulasan_fark({asili.dosyalar[0], sonraki.dosyalar[0]}), "");
}

// The picker opens at once, whatever waits in its tablet's queue: only its
// answer takes its place there, after the send that waits on a path that
// does not answer.
TEST_F(TabletliKomutTesti, SeciciTabletinTutulanGonderiminiBeklemedenAcilir) {
  const auto asili = birakma("asili", 1);
  const auto secilen = birakma("secilen", 1);
  Tutucu tutma;
  tut(tutma, asili.dosyalar[0]);
  const auto ilk = gonder(acik_, asili.yollar);
  ASSERT_TRUE(tutma->baslamis());

  katman_->secilecek = secilen.yollar;
  const auto secim = gonder(acik_, std::nullopt);
  EXPECT_TRUE(katman_->dondur([&] { return !katman_->secici_basliklari.empty(); }))
      << "seçici, tutulan gönderim bitmeden açılmadı";
  {
    std::lock_guard k(secim->m);
    EXPECT_FALSE(secim->yanit) << "seçilen dosyalar tutulan gönderimin önüne geçti";
  }

  tutma->birak();
  EXPECT_EQ(yanit_bekle(*ilk), basari());
  EXPECT_EQ(yanit_bekle(*secim), basari());
  EXPECT_EQ(tablete_ulasan_fark({asili.dosyalar[0], secilen.dosyalar[0]}), "");
}

// ---- The set-up step ------------------------------------------------------------

class KurulumTesti : public KomutTesti {
 protected:
  void SetUp() override { bos_uygulama(); }

  // The controller built now (so that files written before are read), then
  // the step with these arguments, the timer's first wait 1 ms.
  ortak::Sonuc<bool> kur(std::vector<std::string> argumanlar, bool tepsi_hatasi = false) {
    h_ = host::Host::yeni();
    app_->durum_koy(h_);
    app_->durum_koy(std::make_shared<kabuk::GuncelleyiciKaynagi>(kabuk::GuncelleyiciKaynagi{
        [this]() -> ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> {
          return std::shared_ptr<guncelleme::Guncelleyici>(sahte_);
        }}));
    kabuk::kurulum::Ayar a;
    a.argumanlar = std::move(argumanlar);
    a.dinleyici = false;
    a.tepsi_kur = [this, tepsi_hatasi](const kabuk::Uygulama& app) -> ortak::Sonuc<void> {
      if (tepsi_hatasi) return ortak::hata("tepsi simgesi kurulamadı");
      app.durum_koy(std::static_pointer_cast<kabuk::TepsiYuzeyi>(tepsi_));
      return {};
    };
    a.menu_kur = [](const kabuk::Uygulama&) -> ortak::Sonuc<void> {
      return ortak::hata("pencere sistemi yok");
    };
    a.baslat.sunucu = {asio::ip::make_address("127.0.0.1"), 0};
    a.baslat.kesif = {asio::ip::address_v4::loopback(), 0};
    a.baslat.kablo_izle = [](auto, auto) {};
    a.baslat.pano_izle = {};
    a.sureler.ilk = 1ms;
    a.sureler.donem = 1h;
    return kabuk::kurulum::kur(*app_, std::move(a));
  }

  std::shared_ptr<test::SahteGuncelleyici> sahte_ = std::make_shared<test::SahteGuncelleyici>();
};

TEST_F(KurulumTesti, IlkAcilisAyarlarPenceresiSonSurumYazilirDenetimZamanlayicidan) {
  ASSERT_TRUE(kur({"/usr/bin/marlu-display"}));
  EXPECT_TRUE(katman_->dondur([&] { return katman_->var("ayarlar"); }));
  EXPECT_FALSE(katman_->var("yenilikler"));
  EXPECT_EQ(dosya_json("uygulama.json")["son_surum"], "0.1.0");
  // The first push reached the tray; the timer's check came after 1 ms.
  EXPECT_TRUE(katman_->dondur([&] { return !tepsi_->gorunumler.empty(); }));
  EXPECT_EQ(tepsi_->gorunumler.front().durum, "Bağlı cihaz yok");
  EXPECT_TRUE(katman_->dondur([&] { return sahte_->denetleme.load() == 1; }));
}

TEST_F(KurulumTesti, BaskaSurumYeniliklerAcarDosyayaDokunmazArgumanPencereSecer) {
  auto ayar = json::parse(host::uygulama_metni(host::UygulamaAyari{}));
  ayar["son_surum"] = "0.0.9";
  ayar["otomatik_guncelle"] = false;
  fs::create_directories(veri());
  test::yaz(veri() / "uygulama.json", ayar.dump());
  const auto once = test::oku(veri() / "uygulama.json");
  ASSERT_TRUE(kur({"/usr/bin/marlu-display", "--ayarlar", "--cihaz-ekle"}));
  EXPECT_TRUE(katman_->dondur(
      [&] { return katman_->var("yenilikler") && katman_->var("cihaz-ekle"); }));
  EXPECT_FALSE(katman_->var("ayarlar"));
  EXPECT_EQ(test::oku(veri() / "uygulama.json"), once);
  // Automatic checks off: the timer checks nothing.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sahte_->denetleme.load(), 0);
}

TEST_F(KurulumTesti, TepsiKurulamazsaKurulumHataVerir) {
  const auto s = kur({"/usr/bin/marlu-display"}, true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "tepsi simgesi kurulamadı");
}

}  // namespace
