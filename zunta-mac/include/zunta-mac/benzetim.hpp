// The simulated display system: the Linux stand-in for the Mac's display
// configuration, display modes and virtual displays.
//
// It holds a main display (1920 × 1080 points at density 1 unless told
// otherwise) and the virtual displays made through it. A virtual display
// comes on line when its settings are applied; it then offers its native
// mode (its maximum pixel size at density 1) and, for each mode of its
// settings, that mode at density 2 with HiDPI or 1 without; it starts in the
// native mode and sits to the right of the displays already there. The main
// display stays at (0, 0): a new origin for it is ignored.
//
// The state lives in memory, or in a state file shared by every process that
// names the same file: the back end makes a virtual display in its own
// process and the display-placement helper, a separate process, configures
// it. Each operation on a file-backed state takes an exclusive lock on the
// file "<state>.kilit", reads the state, and writes it back atomically when
// it changed. A virtual display belongs to the process that made it and
// disappears with that process, as the system would remove it.
//
// Reading changes nothing the other processes share, so it writes nothing
// (the input path reads the bounds of every display on each pointer move).
// Each process counts its own reads in memory: the queries that still find
// no modes, the bounds reads before a chosen mode takes effect, and the call
// counters. Only the end of such a countdown is a change to the shared state
// and is written: once the modes appear or the mode takes effect, every
// process sees it. A process's counters join those in the file with its next
// write, or when it lets go of the state.
//
// A `Senaryo` scripts the system's misbehaviour for tests: classes missing,
// creation or settings refused, modes that appear late, selections that
// fail, modes that take effect late.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zunta-mac/katman.hpp"

namespace zunta_mac::benzetim {

// Status of a failure: kCGErrorFailure and kCGErrorIllegalArgument.
inline constexpr std::int32_t HATA = 1000;
inline constexpr std::int32_t GECERSIZ = 1001;

struct Senaryo {
  std::vector<std::string> eksik_siniflar;  // virtual-display classes missing
  bool yaratma_reddi = false;               // no virtual display is made
  bool ayar_reddi = false;                  // applying settings answers no
  bool kimliksiz = false;                   // new virtual displays report id 0
  std::uint32_t kip_gecikmesi = 0;          // mode-count queries of a new display that find none
  std::uint32_t secim_hatalari = 0;         // mode selections still to fail (counts down)
  std::int32_t secim_kodu = HATA;           // status of a failing selection
  std::int32_t uygulama_kodu = 0;  // status of completing a configuration whose selection failed
  bool baslatma_reddi = false;     // no configuration can be begun
  bool yerlestirme_reddi = false;  // completing a configuration that moves a display fails
  std::uint32_t oturma_gecikmesi = 0;  // bounds reads before a chosen mode takes effect
  bool operator==(const Senaryo&) const = default;
};

struct Kip {
  std::int32_t no = 0;
  std::uint32_t genislik = 0, yukseklik = 0;  // points
  float yogunluk = 1;
  bool operator==(const Kip&) const = default;
};

// One display as the simulation keeps it.
struct EkranKaydi {
  std::uint32_t kimlik = 0;
  double x = 0, y = 0;                       // origin
  std::vector<Kip> kipler;                   // empty until on line
  std::int32_t kip = 0;                      // current mode: an index into kipler (0 when none)
  std::optional<std::int32_t> bekleyen_kip;  // chosen, not yet in effect; an index into kipler
  std::uint32_t kalan_okuma = 0;             // bounds reads until it takes effect
  std::uint32_t kalan_bos_sorgu = 0;         // mode-count queries still answered 0
  // Name the current countdowns of kalan_okuma and kalan_bos_sorgu: a new
  // countdown gets a new number, so reads a process counted for an earlier
  // one do not count for it. The two fields above are as this process sees
  // them, its own reads taken off.
  std::uint64_t okuma_turu = 0, sorgu_turu = 0;
  bool cevrimici = false;
  std::int64_t sahip = 0;  // process that made it; 0 for the main display
  bool hidpi = false;
  katman::SanalEkranTanimi tanim;  // the descriptor of a virtual display
};

// Counts of the calls made, for tests: this process's calls and those other
// processes have written to a shared state.
struct Sayaclar {
  std::uint32_t kip_sorgusu = 0;   // kip_sayisi calls
  std::uint32_t yapilandirma = 0;  // configurations begun
  std::uint32_t kip_secimi = 0;    // kip_sec calls
  std::uint32_t konum_verme = 0;   // konum_ver calls
  std::uint32_t sinir_okuma = 0;   // sinirlar calls
  bool operator==(const Sayaclar&) const = default;
};

struct AnaEkran {
  std::uint32_t genislik = 1920, yukseklik = 1080;  // points
  float yogunluk = 1;
};

// The state file this user's processes share by default:
// "$XDG_RUNTIME_DIR/marlu-display/ekranlar.json", or
// "/tmp/marlu-display-<uid>/ekranlar.json" without XDG_RUNTIME_DIR.
std::filesystem::path varsayilan_dosya();

class BenzetimEkrani final : public katman::EkranYapilandirma, public katman::SanalEkranUretici {
 public:
  // In memory.
  explicit BenzetimEkrani(AnaEkran ana = {});
  // Kept in `dosya` (its folder is made with mode 0700 when missing). An
  // existing, readable state is taken over; otherwise (unreadable, larger
  // than 1 MiB, a number that is no integer of its field's range or a mode
  // index outside the display's modes) a fresh one starts.
  BenzetimEkrani(std::filesystem::path dosya, AnaEkran ana);
  ~BenzetimEkrani() override;
  BenzetimEkrani(const BenzetimEkrani&) = delete;
  BenzetimEkrani& operator=(const BenzetimEkrani&) = delete;

  // ---- EkranYapilandirma
  std::int32_t kip_sayisi(std::uint32_t ekran) override;
  katman::KipKaydi kip_kaydi(std::uint32_t ekran, std::int32_t sira) override;
  std::optional<std::int32_t> gecerli_kip(std::uint32_t ekran) override;
  std::int32_t yapilandirma_baslat(katman::Yapilandirma& yap) override;
  std::int32_t kip_sec(katman::Yapilandirma yap, std::uint32_t ekran, std::int32_t kip) override;
  std::int32_t konum_ver(katman::Yapilandirma yap, std::uint32_t ekran, std::int32_t x,
                         std::int32_t y) override;
  std::int32_t yapilandirma_bitir(katman::Yapilandirma yap, std::uint32_t secenek) override;
  katman::Dikdortgen sinirlar(std::uint32_t ekran) override;
  std::uint32_t ana_ekran() override;
  std::uint64_t piksel_genislik(std::uint32_t ekran) override;
  std::uint64_t piksel_yukseklik(std::uint32_t ekran) override;
  std::optional<std::vector<std::uint32_t>> etkin_ekranlar(std::uint32_t en_cok) override;

  // ---- SanalEkranUretici
  bool sinif_var(std::string_view ad) override;
  std::unique_ptr<katman::SanalEkranNesnesi> yarat(const katman::SanalEkranTanimi& tanim) override;

  // ---- For tests
  // Starts over: only the main display, no scenario, counters at 0.
  void sifirla();
  void senaryo_ayarla(const Senaryo& s);
  Senaryo senaryo();
  // The id the next virtual display gets (ids grow from there).
  void sonraki_kimlik_ayarla(std::uint32_t kimlik);
  std::vector<EkranKaydi> ekranlar();
  std::optional<EkranKaydi> ekran(std::uint32_t kimlik);
  Sayaclar sayaclar();

  struct Cekirdek;  // the state and its keeping, shared with the displays made here

 private:
  class Nesne;
  std::shared_ptr<Cekirdek> c_;
};

// A clock for tests: time moves only when someone sleeps or `ilerlet` is
// called; sleeping returns at once. Thread-safe.
class SahteSaat final : public katman::Saat {
 public:
  std::chrono::steady_clock::time_point simdi() override;
  void uyu(std::chrono::nanoseconds sure) override;
  void ilerlet(std::chrono::nanoseconds sure);
  // Total time slept so far.
  std::chrono::nanoseconds uyunan();

 private:
  std::mutex mutex_;
  std::chrono::nanoseconds gecen_{std::chrono::hours(1)};
  std::chrono::nanoseconds uyunan_{0};
};

}  // namespace zunta_mac::benzetim
