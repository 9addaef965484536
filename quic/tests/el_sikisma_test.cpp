// Handshake, TLS configuration and exporter over loopback UDP and the
// in-memory pipe.
#include <gtest/gtest.h>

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
    co_await b->kapanis(2s);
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

TEST(ElSikisma, BellekHattindaBuyukPaketler) {
  // The cable's settings: 15000-byte packets, no shaping, no MTU discovery.
  Ortam o;
  auto hat = bellek_cifti(Adres(asio::ip::make_address("169.254.77.1"), 7180),
                          Adres(asio::ip::make_address("169.254.77.2"), 7180));
  TasimaAyari t;
  t.ilk_mtu = t.en_kucuk_mtu = 15000;
  t.mtu_kesfi = false;
  auto s = Uc::yeni(o.io.get_executor(), hat.a, {15000}, sunucu_ayari(t));
  auto i = Uc::yeni(o.io.get_executor(), hat.b, {15000}, nullptr);
  i->varsayilan_istemci(istemci_ayari(t));
  auto [iv, sv] = o.calistir([c = Cift{*s, *i}] { return bag_ve_disa_aktar(c); });
  EXPECT_EQ(iv, sv);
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
