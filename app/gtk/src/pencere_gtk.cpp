#include "marlu_kabuk_gtk/pencere_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "marlu_kabuk/kopru.hpp"
#include "marlu_kabuk_gtk/surukle_gtk.hpp"
#include "marlu_kabuk/yapilandirma.hpp"
#include "ortak/gunluk.hpp"

namespace kabuk {

namespace {

class GtkKatman;

// A fresh nonce for the page shell's inline style.
std::string nonce() {
  static thread_local std::mt19937_64 r{std::random_device{}()};
  static constexpr char harfler[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 22; ++i) s += harfler[r() % (sizeof harfler - 1)];
  return s;
}

// Serves the packaged page: the path looked up in the embedded files, the
// page's policy on every answer.
void sema_istegi(WebKitURISchemeRequest* istek, gpointer) {
  const char* adres = webkit_uri_scheme_request_get_uri(istek);
  const char* yol = webkit_uri_scheme_request_get_path(istek);
  const auto dosya = adres && kopru::sayfa_turu(adres) == erisim::Sayfa::Yerel && yol
                         ? yapilandirma::sayfa_dosyasi(yol)
                         : std::nullopt;
  if (!dosya) {
    GError* h = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "sayfada böyle bir dosya yok: %s",
                            yol ? yol : "");
    webkit_uri_scheme_request_finish_error(istek, h);
    g_error_free(h);
    return;
  }
  GBytes* baytlar;
  if (dosya->yol == "/index.html") {
    std::string metin(reinterpret_cast<const char*>(dosya->icerik.data()), dosya->icerik.size());
    const std::string yer = "__MARLU_STIL_NONCE__";
    for (auto i = metin.find(yer); i != std::string::npos; i = metin.find(yer, i)) {
      const std::string n = nonce();
      metin.replace(i, yer.size(), n);
      i += n.size();
    }
    baytlar = g_bytes_new(metin.data(), metin.size());
  } else {
    baytlar = g_bytes_new_static(dosya->icerik.data(), dosya->icerik.size());
  }
  GInputStream* akis = g_memory_input_stream_new_from_bytes(baytlar);
  WebKitURISchemeResponse* yanit =
      webkit_uri_scheme_response_new(akis, static_cast<gint64>(g_bytes_get_size(baytlar)));
  const std::string tur(dosya->tur);
  webkit_uri_scheme_response_set_content_type(yanit, tur.c_str());
  webkit_uri_scheme_response_set_status(yanit, 200, "OK");
  SoupMessageHeaders* basliklar = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string politika(yapilandirma::GUVENLIK_POLITIKASI);
  soup_message_headers_append(basliklar, "Content-Security-Policy", politika.c_str());
  soup_message_headers_append(basliklar, "Content-Type", tur.c_str());
  soup_message_headers_append(basliklar, "Access-Control-Allow-Origin",
                              std::string(kopru::KOKEN).c_str());
  webkit_uri_scheme_response_set_http_headers(yanit, basliklar);
  webkit_uri_scheme_request_finish_with_response(istek, yanit);
  g_object_unref(yanit);
  g_object_unref(akis);
  g_bytes_unref(baytlar);
}

// ---- The window's frame ------------------------------------------------------------

// What the window allows beside moving and closing.
struct Islevler {
  bool kucult = false, buyut = false, boyutla = false;
  int bitler() const { return (kucult ? 1 : 0) | (buyut ? 2 : 0) | (boyutla ? 4 : 0); }
  static Islevler bitlerden(int b) { return {(b & 1) != 0, (b & 2) != 0, (b & 4) != 0}; }
};

// The strips the pages leave empty at their top for the title-bar buttons of
// a window whose title bar lies over its content: on this desktop the title
// bar is the toolkit's own, above the page, so they shrink to a margin. A
// user style sheet outranks the page's own rules (and its policy does not
// apply to it).
constexpr const char* BASLIK_SERIDI_STILI =
    ".kenar-ust{height:12px!important}.ce-ust{height:0!important}";

// A window whose page draws its own title strip gets one title area, the
// toolkit's: a header bar with the window's title and its buttons (close;
// minimise and maximise only where the window allows them), in place of the
// window manager's title bar. The window manager still moves and closes it
// (its keys and menu); the page's strips still move it too.
void cerceve_kur(GtkWindow* pencere, const std::string& baslik, Islevler izin) {
  GtkWidget* cubuk = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(cubuk), TRUE);
  std::string duzen = ":";
  if (izin.kucult) duzen += "minimize,";
  if (izin.buyut) duzen += "maximize,";
  duzen += "close";
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(cubuk), duzen.c_str());
  gtk_header_bar_set_title(GTK_HEADER_BAR(cubuk), baslik.c_str());
  gtk_widget_show(cubuk);
  gtk_window_set_titlebar(pencere, cubuk);
  // The title follows the window's (the page may change it).
  g_signal_connect(pencere, "notify::title", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer c) {
                     const char* b = gtk_window_get_title(GTK_WINDOW(o));
                     gtk_header_bar_set_title(GTK_HEADER_BAR(c), b ? b : "");
                   }),
                   cubuk);
}

// What the window manager may do with the window: move and close it, and
// only what it allows beside (a window of fixed size is never minimised,
// maximised nor resized).
void islevleri_koy(GtkWidget* w, gpointer bitler) {
  GdkWindow* g = gtk_widget_get_window(w);
  if (!g) return;
  const auto izin = Islevler::bitlerden(GPOINTER_TO_INT(bitler));
  int f = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (izin.kucult) f |= GDK_FUNC_MINIMIZE;
  if (izin.buyut) f |= GDK_FUNC_MAXIMIZE;
  if (izin.boyutla) f |= GDK_FUNC_RESIZE;
  gdk_window_set_functions(g, GdkWMFunction(f));
}

class GtkPencere final : public Pencere, public std::enable_shared_from_this<GtkPencere> {
 public:
  GtkPencere(GtkKatman* katman, std::string etiket) : katman_(katman), etiket_(std::move(etiket)) {}
  GtkKatman* katman() const { return katman_; }

  void kur(const PencereAyari& a, std::string_view adres, WebKitWebContext* baglam);

  std::string etiket() const override { return etiket_; }
  std::string adres() override {
    if (!gorunum_) return {};
    const char* u = webkit_web_view_get_uri(gorunum_);
    return u ? u : "";
  }
  bool var_mi() override { return pencere_ != nullptr; }
  bool gorunur() override { return pencere_ && gorunur_; }
  bool odakta() override { return pencere_ && gtk_window_is_active(pencere_); }
  std::string baslik() override {
    const char* b = pencere_ ? gtk_window_get_title(pencere_) : nullptr;
    return b ? b : "";
  }
  double olcek() override {
    return pencere_ ? gtk_widget_get_scale_factor(GTK_WIDGET(pencere_)) : 1.0;
  }
  std::pair<int, int> dis_boyut() override {
    if (!pencere_) return {0, 0};
    int g = 0, y = 0;
    gtk_window_get_size(pencere_, &g, &y);
    const int o = gtk_widget_get_scale_factor(GTK_WIDGET(pencere_));
    return {g * o, y * o};
  }
  // Before its first showing a window whose page shows it stays mapped, out
  // of sight: the web view then counts as visible, so its page runs its
  // frame callbacks and can show its window itself after its first paint (a
  // withdrawn view gets none). Out of sight is off the screen and, because a
  // window manager keeps part of every window on the screen, an empty
  // shape: nothing of it is drawn and no click lands on it. Once shown, a
  // hidden window is withdrawn: its page neither paints nor animates.
  void goster() override {
    if (!pencere_ || gorunur_) return;
    gorunur_ = true;
    odak_gordu_ = false;
    if (golgede_) {
      golgede_ = false;
      gtk_widget_shape_combine_region(GTK_WIDGET(pencere_), nullptr);
      gtk_widget_input_shape_combine_region(GTK_WIDGET(pencere_), nullptr);
      gtk_window_set_skip_taskbar_hint(pencere_, gorev_cubugunda_ ? FALSE : TRUE);
      gtk_window_set_skip_pager_hint(pencere_, gorev_cubugunda_ ? FALSE : TRUE);
      gtk_window_set_accept_focus(pencere_, TRUE);
    }
    if (!yer_) yer_ = orta_nokta();
    gtk_window_move(pencere_, yer_->first, yer_->second);
    gtk_widget_show(GTK_WIDGET(pencere_));
    katman_olayi(PencereOlayi::Tur::Gosterildi);
  }
  // Reports to the layer's listener (defined below the layer).
  void katman_olayi(PencereOlayi::Tur tur);
  void gizle() override {
    ertelemeyi_birak();
    // A hidden window holds no drag: the one over it, if any, has left (its
    // page hears so).
    if (gorunum_) surukle_gtk::suruklemeyi_bitir(GTK_WIDGET(gorunum_));
    if (!pencere_ || !gorunur_) return;
    int x = 0, y = 0;
    gtk_window_get_position(pencere_, &x, &y);
    yer_ = {x, y};
    gorunur_ = false;
    odak_gordu_ = false;
    gtk_widget_hide(GTK_WIDGET(pencere_));
  }
  // Maps the window out of sight (see above).
  void golgede_esle() {
    gorunur_ = false;
    golgede_ = true;
    cairo_region_t* bos = cairo_region_create();
    gtk_widget_shape_combine_region(GTK_WIDGET(pencere_), bos);
    gtk_widget_input_shape_combine_region(GTK_WIDGET(pencere_), bos);
    cairo_region_destroy(bos);
    gtk_window_set_skip_taskbar_hint(pencere_, TRUE);
    gtk_window_set_skip_pager_hint(pencere_, TRUE);
    gtk_window_set_accept_focus(pencere_, FALSE);
    gtk_window_move(pencere_, -30000, -30000);
    gtk_widget_show(GTK_WIDGET(pencere_));
  }
  // The top-left corner that centres the window on the primary monitor's
  // work area (or where it is, when it should not be centred).
  std::pair<int, int> orta_nokta() {
    int g = 0, y = 0;
    gtk_window_get_size(pencere_, &g, &y);
    if (!ortala_) return {0, 0};
    GdkDisplay* ekran = gtk_widget_get_display(GTK_WIDGET(pencere_));
    GdkMonitor* m = ekran ? gdk_display_get_primary_monitor(ekran) : nullptr;
    if (!m && ekran) m = gdk_display_get_monitor(ekran, 0);
    if (!m) return {0, 0};
    GdkRectangle a{};
    gdk_monitor_get_workarea(m, &a);
    return {a.x + std::max(0, (a.width - g) / 2), a.y + std::max(0, (a.height - y) / 2)};
  }
  void odakla() override {
    if (!pencere_) return;
    gtk_window_present(pencere_);
    if (gorunum_) gtk_widget_grab_focus(GTK_WIDGET(gorunum_));
  }
  void kucultmeyi_kaldir() override {
    if (pencere_) gtk_window_deiconify(pencere_);
  }
  void kapat() override {
    if (pencere_) gtk_widget_destroy(GTK_WIDGET(pencere_));
  }
  void boyutla(double g, double y) override {
    if (!pencere_) return;
    const int gi = static_cast<int>(g + 0.5), yi = static_cast<int>(y + 0.5);
    // A window that is not resizable is held at its default size (its
    // minimum and maximum both): that is the size to change.
    if (!gtk_window_get_resizable(pencere_)) {
      gtk_window_set_default_size(pencere_, gi, yi);
      istenen_ = {gi, yi};
      yeniden_isteme_ = YENIDEN_ISTEME_SINIRI;
    }
    gtk_window_resize(pencere_, gi, yi);
  }
  // A window manager that is still placing a window it has just mapped may
  // answer a resize asked in between with the window's old size, and the
  // toolkit takes that answer. A window of fixed size asks again, a few
  // times, until the manager's answer is the size it asked for.
  void boyut_yanitlandi(const GdkEventConfigure& e) {
    if (!istenen_) return;
    if (e.width == istenen_->first && e.height == istenen_->second) {
      istenen_.reset();
      return;
    }
    if (yeniden_isteme_ == 0 || gtk_window_get_resizable(pencere_)) return;
    --yeniden_isteme_;
    gtk_window_resize(pencere_, istenen_->first, istenen_->second);
  }
  void tasi(int x, int y) override {
    if (!pencere_) return;
    const int o = gtk_widget_get_scale_factor(GTK_WIDGET(pencere_));
    // Kept for the next showing, which moves the window to its place.
    yer_ = {x / o, y / o};
    gtk_window_move(pencere_, x / o, y / o);
  }
  void surukle() override {
    if (!pencere_) return;
    GdkDisplay* ekran = gtk_widget_get_display(GTK_WIDGET(pencere_));
    GdkSeat* koltuk = ekran ? gdk_display_get_default_seat(ekran) : nullptr;
    GdkDevice* imlec = koltuk ? gdk_seat_get_pointer(koltuk) : nullptr;
    if (!imlec) return;
    int x = 0, y = 0;
    gdk_device_get_position(imlec, nullptr, &x, &y);
    gtk_window_begin_move_drag(pencere_, 1, x, y, gtk_get_current_event_time());
  }
  void buyutmeyi_degistir() override {
    if (!pencere_) return;
    if (gtk_window_is_maximized(pencere_)) {
      gtk_window_unmaximize(pencere_);
    } else {
      gtk_window_maximize(pencere_);
    }
  }
  void betik_calistir(std::string betik) override {
    if (gorunum_) {
      webkit_web_view_evaluate_javascript(gorunum_, betik.c_str(),
                                          static_cast<gssize>(betik.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  // ---- A focus loss while the pointer is pressed ----
  // Pressing on another window to start a drag there gives that window the
  // focus at once. The loss is then reported once that press is over: when
  // the button is up and no drag is over this view (a drag that comes over
  // it holds the loss until it leaves or its drop has been answered, or
  // until its source is gone). Both are looked at every DUGME_YOKLAMA_MS
  // meanwhile: no event tells of a release over another client's window.
  static constexpr guint DUGME_YOKLAMA_MS = 50;

  // Whether a pointer button is held down now.
  bool dugme_basili() { return pencere_ && surukle_gtk::dugme_basili(GTK_WIDGET(pencere_)); }
  // The focus went elsewhere: reported now, or deferred while a button is
  // held.
  void odak_kaybedildi();
  // The deferred loss, once the press is over (nothing when the focus came
  // back meanwhile).
  void ertelenen_kaybi_bildir();
  void ertelemeyi_birak() {
    ertelendi_ = false;
    if (yoklama_) g_source_remove(yoklama_);
    yoklama_ = 0;
  }
  // A drag over the view (true), or over no more: dropped or gone. The
  // deferred loss is looked at on the next round, outside the drag's
  // handlers.
  void surukleme_ustunde(bool var) { surukleme_ustunde_ = var; }
  bool ertelendi_ = false;
  bool surukleme_ustunde_ = false;
  guint yoklama_ = 0;

  GtkWindow* pencere_ = nullptr;
  bool gorunur_ = false;
  bool golgede_ = false;          // mapped out of sight, not shown yet
  // Had the focus since it was last shown: only such a window can lose it.
  // A window freshly mapped may see the focus move elsewhere before it ever
  // got it (the window manager still finishing the click that showed it);
  // that is no loss of the user's attention.
  bool odak_gordu_ = false;
  bool gorev_cubugunda_ = true;   // listed in task bars while shown
  bool ortala_ = true;
  std::optional<std::pair<int, int>> yer_;
  // The fixed size last asked for, until the window manager gives it, and
  // how many more times it is asked again.
  static constexpr int YENIDEN_ISTEME_SINIRI = 3;
  std::optional<std::pair<int, int>> istenen_;
  int yeniden_isteme_ = 0;
  WebKitWebView* gorunum_ = nullptr;

 private:
  GtkKatman* katman_;
  std::string etiket_;
};

class GtkKatman final : public PencereKatmani, public std::enable_shared_from_this<GtkKatman> {
 public:
  GtkKatman() : ana_(std::this_thread::get_id()) {
    baglam_ = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(baglam_, std::string(kopru::SEMA).c_str(), sema_istegi,
                                           nullptr, nullptr);
    WebKitSecurityManager* g = webkit_web_context_get_security_manager(baglam_);
    const std::string sema(kopru::SEMA);
    webkit_security_manager_register_uri_scheme_as_secure(g, sema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(g, sema.c_str());
  }
  ~GtkKatman() override {
    secimleri_kapat();
    dinleyici_ = {};
    auto kalanlar = std::move(pencereler_);
    pencereler_.clear();
    for (auto& [e, p] : kalanlar) {
      if (p->pencere_) gtk_widget_destroy(GTK_WIDGET(p->pencere_));
    }
    g_object_unref(baglam_);
  }

  bool ana_is_parcacigina(std::function<void()> is) override {
    auto* kutu = new std::function<void()>(std::move(is));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer v) -> gboolean {
          (*static_cast<std::function<void()>*>(v))();
          return G_SOURCE_REMOVE;
        },
        kutu, [](gpointer v) { delete static_cast<std::function<void()>*>(v); });
    return true;
  }
  bool ana_is_parcaciginda_mi() override { return std::this_thread::get_id() == ana_; }

  void dinleyici_koy(KatmanDinleyicisi d) override { dinleyici_ = std::move(d); }

  ortak::Sonuc<std::shared_ptr<Pencere>> pencere_kur(const PencereAyari& a,
                                                     std::string_view adres) override {
    if (pencereler_.contains(a.etiket)) {
      return ortak::Hata{"bu etiketle bir pencere zaten var: " + a.etiket};
    }
    auto p = std::make_shared<GtkPencere>(this, a.etiket);
    p->kur(a, adres, baglam_);
    if (!p->pencere_) return ortak::Hata{"pencere kurulamadı"};
    pencereler_.emplace(a.etiket, p);
    return std::shared_ptr<Pencere>(p);
  }

  std::shared_ptr<Pencere> pencere(std::string_view etiket) override {
    const auto i = pencereler_.find(std::string(etiket));
    return i == pencereler_.end() ? nullptr : i->second;
  }

  std::vector<std::shared_ptr<Pencere>> pencereler() override {
    std::vector<std::shared_ptr<Pencere>> s;
    for (auto& [e, p] : pencereler_) s.push_back(p);
    return s;
  }

  void dosya_sec(const std::string& baslik, DosyaSecimi sonuc) override {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        baslik.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Seç", "_Vazgeç");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    secimler_.emplace(d, std::move(sonuc));
    g_signal_connect(d, "response", G_CALLBACK(secim_yaniti), this);
    // Shown, not run: a nested loop would hold back every exit until the
    // picker closes.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  }

  // A picker's answer: the chosen paths on "accept", none otherwise.
  static void secim_yaniti(GtkNativeDialog* d, gint yanit, gpointer v) {
    std::optional<std::vector<std::string>> secilen;
    if (yanit == GTK_RESPONSE_ACCEPT) {
      secilen.emplace();
      GSList* liste = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* i = liste; i; i = i->next) {
        secilen->emplace_back(static_cast<const char*>(i->data));
        g_free(i->data);
      }
      g_slist_free(liste);
    }
    static_cast<GtkKatman*>(v)->secimi_bitir(GTK_FILE_CHOOSER_NATIVE(d), std::move(secilen));
  }

  // Ends a picker: it goes away and its answer is given, once.
  void secimi_bitir(GtkFileChooserNative* d, std::optional<std::vector<std::string>> secilen) {
    const auto i = secimler_.find(d);
    if (i == secimler_.end()) return;
    auto sonuc = std::move(i->second);
    secimler_.erase(i);
    g_signal_handlers_disconnect_by_data(d, this);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(d));
    // Taken apart once the event that answered it is over: destroying the
    // picker's window inside its "response" left GTK delivering the rest of
    // that key or click to widgets no longer realized.
    g_idle_add(
        [](gpointer n) -> gboolean {
          gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(n));
          g_object_unref(n);
          return G_SOURCE_REMOVE;
        },
        d);
    if (sonuc) sonuc(std::move(secilen));
  }

  // Every open picker answers none.
  void secimleri_kapat() {
    while (!secimler_.empty()) secimi_bitir(secimler_.begin()->first, std::nullopt);
  }

  int calistir() override {
    // A session that ends (SIGTERM) or Ctrl+C in a terminal asks for the
    // same orderly exit as the tray's quit item: code 0, usage saved.
    const auto sinyal = +[](gpointer v) -> gboolean {
      static_cast<GtkKatman*>(v)->cik(0);
      return G_SOURCE_CONTINUE;
    };
    const guint sonlandir = g_unix_signal_add(SIGTERM, sinyal, this);
    const guint kes = g_unix_signal_add(SIGINT, sinyal, this);
    gtk_main();
    g_source_remove(sonlandir);
    g_source_remove(kes);
    // Drops still waiting for their lists are refused before the program
    // goes, and the refusals leave now: their sources hear them at once,
    // not at their own time-out.
    for (auto& [e, p] : pencereler_) {
      if (p->gorunum_) surukle_gtk::hedefi_kaldir(GTK_WIDGET(p->gorunum_));
    }
    if (GdkDisplay* ekran = gdk_display_get_default()) gdk_display_flush(ekran);
    return kod_;
  }

  void cik(int kod) override {
    kod_ = kod;
    secimleri_kapat();
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // From the window's signals.
  void cagri(GtkPencere* p, std::string metin, std::function<void(std::string)> yanit) {
    if (dinleyici_.cagri) {
      dinleyici_.cagri(p->shared_from_this(), std::move(metin), std::move(yanit));
    } else {
      yanit(kopru::hata(erisim::bulunamadi("?")));
    }
  }
  bool surukleme(GtkPencere* p, const DosyaSurukleme& s) {
    return dinleyici_.dosya_surukleme && dinleyici_.dosya_surukleme(p->shared_from_this(), s);
  }
  void olay(GtkPencere* p, const PencereOlayi& o) {
    auto kendi = p->shared_from_this();
    if (o.tur == PencereOlayi::Tur::YokEdildi) {
      // Nothing of this window may call back into it once it is gone.
      if (p->gorunum_) {
        surukle_gtk::hedefi_kaldir(GTK_WIDGET(p->gorunum_));
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(p->gorunum_), p);
      }
      g_signal_handlers_disconnect_by_data(p->pencere_, p);
      p->pencere_ = nullptr;
      p->gorunum_ = nullptr;
      const auto i = pencereler_.find(p->etiket());
      if (i != pencereler_.end() && i->second.get() == p) pencereler_.erase(i);
    }
    if (dinleyici_.olay) dinleyici_.olay(kendi, o);
  }

 private:
  std::thread::id ana_;
  WebKitWebContext* baglam_ = nullptr;
  KatmanDinleyicisi dinleyici_;
  std::map<std::string, std::shared_ptr<GtkPencere>> pencereler_;
  // The open file pickers and who waits for each one's answer.
  std::map<GtkFileChooserNative*, DosyaSecimi> secimler_;
  int kod_ = 0;
};

// An answer waiting for a page's call: the reply object and the script
// context its value is made in.
struct BekleyenYanit {
  WebKitScriptMessageReply* yanit;
  JSCContext* baglam;
};

gboolean ileti_geldi(WebKitUserContentManager*, JSCValue* deger, WebKitScriptMessageReply* yanit,
                     gpointer v) {
  auto* p = static_cast<GtkPencere*>(v);
  // The relay posts [address of its frame, call text].
  std::string cerceve, metin;
  if (jsc_value_is_array(deger)) {
    const auto oge = [deger](guint i) {
      std::string s;
      JSCValue* d = jsc_value_object_get_property_at_index(deger, i);
      if (d && jsc_value_is_string(d)) {
        char* m = jsc_value_to_string(d);
        s = m ? m : "";
        g_free(m);
      }
      if (d) g_object_unref(d);
      return s;
    };
    cerceve = oge(0);
    metin = oge(1);
  }
  // The answer may come from any thread; the reply is used on the main
  // thread only, exactly once.
  auto bekleyen = std::shared_ptr<BekleyenYanit>(
      new BekleyenYanit{webkit_script_message_reply_ref(yanit),
                        JSC_CONTEXT(g_object_ref(jsc_value_get_context(deger)))},
      [](BekleyenYanit* b) {
        webkit_script_message_reply_unref(b->yanit);
        g_object_unref(b->baglam);
        delete b;
      });
  GtkKatman* katman = p->katman();
  std::weak_ptr<GtkKatman> zayif = katman->shared_from_this();
  auto cevapla = [bekleyen, zayif](std::string cevap) {
    const auto k = zayif.lock();
    if (!k) return;
    k->ana_is_parcacigina([bekleyen, cevap = std::move(cevap)] {
      GBytes* b = g_bytes_new(cevap.data(), cevap.size());
      JSCValue* d = jsc_value_new_string_from_bytes(bekleyen->baglam, b);
      webkit_script_message_reply_return_value(bekleyen->yanit, d);
      g_object_unref(d);
      g_bytes_unref(b);
    });
  };
  // The frame the call was made in must show the packaged page too, not
  // only the view's top frame.
  if (auto red = kopru::cerceve_reddi(cerceve, metin)) {
    cevapla(std::move(*red));
    return TRUE;
  }
  katman->cagri(p, std::move(metin), std::move(cevapla));
  return TRUE;
}

void GtkPencere::katman_olayi(PencereOlayi::Tur tur) {
  katman_->olay(this, {tur, false});
}

void GtkPencere::odak_kaybedildi() {
  if (!surukleme_ustunde_ && !dugme_basili()) {
    ertelemeyi_birak();
    katman_->olay(this, {PencereOlayi::Tur::Odak, false});
    return;
  }
  ertelendi_ = true;
  if (yoklama_) return;
  yoklama_ = g_timeout_add(
      DUGME_YOKLAMA_MS,
      [](gpointer v) -> gboolean {
        auto* p = static_cast<GtkPencere*>(v);
        if (p->surukleme_ustunde_ || p->dugme_basili()) return G_SOURCE_CONTINUE;
        p->yoklama_ = 0;
        p->ertelenen_kaybi_bildir();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkPencere::ertelenen_kaybi_bildir() {
  if (!ertelendi_) return;
  ertelemeyi_birak();
  if (!pencere_ || gtk_window_is_active(pencere_)) return;
  katman_->olay(this, {PencereOlayi::Tur::Odak, false});
}

void GtkPencere::kur(const PencereAyari& a, std::string_view adres, WebKitWebContext* baglam) {
  WebKitUserContentManager* icerik = webkit_user_content_manager_new();
  const std::string betik = kopru::betik(etiket_);
  WebKitUserScript* s =
      webkit_user_script_new(betik.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(icerik, s);
  webkit_user_script_unref(s);
  // The message handler exists only in the bridge's own script world, where
  // the relay is the only script.
  const std::string dunya(kopru::DUNYA);
  const std::string aktarma = kopru::aktarma_betigi();
  s = webkit_user_script_new_for_world(aktarma.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, dunya.c_str(),
                                       nullptr, nullptr);
  webkit_user_content_manager_add_script(icerik, s);
  webkit_user_script_unref(s);
  const std::string ad(kopru::ILETI_ADI);
  webkit_user_content_manager_register_script_message_handler_with_reply(icerik, ad.c_str(),
                                                                         dunya.c_str());
  if (a.kenarlik && a.baslik_gizli) {
    WebKitUserStyleSheet* st = webkit_user_style_sheet_new(
        BASLIK_SERIDI_STILI, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
        nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(icerik, st);
    webkit_user_style_sheet_unref(st);
  }
  const std::string sinyal = "script-message-with-reply-received::" + ad;
  g_signal_connect(icerik, sinyal.c_str(), G_CALLBACK(ileti_geldi), this);

  gorunum_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", baglam, "user-content-manager", icerik,
                   "default-content-security-policy",
                   std::string(yapilandirma::GUVENLIK_POLITIKASI).c_str(), nullptr));
  g_object_unref(icerik);
  WebKitSettings* ayar = webkit_web_view_get_settings(gorunum_);
  webkit_settings_set_enable_developer_extras(ayar, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ayar, FALSE);
  webkit_settings_set_hardware_acceleration_policy(ayar, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Only the packaged page: any other address is refused, in every frame,
  // and no page opens a window of its own.
  g_signal_connect(gorunum_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* karar,
                                  WebKitPolicyDecisionType tur, gpointer) -> gboolean {
                     if (tur == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* gezinme = WEBKIT_NAVIGATION_POLICY_DECISION(karar);
                     WebKitNavigationAction* e =
                         webkit_navigation_policy_decision_get_navigation_action(gezinme);
                     WebKitURIRequest* istek = webkit_navigation_action_get_request(e);
                     const char* u = istek ? webkit_uri_request_get_uri(istek) : nullptr;
                     if (tur == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u &&
                         kopru::sayfa_turu(u) == erisim::Sayfa::Yerel) {
                       webkit_policy_decision_use(karar);
                     } else {
                       webkit_policy_decision_ignore(karar);
                     }
                     return TRUE;
                   }),
                   nullptr);
  surukle_gtk::hedef_kur(
      GTK_WIDGET(gorunum_), [this](const DosyaSurukleme& d) { return katman_->surukleme(this, d); },
      [this](bool var) { surukleme_ustunde(var); });
  g_signal_connect(gorunum_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);

  pencere_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(pencere_, a.baslik.c_str());
  gtk_window_set_default_size(pencere_, static_cast<int>(a.genislik),
                              static_cast<int>(a.yukseklik));
  if (a.en_kucuk) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(a.en_kucuk->first);
    g.min_height = static_cast<int>(a.en_kucuk->second);
    gtk_window_set_geometry_hints(pencere_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(pencere_, a.boyutlanir);
  const Islevler izin{a.kucultulur, a.buyutulur && a.boyutlanir, a.boyutlanir};
  const bool kendi_basligi = a.kenarlik && a.baslik_gizli;
  if (!kendi_basligi) gtk_window_set_decorated(pencere_, a.kenarlik);
  gorev_cubugunda_ = a.kenarlik;
  if (!gorev_cubugunda_) {
    gtk_window_set_skip_taskbar_hint(pencere_, TRUE);
    gtk_window_set_skip_pager_hint(pencere_, TRUE);
  }
  if (a.kenarlik) {
    g_signal_connect_after(pencere_, "realize", G_CALLBACK(islevleri_koy),
                           GINT_TO_POINTER(izin.bitler()));
  }
  gtk_window_set_keep_above(pencere_, a.hep_ustte);
  gtk_window_set_focus_on_map(pencere_, a.odak);
  gtk_window_set_accept_focus(pencere_, TRUE);
  ortala_ = a.ortala;
  if (!a.kucultulur && !a.buyutulur)
    gtk_window_set_type_hint(pencere_, GDK_WINDOW_TYPE_HINT_DIALOG);
  // No menu of the browser's own (back, forward, reload) on a right click.
  g_signal_connect(gorunum_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  if (a.saydam) {
    GdkScreen* ekran = gtk_widget_get_screen(GTK_WIDGET(pencere_));
    if (GdkVisual* v = gdk_screen_get_rgba_visual(ekran))
      gtk_widget_set_visual(GTK_WIDGET(pencere_), v);
    gtk_widget_set_app_paintable(GTK_WIDGET(pencere_), TRUE);
    const GdkRGBA saydam{0, 0, 0, 0};
    webkit_web_view_set_background_color(gorunum_, &saydam);
  }
  const auto& simge = yapilandirma::pencere_simgesi();
  GdkPixbuf* resim = gdk_pixbuf_new_from_data(
      simge.data(), GDK_COLORSPACE_RGB, TRUE, 8, yapilandirma::SIMGE_KENARI,
      yapilandirma::SIMGE_KENARI, yapilandirma::SIMGE_KENARI * 4, nullptr, nullptr);
  gtk_window_set_icon(pencere_, resim);
  g_object_unref(resim);
  if (kendi_basligi) cerceve_kur(pencere_, a.baslik, izin);
  gtk_container_add(GTK_CONTAINER(pencere_), GTK_WIDGET(gorunum_));
  gtk_widget_show(GTK_WIDGET(gorunum_));

  g_signal_connect(pencere_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer v) -> gboolean {
                     auto* p = static_cast<GtkPencere*>(v);
                     p->boyut_yanitlandi(*e);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(pencere_, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer v) -> gboolean {
                     auto* p = static_cast<GtkPencere*>(v);
                     p->ertelemeyi_birak();
                     if (p->gorunur_) p->odak_gordu_ = true;
                     p->katman_->olay(p, {PencereOlayi::Tur::Odak, true});
                     return FALSE;
                   }),
                   this);
  g_signal_connect(pencere_, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer v) -> gboolean {
                     auto* p = static_cast<GtkPencere*>(v);
                     if (!p->odak_gordu_) return FALSE;
                     p->odak_kaybedildi();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(pencere_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer v) {
                     auto* p = static_cast<GtkPencere*>(v);
                     p->ertelemeyi_birak();
                     p->katman_->olay(p, {PencereOlayi::Tur::YokEdildi, false});
                   }),
                   this);

  const std::string a_(adres);
  webkit_web_view_load_uri(gorunum_, a_.c_str());
  if (a.sayfa_gosterir) golgede_esle();
  if (a.gorunur) goster();
}

}  // namespace

ortak::Sonuc<std::shared_ptr<PencereKatmani>> gtk_katmani() {
  GError* h = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &h)) {
    std::string neden = h && h->message ? h->message : "ekran açılamadı";
    if (h) g_error_free(h);
    return ortak::Hata{neden};
  }
  return std::shared_ptr<PencereKatmani>(std::make_shared<GtkKatman>());
}

}  // namespace kabuk
