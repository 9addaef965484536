// What the application does on run-loop and window events: it stays alive
// with no window open, records usage once on the way out, opens the settings
// window when the system asks it to reopen, hides the menu panel when it
// loses focus and ends pairing mode when the add-device window goes. Pure:
// the shell's two handlers carry the answers out on the main thread.
#pragma once

#include <optional>
#include <string_view>

namespace kabuk::olay {

enum class CalismaOlayi {
  Cikis,        // the run loop is about to end
  CikisIstegi,  // an exit was requested (with a code, or without: last window closed)
  Yeniden,      // the system asks the running application to reopen
  Diger,
};

enum class CalismaEylemi {
  Yok,
  Kapanirken,     // host(app).kapanirken(): record the usage of the devices still connected
  CikisiEngelle,  // refuse the exit: keep running in the tray
  AyarlarAc,      // pencere_ac(app, "ayarlar")
};

// `kod` is the exit request's code; none when it carries none.
CalismaEylemi calisma_eylemi(CalismaOlayi olay, std::optional<int> kod = std::nullopt);

enum class PencereOlayi {
  Odak,     // focus gained or lost (`odakta`)
  Yikildi,  // the window was destroyed
  Diger,
};

enum class PencereEylemi {
  Yok,
  PaneliGizle,     // hide "menu" (an error is ignored), then MENU_KAPANDI = now
  EslesmeyiKapat,  // host(app).eslesme(false), then guncelle(app)
};

// `etiket` is the window's label, compared exactly.
PencereEylemi pencere_eylemi(std::string_view etiket, PencereOlayi olay, bool odakta = false);

}  // namespace kabuk::olay
