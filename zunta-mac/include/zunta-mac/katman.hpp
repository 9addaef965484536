// The platform layer of the back end: one small interface per facility the
// back end needs from the operating system, and the one factory that picks
// their implementations.
//
// The back end's own logic (sanal, girdi, ...) talks only to these
// interfaces. The values follow CoreGraphics: display ids are 32-bit
// numbers, coordinates are global display points (the main display's
// top-left corner is (0, 0), y grows downward), a status of 0 is success.
// On Linux the factory picks the simulated display system (benzetim.hpp),
// the event recorder (kaydedici.hpp) and the real clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zunta-mac/goruntu.hpp"

namespace zunta_mac::benzetim {
class BenzetimEkrani;
}

namespace zunta_mac::katman {

struct Nokta {
  double x = 0, y = 0;
  bool operator==(const Nokta&) const = default;
};

struct Dikdortgen {
  double x = 0, y = 0, genislik = 0, yukseklik = 0;
  bool operator==(const Dikdortgen&) const = default;
};

// ---- Display configuration and display modes -------------------------------

// The record the system fills for one display mode (212 bytes). The back end
// reads the mode number (u32 at byte 0), the width and height in points (u32
// at bytes 8 and 12) and the density (f32 at byte 208), in host byte order.
inline constexpr std::size_t KIP_KAYDI_BOYU = 212;
using KipKaydi = std::array<std::uint8_t, KIP_KAYDI_BOYU>;

// Handle of one display configuration between its begin and its completion.
struct Yapilandirma {
  std::uint64_t no = 0;
};

// Completion option: the change lasts for this login session only.
inline constexpr std::uint32_t OTURUM_ICIN = 1;

// Displays, their modes and their arrangement. Every operation may block
// briefly; none keeps a lock of the caller.
class EkranYapilandirma {
 public:
  virtual ~EkranYapilandirma() = default;

  // Number of modes the display offers; 0 when it offers none yet or the
  // display is unknown.
  virtual std::int32_t kip_sayisi(std::uint32_t ekran) = 0;
  // The record of the mode at index `sira`; all zeros when there is none.
  virtual KipKaydi kip_kaydi(std::uint32_t ekran, std::int32_t sira) = 0;
  // The number of the display's current mode; none when it cannot be read.
  virtual std::optional<std::int32_t> gecerli_kip(std::uint32_t ekran) = 0;

  // Begins a configuration; a non-zero status means none was begun.
  virtual std::int32_t yapilandirma_baslat(Yapilandirma& yap) = 0;
  // Within a configuration: choose a mode of a display / move its origin.
  virtual std::int32_t kip_sec(Yapilandirma yap, std::uint32_t ekran, std::int32_t kip) = 0;
  virtual std::int32_t konum_ver(Yapilandirma yap, std::uint32_t ekran, std::int32_t x,
                                 std::int32_t y) = 0;
  // Applies the configuration's changes (OTURUM_ICIN) and ends it.
  virtual std::int32_t yapilandirma_bitir(Yapilandirma yap, std::uint32_t secenek) = 0;

  // The display's bounds in global points; all zeros for an unknown display.
  virtual Dikdortgen sinirlar(std::uint32_t ekran) = 0;
  virtual std::uint32_t ana_ekran() = 0;
  // The display's width and height as the system reports them for its
  // current mode; 0 for an unknown display.
  virtual std::uint64_t piksel_genislik(std::uint32_t ekran) = 0;
  virtual std::uint64_t piksel_yukseklik(std::uint32_t ekran) = 0;
  // Ids of the active displays, at most `en_cok`; none when the list cannot
  // be read.
  virtual std::optional<std::vector<std::uint32_t>> etkin_ekranlar(std::uint32_t en_cok) = 0;
};

// ---- Virtual displays ------------------------------------------------------

// What a virtual display is made from.
struct SanalEkranTanimi {
  std::string kuyruk;  // label of the display's own serial queue
  std::string ad;
  std::uint32_t en_cok_genislik = 0, en_cok_yukseklik = 0;  // pixels
  double mm_genislik = 0, mm_yukseklik = 0;                 // physical size
  std::uint32_t satici = 0, urun = 0, seri = 0;
};

struct SanalEkranKipi {
  std::uint32_t genislik = 0, yukseklik = 0;  // points
  double hz = 0;
};

struct SanalEkranAyarlari {
  bool hidpi = false;  // one point is two pixels
  std::vector<SanalEkranKipi> kipler;
};

// One virtual display. It exists as long as this object does: destroying it
// releases the display (and its queue), and the system removes it.
class SanalEkranNesnesi {
 public:
  virtual ~SanalEkranNesnesi() = default;
  // Applies the settings; false when the system refuses them.
  virtual bool ayarlari_uygula(const SanalEkranAyarlari& ayar) = 0;
  // The display id; 0 when it has none.
  virtual std::uint32_t kimlik() = 0;
};

class SanalEkranUretici {
 public:
  virtual ~SanalEkranUretici() = default;
  // Whether the system has the named class of its virtual-display API
  // ("CGVirtualDisplayDescriptor", "CGVirtualDisplay", "CGVirtualDisplayMode",
  // "CGVirtualDisplaySettings").
  virtual bool sinif_var(std::string_view ad) = 0;
  // A new virtual display; nullptr when the system makes none.
  virtual std::unique_ptr<SanalEkranNesnesi> yarat(const SanalEkranTanimi& tanim) = 0;
};

// ---- Event posting ---------------------------------------------------------

// Mouse event types and buttons, CoreGraphics' numbers.
namespace olay_turu {
inline constexpr std::uint32_t SOL_BAS = 1, SOL_BIRAK = 2, SAG_BAS = 3, SAG_BIRAK = 4, HAREKET = 5,
                               SOL_SURUKLE = 6, SAG_SURUKLE = 7, DIGER_BAS = 25, DIGER_BIRAK = 26,
                               DIGER_SURUKLE = 27;
}

// Modifier flags of an event.
namespace bayrak {
inline constexpr std::uint64_t SHIFT = 0x20000, CONTROL = 0x40000, OPTION = 0x80000,
                               COMMAND = 0x100000;
}

// A mouse or tablet-pen event. The optional fields are set on the event only
// when present.
struct FareOlayi {
  std::uint32_t tur = olay_turu::HAREKET;
  Nokta konum;
  std::uint32_t dugme = 0;  // 0 left, 1 right, 2 centre/other
  std::uint64_t bayraklar = 0;
  std::optional<std::int64_t> tiklama;   // click state
  std::optional<std::int64_t> alt_tur;   // subtype; 1 = tablet point
  std::optional<double> basinc;          // mouse pressure, 0..1
  std::optional<double> kalem_basinci;   // tablet point pressure, 0..1
  std::optional<double> egim_x, egim_y;  // tablet tilt, -1..1
  bool operator==(const FareOlayi&) const = default;
};

// A scroll-wheel event in pixel units: wheel 1 vertical, wheel 2 horizontal.
// No modifier flags are set on it.
struct KaydirmaOlayi {
  std::int32_t tekerlek1 = 0, tekerlek2 = 0;
  bool operator==(const KaydirmaOlayi&) const = default;
};

// A keyboard event with a macOS virtual key code.
struct TusOlayi {
  std::uint16_t kod = 0;
  bool basili = false;
  std::uint64_t bayraklar = 0;
  bool operator==(const TusOlayi&) const = default;
};

using Olay = std::variant<FareOlayi, KaydirmaOlayi, TusOlayi>;

// Posts input events as if they came from local hardware.
class OlayGonderici {
 public:
  virtual ~OlayGonderici() = default;
  // Creates and posts one event; an event that cannot be created is skipped.
  virtual void gonder(const Olay& olay) = 0;
  // Where the pointer is now; none when it cannot be read.
  virtual std::optional<Nokta> imlec() = 0;
};

// ---- Clock -----------------------------------------------------------------

// The monotonic clock and sleeping, injectable so that waits run instantly in
// tests.
class Saat {
 public:
  virtual ~Saat() = default;
  virtual std::chrono::steady_clock::time_point simdi() = 0;
  virtual void uyu(std::chrono::nanoseconds sure) = 0;
};

class GercekSaat final : public Saat {
 public:
  std::chrono::steady_clock::time_point simdi() override;
  void uyu(std::chrono::nanoseconds sure) override;
};

// ---- The set of facilities -------------------------------------------------

struct Katman {
  std::shared_ptr<EkranYapilandirma> ekran;
  std::shared_ptr<SanalEkranUretici> sanal;
  std::shared_ptr<OlayGonderici> olay;
  std::shared_ptr<Saat> saat;
  // Screen capture and the video encoder (goruntu.hpp).
  std::shared_ptr<EkranYakalama> yakalama;
  std::shared_ptr<KodlamaMotoru> kodlama;
};

// The platform's facilities for this process, made on first use. On Linux:
// the simulated display system kept in the state file
// `benzetim::varsayilan_dosya()` (so that the display-placement helper
// process sees the same displays), the event recorder, the real clock, the synthetic capture source
// and the software encoders. Thread-safe.
const Katman& varsayilan();

// The Linux stand-ins around one simulated display set: its displays, an
// event recorder, the real clock, the synthetic capture source and the
// software encoders.
Katman benzetim_katmani(std::shared_ptr<benzetim::BenzetimEkrani> ekranlar);

}  // namespace zunta_mac::katman
