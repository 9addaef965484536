// The back end's ordered frame source of a video session (mirror or extend
// mode): a distributor thread spreads the captured frames over one to eight
// encoders, each on its own thread; the encoded frames of all of them are put
// back into capture order and handed to the session's frame pump.
//
// Frames of one session flow through these channels:
//   capture output  -> distributor        2 slots, captured frames
//   distributor     -> encoder thread i   1 slot each, (sequence, frame)
//   encoder output  -> encoder thread i   unbounded, encoded frames
//   encoder threads -> the frame source   unbounded, (sequence, encoded frame)
// A sequence number counts the captured frames handed to an encoder, from 0.
// The capture is never held up: the distributor keeps only the newest frame
// and offers it without waiting; a busy encoder or a pause drops frames.
// Until the session's first fetch the distributor holds back the newest
// captured frame rather than encoding every one: the session's first frame
// is the newest captured while it got ready (on a still screen the only one
// there will be), with no older ones in front of it.
//
// `MacArkasi` is the engine's back end: it starts each session in its mode
// (touch: input only; mirror: the main display; extend: a virtual display,
// made or taken over from the one parked by the session before) and keeps the
// parked display of an ended extend session for a while.
//
// Threads: the `KareKaynagi` operations and the destruction run on the
// session's frame-pump thread. Key-frame requests, the bit rate, the pause and
// the stop cross to the other threads through atomics; an encoder thread's
// error waits behind a mutex until `sonraki` reports it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta-mac/girdi.hpp"
#include "zunta-mac/katman.hpp"
#include "zunta-mac/kodlama.hpp"
#include "zunta-mac/sanal.hpp"
#include "zunta-mac/yakalama.hpp"
#include "zunta/arka.hpp"
#include "zunta/kanal.hpp"
#include "zunta/mesaj.hpp"

namespace zunta_mac::arka {

using zunta::mesaj::Codec;
using zunta::mesaj::KodluKare;

// Waits of the pipeline, with their defaults.
struct BoruSureleri {
  std::chrono::milliseconds yakalama_bekleme{20};  // the distributor's wait for a captured frame
  std::chrono::milliseconds cikti_bekleme{50};     // an encoder thread's wait for output still due
  std::chrono::milliseconds bosluk{30};            // how long a missing frame is waited for
  std::chrono::milliseconds dilim{5};              // `sonraki` polls in slices this long
  std::chrono::milliseconds park_suresi{5000};     // a parked display lives this long
  // For tests: runs on the distributor each time it has taken the newest
  // captured frame, before it looks whether the session's first fetch came.
  std::function<void()> dagitici_kancasi;
};

// Most encoder streams of one session.
inline constexpr std::uint32_t EN_COK_AKIS = 8;

// How a session's work is shared among its encoder streams.
struct AkisPayi {
  std::uint32_t n = 1;     // streams: akis_sayisi, at least 1, at most EN_COK_AKIS
  std::uint32_t hz = 1;    // frame rate of each: max(1, hz / n)
  std::uint32_t kbit = 0;  // bit rate of each: kbit / n
  bool operator==(const AkisPayi&) const = default;
};
AkisPayi akis_payi(std::uint32_t akis_sayisi, std::uint32_t hz, std::uint32_t kbit);

// The parked virtual display of the last ended extend session, with that
// session's generation. Shared by the back end and its sessions' frame
// sources; the mutex is held only for one take, put or replacement, each of
// which is told through `degisti`.
struct Park {
  std::mutex mutex;
  std::condition_variable degisti;
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> ekran;
  // The back end has ended: nothing takes a parked display any more.
  bool kapali = false;
};

// Parks an ended session's display: a display parked before is released at
// once, this one takes its place, and a thread of its own releases it after
// `sure` unless a newer session took it (or parked another) by then; that
// thread ends as soon as the display is no longer its to release. Once the
// back end has ended, or when that thread cannot be started, the display is
// released at once.
void park_et(const std::shared_ptr<Park>& park, sanal::SanalEkran ekran, std::uint64_t nesil,
             std::chrono::milliseconds sure);

// Encoded frames from the encoder threads: (sequence number, frame).
using Sirali = std::pair<std::uint64_t, KodluKare>;

// The reorder buffer: puts the frames of all encoder streams back into
// sequence order, waiting `bosluk` at most for a missing one.
//
// An encoder thread gives a frame that came out late the number of the frame
// it had just submitted, and that frame's own output may follow up to
// `cikti_bekleme` later, after newer numbers of other streams have gone out.
// Each stream's decoder needs every frame of its stream, in order, so a frame
// behind the next number is still delivered (at once) as long as its own
// stream has not delivered a later number; across streams the order may then
// differ from capture order. Only a frame whose stream has already delivered
// a later number is dropped, and `kayip` is told its stream, which then needs
// a key frame.
class Siralayici {
 public:
  Siralayici(zunta::kanal::Alici<Sirali> cikis, const BoruSureleri& sureler,
             std::function<void(std::uint32_t akis)> kayip = {});

  // The next frame in order, or none when none is ready within about `bekle`.
  std::optional<KodluKare> sonraki(std::chrono::milliseconds bekle);
  // The sequence number to deliver next.
  std::uint64_t sonraki_sira() const { return sonraki_sira_; }

 private:
  // Whether a frame of stream `akis` numbered `s` may still be delivered.
  bool kabul_(std::uint64_t s, std::uint32_t akis) const;

  zunta::kanal::Alici<Sirali> cikis_;
  std::chrono::milliseconds bosluk_, dilim_;
  std::function<void(std::uint32_t)> kayip_;
  // Frames waiting by number, in arrival order within one number.
  std::multimap<std::uint64_t, std::pair<KodluKare, std::chrono::steady_clock::time_point>>
      bekleyenler_;
  std::uint64_t sonraki_sira_ = 0;
  // Per stream (`akis_no`), the number it delivered last.
  std::array<std::optional<std::uint64_t>, 256> son_teslim_{};
};

// The frame source of a video session.
class MacKaynagi final : public zunta::oturum::KareKaynagi {
 public:
  // Builds the pipeline on a running capture and starts its threads: one
  // encoder of `codec` at `genislik` × `yukseklik` per stream, at the
  // stream's share of `hz` and `kbit`. Fails with the error of an encoder
  // that cannot be created (the capture is then stopped).
  static ortak::Sonuc<std::unique_ptr<MacKaynagi>> kur(
      const katman::Katman& katman, yakalama::Yakalayici yakalayici, Codec codec,
      std::uint32_t genislik, std::uint32_t yukseklik, std::uint32_t hz, std::uint32_t akis_sayisi,
      std::uint32_t kbit, const BoruSureleri& sureler = {});

  // Stops the threads (the distributor first, then the encoders from the last
  // stream down), then parks the session's virtual display if it has one.
  ~MacKaynagi() override;

  // An encoder thread's error is returned once; `geride` pauses the
  // distributor while true. The first call lets the frame held back since
  // the start go to the encoders.
  ortak::Sonuc<std::optional<KodluKare>> sonraki(std::chrono::milliseconds bekle,
                                                 bool geride) override;
  // Every encoder makes its next frame a key frame.
  void anahtar_iste() override;
  // Each stream gets kbit / n, applied before its next frame.
  void hiz_ayarla(std::uint32_t kbit) override;

  // Extend mode: the session's virtual display, where it is parked at the end
  // and the session's generation.
  void oturum_ekrani_ata(sanal::SanalEkran ekran, std::shared_ptr<Park> park, std::uint64_t nesil);

  std::uint32_t akis_sayisi() const { return n_; }

 private:
  struct Ortak;
  MacKaynagi(std::shared_ptr<Ortak> ortak, zunta::kanal::Alici<Sirali> cikis, std::uint32_t n,
             const BoruSureleri& sureler);

  std::shared_ptr<Ortak> ortak_;
  Siralayici siralayici_;
  std::vector<std::thread> isler_;  // encoder threads in stream order, then the distributor
  std::optional<sanal::SanalEkran> oturum_ekrani_;
  std::shared_ptr<Park> park_;
  std::uint64_t nesil_ = 0;
  std::uint32_t n_;
  std::chrono::milliseconds park_suresi_;
};

// ---- The back end ------------------------------------------------------------------

// The frame source of touch mode: no frames ever.
class BosKaynak final : public zunta::oturum::KareKaynagi {
 public:
  // Sleeps the whole of `bekle` and returns no frame; never fails.
  ortak::Sonuc<std::optional<KodluKare>> sonraki(std::chrono::milliseconds bekle,
                                                 bool geride) override;
  void anahtar_iste() override {}
  void hiz_ayarla(std::uint32_t) override {}
};

// The largest picture a client may ask for in mirror or extend mode, and the
// largest pixel size of a virtual display (also after the HiDPI rule doubled
// it): the largest display mode the virtual displays take, in either
// orientation (the longer side against EN_BUYUK_GENISLIK, the shorter against
// EN_BUYUK_YUKSEKLIK). It bounds what the
// capture and the encoders allocate for one session (a 4:2:0 frame of this
// size is about 55 MB).
inline constexpr std::uint32_t EN_BUYUK_GENISLIK = 7680;
inline constexpr std::uint32_t EN_BUYUK_YUKSEKLIK = 4800;

// Name of the virtual displays this back end makes.
inline constexpr std::string_view EKRAN_ADI = "Marlu Display";

// Accumulated push (points) that makes an edge report, by the device's
// setting.
double itme_esigi(zunta::eslesme::Itme itme);

// The engine's back end, one for the whole run. `baslat` runs on the pool for
// blocking work under the engine's back-end mutex, so starts never overlap;
// the parked display is shared with the sessions' frame sources, which park
// their display on their frame-pump thread when they end.
class MacArkasi final : public zunta::oturum::HostArkasi {
 public:
  // On the platform's facilities (`katman::varsayilan()` for the process).
  // With `hidpi` every extend session draws its display at twice the size
  // unless the client is already high-density. `sureler.park_suresi` is how
  // long an ended session's display stays parked.
  explicit MacArkasi(katman::Katman katman, bool hidpi = false, const BoruSureleri& sureler = {},
                     const yakalama::Sureler& yakalama_sureleri = {});
  // Releases the parked display; a session that ends later releases its own
  // at once.
  ~MacArkasi() override;

  // A video session whose picture (or, in extend mode, whose display after
  // the HiDPI rule) is larger than EN_BUYUK_GENISLIK × EN_BUYUK_YUKSEKLIK in
  // both orientations is refused before anything is started or a parked display is touched.
  ortak::Sonuc<zunta::oturum::ArkaOturumu> baslat(const zunta::mesaj::EkranAyari& ayar,
                                                  const zunta::eslesme::CihazAyari& cihaz,
                                                  std::uint32_t kbit) override;

  // For the owner and tests: generations started so far, and the parking.
  std::uint64_t nesil() const { return nesil_; }
  const std::shared_ptr<Park>& park() const { return park_; }

 private:
  // Extend mode's display of `piksel_genislik` × `piksel_yukseklik` (the
  // HiDPI rule applied): a parked one taken over or a new one, arranged.
  ortak::Sonuc<sanal::SanalEkran> genislet_ekrani(const zunta::mesaj::EkranAyari& ayar,
                                                  const zunta::eslesme::CihazAyari& cihaz,
                                                  std::uint32_t piksel_genislik,
                                                  std::uint32_t piksel_yukseklik, bool hidpi);

  katman::Katman katman_;
  std::shared_ptr<Park> park_ = std::make_shared<Park>();
  std::uint64_t nesil_ = 0;  // changed only in `baslat`
  bool hidpi_;
  BoruSureleri sureler_;
  yakalama::Sureler yakalama_sureleri_;
};

// The assumed number of hardware video encoders of this computer (1, 2 or 4),
// from the processor's brand text: 4 with "Ultra", else 2 with "Max", else 1.
std::uint8_t motor_sayisi(std::string_view marka);
// The brand text as "sysctl -n machdep.cpu.brand_string" prints it (found on
// PATH, its standard error discarded, its exit status ignored); empty when it
// cannot be run or does not print valid UTF-8. Linux has no such key: its
// sysctl prints nothing, and the count is 1, as suits the software encoders.
std::string islemci_markasi();
// `motor_sayisi(islemci_markasi())`. Never fails.
std::uint8_t motor_sayisi();

}  // namespace zunta_mac::arka
