// What the controller needs of the operating system, behind small seams: the
// permission queries, running a system command for its output, the main
// display and the wall clock. The factory `Sistem::varsayilan` picks this
// platform's implementations; tests build a `Sistem` of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zunta-mac/katman.hpp"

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

  static Sistem varsayilan() { return Sistem{}; }
};

}  // namespace platform
