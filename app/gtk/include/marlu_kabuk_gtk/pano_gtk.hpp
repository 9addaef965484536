// The desktop's clipboard behind the pasteboard seam: GTK's CLIPBOARD
// selection, for text and PNG images.
#pragma once

#include <chrono>
#include <memory>

#include "marlu_host/pano.hpp"

namespace kabuk::pano_gtk {

// How long a call from another thread waits for the main loop, and a read
// for each answer of the clipboard's owner.
inline constexpr std::chrono::milliseconds ANA_BEKLEME{2000};

// The clipboard of the default display; made on the main thread after GTK
// is initialised, while the main loop runs (or will run). Every call may
// come from any thread: reads and writes are carried out on the main thread,
// a call from elsewhere waits for that at most `bekleme` and then fails (a
// write that did not start by then never happens). A read asks the owner
// once for an image, and for text once for each text target until one is
// given (an owner that refuses one target is asked for the next, as GTK
// does); it waits at most `bekleme` for each answer, gives none once an
// answer is that late, and none at once when its stop token is requested.
// The change count rises at every change of the selection's owner; a change
// caused by our own write is counted once, at the write.
std::shared_ptr<pano::GenelPano> gtk_panosu(std::chrono::milliseconds bekleme = ANA_BEKLEME);

}  // namespace kabuk::pano_gtk
