// The desktop's clipboard behind the pasteboard seam: GTK's CLIPBOARD
// selection, for text and PNG images.
#pragma once

#include <chrono>
#include <memory>

#include "marlu_host/pano.hpp"

namespace kabuk::pano_gtk {

// How long a call from another thread waits for the main loop.
inline constexpr std::chrono::milliseconds ANA_BEKLEME{2000};

// The clipboard of the default display; made on the main thread after GTK
// is initialised, while the main loop runs (or will run). Every call may
// come from any thread: reads and writes are carried out on the main thread,
// a call from elsewhere waits for that at most `bekleme` and then fails (a
// write that did not start by then never happens; a read waits that long at
// most in all, the clipboard owner's answer included, and gives none once
// its stop token is requested). The change count rises
// at every change of the selection's owner; a change caused by our own
// write is counted once, at the write.
std::shared_ptr<pano::GenelPano> gtk_panosu(std::chrono::milliseconds bekleme = ANA_BEKLEME);

}  // namespace kabuk::pano_gtk
