// The tray on GTK: a GtkStatusIcon (the X11 tray protocol) with the tray
// menu, its items' actions and the status the push gives it. The push
// reaches it through `TepsiYuzeyi` in the application state.
#pragma once

#include <string>
#include <vector>

#include "marlu_host/uygulama.hpp"

namespace kabuk {

// Main thread: builds the menu and the icon and stores the tray in the
// application state. Right click: the menu; left click: `sol_tik` when
// given (the menu panel). Fails when the window system refuses the icon.
ortak::Sonuc<void> tepsi_kur(const Uygulama& app, std::function<void(const Uygulama&)> sol_tik = {});

// What the tray shows now (main thread; tests): each menu entry as
// "metin" or "metin (kapalı)", separators as "-", then the tooltip.
std::vector<std::string> tepsi_ozeti_gtk(const Uygulama& app);

}  // namespace kabuk
