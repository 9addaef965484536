// Streams: echo, end of stream, stream limits replenished, flow control with
// a slow reader, reset and stop; whole frames in one call at a small stream
// limit, and openers waiting in line when the connection closes.
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <mutex>
#include <set>

#include "yardimci.hpp"

namespace quic::test {
namespace {

using namespace std::chrono_literals;

std::uint8_t desen(std::uint64_t i) {
  return static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

std::uint64_t fnv(std::uint64_t h, std::span<const std::uint8_t> v) {
  for (auto b : v) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(Akis, CiftYonluYankiVeAkisSonu) {
  Ortam o;
  auto c = udp_cifti(o);
  auto sunucu = [c]() -> asio::awaitable<void> {
    auto b = co_await kabul_et(c.sunucu);
    auto a = co_await b.cift_yonlu_kabul();
    EXPECT_TRUE(a.tamam());
    auto gelen = co_await sonuna_kadar(a->al);
    EXPECT_TRUE(gelen.tamam());
    std::reverse(gelen->begin(), gelen->end());
    EXPECT_TRUE((co_await a->gonder.hepsini_yaz(*gelen)).tamam());
    EXPECT_TRUE((co_await a->gonder.bitir()).tamam());
    // A second finish is an error, and so is writing after it.
    EXPECT_FALSE((co_await a->gonder.bitir()).tamam());
    EXPECT_FALSE((co_await a->gonder.hepsini_yaz(bayt("x"))).tamam());
    co_await b.kapanis(30s);
  };
  auto s = o.arkada(std::move(sunucu));
  auto sonuc = o.calistir([c]() -> asio::awaitable<std::string> {
    auto b = co_await baglan(c);
    auto a = co_await b.cift_yonlu_ac();
    EXPECT_TRUE(a.tamam());
    EXPECT_TRUE((co_await a->gonder.hepsini_yaz(bayt("merhaba"))).tamam());
    EXPECT_TRUE((co_await a->gonder.bitir()).tamam());
    std::array<std::uint8_t, 7> t;
    EXPECT_TRUE((co_await a->al.tam_oku(t)).tamam());
    // At the end: read-some reports the end, read-exact fails.
    auto son = co_await a->al.oku(t);
    EXPECT_TRUE(son.tamam());
    EXPECT_FALSE(son->has_value());
    auto fazla = co_await a->al.tam_oku(std::span(t).first(1));
    EXPECT_FALSE(fazla.tamam());
    b.kapat(0, "bitti");
    co_return std::string(t.begin(), t.end());
  });
  bekle(s);
  EXPECT_EQ(sonuc, "abahrem");
}

TEST(Akis, YuzlerceCiftYonluAkisSirayla) {
  // 250 client streams one after another: the server's limit of 100 open
  // streams is extended as they close.
  Ortam o;
  auto c = udp_cifti(o);
  constexpr int kSayi = 250;
  auto sunucu = [c]() -> asio::awaitable<int> {
    auto b = co_await kabul_et(c.sunucu);
    int n = 0;
    for (; n < kSayi; ++n) {
      auto a = co_await b.cift_yonlu_kabul();
      if (!a) break;
      auto v = co_await sonuna_kadar(a->al);
      if (!v || v->size() != 100) break;
      if (!(co_await a->gonder.hepsini_yaz(bayt("ok"))) || !(co_await a->gonder.bitir())) break;
    }
    co_await b.kapanis(10s);
    co_return n;
  };
  auto s = o.arkada(std::move(sunucu));
  int tamam = o.calistir([c]() -> asio::awaitable<int> {
    auto b = co_await baglan(c);
    std::vector<std::uint8_t> yuk(100, 0x5a);
    int n = 0;
    for (; n < kSayi; ++n) {
      auto a = co_await b.cift_yonlu_ac();
      if (!a) break;
      if (!(co_await a->gonder.hepsini_yaz(yuk)) || !(co_await a->gonder.bitir())) break;
      auto v = co_await sonuna_kadar(a->al);
      if (!v || *v != bayt("ok")) break;
    }
    b.kapat(0, "bitti");
    co_return n;
  });
  EXPECT_EQ(tamam, kSayi);
  EXPECT_EQ(bekle(s), kSayi);
}

TEST(Akis, YuzlerceTekYonluSunucuAkisi) {
  // 250 server-opened unidirectional streams: opening waits at the client's
  // limit of 100 until the client's reads let closed streams go.
  Ortam o;
  auto c = udp_cifti(o);
  constexpr int kSayi = 250;
  auto sunucu = [c]() -> asio::awaitable<int> {
    auto b = co_await kabul_et(c.sunucu);
    int n = 0;
    for (; n < kSayi; ++n) {
      auto a = co_await b.tek_yonlu_ac();
      if (!a) break;
      std::array<std::uint8_t, 4> no{static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n), 0, 0};
      if (!(co_await a->hepsini_yaz(no)) || !(co_await a->bitir())) break;
    }
    co_await b.kapanis(10s);
    co_return n;
  };
  auto s = o.arkada(std::move(sunucu));
  int alinan = o.calistir([c]() -> asio::awaitable<int> {
    auto b = co_await baglan(c);
    int n = 0;
    for (; n < kSayi; ++n) {
      auto a = co_await b.tek_yonlu_kabul();
      if (!a) break;
      auto v = co_await sonuna_kadar(*a);
      if (!v || v->size() != 4 || ((*v)[0] << 8 | (*v)[1]) != n) break;
    }
    b.kapat(0, "bitti");
    co_return n;
  });
  EXPECT_EQ(alinan, kSayi);
  EXPECT_EQ(bekle(s), kSayi);
}

TEST(Akis, YavasOkuyucuyaElliMegabayt) {
  // The send window (1 MB here, below the 1.25 MB stream window) bounds what
  // the sender buffers unacknowledged; the data arrives intact.
  constexpr std::uint64_t kBoyut = 50ull << 20;
  constexpr std::uint64_t kPencere = 1 << 20;
  Ortam o;
  TasimaAyari t;
  t.gonderme_penceresi = kPencere;
  auto c = udp_cifti(o, t);
  auto sunucu = [c]() -> asio::awaitable<std::pair<std::uint64_t, std::uint64_t>> {
    auto b = co_await kabul_et(c.sunucu);
    auto a = co_await b.tek_yonlu_kabul();
    EXPECT_TRUE(a.tamam());
    std::vector<std::uint8_t> t(64 * 1024);
    std::uint64_t toplam = 0, ozet = 14695981039346656037ull, sonraki_mola = 0;
    asio::steady_timer zt(co_await asio::this_coro::executor);
    for (;;) {
      auto n = co_await a->oku(t);
      if (!n || !*n) break;
      ozet = fnv(ozet, std::span(t).first(**n));
      toplam += **n;
      if (toplam >= sonraki_mola) {  // a slow reader
        sonraki_mola += 4 << 20;
        zt.expires_after(5ms);
        co_await zt.async_wait(asio::use_awaitable);
      }
    }
    b.kapat(0, "bitti");
    co_return std::make_pair(toplam, ozet);
  };
  auto s = o.arkada(std::move(sunucu));
  auto [ozet, en_cok] = o.calistir(
      [c]() -> asio::awaitable<std::pair<std::uint64_t, std::uint64_t>> {
        auto b = co_await baglan(c);
        auto a = co_await b.tek_yonlu_ac();
        EXPECT_TRUE(a.tamam());
        std::vector<std::uint8_t> parca(256 * 1024);
        std::uint64_t ozet = 14695981039346656037ull;
        for (std::uint64_t i = 0; i < kBoyut; i += parca.size()) {
          for (std::size_t k = 0; k < parca.size(); ++k) parca[k] = desen(i + k);
          ozet = fnv(ozet, parca);
          if (!(co_await a->hepsini_yaz(parca))) break;
        }
        EXPECT_TRUE((co_await a->bitir()).tamam());
        // Wait for the reader to take everything before closing.
        co_await b.kapanis(30s);
        co_return std::make_pair(ozet, b.istatistik().en_cok_tamponlanan);
      },
      100s);  // only a hang: 50 MB take long under a sanitizer on a busy machine
  auto [toplam, alinan_ozet] = bekle(s, 100s);
  EXPECT_EQ(toplam, kBoyut);
  EXPECT_EQ(alinan_ozet, ozet);
  EXPECT_GT(en_cok, 0u);
  EXPECT_LE(en_cok, kPencere);
}

TEST(Akis, SifirlamaVeDurdurma) {
  Ortam o;
  auto c = udp_cifti(o);
  auto sunucu = [c]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> hatalar;
    auto b = co_await kabul_et(c.sunucu);
    // First stream: the client resets it after some bytes.
    auto a = co_await b.cift_yonlu_kabul();
    auto v = co_await sonuna_kadar(a->al);
    hatalar.push_back(v ? "yok" : v.hata());
    // Second stream: we drop the receive half unread (STOP_SENDING).
    auto a2 = co_await b.cift_yonlu_kabul();
    std::array<std::uint8_t, 1> bir;
    EXPECT_TRUE((co_await a2->al.tam_oku(bir)).tamam());
    a2->al = AlanAkis();
    co_await b.kapanis(10s);
    co_return hatalar;
  };
  auto s = o.arkada(std::move(sunucu));
  auto yazma_hatasi = o.calistir([c]() -> asio::awaitable<std::string> {
    auto b = co_await baglan(c);
    auto a = co_await b.cift_yonlu_ac();
    EXPECT_TRUE((co_await a->gonder.hepsini_yaz(bayt("yarim"))).tamam());
    a->gonder.sifirla(7);
    auto a2 = co_await b.cift_yonlu_ac();
    std::vector<std::uint8_t> parca(64 * 1024, 1);
    std::string hata = "yok";
    for (int i = 0; i < 200; ++i) {  // at most 12.5 MB: the stop arrives long before
      auto r = co_await a2->gonder.hepsini_yaz(parca);
      if (!r) {
        hata = r.hata();
        break;
      }
    }
    b.kapat(0, "bitti");
    co_return hata;
  });
  auto hatalar = bekle(s);
  ASSERT_EQ(hatalar.size(), 1u);
  EXPECT_NE(hatalar[0].find("sıfırlandı (kod 7)"), std::string::npos) << hatalar[0];
  EXPECT_NE(yazma_hatasi.find("durdurdu (kod 0)"), std::string::npos) << yazma_hatasi;
}

TEST(Akis, TekYonluGonderKucukSinirdaButunKareler) {
  // 40 frames sent at once, each in one call (header + body + end), while
  // the client allows 2 open streams and the send window is smaller than a
  // few frames: every frame arrives whole and exactly once, and what the
  // connection buffers never exceeds the window. Two frames are larger than
  // the whole window: they go piece by piece.
  Ortam o;
  TasimaAyari t;
  t.karsi_tek_yonlu_akis = 2;
  t.gonderme_penceresi = 100'000;
  auto c = udp_cifti(o, t);
  constexpr int kSayi = 40;
  auto govde = [](int i) {
    const std::size_t n = i == 7 || i == 23 ? 250'000 : 30'000 + static_cast<std::size_t>(i) * 997;
    std::vector<std::uint8_t> v(n);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = desen(k + static_cast<std::size_t>(i));
    return v;
  };
  auto gonderilen = std::make_shared<std::atomic<int>>(0);
  auto en_cok = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto sunucu = [c, gonderilen, govde, en_cok]() -> asio::awaitable<void> {
    auto b = co_await kabul_et(c.sunucu);
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < kSayi; ++i) {
      auto tek = [b, i, gonderilen, govde]() -> asio::awaitable<void> {
        const std::array<std::uint8_t, 2> bas{static_cast<std::uint8_t>(i), 0xA5};
        auto r = co_await b.tek_yonlu_gonder(bas, govde(i));
        EXPECT_TRUE(r.tamam()) << (r ? "" : r.hata());
        if (r) ++*gonderilen;
      };
      asio::co_spawn(ex, std::move(tek), asio::detached);
    }
    co_await b.kapanis(20s);
    *en_cok = b.istatistik().en_cok_tamponlanan;
  };
  auto s = o.arkada(std::move(sunucu));
  auto alinanlar = o.calistir([c, govde]() -> asio::awaitable<std::set<int>> {
    auto b = co_await baglan(c);
    std::set<int> alinan;
    for (int n = 0; n < kSayi; ++n) {
      auto a = co_await b.tek_yonlu_kabul();
      if (!a) break;
      auto v = co_await sonuna_kadar(*a);
      if (!v || v->size() < 2 || (*v)[1] != 0xA5) break;
      const int i = (*v)[0];
      const auto beklenen = govde(i);
      if (v->size() != beklenen.size() + 2 ||
          !std::equal(beklenen.begin(), beklenen.end(), v->begin() + 2)) {
        ADD_FAILURE() << "kare " << i << " bozuk geldi";
        break;
      }
      EXPECT_TRUE(alinan.insert(i).second) << "kare " << i << " iki kez geldi";
    }
    b.kapat(0, "bitti");
    co_return alinan;
  });
  bekle(s);
  EXPECT_EQ(alinanlar.size(), static_cast<std::size_t>(kSayi));
  EXPECT_EQ(gonderilen->load(), kSayi);
  EXPECT_GT(en_cok->load(), 0u);
  EXPECT_LE(en_cok->load(), t.gonderme_penceresi);
}

TEST(Akis, KapanisSiradakiAcicilarinHepsiniBitirir) {
  // The client allows one open stream and never reads it: the first opener
  // gets it, the other nine wait in line. When the client closes, every
  // waiting opener ends with an error; none is left waiting.
  Ortam o;
  TasimaAyari t;
  t.karsi_tek_yonlu_akis = 1;
  auto c = udp_cifti(o, t);
  constexpr int kSayi = 10;
  auto sunucu = [c]() -> asio::awaitable<std::pair<int, int>> {
    auto b = co_await kabul_et(c.sunucu);
    auto ex = co_await asio::this_coro::executor;
    auto acilan = std::make_shared<std::atomic<int>>(0);
    auto hata = std::make_shared<std::atomic<int>>(0);
    auto biten = std::make_shared<std::atomic<int>>(0);
    auto tut = std::make_shared<std::mutex>();
    auto tutulanlar = std::make_shared<std::vector<GonderenAkis>>();
    for (int i = 0; i < kSayi; ++i) {
      auto ac = [b, acilan, hata, biten, tut, tutulanlar]() -> asio::awaitable<void> {
        auto a = co_await b.tek_yonlu_ac();
        if (a) {
          ++*acilan;
          // A byte, so that the client learns of the stream.
          const std::array<std::uint8_t, 1> bir{1};
          (void)co_await a->hepsini_yaz(bir);
          std::lock_guard k(*tut);
          tutulanlar->push_back(std::move(*a));
        } else {
          ++*hata;
        }
        ++*biten;
      };
      asio::co_spawn(ex, std::move(ac), asio::detached);
    }
    // Waits for the close, then for every opener to finish.
    co_await b.kapanis(20s);
    for (int i = 0; i < 2000 && biten->load() < kSayi; ++i) {
      asio::steady_timer z(ex, 5ms);
      co_await z.async_wait(asio::use_awaitable);
    }
    {
      std::lock_guard k(*tut);
      tutulanlar->clear();
    }
    co_return std::pair(acilan->load(), hata->load());
  };
  auto s = o.arkada(std::move(sunucu));
  o.calistir([c]() -> asio::awaitable<void> {
    auto b = co_await baglan(c);
    auto a = co_await b.tek_yonlu_kabul();
    EXPECT_TRUE(a.tamam());
    // Let the other openers queue up behind the one stream.
    asio::steady_timer z(co_await asio::this_coro::executor, 50ms);
    co_await z.async_wait(asio::use_awaitable);
    b.kapat(0, "bitti");
    co_await b.kapanis(30s);
  });
  auto [acilan, hata] = bekle(s);
  EXPECT_EQ(acilan, 1);
  EXPECT_EQ(hata, kSayi - 1);
}

}  // namespace
}  // namespace quic::test
