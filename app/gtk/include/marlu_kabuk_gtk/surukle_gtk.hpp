// Files dropped onto a web view on GTK: the view becomes a drop target for
// local files (text/uri-list) in place of the web engine's own handling.
#pragma once

#include <functional>

#include "marlu_kabuk/pencere.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kabuk::surukle_gtk {

// Makes `gorunum` the drop target of local files. `bildir` receives, on the
// main thread, entering (once the drag's list is read), every move over the
// view, the drop, and leaving without a drop; only drags that carry at least
// one regular local file, and whose entering, move or drop `bildir` answered
// true, are accepted (a refused drop tells the drag's source it failed).
// Every drop is answered once, in the order the drops were made, however
// late its list comes and whatever drags come meanwhile; a drag `bildir`
// heard of ends with its drop or its leaving, also when its drop brought no
// files or its source is gone. `ustunde` hears true when a drag comes over
// the view and false once no drag is over it and no drop waits for its
// list (a drag's source that is gone ends it; a live source's drag is never
// ended by the view, however long it is silent). A drop takes only its own
// drag's files: a list that may come from the next drag's source (asked
// after it began) is never taken; the drop then takes the list its drag
// gave over the view, or is refused.
// The target ends at the widget's "destroy" (see hedefi_kaldir).
void hedef_kur(GtkWidget* gorunum, std::function<bool(const DosyaSurukleme&)> bildir,
               std::function<void(bool)> ustunde = {});

// Ends the target made by hedef_kur at once: the drops still waiting for
// their lists are refused (their sources are told so once the display's
// queue is flushed), its handlers and pending work are removed, and
// neither `bildir` nor `ustunde` is called again. Nothing when `gorunum`
// is no target (any more).
void hedefi_kaldir(GtkWidget* gorunum);

// Ends the drag over `gorunum` (a view made a target by hedef_kur) as if it
// had left: `bildir` hears the leaving when it heard the drag. A drop
// waiting for its list is left to finish (`ustunde` hears false once none
// waits).
void suruklemeyi_bitir(GtkWidget* gorunum);

// Whether a pointer button is held down now, on `w`'s display (asks the X
// server).
bool dugme_basili(GtkWidget* w);

}  // namespace kabuk::surukle_gtk
