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
// `ustunde` hears true when a drag comes over the view and false once it has
// left it or been dropped (its drop handled), or once its source is gone (a
// source that died sends no leave); a live source's drag is never ended by
// the view, however long it is silent.
// Everything ends with the widget.
void hedef_kur(GtkWidget* gorunum, std::function<bool(const DosyaSurukleme&)> bildir,
               std::function<void(bool)> ustunde = {});

// Ends the drag over `gorunum` (a view made a target by hedef_kur) as if it
// had left: `bildir` hears the leaving when it heard the drag, `ustunde`
// hears false. A drop waiting for its list is left to finish.
void suruklemeyi_bitir(GtkWidget* gorunum);

// Whether a pointer button is held down now, on `w`'s display (asks the X
// server).
bool dugme_basili(GtkWidget* w);

}  // namespace kabuk::surukle_gtk
