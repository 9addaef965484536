// The window layer on GTK 3 and WebKit2GTK 4.1: the event loop on the main
// thread, main-thread posting through the GLib main loop, windows with one
// web view each, the packaged page served from the binary over the scheme
// "marlu" (secure, CORS-enabled, under the page's security policy), and the
// page's calls through a script message handler with reply on each view's
// own content manager, so every call knows its window.
#pragma once

#include <memory>
#include <string>

#include "marlu_kabuk/pencere.hpp"
#include "ortak/sonuc.hpp"

namespace kabuk {

// Opens the display and builds the layer on the calling thread, which
// becomes the main thread. Fails (with the reason) when there is no display.
ortak::Sonuc<std::shared_ptr<PencereKatmani>> gtk_katmani();

}  // namespace kabuk
