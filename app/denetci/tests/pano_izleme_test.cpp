// The watcher thread "pano" and the writer thread, driven poll by poll: the
// watcher's sleep is the test's, so every poll happens when the test says.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "marlu_host/pano.hpp"
#include "sayan_pano.hpp"

namespace pano {
namespace {

using namespace std::chrono_literals;
using zunta::mesaj::pano::Gorsel;
using zunta::mesaj::pano::Metin;

constexpr auto ZAMAN = 10s;

// The watcher's sleep, in the test's hands: `adim` lets exactly one poll run
// and returns when the watcher sleeps again.
class Adimlar : public std::enable_shared_from_this<Adimlar> {
 public:
  IzlemeAyari ayar() {
    auto ben = shared_from_this();
    return {[ben] { return ben->bekle_(); },
            [ben] {
              std::lock_guard k(ben->kilit_);
              ben->bitti_ = true;
              ben->cv_.notify_all();
            }};
  }
  // Waits until the watcher has read its first change count and sleeps.
  void hazir() {
    std::unique_lock k(kilit_);
    ASSERT_TRUE(cv_.wait_for(k, ZAMAN, [this] { return uyku_ >= 1; }));
  }
  void adim() {
    std::unique_lock k(kilit_);
    const int hedef = uyku_ + 1;
    ++izin_;
    cv_.notify_all();
    ASSERT_TRUE(cv_.wait_for(k, ZAMAN, [&] { return uyku_ >= hedef; }));
  }
  void durdur() {
    std::unique_lock k(kilit_);
    dur_ = true;
    cv_.notify_all();
    ASSERT_TRUE(cv_.wait_for(k, ZAMAN, [this] { return bitti_; }));
  }

 private:
  bool bekle_() {
    std::unique_lock k(kilit_);
    ++uyku_;
    cv_.notify_all();
    cv_.wait(k, [this] { return dur_ || izin_ > 0; });
    if (dur_) return false;
    --izin_;
    return true;
  }
  std::mutex kilit_;
  std::condition_variable cv_;
  int uyku_ = 0, izin_ = 0;
  bool dur_ = false, bitti_ = false;
};

class IzlemeTesti : public ::testing::Test {
 protected:
  void SetUp() override {
    eski_ = genel_pano_kur(pano_);
    BIZIM.store(SAYAC_YOK);
  }
  void TearDown() override {
    if (baslatildi_) adimlar_->durdur();
    genel_pano_kur(eski_);
  }

  void baslat() {
    ASSERT_TRUE(izle(
        [this] {
          ++soru_;
          return isteyen_.load();
        },
        [this](Pano p) {
          std::lock_guard k(kilit_);
          giden_.push_back(std::move(p));
        },
        adimlar_->ayar()));
    baslatildi_ = true;
    adimlar_->hazir();
  }
  std::vector<Pano> giden() {
    std::lock_guard k(kilit_);
    return giden_;
  }

  std::shared_ptr<SayanPano> pano_ = std::make_shared<SayanPano>();
  std::shared_ptr<GenelPano> eski_;
  std::shared_ptr<Adimlar> adimlar_ = std::make_shared<Adimlar>();
  bool baslatildi_ = false;
  std::atomic<bool> isteyen_{true};
  std::atomic<int> soru_{0};
  std::mutex kilit_;
  std::vector<Pano> giden_;
};

TEST_F(IzlemeTesti, SendsAChangeOnceAndOnlyOnAChange) {
  pano_->kopyala("önceden", std::nullopt);  // before the watcher: not a change
  baslat();
  adimlar_->adim();
  EXPECT_TRUE(giden().empty());
  EXPECT_EQ(pano_->okuma, 0) << "a poll without a change reads only the count";

  pano_->kopyala("bir", std::nullopt);
  adimlar_->adim();
  adimlar_->adim();
  EXPECT_EQ(giden(), (std::vector<Pano>{Pano{Metin{"bir"}}}));
}

TEST_F(IzlemeTesti, SeveralChangesWithinOnePollAreSentOnceAsTheLatest) {
  baslat();
  pano_->kopyala("bir", std::nullopt);
  pano_->kopyala("iki", std::nullopt);
  const Goruntu resim{1, 1, {1, 2, 3, 4}};
  pano_->kopyala(std::nullopt, resim);
  adimlar_->adim();
  ASSERT_EQ(giden().size(), 1u);
  EXPECT_EQ(png_coz(std::get<Gorsel>(giden()[0]).png), resim);
}

TEST_F(IzlemeTesti, AChangeNobodyWantedIsNeverSentLater) {
  isteyen_ = false;
  baslat();
  pano_->kopyala("kimse istemedi", std::nullopt);
  adimlar_->adim();
  EXPECT_EQ(pano_->okuma, 0) << "the content is read only when somebody wants it";
  isteyen_ = true;  // a device that shares the clipboard connects
  adimlar_->adim();
  adimlar_->adim();
  EXPECT_TRUE(giden().empty());

  pano_->kopyala("şimdi", std::nullopt);
  adimlar_->adim();
  EXPECT_EQ(giden(), (std::vector<Pano>{Pano{Metin{"şimdi"}}}));
}

TEST_F(IzlemeTesti, OurOwnWriteIsNotSentBackButTheSameCopyAgainIs) {
  baslat();
  yaz(Pano{Metin{"tabletten"}});
  adimlar_->adim();
  EXPECT_TRUE(giden().empty());
  EXPECT_EQ(soru_, 0) << "nobody is asked about our own write";
  EXPECT_EQ(pano_->okuma, 0);

  // The user copies the same text on this computer: a change of its own.
  pano_->kopyala("tabletten", std::nullopt);
  adimlar_->adim();
  EXPECT_EQ(giden(), (std::vector<Pano>{Pano{Metin{"tabletten"}}}));
}

TEST_F(IzlemeTesti, ContentThatSendsNothingIsSkippedAndAPollWithoutAPasteboardIsQuiet) {
  baslat();
  pano_->kopyala(std::string(), std::nullopt);
  adimlar_->adim();
  EXPECT_EQ(soru_, 1);
  EXPECT_TRUE(giden().empty());

  genel_pano_kur(nullptr);
  adimlar_->adim();
  genel_pano_kur(pano_);
  adimlar_->adim();
  EXPECT_TRUE(giden().empty()) << "the pasteboard came back unchanged";
  pano_->kopyala("geri", std::nullopt);
  adimlar_->adim();
  EXPECT_EQ(giden(), (std::vector<Pano>{Pano{Metin{"geri"}}}));
}

TEST(Izleme, AStopWakesTheSleepAndEndsTheThread) {
  auto dur = std::make_shared<Durdurucu>(1h);
  std::atomic<int> soru{0};
  ASSERT_TRUE(izle([&] { return ++soru, true; }, [](Pano) {}, dur->ayar()));
  dur->durdur();  // would wait an hour if the sleep did not wake
  EXPECT_EQ(soru, 0);
}

// ---- The writer thread ---------------------------------------------------------------

// The in-memory pasteboard whose text writes wait at a gate the test opens.
class KapiliPano : public BellekPanosu {
 public:
  bool metin_yaz(const std::string& metin) override {
    {
      std::unique_lock k(kilit_);
      ++baslayan_;
      cv_.notify_all();
      cv_.wait(k, [this] { return acik_; });
    }
    return BellekPanosu::metin_yaz(metin);
  }
  void bir_yazma_baslasin() {
    std::unique_lock k(kilit_);
    ASSERT_TRUE(cv_.wait_for(k, ZAMAN, [this] { return baslayan_ >= 1; }));
  }
  void ac() {
    std::lock_guard k(kilit_);
    acik_ = true;
    cv_.notify_all();
  }
  int baslayan() {
    std::lock_guard k(kilit_);
    return baslayan_;
  }

 private:
  std::mutex kilit_;
  std::condition_variable cv_;
  bool acik_ = false;
  int baslayan_ = 0;
};

class YaziciTesti : public ::testing::Test {
 protected:
  void SetUp() override { eski_ = genel_pano_kur(pano_); }
  void TearDown() override { genel_pano_kur(eski_); }

  std::shared_ptr<KapiliPano> pano_ = std::make_shared<KapiliPano>();
  std::shared_ptr<GenelPano> eski_;
};

TEST_F(YaziciTesti, OneThreadWritesAndTheLatestWaitingPayloadWins) {
  Yazici yazici;
  yazici.ver(Pano{Metin{"bir"}});
  pano_->bir_yazma_baslasin();
  // While "bir" is being written, three more come; only the last waits.
  yazici.ver(Pano{Metin{"iki"}});
  yazici.ver(Pano{Gorsel{{'x'}}});
  yazici.ver(Pano{Metin{"dört"}});
  pano_->ac();
  ASSERT_TRUE(yazici.bosalsin(ZAMAN));
  EXPECT_EQ(pano_->metin(), "dört");
  EXPECT_EQ(pano_->baslayan(), 2) << "bir and dört, nothing in between";
  EXPECT_EQ(BIZIM.load(), pano_->sayac());
}

TEST_F(YaziciTesti, AThreadThatCannotStartLeavesThePayloadForTheNextTry) {
  pano_->ac();
  int deneme = 0;
  Yazici yazici([&](std::function<void()> f) {
    if (++deneme == 1)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(f));
  });
  yazici.ver(Pano{Metin{"ilk"}});
  EXPECT_FALSE(yazici.bosalsin(0ms)) << "nothing writes it yet";
  EXPECT_EQ(pano_->sayac(), 0);
  yazici.ver(Pano{Metin{"ikinci"}});
  ASSERT_TRUE(yazici.bosalsin(ZAMAN));
  EXPECT_EQ(pano_->metin(), "ikinci");
  EXPECT_EQ(deneme, 2);
}

TEST_F(YaziciTesti, ThePayloadThatIsNotAPngIsDroppedAndTheThreadGoesOn) {
  pano_->ac();
  pano_->kopyala("önceki", std::nullopt);
  const auto sayac = pano_->sayac();
  Yazici yazici;
  yazici.ver(Pano{Gorsel{{'n', 'o'}}});
  ASSERT_TRUE(yazici.bosalsin(ZAMAN));
  EXPECT_EQ(pano_->sayac(), sayac);
  EXPECT_EQ(pano_->metin(), "önceki");
  yazici.ver(Pano{Metin{"sonra"}});
  ASSERT_TRUE(yazici.bosalsin(ZAMAN));
  EXPECT_EQ(pano_->metin(), "sonra");
}

// The watcher and the writer at full speed together: our writes are never
// sent back, whatever the interleaving.
TEST(IzlemeVeYazici, OurWritesAreNeverSentBackWhileTheWatcherRuns) {
  auto pano = std::make_shared<SayanPano>();
  auto eski = genel_pano_kur(pano);
  BIZIM.store(SAYAC_YOK);
  auto dur = std::make_shared<Durdurucu>(1ms);
  std::mutex kilit;
  std::vector<Pano> giden;
  ASSERT_TRUE(izle([] { return true; },
                   [&](Pano p) {
                     std::lock_guard k(kilit);
                     giden.push_back(std::move(p));
                   },
                   dur->ayar()));
  {
    Yazici yazici;
    for (int i = 0; i < 300; ++i) {
      yazici.ver(Pano{Metin{"tablet " + std::to_string(i)}});
      if (i % 50 == 0) {
        ASSERT_TRUE(yazici.bosalsin(ZAMAN));
      }
    }
    ASSERT_TRUE(yazici.bosalsin(ZAMAN));
  }
  auto bekle_ki = [](auto kosul) {
    for (auto son = std::chrono::steady_clock::now() + ZAMAN;
         std::chrono::steady_clock::now() < son; std::this_thread::sleep_for(1ms)) {
      if (kosul()) return true;
    }
    return false;
  };
  // A few polls after the last write, then the user's copy.
  const int yoklama = pano->yoklama;
  ASSERT_TRUE(bekle_ki([&] { return pano->yoklama >= yoklama + 3; }));
  pano->kopyala("kullanıcı", std::nullopt);
  ASSERT_TRUE(bekle_ki([&] {
    std::lock_guard k(kilit);
    return !giden.empty();
  }));
  dur->durdur();
  genel_pano_kur(eski);
  EXPECT_EQ(giden, (std::vector<Pano>{Pano{Metin{"kullanıcı"}}}));
}

// A pasteboard nobody answers for (on a desktop, a clipboard owner that is
// frozen): each read waits until its reader gives it up.
class YanitsizPano final : public BellekPanosu {
 public:
  std::int64_t sayac() override {
    ++yoklama;
    return BellekPanosu::sayac();
  }
  std::atomic<int> yoklama{0};
  std::atomic<int> bekleyen{0};

 protected:
  std::optional<std::string> metin_oku(std::stop_token dur) override {
    bekle(dur);
    return std::nullopt;
  }
  std::optional<Goruntu> gorsel_oku(std::stop_token dur) override {
    bekle(dur);
    return std::nullopt;
  }

 private:
  void bekle(const std::stop_token& dur) {
    ++bekleyen;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock k(m);
    cv.wait(k, dur, [] { return false; });
    --bekleyen;
  }
};

// Such a read holds neither a tablet's clipboard write nor the watcher's
// end: the write goes through while the read waits, and the stop gives the
// read up.
TEST(IzlemeVeYazici, AReadNobodyAnswersHoldsNeitherATabletsWriteNorTheStop) {
  auto pano = std::make_shared<YanitsizPano>();
  auto eski = genel_pano_kur(pano);
  BIZIM.store(SAYAC_YOK);
  auto dur = std::make_shared<Durdurucu>(1ms);
  ASSERT_TRUE(izle([] { return true; }, [](Pano) {}, dur->ayar()));
  const auto bekle_ki = [](auto kosul) {
    for (auto son = std::chrono::steady_clock::now() + ZAMAN;
         std::chrono::steady_clock::now() < son; std::this_thread::sleep_for(1ms)) {
      if (kosul()) return true;
    }
    return false;
  };
  // Once the watcher polls, another program takes the clipboard.
  ASSERT_TRUE(bekle_ki([&] { return pano->yoklama.load() >= 2; }));
  pano->kopyala("sahibi yanıt vermez", std::nullopt);
  ASSERT_TRUE(bekle_ki([&] { return pano->bekleyen.load() == 1; }));

  auto yazma = std::async(std::launch::async, [] { yaz(Pano{Metin{"tabletten"}}); });
  EXPECT_EQ(yazma.wait_for(ZAMAN), std::future_status::ready)
      << "tabletin metni, yanıtsız okumanın ardında bekledi";
  EXPECT_EQ(BIZIM.load(), pano->sayac());

  auto bitis = std::async(std::launch::async, [dur] { dur->durdur(); });
  EXPECT_EQ(bitis.wait_for(ZAMAN), std::future_status::ready) << "izleyici bitmedi";
  EXPECT_EQ(pano->bekleyen.load(), 0);
  genel_pano_kur(eski);
}

}  // namespace
}  // namespace pano
