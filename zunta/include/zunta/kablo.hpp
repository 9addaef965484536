// The cable tunnel: QUIC over a cable's reliable byte stream.
//
// A USB link hands over a blocking byte reader and writer. The tunnel cuts
// the outgoing datagrams of a QUIC endpoint into frames on the writer and
// reassembles incoming frames from the reader, so that the endpoint runs on
// `KabloSoketi` in place of a UDP socket. Frame on the byte stream, both ways:
//
//   7E 22 | length L (2 bytes, big-endian) | L bytes of datagram
//
// Bytes before a tag are skipped, so the reader finds its way back after
// garbage. No checksum and no sequence number: the stream is reliable and QUIC
// recovers datagrams the tunnel drops.
//
// Threads: per cable a reader "kablo-oku" and a writer "kablo-yaz", both
// detached. The reader waits while the incoming queue is full (holding back
// the stream); the transport's sends never wait (a full outgoing queue drops
// the datagram). Either thread ending on a broken stream notifies the
// cable's `Bildirim`; the watcher task then sets `koptu` and closes the
// endpoint with "kablo koptu".
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "ortak/sonuc.hpp"
#include "quic/ayar.hpp"
#include "quic/soket.hpp"
#include "quic/uc.hpp"

namespace zunta::kablo {

// ---------------------------------------------------------------------------
// The cable's byte stream.

// A cable's receiving side. Blocks until data arrives.
class BaytOkuyucu {
 public:
  virtual ~BaytOkuyucu() = default;
  // Reads at least one byte into `hedef` (not empty) and returns the count;
  // 0 means the end of the stream.
  virtual ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) = 0;
};

// A cable's sending side. Blocks until the bytes are taken.
class BaytYazici {
 public:
  virtual ~BaytYazici() = default;
  // Writes every byte of `veri`.
  virtual ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) = 0;
  // Pushes out what the cable holds back (ends a USB transfer); may do nothing.
  virtual ortak::Sonuc<void> bosalt() = 0;
};

// Reader and writer on a file descriptor (a stream socket, a pipe). Each takes
// the descriptor over and closes it when destroyed.
std::unique_ptr<BaytOkuyucu> tanimlayici_okuyucu(int fd);
std::unique_ptr<BaytYazici> tanimlayici_yazici(int fd);

// Both halves of one stream socket: the writer gets its own duplicate of
// `fd`, so each half closes its own descriptor. Fails when dup fails.
struct SoketUclari {
  std::unique_ptr<BaytOkuyucu> okuyucu;
  std::unique_ptr<BaytYazici> yazici;
};
ortak::Sonuc<SoketUclari> soket_uclari(int fd);

// Reads a byte reader through a buffer.
class TamponluOkuyucu {
 public:
  TamponluOkuyucu(std::unique_ptr<BaytOkuyucu> ic, std::size_t kapasite);
  // One byte; the end of the stream is an error.
  ortak::Sonuc<std::uint8_t> bayt_oku();
  // Exactly `hedef.size()` bytes; the end of the stream before that is an error.
  ortak::Sonuc<void> tam_oku(std::span<std::uint8_t> hedef);

 private:
  ortak::Sonuc<void> doldur();

  std::unique_ptr<BaytOkuyucu> ic_;
  std::vector<std::uint8_t> tampon_;
  std::size_t bas_ = 0;
  std::size_t son_ = 0;
};

// Writes to a byte writer through a buffer. Destroying it makes one last
// attempt to write out what it holds (its error is ignored).
class TamponluYazici {
 public:
  TamponluYazici(std::unique_ptr<BaytYazici> ic, std::size_t kapasite);
  ~TamponluYazici();
  TamponluYazici(const TamponluYazici&) = delete;
  TamponluYazici& operator=(const TamponluYazici&) = delete;

  // Buffers `veri`, passing the buffer on to the writer whenever it is full.
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri);
  // Writes out the buffer, then flushes the writer itself.
  ortak::Sonuc<void> bosalt();

 private:
  ortak::Sonuc<void> tamponu_yaz();

  std::unique_ptr<BaytYazici> ic_;
  std::vector<std::uint8_t> tampon_;
  std::size_t dolu_ = 0;
};

// Longest datagram a frame can carry.
inline constexpr std::size_t en_buyuk_cerceve = 65535;

// Writes one frame for `datagram`; a datagram longer than 65535 bytes fails
// with "paket çok büyük" and writes nothing.
ortak::Sonuc<void> cerceve_yaz(TamponluYazici& yazici, std::span<const std::uint8_t> datagram);

// Reads the next frame's datagram, skipping whatever precedes its tag. The
// tag search starts afresh for every frame. Fails on a read error or the end
// of the stream (a partial frame is lost).
ortak::Sonuc<std::vector<std::uint8_t>> cerceve_oku(TamponluOkuyucu& okuyucu);

// ---------------------------------------------------------------------------
// Queues and the notification between the threads and the transport.

using Datagram = std::vector<std::uint8_t>;

// A bounded queue of datagrams with one sending and one receiving end. When
// one end is released the other sees the queue closed: a receiver gets what
// is left, then nothing; a sender's datagrams are refused.
class DatagramKuyrugu {
 public:
  enum class Gonderim { tamam, dolu, kapali };
  enum class Alim { alindi, bos, kapali };

  class Gonderen;
  class Alan;
  // A new queue of `kapasite` datagrams and its two ends.
  static std::pair<Gonderen, Alan> yeni(std::size_t kapasite);

  struct Durum;

  // The sending end.
  class Gonderen {
   public:
    Gonderen() = default;
    Gonderen(Gonderen&&) noexcept = default;
    Gonderen& operator=(Gonderen&& o) noexcept;
    ~Gonderen();
    // Waits while the queue is full; false when the receiver is gone.
    bool gonder_bekle(Datagram d);
    // Never waits.
    Gonderim dene_gonder(Datagram d);
    // Never waits: queues `veri` cut into datagrams of `parca` bytes (the
    // last may be shorter) under one lock and one wake-up, as many as there
    // is room for; how many were queued.
    std::size_t dene_gonder_toplu(std::span<const std::uint8_t> veri, std::size_t parca);
    // Releases this end now.
    void birak();

   private:
    friend class DatagramKuyrugu;
    explicit Gonderen(std::shared_ptr<Durum> d) : durum_(std::move(d)) {}
    std::shared_ptr<Durum> durum_;
  };

  // The receiving end.
  class Alan {
   public:
    Alan() = default;
    Alan(Alan&&) noexcept = default;
    Alan& operator=(Alan&& o) noexcept;
    ~Alan();
    // Waits for the next datagram; nothing once the sender is gone and the
    // queue is empty.
    std::optional<Datagram> al_bekle();
    // Never waits. With an empty, open queue, `uyandir` (when given) is kept
    // and called once, from the sending thread, when a datagram arrives; a
    // newer `uyandir` replaces an older one.
    Alim dene_al(Datagram& hedef, std::function<void()> uyandir = nullptr);
    // Releases this end now.
    void birak();

   private:
    friend class DatagramKuyrugu;
    explicit Alan(std::shared_ptr<Durum> d) : durum_(std::move(d)) {}
    std::shared_ptr<Durum> durum_;
  };
};

// A sticky one-time notification: `bildir` from any thread wakes the waiter,
// or, when nobody waits yet, makes the next wait return at once. Further
// notifications add nothing.
class Bildirim {
 public:
  void bildir();
  bool bildirildi() const;
  // Waits in a coroutine. Destroying the waiting coroutine (its io_context
  // shutting down) unregisters it, so a later `bildir` touches nothing of it.
  asio::awaitable<void> bekle();
  // Waits on a plain thread for at most `sure`; true once notified.
  bool bekle_engelle(std::chrono::milliseconds sure) const;

 private:
  mutable std::mutex kilit_;
  mutable std::condition_variable kosul_;
  bool bildirildi_ = false;
  std::function<void()> bekleyen_;  // called under `kilit_`; only posts
};

// ---------------------------------------------------------------------------
// The two threads.

// Read buffer of the reader thread and write buffer of the writer thread.
inline constexpr std::size_t okuma_tamponu = 16384;
inline constexpr std::size_t yazma_tamponu = 65536;
// Datagrams each queue holds.
inline constexpr std::size_t kuyruk_kapasitesi = 256;

// Body of "kablo-oku": frames from `okuyucu` into `gelen`, waiting while the
// queue is full, until the stream ends or fails or the receiver is gone; then
// notifies `bildirim` and releases the reader and the queue's end.
void kablo_okuyucu(std::unique_ptr<BaytOkuyucu> okuyucu, DatagramKuyrugu::Gonderen gelen,
                   std::shared_ptr<Bildirim> bildirim);

// Body of "kablo-yaz": datagrams from `giden` as frames onto `yazici`, every
// waiting datagram of a batch before one flush. Ends quietly when the sender
// is gone; a write or flush failure (or an oversized datagram) notifies
// `bildirim` and ends.
void kablo_yazici(DatagramKuyrugu::Alan giden, std::unique_ptr<BaytYazici> yazici,
                  std::shared_ptr<Bildirim> bildirim);

// ---------------------------------------------------------------------------
// Fixed addresses of a cable: nothing is bound to them, they only give the
// transport consistent addresses. Peers are recognised by "169.254.77.".

// 169.254.77.1:7180, the host's side.
inline const asio::ip::udp::endpoint host_adresi{asio::ip::address_v4(0xA9FE4D01), 7180};
// 169.254.77.2:7180, the device's side.
inline const asio::ip::udp::endpoint cihaz_adresi{asio::ip::address_v4(0xA9FE4D02), 7180};

// ---------------------------------------------------------------------------
// The datagram socket the QUIC endpoint of a cable runs on.

// The writability poller of a cable socket: sends never wait, so it is always
// writable.
class HepYazilabilir final : public quic::YazilabilirlikBekcisi {
 public:
  void bekle(std::function<void()> uyandir) override { uyandir(); }
};

// The cable's datagram socket. `gonder` copies the datagram into the outgoing
// queue without waiting (a full queue, or a writer that is gone, drops it;
// the send still succeeds). `al` takes datagrams that already arrived; with
// none it stays pending, and once the reader ended it stays pending for ever.
// Every datagram comes from `karsi`. Releasing the socket closes both queues,
// which ends the two threads.
class KabloSoketi final : public quic::DatagramSoketi {
 public:
  KabloSoketi(quic::Adres yerel, quic::Adres karsi, DatagramKuyrugu::Alan gelen,
              DatagramKuyrugu::Gonderen giden);

  bool gonder(const quic::Adres& hedef, std::span<const std::uint8_t> veri) override;
  // A run of datagrams goes into the outgoing queue at once (one lock, one
  // wake-up of the writer); those without room are dropped, as one by one.
  std::size_t toplu_gonder(const quic::Adres& hedef, std::span<const std::uint8_t> veri,
                           std::size_t parca) override;
  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<quic::AlinanPaket> bilgiler, std::function<void()> uyandir) override;
  quic::Adres yerel_adres() const override { return yerel_; }
  std::unique_ptr<quic::YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override;

  const quic::Adres& karsi_adres() const { return karsi_; }

 private:
  const quic::Adres yerel_;
  const quic::Adres karsi_;
  std::mutex gelen_kilidi_;
  DatagramKuyrugu::Alan gelen_;
  DatagramKuyrugu::Gonderen giden_;
};

// Starts the two threads of a cable ("kablo-oku" over `okuyucu`, "kablo-yaz"
// over `yazici`, both detached) and returns the socket between them; the
// threads notify `bildirim` when the stream breaks. With `sunucu` the socket
// is the host's side (169.254.77.1:7180), else the device's. Fails when a
// thread cannot be started.
ortak::Sonuc<std::shared_ptr<KabloSoketi>> kablo_soketi(std::unique_ptr<BaytOkuyucu> okuyucu,
                                                        std::unique_ptr<BaytYazici> yazici,
                                                        bool sunucu,
                                                        std::shared_ptr<Bildirim> bildirim);

// ---------------------------------------------------------------------------
// The QUIC endpoint of a cable.

// Largest datagram on a cable (packet size and UDP payload); MTU discovery is
// off, the cable carries them whole.
inline constexpr std::uint32_t kablo_mtu = 15000;

// The transport settings of a cable: the base settings with 15000-byte
// packets from the start and no MTU discovery. Made fresh for each cable.
std::shared_ptr<const quic::TasimaAyari> kablo_tasima_ayari();
// The endpoint settings of a cable: 15000-byte UDP payloads.
quic::UcAyari kablo_uc_ayari();

// A QUIC endpoint running over a cable.
struct Kablo {
  // The endpoint (copies refer to the same one).
  quic::Uc ucu;
  // Becomes true, once, when the cable's byte stream broke; never reset.
  std::shared_ptr<std::atomic<bool>> koptu;
};

// Builds the tunnel over `okuyucu` and `yazici` (both taken over and used from
// the tunnel's threads) and its endpoint on `ex`. With `sunucu` the endpoint
// accepts connections for protocol `alpn` (the host's side); otherwise its
// default client configuration offers `alpn`. A watcher task closes the
// endpoint with code 0 and "kablo koptu" once the stream breaks. Errors: a
// thread that cannot start, and the errors of the configurations and of the
// endpoint.
ortak::Sonuc<Kablo> kablo_ucu(asio::any_io_executor ex, std::vector<std::uint8_t> alpn,
                              std::unique_ptr<BaytOkuyucu> okuyucu,
                              std::unique_ptr<BaytYazici> yazici, bool sunucu);

// The watcher of a cable: waits for `bildirim`, sets `koptu` and closes `ucu`
// with code 0 and "kablo koptu", then releases its endpoint handle.
asio::awaitable<void> kablo_bekcisi(std::shared_ptr<Bildirim> bildirim,
                                    std::shared_ptr<std::atomic<bool>> koptu, quic::Uc ucu);

}  // namespace zunta::kablo
