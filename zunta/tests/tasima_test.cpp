/*
 * Tests the transport setup. They check the values of the base transport settings, and that each
 * server setting gets its own fresh self-signed certificate. They check that both ends of a QUIC
 * connection compute the same 32-byte binding value, both over UDP loopback and over an in-memory
 * line. They also check that HerSertifika checks TLS 1.3 signatures but refuses TLS 1.2. Ortam
 * runs one io_context on two threads, and each test's coroutine goes through calistir, which
 * blocks the test thread until the coroutine ends. The connection tests share bag_al, which
 * accepts on the server end while the client connects.
 */
#include "zunta/tasima.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <thread>

namespace zunta::tasima {
namespace {

using namespace std::chrono_literals;

// The protocol id bytes come from the string with no terminating NUL. Server and client settings
// both take this vector, so their ALPN lists match.
const std::vector<std::uint8_t> kAlpn = [] {
  std::string_view s = "marlu-display/1";
  return std::vector<std::uint8_t>(s.begin(), s.end());
}();

class Ortam {
 public:
  // The work guard keeps run() from returning while no work is queued, so both worker threads stay
  // alive until a coroutine is spawned.
  Ortam() : is_(asio::make_work_guard(io)) {
    for (int i = 0; i < 2; ++i) isciler_.emplace_back([this] { io.run(); });
  }
  // The order matters: dropping the guard lets run() end, stop() ends any handlers still queued,
  // and only then can join() return. Joining first would hang.
  ~Ortam() {
    is_.reset();
    io.stop();
    for (auto& t : isciler_) t.join();
  }
  template <class F>
  auto calistir(F f) {
    // use_future turns the coroutine's result into a std::future. get() returns its value or
    // rethrows its exception. A coroutine that takes longer than 20 seconds aborts the whole
    // process instead of hanging the suite.
    auto g = asio::co_spawn(io, std::move(f), asio::use_future);
    if (g.wait_for(20s) != std::future_status::ready) std::abort();
    return g.get();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> is_;
  std::vector<std::thread> isciler_;
};

TEST(Tasima, TemelAyarlar) {
  auto t = tasima_ayari_temel();
  EXPECT_EQ(t->bosta_kalma, 15s);
  EXPECT_EQ(t->canli_tutma, 2s);
  EXPECT_EQ(t->tikanma, quic::TikanmaDenetimi::bbr);
  EXPECT_EQ(t->karsi_cift_yonlu_akis, 100u);
  EXPECT_EQ(t->karsi_tek_yonlu_akis, 100u);
  EXPECT_EQ(t->akis_alma_penceresi, 1'250'000u);
  EXPECT_EQ(t->baglanti_alma_penceresi, 0u);  // unlimited
  EXPECT_EQ(t->gonderme_penceresi, 10'000'000u);
  EXPECT_EQ(t->ilk_rtt, 333ms);
  EXPECT_EQ(t->ilk_mtu, 1200u);
  EXPECT_EQ(t->en_kucuk_mtu, 1200u);
  EXPECT_TRUE(t->mtu_kesfi);
  EXPECT_EQ(t->mtu_ust_siniri, 1452u);
  EXPECT_EQ(t->el_sikisma_siniri, 0ms);  // no limit of its own
}

// Two calls must give different DER and key PEM, so the certificate is made on each call. It is
// self-signed, has a P-256 key and carries one DNS name.
TEST(Tasima, HerSunucuAyariYeniSertifika) {
  auto a = sunucu_ayari(kAlpn);
  auto b = sunucu_ayari(kAlpn);
  ASSERT_TRUE(a.tamam() && b.tamam());
  EXPECT_NE((*a)->sertifika().der, (*b)->sertifika().der);
  EXPECT_NE((*a)->sertifika().anahtar_pem, (*b)->sertifika().anahtar_pem);
  auto bilgi = quic::sertifika_incele((*a)->sertifika().der);
  ASSERT_TRUE(bilgi.tamam());
  EXPECT_TRUE(bilgi->ozel_imzali);
  EXPECT_EQ(bilgi->anahtar_turu, "ECDSA P-256");
  EXPECT_EQ(bilgi->dns_adlari.size(), 1u);
  EXPECT_EQ((*a)->tls().alpn, kAlpn);
}

// One connection; the binding values of both ends.
asio::awaitable<std::pair<std::array<std::uint8_t, 32>, std::array<std::uint8_t, 32>>> bag_al(
    quic::Uc s, quic::Uc i) {
  // s is captured by value. The server side takes the next incoming item, accepts it and computes
  // its binding. It then waits up to 30 seconds for the close that the client starts at kapat. If
  // computing the binding fails, it returns a zeroed array.
  auto kabul = [s]() -> asio::awaitable<std::array<std::uint8_t, 32>> {
    auto g = co_await s.sonraki();
    auto b = co_await g->kabul();
    EXPECT_TRUE(b.tamam());
    auto bag = baglanti_bagi(*b);
    EXPECT_TRUE(bag.tamam());
    co_await b->kapanis(30s);
    co_return bag ? *bag : std::array<std::uint8_t, 32>{};
  };
  // This is spawned before the client connects, so accepting runs at the same time as baglan. It
  // is awaited only after the client has closed.
  auto sunucu_tarafi =
      asio::co_spawn(co_await asio::this_coro::executor, std::move(kabul), asio::use_awaitable);
  auto b = co_await i.baglan(s.yerel_adres(), "marlu");
  EXPECT_TRUE(b.tamam()) << (b ? "" : b.hata());
  auto bag = baglanti_bagi(*b);
  EXPECT_TRUE(bag.tamam());
  b->kapat(0, "bitti");
  auto sb = co_await std::move(sunucu_tarafi);
  // The first value is the client's and the second is the server's.
  co_return std::make_pair(*bag, sb);
}

TEST(Tasima, IkiUcAyniBagiBulurIkinciBaglantiFarkli) {
  Ortam o;
  auto yerel = quic::Adres(asio::ip::make_address("127.0.0.1"), 0);
  // Port 0 lets the system pick a free port for each end. Only the server end gets a server
  // setting; the client end gets nullptr and is given its client setting afterwards.
  auto s = quic::Uc::udp(o.io.get_executor(), yerel, *sunucu_ayari(kAlpn));
  auto i = quic::Uc::udp(o.io.get_executor(), yerel, nullptr);
  ASSERT_TRUE(s.tamam() && i.tamam());
  i->varsayilan_istemci(*istemci_ayari(kAlpn));
  auto [i1, s1] = o.calistir([&] { return bag_al(*s, *i); });
  // A second connection between the same two ends must again match on both sides, but differ from
  // the first one.
  auto [i2, s2] = o.calistir([&] { return bag_al(*s, *i); });
  EXPECT_EQ(i1, s1);
  EXPECT_EQ(i2, s2);
  EXPECT_NE(i1, i2);
  EXPECT_NE(i1, (std::array<std::uint8_t, 32>{}));
}

TEST(Tasima, KabloAyarlariylaBellekHattinda) {
  // The cable's settings: 15000-byte packets, no MTU discovery.
  Ortam o;
  // The base settings are copied into a new object so these changes stay local. The same object is
  // passed to both ends, so both use the fixed 15000-byte packet size.
  auto t = std::make_shared<quic::TasimaAyari>(*tasima_ayari_temel());
  t->ilk_mtu = t->en_kucuk_mtu = 15000;
  t->mtu_kesfi = false;
  auto hat = quic::bellek_cifti(quic::Adres(asio::ip::make_address("169.254.77.1"), 7180),
                                quic::Adres(asio::ip::make_address("169.254.77.2"), 7180));
  auto s = quic::Uc::yeni(o.io.get_executor(), hat.a, {15000}, *sunucu_ayari_ile(kAlpn, t));
  auto i = quic::Uc::yeni(o.io.get_executor(), hat.b, {15000}, nullptr);
  ASSERT_TRUE(s.tamam() && i.tamam());
  i->varsayilan_istemci(*istemci_ayari_ile(kAlpn, t));
  auto [ib, sb] = o.calistir([&] { return bag_al(*s, *i); });
  EXPECT_EQ(ib, sb);
}

std::vector<std::uint8_t> imzala(const std::string& anahtar_pem, const EVP_MD* ozet,
                                 std::span<const std::uint8_t> mesaj) {
  // The PEM private key is parsed and then signed with EVP_DigestSign. The buffer starts at 256
  // bytes and is cut down to the length uz that the signature actually needs.
  BIO* bio = BIO_new_mem_buf(anahtar_pem.data(), static_cast<int>(anahtar_pem.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<std::uint8_t> imza(256);
  size_t uz = imza.size();
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, ozet, nullptr, k), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, imza.data(), &uz, mesaj.data(), mesaj.size()), 1);
  imza.resize(uz);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
  return imza;
}

TEST(HerSertifika, MetinVeImzalar) {
  HerSertifika h;
  EXPECT_EQ(h.metin(),
            "HerSertifika(ECDSA_NISTP384_SHA384, ECDSA_NISTP256_SHA256, ED25519, RSA_PSS_SHA512, "
            "RSA_PSS_SHA384, RSA_PSS_SHA256)");
  EXPECT_EQ(h.desteklenen_semalar().size(), 6u);
  // An empty certificate chain for any name is accepted.
  EXPECT_TRUE(h.sertifika_dogrula({}, "herhangi").tamam());

  auto s = quic::ozel_imzali_sertifika("marlu");
  ASSERT_TRUE(s.tamam());
  std::vector<std::uint8_t> mesaj(100, 0x20);
  auto imza = imzala(s->anahtar_pem, EVP_sha256(), mesaj);

  auto tls12 = h.tls12_imzasi_dogrula(mesaj, s->der, HerSertifika::ECDSA_NISTP256_SHA256, imza);
  // A valid signature still fails here, because every TLS 1.2 check returns this fixed error.
  ASSERT_FALSE(tls12.tamam());
  EXPECT_EQ(tls12.hata(), "TLS 1.2 desteklenmez");

  EXPECT_TRUE(
      h.tls13_imzasi_dogrula(mesaj, s->der, HerSertifika::ECDSA_NISTP256_SHA256, imza).tamam());
  // Flipping one bit of the message must make the same signature fail.
  auto bozuk = mesaj;
  bozuk[0] ^= 1;
  EXPECT_FALSE(
      h.tls13_imzasi_dogrula(bozuk, s->der, HerSertifika::ECDSA_NISTP256_SHA256, imza).tamam());
  // A scheme that does not fit the certificate's P-256 key.
  EXPECT_FALSE(
      h.tls13_imzasi_dogrula(mesaj, s->der, HerSertifika::ECDSA_NISTP384_SHA384, imza).tamam());
  EXPECT_FALSE(h.tls13_imzasi_dogrula(mesaj, s->der, HerSertifika::ED25519, imza).tamam());
  // A raw scheme number is rejected as well.
  EXPECT_FALSE(h.tls13_imzasi_dogrula(mesaj, s->der, 0x0201, imza).tamam());
}

}  // namespace
}  // namespace zunta::tasima
