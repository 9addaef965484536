// QUIC endpoint, connections and streams.
//
// Threading: everything of one endpoint (its socket, connections, streams and
// timers) lives on one strand of the executor the endpoint was made with. The
// awaitable operations below may be awaited from coroutines on any executor of
// the same io_context: they run their work on the strand and resume the caller
// on its own executor. The plain (non-awaitable) calls may be made from any
// thread. Handles are cheap to copy (Uc, Baglanti) or move-only (streams);
// one stream half is used by one coroutine at a time. Release every handle
// before the io_context is destroyed.
//
// With GCC 12, hand a lambda to co_spawn(..., use_awaitable) as a named
// object (std::move(f)), never as a temporary inside the co_await expression:
// that temporary is destroyed twice.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "quic/ayar.hpp"
#include "quic/soket.hpp"

namespace quic {

namespace ic {
class UcDurumu;
class BaglantiDurumu;
class AkisDurumu;
struct BaglantiTutamagi;
struct UcTutamagi;
}  // namespace ic

// Why a connection closed.
struct KapanmaNedeni {
  enum class Tur {
    uygulama,     // an application close (kapat, or the endpoint closed)
    tasima,       // a transport or TLS error
    zaman_asimi,  // nothing heard for the idle timeout
    sifirlama,    // the peer sent a stateless reset
  };
  Tur tur = Tur::uygulama;
  bool karsidan = false;  // the peer closed it (false: this side did)
  std::uint64_t kod = 0;
  std::string neden;
  // One line in Turkish, e.g. "karşı taraf kapattı (kod 0): bitti".
  std::string metin() const;
};

// Send half of a stream. Releasing it without `bitir` or `sifirla` finishes
// the stream: what was written is still delivered, then the end of stream.
class GonderenAkis {
 public:
  GonderenAkis() = default;
  GonderenAkis(GonderenAkis&&) noexcept;
  GonderenAkis& operator=(GonderenAkis&&) noexcept;
  ~GonderenAkis();

  // Returns once every byte is buffered by the stream, waiting for the peer's
  // flow-control credit and for the connection's send window. Fails when the
  // stream was reset or stopped by the peer or the connection closed.
  asio::awaitable<ortak::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> veri);
  // Ends the stream after the written bytes; fails when it already ended.
  asio::awaitable<ortak::Sonuc<void>> bitir();
  // Abandons the stream with RESET_STREAM and `kod`.
  void sifirla(std::uint64_t kod);
  std::int64_t kimlik() const;
  bool gecerli() const { return durum_ != nullptr; }

  explicit GonderenAkis(std::shared_ptr<ic::AkisDurumu> d);

 private:
  void birak();
  std::shared_ptr<ic::AkisDurumu> durum_;
};

// Receive half of a stream. Releasing it before the end of the stream was
// read sends STOP_SENDING with code 0.
class AlanAkis {
 public:
  AlanAkis() = default;
  AlanAkis(AlanAkis&&) noexcept;
  AlanAkis& operator=(AlanAkis&&) noexcept;
  ~AlanAkis();

  // Reads at least one byte into `hedef` (waiting for it); std::nullopt at the
  // end of the stream; an error when the peer reset the stream or the
  // connection closed (bytes that had already arrived are read first).
  asio::awaitable<ortak::Sonuc<std::optional<std::size_t>>> oku(std::span<std::uint8_t> hedef);
  // Fills all of `hedef`; the end of the stream before that is an error.
  asio::awaitable<ortak::Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef);
  // Asks the peer to stop sending (STOP_SENDING with `kod`).
  void durdur(std::uint64_t kod);
  std::int64_t kimlik() const;
  bool gecerli() const { return durum_ != nullptr; }

  explicit AlanAkis(std::shared_ptr<ic::AkisDurumu> d);

 private:
  void birak();
  std::shared_ptr<ic::AkisDurumu> durum_;
};

struct CiftYonluAkis {
  GonderenAkis gonder;
  AlanAkis al;
};

// Figures of a connection, for measurements and tests.
struct BaglantiIstatistigi {
  std::chrono::nanoseconds rtt{0};       // smoothed round-trip time
  std::uint64_t tamponlanan = 0;         // written, not yet acknowledged
  std::uint64_t en_cok_tamponlanan = 0;  // the highest `tamponlanan` seen
};

// A connection handle. Copies refer to the same connection; when the last
// handle and the last stream half of a connection are released, the
// connection closes with code 0 and an empty reason.
class Baglanti {
 public:
  Baglanti() = default;

  asio::awaitable<ortak::Sonuc<CiftYonluAkis>> cift_yonlu_ac() const;
  // Waits while the peer's limit of open unidirectional streams is reached.
  asio::awaitable<ortak::Sonuc<GonderenAkis>> tek_yonlu_ac() const;
  // Opens a unidirectional stream, writes `bas` then `govde` and ends it, in
  // one call: waits in line while the peer's stream limit is reached, then
  // while the connection's send window is full. `govde` is taken over and
  // kept until acknowledged (never copied). Returns once everything is
  // buffered; fails when the connection closed.
  asio::awaitable<ortak::Sonuc<void>> tek_yonlu_gonder(std::span<const std::uint8_t> bas,
                                                       std::vector<std::uint8_t> govde) const;
  // The next stream the peer opened; an error once the connection closed.
  asio::awaitable<ortak::Sonuc<CiftYonluAkis>> cift_yonlu_kabul() const;
  asio::awaitable<ortak::Sonuc<AlanAkis>> tek_yonlu_kabul() const;

  // Closes with an application close (`kod`, `neden`); from any thread.
  void kapat(std::uint64_t kod, std::string_view neden) const;
  // Waits until the connection is closed (by either side, or failed).
  asio::awaitable<KapanmaNedeni> kapanis() const;
  // As `kapanis`, but gives up after `sure` (std::nullopt: still open).
  asio::awaitable<std::optional<KapanmaNedeni>> kapanis(std::chrono::milliseconds sure) const;
  // The close reason if the connection is closed; does not wait.
  std::optional<KapanmaNedeni> kapanma_nedeni() const;

  std::chrono::nanoseconds rtt() const;  // smoothed round-trip time
  BaglantiIstatistigi istatistik() const;
  Adres karsi_adres() const;
  // TLS exporter (RFC 5705 / RFC 8446 7.5); only after the handshake.
  ortak::Sonuc<std::vector<std::uint8_t>> tls_disa_aktar(std::string_view etiket,
                                                         std::span<const std::uint8_t> baglam,
                                                         std::size_t uzunluk) const;

  bool gecerli() const { return tutamak_ != nullptr; }
  // Two handles are equal when they refer to the same connection.
  friend bool operator==(const Baglanti& a, const Baglanti& b);

  explicit Baglanti(std::shared_ptr<ic::BaglantiTutamagi> t) : tutamak_(std::move(t)) {}

 private:
  std::shared_ptr<ic::BaglantiTutamagi> tutamak_;
};

// An incoming connection, its handshake running. Releasing it without
// `kabul` refuses the connection.
class Gelen {
 public:
  Gelen(Gelen&&) noexcept;
  Gelen& operator=(Gelen&&) noexcept;
  ~Gelen();
  // Waits for the handshake; the connection, or why it failed.
  asio::awaitable<ortak::Sonuc<Baglanti>> kabul();
  Adres karsi_adres() const;

  explicit Gelen(std::shared_ptr<ic::BaglantiTutamagi> t);

 private:
  std::shared_ptr<ic::BaglantiTutamagi> tutamak_;
};

// A QUIC endpoint on one datagram socket. Copies refer to the same endpoint;
// it runs until it is closed or its last handle and last connection are
// released.
class Uc {
 public:
  Uc() = default;

  // An endpoint on `soket`; `sunucu` (may be null) lets it accept connections.
  static ortak::Sonuc<Uc> yeni(asio::any_io_executor ex, std::shared_ptr<DatagramSoketi> soket,
                               UcAyari ayar, std::shared_ptr<const SunucuAyari> sunucu);
  // An endpoint on a new UDP socket bound to `adres` (MTU discovery on the
  // socket as `sunucu`'s transport settings ask, when there is a server role).
  static ortak::Sonuc<Uc> udp(asio::any_io_executor ex, const Adres& adres,
                              std::shared_ptr<const SunucuAyari> sunucu, UcAyari ayar = {});

  // The client configuration `baglan` uses without one of its own.
  void varsayilan_istemci(std::shared_ptr<const IstemciAyari> ayar) const;
  // Connects to `hedef` and waits for the handshake.
  asio::awaitable<ortak::Sonuc<Baglanti>> baglan(const Adres& hedef,
                                                 std::string_view sunucu_adi) const;
  asio::awaitable<ortak::Sonuc<Baglanti>> baglan(const Adres& hedef, std::string_view sunucu_adi,
                                                 std::shared_ptr<const IstemciAyari> ayar) const;

  // The next incoming connection; std::nullopt once the endpoint is closed.
  asio::awaitable<std::optional<Gelen>> sonraki() const;

  // Closes every connection with `kod` and `neden`; accepts no more. Any thread.
  void kapat(std::uint64_t kod, std::string_view neden) const;
  Adres yerel_adres() const;
  bool gecerli() const { return tutamak_ != nullptr; }
  friend bool operator==(const Uc& a, const Uc& b) { return a.tutamak_ == b.tutamak_; }

 private:
  explicit Uc(std::shared_ptr<ic::UcTutamagi> t) : tutamak_(std::move(t)) {}
  std::shared_ptr<ic::UcTutamagi> tutamak_;
};

}  // namespace quic
