#include "ortak/bagimsiz.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// Polls `kosul` until it holds, at most 10 s.
bool bekle_ki(const std::function<bool()>& kosul) {
  const auto son = Saat::now() + 10s;
  while (!kosul()) {
    if (Saat::now() > son) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A gate a test's thread waits at until the test opens it.
struct Kapi {
  std::mutex m;
  std::condition_variable cv;
  bool acik = false;
  void ac() {
    {
      std::lock_guard k(m);
      acik = true;
    }
    cv.notify_all();
  }
  void bekle() {
    std::unique_lock k(m);
    cv.wait(k, [this] { return acik; });
  }
};

// A joined thread's identity goes to the next thread at once: a kept
// thread that has ended is joined in no time, whatever thread came after
// it, even one that may hold the same identity and is still running.
void biten_is_parcacigi_yenisi_beklenmeden_katilir() {
  const auto ilk = ortak::bagimsiz_baslat_no([] {});
  ASSERT_TRUE(ilk);
  ASSERT_TRUE(bekle_ki([] { return ortak::bagimsiz_sayisi() == 0; }));
  // Starting the next one joins the first; the system may hand its
  // identity on to this one.
  Kapi kapi;
  const auto sonraki = ortak::bagimsiz_baslat_no([&kapi] { kapi.bekle(); });
  ASSERT_TRUE(sonraki);
  const bool katildi = ortak::bagimsiz_katil(*ilk, Saat::now() + 2s);
  kapi.ac();
  EXPECT_TRUE(katildi) << "biten iş parçacığının yerine sonrakini bekledi";
  EXPECT_TRUE(ortak::bagimsiz_katil(*sonraki, Saat::now() + 10s));
}

// What a thread holds in the system's per-thread keys (a library's error
// state) goes after its thread-local objects. The end wait returns only
// once that is gone, also when another thread is joining the thread.
pthread_key_t anahtar;
std::atomic<bool> anahtar_basladi{false};
std::atomic<bool> anahtar_bitti{false};

void katilirken_son_bekleme_katilmayi_bekler() {
  ASSERT_EQ(pthread_key_create(&anahtar,
                               [](void*) {
                                 anahtar_basladi = true;
                                 std::this_thread::sleep_for(300ms);
                                 anahtar_bitti = true;
                               }),
            0);
  const auto no = ortak::bagimsiz_baslat_no([] { pthread_setspecific(anahtar, &anahtar); });
  ASSERT_TRUE(no);
  ASSERT_TRUE(bekle_ki([] { return anahtar_basladi.load(); }));
  // Another thread joins it, as a bounded wait's end does.
  std::thread katilan([no] { (void)ortak::bagimsiz_katil(*no, Saat::now() + 10s); });
  std::this_thread::sleep_for(50ms);
  const bool hepsi = ortak::bagimsizlari_bekle(Saat::now() + 10s);
  const bool bitti = anahtar_bitti.load();
  katilan.join();
  pthread_key_delete(anahtar);
  EXPECT_TRUE(hepsi);
  EXPECT_TRUE(bitti) << "son bekleme, iş parçacığının anahtarları giderken döndü";
}

struct Durum {
  const char* ad;
  void (*calistir)();
};
void PrintTo(const Durum& d, std::ostream* o) { *o << d.ad; }

class KayitTesti : public ::testing::TestWithParam<Durum> {};

TEST_P(KayitTesti, KatilmaVeSonBeklemeDogruIsParcacigini) { GetParam().calistir(); }

INSTANTIATE_TEST_SUITE_P(
    Bagimsiz, KayitTesti,
    ::testing::Values(Durum{"YeniIsParcacigiAyniKimligiAlsaBile",
                            biten_is_parcacigi_yenisi_beklenmeden_katilir},
                      Durum{"BaskasiKatilirken", katilirken_son_bekleme_katilmayi_bekler}),
    [](const ::testing::TestParamInfo<Durum>& i) { return std::string(i.param.ad); });

}  // namespace
