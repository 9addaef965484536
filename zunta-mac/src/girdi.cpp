// Input injection.
#include "zunta-mac/girdi.hpp"

#include <algorithm>
#include <cmath>

namespace zunta_mac::girdi {

namespace m = zunta::mesaj;
namespace tur = katman::olay_turu;
namespace bayrak = katman::bayrak;
using namespace std::chrono_literals;

namespace {

// Marks a scan code with no key code in either table.
constexpr std::uint16_t YOK = 0xFFFF;

// Scan code (set 1) to macOS key code, plain and extended (E0) forms.
struct TusTablosu {
  // Indexed directly by scan code, 0x00 to 0x5C; mac_tus_kodu refuses anything beyond.
  std::array<std::uint16_t, 0x5D> duz{};
  std::array<std::uint16_t, 0x5D> genis{};

  // constexpr, so TABLO is built at compile time. sira writes its codes into consecutive plain
  // entries starting at ilk.
  constexpr TusTablosu() {
    duz.fill(YOK);
    genis.fill(YOK);
    auto sira = [this](std::uint16_t ilk, std::initializer_list<std::uint16_t> kodlar) {
      for (auto k : kodlar) duz[ilk++] = k;
    };
    sira(0x01, {53, 18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24, 51, 48});  // Esc 1..= Bksp Tab
    sira(0x10, {12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 36, 55});      // Q..] Enter Ctrl
    sira(0x1E, {0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39, 50, 56, 42});            // A..' ` LShift \ .
    sira(0x2C, {6, 7, 8, 9, 11, 45, 46, 43, 47, 44, 60, 67, 58, 49, 57});      // Z../ RShift * Alt
    sira(0x3B, {122, 120, 99, 118, 96, 97, 98, 100, 101, 109});                // F1..F10
    sira(0x47, {89, 91, 92, 78, 86, 87, 88, 69, 83, 84, 85, 82, 65});          // keypad
    sira(0x56, {10, 103, 111});                                                // ISO, F11, F12
    genis[0x01] = 53;
    genis[0x1C] = 76;   // keypad Enter
    genis[0x1D] = 54;   // right Command
    genis[0x35] = 75;   // keypad /
    genis[0x38] = 61;   // right Option
    genis[0x45] = 71;   // Num Lock as keypad Clear
    genis[0x47] = 115;  // Home
    genis[0x48] = 126;  // Up
    genis[0x49] = 116;  // Page Up
    genis[0x4B] = 123;  // Left
    genis[0x4D] = 124;  // Right
    genis[0x4F] = 119;  // End
    genis[0x50] = 125;  // Down
    genis[0x51] = 121;  // Page Down
    genis[0x52] = 114;  // Help, for Insert
    genis[0x53] = 117;  // Forward Delete
    genis[0x5B] = 59;   // Windows keys as Control
    genis[0x5C] = 59;
  }
};

constexpr TusTablosu TABLO;

// The modifier flag a key code carries; 0 for other keys.
std::uint64_t tus_bayragi(std::uint16_t kod) {
  // Both codes of each pair set the same flag, so releasing either key clears it in bayraklar_
  // even while the other is still held.
  switch (kod) {
    case 56:
    case 60:
      return bayrak::SHIFT;
    case 58:
    case 61:
      return bayrak::OPTION;
    case 59:
    case 62:
      return bayrak::CONTROL;
    case 54:
    case 55:
      return bayrak::COMMAND;
    default:
      return 0;
  }
}

// Rectangles are half-open. With x 0 and width 1920, 1919.5 is inside but 1920 is not.
bool icinde(const Dikdortgen& r, double x, double y) {
  return r.x <= x && x < r.x + r.genislik && r.y <= y && y < r.y + r.yukseklik;
}

bool birinde(std::span<const Dikdortgen> alanlar, double x, double y) {
  return std::any_of(alanlar.begin(), alanlar.end(),
                     [&](const Dikdortgen& r) { return icinde(r, x, y); });
}

// Falls back to the first area when none contains the point, so the span must not be empty;
// sinirla returns early in that case.
const Dikdortgen& iceren(std::span<const Dikdortgen> alanlar, double x, double y) {
  for (const auto& r : alanlar) {
    if (icinde(r, x, y)) return r;
  }
  return alanlar.front();
}

// v limited to [alt, ust]; `alt` wins when the range is empty.
double sinir(double v, double alt, double ust) {
  return std::max(alt, std::min(v, ust));
}

}  // namespace

std::optional<std::uint16_t> mac_tus_kodu(std::uint16_t kod, bool genis) {
  if (kod >= TABLO.duz.size()) return std::nullopt;
  const auto k = genis ? TABLO.genis[kod] : TABLO.duz[kod];
  if (k == YOK) return std::nullopt;
  return k;
}

// Moves the point and keeps it within the union of areas. If only the horizontal step leaves every
// area, x is clamped into the area holding the start. If the point is still outside, y is clamped
// into the area holding (new x, old y). Example: one area 0..1919 wide, start (1900, 500), dx 50:
// x clamps to 1919 and (1919, 500) is returned.
Nokta sinirla(std::span<const Dikdortgen> alanlar, Nokta s, double dx, double dy) {
  Nokta n{s.x + dx, s.y + dy};
  if (alanlar.empty() || birinde(alanlar, n.x, n.y)) return n;
  if (!birinde(alanlar, n.x, s.y)) {
    const auto& r = iceren(alanlar, s.x, s.y);
    n.x = sinir(n.x, r.x, r.x + r.genislik - 1);
  }
  if (birinde(alanlar, n.x, n.y)) return n;
  const auto& r = iceren(alanlar, n.x, s.y);
  n.y = sinir(n.y, r.y, r.y + r.yukseklik - 1);
  return n;
}

// Asks for at most 16 displays. Zero-width bounds, as returned for unknown or offline displays,
// are left out.
std::vector<Dikdortgen> ekranlar(katman::EkranYapilandirma& ekran) {
  std::vector<Dikdortgen> liste;
  const auto kimlikler = ekran.etkin_ekranlar(16);
  if (!kimlikler) return liste;
  for (auto kimlik : *kimlikler) {
    const auto r = ekran.sinirlar(kimlik);
    if (r.genislik > 0) liste.push_back(r);
  }
  return liste;
}

// ---- MacGirdi ---------------------------------------------------------------------

MacGirdi::MacGirdi(const katman::Katman& katman, const Ayar& ayar)
    : olay_(katman.olay),
      ekran_(katman.ekran),
      saat_(katman.saat),
      hedef_alan_(ayar.hedef_alan),
      imlec_{ayar.hedef_alan.x + ayar.hedef_alan.genislik / 2,
             ayar.hedef_alan.y + ayar.hedef_alan.yukseklik / 2},
      esik_(ayar.esik),
      kenar_cikis_(ayar.kenar_cikis),
      girdi_(ayar.girdi),
      ctrl_komut_(ayar.ctrl_komut) {}

// Nothing happens while input is off. Only relative motion produces a reply; a shortcut is
// expanded into its individual inputs and applied in turn, with their replies dropped. The final
// branch handles the pen input.
std::optional<m::GirdiYaniti> MacGirdi::uygula(const m::Girdi& girdi) {
  if (!girdi_) return std::nullopt;
  return std::visit(
      [this](const auto& g) -> std::optional<m::GirdiYaniti> {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, m::girdi::Konum>) {
          imlec_ = eslestir(g.x, g.y);
          hareket();
        } else if constexpr (std::is_same_v<G, m::girdi::Dugme>) {
          dugme(g);
        } else if constexpr (std::is_same_v<G, m::girdi::Kaydir>) {
          kaydir(g);
        } else if constexpr (std::is_same_v<G, m::girdi::Tus>) {
          tus(g);
        } else if constexpr (std::is_same_v<G, m::girdi::Hareket>) {
          return goreli(g);
        } else if constexpr (std::is_same_v<G, m::girdi::KisayolBas>) {
          for (const auto& t : m::girdiler(g.kisayol, true, ctrl_komut_)) (void)uygula(t);
        } else {
          kalem(g);
        }
        return std::nullopt;
      },
      static_cast<const m::Girdi::variant&>(girdi));
}

// Maps 0..65535 onto the target area's pixels, so 0 gives r.x and 65535 gives r.x + width - 1.
// Example: width 1920 and x 32768 give about 959.5. Clamping the width to at least 1 keeps a
// zero-size area at its origin.
Nokta MacGirdi::eslestir(std::uint16_t x, std::uint16_t y) const {
  const auto& r = hedef_alan_;
  return {r.x + (std::max(r.genislik, 1.0) - 1) * x / 65535.0,
          r.y + (std::max(r.yukseklik, 1.0) - 1) * y / 65535.0};
}

bool MacGirdi::dugme_tutuluyor() const {
  return basili_dugmeler_[0] || basili_dugmeler_[1] || basili_dugmeler_[2];
}

// With several buttons held, the drag is reported for the first held one in the order left, right,
// other.
void MacGirdi::hareket() {
  katman::FareOlayi o;
  if (basili_dugmeler_[0]) {
    o.tur = tur::SOL_SURUKLE;
    o.dugme = 0;
  } else if (basili_dugmeler_[1]) {
    o.tur = tur::SAG_SURUKLE;
    o.dugme = 1;
  } else if (basili_dugmeler_[2]) {
    o.tur = tur::DIGER_SURUKLE;
    o.dugme = 2;
  } else {
    o.tur = tur::HAREKET;
    o.dugme = 0;
  }
  o.konum = imlec_;
  o.bayraklar = bayraklar_;
  olay_->gonder(o);
}

void MacGirdi::dugme(const m::girdi::Dugme& d) {
  // Button numbers above 1 all fold into "other" (index 2). The click history, however, compares
  // the unfolded number.
  const std::size_t b = d.dugme < 2 ? d.dugme : 2;
  basili_dugmeler_[b] = d.basili;

  static constexpr std::uint32_t BAS[] = {tur::SOL_BAS, tur::SAG_BAS, tur::DIGER_BAS};
  static constexpr std::uint32_t BIRAK[] = {tur::SOL_BIRAK, tur::SAG_BIRAK, tur::DIGER_BIRAK};

  std::int64_t sayi = 1;
  if (d.basili) {
    const auto simdi = saat_->simdi();
    // A press of the same button within 500 ms and less than 5 px away on both axes raises the
    // count, so the third quick press reports 3. A release repeats the last press's count.
    if (son_basis_ && son_basis_->dugme == d.dugme && simdi - son_basis_->zaman < 500ms &&
        std::abs(son_basis_->konum.x - imlec_.x) < 5 &&
        std::abs(son_basis_->konum.y - imlec_.y) < 5) {
      sayi = son_basis_->sayi + 1;
    }
    son_basis_ = Basis{simdi, imlec_, d.dugme, sayi};
  } else if (son_basis_) {
    sayi = son_basis_->sayi;
  }

  katman::FareOlayi o;
  o.tur = d.basili ? BAS[b] : BIRAK[b];
  o.konum = imlec_;
  o.dugme = static_cast<std::uint32_t>(b);
  o.bayraklar = bayraklar_;
  o.tiklama = sayi;
  olay_->gonder(o);
}

// The vertical amount goes first in the event. Example: dy -5 gives -1, and any amount from -2 to
// 2 gives 0.
void MacGirdi::kaydir(const m::girdi::Kaydir& k) {
  // Integer division rounds toward zero, as the wheel wants.
  olay_->gonder(katman::KaydirmaOlayi{k.dy / 3, k.dx / 3});
}

void MacGirdi::tus(const m::girdi::Tus& t) {
  std::optional<std::uint16_t> kod;
  // When ctrl_komut_ is off, these two lines override the table: the extended Windows keys become
  // Command instead of Control, and Ctrl becomes Control (62 when extended) instead of the table's
  // entry.
  if (!ctrl_komut_ && (t.kod == 0x5B || t.kod == 0x5C) && t.genis) {
    kod = 55;  // the Windows key as Command
  } else if (!ctrl_komut_ && t.kod == 0x1D) {
    kod = t.genis ? 62 : 59;  // Ctrl as Control
  } else {
    kod = mac_tus_kodu(t.kod, t.genis);
  }
  if (!kod) return;
  // Flags change before the event is sent, so a modifier's press carries its own flag and its
  // release already lacks it.
  if (const auto b = tus_bayragi(*kod); b != 0) {
    if (t.basili) {
      bayraklar_ |= b;
    } else {
      bayraklar_ &= ~b;
    }
  }
  olay_->gonder(katman::TusOlayi{*kod, t.basili, bayraklar_});
}

std::optional<m::GirdiYaniti> MacGirdi::goreli(const m::girdi::Hareket& h) {
  // With no button held, the motion starts from the real cursor position when the event source
  // reports one; during a drag it starts from the internal cursor.
  const bool tutulu = dugme_tutuluyor();
  Nokta s = imlec_;
  if (!tutulu) {
    if (const auto gercek = olay_->imlec()) s = *gercek;
  }

  auto alanlar = ekranlar(*ekran_);
  // The target area is always among the clamping areas, even when the display list leaves it out
  // or is empty.
  if (std::find(alanlar.begin(), alanlar.end(), hedef_alan_) == alanlar.end()) {
    alanlar.push_back(hedef_alan_);
  }
  imlec_ = sinirla(alanlar, s, h.dx, h.dy);
  hareket();

  double tasma = 0;
  // Overshoot counts only horizontally, only without a held button, and only for motion starting
  // inside the target area. Example: start x 1910, dx 30, clamped to 1919, gives 21.
  if (kenar_cikis_ && !tutulu && icinde(hedef_alan_, s.x, s.y)) {
    tasma = std::abs(s.x + h.dx - imlec_.x);
  }
  if (tasma == 0) {
    itme_birikimi_ = 0;
    son_itme_.reset();
    return std::nullopt;
  }

  const auto simdi = saat_->simdi();
  // Pushes more than 400 ms apart start a new sum; a move without overshoot clears it entirely.
  if (son_itme_ && simdi - *son_itme_ > 400ms) itme_birikimi_ = 0;
  son_itme_ = simdi;
  itme_birikimi_ += tasma;
  if (itme_birikimi_ < esik_) return std::nullopt;

  // Once the sum reaches esik_, it resets and the reply names the side from dx's sign and the
  // cursor's height as a fraction of 65535. Example: 539.5 px down in an area 1080 high gives
  // about 32767.
  itme_birikimi_ = 0;
  son_itme_.reset();
  const auto& r = hedef_alan_;
  const double oran =
      std::clamp((imlec_.y - r.y) / std::max(r.yukseklik - 1, 1.0), 0.0, 1.0) * 65535.0;
  return m::GirdiYaniti{h.dx < 0 ? m::Kenar::Sol : m::Kenar::Sag,
                        static_cast<std::uint16_t>(std::min(oran, 65535.0))};
}

// Contact and the previous state choose the event: press, hover move, drag or release. The left
// button's state follows the pen, so a later mouse move while touching reports a left drag.
void MacGirdi::kalem(const m::girdi::Kalem& k) {
  const bool temas = k.faz == m::Faz::Temas;
  imlec_ = eslestir(k.x, k.y);

  std::uint32_t t;
  if (!kalem_basili_) {
    t = temas ? tur::SOL_BAS : tur::HAREKET;
  } else {
    t = temas ? tur::SOL_SURUKLE : tur::SOL_BIRAK;
  }
  kalem_basili_ = temas;
  basili_dugmeler_[0] = temas;

  // Pressure scales 0..65535 to 0..1 and is 0 whenever the pen is not touching.
  const double p = temas ? k.basinc / 65535.0 : 0.0;
  katman::FareOlayi o;
  o.tur = t;
  o.konum = imlec_;
  o.dugme = 0;
  o.bayraklar = bayraklar_;
  o.alt_tur = 1;  // tablet point
  o.basinc = p;
  o.kalem_basinci = p;
  // Tilt in degrees to -1..1; the wire's byte reaches ±127, beyond a pen's
  // ±90, and the field takes nothing outside that range.
  o.egim_x = std::clamp(k.egim_x / 90.0, -1.0, 1.0);
  o.egim_y = std::clamp(k.egim_y / 90.0, -1.0, 1.0);
  // Only press and release carry a click count of 1; moves and drags leave the default.
  if (t == tur::SOL_BAS || t == tur::SOL_BIRAK) o.tiklama = 1;
  olay_->gonder(o);
}

}  // namespace zunta_mac::girdi
