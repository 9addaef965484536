// The application's controller of the session engine, its data folder, the
// application settings and the status record the user interface renders.
//
// The controller is built once at start (`Host::yeni`: it reads the
// settings, the known devices and the usage statistics, writes nothing and
// starts nothing) and lives as one shared object for the whole process.
//
// Locks: every piece of state has its own mutex. Where several are held
// together they are taken in these orders, free of cycles:
//   bagli, kullanim, taninanlar, ayar
//   kesif, ayar
//   onay, son_ret, hata, dosya, the update state
//   oturum, the engine's name lock
// No callback into the shell is ever called while one is held.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marlu_host/guncelleme.hpp"
#include "marlu_host/kullanim.hpp"
#include "marlu_host/platform.hpp"
#include "ortak/sonuc.hpp"
#include "zunta/kanal.hpp"
#include "zunta/mesaj.hpp"
#include "zunta/oturum.hpp"
#include "zunta/taninanlar.hpp"

namespace host {

using zunta::oturum::Kilitli;

// ---- Data folder and device keys ---------------------------------------------

inline constexpr std::string_view UYGULAMA_DOSYASI = "uygulama.json";
inline constexpr std::string_view KIMLIK_DOSYASI = "kimlik.hex";
// The running application's version.
inline constexpr std::string_view SURUM = "0.1.0";
// The most tablets the user may allow at once.
inline constexpr std::uint8_t EN_COK_TABLET_SINIRI = 4;

// $HOME/Library/Application Support/Marlu Display, recomputed at each call;
// relative to the working folder when HOME is unset or not valid UTF-8.
std::filesystem::path veri_klasoru();

// A device key text (64 hexadecimal digits, either case) back to its 32
// bytes; "geçersiz cihaz anahtarı" for anything else.
ortak::Sonuc<zunta::mesaj::Anahtar> anahtar(std::string_view acik);

// `metin` without leading and trailing Unicode white space.
std::string_view bosluklari_kirp(std::string_view metin);

// The computer name from the output of the name command: none (the command
// failed), output that is not UTF-8, or nothing but white space give "Mac";
// otherwise the output without surrounding white space.
std::string bilgisayar_adi(const std::optional<std::string>& cikti);

// ---- Application settings ----------------------------------------------------

// The name readers use for the record where they say what they expected.
inline constexpr std::string_view UYGULAMA_KAYDI = "struct UygulamaAyari";

struct UygulamaAyari {
  std::string vurgu = "#FF8A3D";   // accent colour, stored as given
  bool ag_gorunur = true;          // answer discovery on the local network
  bool acilis = true;              // the add-device page's opening animation
  std::string ad;                  // the user's name for this computer; empty: the system's
  std::uint8_t en_cok_tablet = 1;  // most tablets served at once (1..4 when written by us)
  std::map<std::string, std::string> ag_adlari;  // network key to the user's name for it
  std::string son_surum;                         // last version whose release notes were seen
  bool otomatik_guncelle = true;                 // the periodic update check runs
  bool operator==(const UygulamaAyari&) const = default;
};

// The eight members in order; dump() is the compact form.
nlohmann::ordered_json json(const UygulamaAyari& ayar);
// The file form: two-blank indentation, {} for an empty map, no final line
// break.
std::string uygulama_metni(const UygulamaAyari& ayar);
// Strict readers: an object (exact keys, unknown ones skipped, none
// repeated; inside "ag_adlari" a repeated key keeps its last value) or an
// array of at most eight values in member order; missing members take their
// defaults; "en_cok_tablet" only as an unsigned integer 0..255. One bad value
// fails the whole record. From the bytes of the file (nothing but white
// space after the value) or from a parsed command argument.
ortak::Sonuc<UygulamaAyari> uygulama_oku(std::string_view metin);
ortak::Sonuc<UygulamaAyari> uygulama_degerden(const nlohmann::json& deger);

// The tablet limit the engine uses for a stored value: 0 becomes 1, above 4
// becomes 4.
std::size_t tablet_siniri(std::uint8_t en_cok_tablet);

// ---- Status record -----------------------------------------------------------

// One connected device.
struct BagliOzeti {
  std::string acik;
  std::string ad;
  std::uint32_t genislik = 0, yukseklik = 0, hz = 0;
  std::uint64_t baslangic = 0;  // epoch ms, when the connection was reported
  std::uint32_t rtt_ms = 0, kare_sn = 0, kbit = 0;
  std::optional<std::pair<std::uint8_t, bool>> pil;  // percent, charging
  bool tasarruf = false;
  zunta::mesaj::Kip kip = zunta::mesaj::Kip::Genislet;
  zunta::mesaj::Platform tur = zunta::mesaj::Platform::Diger;
  bool operator==(const BagliOzeti&) const = default;
};

// One known device.
struct CihazOzeti {
  std::string acik;
  std::string ad;
  zunta::mesaj::Platform tur = zunta::mesaj::Platform::Diger;
  std::optional<zunta::eslesme::SonEkran> son;
  std::optional<zunta::eslesme::Panel> panel;
  zunta::eslesme::CihazAyari ayar;
  bool profil = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> son_baglanti;  // start ms, seconds
  std::uint64_t toplam_sure = 0;
  bool operator==(const CihazOzeti&) const = default;
};

// The pairing request waiting for the user's answer.
struct OnayOzeti {
  std::string ad;
  std::string kod;
  zunta::mesaj::Platform tur = zunta::mesaj::Platform::Diger;
  std::array<std::uint32_t, 3> ekran{};  // width, height, refresh rate
  std::string adres;                     // empty for a device on a cable
  std::uint64_t bitis = 0;               // epoch ms
  bool operator==(const OnayOzeti&) const = default;
};

struct Izinler {
  bool ekran = false;            // screen recording
  bool erisilebilirlik = false;  // posting input events
  bool operator==(const Izinler&) const = default;
};

struct AgOzeti {
  std::string anahtar;
  std::string ad;
  bool operator==(const AgOzeti&) const = default;
};

// The current or last file transfer.
struct DosyaOzeti {
  std::string ad;
  std::string yol;
  bool gelen = false;
  std::string cihaz;
  std::uint16_t binde = 0;
  bool bitti = false;
  std::optional<std::string> hata;
  std::uint64_t an = 0;  // epoch ms of the last change
  bool operator==(const DosyaOzeti&) const = default;
};

// Members of other host platforms; never built here, always null.
struct IpadKablo {
  bool takili = false, apple = false;
  bool operator==(const IpadKablo&) const = default;
};
struct SanalEkranDurumu {
  bool kurulu = false, yonetici = false;
  bool operator==(const SanalEkranDurumu&) const = default;
};

struct Durum {
  std::string ad;
  std::string sistem_adi;
  std::vector<CihazOzeti> cihazlar;
  std::optional<BagliOzeti> bagli;
  std::vector<BagliOzeti> baglilar;
  bool eslesme = false;
  std::optional<OnayOzeti> onay;
  std::optional<std::string> son_ret;
  std::optional<std::string> hata;
  Izinler izinler;
  UygulamaAyari uygulama;
  bool giriste_baslat = false;
  std::string surum{SURUM};
  std::pair<double, double> mac_ekrani{0, 0};
  std::string isletim = "mac";
  std::optional<SanalEkranDurumu> sanal_ekran;
  std::optional<IpadKablo> ipad_kablo;
  ::kullanim::Ozet kullanim;
  std::optional<AgOzeti> ag;
  std::optional<DosyaOzeti> dosya;
  ::guncelleme::GuncellemeDurumu guncelleme;
  std::uint8_t en_cok_tablet_siniri = EN_COK_TABLET_SINIRI;
  bool operator==(const Durum&) const = default;
};

// The records as JSON objects with every member in order, an absent one as
// null; dump() is their compact form.
nlohmann::ordered_json json(const BagliOzeti& o);
nlohmann::ordered_json json(const CihazOzeti& o);
nlohmann::ordered_json json(const OnayOzeti& o);
nlohmann::ordered_json json(const Izinler& o);
nlohmann::ordered_json json(const AgOzeti& o);
nlohmann::ordered_json json(const DosyaOzeti& o);
nlohmann::ordered_json json(const IpadKablo& o);
nlohmann::ordered_json json(const SanalEkranDurumu& o);
nlohmann::ordered_json json(const kullanim::Ozet& o);
nlohmann::ordered_json json(const Durum& d);
// The status record as the page receives it: compact JSON.
std::string durum_metni(const Durum& d);

// ---- The controller ----------------------------------------------------------

// A pairing request the user has not answered yet, with the engine's reply.
struct BekleyenOnay {
  OnayOzeti ozet;
  zunta::kanal::TekGonderen<bool> yanit;
};

// Stops the running discovery responder task.
using KesifGorevi = std::function<void()>;

class Host {
 public:
  // Builds the controller from the data folder with this platform's seams.
  // Never fails: unreadable files give defaults and stay as they are until
  // their next write. Writes nothing, starts no thread, opens no port.
  static std::shared_ptr<Host> yeni();
  static std::shared_ptr<Host> yeni(platform::Sistem sistem);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // A copy of the application settings.
  UygulamaAyari uygulama();
  // The effective display name: the settings' name without surrounding white
  // space, or the computer name when that is empty.
  std::string ad();

  // A snapshot of everything the user interface shows; `giriste_baslat` is
  // the launch-at-login state. Takes the locks in the order above.
  Durum durum(bool giriste_baslat);

  // The computer name read at construction.
  const std::string sistem_adi;
  // The running engine; empty until the run task has built it.
  Kilitli<std::shared_ptr<zunta::oturum::Host>> oturum;
  // The data folder.
  const std::filesystem::path veri;
  // Shared with the engine: the known devices, add-device mode, the live
  // connections.
  std::shared_ptr<Kilitli<zunta::eslesme::Taninanlar>> taninanlar;
  std::shared_ptr<std::atomic<bool>> eslesme;
  std::shared_ptr<Kilitli<zunta::oturum::Baglantilar>> baglantilar;
  // The connected devices, in the order they connected.
  Kilitli<std::vector<BagliOzeti>> bagli;
  Kilitli<std::optional<BekleyenOnay>> onay;
  // The reason of the last failed pairing.
  Kilitli<std::optional<std::string>> son_ret;
  // The error that stopped the run task.
  Kilitli<std::optional<std::string>> hata;
  Kilitli<UygulamaAyari> ayar;
  Kilitli<std::optional<KesifGorevi>> kesif;
  Kilitli<::kullanim::Kullanim> kullanim;
  // The last status push caused by a measurement.
  Kilitli<std::chrono::steady_clock::time_point> son_olcum;
  // Commands to every session (16 kept); no session listens yet at start.
  zunta::kanal::Yayinci<zunta::oturum::HostKomutu> komut;
  // The most tablets served at once, 1 to 4; shared with the engine.
  std::shared_ptr<std::atomic<std::size_t>> en_cok_tablet;
  Kilitli<std::optional<DosyaOzeti>> dosya;
  ::guncelleme::Guncelleme guncelleme;

 private:
  Host(platform::Sistem sistem, std::string sistem_adi, std::filesystem::path veri,
       UygulamaAyari ayar, zunta::eslesme::Taninanlar taninanlar, ::kullanim::Kullanim kullanim);

  Izinler izinler_();
  std::pair<double, double> ana_ekran_();

  platform::Sistem sistem_;
};

}  // namespace host
