// The software encoders: the Linux stand-in for the hardware video encoder.
// H.264 is encoded with libx264, HEVC with libx265, both set up for
// real-time streaming at low latency: no frame reordering (no B-frames, no
// look-ahead), one output per frame at once, key frames only when forced
// (IDR), rate control by average bit rate with a VBV buffer so that the bit
// rate can change while running.
//
// Output is what the system encoder hands over: the frame as 4-byte
// length-prefixed units (not Annex B), with the parameter sets (SPS and PPS,
// plus VPS for HEVC) delivered beside it, and a "not sync" attachment on
// frames that are not key frames.
//
// Each session has one worker thread that encodes the submitted frames in
// order and calls the output callback; `kodla` only queues (it waits while
// `EN_COK_BEKLEYEN` frames are queued). Destroying a session drops the frames
// still queued without a callback, and returns once the worker has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "zunta-mac/goruntu.hpp"

namespace zunta_mac::benzetim {

// Statuses of the software encoders (the system's numbers).
inline constexpr std::int32_t KODLAYICI_YOK = -12908;         // codec not available
inline constexpr std::int32_t GECERSIZ_DEGER = -12902;        // bad parameter
inline constexpr std::int32_t OZELLIK_DESTEKLENMEZ = -12900;  // property not supported
inline constexpr std::int32_t KODLAMA_HATASI = -12911;        // the encoder failed

// Frames a session queues before `kodla` waits.
inline constexpr std::size_t EN_COK_BEKLEYEN = 1;

class YazilimKodlama final : public katman::KodlamaMotoru {
 public:
  std::int32_t oturum_yarat(const katman::OturumTanimi& tanim,
                            const std::optional<katman::KodlayiciSecimi>& secim,
                            katman::KodlamaCiktisi* cikti,
                            std::unique_ptr<katman::SikistirmaOturumu>& oturum) override;
};

}  // namespace zunta_mac::benzetim
