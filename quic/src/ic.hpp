// Inner state of endpoints, connections and streams. Every member is touched
// on the endpoint's strand only, except those marked otherwise.
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <asio/basic_waitable_timer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quic/uc.hpp"
#include "tls.hpp"

namespace quic::ic {

// The length of every connection ID this side issues: the endpoint reads a
// datagram's destination ID by it before it knows the connection.
inline constexpr std::size_t kCidUzunlugu = 18;

// The strand is typed on the io_context's own executor, and so are the
// timers on it: executors copied with every operation stay small enough to
// live inside the operation instead of on the heap.
using Strand = asio::strand<asio::io_context::executor_type>;
using Zamanlayici =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, Strand>;

// The io_context executor under `ex` (itself, or the one under a strand);
// none when `ex` belongs to another kind of execution context.
std::optional<asio::io_context::executor_type> io_yurutucusu(const asio::any_io_executor& ex);

ngtcp2_tstamp simdi();

// Runs `f` (returning asio::awaitable<R>) on `s` and resumes the caller on its
// own executor with the result.
template <class R, class F>
asio::awaitable<R> strandda(Strand s, F f) {
  // Named objects rather than temporaries inside the co_await expression:
  // GCC 12 destroys such temporaries twice.
  auto ic = [f = std::move(f)]() mutable -> asio::awaitable<std::optional<R>> {
    co_return std::optional<R>(co_await f());
  };
  auto is = asio::co_spawn(s, std::move(ic), asio::use_awaitable);
  auto r = co_await std::move(is);
  co_return std::move(*r);
}

// A wake-up for coroutines on the strand: they re-check their condition after
// every wake-up. `tetikle` wakes every current waiter.
class Olay {
 public:
  explicit Olay(const Strand& s) : t_(s, Zamanlayici::time_point::max()) {}
  asio::awaitable<void> bekle() {
    std::error_code ec;
    co_await t_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  void tetikle() { t_.cancel(); }

 private:
  Zamanlayici t_;
};

class BaglantiDurumu;
class UcDurumu;

// One stream: the send buffer (kept until acknowledged, ngtcp2 refers to it
// for retransmission) and the receive buffer (credit goes back as it is read).
class AkisDurumu {
 public:
  AkisDurumu(std::shared_ptr<BaglantiDurumu> b, std::int64_t id, const Strand& s);

  std::shared_ptr<BaglantiDurumu> baglanti;
  std::int64_t id;
  Olay olay;  // data, credit, end or error on this stream

  // Send side. Offsets count stream bytes.
  std::deque<std::vector<std::uint8_t>> parcalar;
  std::uint64_t ilk_ofset = 0;   // offset of parcalar.front()[0]
  std::uint64_t onaylanan = 0;   // acknowledged up to here
  std::uint64_t gonderilen = 0;  // handed to ngtcp2 up to here
  std::uint64_t yazilan = 0;     // written by the application up to here
  bool fin_istendi = false;
  bool fin_gonderildi = false;
  bool gonderim_kapali = false;                // reset by us, stopped by the peer, or closed
  std::optional<std::uint64_t> durdurma_kodu;  // peer's STOP_SENDING
  bool kuyrukta = false;                       // in the connection's send queue
  bool kredi_bekliyor = false;                 // blocked by the peer's stream credit

  // Receive side.
  std::deque<std::vector<std::uint8_t>> alinan;
  std::size_t alinan_bas = 0;  // read position in alinan.front()
  std::uint64_t okunmamis = 0;
  bool alma_sonu = false;                       // FIN received
  bool sonu_okundu = false;                     // the application saw the end
  bool alma_kapali = false;                     // we sent STOP_SENDING
  std::optional<std::uint64_t> sifirlama_kodu;  // peer's RESET_STREAM

  bool ngtcp2_kapali = false;
  bool gonderen_var = false;  // the application holds the send half
  bool alan_var = false;      // the application holds the receive half
  bool kabul_kuyrugunda = false;
  std::shared_ptr<BaglantiTutamagi> tutamak;  // while the application holds a half

  bool yazar_bekliyor = false;

  bool yerel() const;
  bool cift_yonlu() const { return (id & 0x2) == 0; }
  bool yazilacak_var() const;
  void ilerlet(std::uint64_t n, std::uint32_t bayrak);
};

struct BaglantiTutamagi {
  explicit BaglantiTutamagi(std::shared_ptr<BaglantiDurumu> d) : durum(std::move(d)) {}
  ~BaglantiTutamagi();
  std::shared_ptr<BaglantiDurumu> durum;
};

struct UcTutamagi {
  explicit UcTutamagi(std::shared_ptr<UcDurumu> d) : durum(std::move(d)) {}
  ~UcTutamagi();
  std::shared_ptr<UcDurumu> durum;
};

// A connection ID as a key of the endpoint's table, kept without allocation.
struct CidAnahtari {
  std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> veri{};
  std::uint8_t uz = 0;
  friend bool operator==(const CidAnahtari& a, const CidAnahtari& b) {
    return a.uz == b.uz && std::memcmp(a.veri.data(), b.veri.data(), a.uz) == 0;
  }
};
struct CidOzeti {
  std::size_t operator()(const CidAnahtari& c) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(c.veri.data()), c.uz));
  }
};
CidAnahtari cid_anahtari(const std::uint8_t* veri, std::size_t uz);
inline CidAnahtari cid_anahtari(const ngtcp2_cid& c) {
  return cid_anahtari(c.data, c.datalen);
}

// A batch of packets written before they leave: at most kEnCokParca of them
// and no more bytes than one segmented send takes.
inline constexpr std::size_t kPaketTamponu = 65'000;
inline constexpr std::size_t kEnCokParca = 64;

// The address of a path's end.
Adres adrese(const ngtcp2_addr& a);

// The ngtcp2 callbacks of a server or client connection.
ngtcp2_callbacks geri_cagirmalar(bool sunucu);

// Why a stream can take no more data: the peer stopped it, or it was reset.
std::string akis_hatasi(const AkisDurumu& a);

class BaglantiDurumu : public std::enable_shared_from_this<BaglantiDurumu> {
 public:
  enum class Evre { el_sikisma, acik, kapaniyor, bosaliyor, bitti };

  BaglantiDurumu(std::shared_ptr<UcDurumu> uc, bool sunucu);
  ~BaglantiDurumu();

  // Creation (strand). The client form sends its first packet at once.
  ortak::Sonuc<void> sunucu_olarak_kur(const ngtcp2_pkt_hd& hd, const Adres& karsi,
                                       std::shared_ptr<const SunucuAyari> ayar);
  ortak::Sonuc<void> istemci_olarak_kur(const Adres& karsi, std::string_view sunucu_adi,
                                        std::shared_ptr<const IstemciAyari> ayar);

  void paket_al(const Adres& kaynak, std::span<const std::uint8_t> veri, std::uint8_t ecn);
  void yaz();  // writes what ngtcp2 has to send, re-arms the timer
  void kapat(std::uint64_t kod, std::string_view neden);
  void tutamak_birakildi();
  void akis_birakildi(const std::shared_ptr<AkisDurumu>& a, bool gonderen);
  void akis_kontrol(const std::shared_ptr<AkisDurumu>& a);  // forget a finished stream
  void zamanlayici_kur();
  void bitir();  // leaves the endpoint for good

  // Stream helpers (strand).
  void kuyruga_al(const std::shared_ptr<AkisDurumu>& a);
  void okundu(AkisDurumu& a, std::size_t n);
  void yazarlari_uyandir();
  void gonderimi_kapat(AkisDurumu& a);
  void yaz_planla();  // one yaz() soon, however many ask
  void durdurulanlari_bul();
  std::shared_ptr<AkisDurumu> akis_bul(std::int64_t id);
  ortak::Hata kapanis_hatasi() const;

  // ngtcp2 callbacks.
  static int cb_veri(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* veri,
                     size_t uz, void* k, void*);
  static int cb_akis_acildi(ngtcp2_conn*, int64_t id, void* k);
  static int cb_akis_kapandi(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t kod, void* k,
                             void*);
  static int cb_akis_sifirlandi(ngtcp2_conn*, int64_t id, uint64_t, uint64_t kod, void* k, void*);
  static int cb_akis_durduruldu(ngtcp2_conn*, int64_t id, uint64_t kod, void* k, void*);
  static int cb_onaylandi(ngtcp2_conn*, int64_t id, uint64_t ofset, uint64_t uz, void* k, void*);
  static int cb_kredi(ngtcp2_conn*, int64_t id, uint64_t, void* k, void*);
  static int cb_akis_limiti(ngtcp2_conn*, uint64_t, void* k);
  static int cb_el_sikisma(ngtcp2_conn*, void* k);
  static int cb_yeni_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* jeton, size_t uz, void* k);
  static int cb_cid_sil(ngtcp2_conn*, const ngtcp2_cid* cid, void* k);
  static int cb_sifirlama(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* k);
  static int cb_kripto(ngtcp2_conn*, ngtcp2_crypto_level, uint64_t, const uint8_t*, size_t,
                       void* k);

  TlsBaglami tls;  // first: the TLS session points at it
  std::shared_ptr<UcDurumu> uc;
  Strand strand;
  bool sunucu;
  std::shared_ptr<const SunucuAyari> sunucu_ayari;
  std::shared_ptr<const IstemciAyari> istemci_ayari;
  const TasimaAyari* tasima = nullptr;
  ngtcp2_conn* conn = nullptr;
  gnutls_session_t oturum = nullptr;
  std::mutex tls_kilidi;  // the TLS session: strand and tls_disa_aktar
  std::atomic<bool> el_sikisildi{false};

  Evre evre = Evre::el_sikisma;
  Adres karsi;
  ngtcp2_sockaddr_union yerel_sa{}, karsi_sa{};
  std::vector<CidAnahtari> cidler;  // keys registered in the endpoint's table
  Zamanlayici zamanlayici;
  Zamanlayici::time_point kurulu_son = Zamanlayici::time_point::max();
  Olay olay;  // handshake, close, new stream, stream limit
  std::vector<Zamanlayici*> kapanis_bekleyenler;
  std::optional<KapanmaNedeni> kapanma;
  bool sifirlama_geldi = false;
  std::vector<std::uint8_t> kapanis_paketi;

  std::map<std::int64_t, std::shared_ptr<AkisDurumu>> akislar;
  std::deque<std::shared_ptr<AkisDurumu>> gelen_cift, gelen_tek;
  std::deque<std::int64_t> gonderim_kuyrugu;
  std::uint64_t tamponlanan = 0;  // written, not yet acknowledged, all streams

  // Coroutines waiting to open a stream, oldest first ([0] bidirectional,
  // [1] unidirectional): a rise of the peer's limit wakes as many as streams
  // became free, a close wakes them all. `uyanan` counts those woken that
  // have not yet tried; a new opener goes ahead of both only while there
  // are streams to spare after each of them has taken one.
  struct AcmaBekleyeni {
    explicit AcmaBekleyeni(const Strand& s) : t(s, Zamanlayici::time_point::max()) {}
    Zamanlayici t;
    bool uyandi = false;
  };
  struct AcmaSirasi {
    std::deque<AcmaBekleyeni*> bekleyenler;
    std::size_t uyanan = 0;
    // Whether a new opener may open now with `bos` streams free: more are
    // free than openers woken or waiting.
    bool yer_var(std::uint64_t bos) const {
      return bos > std::uint64_t{uyanan} + bekleyenler.size();
    }
  };
  std::array<AcmaSirasi, 2> acma_sirasi;
  // Waits in line to open a stream (strand) until woken; `one` puts it at
  // the head of the line (a woken opener that still found no stream).
  asio::awaitable<void> acma_sirasi_bekle(bool tek, bool one);
  // Wakes openers for the streams now free, or all of them once closed.
  void acanlari_uyandir();

  bool tutamak_vardi = false;
  bool yarim_acik = false;  // counted in the endpoint's yarim_acik
  // The connection has ended or the io_context is gone: handles released
  // later post nothing (read from any thread).
  std::atomic<bool> baglam_bitti{false};
  bool yaz_planli = false;
  bool dokunuldu = false;          // in the endpoint's dokunulan_
  std::size_t bekleyen_yazar = 0;  // streams whose writer waits (yazar_bekliyor)
  std::vector<std::uint8_t> paket_;

  // Copies for the calls that may come from any thread.
  mutable std::mutex goz_kilidi;
  std::optional<KapanmaNedeni> goz_kapanma;
  std::chrono::nanoseconds goz_rtt{0};
  std::uint64_t goz_tamponlanan = 0;
  std::uint64_t goz_en_cok = 0;
  Adres goz_karsi;

  void goz_guncelle();
  void yarim_acik_bitti();
  void kapanma_koy(KapanmaNedeni k);
  void hata_ile_kapat(int liberr);
  ortak::Sonuc<void> ortak_kur(const Adres& karsi, TasimaAyari const& t);
};

class UcDurumu : public std::enable_shared_from_this<UcDurumu> {
 public:
  UcDurumu(Strand s, std::shared_ptr<DatagramSoketi> soket, UcAyari ayar,
           std::shared_ptr<const SunucuAyari> sunucu);

  void basla();
  void al();  // receives what waits, then asks to be woken
  void paket_isle(const AlinanPaket& b, std::span<const std::uint8_t> veri);
  // Sends one packet; false when the socket is blocked (the packet is kept).
  bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri);
  // Sends a run of datagrams of `parca` bytes (the last may be shorter) laid
  // back to back in `veri`; false when the socket is blocked (what it did not
  // take is kept).
  bool toplu_gonder(const Adres& hedef, std::span<const std::uint8_t> veri, std::size_t parca);
  bool engelli() const { return engelli_; }
  void kapat(std::uint64_t kod, std::string_view neden);
  void tutamak_birakildi();
  void baglanti_bitti(const std::shared_ptr<BaglantiDurumu>& b);
  void sifirlama_jetonu(const std::uint8_t* cid, std::size_t uz, std::uint8_t* jeton) const;
  // The io_context is going away: drop every reference between the endpoint,
  // its connections and their streams (no thread runs any more).
  void kopar();

  Strand strand;
  std::shared_ptr<DatagramSoketi> soket;
  std::unique_ptr<YazilabilirlikBekcisi> bekci;
  UcAyari ayar;
  std::shared_ptr<const SunucuAyari> sunucu;
  std::shared_ptr<const IstemciAyari> varsayilan_istemci;
  Adres yerel;
  ngtcp2_sockaddr_union yerel_sa{};
  std::size_t yerel_sa_uz = 0;

  std::unordered_map<CidAnahtari, std::weak_ptr<BaglantiDurumu>, CidOzeti> cid_tablosu;
  std::set<std::shared_ptr<BaglantiDurumu>> baglantilar;
  std::deque<std::shared_ptr<BaglantiDurumu>> gelenler;
  Olay gelen_olayi;
  bool kapali = false;
  bool tutamak_yok = false;
  std::size_t yarim_acik = 0;             // server connections still in their handshake
  std::atomic<bool> baglam_bitti{false};  // as BaglantiDurumu::baglam_bitti
  bool durdu = false;                     // released its socket
  std::array<std::uint8_t, 32> sir{};

 private:
  void yazilabilir_olunca();
  void engellendi();
  void dokundu(const std::shared_ptr<BaglantiDurumu>& b);  // write it after this round
  std::vector<std::vector<std::uint8_t>> tamponlar_;
  std::vector<std::span<std::uint8_t>> tampon_gorunumu_;
  std::vector<AlinanPaket> bilgiler_;
  bool engelli_ = false;
  std::deque<std::pair<Adres, std::vector<std::uint8_t>>> bekleyenler_;
  // Connections that received packets in this round (each once; see
  // BaglantiDurumu::dokunuldu), and the list being written out.
  std::vector<std::shared_ptr<BaglantiDurumu>> dokunulan_, yazilacaklar_;
};

// Knows the endpoints of one io_context, so that destroying the context frees
// them even while connections were still open.
class UcServisi : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit UcServisi(asio::execution_context& c) : asio::execution_context::service(c) {}
  void ekle(std::weak_ptr<UcDurumu> u);
  void shutdown() override;

 private:
  std::mutex kilit_;
  std::vector<std::weak_ptr<UcDurumu>> uclar_;
};

}  // namespace quic::ic
