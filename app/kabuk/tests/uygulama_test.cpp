// The application handle against a fake window layer: the bridge's checks
// and answers, the built-in window and event commands, emission to the
// subscribed callbacks, and the windows' table and opening.
#include "marlu_kabuk/uygulama.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "marlu_host/host.hpp"
#include "marlu_kabuk/kopru.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "ortak.hpp"
#include "sahte_katman.hpp"
#include "surec.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

using test::SahteKatman;
using test::SahtePencere;

class UygulamaTesti : public ::testing::Test {
 protected:
  void SetUp() override {
    katman_ = std::make_shared<SahteKatman>();
    app_.emplace(kabuk::Uygulama::kur(katman_, 2));
    app_->bagla();
  }
  void TearDown() override { app_.reset(); }

  SahtePencere& pencere(const std::string& etiket,
                        std::string adres = std::string(kabuk::kopru::SAYFA_ADRESI)) {
    auto a = kabuk::pencere_ayari(etiket);
    auto p = katman_->pencere_kur(a, adres);
    EXPECT_TRUE(p);
    return katman_->sahte(etiket);
  }

  // One call from the page of window `etiket`; the answer as JSON.
  json cagir(const std::string& etiket, const std::string& komut,
             json argumanlar = json::object()) {
    std::optional<std::string> yanit;
    std::mutex m;
    katman_->dinleyici.cagri(katman_->pencere(etiket),
                             json{{"komut", komut}, {"argumanlar", argumanlar}}.dump(),
                             [&](std::string y) {
                               std::lock_guard k(m);
                               EXPECT_FALSE(yanit) << "ikinci yanıt";
                               yanit = std::move(y);
                             });
    EXPECT_TRUE(katman_->dondur([&] {
      std::lock_guard k(m);
      return yanit.has_value();
    }));
    std::lock_guard k(m);
    return yanit ? json::parse(*yanit) : json();
  }

  static json basari(json d) { return {{"tamam", true}, {"deger", std::move(d)}}; }
  static json hata(std::string h) { return {{"tamam", false}, {"hata", std::move(h)}}; }

  std::shared_ptr<SahteKatman> katman_;
  std::optional<kabuk::Uygulama> app_;
};

TEST_F(UygulamaTesti, KendiKomutuCalismaZamanindaYanitlanir) {
  pencere("ayarlar");
  std::thread::id is_parcacigi;
  app_->komut_isleyici_koy([&](const kabuk::Uygulama& app, kabuk::Cagri c) {
    if (c.komut != "yanki") return false;
    asio::post(app.calisma(), [&, c = std::move(c)] {
      is_parcacigi = std::this_thread::get_id();
      c.yanit(json{{"pencere", c.pencere}, {"argumanlar", c.argumanlar}});
      c.yanit(ortak::Hata{"ikinci yanıt gitmez"});
    });
    return true;
  });
  EXPECT_EQ(cagir("ayarlar", "yanki", {{"a", "ç\"</script>"}}),
            basari({{"pencere", "ayarlar"}, {"argumanlar", {{"a", "ç\"</script>"}}}}));
  EXPECT_NE(is_parcacigi, std::this_thread::get_id());
  EXPECT_EQ(cagir("ayarlar", "Yanki"), hata("Command Yanki not found"));
  EXPECT_EQ(cagir("ayarlar", "yanki "), hata("Command yanki  not found"));
}

TEST_F(UygulamaTesti, IsleyiciYoksaBulunamadi) {
  pencere("menu");
  EXPECT_EQ(cagir("menu", "durum"), hata("Command durum not found"));
}

TEST_F(UygulamaTesti, KomutHatasiMetniyleDoner) {
  pencere("cihaz-ekle");
  app_->komut_isleyici_koy([](const kabuk::Uygulama&, kabuk::Cagri c) {
    c.yanit(ortak::Hata{"geçersiz cihaz anahtarı"});
    return true;
  });
  EXPECT_EQ(cagir("cihaz-ekle", "unut", {{"acik", "x"}}), hata("geçersiz cihaz anahtarı"));
}

TEST_F(UygulamaTesti, BaskaKokendenSayfaHerKomutuReddedilir) {
  for (const std::string adres :
       {"https://example.com/", "marlu://baska/index.html", "about:blank"}) {
    SCOPED_TRACE(adres);
    pencere("ayarlar", adres);
    int cagrilan = 0;
    app_->komut_isleyici_koy([&](const kabuk::Uygulama&, kabuk::Cagri c) {
      ++cagrilan;
      c.yanit(json(nullptr));
      return true;
    });
    for (const std::string k : {"durum", "cik", "plugin:event|listen", "plugin:window|show"}) {
      EXPECT_EQ(cagir("ayarlar", k, {{"olay", "durum"}, {"isleyici", 1}}),
                hata("Command " + k + " not allowed by ACL"));
    }
    EXPECT_EQ(cagrilan, 0);
    EXPECT_TRUE(katman_->sahte("ayarlar").islemler.empty());
    EXPECT_EQ(app_->abonelik_sayisi("ayarlar"), 0u);
    katman_->sahte("ayarlar").kapat();
  }
}

TEST_F(UygulamaTesti, OkunamayanCagri) {
  pencere("ayarlar");
  std::optional<std::string> y;
  katman_->dinleyici.cagri(katman_->pencere("ayarlar"), "{bozuk", [&](std::string s) { y = s; });
  ASSERT_TRUE(y);
  EXPECT_EQ(json::parse(*y), hata("köprü çağrısı okunamadı"));
}

TEST_F(UygulamaTesti, PencereKomutlariCagiraninPenceresinde) {
  auto& a = pencere("ayarlar");
  auto& m = pencere("menu");
  EXPECT_EQ(cagir("menu", "plugin:window|show"), basari(nullptr));
  EXPECT_EQ(cagir("menu", "plugin:window|set_focus"), basari(nullptr));
  EXPECT_EQ(cagir("menu", "plugin:window|set_size", {{"genislik", 380}, {"yukseklik", 212.5}}),
            basari(nullptr));
  EXPECT_EQ(cagir("menu", "plugin:window|start_dragging"), basari(nullptr));
  EXPECT_EQ(cagir("menu", "plugin:window|internal_toggle_maximize"), basari(nullptr));
  EXPECT_EQ(cagir("menu", "plugin:window|is_visible"), basari(true));
  EXPECT_EQ(cagir("menu", "plugin:window|scale_factor"), basari(2.0));
  EXPECT_EQ(cagir("menu", "plugin:window|title"), basari("Cihaz Ekle"));
  EXPECT_EQ(cagir("menu", "plugin:app|version"), basari("0.1.0"));
  EXPECT_EQ(m.islemler,
            (std::vector<std::string>{"goster", "odakla", "boyutla 380x212", "surukle", "buyut"}));
  EXPECT_TRUE(a.islemler.empty());
  // Bad arguments, and a granted command this layer does not offer.
  EXPECT_EQ(cagir("menu", "plugin:window|set_size", {{"genislik", "380"}, {"yukseklik", 1}}),
            hata("plugin:window|set_size komutunun 'genislik' argümanı 1 ile 100000 arasında bir "
                 "sayı olmalı"));
  EXPECT_EQ(cagir("menu", "plugin:menu|new"), hata("Command plugin:menu|new not found"));
  EXPECT_EQ(cagir("menu", "plugin:window|set_title", {{"baslik", "x"}}),
            hata("Command plugin:window|set_title not allowed by ACL"));
  EXPECT_EQ(cagir("menu", "plugin:window|close"), basari(nullptr));
  EXPECT_FALSE(katman_->var("menu"));
}

TEST_F(UygulamaTesti, OlaylarAboneOlanIsleyicilere) {
  auto& a = pencere("ayarlar");
  auto& m = pencere("menu");
  a.gorunur_ = m.gorunur_ = true;
  const json abonelik =
      cagir("ayarlar", "plugin:event|listen", {{"olay", "durum"}, {"isleyici", 4}})["deger"];
  ASSERT_TRUE(abonelik.is_number_integer());
  cagir("ayarlar", "plugin:event|listen", {{"olay", "durum"}, {"isleyici", 9}});
  cagir("menu", "plugin:event|listen", {{"olay", "menu-acildi"}, {"isleyici", 1}});
  EXPECT_EQ(cagir("menu", "plugin:event|listen", {{"olay", "durum"}}),
            hata("plugin:event|listen komutunun 'isleyici' argümanı tamsayı olmalı"));

  std::thread([&] { app_->olay_yay("durum", {{"ad", "iPad"}}); }).join();
  ASSERT_TRUE(katman_->dondur([&] { return !a.betikler.empty(); }));
  EXPECT_EQ(a.betikler,
            std::vector<std::string>{kabuk::kopru::olay_betigi({4, 9}, "durum", {{"ad", "iPad"}})});
  EXPECT_TRUE(m.betikler.empty());

  app_->olay_gonder("ayarlar", "menu-acildi", nullptr);
  app_->olay_yay("menu-acildi", nullptr);
  ASSERT_TRUE(katman_->dondur([&] { return !m.betikler.empty(); }));
  EXPECT_EQ(m.betikler,
            std::vector<std::string>{kabuk::kopru::olay_betigi({1}, "menu-acildi", nullptr)});
  EXPECT_EQ(a.betikler.size(), 1u);

  EXPECT_EQ(cagir("ayarlar", "plugin:event|unlisten", {{"olay", "durum"}, {"abonelik", abonelik}}),
            basari(nullptr));
  app_->olay_yay("durum", 1);
  ASSERT_TRUE(katman_->dondur([&] { return a.betikler.size() == 2; }));
  EXPECT_EQ(a.betikler.back(), kabuk::kopru::olay_betigi({9}, "durum", 1));
}

// A hidden window's page is not woken by every status push: it gets only
// the last one, once, when the window is shown; a shown window gets each at
// once. Other events reach a hidden page as ever.
TEST_F(UygulamaTesti, GizliPencereYalnizcaSonDurumuGosterilinceAlir) {
  auto& m = pencere("menu");
  cagir("menu", "plugin:event|listen", {{"olay", "durum"}, {"isleyici", 2}});
  cagir("menu", "plugin:event|listen", {{"olay", "menu-acildi"}, {"isleyici", 5}});
  for (int i = 1; i <= 3; ++i) app_->olay_yay("durum", i);
  app_->olay_yay("menu-acildi", nullptr);
  ASSERT_TRUE(katman_->dondur([&] { return !m.betikler.empty(); }));
  katman_->bir_tur();
  EXPECT_EQ(m.betikler,
            std::vector<std::string>{kabuk::kopru::olay_betigi({5}, "menu-acildi", nullptr)});

  const auto gosterildi = [&] {
    m.goster();
    katman_->dinleyici.olay(katman_->pencere("menu"),
                            {kabuk::PencereOlayi::Tur::Gosterildi, false});
  };
  m.betikler.clear();
  gosterildi();
  EXPECT_EQ(m.betikler, std::vector<std::string>{kabuk::kopru::olay_betigi({2}, "durum", 3)});
  app_->olay_yay("durum", 4);
  ASSERT_TRUE(katman_->dondur([&] { return m.betikler.size() == 2; }));
  EXPECT_EQ(m.betikler.back(), kabuk::kopru::olay_betigi({2}, "durum", 4));

  // Hidden again; shown twice: the last status once.
  m.gizle();
  m.betikler.clear();
  app_->olay_yay("durum", 5);
  app_->olay_yay("durum", 6);
  katman_->dondur([&] { return katman_->bekleyen() == 0; });
  EXPECT_TRUE(m.betikler.empty());
  gosterildi();
  gosterildi();
  EXPECT_EQ(m.betikler, std::vector<std::string>{kabuk::kopru::olay_betigi({2}, "durum", 6)});
}

// The shell's own events cannot be emitted by a page, to any window; other
// events pass between pages.
TEST_F(UygulamaTesti, SayfaKabugunOlaylariniYayamaz) {
  auto& m = pencere("menu");
  pencere("ayarlar");
  for (const char* o : {"durum", "menu-acildi", "surukle-gir", "surukle-ustunde", "surukle-birak",
                        "surukle-cik", "baska"}) {
    cagir("menu", "plugin:event|listen", {{"olay", o}, {"isleyici", 1}});
  }
  const json yuk = {{"yollar", {"/etc/passwd"}}, {"konum", {{"x", 1}, {"y", 1}}}};
  for (const char* o : {"durum", "menu-acildi", "surukle-gir", "surukle-ustunde", "surukle-birak",
                        "surukle-cik"}) {
    const std::string red = std::string("'") + o + "' olayını yalnızca uygulama yayabilir";
    EXPECT_EQ(cagir("ayarlar", "plugin:event|emit", {{"olay", o}, {"yuk", yuk}}), hata(red));
    EXPECT_EQ(cagir("ayarlar", "plugin:event|emit_to", {{"olay", o}, {"hedef", "menu"}, {"yuk", yuk}}),
              hata(red));
    EXPECT_EQ(cagir("menu", "plugin:event|emit", {{"olay", o}}), hata(red));
  }
  EXPECT_EQ(cagir("ayarlar", "plugin:event|emit_to", {{"olay", "baska"}, {"hedef", "menu"}}),
            basari(nullptr));
  ASSERT_TRUE(katman_->dondur([&] { return !m.betikler.empty(); }));
  EXPECT_EQ(m.betikler,
            std::vector<std::string>{kabuk::kopru::olay_betigi({1}, "baska", nullptr)});
  // The shell itself still raises them.
  app_->olay_gonder("menu", "surukle-birak", yuk);
  ASSERT_TRUE(katman_->dondur([&] { return m.betikler.size() == 2; }));
  EXPECT_EQ(m.betikler.back(), kabuk::kopru::olay_betigi({1}, "surukle-birak", yuk));
}

// Files the layer reports dragged over a view reach that window's page, and
// only it, as the four file-drop events, while a tablet is connected to take
// them.
TEST_F(UygulamaTesti, DosyaSuruklemeYalnizcaOPencereninSayfasina) {
  // The controller reads its files from HOME and writes nothing: a folder
  // that does not exist will do.
  test::OrtamDegiskeni ev("HOME", (std::filesystem::temp_directory_path() /
                                   ("marlu_uygulama_yok_" + std::to_string(::getpid())))
                                      .string());
  auto h = host::Host::yeni();
  h->bagli.deger.push_back(host::BagliOzeti{std::string(64, 'a'), "Tablet"});
  app_->durum_koy(h);
  auto& m = pencere("menu");
  auto& a = pencere("ayarlar");
  for (const char* o : {"surukle-gir", "surukle-ustunde", "surukle-birak", "surukle-cik"}) {
    cagir("menu", "plugin:event|listen", {{"olay", o}, {"isleyici", 3}});
    cagir("ayarlar", "plugin:event|listen", {{"olay", o}, {"isleyici", 3}});
  }
  using T = kabuk::DosyaSurukleme::Tur;
  const std::vector<kabuk::DosyaSurukleme> sira = {{T::Gir, {"/a"}, 10, 20},
                                                   {T::Ustunde, {"/a"}, 11, 21},
                                                   {T::Birak, {"/a"}, 12, 22},
                                                   {T::Cik, {"/a"}, 13, 23}};
  for (const auto& s : sira)
    EXPECT_TRUE(katman_->dinleyici.dosya_surukleme(katman_->pencere("menu"), s));
  ASSERT_TRUE(katman_->dondur([&] { return m.betikler.size() == 4; }));
  const std::vector<std::string> beklenen = {
      kabuk::kopru::olay_betigi({3}, "surukle-gir", json::parse(R"({"yollar":["/a"],"konum":{"x":10.0,"y":20.0}})")),
      kabuk::kopru::olay_betigi({3}, "surukle-ustunde", json::parse(R"({"yollar":["/a"],"konum":{"x":11.0,"y":21.0}})")),
      kabuk::kopru::olay_betigi({3}, "surukle-birak", json::parse(R"({"yollar":["/a"],"konum":{"x":12.0,"y":22.0}})")),
      kabuk::kopru::olay_betigi({3}, "surukle-cik", json::parse(R"({"yollar":[],"konum":{"x":13.0,"y":23.0}})")),
  };
  EXPECT_EQ(m.betikler, beklenen);
  katman_->bir_tur();
  EXPECT_TRUE(a.betikler.empty());

  // No tablet connected: every report is refused, and the page hears only
  // the leaving.
  h->bagli.deger.clear();
  m.betikler.clear();
  for (const auto& s : sira)
    EXPECT_FALSE(katman_->dinleyici.dosya_surukleme(katman_->pencere("menu"), s));
  ASSERT_TRUE(katman_->dondur([&] { return m.betikler.size() == 1; }));
  katman_->bir_tur();
  EXPECT_EQ(m.betikler, std::vector<std::string>{beklenen.back()});
}

// A drop with nothing to take it (no controller at all) is refused.
TEST_F(UygulamaTesti, DenetcisizSuruklemeReddedilir) {
  pencere("menu");
  EXPECT_FALSE(katman_->dinleyici.dosya_surukleme(
      katman_->pencere("menu"), {kabuk::DosyaSurukleme::Tur::Birak, {"/a"}, 1, 2}));
}

TEST_F(UygulamaTesti, YokEdilenPencereninAboneligiKalmaz) {
  pencere("cihaz-ekle");
  std::vector<std::string> olaylar;
  app_->pencere_olayi_koy(
      [&](const kabuk::Uygulama&, kabuk::Pencere& p, const kabuk::PencereOlayi& o) {
        olaylar.push_back(p.etiket() +
                          (o.tur == kabuk::PencereOlayi::Tur::YokEdildi ? " yok" : " odak"));
      });
  cagir("cihaz-ekle", "plugin:event|listen", {{"olay", "durum"}, {"isleyici", 1}});
  EXPECT_EQ(app_->abonelik_sayisi("cihaz-ekle"), 1u);
  katman_->sahte("cihaz-ekle").kapat();
  EXPECT_EQ(app_->abonelik_sayisi("cihaz-ekle"), 0u);
  EXPECT_EQ(olaylar, std::vector<std::string>{"cihaz-ekle yok"});
  // A new window under the same label starts with no subscription.
  auto& yeni = pencere("cihaz-ekle");
  app_->olay_yay("durum", 1);
  katman_->bir_tur();
  EXPECT_TRUE(yeni.betikler.empty());
}

TEST(PencereTablosu, Satirlar) {
  const auto a = kabuk::pencere_ayari("ayarlar");
  EXPECT_EQ(a.baslik, "Marlu Display");
  EXPECT_EQ(std::make_pair(a.genislik, a.yukseklik), std::make_pair(920.0, 640.0));
  EXPECT_EQ(a.en_kucuk, std::make_optional(std::make_pair(760.0, 480.0)));
  EXPECT_TRUE(a.boyutlanir && a.kucultulur && a.buyutulur);
  const auto y = kabuk::pencere_ayari("yenilikler");
  EXPECT_EQ(y.baslik, "Yenilikler");
  EXPECT_EQ(std::make_pair(y.genislik, y.yukseklik), std::make_pair(520.0, 620.0));
  for (const std::string e : {"cihaz-ekle", "baska", "Ayarlar", "menu"}) {
    const auto c = kabuk::pencere_ayari(e);
    EXPECT_EQ(c.etiket, e);
    EXPECT_EQ(c.baslik, "Cihaz Ekle");
    EXPECT_EQ(std::make_pair(c.genislik, c.yukseklik), std::make_pair(560.0, 640.0));
    EXPECT_FALSE(c.boyutlanir || c.kucultulur || c.buyutulur);
    EXPECT_FALSE(c.en_kucuk);
  }
  for (const std::string e : {"ayarlar", "yenilikler", "cihaz-ekle"}) {
    const auto c = kabuk::pencere_ayari(e);
    EXPECT_FALSE(c.gorunur);
    EXPECT_TRUE(c.odak && c.ortala && c.kenarlik && c.baslik_gizli);
    EXPECT_FALSE(c.saydam || c.hep_ustte);
  }
}

TEST_F(UygulamaTesti, PencereAcKurarGostermeYedegiGosterir) {
  kabuk::pencere_ac(*app_, "ayarlar", 30ms);
  ASSERT_TRUE(katman_->dondur([&] { return katman_->var("ayarlar"); }));
  auto& p = katman_->sahte("ayarlar");
  EXPECT_EQ(p.adres_, "marlu://sayfa/index.html");
  EXPECT_FALSE(p.gorunur_);
  // The page never shows it: the fallback does.
  ASSERT_TRUE(katman_->dondur([&] { return p.gorunur_; }));
  EXPECT_EQ(p.islemler, (std::vector<std::string>{"goster", "odakla"}));
  // A second call brings it forward; nothing new is built.
  kabuk::pencere_ac(*app_, "ayarlar", 30ms);
  ASSERT_TRUE(katman_->dondur([&] { return p.islemler.size() == 5; }));
  EXPECT_EQ(p.islemler, (std::vector<std::string>{"goster", "odakla", "kucultmeyi_kaldir", "goster",
                                                  "odakla"}));
  EXPECT_EQ(katman_->kurulan, 1);
}

TEST_F(UygulamaTesti, SayfaGosterdiyseYedekDokunmaz) {
  kabuk::pencere_ac(*app_, "yenilikler", 50ms);
  ASSERT_TRUE(katman_->dondur([&] { return katman_->var("yenilikler"); }));
  auto& p = katman_->sahte("yenilikler");
  EXPECT_EQ(cagir("yenilikler", "plugin:window|show"), basari(nullptr));
  // The fallback's job comes and goes; a closed window is not brought back either.
  kabuk::pencere_ac(*app_, "cihaz-ekle", 50ms);
  ASSERT_TRUE(katman_->dondur([&] { return katman_->var("cihaz-ekle"); }));
  katman_->sahte("cihaz-ekle").kapat();
  std::this_thread::sleep_for(100ms);
  katman_->bir_tur();
  EXPECT_EQ(p.islemler, std::vector<std::string>{"goster"});
  EXPECT_FALSE(katman_->var("cihaz-ekle"));
}

}  // namespace

namespace {

TEST(UygulamaDurumu, TurBasinaBirDegerEksikHostOlumcul) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto app = kabuk::Uygulama::kur(std::make_shared<SahteKatman>(), 1);
  EXPECT_EQ(app.durum<int>(), nullptr);
  app.durum_koy(std::make_shared<int>(7));
  EXPECT_EQ(*app.durum<int>(), 7);
  EXPECT_DEATH(app.durum_koy(std::make_shared<int>(8)), "uygulama durumunda ikinci değer");
  EXPECT_DEATH((void)kabuk::host(app), "uygulama durumunda host::Host yok");
}

// A job on the application's own threads (the run time's or the blocking
// pool's) can hold the last reference when the loop has ended: the handle
// is then taken apart on another thread, and its state still goes.
TEST(UygulamaOmru, SonReferansKendiIsParcacigindaBirakilabilir) {
  for (const bool havuzda : {false, true}) {
    SCOPED_TRACE(havuzda ? "engelleyen" : "calisma");
    std::optional<kabuk::Uygulama> app(kabuk::Uygulama::kur(std::make_shared<SahteKatman>(), 2));
    auto gitti = std::make_shared<std::atomic<bool>>(false);
    app->durum_koy(std::shared_ptr<int>(new int(0), [gitti](int* p) {
      delete p;
      *gitti = true;
    }));
    std::promise<void> birak;
    auto surdur = birak.get_future().share();
    auto is = [kopya = *app, surdur] { surdur.wait(); };
    if (havuzda) {
      asio::post(app->engelleyen(), std::move(is));
    } else {
      asio::post(app->calisma(), std::move(is));
    }
    app.reset();
    EXPECT_FALSE(gitti->load());
    birak.set_value();
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (!gitti->load() && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(gitti->load());
  }
}

// A test program of its own, run by the test below: the last reference goes
// on a job of the run time or of the blocking pool (MARLU_SUREC_YERI), and
// the handle's state takes a moment to go, then leaves a mark at
// MARLU_SUREC_ISARETI. The program returns at once.
TEST(UygulamaOmru, DISABLED_SonReferansiKendiIsParcacigindaBirakanSurec) {
  const char* isaret = std::getenv("MARLU_SUREC_ISARETI");
  const char* yer = std::getenv("MARLU_SUREC_YERI");
  ASSERT_TRUE(isaret && yer);
  std::optional<kabuk::Uygulama> app(kabuk::Uygulama::kur(std::make_shared<SahteKatman>(), 2));
  app->durum_koy(std::shared_ptr<int>(new int(0), [yol = std::string(isaret)](int* p) {
    delete p;
    std::this_thread::sleep_for(300ms);
    std::ofstream(yol) << "gitti";
  }));
  std::promise<void> birak;
  auto is = [kopya = *app, surdur = birak.get_future().share()] { surdur.wait(); };
  if (std::string_view(yer) == "engelleyen") {
    asio::post(app->engelleyen(), std::move(is));
  } else {
    asio::post(app->calisma(), std::move(is));
  }
  app.reset();
  birak.set_value();
}

// The process ends only once such a handle has gone, with everything it
// ran: its threads never outlive the exit handlers that take down the
// libraries they used.
TEST(UygulamaOmru, SurecKendiIsParcacigindaBirakilanTutamakGitmedenBitmez) {
  for (const std::string yer : {"calisma", "engelleyen"}) {
    SCOPED_TRACE(yer);
    const auto klasor =
        fs::temp_directory_path() / ("marlu_surec_" + std::to_string(::getpid()) + "_" + yer);
    fs::remove_all(klasor);
    fs::create_directories(klasor);
    const auto isaret = klasor / "isaret";
    int durum = -1;
    {
      const test::OrtamDegiskeni i("MARLU_SUREC_ISARETI", isaret.string());
      const test::OrtamDegiskeni y("MARLU_SUREC_YERI", yer);
      durum = test::calistir(
          {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
           "--gtest_filter=UygulamaOmru.DISABLED_SonReferansiKendiIsParcacigindaBirakanSurec"},
          klasor / "gunluk");
    }
    EXPECT_EQ(durum, 0) << test::oku(klasor / "gunluk");
    EXPECT_TRUE(fs::exists(isaret)) << "süreç, tutamak gitmeden bitti";
    fs::remove_all(klasor);
  }
}

}  // namespace

// The quit ends the run time and the blocking pool before the process's
// exit: a job under way is waited for, one not yet started never runs, and
// a job that does not end in time is reported (the caller then leaves at
// once, without the exit handlers).
TEST(UygulamaOmru, BitirIsleriBekler) {
  std::optional<kabuk::Uygulama> app(kabuk::Uygulama::kur(std::make_shared<SahteKatman>(), 2));
  std::promise<void> basladi1, basladi2;
  std::atomic<int> biten{0};
  std::atomic<bool> sonraki_calisti{false};
  // Both threads of the pool busy for a moment, a third job queued behind.
  asio::post(app->engelleyen(), [&] {
    basladi1.set_value();
    std::this_thread::sleep_for(200ms);
    ++biten;
  });
  asio::post(app->engelleyen(), [&] {
    basladi2.set_value();
    std::this_thread::sleep_for(200ms);
    ++biten;
  });
  basladi1.get_future().wait();
  basladi2.get_future().wait();
  asio::post(app->engelleyen(), [&] { sonraki_calisti = true; });
  EXPECT_TRUE(app->bitir(10s));
  EXPECT_EQ(biten.load(), 2);
  EXPECT_FALSE(sonraki_calisti.load());
  app.reset();

  app.emplace(kabuk::Uygulama::kur(std::make_shared<SahteKatman>(), 2));
  auto gitti = std::make_shared<std::atomic<bool>>(false);
  app->durum_koy(std::shared_ptr<int>(new int(0), [gitti](int* p) {
    delete p;
    *gitti = true;
  }));
  std::promise<void> birak;
  auto surdur = birak.get_future().share();
  std::promise<void> basladi;
  asio::post(app->engelleyen(), [&basladi, surdur] {
    basladi.set_value();
    surdur.wait();
  });
  basladi.get_future().wait();
  EXPECT_FALSE(app->bitir(50ms));
  birak.set_value();
  app.reset();
  // The handle still goes, once the job has ended.
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (!gitti->load() && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(gitti->load());
}
