// The application's windows other than the menu panel: the settings window
// "ayarlar", the release notes "yenilikler" and the add-device window
// "cihaz-ekle", all showing the same packaged page, which picks its view
// by the window's label.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "marlu_kabuk/pencere.hpp"
#include "marlu_kabuk/uygulama.hpp"

namespace kabuk {

// The row of the window table for a label: exact, case-sensitive; a label
// outside the table gets the add-device row.
PencereAyari pencere_ayari(std::string_view etiket);

// Any thread: brings the window forward when it exists (unminimize, show,
// focus); otherwise builds it hidden and, when its page has not shown it
// after `yedek` (1.5 s), shows and focuses it. A failed build leaves one
// line "{} penceresi açılamadı: {}" on standard error.
void pencere_ac(const Uygulama& app, std::string etiket,
                std::chrono::milliseconds yedek = std::chrono::milliseconds(1500));

// Starts the local command listener on 127.0.0.1:7183 for the life of the
// process; every request opens its window through `pencere_ac` on the main
// thread. A port already taken leaves the process without a listener,
// silently.
void komut_dinle(const Uygulama& app);

}  // namespace kabuk
