// iPads on a USB cable, through the USB multiplexing daemon.
//
// The daemon owns the iPad's USB connection and offers, on a local Unix
// socket, a small request protocol: listen for devices being attached and
// detached, and ask for a byte stream to a port on a device. For every iPad on
// USB the host opens such a stream to the client application's port 7182,
// turns it into a QUIC endpoint with the cable tunnel and hands the endpoint
// to the engine's accept loop as a cable endpoint. The iPad is the QUIC
// client.
//
// Message on the daemon socket, both ways (numbers little-endian):
//
//   total length incl. header (4) | version 1 (4) | type 8 = plist (4) |
//   tag, 1 on every request (4) | body: a property list
//
// Requests are written as XML property lists; replies and notifications are
// read in either format (XML or binary). A body holds at most 1,048,560
// bytes.
//
// Run time: `izle` runs once for the life of the process; it listens to the
// daemon from a job on the blocking pool and starts one `cihaz_dongusu` per
// attached iPad. Requests to the daemon (Listen, Connect) run on the blocking
// pool too.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/kablo.hpp"
#include "zunta/kanal.hpp"
#include "zunta/oturum.hpp"

namespace zunta_usb::usbmux {

// Where the daemon listens.
inline constexpr const char* VARSAYILAN_YOL = "/var/run/usbmuxd";
// The client application's port on the iPad.
inline constexpr std::uint16_t IPAD_PORTU = 7182;
// Largest body of a message (0xFFFF0).
inline constexpr std::size_t EN_BUYUK_GOVDE = 1'048'560;
// Size of a message header.
inline constexpr std::size_t BASLIK_BOYU = 16;

// ---------------------------------------------------------------------------
// Property-list dictionaries.

// A property-list dictionary (keys in insertion order), as requests are made
// and replies read. Move-only; owns its property list.
class Sozluk {
 public:
  // An empty dictionary.
  Sozluk();
  ~Sozluk();
  Sozluk(Sozluk&& o) noexcept;
  Sozluk& operator=(Sozluk&& o) noexcept;
  Sozluk(const Sozluk&) = delete;
  Sozluk& operator=(const Sozluk&) = delete;

  // Parses a message body, XML or binary as its content shows. Integers in an
  // XML body are checked first: one that is malformed or outside -2^63 to
  // 2^64 - 1 reads as a non-integer. A body that does not parse fails; a top
  // level that is not a dictionary fails with "usbmuxd: sözlük değil".
  static ortak::Sonuc<Sozluk> coz(std::span<const std::uint8_t> govde);

  // Sets `anahtar` (appended when new) to a string / an unsigned integer.
  void metin_koy(const std::string& anahtar, std::string_view deger);
  void sayi_koy(const std::string& anahtar, std::uint64_t deger);

  // The string under `anahtar`; nothing when missing or of another type.
  std::optional<std::string> metin(const std::string& anahtar) const;
  // The integer under `anahtar` when it lies in 0 to 2^64 - 1; nothing when
  // missing, of another type or negative.
  std::optional<std::uint64_t> sayi(const std::string& anahtar) const;
  // A copy of the dictionary under `anahtar`; nothing when missing or of
  // another type.
  std::optional<Sozluk> sozluk(const std::string& anahtar) const;
  // Whether `anahtar` is present.
  bool var(const std::string& anahtar) const;

  // The dictionary as an XML property list (declaration, document type,
  // tab indentation).
  ortak::Sonuc<std::string> xml() const;

 private:
  explicit Sozluk(void* kok) : kok_(kok) {}
  void* kok_;  // plist_t, a dictionary
};

// A new request dictionary: "MessageType" = `tur`, "ClientVersionString" =
// "marlu-display", "ProgName" = "Marlu Display", "kLibUSBMuxVersion" = 3.
Sozluk istek(std::string_view tur);

// ---------------------------------------------------------------------------
// The daemon socket.

// The byte stream on one daemon socket; owns the descriptor and closes it
// when released. Serves as the cable tunnel's reader and as its writer.
class Akis final : public zunta::kablo::BaytOkuyucu, public zunta::kablo::BaytYazici {
 public:
  // A Unix stream socket (close-on-exec) connected to `yol`. Fails with the
  // operating system's error text; the socket is closed then.
  static ortak::Sonuc<Akis> ac(const std::string& yol = VARSAYILAN_YOL);

  // Takes `fd` over.
  explicit Akis(int fd) : fd_(fd) {}
  ~Akis() override;
  Akis(Akis&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Akis& operator=(Akis&& o) noexcept;
  Akis(const Akis&) = delete;
  Akis& operator=(const Akis&) = delete;

  // One receive (no flags); 0 at the end of the stream.
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override;
  // Sends every byte, at most 2,147,483,647 per call, never raising SIGPIPE.
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) override;
  // Nothing to flush.
  ortak::Sonuc<void> bosalt() override { return ortak::basarili(); }

  // Receives wait at most `sure` (zero: no limit); for the replies to
  // requests, so a daemon that stops answering cannot hold a caller.
  ortak::Sonuc<void> okuma_suresi(std::chrono::milliseconds sure);
  // A new stream on a duplicate of the descriptor (close-on-exec, the lowest
  // free number from 3 up).
  ortak::Sonuc<Akis> cogalt() const;

  int tanimlayici() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes one message: `sozluk` as an XML property list behind the header
// (length 16 + body, version 1, type 8, `etiket`).
ortak::Sonuc<void> yaz(Akis& akis, std::uint32_t etiket, const Sozluk& sozluk);

// Reads one message and returns its body as a dictionary. Errors: the end of
// the stream or a read failure, "usbmuxd: geçersiz mesaj boyu" for a length
// below 16 or a body above the limit, a body that does not parse, "usbmuxd:
// sözlük değil".
ortak::Sonuc<Sozluk> oku(Akis& akis);

// How long a request waits for its reply by default.
inline constexpr std::chrono::milliseconds YANIT_SURESI{10'000};

// Asks the daemon at `yol` for a byte stream to `port` of device `numara`.
// The result carries the raw stream. Errors: the socket's, "usbmuxd:
// bağlanılamadı (N)" for a refusal with number N, "usbmuxd: beklenmeyen
// yanıt" for any other reply.
ortak::Sonuc<Akis> cihaza_baglan(std::uint64_t numara, std::uint16_t port,
                                 const std::string& yol = VARSAYILAN_YOL,
                                 std::chrono::milliseconds yanit = YANIT_SURESI);

// The listening job (blocking): asks the daemon at `yol` to listen, then puts
// every message into `kuyruk` until the daemon or the queue's receiver goes.
// Ends without error when the receiver is gone; otherwise with the error that
// ended it ("usbmuxd: dinleme reddedildi" when the Listen was refused).
ortak::Sonuc<void> dinle(zunta::kanal::Gonderen<Sozluk> kuyruk, const std::string& yol,
                         std::chrono::milliseconds yanit = YANIT_SURESI);

// ---------------------------------------------------------------------------
// The watch and the per-iPad task.

struct IzlemeAyari {
  std::string yol = VARSAYILAN_YOL;                // the daemon's socket
  std::chrono::milliseconds bekleme{10'000};       // before listening again
  std::chrono::milliseconds ara{2'000};            // between connections to one iPad
  std::chrono::milliseconds yoklama{500};          // looks at a running cable
  std::chrono::milliseconds yanit = YANIT_SURESI;  // for a request's reply
  std::uint16_t port = IPAD_PORTU;
  // Where the lines for standard error go.
  std::function<void(const std::string&)> satir;
};

// Listens to the daemon and keeps one `cihaz_dongusu` per attached USB iPad.
// Runs for ever: when the daemon connection is lost (or cannot be made) it
// prints the error once — "kablo: iPad kanalı (usbmuxd) yok: <error>" —, tells
// every iPad task to stop and listens again after the waiting time; the line
// is printed again only after a message from the daemon arrived in between.
asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn, IzlemeAyari ayar = {});

// One iPad while `canli` holds: connects to its port, runs the cable tunnel
// with the engine accepting on it ("kablo: iPad (N) bağlandı"), and once the
// stream broke or `canli` went false closes the endpoint with "kablo bitti"
// ("kablo: iPad (N) koptu"); between two connections it pauses. Failed
// connections are retried silently.
asio::awaitable<void> cihaz_dongusu(std::shared_ptr<zunta::oturum::Host> host,
                                    std::vector<std::uint8_t> alpn, std::uint64_t numara,
                                    std::shared_ptr<std::atomic<bool>> canli,
                                    IzlemeAyari ayar = {});

}  // namespace zunta_usb::usbmux
