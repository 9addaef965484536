// The endpoint: socket driver, connection table, accept queue, version
// negotiation and stateless resets.
#include <gnutls/crypto.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "ic.hpp"

namespace quic {

namespace ic {

namespace {
// Receive slots per socket call: al() hands the socket this many buffers, so one call yields at
// most 16 datagrams or coalesced groups.
constexpr std::size_t kAlmaYuvasi = 16;
// Datagrams kept while the socket is blocked (one batch); more are dropped.
constexpr std::size_t kBekleyenSiniri = 64;
// Room for a coalesced receive (UDP_GRO): up to 64 KiB of datagrams.
constexpr std::size_t kAlmaTamponu = 65'535;
}  // namespace

// Steady-clock nanoseconds as an ngtcp2 timestamp; a monotonic clock keeps connection timers
// unaffected by wall-clock changes.
ngtcp2_tstamp simdi() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Expired entries are pruned on each add, so the list holds only endpoints still alive plus the
// new one.
void UcServisi::ekle(std::weak_ptr<UcDurumu> u) {
  std::lock_guard k(kilit_);
  std::erase_if(uclar_, [](const auto& w) { return w.expired(); });
  uclar_.push_back(std::move(u));
}

// The list is swapped out under the lock and the endpoints are severed after it is released, so
// kopar never runs while kilit_ is held.
void UcServisi::shutdown() {
  std::vector<std::weak_ptr<UcDurumu>> uclar;
  {
    std::lock_guard k(kilit_);
    uclar.swap(uclar_);
  }
  for (auto& w : uclar) {
    if (auto u = w.lock()) u->kopar();
  }
}

// Tears everything down without sending anything. Setting baglam_bitti on the endpoint and on each
// connection makes later handle destructors skip posting to the strand (see ~UcTutamagi and
// Uc::kapat).
void UcDurumu::kopar() {
  baglam_bitti = true;
  for (auto& b : baglantilar) {
    b->baglam_bitti = true;
    for (auto& [id, a] : b->akislar) a->tutamak.reset();
    b->akislar.clear();
    b->gelen_cift.clear();
    b->gelen_tek.clear();
    b->uc.reset();
  }
  baglantilar.clear();
  gelenler.clear();
  dokunulan_.clear();
  yazilacaklar_.clear();
  cid_tablosu.clear();
  durdu = true;
  bekci.reset();
  soket.reset();
}

// A CID longer than the key's array keeps only its leading bytes; uz records the stored length, so
// keys of different lengths differ.
CidAnahtari cid_anahtari(const std::uint8_t* veri, std::size_t uz) {
  CidAnahtari a;
  a.uz = static_cast<std::uint8_t>(std::min(uz, a.veri.size()));
  std::memcpy(a.veri.data(), veri, a.uz);
  return a;
}

// Copying the shared pointer into the posted lambda keeps the state alive until tutamak_birakildi
// runs on the strand.
UcTutamagi::~UcTutamagi() {
  if (durum->baglam_bitti) return;
  auto d = durum;
  asio::post(d->strand, [d] { d->tutamak_birakildi(); });
}

namespace {

// The executor inside `ex` if it is a `T` (any_executor::target itself does
// not check the type).
template <class T>
const T* hedef(const asio::any_io_executor& ex) {
  // Compares typeid first because target<T>() alone would reinterpret an executor of another type.
  return ex && ex.target_type() == typeid(T) ? ex.target<T>() : nullptr;
}

// An io_context executor with any properties required of it (bits), or a
// strand over one.
template <std::uintptr_t... Bitler>
std::optional<asio::io_context::executor_type> io_ara(
    const asio::any_io_executor& ex, std::integer_sequence<std::uintptr_t, Bitler...>) {
  // Each property-bits value is tried, first as a plain io_context executor and then as a strand
  // over one. The first match wins and is reduced to the context's own executor, dropping its
  // properties.
  std::optional<asio::io_context::executor_type> r;
  auto dene = [&](auto* e) {
    if (!r && e) r = asio::query(*e, asio::execution::context).get_executor();
  };
  (dene(hedef<asio::io_context::basic_executor_type<std::allocator<void>, Bitler>>(ex)), ...);
  (dene(hedef<asio::strand<asio::io_context::basic_executor_type<std::allocator<void>, Bitler>>>(
       ex)),
   ...);
  return r;
}

}  // namespace

// Tries property bits 0 to 7; a strand over an any_io_executor is unwrapped recursively, so nested
// strands resolve to their innermost io_context.
std::optional<asio::io_context::executor_type> io_yurutucusu(const asio::any_io_executor& ex) {
  if (auto r = io_ara(ex, std::make_integer_sequence<std::uintptr_t, 8>())) return r;
  if (auto* s = hedef<asio::strand<asio::any_io_executor>>(ex)) {
    return io_yurutucusu(s->get_inner_executor());
  }
  return std::nullopt;
}

UcDurumu::UcDurumu(Strand st, std::shared_ptr<DatagramSoketi> s, UcAyari a,
                   std::shared_ptr<const SunucuAyari> su)
    : strand(std::move(st)),
      soket(std::move(s)),
      ayar(a),
      sunucu(std::move(su)),
      gelen_olayi(strand) {
  bekci = soket->yazilabilirlik_bekcisi();
  yerel = soket->yerel_adres();
  yerel_sa_uz = yerel.size();
  // The socket's local address is also kept as a raw sockaddr for ngtcp2 path structures.
  std::memcpy(&yerel_sa, yerel.data(), yerel_sa_uz);
  // Per-endpoint secret for stateless reset tokens: tokens from one endpoint never match those
  // derived after a restart.
  gnutls_rnd(GNUTLS_RND_KEY, sir.data(), sir.size());
  // At least 65535 bytes so a coalesced receive fits, even if the configured UDP payload is
  // smaller.
  std::size_t boyut = std::max<std::size_t>(ayar.en_buyuk_udp_yuku, kAlmaTamponu);
  tamponlar_.resize(kAlmaYuvasi, std::vector<std::uint8_t>(boyut));
  // The views point into tamponlar_, which must not be resized after this.
  for (auto& t : tamponlar_) tampon_gorunumu_.emplace_back(t.data(), t.size());
  bilgiler_.resize(kAlmaYuvasi);
}

void UcDurumu::basla() {
  al();
}

// At most 8 receive rounds, then it reposts itself so other strand work can run. Each round feeds
// every datagram to its connection and writes each touched connection once, after the whole batch.
// The wake callback holds only a weak pointer, so a pending wait does not keep the endpoint alive.
void UcDurumu::al() {
  for (int tur = 0; tur < 8; ++tur) {
    if (durdu) return;
    std::weak_ptr<UcDurumu> w = weak_from_this();
    std::size_t n = soket->al(tampon_gorunumu_, bilgiler_, [w] {
      if (auto s = w.lock()) asio::post(s->strand, [s] { s->al(); });
    });
    for (std::size_t i = 0; i < n && !durdu; ++i) {
      const auto& b = bilgiler_[i];
      std::span<const std::uint8_t> veri(tamponlar_[i].data(), b.uzunluk);
      // Coalesced datagrams are taken apart here, each a packet of its own.
      const std::size_t parca = b.parca != 0 ? b.parca : veri.size();
      for (std::size_t bas = 0; bas < veri.size() && !durdu; bas += parca) {
        paket_isle(b, veri.subspan(bas, std::min(parca, veri.size() - bas)));
      }
    }
    // Swapped, so connections touched while writing land in a fresh dokunulan_ for the next round.
    yazilacaklar_.swap(dokunulan_);
    for (auto& b : yazilacaklar_) {
      b->dokunuldu = false;
      b->yaz();
    }
    yazilacaklar_.clear();
    if (n == 0) return;  // the socket wakes us
  }
  asio::post(strand, [s = shared_from_this()] { s->al(); });
}

// The token is derived from the secret and the CID, so the same CID always gives the same token
// without storing it, even after its connection is gone.
void UcDurumu::sifirlama_jetonu(const std::uint8_t* cid, std::size_t uz,
                                std::uint8_t* jeton) const {
  ngtcp2_cid c;
  ngtcp2_cid_init(&c, cid, uz);
  ngtcp2_crypto_generate_stateless_reset_token(jeton, sir.data(), sir.size(), &c);
}

// Routing order: version negotiation, known CID, stateless reset for unknown short headers, then a
// new server connection.
void UcDurumu::paket_isle(const AlinanPaket& b, std::span<const std::uint8_t> veri) {
  if (veri.empty()) return;
  ngtcp2_version_cid vc;
  int rv = ngtcp2_pkt_decode_version_cid(&vc, veri.data(), veri.size(), kCidUzunlugu);
  if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
    if (!sunucu || kapali) return;
    std::array<std::uint8_t, 256> cikti;
    std::uint32_t surumler[] = {NGTCP2_PROTO_VER_V1};
    std::uint8_t r;
    gnutls_rnd(GNUTLS_RND_NONCE, &r, 1);
    // The reply swaps the CIDs: its destination is the client's source CID. The random byte fills
    // the header's unused bits.
    auto n = ngtcp2_pkt_write_version_negotiation(cikti.data(), cikti.size(), r, vc.scid,
                                                  vc.scidlen, vc.dcid, vc.dcidlen, surumler, 1);
    if (n > 0) gonder(b.kaynak, std::span(cikti.data(), static_cast<std::size_t>(n)));
    return;
  }
  // Any other decode failure drops the datagram silently.
  if (rv != 0) return;
  auto it = cid_tablosu.find(cid_anahtari(vc.dcid, vc.dcidlen));
  if (it != cid_tablosu.end()) {
    if (auto bag = it->second.lock()) {
      bag->paket_al(b.kaynak, veri, b.ecn);
      // The write happens once, at the end of the receive batch in al().
      dokundu(bag);
    }
    return;
  }
  if ((veri[0] & 0x80) == 0) {
    // A short-header packet of a connection we do not know: a stateless
    // reset, smaller than what it answers so two endpoints cannot loop.
    constexpr std::size_t kEnKucuk = 1 + NGTCP2_MIN_STATELESS_RESET_RANDLEN + 16;
    // Too small to answer with a smaller reset, or not a CID length this endpoint issues: no
    // reply.
    if (veri.size() <= kEnKucuk + 1 || vc.dcidlen != kCidUzunlugu) return;
    std::array<std::uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> jeton;
    sifirlama_jetonu(vc.dcid, vc.dcidlen, jeton.data());
    // Random length follows the incoming size. Example: a packet of kEnKucuk + 2 bytes gives 1 + 4
    // = 5 before the clamps. The cap of 40 keeps it within rastgele and cikti.
    std::size_t rastgele_uz = std::min<std::size_t>(veri.size() - 1 - kEnKucuk + 4, 40);
    rastgele_uz = std::max<std::size_t>(rastgele_uz, NGTCP2_MIN_STATELESS_RESET_RANDLEN);
    std::array<std::uint8_t, 64> rastgele;
    gnutls_rnd(GNUTLS_RND_NONCE, rastgele.data(), rastgele_uz);
    std::array<std::uint8_t, 128> cikti;
    auto n = ngtcp2_pkt_write_stateless_reset(cikti.data(), cikti.size(), jeton.data(),
                                              rastgele.data(), rastgele_uz);
    // A reset not strictly smaller than what triggered it is not sent.
    if (n > 0 && static_cast<std::size_t>(n) < veri.size()) {
      gonder(b.kaynak, std::span(cikti.data(), static_cast<std::size_t>(n)));
    }
    return;
  }
  // New connections only on a server endpoint that is open and whose handle is still held.
  if (!sunucu || kapali || tutamak_yok) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, veri.data(), veri.size()) != 0) return;
  // Half-open connections beyond the backlog limit are dropped before any state is made.
  if (yarim_acik >= ayar.bekleyen_baglanti_siniri) return;
  auto bag = std::make_shared<BaglantiDurumu>(shared_from_this(), true);
  if (!bag->sunucu_olarak_kur(hd, b.kaynak, sunucu)) return;
  bag->yarim_acik = true;
  ++yarim_acik;
  // The connection is registered and queued for sonraki() before its first packet is fed to it.
  baglantilar.insert(bag);
  gelenler.push_back(bag);
  gelen_olayi.tetikle();
  bag->paket_al(b.kaynak, veri, b.ecn);
  dokundu(bag);
}

// The flag dedupes, so a connection receiving many packets in one batch is written once.
void UcDurumu::dokundu(const std::shared_ptr<BaglantiDurumu>& b) {
  if (b->dokunuldu) return;
  b->dokunuldu = true;
  dokunulan_.push_back(b);
}

// Returns true when sent or when the endpoint has stopped. Once blocked, every send queues behind
// the waiting ones to keep order; past 64 queued, datagrams are dropped.
bool UcDurumu::gonder(const Adres& hedef, std::span<const std::uint8_t> veri) {
  if (durdu) return true;
  if (!engelli_ && soket->gonder(hedef, veri)) return true;
  if (bekleyenler_.size() < kBekleyenSiniri)
    bekleyenler_.emplace_back(hedef, std::vector(veri.begin(), veri.end()));
  engellendi();
  return false;
}

bool UcDurumu::toplu_gonder(const Adres& hedef, std::span<const std::uint8_t> veri,
                            std::size_t parca) {
  if (durdu || veri.empty()) return true;
  if (parca == 0) parca = veri.size();
  // Example: 2500 bytes at parca 1200 give adet 3. If the socket takes 1, the queue gets 1200 and
  // then 100 bytes.
  const std::size_t adet = (veri.size() + parca - 1) / parca;
  std::size_t giden = engelli_ ? 0 : soket->toplu_gonder(hedef, veri, parca);
  if (giden >= adet) return true;
  // The rest waits for the socket, as single datagrams.
  for (std::size_t i = giden; i < adet && bekleyenler_.size() < kBekleyenSiniri; ++i) {
    auto p = veri.subspan(i * parca, std::min(parca, veri.size() - i * parca));
    bekleyenler_.emplace_back(hedef, std::vector(p.begin(), p.end()));
  }
  engellendi();
  return false;
}

// Only one writability wait is armed at a time; engelli_ guards it.
void UcDurumu::engellendi() {
  if (engelli_) return;
  engelli_ = true;
  std::weak_ptr<UcDurumu> w = weak_from_this();
  bekci->bekle([w] {
    if (auto s = w.lock()) asio::post(s->strand, [s] { s->yazilabilir_olunca(); });
  });
}

void UcDurumu::yazilabilir_olunca() {
  if (durdu) return;
  engelli_ = false;
  while (!bekleyenler_.empty()) {
    auto& [hedef, veri] = bekleyenler_.front();
    if (!soket->gonder(hedef, veri)) {
      // Cleared first because engellendi() returns early while engelli_ is set, and a new wait
      // must be armed.
      engelli_ = false;
      engellendi();
      return;
    }
    bekleyenler_.pop_front();
  }
  // A copy, since a connection's write may remove it from baglantilar through baglanti_bitti.
  auto kopya = baglantilar;
  for (auto& b : kopya) b->yaz();
}

// Closes every connection, empties the accept queue and wakes sonraki() waiters, which then see
// kapali and return nullopt.
void UcDurumu::kapat(std::uint64_t kod, std::string_view neden) {
  kapali = true;
  auto kopya = baglantilar;
  for (auto& b : kopya) b->kapat(kod, neden);
  gelenler.clear();
  gelen_olayi.tetikle();
}

void UcDurumu::tutamak_birakildi() {
  tutamak_yok = true;
  // Cleared after the move because a moved-from deque has unspecified contents.
  auto bekleyen = std::move(gelenler);
  gelenler.clear();
  for (auto& b : bekleyen) b->kapat(0, "");
  gelen_olayi.tetikle();
  // With connections still open, stopping is left to baglanti_bitti when the last one finishes.
  if (baglantilar.empty()) {
    durdu = true;
    bekci.reset();
    soket.reset();
    cid_tablosu.clear();
  }
}

// Dropping its CIDs sends later packets for them down the stateless-reset path. Removing it from
// dokunulan_ keeps al() from writing to a finished connection.
void UcDurumu::baglanti_bitti(const std::shared_ptr<BaglantiDurumu>& b) {
  for (auto& c : b->cidler) cid_tablosu.erase(c);
  b->cidler.clear();
  baglantilar.erase(b);
  std::erase(gelenler, b);
  if (b->dokunuldu) std::erase(dokunulan_, b);
  b->dokunuldu = false;
  if (tutamak_yok && baglantilar.empty() && !durdu) {
    durdu = true;
    bekci.reset();
    soket.reset();
    cid_tablosu.clear();
  }
}

}  // namespace ic

// Transport codes print in hex, application codes in decimal. neden is appended only for these two
// kinds. Example: a local transport error 10 with neden "x" reads "bağlantı hatası (kod 0xa): x".
std::string KapanmaNedeni::metin() const {
  auto ek = [&](std::string s) {
    if (!neden.empty()) s += ": " + neden;
    return s;
  };
  switch (tur) {
    case Tur::uygulama:
      return ek(std::string(karsidan ? "karşı taraf kapattı" : "bağlantı kapatıldı") + " (kod " +
                std::to_string(kod) + ")");
    case Tur::tasima: {
      char kod_metni[32];
      std::snprintf(kod_metni, sizeof kod_metni, "0x%llx", static_cast<unsigned long long>(kod));
      return ek(
          std::string(karsidan ? "karşı taraf bağlantıyı hatayla kapattı" : "bağlantı hatası") +
          " (kod " + kod_metni + ")");
    }
    case Tur::zaman_asimi:
      return "zaman aşımı: karşı taraftan ses gelmedi";
    case Tur::sifirlama:
      return "karşı taraf bağlantıyı sıfırladı";
  }
  return "bağlantı kapandı";
}

// Fails unless the executor resolves to an io_context. The state is registered with that context's
// service so context shutdown severs it, and receiving starts on the strand.
ortak::Sonuc<Uc> Uc::yeni(asio::any_io_executor ex, std::shared_ptr<DatagramSoketi> soket,
                          UcAyari ayar, std::shared_ptr<const SunucuAyari> sunucu) {
  if (!soket) return ortak::hata("QUIC ucu için soket yok");
  auto io = ic::io_yurutucusu(ex);
  if (!io) return ortak::hata("QUIC ucu yalnız bir io_context üzerinde çalışır");
  auto d = std::make_shared<ic::UcDurumu>(asio::make_strand(*io), std::move(soket), ayar,
                                          std::move(sunucu));
  asio::use_service<ic::UcServisi>(asio::query(d->strand, asio::execution::context)).ekle(d);
  asio::post(d->strand, [d] { d->basla(); });
  return Uc(std::make_shared<ic::UcTutamagi>(d));
}

ortak::Sonuc<Uc> Uc::udp(asio::any_io_executor ex, const Adres& adres,
                         std::shared_ptr<const SunucuAyari> sunucu, UcAyari ayar) {
  UdpAyari u;
  // A client-only endpoint keeps the default UDP settings.
  if (sunucu) u.mtu_kesfi = sunucu->tasima().mtu_kesfi;
  auto s = udp_soketi(ex, adres, u);
  if (!s) return s.hatasi();
  return yeni(std::move(ex), std::move(*s), ayar, std::move(sunucu));
}

void Uc::varsayilan_istemci(std::shared_ptr<const IstemciAyari> ayar) const {
  auto d = tutamak_->durum;
  // Posted to the strand, so it applies to connects that run after it there.
  asio::post(d->strand, [d, ayar = std::move(ayar)] { d->varsayilan_istemci = ayar; });
}

asio::awaitable<ortak::Sonuc<Baglanti>> Uc::baglan(const Adres& hedef,
                                                   std::string_view sunucu_adi) const {
  return baglan(hedef, sunucu_adi, nullptr);
}

asio::awaitable<ortak::Sonuc<Baglanti>> Uc::baglan(const Adres& hedef, std::string_view sunucu_adi,
                                                   std::shared_ptr<const IstemciAyari> ayar) const {
  auto d = tutamak_->durum;
  auto islem = ic::strandda<ortak::Sonuc<Baglanti>>(
      d->strand,
      [d, hedef, ad = std::string(sunucu_adi),
       ayar = std::move(ayar)]() -> asio::awaitable<ortak::Sonuc<Baglanti>> {
        // A per-call configuration takes precedence over the endpoint default.
        auto a = ayar ? ayar : d->varsayilan_istemci;
        if (!a) co_return ortak::hata("QUIC istemci yapılandırması yok");
        if (d->kapali || d->durdu) co_return ortak::hata("QUIC ucu kapalı");
        auto b = std::make_shared<ic::BaglantiDurumu>(d, false);
        auto r = b->istemci_olarak_kur(hedef, ad, a);
        if (!r) co_return r.hatasi();
        d->baglantilar.insert(b);
        b->yaz();
        while (!b->el_sikisildi && !b->kapanma) co_await b->olay.bekle();
        // A handshake that completed counts even if the close followed at once.
        if (!b->el_sikisildi) {
          co_return ortak::hata("bağlantı kurulamadı: " + b->kapanma->metin());
        }
        // Marked so that later cleanup treats the connection as handed to the caller.
        b->tutamak_vardi = true;
        co_return Baglanti(std::make_shared<ic::BaglantiTutamagi>(b));
      });
  co_return co_await std::move(islem);
}

asio::awaitable<std::optional<Gelen>> Uc::sonraki() const {
  auto d = tutamak_->durum;
  auto islem =
      ic::strandda<std::optional<Gelen>>(d->strand, [d]() -> asio::awaitable<std::optional<Gelen>> {
        // Loops because the event also fires on close or handle release with no connection queued.
        for (;;) {
          if (!d->gelenler.empty()) {
            auto b = d->gelenler.front();
            d->gelenler.pop_front();
            b->tutamak_vardi = true;
            co_return Gelen(std::make_shared<ic::BaglantiTutamagi>(b));
          }
          if (d->kapali || d->durdu || d->tutamak_yok) co_return std::nullopt;
          co_await d->gelen_olayi.bekle();
        }
      });
  co_return co_await std::move(islem);
}

void Uc::kapat(std::uint64_t kod, std::string_view neden) const {
  auto d = tutamak_->durum;
  // After the context is gone nothing is posted.
  if (d->baglam_bitti) return;
  asio::post(d->strand, [d, kod, n = std::string(neden)] { d->kapat(kod, n); });
}

Adres Uc::yerel_adres() const {
  return tutamak_->durum->yerel;
}

Gelen::Gelen(std::shared_ptr<ic::BaglantiTutamagi> t) : tutamak_(std::move(t)) {}
Gelen::Gelen(Gelen&&) noexcept = default;
Gelen& Gelen::operator=(Gelen&&) noexcept = default;
Gelen::~Gelen() = default;

// Waits on the strand for the handshake, then wraps the same handle as a Baglanti.
asio::awaitable<ortak::Sonuc<Baglanti>> Gelen::kabul() {
  auto t = tutamak_;
  if (!t) co_return ortak::hata("gelen bağlantı yok");
  auto islem = ic::strandda<ortak::Sonuc<Baglanti>>(
      t->durum->strand, [t]() -> asio::awaitable<ortak::Sonuc<Baglanti>> {
        auto& b = *t->durum;
        while (!b.el_sikisildi && !b.kapanma) co_await b.olay.bekle();
        if (b.kapanma && !b.el_sikisildi) {
          co_return ortak::hata("bağlantı kurulamadı: " + b.kapanma->metin());
        }
        co_return Baglanti(t);
      });
  co_return co_await std::move(islem);
}

Adres Gelen::karsi_adres() const {
  // Reads under goz_kilidi rather than on the strand, so it returns at once.
  std::lock_guard k(tutamak_->durum->goz_kilidi);
  return tutamak_->durum->goz_karsi;
}

}  // namespace quic
