// Screen capture: the start against a scripted capture, the output's frame
// channel, and the synthetic capture source of the simulated displays.
#include "zunta-mac/yakalama.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "sahte_goruntu.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
using yakalama::Kare;
using yakalama::Sureler;
using yakalama::Yakalayici;

// Short waits so that the timeouts run quickly.
Sureler kisa() {
  // Both the listing wait and the start wait are cut to 50 ms; the start wait is the floor that
  // CevapsizBaslamaBeklemedenSonraBasladiSayilir measures against real time.
  Sureler s;
  s.liste_bekleme = 50ms;
  s.baslama_bekleme = 50ms;
  return s;
}

// The layer's slots are, in order, display, virtual display, events, clock, capture and encoding;
// here only the fake clock and the scripted capture are filled, the rest are null.
struct YakalamaTest : testing::Test {
  std::shared_ptr<sahte::SahteYakalama> yakalama = std::make_shared<sahte::SahteYakalama>();
  std::shared_ptr<benzetim::SahteSaat> saat = std::make_shared<benzetim::SahteSaat>();
  katman::Katman katman{nullptr, nullptr, nullptr, saat, yakalama, nullptr};

  // Asks for a 1280×720 capture at 60 frames a second on display 1, with the short waits unless
  // the caller passes others.
  ortak::Sonuc<Yakalayici> baslat(std::uint32_t ekran = 1, const Sureler& s = kisa()) {
    return Yakalayici::yeni(katman, ekran, 1280, 720, 60, s);
  }
};

// Prefix of the errors raised when the listing itself fails; the cases append the platform's own
// reason or a fixed text after it.
const std::string IZIN_HATASI =
    "Ekran Kaydı izni gerekli (Sistem Ayarları → Gizlilik ve Güvenlik → Ekran Kaydı): ";

// With permission refused the start fails before any listing: one prompt, zero listings and no
// stream created.
TEST_F(YakalamaTest, IzinYoksaHemenRedVeIstem) {
  yakalama->izin = false;
  auto y = baslat();
  ASSERT_FALSE(y);
  EXPECT_EQ(y.hata(),
            "Ekran Kaydı izni gerekli: Sistem Ayarları → Gizlilik ve Güvenlik → Ekran Kaydı");
  EXPECT_EQ(yakalama->izin_istegi, 1);
  EXPECT_EQ(yakalama->liste_sayisi, 0);
  EXPECT_EQ(yakalama->akis, nullptr);
}

TEST_F(YakalamaTest, EkranListesi) {
  using namespace sahte::liste;
  const katman::PaylasilanEkran ana{1, 1920, 1080}, sanal{7, 1280, 720};
  // Each case scripts the fake's successive listing answers; once they run out the fake keeps
  // giving its default, a list with only the main display.
  struct Durum {
    const char* ad;
    std::vector<sahte::ListeCevabi> cevaplar;
    std::optional<std::string> hata;  // none: found
    // Listings that returned a list; the error, none and dropped cases give 0.
    int listeler;                     // listings that gave content
    std::chrono::milliseconds uyunan;
  };
  // The slept times show 100 ms of fake-clock sleep between listings: "ucuncude" lists 3 times and
  // sleeps 200 ms, "hic" lists 30 times and sleeps 2900 ms before reporting that display 7 never
  // appeared.
  const Durum durumlar[] = {
      {"ilkte", {Ekranlar{{ana, sanal}}}, std::nullopt, 1, 0ms},
      {"ucuncude", {Ekranlar{{ana}}, Ekranlar{{}}, Ekranlar{{sanal, ana}}}, std::nullopt, 3, 200ms},
      {"hic", {}, "sanal ekran yakalama listesinde görünmedi", 30, 2900ms},
      {"hata", {Hata{"izin yok"}}, IZIN_HATASI + "izin yok", 0, 0ms},
      {"hicbiri", {Hicbiri{}}, IZIN_HATASI + "ekran listesi alınamadı", 0, 0ms},
      {"sessiz", {Ekranlar{{ana}}, Sessiz{}}, "ekran listesi zaman aşımı", 1, 100ms},
      {"birakilan", {Birakir{}}, "ekran listesi zaman aşımı", 0, 0ms},
      {"baska_iplikte", {Gecikmeli{{sanal}, 10ms}}, std::nullopt, 1, 0ms},
  };
  // Every case gets its own fake and clock, so the listing counts and slept time start from zero.
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto y = std::make_shared<sahte::SahteYakalama>();
    y->varsayilan_cevap = Ekranlar{{ana}};
    y->cevaplar.assign(d.cevaplar.begin(), d.cevaplar.end());
    auto s = std::make_shared<benzetim::SahteSaat>();
    katman::Katman k{nullptr, nullptr, nullptr, s, y, nullptr};
    std::uint32_t listeler = 0;
    Sureler sureler = kisa();
    // This case answers 10 ms later from another thread; the listing wait is raised to 5 s so that
    // the 50 ms default cannot end before the answer arrives.
    if (std::string(d.ad) == "baska_iplikte") sureler.liste_bekleme = 5s;
    auto bulunan = yakalama::ekrani_bul(k, 7, sureler, listeler);
    if (d.hata) {
      ASSERT_FALSE(bulunan);
      EXPECT_EQ(bulunan.hata(), *d.hata);
    } else {
      ASSERT_TRUE(bulunan) << bulunan.hata();
      EXPECT_EQ(*bulunan, sanal);
    }
    EXPECT_EQ(listeler, static_cast<std::uint32_t>(d.listeler));
    // The sleep is read from the fake clock, so the retries cost the test no real time.
    EXPECT_EQ(s->uyunan(), d.uyunan);
  }
}

TEST_F(YakalamaTest, AkisAyari) {
  // The stream settings are checked with and without aspect-ratio support in the platform;
  // en_boy_koru is set to true only where it is supported and left empty otherwise.
  for (const bool destek : {true, false}) {
    yakalama->en_boy_ayari = destek;
    auto y = Yakalayici::yeni(katman, 1, 1366, 1024, 45, kisa());
    ASSERT_TRUE(y) << y.hata();
    const auto& a = yakalama->akis->ayar;
    // The stream targets the listed main display at 1920×1080 while its output has the requested
    // 1366×1024.
    EXPECT_EQ(yakalama->akis->ekran, (katman::PaylasilanEkran{1, 1920, 1080}));
    EXPECT_EQ(a.genislik, 1366u);
    EXPECT_EQ(a.yukseklik, 1024u);
    EXPECT_EQ(a.piksel_bicimi, 0x34323076u);
    EXPECT_EQ(a.aralik_pay, 1);
    // Rate 45 gives a minimum frame interval of 1/90 s, twice the requested rate.
    EXPECT_EQ(a.aralik_payda, 90);
    EXPECT_TRUE(a.imlec_goster);
    EXPECT_EQ(a.kuyruk_derinligi, 8u);
    EXPECT_EQ(a.en_boy_koru, destek ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(yakalama->akis->tur, katman::OrnekTuru::Ekran);
    EXPECT_TRUE(yakalama->akis->basladi);
  }
}

// A start that never answers counts as started once the 50 ms start wait has passed, and the
// stream is left running.
TEST_F(YakalamaTest, CevapsizBaslamaBeklemedenSonraBasladiSayilir) {
  yakalama->baslama = sahte::Baslama::Sessiz;
  const auto once = std::chrono::steady_clock::now();
  auto y = baslat();
  EXPECT_GE(std::chrono::steady_clock::now() - once, 50ms);
  ASSERT_TRUE(y) << y.hata();
  EXPECT_FALSE(yakalama->akis->durdu);
}

// Either failure tears everything down: a rejected start stops and destroys the stream, and an
// output error destroys it without ever starting it.
TEST_F(YakalamaTest, BaslamaVeCiktiHatalariHerSeyiBirakir) {
  {
    yakalama->baslama = sahte::Baslama::Hatali;
    auto y = baslat();
    ASSERT_FALSE(y);
    EXPECT_EQ(y.hata(), "ekran yakalama başlamadı: akış reddedildi");
    EXPECT_TRUE(yakalama->akis->durdu);
    EXPECT_TRUE(yakalama->akis->yok_edildi);
  }
  {
    yakalama->baslama = sahte::Baslama::Basarili;
    yakalama->cikti_hatasi = "kuyruk yok";
    auto y = baslat();
    ASSERT_FALSE(y);
    EXPECT_EQ(y.hata(), "yakalama kurulamadı: kuyruk yok");
    EXPECT_FALSE(yakalama->akis->basladi);
    EXPECT_TRUE(yakalama->akis->yok_edildi);
  }
}

// A buffer that the test can watch being released.
std::shared_ptr<katman::PikselTamponu> tampon() {
  // The tests keep weak pointers to these 64×48 buffers to see the moment the frame channel drops
  // its last reference.
  return std::make_shared<katman::PikselTamponu>(64, 48);
}

// The channel holds two frames; a third that arrives while both slots are full is released at
// once.
TEST_F(YakalamaTest, UcuncuKareDusurulurVeBirakilir) {
  auto y = baslat();
  ASSERT_TRUE(y) << y.hata();
  auto cikti = yakalama->akis->cikti;
  std::vector<std::weak_ptr<katman::PikselTamponu>> izler;
  // The clock readings before and after delivery bound every frame's capture time.
  const auto once = yakalama::simdi_us();
  // The platform's thread delivers: other kinds and image-less samples are
  // ignored, two frames fill the slots, the third is dropped.
  std::thread platform([&] {
    cikti->ornek(katman::OrnekTuru::Ses, tampon());
    cikti->ornek(katman::OrnekTuru::Mikrofon, tampon());
    cikti->ornek(katman::OrnekTuru::Ekran, nullptr);
    for (int i = 0; i < 3; ++i) {
      auto t = tampon();
      izler.push_back(t);
      cikti->ornek(katman::OrnekTuru::Ekran, std::move(t));
    }
  });
  // Joined before checking, so every delivery has finished.
  platform.join();
  const auto sonra = yakalama::simdi_us();
  EXPECT_FALSE(izler[0].expired());
  EXPECT_FALSE(izler[1].expired());
  EXPECT_TRUE(izler[2].expired());
  auto& kareler = y->kareler();
  EXPECT_EQ(kareler.uzunluk(), 2u);
  for (int i = 0; i < 2; ++i) {
    auto a = kareler.dene_al();
    ASSERT_TRUE(a);
    // The slots give the frames back in the order they arrived.
    EXPECT_EQ(a->tampon, izler[i].lock());
    EXPECT_GE(a->zaman_us, once);
    EXPECT_LE(a->zaman_us, sonra);
  }
  EXPECT_FALSE(kareler.dene_al());
}

TEST_F(YakalamaTest, YokEdilinceKuyruktakilerBirakilirSonrakilerDe) {
  std::weak_ptr<katman::PikselTamponu> iz1, iz2, iz3;
  // The output object is kept outside the scope so that a delivery after the capturer is gone can
  // be tried.
  std::shared_ptr<katman::YakalamaCiktisi> cikti;
  {
    auto y = baslat();
    ASSERT_TRUE(y) << y.hata();
    cikti = yakalama->akis->cikti;
    auto t1 = tampon(), t2 = tampon();
    iz1 = t1;
    iz2 = t2;
    cikti->ornek(katman::OrnekTuru::Ekran, std::move(t1));
    cikti->ornek(katman::OrnekTuru::Ekran, std::move(t2));
    EXPECT_FALSE(iz1.expired());
  }
  EXPECT_TRUE(yakalama->akis->durdu);
  EXPECT_TRUE(yakalama->akis->yok_edildi);
  EXPECT_TRUE(iz1.expired());
  EXPECT_TRUE(iz2.expired());
  // A sample that the platform still delivers after the stop is released.
  auto t3 = tampon();
  iz3 = t3;
  // The output outlives the capturer; a sample delivered to it now is released instead of queued.
  cikti->ornek(katman::OrnekTuru::Ekran, std::move(t3));
  EXPECT_TRUE(iz3.expired());
}

// ---- The synthetic capture source ------------------------------------------------------

TEST(IcerikAlani, EnBoyKorunur) {
  // kg×ky is the frame, eg×ey the display; the expected area is x, y, width, height, e.g. a
  // 1920×1080 display in a 1024×768 frame is 1024 wide and 1024·1080/1920 = 576 high, centred at y
  // = (768−576)/2 = 96.
  struct Durum {
    std::uint32_t kg, ky, eg, ey;
    benzetim::IcerikAlani beklenen;
  };
  const Durum durumlar[] = {
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},   // same shape
      {1024, 768, 1920, 1080, {0, 96, 1024, 576}},    // bars above and below
      {1920, 1080, 1024, 768, {240, 0, 1440, 1080}},  // bars left and right
      {2732, 2048, 1366, 1024, {0, 0, 2732, 2048}},   // HiDPI of the same shape
      {320, 240, 0, 0, {0, 0, 320, 240}},             // unknown display: all
      {101, 75, 100, 75, {0, 0, 100, 74}},            // even sizes
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(benzetim::icerik_alani(d.kg, d.ky, d.eg, d.ey), d.beklenen)
        << d.kg << "x" << d.ky << " " << d.eg << "x" << d.ey;
  }
}

TEST(Sentetik, CizimVeSayac) {
  katman::PikselTamponu t(640, 480);
  // The values include zero, one above 2^31 and the largest 32-bit value, so the drawn counter
  // round-trips across the full range.
  for (const std::uint32_t sira : {0u, 1u, 77u, 0x80000001u, 0xffffffffu}) {
    benzetim::ciz(t, 1920, 1080, sira);
    EXPECT_EQ(benzetim::sayac_oku(t, 1920, 1080), sira);
  }
  // Letterbox bars (a 16:9 display in a 4:3 frame) are black, the picture
  // is not.
  const auto alan = benzetim::icerik_alani(640, 480, 1920, 1080);
  // For 640×480 the content is 360 high starting at row 60, so row 59 and row 420 are bars, while
  // row 240 at the right edge lies inside the picture.
  EXPECT_EQ(t.y()[0], katman::Y_SIYAH);
  EXPECT_EQ(t.y()[(alan.y - 1) * t.adim() + 320], katman::Y_SIYAH);
  EXPECT_EQ(t.uv()[0], katman::UV_NOTR);
  EXPECT_GT(t.y()[(alan.y + alan.yukseklik / 2) * t.adim() + 639], 100);
  EXPECT_EQ(t.y()[(alan.y + alan.yukseklik) * t.adim() + 320], katman::Y_SIYAH);
  // A plain picture has no counter.
  t.doldur(128, 128, 128);
  EXPECT_EQ(benzetim::sayac_oku(t, 1920, 1080), std::nullopt);
}

struct SentetikTest : testing::Test {
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  std::shared_ptr<benzetim::SentetikYakalama> yakalama =
      std::make_shared<benzetim::SentetikYakalama>(ekranlar);
  // The simulated displays fill both display slots, and the synthetic capture draws its frames
  // from them.
  katman::Katman katman{ekranlar,
                        ekranlar,
                        std::make_shared<benzetim::Kaydedici>(),
                        std::make_shared<katman::GercekSaat>(),
                        yakalama,
                        nullptr};
};

TEST_F(SentetikTest, IzinReddi) {
  yakalama->izin_ayarla(false);
  auto y = Yakalayici::yeni(katman, ekranlar->ana_ekran(), 320, 240, 30);
  ASSERT_FALSE(y);
  EXPECT_EQ(yakalama->izin_istekleri(), 1u);
}

TEST_F(SentetikTest, SanalEkranListelenirVeKarelerSirayla) {
  // A virtual display of the simulation, on line.
  katman::SanalEkranTanimi tanim;
  tanim.en_cok_genislik = 1600;
  tanim.en_cok_yukseklik = 1200;
  auto nesne = ekranlar->yarat(tanim);
  // The mode 1600×1200 at 60 is applied so the display appears in the listing at that size.
  ASSERT_TRUE(nesne->ayarlari_uygula({false, {{1600, 1200, 60}}}));
  const std::uint32_t kimlik = nesne->kimlik();

  std::uint32_t listeler = 0;
  auto bulunan = yakalama::ekrani_bul(katman, kimlik, {}, listeler);
  ASSERT_TRUE(bulunan) << bulunan.hata();
  EXPECT_EQ(bulunan->genislik, 1600u);
  EXPECT_EQ(bulunan->yukseklik, 1200u);

  // 4:3 display in a 16:9 frame: bars left and right.
  auto y = Yakalayici::yeni(katman, kimlik, 320, 180, 50);
  ASSERT_TRUE(y) << y.hata();
  std::optional<std::uint32_t> onceki;
  int sayi = 0;
  const auto bas = std::chrono::steady_clock::now();
  // Twelve frames in a row must each carry a larger counter than the previous one.
  while (sayi < 12) {
    auto a = y->kareler().al_bloklu(30s);
    ASSERT_TRUE(a) << "kare gelmedi";
    const auto& t = *a->tampon;
    EXPECT_EQ(t.bicim(), katman::BICIM_420V);
    EXPECT_EQ(t.genislik(), 320u);
    EXPECT_EQ(t.yukseklik(), 180u);
    // A 4:3 display in a 320×180 frame is 240 wide starting at column 40, so columns 2 and 317 of
    // row 90 lie in the bars.
    EXPECT_EQ(t.y()[90 * t.adim() + 2], katman::Y_SIYAH);
    EXPECT_EQ(t.y()[90 * t.adim() + 317], katman::Y_SIYAH);
    const auto sayac = benzetim::sayac_oku(t, 1600, 1200);
    ASSERT_TRUE(sayac);
    if (onceki) {
      EXPECT_GT(*sayac, *onceki);
    }
    onceki = sayac;
    ++sayi;
  }
  // At most twice the rate: 12 frames at 100 a second take at least 110 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - bas, 100ms);
}

TEST_F(SentetikTest, TutulanTamponlarBitinceKareAtlanir) {
  // At 200 frames a second the pool of 8 buffers is used up quickly.
  auto y = Yakalayici::yeni(katman, ekranlar->ana_ekran(), 160, 120, 200);
  ASSERT_TRUE(y) << y.hata();
  // Hold every frame: the pool of 8 runs dry and nothing more comes.
  std::vector<Kare> tutulan;
  while (tutulan.size() < 8) {
    auto a = y->kareler().al_bloklu(30s);
    ASSERT_TRUE(a);
    tutulan.push_back(std::move(*a));
  }
  // With all 8 buffers held, no frame arrives within 100 ms.
  EXPECT_FALSE(y->kareler().al_bloklu(100ms));
  const auto son = benzetim::sayac_oku(*tutulan.back().tampon, 1920, 1080);
  // Releasing the held frames returns their buffers; the next counter is son + 1, so ticks without
  // a free buffer do not advance it.
  tutulan.clear();
  auto a = y->kareler().al_bloklu(30s);
  ASSERT_TRUE(a);
  EXPECT_EQ(benzetim::sayac_oku(*a->tampon, 1920, 1080), *son + 1);
}

TEST_F(SentetikTest, GecersizBoyutBaslamaz) {
  // A zero width is refused, and the requested size appears in the message.
  auto y = Yakalayici::yeni(katman, ekranlar->ana_ekran(), 0, 240, 30);
  ASSERT_FALSE(y);
  EXPECT_EQ(y.hata(), "ekran yakalama başlamadı: geçersiz yakalama boyutu 0×240");
}

}  // namespace
