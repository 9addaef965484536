// The application start: the controller, the facilities, the shared state,
// the handlers, the configuration context and the window system's loop.
#pragma once

#include <functional>

#include "marlu_kabuk/uygulama.hpp"
#include "marlu_kabuk/yapilandirma.hpp"

namespace kabuk {

// Assembles the configuration context on a thread of its own with an
// 8 MiB stack and waits for it. A thread that cannot start stops the
// program; a failed assembly writes one line and exits with status 101.
yapilandirma::Baglam baglami_kur();

// Turns the process into the application; returns only when the loop ends
// (with its exit code) or the start failed ("Marlu Display başlatılamadı:
// {}" on standard error and a failing status).
int run();

}  // namespace kabuk
