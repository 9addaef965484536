// The interfaces a platform back end implements for the session engine, and
// the records that cross between the engine and its owner.
//
// `HostArkasi` starts capture, encoding and input for one session and hands
// back a frame source and an input target. The engine uses each object only
// through these interfaces:
// - the back end serves every session in turn; `baslat` runs on the blocking
//   pool under the engine's back-end mutex, so two sessions never start at once;
// - a frame source is moved to its session's frame-pump thread, used and
//   destroyed there;
// - an input target is used and destroyed by its session's task.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ortak/sonuc.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::oturum {

// The frame source of one session.
class KareKaynagi {
 public:
  virtual ~KareKaynagi() = default;
  // Waits at most about `bekle` for the next encoded frame; frames come in
  // order, std::nullopt when none is ready. `geride` is true while the client
  // is behind in acknowledging frames. An error ends the session and its text
  // becomes the end reason.
  virtual ortak::Sonuc<std::optional<mesaj::KodluKare>> sonraki(std::chrono::milliseconds bekle,
                                                                bool geride) = 0;
  // Makes an upcoming frame a key frame.
  virtual void anahtar_iste() = 0;
  // Changes the bit rate (kbit/s).
  virtual void hiz_ayarla(std::uint32_t kbit) = 0;
};

// The input target of one session.
class GirdiHedefi {
 public:
  virtual ~GirdiHedefi() = default;
  // Applies one input event. Returns an edge report when the pointer was
  // pushed out over a side edge of the target display; the session sends it
  // to the client unchanged.
  virtual std::optional<mesaj::GirdiYaniti> uygula(const mesaj::Girdi& girdi) = 0;
};

// What a started back end hands to its session.
struct ArkaOturumu {
  std::unique_ptr<KareKaynagi> kaynak;
  std::unique_ptr<GirdiHedefi> girdi;
};

// The platform back end, one per engine.
class HostArkasi {
 public:
  virtual ~HostArkasi() = default;
  // Starts capture, encoding and input for one session with the granted
  // settings, the device's effective settings and the start bit rate (kbit/s).
  // An error refuses the client.
  virtual ortak::Sonuc<ArkaOturumu> baslat(const mesaj::EkranAyari& ayar,
                                           const eslesme::CihazAyari& cihaz,
                                           std::uint32_t kbit) = 0;
};

// A command from a session to its frame pump.
namespace kaynak_komutu {
struct AnahtarIste {};
struct HizAyarla {
  std::uint32_t kbit = 0;
};
}  // namespace kaynak_komutu
using KaynakKomutu = std::variant<kaynak_komutu::AnahtarIste, kaynak_komutu::HizAyarla>;

// Events from the engine to its owner.
namespace olay {
// The session accepted its client with the granted settings.
struct Baglandi {
  std::string ad;
  mesaj::Anahtar acik{};
  mesaj::EkranAyari ayar;
};
// A measurement, every 250 ms tick.
struct Olcum {
  mesaj::Anahtar acik{};
  std::uint32_t kbit = 0;
  std::uint32_t ucusta = 0;  // frames sent and not yet acknowledged
  std::uint32_t rtt_ms = 0;
  std::uint32_t kare_sn = 0;  // frames sent per second
};
// An admitted connection ended; `acik` is absent when it ended before the
// client was accepted. `neden` is "bitti" after a normal end.
struct Koptu {
  std::optional<mesaj::Anahtar> acik;
  std::string neden;
};
struct Pil {
  mesaj::Anahtar acik{};
  std::uint8_t yuzde = 0;
  bool sarj = false;
  bool tasarruf = false;  // battery saving in force
};
struct DosyaGeldi {
  mesaj::Anahtar acik{};
  std::filesystem::path yol;
};
struct DosyaGidiyor {
  mesaj::Anahtar acik{};
  std::string ad;
  std::uint16_t binde = 0;
};
struct DosyaGitti {
  mesaj::Anahtar acik{};
  std::string ad;
  std::optional<std::string> hata;
};
}  // namespace olay

using HostOlayi = std::variant<olay::Baglandi, olay::Olcum, olay::Koptu, olay::Pil, mesaj::Pano,
                               olay::DosyaGeldi, olay::DosyaGidiyor, olay::DosyaGitti>;

// The trace form of an event, e.g. `Koptu { acik: None, neden: "bitti" }`.
std::string metin(const HostOlayi& olay);

// Commands the owner broadcasts to every running session. The broadcast
// keeps only its last few items: a session that falls behind misses some, so
// it carries only what a later item replaces (this computer's clipboard, a
// mesaj::Pano, for every session that shares it). Files to send go to one
// session's own queue (Host::dosya_gonder).
using HostKomutu = std::variant<mesaj::Pano>;

// The folder received files are saved in: $HOME/Downloads, or the system's
// temporary folder when HOME is unset or not valid UTF-8. Neither created nor
// checked here.
std::filesystem::path indirilenler();

}  // namespace zunta::oturum
