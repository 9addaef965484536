// The virtual display of an extend session, and its arrangement: switching it
// to its one display mode and placing it beside the main display.
//
// The arrangement runs in a separate helper process whenever one is found
// (the application registers itself, started with "--ekran-yardimci"), and in
// this process otherwise. The helper's command line is the display id, the
// point width and height, "1" or "0" for HiDPI and a side word ("sol",
// "sag", "ust", "alt" or "yok", optionally followed by "@" and a slide in
// thousandths); its answer is one line of six numbers: x, y, width, height
// (global points) and the pixel width and height.
//
// Everything here blocks its caller (the back end's start, in the pool for
// blocking work) for up to several seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta-mac/katman.hpp"
#include "zunta/eslesme.hpp"

namespace zunta_mac::sanal {

// Where a display goes beside the main display: a side and an optional slide
// along it (thousandths), as in the device's settings.
struct Yer {
  zunta::eslesme::Yerlesim taraf = zunta::eslesme::Yerlesim::Sol;
  std::optional<std::uint16_t> kayma;
  bool operator==(const Yer&) const = default;
};

// The result of an arrangement: the display's bounds in global points after
// the change, and the pixel size of its current mode.
struct Duzen {
  double x = 0, y = 0, genislik = 0, yukseklik = 0;
  std::uint32_t piksel_genislik = 0, piksel_yukseklik = 0;
  bool operator==(const Duzen&) const = default;
};

// ---- Arrangement ------------------------------------------------------------

// The fields of a display-mode record that matter here.
struct KipTanimi {
  std::uint32_t no = 0;
  std::uint32_t genislik = 0, yukseklik = 0;  // points
  float yogunluk = 0;                         // 1 or 2
};
KipTanimi kip_coz(const katman::KipKaydi& kayit);

// Switches display `ekran` to its mode of `genislik` × `yukseklik` points at
// density 2 (`hidpi`) or 1, and places it on `yer` beside the main display
// when given. Waits for the display's modes (100 checks, 50 ms apart), tries
// the selection up to 5 times (pausing 100, 200, ... 500 ms after failures)
// and waits for the mode to settle (40 reads, 50 ms apart; values read last
// are taken when it never does). Waits run on the layer's clock.
ortak::Sonuc<Duzen> ayarla(const katman::Katman& katman, std::uint32_t ekran,
                           std::uint32_t genislik, std::uint32_t yukseklik, bool hidpi,
                           std::optional<Yer> yer);

// As `ayarla`, in the helper process when `yardimci_bul()` finds one, else in
// this process.
ortak::Sonuc<Duzen> yardimciyla_ayarla(const katman::Katman& katman, std::uint32_t ekran,
                                       std::uint32_t genislik, std::uint32_t yukseklik, bool hidpi,
                                       std::optional<Yer> yer);

// ---- The helper process ---------------------------------------------------------

struct YardimciKomutu {
  std::string program;
  std::vector<std::string> argumanlar;  // before the five of the request
  bool operator==(const YardimciKomutu&) const = default;
};

// Registers the helper command of this process. Only the first call has an
// effect; later ones are ignored.
void yardimci_komutu(std::string program, std::vector<std::string> argumanlar);

// Helper mode: `argumanlar` are the process arguments after "--ekran-yardimci".
// Runs the arrangement in this process; the result is the answer line
// (without its line end) or the error text. The caller prints the answer on
// standard output and exits 0, or the error on standard error and exits 1.
ortak::Sonuc<std::string> yardimci_calistir(const std::vector<std::string>& argumanlar);
ortak::Sonuc<std::string> yardimci_calistir(const katman::Katman& katman,
                                            const std::vector<std::string>& argumanlar);

// The usage text of helper mode.
inline constexpr std::string_view KULLANIM =
    "kullanım: <kimlik> <nokta g> <nokta y> <0|1> <sol|sag|ust|alt|yok>";

// One request of helper mode.
struct YardimciIstegi {
  std::uint32_t ekran = 0, genislik = 0, yukseklik = 0;
  bool hidpi = false;
  std::optional<Yer> yer;
  bool operator==(const YardimciIstegi&) const = default;
};
// Reads the helper arguments; fails with KULLANIM.
ortak::Sonuc<YardimciIstegi> istek_oku(const std::vector<std::string>& argumanlar);
// The five arguments of a request (sag@250, yok, ...).
std::vector<std::string> istek_yaz(const YardimciIstegi& istek);

// The answer line: x, y, width and height in their shortest exact decimal
// form without exponent (whole values without a fraction), then the pixel
// sizes.
std::string yanit_yaz(const Duzen& duzen);
// Reads a helper's standard output: exactly six numbers among its
// white-space separated pieces, or "yardımcının yanıtı anlaşılmadı: {}".
ortak::Sonuc<Duzen> yanit_oku(std::string_view cikti);

// The helper to use: the registered command; else the first existing regular
// file of the path in MARLU_EKRAN_YARDIMCI (`ortam`, when set),
// "marlu-ekran-yardimci" in `klasor` (the running executable's folder) and in
// its parent. None when there is none.
std::optional<YardimciKomutu> yardimci_bul(const std::optional<YardimciKomutu>& kayitli,
                                           const char* ortam, const std::filesystem::path& klasor);
// The same for this process.
std::optional<YardimciKomutu> yardimci_bul();

// Longest wait for a helper; one that takes longer is killed. The arrangement
// itself gives up after about 9 s.
inline constexpr std::chrono::milliseconds YARDIMCI_SURESI{30'000};

// Runs the helper (no shell) with its arguments followed by `ekler`, reads its
// standard output and standard error together (64 KiB of each at most) and
// reads its answer. A helper that cannot be started gives the system's error
// text; one that fails gives its trimmed standard error.
ortak::Sonuc<Duzen> yardimci_kos(const YardimciKomutu& komut, const std::vector<std::string>& ekler,
                                 std::chrono::milliseconds sure = YARDIMCI_SURESI);

// ---- The virtual display ----------------------------------------------------------

// Label of a virtual display's serial queue.
inline constexpr std::string_view KUYRUK_ETIKETI = "net.marlu.display.sanal";

// A virtual display on line in its mode. Releasing it (destroying it) removes
// the display. Owned by one holder at a time.
class SanalEkran {
 public:
  // Makes a display named `ad` of `piksel_genislik` × `piksel_yukseklik`
  // pixels (640..7680 × 480..4800, both even) at `hz`, with HiDPI one point
  // being two pixels, and sets its mode through the helper without placing
  // it. Every display made gets the next serial number of this process.
  static ortak::Sonuc<SanalEkran> yeni(const katman::Katman& katman, std::string_view ad,
                                       std::uint32_t piksel_genislik,
                                       std::uint32_t piksel_yukseklik, std::uint32_t hz,
                                       bool hidpi);

  SanalEkran(SanalEkran&&) noexcept = default;
  SanalEkran& operator=(SanalEkran&&) noexcept = default;

  std::uint32_t kimlik() const { return kimlik_; }
  // Bounds and pixel size as the last arrangement reported them.
  const katman::Dikdortgen& sinirlar() const { return sinirlar_; }
  std::uint32_t gecerli_piksel_genislik() const { return gecerli_genislik_; }
  std::uint32_t gecerli_piksel_yukseklik() const { return gecerli_yukseklik_; }
  // The requested values.
  std::uint32_t piksel_genislik() const { return piksel_genislik_; }
  std::uint32_t piksel_yukseklik() const { return piksel_yukseklik_; }
  std::uint32_t hz() const { return hz_; }
  bool hidpi() const { return hidpi_; }

  // Takes over the bounds and pixel size of a later arrangement.
  void duzen_ata(const Duzen& duzen);

 private:
  SanalEkran() = default;

  std::unique_ptr<katman::SanalEkranNesnesi> nesne_;
  katman::Dikdortgen sinirlar_;
  std::uint32_t gecerli_genislik_ = 0, gecerli_yukseklik_ = 0;
  std::uint32_t kimlik_ = 0;
  std::uint32_t piksel_genislik_ = 0, piksel_yukseklik_ = 0;
  std::uint32_t hz_ = 0;
  bool hidpi_ = false;
};

// Whether the platform has the named class of its virtual-display API; else
// "bu macOS sürümünde {} yok: sanal ekran yaratılamıyor".
ortak::Sonuc<void> sinif(katman::SanalEkranUretici& uretici, std::string_view ad);

}  // namespace zunta_mac::sanal
