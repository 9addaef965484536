// The shell's side of the pages: the status push `guncelle` (the record to
// every page as the event "durum", then the tray on the main thread), the
// dispatcher of the page's nineteen commands and the window event handler.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "marlu_host/guncelleme.hpp"
#include "marlu_kabuk/tepsi.hpp"
#include "marlu_kabuk/uygulama.hpp"

namespace kabuk {

// The tray as the push sees it; kept in the application state once the tray
// is built. Called on the main thread only.
class TepsiYuzeyi {
 public:
  virtual ~TepsiYuzeyi() = default;
  virtual void uygula(const tepsi::TepsiGorunumu& g) = 0;
};

// Where the updater comes from: kept in the application state by the start
// (the product's update host), by tests with a scripted one.
struct GuncelleyiciKaynagi {
  guncelleme::GuncelleyiciEdin edin;
};

// A restart into an installed program, asked for by the updater: the loop
// ends with 0, the usage is recorded, then the process becomes `program`.
struct YenidenBaslatma {
  std::mutex kilit;
  std::optional<std::filesystem::path> program;
};

// Any thread: the status push. The event leaves before it returns; the tray
// update runs later on the main thread. Never fails to its caller.
void guncelle(const Uygulama& app);

// The dispatcher: true when `c.komut` is one of the nineteen names (the
// command then runs as a task of the run time and answers the call), false
// otherwise. Never blocks.
bool komut_isleyici(const Uygulama& app, Cagri c);

// The window events: the menu panel hides when it loses focus, the
// add-device window's end turns pairing mode off and pushes.
void pencere_olayi(const Uygulama& app, Pencere& pencere, const PencereOlayi& olay);

}  // namespace kabuk
