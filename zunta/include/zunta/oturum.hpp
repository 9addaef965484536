// The host session engine: accepts clients on a QUIC endpoint and runs one
// session per connected device.
//
// A session: the client opens its control stream; hello both ways, mutual
// signatures bound to the TLS session, the client's screen, the known-device
// check and, for a new device, pairing with the user's approval; then the
// grant of screen settings, the back-end start, the acceptance, and the
// session loop (frames out, control and input in, clipboard and files both
// ways) until the session ends.
//
// Threading: the engine is shared by the owner (the controller), every
// per-connection task, the cable watchers and jobs on the blocking pool. Each
// shared part has its own lock or is atomic, and no two are held together:
// the display name, the back end (held only while it starts), the live list,
// the known-device store (one call at a time, never across a wait), and the
// counters and flags.
#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ortak/sonuc.hpp"
#include "quic/uc.hpp"
#include "zunta/arka.hpp"
#include "zunta/kanal.hpp"
#include "zunta/kimlik.hpp"
#include "zunta/mesaj.hpp"
#include "zunta/taninanlar.hpp"

namespace zunta::oturum {

// A value behind its own mutex, shared by reference count.
template <class T>
struct Kilitli {
  std::mutex kilit;
  T deger;

  // Runs `f` on the value under the lock and returns what it returns.
  template <class F>
  auto ile(F&& f) {
    std::lock_guard k(kilit);
    return f(deger);
  }
};

// An approval request for a new device, with its one-shot reply: true
// accepts; false, or dropping `yanit` unanswered, refuses.
struct OnayIstegi {
  std::string ad;
  mesaj::Platform tur = mesaj::Platform::Diger;
  std::string kod;                       // the pairing code the tablet shows
  std::array<std::uint32_t, 3> ekran{};  // width, height, refresh rate
  asio::ip::address adres;               // the peer, without port
  std::chrono::seconds sure{60};
  kanal::TekGonderen<bool> yanit;
};

// The live accepted sessions: (device key, connection).
using Baglantilar = std::vector<std::pair<mesaj::Anahtar, quic::Baglanti>>;

// The engine's fixed delays; tests shorten them.
struct Sureler {
  std::chrono::milliseconds kontrol_akisi{10'000};  // for the client's control stream
  // For the client's hello, signature and screen together: an unproven peer
  // must not hold an admission place for ever.
  std::chrono::milliseconds el_sikisma{10'000};
  std::chrono::milliseconds onay{60'000};      // for the user's approval
  std::chrono::milliseconds ret_kapanis{500};  // for the client to close after a refusal
  std::chrono::milliseconds kablo_turu{50};    // a replaced cable session's place: per round
  int kablo_tur_sayisi = 60;                   // ... and rounds
  std::chrono::milliseconds tik{250};          // session loop tick
  std::chrono::milliseconds kare_bekleme{20};  // one frame fetch
};

// The engine's construction settings and the parts it shares with its owner.
struct HostAyari {
  std::string ad;                      // display name at start
  std::filesystem::path indirilenler;  // where received files go
  std::shared_ptr<const kimlik::Kimlik> kimlik;
  std::shared_ptr<Kilitli<eslesme::Taninanlar>> taninanlar;
  kanal::Gonderen<OnayIstegi> onay;            // approval requests to the owner
  kanal::Gonderen<HostOlayi> olay;             // events to the owner
  std::shared_ptr<std::atomic<bool>> eslesme;  // add-device mode
  std::shared_ptr<Kilitli<Baglantilar>> baglantilar;
  std::shared_ptr<std::atomic<std::size_t>> en_cok_tablet;  // 0 acts as 1
  kanal::Yayinci<HostKomutu> komut;                         // the owner's commands to every session
  std::uint64_t kapasite = 0;    // pixels per second of all encoders together
  std::uint32_t kbit_tavan = 0;  // highest bit rate of any session
  std::uint8_t akis = 1;         // number of hardware encoders
  Sureler sureler;

  // Fills the fields from the arguments, with an empty live list, a limit of
  // one tablet, a new command channel of 16 slots and the download folder.
  static HostAyari yeni(std::string ad, std::shared_ptr<const kimlik::Kimlik> kimlik,
                        std::shared_ptr<Kilitli<eslesme::Taninanlar>> taninanlar,
                        kanal::Gonderen<OnayIstegi> onay, kanal::Gonderen<HostOlayi> olay,
                        std::uint32_t kbit_tavan, std::uint64_t kapasite, std::uint8_t akis,
                        std::shared_ptr<std::atomic<bool>> eslesme);
};

// The back end behind the mutex that keeps two sessions from starting at once.
struct ArkaKilidi {
  std::mutex kilit;
  std::unique_ptr<HostArkasi> arka;
};

class Host : public std::enable_shared_from_this<Host> {
 public:
  static std::shared_ptr<Host> yeni(HostAyari ayar, std::unique_ptr<HostArkasi> arka);

  // Sessions admitted after this send the new name.
  void ad_degistir(std::string ad);
  std::string ad() const;

  // The accept loop on `uc`; returns when the endpoint accepts no more.
  // Cable endpoints pass `kablo`: a new connection replaces the previous one.
  static asio::awaitable<void> kabul_et(std::shared_ptr<Host> host, quic::Uc uc, bool kablo);

  const HostAyari& ayar() const { return ayar_; }
  // Admitted sessions, handshake included.
  std::size_t aktif() const { return aktif_.load(); }

  // Queues the files at `yollar` for the accepted session of the device
  // `acik` (the newest one), which sends them one at a time in this order,
  // after any queued before. Each file's progress and outcome come as
  // events; a file that could not go, also one still queued when the session
  // ended, comes as DosyaGitti with the reason. Nothing is ever dropped
  // silently. "oturum yok" when no session of that device has been accepted.
  ortak::Sonuc<void> dosya_gonder(const mesaj::Anahtar& acik,
                                  const std::vector<std::filesystem::path>& yollar);

  // The session's parts; used by the per-connection task.
  struct Oturum;

 private:
  Host(HostAyari ayar, std::unique_ptr<HostArkasi> arka);

  using KabloYuvasi = Kilitli<quic::Baglanti>;
  static asio::awaitable<void> oturum(quic::Gelen gelen, std::shared_ptr<Host> host,
                                      std::shared_ptr<KabloYuvasi> yuva, bool kablo);

  // The file queue of an accepted session, until the session ends.
  struct DosyaKuyrugu {
    mesaj::Anahtar acik{};
    std::uint64_t no = 0;  // which session: a device's new session may overlap the old one
    kanal::Gonderen<std::filesystem::path> kuyruk;
  };
  class DosyaKaydi;

  HostAyari ayar_;
  std::shared_ptr<ArkaKilidi> arka_;
  Kilitli<std::vector<DosyaKuyrugu>> dosya_kuyruklari_;
  std::atomic<std::uint64_t> dosya_sayaci_{0};
  mutable std::mutex ad_kilidi_;
  std::string ad_;
  std::atomic<std::size_t> aktif_{0};
};

// Refuses the client: a Cevap with `neden` on the control stream, the end of
// the stream, then at most the refusal wait for the client to close.
asio::awaitable<ortak::Sonuc<void>> ret(
    quic::Baglanti baglanti, quic::GonderenAkis& gonder, std::string neden,
    std::chrono::milliseconds bekle = std::chrono::milliseconds(500));

// The screen the session asks `ayar_sec` for, from the tablet's report and the
// device's requested resolution and rate, and its quality preset.
mesaj::TabletBilgisi istenen(mesaj::TabletBilgisi bilgi, const eslesme::CihazAyari& cihaz);
mesaj::TabletBilgisi kalite_uygula(mesaj::TabletBilgisi bilgi, eslesme::Kalite kalite);

// A deadline over the client's part of the handshake. When it passes while
// the guard is armed, `doldugunda` runs once (the session closes the
// connection so that the reads waiting on it fail). Disarm it on `ex` (the
// session's strand): disarming holds even when the timer has already fired
// and its handler waits in the strand's queue behind the session's own turn,
// which cancelling the timer cannot stop any more; a client that proved
// itself in that turn keeps its connection.
class Nobetci {
 public:
  Nobetci(asio::any_io_executor ex, std::chrono::milliseconds sure,
          std::function<void()> doldugunda);
  ~Nobetci();  // disarms
  Nobetci(const Nobetci&) = delete;
  Nobetci& operator=(const Nobetci&) = delete;

  void birak();
  // Whether the deadline passed while the guard was armed.
  bool doldu() const;
  // The error to end with: the deadline's when it passed, else `e`.
  ortak::Hata neden(ortak::Hata e) const;

 private:
  struct Durum {
    std::atomic<bool> doldu{false};
    std::atomic<bool> birakildi{false};
  };
  std::shared_ptr<Durum> durum_ = std::make_shared<Durum>();
  asio::steady_timer zaman_;
};

// Whether a client with `ucusta` frames sent and not yet acknowledged is
// behind at the granted refresh rate `hz`: more than a quarter second's
// frames, and never fewer than 8.
bool geride_mi(std::uint32_t ucusta, std::uint32_t hz);

// Bit-rate ceiling and start rate (kbit/s) of a grant.
struct HizAraligi {
  std::uint32_t tavan = 0;
  std::uint32_t baslangic = 0;
};
inline constexpr std::uint32_t KBIT_TABAN = 2000;
HizAraligi hiz_araligi(const mesaj::EkranAyari& ayar, eslesme::Kalite kalite,
                       std::uint32_t kbit_tavan);

}  // namespace zunta::oturum
