// The menu panel's click rules and placement.
#include "marlu_kabuk/menu_paneli.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kabuk::menu_paneli {

bool paneli_tetikler(TiklamaTuru tur, Dugme dugme, DugmeDurumu durum) {
  // Only a plain click released with the left button toggles the panel.
  return tur == TiklamaTuru::Tik && dugme == Dugme::Sol && durum == DugmeDurumu::Yukari;
}

bool yeni_kapandi(std::optional<Saat::time_point> kapanis, Saat::time_point simdi,
                  std::chrono::milliseconds esik) {
  if (!kapanis) return false;
  // A close time later than now also counts as recent, so a clock that moved back cannot make the
  // panel reopen at once.
  return *kapanis > simdi || simdi - *kapanis < esik;
}

TiklamaKarari tiklama_karari(bool pencere_var, bool gorunur,
                             std::optional<Saat::time_point> kapanis, Saat::time_point simdi,
                             std::chrono::milliseconds esik) {
  if (!pencere_var) return TiklamaKarari::Yok;
  if (gorunur) return TiklamaKarari::Gizle;
  // A hidden panel whose close is younger than esik stays closed for this click.
  if (yeni_kapandi(kapanis, simdi, esik)) return TiklamaKarari::Yok;
  return TiklamaKarari::Ac;
}

namespace {

// Rounded half away from zero into 32 bits; a value that is not a number
// (a broken size or scale from the window system) gives 0.
std::int32_t yuvarla(double v) {
  if (std::isnan(v)) return 0;
  constexpr double alt = std::numeric_limits<std::int32_t>::min();
  constexpr double ust = std::numeric_limits<std::int32_t>::max();
  // The value is clamped before the cast, because converting an out-of-range double to int32 is
  // undefined.
  return static_cast<std::int32_t>(std::clamp(std::round(v), alt, ust));
}

}  // namespace

Konum panel_konumu(const SimgeDikdortgeni& simge, std::optional<double> olcek,
                   std::optional<Boyut> dis_boyut, const AlanBulucu& alan_bul) {
  const double s = olcek.value_or(1.0);
  // Logical coordinates are multiplied by the scale, while physical ones are kept as they are.
  // Position and size are judged separately.
  const double kx = simge.konum.fiziksel ? 1.0 : s;
  const double kb = simge.boyut.fiziksel ? 1.0 : s;
  const double x = simge.konum.x * kx, y = simge.konum.y * kx;
  const double w = simge.boyut.x * kb, h = simge.boyut.y * kb;
  const Boyut panel = dis_boyut.value_or(Boyut{});
  const double W = panel.genislik, H = panel.yukseklik;

  const double cx = x + w * 0.5, cy = y + h * 0.5;
  // The gap is 6 logical pixels, for example 12 at scale 2.
  const double g = 6.0 * s;
  double X = cx - W * 0.5;
  double Y = y + h + g;

  if (const auto alan = alan_bul ? alan_bul(cx, cy) : std::nullopt) {
    const double ax = alan->x, ay = alan->y;
    const double aw = alan->genislik, ah = alan->yukseklik;
    // An icon in the lower half of the area puts the panel above it. For example, with area y 0,
    // height 1080 and icon y 1050, Y becomes 1050 - H - g.
    if (y > ay + ah * 0.5) Y = y - H - g;
    // max keeps the upper bound at or above the lower one, which clamp requires. With area x 0 and
    // width 100, a panel 200 wide with g 6 gets bound max(-106, 6) = 6, so X is 6.
    X = std::clamp(X, ax + g, std::max(ax + aw - W - g, ax + g));
    Y = std::clamp(Y, ay, std::max(ay + ah - H, ay));
  }
  return {yuvarla(X), yuvarla(Y)};
}

}  // namespace kabuk::menu_paneli
