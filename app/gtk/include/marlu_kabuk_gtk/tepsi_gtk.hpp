// The tray on GTK: a GtkStatusIcon (the X11 tray protocol) with the tray
// menu, its items' actions and the status the push gives it. The push
// reaches it through `TepsiYuzeyi` in the application state.
#pragma once

#include <string>
#include <vector>

#include "marlu_kabuk/menu_paneli.hpp"
#include "marlu_kabuk/uygulama.hpp"

namespace kabuk {

// Main thread: builds the menu and the icon and stores the tray in the
// application state. Right click: the menu; left click: the menu panel
// toggled beside the icon (`panel_tikla`). Fails when the window system
// refuses the icon.
ortak::Sonuc<void> tepsi_kur(const Uygulama& app);

// Main thread: builds the hidden menu panel "menu" (borderless,
// transparent, always on top, not focused when built).
ortak::Sonuc<void> menu_kur(const Uygulama& app);

// Main thread: a left click on the icon whose rectangle is `simge`: hides
// the panel when it is visible; otherwise, unless it lost focus a moment
// ago, places it beside the icon, shows and focuses it and sends
// "menu-acildi" to every page.
void panel_tikla(const Uygulama& app, const menu_paneli::SimgeDikdortgeni& simge);

// What the tray shows now (main thread; tests): each menu entry as
// "metin" or "metin (kapalı)", separators as "-", then the tooltip.
std::vector<std::string> tepsi_ozeti_gtk(const Uygulama& app);

}  // namespace kabuk
