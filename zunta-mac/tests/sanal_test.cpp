// The virtual display and its arrangement, in this process, against the
// simulated display system and a clock that does not sleep.
#include "zunta-mac/sanal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/girdi.hpp"
#include "zunta-mac/kaydedici.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using benzetim::Senaryo;
using sanal::Duzen;
using sanal::SanalEkran;
using sanal::Yer;
using zunta::eslesme::Yerlesim;
namespace fs = std::filesystem;

struct SanalTest : testing::Test {
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  std::shared_ptr<benzetim::SahteSaat> saat = std::make_shared<benzetim::SahteSaat>();
  // The one simulated display object is handed to the layer in both of its first two places, so
  // the displays it makes and the arrangement it changes are a single state. The fake clock adds
  // up requested sleeps in uyunan() instead of sleeping.
  katman::Katman katman{ekranlar, ekranlar, std::make_shared<benzetim::Kaydedici>(), saat};

  // No helper may be found: the arrangement runs in this process.
  void SetUp() override { ::unsetenv("MARLU_EKRAN_YARDIMCI"); }

  // A virtual display made directly through the layer, on line.
  std::unique_ptr<katman::SanalEkranNesnesi> ekran_ekle(std::uint32_t pg, std::uint32_t py,
                                                        bool hidpi) {
    katman::SanalEkranTanimi t;
    t.en_cok_genislik = pg;
    t.en_cok_yukseklik = py;
    auto n = ekranlar->yarat(t);
    // The mode given in points is the pixel size shifted right once for HiDPI, so 2732×2048
    // becomes 1366×1024 at 60 Hz. Without HiDPI the shift is zero and the size stays as it is.
    const std::uint32_t h = hidpi ? 1 : 0;
    EXPECT_TRUE(n->ayarlari_uygula({hidpi, {{pg >> h, py >> h, 60}}}));
    return n;
  }

  // Counts every display the simulation lists, the main display included, so a fixture with no
  // virtual display reads 1.
  std::size_t ekran_sayisi() { return ekranlar->ekranlar().size(); }
};

// ---- The virtual display ----------------------------------------------------------

TEST_F(SanalTest, BoyutDenetimi) {
  // Width is accepted from 640 to 7680 and height from 480 to 4800, or the same bounds turned for
  // portrait. Odd values inside the range, such as 641 or 799, are refused, like 0×0 and the
  // over-range sizes.
  struct Durum {
    std::uint32_t g, y;
    bool gecerli;
  };
  // The last seven are portrait: the same bounds, turned.
  const Durum durumlar[] = {
      {640, 480, true},    {7680, 4800, true},  {638, 480, false},  {7682, 4800, false},
      {1280, 799, false},  {641, 480, false},   {640, 478, false},  {7680, 4802, false},
      {0, 0, false},       {480, 640, true},    {4800, 7680, true}, {4320, 7680, true},
      {4802, 7680, false}, {4800, 7682, false}, {478, 640, false},  {480, 638, false}};
  for (const auto& d : durumlar) {
    // A counters snapshot is taken before each attempt, so the test can show that a refused size
    // makes no call into the simulated system at all.
    const auto once = ekranlar->sayaclar();
    auto e = SanalEkran::yeni(katman, "Marlu Display", d.g, d.y, 60, false);
    EXPECT_EQ(e.tamam(), d.gecerli) << d.g << "×" << d.y;
    if (d.gecerli) {
      EXPECT_EQ(e->gecerli_piksel_genislik(), d.g);
      EXPECT_EQ(e->gecerli_piksel_yukseklik(), d.y);
    } else {
      EXPECT_EQ(e.hata(),
                "geçersiz ekran boyutu " + std::to_string(d.g) + "×" + std::to_string(d.y));
      EXPECT_EQ(ekranlar->sayaclar(), once);
      // After a refusal only the main display remains.
      EXPECT_EQ(ekran_sayisi(), 1u);
    }
  }
  EXPECT_EQ(ekran_sayisi(), 1u);  // every display made was released again
}

TEST_F(SanalTest, TanimVeSeriNumaralari) {
  auto a = SanalEkran::yeni(katman, "Marlu Display", 1920, 1200, 60, false);
  ASSERT_TRUE(a.tamam()) << a.hata();
  const auto kayit = ekranlar->ekran(a->kimlik());
  ASSERT_TRUE(kayit);
  const auto& t = kayit->tanim;
  EXPECT_EQ(t.kuyruk, "net.marlu.display.sanal");
  EXPECT_EQ(t.ad, "Marlu Display");
  EXPECT_EQ(t.en_cok_genislik, 1920u);
  EXPECT_EQ(t.en_cok_yukseklik, 1200u);
  // The physical size in millimetres grows linearly with the pixel count, with one factor for both
  // axes.
  EXPECT_DOUBLE_EQ(t.mm_genislik, 1920 * 0.0962);
  EXPECT_DOUBLE_EQ(t.mm_yukseklik, 1200 * 0.0962);
  EXPECT_EQ(t.satici, 0x7E21u);
  EXPECT_EQ(t.urun, 1u);

  // Two displays that fail after their serial number was taken still use it
  // up; one refused before the descriptor does not.
  Senaryo s;
  s.yaratma_reddi = true;
  ekranlar->senaryo_ayarla(s);
  EXPECT_FALSE(SanalEkran::yeni(katman, "x", 1920, 1200, 60, false).tamam());
  s = {};
  s.ayar_reddi = true;
  ekranlar->senaryo_ayarla(s);
  EXPECT_FALSE(SanalEkran::yeni(katman, "x", 1920, 1200, 60, false).tamam());
  s = {};
  s.eksik_siniflar = {"CGVirtualDisplayDescriptor"};
  ekranlar->senaryo_ayarla(s);
  EXPECT_FALSE(SanalEkran::yeni(katman, "x", 1920, 1200, 60, false).tamam());
  ekranlar->senaryo_ayarla({});

  auto b = SanalEkran::yeni(katman, "Marlu Display", 1920, 1200, 60, false);
  ASSERT_TRUE(b.tamam()) << b.hata();
  // a took serial s. The refused creation and the refused settings each used up one more, and the
  // missing descriptor class used none, so b gets s + 3.
  EXPECT_EQ(ekranlar->ekran(b->kimlik())->tanim.seri, t.seri + 3);
  // These are a, b and the main display: the three failed attempts left no display behind.
  EXPECT_EQ(ekran_sayisi(), 3u);
}

TEST_F(SanalTest, HiDpiIkiKatYogunlukluTekKip) {
  auto e = SanalEkran::yeni(katman, "Marlu Display", 2732, 2048, 60, true);
  ASSERT_TRUE(e.tamam()) << e.hata();
  EXPECT_TRUE(e->hidpi());
  EXPECT_EQ(e->hz(), 60u);
  EXPECT_EQ(e->piksel_genislik(), 2732u);
  EXPECT_EQ(e->gecerli_piksel_genislik(), 2732u);
  EXPECT_EQ(e->gecerli_piksel_yukseklik(), 2048u);
  // Bounds are in points, half of 2732×2048 giving 1366×1024. x 1920 is where the simulation puts
  // a new display.
  EXPECT_EQ(e->sinirlar(), (katman::Dikdortgen{1920, 0, 1366, 1024}));

  const auto kayit = ekranlar->ekran(e->kimlik());
  ASSERT_TRUE(kayit);
  EXPECT_TRUE(kayit->hidpi);
  const auto& k = kayit->kipler.at(static_cast<std::size_t>(kayit->kip));
  // The current mode's number is taken from the record itself, so only its size, 1366×1024, and
  // its density, 2, are checked.
  EXPECT_EQ(k, (benzetim::Kip{k.no, 1366, 1024, 2.0f}));
  EXPECT_EQ(ekranlar->sayaclar().konum_verme, 0u);  // not placed

  // Releasing the display removes it.
  const auto kimlik = e->kimlik();
  { auto birak = std::move(*e); }
  // The moved-into object was destroyed at the end of the block above, and with it the display:
  // the simulation no longer knows the id.
  EXPECT_FALSE(ekranlar->ekran(kimlik));
}

TEST_F(SanalTest, HataMesajlariVeGeriyeEkranKalmaz) {
  struct Durum {
    Senaryo senaryo;
    std::string mesaj;
  };
  auto eksik = [](const char* ad) {
    Senaryo s;
    s.eksik_siniflar = {ad};
    return s;
  };
  // There is one scenario per failure. A mode delay of 100 queries outlasts the wait for modes. A
  // settle delay of 1000 reads never settles, so the display keeps drawing 5464×4096 pixels for
  // the 2732×2048 asked.
  Senaryo yaratma, ayar, kimlik, etkin, oturma;
  yaratma.yaratma_reddi = true;
  ayar.ayar_reddi = true;
  kimlik.kimliksiz = true;
  etkin.kip_gecikmesi = 100;
  oturma.oturma_gecikmesi = 1000;
  // The settings message names the point mode derived from the request: 2732×2048 HiDPI at 120 Hz
  // asks for 1366×1024 @120.
  const Durum durumlar[] = {
      {eksik("CGVirtualDisplayDescriptor"),
       "bu macOS sürümünde CGVirtualDisplayDescriptor yok: sanal ekran yaratılamıyor"},
      {eksik("CGVirtualDisplay"),
       "bu macOS sürümünde CGVirtualDisplay yok: sanal ekran yaratılamıyor"},
      {eksik("CGVirtualDisplayMode"),
       "bu macOS sürümünde CGVirtualDisplayMode yok: sanal ekran yaratılamıyor"},
      {eksik("CGVirtualDisplaySettings"),
       "bu macOS sürümünde CGVirtualDisplaySettings yok: sanal ekran yaratılamıyor"},
      {yaratma, "sanal ekran yaratılamadı"},
      {ayar, "sanal ekran kipi (1366×1024 @120) uygulanamadı"},
      {kimlik, "sanal ekran kimliği alınamadı"},
      {etkin, "sanal ekran sistemde etkinleşmedi"},
      {oturma, "sanal ekran 2732×2048 piksel yerine 5464×4096 çiziyor"},
  };
  for (const auto& d : durumlar) {
    // Each case starts from a fresh simulation, so earlier displays, serials and counters cannot
    // leak into it.
    ekranlar->sifirla();
    ekranlar->senaryo_ayarla(d.senaryo);
    auto e = SanalEkran::yeni(katman, "Marlu Display", 2732, 2048, 120, true);
    ASSERT_FALSE(e.tamam()) << d.mesaj;
    EXPECT_EQ(e.hata(), d.mesaj);
    // Whichever step failed, the half-made display has been released and only the main display is
    // left.
    EXPECT_EQ(ekran_sayisi(), 1u) << d.mesaj;
  }
}

// ---- Arrangement ------------------------------------------------------------------

TEST_F(SanalTest, SagaKaydirmaylaYerlestirir) {
  auto n = ekran_ekle(2732, 2048, true);
  // sag@500 on a 1366×1024-point HiDPI display is expected at x 1920 and y 28, with the 2732×2048
  // pixel size carried beside the point size.
  const auto d = sanal::ayarla(katman, n->kimlik(), 1366, 1024, true, Yer{Yerlesim::Sag, 500});
  ASSERT_TRUE(d.tamam()) << d.hata();
  EXPECT_EQ(*d, (Duzen{1920, 28, 1366, 1024, 2732, 2048}));
  const auto kayit = ekranlar->ekran(n->kimlik());
  EXPECT_EQ(kayit->x, 1920);
  EXPECT_EQ(kayit->y, 28);
  // The modes are present and the mode settles on the first read, so nothing had to wait.
  EXPECT_EQ(saat->uyunan(), 0ns);
}

TEST_F(SanalTest, YerlesimTablosu) {
  struct Durum {
    std::optional<Yer> yer;
    double x, y;
  };
  // With no place the display stays at 1920,0. Left places it one display width before x 0, top
  // one display height above y 0, and bottom at y 1080.
  const Durum durumlar[] = {
      {std::nullopt, 1920, 0},  // where the system put it
      {Yer{Yerlesim::Sol, std::nullopt}, -1366, 0},
      {Yer{Yerlesim::Sol, 333}, -1366, -267},
      {Yer{Yerlesim::Ust, std::nullopt}, 277, -1024},
      {Yer{Yerlesim::Alt, 2000}, 1693, 1080},
  };
  for (const auto& d : durumlar) {
    // Each case is reset, so every run starts with the display at the system's own place.
    ekranlar->sifirla();
    auto n = ekran_ekle(1366, 1024, false);
    const auto s = sanal::ayarla(katman, n->kimlik(), 1366, 1024, false, d.yer);
    ASSERT_TRUE(s.tamam()) << s.hata();
    EXPECT_EQ(*s, (Duzen{d.x, d.y, 1366, 1024, 1366, 1024}));
    // A position is sent to the system only when a place is asked for.
    EXPECT_EQ(ekranlar->sayaclar().konum_verme, d.yer ? 1u : 0u);
  }
}

TEST_F(SanalTest, BeklemelerVeDenemeler) {
  struct Durum {
    const char* ad;
    Senaryo senaryo;
    std::optional<std::string> hata;
    std::chrono::nanoseconds uyunan;
    std::uint32_t secim;  // mode selections made
  };
  // Builds a scenario from a lambda that sets a few fields, keeping each table row to one
  // expression.
  auto s = [](auto ayarla) {
    Senaryo x;
    ayarla(x);
    return x;
  };
  // Waits are read from the fake clock. Modes arriving on the 100th query cost 99 polls of 50 ms,
  // and 100 empty queries give up after the same 99. Selection is tried at most five times: 1000
  // ms pass before a fifth try succeeds, and 1500 ms in all when every try fails. A refused start
  // neither selects nor waits, while a refused placement fails after its one selection.
  const Durum durumlar[] = {
      {"kipler gec gelir", s([](Senaryo& x) { x.kip_gecikmesi = 99; }), std::nullopt, 99 * 50ms, 1},
      {"kipler hic gelmez", s([](Senaryo& x) { x.kip_gecikmesi = 100; }),
       "sanal ekran sistemde etkinleşmedi", 99 * 50ms, 0},
      {"dorduncu denemeden sonra", s([](Senaryo& x) { x.secim_hatalari = 4; }), std::nullopt,
       1000ms, 5},
      {"bes deneme de basarisiz", s([](Senaryo& x) { x.secim_hatalari = 5; }),
       "sanal ekran kipi seçilemedi (CoreGraphics seçim 1000, uygulama 0)", 1500ms, 5},
      {"iki durum kodu", s([](Senaryo& x) {
         // Nine failures outnumber the five tries. The set codes replace the defaults 1000 and 0
         // in the message.
         x.secim_hatalari = 9;
         x.secim_kodu = 1001;
         x.uygulama_kodu = 1004;
       }),
       "sanal ekran kipi seçilemedi (CoreGraphics seçim 1001, uygulama 1004)", 1500ms, 5},
      {"yapilandirma baslamaz", s([](Senaryo& x) { x.baslatma_reddi = true; }),
       "ekran düzeni değiştirilemedi", 0ns, 0},
      {"yerlestirme uygulanamaz", s([](Senaryo& x) { x.yerlestirme_reddi = true; }),
       "ekran düzeni uygulanamadı", 0ns, 1},
      {"kirkinci turda oturur", s([](Senaryo& x) { x.oturma_gecikmesi = 39; }), std::nullopt,
       39 * 50ms, 1},
  };
  for (const auto& d : durumlar) {
    ekranlar->sifirla();
    ekranlar->senaryo_ayarla(d.senaryo);
    auto n = ekran_ekle(2732, 2048, true);
    // A fresh clock per case, swapped into the layer, makes each row's sleep total start at zero.
    auto yeni_saat = std::make_shared<benzetim::SahteSaat>();
    katman.saat = yeni_saat;
    const auto r = sanal::ayarla(katman, n->kimlik(), 1366, 1024, true, Yer{Yerlesim::Sag, 500});
    if (d.hata) {
      ASSERT_FALSE(r.tamam()) << d.ad;
      EXPECT_EQ(r.hata(), *d.hata) << d.ad;
    } else {
      ASSERT_TRUE(r.tamam()) << d.ad << ": " << r.hata();
      EXPECT_EQ(*r, (Duzen{1920, 28, 1366, 1024, 2732, 2048})) << d.ad;
    }
    EXPECT_EQ(yeni_saat->uyunan(), d.uyunan) << d.ad;
    // Counts the selections made since this case's reset; a refused start never reaches selection.
    EXPECT_EQ(ekranlar->sayaclar().kip_secimi, d.secim) << d.ad;
  }
}

// A mode that settles only after the 40th read: the values read last are the
// result, and that is no error.
TEST_F(SanalTest, OturmayanKipSonOkunanlarla) {
  auto n = ekran_ekle(2732, 2048, true);
  Senaryo s;
  s.oturma_gecikmesi = 40;
  ekranlar->senaryo_ayarla(s);
  const auto r = sanal::ayarla(katman, n->kimlik(), 1366, 1024, true, std::nullopt);
  ASSERT_TRUE(r.tamam()) << r.hata();
  // After 40 reads the mode has not settled, and the last values read are returned as they are:
  // 2732×2048 points and 5464×4096 pixels. The position is the system's own, since no place was
  // asked for.
  EXPECT_EQ(*r, (Duzen{1920, 0, 2732, 2048, 5464, 4096}));
  EXPECT_EQ(ekranlar->sayaclar().sinir_okuma, 40u);
  // 40 reads with 50 ms between them make 39 waits.
  EXPECT_EQ(saat->uyunan(), 39 * 50ms);
}

TEST_F(SanalTest, SunulmayanKip) {
  auto hidpi = ekran_ekle(2732, 2048, true);
  auto duz = ekran_ekle(1920, 1080, false);
  struct Durum {
    std::uint32_t ekran, g, y;
    bool hidpi;
    const char* mesaj;
  };
  // 1000×700 is neither of the HiDPI display's modes, 1366×1024 exists there only at @2x, and the
  // flat display has no @2x mode. Each request is refused with its size and density named.
  const Durum durumlar[] = {
      {hidpi->kimlik(), 1000, 700, true, "sanal ekran 1000×700 nokta @2x kipini sunmuyor"},
      {hidpi->kimlik(), 1366, 1024, false, "sanal ekran 1366×1024 nokta @1x kipini sunmuyor"},
      {duz->kimlik(), 1920, 1080, true, "sanal ekran 1920×1080 nokta @2x kipini sunmuyor"},
  };
  for (const auto& d : durumlar) {
    const auto r = sanal::ayarla(katman, d.ekran, d.g, d.y, d.hidpi, std::nullopt);
    ASSERT_FALSE(r.tamam());
    EXPECT_EQ(r.hata(), d.mesaj);
  }
  // Its native mode at density 1 is there too.
  EXPECT_TRUE(sanal::ayarla(katman, hidpi->kimlik(), 2732, 2048, false, std::nullopt).tamam());
}

TEST_F(SanalTest, YardimciYokkenBuSurecteAyarlar) {
  auto n = ekran_ekle(2732, 2048, true);
  // The helper variable is unset and no helper is found, so the helper path arranges in this
  // process and gives the in-process result.
  const auto r =
      sanal::yardimciyla_ayarla(katman, n->kimlik(), 1366, 1024, true, Yer{Yerlesim::Sag, 500});
  ASSERT_TRUE(r.tamam()) << r.hata();
  EXPECT_EQ(*r, (Duzen{1920, 28, 1366, 1024, 2732, 2048}));
}

TEST(SanalKipKaydi, AlanlarinYerleri) {
  // A zeroed mode record is filled in native byte order: the number at byte 0, width at 8, height
  // at 12 and density as a float at 208. The filler at 4 must not leak into the parsed fields.
  katman::KipKaydi k{};
  const std::uint32_t no = 7, g = 1366, y = 1024;
  const float d = 2.0f;
  std::memcpy(k.data(), &no, 4);
  std::memcpy(k.data() + 4, "xxxx", 4);
  std::memcpy(k.data() + 8, &g, 4);
  std::memcpy(k.data() + 12, &y, 4);
  std::memcpy(k.data() + 208, &d, 4);
  const auto t = sanal::kip_coz(k);
  EXPECT_EQ(t.no, 7u);
  EXPECT_EQ(t.genislik, 1366u);
  EXPECT_EQ(t.yukseklik, 1024u);
  EXPECT_EQ(t.yogunluk, 2.0f);
}

// ---- The helper's command line and answer ------------------------------------------

TEST(SanalYardimciIstegi, ArgumanlarTablosu) {
  using sanal::YardimciIstegi;
  using V = std::vector<std::string>;
  struct Durum {
    V argumanlar;
    YardimciIstegi istek;
  };
  // Four arguments are required, the fifth is optional, and any beyond it are ignored. The flag is
  // read as a number and is true only when it equals 1, so 01 is true and 2 false. An unknown
  // place name, including a wrong case, means no place. A place whose offset is empty, negative,
  // over 65535 or followed by another @ keeps the place without an offset.
  const Durum durumlar[] = {
      {{"5", "1366", "1024", "1", "sag@500"}, {5, 1366, 1024, true, Yer{Yerlesim::Sag, 500}}},
      {{"5", "1366", "1024", "1"}, {5, 1366, 1024, true, std::nullopt}},
      {{"+5", "+1366", "1024", "0", "sol"}, {5, 1366, 1024, false, Yer{Yerlesim::Sol, {}}}},
      {{"5", "1366", "1024", "2", "ust@+250"}, {5, 1366, 1024, false, Yer{Yerlesim::Ust, 250}}},
      {{"4294967295", "1", "1", "01", "alt"}, {4294967295u, 1, 1, true, Yer{Yerlesim::Alt, {}}}},
      {{"5", "1366", "1024", "1", "foo@5"}, {5, 1366, 1024, true, std::nullopt}},
      {{"5", "1366", "1024", "1", "yok@300"}, {5, 1366, 1024, true, std::nullopt}},
      {{"5", "1366", "1024", "1", "Sag"}, {5, 1366, 1024, true, std::nullopt}},
      {{"5", "1366", "1024", "1", "sol@"}, {5, 1366, 1024, true, Yer{Yerlesim::Sol, {}}}},
      {{"5", "1366", "1024", "1", "sol@65536"}, {5, 1366, 1024, true, Yer{Yerlesim::Sol, {}}}},
      {{"5", "1366", "1024", "1", "sol@65535"}, {5, 1366, 1024, true, Yer{Yerlesim::Sol, 65535}}},
      {{"5", "1366", "1024", "1", "sol@-3"}, {5, 1366, 1024, true, Yer{Yerlesim::Sol, {}}}},
      {{"5", "1366", "1024", "1", "alt@7@8"}, {5, 1366, 1024, true, Yer{Yerlesim::Alt, {}}}},
      {{"5", "1366", "1024", "1", "sag@500", "fazla"},
       {5, 1366, 1024, true, Yer{Yerlesim::Sag, 500}}},
  };
  for (const auto& d : durumlar) {
    const auto r = sanal::istek_oku(d.argumanlar);
    ASSERT_TRUE(r.tamam()) << testing::PrintToString(d.argumanlar);
    EXPECT_EQ(*r, d.istek) << testing::PrintToString(d.argumanlar);
  }

  // A number allows one leading plus and nothing else. A minus, a blank, a second plus, a hex
  // prefix, a lone plus or a value over 4294967295 fails, as do fewer than four arguments. Every
  // failure gives the same usage line.
  const V hatalilar[] = {
      {"-5", "1366", "1024", "1"},   {"", "1366", "1024", "1"},
      {"5", "1366", "1024"},         {},
      {"5 ", "1366", "1024", "1"},   {"++5", "1366", "1024", "1"},
      {"4294967296", "1", "1", "1"}, {"5", "1366", "1024", "x"},
      {"0x5", "1366", "1024", "1"},  {"5", "1366", "-1024", "1", "sag"},
      {"+", "1", "1", "1"},
  };
  for (const auto& a : hatalilar) {
    const auto r = sanal::istek_oku(a);
    ASSERT_FALSE(r.tamam()) << testing::PrintToString(a);
    EXPECT_EQ(r.hata(), "kullanım: <kimlik> <nokta g> <nokta y> <0|1> <sol|sag|ust|alt|yok>");
  }
}

TEST(SanalYardimciIstegi, YazilanOkunur) {
  using sanal::YardimciIstegi;
  const YardimciIstegi istekler[] = {
      {5, 1366, 1024, true, Yer{Yerlesim::Sag, 250}},
      {7, 1920, 1080, false, std::nullopt},
      {9, 800, 600, false, Yer{Yerlesim::Ust, std::nullopt}},
      {9, 800, 600, true, Yer{Yerlesim::Alt, 0}},
  };
  // No place is written as yok, and an offset follows the place after @.
  EXPECT_EQ(sanal::istek_yaz(istekler[0]),
            (std::vector<std::string>{"5", "1366", "1024", "1", "sag@250"}));
  EXPECT_EQ(sanal::istek_yaz(istekler[1]),
            (std::vector<std::string>{"7", "1920", "1080", "0", "yok"}));
  // Each request, with or without place and offset, comes back unchanged after being written and
  // read again.
  for (const auto& i : istekler) EXPECT_EQ(*sanal::istek_oku(sanal::istek_yaz(i)), i);
}

TEST(SanalYardimciYaniti, Yazilis) {
  // The six numbers are joined by single spaces, and whole values are printed without a decimal
  // point.
  EXPECT_EQ(sanal::yanit_yaz({1920, 28, 1366, 1024, 2732, 2048}), "1920 28 1366 1024 2732 2048");
  // Even 1e21 is spelled out in full digits, while fractions keep only the digits they need, as in
  // 1920.5 and 0.1.
  EXPECT_EQ(sanal::yanit_yaz({-1366, 1920.5, 0.1, 1e21, 0, 4294967295u}),
            "-1366 1920.5 0.1 1000000000000000000000 0 4294967295");
  const Duzen d{-1366.25, 1.0 / 3, 2732, 2048, 1, 2};
  // -1366.25 and one third come back exactly, so enough digits are written for each double to be
  // recovered unchanged.
  EXPECT_EQ(*sanal::yanit_oku(sanal::yanit_yaz(d)), d);
}

TEST(SanalYardimciYaniti, Okunus) {
  struct Durum {
    std::string cikti;
    std::optional<Duzen> duzen;
  };
  // Surrounding whitespace, a leading word like tamam, plus signs and exponents are accepted. The
  // last two fields are pixel sizes: 2.9 becomes 2, -7 and nan become 0, and 1e12 is held at
  // 4294967295. Five or seven numbers, a comma decimal or empty output are refused.
  const Durum durumlar[] = {
      {"1920 28 1366 1024 2732 2048\n", Duzen{1920, 28, 1366, 1024, 2732, 2048}},
      {"tamam 1 2 3 4 5 6", Duzen{1, 2, 3, 4, 5, 6}},
      {"\t-1366\n0.5  +3 4e2 -7 2.9\r\n", Duzen{-1366, 0.5, 3, 400, 0, 2}},
      {"1 2 3 4 1e12 nan", Duzen{1, 2, 3, 4, 4294967295u, 0}},
      {"1 2 3 4 5", std::nullopt},
      {"1 2 3 4 5 6 7", std::nullopt},
      {"1,5 2 3 4 5 6", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& d : durumlar) {
    const auto r = sanal::yanit_oku(d.cikti);
    if (d.duzen) {
      ASSERT_TRUE(r.tamam()) << d.cikti << ": " << r.hata();
      EXPECT_EQ(*r, *d.duzen) << d.cikti;
    } else {
      ASSERT_FALSE(r.tamam()) << d.cikti;
      // A refusal quotes the helper's whole output after a fixed prefix.
      EXPECT_EQ(r.hata(), "yardımcının yanıtı anlaşılmadı: " + d.cikti);
    }
  }
  // Invalid UTF-8 is replaced, not passed on.
  const auto r = sanal::yanit_oku("\xff 1 2\xC3");
  ASSERT_FALSE(r.tamam());
  EXPECT_EQ(r.hata(), "yardımcının yanıtı anlaşılmadı: \xEF\xBF\xBD 1 2\xEF\xBF\xBD");
}

// ---- Finding the helper ------------------------------------------------------------

struct SanalYardimciBul : testing::Test {
  fs::path kok;
  // Each test gets its own directory from mkdtemp, with a bin folder inside that stands for the
  // program's folder. TearDown removes all of it.
  void SetUp() override {
    char sablon[] = "/tmp/sanal-bul-XXXXXX";
    ASSERT_NE(::mkdtemp(sablon), nullptr);
    kok = sablon;
    fs::create_directories(kok / "bin");
  }
  void TearDown() override { fs::remove_all(kok); }
  // Writes a one-line shell script. The tests below depend only on the file being there.
  void dosya(const fs::path& yol) { std::ofstream(yol) << "#!/bin/sh\n"; }
};

TEST_F(SanalYardimciBul, SiraVeAtlananlar) {
  using sanal::YardimciKomutu;
  const auto klasor = kok / "bin";
  const auto yan = (klasor / "marlu-ekran-yardimci").string();
  const auto ust = (klasor / ".." / "marlu-ekran-yardimci").string();

  // With no registered command, no variable and no file, nothing is found. An empty folder path
  // finds nothing either.
  EXPECT_EQ(sanal::yardimci_bul(std::nullopt, nullptr, klasor), std::nullopt);
  EXPECT_EQ(sanal::yardimci_bul(std::nullopt, nullptr, {}), std::nullopt);

  const YardimciKomutu kayitli{"/usr/bin/program", {"--ekran-yardimci"}};
  // A registered command is used as is, ahead of the variable, even when the variable names a
  // missing file.
  EXPECT_EQ(sanal::yardimci_bul(kayitli, "/yok", klasor), kayitli);

  dosya(kok / "marlu-ekran-yardimci");
  // A file in the folder's parent is found, and its path keeps the .. rather than being
  // normalised.
  EXPECT_EQ(sanal::yardimci_bul(std::nullopt, nullptr, klasor), (YardimciKomutu{ust, {}}));
  dosya(klasor / "marlu-ekran-yardimci");
  // Once a file also sits in the folder itself, that one wins over the parent.
  EXPECT_EQ(sanal::yardimci_bul(std::nullopt, nullptr, klasor), (YardimciKomutu{yan, {}}));

  // The variable naming a folder, a missing file or nothing is skipped.
  for (const auto& ortam : {kok.string(), (kok / "yok").string(), std::string()}) {
    EXPECT_EQ(sanal::yardimci_bul(std::nullopt, ortam.c_str(), klasor), (YardimciKomutu{yan, {}}))
        << ortam;
  }
  dosya(kok / "baska");
  const auto baska = (kok / "baska").string();
  // A variable naming an existing file wins over the file in the folder.
  EXPECT_EQ(sanal::yardimci_bul(std::nullopt, baska.c_str(), klasor), (YardimciKomutu{baska, {}}));
}

// ---- The simulated system's shared state file --------------------------------------

struct BenzetimDosyasi : SanalYardimciBul {};

TEST_F(BenzetimDosyasi, IkiNesneAyniDurumuGorur) {
  // The state file's folder does not exist yet. The constructor makes it, with mode 0700.
  const auto yol = kok / "durum" / "ekranlar.json";
  benzetim::BenzetimEkrani a(yol, {});
  struct stat st {};
  ASSERT_EQ(::stat((kok / "durum").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  katman::SanalEkranTanimi t;
  t.en_cok_genislik = 1280;
  t.en_cok_yukseklik = 800;
  auto n = a.yarat(t);
  ASSERT_TRUE(n->ayarlari_uygula({false, {{1280, 800, 60}}}));

  benzetim::BenzetimEkrani b(yol, {});
  // A second object on the same path sees the display made through the first, so the state lives
  // in the file, not in either object.
  EXPECT_EQ(b.sinirlar(n->kimlik()), (katman::Dikdortgen{1920, 0, 1280, 800}));
  const auto kimlik = n->kimlik();
  // Releasing the display through a is seen by both objects: b then lists only the main display.
  n.reset();
  EXPECT_EQ(b.ekranlar().size(), 1u);
  EXPECT_FALSE(a.ekran(kimlik));
}

TEST_F(BenzetimDosyasi, OlenSureciEkraniKalkar) {
  const auto yol = kok / "ekranlar.json";
  benzetim::BenzetimEkrani a(yol, {});
  // The child builds its own state object on the same file and leaves without releasing its
  // display. _exit skips destructors and test teardown in the forked copy.
  const pid_t cocuk = ::fork();
  ASSERT_GE(cocuk, 0);
  if (cocuk == 0) {
    benzetim::BenzetimEkrani c(yol, {});
    katman::SanalEkranTanimi t;
    t.en_cok_genislik = 1280;
    t.en_cok_yukseklik = 800;
    auto n = c.yarat(t);
    n->ayarlari_uygula({false, {{1280, 800, 60}}});
    n.release();  // the process ends without releasing its display
    ::_exit(0);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(cocuk, &durum, 0), cocuk);
  ASSERT_EQ(durum, 0);
  // The dead child's display is not left in the shared state: only the main display is listed.
  EXPECT_EQ(a.ekranlar().size(), 1u);
}

// Reads the whole file as bytes into a string.
std::string dosyayi_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Holds the state file as it is now open. While the descriptor is open its
// inode cannot be reused, so a write (a rename of a new file over it) always
// shows: the path then names another file, and this one has no name left.
struct TutulanDosya {
  int fd = -1;
  struct stat ilk {};
  // O_CLOEXEC keeps the descriptor out of any program started by exec, but a forked child still
  // inherits it, which the delay test below relies on.
  explicit TutulanDosya(const fs::path& yol) : fd(::open(yol.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd >= 0) ::fstat(fd, &ilk);
  }
  ~TutulanDosya() {
    if (fd >= 0) ::close(fd);
  }
  // Whether the path still names this file, unchanged.
  bool degismedi(const fs::path& yol) const {
    struct stat simdi {};
    struct stat yolda {};
    // A link count of 1 catches a file renamed over the path, since that leaves this inode with no
    // name. Equal size and modification time catch a rewrite in place.
    return fd >= 0 && ::fstat(fd, &simdi) == 0 && ::stat(yol.c_str(), &yolda) == 0 &&
           simdi.st_ino == yolda.st_ino && simdi.st_dev == yolda.st_dev && simdi.st_nlink == 1 &&
           simdi.st_size == ilk.st_size && simdi.st_mtim.tv_sec == ilk.st_mtim.tv_sec &&
           simdi.st_mtim.tv_nsec == ilk.st_mtim.tv_nsec;
  }
};

// A 2732 × 2048 pixel HiDPI virtual display, on line: mode 0 is its native
// 2732 × 2048 at density 1, mode 1 is 1366 × 1024 points at density 2.
std::unique_ptr<katman::SanalEkranNesnesi> hidpi_ekran(benzetim::BenzetimEkrani& e) {
  katman::SanalEkranTanimi t;
  t.en_cok_genislik = 2732;
  t.en_cok_yukseklik = 2048;
  auto n = e.yarat(t);
  EXPECT_TRUE(n->ayarlari_uygula({true, {{1366, 1024, 60}}}));
  return n;
}

// Selects mode `kip` of display `kimlik` in one configuration.
void kip_sec(benzetim::BenzetimEkrani& e, std::uint32_t kimlik, std::int32_t kip) {
  katman::Yapilandirma yap;
  // Begin, select and finish run in this order, and each must return 0 or the assertion stops the
  // calling test.
  ASSERT_EQ(e.yapilandirma_baslat(yap), 0);
  ASSERT_EQ(e.kip_sec(yap, kimlik, kip), 0);
  ASSERT_EQ(e.yapilandirma_bitir(yap, katman::OTURUM_ICIN), 0);
}

const katman::Dikdortgen YEREL{1920, 0, 2732, 2048};    // mode 0, where the system put it
const katman::Dikdortgen SECILEN{1920, 0, 1366, 1024};  // mode 1

// The input path reads the bounds of every display on each pointer move:
// reads leave the shared file alone. Counters stay in the process until it
// writes or lets go of the state.
TEST_F(BenzetimDosyasi, OkumalarDosyayiYenidenYazmaz) {
  const auto yol = kok / "ekranlar.json";
  benzetim::BenzetimEkrani a(yol, {});
  auto n = hidpi_ekran(a);
  const auto kimlik = n->kimlik();
  const TutulanDosya tutulan(yol);
  ASSERT_TRUE(tutulan.degismedi(yol));
  // Each pass reads the bounds of both displays once through the input path and queries the modes
  // once. 100 passes give 200 bound reads and 100 mode queries, and the read below brings the
  // bound reads to 201.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(girdi::ekranlar(a).size(), 2u);
    EXPECT_EQ(a.kip_sayisi(kimlik), 2);
  }
  EXPECT_EQ(a.sinirlar(kimlik), YEREL);
  EXPECT_EQ(a.gecerli_kip(kimlik), 0);
  EXPECT_EQ(a.piksel_genislik(kimlik), 2732u);
  EXPECT_EQ(a.piksel_yukseklik(a.ana_ekran()), 1080u);
  EXPECT_EQ(a.kip_kaydi(kimlik, 1)[8], 1366 & 0xFF);
  EXPECT_TRUE(a.sinif_var("CGVirtualDisplay"));
  EXPECT_EQ(a.ekranlar().size(), 2u);
  EXPECT_TRUE(a.ekran(kimlik));
  EXPECT_EQ(a.senaryo(), Senaryo{});
  EXPECT_EQ(a.sayaclar().sinir_okuma, 201u);
  EXPECT_EQ(a.sayaclar().kip_sorgusu, 100u);
  // Configurations begun and given up change nothing either.
  katman::Yapilandirma yap;
  ASSERT_EQ(a.yapilandirma_baslat(yap), 0);
  EXPECT_EQ(a.konum_ver(yap, kimlik, 5, 5), 0);
  // A configuration begun and given a position but never finished writes nothing.
  EXPECT_TRUE(tutulan.degismedi(yol));

  // Another state object's counters join the file when it goes.
  {
    benzetim::BenzetimEkrani b(yol, {});
    EXPECT_EQ(b.sinirlar(kimlik), YEREL);
    // b counts only its own read, while a's 201 are still held in a's memory.
    EXPECT_EQ(b.sayaclar().sinir_okuma, 1u);
    EXPECT_TRUE(tutulan.degismedi(yol));
  }
  // Destroying b merged its count into the file by writing a new file.
  EXPECT_FALSE(tutulan.degismedi(yol));
  // a now reports its own 201 plus b's one from the file.
  EXPECT_EQ(a.sayaclar().sinir_okuma, 202u);
}

// The late-mode countdowns run in the process that reads, in memory; their
// end is written, and from then on every process sees it.
TEST_F(BenzetimDosyasi, GecikmelerBaskaSurecteDeIsler) {
  const auto yol = kok / "ekranlar.json";
  benzetim::BenzetimEkrani a(yol, {});
  Senaryo s;
  s.kip_gecikmesi = 2;
  s.oturma_gecikmesi = 3;
  a.senaryo_ayarla(s);
  auto n = hidpi_ekran(a);
  const auto kimlik = n->kimlik();

  // Modes appear after two queries that find none; the second is written.
  {
    const TutulanDosya tutulan(yol);
    EXPECT_EQ(a.kip_sayisi(kimlik), 0);
    EXPECT_TRUE(tutulan.degismedi(yol));
    EXPECT_EQ(a.ekran(kimlik)->kalan_bos_sorgu, 1u);
    EXPECT_EQ(a.kip_sayisi(kimlik), 0);
    EXPECT_FALSE(tutulan.degismedi(yol));
    // The third query finds both modes.
    EXPECT_EQ(a.kip_sayisi(kimlik), 2);
  }

  ASSERT_NO_FATAL_FAILURE(kip_sec(a, kimlik, 1));
  EXPECT_EQ(a.ekran(kimlik)->bekleyen_kip, 1);
  // The choice waits three reads before it takes effect, as the settle delay of 3 asks.
  EXPECT_EQ(a.ekran(kimlik)->kalan_okuma, 3u);

  // Another process reads: three reads still give the old mode and write
  // nothing, the fourth gives the chosen one and writes it.
  const TutulanDosya tutulan(yol);
  // The holder is opened before the fork, so the child inherits the descriptor and checks the same
  // file as the parent.
  const pid_t cocuk = ::fork();
  ASSERT_GE(cocuk, 0);
  if (cocuk == 0) {
    benzetim::BenzetimEkrani c(yol, {});
    int sonuc = 0;
    // Each failed check exits with its own code, from 10 to 50, so the parent's status names the
    // step that failed.
    if (c.kip_sayisi(kimlik) != 2) sonuc = 10;  // the modes are there for it at once
    for (int i = 0; i < 3 && sonuc == 0; ++i) {
      if (!(c.sinirlar(kimlik) == YEREL)) sonuc = 20 + i;
      if (!tutulan.degismedi(yol)) sonuc = 30 + i;
    }
    if (sonuc == 0 && !(c.sinirlar(kimlik) == SECILEN)) sonuc = 40;
    if (sonuc == 0 && tutulan.degismedi(yol)) sonuc = 50;
    ::_exit(sonuc);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(cocuk, &durum, 0), cocuk);
  ASSERT_TRUE(WIFEXITED(durum));
  // An exit status of zero means every step in the child held.
  EXPECT_EQ(WEXITSTATUS(durum), 0);

  // Here the mode is in effect without a read of this process's own.
  const auto kayit = a.ekran(kimlik);
  ASSERT_TRUE(kayit);
  EXPECT_EQ(kayit->kip, 1);
  EXPECT_EQ(kayit->bekleyen_kip, std::nullopt);
  EXPECT_EQ(kayit->kalan_okuma, 0u);
  // Both processes' counters reached the file with their writes.
  benzetim::Sayaclar beklenen;
  beklenen.kip_sorgusu = 4;
  beklenen.yapilandirma = 1;
  beklenen.kip_secimi = 1;
  beklenen.sinir_okuma = 4;
  EXPECT_EQ(a.sayaclar(), beklenen);
  EXPECT_EQ(a.sinirlar(kimlik), SECILEN);
}

// The state file is shared: whatever it holds, a value that is no integer of
// its field's range, a mode index outside the display's modes, or a file too
// large, is refused, and the state starts over as with an unreadable file.
TEST_F(BenzetimDosyasi, GecersizDurumYenidenBaslar) {
  using nlohmann::json;
  const auto yol = kok / "ekranlar.json";
  std::uint32_t kimlik = 0;
  json taban;
  {
    benzetim::BenzetimEkrani a(yol, {});
    Senaryo s;
    s.oturma_gecikmesi = 2;
    a.senaryo_ayarla(s);
    auto n = hidpi_ekran(a);
    kimlik = n->kimlik();
    kip_sec(a, kimlik, 1);
    // n is released when this block ends, after the file was captured, so writing taban back puts
    // the display record in again.
    taban = json::parse(dosyayi_oku(yol));
  }
  // Its display belongs to this process, which lives: a good file keeps it.
  const json::json_pointer ekran("/ekranlar/1");
  // The virtual display is the second list entry; its pending mode is 1 of its two modes.
  ASSERT_EQ(taban[ekran / "kimlik"], kimlik);
  ASSERT_EQ(taban[ekran / "bekleyen_kip"], 1);
  ASSERT_EQ(taban[ekran / "kipler"].size(), 2u);
  const benzetim::AnaEkran ana{2560, 1440, 2};
  // Writes text over the state file, opens it with a 2560×1440 main display of its own, and reads
  // the virtual display's bounds four times.
  auto dene = [&](const std::string& metin) {
    std::ofstream(yol, std::ios::binary | std::ios::trunc) << metin;
    benzetim::BenzetimEkrani b(yol, ana);
    std::vector<katman::Dikdortgen> okunan;
    for (int i = 0; i < 4; ++i) okunan.push_back(b.sinirlar(kimlik));
    return std::pair(b.ekranlar().size(), okunan);
  };
  {
    const auto [sayi, okunan] = dene(taban.dump());
    EXPECT_EQ(sayi, 2u);
    // The settle delay of 2 survives in the file: two reads still give the native bounds, then the
    // chosen mode appears.
    EXPECT_EQ(okunan, (std::vector{YEREL, YEREL, SECILEN, SECILEN}));
  }

  const auto pid = static_cast<std::int64_t>(::getpid());
  struct Durum {
    std::string yer;
    json deger;
  };
  // Each row breaks one field. The value is out of its integer range, not an integer at all (1.0
  // and 0.5 included), of the wrong JSON type, or a mode index past the two modes. One row sets
  // the owner to this process's id plus 2^32, whose low 32 bits equal the id.
  const Durum durumlar[] = {
      {"/ekranlar/1/bekleyen_kip", -100000},
      {"/ekranlar/1/bekleyen_kip", -1},
      {"/ekranlar/1/bekleyen_kip", 2},
      {"/ekranlar/1/bekleyen_kip", 2147483648u},
      {"/ekranlar/1/bekleyen_kip", 1e20},
      {"/ekranlar/1/bekleyen_kip", 1.0},
      {"/ekranlar/1/bekleyen_kip", "1"},
      {"/ekranlar/1/kip", -1},
      {"/ekranlar/1/kip", 2},
      {"/ekranlar/1/kip", 0.5},
      {"/ekranlar/1/kipler", json::array()},
      {"/ekranlar/1/kipler", json::object()},
      {"/ekranlar/1/kipler/1/genislik", 1e20},
      {"/ekranlar/1/kipler/1/genislik", -1366},
      {"/ekranlar/1/kipler/1/no", 2147483648u},
      {"/ekranlar/1/kipler/1/yogunluk", 1e300},
      {"/ekranlar/1/kipler/1/yogunluk", "2"},
      {"/ekranlar/1/kimlik", 1e20},
      {"/ekranlar/1/kimlik", 4294967296u},
      {"/ekranlar/1/kimlik", -2},
      {"/ekranlar/1/kalan_okuma", 1e20},
      {"/ekranlar/1/kalan_okuma", -1},
      {"/ekranlar/1/kalan_bos_sorgu", 4.5},
      {"/ekranlar/1/okuma_turu", -1},
      {"/ekranlar/1/okuma_turu", 1e30},
      {"/ekranlar/1/sahip", -1},
      {"/ekranlar/1/sahip", pid + 4294967296},
      {"/ekranlar/1/sahip", 1e20},
      {"/ekranlar/1/x", "1920"},
      {"/ekranlar/1/cevrimici", 1},
      {"/ekranlar/1/tanim/seri", 1e20},
      {"/ekranlar/1/tanim/en_cok_genislik", -1},
      {"/ekranlar/1/tanim/mm_genislik", nullptr},
      {"/ana", 1e20},
      {"/sonraki_kimlik", 4294967296u},
      {"/senaryo/secim_kodu", 2147483648u},
      {"/senaryo/oturma_gecikmesi", 1e20},
      {"/senaryo/kimliksiz", 0},
      {"/sayaclar/4", 1e20},
      {"/sayaclar/0", -1},
      {"/sayaclar", json::array({1, 2, 3, 4})},
      {"/ekranlar", json::object()},
  };
  std::vector<std::string> metinler;
  for (const auto& d : durumlar) {
    json j = taban;
    // Replaces the value at the JSON pointer in a copy of the good file.
    j[json::json_pointer(d.yer)] = d.deger;
    metinler.push_back(j.dump());
  }
  // Trailing spaces keep the JSON valid, so only its size can refuse it.
  metinler.push_back(taban.dump() + std::string(1024 * 1024, ' '));  // over 1 MiB
  for (std::size_t i = 0; i < metinler.size(); ++i) {
    const auto ad = i < std::size(durumlar) ? durumlar[i].yer + " = " + durumlar[i].deger.dump()
                                            : std::string("1 MiB'tan büyük");
    const auto [sayi, okunan] = dene(metinler[i]);
    // A refused file starts over: only the main display is listed, and the unknown id reads as a
    // default rectangle every time.
    EXPECT_EQ(sayi, 1u) << ad;
    EXPECT_EQ(okunan, std::vector<katman::Dikdortgen>(4)) << ad;
    benzetim::BenzetimEkrani c(yol, {});
    // c brings no main display of its own, yet finds b's 2560×1440 one, so the fresh state reached
    // the file.
    EXPECT_EQ(c.sinirlar(c.ana_ekran()), (katman::Dikdortgen{0, 0, 2560, 1440})) << ad;
  }
}

TEST_F(BenzetimDosyasi, OkunamayanDurumYenidenBaslar) {
  const auto yol = kok / "ekranlar.json";
  std::ofstream(yol) << "{ bozuk";
  benzetim::BenzetimEkrani a(yol, {2560, 1440, 2});
  const auto l = a.ekranlar();
  ASSERT_EQ(l.size(), 1u);
  // The unparsable file is replaced by fresh state holding just the given 2560×1440 main display
  // at the origin.
  EXPECT_EQ(a.sinirlar(a.ana_ekran()), (katman::Dikdortgen{0, 0, 2560, 1440}));
}

}  // namespace
