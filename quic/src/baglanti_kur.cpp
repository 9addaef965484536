// Creating a QUIC connection on ngtcp2: the transport settings, the client
// and server forms, and what the connection frees when it goes.
#include <gnutls/crypto.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ic.hpp"

namespace quic::ic {

namespace {

// The crypto helper's get_conn hook: user_data is the BaglantiDurumu set in the constructor, and
// its conn stays null until sunucu_olarak_kur or istemci_olarak_kur has created it.
ngtcp2_conn* baglanti_getir(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<BaglantiDurumu*>(ref->user_data)->conn;
}

// Library trace on standard error (UcAyari::kutuphane_izi).
void iz_yaz(void*, const char* bicim, ...) {
  // Each library message is printed as formatted and then ended with a newline added here.
  va_list a;
  va_start(a, bicim);
  std::vfprintf(stderr, bicim, a);
  va_end(a);
  std::fputc('\n', stderr);
}

// Converts to ngtcp2's nanosecond durations: 250 ms becomes 250 * NGTCP2_MILLISECONDS, that is
// 250,000,000 ns.
ngtcp2_duration ns(std::chrono::milliseconds m) {
  return static_cast<ngtcp2_duration>(m.count()) * NGTCP2_MILLISECONDS;
}

// Both structures start from the library defaults, so any field not set here keeps its default
// value; the server and client forms both call this.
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
  // An initial MTU above 1200 is used as a fixed packet size, with shaping and path MTU discovery
  // off. For example, ilk_mtu 1400 sends packets of up to 1400 bytes and no probes. Otherwise
  // mtu_ust_siniri is the ceiling, and discovery runs only when mtu_kesfi is set.
  if (t.ilk_mtu > 1200) {
    s.max_tx_udp_payload_size = t.ilk_mtu;
    s.no_tx_udp_payload_size_shaping = 1;
    s.no_pmtud = 1;
  } else {
    s.max_tx_udp_payload_size = t.mtu_ust_siniri;
    s.no_pmtud = t.mtu_kesfi ? 0 : 1;
  }
  // A zero or negative limit means no handshake timeout, expressed as UINT64_MAX.
  s.handshake_timeout = t.el_sikisma_siniri.count() > 0 ? ns(t.el_sikisma_siniri) : UINT64_MAX;

  ngtcp2_transport_params_default(&p);
  p.initial_max_streams_bidi = t.karsi_cift_yonlu_akis;
  p.initial_max_streams_uni = t.karsi_tek_yonlu_akis;
  p.initial_max_stream_data_bidi_local = t.akis_alma_penceresi;
  p.initial_max_stream_data_bidi_remote = t.akis_alma_penceresi;
  p.initial_max_stream_data_uni = t.akis_alma_penceresi;
  // A window of 0 means unlimited connection credit; for that reason cb_veri and
  // cb_akis_sifirlandi never extend the connection offset in that case.
  p.initial_max_data =
      t.baglanti_alma_penceresi == 0 ? NGTCP2_MAX_VARINT : t.baglanti_alma_penceresi;
  p.max_idle_timeout = ns(t.bosta_kalma);
  p.max_udp_payload_size = u.en_buyuk_udp_yuku;
  // The peer may hold up to four of this side's connection IDs; the extra ones are issued through
  // cb_yeni_cid.
  p.active_connection_id_limit = 4;
}

}  // namespace

// The timer and olay are bound to the endpoint's strand, so their handlers run where every other
// member is touched.
BaglantiDurumu::BaglantiDurumu(std::shared_ptr<UcDurumu> u, bool s)
    : uc(std::move(u)), strand(uc->strand), sunucu(s), zamanlayici(strand), olay(strand) {
  // The crypto helper finds the ngtcp2 connection through tls.ref, so user_data must be this
  // object.
  tls.ref.get_conn = baglanti_getir;
  tls.ref.user_data = this;
}

// Each handle is freed only when creation got far enough to set it; a failed setup leaves them
// null.
BaglantiDurumu::~BaglantiDurumu() {
  if (oturum) gnutls_deinit(oturum);
  if (conn) ngtcp2_conn_del(conn);
}

// Only the address of t is kept in tasima, so t must outlive the connection.
ortak::Sonuc<void> BaglantiDurumu::ortak_kur(const Adres& k, const TasimaAyari& t) {
  tasima = &t;
  karsi = k;
  // The raw sockaddr bytes are copied into karsi_sa because ngtcp2_path points at these members,
  // not at k; k.size() must fit the union.
  std::memcpy(&karsi_sa, k.data(), k.size());
  std::memcpy(&yerel_sa, &uc->yerel_sa, uc->yerel_sa_uz);
  // goz_karsi is read from other threads, so it is written under goz_kilidi.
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
  // The client's original destination ID is echoed back in the server's transport parameters.
  p.original_dcid = hd.dcid;
  ngtcp2_cid scid;
  // Every issued ID has length kCidUzunlugu, so the endpoint can cut it from a datagram before it
  // knows the connection.
  scid.datalen = kCidUzunlugu;
  gnutls_rnd(GNUTLS_RND_NONCE, scid.data, scid.datalen);
  p.stateless_reset_token_present = 1;
  uc->sifirlama_jetonu(scid.data, scid.datalen, p.stateless_reset_token);
  ngtcp2_path yol{{&yerel_sa.sa, static_cast<ngtcp2_socklen>(uc->yerel_sa_uz)},
                  {&karsi_sa.sa, static_cast<ngtcp2_socklen>(k.size())},
                  nullptr};
  auto cb = geri_cagirmalar(true);
  // The client's source ID becomes the ID this side sends to, and the version is taken from the
  // client's header.
  int rv =
      ngtcp2_conn_server_new(&conn, &hd.scid, &scid, &yol, hd.version, &cb, &s, &p, nullptr, this);
  if (rv != 0)
    return ortak::hata(std::string("QUIC bağlantısı kurulamadı: ") + ngtcp2_strerror(rv));
  // The TLS session is created after conn exists and is attached as its native handle; on failure
  // the destructor frees conn.
  auto o = sunucu_oturumu(*sunucu_ayari, &tls);
  if (!o) return o.hatasi();
  oturum = *o;
  ngtcp2_conn_set_tls_native_handle(conn, oturum);
  if (tasima->canli_tutma.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(conn, ns(tasima->canli_tutma));
  }
  // Both the new source ID and the client's original destination ID are registered, so packets
  // addressed with either one reach this connection. The table holds weak pointers, which means
  // this object must be owned by a shared_ptr.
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
  // The client picks both IDs at random; dcid is used only until the server answers with its own.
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
  // The TLS context receives the client settings and the server name before the session is made
  // from &tls.
  tls.istemci = istemci_ayari.get();
  tls.sunucu_adi = std::string(sunucu_adi);
  auto o = istemci_oturumu(*istemci_ayari, &tls);
  if (!o) return o.hatasi();
  oturum = *o;
  ngtcp2_conn_set_tls_native_handle(conn, oturum);
  if (tasima->canli_tutma.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(conn, ns(tasima->canli_tutma));
  }
  // Only the source ID is registered, because dcid belongs to the server.
  auto a = cid_anahtari(scid);
  uc->cid_tablosu[a] = weak_from_this();
  cidler.push_back(a);
  return ortak::basarili();
}

}  // namespace quic::ic
