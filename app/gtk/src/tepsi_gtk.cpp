// The tray on GTK.
#include "marlu_kabuk_gtk/tepsi_gtk.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <asio/post.hpp>

#include "marlu_host/host.hpp"
#include "marlu_kabuk/komutlar.hpp"
#include "marlu_kabuk/menu_paneli.hpp"
#include "marlu_kabuk/pencereler.hpp"
#include "marlu_kabuk/tepsi.hpp"
#include "marlu_kabuk/tepsi_resmi.hpp"

namespace kabuk {

namespace {

// The template image tinted for the panel: a middle grey reads on light
// and on dark panels alike (this tray has no template images of its own).
GdkPixbuf* resim(bool dolu) {
  const auto r = tepsi_resmi::sablon_boya(tepsi_resmi::ciz(dolu), 0x80, 0x80, 0x80);
  if (r.rgba.size() != std::size_t{r.genislik} * r.yukseklik * 4) return nullptr;
  auto* bayt = g_bytes_new(r.rgba.data(), r.rgba.size());
  auto* p = gdk_pixbuf_new_from_bytes(bayt, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(r.genislik),
                                      static_cast<int>(r.yukseklik),
                                      static_cast<int>(r.genislik * 4));
  g_bytes_unref(bayt);
  return p;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class GtkTepsi final : public TepsiYuzeyi {
 public:
  ~GtkTepsi() override {
    if (simge) {
      g_signal_handlers_disconnect_by_data(simge, this);
      gtk_status_icon_set_visible(simge, FALSE);
      g_object_unref(simge);
    }
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
    // The items' accelerator labels let go of the group while the menu goes.
    if (hizlandiricilar) g_object_unref(hizlandiricilar);
    for (GdkPixbuf* p : resimler) {
      if (p) g_object_unref(p);
    }
    for (GdkPixbuf* p : gosterilen) {
      if (p) g_object_unref(p);
    }
  }

  // The two images drawn for a slot `boyut` pixels high and wide: as large
  // as fits, in their own proportions (the toolkit would squash a wider one
  // into the square). False when they cannot be drawn.
  bool boyutla(int boyut) {
    if (boyut <= 0) return false;
    for (std::size_t i = 0; i < resimler.size(); ++i) {
      if (!resimler[i]) return false;
      const int g = gdk_pixbuf_get_width(resimler[i]), y = gdk_pixbuf_get_height(resimler[i]);
      const int yg = std::min(boyut, g * boyut / std::max(1, y));
      const int yy = std::max(1, (y * yg + g / 2) / std::max(1, g));
      GdkPixbuf* yeni = gdk_pixbuf_scale_simple(resimler[i], std::max(1, yg), yy, GDK_INTERP_HYPER);
      if (!yeni) return false;
      if (gosterilen[i]) g_object_unref(gosterilen[i]);
      gosterilen[i] = yeni;
    }
    if (simge) gtk_status_icon_set_from_pixbuf(simge, gosterilen[dolu ? 1 : 0]);
    return true;
  }
  GdkPixbuf* gosterilecek(bool d) const {
    return gosterilen[d ? 1 : 0] ? gosterilen[d ? 1 : 0] : resimler[d ? 1 : 0];
  }

  void uygula(const tepsi::TepsiGorunumu& g) override {
    if (durum) gtk_menu_item_set_label(GTK_MENU_ITEM(durum), g.durum.c_str());
    if (kes) gtk_widget_set_sensitive(kes, g.kes_etkin);
    if (!simge) return;
    if (g.dolu_resim != dolu) {
      dolu = g.dolu_resim;
      gtk_status_icon_set_from_pixbuf(simge, gosterilecek(dolu));
    }
    ipucu = g.ipucu;
  }

  // The tooltip, asked for when the pointer rests on the icon: none while
  // the menu panel or the tray menu is open, which it would cover.
  static gboolean ipucu_sor(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* ipucu_, gpointer v) {
    auto* t = static_cast<GtkTepsi*>(v);
    if ((t->menu && gtk_widget_get_mapped(t->menu)) || (t->panel_acik && t->panel_acik()))
      return FALSE;
    gtk_tooltip_set_text(ipucu_, t->ipucu.c_str());
    return TRUE;
  }

  GtkStatusIcon* simge = nullptr;
  // The two images, drawn once: outline and filled; which one is shown.
  std::array<GdkPixbuf*, 2> resimler{};
  // The same drawn for the tray's slot, once its size is known.
  std::array<GdkPixbuf*, 2> gosterilen{};
  bool dolu = false;
  // The left button's press seen on the icon, and whether it was the
  // second of a double click.
  bool basili = false;
  bool cift = false;
  GtkWidget* menu = nullptr;
  GtkAccelGroup* hizlandiricilar = nullptr;
  GtkWidget* durum = nullptr;
  GtkWidget* kes = nullptr;
  std::string ipucu;
  std::function<bool()> panel_acik;  // the menu panel is shown
  std::function<void(const menu_paneli::SimgeDikdortgeni&)> sol_tik;
  std::function<void(tepsi::MenuEylemi)> eylem;
};

void oge_secildi(GtkMenuItem* oge, gpointer v) {
  const auto* kimlik = static_cast<const char*>(g_object_get_data(G_OBJECT(oge), "kimlik"));
  static_cast<GtkTepsi*>(v)->eylem(tepsi::menu_eylemi(kimlik ? kimlik : ""));
}

// The icon's rectangle in physical pixels (GDK gives logical units) to the
// panel.
void simge_tiklandi(GtkStatusIcon* simge, gpointer v) {
  const auto* t = static_cast<GtkTepsi*>(v);
  GdkRectangle alan{};
  if (!t->sol_tik || !gtk_status_icon_get_geometry(simge, nullptr, &alan, nullptr)) return;
  GdkScreen* ekran = gtk_status_icon_get_screen(simge);
  const double olcek =
      ekran ? gdk_window_get_scale_factor(gdk_screen_get_root_window(ekran)) : 1.0;
  menu_paneli::SimgeDikdortgeni d;
  d.konum = {alan.x * olcek, alan.y * olcek, true};
  d.boyut = {alan.width * olcek, alan.height * olcek, true};
  t->sol_tik(d);
}

menu_paneli::Dugme dugme(guint d) {
  return d == 1 ? menu_paneli::Dugme::Sol
                : d == 2 ? menu_paneli::Dugme::Orta : menu_paneli::Dugme::Sag;
}

// A press only notes what kind of click it starts; the right button's press
// goes on to the toolkit, which pops the menu up.
gboolean simge_basildi(GtkStatusIcon*, GdkEventButton* e, gpointer v) {
  auto* t = static_cast<GtkTepsi*>(v);
  if (e->button != 1) return FALSE;
  t->basili = true;
  t->cift = e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS;
  return TRUE;
}

// The release over the icon that ends a single left click toggles the
// panel, as the click rule says.
gboolean simge_birakildi(GtkStatusIcon* simge, GdkEventButton* e, gpointer v) {
  auto* t = static_cast<GtkTepsi*>(v);
  if (e->button != 1) return FALSE;
  const bool basili = std::exchange(t->basili, false);
  GdkRectangle alan{};
  const bool ustunde = gtk_status_icon_get_geometry(simge, nullptr, &alan, nullptr) &&
                       e->x >= 0 && e->y >= 0 && e->x < alan.width && e->y < alan.height;
  if (!basili || !ustunde) return TRUE;  // pressed elsewhere, or released away
  const auto tur = t->cift ? menu_paneli::TiklamaTuru::CiftTik : menu_paneli::TiklamaTuru::Tik;
  if (menu_paneli::paneli_tetikler(tur, dugme(e->button), menu_paneli::DugmeDurumu::Yukari)) {
    simge_tiklandi(simge, v);
  }
  return TRUE;
}

}  // namespace

ortak::Sonuc<void> tepsi_kur(const Uygulama& app) {
  auto t = std::make_shared<GtkTepsi>();
  t->menu = gtk_menu_new();
  g_object_ref_sink(t->menu);
  GtkAccelGroup* hizlandiricilar = t->hizlandiricilar = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(t->menu), hizlandiricilar);
  for (const auto& o : tepsi::menu_ogeleri()) {
    GtkWidget* w = o.ayirac ? gtk_separator_menu_item_new()
                            : gtk_menu_item_new_with_label(std::string(o.metin).c_str());
    if (!o.ayirac) {
      g_object_set_data_full(G_OBJECT(w), "kimlik", g_strdup(std::string(o.kimlik).c_str()),
                             g_free);
      gtk_widget_set_sensitive(w, o.etkin);
      const auto h = tepsi::gtk_hizlandirici(o.hizlandirici);
      guint tus = 0;
      GdkModifierType kip{};
      if (!h.empty()) gtk_accelerator_parse(h.c_str(), &tus, &kip);
      if (tus != 0) {
        gtk_widget_add_accelerator(w, "activate", hizlandiricilar, tus, kip, GTK_ACCEL_VISIBLE);
      }
      g_signal_connect(w, "activate", G_CALLBACK(oge_secildi), t.get());
      if (o.kimlik == tepsi::DURUM) t->durum = w;
      if (o.kimlik == tepsi::KES) t->kes = w;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), w);
  }
  gtk_widget_show_all(t->menu);

  t->resimler = {resim(false), resim(true)};
  if (!t->resimler[0] || !t->resimler[1]) return ortak::hata("tepsi resmi çizilemedi");
  t->simge = gtk_status_icon_new_from_pixbuf(t->resimler[0]);
  if (!t->simge) return ortak::hata("tepsi simgesi kurulamadı");
  gtk_status_icon_set_title(t->simge, "Marlu Display");
  t->ipucu = "Marlu Display";
  {
    auto acik = std::make_shared<bool>(false);
    auto sor = app.zayif([acik](const Uygulama& u) {
      const auto p = u.katman().pencere(menu_paneli::ETIKET);
      *acik = p && p->gorunur();
    });
    t->panel_acik = [acik, sor] {
      *acik = false;
      sor();
      return *acik;
    };
  }
  gtk_status_icon_set_has_tooltip(t->simge, TRUE);
  g_signal_connect(t->simge, "query-tooltip", G_CALLBACK(GtkTepsi::ipucu_sor), t.get());

  // Every action holds the application weakly: the tray lives in its state.
  auto ekle = app.zayif([](const Uygulama& u) { pencere_ac(u, "cihaz-ekle"); });
  auto ayarlar = app.zayif([](const Uygulama& u) { pencere_ac(u, "ayarlar"); });
  auto hepsini_kes = app.zayif([](const Uygulama& u) {
    // No push: the controller reports the closed connections itself.
    asio::post(u.calisma(), [h = host(u)] { h->baglantiyi_kes(std::nullopt); });
  });
  auto cik = app.zayif([](const Uygulama& u) { u.cik(0); });
  t->eylem = [ekle, ayarlar, hepsini_kes, cik](tepsi::MenuEylemi e) {
    switch (e) {
      case tepsi::MenuEylemi::CihazEkle:
        return ekle();
      case tepsi::MenuEylemi::Ayarlar:
        return ayarlar();
      case tepsi::MenuEylemi::Kes:
        return hepsini_kes();
      case tepsi::MenuEylemi::Cik:
        return cik();
      case tepsi::MenuEylemi::Yok:
        return;
    }
  };
  {
    // The click's handler holds the application weakly, with the rectangle
    // handed through a shared slot.
    auto kutu = std::make_shared<menu_paneli::SimgeDikdortgeni>();
    auto tikla = app.zayif([kutu](const Uygulama& u) { panel_tikla(u, *kutu); });
    t->sol_tik = [kutu, tikla](const menu_paneli::SimgeDikdortgeni& s) {
      *kutu = s;
      tikla();
    };
  }
  // A click is its release: "activate" comes with the press.
  g_signal_connect(t->simge, "button-press-event", G_CALLBACK(simge_basildi), t.get());
  g_signal_connect(t->simge, "button-release-event", G_CALLBACK(simge_birakildi), t.get());
  g_signal_connect(t->simge, "size-changed",
                   G_CALLBACK(+[](GtkStatusIcon*, gint boyut, gpointer v) -> gboolean {
                     return static_cast<GtkTepsi*>(v)->boyutla(boyut) ? TRUE : FALSE;
                   }),
                   t.get());
  g_signal_connect(t->simge, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer v) {
                     gtk_menu_popup_at_pointer(GTK_MENU(static_cast<GtkTepsi*>(v)->menu), nullptr);
                     // A tooltip shown now goes.
                     gtk_tooltip_trigger_tooltip_query(gdk_display_get_default());
                   }),
                   t.get());
  app.durum_koy(std::static_pointer_cast<TepsiYuzeyi>(t));
  return {};
}

ortak::Sonuc<void> menu_kur(const Uygulama& app) {
  PencereAyari a;
  a.etiket = std::string(menu_paneli::ETIKET);
  a.baslik = std::string(menu_paneli::BASLIK);
  a.genislik = menu_paneli::GENISLIK;
  a.yukseklik = menu_paneli::YUKSEKLIK;
  a.boyutlanir = a.kucultulur = a.buyutulur = false;
  a.gorunur = false;
  a.sayfa_gosterir = false;
  a.odak = false;
  a.ortala = false;
  a.kenarlik = false;
  a.saydam = true;
  a.hep_ustte = true;
  a.golge = true;
  auto p = app.pencere_kur(a);
  if (!p) return p.hatasi();
  return {};
}

void panel_tikla(const Uygulama& app, const menu_paneli::SimgeDikdortgeni& simge) {
  const auto p = app.katman().pencere(menu_paneli::ETIKET);
  const auto karar = menu_paneli::tiklama_karari(p != nullptr, p && p->gorunur(),
                                                 menu_paneli::MENU_KAPANDI.oku(),
                                                 menu_paneli::Saat::now());
  if (karar == menu_paneli::TiklamaKarari::Yok) return;
  if (karar == menu_paneli::TiklamaKarari::Gizle) return p->gizle();
  const auto [g, y] = p->dis_boyut();
  const auto alan_bul = [](double x, double y) -> std::optional<menu_paneli::CalismaAlani> {
    GdkDisplay* ekran = gdk_display_get_default();
    if (!ekran) return std::nullopt;
    for (int i = 0; i < gdk_display_get_n_monitors(ekran); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(ekran, i);
      const int olcek = gdk_monitor_get_scale_factor(m);
      GdkRectangle tum{}, is{};
      gdk_monitor_get_geometry(m, &tum);
      if (x < double(tum.x) * olcek || y < double(tum.y) * olcek ||
          x >= double(tum.x + tum.width) * olcek || y >= double(tum.y + tum.height) * olcek) {
        continue;
      }
      gdk_monitor_get_workarea(m, &is);
      return menu_paneli::CalismaAlani{is.x * olcek, is.y * olcek,
                                       static_cast<std::uint32_t>(std::max(0, is.width * olcek)),
                                       static_cast<std::uint32_t>(std::max(0, is.height * olcek))};
    }
    return std::nullopt;
  };
  const auto konum = menu_paneli::panel_konumu(simge, p->olcek(), menu_paneli::Boyut{double(g), double(y)},
                                               alan_bul);
  p->tasi(konum.x, konum.y);
  p->goster();
  p->odakla();
  // A tooltip of the icon shown now goes (none while the panel is open).
  gtk_tooltip_trigger_tooltip_query(gdk_display_get_default());
  app.olay_yay(menu_paneli::ACILDI_OLAYI, nullptr);
}

std::vector<std::string> tepsi_ozeti_gtk(const Uygulama& app) {
  std::vector<std::string> s;
  const auto t = std::dynamic_pointer_cast<GtkTepsi>(app.durum<TepsiYuzeyi>());
  if (!t) return s;
  GList* ogeler = gtk_container_get_children(GTK_CONTAINER(t->menu));
  for (GList* i = ogeler; i; i = i->next) {
    auto* w = GTK_WIDGET(i->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
      s.emplace_back("-");
      continue;
    }
    std::string m = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    if (!gtk_widget_get_sensitive(w)) m += " (kapalı)";
    s.push_back(std::move(m));
  }
  g_list_free(ogeler);
  s.push_back(t->ipucu);
  return s;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace kabuk
