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
// bytes, nested at most 32 levels deep with at most 100,000 values (counted
// as the reader would build them), both checked before the property-list
// library sees the body.
//
// Run time: `izle` runs once for the life of the process; it listens to the
// daemon from a job on a thread of the link's own and starts one
// `cihaz_dongusu` per attached iPad. The Connect requests run on the link's
// own threads too (at most two at a time), never on the shared blocking
// pool, so a daemon that does not answer holds none of its threads. Every
// daemon socket is registered with a `Durdurucu`: stopping it shuts them
// all down and wakes the waits that poll (a connect to a daemon whose queue
// of connections is full among them), so every blocking wait of the link
// ends at once.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// Deepest nesting of a body (the top level is 1) and most values in it.
inline constexpr std::size_t EN_BUYUK_DERINLIK = 32;
inline constexpr std::size_t EN_COK_DEGER = 100'000;
// Connect requests running at once; more wait for a free thread.
inline constexpr std::size_t ES_ZAMANLI_BAGLANTI = 2;
// How often a request tries again to connect to a daemon whose queue of
// connections is full (until its time limit or the stop).
inline constexpr std::chrono::milliseconds DOLU_KUYRUK_ARASI{20};
// The environment variable that names another daemon socket than
// `VARSAYILAN_YOL` (for tests and for running beside another daemon).
inline constexpr const char* YOL_DEGISKENI = "MARLU_USBMUXD_YOLU";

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

  // Parses a message body, XML or binary as its content shows. A body nested
  // deeper than `EN_BUYUK_DERINLIK` or holding more than `EN_COK_DEGER`
  // values, or whose structure cannot be followed without the library, fails
  // with "usbmuxd: özellik listesi okunamadı" before it is parsed. Integers in
  // an XML body are checked first: one that is malformed or outside -2^63 to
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

// Ends the link's blocking waits. Sockets are registered while something
// waits on them; `durdur` shuts every registered one down (a blocked receive
// or send returns at once), makes `uyandirici` readable (for the waits that
// poll beside their socket, such as a connect) and refuses every later
// registration, so nothing new starts. Thread-safe.
class Durdurucu {
 public:
  Durdurucu();
  ~Durdurucu();
  Durdurucu(const Durdurucu&) = delete;
  Durdurucu& operator=(const Durdurucu&) = delete;

  // Shuts every registered socket down; later registrations fail. Once.
  void durdur();
  bool durdu() const;
  // Registers `fd` until `sil`; false (nothing registered) once stopped.
  bool kaydet(int fd);
  void sil(int fd);
  // A descriptor (close-on-exec) that polls readable once stopped; -1 when
  // none could be made, and then the waits look at `durdu` between polls.
  int uyandirici() const { return uyandirici_; }

 private:
  mutable std::mutex kilit_;
  bool durdu_ = false;
  std::vector<int> fdler_;
  const int uyandirici_;
};

// The process's own, which `izle` uses unless told otherwise.
std::shared_ptr<Durdurucu> surec_durdurucusu();
// Stops the process's link: every daemon socket is shut down, `izle` and
// every `cihaz_dongusu` end (the cables close with "kablo bitti") and no
// request starts any more. For the program's exit.
void durdur();

// The daemon socket named by `YOL_DEGISKENI`, or `VARSAYILAN_YOL`.
std::string daemon_yolu();

// Writes one message: `sozluk` as an XML property list behind the header
// (length 16 + body, version 1, type 8, `etiket`).
ortak::Sonuc<void> yaz(Akis& akis, std::uint32_t etiket, const Sozluk& sozluk);

// Reads one message and returns its body as a dictionary. Errors: the end of
// the stream or a read failure, "usbmuxd: geçersiz mesaj boyu" for a length
// below 16 or a body above the limit, a body that does not parse, "usbmuxd:
// sözlük değil". With `son`, the whole message must have arrived by then
// ("usbmuxd: yanıt gelmedi" otherwise), however the daemon spreads it.
ortak::Sonuc<Sozluk> oku(Akis& akis, std::optional<std::chrono::steady_clock::time_point> son = {});

// How long a request waits for its whole reply by default.
inline constexpr std::chrono::milliseconds YANIT_SURESI{10'000};

// Asks the daemon at `yol` for a byte stream to `port` of device `numara`;
// connecting, the request and the whole reply take at most `yanit`. The
// result carries the raw stream. Errors: the socket's, "usbmuxd: yanıt
// gelmedi", "usbmuxd: bağlanılamadı (N)" for a refusal with number N,
// "usbmuxd: beklenmeyen yanıt" for any other reply, "usbmuxd: durduruldu"
// once `durdurucu` stopped (its waits are ended by it).
ortak::Sonuc<Akis> cihaza_baglan(std::uint64_t numara, std::uint16_t port,
                                 const std::string& yol = VARSAYILAN_YOL,
                                 std::chrono::milliseconds yanit = YANIT_SURESI,
                                 Durdurucu* durdurucu = nullptr);

// The listening job (blocking): asks the daemon at `yol` to listen (the
// whole reply within `yanit`), then puts every message into `kuyruk` until
// the daemon or the queue's receiver goes. Ends without error when the
// receiver is gone; otherwise with the error that ended it ("usbmuxd:
// dinleme reddedildi" when the Listen was refused, "usbmuxd: durduruldu"
// once `durdurucu` stopped).
ortak::Sonuc<void> dinle(zunta::kanal::Gonderen<Sozluk> kuyruk, const std::string& yol,
                         std::chrono::milliseconds yanit = YANIT_SURESI,
                         Durdurucu* durdurucu = nullptr);

// ---------------------------------------------------------------------------
// The watch and the per-iPad task.

struct IzlemeAyari {
  std::string yol = VARSAYILAN_YOL;                // the daemon's socket
  std::chrono::milliseconds bekleme{10'000};       // before listening again
  std::chrono::milliseconds ara{2'000};            // between connections to one iPad
  std::chrono::milliseconds yoklama{500};          // looks at a running cable
  std::chrono::milliseconds yanit = YANIT_SURESI;  // for a request's whole reply
  std::chrono::milliseconds kapanis{1'000};        // for a cable's close to go out
  std::uint16_t port = IPAD_PORTU;
  // Where the lines for standard error go.
  std::function<void(const std::string&)> satir;
  // Ends the watch and its iPad tasks; none: the process's own.
  std::shared_ptr<Durdurucu> durdurucu;
};

// Listens to the daemon and keeps one `cihaz_dongusu` per attached USB iPad.
// Runs until its `Durdurucu` stops: when the daemon connection is lost (or cannot be made) it
// prints the error once — "kablo: iPad kanalı (usbmuxd) yok: <error>" —, tells
// every iPad task to stop and listens again after the waiting time; the line
// is printed again only after a message from the daemon arrived in between.
asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn, IzlemeAyari ayar = {});

// One iPad while `canli` holds and its `Durdurucu` has not stopped: connects
// to its port, runs the cable tunnel with the engine accepting on it
// ("kablo: iPad (N) bağlandı"), and once the stream broke or `canli` went
// false closes the endpoint with "kablo bitti" ("kablo: iPad (N) koptu") and
// shuts the stream down (reading at once, so the tunnel's threads end;
// writing after the close's time `kapanis`); between two
// connections it pauses. Failed connections are retried silently; a failure
// of the attempt itself (an exception) ends only that attempt.
asio::awaitable<void> cihaz_dongusu(std::shared_ptr<zunta::oturum::Host> host,
                                    std::vector<std::uint8_t> alpn, std::uint64_t numara,
                                    std::shared_ptr<std::atomic<bool>> canli,
                                    IzlemeAyari ayar = {});

}  // namespace zunta_usb::usbmux
