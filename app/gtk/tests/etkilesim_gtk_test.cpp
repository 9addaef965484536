// The shell's exchanges with the rest of the desktop under a virtual X
// server, against a second X client (tests/gtk_yardimci.cpp): local files
// dragged onto a window's page with the pointer driven by xdotool, the
// desktop's clipboard shared both ways without echo, and the bridge's
// message handler out of the page's reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "marlu_host/host.hpp"
#include "marlu_host/pano.hpp"
#include "marlu_kabuk_gtk/pano_gtk.hpp"
#include "marlu_kabuk_gtk/pencere_gtk.hpp"
#include "marlu_kabuk_gtk/surukle_gtk.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_kabuk/uygulama.hpp"
#include "ortak/bagimsiz.hpp"
#include "sanal_masaustu.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

fs::path gecici_klasor() {
  std::random_device r;
  auto k = fs::temp_directory_path() / ("marlu_etkilesim_" + std::to_string(r()) + std::to_string(r()));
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

// A child process whose standard output is read while the loop runs.
class Surec {
 public:
  explicit Surec(std::vector<std::string> argv) {
    int boru[2];
    if (::pipe2(boru, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(boru[1], 1);
      std::vector<char*> a;
      for (auto& x : argv) a.push_back(x.data());
      a.push_back(nullptr);
      ::execvp(a[0], a.data());
      ::_exit(127);
    }
    ::close(boru[1]);
    fd_ = boru[0];
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Surec() {
    if (pid_ > 0 && durum_ < 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // What it printed so far.
  const std::string& cikti() {
    char t[4096];
    for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, t, sizeof t)) > 0;) cikti_.append(t, n);
    return cikti_;
  }
  bool satir_var(const std::string& s) { return cikti().find(s + "\n") != std::string::npos; }
  // Killed at once (SIGKILL), as a crash ends it, and waited for.
  void oldur() {
    if (pid_ <= 0 || durum_ >= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    durum_ = 128 + SIGKILL;
  }
  pid_t pid() const { return pid_; }
  // Its exit status once it ended; none while it runs.
  std::optional<int> bitti() {
    if (durum_ < 0 && pid_ > 0) {
      int d = 0;
      if (::waitpid(pid_, &d, WNOHANG) == pid_) durum_ = WIFEXITED(d) ? WEXITSTATUS(d) : 128;
    }
    if (durum_ < 0) return std::nullopt;
    cikti();
    return durum_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int durum_ = -1;
  std::string cikti_;
};

// Runs a helper to its end while the loop runs (it may need this process
// to answer a selection request); its status and output.
std::pair<int, std::string> sonuna_kadar(std::vector<std::string> argv) {
  Surec s(std::move(argv));
  std::optional<int> d;
  EXPECT_TRUE(dondur([&] { return (d = s.bitti()).has_value(); }));
  return {d.value_or(-1), s.cikti()};
}

void xdotool(const std::vector<std::string>& a) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), a.begin(), a.end());
  EXPECT_EQ(sonuna_kadar(argv).first, 0);
}

// Presses on the drag source's window (top left) and moves until its drag
// begins.
bool surukle_baslat(Surec& kaynak) {
  xdotool({"mousemove", "80", "80", "mousedown", "1"});
  int adim = 0;
  return dondur([&] {
    const auto i = std::to_string(90 + (adim++ % 40));
    xdotool({"mousemove", i, i});
    return kaynak.satir_var("basladi");
  });
}

class EtkilesimTesti : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ev_ = gecici_klasor();
    ::setenv("HOME", ev_.c_str(), 1);
    auto k = kabuk::gtk_katmani();
    ASSERT_TRUE(k) << k.hata();
    app_.emplace(kabuk::Uygulama::kur(*k, 2));
    app_->durum_koy(host::Host::yeni());
    // A tablet connected to take dropped files.
    kabuk::host(*app_)->bagli.ile([](std::vector<host::BagliOzeti>& l) {
      l.push_back(host::BagliOzeti{std::string(64, 'a'), "Tablet"});
    });
    app_->komut_isleyici_koy([](const kabuk::Uygulama& app, kabuk::Cagri c) {
      if (c.komut == "durum") {
        c.yanit(json::parse(host::durum_metni(kabuk::host(app)->durum(false))));
        return true;
      }
      if (c.komut == "rapor") {
        raporlar_.push_back(c.argumanlar);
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
  void SetUp() override { raporlar_.clear(); }
  void TearDown() override {
    for (const auto& p : app_->katman().pencereler()) p->kapat();
    dondur([] { return app_->katman().pencereler().empty(); });
  }

  std::shared_ptr<kabuk::Pencere> hazir_pencere(const std::string& etiket) {
    auto p = app_->pencere_kur(kabuk::pencere_ayari(etiket));
    EXPECT_TRUE(p);
    if (!p) return nullptr;
    EXPECT_TRUE(dondur([&] { return (*p)->gorunur() && app_->abonelik_sayisi(etiket) > 0; }));
    return *p;
  }

  // A drag of one file (made in `klasor`) begun from the helper's source
  // window at (0, 0), not over any view yet; the settings window, whose page
  // listens to the file-drop events, and its web view's top-left corner on
  // the screen.
  struct Surukleme {
    std::shared_ptr<kabuk::Pencere> pencere;
    std::pair<int, int> yer;
    std::optional<Surec> kaynak;
  };
  void surukleme_baslat(const fs::path& klasor, Surukleme& s);

  // The reports of kind `tur`, once there are at least `n`.
  std::vector<json> raporlar(const std::string& tur, std::size_t n = 1,
                             std::chrono::milliseconds sure = 30s) {
    std::vector<json> s;
    dondur(
        [&] {
          s.clear();
          for (const auto& r : raporlar_) {
            if (r.value("tur", "") == tur) s.push_back(r);
          }
          return s.size() >= n;
        },
        sure);
    return s;
  }

  static inline fs::path ev_;
  static inline std::optional<kabuk::Uygulama> app_;
  static inline std::vector<json> raporlar_;
};

GtkWidget* gorunumu_bul(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* cocuklar = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* bulunan = nullptr;
  for (GList* i = cocuklar; i && !bulunan; i = i->next) bulunan = gorunumu_bul(GTK_WIDGET(i->data));
  g_list_free(cocuklar);
  return bulunan;
}

// The web view of the visible window titled `baslik`, and its top-left
// corner on the screen (logical pixels).
std::pair<GtkWidget*, std::pair<int, int>> gorunum(const std::string& baslik) {
  GList* liste = gtk_window_list_toplevels();
  GtkWidget* bulunan = nullptr;
  std::pair<int, int> yer{0, 0};
  for (GList* i = liste; i; i = i->next) {
    auto* w = GTK_WINDOW(i->data);
    const char* b = gtk_window_get_title(w);
    if (!b || baslik != b || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
    GtkWidget* g = gorunumu_bul(GTK_WIDGET(w));
    if (!g) continue;
    int ox = 0, oy = 0, gx = 0, gy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &ox, &oy);
    gtk_widget_translate_coordinates(g, GTK_WIDGET(w), 0, 0, &gx, &gy);
    bulunan = g;
    yer = {ox + gx, oy + gy};
  }
  g_list_free(liste);
  return {bulunan, yer};
}

// The page subscribes to the four file-drop events and reports each.
constexpr const char* SURUKLEME_DINLE = R"JS(
  (async () => {
    const k = window.__MARLU_KOPRU__;
    for (const olay of ['surukle-gir', 'surukle-ustunde', 'surukle-birak', 'surukle-cik']) {
      const no = k.isleyiciKaydet((ileti) => k.invoke('rapor', { tur: 'surukle', ileti }));
      await k.invoke('plugin:event|listen', { olay, isleyici: no });
    }
    k.invoke('rapor', { tur: 'dinliyor' });
  })();
)JS";

std::string uri(const fs::path& p) {
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string s = u ? u : "";
  g_free(u);
  return s;
}

// The reports of file-drop events named `olay`.
std::vector<json> olaylar(const std::vector<json>& r, const std::string& olay) {
  std::vector<json> s;
  for (const auto& x : r) {
    if (x["ileti"]["olay"] == olay) s.push_back(x["ileti"]["yuk"]);
  }
  return s;
}

void EtkilesimTesti::surukleme_baslat(const fs::path& klasor, Surukleme& s) {
  fs::create_directories(klasor);
  std::ofstream(klasor / "a.txt") << "a";
  s.pencere = hazir_pencere("ayarlar");
  ASSERT_TRUE(s.pencere);
  s.pencere->betik_calistir(SURUKLEME_DINLE);
  ASSERT_EQ(raporlar("dinliyor").size(), 1u);
  const auto [g, yer] = gorunum(s.pencere->baslik());
  ASSERT_TRUE(g);
  s.yer = yer;
  s.kaynak.emplace(
      std::vector<std::string>{GTK_YARDIMCI, "kaynak", "0", "0", uri(klasor / "a.txt")});
  ASSERT_TRUE(dondur([&] { return s.kaynak->satir_var("hazir"); }));
  ASSERT_TRUE(surukle_baslat(*s.kaynak));
}

TEST_F(EtkilesimTesti, SuruklenenYerelDosyalarSayfayaUlasir) {
  const fs::path k = ev_ / "surukle";
  fs::create_directories(k / "klasor");
  std::ofstream(k / "a.txt") << "a";
  std::ofstream(k / "b ş.txt") << "b";
  fs::create_symlink(k / "a.txt", k / "bag");
  ::mkfifo((k / "boru").c_str(), 0600);

  auto p = hazir_pencere("ayarlar");
  ASSERT_TRUE(p);
  p->betik_calistir(SURUKLEME_DINLE);
  ASSERT_EQ(raporlar("dinliyor").size(), 1u);
  const auto [gorunum_, yer] = gorunum(p->baslik());
  ASSERT_TRUE(gorunum_);
  const int olcek = gtk_widget_get_scale_factor(gorunum_);
  ASSERT_GT(yer.first, 170) << "the source window goes left of it";

  Surec kaynak({GTK_YARDIMCI, "kaynak", "0", "0", uri(k / "a.txt"), uri(k / "klasor"),
                uri(k / "b ş.txt"), uri(k / "yok.txt"), "http://example.org/x.txt",
                "file://baska-makine" + (k / "a.txt").string(), uri(k / "bag"), uri(k / "boru"),
                uri(k / "a.txt")});
  ASSERT_TRUE(dondur([&] { return kaynak.satir_var("hazir"); }));

  // Press on the source and move until its drag begins.
  ASSERT_TRUE(surukle_baslat(kaynak));
  int adim = 0;

  // Over the view: entering, then moving.
  const auto hedef = [&](int x, int y) {
    xdotool({"mousemove", std::to_string(yer.first + x), std::to_string(yer.second + y)});
  };
  adim = 0;
  ASSERT_TRUE(dondur([&] {
    hedef(100 + adim % 2, 120);
    ++adim;
    return !olaylar(raporlar("surukle", 1, 300ms), "surukle-gir").empty();
  })) << "no surukle-gir";
  ASSERT_TRUE(dondur([&] {
    hedef(140, 130);
    return !olaylar(raporlar("surukle", 1, 300ms), "surukle-ustunde").empty();
  }));
  xdotool({"mouseup", "1"});
  auto birak = olaylar(raporlar("surukle"), "surukle-birak");
  ASSERT_TRUE(dondur([&] { return !(birak = olaylar(raporlar("surukle", 1, 300ms), "surukle-birak")).empty(); }));

  // Only the regular local files, in order, once each (a link to one counts).
  const json yollar = {(k / "a.txt").string(), (k / "b ş.txt").string(), (k / "bag").string()};
  const auto gir = olaylar(raporlar_.empty() ? std::vector<json>{} : raporlar("surukle"), "surukle-gir");
  ASSERT_EQ(birak.size(), 1u);
  EXPECT_EQ(birak[0]["yollar"], yollar);
  EXPECT_EQ(gir[0]["yollar"], yollar);
  // Physical pixels from the view's corner.
  EXPECT_EQ(birak[0]["konum"], json({{"x", 140 * olcek}, {"y", 130 * olcek}}));
  const auto ustunde = olaylar(raporlar("surukle"), "surukle-ustunde");
  EXPECT_EQ(ustunde.back()["konum"], json({{"x", 140 * olcek}, {"y", 130 * olcek}}));
  EXPECT_EQ(ustunde.back()["yollar"], yollar);
  // A drop is no leaving.
  dondur([&] { return kaynak.satir_var("bitti"); });
  EXPECT_TRUE(olaylar(raporlar("surukle"), "surukle-cik").empty());

  // Again, but back out of the window: it leaves, nothing is dropped.
  raporlar_.clear();
  xdotool({"mousemove", "80", "80", "mousedown", "1"});
  adim = 0;
  ASSERT_TRUE(dondur([&] {
    const auto i = std::to_string(90 + (adim++ % 40));
    xdotool({"mousemove", i, i});
    return kaynak.cikti().find("basladi\n", kaynak.cikti().find("bitti\n")) != std::string::npos;
  }));
  ASSERT_TRUE(dondur([&] {
    hedef(60 + adim++ % 2, 60);
    return !olaylar(raporlar("surukle", 1, 300ms), "surukle-gir").empty();
  }));
  ASSERT_TRUE(dondur([&] {
    xdotool({"mousemove", std::to_string(100 + adim++ % 2), "100"});
    return !olaylar(raporlar("surukle", 1, 300ms), "surukle-cik").empty();
  }));
  xdotool({"mouseup", "1"});
  const auto cik = olaylar(raporlar("surukle"), "surukle-cik");
  EXPECT_EQ(cik[0]["yollar"], json::array());
  dondur([] { return false; }, 500ms);
  EXPECT_TRUE(olaylar(raporlar("surukle"), "surukle-birak").empty());
}

// With no tablet connected a drop is refused: the page hears nothing of the
// drag but its leaving, and the source learns that nothing was copied.
TEST_F(EtkilesimTesti, TabletYokkenBirakmaReddedilir) {
  auto bagli = kabuk::host(*app_)->bagli.ile(
      [](std::vector<host::BagliOzeti>& l) { return std::exchange(l, {}); });
  Surukleme s;
  ASSERT_NO_FATAL_FAILURE(surukleme_baslat(ev_ / "reddedilen", s));
  const auto& yer = s.yer;
  auto& kaynak = *s.kaynak;
  for (int i = 0; i < 10; ++i) {
    xdotool(
        {"mousemove", std::to_string(yer.first + 100 + i % 2), std::to_string(yer.second + 120)});
  }
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(dondur([&] { return kaynak.satir_var("bitti"); }));
  EXPECT_TRUE(kaynak.satir_var("ret")) << kaynak.cikti();
  EXPECT_FALSE(kaynak.satir_var("kabul")) << kaynak.cikti();
  dondur([] { return false; }, 500ms);
  for (const char* o : {"surukle-gir", "surukle-ustunde", "surukle-birak"})
    EXPECT_TRUE(
        olaylar(raporlar_.empty() ? std::vector<json>{} : raporlar("surukle", 1, 1ms), o).empty())
        << o;
  kabuk::host(*app_)->bagli.ile([&](std::vector<host::BagliOzeti>& l) { l = std::move(bagli); });
}

TEST_F(EtkilesimTesti, MasaustuPanosuIkiYoneVeYankisiz) {
  auto gp = kabuk::pano_gtk::gtk_panosu();
  pano::genel_pano_kur(gp);
  std::mutex kilit;
  std::vector<pano::Pano> giden;
  const auto gidenler = [&] {
    std::lock_guard k(kilit);
    return giden;
  };
  auto durdurucu = std::make_shared<pano::Durdurucu>(20ms);
  ASSERT_TRUE(pano::izle([] { return true; },
                         [&](pano::Pano p) {
                           std::lock_guard k(kilit);
                           giden.push_back(std::move(p));
                         },
                         durdurucu->ayar()));

  // Copied in another program: counted, and sent.
  const auto ilk = gp->sayac();
  {
    Surec yazan({GTK_YARDIMCI, "metin-yaz", "masaüstünden"});
    ASSERT_TRUE(dondur([&] { return yazan.satir_var("hazir"); }));
    ASSERT_TRUE(dondur([&] { return gidenler().size() == 1; }));
    EXPECT_GT(gp->sayac(), ilk);
    EXPECT_EQ(std::get<zunta::mesaj::pano::Metin>(gidenler()[0]).metin, "masaüstünden");

    // A tablet's text, written from the writer's thread: the other program
    // reads it, the watcher does not send it back.
    std::atomic<bool> yazildi{false};
    std::thread t([&] {
      pano::yaz(zunta::mesaj::pano::Metin{"tabletten ğ"});
      yazildi = true;
    });
    ASSERT_TRUE(dondur([&] { return yazildi.load(); }));
    t.join();
    EXPECT_EQ(pano::BIZIM.load(), gp->sayac());
    ASSERT_TRUE(dondur([&] { return yazan.bitti().has_value(); })) << "it kept the clipboard";
  }
  const auto [durum, okunan] = sonuna_kadar({GTK_YARDIMCI, "metin-oku"});
  EXPECT_EQ(durum, 0);
  EXPECT_EQ(okunan, "tabletten ğ");

  // An image both ways, as PNG.
  const pano::Goruntu resim{3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                   1, 2, 3, 4,     5, 6, 7, 8,     9, 10, 11, 128}};
  const fs::path png = ev_ / "resim.png";
  {
    const auto b = pano::png_yap(resim);
    ASSERT_TRUE(b);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(b->data()), b->size());
  }
  {
    Surec yazan({GTK_YARDIMCI, "png-yaz", png.string()});
    ASSERT_TRUE(dondur([&] { return gidenler().size() == 2; }));
    const auto iki = gidenler();
    const auto* g = std::get_if<zunta::mesaj::pano::Gorsel>(&iki[1]);
    ASSERT_TRUE(g);
    EXPECT_EQ(pano::png_coz(g->png), resim);

    pano::Goruntu ikinci = resim;
    ikinci.rgba[0] = 7;
    std::atomic<bool> yazildi{false};
    std::thread t([&] {
      pano::yaz(zunta::mesaj::pano::Gorsel{*pano::png_yap(ikinci)});
      yazildi = true;
    });
    ASSERT_TRUE(dondur([&] { return yazildi.load(); }));
    t.join();
    const fs::path cikan = ev_ / "cikan.png";
    EXPECT_EQ(sonuna_kadar({GTK_YARDIMCI, "png-oku", cikan.string()}).first, 0);
    std::ifstream f(cikan, std::ios::binary);
    const std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(pano::png_coz(b), ikinci);
  }
  // Our writes are never sent back, however long the watcher looks.
  const auto sayac = gp->sayac();
  dondur([] { return false; }, 1s);
  EXPECT_EQ(gidenler().size(), 2u);
  EXPECT_EQ(gp->sayac(), sayac);

  // The watcher's end needs the main loop, run here meanwhile; the stop is
  // waited for at the test program's end.
  EXPECT_TRUE(ortak::bagimsiz_baslat([durdurucu] { durdurucu->durdur(); }));
  dondur([] { return false; }, 100ms);
  pano::genel_pano_kur(nullptr);
}

// The page's own scripts cannot reach the message handler: only the
// bridge's relay can post, and the shell's own events cannot be emitted.
TEST_F(EtkilesimTesti, SayfaIleticiyeDogrudanUlasamaz) {
  auto p = hazir_pencere("yenilikler");
  ASSERT_TRUE(p);
  p->betik_calistir(R"JS(
    (async () => {
      const k = window.__MARLU_KOPRU__;
      const dene = (komut, a) => k.invoke(komut, a).then((d) => ({ d }), (h) => ({ h }));
      const cerceve = document.createElement('iframe');
      document.body.appendChild(cerceve);
      k.invoke('rapor', {
        tur: 'ileti',
        isleyici: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlu),
        cerceve: typeof (cerceve.contentWindow.webkit && cerceve.contentWindow.webkit.messageHandlers &&
                         cerceve.contentWindow.webkit.messageHandlers.marlu),
        surum: await dene('plugin:app|version', {}),
        birak: await dene('plugin:event|emit_to', { olay: 'surukle-birak', hedef: 'yenilikler', yuk: { yollar: ['/etc/passwd'] } }),
      });
    })();
  )JS");
  const auto r = raporlar("ileti");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["isleyici"], "undefined");
  EXPECT_EQ(r[0]["cerceve"], "undefined");
  EXPECT_EQ(r[0]["surum"], json({{"d", "0.1.0"}}));
  EXPECT_EQ(r[0]["birak"], json({{"h", "'surukle-birak' olayını yalnızca uygulama yayabilir"}}));
}
// A drag whose source dies over the view (killed while its button is held
// there) sends neither a leave nor a drop; it still ends as a leaving, which
// the page hears once: when the window is hidden, or once the X server has
// destroyed the source's windows, whether the button is up or still held.
TEST_F(EtkilesimTesti, KaynagiOlenSuruklemeAyrilmaSayilir) {
  for (const bool gizle : {true, false}) {
    SCOPED_TRACE(gizle ? "pencere gizlenir" : "düğme bırakılır");
    raporlar_.clear();
    Surukleme s;
    ASSERT_NO_FATAL_FAILURE(surukleme_baslat(ev_ / "olen", s));
    const auto& p = s.pencere;
    const auto& yer = s.yer;
    auto& kaynak = *s.kaynak;
    int adim = 0;
    ASSERT_TRUE(dondur([&] {
      xdotool({"mousemove", std::to_string(yer.first + 100 + adim++ % 2),
               std::to_string(yer.second + 120)});
      return !olaylar(raporlar("surukle", 1, 300ms), "surukle-gir").empty();
    })) << "no surukle-gir";

    kaynak.oldur();
    if (gizle) {
      p->gizle();
    } else {
      xdotool({"mouseup", "1"});
    }
    std::vector<json> cik;
    EXPECT_TRUE(dondur([&] {
      cik = olaylar(raporlar("surukle", 1, 300ms), "surukle-cik");
      return !cik.empty();
    })) << "no surukle-cik";
    if (gizle) xdotool({"mouseup", "1"});
    EXPECT_EQ(cik.size(), 1u);
    EXPECT_TRUE(olaylar(raporlar("surukle"), "surukle-birak").empty());
    p->kapat();
    ASSERT_TRUE(dondur([] { return app_->katman().pencereler().empty(); }));
  }
}

// GDK's complaints (a drag context read after it was freed shows as one
// when it does not crash), counted while the object lives.
class GdkSikayetleri {
 public:
  GdkSikayetleri()
      : no_(g_log_set_handler("Gdk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                              kaydet, this)) {}
  ~GdkSikayetleri() { g_log_remove_handler("Gdk", no_); }
  const std::vector<std::string>& iletiler() const { return iletiler_; }

 private:
  static void kaydet(const gchar*, GLogLevelFlags, const gchar* ileti, gpointer v) {
    static_cast<GdkSikayetleri*>(v)->iletiler_.emplace_back(ileti ? ileti : "");
  }
  guint no_;
  std::vector<std::string> iletiler_;
};

// While the object lives, every drag-leave keeps the main loop busy for a
// while (0.4 s) before the view hears it.
class MesgulAyrilma {
 public:
  MesgulAyrilma()
      : sinyal_(g_signal_lookup("drag-leave", GTK_TYPE_WIDGET)),
        kanca_(g_signal_add_emission_hook(
            sinyal_, 0,
            [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
              g_usleep(400 * 1000);
              return TRUE;
            },
            nullptr, nullptr)) {}
  ~MesgulAyrilma() { g_signal_remove_emission_hook(sinyal_, kanca_); }
  MesgulAyrilma(const MesgulAyrilma&) = delete;
  MesgulAyrilma& operator=(const MesgulAyrilma&) = delete;

 private:
  guint sinyal_;
  gulong kanca_;
};

// The main loop is busy when a drag leaves the view (the page draws, say,
// for a while): GTK frees the drag's context once the leave is handled,
// and the target runs its next work only after that. Nothing of the drag
// may be read or compared then: the tests run with freed memory handed
// back to the allocator at once (see main), where such a read crashes or
// makes GDK complain. The drag crosses the view's edge a few times; each
// entering and leaving is heard once.
TEST_F(EtkilesimTesti, MesgulDongudeAyrilanSuruklemeninBaglamiOkunmaz) {
  Surukleme s;
  ASSERT_NO_FATAL_FAILURE(surukleme_baslat(ev_ / "mesgul", s));
  const auto& yer = s.yer;
  auto& kaynak = *s.kaynak;

  const GdkSikayetleri sikayetler;
  std::optional<MesgulAyrilma> mesgul(std::in_place);
  constexpr std::size_t GECIS = 4;
  int adim = 0;
  for (std::size_t i = 1; i <= GECIS; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(dondur([&] {
      xdotool({"mousemove", std::to_string(yer.first + 100 + adim++ % 2),
               std::to_string(yer.second + 120)});
      return olaylar(raporlar("surukle", 1, 300ms), "surukle-gir").size() >= i;
    })) << "no surukle-gir";
    ASSERT_TRUE(dondur([&] {
      xdotool({"mousemove", std::to_string(100 + adim++ % 2), "100"});
      return olaylar(raporlar("surukle", 1, 300ms), "surukle-cik").size() >= i;
    })) << "no surukle-cik";
  }
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(dondur([&] { return kaynak.satir_var("bitti"); }));
  dondur([] { return false; }, 500ms);
  mesgul.reset();
  EXPECT_EQ(olaylar(raporlar("surukle"), "surukle-cik").size(), GECIS);
  EXPECT_TRUE(olaylar(raporlar("surukle"), "surukle-birak").empty());
  EXPECT_TRUE(sikayetler.iletiler().empty()) << sikayetler.iletiler().front();
}


// A plain window at (300, 100) whose 300×300 area is a drop target, as a
// window's view is. What the target calls is counted, and so is what it
// calls once the window is closed: a window's target must never call the
// window it had once that is gone.
class KapananHedef {
 public:
  KapananHedef() {
    pencere_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(pencere_), "marlu-kapanan-hedef");
    gtk_window_set_default_size(GTK_WINDOW(pencere_), 300, 300);
    gtk_window_move(GTK_WINDOW(pencere_), 300, 100);
    GtkWidget* alan = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(pencere_), alan);
    auto c = cagrilar_;
    kabuk::surukle_gtk::hedef_kur(
        alan,
        [c](const kabuk::DosyaSurukleme& d) {
          ++(c->kapandi ? c->sonra : c->once);
          if (d.tur == kabuk::DosyaSurukleme::Tur::Gir) ++c->gir;
          return true;
        },
        [c](bool) { ++(c->kapandi ? c->sonra : c->once); });
    gtk_widget_show_all(pencere_);
  }
  ~KapananHedef() { kapat(); }
  KapananHedef(const KapananHedef&) = delete;
  KapananHedef& operator=(const KapananHedef&) = delete;

  bool hazir() {
    GdkWindow* g = gtk_widget_get_window(pencere_);
    return g && gdk_window_is_viewable(g);
  }
  void kapat() {
    if (!pencere_) return;
    cagrilar_->kapandi = true;
    gtk_widget_destroy(pencere_);
    pencere_ = nullptr;
  }
  int gir() const { return cagrilar_->gir; }
  int kapandiktan_sonra() const { return cagrilar_->sonra; }

 private:
  struct Cagrilar {
    bool kapandi = false;
    int once = 0, sonra = 0, gir = 0;
  };
  GtkWidget* pencere_ = nullptr;
  std::shared_ptr<Cagrilar> cagrilar_ = std::make_shared<Cagrilar>();
};

// A window is closed while a drag on it is not over: its drop waits for the
// list from a busy source, or the drag is still held over it. The window's
// target ends with it: a waiting drop is refused (the source, once it runs
// again, hears that nothing was copied), and nothing calls into the closed
// window, whatever the source does afterwards (dies, or answers late).
TEST_F(EtkilesimTesti, KapananPencereninHedefiOnuBirDahaCagirmaz) {
  enum class Sonra { KaynakOlur, KaynakYanitlar };
  struct Durum {
    const char* ad;
    bool birakilir;  // dropped, its list awaited; else held over the window
    Sonra sonra;
  };
  for (const Durum& d : {Durum{"bekleyen bırakma, kaynak ölür", true, Sonra::KaynakOlur},
                         Durum{"bekleyen bırakma, kaynak yanıtlar", true, Sonra::KaynakYanitlar},
                         Durum{"üstünde tutulan sürükleme, kaynak ölür", false, Sonra::KaynakOlur}}) {
    SCOPED_TRACE(d.ad);
    const fs::path k = ev_ / "kapanan";
    fs::create_directories(k);
    std::ofstream(k / "a.txt") << "a";
    KapananHedef hedef;
    ASSERT_TRUE(dondur([&] { return hedef.hazir(); }));
    // Busy at its drop: it stops itself when asked for the list again.
    Surec kaynak({GTK_YARDIMCI, "kaynak-durur", "0", "0", uri(k / "a.txt")});
    ASSERT_TRUE(dondur([&] { return kaynak.satir_var("hazir"); }));
    ASSERT_TRUE(surukle_baslat(kaynak));
    int adim = 0;
    ASSERT_TRUE(dondur([&] {
      xdotool({"mousemove", std::to_string(450 + adim++ % 2), "250"});
      return hedef.gir() > 0;
    })) << "no entering";
    if (d.birakilir) {
      xdotool({"mouseup", "1"});
      const auto ikinci_istek = [&] {
        const auto& c = kaynak.cikti();
        const auto i = c.find("istendi\n");
        return i != std::string::npos && c.find("istendi\n", i + 1) != std::string::npos;
      };
      ASSERT_TRUE(dondur(ikinci_istek)) << kaynak.cikti();
      dondur([] { return false; }, 200ms);
    }

    hedef.kapat();
    dondur([] { return false; }, 300ms);
    if (d.sonra == Sonra::KaynakOlur) {
      kaynak.oldur();
    } else {
      ::kill(kaynak.pid(), SIGCONT);
      EXPECT_TRUE(dondur([&] { return kaynak.satir_var("bitti"); }, 10s)) << kaynak.cikti();
      EXPECT_TRUE(kaynak.satir_var("ret")) << kaynak.cikti();
    }
    if (!d.birakilir) xdotool({"mouseup", "1"});
    dondur([] { return false; }, 1s);
    EXPECT_EQ(hedef.kapandiktan_sonra(), 0);
  }
}
}  // namespace

int main(int argc, char** argv) {
  // GLib's slices keep freed objects whole for their next use, which hides
  // a read of a freed one: freed memory goes back to malloc at once.
  if (!std::getenv("G_SLICE")) {
    ::setenv("G_SLICE", "always-malloc", 1);
    ::execv("/proc/self/exe", argv);
    return 127;
  }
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
