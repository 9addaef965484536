// The encoder pipeline and its ordered frame source, against a scripted
// capture and encoder; the reorder buffer on its own; parking the display.
#include "zunta-mac/arka.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bekle.hpp"
#include "sahte_goruntu.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using arka::AkisPayi;
using arka::MacKaynagi;
using arka::Sirali;
using katman::Ozellik;
using zunta::mesaj::Codec;
using zunta::mesaj::KodluKare;

using zunta::test::bekle_ki;

TEST(AkisPayi, Tablo) {
  struct Durum {
    std::uint32_t akis, hz, kbit;
    AkisPayi beklenen;
  };
  const Durum durumlar[] = {
      {0, 60, 10000, {1, 60, 10000}}, {1, 60, 10000, {1, 60, 10000}}, {4, 60, 10000, {4, 15, 2500}},
      {2, 1, 5000, {2, 1, 2500}},     {3, 60, 10000, {3, 20, 3333}},  {3, 60, 10001, {3, 20, 3333}},
      {8, 120, 8000, {8, 15, 1000}},  {200, 60, 8000, {8, 7, 1000}},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(arka::akis_payi(d.akis, d.hz, d.kbit), d.beklenen) << d.akis << " " << d.hz;
  }
}

// ---- The reorder buffer ---------------------------------------------------------------

// At the pipeline's own waits (30 ms for a missing frame, 5 ms slices).
struct SiralayiciTest : testing::Test {
  std::pair<zunta::kanal::Gonderen<Sirali>, zunta::kanal::Alici<Sirali>> kanal =
      zunta::kanal::sinirsiz<Sirali>();
  std::vector<std::uint32_t> anahtar_istenen;  // streams told to make a key frame
  arka::Siralayici siralayici{kanal.second, arka::BoruSureleri{},
                              [this](std::uint32_t akis) { anahtar_istenen.push_back(akis); }};

  void ver(std::uint64_t s, std::uint64_t zaman, std::uint8_t akis = 0) {
    KodluKare k;
    k.zaman_us = zaman;
    k.akis_no = akis;
    ASSERT_EQ(kanal.first.dene_gonder(Sirali(s, std::move(k))), zunta::kanal::Gonderim::Gitti);
  }
  // The times of what comes out until nothing is ready within `bekle`.
  std::vector<std::uint64_t> hepsi(std::chrono::milliseconds bekle = 60ms) {
    std::vector<std::uint64_t> v;
    while (auto k = siralayici.sonraki(bekle)) v.push_back(k->zaman_us);
    return v;
  }
};

TEST_F(SiralayiciTest, EksikKareBeklenirSonraAtlanir) {
  ver(0, 100);
  ver(2, 300);
  const auto bas = std::chrono::steady_clock::now();
  auto k = siralayici.sonraki(1s);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->zaman_us, 100u);
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 30ms);
  // 1 never comes: 2 is delivered once it has waited more than 30 ms.
  k = siralayici.sonraki(1s);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->zaman_us, 300u);
  EXPECT_GT(std::chrono::steady_clock::now() - bas, 30ms);
  EXPECT_EQ(siralayici.sonraki_sira(), 3u);
  // A late 1 of the same stream, which has delivered 2 already, is dropped,
  // and that stream is asked for a key frame.
  EXPECT_TRUE(anahtar_istenen.empty());
  ver(1, 200);
  EXPECT_FALSE(siralayici.sonraki(60ms));
  EXPECT_EQ(anahtar_istenen, std::vector<std::uint32_t>{0});
}

TEST_F(SiralayiciTest, GecKalanKendiKaresiDigerAkisIlerlediktenSonraDaVerilir) {
  // Two streams take turns: 0 and 2 are stream 0's, 1 is stream 1's. Stream
  // 1's encoder thread sends a late frame (1a) under 1, and its own frame
  // for 1 (1b) only after stream 0's 2 has gone out.
  ver(0, 100, 0);
  ver(1, 110, 1);  // 1a
  EXPECT_EQ(hepsi(), (std::vector<std::uint64_t>{100, 110}));
  ver(2, 200, 0);
  EXPECT_EQ(hepsi(), std::vector<std::uint64_t>{200});
  ver(1, 111, 1);  // 1b: stream 1 has delivered nothing after 1
  EXPECT_EQ(hepsi(), std::vector<std::uint64_t>{111});
  EXPECT_TRUE(anahtar_istenen.empty());
  EXPECT_EQ(siralayici.sonraki_sira(), 3u);
  // The order goes on as before.
  ver(3, 300, 1);
  ver(4, 400, 0);
  EXPECT_EQ(hepsi(), (std::vector<std::uint64_t>{300, 400}));
  EXPECT_TRUE(anahtar_istenen.empty());
}

TEST_F(SiralayiciTest, AtlananKareAkisiIlerlemediyseGecGelinceVerilir) {
  // Stream 1's frame 1 is given up after 30 ms; stream 0's 2 goes out.
  ver(0, 100, 0);
  ver(2, 300, 0);
  EXPECT_EQ(hepsi(), (std::vector<std::uint64_t>{100, 300}));
  // Stream 1 has delivered nothing since: its 1 still goes out when it comes.
  ver(1, 200, 1);
  ver(3, 400, 1);
  ver(4, 500, 0);
  EXPECT_EQ(hepsi(), (std::vector<std::uint64_t>{200, 400, 500}));
  EXPECT_TRUE(anahtar_istenen.empty());
  // A frame of stream 1 behind the 3 it delivered cannot be used any more:
  // dropped, and stream 1 (only) is asked for a key frame.
  ver(2, 301, 1);
  ver(5, 600, 1);
  EXPECT_EQ(hepsi(), std::vector<std::uint64_t>{600});
  EXPECT_EQ(anahtar_istenen, std::vector<std::uint32_t>{1});
}

TEST_F(SiralayiciTest, AyniSiradakiKarelerGelisSirasiylaVerilir) {
  // A late frame and the frame of its number share the number: neither may
  // be lost, or the decoder misses a reference.
  ver(1, 10);
  ver(1, 11);
  ver(0, 5);
  for (std::uint64_t beklenen : {5u, 10u, 11u}) {
    auto k = siralayici.sonraki(1s);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->zaman_us, beklenen);
  }
  // The second frame of a number already delivered still goes out, next.
  ver(1, 12);
  ver(2, 20);
  for (std::uint64_t beklenen : {12u, 20u}) {
    auto k = siralayici.sonraki(1s);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->zaman_us, beklenen);
  }
  EXPECT_FALSE(siralayici.sonraki(0ms));
}

TEST_F(SiralayiciTest, KapaninceSureDolarBosDoner) {
  { auto birak = std::move(kanal.first); }
  const auto bas = std::chrono::steady_clock::now();
  EXPECT_FALSE(siralayici.sonraki(40ms));
  EXPECT_GE(std::chrono::steady_clock::now() - bas, 40ms);
}

// ---- The pipeline -------------------------------------------------------------------

struct BoruTest : testing::Test {
  std::shared_ptr<sahte::SahteYakalama> yakalama = std::make_shared<sahte::SahteYakalama>();
  std::shared_ptr<sahte::SahteKodlama> motor = std::make_shared<sahte::SahteKodlama>();
  katman::Katman katman{nullptr,  nullptr, nullptr, std::make_shared<benzetim::SahteSaat>(),
                        yakalama, motor};
  std::shared_ptr<katman::YakalamaCiktisi> cikti;
  std::uint64_t verilen = 0;

  void SetUp() override { motor->otomatik = true; }

  ortak::Sonuc<std::unique_ptr<MacKaynagi>> kur(std::uint32_t akis, std::uint32_t hz = 60,
                                                std::uint32_t kbit = 10000,
                                                const arka::BoruSureleri& sureler = {}) {
    auto y = yakalama::Yakalayici::yeni(katman, 1, 640, 480, hz);
    EXPECT_TRUE(y);
    cikti = yakalama->akis->cikti;
    return MacKaynagi::kur(katman, std::move(*y), Codec::H264, 640, 480, hz, akis, kbit, sureler);
  }

  // Without `otomatik`: waits until encoder `i` has had `n` frames submitted.
  bool gonderildi(std::size_t i, std::size_t n) {
    return bekle_ki([&] { return motor->oturumlar[i]->kodlamalar_kopya().size() >= n; });
  }
  // Encoder `i` puts out its frame for submission `j`, as the encoder's own
  // thread would; the frame's capture time.
  std::uint64_t cevapla(std::size_t i, std::size_t j) {
    const auto kodlamalar = motor->oturumlar[i]->kodlamalar_kopya();
    EXPECT_LT(j, kodlamalar.size());
    if (j >= kodlamalar.size()) return 0;
    const auto& c = kodlamalar[j];
    const std::uint8_t veri[5] = {0, 0, 0, 1, static_cast<std::uint8_t>(c.anahtar ? 0x65 : 0x41)};
    const katman::OrnekEki ek{!c.anahtar};
    katman::KodluOrnek ornek;
    ornek.veri = std::span<const std::uint8_t>(veri);
    ornek.ekler = std::span<const katman::OrnekEki>(&ek, 1);
    motor->oturumlar[i]->cikti->kodlandi(c.kaynak, 0, &ornek);
    return c.kaynak;
  }

  // One captured frame, as the platform's capture thread would deliver it.
  void kare_ver() {
    cikti->ornek(katman::OrnekTuru::Ekran, std::make_shared<katman::PikselTamponu>(16, 16));
    ++verilen;
  }

  // Delivers frames until one comes out of the source.
  KodluKare bir_kare(MacKaynagi& k) {
    // Another frame only if this one was lost: it may take a while to come
    // out on a busy machine.
    for (int i = 0; i < 15; ++i) {
      kare_ver();
      auto r = k.sonraki(2s, false);
      EXPECT_TRUE(r) << r.hata();
      if (r && *r) return std::move(**r);
    }
    ADD_FAILURE() << "kare çıkmadı";
    return {};
  }
};

TEST_F(BoruTest, AkislarPaylariniAlirSiraylaVerir) {
  auto k = kur(3, 60, 10000);
  ASSERT_TRUE(k) << k.hata();
  ASSERT_EQ(motor->oturumlar.size(), 3u);
  EXPECT_EQ((*k)->akis_sayisi(), 3u);
  for (const auto& o : motor->oturumlar) {
    const auto oz = o->ozellikler_kopya();
    EXPECT_NE(std::find(oz.begin(), oz.end(), sahte::OzellikCagrisi{Ozellik::BeklenenKareHizi, 20}),
              oz.end());
    EXPECT_EQ(oz.back(), (sahte::OzellikCagrisi{Ozellik::OrtalamaBitHizi, 3'333'000}));
    EXPECT_EQ(o->tanim.genislik, 640u);
  }
  std::uint64_t onceki = 0;
  for (int i = 0; i < 9; ++i) {
    const auto kk = bir_kare(**k);
    EXPECT_GT(kk.zaman_us, onceki);
    onceki = kk.zaman_us;
    EXPECT_EQ(kk.akis_no, i % 3);
    // Each stream's first frame is a key frame, the rest are not.
    EXPECT_EQ(kk.anahtar, i < 3) << i;
  }
}

TEST_F(BoruTest, GecKalanKareninArdindanKendiKaresiDeVerilir) {
  // Two streams at the reorder buffer's own waits. Stream 1's output for
  // frame 1 comes late, with its frame 3; its own output for 3 follows only
  // after stream 0's 4 has gone out. Nothing of stream 1 may be lost.
  motor->otomatik = false;
  arka::BoruSureleri sureler;
  // Long enough for this test's steps between stream 1's two outputs, which
  // its thread waits for; the reorder buffer keeps its 30 ms and 5 ms.
  sureler.cikti_bekleme = 300ms;
  auto k = kur(2, 60, 10000, sureler);
  ASSERT_TRUE(k) << k.hata();
  ASSERT_EQ(motor->oturumlar.size(), 2u);
  (void)(*k)->sonraki(0ms, false);  // frames go to the encoders at once from here
  const auto al = [&] {
    auto r = (*k)->sonraki(1s, false);
    EXPECT_TRUE(r) << r.hata();
    return r && *r ? std::optional<KodluKare>(std::move(**r)) : std::nullopt;
  };

  kare_ver();  // 0: stream 0
  ASSERT_TRUE(gonderildi(0, 1));
  const auto z0 = cevapla(0, 0);
  auto r = al();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->zaman_us, z0);

  kare_ver();  // 1: stream 1, whose output does not come in time
  ASSERT_TRUE(gonderildi(1, 1));
  kare_ver();  // 2: stream 0
  ASSERT_TRUE(gonderildi(0, 2));
  const auto z2 = cevapla(0, 1);
  r = al();  // 1 is given up after 30 ms
  ASSERT_TRUE(r);
  EXPECT_EQ(r->zaman_us, z2);

  kare_ver();  // 3: stream 1, taken once its thread stopped waiting for 1
  ASSERT_TRUE(gonderildi(1, 2));
  const auto z1 = cevapla(1, 0);  // late: it goes out under 3
  r = al();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->zaman_us, z1);
  EXPECT_EQ(r->akis_no, 1);

  kare_ver();  // 4: stream 0, out before stream 1's own frame for 3
  ASSERT_TRUE(gonderildi(0, 3));
  const auto z4 = cevapla(0, 2);
  r = al();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->zaman_us, z4);

  const auto z3 = cevapla(1, 1);
  r = al();
  ASSERT_TRUE(r) << "stream 1's own frame for 3 was lost";
  EXPECT_EQ(r->zaman_us, z3);
  EXPECT_EQ(r->akis_no, 1);

  // Nothing was lost, so stream 1 was not asked for a key frame.
  kare_ver();  // 5: stream 1
  ASSERT_TRUE(gonderildi(1, 3));
  EXPECT_FALSE(motor->oturumlar[1]->kodlamalar_kopya()[2].anahtar);
  (void)cevapla(1, 2);
}

TEST_F(BoruTest, AnahtarIstegiHerAkisa) {
  auto k = kur(2);
  ASSERT_TRUE(k) << k.hata();
  for (int i = 0; i < 4; ++i) (void)bir_kare(**k);
  (*k)->anahtar_iste();
  EXPECT_TRUE(bir_kare(**k).anahtar);
  EXPECT_TRUE(bir_kare(**k).anahtar);
  EXPECT_FALSE(bir_kare(**k).anahtar);
  EXPECT_FALSE(bir_kare(**k).anahtar);
}

TEST_F(BoruTest, BitHiziDegisirseUygulanir) {
  auto k = kur(3, 60, 10000);
  ASSERT_TRUE(k) << k.hata();
  const auto sayi = [&](std::int32_t bit) {
    int n = 0;
    for (const auto& o : motor->oturumlar) {
      for (const auto& c : o->ozellikler_kopya()) {
        n += c == sahte::OzellikCagrisi{Ozellik::OrtalamaBitHizi, bit};
      }
    }
    return n;
  };
  // 10001 / 3 is still 3333: nothing changes.
  (*k)->hiz_ayarla(10001);
  for (int i = 0; i < 3; ++i) (void)bir_kare(**k);
  EXPECT_EQ(sayi(3'333'000), 3);  // the set-up's only
  (*k)->hiz_ayarla(6000);
  for (int i = 0; i < 3; ++i) (void)bir_kare(**k);
  EXPECT_EQ(sayi(2'000'000), 3);
}

TEST_F(BoruTest, HazirlanirkenYakalananlarinEnYenisiIlkKaredir) {
  // Frames captured while the session is still getting ready: none is
  // encoded before the session's first fetch; then the newest of them is,
  // and comes out although nothing more is ever captured (a still screen).
  auto k = kur(1);
  ASSERT_TRUE(k) << k.hata();
  // Two frames: both fit in the capture's two slots, however late the
  // distributor takes them.
  kare_ver();
  const auto arada = yakalama::simdi_us();
  kare_ver();
  std::this_thread::sleep_for(30ms);  // the distributor takes them meanwhile
  EXPECT_TRUE(motor->oturumlar[0]->kodlamalar_kopya().empty());
  std::optional<KodluKare> ilk;
  for (int i = 0; i < 300 && !ilk; ++i) {
    auto r = (*k)->sonraki(100ms, false);
    ASSERT_TRUE(r) << r.hata();
    if (*r) ilk = std::move(**r);
  }
  ASSERT_TRUE(ilk) << "the only frame captured never came out";
  EXPECT_TRUE(ilk->anahtar);
  EXPECT_GE(ilk->zaman_us, arada) << "not the newest frame";
  const auto kodlamalar = motor->oturumlar[0]->kodlamalar_kopya();
  ASSERT_EQ(kodlamalar.size(), 1u);
  EXPECT_EQ(kodlamalar[0].kaynak, ilk->zaman_us);
}

TEST_F(BoruTest, IlkAlimlaGelenYeniKareninArdindanTutulanEskiGitmez) {
  // A frame is held back; a newer one is taken, and the session's first
  // fetch comes while the distributor has it in hand, after it last looked
  // for that fetch. Only the newer one may be encoded: the older one held
  // must never follow it. Two streams, so that a second frame offered right
  // after the first would find an encoder free.
  std::mutex m;
  std::condition_variable cv;
  int alinan = 0;  // frames the distributor has taken so far
  bool getirildi = false;
  arka::BoruSureleri sureler;
  sureler.dagitici_kancasi = [&] {
    std::unique_lock k(m);
    ++alinan;
    cv.notify_all();
    // The second frame waits here until the first fetch has come.
    if (alinan == 2) cv.wait_for(k, 30s, [&] { return getirildi; });
  };
  const auto alindi = [&](int n) {
    std::unique_lock k(m);
    return cv.wait_for(k, 30s, [&] { return alinan >= n; });
  };
  auto k = kur(2, 60, 10000, sureler);
  ASSERT_TRUE(k) << k.hata();
  const auto al = [&] {
    std::optional<KodluKare> kk;
    for (int i = 0; i < 300 && !kk; ++i) {
      auto r = (*k)->sonraki(100ms, false);
      EXPECT_TRUE(r) << r.hata();
      if (!r) break;
      if (*r) kk = std::move(**r);
    }
    return kk;
  };

  kare_ver();
  ASSERT_TRUE(alindi(1));  // held back: no fetch yet
  const auto arada = yakalama::simdi_us();
  kare_ver();
  ASSERT_TRUE(alindi(2));
  (void)(*k)->sonraki(0ms, false);  // the first fetch
  {
    std::lock_guard g(m);
    getirildi = true;
  }
  cv.notify_all();

  const auto ilk = al();
  ASSERT_TRUE(ilk) << "the newest frame never came out";
  EXPECT_GE(ilk->zaman_us, arada) << "an older frame came out first";
  // One more frame: it must be the next one out, with nothing older between.
  kare_ver();
  const auto ikinci = al();
  ASSERT_TRUE(ikinci);
  EXPECT_GT(ikinci->zaman_us, ilk->zaman_us) << "an older frame came out after a newer one";
  std::vector<std::uint64_t> kodlanan;
  for (const auto& o : motor->oturumlar) {
    for (const auto& c : o->kodlamalar_kopya()) kodlanan.push_back(c.kaynak);
  }
  std::sort(kodlanan.begin(), kodlanan.end());
  EXPECT_EQ(kodlanan, (std::vector<std::uint64_t>{ilk->zaman_us, ikinci->zaman_us}))
      << "the frame held back was encoded as well";
}

TEST_F(BoruTest, KodlayicininDusurduguKareCiktiBeklemesiBirakmaz) {
  // The encoder answers from its own thread and drops frame 2 (a failure
  // status, no sample). The drop ends the stream thread's wait for output
  // as a frame does, and every frame after it goes to the encoder as soon
  // as the one before was answered. The output wait is made far longer
  // than any step here, so a wait for output no longer due shows plainly.
  motor->otomatik = false;
  arka::BoruSureleri sureler;
  sureler.cikti_bekleme = 30s;
  auto k = kur(1, 60, 10000, sureler);
  ASSERT_TRUE(k) << k.hata();
  (void)(*k)->sonraki(0ms, false);
  constexpr std::size_t N = 8, DUSEN = 2;
  std::vector<std::uint64_t> beklenen;
  for (std::size_t j = 0; j < N; ++j) {
    kare_ver();
    ASSERT_TRUE(gonderildi(0, j + 1)) << "frame " << j << " never reached the encoder";
    if (j == DUSEN) {
      const auto c = motor->oturumlar[0]->kodlamalar_kopya()[j];
      motor->oturumlar[0]->cikti->kodlandi(c.kaynak, -12902, nullptr);
    } else {
      beklenen.push_back(cevapla(0, j));
    }
  }
  std::vector<std::uint64_t> gelen;
  for (int i = 0; i < 300 && gelen.size() < beklenen.size(); ++i) {
    auto r = (*k)->sonraki(100ms, false);
    ASSERT_TRUE(r) << r.hata();
    if (*r) gelen.push_back((*r)->zaman_us);
  }
  EXPECT_EQ(gelen, beklenen);
}

TEST_F(BoruTest, GerideykenYakalananKarelerDusurulur) {
  auto k = kur(1);
  ASSERT_TRUE(k) << k.hata();
  (void)bir_kare(**k);
  auto r = (*k)->sonraki(0ms, true);
  ASSERT_TRUE(r);
  for (int i = 0; i < 5; ++i) {
    kare_ver();
    r = (*k)->sonraki(30ms, true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  EXPECT_EQ(motor->oturumlar[0]->kodlamalar_kopya().size(), 1u);
  // Caught up: frames flow again.
  (void)(*k)->sonraki(0ms, false);
  (void)bir_kare(**k);
  EXPECT_EQ(motor->oturumlar[0]->kodlamalar_kopya().size(), 2u);
}

TEST_F(BoruTest, KodlamaHatasiBirKezBildirilir) {
  auto k = kur(1);
  ASSERT_TRUE(k) << k.hata();
  (void)bir_kare(**k);
  {
    std::lock_guard kilit(motor->mutex);
    motor->kodlama_durumlari = {-12911};
  }
  kare_ver();
  std::optional<std::string> hata;
  for (int i = 0; i < 300 && !hata; ++i) {
    auto r = (*k)->sonraki(100ms, false);
    if (!r) hata = r.hata();
  }
  ASSERT_TRUE(hata);
  EXPECT_EQ(*hata, "kare kodlanamadı (VideoToolbox -12911)");
  // Reported once; the stream has ended, so nothing comes any more.
  kare_ver();
  auto r = (*k)->sonraki(50ms, false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(BoruTest, KodlayiciKurulamazsaYakalamaDurur) {
  motor->yaratma_durumlari = {0, -12908, -12908};
  auto k = kur(2);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(), "H264 kodlayıcısı kurulamadı (VideoToolbox -12908)");
  EXPECT_TRUE(yakalama->akis->durdu);
  EXPECT_TRUE(yakalama->akis->yok_edildi);
  // The encoder made before was invalidated with its thread.
  ASSERT_EQ(motor->oturumlar.size(), 1u);
  std::lock_guard kilit(motor->oturumlar[0]->m);
  EXPECT_TRUE(motor->oturumlar[0]->gecersiz);
}

TEST_F(BoruTest, YokEdilinceHerSeyDurur) {
  auto k = kur(4);
  ASSERT_TRUE(k) << k.hata();
  (void)bir_kare(**k);
  const auto bas = std::chrono::steady_clock::now();
  k->reset();
  // Only a hang: nothing waits out a delay of its own.
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 20s);
  EXPECT_TRUE(yakalama->akis->durdu);
  EXPECT_TRUE(yakalama->akis->yok_edildi);
  for (const auto& o : motor->oturumlar) {
    std::lock_guard kilit(o->m);
    EXPECT_TRUE(o->gecersiz);
  }
}

// ---- Parking -------------------------------------------------------------------------

struct ParkTest : testing::Test {
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  katman::Katman katman{ekranlar, ekranlar, std::make_shared<benzetim::Kaydedici>(),
                        std::make_shared<benzetim::SahteSaat>()};
  std::shared_ptr<arka::Park> park = std::make_shared<arka::Park>();

  void SetUp() override { ::unsetenv("MARLU_EKRAN_YARDIMCI"); }

  sanal::SanalEkran ekran() {
    auto e = sanal::SanalEkran::yeni(katman, "Marlu Display", 1280, 800, 60, false);
    EXPECT_TRUE(e) << e.hata();
    return std::move(*e);
  }
  bool var(std::uint32_t kimlik) { return ekranlar->ekran(kimlik).has_value(); }
  std::optional<std::uint64_t> parktaki_nesil() {
    std::lock_guard k(park->mutex);
    if (!park->ekran) return std::nullopt;
    return park->ekran->second;
  }
};

TEST_F(ParkTest, SureDolunceBirakilirYenisiEskiyiHemenBirakir) {
  auto e1 = ekran();
  auto e2 = ekran();
  const auto k1 = e1.kimlik(), k2 = e2.kimlik();
  arka::park_et(park, std::move(e1), 1, 100ms);
  EXPECT_EQ(parktaki_nesil(), 1u);
  EXPECT_TRUE(var(k1));
  // A newer parked display releases the first at once; the first one's
  // lingering thread leaves the newer one alone.
  // Its delay is well beyond the first one's, even on a busy machine.
  arka::park_et(park, std::move(e2), 2, 3s);
  EXPECT_FALSE(var(k1));
  EXPECT_EQ(parktaki_nesil(), 2u);
  std::this_thread::sleep_for(300ms);  // the first one's delay has passed
  EXPECT_TRUE(var(k2));
  EXPECT_EQ(parktaki_nesil(), 2u);
  EXPECT_TRUE(bekle_ki([&] { return !var(k2); }));
  EXPECT_EQ(parktaki_nesil(), std::nullopt);
}

TEST_F(ParkTest, AlinanEkranBirakilmaz) {
  auto e1 = ekran();
  const auto k1 = e1.kimlik();
  arka::park_et(park, std::move(e1), 1, 50ms);
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> alinan;
  {
    std::lock_guard k(park->mutex);
    alinan = std::move(park->ekran);
    park->ekran.reset();
  }
  std::this_thread::sleep_for(120ms);
  EXPECT_TRUE(var(k1));
}

TEST_F(ParkTest, KaynakYokEdilinceEkranParkEdilir) {
  auto yakalama = std::make_shared<sahte::SahteYakalama>();
  auto motor = std::make_shared<sahte::SahteKodlama>();
  katman.yakalama = yakalama;
  katman.kodlama = motor;
  auto y = yakalama::Yakalayici::yeni(katman, 1, 640, 480, 60);
  ASSERT_TRUE(y) << y.hata();
  arka::BoruSureleri s;
  s.park_suresi = 1s;  // still parked when looked at right after, on a busy machine
  auto k = MacKaynagi::kur(katman, std::move(*y), Codec::Hevc, 640, 480, 60, 1, 5000, s);
  ASSERT_TRUE(k) << k.hata();
  auto e = ekran();
  const auto kimlik = e.kimlik();
  (*k)->oturum_ekrani_ata(std::move(e), park, 7);
  k->reset();
  EXPECT_EQ(parktaki_nesil(), 7u);
  EXPECT_TRUE(var(kimlik));
  EXPECT_TRUE(bekle_ki([&] { return !var(kimlik); }));
}

}  // namespace
