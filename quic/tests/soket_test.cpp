// Packets on the wire: batched sends (UDP_SEGMENT and its sendmmsg
// fallback), coalesced receives (UDP_GRO) and path MTU discovery, over real
// loopback sockets.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "yardimci.hpp"

namespace quic::test {
namespace {

using namespace std::chrono_literals;

// A UDP socket that records the size of every datagram it sends.
class OlcenSoket final : public DatagramSoketi {
 public:
  explicit OlcenSoket(std::shared_ptr<DatagramSoketi> s) : ic_(std::move(s)) {}
  bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri) override {
    {
      std::lock_guard k(kilit_);
      ++boylar_[veri.size()];
    }
    return ic_->gonder(hedef, veri);
  }
  std::size_t al(std::span<const std::span<std::uint8_t>> t, std::span<AlinanPaket> b,
                 std::function<void()> u) override {
    return ic_->al(t, b, std::move(u));
  }
  Adres yerel_adres() const override { return ic_->yerel_adres(); }
  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return ic_->yazilabilirlik_bekcisi();
  }
  // Datagram size -> how many were sent.
  std::map<std::size_t, std::size_t> boylar() const {
    std::lock_guard k(kilit_);
    return boylar_;
  }

 private:
  std::shared_ptr<DatagramSoketi> ic_;
  mutable std::mutex kilit_;
  std::map<std::size_t, std::size_t> boylar_;
};

// Sends `boyut` bytes on one stream from the client to the server.
void aktar(Ortam& o, Uc sunucu, Uc istemci, std::size_t boyut) {
  auto okuyucu = [sunucu]() -> asio::awaitable<std::size_t> {
    auto b = co_await kabul_et(sunucu);
    auto a = co_await b.tek_yonlu_kabul();
    EXPECT_TRUE(a.tamam());
    if (!a) co_return 0;
    auto v = co_await sonuna_kadar(*a);
    b.kapat(0, "bitti");
    co_return v ? v->size() : 0;
  };
  auto alinan = o.arkada(std::move(okuyucu));
  o.calistir([sunucu, istemci, boyut]() -> asio::awaitable<void> {
    auto b = co_await istemci.baglan(sunucu.yerel_adres(), "marlu");
    EXPECT_TRUE(b.tamam());
    if (!b) co_return;
    auto a = co_await b->tek_yonlu_ac();
    EXPECT_TRUE(a.tamam());
    std::vector<std::uint8_t> veri(boyut, 0x42);
    EXPECT_TRUE((co_await a->hepsini_yaz(veri)).tamam());
    EXPECT_TRUE((co_await a->bitir()).tamam());
    co_await b->kapanis(30s);
  });
  EXPECT_EQ(bekle(alinan), boyut);
}

// A run of 10 datagrams of 1000 bytes and one of 500, each filled with its
// own number.
std::vector<std::uint8_t> dizi_verisi() {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < 11; ++i) v.insert(v.end(), i < 10 ? 1000 : 500, static_cast<std::uint8_t>(i));
  return v;
}

// Takes whatever `s` receives until `adet` datagrams arrived (or 5 s passed),
// coalesced ones taken apart. `birlesik` counts receives that carried several.
std::vector<std::vector<std::uint8_t>> topla(DatagramSoketi& s, std::size_t adet,
                                             std::size_t* birlesik = nullptr) {
  std::vector<std::vector<std::uint8_t>> tampon(4, std::vector<std::uint8_t>(65'535));
  std::vector<std::span<std::uint8_t>> gorunum(tampon.begin(), tampon.end());
  std::vector<AlinanPaket> bilgi(4);
  std::vector<std::vector<std::uint8_t>> alinan;
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (alinan.size() < adet && std::chrono::steady_clock::now() < son) {
    std::size_t n = s.al(gorunum, bilgi, [] {});
    if (n == 0) std::this_thread::sleep_for(1ms);
    for (std::size_t i = 0; i < n; ++i) {
      std::span<const std::uint8_t> v(tampon[i].data(), bilgi[i].uzunluk);
      std::size_t parca = bilgi[i].parca ? bilgi[i].parca : v.size();
      if (bilgi[i].parca && birlesik) ++*birlesik;
      for (std::size_t bas = 0; bas < v.size(); bas += parca) {
        auto p = v.subspan(bas, std::min(parca, v.size() - bas));
        alinan.emplace_back(p.begin(), p.end());
      }
    }
  }
  return alinan;
}

void diziyi_denetle(const std::vector<std::vector<std::uint8_t>>& alinan) {
  ASSERT_EQ(alinan.size(), 11u);
  for (std::size_t i = 0; i < alinan.size(); ++i) {
    EXPECT_EQ(alinan[i].size(), i < 10 ? 1000u : 500u) << i;
    EXPECT_EQ(alinan[i], std::vector<std::uint8_t>(alinan[i].size(), static_cast<std::uint8_t>(i)))
        << i;
  }
}

TEST(TopluGonderim, UdpDizisiTekTekVeBirlesikAlinir) {
  // Every combination of a sender with and without UDP_SEGMENT (the sendmmsg
  // fallback) and a receiver with and without UDP_GRO: the same datagrams
  // arrive, in order. Coalesced receives happen exactly when both offloads
  // are on (loopback hands the segmented run over whole).
  struct Durum {
    bool gso, gro;
  };
  for (Durum d : {Durum{true, true}, Durum{true, false}, Durum{false, true}, Durum{false, false}}) {
    SCOPED_TRACE(std::string("gso ") + (d.gso ? "açık" : "kapalı") + ", gro " +
                 (d.gro ? "açık" : "kapalı"));
    Ortam o(1);
    UdpAyari ga, aa;
    ga.gso = d.gso;
    aa.gro = d.gro;
    auto gonderen = udp_soketi(o.io.get_executor(), yerel_adres(), ga);
    auto alan = udp_soketi(o.io.get_executor(), yerel_adres(), aa);
    ASSERT_TRUE(gonderen.tamam() && alan.tamam());
    auto veri = dizi_verisi();
    EXPECT_EQ((*gonderen)->toplu_gonder((*alan)->yerel_adres(), veri, 1000), 11u);
    std::size_t birlesik = 0;
    auto alinan = topla(**alan, 11, &birlesik);
    diziyi_denetle(alinan);
    if (d.gso && d.gro) {
      EXPECT_GT(birlesik, 0u);
    } else {
      EXPECT_EQ(birlesik, 0u);
    }
  }
}

TEST(TopluGonderim, BellekCiftiDiziyiAyriDatagramlarlaVerir) {
  auto c = bellek_cifti(Adres(asio::ip::make_address("10.0.0.1"), 1),
                        Adres(asio::ip::make_address("10.0.0.2"), 2));
  auto veri = dizi_verisi();
  EXPECT_EQ(c.a->toplu_gonder(c.b->yerel_adres(), veri, 1000), 11u);
  diziyi_denetle(topla(*c.b, 11));
}

TEST(TopluGonderim, VarsayilanTekTekGonderir) {
  // A socket that has only the single send gets runs datagram by datagram.
  struct Tekli final : DatagramSoketi {
    std::vector<std::size_t> boylar;
    bool gonder(const Adres&, std::span<const std::uint8_t> v) override {
      if (boylar.size() == 5) return false;  // blocked after five
      boylar.push_back(v.size());
      return true;
    }
    std::size_t al(std::span<const std::span<std::uint8_t>>, std::span<AlinanPaket>,
                   std::function<void()>) override {
      return 0;
    }
    Adres yerel_adres() const override { return {}; }
    std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override { return nullptr; }
  } s;
  std::vector<std::uint8_t> veri(2500);
  EXPECT_EQ(s.toplu_gonder({}, veri, 1000), 3u);
  EXPECT_EQ(s.boylar, (std::vector<std::size_t>{1000, 1000, 500}));
  EXPECT_EQ(s.toplu_gonder({}, veri, 1000), 2u);
}

TEST(TopluGonderim, AkisHerYoldaBozulmadanGecer) {
  // A stream of several megabytes between endpoints whose sockets use the
  // offloads or their fallbacks: every byte arrives, in order.
  for (bool offload : {true, false}) {
    SCOPED_TRACE(offload ? "GSO/GRO" : "sendmmsg/recvmmsg");
    Ortam o;
    UdpAyari u;
    u.gso = u.gro = offload;
    auto ss = udp_soketi(o.io.get_executor(), yerel_adres(), u);
    auto is = udp_soketi(o.io.get_executor(), yerel_adres(), u);
    ASSERT_TRUE(ss.tamam() && is.tamam());
    auto sunucu = Uc::yeni(o.io.get_executor(), *ss, {}, sunucu_ayari());
    auto istemci = Uc::yeni(o.io.get_executor(), *is, {}, nullptr);
    ASSERT_TRUE(sunucu.tamam() && istemci.tamam());
    istemci->varsayilan_istemci(istemci_ayari());
    constexpr std::size_t kBoyut = 6'000'000;
    auto okuyucu = [s = *sunucu]() -> asio::awaitable<bool> {
      auto b = co_await kabul_et(s);
      auto a = co_await b.tek_yonlu_kabul();
      if (!a) co_return false;
      auto v = co_await sonuna_kadar(*a);
      b.kapat(0, "bitti");
      if (!v || v->size() != kBoyut) co_return false;
      for (std::size_t i = 0; i < v->size(); ++i) {
        if ((*v)[i] != static_cast<std::uint8_t>(i * 7 + i / 4099)) co_return false;
      }
      co_return true;
    };
    auto sonuc = o.arkada(std::move(okuyucu));
    o.calistir([s = *sunucu, i = *istemci]() -> asio::awaitable<void> {
      auto b = co_await i.baglan(s.yerel_adres(), "marlu");
      EXPECT_TRUE(b.tamam());
      if (!b) co_return;
      auto a = co_await b->tek_yonlu_ac();
      std::vector<std::uint8_t> veri(kBoyut);
      for (std::size_t k = 0; k < veri.size(); ++k)
        veri[k] = static_cast<std::uint8_t>(k * 7 + k / 4099);
      EXPECT_TRUE((co_await a->hepsini_yaz(veri)).tamam());
      EXPECT_TRUE((co_await a->bitir()).tamam());
      co_await b->kapanis(30s);
    });
    EXPECT_TRUE(bekle(sonuc));
  }
}

TEST(MtuKesfi, PaketlerKesfedilenBoyaUlasir) {
  // Loopback carries any size: discovery raises the path from 1200 bytes to
  // the largest probe under the ceiling, and the stream's packets then fill
  // it (not only the probe itself).
  Ortam o;
  TasimaAyari t;
  auto udp = udp_soketi(o.io.get_executor(), yerel_adres());
  ASSERT_TRUE(udp.tamam());
  auto olcen = std::make_shared<OlcenSoket>(*udp);
  auto istemci = Uc::yeni(o.io.get_executor(), olcen, {}, nullptr);
  ASSERT_TRUE(istemci.tamam());
  istemci->varsayilan_istemci(istemci_ayari(t));
  auto sunucu = Uc::udp(o.io.get_executor(), yerel_adres(), sunucu_ayari(t));
  ASSERT_TRUE(sunucu.tamam());
  aktar(o, *sunucu, *istemci, 4'000'000);

  auto boylar = olcen->boylar();
  ASSERT_FALSE(boylar.empty());
  const auto [en_buyuk, adet] = *boylar.rbegin();
  EXPECT_GT(en_buyuk, 1200u);
  EXPECT_LE(en_buyuk, t.mtu_ust_siniri);
  // 4 MB in packets of the discovered size: well over a thousand of them.
  EXPECT_GT(adet, 1000u) << "en büyük paket " << en_buyuk;
  std::printf("en büyük paket %zu bayt, %zu adet\n", en_buyuk, adet);
}

TEST(MtuKesfi, KesifKapaliyken1200BaytKalir) {
  Ortam o;
  TasimaAyari t;
  t.mtu_kesfi = false;
  auto udp = udp_soketi(o.io.get_executor(), yerel_adres());
  ASSERT_TRUE(udp.tamam());
  auto olcen = std::make_shared<OlcenSoket>(*udp);
  auto istemci = Uc::yeni(o.io.get_executor(), olcen, {}, nullptr);
  ASSERT_TRUE(istemci.tamam());
  istemci->varsayilan_istemci(istemci_ayari(t));
  auto sunucu = Uc::udp(o.io.get_executor(), yerel_adres(), sunucu_ayari(t));
  ASSERT_TRUE(sunucu.tamam());
  aktar(o, *sunucu, *istemci, 1'000'000);
  auto boylar = olcen->boylar();
  ASSERT_FALSE(boylar.empty());
  EXPECT_EQ(boylar.rbegin()->first, 1200u);
}

}  // namespace
}  // namespace quic::test
