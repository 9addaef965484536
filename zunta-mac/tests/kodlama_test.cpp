// Video encoding against a scripted encoder: the Annex B conversion, the
// output callback, the session's set-up and the key-frame requests.
#include "zunta-mac/kodlama.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "sahte_goruntu.hpp"

namespace {

using namespace zunta_mac;
using kodlama::Baglam;
using kodlama::Codec;
using kodlama::Kodlayici;
using kodlama::KodluKare;
using Baytlar = std::vector<std::uint8_t>;

// Each case runs avcc_annexb on a copy of its input and checks both the returned flag and the
// resulting bytes.
TEST(AvccAnnexb, Vektorler) {
  struct Durum {
    Baytlar girdi;
    bool basarili;
    Baytlar beklenen;  // when it succeeds
  };
  // The first case holds two units with four-byte big-endian lengths 2 and 1; each length prefix
  // becomes 0,0,0,1 and the payloads AA BB and CC stay in place. The last case shows that a
  // payload which itself reads 0,0,1 is copied unchanged. The failing cases cover a zero length, a
  // length running past the end (5 with one byte left), one to three leftover bytes after a unit,
  // a prefix cut short, and the length 0x80000000.
  const Durum durumlar[] = {
      {{0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 1, 0xCC},
       true,
       {0, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 1, 0xCC}},
      {{0, 0, 0, 0}, false, {}},                 // zero length
      {{0, 0, 0, 5, 0xAA}, false, {}},           // past the end
      {{0, 0, 0, 1, 0xAA, 0}, false, {}},        // one stray byte
      {{0, 0, 0, 1, 0xAA, 0, 0, 0}, false, {}},  // three stray bytes
      {{}, true, {}},                            // empty
      {{0, 0, 1}, false, {}},                    // shorter than a length
      {{0, 0, 1, 0}, false, {}},                 // 256 bytes announced
      {{0x80, 0, 0, 0, 1}, false, {}},           // huge length
      {{0, 0, 0, 3, 0, 0, 1}, true, {0, 0, 0, 1, 0, 0, 1}},
  };
  for (const auto& d : durumlar) {
    Baytlar b = d.girdi;
    EXPECT_EQ(kodlama::avcc_annexb(b), d.basarili) << testing::PrintToString(d.girdi);
    // A rejected buffer must come back untouched, so in {0,0,0,1,AA,0} the first prefix must not
    // already be rewritten when the stray byte is found.
    EXPECT_EQ(b, d.basarili ? d.beklenen : d.girdi) << "a failed walk changes nothing";
  }
}

// ---- The output callback ---------------------------------------------------------------

struct CiktiTest : testing::Test {
  // An unbounded channel: the sender goes into the context and the test polls the receiver.
  std::pair<zunta::kanal::Gonderen<kodlama::Yanit>, zunta::kanal::Alici<kodlama::Yanit>> kanal =
      zunta::kanal::sinirsiz<kodlama::Yanit>();
  std::shared_ptr<std::atomic<std::uint32_t>> sayac =
      std::make_shared<std::atomic<std::uint32_t>>(0);
  Baglam baglam{kanal.first, sayac, false};

  // The two parameter sets prepended to key frames, and a sample of two length-prefixed units
  // (lengths 2 and 1).
  const Baytlar sps{0x67, 1, 2}, pps{0x68, 3};
  const std::span<const std::uint8_t> setler[2] = {sps, pps};
  const Baytlar veri{0, 0, 0, 2, 0x65, 9, 0, 0, 0, 1, 0x65};
};

// Attachments that are absent, empty or carry a false flag all give a key frame. Only a true flag
// gives a non-key frame. Key frames get the parameter sets written in front, each with a start
// code.
TEST_F(CiktiTest, OrnekTurleri) {
  const katman::OrnekEki senkron_degil{true}, senkron{false}, bos{};
  const Baytlar bozuk{0, 0, 0, 9, 1};
  const Baytlar annexb{0, 0, 0, 1, 0x65, 9, 0, 0, 0, 1, 0x65};
  const Baytlar setli{0, 0, 0, 1, 0x67, 1,    2, 0, 0, 0, 1, 0x68,
                      3, 0, 0, 0, 1,    0x65, 9, 0, 0, 0, 1, 0x65};
  // With one set available but three reported, or two available but one reported, only the first
  // set is prepended, so the smaller of the two counts is used.
  const Baytlar tek_setli{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x65, 9, 0, 0, 0, 1, 0x65};

  struct Durum {
    const char* ad;
    std::int32_t durum;
    bool ornek_var;
    std::optional<Baytlar> veri;
    std::optional<std::vector<katman::OrnekEki>> ekler;
    std::size_t set_sayisi;           // sets the sample holds
    std::size_t bildirilen;           // count its description reports
    std::optional<Baytlar> beklenen;  // none: dropped
    bool anahtar;
  };
  // A nonzero status, a missing sample, missing data or a length running past the end all drop the
  // frame.
  const Durum durumlar[] = {
      {"anahtar", 0, true, veri, {{bos}}, 2, 2, setli, true},
      {"senkron_degil", 0, true, veri, {{senkron_degil}}, 2, 2, annexb, false},
      {"senkron_yanlis", 0, true, veri, {{senkron}}, 2, 2, setli, true},
      {"ekler_yok", 0, true, veri, std::nullopt, 2, 2, setli, true},
      {"ekler_bos", 0, true, veri, {{}}, 2, 2, setli, true},
      {"eksik_set", 0, true, veri, {{bos}}, 1, 3, tek_setli, true},
      {"fazla_set", 0, true, veri, {{bos}}, 2, 1, tek_setli, true},
      {"hata_durumu", -12911, true, veri, {{bos}}, 2, 2, std::nullopt, false},
      {"ornek_yok", 0, false, veri, {{bos}}, 2, 2, std::nullopt, false},
      {"veri_yok", 0, true, std::nullopt, {{bos}}, 2, 2, std::nullopt, false},
      {"bozuk", 0, true, bozuk, {{bos}}, 2, 2, std::nullopt, false},
  };
  std::uint32_t beklenen_sayac = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    katman::KodluOrnek ornek;
    if (d.veri) ornek.veri = std::span<const std::uint8_t>(*d.veri);
    if (d.ekler) ornek.ekler = std::span<const katman::OrnekEki>(*d.ekler);
    // The span may hold fewer sets than parameter_sayisi claims, which lets the eksik_set and
    // fazla_set cases disagree.
    ornek.parametre_setleri = std::span<const std::span<const std::uint8_t>>(setler, d.set_sayisi);
    ornek.parametre_sayisi = d.bildirilen;
    // The timestamp 123456789 must come back unchanged as zaman_us.
    kodlama::kare_cikti(baglam, 123456789, d.durum, d.ornek_var ? &ornek : nullptr);
    // The counter advances on every call, including drops.
    EXPECT_EQ(sayac->load(), ++beklenen_sayac);
    // Every call answers once: a drop with an empty answer.
    auto y = kanal.second.dene_al();
    ASSERT_TRUE(y);
    // A drop still sends exactly one answer, an empty one, so a receiver sees one entry per
    // callback.
    EXPECT_FALSE(kanal.second.dene_al()) << "one answer per call";
    auto& a = *y;
    if (!d.beklenen) {
      EXPECT_FALSE(a);
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->veri, *d.beklenen);
    EXPECT_EQ(a->anahtar, d.anahtar);
    EXPECT_EQ(a->zaman_us, 123456789u);
    EXPECT_EQ(a->akis_no, 0);
  }
}

// The receiver is moved into a block and destroyed, leaving the channel with no reader. The
// callback must still count the frame and must not fail.
TEST_F(CiktiTest, AlanYoksaKareDusurulurSayacIlerler) {
  { auto birak = std::move(kanal.second); }
  katman::KodluOrnek ornek;
  ornek.veri = std::span<const std::uint8_t>(veri);
  kodlama::kare_cikti(baglam, 1, 0, &ornek);
  EXPECT_EQ(sayac->load(), 1u);
}

// ---- Kodlayici -------------------------------------------------------------------------

struct KodlayiciTest : testing::Test {
  std::shared_ptr<sahte::SahteKodlama> motor = std::make_shared<sahte::SahteKodlama>();
  // Only the encoding engine slot is filled; the other slots are null.
  katman::Katman katman{nullptr, nullptr, nullptr, nullptr, nullptr, motor};

  // The defaults request H264 with low latency, speed priority and real time. The bit rate 8000
  // later shows up as 8'000'000, so the factor is 1000.
  ortak::Sonuc<Kodlayici> yeni(Codec c = Codec::H264, bool dusuk = true, bool hiz = true,
                               bool gercek = true) {
    return Kodlayici::secenekli(katman, c, 1920, 1080, 60, 8000, dusuk, hiz, gercek);
  }

  // The frame time is used both as the source tag and as the presentation time of a submission.
  static yakalama::Kare kare(std::uint64_t zaman) {
    return {std::make_shared<katman::PikselTamponu>(64, 48), zaman};
  }
};

// The properties must arrive in exactly this order, followed by one preparation call. The
// speed-priority property is set only when speed is requested. The real-time value follows its
// flag, and frame reordering is always turned off.
TEST_F(KodlayiciTest, OzelliklerSirayla) {
  using katman::Ozellik;
  using katman::Profil;
  using sahte::OzellikCagrisi;
  struct Durum {
    Codec codec;
    bool hiz, gercek;
    std::vector<OzellikCagrisi> beklenen;
  };
  const Durum durumlar[] = {
      {Codec::H264,
       true,
       true,
       {{Ozellik::GercekZamanli, true},
        {Ozellik::KareSirasiDegisebilir, false},
        {Ozellik::HizOncelikli, true},
        {Ozellik::ProfilSeviye, Profil::H264YuksekOtomatik},
        {Ozellik::BeklenenKareHizi, 60},
        {Ozellik::EnYuksekKareHizi, 60},
        {Ozellik::EnUzunAnahtarAraligi, INT32_MAX},
        {Ozellik::OrtalamaBitHizi, 8'000'000}}},
      {Codec::Hevc,
       false,
       false,
       {{Ozellik::GercekZamanli, false},
        {Ozellik::KareSirasiDegisebilir, false},
        {Ozellik::ProfilSeviye, Profil::HevcAnaOtomatik},
        {Ozellik::BeklenenKareHizi, 60},
        {Ozellik::EnYuksekKareHizi, 60},
        {Ozellik::EnUzunAnahtarAraligi, INT32_MAX},
        {Ozellik::OrtalamaBitHizi, 8'000'000}}},
  };
  for (const auto& d : durumlar) {
    auto k = yeni(d.codec, true, d.hiz, d.gercek);
    ASSERT_TRUE(k) << k.hata();
    const auto& o = *motor->oturumlar.back();
    EXPECT_EQ(o.ozellikler, d.beklenen);
    EXPECT_EQ(o.hazirlama, 1);
    EXPECT_EQ(o.tanim.genislik, 1920u);
    EXPECT_EQ(o.tanim.yukseklik, 1080u);
    EXPECT_EQ(o.tanim.kodek, d.codec == Codec::Hevc ? 0x68766331u : 0x61766331u);
    ASSERT_TRUE(motor->secimler.back());
    EXPECT_TRUE(motor->secimler.back()->dusuk_gecikmeli_hiz);
  }
  // Without the low-latency switch no encoder selection is passed.
  auto k = yeni(Codec::H264, false);
  ASSERT_TRUE(k);
  EXPECT_FALSE(motor->secimler.back());
}

// Creation first fails with -12908 and is retried without a selection, so two selections are
// recorded but only one session is made.
TEST_F(KodlayiciTest, DusukGecikmeReddedilinceOnsuzKurulur) {
  motor->yaratma_durumlari = {-12908};
  auto k = yeni();
  ASSERT_TRUE(k) << k.hata();
  ASSERT_EQ(motor->secimler.size(), 2u);
  EXPECT_TRUE(motor->secimler[0]);
  EXPECT_FALSE(motor->secimler[1]);
  EXPECT_EQ(motor->oturumlar.size(), 1u);

  // Any failure of the low-latency attempt (-1 included) leads to a retry. The error message names
  // the codec and the retry's own status.
  motor->yaratma_durumlari = {-12908, -12902};
  auto h = yeni(Codec::Hevc);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.hata(), "Hevc kodlayıcısı kurulamadı (VideoToolbox -12902)");
  motor->yaratma_durumlari = {-1, -12908};
  h = yeni(Codec::H264);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.hata(), "H264 kodlayıcısı kurulamadı (VideoToolbox -12908)");
}

// The failing submission returns before the fake records it, so only the four successful frames
// appear. gonderilen counts only successes. The key request set at creation survives the failure
// and is used on frame 200.
TEST_F(KodlayiciTest, AnahtarKareIstekleri) {
  auto k = yeni();
  ASSERT_TRUE(k);
  const auto& o = *motor->oturumlar.back();
  // The first frame is a key frame; a failed submission keeps the request.
  motor->kodlama_durumlari = {-12911};
  auto r = k->kodla(kare(100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "kare kodlanamadı (VideoToolbox -12911)");
  EXPECT_TRUE(k->anahtar_bekliyor());
  EXPECT_EQ(k->gonderilen(), 0u);
  ASSERT_TRUE(k->kodla(kare(200)));
  ASSERT_TRUE(k->kodla(kare(300)));
  // An explicit request makes frame 400 a key frame again; frame 500 then reverts to non-key.
  k->anahtar_iste();
  ASSERT_TRUE(k->kodla(kare(400)));
  ASSERT_TRUE(k->kodla(kare(500)));
  EXPECT_EQ(k->gonderilen(), 4u);
  ASSERT_EQ(o.kodlamalar.size(), 4u);
  const bool beklenen[] = {true, false, true, false};
  const std::uint64_t zamanlar[] = {200, 300, 400, 500};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o.kodlamalar[i].anahtar, beklenen[i]) << i;
    EXPECT_EQ(o.kodlamalar[i].kaynak, zamanlar[i]);
    EXPECT_EQ(o.kodlamalar[i].sunum_us, static_cast<std::int64_t>(zamanlar[i]));
  }
}

// The session holds the output object the encoder handed it. Calling that object from another
// thread plays the platform's completion thread.
TEST_F(KodlayiciTest, CiktiKodlayicininIpligindenGelir) {
  auto k = yeni();
  ASSERT_TRUE(k);
  auto* cikti = motor->oturumlar.back()->cikti;
  ASSERT_TRUE(k->kodla(kare(42)));
  EXPECT_EQ(k->tamamlanan(), 0u);
  const Baytlar veri{0, 0, 0, 1, 0x65};
  std::thread kodlayici_ipligi([&] {
    katman::KodluOrnek ornek;
    ornek.veri = std::span<const std::uint8_t>(veri);
    cikti->kodlandi(42, 0, &ornek);
  });
  kodlayici_ipligi.join();
  // After the callback, tamamlanan has caught up with gonderilen. A sample without attachments is
  // reported as a key frame.
  EXPECT_EQ(k->tamamlanan(), k->gonderilen());
  auto y = k->cikti().dene_al();
  ASSERT_TRUE(y && *y);
  auto& a = *y;
  EXPECT_EQ(a->zaman_us, 42u);
  EXPECT_TRUE(a->anahtar);
  EXPECT_EQ(a->veri, (Baytlar{0, 0, 0, 1, 0x65}));
}

TEST_F(KodlayiciTest, BitHiziVeGecersizKilma) {
  // A callback the session makes while it is being invalidated still finds
  // its context; nothing reaches it after.
  int son_cagrilar = 0;
  // The hook runs inside the session's destructor, before gecersiz is set. It delivers a callback
  // with no sample while the session is being torn down.
  motor->son = [&](sahte::OturumKaydi& o) {
    o.cikti->kodlandi(1, 0, nullptr);
    ++son_cagrilar;
  };
  std::shared_ptr<sahte::OturumKaydi> o;
  {
    auto k = yeni();
    ASSERT_TRUE(k);
    o = motor->oturumlar.back();
    // 2500 becomes 2'500'000, while 4'000'000 times 1000 exceeds INT32_MAX (2147483647) and is
    // clamped to it.
    EXPECT_EQ(k->bit_hizi_ayarla(2500), 0);
    EXPECT_EQ(o->ozellikler.back(),
              (sahte::OzellikCagrisi{katman::Ozellik::OrtalamaBitHizi, 2'500'000}));
    EXPECT_EQ(k->bit_hizi_ayarla(4'000'000), 0);
    EXPECT_EQ(o->ozellikler.back(),
              (sahte::OzellikCagrisi{katman::Ozellik::OrtalamaBitHizi, INT32_MAX}));
    EXPECT_FALSE(o->gecersiz);
  }
  // Destroying the encoder at the end of the block destroys its session, which sets gecersiz and
  // runs the hook exactly once.
  EXPECT_TRUE(o->gecersiz);
  EXPECT_EQ(son_cagrilar, 1);
}

}  // namespace
