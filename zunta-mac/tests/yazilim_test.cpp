// The software encoders (libx264, libx265) behind the encoding logic: what
// they produce decodes with libavcodec at the right size and in order, key
// frames come first and when asked for, and the capture feeds them.
#include "zunta-mac/yazilim.hpp"

#include <gtest/gtest.h>

#include "cozucu.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/kodlama.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yakalama.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using kodlama::Codec;
using kodlama::Kodlayici;
using kodlama::KodluKare;

constexpr std::uint32_t G = 320, Y = 240;

struct YazilimTest : testing::TestWithParam<Codec> {
  katman::Katman katman{nullptr, nullptr, nullptr,
                        nullptr, nullptr, std::make_shared<benzetim::YazilimKodlama>()};

  ortak::Sonuc<Kodlayici> yeni(std::uint32_t g = G, std::uint32_t y = Y) {
    return Kodlayici::secenekli(katman, GetParam(), g, y, 30, 600, true, true, true);
  }

  static yakalama::Kare kare(std::uint32_t sira) {
    auto t = std::make_shared<katman::PikselTamponu>(G, Y);
    benzetim::ciz(*t, G, Y, sira);
    return {t, 1'000'000 + sira * 33'333ull};
  }

  // Every frame submitted so far, once the encoder has answered them all.
  static std::vector<KodluKare> topla(Kodlayici& k) {
    std::vector<KodluKare> kareler;
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < son) {
      const bool hepsi = k.tamamlanan() == k.gonderilen();
      auto a = k.cikti().al_bloklu(hepsi ? 0ms : 50ms);
      if (a) {
        if (*a) kareler.push_back(std::move(**a));
      } else if (hepsi) {
        break;
      }
    }
    return kareler;
  }

  void iki_akisli_boru(const arka::BoruSureleri& sureler);

  // Whether the frame begins with the codec's first parameter set (SPS for
  // H.264, VPS for HEVC) behind a start code.
  bool setle_baslar(const KodluKare& k) const {
    if (k.veri.size() < 5 || k.veri[0] != 0 || k.veri[1] != 0 || k.veri[2] != 0 || k.veri[3] != 1) {
      return false;
    }
    return GetParam() == Codec::H264 ? (k.veri[4] & 0x1f) == 7 : ((k.veri[4] >> 1) & 0x3f) == 32;
  }
};

TEST_P(YazilimTest, KarelerSiraylaVeDogruBoyuttaCozulur) {
  auto k = yeni();
  ASSERT_TRUE(k) << k.hata();
  constexpr std::uint32_t N = 6;
  for (std::uint32_t i = 0; i < N; ++i) {
    if (i == 4) k->anahtar_iste();
    ASSERT_TRUE(k->kodla(kare(i)));
  }
  const auto kareler = topla(*k);
  ASSERT_EQ(kareler.size(), N);
  test::Cozucu cozucu(GetParam());
  for (std::uint32_t i = 0; i < N; ++i) {
    SCOPED_TRACE(i);
    const auto& kk = kareler[i];
    const bool anahtar = i == 0 || i == 4;
    EXPECT_EQ(kk.anahtar, anahtar);
    EXPECT_EQ(setle_baslar(kk), anahtar);
    EXPECT_EQ(kk.zaman_us, 1'000'000 + i * 33'333ull);
    EXPECT_EQ(kk.akis_no, 0);
    auto resimler = cozucu.coz(kk.veri);
    ASSERT_TRUE(resimler) << resimler.hata();
    ASSERT_EQ(resimler->size(), 1u);
    const auto& r = resimler->front();
    EXPECT_EQ(r.genislik, static_cast<int>(G));
    EXPECT_EQ(r.yukseklik, static_cast<int>(Y));
    EXPECT_EQ(benzetim::sayac_oku(r.y.data(), G, G, Y, G, Y), i);
  }
  // A fresh decoder can start at the requested key frame.
  test::Cozucu yeni_cozucu(GetParam());
  auto resimler = yeni_cozucu.coz(kareler[4].veri);
  ASSERT_TRUE(resimler) << resimler.hata();
  EXPECT_EQ(resimler->size(), 1u);
}

TEST_P(YazilimTest, BitHiziCalisirkenDegisir) {
  auto k = yeni();
  ASSERT_TRUE(k) << k.hata();
  ASSERT_TRUE(k->kodla(kare(0)));
  EXPECT_EQ(k->bit_hizi_ayarla(150), 0);
  for (std::uint32_t i = 1; i < 4; ++i) ASSERT_TRUE(k->kodla(kare(i)));
  const auto kareler = topla(*k);
  ASSERT_EQ(kareler.size(), 4u);
  test::Cozucu cozucu(GetParam());
  for (const auto& kk : kareler) {
    auto r = cozucu.coz(kk.veri);
    ASSERT_TRUE(r) << r.hata();
    EXPECT_EQ(r->size(), 1u);
  }
}

TEST_P(YazilimTest, GecersizBoyutVeYanlisKare) {
  const std::string ad(zunta::mesaj::ad(GetParam()));
  auto k = yeni(321, 240);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(), ad + " kodlayıcısı kurulamadı (VideoToolbox -12902)");
  k = yeni(0, 0);
  ASSERT_FALSE(k);

  k = yeni();
  ASSERT_TRUE(k) << k.hata();
  const yakalama::Kare yanlis{std::make_shared<katman::PikselTamponu>(G / 2, Y), 5};
  auto r = k->kodla(yanlis);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "kare kodlanamadı (VideoToolbox -12902)");
  EXPECT_TRUE(k->anahtar_bekliyor());
}

TEST_P(YazilimTest, BekleyenKarelerleYokEdilir) {
  auto k = yeni();
  ASSERT_TRUE(k) << k.hata();
  std::vector<std::weak_ptr<katman::PikselTamponu>> izler;
  for (std::uint32_t i = 0; i < 4; ++i) {
    auto kr = kare(i);
    izler.push_back(kr.tampon);
    ASSERT_TRUE(k->kodla(kr));
  }
  { auto birak = std::move(*k); }
  // Every buffer the encoder still held was let go.
  for (const auto& iz : izler) EXPECT_TRUE(iz.expired());
}

TEST_P(YazilimTest, YakalamadanKodlamaya) {
  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  katman.ekran = ekranlar;
  katman.sanal = ekranlar;
  katman.olay = std::make_shared<benzetim::Kaydedici>();
  katman.saat = std::make_shared<katman::GercekSaat>();
  katman.yakalama = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
  // The 16:9 main display in a 4:3 picture.
  auto y = yakalama::Yakalayici::yeni(katman, ekranlar->ana_ekran(), G, Y, 30);
  ASSERT_TRUE(y) << y.hata();
  auto k = yeni();
  ASSERT_TRUE(k) << k.hata();
  for (int i = 0; i < 5; ++i) {
    auto a = y->kareler().al_bloklu(30s);
    ASSERT_TRUE(a);
    ASSERT_TRUE(k->kodla(*a));
  }
  const auto kareler = topla(*k);
  ASSERT_EQ(kareler.size(), 5u);
  test::Cozucu cozucu(GetParam());
  std::optional<std::uint32_t> onceki;
  for (const auto& kk : kareler) {
    auto r = cozucu.coz(kk.veri);
    ASSERT_TRUE(r) << r.hata();
    ASSERT_EQ(r->size(), 1u);
    const auto sayac = benzetim::sayac_oku(r->front().y.data(), G, G, Y, 1920, 1080);
    ASSERT_TRUE(sayac);
    if (onceki) {
      EXPECT_GT(*sayac, *onceki);
    }
    onceki = sayac;
  }
}

// Two encoder streams through the pipeline, each decoded by its own decoder
// as the client does.
void YazilimTest::iki_akisli_boru(const arka::BoruSureleri& sureler) {
  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  katman.ekran = ekranlar;
  katman.saat = std::make_shared<katman::GercekSaat>();
  katman.yakalama = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
  auto y = yakalama::Yakalayici::yeni(katman, ekranlar->ana_ekran(), G, Y, 30);
  ASSERT_TRUE(y) << y.hata();
  auto k = arka::MacKaynagi::kur(katman, std::move(*y), GetParam(), G, Y, 30, 2, 1200, sureler);
  ASSERT_TRUE(k) << k.hata();
  // The client decodes each stream with its own decoder.
  test::Cozucu cozucular[2] = {test::Cozucu(GetParam()), test::Cozucu(GetParam())};
  bool ilk[2] = {true, true};
  // Within a stream, frames come in capture order; across the two streams a
  // frame that left its encoder late may follow a newer one of the other.
  std::optional<std::uint32_t> onceki[2];
  std::uint64_t onceki_zaman[2] = {0, 0};
  int sayi = 0;
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (sayi < 8 && std::chrono::steady_clock::now() < son) {
    auto r = (*k)->sonraki(100ms, false);
    ASSERT_TRUE(r) << r.hata();
    if (!*r) continue;
    const auto& kk = **r;
    ASSERT_LT(kk.akis_no, 2);
    EXPECT_GT(kk.zaman_us, onceki_zaman[kk.akis_no]);
    onceki_zaman[kk.akis_no] = kk.zaman_us;
    if (ilk[kk.akis_no]) {
      EXPECT_TRUE(kk.anahtar);
    }
    ilk[kk.akis_no] = false;
    auto resimler = cozucular[kk.akis_no].coz(kk.veri);
    ASSERT_TRUE(resimler) << resimler.hata();
    ASSERT_EQ(resimler->size(), 1u);
    EXPECT_EQ(resimler->front().genislik, static_cast<int>(G));
    EXPECT_EQ(resimler->front().yukseklik, static_cast<int>(Y));
    const auto sayac = benzetim::sayac_oku(resimler->front().y.data(), G, G, Y, 1920, 1080);
    ASSERT_TRUE(sayac);
    if (onceki[kk.akis_no]) {
      EXPECT_GT(*sayac, *onceki[kk.akis_no]);
    }
    onceki[kk.akis_no] = sayac;
    ++sayi;
  }
  EXPECT_EQ(sayi, 8);
  EXPECT_FALSE(ilk[0] || ilk[1]) << "iki akış da kare vermeli";
}

TEST_P(YazilimTest, IkiAkisliBorudanSiraylaCozulur) {
  // Generous waits: this checks order and decoding, not how long a slow
  // (sanitised, loaded) encoder may take before its frame counts as lost.
  arka::BoruSureleri sureler;
  sureler.cikti_bekleme = 2s;
  sureler.bosluk = 2s;
  iki_akisli_boru(sureler);
}

TEST_P(YazilimTest, IkiAkisliBorudanGercekSurelerleCozulur) {
  // The pipeline's own waits: a slow encoder's frames come out late and
  // behind the other stream's, and still none of a stream may be lost.
  iki_akisli_boru({});
}

// libx265 cannot open an encoder smaller than one coding tree unit, so every
// attempt to prepare a 16 × 16 HEVC session fails, and every frame submitted
// tries again. What each failed attempt made must be freed: the sanitizer
// build's leak checker fails this test otherwise.
TEST(YazilimHazirlama, BasarisizHazirlamaTekrarlanincaSizdirmaz) {
  benzetim::YazilimKodlama motor;
  struct Bos final : katman::KodlamaCiktisi {
    int cagri = 0;
    void kodlandi(std::uint64_t, std::int32_t, const katman::KodluOrnek*) override { ++cagri; }
  } cikti;
  std::unique_ptr<katman::SikistirmaOturumu> oturum;
  ASSERT_EQ(motor.oturum_yarat({16, 16, katman::KODEK_HEVC}, std::nullopt, &cikti, oturum), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(oturum->hazirla(), benzetim::KODLAMA_HATASI);
  const auto tampon = std::make_shared<katman::PikselTamponu>(16, 16);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(oturum->kodla(tampon, i, false, 1), benzetim::KODLAMA_HATASI);
  }
  oturum.reset();
  EXPECT_EQ(cikti.cagri, 0);

  // Through the encoding logic: the session is made, every frame fails.
  katman::Katman k{nullptr, nullptr, nullptr,
                   nullptr, nullptr, std::make_shared<benzetim::YazilimKodlama>()};
  auto kodlayici = Kodlayici::secenekli(k, Codec::Hevc, 16, 16, 30, 600, true, true, true);
  ASSERT_TRUE(kodlayici) << kodlayici.hata();
  for (std::uint32_t i = 0; i < 3; ++i) {
    yakalama::Kare kare{std::make_shared<katman::PikselTamponu>(16, 16), 1'000'000 + i};
    auto r = kodlayici->kodla(kare);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.hata(), "kare kodlanamadı (VideoToolbox -12911)");
  }
}

INSTANTIATE_TEST_SUITE_P(Kodekler, YazilimTest, testing::Values(Codec::H264, Codec::Hevc),
                         [](const auto& bilgi) {
                           return std::string(zunta::mesaj::ad(bilgi.param));
                         });

}  // namespace
