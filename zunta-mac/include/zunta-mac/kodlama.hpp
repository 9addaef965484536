// Video encoding: one compression session per encoder stream, turning
// captured frames into H.264 or HEVC for real-time streaming. Each encoded
// frame leaves as a `KodluKare` in Annex B form; a key frame carries the
// parameter sets in front of it.
//
// Threads: `Kodlayici` (its `kodla`, the bit-rate change and the receiving
// end of its output) belongs to one encoder thread. The output callback runs
// on the encoder's own threads and touches only its context (`Baglam`): the
// sending end of the output channel and the completion counter. Every
// callback puts exactly one answer on the output channel, the encoded frame
// or a drop notice, so the encoder thread knows from the answers it took
// whether more output is still due, and a drop wakes it like a frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ortak/sonuc.hpp"
#include "zunta-mac/goruntu.hpp"
#include "zunta-mac/katman.hpp"
#include "zunta-mac/yakalama.hpp"
#include "zunta/kanal.hpp"
#include "zunta/mesaj.hpp"

namespace zunta_mac::kodlama {

using zunta::mesaj::Codec;
using zunta::mesaj::KodluKare;

// The encoder's answer to one submitted frame: its encoded frame, or none
// when the encoder dropped it (a failure status, no sample, malformed data).
using Yanit = std::optional<KodluKare>;

// The output callback's context.
class Baglam final : public katman::KodlamaCiktisi {
 public:
  Baglam(zunta::kanal::Gonderen<Yanit> gonderen,
         std::shared_ptr<std::atomic<std::uint32_t>> tamamlanan, bool hevc)
      : gonderen(std::move(gonderen)), tamamlanan(std::move(tamamlanan)), hevc(hevc) {}

  void kodlandi(std::uint64_t kaynak, std::int32_t durum, const katman::KodluOrnek* ornek) override;

  zunta::kanal::Gonderen<Yanit> gonderen;
  std::shared_ptr<std::atomic<std::uint32_t>> tamamlanan;
  bool hevc;
};

// The output callback: turns one encoded sample into a `KodluKare` (Annex B,
// parameter sets in front of a key frame, the capture time from `kaynak`,
// `akis_no` 0) and sends it on the context's channel. A failure status, a
// missing sample or data, or malformed units drop the frame: an empty answer
// is sent in its place. The completion counter moves once per call, after
// the answer was sent.
void kare_cikti(Baglam& baglam, std::uint64_t kaynak, std::int32_t durum,
                const katman::KodluOrnek* ornek);

// Rewrites a buffer of 4-byte big-endian length-prefixed units into Annex B
// in place (each length becomes 00 00 00 01). False, with the buffer
// unchanged, when it is not exactly such a sequence (a zero length, a unit
// past the end, 1 to 3 bytes left over); an empty buffer succeeds.
bool avcc_annexb(std::span<std::uint8_t> tampon);

class Kodlayici {
 public:
  // A session for `codec` at `genislik` × `yukseklik`, `hz` frames per second
  // and `kbit` kbit/s, with low-latency rate control, speed over quality and
  // real-time mode as switched. When the session cannot be made with
  // low-latency rate control it is made without.
  static ortak::Sonuc<Kodlayici> secenekli(const katman::Katman& katman, Codec codec,
                                           std::uint32_t genislik, std::uint32_t yukseklik,
                                           std::uint32_t hz, std::uint32_t kbit, bool dusuk_gecikme,
                                           bool hiz_oncelikli, bool gercek_zamanli);

  Kodlayici(Kodlayici&&) noexcept = default;
  Kodlayici& operator=(Kodlayici&&) noexcept;
  // Invalidates the session (no callback after it), then drops the context.
  ~Kodlayici();

  // Submits one frame; its output comes later on `cikti()`. The first frame,
  // and the first after `anahtar_iste`, is a forced key frame; a failed
  // submission keeps that request.
  ortak::Sonuc<void> kodla(const yakalama::Kare& kare);
  // Makes the next submitted frame a key frame.
  void anahtar_iste() { anahtar_ = true; }
  bool anahtar_bekliyor() const { return anahtar_; }
  // Sets the running session's average bit rate to kbit × 1000 bit/s; the
  // session's status.
  std::int32_t bit_hizi_ayarla(std::uint32_t kbit);

  // One answer per submitted frame, in the order the encoder gives them.
  zunta::kanal::Alici<Yanit>& cikti() { return cikti_; }
  std::uint32_t gonderilen() const { return gonderilen_; }
  std::uint32_t tamamlanan() const { return tamamlanan_->load(std::memory_order_acquire); }
  Codec codec() const { return codec_; }

 private:
  Kodlayici(Codec codec, std::unique_ptr<Baglam> baglam,
            std::unique_ptr<katman::SikistirmaOturumu> oturum, zunta::kanal::Alici<Yanit> cikti,
            std::shared_ptr<std::atomic<std::uint32_t>> tamamlanan);
  void kapat();

  Codec codec_;
  std::unique_ptr<Baglam> baglam_;
  std::unique_ptr<katman::SikistirmaOturumu> oturum_;
  zunta::kanal::Alici<Yanit> cikti_;
  std::shared_ptr<std::atomic<std::uint32_t>> tamamlanan_;
  std::uint32_t gonderilen_ = 0;
  bool anahtar_ = true;
};

}  // namespace zunta_mac::kodlama
