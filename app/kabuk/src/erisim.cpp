/*
 * Builds, once, the table that decides which commands a page may call. Its keys take the form
 * "plugin:group|command" and come from the core default set plus six window operations. These
 * commands are allowed only for packaged pages in the listed windows. denetle returns no value
 * when a call is allowed and the "not allowed by ACL" text otherwise. The program's own commands,
 * those without the "plugin:" prefix, need only a packaged page. The table is a function-local
 * static, so it is built on first use, thread-safely, and never changes after that.
 */
#include "marlu_kabuk/erisim.hpp"

#include <algorithm>
#include <map>

namespace kabuk::erisim {

namespace {

// The core default set, group by group: every command its group's default
// permission set allows.
const std::map<std::string, std::vector<std::string>>& varsayilan_kume() {
  static const std::map<std::string, std::vector<std::string>> k = {
      {"app",
       {"bundle_type", "framework_version", "identifier", "name", "register_listener",
        "remove_listener", "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      // The window group's default set: its 28 read-only and internal
      // commands; the six operations below are granted one by one.
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return k;
}

// The window permissions granted beyond the default set.
const std::vector<std::string>& ek_pencere_izinleri() {
  static const std::vector<std::string> k = {"close",     "hide",     "show",
                                             "set_focus", "set_size", "start_dragging"};
  return k;
}

// Each key is "plugin:" + group + "|" + command, for example "plugin:window|title"; the set drops
// duplicates, and kur puts nothing in the forbidden set.
Tablo kur() {
  Tablo t;
  for (const auto& [grup, komutlar] : varsayilan_kume()) {
    for (const auto& k : komutlar) t.izinli.insert("plugin:" + grup + "|" + k);
  }
  for (const auto& k : ek_pencere_izinleri()) t.izinli.insert("plugin:window|" + k);
  // The entry binds the whole allowed set to packaged pages and to the windows of
  // pencere_etiketleri, so an allowed command is still refused in any other window.
  t.giris.baglam = Sayfa::Yerel;
  t.giris.pencereler = pencere_etiketleri();
  return t;
}

}  // namespace

const std::vector<std::string>& pencere_etiketleri() {
  static const std::vector<std::string> e = {"ayarlar", "cihaz-ekle", "menu", "yenilikler"};
  return e;
}

const Tablo& tablo() {
  static const Tablo t = kur();
  return t;
}

// Only the prefix counts: anything starting with "plugin:" goes through the table, even a group
// the table does not know.
bool yerlesik_mi(std::string_view komut) {
  return komut.starts_with("plugin:");
}

bool kabuk_olayi_mi(std::string_view olay) {
  static constexpr std::string_view olaylar[] = {"durum",           "menu-acildi",   "surukle-gir",
                                                 "surukle-ustunde", "surukle-birak", "surukle-cik"};
  return std::find(std::begin(olaylar), std::end(olaylar), olay) != std::end(olaylar);
}

std::string izin_yok(std::string_view komut) {
  return "Command " + std::string(komut) + " not allowed by ACL";
}

std::string bulunamadi(std::string_view komut) {
  return "Command " + std::string(komut) + " not found";
}

std::optional<std::string> denetle(const Tablo& t, std::string_view komut, std::string_view pencere,
                                   Sayfa sayfa) {
  if (!yerlesik_mi(komut)) {
    // No manifest for the program's own commands: any window of a packaged
    // page, no page from elsewhere.
    if (sayfa == Sayfa::Yerel) return std::nullopt;
    return izin_yok(komut);
  }
  const std::string anahtar(komut);
  // The forbidden set is consulted only for a page of the entry's kind; a page of any other kind
  // is refused by the next check anyway.
  if (t.yasak.contains(anahtar) && t.giris.baglam == sayfa) return izin_yok(komut);
  // Example: "plugin:window|close" from a packaged page passes here, while the same command from a
  // page from elsewhere is refused here.
  if (!t.izinli.contains(anahtar) || t.giris.baglam != sayfa) return izin_yok(komut);
  const auto& p = t.giris.pencereler;
  // The window label must match exactly and case-sensitively; the search is linear, so the label
  // order does not matter.
  if (std::find(p.begin(), p.end(), pencere) == p.end()) return izin_yok(komut);
  return std::nullopt;
}

std::optional<std::string> denetle(std::string_view komut, std::string_view pencere, Sayfa sayfa) {
  return denetle(tablo(), komut, pencere, sayfa);
}

}  // namespace kabuk::erisim
