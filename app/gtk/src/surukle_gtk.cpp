// The web view as a drop target for local files. The engine's own drop
// handling never runs: the view's drop site is replaced by one for
// text/uri-list, and the handlers below stop each drag signal before the
// view's class handler.
#include "marlu_kabuk_gtk/surukle_gtk.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "marlu_kabuk/surukleme.hpp"

// Xlib last: its macros would clash with the headers above (and, in a
// unity build, with the sources after this one).
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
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

// A drag whose source is gone (killed, crashed) sends neither a leave nor a
// drop: while a drag is over the view its source is looked for every
// BEKCI_MS, and the drag is over once the source is gone. Silence ends
// nothing: a source sends nothing while the pointer rests, and a busy one
// drops seconds after the button's release. A drop waiting for its list
// is not looked at: the list's answer, or its failure, ends it.
constexpr guint BEKCI_MS = 250;

// Whether the drag's source is still there. On X11 the server destroys the
// windows of a client that is gone, the drag's source window among them;
// elsewhere the display server itself ends the drag of a source that is
// gone (a leave), so the source counts as there.
bool kaynak_var(GdkDragContext* c) {
  GdkWindow* k = c ? gdk_drag_context_get_source_window(c) : nullptr;
  if (!k) return true;
#ifdef GDK_WINDOWING_X11
  GdkDisplay* ekran = gdk_window_get_display(k);
  if (GDK_IS_X11_DISPLAY(ekran)) {
    XWindowAttributes ozellik;
    gdk_x11_display_error_trap_push(ekran);
    const int var = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(ekran), GDK_WINDOW_XID(k), &ozellik);
    return gdk_x11_display_error_trap_pop(ekran) == 0 && var != 0;
  }
#endif
  return true;
}

// One view's drag in progress.
struct Hedef {
  std::function<bool(const DosyaSurukleme&)> bildir;
  std::function<void(bool)> ustunde;    // a drag is over the view, or not any more
  GdkDragContext* surukleme = nullptr;  // the drag the list was asked for (not owned)
  bool liste_istendi = false;
  bool liste_var = false;  // the list has arrived
  bool birakiliyor = false;
  bool kabul = false;  // the last report was answered true
  std::vector<std::string> yollar;
  double x = 0, y = 0;          // the last position, physical pixels
  guint cikis_kaynagi = 0;      // the pending "left" report
  guint bekci = 0;              // the look for a source that is gone

  void konum(GtkWidget* w, int lx, int ly) {
    const int o = gtk_widget_get_scale_factor(w);
    x = static_cast<double>(lx) * o;
    y = static_cast<double>(ly) * o;
  }
  // Reports the drag; whether the files are taken.
  bool bildir_(DosyaSurukleme::Tur tur) {
    DosyaSurukleme s;
    s.tur = tur;
    if (tur != DosyaSurukleme::Tur::Cik) s.yollar = yollar;
    s.x = x;
    s.y = y;
    return bildir && bildir(s);
  }
  // A drag came over the view.
  void geldi(GdkDragContext* c) {
    surukleme = c;
    if (!bekci) bekci = g_timeout_add(BEKCI_MS, bekle_, this);
    if (ustunde) ustunde(true);
  }
  // The drag is over once its source is gone (see BEKCI_MS).
  static gboolean bekle_(gpointer v) {
    auto* h = static_cast<Hedef*>(v);
    if (h->birakiliyor || kaynak_var(h->surukleme)) return G_SOURCE_CONTINUE;
    h->bekci = 0;
    h->cikisi_iptal();
    h->bitir(true);
    return G_SOURCE_REMOVE;
  }
  // Forgets the drag; reports the leaving when the page was told of it.
  void bitir(bool cikis) {
    const bool vardi = surukleme != nullptr;
    if (cikis && liste_var && !yollar.empty()) bildir_(DosyaSurukleme::Tur::Cik);
    surukleme = nullptr;
    if (bekci) g_source_remove(bekci);
    bekci = 0;
    liste_istendi = liste_var = birakiliyor = kabul = false;
    yollar.clear();
    if (vardi && ustunde) ustunde(false);
  }
  void cikisi_iptal() {
    if (cikis_kaynagi) g_source_remove(cikis_kaynagi);
    cikis_kaynagi = 0;
  }
};

std::vector<std::string> yollari_oku(GtkSelectionData* veri) {
  const gint n = gtk_selection_data_get_length(veri);
  const guchar* b = gtk_selection_data_get_data(veri);
  if (n <= 0 || !b) return {};
  return surukleme::yerel_dosyalar(
      std::string_view(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n)));
}

gboolean uzerinde(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  h->cikisi_iptal();
  if (h->surukleme != c) {
    // A new drag (or the same one back after leaving): its list first.
    h->bitir(false);
    h->geldi(c);
  }
  h->konum(w, x, y);
  if (!h->liste_istendi) {
    h->liste_istendi = true;
    gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), zaman);
  } else if (h->liste_var && !h->yollar.empty()) {
    h->kabul = h->bildir_(DosyaSurukleme::Tur::Ustunde);
  }
  gdk_drag_status(
      c, h->liste_var && !h->yollar.empty() && h->kabul ? GDK_ACTION_COPY : GdkDragAction(0),
      zaman);
  return TRUE;
}

gboolean birakildi(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  // GTK reports a leave right before the drop: that was no leaving.
  h->cikisi_iptal();
  if (h->surukleme != c) {
    h->bitir(false);
    h->geldi(c);
  }
  h->konum(w, x, y);
  h->birakiliyor = true;
  gtk_drag_get_data(w, c, gdk_atom_intern_static_string("text/uri-list"), zaman);
  return TRUE;
}

void ayrildi(GtkWidget* w, GdkDragContext*, guint, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  g_signal_stop_emission_by_name(w, "drag-leave");
  h->cikisi_iptal();
  // Reported from the loop, so that a drop that follows at once cancels it.
  h->cikis_kaynagi = g_idle_add(
      [](gpointer v) -> gboolean {
        auto* h = static_cast<Hedef*>(v);
        h->cikis_kaynagi = 0;
        h->bitir(true);
        return G_SOURCE_REMOVE;
      },
      h);
}

void veri_geldi(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* veri, guint,
                guint zaman, gpointer v) {
  auto* h = static_cast<Hedef*>(v);
  g_signal_stop_emission_by_name(w, "drag-data-received");
  if (h->surukleme != c) return;  // an answer for a drag that is over
  auto yollar = yollari_oku(veri);
  if (h->birakiliyor) {
    h->yollar = std::move(yollar);
    bool alindi = false;
    if (!h->yollar.empty()) {
      h->liste_var = true;
      alindi = h->bildir_(DosyaSurukleme::Tur::Birak);
    }
    // A refused drop: the source learns that nothing was copied.
    gtk_drag_finish(c, alindi, FALSE, zaman);
    h->bitir(false);
    return;
  }
  h->yollar = std::move(yollar);
  h->liste_var = true;
  h->kabul = !h->yollar.empty() && h->bildir_(DosyaSurukleme::Tur::Gir);
  gdk_drag_status(c, h->kabul ? GDK_ACTION_COPY : GdkDragAction(0), zaman);
}

}  // namespace

void hedef_kur(GtkWidget* gorunum, std::function<bool(const DosyaSurukleme&)> bildir,
               std::function<void(bool)> ustunde) {
  auto* h = new Hedef;
  h->bildir = std::move(bildir);
  h->ustunde = std::move(ustunde);
  static const GtkTargetEntry hedefler[] = {
      {const_cast<gchar*>("text/uri-list"), 0, URI_LISTESI}};
  gtk_drag_dest_set(gorunum, GtkDestDefaults(0), hedefler, 1, GDK_ACTION_COPY);
  g_signal_connect(gorunum, "drag-motion", G_CALLBACK(uzerinde), h);
  g_signal_connect(gorunum, "drag-drop", G_CALLBACK(birakildi), h);
  g_signal_connect(gorunum, "drag-leave", G_CALLBACK(ayrildi), h);
  g_signal_connect(gorunum, "drag-data-received", G_CALLBACK(veri_geldi), h);
  g_object_set_data_full(G_OBJECT(gorunum), "marlu-birakma-hedefi", h, [](gpointer v) {
    auto* h = static_cast<Hedef*>(v);
    h->cikisi_iptal();
    if (h->bekci) g_source_remove(h->bekci);
    h->bildir = nullptr;
    h->ustunde = nullptr;
    delete h;
  });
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
  auto* h = static_cast<Hedef*>(g_object_get_data(G_OBJECT(gorunum), "marlu-birakma-hedefi"));
  if (!h || h->birakiliyor) return;
  h->cikisi_iptal();
  h->bitir(true);
}

}  // namespace kabuk::surukle_gtk
