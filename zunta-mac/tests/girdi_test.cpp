// Input injection against the event recorder and the simulated displays.
#include "zunta-mac/girdi.hpp"

#include <gtest/gtest.h>

#include <map>

#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using girdi::MacGirdi;
using katman::Dikdortgen;
using katman::FareOlayi;
using katman::KaydirmaOlayi;
using katman::Nokta;
using katman::TusOlayi;
namespace m = zunta::mesaj;
namespace tur = katman::olay_turu;
namespace bayrak = katman::bayrak;

// ---- Key table --------------------------------------------------------------

struct TusSatiri {
  std::uint16_t kod;
  int duz;  // -1: none
  int e0;   // -1: none
};

// Scan code, key code of the plain form, key code of the E0 form.
const TusSatiri TUS_TABLOSU[] = {
    {0x01, 53, 53},  {0x02, 18, -1},  {0x03, 19, -1},  {0x04, 20, -1},  {0x05, 21, -1},
    {0x06, 23, -1},  {0x07, 22, -1},  {0x08, 26, -1},  {0x09, 28, -1},  {0x0A, 25, -1},
    {0x0B, 29, -1},  {0x0C, 27, -1},  {0x0D, 24, -1},  {0x0E, 51, -1},  {0x0F, 48, -1},
    {0x10, 12, -1},  {0x11, 13, -1},  {0x12, 14, -1},  {0x13, 15, -1},  {0x14, 17, -1},
    {0x15, 16, -1},  {0x16, 32, -1},  {0x17, 34, -1},  {0x18, 31, -1},  {0x19, 35, -1},
    {0x1A, 33, -1},  {0x1B, 30, -1},  {0x1C, 36, 76},  {0x1D, 55, 54},  {0x1E, 0, -1},
    {0x1F, 1, -1},   {0x20, 2, -1},   {0x21, 3, -1},   {0x22, 5, -1},   {0x23, 4, -1},
    {0x24, 38, -1},  {0x25, 40, -1},  {0x26, 37, -1},  {0x27, 41, -1},  {0x28, 39, -1},
    {0x29, 50, -1},  {0x2A, 56, -1},  {0x2B, 42, -1},  {0x2C, 6, -1},   {0x2D, 7, -1},
    {0x2E, 8, -1},   {0x2F, 9, -1},   {0x30, 11, -1},  {0x31, 45, -1},  {0x32, 46, -1},
    {0x33, 43, -1},  {0x34, 47, -1},  {0x35, 44, 75},  {0x36, 60, -1},  {0x37, 67, -1},
    {0x38, 58, 61},  {0x39, 49, -1},  {0x3A, 57, -1},  {0x3B, 122, -1}, {0x3C, 120, -1},
    {0x3D, 99, -1},  {0x3E, 118, -1}, {0x3F, 96, -1},  {0x40, 97, -1},  {0x41, 98, -1},
    {0x42, 100, -1}, {0x43, 101, -1}, {0x44, 109, -1}, {0x45, -1, 71},  {0x47, 89, 115},
    {0x48, 91, 126}, {0x49, 92, 116}, {0x4A, 78, -1},  {0x4B, 86, 123}, {0x4C, 87, -1},
    {0x4D, 88, 124}, {0x4E, 69, -1},  {0x4F, 83, 119}, {0x50, 84, 125}, {0x51, 85, 121},
    {0x52, 82, 114}, {0x53, 65, 117}, {0x56, 10, -1},  {0x57, 103, -1}, {0x58, 111, -1},
    {0x5B, -1, 59},  {0x5C, -1, 59},
};

// Turns a table entry into the optional that mac_tus_kodu returns: -1 becomes nullopt.
std::optional<std::uint16_t> beklenen(int k) {
  if (k < 0) return std::nullopt;
  return static_cast<std::uint16_t>(k);
}

// Goes through every scan code from 0 to 0x1FF, in plain and E0 form. A code missing from the
// table, such as 0x46 or 0x54, must give nullopt in both forms. A row with -1 must give nullopt in
// that form only: 0x45 has only an E0 key, and 0x5B and 0x5C have only E0 keys. 0xFFFF, far
// outside the table, gives nullopt too.
TEST(GirdiTusTablosu, HerKodTablodakiGibi) {
  std::map<std::uint16_t, TusSatiri> tablo;
  for (const auto& s : TUS_TABLOSU) tablo[s.kod] = s;
  for (std::uint32_t kod = 0; kod <= 0x1FF; ++kod) {
    const auto s = tablo.find(static_cast<std::uint16_t>(kod));
    const int duz = s == tablo.end() ? -1 : s->second.duz;
    const int e0 = s == tablo.end() ? -1 : s->second.e0;
    EXPECT_EQ(girdi::mac_tus_kodu(static_cast<std::uint16_t>(kod), false), beklenen(duz))
        << "kod " << kod;
    EXPECT_EQ(girdi::mac_tus_kodu(static_cast<std::uint16_t>(kod), true), beklenen(e0))
        << "kod " << kod << " E0";
  }
  EXPECT_EQ(girdi::mac_tus_kodu(0xFFFF, false), std::nullopt);
}

// ---- Clamping -----------------------------------------------------------------

const Dikdortgen ANA{0, 0, 1920, 1080};
// SAG starts at ANA's right edge, x 1920, and is only 1024 high. To the right of ANA's bottom 56
// rows (y 1024 to 1079) there is no display at all.
const Dikdortgen SAG{1920, 0, 1366, 1024};

TEST(GirdiSinirla, Tablo) {
  struct Durum {
    const char* ad;
    std::vector<Dikdortgen> alanlar;
    Nokta s;
    double dx, dy;
    Nokta sonuc;
  };
  // Worked cases. With no display, the move applies unclamped: (10 − 50, 10 + 7) = (−40, 17). From
  // (1900, 1050), x + 100 = 2000 lies in no display, because SAG ends at y 1023, so x stops at
  // ANA's last column, 1919. From (1900, 1000), x = 2000 lands in SAG first, then y 1100 is
  // clipped to SAG's 1023. 3285 is SAG's last column (1920 + 1366 − 1), so pushing right stays
  // there. A start outside every area is clipped into the first area.
  const Durum durumlar[] = {
      {"ekran yok", {}, {10, 10}, -50, 7, {-40, 17}},
      {"icinde kalir", {ANA, SAG}, {100, 100}, 30, -40, {130, 60}},
      {"yandaki ekrana gecer", {ANA, SAG}, {1900, 500}, 100, 20, {2000, 520}},
      {"once yatay sonra dikey", {ANA, SAG}, {100, 100}, -500, -500, {0, 0}},
      {"sagin altindaki bosluk", {ANA, SAG}, {1900, 1050}, 100, 0, {1919, 1050}},
      {"yatay gecer dikey kirpilir", {ANA, SAG}, {1900, 1000}, 100, 100, {2000, 1023}},
      {"en sagdan tasar", {ANA, SAG}, {3285, 512}, 50, 0, {3285, 512}},
      {"hicbirinde degil: ilki", {ANA, SAG}, {-100, -100}, -10, -10, {0, 0}},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(girdi::sinirla(d.alanlar, d.s, d.dx, d.dy), d.sonuc) << d.ad;
  }
}

// ---- MacGirdi scenarios -----------------------------------------------------------

struct GirdiTest : testing::Test {
  // One simulated display system serves as both the display configuration and the virtual display
  // producer. This Katman has no capture or encoder.
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  std::shared_ptr<benzetim::Kaydedici> kayit = std::make_shared<benzetim::Kaydedici>();
  std::shared_ptr<benzetim::SahteSaat> saat = std::make_shared<benzetim::SahteSaat>();
  katman::Katman katman{ekranlar, ekranlar, kayit, saat};
  // Keeps the virtual display made by sag_ekran_ekle alive for the test; letting it go would
  // release it.
  std::unique_ptr<katman::SanalEkranNesnesi> sanal;

  // A 1366 × 1024 display to the right of the main display.
  void sag_ekran_ekle() {
    katman::SanalEkranTanimi t;
    t.en_cok_genislik = 1366;
    t.en_cok_yukseklik = 1024;
    sanal = ekranlar->yarat(t);
    // Brings the display online at 1366 × 1024 and 60 Hz. The simulation must place it to the
    // right of the main display, exactly at SAG.
    ASSERT_TRUE(sanal->ayarlari_uygula({false, {{1366, 1024, 60}}}));
    ASSERT_EQ(ekranlar->sinirlar(sanal->kimlik()), SAG);
  }

  // The parameters come in a different order from the settings MacGirdi takes: ctrl_komut here
  // comes last there. Going by the edge tests, esik is the overflow in points needed before an
  // edge report. With the default 400, eight pushes of 50 are needed, since 7 × 50 = 350.
  MacGirdi yap(Dikdortgen alan, bool ctrl_komut = true, double esik = 400, bool kenar_cikis = true,
               bool girdi_acik = true) {
    return MacGirdi(katman, {alan, esik, kenar_cikis, girdi_acik, ctrl_komut});
  }

  // Keeps only the key events of the recording, in the order they happened.
  std::vector<TusOlayi> tuslar() {
    std::vector<TusOlayi> l;
    for (const auto& o : kayit->olaylar()) {
      if (const auto* t = std::get_if<TusOlayi>(&o)) l.push_back(*t);
    }
    return l;
  }
};

m::Girdi bas(std::uint8_t d) {
  return m::girdi::Dugme{d, true};
}
m::Girdi birak(std::uint8_t d) {
  return m::girdi::Dugme{d, false};
}
m::Girdi tus(std::uint16_t kod, bool genis, bool basili) {
  return m::girdi::Tus{kod, genis, basili};
}
m::Girdi hareket(std::int16_t dx, std::int16_t dy) {
  return m::girdi::Hareket{dx, dy};
}

TEST_F(GirdiTest, GirdiKapaliykenHicOlayYok) {
  sag_ekran_ekle();
  auto g = yap(SAG, true, 1, true, /*girdi_acik=*/false);
  // One message of each kind. With input off, none gives a reply and none leaves an event. The
  // threshold of 1 means the 5000-point push would otherwise overflow the right edge at once.
  const m::Girdi hepsi[] = {m::girdi::Konum{1, 2},
                            bas(0),
                            birak(0),
                            m::girdi::Kaydir{3, 3},
                            tus(0x1E, false, true),
                            hareket(5000, 0),
                            m::girdi::KisayolBas{m::Kisayol::Kopyala},
                            m::girdi::Kalem{1, 1, 100, 0, 0, m::Faz::Temas}};
  for (const auto& e : hepsi) EXPECT_EQ(g.uygula(e), std::nullopt);
  EXPECT_TRUE(kayit->olaylar().empty());
}

TEST_F(GirdiTest, KonumAlaninUclarina) {
  auto g = yap(SAG);
  // The pointer starts at the centre of the area: (1920 + 1366 / 2, 1024 / 2) = (2603, 512). Konum
  // 0 maps to the area's top-left pixel and 65535 to its last pixel, (1920 + 1365, 1023).
  EXPECT_EQ(g.imlec(), (Nokta{1920 + 683, 512}));
  g.uygula(m::girdi::Konum{0, 0});
  g.uygula(m::girdi::Konum{65535, 65535});
  const auto o = kayit->fare_olaylari();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].tur, tur::HAREKET);
  EXPECT_EQ(o[0].konum, (Nokta{1920, 0}));
  EXPECT_EQ(o[1].konum, (Nokta{1920 + 1365, 1023}));
  EXPECT_EQ(o[1].tiklama, std::nullopt);
}

// The expected counts, traced. First press: 1. After 300 ms: 2. After 600 ms the gap is too long,
// so the count goes back to 1. A move of 5 points also breaks the run, so the next press is 1. The
// move of (−1, 4) happens while the button is held and is under 5 on each axis, so the following
// press is 2. A different button starts at 1. Moves and left drags have no click count, so they
// are filtered out.
TEST_F(GirdiTest, TiklamaSayilari) {
  auto g = yap(ANA);
  g.uygula(m::girdi::Konum{30000, 30000});
  kayit->temizle();

  g.uygula(bas(0));
  g.uygula(birak(0));
  saat->ilerlet(300ms);
  g.uygula(bas(0));
  g.uygula(birak(0));
  saat->ilerlet(600ms);
  g.uygula(bas(0));
  g.uygula(birak(0));
  saat->ilerlet(100ms);
  g.uygula(hareket(5, 0));  // five points away
  g.uygula(bas(0));
  saat->ilerlet(100ms);
  g.uygula(hareket(-1, 4));  // less than five on each axis
  g.uygula(bas(0));
  g.uygula(birak(0));
  saat->ilerlet(100ms);
  g.uygula(bas(1));  // another button
  g.uygula(birak(1));

  std::vector<std::pair<std::uint32_t, std::int64_t>> olan;
  for (const auto& o : kayit->fare_olaylari()) {
    if (o.tur != tur::HAREKET && o.tur != tur::SOL_SURUKLE) olan.emplace_back(o.tur, *o.tiklama);
  }
  const std::vector<std::pair<std::uint32_t, std::int64_t>> istenen = {
      {tur::SOL_BAS, 1},   {tur::SOL_BIRAK, 1}, {tur::SOL_BAS, 2},  {tur::SOL_BIRAK, 2},
      {tur::SOL_BAS, 1},   {tur::SOL_BIRAK, 1}, {tur::SOL_BAS, 1},  {tur::SOL_BAS, 2},
      {tur::SOL_BIRAK, 2}, {tur::SAG_BAS, 1},   {tur::SAG_BIRAK, 1}};
  EXPECT_EQ(olan, istenen);
}

TEST_F(GirdiTest, TiklamaSiniri500ms) {
  auto g = yap(ANA);
  g.uygula(bas(0));
  // A gap just under 500 ms still doubles the click. A gap of exactly 500 ms, from the second
  // press, starts again at 1.
  saat->ilerlet(499'999'999ns);
  g.uygula(bas(0));
  saat->ilerlet(500ms);
  g.uygula(bas(0));
  const auto o = kayit->fare_olaylari();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[1].tiklama, 2);
  EXPECT_EQ(o[2].tiklama, 1);
}

// Shift is pressed first, so every mouse event must carry SHIFT. Buttons 7 and 200 both count as
// the "other" button, number 2. A move with no button held is a plain move.
TEST_F(GirdiTest, DugmelerVeSuruklemeler) {
  auto g = yap(ANA);
  g.uygula(tus(0x2A, false, true));  // Shift held
  struct Adim {
    m::Girdi girdi;
    std::uint32_t tur;
    std::uint32_t dugme;
  };
  const Adim adimlar[] = {
      {bas(0), tur::SOL_BAS, 0},
      {hareket(1, 1), tur::SOL_SURUKLE, 0},
      {birak(0), tur::SOL_BIRAK, 0},
      {bas(1), tur::SAG_BAS, 1},
      {hareket(1, 1), tur::SAG_SURUKLE, 1},
      {birak(1), tur::SAG_BIRAK, 1},
      {bas(7), tur::DIGER_BAS, 2},
      {hareket(1, 1), tur::DIGER_SURUKLE, 2},
      {birak(200), tur::DIGER_BIRAK, 2},
      {hareket(1, 1), tur::HAREKET, 0},
  };
  for (const auto& a : adimlar) {
    kayit->temizle();
    g.uygula(a.girdi);
    const auto o = kayit->fare_olaylari();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].tur, a.tur);
    EXPECT_EQ(o[0].dugme, a.dugme);
    EXPECT_EQ(o[0].bayraklar, bayrak::SHIFT);
  }
}

TEST_F(GirdiTest, KaydirmaSifiraDogruYuvarlanir) {
  auto g = yap(ANA);
  // The expected pairs fit the two values in swapped order, each divided by three and truncated
  // toward zero. (5, −7) gives (−7/3, 5/3) = (−2, 1), and (−2, 3) gives (3/3, −2/3) = (1, 0).
  g.uygula(m::girdi::Kaydir{5, -7});
  g.uygula(m::girdi::Kaydir{-2, 3});
  const auto o = kayit->olaylar();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(std::get<KaydirmaOlayi>(o[0]), (KaydirmaOlayi{-2, 1}));
  EXPECT_EQ(std::get<KaydirmaOlayi>(o[1]), (KaydirmaOlayi{1, 0}));
}

// Sends Ctrl down, C down, C up, Ctrl up. With ctrl_komut, Ctrl (0x1D) comes out as key 55 with
// the COMMAND flag; without it, as 59 with CONTROL. C is key 8 and carries the held modifier's
// flag. The modifier's own release carries 0, because releasing it clears its flag.
TEST_F(GirdiTest, CtrlCIkiEslemeyle) {
  const m::Girdi ctrl_c[] = {tus(0x1D, false, true), tus(0x2E, false, true),
                             tus(0x2E, false, false), tus(0x1D, false, false)};
  struct Durum {
    bool ctrl_komut;
    std::uint16_t kod;
    std::uint64_t bayrak;
  };
  for (const auto& d : {Durum{true, 55, bayrak::COMMAND}, Durum{false, 59, bayrak::CONTROL}}) {
    kayit->temizle();
    auto g = yap(ANA, d.ctrl_komut);
    for (const auto& e : ctrl_c) g.uygula(e);
    const std::vector<TusOlayi> istenen = {
        {d.kod, true, d.bayrak}, {8, true, d.bayrak}, {8, false, d.bayrak}, {d.kod, false, 0}};
    EXPECT_EQ(tuslar(), istenen) << "ctrl_komut " << d.ctrl_komut;
  }
}

TEST_F(GirdiTest, DegistiriciTuslar) {
  struct Durum {
    bool ctrl_komut;
    std::uint16_t kod;
    bool genis;
    std::uint16_t mac;
    std::uint64_t bayrak;
  };
  // With ctrl_komut, the two modifiers trade places. E0 0x5B becomes Control 59 instead of Command
  // 55, and E0 0x1D becomes Command 54 instead of Control 62. The Shift keys (0x2A, 0x36) and
  // Option (0x38) do not change. 0x3A gives key 57 and sets no flag.
  const Durum durumlar[] = {
      {true, 0x5B, true, 59, bayrak::CONTROL},  {false, 0x5B, true, 55, bayrak::COMMAND},
      {false, 0x5C, true, 55, bayrak::COMMAND}, {true, 0x1D, true, 54, bayrak::COMMAND},
      {false, 0x1D, true, 62, bayrak::CONTROL}, {true, 0x2A, false, 56, bayrak::SHIFT},
      {true, 0x36, false, 60, bayrak::SHIFT},   {true, 0x38, false, 58, bayrak::OPTION},
      {false, 0x38, true, 61, bayrak::OPTION},  {true, 0x3A, false, 57, 0},
  };
  for (const auto& d : durumlar) {
    kayit->temizle();
    auto g = yap(ANA, d.ctrl_komut);
    g.uygula(tus(d.kod, d.genis, true));
    EXPECT_EQ(g.bayraklar(), d.bayrak) << d.kod;
    g.uygula(tus(d.kod, d.genis, false));
    EXPECT_EQ(g.bayraklar(), 0u) << d.kod;
    const std::vector<TusOlayi> istenen = {{d.mac, true, d.bayrak}, {d.mac, false, 0}};
    EXPECT_EQ(tuslar(), istenen) << d.kod;
  }
}

TEST_F(GirdiTest, BilinmeyenTusHicOlayVermez) {
  auto g = yap(ANA, false);
  // Each of these has no key in the table for its form: 0x45 plain, 0x5B plain, 0x4C E0, 0x99 at
  // all, and 0x1E E0.
  for (const auto& e : {tus(0x45, false, true), tus(0x5B, false, true), tus(0x4C, true, true),
                        tus(0x99, false, true), tus(0x1E, true, true)}) {
    g.uygula(e);
  }
  EXPECT_TRUE(kayit->olaylar().empty());
}

TEST_F(GirdiTest, KisayolKomutArtiC) {
  for (bool ctrl_komut : {true, false}) {
    kayit->temizle();
    auto g = yap(ANA, ctrl_komut);
    // The copy shortcut sends Command (55) plus key 8 whatever ctrl_komut says, and gives no
    // reply.
    EXPECT_EQ(g.uygula(m::girdi::KisayolBas{m::Kisayol::Kopyala}), std::nullopt);
    const std::vector<TusOlayi> istenen = {{55, true, bayrak::COMMAND},
                                           {8, true, bayrak::COMMAND},
                                           {8, false, bayrak::COMMAND},
                                           {55, false, 0}};
    EXPECT_EQ(tuslar(), istenen) << "ctrl_komut " << ctrl_komut;
  }
  kayit->temizle();
  auto g = yap(ANA, false);
  g.uygula(m::girdi::KisayolBas{m::Kisayol::Yinele});
  // The redo shortcut presses Command, then Shift, then key 6, and releases them in reverse order.
  // Each release removes only its own key's flag.
  const std::vector<TusOlayi> yinele = {{55, true, bayrak::COMMAND},
                                        {56, true, bayrak::COMMAND | bayrak::SHIFT},
                                        {6, true, bayrak::COMMAND | bayrak::SHIFT},
                                        {6, false, bayrak::COMMAND | bayrak::SHIFT},
                                        {56, false, bayrak::COMMAND},
                                        {55, false, 0}};
  EXPECT_EQ(tuslar(), yinele);
}

// Pushing against the right edge of the display on the right.
TEST_F(GirdiTest, SagKenaraItmeSekizincideRapor) {
  sag_ekran_ekle();
  auto g = yap(SAG);
  kayit->imlec_ayarla({3285, 512});
  // The report's konum is the pointer's y scaled over the area's height to 0..65535: 512 / 1023 ×
  // 65535, truncated.
  const auto konum = static_cast<std::uint16_t>(512.0 / 1023.0 * 65535.0);

  // Each push overflows the edge by 50 points. After seven, the total is 350, below the threshold
  // of 400. Gaps of 399 ms are short enough to keep the count running.
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt) << i;
    saat->ilerlet(399ms);
  }
  const auto rapor = g.uygula(hareket(50, 0));
  ASSERT_TRUE(rapor);
  EXPECT_EQ(rapor->kenar, m::Kenar::Sag);
  EXPECT_EQ(rapor->konum, konum);
  // The report does not move the pointer, which stays on SAG's last column.
  EXPECT_EQ(g.imlec(), (Nokta{3285, 512}));

  // The count starts again after the report, after a pause over 400 ms and
  // after a motion without overflow.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt);
  saat->ilerlet(401ms);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt);
  // A move back that does not overflow resets the count. The next move returns to the edge without
  // overflowing, so only the seven pushes after it, plus the eighth, count toward the report.
  EXPECT_EQ(g.uygula(hareket(-1, 0)), std::nullopt);
  EXPECT_EQ(g.uygula(hareket(1, 0)), std::nullopt);  // back to the edge, no overflow
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt);
  EXPECT_TRUE(g.uygula(hareket(50, 0)));
}

TEST_F(GirdiTest, SolKenarVeKonumSinirlari) {
  sag_ekran_ekle();
  // With a threshold of 200, each push of −60 overflows the left edge by 60. Three pushes make
  // 180; the fourth makes 240 and is reported. The downward part is clipped at row 1079, the last
  // row, which gives konum 65535.
  auto g = yap(ANA, true, 200);
  kayit->imlec_ayarla({0, 1079});
  std::optional<m::GirdiYaniti> rapor;
  for (int i = 0; i < 4 && !rapor; ++i) rapor = g.uygula(hareket(-60, 30));
  ASSERT_TRUE(rapor);
  EXPECT_EQ(rapor->kenar, m::Kenar::Sol);
  EXPECT_EQ(rapor->konum, 65535);

  // Pushing right from the main display crosses onto the display beside it:
  // nothing overflows.
  kayit->imlec_ayarla({1919, 10});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g.uygula(hareket(60, 0)), std::nullopt);
}

// While a button is held, the pointer position from the recorder is ignored, and MacGirdi's own
// position (3285, the area's right edge) is used. Pushes become drags and bring no edge report.
// With kenar_cikis off, no report comes even with no button held.
TEST_F(GirdiTest, DugmeTutulurkenYaDaKenarCikisKapaliykenRaporYok) {
  sag_ekran_ekle();
  {
    auto g = yap(SAG, true, 100);
    g.uygula(m::girdi::Konum{65535, 100});
    g.uygula(bas(0));
    kayit->imlec_ayarla({0, 0});  // ignored while a button is held
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt);
    EXPECT_EQ(g.imlec().x, 3285);
    EXPECT_EQ(kayit->fare_olaylari().back().tur, tur::SOL_SURUKLE);
  }
  {
    auto g = yap(SAG, true, 100, /*kenar_cikis=*/false);
    kayit->imlec_ayarla({3285, 10});
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g.uygula(hareket(50, 0)), std::nullopt);
  }
}

TEST_F(GirdiTest, ImlecOkunamazsaKendiKonumu) {
  auto g = yap(ANA);
  // When the recorder cannot give the pointer, MacGirdi moves from its own position, the centre of
  // ANA at (960, 540). A move of (10, −20) gives (970, 520).
  kayit->imlec_okunamaz(true);
  g.uygula(hareket(10, -20));
  EXPECT_EQ(g.imlec(), (Nokta{970, 520}));
}

// The mirror rectangle reaches beyond the main display and is part of the
// allowed area.
TEST_F(GirdiTest, HedefAlanIzinliAlanaEklenir) {
  // This rectangle starts 240 points left of the main display. Moving from −200 to −220 is allowed
  // because the target area is added to the displays' areas.
  const Dikdortgen ayna{-240, 0, 2400, 1080};
  auto g = yap(ayna);
  kayit->imlec_ayarla({-200, 500});
  g.uygula(hareket(-20, 0));
  EXPECT_EQ(g.imlec(), (Nokta{-220, 500}));
}

TEST_F(GirdiTest, KalemFazlari) {
  auto g = yap(ANA);
  // In the first event, pressure 65535 gives 1.0. Tilts of 45 and −90 are divided by 90, giving
  // 0.5 and −1.0.
  g.uygula(m::girdi::Kalem{0, 0, 65535, 45, -90, m::Faz::Temas});
  // A second contact while the pen is down is a left drag with no click count. Its pressure is
  // 16384 / 65535, and its tilt of 9 gives 0.1.
  g.uygula(m::girdi::Kalem{65535, 0, 16384, 0, 9, m::Faz::Temas});
  // Hovering after contact releases the button, at pressure 0. Lifting away then gives a plain
  // move.
  g.uygula(m::girdi::Kalem{65535, 65535, 30000, 0, 0, m::Faz::Yaklasti});
  g.uygula(m::girdi::Kalem{0, 0, 30000, 0, 0, m::Faz::Kalkti});
  const auto o = kayit->fare_olaylari();
  ASSERT_EQ(o.size(), 4u);

  FareOlayi ilk{tur::SOL_BAS, {0, 0}, 0, 0, 1, 1, 1.0, 1.0, 0.5, -1.0};
  EXPECT_EQ(o[0], ilk);
  const double p = 16384 / 65535.0;
  FareOlayi ikinci{tur::SOL_SURUKLE, {1919, 0}, 0, 0, std::nullopt, 1, p, p, 0.0, 0.1};
  EXPECT_EQ(o[1], ikinci);
  FareOlayi ucuncu{tur::SOL_BIRAK, {1919, 1079}, 0, 0, 1, 1, 0.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(o[2], ucuncu);
  EXPECT_EQ(o[3].tur, tur::HAREKET);
  EXPECT_EQ(o[3].tiklama, std::nullopt);
  EXPECT_EQ(o[3].basinc, 0.0);
}

TEST_F(GirdiTest, KalemEgimiBirAraligindaKalir) {
  struct Durum {
    std::int8_t egim;
    double beklenen;
  };
  // Tilt divided by 90 is kept within −1 to 1. So 91 and 127 give 1.0, −128 gives −1.0, and −45
  // gives −0.5.
  const Durum durumlar[] = {{90, 1.0}, {-90, -1.0}, {91, 1.0}, {127, 1.0}, {-128, -1.0}, {-45, -0.5}};
  auto g = yap(ANA);
  for (const auto& d : durumlar) {
    kayit->temizle();
    g.uygula(m::girdi::Kalem{0, 0, 100, d.egim, d.egim, m::Faz::Temas});
    const auto o = kayit->fare_olaylari();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].egim_x, d.beklenen) << int(d.egim);
    EXPECT_EQ(o[0].egim_y, d.beklenen) << int(d.egim);
  }
}

TEST_F(GirdiTest, EtkinEkranlar) {
  EXPECT_EQ(girdi::ekranlar(*ekranlar), std::vector<Dikdortgen>{ANA});
  katman::SanalEkranTanimi t;
  t.en_cok_genislik = 1366;
  t.en_cok_yukseklik = 1024;
  // A display that has been created but not yet configured is not listed.
  auto bekleyen = ekranlar->yarat(t);  // not on line yet
  EXPECT_EQ(girdi::ekranlar(*ekranlar), std::vector<Dikdortgen>{ANA});
  sag_ekran_ekle();
  bekleyen->ayarlari_uygula({false, {{1366, 1024, 60}}});
  // Both virtual displays are now online. The one created first sits between ANA and SAG, even
  // though it came online after SAG.
  const auto l = girdi::ekranlar(*ekranlar);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], ANA);
  EXPECT_EQ(l[2], SAG);
}

}  // namespace
