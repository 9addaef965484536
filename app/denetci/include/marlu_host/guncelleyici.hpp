// The program's updater: the release description over HTTPS from the update
// host, SemVer comparison, the package download with a size cap, its
// minisign signature, installation in place of the program folder and the
// restart.
//
// Release description (HTTP 204: nothing newer; 200: JSON):
//   {"version": "1.2.3" (a leading "v" allowed), "url": "https://...",
//    "signature": the package's minisign signature (file text or its Base64),
//    "notes": optional text, "pub_date": optional text}
// The package is a .tar.gz of the program folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "marlu_host/guncelleme.hpp"
#include "ortak/sonuc.hpp"

namespace guncelleyici {

// Path of the release description below the base address.
inline constexpr std::string_view YOL_SABLONU =
    "/display/guncelleme/{{target}}-{{arch}}/{{current_version}}";

// This build's platform and processor as the path names them.
std::string_view hedef();
std::string_view mimari();

struct Yapilandirma {
  // HTTPS base address of the update host ("https://host[:port][/prefix]").
  std::string adres;
  // The minisign public key: the public-key file, its Base64 (152
  // characters) or its key line.
  std::string acik_anahtar;
  // The running version.
  std::string surum = "0.1.0";
  std::string hedef{guncelleyici::hedef()};
  std::string mimari{guncelleyici::mimari()};
  // Certificates to trust for the update host; empty: the system's.
  std::filesystem::path ca_dosyasi;
  // The installation folder the program runs from (absolute) and the
  // program inside it (relative); see `kurulum_bul`.
  std::filesystem::path kurulum_klasoru;
  std::filesystem::path program;
  // Transfer bounds.
  std::size_t aciklama_siniri = 64 * 1024;                // bytes of the description
  std::uint64_t paket_siniri = std::uint64_t{512} << 20;  // bytes of the package
  std::uint64_t acilmis_siniri = std::uint64_t{2} << 30;  // bytes unpacked
  long en_cok_yonlendirme = 3;
  std::chrono::milliseconds baglanti_suresi{15'000};  // to connect
  std::chrono::seconds yavas_sure{30};                // below `yavas_hiz` this long ends it
  long yavas_hiz = 64;                                // bytes per second
  // Ends the application normally and starts the given program; the shell
  // asks its event loop to quit, the controller saves the usage record on
  // the way out, and the process then replaces itself with
  // `programi_calistir`. Required.
  std::function<void(const std::filesystem::path& program)> yeniden_baslat;
};

// The installation the running program at `program` (an absolute path)
// belongs to: the nearest folder above it that holds the installation mark
// (`paket::KURULUM_ISARETI`), and the program's path inside that folder.
// Without a mark anywhere above, the program's own folder and its file name:
// a check works from there, an install is refused.
std::pair<std::filesystem::path, std::filesystem::path> kurulum_bul(
    const std::filesystem::path& program);

// The release description's address: the base address and the filled path.
std::string bitis_noktasi(const Yapilandirma& y);

// The updater for this configuration; an error when a part of it is unusable
// (the address is not HTTPS, the key cannot be read, the running version is
// not SemVer, the install folder or the restart is missing).
ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> yeni(Yapilandirma y);

// Replaces the process with `program` (no further arguments); returns only
// when that fails.
ortak::Sonuc<void> programi_calistir(const std::filesystem::path& program);

}  // namespace guncelleyici
