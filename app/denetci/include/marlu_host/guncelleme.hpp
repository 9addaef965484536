// The update state that the status record shows, its holder in the
// controller, and the check and installation that change it.
//
// The updater (`Guncelleyici`) is reached through an interface: the program's
// own implementation talks HTTPS to the update host and installs signed
// packages (guncelleyici.hpp); tests use a scripted fake. `denetle` and `kur`
// block while the updater works on the network, so the controller runs them
// on the blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/oturum.hpp"

namespace guncelleme {

// What the user interface shows of updates; every member absent at start.
struct GuncellemeDurumu {
  std::optional<std::string> surum;         // version of the newer release
  std::optional<std::string> notlar;        // its release notes
  std::optional<std::uint16_t> iniyor;      // download progress, thousandths
  std::optional<std::string> hata;          // the last failed check or installation
  std::optional<std::uint64_t> denetlendi;  // end of the last check, epoch ms
  bool operator==(const GuncellemeDurumu&) const = default;
};

// The five members in order, an absent one as null; dump() is the compact
// form of the status record.
nlohmann::ordered_json json(const GuncellemeDurumu& durum);

// A newer release as the updater found it: what the user sees and what the
// download and installation need.
struct Yayin {
  std::string surum;                  // version text (SemVer, without a leading "v")
  std::optional<std::string> notlar;  // release notes
  std::optional<std::string> tarih;   // publication date as the release gives it
  std::string adres;                  // HTTPS address of the package
  std::string imza;                   // the package's minisign signature
  bool operator==(const Yayin&) const = default;
};

// Called once per received chunk, before the next one is read: the chunk's
// length and the total the server announced (none when it announced none).
using ParcaGozlemcisi = std::function<void(std::size_t parca, std::optional<std::uint64_t> toplam)>;

// The updater, in the order the program calls it. Every error is the text
// the user sees; the callers add nothing to it.
class Guncelleyici {
 public:
  virtual ~Guncelleyici() = default;
  // Fetches the release description; a release only when it is newer than
  // the running version.
  virtual ortak::Sonuc<std::optional<Yayin>> denetle() = 0;
  // Downloads the release's package, calling `gozlemci` for each chunk, and
  // verifies its signature. The verified package bytes.
  virtual ortak::Sonuc<std::vector<std::uint8_t>> indir(const Yayin& yayin,
                                                        const ParcaGozlemcisi& gozlemci) = 0;
  // Installs verified package bytes in place of the running program.
  virtual ortak::Sonuc<void> kur(const Yayin& yayin, std::span<const std::uint8_t> paket) = 0;
  // Ends the application normally and starts the installed program; on the
  // real platform the process is on its way out when this returns.
  virtual void yeniden_baslat() = 0;
  // From any thread, at quit: a check or download under way ends soon with
  // DURDURULDU, and every later one at once.
  virtual void durdur() {}
};

// The error of a check or download that the quit stopped.
inline constexpr std::string_view DURDURULDU = "güncelleme durduruldu";

// Obtains the updater from the application's configuration; an error when
// the configuration is unusable.
using GuncelleyiciEdin = std::function<ortak::Sonuc<std::shared_ptr<Guncelleyici>>()>;
// The wall clock.
using Saat = std::function<std::chrono::system_clock::time_point()>;

// "denetlendi" for a clock reading: milliseconds since the Unix epoch, 0
// before it.
std::uint64_t epoch_ms(std::chrono::system_clock::time_point an);

// The download's progress: which chunks change the stored thousandths. A
// value is stored only when its whole percent differs from the last stored
// one.
class Ilerleme {
 public:
  // The progress to store after this chunk, or none.
  std::optional<std::uint16_t> parca(std::size_t uzunluk, std::optional<std::uint64_t> toplam);

 private:
  std::uint64_t alinan_ = 0;
  std::uint16_t son_ = 0;
};

// The error when nothing is pending.
inline constexpr std::string_view YENI_SURUM_YOK = "yeni sürüm yok";
// The error of a second installation while one runs.
inline constexpr std::string_view KURULUM_SURUYOR = "bir güncelleme zaten kuruluyor";

// The controller's update state. Lock order: `durum` before `bekleyen`.
struct Guncelleme {
  zunta::oturum::Kilitli<GuncellemeDurumu> durum;
  // The release found by the last check that found one; only such a check
  // replaces it.
  zunta::oturum::Kilitli<std::optional<Yayin>> bekleyen;

  // Asks the updater for a newer release and records the outcome with the
  // time `saat` reads. The version text, none (nothing newer) or the error.
  // Calls no callback.
  ortak::Sonuc<std::optional<std::string>> denetle(const GuncelleyiciEdin& edin, const Saat& saat);

  // Downloads, verifies and installs the pending release and restarts the
  // application, calling `durum_degisti` (with no lock held) after each
  // change of `durum`. An error text; success means the restart was asked
  // for and the application is ending. One installation runs at a time in
  // the process: a second call while one runs fails at once with
  // KURULUM_SURUYOR and changes nothing.
  ortak::Sonuc<void> kur(const GuncelleyiciEdin& edin, const std::function<void()>& durum_degisti);

  // At quit: stops the updaters' work under way (see Guncelleyici::durdur)
  // and every check or installation that starts later, which then fail with
  // DURDURULDU. From any thread.
  void durdur();

 private:
  // Registers an updater in use; false once stopped (it is then stopped).
  bool kaydet(const std::shared_ptr<Guncelleyici>& g);

  std::atomic<bool> durduruldu_{false};
  zunta::oturum::Kilitli<std::vector<std::weak_ptr<Guncelleyici>>> kullanilan_;
};

}  // namespace guncelleme
