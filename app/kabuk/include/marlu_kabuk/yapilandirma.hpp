// The application's fixed configuration, compiled in: identity and version,
// the page's security policy, the window icon, the updater's settings, the
// package information, and the page's files (embedded at build time).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "marlu_host/guncelleyici.hpp"
#include "ortak/sonuc.hpp"

namespace kabuk::yapilandirma {

inline constexpr std::string_view URUN_ADI = "Marlu Display";
inline constexpr std::string_view SURUM = "0.1.0";
inline constexpr std::string_view KIMLIK = "net.marlu.display";
inline constexpr std::string_view PAKET_ADI = "marlu-display-mac";
inline constexpr std::string_view ACIKLAMA =
    "Marlu Display: Windows bilgisayarı ya da tableti Mac'in ikinci ekranı yapar";

// The page's content security policy, exactly.
inline constexpr std::string_view GUVENLIK_POLITIKASI =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// The development server a development build would load the page from.
inline constexpr std::string_view GELISTIRME_ADRESI = "http://localhost:1447/";

// Bundle icons, in order.
inline constexpr std::array<std::string_view, 5> PAKET_SIMGELERI = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.png"};

// The default window icon: 32 × 32, RGBA, 8 bits a channel, rows top down;
// a rounded square with transparent corners.
inline constexpr int SIMGE_KENARI = 32;
const std::array<std::uint8_t, SIMGE_KENARI * SIMGE_KENARI * 4>& pencere_simgesi();

// The updater section: {"updater": {"endpoints": [...], "pubkey": ...,
// "windows": {"installMode": "passive"}}}.
inline constexpr std::string_view GUNCELLEME_ADRESI =
    "https://guncelleme.marlu.net/display/guncelleme/{{target}}-{{arch}}/{{current_version}}";
// Base64 of the two-line minisign public key file of the update signing key.
inline constexpr std::string_view GUNCELLEME_ANAHTARI =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjJGRDM1QkJDMTE3OTA2MwpSV1Jqa0JmQnV6WDlz"
    "bXdpZlY5UkttS2cxVHVWakRZS2NJbzd5eTgrREtVVVZZZUhIRjNBQUVnYQo=";
nlohmann::ordered_json eklenti_bolumu();


// One embedded page file.
struct SayfaDosyasi {
  std::string_view yol;  // absolute: "/index.html", "/assets/…"
  std::string_view tur;  // content type
  std::span<const std::uint8_t> icerik;
};

// The embedded page files (generated from the page build).
std::span<const SayfaDosyasi> sayfa_dosyalari();

// The file at a request path; "/" is "/index.html". None when absent.
std::optional<SayfaDosyasi> sayfa_dosyasi(std::string_view yol);

// The content type of a file by its extension.
std::string_view icerik_turu(std::string_view yol);

// The assembled configuration context: everything above checked once.
struct Baglam {
  std::string urun_adi;
  std::string surum;
  std::string kimlik;
  std::string politika;
  nlohmann::ordered_json eklentiler;
};

// Assembles the context; fails only when the version or the development
// address does not parse.
ortak::Sonuc<Baglam> baglam_kur();

// The updater's settings from the context's updater section: the release
// description's base address (the first endpoint without its path
// template), the signing key and the running version, and the installation
// the running program at `program` (absolute) belongs to
// (`guncelleyici::kurulum_bul`). The restart is the caller's to set; the
// system's certificates are trusted.
guncelleyici::Yapilandirma guncelleyici_ayari(const Baglam& b,
                                              const std::filesystem::path& program);

}  // namespace kabuk::yapilandirma
