// The frame pump of a session and the stream that carries one frame.
//
// The pump is a plain thread that owns the session's frame source: before
// every fetch it applies the session's commands (key frame, bit rate), then
// waits at most `bekleme` for a frame and hands it over through the frame
// queue (capacity 4), blocking while the queue is full. It stops when `durdur`
// is set, when the session lets go of the frame queue, or when the source
// fails; the source is destroyed on the pump thread.
//
// Each frame travels on its own unidirectional stream: the framed
// KareBasligi, then the encoded bytes, then the end of the stream.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>

#include "ortak/sonuc.hpp"
#include "quic/uc.hpp"
#include "zunta/arka.hpp"
#include "zunta/kanal.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::kare {

// How many frames may wait between the pump and the session.
inline constexpr std::size_t KUYRUK = 4;
// How long one fetch waits for a frame.
inline constexpr std::chrono::milliseconds BEKLEME{20};

struct Pompa {
  kanal::Alici<oturum::KaynakKomutu> komutlar;
  std::unique_ptr<oturum::KareKaynagi> kaynak;
  std::shared_ptr<std::atomic<bool>> durdur;
  std::shared_ptr<std::atomic<bool>> geride;
  kanal::Gonderen<mesaj::KodluKare> kareler;
  std::chrono::milliseconds bekleme = BEKLEME;
};

// Runs the pump on the calling thread until it stops; the source's error, or
// success. Everything the pump owns is released before it returns, and also
// before an exception from the source leaves it: the source is destroyed on
// this thread and the frame queue closes, so the session sees its pump gone.
ortak::Sonuc<void> kare_pompasi(Pompa pompa);

// Sends one frame with number `sira` on a new unidirectional stream; errors
// are dropped (the client asks for a key frame when frames go missing).
asio::awaitable<void> kare_gonder(quic::Baglanti baglanti, mesaj::KodluKare kare,
                                  std::uint32_t sira);

}  // namespace zunta::kare
