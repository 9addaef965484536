// The back end's start in its three modes and the reuse of the virtual
// display, on the simulated display system with a scripted capture and
// encoder; the encoder count with a stand-in "sysctl".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bekle.hpp"
#include "ortak/bagimsiz.hpp"
#include "sahte_goruntu.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using arka::MacArkasi;
using zunta::eslesme::CihazAyari;
using zunta::mesaj::Codec;
using zunta::mesaj::EkranAyari;
using zunta::mesaj::Kip;

// The simulated display system, with a log of what happens to the virtual
// displays: "yarat <id>", "konum <id>" (placed beside the main display) and
// "birak <id>" (released).
class Gunluklu final : public katman::EkranYapilandirma, public katman::SanalEkranUretici {
 public:
  explicit Gunluklu(std::shared_ptr<benzetim::BenzetimEkrani> ic) : ic_(std::move(ic)) {}

  // Shared with the displays, which may be released after the test.
  struct Gunluk {
    std::mutex m;
    std::vector<std::string> satirlar;
    void yaz(std::string s) {
      std::lock_guard k(m);
      satirlar.push_back(std::move(s));
    }
  };

  std::vector<std::string> gunluk() {
    std::lock_guard k(g_->m);
    return g_->satirlar;
  }
  void yaz(std::string s) { g_->yaz(std::move(s)); }

  std::int32_t kip_sayisi(std::uint32_t e) override { return ic_->kip_sayisi(e); }
  katman::KipKaydi kip_kaydi(std::uint32_t e, std::int32_t s) override {
    return ic_->kip_kaydi(e, s);
  }
  std::optional<std::int32_t> gecerli_kip(std::uint32_t e) override { return ic_->gecerli_kip(e); }
  std::int32_t yapilandirma_baslat(katman::Yapilandirma& y) override {
    return ic_->yapilandirma_baslat(y);
  }
  std::int32_t kip_sec(katman::Yapilandirma y, std::uint32_t e, std::int32_t k) override {
    return ic_->kip_sec(y, e, k);
  }
  std::int32_t konum_ver(katman::Yapilandirma y, std::uint32_t e, std::int32_t x,
                         std::int32_t yy) override {
    yaz("konum " + std::to_string(e));
    return ic_->konum_ver(y, e, x, yy);
  }
  std::int32_t yapilandirma_bitir(katman::Yapilandirma y, std::uint32_t s) override {
    return ic_->yapilandirma_bitir(y, s);
  }
  katman::Dikdortgen sinirlar(std::uint32_t e) override { return ic_->sinirlar(e); }
  std::uint32_t ana_ekran() override { return ic_->ana_ekran(); }
  std::uint64_t piksel_genislik(std::uint32_t e) override { return ic_->piksel_genislik(e); }
  std::uint64_t piksel_yukseklik(std::uint32_t e) override { return ic_->piksel_yukseklik(e); }
  std::optional<std::vector<std::uint32_t>> etkin_ekranlar(std::uint32_t n) override {
    return ic_->etkin_ekranlar(n);
  }
  bool sinif_var(std::string_view ad) override { return ic_->sinif_var(ad); }

  class Nesne final : public katman::SanalEkranNesnesi {
   public:
    Nesne(std::shared_ptr<Gunluk> g, std::unique_ptr<katman::SanalEkranNesnesi> ic)
        : g_(std::move(g)), ic_(std::move(ic)) {}
    ~Nesne() override { g_->yaz("birak " + std::to_string(ic_->kimlik())); }
    bool ayarlari_uygula(const katman::SanalEkranAyarlari& a) override {
      const bool r = ic_->ayarlari_uygula(a);
      if (r) g_->yaz("yarat " + std::to_string(ic_->kimlik()));
      return r;
    }
    std::uint32_t kimlik() override { return ic_->kimlik(); }

   private:
    std::shared_ptr<Gunluk> g_;
    std::unique_ptr<katman::SanalEkranNesnesi> ic_;
  };
  std::unique_ptr<katman::SanalEkranNesnesi> yarat(const katman::SanalEkranTanimi& t) override {
    auto n = ic_->yarat(t);
    if (!n) return nullptr;
    return std::make_unique<Nesne>(g_, std::move(n));
  }

 private:
  std::shared_ptr<benzetim::BenzetimEkrani> ic_;
  std::shared_ptr<Gunluk> g_ = std::make_shared<Gunluk>();
};

constexpr std::uint32_t ILK_SANAL = 100;  // id of the first virtual display
// Park delay of the tests: longer than a test's steps take while its display
// is to stay parked, even under a sanitizer on a busy machine (starting a
// session there has taken over a second).
constexpr auto PARK = 5s;

using zunta::test::bekle_ki;

struct ArkasiTest : testing::Test {
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  std::shared_ptr<Gunluklu> gunluklu = std::make_shared<Gunluklu>(ekranlar);
  std::shared_ptr<benzetim::Kaydedici> kaydedici = std::make_shared<benzetim::Kaydedici>();
  std::shared_ptr<sahte::SahteYakalama> yakalama = std::make_shared<sahte::SahteYakalama>();
  std::shared_ptr<sahte::SahteKodlama> motor = std::make_shared<sahte::SahteKodlama>();
  katman::Katman katman{gunluklu, gunluklu, kaydedici, std::make_shared<benzetim::SahteSaat>(),
                        yakalama, motor};
  std::unique_ptr<MacArkasi> arkasi;

  void SetUp() override {
    ::unsetenv("MARLU_EKRAN_YARDIMCI");
    ekranlar->sonraki_kimlik_ayarla(ILK_SANAL);
    // The listing knows the main display and the first virtual ones.
    sahte::liste::Ekranlar l{{{1, 1920, 1080}}};
    for (std::uint32_t i = ILK_SANAL; i < ILK_SANAL + 10; ++i) l.ekranlar.push_back({i, 800, 600});
    yakalama->varsayilan_cevap = l;
    motor->otomatik = true;
    arkasi = yeni_arkasi(false);
  }

  // A display still parked goes now, not under a later test.
  void TearDown() override { park_bosalt(); }
  void park_bosalt() {
    std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> e;
    std::lock_guard k(arkasi->park()->mutex);
    e = std::move(arkasi->park()->ekran);
    arkasi->park()->ekran.reset();
  }

  std::unique_ptr<MacArkasi> yeni_arkasi(bool hidpi) {
    arka::BoruSureleri s;
    s.park_suresi = PARK;
    yakalama::Sureler ys;
    ys.liste_sayisi = 2;
    ys.liste_bekleme = 500ms;
    ys.baslama_bekleme = 500ms;
    return std::make_unique<MacArkasi>(katman, hidpi, s, ys);
  }

  static EkranAyari ayar(Kip kip, std::uint32_t g = 800, std::uint32_t y = 600,
                         std::uint32_t hz = 60) {
    EkranAyari a;
    a.genislik = g;
    a.yukseklik = y;
    a.hz = hz;
    a.codec = Codec::H264;
    a.kip = kip;
    return a;
  }

  zunta::oturum::ArkaOturumu baslat(const EkranAyari& a, const CihazAyari& c = {}) {
    auto o = arkasi->baslat(a, c, 8000);
    EXPECT_TRUE(o) << o.hata();
    if (!o) return {};
    return std::move(*o);
  }

  static girdi::MacGirdi& girdi_hedefi(zunta::oturum::ArkaOturumu& o) {
    return dynamic_cast<girdi::MacGirdi&>(*o.girdi);
  }

  std::vector<std::uint32_t> sanal_ekranlar() {
    std::vector<std::uint32_t> v;
    for (const auto& e : ekranlar->ekranlar()) {
      if (e.kimlik != ekranlar->ana_ekran()) v.push_back(e.kimlik);
    }
    return v;
  }
  std::optional<std::uint64_t> parktaki_nesil() {
    std::lock_guard k(arkasi->park()->mutex);
    if (!arkasi->park()->ekran) return std::nullopt;
    return arkasi->park()->ekran->second;
  }
  // Waits for the parked display to go: its slot empties, then the display is
  // released, outside the slot's lock, by the thread that waited the delay.
  bool park_birakilir() {
    return bekle_ki([&] { return !parktaki_nesil(); }) &&
           bekle_ki([&] { return sanal_ekranlar().empty(); });
  }
  katman::Nokta son_hareket() {
    auto f = kaydedici->fare_olaylari();
    EXPECT_FALSE(f.empty());
    if (f.empty()) return {};
    EXPECT_EQ(f.back().tur, katman::olay_turu::HAREKET);
    EXPECT_EQ(f.back().bayraklar, 0u);
    return f.back().konum;
  }
};

// ---- Touch and mirror ----------------------------------------------------------------

TEST_F(ArkasiTest, DokunmatikSadeceGirdi) {
  CihazAyari c;
  c.girdi = false;  // touch mode takes input whatever the device says
  auto o = baslat(ayar(Kip::Dokunmatik), c);
  ASSERT_TRUE(o.kaynak && o.girdi);
  EXPECT_NE(dynamic_cast<arka::BosKaynak*>(o.kaynak.get()), nullptr);
  EXPECT_EQ(arkasi->nesil(), 0u);
  EXPECT_EQ(yakalama->akis, nullptr) << "no capture";
  EXPECT_TRUE(motor->oturumlar.empty()) << "no encoder";
  EXPECT_TRUE(sanal_ekranlar().empty());
  EXPECT_EQ(son_hareket(), (katman::Nokta{960, 540}));
  EXPECT_EQ(girdi_hedefi(o).imlec(), (katman::Nokta{960, 540}));
  // Input reaches the main display.
  kaydedici->temizle();
  (void)o.girdi->uygula(zunta::mesaj::Girdi{zunta::mesaj::girdi::Konum{65535, 0}});
  EXPECT_EQ(son_hareket(), (katman::Nokta{1919, 0}));

  const auto bas = std::chrono::steady_clock::now();
  auto k = o.kaynak->sonraki(40ms, false);
  ASSERT_TRUE(k);
  EXPECT_FALSE(*k);
  EXPECT_GE(std::chrono::steady_clock::now() - bas, 40ms);
}

TEST_F(ArkasiTest, AynaAnaEkraniIstemcininOranindaEsler) {
  struct Durum {
    std::uint32_t g, y;
    katman::Nokta sol_ust, sag_alt;  // where Konum (0, 0) and (65535, 65535) land
  };
  const Durum durumlar[] = {
      {1920, 1080, {0, 0}, {1919, 1079}},     // same ratio
      {1024, 768, {0, -180}, {1919, 1259}},   // 4:3 grows in height: 1440 high
      {2560, 1080, {-320, 0}, {2239, 1079}},  // wider grows in width: 2560 wide
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::to_string(d.g) + "x" + std::to_string(d.y));
    auto o = baslat(ayar(Kip::Ayna, d.g, d.y));
    ASSERT_TRUE(o.kaynak);
    EXPECT_NE(dynamic_cast<arka::MacKaynagi*>(o.kaynak.get()), nullptr);
    EXPECT_EQ(yakalama->akis->ekran.kimlik, 1u) << "the main display is captured";
    EXPECT_EQ(yakalama->akis->ayar.genislik, d.g);
    (void)o.girdi->uygula(zunta::mesaj::Girdi{zunta::mesaj::girdi::Konum{0, 0}});
    EXPECT_EQ(girdi_hedefi(o).imlec(), d.sol_ust);
    (void)o.girdi->uygula(zunta::mesaj::Girdi{zunta::mesaj::girdi::Konum{65535, 65535}});
    EXPECT_EQ(girdi_hedefi(o).imlec(), d.sag_alt);
  }
  EXPECT_EQ(arkasi->nesil(), 3u);
  EXPECT_TRUE(sanal_ekranlar().empty());
}

TEST_F(ArkasiTest, GirdiKapaliykenImlecTasinmaz) {
  CihazAyari c;
  c.girdi = false;
  auto o = baslat(ayar(Kip::Ayna), c);
  ASSERT_TRUE(o.kaynak);
  EXPECT_TRUE(kaydedici->fare_olaylari().empty());
  (void)o.girdi->uygula(zunta::mesaj::Girdi{zunta::mesaj::girdi::Konum{0, 0}});
  EXPECT_TRUE(kaydedici->fare_olaylari().empty()) << "input off: events are ignored";
}

// ---- Extend ----------------------------------------------------------------------------

TEST_F(ArkasiTest, GenisletSanalEkranYaratirYerlestirirYakalar) {
  CihazAyari c;
  c.yerlesim = zunta::eslesme::Yerlesim::Sag;
  auto o = baslat(ayar(Kip::Genislet, 800, 600, 60), c);
  ASSERT_TRUE(o.kaynak);
  EXPECT_EQ(arkasi->nesil(), 1u);
  ASSERT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL});
  const auto kayit = ekranlar->ekran(ILK_SANAL);
  ASSERT_TRUE(kayit);
  EXPECT_EQ(kayit->tanim.ad, "Marlu Display");
  const auto sinir = ekranlar->sinirlar(ILK_SANAL);
  EXPECT_EQ(sinir, (katman::Dikdortgen{1920, 0, 800, 600})) << "to the right of the main display";
  EXPECT_THAT(gunluklu->gunluk(), testing::ElementsAre("yarat 100", "konum 100"));
  // The virtual display is captured at the granted size.
  EXPECT_EQ(yakalama->akis->ekran.kimlik, ILK_SANAL);
  EXPECT_EQ(yakalama->akis->ayar.genislik, 800u);
  EXPECT_EQ(yakalama->akis->ayar.yukseklik, 600u);
  ASSERT_EQ(motor->oturumlar.size(), 1u);
  EXPECT_EQ(motor->oturumlar[0]->tanim.genislik, 800u);
  // Input goes to the virtual display, the pointer starts at its centre.
  EXPECT_EQ(son_hareket(), (katman::Nokta{2320, 300}));
  (void)o.girdi->uygula(zunta::mesaj::Girdi{zunta::mesaj::girdi::Konum{0, 0}});
  EXPECT_EQ(son_hareket(), (katman::Nokta{1920, 0}));
  EXPECT_EQ(parktaki_nesil(), std::nullopt);
}

TEST_F(ArkasiTest, HidpiKurali) {
  struct Durum {
    bool ust_ornekle, arkasi_hidpi, retina;
    std::uint64_t piksel_genislik;
    bool hidpi;
  };
  const Durum durumlar[] = {
      {false, false, false, 800, false}, {true, false, false, 1600, true},
      {false, true, false, 1600, true},  {false, false, true, 800, true},
      {true, true, true, 800, true},  // already high-density: not doubled
  };
  std::uint32_t kimlik = ILK_SANAL;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::to_string(d.ust_ornekle) + std::to_string(d.arkasi_hidpi) +
                 std::to_string(d.retina));
    arkasi = yeni_arkasi(d.arkasi_hidpi);
    CihazAyari c;
    c.ust_ornekle = d.ust_ornekle;
    auto a = ayar(Kip::Genislet, 800, 600);
    a.retina = d.retina;
    auto o = baslat(a, c);
    ASSERT_TRUE(o.kaynak);
    const auto kayit = ekranlar->ekran(kimlik);
    ASSERT_TRUE(kayit);
    EXPECT_EQ(kayit->hidpi, d.hidpi);
    EXPECT_EQ(kayit->tanim.en_cok_genislik, d.piksel_genislik);
    // Whatever the display's pixels, the capture is at the granted size.
    EXPECT_EQ(yakalama->akis->ayar.genislik, 800u);
    o = {};
    park_bosalt();  // not to be reused by the next case
    ++kimlik;
  }
}

TEST_F(ArkasiTest, ParkSuresindeAyniBoyuttaEkranYenidenKullanilir) {
  auto a = baslat(ayar(Kip::Genislet));
  a = {};  // the session ends: its display is parked
  EXPECT_EQ(parktaki_nesil(), 1u);
  ASSERT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL});

  // Same pixel size and rate, another HiDPI wish: taken over as it is.
  auto b_ayar = ayar(Kip::Genislet);
  b_ayar.retina = true;
  auto b = baslat(b_ayar);
  ASSERT_TRUE(b.kaynak);
  EXPECT_EQ(arkasi->nesil(), 2u);
  EXPECT_EQ(parktaki_nesil(), std::nullopt);
  EXPECT_EQ(yakalama->akis->ekran.kimlik, ILK_SANAL);
  EXPECT_FALSE(ekranlar->ekran(ILK_SANAL)->hidpi) << "the display keeps its own flag";
  EXPECT_THAT(gunluklu->gunluk(),
              testing::ElementsAre("yarat 100", "konum 100", "konum 100"));  // arranged again

  // The first session's release timer finds another generation and leaves it.
  std::this_thread::sleep_for(PARK + 100ms);
  EXPECT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL});

  b = {};
  EXPECT_EQ(parktaki_nesil(), 2u);
  EXPECT_TRUE(park_birakilir());
}

TEST_F(ArkasiTest, BaskaHizdaYenisiYerlestirilirSonraEskisiBirakilir) {
  auto a = baslat(ayar(Kip::Genislet, 800, 600, 60));
  a = {};
  auto b = baslat(ayar(Kip::Genislet, 800, 600, 30));
  ASSERT_TRUE(b.kaynak);
  EXPECT_THAT(gunluklu->gunluk(), testing::ElementsAre("yarat 100", "konum 100", "yarat 101",
                                                       "konum 101", "birak 100"));
  EXPECT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL + 1});
  EXPECT_EQ(parktaki_nesil(), std::nullopt);
}

TEST_F(ArkasiTest, IkiGenisletBitinceIkinciParkIlkiniHemenBirakir) {
  auto a = baslat(ayar(Kip::Genislet, 800, 600));
  auto b = baslat(ayar(Kip::Genislet, 1024, 768));
  a = {};
  EXPECT_EQ(parktaki_nesil(), 1u);
  b = {};
  EXPECT_EQ(parktaki_nesil(), 2u);
  EXPECT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL + 1});
  EXPECT_TRUE(park_birakilir());
}

// The back end's end releases the parked display at once, however long it
// was to stay, and its release thread ends with it; a session that ends
// after the back end releases its own display at once.
TEST_F(ArkasiTest, ArkaBitinceParktakiEkranHemenBirakilir) {
  arka::BoruSureleri s;
  s.park_suresi = 60s;
  arkasi = std::make_unique<MacArkasi>(katman, false, s);
  auto a = baslat(ayar(Kip::Genislet, 800, 600));
  auto b = baslat(ayar(Kip::Genislet, 1024, 768));
  a = {};
  ASSERT_EQ(parktaki_nesil(), 1u);
  arkasi = yeni_arkasi(false);
  EXPECT_TRUE(
      bekle_ki([&] { return sanal_ekranlar() == std::vector<std::uint32_t>{ILK_SANAL + 1}; }));
  b = {};
  EXPECT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{});
  EXPECT_TRUE(bekle_ki([] { return ortak::bagimsiz_sayisi() == 0; }));
}

TEST_F(ArkasiTest, AynaParktakiEkranaDokunmaz) {
  auto a = baslat(ayar(Kip::Genislet));
  a = {};
  auto b = baslat(ayar(Kip::Ayna));
  ASSERT_TRUE(b.kaynak);
  EXPECT_EQ(arkasi->nesil(), 2u);
  EXPECT_EQ(parktaki_nesil(), 1u);
  // Released after its own session's park delay, while the mirror runs.
  EXPECT_TRUE(park_birakilir());
  b = {};
  EXPECT_EQ(parktaki_nesil(), std::nullopt) << "a mirror session parks nothing";
}

TEST_F(ArkasiTest, YerlestirilemezseOturumSurer) {
  auto s = ekranlar->senaryo();
  s.yerlestirme_reddi = true;
  ekranlar->senaryo_ayarla(s);
  testing::internal::CaptureStderr();
  auto o = arkasi->baslat(ayar(Kip::Genislet), {}, 8000);
  const std::string hatalar = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(o) << o.hata();
  // After the line's time of day.
  EXPECT_THAT(hatalar, testing::MatchesRegex("[0-9:.]{12} sanal ekran yerleştirilemedi: .*"));
  EXPECT_EQ(hatalar.back(), '\n');
  EXPECT_EQ(yakalama->akis->ekran.kimlik, ILK_SANAL);
  EXPECT_EQ(arkasi->nesil(), 1u);
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(ArkasiTest, BaslamazsaEkranBirakilirParkEdilmez) {
  struct Durum {
    const char* ad;
    std::function<void(ArkasiTest&)> boz;
    const char* hata;
  };
  const Durum durumlar[] = {
      {"yakalama", [](ArkasiTest& t) { t.yakalama->baslama = sahte::Baslama::Hatali; },
       "akış reddedildi"},
      {"kodlayici",
       // with and without the low-latency choice
       [](ArkasiTest& t) {
         t.motor->yaratma_durumlari = {-12908, -12908};
       },
       "H264 kodlayıcısı kurulamadı (VideoToolbox -12908)"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    yakalama->baslama = sahte::Baslama::Basarili;
    motor->yaratma_durumlari.clear();
    d.boz(*this);
    auto o = arkasi->baslat(ayar(Kip::Genislet), {}, 8000);
    ASSERT_FALSE(o);
    EXPECT_THAT(o.hata(), testing::HasSubstr(d.hata));
    EXPECT_EQ(arkasi->nesil(), 0u);
    EXPECT_TRUE(sanal_ekranlar().empty()) << "released";
    EXPECT_EQ(parktaki_nesil(), std::nullopt) << "not parked";
    EXPECT_TRUE(yakalama->akis->yok_edildi) << "capture stopped";
  }
}

TEST_F(ArkasiTest, EkranYaratilamazsaParktakiDeBirakilir) {
  auto a = baslat(ayar(Kip::Genislet, 800, 600, 60));
  a = {};
  EXPECT_EQ(parktaki_nesil(), 1u);
  auto s = ekranlar->senaryo();
  s.yaratma_reddi = true;
  ekranlar->senaryo_ayarla(s);
  auto o = arkasi->baslat(ayar(Kip::Genislet, 800, 600, 30), {}, 8000);
  ASSERT_FALSE(o);
  EXPECT_EQ(parktaki_nesil(), std::nullopt);
  EXPECT_TRUE(sanal_ekranlar().empty());
  EXPECT_EQ(arkasi->nesil(), 1u);
}

// ---- Encoder count ---------------------------------------------------------------------

TEST(MotorSayisi, Metinden) {
  EXPECT_EQ(arka::motor_sayisi("Apple M2 Ultra"), 4);
  EXPECT_EQ(arka::motor_sayisi("Apple M1 Max"), 2);
  EXPECT_EQ(arka::motor_sayisi("Ultra Max"), 4);
  EXPECT_EQ(arka::motor_sayisi("Max Ultra"), 4);
  EXPECT_EQ(arka::motor_sayisi("Apple M3 Pro"), 1);
  EXPECT_EQ(arka::motor_sayisi(""), 1);
  EXPECT_EQ(arka::motor_sayisi("ultra max"), 1) << "the words are matched as written";
}

// A "sysctl" of our own first on PATH.
struct SahteSysctl : testing::Test {
  std::filesystem::path klasor =
      std::filesystem::temp_directory_path() / ("sysctl-" + std::to_string(::getpid()));
  std::string eski_yol = ::getenv("PATH") ? ::getenv("PATH") : "";

  void SetUp() override {
    std::filesystem::create_directories(klasor);
    ::setenv("PATH", (klasor.string() + ":" + eski_yol).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", eski_yol.c_str(), 1);
    std::filesystem::remove_all(klasor);
  }
  // The stand-in prints `cikti` for exactly the expected arguments and exits
  // with `durum`.
  void yaz(const std::string& cikti, int durum = 0) {
    const auto yol = klasor / "sysctl";
    std::filesystem::remove(yol);
    std::ofstream f(yol, std::ios::binary);
    f << "#!/bin/sh\n"
      << "[ \"$#\" = 2 ] && [ \"$1\" = -n ] && [ \"$2\" = machdep.cpu.brand_string ] || exit 9\n"
      << "printf '" << cikti << "'\n"
      << "echo hata >&2\n"
      << "exit " << durum << "\n";
    f.close();
    ::chmod(yol.c_str(), 0755);
  }
};

TEST_F(SahteSysctl, MarkaKomuttanOkunur) {
  struct Durum {
    std::string cikti;
    int durum;
    std::uint8_t sayi;
  };
  const Durum durumlar[] = {
      {"Apple M2 Ultra\\n", 0, 4}, {"Apple M1 Max\\n", 0, 2},
      {"Apple M1\\n", 0, 1},       {"Apple M2 Ultra", 1, 4},  // the exit status is not looked at
      {"\\377 Ultra\\n", 0, 1},                               // not UTF-8: no text
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.cikti);
    yaz(d.cikti, d.durum);
    EXPECT_EQ(arka::motor_sayisi(), d.sayi);
  }
  yaz("Apple M2 Max\\n");
  EXPECT_EQ(arka::islemci_markasi(), "Apple M2 Max\n");
}

TEST_F(SahteSysctl, CalistirilamazsaBir) {
  ::setenv("PATH", klasor.string().c_str(), 1);  // no sysctl at all
  EXPECT_EQ(arka::islemci_markasi(), "");
  EXPECT_EQ(arka::motor_sayisi(), 1);
  yaz("Apple M2 Ultra");
  ::chmod((klasor / "sysctl").c_str(), 0644);  // there, but cannot be run
  EXPECT_EQ(arka::motor_sayisi(), 1);
}

// ---- Size bounds ----------------------------------------------------------------------

TEST_F(ArkasiTest, CokBuyukBoyutHicbirSeyBaslatmadanReddedilir) {
  // A long park delay: the parked display must still be there afterwards.
  arka::BoruSureleri s;
  s.park_suresi = 60s;
  arkasi = std::make_unique<MacArkasi>(katman, false, s);
  auto a = baslat(ayar(Kip::Genislet));
  a = {};
  ASSERT_EQ(parktaki_nesil(), 1u);
  const auto oturum_sayisi = motor->oturumlar.size();
  yakalama->akis = nullptr;

  struct Durum {
    Kip kip;
    std::uint32_t g, y;
    bool ust_ornekle;
    std::string hata;
  };
  const std::string sinir = " (en çok 7680×4800)";
  const Durum durumlar[] = {
      // Doubled in 32 bits this width would wrap round to 1024.
      {Kip::Genislet, 0x80000200, 512, true,
       "istenen görüntü boyutu çok büyük: 2147484160×512" + sinir},
      {Kip::Genislet, 0x80000200, 0x80000200, true,
       "istenen görüntü boyutu çok büyük: 2147484160×2147484160" + sinir},
      {Kip::Genislet, 7682, 600, false, "istenen görüntü boyutu çok büyük: 7682×600" + sinir},
      // Within the bound, but not once doubled.
      {Kip::Genislet, 3842, 2400, true, "sanal ekran boyutu çok büyük: 7684×4800 piksel" + sinir},
      {Kip::Genislet, 3840, 2402, true, "sanal ekran boyutu çok büyük: 7680×4804 piksel" + sinir},
      // Mirror mode: the capture would be of this size.
      {Kip::Ayna, 0x80000200, 512, false,
       "istenen görüntü boyutu çok büyük: 2147484160×512" + sinir},
      {Kip::Ayna, 7682, 4800, false, "istenen görüntü boyutu çok büyük: 7682×4800" + sinir},
      {Kip::Ayna, 7680, 4802, false, "istenen görüntü boyutu çok büyük: 7680×4802" + sinir},
      // Portrait: the longer side against 7680, the shorter against 4800.
      {Kip::Ayna, 4802, 7680, false, "istenen görüntü boyutu çok büyük: 4802×7680" + sinir},
      {Kip::Ayna, 4800, 7682, false, "istenen görüntü boyutu çok büyük: 4800×7682" + sinir},
      {Kip::Genislet, 2402, 3840, true, "sanal ekran boyutu çok büyük: 4804×7680 piksel" + sinir},
      {Kip::Genislet, 2400, 3842, true, "sanal ekran boyutu çok büyük: 4800×7684 piksel" + sinir},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::to_string(d.g) + "x" + std::to_string(d.y));
    CihazAyari c;
    c.ust_ornekle = d.ust_ornekle;
    auto o = arkasi->baslat(ayar(d.kip, d.g, d.y), c, 8000);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.hata(), d.hata);
    // Nothing was started, and the parked display was left alone.
    EXPECT_EQ(arkasi->nesil(), 1u);
    EXPECT_EQ(yakalama->akis, nullptr) << "no capture";
    EXPECT_EQ(motor->oturumlar.size(), oturum_sayisi) << "no encoder";
    EXPECT_EQ(sanal_ekranlar(), std::vector<std::uint32_t>{ILK_SANAL});
    EXPECT_EQ(parktaki_nesil(), 1u);
  }
  EXPECT_THAT(gunluklu->gunluk(), testing::ElementsAre("yarat 100", "konum 100"));
}

TEST_F(ArkasiTest, EnBuyukBoyutlarKabulEdilir) {
  struct Durum {
    Kip kip;
    std::uint32_t g, y;
    bool ust_ornekle;
    std::uint64_t piksel_genislik, piksel_yukseklik;  // of the virtual display
  };
  const Durum durumlar[] = {
      {Kip::Genislet, 7680, 4800, false, 7680, 4800},
      {Kip::Genislet, 3840, 2400, true, 7680, 4800},
      {Kip::Ayna, 7680, 4800, false, 0, 0},
      // Portrait, as its landscape twins.
      {Kip::Genislet, 2160, 3840, true, 4320, 7680},
      {Kip::Genislet, 4800, 7680, false, 4800, 7680},
      {Kip::Ayna, 4800, 7680, false, 0, 0},
  };
  std::uint32_t kimlik = ILK_SANAL;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::to_string(d.g) + "x" + std::to_string(d.y));
    CihazAyari c;
    c.ust_ornekle = d.ust_ornekle;
    auto o = baslat(ayar(d.kip, d.g, d.y), c);
    ASSERT_TRUE(o.kaynak);
    EXPECT_EQ(yakalama->akis->ayar.genislik, d.g);
    EXPECT_EQ(yakalama->akis->ayar.yukseklik, d.y);
    if (d.kip == Kip::Genislet) {
      const auto kayit = ekranlar->ekran(kimlik++);
      ASSERT_TRUE(kayit);
      EXPECT_EQ(kayit->tanim.en_cok_genislik, d.piksel_genislik);
      EXPECT_EQ(kayit->tanim.en_cok_yukseklik, d.piksel_yukseklik);
    }
    o = {};
    park_bosalt();
  }
}

}  // namespace
