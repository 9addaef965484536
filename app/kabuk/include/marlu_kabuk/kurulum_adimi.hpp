// The set-up step: once, on the main thread, when the loop is ready. It
// builds the tray, asks for the permissions, starts the local command
// listener and the hidden menu panel, starts the controller with the status
// push and the add-device window as its callbacks, opens the first window,
// the release notes after a version change, starts the update timer and
// makes the first status push.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "marlu_kabuk/guncelleme_zamanlayici.hpp"
#include "marlu_host/host.hpp"
#include "marlu_kabuk/uygulama.hpp"

namespace kabuk::kurulum {

struct Ayar {
  // The whole command line, the program path included; none: this process's.
  std::optional<std::vector<std::string>> argumanlar;
  // Builds the tray; its error ends the set-up step. Empty: no tray.
  std::function<ortak::Sonuc<void>(const Uygulama&)> tepsi_kur;
  // Builds the hidden menu panel; an error leaves one line and the start
  // goes on. Empty: no panel.
  std::function<ortak::Sonuc<void>(const Uygulama&)> menu_kur;
  // Starts the local command listener (127.0.0.1:7183).
  bool dinleyici = true;
  // The controller's start (ports, back end, watchers).
  host::BaslatAyari baslat;
  // The update timer's first wait and period.
  zamanlayici::Sureler sureler;
};

// The step; fails only when the tray cannot be built.
ortak::Sonuc<bool> kur(const Uygulama& app, Ayar ayar = {});

}  // namespace kabuk::kurulum
