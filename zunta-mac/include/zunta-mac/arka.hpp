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
//
// Threads: the `KareKaynagi` operations and the destruction run on the
// session's frame-pump thread. Key-frame requests, the bit rate, the pause and
// the stop cross to the other threads through atomics; an encoder thread's
// error waits behind a mutex until `sonraki` reports it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ortak/sonuc.hpp"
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
// sources; the mutex is held only for one take, put or replacement.
struct Park {
  std::mutex mutex;
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> ekran;
};

// Parks an ended session's display: a display parked before is released at
// once, this one takes its place, and a detached thread releases it after
// `sure` unless a newer session took it (or parked another) by then. When
// that thread cannot be started the display is released at once.
void park_et(const std::shared_ptr<Park>& park, sanal::SanalEkran ekran, std::uint64_t nesil,
             std::chrono::milliseconds sure);

// Encoded frames from the encoder threads: (sequence number, frame).
using Sirali = std::pair<std::uint64_t, KodluKare>;

// The reorder buffer: puts the frames of all encoder streams back into
// sequence order, waiting `bosluk` at most for a missing one.
class Siralayici {
 public:
  Siralayici(zunta::kanal::Alici<Sirali> cikis, const BoruSureleri& sureler);

  // The next frame in order, or none when none is ready within about `bekle`.
  std::optional<KodluKare> sonraki(std::chrono::milliseconds bekle);
  // The sequence number to deliver next.
  std::uint64_t sonraki_sira() const { return sonraki_sira_; }

 private:
  zunta::kanal::Alici<Sirali> cikis_;
  std::chrono::milliseconds bosluk_, dilim_;
  std::map<std::uint64_t, std::pair<KodluKare, std::chrono::steady_clock::time_point>> bekleyenler_;
  std::uint64_t sonraki_sira_ = 0;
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
  // distributor while true.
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

}  // namespace zunta_mac::arka
