// Frames over real loopback UDP sockets that lose and reorder datagrams:
// each endpoint sends through a wrapper that drops a seeded share of its
// datagrams and holds back another share, sending them only after a few
// later ones. A few thousand frames go out in one call each while the peer
// allows few open streams and the send window is small; every frame must
// arrive exactly once and intact. What this guards: a frame body released
// before its last retransmission, an opener or writer whose wake-up is lost,
// a frame left behind in a full window.
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <set>

#include "yardimci.hpp"

namespace quic::test {
namespace {

using namespace std::chrono_literals;

// A datagram socket on a real UDP socket that loses `kayip` and holds back
// `tutma` (shares of 1000) of what it sends, by a seeded generator. A held
// datagram leaves after the next `geri_kalma` sends, so it overtakes none
// but is overtaken by those.
class KayipliSoket final : public DatagramSoketi {
 public:
  KayipliSoket(std::shared_ptr<DatagramSoketi> ic, std::uint64_t tohum, unsigned kayip,
               unsigned tutma, unsigned geri_kalma)
      : ic_(std::move(ic)), zar_(tohum), kayip_(kayip), tutma_(tutma), geri_kalma_(geri_kalma) {}

  bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri) override {
    std::lock_guard k(m_);
    // Those held long enough leave first (a refusal loses them).
    for (auto& t : tutulanlar_) --t.kalan;
    while (!tutulanlar_.empty() && tutulanlar_.front().kalan == 0) {
      (void)ic_->gonder(tutulanlar_.front().hedef, tutulanlar_.front().veri);
      tutulanlar_.pop_front();
    }
    const unsigned z = zar_() % 1000;
    if (z < kayip_) {
      ++kaybedilen;
      return true;
    }
    if (z < kayip_ + tutma_) {
      ++tutulan;
      tutulanlar_.push_back({hedef, {veri.begin(), veri.end()}, geri_kalma_});
      return true;
    }
    return ic_->gonder(hedef, veri);
  }

  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) override {
    return ic_->al(tamponlar, bilgiler, std::move(uyandir));
  }
  Adres yerel_adres() const override { return ic_->yerel_adres(); }
  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return ic_->yazilabilirlik_bekcisi();
  }

  std::atomic<std::uint64_t> kaybedilen{0}, tutulan{0};

 private:
  struct Tutulan {
    Adres hedef;
    std::vector<std::uint8_t> veri;
    unsigned kalan;
  };
  std::shared_ptr<DatagramSoketi> ic_;
  std::mutex m_;
  std::mt19937_64 zar_;
  const unsigned kayip_, tutma_, geri_kalma_;
  std::deque<Tutulan> tutulanlar_;
};

// Frame i: a 5-byte header (its number, a marker) and a body whose size and
// bytes follow from i; every 97th frame is larger than the send window.
constexpr std::uint64_t kPencere = 60'000;
constexpr std::uint32_t kSayi = 2500;

std::vector<std::uint8_t> govde(std::uint32_t i) {
  std::mt19937 z(i);
  const std::size_t n = i % 97 == 50 ? 2 * kPencere + 123 : 100 + z() % 6000;
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(z());
  return v;
}

std::array<std::uint8_t, 5> baslik(std::uint32_t i) {
  return {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
          static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0xA5};
}

// What the client received, from its reader tasks.
struct Alinan {
  std::mutex m;
  std::set<std::uint32_t> kareler;
  std::vector<std::string> sorunlar;
  std::atomic<std::uint32_t> biten{0};
};

// Reads one frame stream to its end and checks the frame.
asio::awaitable<void> kare_oku(AlanAkis a, std::shared_ptr<Alinan> alinan) {
  auto v = co_await sonuna_kadar(a);
  std::string sorun;
  std::uint32_t n = 0;
  if (!v) {
    sorun = v.hata();
  } else if (v->size() < 5 || (*v)[4] != 0xA5) {
    sorun = "başlık bozuk";
  } else {
    n = std::uint32_t{(*v)[0]} << 24 | std::uint32_t{(*v)[1]} << 16 | std::uint32_t{(*v)[2]} << 8 |
        (*v)[3];
    const auto beklenen = n < kSayi ? govde(n) : std::vector<std::uint8_t>();
    if (n >= kSayi || v->size() != beklenen.size() + 5 ||
        !std::equal(beklenen.begin(), beklenen.end(), v->begin() + 5)) {
      sorun = "kare " + std::to_string(n) + " bozuk";
    }
  }
  {
    std::lock_guard k(alinan->m);
    if (!sorun.empty()) {
      alinan->sorunlar.push_back(sorun);
    } else if (!alinan->kareler.insert(n).second) {
      alinan->sorunlar.push_back("kare " + std::to_string(n) + " iki kez");
    }
  }
  ++alinan->biten;
}

TEST(Kayip, KayipVeSiraBozulmasindaHerKareBirKezTamGelir) {
  constexpr int kGonderen = 12;  // frames in flight at once, as a session has
  Ortam o;
  TasimaAyari t;
  t.karsi_tek_yonlu_akis = 4;
  t.gonderme_penceresi = kPencere;
  t.ilk_rtt = 20ms;
  t.mtu_kesfi = false;

  const auto soket = [&](std::uint64_t tohum) {
    auto u = udp_soketi(o.io.get_executor(), yerel_adres(), UdpAyari{.mtu_kesfi = false});
    EXPECT_TRUE(u) << (u ? "" : u.hata());
    return std::make_shared<KayipliSoket>(*u, tohum, 30, 50, 3);
  };
  auto sunucu_soketi = soket(1234);
  auto istemci_soketi = soket(5678);
  auto s = Uc::yeni(o.io.get_executor(), sunucu_soketi, {}, sunucu_ayari(t));
  ASSERT_TRUE(s) << s.hata();
  auto i = Uc::yeni(o.io.get_executor(), istemci_soketi, {}, nullptr);
  ASSERT_TRUE(i) << i.hata();
  i->varsayilan_istemci(istemci_ayari(t));
  UcCifti c{*s, *i};

  auto hatalar = std::make_shared<std::atomic<int>>(0);
  auto en_cok = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto gonderim = o.arkada([c, hatalar, en_cok]() -> asio::awaitable<void> {
    auto b = co_await kabul_et(c.sunucu);
    auto ex = co_await asio::this_coro::executor;
    auto siradaki = std::make_shared<std::atomic<std::uint32_t>>(0);
    for (int g = 0; g < kGonderen; ++g) {
      auto gonderen = [b, siradaki, hatalar]() -> asio::awaitable<void> {
        for (std::uint32_t n = (*siradaki)++; n < kSayi; n = (*siradaki)++) {
          const auto bas = baslik(n);
          auto r = co_await b.tek_yonlu_gonder(bas, govde(n));
          if (!r) {
            ++*hatalar;
            co_return;
          }
        }
      };
      asio::co_spawn(ex, std::move(gonderen), asio::detached);
    }
    co_await b.kapanis(120s);
    *en_cok = b.istatistik().en_cok_tamponlanan;
  });

  auto alinan = std::make_shared<Alinan>();
  o.calistir(
      [c, alinan]() -> asio::awaitable<void> {
        auto b = co_await baglan(c);
        auto ex = co_await asio::this_coro::executor;
        std::uint32_t kabul = 0;
        for (; kabul < kSayi; ++kabul) {
          auto a = co_await b.tek_yonlu_kabul();
          if (!a) break;
          asio::co_spawn(ex, kare_oku(std::move(*a), alinan), asio::detached);
        }
        // Every stream accepted: wait until each is read to its end.
        for (int d = 0; d < 60'000 && alinan->biten.load() < kabul; ++d) {
          asio::steady_timer z(ex, 2ms);
          co_await z.async_wait(asio::use_awaitable);
        }
        b.kapat(0, "bitti");
      },
      std::chrono::seconds(150));
  bekle(gonderim, std::chrono::seconds(150));

  std::lock_guard k(alinan->m);
  EXPECT_TRUE(alinan->sorunlar.empty())
      << alinan->sorunlar.size()
      << " sorun, ilki: " << (alinan->sorunlar.empty() ? "" : alinan->sorunlar[0]);
  EXPECT_EQ(alinan->kareler.size(), kSayi);
  EXPECT_EQ(hatalar->load(), 0);
  EXPECT_LE(en_cok->load(), kPencere);
  // The wrappers did lose and reorder datagrams, in both directions.
  EXPECT_GT(sunucu_soketi->kaybedilen.load(), 0u);
  EXPECT_GT(sunucu_soketi->tutulan.load(), 0u);
  EXPECT_GT(istemci_soketi->kaybedilen.load(), 0u);
  std::cout << "kayıp " << sunucu_soketi->kaybedilen << "+" << istemci_soketi->kaybedilen
            << ", geri tutulan " << sunucu_soketi->tutulan << "+" << istemci_soketi->tutulan
            << ", en çok tamponlanan " << en_cok->load() << "\n";
}

}  // namespace
}  // namespace quic::test
