// The menu panel beside the tray icon: which tray clicks toggle it, whether
// a click right after the panel lost focus is ignored, and where the panel
// goes (physical pixels, desktop coordinates with y pointing down). Pure
// apart from the one process-wide focus-loss instant; the shell asks the
// window system for the values and moves, shows and hides the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace kabuk::menu_paneli {

// The panel window: label, title and inner size in logical units at
// creation (the page then sets the height to its content). It is created
// hidden, without decorations, transparent, always on top, unfocused, not
// resizable, with a shadow.
inline constexpr std::string_view ETIKET = "menu";
inline constexpr std::string_view BASLIK = "Marlu Display";
inline constexpr int GENISLIK = 380;
inline constexpr int YUKSEKLIK = 560;
// The event each opening sends to every page, without payload.
inline constexpr std::string_view ACILDI_OLAYI = "menu-acildi";

// ---- Which clicks count --------------------------------------------------------

enum class TiklamaTuru { Tik, CiftTik, Giris, Hareket, Cikis };
enum class Dugme { Sol, Sag, Orta };
enum class DugmeDurumu { Yukari, Asagi };

// Only the release of a single left click toggles the panel; a right click
// belongs to the native menu, and presses, double clicks and pointer
// crossings do nothing.
bool paneli_tetikler(TiklamaTuru tur, Dugme dugme, DugmeDurumu durum);

// ---- Focus loss and the click after it -----------------------------------------

using Saat = std::chrono::steady_clock;

// A click that toggles the panel open is ignored this long after the panel
// lost focus: clicking the icon while the panel is open first takes the
// focus away (which hides it), and that same click must not open it again.
inline constexpr std::chrono::milliseconds KAPANIS_ESIGI{300};

// The instant the panel last lost focus and was hidden; empty until the
// first time. Written by the window-event handler, read by the click.
class MenuKapanisi {
 public:
  void kaydet(Saat::time_point an) {
    std::lock_guard k(kilit_);
    an_ = an;
  }
  std::optional<Saat::time_point> oku() const {
    std::lock_guard k(kilit_);
    return an_;
  }

 private:
  mutable std::mutex kilit_;
  std::optional<Saat::time_point> an_;
};

// The process's one instance.
inline MenuKapanisi MENU_KAPANDI;

// True when a click at `simdi` must do nothing because the panel lost focus
// at `kapanis`: less than the threshold ago, or (a clock oddity) later than
// `simdi`.
bool yeni_kapandi(std::optional<Saat::time_point> kapanis, Saat::time_point simdi,
                  std::chrono::milliseconds esik = KAPANIS_ESIGI);

// What a toggling click does.
enum class TiklamaKarari {
  Yok,    // no panel window, or it just lost focus
  Gizle,  // it is visible: hide it
  Ac,     // place it, show it, focus it, send "menu-acildi"
};
// `gorunur` is the window's answer; a failed query counts as not visible.
TiklamaKarari tiklama_karari(bool pencere_var, bool gorunur,
                             std::optional<Saat::time_point> kapanis, Saat::time_point simdi,
                             std::chrono::milliseconds esik = KAPANIS_ESIGI);

// ---- Placement -------------------------------------------------------------------

// A position or a size of the icon's rectangle as the tray gives it: in
// physical pixels, or in logical units (multiplied by the scale factor).
struct Olcu {
  double x = 0, y = 0;
  bool fiziksel = true;
};
struct SimgeDikdortgeni {
  Olcu konum;
  Olcu boyut;
};
// A monitor's work area (without panels and docks), physical pixels.
struct CalismaAlani {
  std::int32_t x = 0, y = 0;
  std::uint32_t genislik = 0, yukseklik = 0;
};
struct Boyut {
  double genislik = 0, yukseklik = 0;
};
struct Konum {
  std::int32_t x = 0, y = 0;
  bool operator==(const Konum&) const = default;
};

// Looks up the work area of the monitor holding a physical point; none when
// no monitor holds it or the lookup fails.
using AlanBulucu = std::function<std::optional<CalismaAlani>(double x, double y)>;

// Where the panel's top-left corner goes. `olcek` is the panel's scale
// factor (none: 1.0), `dis_boyut` its outer size in physical pixels (none:
// 0 x 0). The panel is centred under the icon with a gap of 6 x scale; with
// a work area found for the icon's centre, it goes above the icon when the
// icon's top lies in the lower half of the area, and is clamped into the
// area: a gap free at the left and right edges, none at the top and bottom
// (the left and top edges win when the area is too small). Coordinates are
// rounded half away from zero and held within 32-bit range.
Konum panel_konumu(const SimgeDikdortgeni& simge, std::optional<double> olcek,
                   std::optional<Boyut> dis_boyut, const AlanBulucu& alan_bul);

}  // namespace kabuk::menu_paneli
