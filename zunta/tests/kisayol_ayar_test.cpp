// Shortcut chords, the choice of screen settings and the clock.
#include <gtest/gtest.h>

#include <chrono>

#include "zunta/mesaj.hpp"

namespace zunta::mesaj {
namespace {

// Shorthand for a key code whose flag is false, the form that every plain key in the table takes.
constexpr TusKodu T(std::uint16_t k) {
  return {k, false};
}
constexpr TusKodu CMD{91, true}, CTRL{29, false};

// Each row gives the chord in three cases: second argument of tuslar true and third false, both
// true, and second false; when the second is false the third changes nothing, so the pc column is
// checked twice. Only Yinele and Sekme use different keys in the pc column, and Kacis, Sil and
// Giris carry no modifier in any column.
TEST(Kisayol, ChordTable) {
  struct Durum {
    Kisayol k;
    std::vector<TusKodu> mac_komut, mac_ctrl, pc;
  };
  const Durum tablo[] = {
      {Kisayol::Kopyala, {CMD, T(46)}, {CTRL, T(46)}, {CTRL, T(46)}},
      {Kisayol::Kes, {CMD, T(45)}, {CTRL, T(45)}, {CTRL, T(45)}},
      {Kisayol::Yapistir, {CMD, T(47)}, {CTRL, T(47)}, {CTRL, T(47)}},
      {Kisayol::GeriAl, {CMD, T(44)}, {CTRL, T(44)}, {CTRL, T(44)}},
      {Kisayol::Yinele, {CMD, T(42), T(44)}, {CTRL, T(42), T(44)}, {CTRL, T(21)}},
      {Kisayol::TumunuSec, {CMD, T(30)}, {CTRL, T(30)}, {CTRL, T(30)}},
      {Kisayol::Kaydet, {CMD, T(31)}, {CTRL, T(31)}, {CTRL, T(31)}},
      {Kisayol::Bul, {CMD, T(33)}, {CTRL, T(33)}, {CTRL, T(33)}},
      {Kisayol::Kapat, {CMD, T(17)}, {CTRL, T(17)}, {CTRL, T(17)}},
      {Kisayol::Kacis, {T(1)}, {T(1)}, {T(1)}},
      {Kisayol::Sil, {{83, true}}, {{83, true}}, {{83, true}}},
      {Kisayol::Sekme, {CMD, T(15)}, {CTRL, T(15)}, {T(56), T(15)}},
      {Kisayol::Giris, {T(28)}, {T(28)}, {T(28)}},
  };
  for (const auto& d : tablo) {
    // ad names the failing row in the test output.
    SCOPED_TRACE(ad(d.k));
    EXPECT_EQ(tuslar(d.k, true, false), d.mac_komut);
    EXPECT_EQ(tuslar(d.k, true, true), d.mac_ctrl);
    EXPECT_EQ(tuslar(d.k, false, false), d.pc);
    EXPECT_EQ(tuslar(d.k, false, true), d.pc);
  }
}

// girdiler turns a chord into key events, pressing each key of tuslar in order and then releasing
// them last-first: Yinele's three keys give six events, and a one-key chord gives one press and
// one release.
TEST(Kisayol, EventsPressInOrderAndReleaseInReverse) {
  using girdi::Tus;
  std::vector<Girdi> beklenen = {Tus{91, true, true},   Tus{42, false, true},
                                 Tus{44, false, true},  Tus{44, false, false},
                                 Tus{42, false, false}, Tus{91, true, false}};
  EXPECT_EQ(girdiler(Kisayol::Yinele, true, false), beklenen);
  std::vector<Girdi> kacis = {Tus{1, false, true}, Tus{1, false, false}};
  EXPECT_EQ(girdiler(Kisayol::Kacis, true, true), kacis);
}

// Builds a tablet description in which only the fields these tests vary are parameters; the
// platform is always Ios.
TabletBilgisi bilgi(std::uint32_t g, std::uint32_t y, std::uint32_t hz = 60,
                    std::uint16_t dpi = 132, std::vector<Codec> codecler = {Codec::H264},
                    bool dokunmatik = false) {
  return {g, y, hz, dpi, std::move(codecler), Platform::Ios, 1, dokunmatik};
}

// All bits set: a capacity that no size and rate can exceed.
constexpr std::uint64_t SINIRSIZ = ~0ull;

// The rate is clamped: 0 gives 60, 1 rises to 30 and 144 falls to 120. The budget then lowers it
// from 120 to 60 to 30 until size times rate fits. 1920×1080 is 2,073,600 pixels: 248,832,000 at
// 120 exceeds 200,000,000, but 124,416,000 at 60 fits. Under 100,000,000 the size needs 62,208,000
// at 30. Even a zero capacity keeps 30, and a product equal to the capacity counts as fitting.
TEST(AyarSec, SizeRateAndBudget) {
  struct Durum {
    const char* ad;
    TabletBilgisi b;
    std::uint64_t kapasite;
    std::uint32_t g, y, hz;
  };
  const Durum tablo[] = {
      {"odd sides round down", bilgi(2733, 2049), SINIRSIZ, 2732, 2048, 60},
      {"hz 0 gives 60", bilgi(100, 100, 0), SINIRSIZ, 100, 100, 60},
      {"hz 1 gives 30", bilgi(100, 100, 1), SINIRSIZ, 100, 100, 30},
      {"hz 144 gives 120", bilgi(100, 100, 144), SINIRSIZ, 100, 100, 120},
      {"half fits", bilgi(1920, 1080, 120), 200'000'000, 1920, 1080, 60},
      {"quarter", bilgi(1920, 1080, 120), 100'000'000, 1920, 1080, 30},
      {"nothing fits, floor 30", bilgi(1920, 1080, 120), 0, 1920, 1080, 30},
      {"exactly the budget", bilgi(1000, 1000, 60), 60'000'000, 1000, 1000, 60},
      {"huge sides saturate", bilgi(~0u, ~0u, 120), SINIRSIZ - 1, 4294967294u, 4294967294u, 30},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    // The third argument is the stream count, held at 1 so that only size and rate vary.
    auto a = ayar_sec(d.b, d.kapasite, 1);
    EXPECT_EQ(a.genislik, d.g);
    EXPECT_EQ(a.yukseklik, d.y);
    EXPECT_EQ(a.hz, d.hz);
  }
}

TEST(AyarSec, CodecRetinaStreamsAndMode) {
  // Hevc is chosen whenever it is offered, and H264 is chosen otherwise, even from an empty list.
  EXPECT_EQ(ayar_sec(bilgi(10, 10, 60, 1, {Codec::H264, Codec::Hevc}), SINIRSIZ, 1).codec,
            Codec::Hevc);
  EXPECT_EQ(ayar_sec(bilgi(10, 10, 60, 1, {Codec::H264}), SINIRSIZ, 1).codec, Codec::H264);
  EXPECT_EQ(ayar_sec(bilgi(10, 10, 60, 1, {}), SINIRSIZ, 1).codec, Codec::H264);

  // The retina cases pin two bounds: 200 dpi, and a side of 2000 in either orientation; 199 dpi or
  // a longest side of 1999 turns it off.
  EXPECT_TRUE(ayar_sec(bilgi(2000, 1500, 60, 200), SINIRSIZ, 1).retina);
  EXPECT_TRUE(ayar_sec(bilgi(2001, 1500, 60, 200), SINIRSIZ, 1).retina);
  EXPECT_TRUE(ayar_sec(bilgi(1500, 2000, 60, 200), SINIRSIZ, 1).retina);
  EXPECT_FALSE(ayar_sec(bilgi(2000, 1500, 60, 199), SINIRSIZ, 1).retina);
  EXPECT_FALSE(ayar_sec(bilgi(1999, 1500, 60, 300), SINIRSIZ, 1).retina);

  // The stream count is held between 1 and 8: 0 gives 1 and 12 gives 8.
  EXPECT_EQ(ayar_sec(bilgi(10, 10), SINIRSIZ, 0).akis_sayisi, 1);
  EXPECT_EQ(ayar_sec(bilgi(10, 10), SINIRSIZ, 4).akis_sayisi, 4);
  EXPECT_EQ(ayar_sec(bilgi(10, 10), SINIRSIZ, 12).akis_sayisi, 8);

  // A touch tablet gets Dokunmatik mode with serit, girdi and pano all on; other tablets get
  // Genislet.
  auto dokunmatik = ayar_sec(bilgi(10, 10, 60, 1, {}, true), SINIRSIZ, 1);
  EXPECT_EQ(dokunmatik.kip, Kip::Dokunmatik);
  EXPECT_EQ(ayar_sec(bilgi(10, 10), SINIRSIZ, 1).kip, Kip::Genislet);
  EXPECT_TRUE(dokunmatik.serit && dokunmatik.girdi && dokunmatik.pano);
}

TEST(Saat, MicrosecondsSinceEpoch) {
  using namespace std::chrono;
  auto once = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // simdi_us must fall between two system clock readings taken in microseconds around it.
  auto s = simdi_us();
  auto sonra = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(s, static_cast<std::uint64_t>(once));
  EXPECT_LE(s, static_cast<std::uint64_t>(sonra));
}

}  // namespace
}  // namespace zunta::mesaj
