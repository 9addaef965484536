// Packets on the wire: path MTU discovery over loopback.
#include <gtest/gtest.h>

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
    co_await b->kapanis(5s);
  });
  EXPECT_EQ(bekle(alinan), boyut);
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
