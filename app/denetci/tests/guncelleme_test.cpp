// The update state: its JSON form, the check and the installation against a
// scripted updater, row by row of how each event changes the state, and the
// download's progress pushes.
#include "marlu_host/guncelleme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "sahte_guncelleyici.hpp"

namespace {

using guncelleme::Guncelleme;
using guncelleme::GuncellemeDurumu;
using guncelleme::Yayin;
using namespace std::chrono;

// Fixed instant in milliseconds since the epoch that the clock helpers report. The EXPECTs compare
// "denetlendi" against it, or against it plus a few milliseconds, to tell successive checks apart.
constexpr std::uint64_t SIMDI_MS = 1'741'780'800'123;

// Returns a clock that always reports the same millisecond count, so each check's "denetlendi" is
// known in advance.
guncelleme::Saat sabit_saat(std::uint64_t ms) {
  return [ms] { return system_clock::time_point(milliseconds(ms)); };
}

// Builds a release with the given version and notes. The address and signature are fixed, so
// releases built here differ only in version and notes.
Yayin yayin(std::string surum, std::optional<std::string> notlar = "Yenilikler") {
  Yayin y;
  y.surum = std::move(surum);
  y.notlar = std::move(notlar);
  y.adres = "https://127.0.0.1/paket.tar.gz";
  y.imza = "imza";
  return y;
}

// What each push saw of the state.
struct Itici {
  // The Guncelleme whose locks and state each push inspects.
  Guncelleme* g;
  // State copies in push order. The first entry of a kur is the start push, with "iniyor" at 0.
  std::vector<GuncellemeDurumu> gorulen;
  // The returned push captures this, so the Itici must stay alive while kur may still call it.
  std::function<void()> fn() {
    return [this] {
      // Pushes run with no lock of the state held.
      std::unique_lock d(g->durum.kilit, std::try_to_lock);
      // try_to_lock returns at once, so a push made while either lock is held fails the EXPECT
      // below.
      std::unique_lock b(g->bekleyen.kilit, std::try_to_lock);
      EXPECT_TRUE(d.owns_lock() && b.owns_lock());
      gorulen.push_back(g->durum.deger);
    };
  }
  // Projects only "iniyor" from each push. For example, chunks 137, 265, 1 and 597 of 1000 give
  // {0, 137, 402, 1000}.
  std::vector<std::optional<std::uint16_t>> iniyor() const {
    std::vector<std::optional<std::uint16_t>> v;
    for (const auto& d : gorulen) v.push_back(d.iniyor);
    return v;
  }
};

// Serialization always emits the five keys in this fixed order, with null for each empty optional.
// The second case shows that a quote is escaped, non-ASCII text is written as is, and numbers are
// unquoted.
TEST(GuncellemeDurumu, JsonBesAnahtarSiraylaBosOlanNull) {
  EXPECT_EQ(guncelleme::json(GuncellemeDurumu{}).dump(),
            R"({"surum":null,"notlar":null,"iniyor":null,"hata":null,"denetlendi":null})");
  GuncellemeDurumu d;
  d.surum = "0.2.0";
  d.notlar = "Satır \"bir\"";
  d.iniyor = 1000;
  d.hata = "ağ yok";
  d.denetlendi = SIMDI_MS;
  EXPECT_EQ(guncelleme::json(d).dump(),
            R"({"surum":"0.2.0","notlar":"Satır \"bir\"","iniyor":1000,"hata":"ağ yok",)"
            R"("denetlendi":1741780800123})");
}

// Conversion truncates instead of rounding: 123.999999 ms past a whole second gives ...123, and
// under 1 ms gives 0. Any time before the epoch, whether 1 ms or a year earlier, clamps to 0
// instead of wrapping in the unsigned result.
TEST(GuncellemeDurumu, EpochMsSaniyeVeAltSaniyeOncesiSifir) {
  EXPECT_EQ(guncelleme::epoch_ms(system_clock::time_point(nanoseconds(1'741'780'800'123'999'999))),
            1'741'780'800'123u);
  EXPECT_EQ(guncelleme::epoch_ms(system_clock::time_point(nanoseconds(999'999))), 0u);
  EXPECT_EQ(guncelleme::epoch_ms(system_clock::time_point(-milliseconds(1))), 0u);
  EXPECT_EQ(guncelleme::epoch_ms(system_clock::time_point(-hours(24 * 365))), 0u);
}

// Each test starts from an empty Guncelleme and a scripted updater whose "denetim" field decides
// what the next check returns.
class DenetleTest : public ::testing::Test {
 protected:
  Guncelleme g;
  std::shared_ptr<test::SahteGuncelleyici> sahte = std::make_shared<test::SahteGuncelleyici>();
};

// A check that finds a release sets version, notes and time, clears "hata" and leaves "iniyor"
// alone, as the expected state below shows.
TEST_F(DenetleTest, YeniSurumBulunca) {
  g.durum.deger.hata = "eski hata";
  g.durum.deger.iniyor = 300;
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  auto s = g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, "0.2.0");
  GuncellemeDurumu beklenen;
  beklenen.surum = "0.2.0";
  beklenen.notlar = "Yenilikler";
  beklenen.iniyor = 300;
  beklenen.denetlendi = SIMDI_MS;
  EXPECT_EQ(g.durum.deger, beklenen);
  // The found release becomes pending. kur installs this pending release, not whatever "surum"
  // shows.
  EXPECT_EQ(g.bekleyen.deger, yayin("0.2.0"));

  // A release without notes: "notlar" null; a newer check replaces the
  // pending release.
  sahte->denetim = std::optional<Yayin>(yayin("0.3.0", std::nullopt));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS + 5)));
  EXPECT_EQ(g.durum.deger.surum, "0.3.0");
  EXPECT_EQ(g.durum.deger.notlar, std::nullopt);
  EXPECT_EQ(g.durum.deger.denetlendi, SIMDI_MS + 5);
  EXPECT_EQ(g.bekleyen.deger, yayin("0.3.0", std::nullopt));
}

// A check that finds nothing clears version, notes and "hata". It keeps the pending release and
// "iniyor": 420 stays 420.
TEST_F(DenetleTest, YeniSurumYokkenSurumVeNotlarSilinirBekleyenKalir) {
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  g.durum.deger.iniyor = 420;
  g.durum.deger.hata = "eski hata";
  sahte->denetim = std::optional<Yayin>();
  auto s = g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS + 1000));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, std::nullopt);
  GuncellemeDurumu beklenen;
  beklenen.iniyor = 420;
  beklenen.denetlendi = SIMDI_MS + 1000;
  EXPECT_EQ(g.durum.deger, beklenen);
  EXPECT_EQ(g.bekleyen.deger, yayin("0.2.0"));

  // And kur still installs what is pending.
  test::SahteGuncelleyici& f = *sahte;
  // One 10-byte chunk of a 10-byte total, enough for kur to finish.
  f.parcalar = {10};
  f.toplam = 10;
  Itici itici{&g};
  ASSERT_TRUE(g.kur(test::edin(sahte), itici.fn()));
  ASSERT_EQ(f.kurulan.size(), 1u);
  EXPECT_EQ(f.kurulan[0], yayin("0.2.0"));
}

// A failed check keeps the version, notes and pending release from the last success. It records
// only the error text and the new time, SIMDI_MS + 7.
TEST_F(DenetleTest, HataYalnizcaHatayiVeZamaniDegistirir) {
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  sahte->denetim = ortak::hata("güncelleme sunucusuna bağlanılamadı");
  auto s = g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS + 7));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "güncelleme sunucusuna bağlanılamadı");
  GuncellemeDurumu beklenen;
  beklenen.surum = "0.2.0";
  beklenen.notlar = "Yenilikler";
  beklenen.hata = "güncelleme sunucusuna bağlanılamadı";
  beklenen.denetlendi = SIMDI_MS + 7;
  EXPECT_EQ(g.durum.deger, beklenen);
  EXPECT_EQ(g.bekleyen.deger, yayin("0.2.0"));
}

// When the updater cannot be acquired, denetle returns that error, stores it in "hata", still
// stamps the time and leaves nothing pending.
TEST_F(DenetleTest, GuncelleyiciEdinilemezseHataOlarakKaydedilir) {
  guncelleme::GuncelleyiciEdin bozuk =
      []() -> ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> {
    return ortak::hata("güncelleme yapılandırması geçersiz: açık anahtar okunamadı");
  };
  auto s = g.denetle(bozuk, sabit_saat(SIMDI_MS));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "güncelleme yapılandırması geçersiz: açık anahtar okunamadı");
  EXPECT_EQ(g.durum.deger.hata, s.hata());
  EXPECT_EQ(g.durum.deger.denetlendi, SIMDI_MS);
  EXPECT_EQ(g.bekleyen.deger, std::nullopt);
}

// A clock set one day before 1970 records 0, by the same clamp as epoch_ms.
TEST_F(DenetleTest, Saat1970OncesindeyseDenetlendiSifir) {
  auto s = g.denetle(test::edin(sahte), [] { return system_clock::time_point(-seconds(86'400)); });
  ASSERT_TRUE(s);
  EXPECT_EQ(g.durum.deger.denetlendi, 0u);
}

// Every KurTest starts with 0.2.0 pending, from one successful check at SIMDI_MS.
class KurTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
    ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  }
  Guncelleme g;
  std::shared_ptr<test::SahteGuncelleyici> sahte = std::make_shared<test::SahteGuncelleyici>();
  // Declared after g, so it is built with a pointer to an already constructed Guncelleme.
  Itici itici{&g};
};

// With nothing pending, kur fails before acquiring the updater or pushing, and it leaves even an
// old "hata" in place.
TEST(KurBos, BekleyenYoksaYeniSurumYokVeHicbirSeyDegismez) {
  Guncelleme g;
  g.durum.deger.hata = "eski";
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  // Counter handed to edin. It is expected to stay 0, showing that kur never acquired the updater
  // here.
  auto edinme = std::make_shared<std::atomic<int>>(0);
  int itme = 0;
  auto s = g.kur(test::edin(sahte, edinme), [&] { ++itme; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "yeni sürüm yok");
  // The error is 16 bytes, not 14 characters, because each "ü" takes two bytes in UTF-8.
  EXPECT_EQ(s.hata().size(), 16u);
  EXPECT_EQ(itme, 0);
  EXPECT_EQ(*edinme, 0);
  GuncellemeDurumu beklenen;
  beklenen.hata = "eski";
  EXPECT_EQ(g.durum.deger, beklenen);
}

// Success path: a start push, one push per progress change, then install and restart, and the
// release stays pending.
TEST_F(KurTest, BasarilidaIlerlemeItilirKurulurYenidenBaslar) {
  g.durum.deger.hata = "eski hata";
  sahte->parcalar = {137, 265, 1, 597};
  sahte->toplam = 1000;
  auto s = g.kur(test::edin(sahte), itici.fn());
  ASSERT_TRUE(s) << s.hata();
  using O = std::optional<std::uint16_t>;
  // Chunks 137, 265, 1 and 597 of 1000 reach 137, 402, 403 and 1000. 403 is not pushed because its
  // whole percent, 40, is the same as 402's.
  EXPECT_EQ(itici.iniyor(), (std::vector<O>{0, 137, 402, 1000}));
  // "hata" keeps its value throughout; "iniyor" keeps its last one.
  for (const auto& d : itici.gorulen) EXPECT_EQ(d.hata, "eski hata");
  EXPECT_EQ(g.durum.deger.iniyor, 1000);
  ASSERT_EQ(sahte->kurulan.size(), 1u);
  EXPECT_EQ(sahte->kurulan[0], yayin("0.2.0"));
  // The installed package size is the sum of the chunks: 137 + 265 + 1 + 597 = 1000 bytes.
  EXPECT_EQ(sahte->kurulan_paket.size(), 1000u);
  EXPECT_EQ(sahte->yeniden, 1);
  EXPECT_EQ(g.bekleyen.deger, yayin("0.2.0"));
}

// The progress table: total, chunks, what is pushed after the start.
struct IlerlemeSatiri {
  // Download size if one is reported; nullopt means no total is known.
  std::optional<std::uint64_t> toplam;
  // Byte sizes of the chunks, in arrival order.
  std::vector<std::size_t> parcalar;
  // Values expected after the start push, in tenths of a percent.
  std::vector<std::uint16_t> itilen;
};

class IlerlemeTablosu : public ::testing::TestWithParam<IlerlemeSatiri> {};

// Runs each row through Ilerleme alone, then through kur, where the pushes are the start's 0
// followed by the row's values.
TEST_P(IlerlemeTablosu, TamYuzdeDegisinceBirKezItilir) {
  const auto& satir = GetParam();
  {
    guncelleme::Ilerleme i;
    std::vector<std::uint16_t> saklanan;
    for (auto p : satir.parcalar) {
      // parca yields a value only when a push is due.
      if (auto v = i.parca(p, satir.toplam)) saklanan.push_back(*v);
    }
    EXPECT_EQ(saklanan, satir.itilen);
  }
  Guncelleme g;
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  sahte->parcalar = satir.parcalar;
  sahte->toplam = satir.toplam;
  Itici itici{&g};
  ASSERT_TRUE(g.kur(test::edin(sahte), itici.fn()));
  std::vector<std::optional<std::uint16_t>> beklenen{0};
  for (auto v : satir.itilen) beklenen.push_back(v);
  EXPECT_EQ(itici.iniyor(), beklenen);
  // After success, "iniyor" holds the last pushed value, or the start's 0 if nothing else was
  // pushed.
  EXPECT_EQ(g.durum.deger.iniyor, satir.itilen.empty() ? 0 : satir.itilen.back());
}

// Traces: with total 100, chunks 50 then 100 sum to 150, which caps at 1000, and 100 then 50
// pushes 1000 only once. With total 0, the first chunk, even one of 0 bytes, pushes 1000 and later
// chunks push nothing. With no total, nothing is pushed.
INSTANTIATE_TEST_SUITE_P(
    Satirlar, IlerlemeTablosu,
    ::testing::Values(IlerlemeSatiri{1000, {137, 265, 1, 597}, {137, 402, 1000}},
                      IlerlemeSatiri{std::nullopt, {400, 300, 300}, {}},
                      IlerlemeSatiri{0, {5, 7}, {1000}}, IlerlemeSatiri{0, {0, 3}, {1000}},
                      IlerlemeSatiri{100, {50, 100}, {500, 1000}},
                      IlerlemeSatiri{100, {100, 50}, {1000}},
                      // Many small chunks: one push per whole percent, never two.
                      IlerlemeSatiri{1000, std::vector<std::size_t>(1000, 1), [] {
                                       // Builds 10, 20, ..., 1000: 100 values, one per whole
                                       // percent, since a whole percent is 10 tenths.
                                       std::vector<std::uint16_t> v;
                                       for (std::uint16_t p = 10; p <= 1000; p += 10)
                                         v.push_back(p);
                                       return v;
                                     }()}));

// Failures of each step after the start: "iniyor" back to null, the text in
// "hata", one more push, the pending release kept.
struct HataSatiri {
  // Suffix for the instance name and part of the injected error text.
  const char* ad;
  // Which step fails: acquiring, downloading or installing. Each row sets exactly one.
  bool edinme, indirme, kurulum;
};

class KurHataTablosu : public ::testing::TestWithParam<HataSatiri> {};

TEST_P(KurHataTablosu, IniyorBosHataKayitliBekleyenKalir) {
  const auto& satir = GetParam();
  Guncelleme g;
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  sahte->parcalar = {600, 400};
  sahte->toplam = 1000;
  // A distinct error per row, so the returned error, the log line and "hata" can each be matched.
  const std::string metin = std::string("başarısız: ") + satir.ad;
  if (satir.indirme) sahte->indirme_hatasi = metin;
  if (satir.kurulum) sahte->kurulum_hatasi = metin;
  guncelleme::GuncelleyiciEdin edin = test::edin(sahte);
  if (satir.edinme) {
    // Captures metin by reference, which is sound because both live in this test body until the
    // calls end.
    edin = [&]() -> ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> {
      return ortak::hata(metin);
    };
  }
  Itici itici{&g};
  // The failure is logged to standard error, which is captured here to match the reason.
  testing::internal::CaptureStderr();
  auto s = g.kur(edin, itici.fn());
  const std::string gunluk = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), metin);
  // The page shows the button again; the program's log keeps the reason.
  EXPECT_NE(gunluk.find(" güncelleme kurulamadı: " + metin + "\n"), std::string::npos) << gunluk;
  // At least the start push and the failure push.
  ASSERT_GE(itici.gorulen.size(), 2u);
  EXPECT_EQ(itici.gorulen.front().iniyor, 0);
  EXPECT_EQ(itici.gorulen.back().iniyor, std::nullopt);
  EXPECT_EQ(itici.gorulen.back().hata, metin);
  EXPECT_EQ(g.durum.deger.iniyor, std::nullopt);
  EXPECT_EQ(g.durum.deger.hata, metin);
  EXPECT_EQ(g.durum.deger.surum, "0.2.0");
  EXPECT_EQ(g.bekleyen.deger, yayin("0.2.0"));
  // A failed step never leads to a restart.
  EXPECT_EQ(sahte->yeniden, 0);

  // A later kur downloads the same release again from 0; "hata" still holds
  // the failure until a check succeeds.
  sahte->indirme_hatasi.reset();
  sahte->kurulum_hatasi.reset();
  Itici ikinci{&g};
  // The download counter grows by one, so the earlier attempt's bytes are not reused.
  const int onceki_indirme = sahte->indirme;
  ASSERT_TRUE(g.kur(test::edin(sahte), ikinci.fn()));
  EXPECT_EQ(sahte->indirme, onceki_indirme + 1);
  using O = std::optional<std::uint16_t>;
  // Chunks of 600 and 400 out of 1000 push 600, then 1000, after the start.
  EXPECT_EQ(ikinci.iniyor(), (std::vector<O>{0, 600, 1000}));
  for (const auto& d : ikinci.gorulen) EXPECT_EQ(d.hata, metin);
  EXPECT_EQ(sahte->kurulan.back(), yayin("0.2.0"));
  // Only a successful check clears "hata".
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS + 1)));
  EXPECT_EQ(g.durum.deger.hata, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Adimlar, KurHataTablosu,
                         ::testing::Values(HataSatiri{"edinme", true, false, false},
                                           HataSatiri{"indirme", false, true, false},
                                           HataSatiri{"kurulum", false, false, true}),
                         [](const auto& i) { return std::string(i.param.ad); });

// A check made during the download replaces the pending release and the shown version, yet kur
// still installs the 0.2.0 it copied at its start.
TEST_F(KurTest, IndirmeSirasindakiDenetimBekleyeniDegistirirIndirmeKopyasiylaSurer) {
  sahte->parcalar = {500, 500};
  sahte->toplam = 1000;
  auto ikinci = std::make_shared<test::SahteGuncelleyici>();
  // Runs inside the download once "iniyor" already reads 1000. It checks through a second updater
  // so the scripted one keeps its download.
  sahte->indirirken = [&] {
    ikinci->denetim = std::optional<Yayin>();
    ASSERT_TRUE(g.denetle(test::edin(ikinci), sabit_saat(SIMDI_MS + 1)));
    // A check that finds nothing clears "surum" but not the running download's progress.
    EXPECT_EQ(g.durum.deger.surum, std::nullopt);
    EXPECT_EQ(g.durum.deger.iniyor, 1000);
    ikinci->denetim = std::optional<Yayin>(yayin("0.4.0"));
    ASSERT_TRUE(g.denetle(test::edin(ikinci), sabit_saat(SIMDI_MS + 2)));
  };
  ASSERT_TRUE(g.kur(test::edin(sahte), itici.fn()));
  ASSERT_EQ(sahte->kurulan.size(), 1u);
  EXPECT_EQ(sahte->kurulan[0], yayin("0.2.0"));
  // The release found during the download stays pending for the next kur.
  EXPECT_EQ(g.bekleyen.deger, yayin("0.4.0"));
  EXPECT_EQ(g.durum.deger.surum, "0.4.0");
}

// At quit the update stops: a download under way is told to stop (and
// installs nothing), and a check or installation after it fails at once
// without asking the updater.
TEST(KurDurdurma, CalisanIndirmeDurarSonrakilerHicBaslamaz) {
  // Scripted updater whose durdur fulfills a promise on the first call only; a second set_value
  // would throw.
  struct Durdurulan : test::SahteGuncelleyici {
    std::promise<void> durdu;
    std::atomic<int> durdurma{0};
    void durdur() override {
      if (durdurma++ == 0) durdu.set_value();
    }
  };
  Guncelleme g;
  auto sahte = std::make_shared<Durdurulan>();
  sahte->denetim = std::optional<Yayin>(yayin("0.2.0"));
  ASSERT_TRUE(g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS)));
  std::promise<void> indiriyor;
  auto durdu = sahte->durdu.get_future().share();
  // Signals that the download has begun, then blocks until durdur reaches the updater, so the stop
  // lands mid-download. The 60 s wait bounds a hang.
  sahte->indirirken = [&] {
    indiriyor.set_value();
    EXPECT_EQ(durdu.wait_for(60s), std::future_status::ready);
  };
  std::optional<ortak::Sonuc<void>> sonuc;
  // kur runs on its own thread because the download blocks until it is stopped.
  std::thread kuran([&] { sonuc.emplace(g.kur(test::edin(sahte), [] {})); });
  // Waiting here keeps g.durdur from running before kur has reached the download.
  indiriyor.get_future().wait();
  g.durdur();
  kuran.join();
  // sonuc is written by the joined thread, so reading it after join is ordered after that write.
  ASSERT_TRUE(sonuc && !*sonuc);
  EXPECT_EQ(sonuc->hata(), guncelleme::DURDURULDU);
  EXPECT_TRUE(sahte->kurulan.empty());
  EXPECT_EQ(sahte->yeniden, 0);

  // Snapshot of the updater's call counters, which must not move once the host is stopped.
  const int denetleme = sahte->denetleme, indirme = sahte->indirme;
  auto d = g.denetle(test::edin(sahte), sabit_saat(SIMDI_MS));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.hata(), guncelleme::DURDURULDU);
  auto k = g.kur(test::edin(sahte), [] {});
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(), guncelleme::DURDURULDU);
  EXPECT_EQ(sahte->denetleme, denetleme);
  EXPECT_EQ(sahte->indirme, indirme);
}

}  // namespace
