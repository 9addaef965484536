// The web view as a drop target for local files. The engine's own drop
// handling never runs: the view's drop site is replaced by one for
// text/uri-list, and the handlers below stop each drag signal before the
// view's class handler.
//
// A view knows two kinds of drag at once: the one over it now, and the
// drops made on it whose lists have not come yet (a busy source answers
// late, and the next drag may come meanwhile). Each drop is answered once,
// in the order the drops were made, and the page hears of every drag it
// was told of that it ended: dropped, or gone.
//
// A list is asked of whoever owns the drag selection when the request
// reaches the X server: the drag under way then, which is not the one the
// request was for once this program runs behind the user (a drop handled
// after the next drag began). The owner's changes come in the X event
// stream, in order with the answers (XFixes): an answer that comes after
// another client took the selection is never taken for the drag it was
// asked for.
//
// A list's paths are checked off the main thread: a status query waits as
// long as its file system, and a share whose server is gone never answers.
// Until its check answers, a list counts as not come yet: the drag over the
// view is not taken, and a drop waits (ended as any drop waiting for its
// list is). The answer comes back to the main loop, to the drag that asked
// while it is still known.
//
// The target ends with its view's "destroy" (or hedefi_kaldir): its
// waiting drops are refused, and nothing of it runs afterwards.
#include "marlu_kabuk_gtk/surukle_gtk.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "marlu_kabuk/surukleme.hpp"
#include "ortak/bagimsiz.hpp"

// Xlib last: its macros would clash with the headers above (and, in a
// unity build, with the sources after this one).
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
namespace {
constexpr Window SAHIPSIZ = None;
}
#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Success
#endif

namespace kabuk::surukle_gtk {

namespace {

enum : guint { URI_LISTESI = 1 };

constexpr const char* ANAHTAR = "marlu-birakma-hedefi";

// A GObject held by a reference of ours: what a signal hands over is GTK's,
// freed once GTK is done with it, and a drag outlives the signal that
// brought it.
template <class T>
class Tutulan {
 public:
  explicit Tutulan(T* n = nullptr) : n_(n ? static_cast<T*>(g_object_ref(n)) : nullptr) {}
  Tutulan(const Tutulan&) = delete;
  Tutulan& operator=(const Tutulan&) = delete;
  ~Tutulan() {
    if (n_) g_object_unref(n_);
  }
  T* get() const { return n_; }
  // Holds `n` in place of what it held.
  void koy(T* n) {
    Tutulan yeni(n);
    std::swap(n_, yeni.n_);
  }

 private:
  T* n_ = nullptr;
};

struct Hedef;

// One drag the view knows: over it, or dropped and waiting for its list.
// A drag whose source is gone (killed, crashed) sends neither a leave nor
// a drop, and never answers a drop's list: on X11 the server tells of it,
// destroying the source's window (DestroyNotify on a window watched from
// the drag's start). Elsewhere the display server itself ends the drag of
// a source that is gone (a leave), and there is nothing to watch. Silence
// ends nothing: a source sends nothing while the pointer rests, and a busy
// one drops, or answers its drop, seconds later.
struct Surukleme {
  Surukleme(Hedef* h, GdkDragContext* c);
  Surukleme(const Surukleme&) = delete;
  Surukleme& operator=(const Surukleme&) = delete;
  ~Surukleme() {
    *kendisi = nullptr;
    if (kaynak.get()) gdk_window_remove_filter(kaynak.get(), kaynak_suzgeci, this);
  }

  void konum(GtkWidget* w, int lx, int ly) {
    const int o = gtk_widget_get_scale_factor(w);
    x = static_cast<double>(lx) * o;
    y = static_cast<double>(ly) * o;
  }

  Hedef* hedef;
  // The drag selection's owner when the drag was first seen: its source's
  // (a drag's messages come after its source took the selection, and
  // before the next drag's source takes it).
  const unsigned kusak;
  Tutulan<GdkDragContext> baglam;
  Tutulan<GdkWindow> kaynak;  // its source's window, when watched (a filter on it)
  bool kaynak_gitti = false;
  // Where its lists' checks answer: the drag while it is known, then none
  // (main thread only).
  const std::shared_ptr<Surukleme*> kendisi = std::make_shared<Surukleme*>(this);
  bool liste_istendi = false;
  bool liste_geldi = false;  // the list asked over the view came, its check may still run
  bool liste_var = false;    // that list is in and checked (its own, or none)
  bool birakma_listesi_geldi = false;  // a drop's own list came, its check may still run
  bool kabul = false;       // the last report was answered true
  bool haberli = false;     // the page was told of it (entering, a move)
  bool yanitlandi = false;  // a drop's list came, or cannot come any more
  std::vector<std::string> yollar;  // from its own source only
  double x = 0, y = 0;  // the last position, physical pixels
  guint zaman = 0;      // the drop's time

 private:
  void kaynagi_izle();
  static GdkFilterReturn kaynak_suzgeci(GdkXEvent* olay, GdkEvent*, gpointer v);
};

// One view's drags.
struct Hedef {
  explicit Hedef(GtkWidget* g) : gorunum(g) { secimi_izle(); }
  Hedef(const Hedef&) = delete;
  Hedef& operator=(const Hedef&) = delete;

  GtkWidget* gorunum;
  std::function<bool(const DosyaSurukleme&)> bildir;
  std::function<void(bool)> ustunde;   // a drag is over the view or waits for its list, or not
  std::unique_ptr<Surukleme> ustteki;  // the drag over the view
  std::deque<std::unique_ptr<Surukleme>> birakmalar;  // the drops waiting, in drop order
  bool ustunde_bildirildi = false;
  guint cikis_kaynagi = 0;  // the pending "left" report
  guint temizlik = 0;       // the pending end of drags that can have no more answers
  // How many times a client has taken the drag selection since the view
  // watches it (X11 with XFixes; elsewhere a drag's data is its own).
  unsigned kusak = 0;
  int xfixes_olayi = -1;  // the XFixes event base, when watched
  unsigned long xdnd_secimi = 0;

  ~Hedef() {
    bildir = nullptr;
    ustunde = nullptr;
    cikisi_iptal();
    if (temizlik) g_source_remove(temizlik);
    if (xfixes_olayi >= 0) gdk_window_remove_filter(nullptr, sahiplik_suzgeci, this);
    // The view goes: a drop it cannot take any more is refused, so that
    // its source does not wait for an answer.
    for (auto& b : birakmalar) gtk_drag_finish(b->baglam.get(), FALSE, FALSE, b->zaman);
  }

  // Reports the drag; whether the files are taken.
  bool bildir_(Surukleme& s, DosyaSurukleme::Tur tur) {
    if (tur == DosyaSurukleme::Tur::Gir || tur == DosyaSurukleme::Tur::Ustunde) s.haberli = true;
    DosyaSurukleme d;
    d.tur = tur;
    if (tur != DosyaSurukleme::Tur::Cik) d.yollar = s.yollar;
    d.x = s.x;
    d.y = s.y;
    return bildir && bildir(d);
  }
  // Tells `ustunde` whether any drag is over the view or waits, when that
  // changed.
  void durum() {
    const bool var = ustteki || !birakmalar.empty();
    if (var == ustunde_bildirildi) return;
    ustunde_bildirildi = var;
    if (ustunde) ustunde(var);
  }
  // The drag over the view is `c`; a drag that was over it before has left.
  Surukleme& gelen(GdkDragContext* c) {
    if (ustteki && ustteki->baglam.get() == c) return *ustteki;
    ustteki_bitir();
    ustteki = std::make_unique<Surukleme>(this, c);
    if (ustteki->kaynak_gitti) temizle_planla();
    durum();
    return *ustteki;
  }
  // Forgets the drag over the view as one that left: the page hears so when
  // it was told of it.
  void ustteki_bitir() {
    const auto s = std::move(ustteki);
    if (s && s->haberli) bildir_(*s, DosyaSurukleme::Tur::Cik);
    durum();
  }
  // Answers the drops whose lists are in, oldest first, up to the first
  // still waiting: files are sent in the order they were dropped.
  void birakmalari_bitir() {
    while (!birakmalar.empty() && birakmalar.front()->yanitlandi) {
      const auto b = std::move(birakmalar.front());
      birakmalar.pop_front();
      const bool alindi = !b->yollar.empty() && bildir_(*b, DosyaSurukleme::Tur::Birak);
      // The page's drop zone is the drag's over the view now, when it was
      // told of one; else this drop's, which is over.
      const bool ustteki_haberli = ustteki && ustteki->haberli;
      if (!alindi && b->haberli && !ustteki_haberli) bildir_(*b, DosyaSurukleme::Tur::Cik);
      if (alindi && ustteki_haberli) {
        ustteki->kabul = bildir_(*ustteki, DosyaSurukleme::Tur::Ustunde);
      }
      // A refused drop: the source learns that nothing was copied.
      gtk_drag_finish(b->baglam.get(), alindi, FALSE, b->zaman);
    }
    durum();
  }
  // Ends, from the loop, what can have no more answers: the drag over the
  // view whose source is gone has left; a drop waiting for its list whose
  // source is gone is refused, and one whose source no longer owns the
  // drag selection takes the list its drag gave over the view (refused
  // when there is none).
  void temizle_planla() {
    if (temizlik) return;
    temizlik = g_idle_add(
        [](gpointer v) -> gboolean {
          auto* h = static_cast<Hedef*>(v);
          h->temizlik = 0;
          if (h->ustteki && h->ustteki->kaynak_gitti) {
            h->cikisi_iptal();
            h->ustteki_bitir();
          }
          for (auto& b : h->birakmalar) {
            if (b->yanitlandi) continue;
            if (b->kaynak_gitti) {
              b->yollar.clear();
              b->yanitlandi = true;
            } else if (b->kusak != h->kusak) {
              b->yanitlandi = true;
            }
          }
          h->birakmalari_bitir();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  void cikisi_iptal() {
    if (cikis_kaynagi) g_source_remove(cikis_kaynagi);
    cikis_kaynagi = 0;
  }
  // The regular files of a list `s` got (`birakma`: its drop's own, else
  // the one asked over the view), checked.
  void denetlendi(Surukleme& s, bool birakma, std::vector<std::string> dosyalar, guint zaman) {
    if (birakma) {
      // Ended meanwhile (its source gone, another drag begun), as a drop
      // whose list came late.
      if (s.yanitlandi) return;
      s.yollar = std::move(dosyalar);
      s.yanitlandi = true;
      birakmalari_bitir();
      return;
    }
    if (s.liste_var) return;
    // Dropped meanwhile: what its drag gave over the view, should its drop
    // get no list of its own.
    if (!s.birakma_listesi_geldi) s.yollar = std::move(dosyalar);
    s.liste_var = true;
    if (ustteki.get() != &s) return;
    s.kabul = !s.yollar.empty() && bildir_(s, DosyaSurukleme::Tur::Gir);
    gdk_drag_status(s.baglam.get(), s.kabul ? GDK_ACTION_COPY : GdkDragAction(0), zaman);
  }

 private:
  void secimi_izle();
  static GdkFilterReturn sahiplik_suzgeci(GdkXEvent* olay, GdkEvent*, gpointer v);
};

Surukleme::Surukleme(Hedef* h, GdkDragContext* c) : hedef(h), kusak(h->kusak), baglam(c) {
  kaynagi_izle();
}

void Hedef::secimi_izle() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* ekran = gtk_widget_get_display(gorunum);
  if (!ekran || !GDK_IS_X11_DISPLAY(ekran)) return;
  GdkAtom secim = gdk_atom_intern_static_string("XdndSelection");
  int istek = 0, olay = 0, hata = 0;
  // GDK asks the X server (XFixes) to tell of every new owner of the
  // selection; none without the extension, and the old rule holds.
  if (!gdk_display_request_selection_notification(ekran, secim) ||
      !XQueryExtension(GDK_DISPLAY_XDISPLAY(ekran), "XFIXES", &istek, &olay, &hata)) {
    return;
  }
  xfixes_olayi = olay;
  xdnd_secimi = gdk_x11_atom_to_xatom_for_display(ekran, secim);
  gdk_window_add_filter(nullptr, sahiplik_suzgeci, this);
#endif
}

// Counts the drag selection's new owners. An owner that gives it up, or
// goes, leaves it with none: a request then is refused by the X server
// itself, and nobody else answers it.
GdkFilterReturn Hedef::sahiplik_suzgeci(GdkXEvent* olay, GdkEvent*, gpointer v) {
#ifdef GDK_WINDOWING_X11
  auto* h = static_cast<Hedef*>(v);
  const auto* x = static_cast<const XEvent*>(olay);
  if (x->type != h->xfixes_olayi + XFixesSelectionNotify) return GDK_FILTER_CONTINUE;
  const auto* s = reinterpret_cast<const XFixesSelectionNotifyEvent*>(x);
  if (s->selection != h->xdnd_secimi || s->subtype != XFixesSetSelectionOwnerNotify ||
      s->owner == SAHIPSIZ) {
    return GDK_FILTER_CONTINUE;
  }
  ++h->kusak;
  if (!h->birakmalar.empty()) h->temizle_planla();
#else
  (void)olay;
  (void)v;
#endif
  return GDK_FILTER_CONTINUE;
}

void Surukleme::kaynagi_izle() {
#ifdef GDK_WINDOWING_X11
  // Only another client's window: a drag from this program ends with it.
  GdkWindow* k = gdk_drag_context_get_source_window(baglam.get());
  if (!k || gdk_window_get_window_type(k) != GDK_WINDOW_FOREIGN) return;
  GdkDisplay* ekran = gdk_window_get_display(k);
  if (!GDK_IS_X11_DISPLAY(ekran)) return;
  // Our own mask on the other client's window: its destruction is told to
  // us too. A window already gone fails the request, and counts as gone.
  Display* x = GDK_DISPLAY_XDISPLAY(ekran);
  const Window pencere = GDK_WINDOW_XID(k);
  XWindowAttributes ozellik;
  gdk_x11_display_error_trap_push(ekran);
  const bool var = XGetWindowAttributes(x, pencere, &ozellik) != 0;
  if (var) XSelectInput(x, pencere, ozellik.your_event_mask | StructureNotifyMask);
  if (gdk_x11_display_error_trap_pop(ekran) != 0 || !var) {
    kaynak_gitti = true;
    return;
  }
  kaynak.koy(k);
  gdk_window_add_filter(k, kaynak_suzgeci, this);
#endif
}

GdkFilterReturn Surukleme::kaynak_suzgeci(GdkXEvent* olay, GdkEvent*, gpointer v) {
#ifdef GDK_WINDOWING_X11
  if (static_cast<XEvent*>(olay)->type == DestroyNotify) {
    auto* s = static_cast<Surukleme*>(v);
    s->kaynak_gitti = true;
    s->hedef->temizle_planla();
  }
#else
  (void)olay;
  (void)v;
#endif
  return GDK_FILTER_CONTINUE;
}

// The local paths a list names, read without asking the file system.
std::vector<std::string> yollari_oku(GtkSelectionData* veri) {
  const gint n = gtk_selection_data_get_length(veri);
  const guchar* b = gtk_selection_data_get_data(veri);
  if (n <= 0 || !b) return {};
  return surukleme::yerel_yollar(
      std::string_view(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n)));
}

// A check's answer on its way to the main loop.
struct Denetim {
  std::shared_ptr<Surukleme*> surukleme;
  bool birakma;
  guint zaman;
  std::vector<std::string> dosyalar;
};

// Checks which of `yollar` name regular files on a thread of its own, which
// may wait for good, and hands the answer to `s` on the main loop, while it
// is known. Without a thread no file is taken.
void denetle(Surukleme& s, bool birakma, std::vector<std::string> yollar, guint zaman) {
  const bool basladi = ortak::bagimsiz_baslat(
      [d = std::make_unique<Denetim>(Denetim{s.kendisi, birakma, zaman, {}}),
       yollar = std::move(yollar)]() mutable {
        try {
          d->dosyalar = surukleme::duzenli_dosyalar(yollar);
        } catch (const std::exception&) {
          d->dosyalar.clear();
        }
        // Always through the loop (never run here, even once the loop is
        // over): the drag is the main thread's.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer v) -> gboolean {
              auto* d = static_cast<Denetim*>(v);
              if (Surukleme* s = *d->surukleme) {
                s->hedef->denetlendi(*s, d->birakma, std::move(d->dosyalar), d->zaman);
              }
              return G_SOURCE_REMOVE;
            },
            d.release(), [](gpointer v) { delete static_cast<Denetim*>(v); });
      });
  if (!basladi) s.hedef->denetlendi(s, birakma, {}, zaman);
}

GdkAtom uri_listesi() { return gdk_atom_intern_static_string("text/uri-list"); }

gboolean uzerinde(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  h->cikisi_iptal();
  Surukleme& s = h->gelen(c);
  s.konum(w, x, y);
  if (!s.liste_istendi) {
    // A new drag (or the same one back after leaving): its list first.
    s.liste_istendi = true;
    gtk_drag_get_data(w, c, uri_listesi(), zaman);
  } else if (s.liste_var && !s.yollar.empty()) {
    s.kabul = h->bildir_(s, DosyaSurukleme::Tur::Ustunde);
  }
  gdk_drag_status(
      c, s.liste_var && !s.yollar.empty() && s.kabul ? GDK_ACTION_COPY : GdkDragAction(0), zaman);
  return TRUE;
}

gboolean birakildi(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  // GTK reports a leave right before the drop: that was no leaving.
  h->cikisi_iptal();
  h->gelen(c);
  h->birakmalar.push_back(std::move(h->ustteki));
  Surukleme& b = *h->birakmalar.back();
  b.konum(w, x, y);
  b.zaman = zaman;
  if (b.kusak != h->kusak) {
    // Handled after another drag began: nothing asked now is its own.
    b.yanitlandi = true;
    h->birakmalari_bitir();
    return TRUE;
  }
  // Asked again: what the drop carries is what is sent. The first answer
  // that comes is the drop's.
  gtk_drag_get_data(w, c, uri_listesi(), zaman);
  h->durum();
  return TRUE;
}

void ayrildi(GtkWidget* w, GdkDragContext* c, guint, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  g_signal_stop_emission_by_name(w, "drag-leave");
  if (!h->ustteki || h->ustteki->baglam.get() != c) return;
  h->cikisi_iptal();
  // Reported from the loop, so that a drop that follows at once cancels it.
  h->cikis_kaynagi = g_idle_add(
      [](gpointer v) -> gboolean {
        auto* h = static_cast<Hedef*>(v);
        h->cikis_kaynagi = 0;
        h->ustteki_bitir();
        return G_SOURCE_REMOVE;
      },
      h);
}

void veri_geldi(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* veri, guint,
                guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  g_signal_stop_emission_by_name(w, "drag-data-received");
  // Asked while the drag's source owned the selection, and answered before
  // anyone else took it: the drag's own answer. Else it may be the next
  // drag's, and is not taken.
  const auto kendi = [&](const Surukleme& s) { return s.kusak == h->kusak; };
  for (auto& b : h->birakmalar) {
    if (b->baglam.get() != c || b->yanitlandi || b->birakma_listesi_geldi) continue;
    if (kendi(*b)) {
      b->birakma_listesi_geldi = true;
      denetle(*b, true, yollari_oku(veri), zaman);
      return;
    }
    // Not its own: the drop keeps the list its drag gave over the view.
    b->yanitlandi = true;
    h->birakmalari_bitir();
    return;
  }
  // The list of the drag over the view, asked on its first move (a later
  // answer for a drag that is over, or for an answered drop, is dropped).
  Surukleme* s = h->ustteki.get();
  if (!s || s->baglam.get() != c || s->liste_geldi) return;
  s->liste_geldi = true;
  if (kendi(*s)) {
    denetle(*s, false, yollari_oku(veri), zaman);
  } else {
    h->denetlendi(*s, false, {}, zaman);
  }
}

}  // namespace

void hedef_kur(GtkWidget* gorunum, std::function<bool(const DosyaSurukleme&)> bildir,
               std::function<void(bool)> ustunde) {
  auto* h = new Hedef(gorunum);
  h->bildir = std::move(bildir);
  h->ustunde = std::move(ustunde);
  static const GtkTargetEntry hedefler[] = {
      {const_cast<gchar*>("text/uri-list"), 0, URI_LISTESI}};
  gtk_drag_dest_set(gorunum, GtkDestDefaults(0), hedefler, 1, GDK_ACTION_COPY);
  g_signal_connect(gorunum, "drag-motion", G_CALLBACK(uzerinde), h);
  g_signal_connect(gorunum, "drag-drop", G_CALLBACK(birakildi), h);
  g_signal_connect(gorunum, "drag-leave", G_CALLBACK(ayrildi), h);
  g_signal_connect(gorunum, "drag-data-received", G_CALLBACK(veri_geldi), h);
  // A destroyed view may live on for a while (GTK holds it while a list is
  // asked for): its target does not.
  g_signal_connect(gorunum, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) { hedefi_kaldir(w); }),
                   h);
  g_object_set_data_full(G_OBJECT(gorunum), ANAHTAR, h,
                         [](gpointer v) { delete static_cast<Hedef*>(v); });
}

void hedefi_kaldir(GtkWidget* gorunum) {
  auto* h = static_cast<Hedef*>(g_object_get_data(G_OBJECT(gorunum), ANAHTAR));
  if (!h) return;
  g_signal_handlers_disconnect_by_data(gorunum, h);
  g_object_set_data(G_OBJECT(gorunum), ANAHTAR, nullptr);  // deletes it
}

bool dugme_basili(GtkWidget* w) {
  GdkDisplay* ekran = gtk_widget_get_display(w);
  GdkSeat* koltuk = ekran ? gdk_display_get_default_seat(ekran) : nullptr;
  GdkDevice* imlec = koltuk ? gdk_seat_get_pointer(koltuk) : nullptr;
  GdkWindow* kok =
      ekran ? gdk_screen_get_root_window(gdk_display_get_default_screen(ekran)) : nullptr;
  if (!imlec || !kok) return false;
  GdkModifierType durum{};
  gdk_device_get_state(imlec, kok, nullptr, &durum);
  return (durum & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                   GDK_BUTTON5_MASK)) != 0;
}

void suruklemeyi_bitir(GtkWidget* gorunum) {
  auto* h = static_cast<Hedef*>(g_object_get_data(G_OBJECT(gorunum), ANAHTAR));
  if (!h) return;
  h->cikisi_iptal();
  h->ustteki_bitir();
}

}  // namespace kabuk::surukle_gtk
