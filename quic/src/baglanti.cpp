// The application's handle on a QUIC connection: opening and accepting
// streams, closing, the figures it may read from any thread, and TLS keying
// material export.
#include <algorithm>

#include "ic.hpp"

namespace quic {

// ------------------------------------------------------------ Baglanti

bool operator==(const Baglanti& a, const Baglanti& b) {
  // Handles are equal when they share one connection state; two empty handles compare equal.
  auto da = a.tutamak_ ? a.tutamak_->durum.get() : nullptr;
  auto db = b.tutamak_ ? b.tutamak_->durum.get() : nullptr;
  return da == db;
}

namespace {

// Opens a local stream (strand), waiting in line while the peer's limit of
// open streams is reached.
asio::awaitable<ortak::Sonuc<std::shared_ptr<ic::AkisDurumu>>> akis_ac(
    const std::shared_ptr<ic::BaglantiTutamagi>& t, bool tek) {
  // Runs on the strand. sira is the line for this kind of stream, shared with acma_sirasi_bekle
  // and acanlari_uyandir.
  auto b = t->durum;
  auto& sira = b->acma_sirasi[tek ? 1 : 0];
  bool uyandirildi = false;
  for (;;) {
    if (b->kapanma || !b->conn) co_return b->kapanis_hatasi();
    // Those already in line, or woken and about to try, go first; a new
    // opener only takes a stream none of them needs.
    const auto bos_akis = [&]() -> std::uint64_t {
      return tek ? ngtcp2_conn_get_streams_uni_left(b->conn)
                 : ngtcp2_conn_get_streams_bidi_left(b->conn);
    };
    // A woken opener skips the line check, because acanlari_uyandir already counted a free slot
    // for it. Until the connection is open, every opener waits.
    if (b->evre == ic::BaglantiDurumu::Evre::acik && (uyandirildi || sira.yer_var(bos_akis()))) {
      std::int64_t id = -1;
      int rv = tek ? ngtcp2_conn_open_uni_stream(b->conn, &id, nullptr)
                   : ngtcp2_conn_open_bidi_stream(b->conn, &id, nullptr);
      if (rv == 0) {
        auto a = std::make_shared<ic::AkisDurumu>(b, id, b->strand);
        b->akislar[id] = a;
        co_return a;
      }
      // STREAM_ID_BLOCKED means the peer's stream limit was reached, so the opener waits in line;
      // any other error fails the open.
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
        co_return ortak::hata(std::string("akış açılamadı: ") + ngtcp2_strerror(rv));
      }
    }
    // After the first wake, uyandirildi makes the next wait start at the front of the line.
    co_await b->acma_sirasi_bekle(tek, uyandirildi);
    uyandirildi = true;
  }
}

}  // namespace

// Both halves are marked held, and the stream keeps a reference to the handle, so the connection
// stays open while either half lives.
asio::awaitable<ortak::Sonuc<CiftYonluAkis>> Baglanti::cift_yonlu_ac() const {
  using R = ortak::Sonuc<CiftYonluAkis>;
  auto t = tutamak_;
  if (!t) co_return ortak::hata("bağlantı yok");
  auto islem = ic::strandda<R>(t->durum->strand, [t]() -> asio::awaitable<R> {
    auto a = co_await akis_ac(t, false);
    if (!a) co_return a.hatasi();
    auto& d = *a;
    d->gonderen_var = d->alan_var = true;
    d->tutamak = t;
    co_return CiftYonluAkis{GonderenAkis(d), AlanAkis(d)};
  });
  co_return co_await std::move(islem);
}

// Only the sending half exists, so only gonderen_var is set.
asio::awaitable<ortak::Sonuc<GonderenAkis>> Baglanti::tek_yonlu_ac() const {
  using R = ortak::Sonuc<GonderenAkis>;
  auto t = tutamak_;
  if (!t) co_return ortak::hata("bağlantı yok");
  auto islem = ic::strandda<R>(t->durum->strand, [t]() -> asio::awaitable<R> {
    auto a = co_await akis_ac(t, true);
    if (!a) co_return a.hatasi();
    auto& d = *a;
    d->gonderen_var = true;
    d->tutamak = t;
    co_return GonderenAkis(d);
  });
  co_return co_await std::move(islem);
}

// bas is only viewed, so the caller must keep it valid until this completes; govde is moved into
// the stream. For example, a 3000-byte frame with 1000 bytes of window room counts 1000 bytes as
// written, queues them and waits. Once acknowledgements free 2000, the rest is counted and the
// loop ends.
asio::awaitable<ortak::Sonuc<void>> Baglanti::tek_yonlu_gonder(
    std::span<const std::uint8_t> bas, std::vector<std::uint8_t> govde) const {
  using R = ortak::Sonuc<void>;
  auto t = tutamak_;
  if (!t) co_return ortak::hata("bağlantı yok");
  auto islem = ic::strandda<R>(t->durum->strand,
                               [t, bas, govde = std::move(govde)]() mutable -> asio::awaitable<R> {
                                 auto acilan = co_await akis_ac(t, true);
                                 if (!acilan) co_return acilan.hatasi();
                                 auto a = std::move(*acilan);
                                 auto& b = *a->baglanti;
                                 // Nobody holds a half of this stream: it is forgotten once the
                                 // library closes it (all acknowledged, or reset). The frame goes
                                 // onto it whole, without a copy, but counts as written only as far
                                 // as the connection's send window has room; the rest follows as
                                 // acknowledgements make room (a frame larger than the whole window
                                 // too, piece by piece).
                                 const std::uint64_t n = bas.size() + govde.size();
                                 if (!bas.empty()) a->parcalar.emplace_back(bas.begin(), bas.end());
                                 if (!govde.empty()) a->parcalar.push_back(std::move(govde));
                                 // The frame is the first data on a fresh stream, so it starts at
                                 // offset 0.
                                 a->ilk_ofset = 0;
                                 for (;;) {
                                   if (a->gonderim_kapali || a->durdurma_kodu) {
                                     if (b.kapanma && !a->durdurma_kodu)
                                       co_return b.kapanis_hatasi();
                                     co_return ortak::hata(ic::akis_hatasi(*a));
                                   }
                                   if (b.kapanma || !b.conn) co_return b.kapanis_hatasi();
                                   const std::uint64_t pencere =
                                       b.tasima->gonderme_penceresi > b.tamponlanan
                                           ? b.tasima->gonderme_penceresi - b.tamponlanan
                                           : 0;
                                   const std::uint64_t k = std::min(pencere, n - a->yazilan);
                                   if (k > 0) {
                                     a->yazilan += k;
                                     b.tamponlanan += k;
                                     std::lock_guard g(b.goz_kilidi);
                                     b.goz_tamponlanan = b.tamponlanan;
                                     b.goz_en_cok = std::max(b.goz_en_cok, b.tamponlanan);
                                   }
                                   // The last portion is queued together with the FIN below.
                                   if (a->yazilan == n) break;
                                   if (k > 0) {
                                     b.kuyruga_al(a);
                                     b.yaz_planla();
                                   }
                                   // Waits for acknowledgements to free window room;
                                   // yazarlari_uyandir wakes this writer.
                                   a->yazar_bekliyor = true;
                                   ++b.bekleyen_yazar;
                                   co_await a->olay.bekle();
                                   --b.bekleyen_yazar;
                                   a->yazar_bekliyor = false;
                                 }
                                 a->fin_istendi = true;
                                 b.kuyruga_al(a);
                                 b.yaz_planla();
                                 co_return ortak::basarili();
                               });
  co_return co_await std::move(islem);
}

// Hands out peer-opened streams in arrival order, even while closing, until bitir clears the
// queue. Clearing kabul_kuyrugunda and setting the half flags hands the stream's lifetime to the
// new handles.
asio::awaitable<ortak::Sonuc<CiftYonluAkis>> Baglanti::cift_yonlu_kabul() const {
  using R = ortak::Sonuc<CiftYonluAkis>;
  auto t = tutamak_;
  if (!t) co_return ortak::hata("bağlantı yok");
  auto islem = ic::strandda<R>(t->durum->strand, [t]() -> asio::awaitable<R> {
    auto b = t->durum;
    for (;;) {
      if (!b->gelen_cift.empty()) {
        auto a = b->gelen_cift.front();
        b->gelen_cift.pop_front();
        a->kabul_kuyrugunda = false;
        a->gonderen_var = a->alan_var = true;
        a->tutamak = t;
        co_return CiftYonluAkis{GonderenAkis(a), AlanAkis(a)};
      }
      if (b->kapanma || !b->conn) co_return b->kapanis_hatasi();
      co_await b->olay.bekle();
    }
  });
  co_return co_await std::move(islem);
}

// Same as cift_yonlu_kabul for peer-opened unidirectional streams, which only have a receiving
// half.
asio::awaitable<ortak::Sonuc<AlanAkis>> Baglanti::tek_yonlu_kabul() const {
  using R = ortak::Sonuc<AlanAkis>;
  auto t = tutamak_;
  if (!t) co_return ortak::hata("bağlantı yok");
  auto islem = ic::strandda<R>(t->durum->strand, [t]() -> asio::awaitable<R> {
    auto b = t->durum;
    for (;;) {
      if (!b->gelen_tek.empty()) {
        auto a = b->gelen_tek.front();
        b->gelen_tek.pop_front();
        a->kabul_kuyrugunda = false;
        a->alan_var = true;
        a->tutamak = t;
        co_return AlanAkis(a);
      }
      if (b->kapanma || !b->conn) co_return b->kapanis_hatasi();
      co_await b->olay.bekle();
    }
  });
  co_return co_await std::move(islem);
}

// The first recorded reason wins, and later calls do not overwrite it. After bitir nothing is
// posted, since the connection has already ended.
void Baglanti::kapat(std::uint64_t kod, std::string_view neden) const {
  if (!tutamak_) return;
  auto d = tutamak_->durum;
  {
    // Seen at once by kapanma_nedeni(), as the close is already decided.
    std::lock_guard g(d->goz_kilidi);
    if (!d->goz_kapanma) {
      d->goz_kapanma = KapanmaNedeni{KapanmaNedeni::Tur::uygulama, false, kod, std::string(neden)};
    }
  }
  if (d->baglam_bitti) return;
  asio::post(d->strand, [d, kod, n = std::string(neden)] { d->kapat(kod, n); });
}

// With no time limit, the wait ends only when kapanma_koy cancels it. An empty result yields a
// default reason.
asio::awaitable<KapanmaNedeni> Baglanti::kapanis() const {
  auto r = co_await kapanis(std::chrono::milliseconds::max());
  co_return r ? *r : KapanmaNedeni{};
}

// An empty handle yields a transport reason at once. Otherwise the result is empty when the time
// runs out before a close.
asio::awaitable<std::optional<KapanmaNedeni>> Baglanti::kapanis(
    std::chrono::milliseconds sure) const {
  using R = std::optional<KapanmaNedeni>;
  auto t = tutamak_;
  if (!t) co_return KapanmaNedeni{KapanmaNedeni::Tur::tasima, false, 0, "bağlantı yok"};
  // max means the timer never expires, which also avoids overflowing now() + max.
  auto son = sure == std::chrono::milliseconds::max() ? ic::Zamanlayici::time_point::max()
                                                      : ic::Zamanlayici::clock_type::now() + sure;
  auto islem = ic::strandda<R>(t->durum->strand, [t, son]() -> asio::awaitable<R> {
    auto b = t->durum;
    if (b->kapanma) co_return b->kapanma;
    ic::Zamanlayici zt(b->strand, son);
    // kapanma_koy cancels every registered timer, and that wakes this wait.
    b->kapanis_bekleyenler.push_back(&zt);
    std::error_code ec;
    co_await zt.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // The pointer is removed before the timer goes out of scope, so kapanma_koy never touches a
    // destroyed timer.
    std::erase(b->kapanis_bekleyenler, &zt);
    co_return b->kapanma;
  });
  co_return co_await std::move(islem);
}

// Reads the copy kept under goz_kilidi, so it may be called from any thread.
std::optional<KapanmaNedeni> Baglanti::kapanma_nedeni() const {
  if (!tutamak_) return std::nullopt;
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_kapanma;
}

std::chrono::nanoseconds Baglanti::rtt() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_rtt;
}

// Returns one consistent snapshot taken under a single lock.
BaglantiIstatistigi Baglanti::istatistik() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  auto& d = *tutamak_->durum;
  return {d.goz_rtt, d.goz_tamponlanan, d.goz_en_cok};
}

Adres Baglanti::karsi_adres() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_karsi;
}

// Derives uzunluk bytes of keying material with GnuTLS's RFC 5705 exporter. tls_kilidi is held so
// bitir cannot free the session during the call.
ortak::Sonuc<std::vector<std::uint8_t>> Baglanti::tls_disa_aktar(
    std::string_view etiket, std::span<const std::uint8_t> baglam, std::size_t uzunluk) const {
  if (!tutamak_) return ortak::hata("bağlantı yok");
  auto& d = *tutamak_->durum;
  if (!d.el_sikisildi) return ortak::hata("TLS el sıkışması bitmedi");
  std::lock_guard g(d.tls_kilidi);
  if (!d.oturum) return ortak::hata("bağlantı kapandı");
  std::vector<std::uint8_t> cikti(uzunluk);
  int r = gnutls_prf_rfc5705(d.oturum, etiket.size(), etiket.data(), baglam.size(),
                             reinterpret_cast<const char*>(baglam.data()), uzunluk,
                             reinterpret_cast<char*>(cikti.data()));
  if (r != 0) return ortak::hata("TLS dışa aktarımı başarısız: " + ic::gnutls_metni(r));
  return cikti;
}

}  // namespace quic
