// A connection's packets: reading datagrams into ngtcp2, writing and sending
// what it has to send in batches, and the timer of its deadlines.
#include <algorithm>
#include <cstring>

#include "ic.hpp"

namespace quic::ic {

namespace {

// Batches one write turn sends before it lets other work on the strand run.
constexpr std::size_t kToplularSiniri = 16;
// How much earlier a new deadline must be to re-arm the connection's timer.
constexpr std::chrono::milliseconds kZamanlayiciPayi{1};

}  // namespace

Adres adrese(const ngtcp2_addr& a) {
  Adres e;
  std::memcpy(e.data(), a.addr, a.addrlen);
  e.resize(a.addrlen);
  return e;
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

}  // namespace quic::ic
