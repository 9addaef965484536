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
// one regular local file are accepted. Everything ends with the widget.
void hedef_kur(GtkWidget* gorunum, std::function<void(const DosyaSurukleme&)> bildir);

}  // namespace kabuk::surukle_gtk
