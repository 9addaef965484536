// Clipboard sharing, the computer's side: the general pasteboard and the
// clipboards of the connected tablets stay in step for text and images.
//
// Outgoing: the watcher thread "pano" notices changes of the general
// pasteboard and, while some connected device wants the clipboard, hands the
// new content as a `Pano` to a callback that broadcasts it to the sessions.
// Incoming: a tablet's payload is written to the pasteboard by `yaz`, through
// the one writer thread of `Yazici`. `BIZIM` remembers the change count right
// after our own write, so that the watcher never sends it back.
//
// The pasteboard is a seam (`GenelPano`): the Mac's general pasteboard there,
// an in-memory one (`BellekPanosu`) elsewhere and in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "zunta/mesaj.hpp"

namespace pano {

using zunta::mesaj::Pano;

// ---- Limits --------------------------------------------------------------------

// How often the watcher reads the change count.
inline constexpr std::chrono::milliseconds YOKLAMA_ARALIGI{500};
// Outgoing text: 1 to this many bytes of UTF-8.
inline constexpr std::size_t METIN_SINIRI = 524288;
// Outgoing image: a PNG of at most this many bytes, so that one payload fits
// one framed control message.
inline constexpr std::size_t GORSEL_SINIRI = 921600;
// The most the PNG codec may allocate for its own buffers, and the largest
// RGBA image (width × height × 4) that is decoded or encoded at all.
inline constexpr std::size_t COZUCU_SINIRI = 64 * 1024 * 1024;

// The change count read right after our last successful write; the smallest
// 64-bit value (which no change count takes) until then. Stored with release
// ordering by `yaz`, loaded with acquire ordering by the watcher.
extern std::atomic<std::int64_t> BIZIM;
inline constexpr std::int64_t SAYAC_YOK = std::numeric_limits<std::int64_t>::min();

// ---- The pasteboard seam ---------------------------------------------------------

// An image as 8-bit RGBA pixels, 4 bytes a pixel, rows top to bottom with no
// gaps.
struct Goruntu {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Goruntu&) const = default;
};

// The general pasteboard. Every call may come from any thread.
//
// Reading the content may wait on another program (on a desktop the
// clipboard's owner answers for it): a read that is not answered within
// the pasteboard's bound is given up, and so is one whose `dur` is
// requested meanwhile; either gives none, and a late answer is dropped.
class GenelPano {
 public:
  virtual ~GenelPano() = default;
  // Raised by the system at every change of the content.
  virtual std::int64_t sayac() = 0;
  // The plain text of the first item that holds some, as UTF-8; none when
  // there is none.
  std::optional<std::string> metin(std::stop_token dur = {}) { return metin_oku(std::move(dur)); }
  // The image on the pasteboard as RGBA pixels; none when there is none.
  std::optional<Goruntu> gorsel(std::stop_token dur = {}) { return gorsel_oku(std::move(dur)); }
  // Clear the pasteboard, then write the text or the image; false when that
  // failed.
  virtual bool metin_yaz(const std::string& metin) = 0;
  virtual bool gorsel_yaz(const Goruntu& gorsel) = 0;

 protected:
  virtual std::optional<std::string> metin_oku(std::stop_token dur) = 0;
  virtual std::optional<Goruntu> gorsel_oku(std::stop_token dur) = 0;
};

// The process-wide pasteboard in memory, with the Mac's behaviour: the
// change count rises by one at every write (ours or the user's), text and an
// image may be there together, and a write can be made to fail.
class BellekPanosu : public GenelPano {
 public:
  std::int64_t sayac() override;
  bool metin_yaz(const std::string& metin) override;
  bool gorsel_yaz(const Goruntu& gorsel) override;

  // A copy by the user (another program): replaces the whole content with
  // what is given, in one change.
  void kopyala(std::optional<std::string> metin, std::optional<Goruntu> gorsel);
  // While set, every write fails and changes nothing.
  void yazma_hatasi(bool var);

 protected:
  std::optional<std::string> metin_oku(std::stop_token dur) override;
  std::optional<Goruntu> gorsel_oku(std::stop_token dur) override;

 private:
  std::mutex kilit_;
  std::int64_t sayac_ = 0;
  std::optional<std::string> metin_;
  std::optional<Goruntu> gorsel_;
  bool hata_ = false;
};

// The pasteboard the module uses; an in-memory one, made at the first call,
// unless `genel_pano_kur` gave another. Empty when the system gives none.
std::shared_ptr<GenelPano> genel_pano();
// Replaces the pasteboard the module uses (empty: none at all); returns the
// one it used before.
std::shared_ptr<GenelPano> genel_pano_kur(std::shared_ptr<GenelPano> pano);

// ---- Reading and writing -----------------------------------------------------------

// The pasteboard's content to send: its text when that is 1 to METIN_SINIRI
// bytes (any other text, the empty one included, gives none and hides an
// image), else its image as a PNG of at most GORSEL_SINIRI bytes; none
// otherwise.
std::optional<Pano> oku();

// Writes a payload from a tablet to the pasteboard: text as it is, a PNG
// decoded to RGBA first. After a successful write `BIZIM` holds the change
// count that write caused. Failures are silent and change nothing.
void yaz(const Pano& pano);

// The current change count of the pasteboard; SAYAC_YOK when there is none.
std::int64_t sayac();

// The first image of a PNG as 8-bit RGBA: 16-bit samples keep their high
// byte, palette and gray images of fewer than 8 bits are expanded, images
// without alpha get an opaque one (or the one tRNS gives), gray becomes
// g, g, g. None for anything that is not a readable PNG, and for an image
// whose RGBA size exceeds COZUCU_SINIRI (refused before anything is
// allocated for it).
std::optional<Goruntu> png_coz(const std::vector<std::uint8_t>& png);

// The image as an 8-bit RGBA PNG; none when it is malformed, larger than
// COZUCU_SINIRI as RGBA, or when the PNG would exceed `sinir` bytes (encoding
// stops there).
std::optional<std::vector<std::uint8_t>> png_yap(const Goruntu& gorsel,
                                                 std::size_t sinir = GORSEL_SINIRI);

// ---- The writer thread -----------------------------------------------------------

// Writes the tablets' payloads with `yaz` on one thread, started at the first
// payload. A payload that arrives while an earlier one still waits replaces
// it: the last payload is the one that stays on the pasteboard, as if each
// had been written in turn. A thread that cannot be started (or memory that
// cannot be had) leaves the payload waiting for the next attempt.
class Yazici {
 public:
  // How the writer thread is started; tests give one that fails.
  using Baslatici = std::function<std::thread(std::function<void()>)>;

  Yazici();
  explicit Yazici(Baslatici baslat);
  // Ends the thread after the write in progress; a waiting payload is dropped.
  ~Yazici();
  Yazici(const Yazici&) = delete;
  Yazici& operator=(const Yazici&) = delete;

  // Hands a payload to the writer; never blocks on the pasteboard.
  void ver(Pano pano);
  // Waits until nothing waits and no write runs (for tests and shutdown);
  // false when that did not happen within `sure`.
  bool bosalsin(std::chrono::milliseconds sure);

 private:
  void dongu_();

  Baslatici baslat_;
  std::mutex kilit_;
  std::condition_variable cv_;
  std::optional<Pano> bekleyen_;
  bool yaziyor_ = false;
  bool dur_ = false;
  std::thread is_;
};

// The process's writer, which lives until the process ends. The controller's
// event task hands every received payload to it.
Yazici& yazici();

// ---- The watcher ---------------------------------------------------------------

struct IzlemeAyari {
  // Called between two polls; returns false to end the watcher. Empty:
  // sleeps YOKLAMA_ARALIGI and runs until the process ends.
  std::function<bool()> bekle;
  // The thread's last act, after it released both callbacks.
  std::function<void()> bitti;
  // A read of the content under way is given up once this is requested
  // (the watcher is ending).
  std::stop_token dur;
};

// Ends a watcher: give `ayar()` to `izle` (it polls every `aralik`);
// `durdur` wakes its sleep and waits until its thread has ended, so it is
// called only for a watcher that was given this `ayar()`.
class Durdurucu : public std::enable_shared_from_this<Durdurucu> {
 public:
  explicit Durdurucu(std::chrono::milliseconds aralik = YOKLAMA_ARALIGI) : aralik_(aralik) {}
  IzlemeAyari ayar();
  void durdur();

 private:
  bool bekle_();
  std::chrono::milliseconds aralik_;
  std::stop_source kaynak_;
  std::mutex kilit_;
  std::condition_variable cv_;
  bool dur_ = false;
  bool bitti_ = false;
};

// Starts the watcher, the detached thread "pano", and returns at once.
// `isteyen_var` answers whether some connected device wants the clipboard;
// `gonder` takes the content to broadcast. Each poll reads only the change
// count; the content is read (and an image encoded) only after a change that
// is not our own write, and only while `isteyen_var` says yes. A change made
// while nobody wants it is never sent. False when the thread could not be
// started (nothing else happens then).
bool izle(std::function<bool()> isteyen_var, std::function<void(Pano)> gonder,
          IzlemeAyari ayar = {});

// The same watcher on the calling thread (the controller's thread "pano"):
// it polls every `aralik` and returns once `dur` is requested.
void izle_burada(std::function<bool()> isteyen_var, std::function<void(Pano)> gonder,
                 std::stop_token dur, std::chrono::milliseconds aralik = YOKLAMA_ARALIGI);

}  // namespace pano
