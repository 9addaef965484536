// What the controller needs of the operating system, behind small seams: the
// permission queries, running a system command for its output, the main
// display, the clocks, the network key and the standard-error lines. The
// factory `Sistem::varsayilan` picks this platform's implementations; tests
// build a `Sistem` of their own.
//
// Beside them, the application's platform helpers: launch at login, the cable
// watches, the key of the current network, the display-placement helper mode,
// opening and revealing, the back end and the permission requests. On Linux
// launch at login is an XDG autostart entry, opening goes through xdg-open,
// and every permission is granted.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/gunluk.hpp"
#include "ortak/sonuc.hpp"
#include "zunta-mac/katman.hpp"
#include "zunta/arka.hpp"

namespace zunta::oturum {
class Host;
}

namespace platform {

// The preflight answers of the Mac's permissions. None of them asks the
// user; they only report.
class IzinSorgusu {
 public:
  virtual ~IzinSorgusu() = default;
  // Screen recording is allowed (CGPreflightScreenCaptureAccess).
  virtual bool ekran_kaydi() = 0;
  // Posting input events is allowed (CGPreflightPostEventAccess).
  virtual bool olay_gonderme() = 0;
  // The process is a trusted accessibility client (AXIsProcessTrusted).
  virtual bool guvenilir() = 0;
};

// Linux: nothing to ask, everything is allowed.
class HepIzinli final : public IzinSorgusu {
 public:
  bool ekran_kaydi() override { return true; }
  bool olay_gonderme() override { return true; }
  bool guvenilir() override { return true; }
};

// Runs `arguman[0]` (looked up in PATH) with the other elements as its
// arguments, without a shell, its input from /dev/null, and returns what it
// printed on standard output; its exit status is not looked at. None when it
// cannot be started, when it prints more than `sinir` bytes, or when its
// output has not ended and it has not exited within `bekleme` (it is then
// killed).
std::optional<std::string> komut_ciktisi(const std::vector<std::string>& arguman,
                                         std::chrono::milliseconds bekleme, std::size_t sinir);

// The command that prints the computer name: "scutil --get ComputerName" on
// the Mac, "hostname" elsewhere.
std::vector<std::string> bilgisayar_adi_komutu();

// The key of the network whose local address is `yerel`: its first three
// numbers joined by points ("192.168.1" for 192.168.1.23). None for an IPv6
// address, for 0.0.0.0 (no route) and for 127.x.x.x (loopback only).
std::optional<std::string> ag_anahtari_adresten(const asio::ip::address& yerel);

// The key of the current network: the local address the system picks for
// traffic to the outside (a UDP socket connected to 192.0.2.1:9, which sends
// nothing). None when any step fails.
std::optional<std::string> ag_anahtari();

// The seams the controller is built with.
struct Sistem {
  std::vector<std::string> ad_komutu = bilgisayar_adi_komutu();
  std::chrono::milliseconds ad_bekleme{2000};  // for the name command
  std::size_t ad_siniri = 4096;                // bytes of the name command's output
  std::shared_ptr<IzinSorgusu> izin = std::make_shared<HepIzinli>();
  // The display configuration the main display's size is read from; empty:
  // the platform layer's (`zunta_mac::katman::varsayilan`), taken at the
  // first status record so that building the controller touches nothing.
  std::shared_ptr<zunta_mac::katman::EkranYapilandirma> ekran;
  // The wall clock.
  std::function<std::chrono::system_clock::time_point()> saat = [] {
    return std::chrono::system_clock::now();
  };
  // The monotonic clock (the rate limit of measurement pushes).
  std::function<std::chrono::steady_clock::time_point()> monoton = [] {
    return std::chrono::steady_clock::now();
  };
  // The key of the current network (`ag_anahtari`).
  std::function<std::optional<std::string>()> ag = [] { return ag_anahtari(); };
  // Writes one finished line (time of day, text, line end) to standard
  // error in one call: the engine's event trace, discovery's end.
  std::function<void(std::string_view)> gunluk = [](std::string_view satir) {
    std::fwrite(satir.data(), 1, satir.size(), stderr);
  };

  static Sistem varsayilan() { return Sistem{}; }
};

// ---- Launch at login ----------------------------------------------------------

// Name of the autostart entry.
inline constexpr std::string_view GIRIS_DOSYASI = "marlu-display.desktop";

// The autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute
// path, else $HOME/.config/autostart; none without either.
std::optional<std::filesystem::path> giris_klasoru();

// The autostart entry that starts `program`. The path is quoted as the
// desktop-entry format asks (", `, $ and \ escaped, % doubled), so no part
// of it is read as another argument or a field code. "program yolu satır
// sonu içeriyor" for a path that would break the file.
ortak::Sonuc<std::string> giris_girdisi(const std::filesystem::path& program);

// Whether the entry exists and is not hidden; false on any error.
bool giriste_mi();
// Writes the entry for the running program (atomically) or removes it.
ortak::Sonuc<void> giriste(bool acik);
ortak::Sonuc<void> giriste(bool acik, const std::filesystem::path& program);

// The running executable's path; none when it cannot be found.
std::optional<std::filesystem::path> calisan_program();

// ---- Cable watches ------------------------------------------------------------

// The application protocol id of the QUIC server and the cable links.
inline constexpr std::string_view ALPN = "marlu-display/1";

// Starts the Android accessory watch and the iPad watch (usbmux) on `ex`,
// both handing their cables to `host`'s accept loop; keeps neither task.
// The iPad watch talks to the daemon socket the environment variable
// "MARLU_USBMUXD_YOLU" names, or to "/var/run/usbmuxd".
void kablo_izle(std::shared_ptr<zunta::oturum::Host> host, asio::any_io_executor ex);
// For the program's exit: the iPad watch stops and every daemon socket it
// holds is shut down, so none of its blocking waits outlives the program.
void kablo_durdur();

// ---- Display-placement helper mode ----------------------------------------------

inline constexpr std::string_view YARDIMCI_ARGUMANI = "--ekran-yardimci";

// Helper mode for the process arguments `argumanlar` (the program's path
// first): none when the second is not "--ekran-yardimci"; otherwise the
// placement helper runs with the arguments after it, its answer goes to
// `cikti` (exit status 0) or its error to `hata` (exit status 1), each as one
// line, and the status is returned.
std::optional<int> yardimci_kipi(const std::vector<std::string>& argumanlar, std::FILE* cikti,
                                 std::FILE* hata);
// The process entry's first call: true after a helper answer (the entry then
// returns 0); after a helper error the process ends with status 1; false
// when this is no helper process.
bool yardimci_mi(int argc, char** argv);
// Registers this executable with "--ekran-yardimci" as the display-placement
// helper; nothing when its path cannot be found.
void yardimciyi_hazirla();

// ---- Opening and revealing --------------------------------------------------------

// The command that opens `hedef` (a URL or a path) with the desktop's
// handler: xdg-open with `hedef` as its one argument; "geçersiz hedef: {}"
// for an empty target or one that starts with '-' (an option to xdg-open).
ortak::Sonuc<std::vector<std::string>> ac_komutu(std::string_view hedef);
// The command that reveals `yol`: the folder that contains it opened with
// xdg-open. The item itself is never opened: a received file may carry code.
std::vector<std::string> goster_komutu(const std::filesystem::path& yol);

// Starts `arguman[0]` (looked up in PATH) with the rest as its arguments,
// without a shell and without waiting; the child inherits the standard
// streams and no other descriptor, and is reaped when it ends. The error
// when it cannot be started.
ortak::Sonuc<void> baslat(const std::vector<std::string>& arguman);

ortak::Sonuc<void> ac(std::string_view hedef);
ortak::Sonuc<void> goster(const std::filesystem::path& yol);

// ---- Back end and permissions ---------------------------------------------------

// The engine's back end with its encoder count and pixel budget.
struct Arka {
  std::unique_ptr<zunta::oturum::HostArkasi> arka;
  std::uint8_t akis = 1;       // encoder count: 1, 2 or 4
  std::uint64_t kapasite = 0;  // pixels per second: akis × 250 000 000
};
inline constexpr std::uint64_t MOTOR_KAPASITESI = 250'000'000;

// The platform's back end (`MacArkasi` on the platform's facilities) with the
// count from `zunta_mac::arka::motor_sayisi`.
Arka arka();

// Asks for the screen-recording permission when `sorgu` says it is missing,
// and for event posting when neither of its two answers allows it.
void izin_iste(IzinSorgusu& sorgu, const std::function<void()>& ekran_iste,
               const std::function<void()>& olay_iste);
// This platform's requests; nothing to ask on Linux.
void izin_iste();

}  // namespace platform
