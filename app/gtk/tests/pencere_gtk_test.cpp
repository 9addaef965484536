// The window layer on GTK + WebKitGTK under a virtual X server: the packaged
// page over the scheme under its security policy, the bridge's round trip
// from a real window, refusals as rejected promises with their text, events
// that stay data, navigation to other addresses refused; and the program
// itself without a display and in helper mode.
//
// Without a display the binary starts its own Xvfb.
#include "marlu_kabuk_gtk/pencere_gtk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "marlu_kabuk/dinleyici.hpp"
#include "marlu_host/host.hpp"
#include "marlu_kabuk/kopru.hpp"
#include "marlu_kabuk/komutlar.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_kabuk_gtk/tepsi_gtk.hpp"
#include "marlu_kabuk/uygulama.hpp"
#include "zunta-mac/benzetim.hpp"
#include "sanal_masaustu.hpp"
#include "zunta-mac/katman.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

fs::path gecici_klasor() {
  std::random_device r;
  auto k =
      fs::temp_directory_path() / ("marlu_kabuk_gui_" + std::to_string(r()) + std::to_string(r()));
  fs::create_directories(k);
  return k;
}

// Runs the GLib main loop until `kosul` holds; false after `sure`.
template <class F>
bool dondur(F kosul, std::chrono::milliseconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  const guint uyandirici = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool tamam = kosul();
  while (!tamam && std::chrono::steady_clock::now() < son) {
    g_main_context_iteration(nullptr, TRUE);
    tamam = kosul();
  }
  g_source_remove(uyandirici);
  return tamam;
}

// One application on the GTK layer with a controller in a temporary HOME.
// Own commands: "durum" (the controller's record), "rapor" (the page tells
// the test something: its arguments are kept).
class GtkTesti : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ev_ = gecici_klasor();
    ::setenv("HOME", ev_.c_str(), 1);
    auto k = kabuk::gtk_katmani();
    ASSERT_TRUE(k) << k.hata();
    app_.emplace(kabuk::Uygulama::kur(*k, 2));
    app_->durum_koy(host::Host::yeni());
    app_->komut_isleyici_koy([](const kabuk::Uygulama& app, kabuk::Cagri c) {
      cagrilar_.push_back({c.pencere, c.komut});
      if (c.komut == "durum") {
        c.yanit(json::parse(host::durum_metni(kabuk::host(app)->durum(false))));
        return true;
      }
      if (c.komut == "rapor") {
        raporlar_.push_back({c.pencere, c.argumanlar});
        c.yanit(json(nullptr));
        return true;
      }
      return false;
    });
    app_->bagla();
  }
  static void TearDownTestSuite() {
    app_.reset();
    fs::remove_all(ev_);
  }
  void SetUp() override {
    raporlar_.clear();
    cagrilar_.clear();
  }
  void TearDown() override {
    for (const auto& p : app_->katman().pencereler()) p->kapat();
    dondur([] { return app_->katman().pencereler().empty(); });
  }

  // Opens a window and waits until its page has subscribed to "durum" and
  // shown its own window after its first status record.
  std::shared_ptr<kabuk::Pencere> hazir_pencere(const std::string& etiket) {
    auto p = app_->pencere_kur(kabuk::pencere_ayari(etiket));
    EXPECT_TRUE(p);
    if (!p) return nullptr;
    EXPECT_TRUE(dondur([&] { return (*p)->gorunur() && app_->abonelik_sayisi(etiket) > 0; }))
        << etiket << " sayfası hazır olmadı: görünür " << (*p)->gorunur() << ", abonelik "
        << app_->abonelik_sayisi(etiket) << ", rapor " << raporlar_.size();
    return *p;
  }

  // Runs `betik` in the page and waits for the report whose `tur` is
  // `tur`; its arguments.
  json sor(kabuk::Pencere& p, const std::string& betik, const std::string& tur) {
    p.betik_calistir(betik);
    std::optional<json> sonuc;
    EXPECT_TRUE(dondur([&] {
      for (const auto& [e, r] : raporlar_) {
        if (e == p.etiket() && r.value("tur", "") == tur) sonuc = r;
      }
      return sonuc.has_value();
    })) << tur;
    return sonuc.value_or(json());
  }

  static inline fs::path ev_;
  static inline std::optional<kabuk::Uygulama> app_;
  static inline std::vector<std::pair<std::string, json>> raporlar_;
  static inline std::vector<std::pair<std::string, std::string>> cagrilar_;
};

TEST_F(GtkTesti, SayfaSemadanPolitikaAltindaYuklenirVeKomutGidipGelir) {
  // Ready means: the module script ran, it subscribed through the bridge,
  // its "durum" call was answered, and it showed its window itself.
  auto p = hazir_pencere("ayarlar");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->adres(), "marlu://sayfa/index.html");
  const json r = sor(*p, R"JS(
    (() => {
      const k = window.__MARLU_KOPRU__;
      const sayfalar = [...document.styleSheets];
      const dis = sayfalar.find((s) => s.href && s.href.startsWith('marlu://sayfa/assets/'));
      const ic = document.querySelector('style[nonce]');
      let ihlal = [];
      document.addEventListener('securitypolicyviolation', (e) => ihlal.push(e.violatedDirective));
      let evalSonucu;
      try { eval('1'); evalSonucu = 'calisti'; } catch (h) { evalSonucu = 'engellendi'; }
      const resim = new Image();
      const bitti = () => k.invoke('rapor', {
        tur: 'yukleme',
        etiket: k.etiket,
        betik: document.querySelector('script[type=module]').src,
        disKurallar: dis ? dis.cssRules.length : -1,
        icKurallar: ic && ic.sheet ? ic.sheet.cssRules.length : -1,
        kok: document.getElementById('root').childElementCount,
        stil: dis ? dis.href : '',
        eval: evalSonucu,
        ihlal,
        politika: document.querySelector('meta[http-equiv]') ? 'meta' : 'baslik',
      });
      resim.onerror = bitti;
      resim.onload = bitti;
      resim.src = 'https://example.invalid/x.png';
    })();
  )JS",
                     "yukleme");
  EXPECT_EQ(r["etiket"], "ayarlar");
  EXPECT_TRUE(r["betik"].get<std::string>().starts_with("marlu://sayfa/assets/index-")) << r.dump();
  EXPECT_GT(r["disKurallar"].get<int>(), 10) << r.dump();
  EXPECT_GT(r["icKurallar"].get<int>(), 0) << r.dump();
  EXPECT_GT(r["kok"].get<int>(), 0);
  EXPECT_TRUE(r["stil"].get<std::string>().ends_with(".css")) << r.dump();
  // The policy is in force: eval and a remote image are refused, and these
  // two are the only violations reported.
  EXPECT_EQ(r["eval"], "engellendi");
  EXPECT_EQ(r["ihlal"], json({"script-src", "img-src"})) << r.dump();
}

TEST_F(GtkTesti, RetlerMetinleReddedilenSozOlarakGelir) {
  auto p = hazir_pencere("cihaz-ekle");
  ASSERT_TRUE(p);
  const json r = sor(*p, R"JS(
    (async () => {
      const k = window.__MARLU_KOPRU__;
      const dene = (komut, a) => k.invoke(komut, a).then((d) => ({ d }), (h) => ({ h, tur: typeof h }));
      k.invoke('rapor', {
        tur: 'retler',
        baslik: await dene('plugin:window|set_title', { baslik: 'x' }),
        otomatik: await dene('plugin:autostart|enable', {}),
        yok: await dene('yok_boyle', {}),
        surum: await dene('plugin:app|version', {}),
        boyut: await dene('plugin:window|set_size', { genislik: 600, yukseklik: 500 }),
      });
    })();
  )JS",
                     "retler");
  EXPECT_EQ(r["baslik"],
            json({{"h", "Command plugin:window|set_title not allowed by ACL"}, {"tur", "string"}}));
  EXPECT_EQ(r["otomatik"],
            json({{"h", "Command plugin:autostart|enable not allowed by ACL"}, {"tur", "string"}}));
  EXPECT_EQ(r["yok"], json({{"h", "Command yok_boyle not found"}, {"tur", "string"}}));
  EXPECT_EQ(r["surum"], json({{"d", "0.1.0"}}));
  EXPECT_EQ(r["boyut"], json({{"d", nullptr}}));
}

TEST_F(GtkTesti, BaskaEtiketliPencereYalnizcaKendiKomutlariniCagirir) {
  auto p = app_->pencere_kur(kabuk::pencere_ayari("baska"));
  ASSERT_TRUE(p);
  // Its page runs: it asks for the status record.
  ASSERT_TRUE(dondur([&] {
    return std::find(cagrilar_.begin(), cagrilar_.end(),
                     std::make_pair(std::string("baska"), std::string("durum"))) != cagrilar_.end();
  }));
  // Its page cannot subscribe nor show itself; its own commands work.
  const json r = sor(**p, R"JS(
    (async () => {
      const k = window.__MARLU_KOPRU__;
      const dene = (komut, a) => k.invoke(komut, a).then((d) => ({ d }), (h) => ({ h }));
      k.invoke('rapor', {
        tur: 'baska',
        dinle: await dene('plugin:event|listen', { olay: 'durum', isleyici: 1 }),
        goster: await dene('plugin:window|show', {}),
      });
    })();
  )JS",
                     "baska");
  EXPECT_EQ(r["dinle"], json({{"h", "Command plugin:event|listen not allowed by ACL"}}));
  EXPECT_EQ(r["goster"], json({{"h", "Command plugin:window|show not allowed by ACL"}}));
  EXPECT_EQ(app_->abonelik_sayisi("baska"), 0u);
}

TEST_F(GtkTesti, OlayYukuVeriOlarakUlasir) {
  auto p = hazir_pencere("yenilikler");
  ASSERT_TRUE(p);
  sor(*p, R"JS(
    (() => {
      const k = window.__MARLU_KOPRU__;
      const no = k.isleyiciKaydet((ileti) => k.invoke('rapor', { tur: 'olay', ileti, xss: typeof window.__MARLU_XSS__ }));
      k.invoke('plugin:event|listen', { olay: 'deneme', isleyici: no }).then(() => k.invoke('rapor', { tur: 'dinliyor' }));
    })();
  )JS",
      "dinliyor");
  const std::string kotu =
      "\"'`${x}\\\");window.__MARLU_XSS__=1;//</script><script>window.__MARLU_XSS__=1</script>"
      "\xE2\x80\xA8\xE2\x80\xA9 \xFF\xC3(\xED\xA0\x80 iPad’ın ekranı";
  app_->olay_yay("deneme", {{"ad", kotu}, {"sayi", 7}});
  std::optional<json> r;
  ASSERT_TRUE(dondur([&] {
    for (const auto& [e, x] : raporlar_) {
      if (x.value("tur", "") == "olay") r = x;
    }
    return r.has_value();
  }));
  EXPECT_EQ((*r)["xss"], "undefined");
  EXPECT_EQ((*r)["ileti"]["olay"], "deneme");
  EXPECT_EQ((*r)["ileti"]["yuk"]["sayi"], 7);
  // Invalid UTF-8 arrives replaced, everything else exactly as sent.
  const std::string R = "\xEF\xBF\xBD";
  EXPECT_EQ(
      (*r)["ileti"]["yuk"]["ad"],
      "\"'`${x}\\\");window.__MARLU_XSS__=1;//</script><script>window.__MARLU_XSS__=1</script>"
      "\xE2\x80\xA8\xE2\x80\xA9 " +
          R + R + "(" + R + R + R + " iPad’ın ekranı");
}

TEST_F(GtkTesti, BaskaAdreseGidilmez) {
  auto p = hazir_pencere("ayarlar");
  ASSERT_TRUE(p);
  const json r = sor(*p, R"JS(
    (() => {
      const k = window.__MARLU_KOPRU__;
      const acilan = window.open('https://example.invalid/');
      location.href = 'https://example.invalid/';
      setTimeout(() => k.invoke('rapor', { tur: 'gezinme', adres: location.href, acilan: acilan === null }), 300);
    })();
  )JS",
                     "gezinme");
  EXPECT_EQ(r["adres"], "marlu://sayfa/index.html");
  EXPECT_EQ(r["acilan"], true);
  EXPECT_EQ(p->adres(), "marlu://sayfa/index.html");
  EXPECT_EQ(app_->katman().pencereler().size(), 1u);
}

TEST_F(GtkTesti, PencereAcIkinciCagridaOneGetirir) {
  kabuk::pencere_ac(*app_, "ayarlar");
  ASSERT_TRUE(dondur([&] {
    auto p = app_->katman().pencere("ayarlar");
    return p && p->gorunur();
  }));
  kabuk::pencere_ac(*app_, "ayarlar");
  dondur([] { return false; }, 200ms);
  EXPECT_EQ(app_->katman().pencereler().size(), 1u);
  // Closing it drops its subscriptions with it.
  app_->katman().pencere("ayarlar")->kapat();
  EXPECT_EQ(app_->abonelik_sayisi("ayarlar"), 0u);
}

// The program as a process: its exit status, standard output and error.
struct Cikti {
  int durum = -1;
  std::string cikis, hata;
};

Cikti calistir(const std::vector<std::string>& argumanlar, const std::vector<std::string>& kaldir) {
  int o[2], h[2];
  EXPECT_EQ(::pipe(o), 0);
  EXPECT_EQ(::pipe(h), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(o[1], 1);
    ::dup2(h[1], 2);
    for (const auto& d : kaldir) ::unsetenv(d.c_str());
    std::vector<char*> a;
    for (const auto& x : argumanlar) a.push_back(const_cast<char*>(x.c_str()));
    a.push_back(nullptr);
    ::execv(a[0], a.data());
    ::_exit(127);
  }
  ::close(o[1]);
  ::close(h[1]);
  Cikti c;
  const auto oku = [](int fd) {
    std::string s;
    char t[4096];
    for (ssize_t n; (n = ::read(fd, t, sizeof t)) > 0;) s.append(t, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  };
  c.cikis = oku(o[0]);
  c.hata = oku(h[0]);
  int d = 0;
  ::waitpid(pid, &d, 0);
  c.durum = WIFEXITED(d) ? WEXITSTATUS(d) : 128 + WTERMSIG(d);
  return c;
}

// The tray on the real toolkit: the menu as built, then what the first
// status push makes of it (no device connected).
TEST_F(GtkTesti, TepsiMenusuKurulurVeItmeyleGuncellenir) {
  ASSERT_TRUE(kabuk::tepsi_kur(*app_));
  const std::vector<std::string> menu = {"Bağlı cihaz yok (kapalı)",
                                         "Bağlantıyı Kes (kapalı)",
                                         "-",
                                         "Cihaz Ekle\u2026",
                                         "Ayarlar\u2026",
                                         "-",
                                         "Marlu Display\u2019den Çık",
                                         "Marlu Display"};
  EXPECT_EQ(kabuk::tepsi_ozeti_gtk(*app_), menu);
  // An update is known: the push's tray update on the main thread changes
  // the tooltip and leaves the menu as it was.
  kabuk::host(*app_)->guncelleme.durum.ile(
      [](guncelleme::GuncellemeDurumu& d) { d.surum = "0.2.0"; });
  kabuk::guncelle(*app_);
  auto beklenen = menu;
  beklenen.back() = "Marlu Display: yeni sürüm var";
  EXPECT_TRUE(dondur([&] { return kabuk::tepsi_ozeti_gtk(*app_) == beklenen; }));
  EXPECT_EQ(kabuk::tepsi_ozeti_gtk(*app_), beklenen);
  kabuk::host(*app_)->guncelleme.durum.ile([](guncelleme::GuncellemeDurumu& d) { d.surum.reset(); });
}

// The menu panel: built hidden, a click on the icon shows it (the pages
// hear "menu-acildi"), the next click hides it.
TEST_F(GtkTesti, MenuPaneliGizliKurulurTiklamaAcarKapatir) {
  ASSERT_TRUE(kabuk::menu_kur(*app_));
  auto p = app_->katman().pencere("menu");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->gorunur());
  kabuk::menu_paneli::SimgeDikdortgeni simge;
  simge.konum = {600, 0, true};
  simge.boyut = {24, 24, true};
  kabuk::panel_tikla(*app_, simge);
  EXPECT_TRUE(p->gorunur());
  kabuk::panel_tikla(*app_, simge);
  EXPECT_FALSE(p->gorunur());
}

TEST(Program, EkranYoksaBaslatilamadiDerVeBasarisizBiter) {
  const auto ev = gecici_klasor();
  ::setenv("HOME", ev.c_str(), 1);
  const auto c = calistir({MARLU_DISPLAY_YOLU}, {"DISPLAY", "WAYLAND_DISPLAY"});
  fs::remove_all(ev);
  EXPECT_NE(c.durum, 0);
  EXPECT_EQ(c.cikis, "");
  // One line: the time of day, then the message with the reason.
  EXPECT_NE(c.hata.find(" Marlu Display başlatılamadı: "), std::string::npos) << c.hata;
  EXPECT_EQ(std::count(c.hata.begin(), c.hata.end(), '\n'), 1) << c.hata;
}

// A second start finds the running instance's listener on 127.0.0.1:7183,
// hands over its request and ends with status 0, showing nothing.
TEST(Program, IkinciBaslatmaIsteginiVeripCikar) {
  std::mutex m;
  std::condition_variable k;
  std::vector<std::string> istekler;
  auto d = kabuk::Dinleyici::baslat({}, [&](std::string e) {
    std::lock_guard l(m);
    istekler.push_back(std::move(e));
    k.notify_all();
  });
  if (!d) GTEST_SKIP() << "127.0.0.1:7183 başka bir programda";
  const auto ev = gecici_klasor();
  ::setenv("HOME", ev.c_str(), 1);
  const auto a = calistir({MARLU_DISPLAY_YOLU, "--ayarlar", "--cihaz-ekle"}, {});
  const auto b = calistir({MARLU_DISPLAY_YOLU}, {});
  fs::remove_all(ev);
  for (const auto& c : {a, b}) {
    EXPECT_EQ(c.durum, 0) << c.hata;
    EXPECT_EQ(c.cikis, "");
    EXPECT_EQ(c.hata, "");
  }
  std::unique_lock l(m);
  k.wait_for(l, 10s, [&] { return istekler.size() == 2; });
  EXPECT_EQ(istekler, (std::vector<std::string>{"cihaz-ekle", "ayarlar"}));
}

// The running application: a first start shows the settings window and
// records its version as seen, a later start with "--cihaz-ekle" reaches its
// listener and the add-device window appears on the display, and SIGTERM
// ends it with status 0.
TEST(Program, CalisanUygulamaIkinciBaslatmaninPenceresiniAcar) {
  const auto ev = gecici_klasor();
  const pid_t uygulama = ::fork();
  if (uygulama == 0) {
    ::setenv("HOME", ev.c_str(), 1);
    const int bos = ::open("/dev/null", O_WRONLY);
    if (bos >= 0) ::dup2(bos, 2);
    ::execl(MARLU_DISPLAY_YOLU, MARLU_DISPLAY_YOLU, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(uygulama, 0);
  // With a time limit: under load the X server now and then leaves a new
  // client's connection unserved for good (the next try is served).
  const auto pencere_var = [](const char* baslik) {
    const std::string komut =
        std::string("timeout -k 2 10 xdotool search --name '^") + baslik + "$' >/dev/null 2>&1";
    return std::system(komut.c_str()) == 0;
  };
  const auto bekle = [](auto kosul) {
    for (int i = 0; i < 300; ++i) {
      if (kosul()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // A first start with no known device opens the settings window; its
  // listener answers once the set-up step has run.
  EXPECT_TRUE(bekle([&] { return pencere_var("Marlu Display"); }));
  EXPECT_TRUE(bekle([] { return kabuk::zaten_acik("ayarlar\n"); }));
  EXPECT_FALSE(pencere_var("Cihaz Ekle"));
  ::setenv("HOME", ev.c_str(), 1);
  const auto c = calistir({MARLU_DISPLAY_YOLU, "--cihaz-ekle"}, {});
  EXPECT_EQ(c.durum, 0) << c.hata;
  EXPECT_EQ(c.cikis, "");
  EXPECT_TRUE(bekle([&] { return pencere_var("Cihaz Ekle"); }));
  // The first start recorded the running version as seen: no release notes.
  const auto ayar = json::parse(
      std::ifstream(ev / "Library/Application Support/Marlu Display/uygulama.json"), nullptr, false);
  EXPECT_EQ(ayar.value("son_surum", ""), "0.1.0") << ayar.dump();
  EXPECT_FALSE(pencere_var("Yenilikler"));
  // The end of the session is an orderly exit with status 0.
  ::kill(uygulama, SIGTERM);
  int d = 0;
  ASSERT_EQ(::waitpid(uygulama, &d, 0), uygulama);
  EXPECT_TRUE(WIFEXITED(d) && WEXITSTATUS(d) == 0) << d;
  fs::remove_all(ev);
}

// Helper mode against the simulated display system that this user's
// processes share through a state file: the answer line and status 0.
TEST(Program, YardimciKipiYanitiylaSifirDoner) {
  const auto klasor = gecici_klasor();
  ::setenv("XDG_RUNTIME_DIR", klasor.c_str(), 1);
  namespace benzetim = zunta_mac::benzetim;
  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>(benzetim::varsayilan_dosya(),
                                                             benzetim::AnaEkran{});
  ekranlar->sifirla();
  ekranlar->sonraki_kimlik_ayarla(5);
  zunta_mac::katman::SanalEkranTanimi t;
  t.en_cok_genislik = 2732;
  t.en_cok_yukseklik = 2048;
  auto sanal = ekranlar->yarat(t);
  ASSERT_TRUE(sanal);
  ASSERT_TRUE(sanal->ayarlari_uygula({true, {{1366, 1024, 60}}}));
  const auto c =
      calistir({MARLU_DISPLAY_YOLU, "--ekran-yardimci", "5", "1366", "1024", "1", "sag@500"}, {});
  sanal.reset();
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(klasor);
  EXPECT_EQ(c.durum, 0) << c.hata;
  EXPECT_EQ(c.cikis, "1920 28 1366 1024 2732 2048\n");
  EXPECT_EQ(c.hata, "");
}

TEST(Program, YardimciKipiHatasiylaBirDonerPortaDokunmaz) {
  const auto c = calistir({MARLU_DISPLAY_YOLU, "--ekran-yardimci", "--cihaz-ekle"}, {});
  EXPECT_EQ(c.durum, 1);
  EXPECT_EQ(c.cikis, "");
  EXPECT_NE(c.hata.find("kullanım: "), std::string::npos) << c.hata;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<pid_t> xvfb;
  if (!::testing::GTEST_FLAG(list_tests) && !std::getenv("DISPLAY")) {
    xvfb = test::xvfb_baslat();
    if (!xvfb) {
      std::fprintf(stderr, "Xvfb başlatılamadı\n");
      return 1;
    }
  }
  const int sonuc = RUN_ALL_TESTS();
  if (xvfb) {
    ::kill(*xvfb, SIGTERM);
    ::waitpid(*xvfb, nullptr, 0);
  }
  return sonuc;
}
