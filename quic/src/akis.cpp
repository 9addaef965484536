// Streams: a connection's bookkeeping of each stream (the send queue, credit
// given back as data is read, streams forgotten once done, the line of
// openers) and the application's send and receive halves.
#include <algorithm>
#include <cstring>

#include "ic.hpp"

namespace quic {

namespace ic {

AkisDurumu::AkisDurumu(std::shared_ptr<BaglantiDurumu> b, std::int64_t i, const Strand& s)
    : baglanti(std::move(b)), id(i), olay(s) {}

// QUIC stream IDs carry the initiator in bit 0 (0 for client, 1 for server), so the stream is ours
// when that bit matches our role. For example, id 5 on a server gives true == true, so it is
// local; id 4 on a server gives false == true, so it is the peer's.
bool AkisDurumu::yerel() const {
  return ((id & 0x1) != 0) == baglanti->sunucu;
}

// FIN counts as sent only when the write that carried the flag also reached every byte written, so
// a flagged partial write leaves it pending. For example, with yazilan 100 and gonderilen 60, a
// write of n = 40 with FIN gives 100 == 100 and sets fin_gonderildi.
void AkisDurumu::ilerlet(std::uint64_t n, std::uint32_t bayrak) {
  gonderilen += n;
  if ((bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN) && gonderilen == yazilan) fin_gonderildi = true;
}

// A stream that is send-closed or waiting for credit never counts as having work. Otherwise it has
// work when it holds unsent bytes or a FIN that was asked for but not yet sent.
bool AkisDurumu::yazilacak_var() const {
  if (gonderim_kapali || kredi_bekliyor) return false;
  return gonderilen < yazilan || (fin_istendi && !fin_gonderildi);
}

// Returns null for an id that is not in the map, such as a stream already forgotten by
// akis_kontrol or cleared by bitir.
std::shared_ptr<AkisDurumu> BaglantiDurumu::akis_bul(std::int64_t id) {
  auto it = akislar.find(id);
  return it == akislar.end() ? nullptr : it->second;
}

// The kuyrukta flag keeps each id in gonderim_kuyrugu at most once. A stream with nothing to send
// is never queued, so calling this after every change is harmless.
void BaglantiDurumu::kuyruga_al(const std::shared_ptr<AkisDurumu>& a) {
  if (a->kuyrukta || !a->yazilacak_var()) return;
  a->kuyrukta = true;
  gonderim_kuyrugu.push_back(a->id);
}

// Gives back flow-control credit for n bytes the application consumed. Stream credit is returned
// unless the library already closed the stream, and connection credit only when a connection
// receive window is configured. The write is scheduled so the raised limits can go out. Nothing
// happens when n is 0 or there is no connection.
void BaglantiDurumu::okundu(AkisDurumu& a, std::size_t n) {
  if (!conn || n == 0) return;
  if (!a.ngtcp2_kapali) ngtcp2_conn_extend_max_stream_offset(conn, a.id, n);
  if (tasima->baglanti_alma_penceresi != 0) ngtcp2_conn_extend_max_offset(conn, n);
  yaz_planla();
}

// bekleyen_yazar is raised and lowered around each writer's wait in hepsini_yaz and
// tek_yonlu_gonder. The count lets this skip the map walk when nobody waits. Each waiting writer
// is woken to recompute its window room.
void BaglantiDurumu::yazarlari_uyandir() {
  if (bekleyen_yazar == 0) return;
  for (auto& [id, a] : akislar) {
    if (a->yazar_bekliyor) a->olay.tetikle();
  }
}

// Bytes written but not yet acknowledged will never be acknowledged now, so they leave the
// connection-wide tamponlanan. That frees send window, which is why every other waiting writer is
// woken too. For example, yazilan 500 and onaylanan 200 drop tamponlanan by 300. The flag guard
// keeps this from subtracting twice.
void BaglantiDurumu::gonderimi_kapat(AkisDurumu& a) {
  if (a.gonderim_kapali) return;
  tamponlanan -= a.yazilan - a.onaylanan;
  a.gonderim_kapali = true;
  a.olay.tetikle();
  yazarlari_uyandir();
}

// Runs on the strand when one half's handle is dropped. Dropping a sender that never finished ends
// the stream with a FIN, not a reset. Dropping a receiver asks the peer to stop with code 0,
// unless the end, a reset or a local stop already ended reading. It then returns connection credit
// for the unread buffered bytes and discards them.
void BaglantiDurumu::akis_birakildi(const std::shared_ptr<AkisDurumu>& a, bool gonderen) {
  if (gonderen) {
    a->gonderen_var = false;
    if (conn && !a->fin_istendi && !a->gonderim_kapali) {
      a->fin_istendi = true;
      kuyruga_al(a);
      yaz_planla();
    }
  } else {
    a->alan_var = false;
    if (conn && !a->alma_sonu && !a->sifirlama_kodu && !a->ngtcp2_kapali && !a->alma_kapali) {
      ngtcp2_conn_shutdown_stream_read(conn, a->id, 0);
      a->alma_kapali = true;
      yaz_planla();
    }
    if (conn && tasima->baglanti_alma_penceresi != 0 && a->okunmamis > 0) {
      ngtcp2_conn_extend_max_offset(conn, a->okunmamis);
    }
    a->alinan.clear();
    a->alinan_bas = 0;
    a->okunmamis = 0;
  }
  // Whichever half was dropped, the stream may now be free to forget.
  akis_kontrol(a);
}

// A stream stays while any half handle exists or it waits to be accepted. Then it drops its
// reference to the connection handle; once the last reference goes, the handle's destructor closes
// the connection.
void BaglantiDurumu::akis_kontrol(const std::shared_ptr<AkisDurumu>& a) {
  if (a->gonderen_var || a->alan_var || a->kabul_kuyrugunda) return;
  a->tutamak.reset();
  // ngtcp2 0.12 never reports a peer's unidirectional stream closed (its
  // record stays until the connection ends): such a stream is done here once
  // its end or reset arrived, or we stopped it.
  bool bitti = a->ngtcp2_kapali || (!a->yerel() && !a->cift_yonlu() &&
                                    (a->alma_sonu || a->sifirlama_kodu || a->alma_kapali));
  if (!bitti) return;
  // erase returns 0 when the stream was already forgotten, or the map was cleared by bitir.
  // Returning there keeps the peer's stream limit from being raised twice for one stream.
  if (akislar.erase(a->id) == 0) return;
  // Each forgotten peer-opened stream grants the peer one more stream of the same kind, so the
  // peer's number of concurrent streams stays constant. Limits on our own streams are set by the
  // peer.
  if (conn && !a->yerel()) {
    if (a->cift_yonlu()) {
      ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    } else {
      ngtcp2_conn_extend_max_streams_uni(conn, 1);
    }
    yaz_planla();
  }
}

// Index 1 of acma_sirasi is the unidirectional line and index 0 the bidirectional one. With one
// set (an opener already woken once that still found no slot), the waiter goes to the front so it
// keeps its place. The wait ends only when acanlari_uyandir cancels the timer; redirect_error
// turns that cancellation into a plain return.
asio::awaitable<void> BaglantiDurumu::acma_sirasi_bekle(bool tek, bool one) {
  AcmaBekleyeni bk(strand);
  auto& sira = acma_sirasi[tek ? 1 : 0];
  if (one) {
    sira.bekleyenler.push_front(&bk);
  } else {
    sira.bekleyenler.push_back(&bk);
  }
  // Leaves the line however the wait ends (its coroutine may also be
  // destroyed with the io_context).
  struct Cikis {
    AcmaSirasi& s;
    AcmaBekleyeni& b;
    // A woken waiter was already taken off the list by acanlari_uyandir and counted in uyanan.
    // Leaving removes it from that count; a waiter that was never woken is still listed and is
    // erased instead.
    ~Cikis() {
      if (b.uyandi) {
        --s.uyanan;
      } else {
        std::erase(s.bekleyenler, &b);
      }
    }
  } cikis{sira, bk};
  std::error_code ec;
  co_await bk.t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// For each kind, wakes as many waiters as there are free stream slots not already claimed by woken
// openers that have yet to run. For example, with 3 waiting, 2 slots left and 1 already woken,
// min(3, 2 - 1) wakes one. When closing or without a connection, every waiter is woken so each
// sees the close.
void BaglantiDurumu::acanlari_uyandir() {
  const bool kapali = kapanma || !conn;
  for (std::size_t tek = 0; tek < 2; ++tek) {
    auto& sira = acma_sirasi[tek];
    std::size_t n = sira.bekleyenler.size();
    if (!kapali) {
      // While the connection is not open, nobody is woken unless it is closing.
      if (evre != Evre::acik) continue;
      const std::uint64_t bos =
          tek ? ngtcp2_conn_get_streams_uni_left(conn) : ngtcp2_conn_get_streams_bidi_left(conn);
      // The guarded subtraction gives 0, not a wrapped value, when more openers are already woken
      // than slots remain.
      n = static_cast<std::size_t>(
          std::min<std::uint64_t>(n, bos > sira.uyanan ? bos - sira.uyanan : 0));
    }
    for (; n > 0; --n) {
      auto* b = sira.bekleyenler.front();
      sira.bekleyenler.pop_front();
      b->uyandi = true;
      ++sira.uyanan;
      // Cancelling the timer completes that waiter's async_wait in acma_sirasi_bekle.
      b->t.cancel();
    }
  }
}

std::string akis_hatasi(const ic::AkisDurumu& a) {
  // A peer's stop code, when one arrived, is reported in preference to the generic reset message.
  if (a.durdurma_kodu)
    return "karşı taraf akışı durdurdu (kod " + std::to_string(*a.durdurma_kodu) + ")";
  return "akış sıfırlandı";
}

}  // namespace ic

// ------------------------------------------------------------ public API

GonderenAkis::GonderenAkis(std::shared_ptr<ic::AkisDurumu> d) : durum_(std::move(d)) {}
GonderenAkis::GonderenAkis(GonderenAkis&& o) noexcept : durum_(std::move(o.durum_)) {}
// Releases this handle's own stream, as the destructor would, before taking the other's. The
// self-move guard keeps a handle from releasing its own stream.
GonderenAkis& GonderenAkis::operator=(GonderenAkis&& o) noexcept {
  if (this != &o) {
    birak();
    durum_ = std::move(o.durum_);
  }
  return *this;
}
GonderenAkis::~GonderenAkis() {
  birak();
}

// Moving the state out leaves the handle empty, so a second call returns at once. After bitir
// there is nothing left to clean up. Otherwise the work is posted because stream state is touched
// only on the strand, and the lambda's copies keep both objects alive until it runs.
void GonderenAkis::birak() {
  if (!durum_) return;
  auto a = std::move(durum_);
  durum_.reset();
  auto b = a->baglanti;
  if (b->baglam_bitti) return;
  asio::post(b->strand, [a, b] { b->akis_birakildi(a, true); });
}

// Returns -1 for an empty handle, whether moved-from or released.
std::int64_t GonderenAkis::kimlik() const {
  return durum_ ? durum_->id : -1;
}

// veri is only viewed, not owned, so the caller's buffer must stay valid until this completes; it
// is copied chunk by chunk into parcalar.
asio::awaitable<ortak::Sonuc<void>> GonderenAkis::hepsini_yaz(std::span<const std::uint8_t> veri) {
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<ortak::Sonuc<void>>(
      a->baglanti->strand, [a, veri]() -> asio::awaitable<ortak::Sonuc<void>> {
        auto& b = *a->baglanti;
        std::size_t bas = 0;
        while (bas < veri.size()) {
          // A close caused by the connection shutting down reports the connection's reason; a stop
          // or reset reports the stream's own error.
          if (a->gonderim_kapali || a->durdurma_kodu) {
            if (b.kapanma && !a->durdurma_kodu) co_return b.kapanis_hatasi();
            co_return ortak::hata(ic::akis_hatasi(*a));
          }
          if (a->fin_istendi) co_return ortak::hata("akış zaten bitirildi");
          if (b.kapanma || !b.conn) co_return b.kapanis_hatasi();
          std::uint64_t kredi = ngtcp2_conn_get_max_stream_data_left(b.conn, a->id);
          std::uint64_t bekleyen = a->yazilan - a->gonderilen;
          // Room is the stream credit less the bytes queued but unsent. The window is the
          // connection send window less all bytes buffered on the connection. For example, credit
          // 10000 with 4000 pending gives 6000. A window of 1048576 with 1040000 buffered gives
          // 8576. With 20000 bytes left, n is 6000.
          std::uint64_t oda = kredi > bekleyen ? kredi - bekleyen : 0;
          std::uint64_t pencere = b.tasima->gonderme_penceresi > b.tamponlanan
                                      ? b.tasima->gonderme_penceresi - b.tamponlanan
                                      : 0;
          std::size_t n = static_cast<std::size_t>(
              std::min<std::uint64_t>({oda, pencere, veri.size() - bas, 1u << 20}));
          // With no room, the writer waits until acknowledgements, credit or a close wake it, then
          // recomputes.
          if (n == 0) {
            a->yazar_bekliyor = true;
            ++b.bekleyen_yazar;
            co_await a->olay.bekle();
            --b.bekleyen_yazar;
            a->yazar_bekliyor = false;
            continue;
          }
          a->parcalar.emplace_back(veri.begin() + bas, veri.begin() + bas + n);
          // ilk_ofset records the stream offset of the first held piece. It is set only when the
          // list was empty, since later pieces follow contiguously.
          if (a->parcalar.size() == 1) a->ilk_ofset = a->yazilan;
          a->yazilan += n;
          b.tamponlanan += n;
          {
            // The goz_ copies are what other threads read under goz_kilidi; goz_en_cok keeps the
            // peak buffered amount.
            std::lock_guard g(b.goz_kilidi);
            b.goz_tamponlanan = b.tamponlanan;
            b.goz_en_cok = std::max(b.goz_en_cok, b.tamponlanan);
          }
          bas += n;
          // Each chunk is queued and a write scheduled at once, so sending starts before the whole
          // buffer is copied.
          b.kuyruga_al(a);
          b.yaz_planla();
        }
        co_return ortak::basarili();
      });
  co_return co_await std::move(islem);
}

// Succeeds once the FIN is queued, not when it is sent or acknowledged. A second call fails
// because fin_istendi is already set.
asio::awaitable<ortak::Sonuc<void>> GonderenAkis::bitir() {
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<ortak::Sonuc<void>>(a->baglanti->strand,
                                                [a]() -> asio::awaitable<ortak::Sonuc<void>> {
                                                  auto& b = *a->baglanti;
                                                  if (a->gonderim_kapali || a->durdurma_kodu) {
                                                    if (b.kapanma && !a->durdurma_kodu)
                                                      co_return b.kapanis_hatasi();
                                                    co_return ortak::hata(ic::akis_hatasi(*a));
                                                  }
                                                  if (a->fin_istendi)
                                                    co_return ortak::hata("akış zaten bitirildi");
                                                  if (b.kapanma || !b.conn)
                                                    co_return b.kapanis_hatasi();
                                                  a->fin_istendi = true;
                                                  b.kuyruga_al(a);
                                                  b.yaz_planla();
                                                  co_return ortak::basarili();
                                                });
  co_return co_await std::move(islem);
}

// Returns without waiting: the reset runs later on the strand. It is skipped if the connection is
// gone or sending already closed. gonderimi_kapat then releases the stream's buffered count and
// wakes its waiters.
void GonderenAkis::sifirla(std::uint64_t kod) {
  auto a = durum_;
  if (!a) return;
  auto b = a->baglanti;
  asio::post(b->strand, [a, b, kod] {
    if (!b->conn || a->gonderim_kapali) return;
    ngtcp2_conn_shutdown_stream_write(b->conn, a->id, kod);
    b->gonderimi_kapat(*a);
    b->yaz_planla();
  });
}

AlanAkis::AlanAkis(std::shared_ptr<ic::AkisDurumu> d) : durum_(std::move(d)) {}
AlanAkis::AlanAkis(AlanAkis&& o) noexcept : durum_(std::move(o.durum_)) {}
AlanAkis& AlanAkis::operator=(AlanAkis&& o) noexcept {
  if (this != &o) {
    birak();
    durum_ = std::move(o.durum_);
  }
  return *this;
}
AlanAkis::~AlanAkis() {
  birak();
}

// Does the same as GonderenAkis::birak, but releases the receiving half.
void AlanAkis::birak() {
  if (!durum_) return;
  auto a = std::move(durum_);
  durum_.reset();
  auto b = a->baglanti;
  if (b->baglam_bitti) return;
  asio::post(b->strand, [a, b] { b->akis_birakildi(a, false); });
}

std::int64_t AlanAkis::kimlik() const {
  return durum_ ? durum_->id : -1;
}

namespace {

// Reads what is buffered into `hedef` (strand); 0 when nothing is.
std::size_t tampondan_oku(ic::AkisDurumu& a, std::span<std::uint8_t> hedef) {
  // alinan holds received pieces, and alinan_bas is the offset already consumed in the front one.
  // For example, pieces of 5 and 10 bytes with alinan_bas 2 and an 8-byte target copy 3 bytes, pop
  // the first piece, then copy 5, leaving alinan_bas at 5.
  std::size_t n = 0;
  while (n < hedef.size() && !a.alinan.empty()) {
    auto& p = a.alinan.front();
    std::size_t k = std::min(hedef.size() - n, p.size() - a.alinan_bas);
    std::memcpy(hedef.data() + n, p.data() + a.alinan_bas, k);
    n += k;
    a.alinan_bas += k;
    if (a.alinan_bas == p.size()) {
      a.alinan.pop_front();
      a.alinan_bas = 0;
    }
  }
  // Credit is returned for exactly the bytes copied, at the moment they leave the buffer.
  a.okunmamis -= n;
  a.baglanti->okundu(a, n);
  return n;
}

}  // namespace

// A peer reset is reported before any buffered data. An empty target returns 0. Buffered bytes are
// delivered before the end, and the end appears as an empty optional with sonu_okundu set.
asio::awaitable<ortak::Sonuc<std::optional<std::size_t>>> AlanAkis::oku(
    std::span<std::uint8_t> hedef) {
  using R = ortak::Sonuc<std::optional<std::size_t>>;
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<R>(a->baglanti->strand, [a, hedef]() -> asio::awaitable<R> {
    auto& b = *a->baglanti;
    for (;;) {
      if (a->sifirlama_kodu) {
        co_return ortak::hata("akış karşı tarafça sıfırlandı (kod " +
                              std::to_string(*a->sifirlama_kodu) + ")");
      }
      if (hedef.empty()) co_return std::optional<std::size_t>(0);
      if (a->okunmamis > 0) co_return std::optional<std::size_t>(tampondan_oku(*a, hedef));
      if (a->alma_sonu) {
        a->sonu_okundu = true;
        co_return std::optional<std::size_t>();
      }
      if (a->alma_kapali) co_return ortak::hata("akış okuması durduruldu");
      if (b.kapanma || !b.conn) co_return b.kapanis_hatasi();
      co_await a->olay.bekle();
    }
  });
  co_return co_await std::move(islem);
}

// Fills the whole target or fails. An empty target succeeds at once unless the stream was reset.
// On failure, bytes already copied stay in hedef but their count is not reported.
asio::awaitable<ortak::Sonuc<void>> AlanAkis::tam_oku(std::span<std::uint8_t> hedef) {
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<ortak::Sonuc<void>>(
      a->baglanti->strand, [a, hedef]() -> asio::awaitable<ortak::Sonuc<void>> {
        auto& b = *a->baglanti;
        std::size_t dolu = 0;
        for (;;) {
          if (a->sifirlama_kodu) {
            co_return ortak::hata("akış karşı tarafça sıfırlandı (kod " +
                                  std::to_string(*a->sifirlama_kodu) + ")");
          }
          if (a->okunmamis > 0) dolu += tampondan_oku(*a, hedef.subspan(dolu));
          if (dolu == hedef.size()) co_return ortak::basarili();
          if (a->alma_sonu) co_return ortak::hata("akış beklenenden önce bitti");
          if (a->alma_kapali) co_return ortak::hata("akış okuması durduruldu");
          if (b.kapanma || !b.conn) co_return b.kapanis_hatasi();
          co_await a->olay.bekle();
        }
      });
  co_return co_await std::move(islem);
}

// Reading is skipped if the end has already arrived, the library has closed the stream, or reading
// was stopped. Otherwise it sends the stop with kod. The buffered unread bytes return their
// connection credit and are discarded. The reader is woken so it sees alma_kapali.
void AlanAkis::durdur(std::uint64_t kod) {
  auto a = durum_;
  if (!a) return;
  auto b = a->baglanti;
  asio::post(b->strand, [a, b, kod] {
    if (!b->conn || a->alma_sonu || a->ngtcp2_kapali || a->alma_kapali) return;
    ngtcp2_conn_shutdown_stream_read(b->conn, a->id, kod);
    a->alma_kapali = true;
    if (b->tasima->baglanti_alma_penceresi != 0 && a->okunmamis > 0) {
      ngtcp2_conn_extend_max_offset(b->conn, a->okunmamis);
    }
    a->alinan.clear();
    a->alinan_bas = 0;
    a->okunmamis = 0;
    a->olay.tetikle();
    b->yaz_planla();
  });
}

}  // namespace quic
