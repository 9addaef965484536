// Closing a connection: by the application, on a library error or the peer's
// close, the closing and draining periods, and the end that frees it.
#include "ic.hpp"

namespace quic::ic {

// Releasing the last handle closes the connection with code 0 through tutamak_birakildi, unless
// the connection has already ended.
BaglantiTutamagi::~BaglantiTutamagi() {
  if (durum->baglam_bitti) return;
  auto d = durum;
  asio::post(d->strand, [d] { d->tutamak_birakildi(); });
}

// Keeps the first reason for strand readers and the first for other threads. It then wakes
// accepters, openers, close waiters and every stream so each sees the close.
void BaglantiDurumu::kapanma_koy(KapanmaNedeni k) {
  if (!kapanma) kapanma = std::move(k);
  {
    std::lock_guard g(goz_kilidi);
    if (!goz_kapanma) goz_kapanma = kapanma;
  }
  olay.tetikle();
  acanlari_uyandir();
  for (auto* t : kapanis_bekleyenler) t->cancel();
  for (auto& [id, a] : akislar) a->olay.tetikle();
}

// Turns a library error into an end state. Draining (peer close or stateless reset) sends nothing
// and ends after three PTOs. Idle close, dropped connection and version negotiation failures end
// at once. Other errors send a CONNECTION_CLOSE carrying a transport error, or a TLS alert for
// crypto errors, then wait three PTOs in the closing state.
void BaglantiDurumu::hata_ile_kapat(int rv) {
  if (evre == Evre::kapaniyor || evre == Evre::bosaliyor || evre == Evre::bitti) return;
  auto kapanis_suresi = [&] {
    zamanlayici.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn)));
    // The weak pointer keeps the timer from holding the connection alive. A cancelled wait (ec
    // set, as when bitir cancels) does nothing.
    zamanlayici.async_wait([w = weak_from_this()](const std::error_code& ec) {
      if (ec) return;
      if (auto b = w.lock()) b->bitir();
    });
  };
  switch (rv) {
    case NGTCP2_ERR_DRAINING: {
      KapanmaNedeni k;
      k.karsidan = true;
      if (sifirlama_geldi) {
        k.tur = KapanmaNedeni::Tur::sifirlama;
      } else {
        ngtcp2_connection_close_error cc;
        ngtcp2_conn_get_connection_close_error(conn, &cc);
        k.tur = cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION
                    ? KapanmaNedeni::Tur::uygulama
                    : KapanmaNedeni::Tur::tasima;
        k.kod = cc.error_code;
        if (cc.reason && cc.reasonlen) {
          k.neden.assign(reinterpret_cast<const char*>(cc.reason), cc.reasonlen);
        }
      }
      evre = Evre::bosaliyor;
      kapanma_koy(std::move(k));
      kapanis_suresi();
      return;
    }
    case NGTCP2_ERR_IDLE_CLOSE:
      kapanma_koy({KapanmaNedeni::Tur::zaman_asimi, false, 0, ""});
      bitir();
      return;
    case NGTCP2_ERR_DROP_CONN:
    case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
    case NGTCP2_ERR_VERSION_NEGOTIATION_FAILURE:
      kapanma_koy({KapanmaNedeni::Tur::tasima, false, 0, ngtcp2_strerror(rv)});
      bitir();
      return;
    default:
      break;
  }
  ngtcp2_connection_close_error cc;
  std::string neden;
  if (rv == NGTCP2_ERR_CRYPTO) {
    auto uyari = ngtcp2_conn_get_tls_alert(conn);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, uyari, nullptr, 0);
    neden = std::string("TLS hatası: ") +
            gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(uyari));
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&cc, rv, nullptr, 0);
    neden = ngtcp2_strerror(rv);
  }
  kapanis_paketi.resize(kPaketTamponu);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, kapanis_paketi.data(),
                                              ngtcp2_conn_get_path_max_tx_udp_payload_size(conn),
                                              &cc, simdi());
  kapanma_koy({KapanmaNedeni::Tur::tasima, false, cc.error_code, neden});
  // If no close packet could be written, the connection ends immediately.
  if (n <= 0) {
    bitir();
    return;
  }
  kapanis_paketi.resize(static_cast<std::size_t>(n));
  uc->gonder(karsi, kapanis_paketi);
  evre = Evre::kapaniyor;
  kapanis_suresi();
}

// An application close with kod and neden follows the same closing path as hata_ile_kapat. It is
// ignored once closing, draining or ended.
void BaglantiDurumu::kapat(std::uint64_t kod, std::string_view neden) {
  if (evre == Evre::kapaniyor || evre == Evre::bosaliyor || evre == Evre::bitti) return;
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_set_application_error(
      &cc, kod, reinterpret_cast<const uint8_t*>(neden.data()), neden.size());
  kapanis_paketi.resize(kPaketTamponu);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, kapanis_paketi.data(),
                                              ngtcp2_conn_get_path_max_tx_udp_payload_size(conn),
                                              &cc, simdi());
  kapanma_koy({KapanmaNedeni::Tur::uygulama, false, kod, std::string(neden)});
  if (n <= 0) {
    kapanis_paketi.clear();
    bitir();
    return;
  }
  kapanis_paketi.resize(static_cast<std::size_t>(n));
  uc->gonder(adrese(ps.path.remote), kapanis_paketi);
  evre = Evre::kapaniyor;
  zamanlayici.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn)));
  zamanlayici.async_wait([w = weak_from_this()](const std::error_code& ec) {
    if (ec) return;
    if (auto b = w.lock()) b->bitir();
  });
}

// Only a connection still handshaking or open needs closing when its last handle goes.
void BaglantiDurumu::tutamak_birakildi() {
  if (evre == Evre::el_sikisma || evre == Evre::acik) kapat(0, "");
}

// The flag makes sure the endpoint's yarim_acik count drops at most once for this connection.
void BaglantiDurumu::yarim_acik_bitti() {
  if (!yarim_acik) return;
  yarim_acik = false;
  if (uc) --uc->yarim_acik;
}

// Runs at most once. baglam_bitti tells released handles not to post here any more. Every stream
// is marked send-closed and woken, and the queues are emptied. The TLS session is freed under
// tls_kilidi. Openers are woken after conn is null, so each one is woken. The endpoint is told
// last, and moving uc out keeps that single.
void BaglantiDurumu::bitir() {
  if (evre == Evre::bitti) return;
  yarim_acik_bitti();
  if (!kapanma) kapanma_koy({KapanmaNedeni::Tur::tasima, false, 0, "bağlantı bitti"});
  evre = Evre::bitti;
  baglam_bitti = true;  // nothing left for released handles to do here
  zamanlayici.cancel();
  for (auto& [id, a] : akislar) {
    a->gonderim_kapali = true;
    a->olay.tetikle();
  }
  akislar.clear();
  gelen_cift.clear();
  gelen_tek.clear();
  gonderim_kuyrugu.clear();
  {
    std::lock_guard g(tls_kilidi);
    if (oturum) gnutls_deinit(oturum);
    oturum = nullptr;
  }
  if (conn) ngtcp2_conn_del(conn);
  conn = nullptr;
  olay.tetikle();
  acanlari_uyandir();
  auto u = std::move(uc);
  uc.reset();
  if (u) u->baglanti_bitti(shared_from_this());
}

// Prefers the recorded close reason, and falls back to a generic message.
ortak::Hata BaglantiDurumu::kapanis_hatasi() const {
  if (kapanma) return ortak::hata(kapanma->metin());
  return ortak::hata("bağlantı kapandı");
}

}  // namespace quic::ic
