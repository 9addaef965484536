// A second X client for the desktop tests: a small window that drags local
// files, and a program that sets or reads the CLIPBOARD selection.
//
//   kaynak X Y URI...      a 160×160 window at X,Y whose area drags the URIs
//                          as text/uri-list; prints "hazir" once mapped,
//                          "basladi" when a drag begins, "istendi" each
//                          time a target asks for its list, "kopyalanir"
//                          once a target has said it would take the drop,
//                          and at its end "kabul" or "ret" (whether the
//                          drop was taken), then "bitti"
//   kaynak-durur X Y URI...  the same, but a busy one: asked for a drag's
//                          list a second time (at its drop, the target
//                          having read it once already), it stops itself
//                          (SIGSTOP) and answers once it is let go on
//   kaynak-hemen-durur X Y URI...  the same, but it stops itself the first
//                          time a target asks for a drag's list
//   metin-yaz METIN        owns the clipboard with the text until another
//                          client takes it; prints "hazir"
//   png-yaz DOSYA          the same with the file's bytes as image/png
//   metin-gec MS METIN HEDEF...  a slow owner (a busy program, or one on a
//                          slow remote display): the same as metin-yaz, but
//                          offering the text as the given targets only, and
//                          answering each request for the clipboard, a
//                          refusal included, MS ms late
//   png-gec MS DOSYA       the same as png-yaz, answering MS ms late
//   pano-yanitsiz          owns the clipboard and never answers a request
//                          for it, as a frozen program; prints "hazir"
//   metin-oku              prints the clipboard's text; status 1 when none
//   png-oku DOSYA          writes the clipboard's image/png; status 1 when none
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uriler;
int durdugu = 0;     // the list request it stops at (none: 0)
int istenen = 0;     // the current drag's list requests
guint bakici = 0;    // looks at what the target answers, while a drag lasts
std::string metin;
std::vector<char> png;

void satir(const char* s) {
  std::printf("%s\n", s);
  std::fflush(stdout);
}

int kaynak(int x, int y) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "marlu-surukle-kaynagi");
  gtk_window_set_default_size(GTK_WINDOW(w), 160, 160);
  gtk_window_move(GTK_WINDOW(w), x, y);
  GtkWidget* alan = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(w), alan);
  static const GtkTargetEntry hedef[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(alan, GDK_BUTTON1_MASK, hedef, 1, GDK_ACTION_COPY);
  g_signal_connect(alan, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* s, guint, guint,
                                  gpointer) {
                     satir("istendi");
                     if (++istenen == durdugu) std::raise(SIGSTOP);
                     std::string liste;
                     for (const auto& u : uriler) liste += u + "\r\n";
                     gtk_selection_data_set(s, gdk_atom_intern_static_string("text/uri-list"), 8,
                                            reinterpret_cast<const guchar*>(liste.data()),
                                            static_cast<gint>(liste.size()));
                   }),
                   nullptr);
  g_signal_connect(alan, "drag-begin",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gpointer) {
                     istenen = 0;
                     satir("basladi");
                     bakici = g_timeout_add_full(
                         G_PRIORITY_DEFAULT, 20,
                         [](gpointer v) -> gboolean {
                           auto* c = static_cast<GdkDragContext*>(v);
                           if (gdk_drag_context_get_selected_action(c) != 0) {
                             satir("kopyalanir");
                             bakici = 0;
                             return G_SOURCE_REMOVE;
                           }
                           return G_SOURCE_CONTINUE;
                         },
                         g_object_ref(c), g_object_unref);
                   }),
                   nullptr);
  // A drag with no target that takes it (refused while over it) ends with
  // "drag-failed"; one refused at the drop, as a drop that did not succeed.
  static bool basarisiz = false;
  g_signal_connect(
      alan, "drag-failed",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) -> gboolean {
        basarisiz = true;
        return FALSE;
      }),
      nullptr);
  g_signal_connect(alan, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gpointer) {
                     if (bakici) g_source_remove(bakici);
                     bakici = 0;
                     satir(!basarisiz && gdk_drag_drop_succeeded(c) ? "kabul" : "ret");
                     basarisiz = false;
                     satir("bitti");
                   }),
                   nullptr);
  g_signal_connect(w, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     satir("hazir");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}

// Each request for a selection reaches the owner this late.
void gec_yanitla(int ms) {
  static int gecikme;
  gecikme = ms;
  gdk_event_handler_set(
      [](GdkEvent* olay, gpointer) {
        if (olay->type == GDK_SELECTION_REQUEST) g_usleep(static_cast<gulong>(gecikme) * 1000);
        gtk_main_do_event(olay);
      },
      nullptr, nullptr);
}

// Owns the clipboard with `metin` (or `png`); `hedefler`, when given, are
// the only targets the text is offered as.
int yaz(bool gorsel, const std::vector<std::string>& hedefler = {}) {
  GtkClipboard* p = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* liste = gtk_target_list_new(nullptr, 0);
  if (gorsel) {
    gtk_target_list_add(liste, gdk_atom_intern_static_string("image/png"), 0, 0);
  } else if (!hedefler.empty()) {
    for (const auto& h : hedefler) {
      gtk_target_list_add(liste, gdk_atom_intern(h.c_str(), FALSE), 0, 0);
    }
  } else {
    gtk_target_list_add_text_targets(liste, 0);
  }
  gint n = 0;
  GtkTargetEntry* t = gtk_target_table_new_from_list(liste, &n);
  const gboolean tamam = gtk_clipboard_set_with_data(
      p, t, static_cast<guint>(n),
      [](GtkClipboard*, GtkSelectionData* s, guint, gpointer g) {
        if (g) {
          gtk_selection_data_set(s, gdk_atom_intern_static_string("image/png"), 8,
                                 reinterpret_cast<const guchar*>(png.data()),
                                 static_cast<gint>(png.size()));
        } else {
          gtk_selection_data_set_text(s, metin.data(), static_cast<gint>(metin.size()));
        }
      },
      // Another client took the clipboard: done.
      [](GtkClipboard*, gpointer) { gtk_main_quit(); }, gorsel ? &png : nullptr);
  gtk_target_table_free(t, n);
  if (!tamam) return 2;
  satir("hazir");
  gtk_main();
  return 0;
}

int yanitsiz() {
  GtkClipboard* p = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* liste = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(liste, 0);
  gint n = 0;
  GtkTargetEntry* t = gtk_target_table_new_from_list(liste, &n);
  gtk_target_list_unref(liste);
  const gboolean tamam = gtk_clipboard_set_with_data(
      p, t, static_cast<guint>(n), [](GtkClipboard*, GtkSelectionData*, guint, gpointer) {},
      [](GtkClipboard*, gpointer) {}, nullptr);
  gtk_target_table_free(t, n);
  if (!tamam) return 2;
  gdk_display_flush(gdk_display_get_default());
  satir("hazir");
  // No event is read again: requests for the selection stay unanswered.
  for (;;) pause();
}

int oku(bool gorsel, const char* dosya) {
  GtkClipboard* p = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gorsel) {
    gchar* m = gtk_clipboard_wait_for_text(p);
    if (!m) return 1;
    std::fputs(m, stdout);
    g_free(m);
    return 0;
  }
  GtkSelectionData* v = gtk_clipboard_wait_for_contents(p, gdk_atom_intern_static_string("image/png"));
  if (!v || gtk_selection_data_get_length(v) <= 0) return 1;
  std::ofstream(dosya, std::ios::binary)
      .write(reinterpret_cast<const char*>(gtk_selection_data_get_data(v)),
             gtk_selection_data_get_length(v));
  gtk_selection_data_free(v);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const std::string kip = argv[1];
  if ((kip == "kaynak" || kip == "kaynak-durur" || kip == "kaynak-hemen-durur") && argc >= 4) {
    durdugu = kip == "kaynak-durur" ? 2 : kip == "kaynak-hemen-durur" ? 1 : 0;
    for (int i = 4; i < argc; ++i) uriler.emplace_back(argv[i]);
    return kaynak(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (kip == "metin-yaz" && argc == 3) {
    metin = argv[2];
    return yaz(false);
  }
  if (kip == "png-yaz" && argc == 3) {
    std::ifstream f(argv[2], std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(f), {});
    return yaz(true);
  }
  if (kip == "metin-gec" && argc >= 5) {
    gec_yanitla(std::atoi(argv[2]));
    metin = argv[3];
    return yaz(false, std::vector<std::string>(argv + 4, argv + argc));
  }
  if (kip == "png-gec" && argc == 4) {
    gec_yanitla(std::atoi(argv[2]));
    std::ifstream f(argv[3], std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(f), {});
    return yaz(true);
  }
  if (kip == "pano-yanitsiz") return yanitsiz();
  if (kip == "metin-oku") return oku(false, nullptr);
  if (kip == "png-oku" && argc == 3) return oku(true, argv[2]);
  return 2;
}
