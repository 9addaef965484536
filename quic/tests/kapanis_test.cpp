// Closing: application close with a reason, endpoint close, released handles,
// idle timeout and keep-alive through a link that drops everything.
#include <gtest/gtest.h>

#include "yardimci.hpp"

namespace quic::test {
namespace {

using namespace std::chrono_literals;

TEST(Kapanis, UygulamaKoduVeNedeniKarsiyaUlasir) {
  Ortam o;
  auto c = udp_cifti(o);
  auto sunucu = [c]() -> asio::awaitable<void> {
    auto b = co_await kabul_et(c.sunucu);
    b.kapat(0, "Mac'te bağlantı kesildi");
    auto n = b.kapanma_nedeni();
    EXPECT_TRUE(n.has_value());
    if (n) {
      EXPECT_FALSE(n->karsidan);
    }
  };
  auto s = o.arkada(std::move(sunucu));
  auto [neden, akis_hatasi] =
      o.calistir([c]() -> asio::awaitable<std::pair<KapanmaNedeni, std::string>> {
        auto b = co_await baglan(c);
        auto n = co_await b.kapanis();
        auto a = co_await b.cift_yonlu_ac();
        co_return std::make_pair(n, a ? std::string("açıldı") : a.hata());
      });
  bekle(s);
  EXPECT_EQ(neden.tur, KapanmaNedeni::Tur::uygulama);
  EXPECT_TRUE(neden.karsidan);
  EXPECT_EQ(neden.kod, 0u);
  EXPECT_EQ(neden.neden, "Mac'te bağlantı kesildi");
  EXPECT_EQ(neden.metin(), "karşı taraf kapattı (kod 0): Mac'te bağlantı kesildi");
  EXPECT_EQ(akis_hatasi, neden.metin());
}

TEST(Kapanis, UcKapanincaHerBaglantiAyniNedenleKapanir) {
  Ortam o;
  auto c = udp_cifti(o);
  auto ikinci = Uc::udp(o.io.get_executor(), yerel_adres(), nullptr);
  ASSERT_TRUE(ikinci.tamam());
  ikinci->varsayilan_istemci(istemci_ayari());
  auto sunucu = [c]() -> asio::awaitable<bool> {
    auto b1 = co_await kabul_et(c.sunucu);
    auto b2 = co_await kabul_et(c.sunucu);
    c.sunucu.kapat(0, "kablo koptu");
    // No more connections: the accept loop ends.
    auto g = co_await c.sunucu.sonraki();
    co_return !g.has_value();
  };
  auto s = o.arkada(std::move(sunucu));
  auto nedenler = o.calistir(
      [c, d = UcCifti{c.sunucu, *ikinci}]() -> asio::awaitable<std::vector<KapanmaNedeni>> {
        auto b1 = co_await baglan(c);
        auto b2 = co_await baglan(d);
        std::vector<KapanmaNedeni> n;
        n.push_back(co_await b1.kapanis());
        n.push_back(co_await b2.kapanis());
        co_return n;
      });
  EXPECT_TRUE(bekle(s));
  for (auto& n : nedenler) {
    EXPECT_EQ(n.tur, KapanmaNedeni::Tur::uygulama);
    EXPECT_TRUE(n.karsidan);
    EXPECT_EQ(n.kod, 0u);
    EXPECT_EQ(n.neden, "kablo koptu");
  }
  // A closed endpoint connects to nobody.
  auto r = o.calistir([c]() -> asio::awaitable<bool> {
    auto b = co_await c.sunucu.baglan(c.istemci.yerel_adres(), "marlu", istemci_ayari());
    co_return b.tamam();
  });
  EXPECT_FALSE(r);
}

TEST(Kapanis, SonTutamakBirakilincaKod0IleKapanir) {
  Ortam o;
  auto c = udp_cifti(o);
  auto sunucu = [c]() -> asio::awaitable<KapanmaNedeni> {
    auto b = co_await kabul_et(c.sunucu);
    co_return co_await b.kapanis();
  };
  auto s = o.arkada(std::move(sunucu));
  o.calistir([c]() -> asio::awaitable<void> {
    auto b = co_await baglan(c);
    auto a = co_await b.cift_yonlu_ac();
    b = Baglanti();  // the stream still holds the connection
    EXPECT_TRUE((co_await a->gonder.hepsini_yaz(bayt("son"))).tamam());
  });
  auto n = bekle(s);
  EXPECT_EQ(n.tur, KapanmaNedeni::Tur::uygulama);
  EXPECT_TRUE(n.karsidan);
  EXPECT_EQ(n.kod, 0u);
  EXPECT_EQ(n.neden, "");
}

TEST(Kapanis, KabulEdilmeyenGelenReddedilir) {
  // An incoming connection released without `kabul` is closed.
  Ortam o;
  auto c = udp_cifti(o);
  auto sunucu = [c]() -> asio::awaitable<void> {
    auto g = co_await c.sunucu.sonraki();
    EXPECT_TRUE(g.has_value());
  };
  auto s = o.arkada(std::move(sunucu));
  auto n = o.calistir([c]() -> asio::awaitable<std::optional<KapanmaNedeni>> {
    auto b = co_await c.istemci.baglan(c.sunucu.yerel_adres(), "marlu");
    if (!b) co_return KapanmaNedeni{KapanmaNedeni::Tur::tasima, true, 0, b.hata()};
    co_return co_await b->kapanis(30s);
  });
  bekle(s);
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(n->karsidan);
}

// Short timings for the idle checks; the link is the in-memory pair. Until
// the handshake completes the idle timeout is its only limit, so it leaves
// the handshake room on a busy machine.
constexpr auto BOSTA = 2s;
TasimaAyari kisa(std::chrono::milliseconds canli_tutma) {
  TasimaAyari t;
  t.bosta_kalma = BOSTA;
  t.canli_tutma = canli_tutma;
  t.ilk_rtt = 10ms;
  return t;
}

struct BosDurum {
  bool ara_suresince_acik = false;
  std::optional<KapanmaNedeni> istemci, sunucu;
};

// Connects over the in-memory pair, stays quiet for `sessiz`, then cuts the
// link if `kes`, and waits for both ends to give up (30 s at most: a hang).
BosDurum bosta_dene(TasimaAyari t, std::chrono::milliseconds sessiz, bool kes) {
  Ortam o;
  auto hat = bellek_cifti(Adres(asio::ip::make_address("169.254.77.1"), 7180),
                          Adres(asio::ip::make_address("169.254.77.2"), 7180));
  auto su = Uc::yeni(o.io.get_executor(), hat.a, {}, sunucu_ayari(t));
  auto is = Uc::yeni(o.io.get_executor(), hat.b, {}, nullptr);
  is->varsayilan_istemci(istemci_ayari(t));
  UcCifti c{*su, *is};
  auto sunucu = [c]() -> asio::awaitable<Baglanti> { co_return co_await kabul_et(c.sunucu); };
  auto s = o.arkada(std::move(sunucu));
  auto istemci = o.calistir([c]() -> asio::awaitable<Baglanti> { co_return co_await baglan(c); });
  auto sb = bekle(s);
  BosDurum d;
  d.ara_suresince_acik = o.calistir([istemci, sessiz]() -> asio::awaitable<bool> {
    auto n = co_await istemci.kapanis(sessiz);
    co_return !n.has_value();
  });
  if (kes) hat.kesik->store(true);
  auto bekle_kapanis = [](Baglanti b) -> asio::awaitable<std::optional<KapanmaNedeni>> {
    co_return co_await b.kapanis(30s);
  };
  d.istemci = o.calistir([&] { return bekle_kapanis(istemci); }, 60s);
  d.sunucu = o.calistir([&] { return bekle_kapanis(sb); }, 60s);
  return d;
}

TEST(Kapanis, SessizBaglantiBostaKalincaKapanir) {
  // No keep-alive, the link intact: silence alone closes both ends once the
  // idle timeout passes.
  auto d = bosta_dene(kisa(0ms), 0ms, false);
  ASSERT_TRUE(d.istemci && d.sunucu);
  EXPECT_EQ(d.istemci->tur, KapanmaNedeni::Tur::zaman_asimi);
  EXPECT_EQ(d.sunucu->tur, KapanmaNedeni::Tur::zaman_asimi);
}

TEST(Kapanis, CanliTutmaSessizBaglantiyiAcikTutar) {
  // Keep-alive every 100 ms holds the connection over a silence twice the
  // idle timeout; once the link drops everything, both ends time out.
  auto d = bosta_dene(kisa(100ms), 2 * BOSTA, true);
  EXPECT_TRUE(d.ara_suresince_acik);
  ASSERT_TRUE(d.istemci && d.sunucu);
  EXPECT_EQ(d.istemci->tur, KapanmaNedeni::Tur::zaman_asimi);
  EXPECT_EQ(d.sunucu->tur, KapanmaNedeni::Tur::zaman_asimi);
}

TEST(Kapanis, VarsayilanAyarlar) {
  TasimaAyari t;
  EXPECT_EQ(t.bosta_kalma, 15s);
  EXPECT_EQ(t.canli_tutma, 2s);
  EXPECT_EQ(t.tikanma, TikanmaDenetimi::bbr);
  EXPECT_EQ(t.karsi_cift_yonlu_akis, 100u);
  EXPECT_EQ(t.karsi_tek_yonlu_akis, 100u);
  EXPECT_EQ(t.akis_alma_penceresi, 1'250'000u);
  EXPECT_EQ(t.baglanti_alma_penceresi, 0u);
  EXPECT_EQ(t.gonderme_penceresi, 10'000'000u);
  EXPECT_EQ(t.ilk_rtt, 333ms);
  EXPECT_EQ(t.ilk_mtu, 1200u);
  EXPECT_EQ(t.en_kucuk_mtu, 1200u);
  EXPECT_TRUE(t.mtu_kesfi);
  EXPECT_EQ(t.mtu_ust_siniri, 1452u);
  EXPECT_EQ(t.el_sikisma_siniri, 0ms);
  EXPECT_TRUE(UdpAyari{}.mtu_kesfi);
}

}  // namespace
}  // namespace quic::test
