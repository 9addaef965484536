// The back end end to end in HEVC: the same engine, back end and test tablet
// as the H.264 case, the frames encoded by libx265 and decoded with
// libavcodec.
#include "uctan_uca.hpp"

namespace {

using namespace uctan_uca;

TEST_F(UctanUcaTest, HevcKareleriSiraylaCozulurAnahtarIstegiKarsilanir) {
  auto t = tablet([](tablet::TabletAyari& a) { a.bilgi.codecler = {mesaj::Codec::Hevc}; });
  ASSERT_TRUE(t);
  const auto ayar = kabul(*t);
  EXPECT_EQ(ayar.kip, mesaj::Kip::Genislet);
  ASSERT_EQ(ayar.codec, mesaj::Codec::Hevc);
  EXPECT_EQ(ayar.genislik, 640u);
  EXPECT_EQ(ayar.yukseklik, 480u);
  kareler_cozulur(*t, ayar, 6);

  // A key-frame request: a later frame is a key frame that a fresh decoder
  // starts from.
  ASSERT_TRUE(calistir(t->yaz(mesaj::AnahtarIste{})));
  std::optional<tablet::AlinanKare> anahtar;
  for (int i = 0; i < 100 && !anahtar; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
    if (k->baslik.anahtar && k->baslik.sira > 6) anahtar = std::move(*k);
  }
  ASSERT_TRUE(anahtar);
  test::Cozucu cozucu(mesaj::Codec::Hevc);
  auto r = cozucu.coz(anahtar->veri);
  ASSERT_TRUE(r) << r.hata();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().genislik, static_cast<int>(ayar.genislik));
  EXPECT_EQ(r->front().yukseklik, static_cast<int>(ayar.yukseklik));
  ASSERT_TRUE(calistir(t->bitir()));
}

}  // namespace
