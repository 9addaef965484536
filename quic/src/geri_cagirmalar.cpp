// The ngtcp2 callbacks of a connection: the table handed to the library and
// the handlers for the handshake, stream data, stream ends, acknowledgements,
// credit, connection IDs and stateless resets.
#include <gnutls/crypto.h>

#include "ic.hpp"

namespace quic::ic {

namespace {

// Fills the buffer with GnuTLS nonce-level random bytes; the library context is ignored.
void rastgele(uint8_t* hedef, size_t uz, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_NONCE, hedef, uz);
}

// user_data is the `this` that was passed to ngtcp2_conn_server_new or ngtcp2_conn_client_new.
BaglantiDurumu* ben(void* k) {
  return static_cast<BaglantiDurumu*>(k);
}

}  // namespace

// The table is zero-initialised, so any callback not set here stays null. Only the server handles
// the client's Initial, and only the client sends it and handles Retry. The other callbacks are
// shared: encryption, keys and path challenges go to the ngtcp2_crypto helpers, and stream and ID
// events go to BaglantiDurumu.
ngtcp2_callbacks geri_cagirmalar(bool sunucu) {
  ngtcp2_callbacks cb{};
  if (sunucu) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = BaglantiDurumu::cb_kripto;
  cb.handshake_completed = BaglantiDurumu::cb_el_sikisma;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.recv_stream_data = BaglantiDurumu::cb_veri;
  cb.acked_stream_data_offset = BaglantiDurumu::cb_onaylandi;
  cb.stream_open = BaglantiDurumu::cb_akis_acildi;
  cb.stream_close = BaglantiDurumu::cb_akis_kapandi;
  cb.recv_stateless_reset = BaglantiDurumu::cb_sifirlama;
  cb.extend_max_local_streams_bidi = BaglantiDurumu::cb_akis_limiti;
  cb.extend_max_local_streams_uni = BaglantiDurumu::cb_akis_limiti;
  cb.rand = rastgele;
  cb.get_new_connection_id = BaglantiDurumu::cb_yeni_cid;
  cb.remove_connection_id = BaglantiDurumu::cb_cid_sil;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.stream_reset = BaglantiDurumu::cb_akis_sifirlandi;
  cb.extend_max_stream_data = BaglantiDurumu::cb_kredi;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.stream_stop_sending = BaglantiDurumu::cb_akis_durduruldu;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  return cb;
}

// tls_kilidi is held while handshake bytes go into the GnuTLS session, since that session is also
// used outside the strand.
int BaglantiDurumu::cb_kripto(ngtcp2_conn* c, ngtcp2_crypto_level seviye, uint64_t ofset,
                              const uint8_t* veri, size_t uz, void* k) {
  std::lock_guard g(ben(k)->tls_kilidi);
  return ngtcp2_crypto_recv_crypto_data_cb(c, seviye, ofset, veri, uz, k);
}

// The half-open count is released, the phase becomes acik, and the atomic flag is set for other
// threads. Then olay waiters and stream openers are woken.
int BaglantiDurumu::cb_el_sikisma(ngtcp2_conn*, void* k) {
  auto* b = ben(k);
  b->yarim_acik_bitti();
  b->evre = Evre::acik;
  b->el_sikisildi = true;
  b->olay.tetikle();
  b->acanlari_uyandir();
  return 0;
}

// The data is dropped when the stream is unknown, when this side stopped reading, or when nobody
// holds or awaits its receive half. Its credit is returned at once so the peer is not stalled;
// connection credit is extended only when that window is finite.
int BaglantiDurumu::cb_veri(ngtcp2_conn*, uint32_t bayrak, int64_t id, uint64_t,
                            const uint8_t* veri, size_t uz, void* k, void*) {
  auto* b = ben(k);
  auto a = b->akis_bul(id);
  if (!a || a->alma_kapali || (!a->alan_var && !a->kabul_kuyrugunda)) {
    // Nobody will read it: give the credit straight back.
    if (b->conn && uz) {
      ngtcp2_conn_extend_max_stream_offset(b->conn, id, uz);
      if (b->tasima->baglanti_alma_penceresi != 0) ngtcp2_conn_extend_max_offset(b->conn, uz);
    }
    return 0;
  }
  // The bytes are copied into alinan, and okunmamis counts the bytes whose credit is still held
  // until they are read.
  if (uz) {
    a->alinan.emplace_back(veri, veri + uz);
    a->okunmamis += uz;
  }
  if (bayrak & NGTCP2_STREAM_DATA_FLAG_FIN) a->alma_sonu = true;
  a->olay.tetikle();
  return 0;
}

// A state object is built for every opened stream, but a locally opened one is dropped again here.
// A peer's stream is stored, queued for accepting by its direction, and announced on olay.
int BaglantiDurumu::cb_akis_acildi(ngtcp2_conn*, int64_t id, void* k) {
  auto* b = ben(k);
  auto a = std::make_shared<AkisDurumu>(b->shared_from_this(), id, b->strand);
  if (a->yerel()) return 0;
  a->kabul_kuyrugunda = true;
  b->akislar[id] = a;
  (a->cift_yonlu() ? b->gelen_cift : b->gelen_tek).push_back(a);
  b->olay.tetikle();
  return 0;
}

// A receive side exists for a bidirectional stream or a peer's unidirectional one. If it ended
// without a FIN, a reset or our stop, a reset code is recorded: the application code if the flag
// is set, else 0. A send side that is not fully acknowledged with FIN gets a stop code in the same
// way, and its sending is closed.
int BaglantiDurumu::cb_akis_kapandi(ngtcp2_conn*, uint32_t bayrak, int64_t id, uint64_t kod,
                                    void* k, void*) {
  auto* b = ben(k);
  auto a = b->akis_bul(id);
  if (!a) return 0;
  a->ngtcp2_kapali = true;
  bool alma_var = a->cift_yonlu() || !a->yerel();
  if (alma_var && !a->alma_sonu && !a->sifirlama_kodu && !a->alma_kapali) {
    a->sifirlama_kodu = (bayrak & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) ? kod : 0;
  }
  bool gonderme_var = a->cift_yonlu() || a->yerel();
  if (gonderme_var && !(a->fin_gonderildi && a->onaylanan == a->yazilan)) {
    if (!a->durdurma_kodu && !a->gonderim_kapali) {
      a->durdurma_kodu = (bayrak & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) ? kod : 0;
    }
    b->gonderimi_kapat(*a);
  }
  a->parcalar.clear();
  a->olay.tetikle();
  b->akis_kontrol(a);
  return 0;
}

// Bytes that were unread will never be read, so their credit goes back to the connection window
// when that window is finite. For example, 3000 unread bytes extend the connection offset by 3000.
int BaglantiDurumu::cb_akis_sifirlandi(ngtcp2_conn*, int64_t id, uint64_t, uint64_t kod, void* k,
                                       void*) {
  auto* b = ben(k);
  auto a = b->akis_bul(id);
  if (!a) return 0;
  a->sifirlama_kodu = kod;
  if (b->tasima->baglanti_alma_penceresi != 0 && a->okunmamis > 0) {
    ngtcp2_conn_extend_max_offset(b->conn, a->okunmamis);
  }
  a->alinan.clear();
  a->alinan_bas = 0;
  a->okunmamis = 0;
  a->olay.tetikle();
  return 0;
}

// The stop code is not kept; only the flag is set.
int BaglantiDurumu::cb_akis_durduruldu(ngtcp2_conn*, int64_t id, uint64_t, void* k, void*) {
  // Our own side stopped reading (the library tells only of that).
  auto a = ben(k)->akis_bul(id);
  if (a) a->alma_kapali = true;
  return 0;
}

// Ranges that end at or below onaylanan are ignored. For example, with onaylanan 1000, an ack of
// offset 800 and length 500 gives son 1300, and 300 is taken off tamponlanan unless sending is
// closed. Parts that lie wholly below 1300 are then freed: a front part of 1200 bytes at ilk_ofset
// 0 is popped, and ilk_ofset becomes 1200.
int BaglantiDurumu::cb_onaylandi(ngtcp2_conn*, int64_t id, uint64_t ofset, uint64_t uz, void* k,
                                 void*) {
  auto* b = ben(k);
  auto a = b->akis_bul(id);
  if (!a) return 0;
  std::uint64_t son = ofset + uz;
  if (son <= a->onaylanan) return 0;
  if (!a->gonderim_kapali) b->tamponlanan -= son - a->onaylanan;
  a->onaylanan = son;
  while (!a->parcalar.empty() && a->ilk_ofset + a->parcalar.front().size() <= a->onaylanan) {
    a->ilk_ofset += a->parcalar.front().size();
    a->parcalar.pop_front();
  }
  b->yazarlari_uyandir();
  return 0;
}

// The stream is requeued so that the next yaz sends again what the credit had blocked.
int BaglantiDurumu::cb_kredi(ngtcp2_conn*, int64_t id, uint64_t, void* k, void*) {
  auto* b = ben(k);
  auto a = b->akis_bul(id);
  if (!a) return 0;
  a->kredi_bekliyor = false;
  a->olay.tetikle();
  b->kuyruga_al(a);
  return 0;
}

int BaglantiDurumu::cb_akis_limiti(ngtcp2_conn*, uint64_t, void* k) {
  // One opener per stream freed, not every one that waits.
  ben(k)->acanlari_uyandir();
  return 0;
}

// The ID is filled with random bytes before the endpoint check. If the endpoint is gone, the
// callback fails without registering the ID; otherwise it gets a reset token and is registered
// like the first IDs.
int BaglantiDurumu::cb_yeni_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* jeton, size_t uz, void* k) {
  auto* b = ben(k);
  cid->datalen = uz;
  gnutls_rnd(GNUTLS_RND_NONCE, cid->data, uz);
  if (!b->uc) return NGTCP2_ERR_CALLBACK_FAILURE;
  b->uc->sifirlama_jetonu(cid->data, uz, jeton);
  auto a = cid_anahtari(*cid);
  b->uc->cid_tablosu[a] = b->weak_from_this();
  b->cidler.push_back(a);
  return 0;
}

// The key leaves the endpoint table, if that table still exists, and every equal entry is removed
// from cidler.
int BaglantiDurumu::cb_cid_sil(ngtcp2_conn*, const ngtcp2_cid* cid, void* k) {
  auto* b = ben(k);
  auto a = cid_anahtari(*cid);
  if (b->uc) b->uc->cid_tablosu.erase(a);
  std::erase(b->cidler, a);
  return 0;
}

// Only the flag is set here; nothing is closed in this callback.
int BaglantiDurumu::cb_sifirlama(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* k) {
  ben(k)->sifirlama_geldi = true;
  return 0;
}

}  // namespace quic::ic
