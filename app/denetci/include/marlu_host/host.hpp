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
//
// Start (`Host::baslat`): the clipboard watcher thread "pano", the network
// watcher thread "ag" and the run task (`Host::calistir`) on the given
// executor: identity, the QUIC server, discovery, the approval and event
// queues with their tasks (`onay_gorevi`, `olay_gorevi`), the engine with the
// back end, the cable watches and the accept loop.
#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "marlu_host/guncelleme.hpp"
#include "marlu_host/kullanim.hpp"
#include "marlu_host/pano.hpp"
#include "marlu_host/platform.hpp"
#include "ortak/bagimsiz.hpp"
#include "ortak/sonuc.hpp"
#include "quic/uc.hpp"
#include "zunta/kanal.hpp"
#include "zunta/kesif.hpp"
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

// The shell's callbacks: the status push and the add-device window. Shared
// by every place that calls them; never called while a controller lock is
// held.
using Geri = std::shared_ptr<const std::function<void()>>;

// The QUIC server's port.
inline constexpr std::uint16_t SUNUCU_PORTU = 7180;
// The highest bit rate of any session, kbit/s.
inline constexpr std::uint32_t KBIT_TAVANI = 60000;
// Capacity of the approval queue.
inline constexpr std::size_t ONAY_KUYRUGU = 4;

// The clipboard watcher, run on the controller's thread "pano" until `dur`
// is requested: `isteyen_var` tells whether a connected device shares the
// clipboard, `gonder` hands this computer's new clipboard to every session.
// It returns once `dur` is requested: stopping the controller waits for it.
using PanoIzleyici =
    std::function<void(std::function<bool()> isteyen_var,
                       std::function<void(zunta::mesaj::Pano)> gonder, std::stop_token dur)>;

// What the start uses besides the controller; the defaults are the product's.
struct BaslatAyari {
  // The QUIC server's socket address: every IPv4 interface, UDP 7180.
  quic::Adres sunucu{asio::ip::address_v4::any(), SUNUCU_PORTU};
  // Where the discovery responder listens: every IPv4 interface, UDP 7181.
  asio::ip::udp::endpoint kesif{asio::ip::address_v4::any(), zunta::kesif::kesif_portu};
  // Between two checks of the network watcher.
  std::chrono::milliseconds ag_araligi{5000};
  // The engine's fixed delays.
  zunta::oturum::Sureler sureler;
  // The back end with its encoder count and pixel budget.
  std::function<platform::Arka()> arka = [] { return platform::arka(); };
  // Starts the cable watches for the engine.
  std::function<void(std::shared_ptr<zunta::oturum::Host>, asio::any_io_executor)> kablo_izle =
      [](std::shared_ptr<zunta::oturum::Host> h, asio::any_io_executor ex) {
        platform::kablo_izle(std::move(h), std::move(ex));
      };
  // Stops the cable watches `kablo_izle` started (`Host::durdur` calls it
  // once it was started).
  std::function<void()> kablo_durdur = [] { platform::kablo_durdur(); };
  // The clipboard watcher; empty: the thread only waits to be stopped.
  PanoIzleyici pano_izle = [](std::function<bool()> isteyen_var,
                              std::function<void(zunta::mesaj::Pano)> gonder, std::stop_token dur) {
    pano::izle_burada(std::move(isteyen_var), std::move(gonder), std::move(dur));
  };
  // Hands a tablet's clipboard contents to this computer's clipboard without
  // blocking (the event task calls it); empty: the contents are dropped.
  std::function<void(const zunta::mesaj::Pano&)> pano_yaz = [](const zunta::mesaj::Pano& p) {
    pano::yazici().ver(p);
  };
};

class Host {
 public:
  // Builds the controller from the data folder with this platform's seams.
  // Never fails: unreadable files give defaults and stay as they are until
  // their next write. Writes nothing, starts no thread, opens no port.
  static std::shared_ptr<Host> yeni();
  static std::shared_ptr<Host> yeni(platform::Sistem sistem);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  // Stops the threads "pano" and "ag" (see `durdur`).
  ~Host();

  // ---- Start ----

  // Starts the thread "pano", the thread "ag" and the run task on `ex`, and
  // returns at once. Once per controller; a second call does nothing.
  static void baslat(std::shared_ptr<Host> host, asio::any_io_executor ex,
                     std::function<void()> durum_degisti, std::function<void()> cihaz_ekle,
                     BaslatAyari ayar = {});
  // The run task's work: identity, server, discovery, queues and their
  // tasks, back end, engine, cable watches, then the accept loop until the
  // server endpoint closes. Fails only before anything is started: the
  // identity's error, or "UDP {port} açılamadı: başka bir Marlu Display açık
  // olabilir ({error})".
  static asio::awaitable<ortak::Sonuc<void>> calistir(std::shared_ptr<Host> host,
                                                      Geri durum_degisti, Geri cihaz_ekle);
  // For tests and an orderly exit: stops and joins the threads "pano" and
  // "ag", closes the QUIC server endpoint (the accept loop ends), stops
  // discovery and the cable watches, and ends the event and approval tasks
  // (events and requests still queued are dropped). The engine's sessions end
  // on their own.
  void durdur();
  // The address the QUIC server is bound to; none before it is bound.
  std::optional<quic::Adres> sunucu_adresi();

  // ---- Operations ----

  // Writes the settings: the name trimmed, without ";", at most 64
  // characters; the tablet limit clamped to 1..4 and handed to the engine at
  // once; the file written; on a new effective name discovery restarts and
  // the engine is renamed; discovery follows `ag_gorunur`.
  ortak::Sonuc<void> uygulama_yaz(UygulamaAyari ayar);
  // Names the current network (white space only removes its name); "bilgisayar
  // bir ağa bağlı değil" without one.
  ortak::Sonuc<void> ag_adi(std::string_view ad);
  // Recomputes the current network key into the known-device store; whether
  // it changed.
  bool ag_denetle();
  // Starts the discovery responder when visible and none runs, stops it when
  // not visible. Before `baslat` there is no run time and nothing starts.
  void kesif_uygula();
  // Add-device mode on or off; clears the last refusal; off also refuses a
  // pending request. (The shell's "eslesme" command.)
  void eslesme_ayarla(bool acik);
  // Answers the pending pairing request; nothing when none is pending.
  void onay_yanit(bool kabul);
  // Closes the live connections of `acik` (exact lowercase key text), or
  // every one without it, with "Mac'te bağlantı kesildi".
  void baglantiyi_kes(std::optional<std::string_view> acik);
  // Disconnects and forgets a device.
  ortak::Sonuc<void> unut(std::string_view acik);
  // The device's copy of its settings for the current network on or off.
  ortak::Sonuc<void> profil(std::string_view acik, bool acik_mi);
  // The device's effective settings.
  ortak::Sonuc<void> ayar_yaz(std::string_view acik, const zunta::eslesme::CihazAyari& ayar);
  // Sends the files at `yollar` to the connected device `acik`, one at a
  // time in this order, after any sent before; each one's progress and
  // outcome reach the file summary, which starts with the first of them and
  // keeps the first failure until the next send: "cihaz bağlı değil", "oturum
  // yok" (nothing is queued then).
  ortak::Sonuc<void> dosya_gonder(std::string_view acik,
                                  const std::vector<std::filesystem::path>& yollar);
  // Whether a connected device shares the clipboard.
  bool pano_isteyen_var();
  // The name of the connected device with this key; empty when none.
  std::string cihaz_adi(const zunta::mesaj::Anahtar& acik);
  // At exit: the usage of every connected device is recorded, the list
  // emptied.
  void kapanirken();

  // The seams the controller was built with, and the start's settings
  // (fixed once `baslat` ran).
  const platform::Sistem& sistem() const { return sistem_; }
  const BaslatAyari& calisma() const { return calisma_; }
  // Now on the wall clock, epoch milliseconds (0 before the epoch).
  std::uint64_t simdi_ms() const;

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
  // Commands to every session (16 kept; a session that falls behind skips to
  // the newest, so only the clipboard goes this way, never a file); no
  // session listens yet at start.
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
  // A discovery responder task with the name `ad`; its stop function. Under
  // `kesif`'s lock.
  KesifGorevi kesif_baslat_(std::string ad);

  platform::Sistem sistem_;

  // Written once by `baslat`, before any thread or task starts.
  std::atomic<bool> baslatildi_{false};
  BaslatAyari calisma_;
  // A watcher that ends on its own thread is handed over to the process's
  // end, which waits for this object until then.
  ortak::BeklenenNesne bekleme_;
  std::jthread pano_;
  std::jthread ag_;
  // Under `kesif`'s lock: the run time discovery runs on (none before
  // `baslat`), and the end of the last responder, which the next one waits
  // for before binding the same port.
  std::optional<asio::any_io_executor> kesif_ex_;
  std::shared_ptr<zunta::kanal::TekAlici<bool>> kesif_sonu_;
  // The port discovery announces: the server's once it is bound.
  std::atomic<std::uint16_t> kesif_portu_{SUNUCU_PORTU};
  // The QUIC server endpoint once bound, and whether `durdur` ran.
  Kilitli<std::pair<quic::Uc, bool>> sunucu_;
  // The settings file could not be read at start: it is moved aside before
  // the first write ("uygulama.json.bozuk", ...). Under the lock, which also
  // keeps the writes of the file in order.
  Kilitli<bool> uygulama_bozuk_{};
  // What ends the event and approval tasks: they hold the controller, and
  // their queues' sending ends live in the engine, which the controller
  // holds, so only `durdur` ends them. Taken after `sunucu_`'s lock.
  Kilitli<std::vector<std::function<void()>>> gorev_sonlari_;
};

// The event task: applies the engine's events in order (trace on standard
// error except measurements, clipboard and file-send progress) and pushes
// after each change (measurements at most once a second), until the queue
// closes or the task is cancelled.
asio::awaitable<void> olay_gorevi(zunta::kanal::Alici<zunta::oturum::HostOlayi> olaylar,
                                  std::shared_ptr<Host> host, Geri durum_degisti);
// One event as the event task applies it; whether to push.
bool olay_uygula(Host& host, const zunta::oturum::HostOlayi& olay);

// The approval task: refuses at once while add-device mode is off; otherwise
// the request becomes the pending approval (the newest wins), then the push
// and the add-device window, until the queue closes or the task is
// cancelled.
asio::awaitable<void> onay_gorevi(zunta::kanal::Alici<zunta::oturum::OnayIstegi> istekler,
                                  std::shared_ptr<Host> host, Geri durum_degisti, Geri cihaz_ekle);
// One request as the approval task applies it; whether it became pending
// (then the callbacks follow). A request whose attempt has already ended
// (nobody waits for its answer any more) is dropped: the event task has
// handled that end, and nothing would clear the approval again.
bool onay_uygula(Host& host, zunta::oturum::OnayIstegi istek);

// The address of a request as the user sees it: empty for a tablet on a
// cable (169.254.77.x).
std::string onay_adresi(const asio::ip::address& adres);
// The name a settings write stores: trimmed, without ";", at most 64
// characters.
std::string ad_suz(std::string_view ad);

}  // namespace host
