#include "zunta/eslesme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using namespace zunta::eslesme;
using zunta::kimlik::Anahtar;
using zunta::kimlik::Kimlik;
using Bayt = std::vector<std::uint8_t>;

Anahtar dolu(std::uint8_t b) {
  Anahtar a;
  a.fill(b);
  return a;
}

Anahtar bag_sayisi(std::uint64_t i) {
  Anahtar a{};
  for (int k = 0; k < 8; ++k) a[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return a;
}

TEST(Imza, ImzalananMesajinBicimi) {
  // Signature label, role word, separator, binding value; nothing else.
  auto k = Kimlik::tohumdan(dolu(7));
  const Anahtar bag = dolu(0xAB);
  Bayt mesaj(IMZA_ETIKETI.begin(), IMZA_ETIKETI.end());
  mesaj.insert(mesaj.end(), HOST_ROLU.begin(), HOST_ROLU.end());
  mesaj.insert(mesaj.end(), AYIRAC.begin(), AYIRAC.end());
  mesaj.insert(mesaj.end(), bag.begin(), bag.end());
  ASSERT_EQ(mesaj.size(), 56u);
  EXPECT_EQ(imzala(*k, HOST_ROLU, bag), k->imzala(mesaj));
  EXPECT_EQ(imzala(*k, HOST_ROLU, bag).size(), 64u);
}

struct ImzaDurumu {
  const char* ad;
  Anahtar acik;
  std::span<const std::uint8_t> rol;
  Anahtar bag;
  Bayt imza;
  bool dogru;
};

TEST(Imza, DogrulamaTablosu) {
  auto host = Kimlik::tohumdan(dolu(1));
  auto baska = Kimlik::tohumdan(dolu(2));
  const Anahtar bag = dolu(0x5A);
  const Bayt imza = imzala(*host, HOST_ROLU, bag);
  const Bayt tablet_imzasi = imzala(*host, TABLET_ROLU, bag);

  Bayt kisa(imza.begin(), imza.end() - 1);
  Bayt uzun = imza;
  uzun.push_back(0);
  Bayt bozuk = imza;
  bozuk[10] ^= 1;
  // The same S plus the group order L: an equivalent scalar that a strict
  // verifier must still refuse because S is not below L.
  static constexpr std::array<std::uint8_t, 32> L = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  Bayt s_arti_l = imza;
  unsigned elde = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned t = s_arti_l[32 + i] + L[i] + elde;
    s_arti_l[32 + i] = static_cast<std::uint8_t>(t);
    elde = t >> 8;
  }
  ASSERT_EQ(elde, 0u);

  // y = 2 has no x on the curve: 32 bytes that are not a point.
  Anahtar nokta_degil{};
  nokta_degil[0] = 2;
  // The neutral point (order 1): with R = B and S = 1, [S]B - [k]A = B for
  // every message, so the cofactorless check accepts it.
  Anahtar notr{};
  notr[0] = 1;
  Bayt notr_imzasi(64, 0);
  notr_imzasi[0] = 0x58;
  std::fill(notr_imzasi.begin() + 1, notr_imzasi.begin() + 32, 0x66);
  notr_imzasi[32] = 1;

  const ImzaDurumu durumlar[] = {
      {"dogru", host->acik(), HOST_ROLU, bag, imza, true},
      {"tablet rolu", host->acik(), TABLET_ROLU, bag, tablet_imzasi, true},
      {"rol degisti", host->acik(), TABLET_ROLU, bag, imza, false},
      {"baska bag", host->acik(), HOST_ROLU, dolu(0x5B), imza, false},
      {"baska anahtar", baska->acik(), HOST_ROLU, bag, imza, false},
      {"63 bayt", host->acik(), HOST_ROLU, bag, kisa, false},
      {"65 bayt", host->acik(), HOST_ROLU, bag, uzun, false},
      {"bos imza", host->acik(), HOST_ROLU, bag, {}, false},
      {"bir bit bozuk", host->acik(), HOST_ROLU, bag, bozuk, false},
      {"S grup mertebesinden buyuk", host->acik(), HOST_ROLU, bag, s_arti_l, false},
      {"nokta olmayan anahtar", nokta_degil, HOST_ROLU, bag, imza, false},
      {"kucuk mertebeli anahtar", notr, HOST_ROLU, bag, notr_imzasi, true},
      {"kucuk mertebeli anahtar baska rol", notr, TABLET_ROLU, dolu(9), notr_imzasi, true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    EXPECT_EQ(imza_dogru(d.acik, d.rol, d.bag, d.imza), d.dogru);
  }
}

TEST(EslesmeKodu, BilinenDegerler) {
  // Reference values computed independently (SHA-256 of the code label, the
  // host key, the client key and the binding value).
  const Anahtar host = dolu(0x11), tablet = dolu(0x22);
  struct {
    Anahtar bag;
    const char* kod;
  } const durumlar[] = {
      {Anahtar{}, "975 919"},
      {bag_sayisi(1620298), "042 007"},
      {bag_sayisi(353), "000 937"},
      {bag_sayisi(6041), "000 009"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.kod);
    EXPECT_EQ(eslesme_kodu(host, tablet, d.bag), d.kod);
  }
  // Both sides put the host's key first; swapped keys give another code.
  EXPECT_EQ(eslesme_kodu(tablet, host, Anahtar{}), "520 151");
}

TEST(EslesmeKodu, HerZamanAltiRakam) {
  for (std::uint64_t i = 0; i < 200; ++i) {
    const std::string kod = eslesme_kodu(dolu(1), dolu(2), bag_sayisi(i));
    ASSERT_EQ(kod.size(), 7u);
    EXPECT_EQ(kod[3], ' ');
    EXPECT_TRUE(std::all_of(kod.begin(), kod.begin() + 3, ::isdigit)) << kod;
    EXPECT_TRUE(std::all_of(kod.begin() + 4, kod.end(), ::isdigit)) << kod;
  }
}

struct YerDurumu {
  Yerlesim yerlesim;
  std::optional<std::uint16_t> kayma;
  std::int32_t w, h, W, H;
  std::int32_t x, y;
};

TEST(YerNoktasi, Tablo) {
  const YerDurumu durumlar[] = {
      // A 1366 × 1024 display beside a 1920 × 1080 main display.
      {Yerlesim::Sol, std::nullopt, 1366, 1024, 1920, 1080, -1366, 0},
      {Yerlesim::Sag, std::nullopt, 1366, 1024, 1920, 1080, 1920, 0},
      {Yerlesim::Sag, 0, 1366, 1024, 1920, 1080, 1920, -854},
      {Yerlesim::Sag, 1, 1366, 1024, 1920, 1080, 1920, -853},
      {Yerlesim::Sag, 500, 1366, 1024, 1920, 1080, 1920, 28},
      {Yerlesim::Sag, 1000, 1366, 1024, 1920, 1080, 1920, 910},
      {Yerlesim::Sol, 333, 1366, 1024, 1920, 1080, -1366, -267},
      {Yerlesim::Ust, std::nullopt, 1366, 1024, 1920, 1080, 277, -1024},
      {Yerlesim::Alt, std::nullopt, 1366, 1024, 1920, 1080, 277, 1080},
      {Yerlesim::Alt, 2000, 1366, 1024, 1920, 1080, 1693, 1080},
      {Yerlesim::Alt, 1000, 1366, 1024, 1920, 1080, 1693, 1080},
      {Yerlesim::Ust, 0, 1366, 1024, 1920, 1080, -1139, -1024},
      {Yerlesim::Alt, 65535, 1366, 1024, 1920, 1080, 1693, 1080},
      // Wider than the main display, centred: rounds toward zero.
      {Yerlesim::Ust, std::nullopt, 2733, 1000, 1920, 1080, -406, -1000},
      // Tiny display: the overlap is at least one unit.
      {Yerlesim::Sol, 0, 5, 5, 1920, 1080, -5, -4},
      {Yerlesim::Sol, 1000, 5, 5, 1920, 1080, -5, 1079},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(d.yerlesim) << " kayma " << (d.kayma ? int(*d.kayma) : -1));
    auto [x, y] = yer_noktasi(d.yerlesim, d.kayma, d.w, d.h, d.W, d.H);
    EXPECT_EQ(x, d.x);
    EXPECT_EQ(y, d.y);
  }
}

TEST(YerNoktasi, BuyukOlculerTasmaz) {
  // The slide's product needs 64 bits with large sizes.
  auto [x, y] =
      yer_noktasi(Yerlesim::Sag, 1000, 2'000'000'000, 2'000'000'000, 2'000'000'000, 2'000'000'000);
  EXPECT_EQ(x, 2'000'000'000);
  EXPECT_EQ(y, 2'000'000'000 - 2'000'000'000 / 6);
}

}  // namespace
