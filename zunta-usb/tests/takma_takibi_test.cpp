// The hot-plug bookkeeping without a USB library: the library's devices are
// plain allocations (their addresses are the keys), and making a device can
// be held up per key, as a slow device holds up the reading of its product
// string.
#include "zunta-usb/takma_takibi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace zunta_usb {
namespace {

using namespace std::chrono_literals;
using Tutamak = TakmaTakibi::Tutamak;

class DuzCihaz final : public UsbCihazi {
 public:
  DuzCihaz(CihazBilgisi b, std::shared_ptr<void> tutulan) : b_(std::move(b)), tut_(tutulan) {}
  const CihazBilgisi& bilgi() const override { return b_; }
  ortak::Sonuc<std::shared_ptr<AcikCihaz>> ac() override { return ortak::hata("açılmaz"); }

 private:
  CihazBilgisi b_;
  std::shared_ptr<void> tut_;  // what the device keeps alive (the facility)
};

constexpr auto ZAMAN = 10s;  // the longest any single step may take

template <class F>
bool bekle_ki(F kosul) {
  const auto son = std::chrono::steady_clock::now() + ZAMAN;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

Tutamak yeni_aygit() {
  return std::make_shared<int>(0);
}

class TakipTesti : public ::testing::Test {
 protected:
  struct Yapim {
    const void* anahtar;
    CihazNo no;
    bool tam;
    bool bitti = false;
  };

  void TearDown() override {
    birak_hepsini();
    takip_.reset();
  }

  // The bookkeeping with `ayar`, started; its stream is `alici_`.
  void kur(TakipAyari ayar = {}) {
    takip_ = std::make_shared<TakmaTakibi>(
        [this](const Tutamak& t, CihazNo no, bool tam) -> std::shared_ptr<UsbCihazi> {
          // Like a facility's devices, which hold the facility.
          std::shared_ptr<TakmaTakibi> tut = tut_cihazda_ ? zayif_.lock() : nullptr;
          std::size_t i;
          {
            std::unique_lock k(kilit_);
            yapimlar_.push_back({t.get(), no, tam});
            i = yapimlar_.size() - 1;
            cv_.notify_all();
            cv_.wait(k, [&] { return !tutulanlar_.contains(t.get()); });
            yapimlar_[i].bitti = true;
          }
          CihazBilgisi b;
          b.kimlik = no;
          if (tam) b.urun_adi = "yavaş okunan ad";
          return std::make_shared<DuzCihaz>(b, std::move(tut));
        },
        ayar);
    zayif_ = takip_;
    auto [g, a] = zunta::kanal::sinirsiz<TakmaOlayi>();
    ASSERT_TRUE(takip_->baslat(std::move(g)));
    alici_.emplace(std::move(a));
  }

  // Making the device `t` waits until it is let go.
  void tut(const Tutamak& t) {
    std::lock_guard k(kilit_);
    tutulanlar_.insert(t.get());
  }
  void birak(const Tutamak& t) {
    std::lock_guard k(kilit_);
    tutulanlar_.erase(t.get());
    cv_.notify_all();
  }
  void birak_hepsini() {
    std::lock_guard k(kilit_);
    tutulanlar_.clear();
    cv_.notify_all();
  }
  // Waits until a worker is making `t`.
  bool yapiliyor(const Tutamak& t) {
    std::unique_lock k(kilit_);
    return cv_.wait_for(k, ZAMAN, [&] {
      return std::any_of(yapimlar_.begin(), yapimlar_.end(),
                         [&](const Yapim& y) { return y.anahtar == t.get(); });
    });
  }
  std::vector<Yapim> yapimlar() {
    std::lock_guard k(kilit_);
    return yapimlar_;
  }

  // The next report.
  TakmaOlayi al() {
    auto a = alici_->al_bloklu(ZAMAN);
    EXPECT_TRUE(a) << "no report";
    if (!a) return {};
    return std::move(*a);
  }
  // Nothing reported so far.
  bool sessiz() {
    auto a = alici_->dene_al();
    if (a) ADD_FAILURE() << "unexpected report about " << a->kimlik;
    return !a;
  }
  // An arrival, reported: every report decided before it has gone out.
  void isaret() {
    auto t = yeni_aygit();
    takip_->geldi(t);
    auto o = al();
    EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
    isaretler_.push_back(t);
  }

  std::mutex kilit_;
  std::condition_variable cv_;
  std::set<const void*> tutulanlar_;
  std::vector<Yapim> yapimlar_;
  bool tut_cihazda_ = false;  // made devices hold the bookkeeping
  std::weak_ptr<TakmaTakibi> zayif_;
  std::shared_ptr<TakmaTakibi> takip_;
  std::optional<zunta::kanal::Alici<TakmaOlayi>> alici_;
  std::vector<Tutamak> isaretler_;
};

TEST_F(TakipTesti, EachDeviceIsReportedOnceByTheListingOrTheStream) {
  kur();
  // Listed, then reported by the stream too (it arrived while the listing
  // ran): the stream stays silent.
  auto a = yeni_aygit();
  const auto a_no = takip_->listede(a);
  ASSERT_TRUE(a_no);
  takip_->geldi(a);
  EXPECT_TRUE(sessiz());
  EXPECT_EQ(takip_->listede(a), a_no) << "listed again: the same identity";

  // Arrived, then listed while its arrival is being made: the stream's.
  auto b = yeni_aygit();
  tut(b);
  takip_->geldi(b);
  ASSERT_TRUE(yapiliyor(b));
  EXPECT_FALSE(takip_->listede(b));
  birak(b);
  auto o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
  ASSERT_TRUE(o.cihaz);
  EXPECT_EQ(o.cihaz->bilgi().kimlik, o.kimlik);
  EXPECT_EQ(o.cihaz->bilgi().urun_adi, "yavaş okunan ad");
  EXPECT_NE(o.kimlik, *a_no);
  EXPECT_FALSE(takip_->listede(b)) << "reported: still the stream's";

  // Reported twice by the stream: once.
  auto c = yeni_aygit();
  takip_->geldi(c);
  takip_->geldi(c);
  const auto c_olay = al();
  EXPECT_EQ(c_olay.tur, TakmaOlayi::Tur::takildi);
  isaret();
  EXPECT_TRUE(sessiz());
  const auto y = yapimlar();
  EXPECT_EQ(std::count_if(y.begin(), y.end(), [&](const Yapim& v) { return v.anahtar == c.get(); }),
            1)
      << "made once";
}

TEST_F(TakipTesti, ADepartureIsReportedOnlyForAReportedDevice) {
  TakipAyari ayar;
  ayar.isci = 1;  // arrivals are made in order
  kur(ayar);

  // Listed, then gone.
  auto a = yeni_aygit();
  const auto a_no = takip_->listede(a);
  takip_->gitti(a.get());
  auto o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::cikarildi);
  EXPECT_EQ(o.kimlik, a_no);

  // Gone while its arrival is being made: neither is reported.
  auto b = yeni_aygit();
  tut(b);
  takip_->geldi(b);
  ASSERT_TRUE(yapiliyor(b));
  // And one gone while its arrival waits in the queue is never made.
  auto c = yeni_aygit();
  takip_->geldi(c);
  takip_->gitti(b.get());
  takip_->gitti(c.get());
  birak(b);
  isaret();
  EXPECT_TRUE(sessiz());
  for (const auto& y : yapimlar()) EXPECT_NE(y.anahtar, c.get());

  // Reported, gone, and back under the same key: a new identity.
  auto d = yeni_aygit();
  takip_->geldi(d);
  const auto ilk = al();
  takip_->gitti(d.get());
  const auto gitti = al();
  EXPECT_EQ(gitti.tur, TakmaOlayi::Tur::cikarildi);
  EXPECT_EQ(gitti.kimlik, ilk.kimlik);
  takip_->geldi(d);
  const auto yine = al();
  EXPECT_EQ(yine.tur, TakmaOlayi::Tur::takildi);
  EXPECT_NE(yine.kimlik, ilk.kimlik);

  // Never seen: nothing.
  auto e = yeni_aygit();
  takip_->gitti(e.get());
  EXPECT_TRUE(sessiz());
}

TEST_F(TakipTesti, ASlowDeviceHoldsUpNoOtherReport) {
  kur();
  auto yavas = yeni_aygit();
  tut(yavas);
  takip_->geldi(yavas);
  ASSERT_TRUE(yapiliyor(yavas));

  auto listelenen = yeni_aygit();
  const auto l_no = takip_->listede(listelenen);
  auto hizli = yeni_aygit();
  takip_->geldi(hizli);
  auto o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
  EXPECT_EQ(o.cihaz->bilgi().urun_adi, "yavaş okunan ad");
  takip_->gitti(listelenen.get());
  o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::cikarildi);
  EXPECT_EQ(o.kimlik, l_no);

  birak(yavas);
  o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
}

TEST_F(TakipTesti, ArrivalsBeyondTheQueueGoOutAtOnceWithoutTheSlowFacts) {
  TakipAyari ayar;
  ayar.isci = 1;
  ayar.en_cok_bekleyen = 2;
  kur(ayar);
  std::vector<Tutamak> bekleyen;
  for (int i = 0; i < 3; ++i) {
    bekleyen.push_back(yeni_aygit());
    tut(bekleyen.back());
    takip_->geldi(bekleyen.back());
    if (i == 0) {
      ASSERT_TRUE(yapiliyor(bekleyen[0]));
    }
  }
  // One being made and two queued: the next is made here, without its
  // product string, and reported before them.
  auto fazla = yeni_aygit();
  takip_->geldi(fazla);
  auto o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
  ASSERT_TRUE(o.cihaz);
  EXPECT_FALSE(o.cihaz->bilgi().urun_adi);
  auto y = yapimlar();
  ASSERT_EQ(y.size(), 2u);
  EXPECT_EQ(y[1].anahtar, fazla.get());
  EXPECT_FALSE(y[1].tam);

  birak_hepsini();
  for (int i = 0; i < 3; ++i) {
    o = al();
    EXPECT_EQ(o.tur, TakmaOlayi::Tur::takildi);
    EXPECT_EQ(o.cihaz->bilgi().urun_adi, "yavaş okunan ad");
  }
}

TEST_F(TakipTesti, StoppingWaitsForTheRunningArrivalDropsTheQueuedAndEndsTheStream) {
  TakipAyari ayar;
  ayar.isci = 1;
  kur(ayar);
  auto calisan = yeni_aygit();
  tut(calisan);
  takip_->geldi(calisan);
  ASSERT_TRUE(yapiliyor(calisan));
  auto sirada = yeni_aygit();
  takip_->geldi(sirada);

  auto durdu = std::async(std::launch::async, [&] { takip_->durdur(); });
  // The stream ends first; then the stop waits for the running arrival.
  auto son = alici_->al_bloklu(ZAMAN);
  EXPECT_TRUE(son.kapali()) << "nothing is reported after the stop";
  birak(calisan);
  ASSERT_EQ(durdu.wait_for(ZAMAN), std::future_status::ready);
  const auto y = yapimlar();
  ASSERT_EQ(y.size(), 1u) << "the queued arrival is dropped";
  EXPECT_TRUE(y[0].bitti) << "the running one was waited for";

  // Later calls do nothing.
  takip_->geldi(yeni_aygit());
  takip_->gitti(calisan.get());
  takip_->ariza("geç");
  EXPECT_FALSE(takip_->baslat(zunta::kanal::sinirsiz<TakmaOlayi>().first));
  takip_->durdur();
}

TEST_F(TakipTesti, AFaultIsReportedOnceAndEndsTheStream) {
  kur();
  takip_->ariza("USB olayları işlenemiyor: USB hatası: LIBUSB_ERROR_IO");
  takip_->ariza("ikinci");
  takip_->geldi(yeni_aygit());
  auto o = al();
  EXPECT_EQ(o.tur, TakmaOlayi::Tur::ariza);
  EXPECT_EQ(o.hata, "USB olayları işlenemiyor: USB hatası: LIBUSB_ERROR_IO");
  auto son = alici_->al_bloklu(ZAMAN);
  EXPECT_TRUE(son.kapali());
  EXPECT_TRUE(yapimlar().empty());
}

TEST_F(TakipTesti, TheLastReferenceMayGoOnAWorker) {
  // The device made holds the bookkeeping, as a facility's devices hold the
  // facility; nobody receives it, so the worker releases it, and with it the
  // last reference.
  tut_cihazda_ = true;
  kur();
  auto a = yeni_aygit();
  tut(a);
  takip_->geldi(a);
  ASSERT_TRUE(yapiliyor(a));
  alici_.reset();
  takip_.reset();
  EXPECT_FALSE(zayif_.expired()) << "the worker holds it";
  birak(a);
  EXPECT_TRUE(bekle_ki([&] { return zayif_.expired(); }));
}

}  // namespace
}  // namespace zunta_usb
