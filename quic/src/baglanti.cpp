// One QUIC connection on ngtcp2: packets in and out, timers, close, and the
// stream buffers with their flow-control bookkeeping.
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ic.hpp"

namespace quic {

namespace ic {

namespace {

constexpr std::size_t kCidUzunlugu = 18;
// A batch of packets written before they leave: at most kEnCokParca of them
// and no more bytes than one segmented send takes.
constexpr std::size_t kPaketTamponu = 65'000;
constexpr std::size_t kEnCokParca = 64;
// Batches one write turn sends before it lets other work on the strand run.
constexpr std::size_t kToplularSiniri = 16;
// How much earlier a new deadline must be to re-arm the connection's timer.
constexpr std::chrono::milliseconds kZamanlayiciPayi{1};

void rastgele(uint8_t* hedef, size_t uz, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_NONCE, hedef, uz);
}

ngtcp2_conn* baglanti_getir(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<BaglantiDurumu*>(ref->user_data)->conn;
}

// Library trace on standard error (UcAyari::kutuphane_izi).
void iz_yaz(void*, const char* bicim, ...) {
  va_list a;
  va_start(a, bicim);
  std::vfprintf(stderr, bicim, a);
  va_end(a);
  std::fputc('\n', stderr);
}

BaglantiDurumu* ben(void* k) {
  return static_cast<BaglantiDurumu*>(k);
}

ngtcp2_duration ns(std::chrono::milliseconds m) {
  return static_cast<ngtcp2_duration>(m.count()) * NGTCP2_MILLISECONDS;
}

void ayarlari_doldur(const TasimaAyari& t, const UcAyari& u, ngtcp2_settings& s,
                     ngtcp2_transport_params& p) {
  ngtcp2_settings_default(&s);
  s.initial_ts = simdi();
  switch (t.tikanma) {
    case TikanmaDenetimi::reno:
      s.cc_algo = NGTCP2_CC_ALGO_RENO;
      break;
    case TikanmaDenetimi::cubic:
      s.cc_algo = NGTCP2_CC_ALGO_CUBIC;
      break;
    case TikanmaDenetimi::bbr:
      s.cc_algo = NGTCP2_CC_ALGO_BBR;
      break;
  }
  s.initial_rtt = ns(t.ilk_rtt);
  if (u.kutuphane_izi) s.log_printf = iz_yaz;
  if (t.ilk_mtu > 1200) {
    s.max_tx_udp_payload_size = t.ilk_mtu;
    s.no_tx_udp_payload_size_shaping = 1;
    s.no_pmtud = 1;
  } else {
    s.max_tx_udp_payload_size = t.mtu_ust_siniri;
    s.no_pmtud = t.mtu_kesfi ? 0 : 1;
  }
  s.handshake_timeout = t.el_sikisma_siniri.count() > 0 ? ns(t.el_sikisma_siniri) : UINT64_MAX;

  ngtcp2_transport_params_default(&p);
  p.initial_max_streams_bidi = t.karsi_cift_yonlu_akis;
  p.initial_max_streams_uni = t.karsi_tek_yonlu_akis;
  p.initial_max_stream_data_bidi_local = t.akis_alma_penceresi;
  p.initial_max_stream_data_bidi_remote = t.akis_alma_penceresi;
  p.initial_max_stream_data_uni = t.akis_alma_penceresi;
  p.initial_max_data =
      t.baglanti_alma_penceresi == 0 ? NGTCP2_MAX_VARINT : t.baglanti_alma_penceresi;
  p.max_idle_timeout = ns(t.bosta_kalma);
  p.max_udp_payload_size = u.en_buyuk_udp_yuku;
  p.active_connection_id_limit = 4;
}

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

Adres adrese(const ngtcp2_addr& a) {
  Adres e;
  std::memcpy(e.data(), a.addr, a.addrlen);
  e.resize(a.addrlen);
  return e;
}

}  // namespace

// ---------------------------------------------------------------- streams

AkisDurumu::AkisDurumu(std::shared_ptr<BaglantiDurumu> b, std::int64_t i, const Strand& s)
    : baglanti(std::move(b)), id(i), olay(s) {}

bool AkisDurumu::yerel() const {
  return ((id & 0x1) != 0) == baglanti->sunucu;
}

BaglantiTutamagi::~BaglantiTutamagi() {
  if (durum->baglam_bitti) return;
  auto d = durum;
  asio::post(d->strand, [d] { d->tutamak_birakildi(); });
}

// ------------------------------------------------------------- connection

BaglantiDurumu::BaglantiDurumu(std::shared_ptr<UcDurumu> u, bool s)
    : uc(std::move(u)), strand(uc->strand), sunucu(s), zamanlayici(strand), olay(strand) {
  tls.ref.get_conn = baglanti_getir;
  tls.ref.user_data = this;
}

BaglantiDurumu::~BaglantiDurumu() {
  if (oturum) gnutls_deinit(oturum);
  if (conn) ngtcp2_conn_del(conn);
}

ortak::Sonuc<void> BaglantiDurumu::ortak_kur(const Adres& k, const TasimaAyari& t) {
  tasima = &t;
  karsi = k;
  std::memcpy(&karsi_sa, k.data(), k.size());
  std::memcpy(&yerel_sa, &uc->yerel_sa, uc->yerel_sa_uz);
  std::lock_guard g(goz_kilidi);
  goz_karsi = k;
  return ortak::basarili();
}

ortak::Sonuc<void> BaglantiDurumu::sunucu_olarak_kur(const ngtcp2_pkt_hd& hd, const Adres& k,
                                                     std::shared_ptr<const SunucuAyari> ayar) {
  sunucu_ayari = std::move(ayar);
  (void)ortak_kur(k, sunucu_ayari->tasima());
  ngtcp2_settings s;
  ngtcp2_transport_params p;
  ayarlari_doldur(*tasima, uc->ayar, s, p);
  p.original_dcid = hd.dcid;
  ngtcp2_cid scid;
  scid.datalen = kCidUzunlugu;
  gnutls_rnd(GNUTLS_RND_NONCE, scid.data, scid.datalen);
  p.stateless_reset_token_present = 1;
  uc->sifirlama_jetonu(scid.data, scid.datalen, p.stateless_reset_token);
  ngtcp2_path yol{{&yerel_sa.sa, static_cast<ngtcp2_socklen>(uc->yerel_sa_uz)},
                  {&karsi_sa.sa, static_cast<ngtcp2_socklen>(k.size())},
                  nullptr};
  auto cb = geri_cagirmalar(true);
  int rv =
      ngtcp2_conn_server_new(&conn, &hd.scid, &scid, &yol, hd.version, &cb, &s, &p, nullptr, this);
  if (rv != 0)
    return ortak::hata(std::string("QUIC bağlantısı kurulamadı: ") + ngtcp2_strerror(rv));
  auto o = sunucu_oturumu(*sunucu_ayari, &tls);
  if (!o) return o.hatasi();
  oturum = *o;
  ngtcp2_conn_set_tls_native_handle(conn, oturum);
  if (tasima->canli_tutma.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(conn, ns(tasima->canli_tutma));
  }
  for (const ngtcp2_cid* c : {static_cast<const ngtcp2_cid*>(&scid), &hd.dcid}) {
    auto a = cid_anahtari(*c);
    uc->cid_tablosu[a] = weak_from_this();
    cidler.push_back(a);
  }
  return ortak::basarili();
}

ortak::Sonuc<void> BaglantiDurumu::istemci_olarak_kur(const Adres& k, std::string_view sunucu_adi,
                                                      std::shared_ptr<const IstemciAyari> ayar) {
  istemci_ayari = std::move(ayar);
  (void)ortak_kur(k, istemci_ayari->tasima());
  ngtcp2_settings s;
  ngtcp2_transport_params p;
  ayarlari_doldur(*tasima, uc->ayar, s, p);
  ngtcp2_cid dcid, scid;
  dcid.datalen = kCidUzunlugu;
  scid.datalen = kCidUzunlugu;
  gnutls_rnd(GNUTLS_RND_NONCE, dcid.data, dcid.datalen);
  gnutls_rnd(GNUTLS_RND_NONCE, scid.data, scid.datalen);
  ngtcp2_path yol{{&yerel_sa.sa, static_cast<ngtcp2_socklen>(uc->yerel_sa_uz)},
                  {&karsi_sa.sa, static_cast<ngtcp2_socklen>(k.size())},
                  nullptr};
  auto cb = geri_cagirmalar(false);
  int rv = ngtcp2_conn_client_new(&conn, &dcid, &scid, &yol, NGTCP2_PROTO_VER_V1, &cb, &s, &p,
                                  nullptr, this);
  if (rv != 0)
    return ortak::hata(std::string("QUIC bağlantısı kurulamadı: ") + ngtcp2_strerror(rv));
  tls.istemci = istemci_ayari.get();
  tls.sunucu_adi = std::string(sunucu_adi);
  auto o = istemci_oturumu(*istemci_ayari, &tls);
  if (!o) return o.hatasi();
  oturum = *o;
  ngtcp2_conn_set_tls_native_handle(conn, oturum);
  if (tasima->canli_tutma.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(conn, ns(tasima->canli_tutma));
  }
  auto a = cid_anahtari(scid);
  uc->cid_tablosu[a] = weak_from_this();
  cidler.push_back(a);
  return ortak::basarili();
}

void BaglantiDurumu::goz_guncelle() {
  if (!conn) return;
  ngtcp2_conn_stat st;
  ngtcp2_conn_get_conn_stat(conn, &st);
  const ngtcp2_path* yol = ngtcp2_conn_get_path(conn);
  std::lock_guard g(goz_kilidi);
  goz_rtt = std::chrono::nanoseconds(st.smoothed_rtt);
  goz_tamponlanan = tamponlanan;
  goz_en_cok = std::max(goz_en_cok, tamponlanan);
  if (yol && yol->remote.addrlen > 0) goz_karsi = adrese(yol->remote);
}

void BaglantiDurumu::paket_al(const Adres& kaynak, std::span<const std::uint8_t> veri,
                              std::uint8_t ecn) {
  if (evre == Evre::kapaniyor) {
    if (!kapanis_paketi.empty() && uc) uc->gonder(kaynak, kapanis_paketi);
    return;
  }
  if (evre == Evre::bosaliyor || evre == Evre::bitti) return;
  ngtcp2_sockaddr_union k;
  std::memcpy(&k, kaynak.data(), kaynak.size());
  ngtcp2_path yol{{&yerel_sa.sa, static_cast<ngtcp2_socklen>(uc->yerel_sa_uz)},
                  {&k.sa, static_cast<ngtcp2_socklen>(kaynak.size())},
                  nullptr};
  ngtcp2_pkt_info pi{};
  pi.ecn = ecn;
  int rv = ngtcp2_conn_read_pkt(conn, &yol, &pi, veri.data(), veri.size(), simdi());
  if (rv != 0) {
    hata_ile_kapat(rv);
    return;
  }
  goz_guncelle();
}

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

void BaglantiDurumu::acanlari_uyandir() {
  const bool kapali = kapanma || !conn;
  for (std::size_t tek = 0; tek < 2; ++tek) {
    auto& sira = acma_sirasi[tek];
    std::size_t n = sira.bekleyenler.size();
    if (!kapali) {
      if (evre != Evre::acik) continue;
      const std::uint64_t bos =
          tek ? ngtcp2_conn_get_streams_uni_left(conn) : ngtcp2_conn_get_streams_bidi_left(conn);
      n = static_cast<std::size_t>(
          std::min<std::uint64_t>(n, bos > sira.uyanan ? bos - sira.uyanan : 0));
    }
    for (; n > 0; --n) {
      auto* b = sira.bekleyenler.front();
      sira.bekleyenler.pop_front();
      b->uyandi = true;
      ++sira.uyanan;
      b->t.cancel();
    }
  }
}

void BaglantiDurumu::hata_ile_kapat(int rv) {
  if (evre == Evre::kapaniyor || evre == Evre::bosaliyor || evre == Evre::bitti) return;
  auto kapanis_suresi = [&] {
    zamanlayici.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn)));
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
  if (n <= 0) {
    bitir();
    return;
  }
  kapanis_paketi.resize(static_cast<std::size_t>(n));
  uc->gonder(karsi, kapanis_paketi);
  evre = Evre::kapaniyor;
  kapanis_suresi();
}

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

void BaglantiDurumu::tutamak_birakildi() {
  if (evre == Evre::el_sikisma || evre == Evre::acik) kapat(0, "");
}

void BaglantiDurumu::yarim_acik_bitti() {
  if (!yarim_acik) return;
  yarim_acik = false;
  if (uc) --uc->yarim_acik;
}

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

void BaglantiDurumu::zamanlayici_kur() {
  if (evre != Evre::el_sikisma && evre != Evre::acik) return;
  auto son = ngtcp2_conn_get_expiry(conn);
  if (son == UINT64_MAX) return;  // an armed wait fires early at worst
  auto an = Zamanlayici::time_point(std::chrono::nanoseconds(son));
  // Re-arming costs a system call: a later expiry waits for the armed one,
  // which then finds nothing due and arms the timer again, and one at most a
  // millisecond earlier is served by the armed wait (the library sends a
  // paced packet that is due within a millisecond).
  if (an >= kurulu_son - kZamanlayiciPayi) return;
  kurulu_son = an;
  zamanlayici.expires_at(an);
  zamanlayici.async_wait([w = weak_from_this()](const std::error_code& ec) {
    if (ec) return;
    auto b = w.lock();
    if (!b) return;
    b->kurulu_son = Zamanlayici::time_point::max();
    if (b->evre != Evre::el_sikisma && b->evre != Evre::acik) return;
    int rv = ngtcp2_conn_handle_expiry(b->conn, simdi());
    if (rv != 0) {
      b->hata_ile_kapat(rv);
      return;
    }
    b->yaz();
  });
}

void BaglantiDurumu::yaz_planla() {
  if (yaz_planli) return;
  yaz_planli = true;
  asio::post(strand, [b = shared_from_this()] {
    b->yaz_planli = false;
    b->yaz();
  });
}

void BaglantiDurumu::durdurulanlari_bul() {
  // The library reports no STOP_SENDING from the peer: it resets the stream
  // itself. A writer waiting for credit learns of it here.
  if (bekleyen_yazar == 0) return;
  for (auto& [id, a] : akislar) {
    if (!a->yazar_bekliyor || a->gonderim_kapali) continue;
    auto r = ngtcp2_conn_writev_stream(conn, nullptr, nullptr, nullptr, 0, nullptr, 0, id, nullptr,
                                       0, simdi());
    if (r == NGTCP2_ERR_STREAM_SHUT_WR || r == NGTCP2_ERR_STREAM_NOT_FOUND) {
      if (!a->durdurma_kodu) a->durdurma_kodu = 0;
      gonderimi_kapat(*a);
    }
  }
}

void BaglantiDurumu::yaz() {
  if (evre != Evre::el_sikisma && evre != Evre::acik) return;
  if (!uc || uc->engelli()) return;
  durdurulanlari_bul();
  if (paket_.size() < kPaketTamponu) paket_.resize(kPaketTamponu);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  // Packets are written back to back into paket_ and leave as runs: equal
  // sizes to one destination, the last of a run possibly shorter, each run in
  // one send. A batch ends when the buffer or the send quantum is full; the
  // send time is then updated and writing goes on until the library has
  // nothing more (it paces by refusing packets whose time is not near).
  const std::size_t azami = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
  auto ts = simdi();
  std::size_t dolu = 0;      // bytes of the batch written into paket_
  std::size_t dizi_bas = 0;  // where the run not yet sent begins
  std::size_t dizi_boyu = 0;
  std::size_t dizi_adedi = 0;
  std::size_t toplu_adet = 0;  // packets of the batch
  std::size_t toplu_siniri =
      std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn) / azami, 1, kEnCokParca);
  std::size_t toplular = 0;
  Adres dizi_hedefi;
  bool gitti = true;
  auto diziyi_gonder = [&] {
    if (dizi_adedi == 0) return;
    gitti = uc->toplu_gonder(
        dizi_hedefi, std::span<const std::uint8_t>(paket_.data() + dizi_bas, dolu - dizi_bas),
        dizi_boyu);
    dizi_bas = dolu;
    dizi_adedi = 0;
  };
  for (;;) {
    if (toplu_adet >= toplu_siniri || paket_.size() - dolu < azami) {
      diziyi_gonder();
      ngtcp2_conn_update_pkt_tx_time(conn, ts);
      dolu = dizi_bas = toplu_adet = 0;
      if (!gitti || !uc || uc->engelli()) break;
      if (++toplular >= kToplularSiniri) {
        // Plenty for one turn: the rest after what else waits on the strand.
        yaz_planla();
        break;
      }
      ts = simdi();
      toplu_siniri =
          std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn) / azami, 1, kEnCokParca);
    }
    std::shared_ptr<AkisDurumu> a;
    while (!gonderim_kuyrugu.empty()) {
      a = akis_bul(gonderim_kuyrugu.front());
      if (a && a->yazilacak_var()) break;
      gonderim_kuyrugu.pop_front();
      if (a) a->kuyrukta = false;
      a.reset();
    }
    std::int64_t sid = -1;
    std::array<ngtcp2_vec, 16> vecs;
    std::size_t nv = 0;
    // MORE only with stream data: a call without a stream finishes the packet.
    std::uint32_t bayrak = a ? NGTCP2_WRITE_STREAM_FLAG_MORE : 0;
    if (a) {
      sid = a->id;
      std::uint64_t ofset = a->ilk_ofset;
      std::uint64_t toplam = 0;
      // Only what was written: the parts may hold more, let go as the
      // send window makes room (tek_yonlu_gonder).
      for (auto& p : a->parcalar) {
        if (ofset >= a->yazilan) break;
        std::uint64_t son = std::min<std::uint64_t>(ofset + p.size(), a->yazilan);
        if (son > a->gonderilen) {
          std::uint64_t bas = a->gonderilen > ofset ? a->gonderilen - ofset : 0;
          vecs[nv].base = p.data() + bas;
          vecs[nv].len = son - ofset - bas;
          toplam += vecs[nv].len;
          if (++nv == vecs.size()) break;
        }
        ofset += p.size();
      }
      if (a->fin_istendi && a->gonderilen + toplam == a->yazilan)
        bayrak |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize yazilan_veri = -1;
    // The rest of the buffer: the library keeps ordinary packets to the
    // path's size itself, and sends an MTU probe only when the room holds it.
    auto n =
        ngtcp2_conn_writev_stream(conn, &ps.path, &pi, paket_.data() + dolu, paket_.size() - dolu,
                                  &yazilan_veri, bayrak, sid, vecs.data(), nv, ts);
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE && a) {
        a->ilerlet(static_cast<std::uint64_t>(yazilan_veri), bayrak);
        gonderim_kuyrugu.pop_front();
        if (a->yazilacak_var()) {
          gonderim_kuyrugu.push_back(a->id);
        } else {
          a->kuyrukta = false;
        }
        continue;
      }
      if (a && (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
          a->kredi_bekliyor = true;
        } else {
          if (!a->durdurma_kodu) a->durdurma_kodu = 0;
          gonderimi_kapat(*a);
        }
        gonderim_kuyrugu.pop_front();
        a->kuyrukta = false;
        continue;
      }
      diziyi_gonder();
      hata_ile_kapat(static_cast<int>(n));
      return;
    }
    if (a && yazilan_veri >= 0) {
      a->ilerlet(static_cast<std::uint64_t>(yazilan_veri), bayrak);
      gonderim_kuyrugu.pop_front();
      if (a->yazilacak_var()) {
        gonderim_kuyrugu.push_back(a->id);
      } else {
        a->kuyrukta = false;
      }
    }
    if (n == 0) {
      diziyi_gonder();
      ngtcp2_conn_update_pkt_tx_time(conn, ts);
      break;
    }
    const auto boy = static_cast<std::size_t>(n);
    const Adres hedef = adrese(ps.path.remote);
    // A larger packet (an MTU probe, say) or another destination starts a
    // new run; a smaller one is the last of its run.
    if (dizi_adedi > 0 && (boy > dizi_boyu || hedef != dizi_hedefi)) diziyi_gonder();
    if (dizi_adedi == 0) {
      dizi_boyu = boy;
      dizi_hedefi = hedef;
    }
    dolu += boy;
    ++dizi_adedi;
    ++toplu_adet;
    if (boy < dizi_boyu || dizi_adedi >= kEnCokParca) diziyi_gonder();
    if (!gitti) {
      // The socket is full: what is written is kept for it; no more now.
      diziyi_gonder();
      ngtcp2_conn_update_pkt_tx_time(conn, ts);
      break;
    }
  }
  zamanlayici_kur();
}

void AkisDurumu::ilerlet(std::uint64_t n, std::uint32_t bayrak) {
  gonderilen += n;
  if ((bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN) && gonderilen == yazilan) fin_gonderildi = true;
}

bool AkisDurumu::yazilacak_var() const {
  if (gonderim_kapali || kredi_bekliyor) return false;
  return gonderilen < yazilan || (fin_istendi && !fin_gonderildi);
}

std::shared_ptr<AkisDurumu> BaglantiDurumu::akis_bul(std::int64_t id) {
  auto it = akislar.find(id);
  return it == akislar.end() ? nullptr : it->second;
}

void BaglantiDurumu::kuyruga_al(const std::shared_ptr<AkisDurumu>& a) {
  if (a->kuyrukta || !a->yazilacak_var()) return;
  a->kuyrukta = true;
  gonderim_kuyrugu.push_back(a->id);
}

void BaglantiDurumu::okundu(AkisDurumu& a, std::size_t n) {
  if (!conn || n == 0) return;
  if (!a.ngtcp2_kapali) ngtcp2_conn_extend_max_stream_offset(conn, a.id, n);
  if (tasima->baglanti_alma_penceresi != 0) ngtcp2_conn_extend_max_offset(conn, n);
  yaz_planla();
}

void BaglantiDurumu::yazarlari_uyandir() {
  if (bekleyen_yazar == 0) return;
  for (auto& [id, a] : akislar) {
    if (a->yazar_bekliyor) a->olay.tetikle();
  }
}

void BaglantiDurumu::gonderimi_kapat(AkisDurumu& a) {
  if (a.gonderim_kapali) return;
  tamponlanan -= a.yazilan - a.onaylanan;
  a.gonderim_kapali = true;
  a.olay.tetikle();
  yazarlari_uyandir();
}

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
  akis_kontrol(a);
}

void BaglantiDurumu::akis_kontrol(const std::shared_ptr<AkisDurumu>& a) {
  if (a->gonderen_var || a->alan_var || a->kabul_kuyrugunda) return;
  a->tutamak.reset();
  // ngtcp2 0.12 never reports a peer's unidirectional stream closed (its
  // record stays until the connection ends): such a stream is done here once
  // its end or reset arrived, or we stopped it.
  bool bitti = a->ngtcp2_kapali || (!a->yerel() && !a->cift_yonlu() &&
                                    (a->alma_sonu || a->sifirlama_kodu || a->alma_kapali));
  if (!bitti) return;
  if (akislar.erase(a->id) == 0) return;
  if (conn && !a->yerel()) {
    if (a->cift_yonlu()) {
      ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    } else {
      ngtcp2_conn_extend_max_streams_uni(conn, 1);
    }
    yaz_planla();
  }
}

ortak::Hata BaglantiDurumu::kapanis_hatasi() const {
  if (kapanma) return ortak::hata(kapanma->metin());
  return ortak::hata("bağlantı kapandı");
}

// ------------------------------------------------------------ callbacks

int BaglantiDurumu::cb_kripto(ngtcp2_conn* c, ngtcp2_crypto_level seviye, uint64_t ofset,
                              const uint8_t* veri, size_t uz, void* k) {
  std::lock_guard g(ben(k)->tls_kilidi);
  return ngtcp2_crypto_recv_crypto_data_cb(c, seviye, ofset, veri, uz, k);
}

int BaglantiDurumu::cb_el_sikisma(ngtcp2_conn*, void* k) {
  auto* b = ben(k);
  b->yarim_acik_bitti();
  b->evre = Evre::acik;
  b->el_sikisildi = true;
  b->olay.tetikle();
  b->acanlari_uyandir();
  return 0;
}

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
  if (uz) {
    a->alinan.emplace_back(veri, veri + uz);
    a->okunmamis += uz;
  }
  if (bayrak & NGTCP2_STREAM_DATA_FLAG_FIN) a->alma_sonu = true;
  a->olay.tetikle();
  return 0;
}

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

int BaglantiDurumu::cb_akis_durduruldu(ngtcp2_conn*, int64_t id, uint64_t, void* k, void*) {
  // Our own side stopped reading (the library tells only of that).
  auto a = ben(k)->akis_bul(id);
  if (a) a->alma_kapali = true;
  return 0;
}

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

int BaglantiDurumu::cb_cid_sil(ngtcp2_conn*, const ngtcp2_cid* cid, void* k) {
  auto* b = ben(k);
  auto a = cid_anahtari(*cid);
  if (b->uc) b->uc->cid_tablosu.erase(a);
  std::erase(b->cidler, a);
  return 0;
}

int BaglantiDurumu::cb_sifirlama(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* k) {
  ben(k)->sifirlama_geldi = true;
  return 0;
}

}  // namespace ic

// ------------------------------------------------------------ public API

namespace {

std::string akis_hatasi(const ic::AkisDurumu& a) {
  if (a.durdurma_kodu)
    return "karşı taraf akışı durdurdu (kod " + std::to_string(*a.durdurma_kodu) + ")";
  return "akış sıfırlandı";
}

}  // namespace

GonderenAkis::GonderenAkis(std::shared_ptr<ic::AkisDurumu> d) : durum_(std::move(d)) {}
GonderenAkis::GonderenAkis(GonderenAkis&& o) noexcept : durum_(std::move(o.durum_)) {}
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

void GonderenAkis::birak() {
  if (!durum_) return;
  auto a = std::move(durum_);
  durum_.reset();
  auto b = a->baglanti;
  if (b->baglam_bitti) return;
  asio::post(b->strand, [a, b] { b->akis_birakildi(a, true); });
}

std::int64_t GonderenAkis::kimlik() const {
  return durum_ ? durum_->id : -1;
}

asio::awaitable<ortak::Sonuc<void>> GonderenAkis::hepsini_yaz(std::span<const std::uint8_t> veri) {
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<ortak::Sonuc<void>>(
      a->baglanti->strand, [a, veri]() -> asio::awaitable<ortak::Sonuc<void>> {
        auto& b = *a->baglanti;
        std::size_t bas = 0;
        while (bas < veri.size()) {
          if (a->gonderim_kapali || a->durdurma_kodu) {
            if (b.kapanma && !a->durdurma_kodu) co_return b.kapanis_hatasi();
            co_return ortak::hata(akis_hatasi(*a));
          }
          if (a->fin_istendi) co_return ortak::hata("akış zaten bitirildi");
          if (b.kapanma || !b.conn) co_return b.kapanis_hatasi();
          std::uint64_t kredi = ngtcp2_conn_get_max_stream_data_left(b.conn, a->id);
          std::uint64_t bekleyen = a->yazilan - a->gonderilen;
          std::uint64_t oda = kredi > bekleyen ? kredi - bekleyen : 0;
          std::uint64_t pencere = b.tasima->gonderme_penceresi > b.tamponlanan
                                      ? b.tasima->gonderme_penceresi - b.tamponlanan
                                      : 0;
          std::size_t n = static_cast<std::size_t>(
              std::min<std::uint64_t>({oda, pencere, veri.size() - bas, 1u << 20}));
          if (n == 0) {
            a->yazar_bekliyor = true;
            ++b.bekleyen_yazar;
            co_await a->olay.bekle();
            --b.bekleyen_yazar;
            a->yazar_bekliyor = false;
            continue;
          }
          a->parcalar.emplace_back(veri.begin() + bas, veri.begin() + bas + n);
          if (a->parcalar.size() == 1) a->ilk_ofset = a->yazilan;
          a->yazilan += n;
          b.tamponlanan += n;
          {
            std::lock_guard g(b.goz_kilidi);
            b.goz_tamponlanan = b.tamponlanan;
            b.goz_en_cok = std::max(b.goz_en_cok, b.tamponlanan);
          }
          bas += n;
          b.kuyruga_al(a);
          b.yaz_planla();
        }
        co_return ortak::basarili();
      });
  co_return co_await std::move(islem);
}

asio::awaitable<ortak::Sonuc<void>> GonderenAkis::bitir() {
  auto a = durum_;
  if (!a) co_return ortak::hata("akış yok");
  auto islem = ic::strandda<ortak::Sonuc<void>>(a->baglanti->strand,
                                                [a]() -> asio::awaitable<ortak::Sonuc<void>> {
                                                  auto& b = *a->baglanti;
                                                  if (a->gonderim_kapali || a->durdurma_kodu) {
                                                    if (b.kapanma && !a->durdurma_kodu)
                                                      co_return b.kapanis_hatasi();
                                                    co_return ortak::hata(akis_hatasi(*a));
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
  a.okunmamis -= n;
  a.baglanti->okundu(a, n);
  return n;
}

}  // namespace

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

// ------------------------------------------------------------ Baglanti

bool operator==(const Baglanti& a, const Baglanti& b) {
  auto da = a.tutamak_ ? a.tutamak_->durum.get() : nullptr;
  auto db = b.tutamak_ ? b.tutamak_->durum.get() : nullptr;
  return da == db;
}

namespace {

// Opens a local stream (strand), waiting in line while the peer's limit of
// open streams is reached.
asio::awaitable<ortak::Sonuc<std::shared_ptr<ic::AkisDurumu>>> akis_ac(
    const std::shared_ptr<ic::BaglantiTutamagi>& t, bool tek) {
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
    if (b->evre == ic::BaglantiDurumu::Evre::acik && (uyandirildi || sira.yer_var(bos_akis()))) {
      std::int64_t id = -1;
      int rv = tek ? ngtcp2_conn_open_uni_stream(b->conn, &id, nullptr)
                   : ngtcp2_conn_open_bidi_stream(b->conn, &id, nullptr);
      if (rv == 0) {
        auto a = std::make_shared<ic::AkisDurumu>(b, id, b->strand);
        b->akislar[id] = a;
        co_return a;
      }
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
        co_return ortak::hata(std::string("akış açılamadı: ") + ngtcp2_strerror(rv));
      }
    }
    co_await b->acma_sirasi_bekle(tek, uyandirildi);
    uyandirildi = true;
  }
}

}  // namespace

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
                                 a->ilk_ofset = 0;
                                 for (;;) {
                                   if (a->gonderim_kapali || a->durdurma_kodu) {
                                     if (b.kapanma && !a->durdurma_kodu)
                                       co_return b.kapanis_hatasi();
                                     co_return ortak::hata(akis_hatasi(*a));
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
                                   if (a->yazilan == n) break;
                                   if (k > 0) {
                                     b.kuyruga_al(a);
                                     b.yaz_planla();
                                   }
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

asio::awaitable<KapanmaNedeni> Baglanti::kapanis() const {
  auto r = co_await kapanis(std::chrono::milliseconds::max());
  co_return r ? *r : KapanmaNedeni{};
}

asio::awaitable<std::optional<KapanmaNedeni>> Baglanti::kapanis(
    std::chrono::milliseconds sure) const {
  using R = std::optional<KapanmaNedeni>;
  auto t = tutamak_;
  if (!t) co_return KapanmaNedeni{KapanmaNedeni::Tur::tasima, false, 0, "bağlantı yok"};
  auto son = sure == std::chrono::milliseconds::max() ? ic::Zamanlayici::time_point::max()
                                                      : ic::Zamanlayici::clock_type::now() + sure;
  auto islem = ic::strandda<R>(t->durum->strand, [t, son]() -> asio::awaitable<R> {
    auto b = t->durum;
    if (b->kapanma) co_return b->kapanma;
    ic::Zamanlayici zt(b->strand, son);
    b->kapanis_bekleyenler.push_back(&zt);
    std::error_code ec;
    co_await zt.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    std::erase(b->kapanis_bekleyenler, &zt);
    co_return b->kapanma;
  });
  co_return co_await std::move(islem);
}

std::optional<KapanmaNedeni> Baglanti::kapanma_nedeni() const {
  if (!tutamak_) return std::nullopt;
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_kapanma;
}

std::chrono::nanoseconds Baglanti::rtt() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_rtt;
}

BaglantiIstatistigi Baglanti::istatistik() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  auto& d = *tutamak_->durum;
  return {d.goz_rtt, d.goz_tamponlanan, d.goz_en_cok};
}

Adres Baglanti::karsi_adres() const {
  std::lock_guard g(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_karsi;
}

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
