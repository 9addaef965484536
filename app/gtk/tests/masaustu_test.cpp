// The shell on a desktop of its own: a virtual X server with a private
// D-Bus session, Debian's tray host (trayer) so that the tray icon really
// embeds and, where focus must change hands, a window manager (openbox).
// The program runs as a process and is driven with real input (xdotool);
// the tray's status text is followed in this process with the real engine
// and the test tablet. Screenshots of the windows and of the open panel go
// to the artefact folder.
//
// Each test process starts its own X server and session bus, whatever the
// environment says, so that no tray host or window manager ever lands on a
// developer's desktop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "marlu_host/host.hpp"
#include "marlu_host/pano.hpp"
#include "marlu_kabuk/komutlar.hpp"
#include "marlu_kabuk/dosya_suzgeci.hpp"
#include "marlu_kabuk/kurulum_adimi.hpp"
#include "marlu_kabuk/menu_paneli.hpp"
#include "marlu_kabuk_gtk/pencere_gtk.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_kabuk_gtk/tepsi_gtk.hpp"
#include "marlu_kabuk/uygulama.hpp"
#include "ortak.hpp"
#include "sahte_daemon.hpp"
#include "sanal_masaustu.hpp"
#include "surec.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-usb/usbmux.hpp"
#include "zunta/dosya.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/taninanlar.hpp"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>
#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Success

namespace {

namespace fs = std::filesystem;
namespace mesaj = zunta::mesaj;
using namespace std::chrono_literals;

fs::path gecici_klasor(const std::string& onek) {
  std::random_device r;
  auto k = fs::temp_directory_path() /
           (onek + "_" + std::to_string(::getpid()) + "_" + std::to_string(r()));
  fs::create_directories(k);
  return k;
}

fs::path veri_klasoru(const fs::path& ev) { return ev / "Library/Application Support/Marlu Display"; }

std::string dosya_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls `kosul` until it holds, at most `sure`; this process's GLib loop
// keeps running meanwhile (its windows paint, its tray answers).
template <class F>
bool bekle(F kosul, std::chrono::milliseconds sure = 60s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The desktop's helpers (xdotool, xwininfo) run with a time limit. Under
// load the X server now and then leaves a new client's connection unserved
// for good, while it serves the next one: a helper that runs out of time
// (and so never reached the server) is run once more.
constexpr int ZAMANI_DOLDU = 124;  // timeout's status
std::string sinirli(const std::string& komut) {
  std::string s = "timeout -k 2 20 sh -c '";
  for (const char c : komut) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}
bool zamani_doldu(int durum) { return WIFEXITED(durum) && WEXITSTATUS(durum) == ZAMANI_DOLDU; }

// A command's standard output (fixed command lines only).
std::string cikti(const std::string& komut) {
  for (int deneme = 0;; ++deneme) {
    std::string s;
    int durum = -1;
    if (FILE* f = ::popen((sinirli(komut) + " 2>/dev/null").c_str(), "r")) {
      char t[4096];
      for (std::size_t n; (n = std::fread(t, 1, sizeof t, f)) > 0;) s.append(t, n);
      durum = ::pclose(f);
    }
    if (deneme > 0 || !zamani_doldu(durum)) return s;
  }
}

int komut(const std::string& k) {
  for (int deneme = 0;; ++deneme) {
    const int durum = std::system((sinirli(k) + " >/dev/null 2>&1").c_str());
    if (deneme > 0 || !zamani_doldu(durum)) return durum;
  }
}

// ---- The X server as the test sees it ----------------------------------------------

// A top-level window found by its title: its id, its rectangle on the
// screen (root coordinates, without the window manager's frame) and
// whether its shape is empty (nothing of it drawn).
struct XPencere {
  std::string kimlik;
  int x = 0, y = 0, genislik = 0, yukseklik = 0;
  bool sekilsiz = false;
  bool eslenmis = true;  // mapped and viewable
  bool ekranda() const { return x > -10000 && y > -10000; }
  // What a person sees: mapped, on the screen and drawn.
  bool gorunur() const { return eslenmis && ekranda() && !sekilsiz; }
  int orta_x() const { return x + genislik / 2; }
  int orta_y() const { return y + yukseklik / 2; }
  bool icinde(int px, int py) const {
    return px >= x && py >= y && px < x + genislik && py < y + yukseklik;
  }
};

std::ostream& operator<<(std::ostream& o, const XPencere& p) {
  return o << p.kimlik << " " << p.genislik << "x" << p.yukseklik << "+" << p.x << "+" << p.y
           << (p.sekilsiz ? " (şekilsiz)" : "") << (p.eslenmis ? "" : " (eşlenmemiş)");
}

// Whether the window's bounding shape is empty.
bool sekilsiz_mi(const std::string& kimlik) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int n = 0, sira = 0;
  XRectangle* r = XShapeGetRectangles(d, std::strtoul(kimlik.c_str(), nullptr, 10), ShapeBounding,
                                      &n, &sira);
  if (r) XFree(r);
  XCloseDisplay(d);
  return n == 0;
}

// Whether the window is mapped and viewable.
bool eslenmis_mi(const std::string& kimlik) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  const bool var = XGetWindowAttributes(d, std::strtoul(kimlik.c_str(), nullptr, 10), &a) != 0;
  XCloseDisplay(d);
  return var && a.map_state == IsViewable;
}

// A window property of 32-bit items (cardinals or atoms); empty when unset.
std::vector<unsigned long> ozellik(const std::string& kimlik, const char* ad, Atom tur) {
  std::vector<unsigned long> s;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return s;
  Atom gercek;
  int bicim;
  unsigned long n = 0, kalan;
  unsigned char* veri = nullptr;
  if (XGetWindowProperty(d, std::strtoul(kimlik.c_str(), nullptr, 10), XInternAtom(d, ad, 0), 0,
                         1024, 0, tur, &gercek, &bicim, &n, &kalan, &veri) == 0 &&
      veri && bicim == 32) {
    const auto* v = reinterpret_cast<const unsigned long*>(veri);
    s.assign(v, v + n);
  }
  if (veri) XFree(veri);
  XCloseDisplay(d);
  return s;
}

// What the window manager lets a person do with the window
// (_NET_WM_ALLOWED_ACTIONS, without the prefix: "CLOSE", "MINIMIZE", ...).
std::set<std::string> izinli_eylemler(const std::string& kimlik) {
  std::set<std::string> s;
  const auto atomlar = ozellik(kimlik, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return s;
  for (unsigned long a : atomlar) {
    if (char* ad = XGetAtomName(d, a)) {
      std::string x = ad;
      XFree(ad);
      if (x.starts_with("_NET_WM_ACTION_")) s.insert(x.substr(15));
    }
  }
  XCloseDisplay(d);
  return s;
}

// Another program's connection that takes back the window IDs of a client
// that is gone: the X server hands a freed client's range of IDs to the next
// client that connects.
class KimlikAlan {
 public:
  KimlikAlan() = default;
  KimlikAlan(const KimlikAlan&) = delete;
  KimlikAlan& operator=(const KimlikAlan&) = delete;
  ~KimlikAlan() {
    for (Display* d : baglantilar_) XCloseDisplay(d);
  }

  // Connects until a connection is given the range of `kimlik` (the window
  // of a client that is gone or going), then makes windows past it, so that
  // the gone client's windows' IDs name live windows again. False when no
  // connection got it within `sure`.
  bool al(unsigned long kimlik, std::chrono::milliseconds sure = 5s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      Display* d = XOpenDisplay(nullptr);
      if (!d) return false;
      // Held even when its range is another: the next one is given the
      // lowest free range.
      baglantilar_.push_back(d);
      Window w = yeni_pencere(d);
      // A range is at least 2^20 IDs, and a client's first window is its
      // range's first ID but one.
      if (w <= kimlik && kimlik - w < (1ul << 20)) {
        while (w < kimlik + 4096) w = yeni_pencere(d);
        XSync(d, 0);
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  static Window yeni_pencere(Display* d) {
    return XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, 0, nullptr);
  }
  std::vector<Display*> baglantilar_;
};

// The window the window manager reports as active.
std::string etkin_pencere() {
  auto s = cikti("xdotool getactivewindow");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Every viewable window whose title is exactly `baslik` (`hepsi`: mapped or
// not).
std::vector<XPencere> pencereler(const std::string& baslik, bool hepsi = false) {
  std::vector<XPencere> s;
  // The search walks every window of the display, and a window that goes
  // during the walk (a tooltip, a menu) ends it with an X error: it is
  // asked again while it says anything but window ids.
  const auto yalniz_kimlikler = [](const std::string& m) {
    return std::all_of(m.begin(), m.end(), [](char c) {
      return c == '\n' || std::isdigit(static_cast<unsigned char>(c));
    });
  };
  std::string liste;
  for (int deneme = 0; deneme < 10; ++deneme) {
    liste = cikti(std::string("(xdotool search ") + (hepsi ? "" : "--onlyvisible ") + "--name '^" +
                  baslik + "$' 2>&1)");
    if (yalniz_kimlikler(liste)) break;
  }
  std::istringstream kimlikler(liste);
  for (std::string k; std::getline(kimlikler, k);) {
    if (k.empty() || !std::isdigit(static_cast<unsigned char>(k.front()))) continue;
    XPencere p;
    p.kimlik = k;
    std::istringstream g(cikti("xdotool getwindowgeometry --shell " + k));
    int alan = 0;
    for (std::string satir; std::getline(g, satir);) {
      const auto e = satir.find('=');
      if (e == std::string::npos) continue;
      const auto ad = satir.substr(0, e);
      const int d = std::atoi(satir.c_str() + e + 1);
      if (ad == "X") p.x = d, ++alan;
      if (ad == "Y") p.y = d, ++alan;
      if (ad == "WIDTH") p.genislik = d, ++alan;
      if (ad == "HEIGHT") p.yukseklik = d, ++alan;
    }
    p.sekilsiz = sekilsiz_mi(k);
    p.eslenmis = eslenmis_mi(k);
    if (alan == 4) s.push_back(p);
  }
  return s;
}

// The program's windows are told apart by their size: the tray icon (the
// tray host's slot), the menu panel (its fixed width) and the settings
// window share the title "Marlu Display".
std::optional<XPencere> tepsi_simgesi() {
  for (const auto& p : pencereler("Marlu Display")) {
    if (p.gorunur() && p.genislik > 0 && p.genislik <= 64 && p.yukseklik <= 64) return p;
  }
  return std::nullopt;
}
// The panel whether it is mapped or not.
std::optional<XPencere> menu_paneli_penceresi() {
  for (const auto& p : pencereler("Marlu Display", true)) {
    if (p.genislik == kabuk::menu_paneli::GENISLIK) return p;
  }
  return std::nullopt;
}
std::optional<XPencere> ayarlar_penceresi() {
  for (const auto& p : pencereler("Marlu Display")) {
    // 920 wide inside, with the frame the toolkit draws around it.
    if (p.genislik >= 920 && p.genislik <= 940 && p.gorunur()) return p;
  }
  return std::nullopt;
}

void tikla(int x, int y, int dugme) {
  komut("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
        std::to_string(dugme));
}

// Whether some client owns the selection `ad` (a window manager's "WM_S0",
// a tray host's "_NET_SYSTEM_TRAY_S0").
// The window owning the selection `ad`; 0 when none does.
unsigned long secimin_sahibi(const char* ad) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const Window sahip = XGetSelectionOwner(d, XInternAtom(d, ad, 0));
  XCloseDisplay(d);
  return sahip;
}
bool secimin_sahibi_var(const char* ad) { return secimin_sahibi(ad) != 0; }

// The first desktop's work area as the window manager publishes it.
std::optional<kabuk::menu_paneli::CalismaAlani> calisma_alani() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  Atom tur;
  int bicim;
  unsigned long n = 0, kalan;
  unsigned char* veri = nullptr;
  std::optional<kabuk::menu_paneli::CalismaAlani> a;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", 0), 0, 4,
                         0, XA_CARDINAL, &tur, &bicim, &n, &kalan, &veri) == 0 &&
      veri && bicim == 32 && n >= 4) {
    const auto* v = reinterpret_cast<const long*>(veri);
    a = kabuk::menu_paneli::CalismaAlani{static_cast<std::int32_t>(v[0]),
                                         static_cast<std::int32_t>(v[1]),
                                         static_cast<std::uint32_t>(v[2]),
                                         static_cast<std::uint32_t>(v[3])};
  }
  if (veri) XFree(veri);
  XCloseDisplay(d);
  return a;
}

// ---- Screenshots -------------------------------------------------------------------

// How many colours a screen rectangle shows (at most `sinir` counted): a
// window that has not painted yet is one flat colour.
std::size_t renk_sayisi(GdkPixbuf* p, std::size_t sinir = 64) {
  std::set<std::uint32_t> renkler;
  const int n = gdk_pixbuf_get_n_channels(p);
  const int satir = gdk_pixbuf_get_rowstride(p);
  const guchar* b = gdk_pixbuf_read_pixels(p);
  for (int y = 0; y < gdk_pixbuf_get_height(p) && renkler.size() < sinir; ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(p); ++x) {
      const guchar* c = b + y * satir + x * n;
      renkler.insert(std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]);
    }
  }
  return renkler.size();
}

// The rectangle of the screen now.
GdkPixbuf* ekrandan(int x, int y, int genislik, int yukseklik) {
  return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, genislik, yukseklik);
}

bool ayni_resim(GdkPixbuf* a, GdkPixbuf* b) {
  const auto boy = [](GdkPixbuf* p) {
    return std::size_t(gdk_pixbuf_get_rowstride(p)) * std::size_t(gdk_pixbuf_get_height(p));
  };
  return a && b && boy(a) == boy(b) &&
         std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), boy(a)) == 0;
}

// Waits until the rectangle shows the window's content (more than a few
// colours) and its pages' transitions have settled (two pictures a quarter
// second apart alike, or 5 s gone: a countdown never settles), then saves
// it as `ad` in the artefact folder; false when it stays flat or cannot be
// read.
bool ekran_resmi(const std::string& ad, int x, int y, int genislik, int yukseklik) {
  GdkWindow* kok = gdk_get_default_root_window();
  if (!kok) return false;
  const int eg = gdk_window_get_width(kok), ey = gdk_window_get_height(kok);
  const int x0 = std::clamp(x, 0, eg), y0 = std::clamp(y, 0, ey);
  const int g = std::clamp(x + genislik, 0, eg) - x0, h = std::clamp(y + yukseklik, 0, ey) - y0;
  if (g <= 0 || h <= 0) return false;
  GdkPixbuf* resim = nullptr;
  const bool dolu = bekle([&] {
    if (resim) g_object_unref(resim);
    resim = ekrandan(x0, y0, g, h);
    return resim && renk_sayisi(resim) >= 16;
  });
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (dolu && std::chrono::steady_clock::now() < son) {
    bekle([] { return false; }, 250ms);
    GdkPixbuf* yeni = ekrandan(x0, y0, g, h);
    const bool ayni = ayni_resim(resim, yeni);
    if (resim) g_object_unref(resim);
    resim = yeni;
    if (ayni) break;
  }
  bool kaydedildi = false;
  if (resim) {
    fs::create_directories(MARLU_GUI_CIKTI);
    const auto yol = fs::path(MARLU_GUI_CIKTI) / ad;
    kaydedildi = gdk_pixbuf_save(resim, yol.c_str(), "png", nullptr, nullptr);
    g_object_unref(resim);
  }
  return dolu && kaydedildi;
}
bool ekran_resmi(const std::string& ad, const XPencere& p) {
  return ekran_resmi(ad, p.x, p.y, p.genislik, p.yukseklik);
}

// The picture of the window itself (not of the screen where it should be),
// once it shows more than a few colours (at most a minute) and two pictures
// a quarter second apart are alike (at most 5 s more), saved
// as `ad`; null when it cannot be read. The caller lets go of it.
GdkPixbuf* pencere_resmi(const std::string& ad, const XPencere& p) {
  GdkWindow* w = gdk_x11_window_foreign_new_for_display(
      gdk_display_get_default(), std::strtoul(p.kimlik.c_str(), nullptr, 10));
  if (!w) return nullptr;
  const auto al = [&] {
    return gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  };
  // First painted (more than a few colours), then settled.
  GdkPixbuf* resim = nullptr;
  bekle([&] {
    if (resim) g_object_unref(resim);
    resim = al();
    return resim && renk_sayisi(resim) >= 16;
  });
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (resim && std::chrono::steady_clock::now() < son) {
    bekle([] { return false; }, 250ms);
    GdkPixbuf* yeni = al();
    const bool ayni = ayni_resim(resim, yeni);
    g_object_unref(resim);
    resim = yeni;
    if (ayni) break;
  }
  g_object_unref(w);
  if (resim) {
    fs::create_directories(MARLU_GUI_CIKTI);
    gdk_pixbuf_save(resim, (fs::path(MARLU_GUI_CIKTI) / ad).c_str(), "png", nullptr, nullptr);
  }
  return resim;
}

// The share of pixels whose colour (alpha left out) is exactly (r, g, b).
double renk_orani(GdkPixbuf* p, guchar r, guchar g, guchar b) {
  const int n = gdk_pixbuf_get_n_channels(p), satir = gdk_pixbuf_get_rowstride(p);
  const int en = gdk_pixbuf_get_width(p), boy = gdk_pixbuf_get_height(p);
  const guchar* v = gdk_pixbuf_read_pixels(p);
  std::size_t say = 0;
  for (int y = 0; y < boy; ++y) {
    for (int x = 0; x < en; ++x) {
      const guchar* c = v + y * satir + x * n;
      say += c[0] == r && c[1] == g && c[2] == b;
    }
  }
  return en * boy > 0 ? double(say) / (double(en) * boy) : 1.0;
}

// The share of pixels where two pictures differ (alpha left out); 0 when
// their sizes differ.
double fark_orani(GdkPixbuf* a, GdkPixbuf* b) {
  const int en = gdk_pixbuf_get_width(a), boy = gdk_pixbuf_get_height(a);
  if (en != gdk_pixbuf_get_width(b) || boy != gdk_pixbuf_get_height(b) || en * boy == 0) return 0;
  const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
  std::size_t say = 0;
  for (int y = 0; y < boy; ++y) {
    for (int x = 0; x < en; ++x) {
      const guchar* ca = gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a) + x * na;
      const guchar* cb = gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b) + x * nb;
      say += std::memcmp(ca, cb, 3) != 0;
    }
  }
  return double(say) / (double(en) * boy);
}

// The box around the pixels of a picture that differ from its top-left
// pixel (the background): width and height, 0 x 0 when there are none.
std::pair<int, int> sekil_kutusu(GdkPixbuf* p) {
  const int n = gdk_pixbuf_get_n_channels(p), satir = gdk_pixbuf_get_rowstride(p);
  const int en = gdk_pixbuf_get_width(p), boy = gdk_pixbuf_get_height(p);
  const guchar* v = gdk_pixbuf_read_pixels(p);
  int x0 = en, y0 = boy, x1 = -1, y1 = -1;
  for (int y = 0; y < boy; ++y) {
    for (int x = 0; x < en; ++x) {
      if (std::memcmp(v + y * satir + x * n, v, 3) == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? std::make_pair(0, 0) : std::make_pair(x1 - x0 + 1, y1 - y0 + 1);
}

// ---- Processes -----------------------------------------------------------------------

// Starts `arguman` (arguman[0] a full path) with its output appended to
// `gunluk`; the process gets SIGTERM when this one ends, so that nothing is
// left behind when a test process is killed. The process id, or -1.
pid_t cocuk_baslat(const std::vector<std::string>& arguman, const fs::path& gunluk) {
  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t ebeveyn = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != ebeveyn) ::_exit(127);
    const int giris = ::open("/dev/null", O_RDONLY);
    const int cikis = ::open(gunluk.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (giris >= 0) ::dup2(giris, 0);
    if (cikis >= 0) {
      ::dup2(cikis, 1);
      ::dup2(cikis, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The helper programs of a test's desktop, ended (SIGTERM, then waited
// for) in reverse order with the object.
class Masaustu {
 public:
  explicit Masaustu(fs::path klasor) : klasor_(std::move(klasor)) {}
  Masaustu(const Masaustu&) = delete;
  Masaustu& operator=(const Masaustu&) = delete;
  ~Masaustu() {
    for (auto i = pidler_.rbegin(); i != pidler_.rend(); ++i) {
      ::kill(*i, SIGTERM);
      ::waitpid(*i, nullptr, 0);
    }
  }

  // A window manager with click-to-focus (openbox, its default settings),
  // running once it owns the screen's manager selection.
  ::testing::AssertionResult pencere_yoneticisi() {
    return baslat({"openbox", "--sm-disable"}, "WM_S0");
  }
  // The tray host as a strip along the top edge, centred, reserving its
  // height; running once it owns the tray selection.
  ::testing::AssertionResult tepsi() {
    return baslat({"trayer", "--edge", "top", "--align", "center", "--widthtype", "request",
                   "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true",
                   "--transparent", "false"},
                  "_NET_SYSTEM_TRAY_S0");
  }

  // Another program's plain window, at (x, y), titled `baslik`; true once
  // it shows.
  bool baska_pencere(int x, int y, const std::string& baslik) {
    const auto yol = test::program_bul("xmessage");
    if (!yol) return false;
    const pid_t pid = cocuk_baslat({yol->string(), "-title", baslik, "-geometry",
                                    "320x120+" + std::to_string(x) + "+" + std::to_string(y),
                                    "Baska bir uygulama"},
                                   klasor_ / "xmessage.log");
    if (pid < 0) return false;
    pidler_.push_back(pid);
    return true;
  }

 private:
  ::testing::AssertionResult baslat(std::vector<std::string> arguman, const char* secim) {
    const auto yol = test::program_bul(arguman[0]);
    if (!yol) return ::testing::AssertionFailure() << arguman[0] << " bulunamadı";
    const auto gunluk = klasor_ / (arguman[0] + ".log");
    arguman[0] = yol->string();
    const pid_t pid = cocuk_baslat(arguman, gunluk);
    if (pid < 0) return ::testing::AssertionFailure() << arguman[0] << " başlatılamadı";
    pidler_.push_back(pid);
    if (!bekle([&] { return secimin_sahibi_var(secim); })) {
      return ::testing::AssertionFailure() << arguman[0] << " hazır olmadı: " << dosya_oku(gunluk);
    }
    return ::testing::AssertionSuccess();
  }

  fs::path klasor_;
  std::vector<pid_t> pidler_;
};

// The exit status of `pid` once it ends within `sure`.
std::optional<int> bitisi_bekle(pid_t pid, std::chrono::milliseconds sure) {
  std::optional<int> sonuc;
  bekle(
      [&] {
        int d = 0;
        if (::waitpid(pid, &d, WNOHANG) != pid) return false;
        sonuc = WIFEXITED(d) ? WEXITSTATUS(d) : 128 + WTERMSIG(d);
        return true;
      },
      sure);
  return sonuc;
}

// Whether something holds UDP 7180 on every interface (the controller's
// server): then this process cannot bind it on loopback.
bool sunucu_portu_tutuluyor() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(host::SUNUCU_PORTU);
  const bool tutuluyor = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(s);
  return tutuluyor;
}

// ---- The program on the desktop ----------------------------------------------------------

// Where the "send file" button of the first device sits in the menu panel
// (logical pixels from the panel's top-left corner), as the page lays it out.
constexpr int DOSYA_DUGMESI_X = 108;
constexpr int DOSYA_DUGMESI_Y = 231;

// The running program in a temporary HOME with its own runtime folder (the
// simulated displays' state file), its output in a log; the run time and a
// client endpoint of the fixture serve the test tablet. The program's tests
// hold the fixed ports (7180, 7183) one at a time.
class Program : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    // The host here is the whole program, starting its pages beside the
    // other tests: a tablet's step may wait on it longer.
    adim_suresi_ = 60s;
    ev_ = gecici_klasor("marlu_masaustu");
    home_.emplace("HOME", ev_.string());
    calisma_.emplace("XDG_RUNTIME_DIR", (ev_ / "calisma").string());
    fs::create_directories(ev_ / "calisma");
    ::chmod((ev_ / "calisma").c_str(), 0700);
    masaustu_.emplace(ev_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    MotorTesti::TearDown();
    masaustu_.reset();
    calisma_.reset();
    home_.reset();
    fs::remove_all(ev_);
  }

  void baslat() {
    pid_ = cocuk_baslat({MARLU_DISPLAY_YOLU}, ev_ / "marlu-display.log");
    ASSERT_GT(pid_, 0);
  }
  std::string gunluk() const { return dosya_oku(ev_ / "marlu-display.log"); }

  // Records the small test tablet as a known device (the start then opens
  // no window); its settings.
  tablet::TabletAyari bilinen_tablet() {
    auto ayar = tablet::kucuk_tablet();
    auto t = zunta::eslesme::Taninanlar::yukle(veri_klasoru(ev_) / "taninanlar.json");
    EXPECT_TRUE(t.ekle("Test Tableti", ayar.kimlik->acik()));
    return ayar;
  }

  // The known tablet connected to the started program, its session running.
  std::shared_ptr<tablet::TestTableti> bagli_tablet() {
    auto ayar = bilinen_tablet();
    baslat();
    EXPECT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
    istemci_ac();
    auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                          std::move(ayar));
    if (!t) return nullptr;
    auto cevap = calistir(t->el_sikis());
    EXPECT_TRUE(cevap && cevap->kabul) << gunluk();
    if (!cevap || !cevap->kabul) return nullptr;
    auto kare = calistir(t->kare_al());
    EXPECT_TRUE(kare) << gunluk();
    if (!kare) return nullptr;
    return std::shared_ptr<tablet::TestTableti>(std::move(t));
  }

  // Waits until the panel is shown (true) or hidden (false).
  bool panel_bekle(bool gorunur, std::chrono::milliseconds sure = 60s) {
    return bekle(
        [&] {
          const auto p = menu_paneli_penceresi();
          return (p && p->gorunur()) == gorunur;
        },
        sure);
  }

  // The icon once it sits in the tray and its slot has its final size: the
  // tray host may size a new slot more than once, so the icon counts as
  // placed once two looks a third of a second apart find it alike.
  std::optional<XPencere> simge_bekle() {
    std::optional<XPencere> s, once;
    const auto ayni = [](const XPencere& a, const XPencere& b) {
      return a.x == b.x && a.y == b.y && a.genislik == b.genislik && a.yukseklik == b.yukseklik;
    };
    EXPECT_TRUE(bekle([&] {
      once = std::exchange(s, tepsi_simgesi());
      if (!s || !once || !ayni(*s, *once)) {
        std::this_thread::sleep_for(300ms);
        return false;
      }
      return true;
    })) << "tepside simge yok; pencereler: "
        << cikti("xwininfo -root -tree") << gunluk();
    return s;
  }

  fs::path ev_;
  std::optional<test::OrtamDegiskeni> home_, calisma_;
  std::optional<Masaustu> masaustu_;
  pid_t pid_ = -1;
};

// A left click on the embedded icon opens the panel beside it, as the
// placement rule puts it: the tray strip is along the top edge, so the
// panel hangs 6 pixels under the icon, centred on it. A click on another
// window takes the focus, and the panel hides; once the click-after-focus
// pause is over, a click opens it again and the next one hides it.
TEST_F(Program, SolTikPaneliSimgeninYaninaAcarOdakKaybiGizler) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  // A known device: no settings window comes up, whose page's own first
  // showing (it takes the focus) could race the click.
  bilinen_tablet();
  baslat();
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  EXPECT_LT(simge->y + simge->yukseklik, 30) << *simge;
  // The hidden panel exists and is not even mapped (its page neither paints
  // nor animates).
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  std::optional<XPencere> panel = menu_paneli_penceresi();
  EXPECT_TRUE(!panel || !panel->eslenmis) << panel.value_or(XPencere{});
  // Another program's window has the focus.
  ASSERT_TRUE(masaustu_->baska_pencere(40, 700, "baska-uygulama"));
  std::optional<XPencere> ayarlar;
  ASSERT_TRUE(bekle([&] {
    const auto b = pencereler("baska-uygulama");
    if (!b.empty()) ayarlar = b.front();
    return ayarlar && etkin_pencere() == ayarlar->kimlik;
  })) << gunluk();

  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return panel && panel->gorunur();
  })) << panel.value_or(XPencere{}) << ", etkin pencere " << etkin_pencere() << ", simge " << *simge << "\n"
      << gunluk();
  // Its page set its height to its content (no device: shorter than the
  // panel is built).
  EXPECT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return panel && panel->gorunur() && panel->yukseklik < kabuk::menu_paneli::YUKSEKLIK;
  })) << panel.value_or(XPencere{});
  EXPECT_EQ(panel->y, simge->y + simge->yukseklik + 6) << panel.value_or(XPencere{}) << " simge " << *simge;
  EXPECT_LE(std::abs(2 * panel->x + panel->genislik - (2 * simge->x + simge->genislik)), 2)
      << panel.value_or(XPencere{}) << " simge " << *simge;
  // The same as the rule with this desktop's work area (under the strip).
  const auto alan = calisma_alani();
  ASSERT_TRUE(alan);
  EXPECT_GE(alan->y, simge->y + simge->yukseklik);
  namespace mp = kabuk::menu_paneli;
  mp::SimgeDikdortgeni d;
  d.konum = {double(simge->x), double(simge->y), true};
  d.boyut = {double(simge->genislik), double(simge->yukseklik), true};
  const auto beklenen =
      mp::panel_konumu(d, 1.0, mp::Boyut{double(panel->genislik), double(panel->yukseklik)},
                       [&](double, double) { return alan; });
  EXPECT_EQ(beklenen, (mp::Konum{panel->x, panel->y}));
  // The page paints the panel: the window itself shows many colours, is
  // not mostly black, and (below) differs from what is behind it.
  GdkPixbuf* panel_resmi = pencere_resmi("menu-paneli.png", *panel);
  ASSERT_TRUE(panel_resmi);
  EXPECT_GE(renk_sayisi(panel_resmi), 16u);
  EXPECT_LT(renk_orani(panel_resmi, 0, 0, 0), 0.2);
  EXPECT_TRUE(ekran_resmi("masaustu-menu-paneli.png", 0, 0, 1280, 1024));
  const XPencere panel_yeri = *panel;
  // The click that showed the panel gave it the focus: only a window that
  // has the focus can lose it.
  EXPECT_TRUE(bekle([&] { return etkin_pencere() == panel_yeri.kimlik; }))
      << panel_yeri << ", etkin pencere " << etkin_pencere() << "\n" << gunluk();

  // A click on the other window, away from the panel: it takes the focus
  // and the panel hides.
  int x = ayarlar->x + 20, y = ayarlar->y + ayarlar->yukseklik - 20;
  if (panel->icinde(x, y)) x = ayarlar->x + ayarlar->genislik - 20;
  ASSERT_FALSE(panel->icinde(x, y));
  tikla(x, y, 1);
  EXPECT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return !panel || !panel->gorunur();
  }));
  EXPECT_TRUE(!panel || !panel->eslenmis) << panel.value_or(XPencere{});
  // Where the panel was, the desktop shows now: the panel's picture was its
  // page, not what is behind it.
  if (GdkPixbuf* arka = ekrandan(panel_yeri.x, panel_yeri.y, panel_yeri.genislik,
                                 panel_yeri.yukseklik)) {
    EXPECT_GT(fark_orani(panel_resmi, arka), 0.5);
    g_object_unref(arka);
  }
  g_object_unref(panel_resmi);

  // A click right after the focus loss is that same click's echo and is
  // ignored; past the pause the icon toggles the panel again.
  std::this_thread::sleep_for(mp::KAPANIS_ESIGI + 200ms);
  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return panel && panel->gorunur();
  }));
  tikla(simge->orta_x(), simge->orta_y(), 1);
  EXPECT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return !panel || !panel->gorunur();
  }));
}

// The settings window has one title area, the toolkit's header bar with its
// title and the buttons a person expects of a resizable window (close,
// minimise, maximise), which the window manager allows too.
TEST_F(Program, AyarlarPenceresiTekBaslikAlaniVeDugmeleri) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  baslat();
  std::optional<XPencere> ayarlar;
  ASSERT_TRUE(bekle([&] {
    ayarlar = ayarlar_penceresi();
    return ayarlar && etkin_pencere() == ayarlar->kimlik;
  })) << gunluk();
  const auto izin = izinli_eylemler(ayarlar->kimlik);
  for (const char* e : {"CLOSE", "MOVE", "MINIMIZE", "MAXIMIZE_HORZ", "RESIZE"})
    EXPECT_TRUE(izin.contains(e)) << e;
  // Painted: the page under the header bar shows many colours.
  EXPECT_TRUE(bekle([&] {
    GdkPixbuf* r = ekrandan(ayarlar->x, ayarlar->y + 80, ayarlar->genislik, ayarlar->yukseklik - 80);
    const bool boyali = r && renk_sayisi(r) >= 16;
    if (r) g_object_unref(r);
    return boyali;
  }));
  EXPECT_TRUE(ekran_resmi("ayarlar-penceresi.png", *ayarlar));
  EXPECT_TRUE(ekran_resmi("masaustu-ayarlar.png", 0, 0, 1280, 1024));
}

// The tray icon counts a click when the left button is released over it: a
// press held down opens nothing, its release opens the panel; a double
// click opens it and leaves it open (its second click is no toggle). The
// icon is drawn for its slot in its own proportions, not squashed.
TEST_F(Program, TepsiBirakmaylaAcarBasmaylaVeCiftTiklaAcipKapatmaz) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  bilinen_tablet();
  baslat();
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  // The panel is built hidden: no window of it is mapped.
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  std::optional<XPencere> panel = menu_paneli_penceresi();
  EXPECT_TRUE(!panel || !panel->eslenmis) << panel.value_or(XPencere{});

  // The icon: the shape's box keeps the image's width to height (68 x 36)
  // and fits the slot.
  ASSERT_TRUE(bekle([&] {
    GdkPixbuf* r = ekrandan(simge->x, simge->y, simge->genislik, simge->yukseklik);
    const auto [g, y] = r ? sekil_kutusu(r) : std::make_pair(0, 0);
    if (r) g_object_unref(r);
    return g > 0 && y > 0;
  }));
  EXPECT_TRUE(ekran_resmi("tepsi-simgesi.png", std::max(0, simge->x - 40), 0,
                          simge->genislik + 80, simge->y + simge->yukseklik + 4));
  {
    GdkPixbuf* r = ekrandan(simge->x, simge->y, simge->genislik, simge->yukseklik);
    ASSERT_TRUE(r);
    const auto [g, y] = sekil_kutusu(r);
    g_object_unref(r);
    const double oran = double(g) / std::max(1, y);
    EXPECT_GT(oran, 1.5) << g << "x" << y << " in " << *simge;
    EXPECT_LT(oran, 2.4) << g << "x" << y << " in " << *simge;
    EXPECT_GE(g, simge->genislik * 2 / 3) << g << "x" << y << " in " << *simge;
  }

  std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
  komut("xdotool mousemove --sync " + std::to_string(simge->orta_x()) + " " +
        std::to_string(simge->orta_y()) + " mousedown 1");
  // Held down: nothing opens (a press used to open it at once).
  EXPECT_FALSE(panel_bekle(true, 1500ms));
  komut("xdotool mouseup 1");
  ASSERT_TRUE(panel_bekle(true)) << gunluk();
  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(panel_bekle(false));

  std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
  komut("xdotool mousemove --sync " + std::to_string(simge->orta_x()) + " " +
        std::to_string(simge->orta_y()) + " click --repeat 2 --delay 60 1");
  ASSERT_TRUE(panel_bekle(true)) << gunluk();
  EXPECT_FALSE(panel_bekle(false, 1500ms)) << gunluk();
}

// An open file picker holds no exit back: with the picker of the panel's
// "send file" open for a connected tablet, SIGTERM ends the program with
// status 0 and the usage of the session recorded.
TEST_F(Program, DosyaSeciciAcikkenSonlandirmaSifirlaBitirKullanimiYazar) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  auto ayar = bilinen_tablet();
  const std::string anahtar = zunta::eslesme::anahtar_metni(ayar.kimlik->acik());
  baslat();
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  istemci_ac();
  auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                        std::move(ayar));
  ASSERT_TRUE(t) << gunluk();
  auto cevap = calistir(t->el_sikis());
  ASSERT_TRUE(cevap && cevap->kabul) << gunluk();
  // The session is running once a frame arrives; the controller takes the
  // tablet as connected from the engine's event just before, on its own task.
  auto kare = calistir(t->kare_al());
  ASSERT_TRUE(kare) << kare.hata() << gunluk();

  std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(panel_bekle(true)) << gunluk();
  // The panel lists the tablet with its "send file" button under its name.
  std::optional<XPencere> panel;
  ASSERT_TRUE(bekle([&] {
    panel = menu_paneli_penceresi();
    return panel && panel->gorunur() && panel->yukseklik < kabuk::menu_paneli::YUKSEKLIK;
  })) << (panel ? std::to_string(panel->yukseklik) : std::string("panel yok")) << "\n"
      << gunluk();
  EXPECT_TRUE(ekran_resmi("menu-paneli-cihaz.png", *panel));
  const std::string secici(kabuk::dosya_suzgeci::SECICI_BASLIGI);
  tikla(panel->x + DOSYA_DUGMESI_X, panel->y + DOSYA_DUGMESI_Y, 1);
  std::optional<XPencere> pencere;
  ASSERT_TRUE(bekle([&] {
    const auto p = pencereler(secici);
    if (!p.empty()) pencere = p.front();
    return pencere.has_value();
  })) << "seçici açılmadı\n" << gunluk();
  EXPECT_TRUE(ekran_resmi("dosya-secici.png", *pencere));

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 60s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  const auto kullanim = dosya_oku(veri_klasoru(ev_) / "kullanim.json");
  EXPECT_NE(kullanim.find(anahtar), std::string::npos) << kullanim << gunluk();
}

// Whether a tooltip window is on the screen (a viewable window of the
// tooltip type).
bool ipucu_gorunur() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom tur = XInternAtom(d, "_NET_WM_WINDOW_TYPE", 0);
  const Atom ipucu = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", 0);
  ::Window kok, ebeveyn;
  ::Window* cocuklar = nullptr;
  unsigned int n = 0;
  bool var = false;
  if (XQueryTree(d, DefaultRootWindow(d), &kok, &ebeveyn, &cocuklar, &n)) {
    for (unsigned int i = 0; i < n && !var; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, cocuklar[i], &a) || a.map_state != IsViewable) continue;
      Atom gercek;
      int bicim;
      unsigned long sayi = 0, kalan;
      unsigned char* veri = nullptr;
      if (XGetWindowProperty(d, cocuklar[i], tur, 0, 16, 0, XA_ATOM, &gercek, &bicim, &sayi, &kalan,
                             &veri) == 0 &&
          veri && bicim == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(veri);
        for (unsigned long j = 0; j < sayi; ++j) var = var || v[j] == ipucu;
      }
      if (veri) XFree(veri);
    }
    if (cocuklar) XFree(cocuklar);
  }
  XCloseDisplay(d);
  return var;
}

// The tray's tooltip shows when the pointer rests on the icon, but not
// while the panel is open (it would cover the panel's header) nor while the
// tray menu is (it would cover the first item).
TEST_F(Program, IpucuPanelVeMenuAcikkenGorunmez) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  bilinen_tablet();
  baslat();
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  const auto uzerinde = [&](int i) {
    komut("xdotool mousemove " + std::to_string(simge->orta_x() + i % 2) + " " +
          std::to_string(simge->orta_y()));
  };
  // Resting on the icon: the tooltip comes.
  int adim = 0;
  ASSERT_TRUE(bekle([&] {
    if (adim++ % 50 == 0) uzerinde(adim / 50);
    return ipucu_gorunur();
  })) << gunluk();
  EXPECT_TRUE(ekran_resmi("tepsi-ipucu.png", 0, 0, 1280, 300));
  komut("xdotool mousemove 600 600");
  ASSERT_TRUE(bekle([] { return !ipucu_gorunur(); }));

  // The panel open, the pointer resting on the icon: no tooltip.
  std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(panel_bekle(true)) << gunluk();
  // The pointer moves a little on the icon, as a hand does, and rests.
  adim = 0;
  EXPECT_FALSE(bekle(
      [&] {
        if (adim++ % 50 == 0) uzerinde(adim / 50);
        return ipucu_gorunur();
      },
      4s));
  EXPECT_TRUE(ekran_resmi("panel-ipucusuz.png", 0, 0, 1280, 600));
  tikla(simge->orta_x(), simge->orta_y(), 1);
  ASSERT_TRUE(panel_bekle(false));

  // The tray menu open, the pointer back on the icon: no tooltip.
  tikla(simge->orta_x(), simge->orta_y(), 3);
  ASSERT_TRUE(bekle([&] {
    for (const auto& p : pencereler("marlu-display")) {
      if (p.gorunur() && p.genislik > 64) return true;
    }
    return false;
  })) << gunluk();
  adim = 0;
  EXPECT_FALSE(bekle(
      [&] {
        if (adim++ % 50 == 0) uzerinde(adim / 50);
        return ipucu_gorunur();
      },
      4s));
  EXPECT_TRUE(ekran_resmi("menu-ipucusuz.png", 0, 0, 1280, 600));
  komut("xdotool key Escape");
}

// ---- Files onto the tablet ------------------------------------------------------------

// `sayi` files "dosya-000.txt", ... (numbered from `ilk`) in `klasor`, each
// with its own content; their paths in name order.
std::vector<fs::path> dosyalar_yaz(const fs::path& klasor, int sayi, int ilk = 0) {
  fs::create_directories(klasor);
  std::vector<fs::path> yollar;
  for (int i = ilk; i < ilk + sayi; ++i) {
    char ad[32];
    std::snprintf(ad, sizeof ad, "dosya-%03d.txt", i);
    yollar.push_back(klasor / ad);
    std::ofstream(yollar.back()) << "icerik " << i << " " << std::string(std::size_t(i) * 97, 'x');
  }
  return yollar;
}

std::string uri(const fs::path& p) {
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string s = u ? u : "";
  g_free(u);
  return s;
}

// What the tablet has received so far, by a task of the fixture's run time.
struct Alinanlar {
  std::mutex kilit;
  std::vector<fs::path> yollar;
  std::optional<std::string> hata;
  std::size_t sayi() {
    std::lock_guard k(kilit);
    return yollar.size();
  }
};

// The tablet takes up to `sayi` files, one after another, into `klasor`.
std::shared_ptr<Alinanlar> dosya_alici(asio::io_context& io, std::shared_ptr<tablet::TestTableti> t,
                                       fs::path klasor, int sayi) {
  auto a = std::make_shared<Alinanlar>();
  asio::co_spawn(
      io,
      [t, a, klasor, sayi]() -> asio::awaitable<void> {
        for (int i = 0; i < sayi; ++i) {
          auto y = co_await t->dosya_al(klasor);
          std::lock_guard k(a->kilit);
          if (!y) {
            a->hata = y.hata();
            co_return;
          }
          a->yollar.push_back(*y);
        }
      },
      asio::detached);
  return a;
}

// The files arrived whole, named and ordered as sent.
void hepsi_sirayla(Alinanlar& a, const std::vector<fs::path>& giden) {
  std::lock_guard k(a.kilit);
  ASSERT_EQ(a.yollar.size(), giden.size()) << a.hata.value_or("");
  for (std::size_t i = 0; i < giden.size(); ++i) {
    EXPECT_EQ(a.yollar[i].filename(), giden[i].filename()) << i;
    EXPECT_EQ(dosya_oku(a.yollar[i]), dosya_oku(giden[i])) << i;
  }
}

// Whether the process is stopped (a signal's stop, as SIGSTOP makes it).
bool durduruldu(pid_t pid) {
  const std::string s = dosya_oku("/proc/" + std::to_string(pid) + "/stat");
  const auto kapanis = s.rfind(')');
  return kapanis != std::string::npos && s.size() > kapanis + 2 && s[kapanis + 2] == 'T';
}

// What a drop test's desktop holds besides the tablet, the panel and the
// first drag source (see Dosyalar::birakmaya_hazirla).
struct HazirlikAyari {
  std::string kip = "kaynak";     // the first source's helper mode
  std::vector<fs::path> ikinci;   // a second source's files
  bool baska = false;             // another program's plain window
};

class Dosyalar : public Program {
 protected:
  // Opens the panel from the icon; the panel once its page has laid out
  // the connected tablet.
  std::optional<XPencere> paneli_ac(const XPencere& simge) {
    std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
    tikla(simge.orta_x(), simge.orta_y(), 1);
    std::optional<XPencere> panel;
    EXPECT_TRUE(bekle([&] {
      panel = menu_paneli_penceresi();
      return panel && panel->gorunur() && panel->yukseklik < kabuk::menu_paneli::YUKSEKLIK &&
             panel->yukseklik > DOSYA_DUGMESI_Y;
    })) << panel.value_or(XPencere{})
        << "\n"
        << gunluk();
    return panel;
  }

  // A drag source: another program's window at (x, y), which takes the
  // focus when pressed (as a file manager does) and drags `yollar`; `kip`
  // is the helper's ("kaynak", or "kaynak-durur" for a busy one). Its
  // output in the log `ad`.log; the first source is kaynak_, a second one
  // ikinci_.
  bool kaynak_baslat(int x, int y, const std::vector<fs::path>& yollar,
                     const std::string& kip = "kaynak", const std::string& ad = "kaynak") {
    std::vector<std::string> a = {GTK_YARDIMCI, kip, std::to_string(x), std::to_string(y)};
    for (const auto& p : yollar) a.push_back(uri(p));
    const pid_t pid = cocuk_baslat(a, ev_ / (ad + ".log"));
    (ad == "kaynak" ? kaynak_ : ikinci_) = pid;
    return pid > 0 && bekle([&] { return kaynak_dedi("hazir", ad); });
  }
  bool kaynak_dedi(const std::string& satir, const std::string& ad = "kaynak") {
    return ("\n" + dosya_oku(ev_ / (ad + ".log"))).find("\n" + satir + "\n") !=
           std::string::npos;
  }

  // Presses on the source (which takes the focus) and moves until its drag
  // begins, then over the panel's middle, moving a little until the page
  // shows the drop zone (it paints the panel anew); a screenshot of that;
  // then drops.
  void panele_surukle(const XPencere& kaynak, const XPencere& panel, const std::string& resim) {
    panelin_ustune_getir(kaynak, panel, resim);
    komut("xdotool mouseup 1");
  }
  // Presses on the source `ad` (which takes the focus) and moves until its
  // drag begins.
  void surukle_baslat(const XPencere& kaynak, const std::string& ad = "kaynak") {
    komut("xdotool mousemove --sync " + std::to_string(kaynak.orta_x()) + " " +
          std::to_string(kaynak.orta_y()) + " mousedown 1");
    int adim = 0;
    ASSERT_TRUE(bekle([&] {
      const int d = 10 + adim++ % 30;
      komut("xdotool mousemove " + std::to_string(kaynak.orta_x() + d) + " " +
            std::to_string(kaynak.orta_y() + d));
      return kaynak_dedi("basladi", ad);
    })) << dosya_oku(ev_ / (ad + ".log"));
  }
  // Moves over the middle of `pencere` (the panel, or another of the
  // program's windows) until the source `ad` hears that it would take the
  // drop.
  void alana_kadar(const XPencere& pencere, const std::string& ad) {
    int adim = 0;
    ASSERT_TRUE(bekle(
        [&] {
          komut("xdotool mousemove " + std::to_string(pencere.orta_x() + adim++ % 2) + " " +
                std::to_string(pencere.orta_y()));
          return kaynak_dedi("kopyalanir", ad);
        },
        30s))
        << dosya_oku(ev_ / (ad + ".log")) << gunluk();
  }
  // The same up to the drop: the button stays down over the panel.
  void panelin_ustune_getir(const XPencere& kaynak, const XPencere& panel,
                            const std::string& resim) {
    ASSERT_NO_FATAL_FAILURE(surukle_baslat(kaynak));
    GdkPixbuf* once = pencere_resmi("surukleme-oncesi.png", panel);
    // Across the desktop to the panel, in steps, as a hand would.
    for (int i = 1; i <= 10; ++i) {
      const int x = kaynak.orta_x() + (panel.orta_x() - kaynak.orta_x()) * i / 10;
      const int y = kaynak.orta_y() + (panel.orta_y() - kaynak.orta_y()) * i / 10;
      komut("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    }
    int adim = 0;
    EXPECT_TRUE(bekle(
        [&] {
          komut("xdotool mousemove " + std::to_string(panel.orta_x() + adim++ % 2) + " " +
                std::to_string(panel.orta_y()));
          GdkPixbuf* simdi = ekrandan(panel.x, panel.y, panel.genislik, panel.yukseklik);
          const bool degisti = once && simdi && fark_orani(once, simdi) > 0.02;
          if (simdi) g_object_unref(simdi);
          return degisti;
        },
        30s))
        << "the panel never showed the drop zone\n"
        << gunluk();
    EXPECT_TRUE(ekran_resmi(resim, 0, 0, 1280, 1024));
    if (once) g_object_unref(once);
  }

  // What a drop onto the panel starts from: the known tablet connected, the
  // drag source of `giden` at (40, 700) beside the panel (run as `a.kip`),
  // a second one of `a.ikinci` at (40, 400) when there are such files,
  // another program's plain window at (900, 700) when asked, and the panel
  // open from the icon, its picture before any drag taken.
  struct Hazirlik {
    std::shared_ptr<tablet::TestTableti> tablet;
    XPencere simge, kaynak, panel;
    std::optional<XPencere> ikinci, baska;
    GdkPixbuf* once = nullptr;  // the open panel's picture
    Hazirlik() = default;
    Hazirlik(const Hazirlik&) = delete;
    Hazirlik& operator=(const Hazirlik&) = delete;
    ~Hazirlik() {
      if (once) g_object_unref(once);
    }
  };
  void birakmaya_hazirla(const std::vector<fs::path>& giden, Hazirlik& h,
                         const HazirlikAyari& a = {}) {
    ASSERT_TRUE(masaustu_->pencere_yoneticisi());
    ASSERT_TRUE(masaustu_->tepsi());
    h.tablet = bagli_tablet();
    ASSERT_TRUE(h.tablet);
    const auto simge = simge_bekle();
    ASSERT_TRUE(simge);
    h.simge = *simge;
    ASSERT_TRUE(kaynak_baslat(40, 700, giden, a.kip)) << dosya_oku(ev_ / "kaynak.log");
    if (!a.ikinci.empty()) {
      ASSERT_TRUE(kaynak_baslat(40, 400, a.ikinci, "kaynak", "ikinci"))
          << dosya_oku(ev_ / "ikinci.log");
    }
    if (a.baska) {
      ASSERT_TRUE(masaustu_->baska_pencere(900, 700, "baska-uygulama"));
    }
    // Each window by what it covers: the sources share a title.
    const auto bul = [](const std::string& baslik, int x, int y) {
      for (const auto& p : pencereler(baslik)) {
        if (p.icinde(x, y)) return std::optional<XPencere>(p);
      }
      return std::optional<XPencere>();
    };
    std::optional<XPencere> kaynak;
    ASSERT_TRUE(bekle([&] {
      kaynak = bul("marlu-surukle-kaynagi", 120, 780);
      if (!a.ikinci.empty()) h.ikinci = bul("marlu-surukle-kaynagi", 120, 480);
      if (a.baska) h.baska = bul("baska-uygulama", 1060, 760);
      return kaynak && (a.ikinci.empty() || h.ikinci) && (!a.baska || h.baska);
    })) << cikti("xwininfo -root -tree");
    const auto panel = paneli_ac(*simge);
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->icinde(kaynak->orta_x(), kaynak->orta_y()));
    if (h.ikinci) {
      ASSERT_FALSE(panel->icinde(h.ikinci->orta_x(), h.ikinci->orta_y()));
    }
    h.kaynak = *kaynak;
    h.panel = *panel;
    h.once = pencere_resmi("birakma-oncesi.png", h.panel);
    ASSERT_TRUE(h.once);
  }

  // A press held as a hand holds it, on the other program's empty corner.
  void yavas_tikla(const XPencere& baska) {
    komut("xdotool mousemove --sync " + std::to_string(baska.x + baska.genislik - 20) + " " +
          std::to_string(baska.y + 20) + " mousedown 1 sleep 0.3 mouseup 1");
  }

  // Waits until the tablet has taken as many files as `giden`: they arrived
  // whole, named and ordered as sent.
  void hepsi_geldi(Alinanlar& alinan, const std::vector<fs::path>& giden) {
    ASSERT_TRUE(bekle([&] { return alinan.sayi() == giden.size() || alinan.hata; }, 120s))
        << alinan.sayi() << " dosya geldi\n"
        << gunluk();
    hepsi_sirayla(alinan, giden);
  }

  // Three files dragged from the focus-taking source onto the open panel;
  // the pointer rests over the panel for `dinlenme`, then the source is
  // stopped from just before the release for `durma`, as a busy file
  // manager is. The drop is taken and every file reaches the tablet whole.
  void gec_yanitlayan_kaynaktan_birak(std::chrono::milliseconds dinlenme,
                                      std::chrono::milliseconds durma) {
    const auto giden = dosyalar_yaz(ev_ / "giden", 3);
    Hazirlik h;
    ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h));
    auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", int(giden.size()));

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    panelin_ustune_getir(h.kaynak, h.panel, std::string(test->name()) + ".png");
    std::this_thread::sleep_for(dinlenme);
    ASSERT_EQ(::kill(kaynak_, SIGSTOP), 0);
    ASSERT_TRUE(bekle([&] { return durduruldu(kaynak_); }));
    komut("xdotool mouseup 1");
    std::this_thread::sleep_for(durma);
    ASSERT_EQ(::kill(kaynak_, SIGCONT), 0);

    // Unanswered, the source would wait minutes for its drop's answer.
    ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti"); }, 30s))
        << "bırakma yanıtsız kaldı\n"
        << dosya_oku(ev_ / "kaynak.log");
    EXPECT_TRUE(kaynak_dedi("kabul")) << dosya_oku(ev_ / "kaynak.log");
    EXPECT_TRUE(panel_bekle(false)) << gunluk();
    hepsi_geldi(*alinan, giden);
  }

  void bekleyen_birakmanin_ustunden_surukle(bool ikinci_birakilir, int ilk_sayi = 3);
  void yanitsiz_paylasimdan_surukle(bool birakmada);
  enum class Bitis {
    UstundeOlur,
    UstundeOlupKimligiDoner,
    ListesiniBeklerkenOlur,
    DosyalariSilinir,
  };
  void dosyasiz_bitsin(Bitis bitis);

  void SetUp() override {
    Program::SetUp();
    // GLib's slices keep a freed object whole for its next use: in malloc's
    // hands a read of a freed drag shows, as GDK's complaint or a crash.
    slice_.emplace("G_SLICE", "always-malloc");
  }
  void TearDown() override {
    for (const pid_t k : {kaynak_, ikinci_}) {
      if (k <= 0) continue;
      ::kill(k, SIGTERM);
      ::kill(k, SIGCONT);  // a stopped source takes its signal once it runs
      ::waitpid(k, nullptr, 0);
    }
    EXPECT_EQ(gunluk().find("Gdk-CRITICAL"), std::string::npos) << gunluk();
    slice_.reset();
    Program::TearDown();
  }

  pid_t kaynak_ = -1, ikinci_ = -1;
  std::optional<test::OrtamDegiskeni> slice_;
};

// A hundred files dragged from another program's window, which takes the
// focus when the drag starts there (as any file manager does), onto the
// open panel: the panel stays up through the drag, takes the drop (its
// source hears that the copy succeeded), and the tablet receives all hundred,
// whole and in order. Once dropped, with the focus elsewhere, the panel hides.
TEST_F(Dosyalar, YuzDosyaOdakAlanPenceredenPaneleBirakilirHepsiSiraylaGider) {
  const auto giden = dosyalar_yaz(ev_ / "giden", 100);
  Hazirlik h;
  ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h));
  auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", int(giden.size()));

  panele_surukle(h.kaynak, h.panel, "panele-birakma.png");
  EXPECT_TRUE(bekle([&] { return kaynak_dedi("bitti"); })) << dosya_oku(ev_ / "kaynak.log");
  EXPECT_TRUE(kaynak_dedi("kabul")) << dosya_oku(ev_ / "kaynak.log");
  // The press that started the drag took the focus: the panel did not hide
  // for it, and goes once the drop is over.
  EXPECT_NE(etkin_pencere(), h.panel.kimlik);
  EXPECT_TRUE(panel_bekle(false)) << gunluk();
  hepsi_geldi(*alinan, giden);
}

// A busy file manager answers late: its drop comes a while after the
// button's release, once it runs again, and more than a second after the
// last it sent when the pointer rested over the panel first. The drag is
// still its own: the panel stays up for it, takes the drop (the source hears
// that the copy succeeded), and the tablet receives every file whole.
TEST_F(Dosyalar, DinlenipDuranKaynaginBirakmasiKaybolmaz) {
  gec_yanitlayan_kaynaktan_birak(1500ms, 300ms);
}
TEST_F(Dosyalar, BirakirkenDuranKaynaginBirakmasiKaybolmaz) {
  gec_yanitlayan_kaynaktan_birak(0ms, 1200ms);
}

// Two drops in a row: the first's source is busy when its drop asks for its
// list, and before it answers another drag begins from a second source and
// comes over the panel. The first drop is still its own: it takes the list
// its drag gave over the panel (the one asked at the drop may now come from
// the second source), its files are sent before the second drop's, and
// each source hears that the copy succeeded. `ikinci_birakilir`: the
// second drag is dropped on the panel too, or only passes over it and is
// released elsewhere; `ilk_sayi`: the first drop's files.
void Dosyalar::bekleyen_birakmanin_ustunden_surukle(bool ikinci_birakilir, int ilk_sayi) {
  const auto giden = dosyalar_yaz(ev_ / "giden", ilk_sayi);
  const auto ikinci = dosyalar_yaz(ev_ / "ikinci", 3, ilk_sayi);
  Hazirlik h;
  ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h, {.kip = "kaynak-durur", .ikinci = ikinci}));
  auto hepsi = giden;
  if (ikinci_birakilir) hepsi.insert(hepsi.end(), ikinci.begin(), ikinci.end());
  auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", int(hepsi.size()));

  const std::string ad = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  panele_surukle(h.kaynak, h.panel, ad + "-ilk.png");
  ASSERT_TRUE(bekle([&] { return durduruldu(kaynak_); })) << dosya_oku(ev_ / "kaynak.log");

  // The second drag, over the panel until the panel has said it would take it.
  ASSERT_NO_FATAL_FAILURE(surukle_baslat(*h.ikinci, "ikinci"));
  ASSERT_NO_FATAL_FAILURE(alana_kadar(h.panel, "ikinci"));
  EXPECT_TRUE(ekran_resmi(ad + "-ikinci.png", 0, 0, 1280, 1024));
  if (!ikinci_birakilir) komut("xdotool mousemove 640 980 sleep 0.2 mousemove 645 985");
  komut("xdotool mouseup 1");
  if (!ikinci_birakilir) {
    ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti", "ikinci"); }, 30s));
    EXPECT_TRUE(kaynak_dedi("ret", "ikinci"));
  }

  // The first source answers at last.
  ASSERT_EQ(::kill(kaynak_, SIGCONT), 0);
  for (const char* k : {"kaynak", "ikinci"}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti", k); }, 30s))
        << "bırakma yanıtsız kaldı\n"
        << dosya_oku(ev_ / (std::string(k) + ".log"));
  }
  EXPECT_TRUE(kaynak_dedi("kabul")) << dosya_oku(ev_ / "kaynak.log");
  if (ikinci_birakilir) {
    EXPECT_TRUE(kaynak_dedi("kabul", "ikinci")) << dosya_oku(ev_ / "ikinci.log");
  }
  EXPECT_TRUE(panel_bekle(false)) << gunluk();
  hepsi_geldi(*alinan, hepsi);
}

TEST_F(Dosyalar, BekleyenBirakmaninUstundenBirakilanSuruklemeIkisiniDeGonderir) {
  bekleyen_birakmanin_ustunden_surukle(true);
}
TEST_F(Dosyalar, BekleyenBirakmaninUstundenGecenSuruklemeOnuKaybettirmez) {
  bekleyen_birakmanin_ustunden_surukle(false);
}
// The first drop carries many files and the second few: the second's
// files, quicker to look over, still go after the first's.
TEST_F(Dosyalar, BekleyenCokDosyaliBirakmaninDosyalariSonrakindenOnceGider) {
  bekleyen_birakmanin_ustunden_surukle(true, 300);
}

// The program is busy (held for a second) when the user releases a drag
// over the panel, and the next drag, from another source, begins
// meanwhile and is dropped on the panel too. The drag selection is the
// second drag's by the time the first drop is looked at, so the list asked
// for then would be the second's: each drop sends its own files, once, in
// drop order, and each source hears that its files were taken.
TEST_F(Dosyalar, MesgulkenBirakilanSuruklemeKendiDosyalariniGonderir) {
  const auto giden = dosyalar_yaz(ev_ / "giden", 3);
  const auto ikinci = dosyalar_yaz(ev_ / "ikinci", 3, 3);
  Hazirlik h;
  ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h, {.ikinci = ikinci}));
  auto hepsi = giden;
  hepsi.insert(hepsi.end(), ikinci.begin(), ikinci.end());
  // One more than were dropped: a file sent twice shows.
  auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", int(hepsi.size()) + 1);

  const std::string ad = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  panelin_ustune_getir(h.kaynak, h.panel, ad + ".png");
  const auto durdu = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  ASSERT_TRUE(bekle([&] { return durduruldu(pid_); }));
  komut("xdotool mouseup 1");
  ASSERT_NO_FATAL_FAILURE(surukle_baslat(*h.ikinci, "ikinci"));
  for (int i = 1; i <= 5; ++i) {
    const int x = h.ikinci->orta_x() + (h.panel.orta_x() - h.ikinci->orta_x()) * i / 5;
    const int y = h.ikinci->orta_y() + (h.panel.orta_y() - h.ikinci->orta_y()) * i / 5;
    komut("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
  }
  std::this_thread::sleep_until(durdu + 1s);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);
  ASSERT_NO_FATAL_FAILURE(alana_kadar(h.panel, "ikinci"));
  komut("xdotool mouseup 1");

  for (const char* k : {"kaynak", "ikinci"}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti", k); }, 30s))
        << "bırakma yanıtsız kaldı\n"
        << dosya_oku(ev_ / (std::string(k) + ".log"));
    EXPECT_TRUE(kaynak_dedi("kabul", k)) << dosya_oku(ev_ / (std::string(k) + ".log"));
  }
  hepsi_geldi(*alinan, hepsi);
  // Nothing more comes after them.
  EXPECT_FALSE(bekle([&] { return alinan->sayi() > hepsi.size(); }, 3s)) << gunluk();
}

// A drop waits for its list (its source busy) when the program is told to
// quit: the drop is refused before the program goes, and its source hears
// so as soon as it runs again, not at its own time-out minutes later.
TEST_F(Dosyalar, CikistaBekleyenBirakmaReddedilir) {
  const auto giden = dosyalar_yaz(ev_ / "giden", 3);
  Hazirlik h;
  ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h, {.kip = "kaynak-durur"}));
  panele_surukle(h.kaynak, h.panel, "cikista-bekleyen-birakma.png");
  ASSERT_TRUE(bekle([&] { return durduruldu(kaynak_); })) << dosya_oku(ev_ / "kaynak.log");

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 60s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  ASSERT_EQ(::kill(kaynak_, SIGCONT), 0);
  ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti"); }, 20s))
      << "bırakma yanıtsız kaldı\n"
      << dosya_oku(ev_ / "kaynak.log");
  EXPECT_TRUE(kaynak_dedi("ret")) << dosya_oku(ev_ / "kaynak.log");
}

// A path on a share that stops answering (a network mount whose server is
// gone): every status query of a path under the folder `asili` waits while
// the mark `asili.asili` is there (the slow-disk helper in front of the
// program). The drag carries such a path and a file elsewhere. While the
// check waits, the program stays whole: a second start opens the settings
// window.
//  - `birakmada`: the share stops answering between the drag's showing
//    over the panel and its drop: the drop waits for the check, and once
//    the share answers, the source hears that the drop was taken and both
//    files reach the tablet in order;
//  - else it hangs from the start: the drag is never taken, and SIGTERM
//    ends the program, status 0, while the check still waits.
void Dosyalar::yanitsiz_paylasimdan_surukle(bool birakmada) {
  const auto asili = dosyalar_yaz(ev_ / "asili", 1);
  const auto diger = dosyalar_yaz(ev_ / "giden", 1, 1);
  const std::vector<fs::path> giden = {asili[0], diger[0]};
  const fs::path isaret = ev_ / "asili.asili";
  const auto asilsin = [&] { std::ofstream(isaret).close(); };
  if (!birakmada) asilsin();
  Hazirlik h;
  {
    const test::OrtamDegiskeni onyukleme("LD_PRELOAD", MARLU_YAVAS_DISK_YOLU);
    const test::OrtamDegiskeni klasor("MARLU_ASILI_KLASOR", (ev_ / "asili").string());
    ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(giden, h));
  }
  auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", int(giden.size()));
  // Each time the program asks the source for the drag's list, its check
  // follows.
  const auto istenen = [&] {
    const std::string g = "\n" + dosya_oku(ev_ / "kaynak.log");
    std::size_t n = 0;
    for (auto i = g.find("\nistendi\n"); i != std::string::npos; i = g.find("\nistendi\n", i + 1)) {
      ++n;
    }
    return n;
  };

  if (birakmada) {
    panelin_ustune_getir(h.kaynak, h.panel, "yanitsiz-paylasim.png");
    asilsin();
    komut("xdotool mouseup 1");
    ASSERT_TRUE(bekle([&] { return istenen() >= 2; })) << dosya_oku(ev_ / "kaynak.log");
  } else {
    ASSERT_NO_FATAL_FAILURE(surukle_baslat(h.kaynak));
    int adim = 0;
    ASSERT_TRUE(bekle([&] {
      komut("xdotool mousemove " + std::to_string(h.panel.orta_x() + adim++ % 2) + " " +
            std::to_string(h.panel.orta_y()));
      return istenen() >= 1;
    })) << dosya_oku(ev_ / "kaynak.log");
    std::this_thread::sleep_for(300ms);
    komut("xdotool mouseup 1");
  }

  // The check waits; the program answers meanwhile.
  const pid_t ikinci = cocuk_baslat({MARLU_DISPLAY_YOLU, "--ayarlar"}, ev_ / "ikinci.log");
  EXPECT_TRUE(bekle([] { return ayarlar_penceresi().has_value(); }, 30s))
      << "ikinci başlatma ayarlar penceresini açmadı\n"
      << gunluk();
  EXPECT_TRUE(bitisi_bekle(ikinci, 30s));
  EXPECT_TRUE(ekran_resmi(birakmada ? "yanitsiz-paylasim-birakma-bekler.png"
                                    : "yanitsiz-paylasim-surukleme.png",
                          0, 0, 1280, 1024));
  EXPECT_EQ(alinan->sayi(), 0u);

  if (birakmada) {
    EXPECT_FALSE(kaynak_dedi("bitti")) << dosya_oku(ev_ / "kaynak.log");
    fs::remove(isaret);
    ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti"); }, 30s)) << dosya_oku(ev_ / "kaynak.log");
    EXPECT_TRUE(kaynak_dedi("kabul")) << dosya_oku(ev_ / "kaynak.log");
    hepsi_geldi(*alinan, giden);
    return;
  }
  ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti"); }, 30s)) << dosya_oku(ev_ / "kaynak.log");
  EXPECT_TRUE(kaynak_dedi("ret")) << dosya_oku(ev_ / "kaynak.log");
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 15s);
  ASSERT_TRUE(durum) << "program bitmedi\n" << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  fs::remove(isaret);
}

TEST_F(Dosyalar, YanitsizPaylasimdakiDosyaninBirakmasiBekleyipSiraylaGider) {
  yanitsiz_paylasimdan_surukle(true);
}
TEST_F(Dosyalar, YanitsizPaylasimdakiDosyaSuruklenirkenProgramAcikVeSigtermleBiter) {
  yanitsiz_paylasimdan_surukle(false);
}

// Asks the window manager to close the window, as a window list does
// (_NET_CLOSE_WINDOW): the window gets the manager's close.
void kapatmasini_iste(const XPencere& p) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(p.kimlik);
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", 0);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager
  XSendEvent(d, DefaultRootWindow(d), 0, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XCloseDisplay(d);
}

// The settings window is closed while a drag on it is not over, and the
// drag's source, busy, is then killed:
//  - the drop waits for its list (the source stops when its drop asks for
//    it); the window manager's alt+F4 closes the window;
//  - the drag is held over the window, its list not in yet (the source
//    stops when first asked for it, its grab of the keyboard held); a
//    window list closes the window.
// The window's drop target ended with the window: nothing of the closed
// window is called afterwards (a build of the program with the address
// sanitizer stops at such a call), the program goes on, and opens its
// settings again when asked.
TEST_F(Dosyalar, SurukleniyorkenKapananPencereProgramiBozmaz) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  const auto giden = dosyalar_yaz(ev_ / "giden", 3);
  const auto tablet = bagli_tablet();
  ASSERT_TRUE(tablet);
  const auto ayarlari_ac = [&] {
    const pid_t p = cocuk_baslat({MARLU_DISPLAY_YOLU, "--ayarlar"}, ev_ / "ikinci-baslatma.log");
    std::optional<XPencere> a;
    EXPECT_TRUE(bekle([&] { return (a = ayarlar_penceresi()).has_value(); })) << gunluk();
    EXPECT_TRUE(bitisi_bekle(p, 30s));
    return a;
  };
  for (const bool birakilir : {true, false}) {
    SCOPED_TRACE(birakilir ? "bırakma bekler" : "sürükleme üstünde");
    const auto ayarlar = ayarlari_ac();
    ASSERT_TRUE(ayarlar);
    // Right of the window, which is centred.
    ASSERT_TRUE(kaynak_baslat(1110, 700, giden, birakilir ? "kaynak-durur" : "kaynak-hemen-durur"))
        << dosya_oku(ev_ / "kaynak.log");
    std::optional<XPencere> kaynak;
    ASSERT_TRUE(bekle([&] {
      for (const auto& p : pencereler("marlu-surukle-kaynagi")) kaynak = p;
      return kaynak.has_value();
    }));
    ASSERT_FALSE(ayarlar->icinde(kaynak->orta_x(), kaynak->orta_y()))
        << *ayarlar << " " << *kaynak;

    ASSERT_NO_FATAL_FAILURE(surukle_baslat(*kaynak));
    if (birakilir) {
      ASSERT_NO_FATAL_FAILURE(alana_kadar(*ayarlar, "kaynak"));
      komut("xdotool mouseup 1");
      ASSERT_TRUE(bekle([&] { return durduruldu(kaynak_); })) << dosya_oku(ev_ / "kaynak.log");
      komut("xdotool windowactivate --sync " + ayarlar->kimlik + " key alt+F4");
    } else {
      int adim = 0;
      ASSERT_TRUE(bekle([&] {
        komut("xdotool mousemove " + std::to_string(ayarlar->orta_x() + adim++ % 2) + " " +
              std::to_string(ayarlar->orta_y()));
        return durduruldu(kaynak_);
      })) << dosya_oku(ev_ / "kaynak.log");
      kapatmasini_iste(*ayarlar);
    }
    ASSERT_TRUE(bekle([&] { return !ayarlar_penceresi(); })) << gunluk();
    ASSERT_EQ(::kill(kaynak_, SIGKILL), 0);
    ::waitpid(kaynak_, nullptr, 0);
    kaynak_ = -1;
    if (!birakilir) komut("xdotool mouseup 1");

    EXPECT_FALSE(bitisi_bekle(pid_, 3s)) << "program bitti\n" << gunluk();
  }
  EXPECT_TRUE(ayarlari_ac()) << gunluk();
}

// A drag that brings no files ends on the page all the same, and a source
// that is gone holds the panel no longer than any drag. The drag is over
// the open panel (its drop zone shown) when `bitis` ends it:
//  - UstundeOlur: its source is killed while its button is held there; the
//    button is then released;
//  - UstundeOlupKimligiDoner: the same, and another client takes the dead
//    source's window IDs before the button is released (its windows are
//    there under the source's IDs until the test ends);
//  - ListesiniBeklerkenOlur: it is dropped, and its source, busy when the
//    drop asks for its list, is killed before it answers;
//  - DosyalariSilinir: its files are removed before the drop, whose list
//    then names no file (its source hears that nothing was copied).
// Then a slow click on another program's window finds the panel hidden
// (a dead source's drag is over at once), nothing was sent, and the panel
// opened again from the tray shows no drop zone and hides again at the
// next slow click elsewhere.
void Dosyalar::dosyasiz_bitsin(Bitis bitis) {
  const auto giden = dosyalar_yaz(ev_ / "giden", 3);
  Hazirlik h;
  ASSERT_NO_FATAL_FAILURE(birakmaya_hazirla(
      giden, h,
      {.kip = bitis == Bitis::ListesiniBeklerkenOlur ? "kaynak-durur" : "kaynak", .baska = true}));
  ASSERT_FALSE(h.panel.icinde(h.baska->x + h.baska->genislik - 20, h.baska->y + 20));
  auto alinan = dosya_alici(io_, h.tablet, ev_ / "tablet", 1);

  const std::string ad = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  panelin_ustune_getir(h.kaynak, h.panel, ad + ".png");
  KimlikAlan yeni_istemci;
  switch (bitis) {
    case Bitis::UstundeOlur:
      ASSERT_EQ(::kill(kaynak_, SIGKILL), 0);
      komut("xdotool mouseup 1");
      break;
    case Bitis::UstundeOlupKimligiDoner:
      ASSERT_EQ(::kill(kaynak_, SIGKILL), 0);
      ::waitpid(kaynak_, nullptr, 0);
      kaynak_ = -1;
      ASSERT_TRUE(yeni_istemci.al(std::stoul(h.kaynak.kimlik)))
          << "ölen kaynağın pencere kimlikleri yeni bir istemciye verilmedi";
      komut("xdotool mouseup 1");
      break;
    case Bitis::ListesiniBeklerkenOlur:
      komut("xdotool mouseup 1");
      ASSERT_TRUE(bekle([&] { return durduruldu(kaynak_); })) << dosya_oku(ev_ / "kaynak.log");
      ASSERT_EQ(::kill(kaynak_, SIGKILL), 0);
      break;
    case Bitis::DosyalariSilinir:
      for (const auto& g : giden) fs::remove(g);
      komut("xdotool mouseup 1");
      ASSERT_TRUE(bekle([&] { return kaynak_dedi("bitti"); }, 30s))
          << dosya_oku(ev_ / "kaynak.log");
      EXPECT_TRUE(kaynak_dedi("ret")) << dosya_oku(ev_ / "kaynak.log");
      break;
  }
  if (kaynak_ > 0 && bitis != Bitis::DosyalariSilinir) {
    ::waitpid(kaynak_, nullptr, 0);
    kaynak_ = -1;
  }
  yavas_tikla(*h.baska);
  // The usual rule hides it at once; a source's drag that outlived it
  // would hold it until GTK's own time-out, half a minute later.
  EXPECT_TRUE(panel_bekle(false, 10s)) << "panel açık kaldı\n" << gunluk();

  // Still up (the fault): hidden from the tray, so that the rest is seen.
  if (const auto p = menu_paneli_penceresi(); p && p->gorunur()) {
    std::this_thread::sleep_for(kabuk::menu_paneli::KAPANIS_ESIGI + 200ms);
    tikla(h.simge.orta_x(), h.simge.orta_y(), 1);
    ASSERT_TRUE(panel_bekle(false));
  }
  const auto yeniden = paneli_ac(h.simge);
  ASSERT_TRUE(yeniden);
  GdkPixbuf* simdi = pencere_resmi(ad + "-yeniden.png", *yeniden);
  ASSERT_TRUE(simdi);
  // The drop zone covers the whole panel: a picture like the one before the
  // drag shows none.
  EXPECT_LE(fark_orani(h.once, simdi), 0.02) << "bırakma alanı hâlâ görünüyor";
  g_object_unref(simdi);
  yavas_tikla(*h.baska);
  EXPECT_TRUE(panel_bekle(false)) << "panel açık kaldı\n" << gunluk();
  EXPECT_TRUE(ekran_resmi(ad + "-sonrasi.png", 0, 0, 1280, 1024));
  EXPECT_EQ(alinan->sayi(), 0u);
}

TEST_F(Dosyalar, KaynagiOlenSuruklemedenSonraPanelOdakKaybiylaGizlenir) {
  dosyasiz_bitsin(Bitis::UstundeOlur);
}
TEST_F(Dosyalar, OlenKaynaginPencereKimlikleriBaskasinaGecinceDePanelOdakKaybiylaGizlenir) {
  dosyasiz_bitsin(Bitis::UstundeOlupKimligiDoner);
}
TEST_F(Dosyalar, ListesiBeklenirkenKaynagiOlenBirakmaPaneliTutmaz) {
  dosyasiz_bitsin(Bitis::ListesiniBeklerkenOlur);
}
TEST_F(Dosyalar, BirakmaDosyasizKalirsaBirakmaAlaniKalmaz) {
  dosyasiz_bitsin(Bitis::DosyalariSilinir);
}

// A hundred files chosen in the panel's file picker (the folder's whole
// list) all reach the tablet, whole and in order.
TEST_F(Dosyalar, YuzDosyaSecicidenSecilirHepsiSiraylaGider) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  ASSERT_TRUE(masaustu_->tepsi());
  const auto giden = dosyalar_yaz(ev_ / "giden", 100);
  auto t = bagli_tablet();
  ASSERT_TRUE(t);
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  const auto panel = paneli_ac(*simge);
  ASSERT_TRUE(panel);
  auto alinan = dosya_alici(io_, t, ev_ / "tablet", int(giden.size()));

  tikla(panel->x + DOSYA_DUGMESI_X, panel->y + DOSYA_DUGMESI_Y, 1);
  const std::string secici(kabuk::dosya_suzgeci::SECICI_BASLIGI);
  std::optional<XPencere> pencere;
  ASSERT_TRUE(bekle([&] {
    const auto p = pencereler(secici);
    if (!p.empty()) pencere = p.front();
    return pencere.has_value() && etkin_pencere() == pencere->kimlik;
  })) << "seçici açılmadı\n"
      << gunluk();
  // Waits until the picker's picture has settled (two looks a third of a
  // second apart alike): what a key did there has been drawn.
  const auto yerlesti = [&] {
    GdkPixbuf* once = nullptr;
    const bool oldu = bekle([&] {
      std::this_thread::sleep_for(300ms);
      GdkPixbuf* r = ekrandan(pencere->x, pencere->y, pencere->genislik, pencere->yukseklik);
      const bool ayni = ayni_resim(once, r);
      if (once) g_object_unref(once);
      once = r;
      return ayni;
    });
    if (once) g_object_unref(once);
    return oldu;
  };
  // The folder by its path in the location bar: the bar completes the name
  // of its first file inline, which is taken away again before the folder
  // is opened; then every file in it.
  komut("xdotool key --delay 100 ctrl+l");
  komut("xdotool type --delay 20 '" + (ev_ / "giden").string() + "/'");
  ASSERT_TRUE(yerlesti());
  komut("xdotool key --delay 100 Delete Return");
  ASSERT_TRUE(yerlesti());
  komut("xdotool key --delay 100 ctrl+a");
  ASSERT_TRUE(yerlesti());
  EXPECT_TRUE(ekran_resmi("dosya-secici-yuz.png", *pencere));
  komut("xdotool key --delay 100 Return");
  ASSERT_TRUE(bekle([&] { return alinan->sayi() == giden.size() || alinan->hata; }, 120s))
      << alinan->sayi() << " dosya geldi\n"
      << gunluk();
  hepsi_sirayla(*alinan, giden);
}

// A known tablet connects to the running program; quitting from the tray
// menu (right click, then the last item by keyboard) ends the program with
// status 0, and its session is recorded in the usage file on the way out.
TEST_F(Program, TepsiMenusundenCikisSifirlaBitirKullanimiYazar) {
  ASSERT_TRUE(masaustu_->tepsi());
  auto ayar = tablet::kucuk_tablet();
  {
    auto t = zunta::eslesme::Taninanlar::yukle(veri_klasoru(ev_) / "taninanlar.json");
    ASSERT_TRUE(t.ekle("Test Tableti", ayar.kimlik->acik()));
  }
  const std::string anahtar = zunta::eslesme::anahtar_metni(ayar.kimlik->acik());
  baslat();
  const auto simge = simge_bekle();
  ASSERT_TRUE(simge);
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  istemci_ac();
  auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                        std::move(ayar));
  ASSERT_TRUE(t) << gunluk();
  auto cevap = calistir(t->el_sikis());
  ASSERT_TRUE(cevap && cevap->kabul) << (cevap ? cevap->hata.value_or("") : cevap.hata())
                                     << gunluk();
  EXPECT_FALSE(fs::exists(veri_klasoru(ev_) / "kullanim.json"));

  // The menu pops up at the pointer (a window of its own, named after the
  // program) and takes the keyboard.
  tikla(simge->orta_x(), simge->orta_y(), 3);
  std::optional<XPencere> menu;
  ASSERT_TRUE(bekle([&] {
    for (const auto& p : pencereler("marlu-display")) {
      if (p.gorunur() && p.genislik > 64) menu = p;
    }
    return menu.has_value();
  })) << gunluk();
  EXPECT_TRUE(ekran_resmi("tepsi-menusu.png", std::max(0, simge->x - 20), 0,
                          menu->x + menu->genislik + 20 - std::max(0, simge->x - 20),
                          menu->y + menu->yukseklik + 10));
  // Up from nothing selected picks the last item.
  komut("xdotool key --delay 100 Up Return");
  const auto durum = bitisi_bekle(pid_, 60s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  const auto kullanim = dosya_oku(veri_klasoru(ev_) / "kullanim.json");
  EXPECT_NE(kullanim.find(anahtar), std::string::npos) << kullanim << gunluk();
}

// With a USB multiplexing daemon that answers the Listen and then stays
// idle, and takes an iPad's Connect without ever answering it, a SIGTERM (a
// session that ends) still ends the program at once: status 0, the usage of
// the connected tablet saved.
TEST_F(Program, SigtermWhileTheDaemonHoldsTheIpadLinkEndsAtOnceWithTheUsageSaved) {
  ASSERT_TRUE(masaustu_->tepsi());
  sahte::Daemon daemon;
  daemon.senaryo([](const sahte::Istek& i) {
    if (i.tur == "Listen") return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
    return sahte::Eylem{{}, sahte::Eylem::Sonra::bekle};
  });
  test::OrtamDegiskeni daemon_yolu(zunta_usb::usbmux::YOL_DEGISKENI, daemon.yol());
  auto ayar = tablet::kucuk_tablet();
  {
    auto t = zunta::eslesme::Taninanlar::yukle(veri_klasoru(ev_) / "taninanlar.json");
    ASSERT_TRUE(t.ekle("Test Tableti", ayar.kimlik->acik()));
  }
  const std::string anahtar = zunta::eslesme::anahtar_metni(ayar.kimlik->acik());
  baslat();
  ASSERT_TRUE(daemon.bekle_ki([&] { return daemon.dinleyici_sayisi() == 1; }, 60s)) << gunluk();
  daemon.bildir(sahte::mesaj(sahte::takildi(5)));
  ASSERT_TRUE(daemon.bekle_ki([&] { return daemon.istek_sayisi("Connect") == 1; }, 60s))
      << gunluk();
  ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
  istemci_ac();
  auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                        std::move(ayar));
  ASSERT_TRUE(t) << gunluk();
  auto cevap = calistir(t->el_sikis());
  ASSERT_TRUE(cevap && cevap->kabul) << (cevap ? cevap->hata.value_or("") : cevap.hata())
                                     << gunluk();
  // The session is running once a frame arrives; the controller takes the
  // tablet as connected from the engine's event just before, on its own task.
  auto kare = calistir(t->kare_al());
  ASSERT_TRUE(kare) << kare.hata() << gunluk();
  std::this_thread::sleep_for(1s);

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 15s);
  ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
  const auto kullanim = dosya_oku(veri_klasoru(ev_) / "kullanim.json");
  EXPECT_NE(kullanim.find(anahtar), std::string::npos) << kullanim << gunluk();
}

// A file on its way in from the tablet when the program is told to quit, its
// writes to the download folder stalling from the second on (the slow disk
// in front of the C library): the program still ends with status 0, the
// partial file is not left under its name, and a line says the file was not
// received. A stall shorter than the quit's bound lets the reception end as
// a failure of its own; one far longer is left behind, and the file goes by
// its path.
TEST_F(Program, DosyaGelirkenCikisYavasDiskteYarimDosyaBirakmaz) {
  ASSERT_TRUE(masaustu_->tepsi());
  const auto kaynak = ev_ / "giden" / "buyuk.bin";
  fs::create_directories(kaynak.parent_path());
  std::ofstream(kaynak).close();
  fs::resize_file(kaynak, 20'000'000);
  const auto indirilenler = ev_ / "Downloads";

  for (const int yavaslik_ms : {200, 30'000}) {
    SCOPED_TRACE("her yazma " + std::to_string(yavaslik_ms) + " ms bekler");
    fs::remove_all(indirilenler);
    fs::remove(ev_ / "marlu-display.log");
    auto ayar = bilinen_tablet();
    {
      const test::OrtamDegiskeni yavas_disk("LD_PRELOAD", MARLU_YAVAS_DISK_YOLU);
      const test::OrtamDegiskeni klasor("MARLU_YAVAS_KLASOR", indirilenler.string());
      const test::OrtamDegiskeni sure("MARLU_YAVAS_MS", std::to_string(yavaslik_ms));
      baslat();
    }
    ASSERT_TRUE(bekle([] { return sunucu_portu_tutuluyor(); })) << gunluk();
    istemci_ac();
    auto t = tablet_bagla(istemci_, {asio::ip::make_address("127.0.0.1"), host::SUNUCU_PORTU},
                          std::move(ayar));
    ASSERT_TRUE(t) << gunluk();
    auto cevap = calistir(t->el_sikis());
    ASSERT_TRUE(cevap && cevap->kabul) << gunluk();

    auto gitti = arkada_gonder(*t, kaynak);
    // The first buffer is on the disk; the next write stalls.
    ASSERT_TRUE(bekle([&] {
      std::error_code ec;
      return fs::file_size(indirilenler / "buyuk.bin", ec) >= zunta::dosya::TAMPON && !ec;
    })) << gunluk();

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const auto durum = bitisi_bekle(pid_, 15s);
    ASSERT_TRUE(durum) << "program bitmedi: " << gunluk();
    pid_ = -1;
    EXPECT_EQ(*durum, 0) << gunluk();
    std::vector<fs::path> kalanlar;
    for (const auto& g : fs::directory_iterator(indirilenler)) kalanlar.push_back(g.path());
    EXPECT_TRUE(kalanlar.empty()) << kalanlar.front() << " kaldı\n" << gunluk();
    EXPECT_NE(gunluk().find("dosya alınamadı: "), std::string::npos) << gunluk();
    ASSERT_EQ(gitti.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(gitti.get()) << "tablete dosyanın kaydedildiği söylendi";
    t.reset();
    istemci_.kapat(0, "bitti");
  }
}

// The clipboard owners a test started; each is killed and reaped at its end.
struct PanoSahipleri {
  std::vector<pid_t> pidler;
  ~PanoSahipleri() {
    for (const pid_t s : pidler) {
      ::kill(s, SIGKILL);
      ::waitpid(s, nullptr, 0);
    }
  }
};

// Another program owns the clipboard and never answers for it (frozen, or
// stopped in a debugger) while a tablet that shares the clipboard is
// connected. The program still puts the tablet's clipboard text on the
// desktop, and SIGTERM ends it, status 0, while it asks such an owner for
// its text.
TEST_F(Program, YanitsizPanoSahibiTabletinMetniniVeCikisiTutmaz) {
  ASSERT_TRUE(masaustu_->tepsi());
  const auto tablet = bagli_tablet();
  ASSERT_TRUE(tablet);
  PanoSahipleri sahipler;
  // Takes the clipboard with a new owner that never answers; the program's
  // watcher notices within its poll and asks that owner for the text.
  const auto yanitsiz_sahip = [&](const std::string& ad) {
    const auto gunluk_yolu = ev_ / (ad + ".log");
    sahipler.pidler.push_back(cocuk_baslat({GTK_YARDIMCI, "pano-yanitsiz"}, gunluk_yolu));
    EXPECT_TRUE(bekle([&] { return dosya_oku(gunluk_yolu) == "hazir\n"; })) << dosya_oku(gunluk_yolu);
    const auto sahip = secimin_sahibi("CLIPBOARD");
    std::this_thread::sleep_for(2 * pano::YOKLAMA_ARALIGI + 500ms);
    return sahip;
  };

  const auto ilk = yanitsiz_sahip("yanitsiz-1");
  ASSERT_NE(ilk, 0u);
  ASSERT_TRUE(calistir(tablet->pano_gonder(mesaj::Pano{mesaj::pano::Metin{"tabletten ğ"}})));
  EXPECT_TRUE(bekle([&] { return secimin_sahibi("CLIPBOARD") != ilk; }, 30s))
      << "tabletin metni masaüstüne yazılmadı\n"
      << gunluk();
  EXPECT_EQ(cikti(std::string(GTK_YARDIMCI) + " metin-oku"), "tabletten ğ");

  ASSERT_NE(yanitsiz_sahip("yanitsiz-2"), 0u);
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto durum = bitisi_bekle(pid_, 15s);
  ASSERT_TRUE(durum) << "program bitmedi\n" << gunluk();
  pid_ = -1;
  EXPECT_EQ(*durum, 0) << gunluk();
}

// A desktop program that answers for the clipboard slowly (a busy editor, a
// program on a slow remote display), each request, refusals included,
// within the read's bound but late. Whichever text targets it offers, and
// for an image too, its content reaches the tablet that shares the
// clipboard: an owner is asked for one text target after another, and each
// answer has its own bound.
TEST_F(Program, YavasPanoSahibininIcerigiTableteUlasir) {
  ASSERT_TRUE(masaustu_->tepsi());
  const auto tablet = bagli_tablet();
  ASSERT_TRUE(tablet);
  // Every clipboard payload the tablet receives, in order.
  struct Gelenler {
    std::mutex kilit;
    std::vector<mesaj::Pano> panolar;
  };
  auto gelen = std::make_shared<Gelenler>();
  asio::co_spawn(
      io_,
      [tablet, gelen]() -> asio::awaitable<void> {
        for (;;) {
          auto p = co_await tablet->pano_al();
          if (!p) co_return;
          std::lock_guard k(gelen->kilit);
          gelen->panolar.push_back(std::move(*p));
        }
      },
      asio::detached);
  const auto geldi = [&](const mesaj::Pano& beklenen) {
    std::lock_guard k(gelen->kilit);
    return std::find(gelen->panolar.begin(), gelen->panolar.end(), beklenen) !=
           gelen->panolar.end();
  };

  const pano::Goruntu resim{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 9, 8, 7, 6}};
  const auto png = pano::png_yap(resim);
  ASSERT_TRUE(png);
  const auto png_yolu = ev_ / "yavas.png";
  std::ofstream(png_yolu, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

  PanoSahipleri sahipler;

  struct Sahip {
    const char* ad;
    std::vector<std::string> arguman;  // the helper's mode and its arguments
    mesaj::Pano beklenen;
  };
  const std::string gtk_hedefleri = "GTK'nın metin hedefleri, 1,5 s geç";
  const std::vector<Sahip> tablo = {
      {"UTF8_STRING ve STRING (xterm, xclip)",
       {"metin-gec", "1000", "xterm gibi yavaş ğ", "UTF8_STRING", "STRING"},
       mesaj::pano::Metin{"xterm gibi yavaş ğ"}},
      {"yalnız STRING",
       {"metin-gec", "1000", "yalniz STRING, geç: çöü", "STRING"},
       mesaj::pano::Metin{"yalniz STRING, geç: çöü"}},
      {"yalnız COMPOUND_TEXT",
       {"metin-gec", "1000", "yalniz COMPOUND_TEXT", "COMPOUND_TEXT"},
       mesaj::pano::Metin{"yalniz COMPOUND_TEXT"}},
      {"text/plain;charset=utf-8 ile (GTK)",
       {"metin-gec", "1500", gtk_hedefleri, "text/plain;charset=utf-8", "UTF8_STRING",
        "COMPOUND_TEXT", "TEXT", "STRING"},
       mesaj::pano::Metin{gtk_hedefleri}},
      {"image/png", {"png-gec", "1000", png_yolu.string()}, mesaj::pano::Gorsel{*png}},
  };
  for (std::size_t i = 0; i < tablo.size(); ++i) {
    const auto& sahip = tablo[i];
    SCOPED_TRACE(sahip.ad);
    const auto gunluk_yolu = ev_ / ("yavas-" + std::to_string(i) + ".log");
    std::vector<std::string> arguman{GTK_YARDIMCI};
    arguman.insert(arguman.end(), sahip.arguman.begin(), sahip.arguman.end());
    sahipler.pidler.push_back(cocuk_baslat(arguman, gunluk_yolu));
    ASSERT_TRUE(bekle([&] { return dosya_oku(gunluk_yolu) == "hazir\n"; }))
        << dosya_oku(gunluk_yolu);
    EXPECT_TRUE(bekle([&] { return geldi(sahip.beklenen); }, 30s))
        << "yavaş sahibin panosu tablete ulaşmadı\n"
        << gunluk();
  }
}

// ---- The shell in this process with the real engine ------------------------------------

// A real application on the GTK layer, set up as the program does it (the
// tray with GtkStatusIcon, the hidden panel, the command and window-event
// handlers), with a controller whose engine runs on this process's
// simulated displays and listens on loopback; the tray host embeds the
// icon. The fixture's run time and client endpoint serve the test tablet.
class Kabuk : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    ::unsetenv("MARLU_EKRAN_YARDIMCI");  // displays are arranged in this process
    ev_ = gecici_klasor("marlu_masaustu_kabuk");
    home_.emplace("HOME", ev_.string());
    masaustu_.emplace(ev_);
    ASSERT_TRUE(masaustu_->tepsi());

    auto ekranlar = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
    katman_ = zunta_mac::katman::benzetim_katmani(ekranlar);
    platform::Sistem s;
    s.ad_komutu = {"printf", "Deneme Bilgisayari"};
    s.ekran = ekranlar;
    s.ag = [] { return std::optional<std::string>(); };
    h_ = host::Host::yeni(std::move(s));

    auto k = kabuk::gtk_katmani();
    ASSERT_TRUE(k) << k.hata();
    app_.emplace(kabuk::Uygulama::kur(*k, 2));
    app_->durum_koy(h_);
    app_->durum_koy(std::make_shared<kabuk::GuncelleyiciKaynagi>());
    app_->komut_isleyici_koy(kabuk::komut_isleyici);
    app_->pencere_olayi_koy(kabuk::pencere_olayi);
    app_->bagla();

    kabuk::kurulum::Ayar a;
    a.argumanlar = std::vector<std::string>{MARLU_DISPLAY_YOLU};
    a.dinleyici = false;
    a.tepsi_kur = [](const kabuk::Uygulama& u) { return kabuk::tepsi_kur(u); };
    a.menu_kur = [](const kabuk::Uygulama& u) { return kabuk::menu_kur(u); };
    a.baslat.sunucu = {asio::ip::make_address("127.0.0.1"), 0};
    a.baslat.kesif = {asio::ip::address_v4::loopback(), 0};
    a.baslat.arka = [this] {
      platform::Arka arka;
      arka.arka = std::make_unique<zunta_mac::arka::MacArkasi>(katman_);
      arka.akis = 1;
      arka.kapasite = platform::MOTOR_KAPASITESI;
      return arka;
    };
    a.baslat.kablo_izle = [](auto, auto) {};
    a.baslat.pano_izle = {};
    a.baslat.pano_yaz = {};
    a.sureler.ilk = 1h;
    a.sureler.donem = 1h;
    const auto s2 = kabuk::kurulum::kur(*app_, std::move(a));
    ASSERT_TRUE(s2) << s2.hata();
    ASSERT_TRUE(bekle([&] { return motor() != nullptr && h_->sunucu_adresi().has_value(); }));
    host_ = motor();
    istemci_ac();
  }

  void TearDown() override {
    if (app_) {
      for (const auto& p : app_->katman().pencereler()) p->kapat();
      bekle([&] { return app_->katman().pencereler().empty(); }, 10s);
    }
    if (h_) {
      h_->kapanirken();
      h_->durdur();
    }
    MotorTesti::TearDown();
    if (h_) {
      // The controller's tasks end on the application's run time first.
      bekle([&] { return h_.use_count() <= 2; }, 5s);
    }
    app_.reset();
    h_.reset();
    masaustu_.reset();
    home_.reset();
    fs::remove_all(ev_);
  }

  std::shared_ptr<zunta::oturum::Host> motor() {
    return h_->oturum.ile([](std::shared_ptr<zunta::oturum::Host>& o) { return o; });
  }
  bool onay_bekliyor() {
    return h_->onay.ile([](std::optional<host::BekleyenOnay>& o) { return o.has_value(); });
  }
  std::vector<std::string> tepsi() { return kabuk::tepsi_ozeti_gtk(*app_); }

  // Waits until the window `etiket` is shown and its page listens to the
  // status record.
  bool hazir(const std::string& etiket) {
    return bekle([&] {
      const auto p = app_->katman().pencere(etiket);
      return p && p->gorunur() && app_->abonelik_sayisi(etiket) > 0;
    });
  }

  fs::path ev_;
  std::optional<test::OrtamDegiskeni> home_;
  std::optional<Masaustu> masaustu_;
  zunta_mac::katman::Katman katman_;
  std::shared_ptr<host::Host> h_;
  std::optional<kabuk::Uygulama> app_;
};

// The tray follows a tablet: pairing through the add-device window (its
// page turns the mode on, the request is approved), the status item names
// the device and its screen, the disconnect item is enabled, the tooltip
// names it; when the tablet leaves, the tray says again that nothing is
// connected.
TEST_F(Kabuk, TepsiDurumuEslesenVeAyrilanTabletiIzler) {
  ASSERT_TRUE(bekle([&] { return !tepsi().empty() && tepsi().front() == "Bağlı cihaz yok (kapalı)"; }));
  EXPECT_EQ(tepsi()[1], "Bağlantıyı Kes (kapalı)");

  // The settings window of the first start makes way for the add-device
  // window.
  if (const auto p = app_->katman().pencere("ayarlar")) p->kapat();
  kabuk::pencere_ac(*app_, "cihaz-ekle");
  ASSERT_TRUE(hazir("cihaz-ekle"));
  ASSERT_TRUE(bekle([&] { return h_->eslesme->load(); }));

  auto ayar = tablet::kucuk_tablet();
  auto t = tablet_bagla(istemci_, *h_->sunucu_adresi(), std::move(ayar));
  ASSERT_TRUE(t);
  auto cevap = std::async(std::launch::async, [&] { return calistir(t->el_sikis()); });
  ASSERT_TRUE(bekle([&] { return onay_bekliyor(); }));
  // The add-device window with the request waiting for an answer.
  const auto ekle = pencereler("Cihaz Ekle");
  ASSERT_EQ(ekle.size(), 1u);
  EXPECT_TRUE(ekran_resmi("cihaz-ekle-onay.png", ekle.front()));
  h_->onay_yanit(true);
  ASSERT_TRUE(bekle([&] { return cevap.wait_for(0s) == std::future_status::ready; }));
  const auto c = cevap.get();
  ASSERT_TRUE(c && c->kabul) << (c ? c->hata.value_or("") : c.hata());

  const auto bagli = [&] {
    const auto s = tepsi();
    return s.size() == 8 && s[0].starts_with("Test Tableti bağlı \u00b7 ") &&
           s[1] == "Bağlantıyı Kes" && s[7] == "Marlu Display: Test Tableti bağlı";
  };
  EXPECT_TRUE(bekle(bagli)) << ::testing::PrintToString(tepsi());
  EXPECT_NE(tepsi()[0].find(" Hz"), std::string::npos) << tepsi()[0];

  ASSERT_TRUE(calistir(t->bitir()));
  EXPECT_TRUE(bekle([&] {
    const auto s = tepsi();
    return s.size() == 8 && s[0] == "Bağlı cihaz yok (kapalı)" &&
           s[1] == "Bağlantıyı Kes (kapalı)" && s[7] == "Marlu Display";
  })) << ::testing::PrintToString(tepsi());
}

// Whether a menu of this process is popped up (WebKit's own context menu
// would be one).
bool menu_acik() {
  bool var = false;
  GList* hepsi = gtk_window_list_toplevels();
  for (GList* i = hepsi; i; i = i->next) {
    auto* w = GTK_WIDGET(i->data);
    GtkWidget* ic = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (gtk_widget_get_mapped(w) && ic && GTK_IS_MENU(ic)) var = true;
  }
  g_list_free(hepsi);
  return var;
}

// Each window as a person sees it, under a window manager: the settings
// window (opened by the first start), the add-device window and the release
// notes, one at a time, each painted by its page. One title area, the
// page's strip (the window manager draws no title bar: its frame's top is
// no taller than a border); a window of fixed size can be moved and closed
// but neither minimised nor maximised; a right click on the page shows no
// browser menu; the window manager's close (Alt+F4) closes a window.
TEST_F(Kabuk, PencerelerinResimleri) {
  ASSERT_TRUE(masaustu_->pencere_yoneticisi());
  struct Durum {
    std::string etiket, baslik;
    bool sabit;
  };
  const std::vector<Durum> durumlar = {{"ayarlar", "Marlu Display", false},
                                       {"cihaz-ekle", "Cihaz Ekle", true},
                                       {"yenilikler", "Yenilikler", true}};
  for (const auto& [etiket, baslik, sabit] : durumlar) {
    SCOPED_TRACE(etiket);
    for (const auto& p : app_->katman().pencereler()) {
      if (p->etiket() != etiket && p->etiket() != "menu") p->kapat();
    }
    kabuk::pencere_ac(*app_, etiket);
    ASSERT_TRUE(hazir(etiket));
    std::optional<XPencere> x;
    ASSERT_TRUE(bekle([&] {
      for (const auto& p : pencereler(baslik)) {
        if (p.gorunur() && p.genislik > 64) x = p;
      }
      return x && !ozellik(x->kimlik, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM).empty();
    }));
    // The page has painted under the header bar before its picture is taken.
    EXPECT_TRUE(bekle([&] {
      GdkPixbuf* r = ekrandan(x->x, x->y + 80, x->genislik, x->yukseklik - 80);
      const bool boyali = r && renk_sayisi(r) >= 16;
      if (r) g_object_unref(r);
      return boyali;
    })) << "sayfa boyanmadı";
    EXPECT_TRUE(ekran_resmi(etiket + ".png", *x)) << *x;

    const auto kenar = ozellik(x->kimlik, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    ASSERT_EQ(kenar.size(), 4u);
    EXPECT_LE(kenar[2], 2u) << "başlık çubuğu: " << kenar[2];
    // What the window manager offers (this one always offers minimising
    // unless a window is a tool window), and what the window asks for
    // (the Motif hints: functions 2 resize, 4 move, 8 minimise, 16
    // maximise, 32 close).
    const auto eylemler = izinli_eylemler(x->kimlik);
    EXPECT_TRUE(eylemler.contains("MOVE")) << ::testing::PrintToString(eylemler);
    EXPECT_TRUE(eylemler.contains("CLOSE")) << ::testing::PrintToString(eylemler);
    for (const char* e : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}) {
      EXPECT_EQ(eylemler.contains(e), !sabit) << e << " " << ::testing::PrintToString(eylemler);
    }
    const auto motif = ozellik(x->kimlik, "_MOTIF_WM_HINTS", AnyPropertyType);
    ASSERT_GE(motif.size(), 2u);
    ASSERT_TRUE(motif[0] & 1) << "işlev ipucu yok";
    EXPECT_EQ((motif[1] & 1) == 0 && (motif[1] & (8 | 16)) == 0, sabit) << motif[1];
    EXPECT_EQ(motif[1] & (4 | 32), 4u | 32u) << motif[1];

    tikla(x->orta_x(), x->orta_y(), 3);
    EXPECT_FALSE(bekle(menu_acik, 1500ms)) << "sağ tıkta bir menü açıldı";
    komut("xdotool key Escape");
  }

  // The window manager's close: the window goes as its own close would.
  const auto p = app_->katman().pencere("yenilikler");
  ASSERT_TRUE(p && p->gorunur());
  ASSERT_TRUE(bekle([&] { return p->odakta(); }));
  komut("xdotool key alt+F4");
  EXPECT_TRUE(bekle([&] { return app_->katman().pencere("yenilikler") == nullptr; }));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<pid_t> xvfb, yol;
  if (!::testing::GTEST_FLAG(list_tests)) {
    ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to start and leave behind
    xvfb = test::xvfb_baslat();
    yol = test::oturum_yolu_baslat();
    if (!xvfb || !yol || !gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "Xvfb ya da oturum yolu başlatılamadı\n");
      return 1;
    }
  }
  const int sonuc = RUN_ALL_TESTS();
  for (const auto& p : {yol, xvfb}) {
    if (!p) continue;
    ::kill(*p, SIGTERM);
    ::waitpid(*p, nullptr, 0);
  }
  return sonuc;
}
