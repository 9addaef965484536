// Which commands a page may call through the bridge, from which window and
// from which kind of page. Built once, with the application, and never
// changed at run time.
//
// Own commands (plain names) are open to every window of the packaged page.
// The window layer's built-in commands, named "plugin:" + group + "|" +
// command, are open only as the grant allows: the four windows "ayarlar",
// "cihaz-ekle", "menu" and "yenilikler", packaged pages only, the core
// default set plus six window operations (close, hide, show, set focus, set
// size, start dragging): 98 commands. A page from anywhere else may call
// nothing.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk::erisim {

// The kind of the calling page.
enum class Sayfa { Yerel, Uzak };

// One resolved entry of the allowed table.
struct Giris {
  Sayfa baglam = Sayfa::Yerel;
  std::vector<std::string> pencereler;  // plain labels, each matching only itself
};

struct Tablo {
  std::set<std::string> izinli;  // command keys
  std::set<std::string> yasak;   // command keys (empty in this program)
  Giris giris;                   // the one entry every allowed key carries
};

// The program's grant, resolved.
const Tablo& tablo();

// The labels the grant names, in order.
const std::vector<std::string>& pencere_etiketleri();

// Whether `komut` is a built-in command key ("plugin:" prefix).
bool yerlesik_mi(std::string_view komut);

// The check of one call: none when it may go on (to the dispatcher for own
// commands, to the built-in command for a plugin key), else the refusal
// "Command {} not allowed by ACL".
std::optional<std::string> denetle(const Tablo& t, std::string_view komut, std::string_view pencere,
                                   Sayfa sayfa);
std::optional<std::string> denetle(std::string_view komut, std::string_view pencere, Sayfa sayfa);

// Whether `olay` is one of the events the shell itself raises: the status
// push ("durum"), the menu panel's opening ("menu-acildi") and the four
// file-drop events ("surukle-gir", "surukle-ustunde", "surukle-birak",
// "surukle-cik"). A page may listen to them but never emit them.
bool kabuk_olayi_mi(std::string_view olay);

// The refusal texts.
std::string izin_yok(std::string_view komut);
std::string bulunamadi(std::string_view komut);

}  // namespace kabuk::erisim
