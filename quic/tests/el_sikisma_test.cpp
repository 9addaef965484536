// Handshake, TLS configuration and exporter over loopback UDP and the
// in-memory pipe.
#include <gtest/gtest.h>

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <random>

#include "yardimci.hpp"

namespace quic::test {
namespace {

using namespace std::chrono_literals;

using Cift = UcCifti;

Cift bellek_ciftinden(Ortam& o, const BellekCifti& b, TasimaAyari t = {}) {
  auto s = Uc::yeni(o.io.get_executor(), b.a, {}, sunucu_ayari(t));
  auto i = Uc::yeni(o.io.get_executor(), b.b, {}, nullptr);
  EXPECT_TRUE(s.tamam() && i.tamam());
  i->varsayilan_istemci(istemci_ayari(t));
  return {*s, *i};
}

// Connects once and returns the exporter values of both ends.
asio::awaitable<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> bag_ve_disa_aktar(
    Cift c) {
  auto sunucu_tarafi = [c]() mutable -> asio::awaitable<std::vector<std::uint8_t>> {
    auto g = co_await c.sunucu.sonraki();
    EXPECT_TRUE(g.has_value());
    auto b = co_await g->kabul();
    EXPECT_TRUE(b.tamam()) << (b ? "" : b.hata());
    auto v = b->tls_disa_aktar("marlu-display bag", {}, 32);
    EXPECT_TRUE(v.tamam());
    // Keep the connection until the client has read its own value.
    co_await b->kapanis(30s);
    co_return *v;
  };
  // Named, not a temporary: GCC 12 destroys a temporary lambda handed to a
  // deferred co_spawn twice.
  auto kabul = asio::co_spawn(co_await asio::this_coro::executor, std::move(sunucu_tarafi),
                              asio::use_awaitable);
  auto b = co_await c.istemci.baglan(c.sunucu.yerel_adres(), "marlu");
  EXPECT_TRUE(b.tamam()) << (b ? "" : b.hata());
  auto v = b->tls_disa_aktar("marlu-display bag", {}, 32);
  EXPECT_TRUE(v.tamam());
  b->kapat(0, "bitti");
  auto sv = co_await std::move(kabul);
  co_return std::make_pair(*v, sv);
}

TEST(ElSikisma, UcIoContextVeStrandYurutucusuyleKurulur) {
  // The endpoint runs on the io_context under whatever executor it is
  // given: the context's own, a strand over it (typed or erased), or the
  // executor of a coroutine on such a strand.
  Ortam o;
  std::vector<std::pair<const char*, asio::any_io_executor>> durumlar = {
      {"io_context", o.io.get_executor()},
      {"strand", asio::make_strand(o.io)},
      {"silinmiş strand", asio::make_strand(asio::any_io_executor(o.io.get_executor()))},
      {"takip edilen iş",
       asio::require(o.io.get_executor(), asio::execution::outstanding_work.tracked)},
  };
  for (auto& [ad, ex] : durumlar) {
    SCOPED_TRACE(ad);
    auto b = bellek_cifti(Adres(asio::ip::make_address("10.0.0.1"), 1),
                          Adres(asio::ip::make_address("10.0.0.2"), 2));
    auto s = Uc::yeni(ex, b.a, {}, sunucu_ayari());
    auto i = Uc::yeni(ex, b.b, {}, nullptr);
    ASSERT_TRUE(s.tamam() && i.tamam()) << (s ? (i ? "" : i.hata()) : s.hata());
    i->varsayilan_istemci(istemci_ayari());
    auto [iv, sv] = o.calistir([c = Cift{*s, *i}] { return bag_ve_disa_aktar(c); });
    EXPECT_EQ(iv, sv);
  }
  // Another kind of execution context is refused with a clear error.
  asio::thread_pool havuz(1);
  auto b = bellek_cifti(Adres(asio::ip::make_address("10.0.0.1"), 1),
                        Adres(asio::ip::make_address("10.0.0.2"), 2));
  auto u = Uc::yeni(havuz.get_executor(), b.a, {}, nullptr);
  ASSERT_FALSE(u.tamam());
  EXPECT_NE(u.hata().find("io_context"), std::string::npos);
  havuz.join();
}

TEST(ElSikisma, UdpUzerindeHerIkiUcAyniBagiBulur) {
  Ortam o;
  auto c = udp_cifti(o);
  auto [i1, s1] = o.calistir([c] { return bag_ve_disa_aktar(c); });
  auto [i2, s2] = o.calistir([c] { return bag_ve_disa_aktar(c); });
  EXPECT_EQ(i1.size(), 32u);
  EXPECT_EQ(i1, s1);
  EXPECT_EQ(i2, s2);
  EXPECT_NE(i1, i2);
}

TEST(ElSikisma, BellekHattiUzerinde) {
  Ortam o;
  auto hat = bellek_cifti(Adres(asio::ip::make_address("169.254.77.1"), 7180),
                          Adres(asio::ip::make_address("169.254.77.2"), 7180));
  auto c = bellek_ciftinden(o, hat);
  auto [i, s] = o.calistir([c] { return bag_ve_disa_aktar(c); });
  EXPECT_EQ(i, s);
}

// Passes everything to another socket and remembers the largest datagram sent.
class OlcenSoket : public DatagramSoketi {
 public:
  explicit OlcenSoket(std::shared_ptr<DatagramSoketi> ic) : ic_(std::move(ic)) {}
  bool gonder(const Adres& h, std::span<const std::uint8_t> v) override {
    std::size_t onceki = en_buyuk.load();
    while (v.size() > onceki && !en_buyuk.compare_exchange_weak(onceki, v.size())) {
    }
    return ic_->gonder(h, v);
  }
  std::size_t al(std::span<const std::span<std::uint8_t>> t, std::span<AlinanPaket> b,
                 std::function<void()> u) override {
    return ic_->al(t, b, std::move(u));
  }
  Adres yerel_adres() const override { return ic_->yerel_adres(); }
  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return ic_->yazilabilirlik_bekcisi();
  }
  std::atomic<std::size_t> en_buyuk{0};

 private:
  std::shared_ptr<DatagramSoketi> ic_;
};

// Sends 300 kB on one stream over the in-memory pair; the largest datagram
// the client sent.
std::size_t en_buyuk_paket(TasimaAyari t, UcAyari u) {
  Ortam o;
  auto hat = bellek_cifti(Adres(asio::ip::make_address("169.254.77.1"), 7180),
                          Adres(asio::ip::make_address("169.254.77.2"), 7180));
  auto olcen = std::make_shared<OlcenSoket>(hat.b);
  auto s = Uc::yeni(o.io.get_executor(), hat.a, u, sunucu_ayari(t));
  auto i = Uc::yeni(o.io.get_executor(), olcen, u, nullptr);
  i->varsayilan_istemci(istemci_ayari(t));
  UcCifti c{*s, *i};
  auto sunucu = [c]() -> asio::awaitable<std::size_t> {
    auto b = co_await kabul_et(c.sunucu);
    auto a = co_await b.tek_yonlu_kabul();
    auto v = co_await sonuna_kadar(*a);
    b.kapat(0, "bitti");
    co_return v ? v->size() : 0;
  };
  auto sg = o.arkada(std::move(sunucu));
  o.calistir([c]() -> asio::awaitable<void> {
    auto b = co_await baglan(c);
    auto a = co_await b.tek_yonlu_ac();
    std::vector<std::uint8_t> veri(300'000, 0x42);
    EXPECT_TRUE((co_await a->hepsini_yaz(veri)).tamam());
    EXPECT_TRUE((co_await a->bitir()).tamam());
    co_await b.kapanis(10s);
  });
  EXPECT_EQ(bekle(sg), 300'000u);
  return olcen->en_buyuk.load();
}

TEST(ElSikisma, KabloAyarlariBuyukPaketGonderir) {
  // The cable's settings: 15000-byte packets, no shaping, no MTU discovery.
  TasimaAyari t;
  t.ilk_mtu = t.en_kucuk_mtu = 15000;
  t.mtu_kesfi = false;
  auto kablo = en_buyuk_paket(t, {15000});
  EXPECT_GT(kablo, 1452u);
  EXPECT_LE(kablo, 15000u);
  // The network settings never exceed the discovery bound.
  EXPECT_LE(en_buyuk_paket({}, {}), 1452u);
}

struct RetDurumu {
  const char* ad;
  std::string alpn;
  std::string oncelik;
};

class Reddedilir : public ::testing::TestWithParam<RetDurumu> {};

TEST_P(Reddedilir, IstemciBaglanamaz) {
  Ortam o;
  auto c = udp_cifti(o);
  auto ayar = istemci_ayari({}, GetParam().alpn, GetParam().oncelik);
  auto sonuc = o.calistir([c, ayar]() mutable -> asio::awaitable<bool> {
    auto b = co_await c.istemci.baglan(c.sunucu.yerel_adres(), "marlu", ayar);
    co_return b.tamam();
  });
  EXPECT_FALSE(sonuc);
}

INSTANTIATE_TEST_SUITE_P(Tls, Reddedilir,
                         ::testing::Values(RetDurumu{"h3", "h3", ""}, RetDurumu{"alpnsiz", "", ""},
                                           RetDurumu{"tls12", kAlpn,
                                                     "NORMAL:-VERS-ALL:+VERS-TLS1.2"}),
                         [](const auto& i) { return std::string(i.param.ad); });

TEST(Sertifika, OzelImzaliEcdsaP256TekDnsAdi) {
  auto s = ozel_imzali_sertifika("marlu");
  ASSERT_TRUE(s.tamam());
  auto b = sertifika_incele(s->der);
  ASSERT_TRUE(b.tamam());
  EXPECT_TRUE(b->ozel_imzali);
  EXPECT_EQ(b->anahtar_turu, "ECDSA P-256");
  EXPECT_EQ(b->dns_adlari, std::vector<std::string>{"marlu"});
  auto s2 = ozel_imzali_sertifika("marlu");
  ASSERT_TRUE(s2.tamam());
  EXPECT_NE(s->der, s2->der);
  EXPECT_NE(s->anahtar_pem, s2->anahtar_pem);
  EXPECT_NE(sertifika_incele(s2->der)->acik_anahtar, b->acik_anahtar);
}

TEST(Sertifika, BozukDerHataVerir) {
  std::vector<std::uint8_t> bozuk{0x30, 0x03, 0x01, 0x02};
  EXPECT_FALSE(sertifika_incele(bozuk).tamam());
}

}  // namespace
}  // namespace quic::test

namespace quic::test {
namespace {

// Sends `paket` from a plain UDP socket to `hedef`; the answer, if one comes
// within `bekleme`.
std::vector<std::uint8_t> gonder_ve_dinle(const Adres& hedef, std::span<const std::uint8_t> paket,
                                          std::chrono::milliseconds bekleme = 30s) {
  asio::io_context io;
  asio::ip::udp::socket s(io, yerel_adres());
  s.send_to(asio::buffer(paket.data(), paket.size()), hedef);
  s.non_blocking(true);
  std::vector<std::uint8_t> cevap(2048);
  auto son = std::chrono::steady_clock::now() + bekleme;
  while (std::chrono::steady_clock::now() < son) {
    std::error_code ec;
    auto n = s.receive(asio::buffer(cevap), 0, ec);
    if (!ec) {
      cevap.resize(n);
      return cevap;
    }
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

TEST(DisGirdi, BozukPaketlerUcuBozmaz) {
  Ortam o;
  auto c = udp_cifti(o);
  auto hedef = c.sunucu.yerel_adres();

  // Unknown version in a long header: a Version Negotiation packet answers
  // (version field 0) listing QUIC v1.
  std::vector<std::uint8_t> bilinmeyen(1200, 0);
  bilinmeyen[0] = 0xc0;
  bilinmeyen[1] = 0x1a;  // version 0x1a2a3a4a
  bilinmeyen[2] = 0x2a;
  bilinmeyen[3] = 0x3a;
  bilinmeyen[4] = 0x4a;
  bilinmeyen[5] = 8;   // DCID length, then 8 bytes
  bilinmeyen[14] = 8;  // SCID length, then 8 bytes
  auto vn = gonder_ve_dinle(hedef, bilinmeyen);
  ASSERT_GE(vn.size(), 7u);
  EXPECT_NE(vn[0] & 0x80, 0);
  EXPECT_EQ(vn[1] | vn[2] | vn[3] | vn[4], 0);

  // A short-header packet of no known connection: a stateless reset, smaller
  // than the packet it answers.
  std::vector<std::uint8_t> kisa(100, 0x55);
  kisa[0] = 0x40;
  auto sifirlama = gonder_ve_dinle(hedef, kisa);
  ASSERT_FALSE(sifirlama.empty());
  EXPECT_LT(sifirlama.size(), kisa.size());
  EXPECT_EQ(sifirlama[0] & 0xc0, 0x40);

  // Garbage of every size draws no answer and breaks nothing.
  std::mt19937 r(7);
  for (std::size_t boy : {0u, 1u, 5u, 21u, 42u, 300u, 1200u, 1472u}) {
    std::vector<std::uint8_t> cop(boy);
    for (auto& b : cop) b = static_cast<std::uint8_t>(r());
    if (!cop.empty()) cop[0] |= 0x80;  // long header: no reset is sent for these
    EXPECT_TRUE(gonder_ve_dinle(hedef, cop, 100ms).empty()) << boy;
  }
  // The endpoint still serves.
  auto b = o.calistir([c]() -> asio::awaitable<bool> {
    auto kabul = [c]() -> asio::awaitable<void> { (void)co_await kabul_et(c.sunucu); };
    auto k =
        asio::co_spawn(co_await asio::this_coro::executor, std::move(kabul), asio::use_awaitable);
    auto b = co_await c.istemci.baglan(c.sunucu.yerel_adres(), "marlu");
    co_await std::move(k);
    co_return b.tamam();
  });
  EXPECT_TRUE(b);
}

}  // namespace
}  // namespace quic::test
