// The frame pump between a frame source and its session.
#include "zunta/kare.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zunta::kare {
namespace {

using namespace std::chrono_literals;

// Makes a frame on every call and counts the calls and commands.
struct SayanKaynak : oturum::KareKaynagi {
  std::shared_ptr<std::atomic<int>> cagri = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> anahtar = std::make_shared<std::atomic<int>>(0);
  bool kare_ver = true;
  ortak::Sonuc<std::optional<mesaj::KodluKare>> sonraki(std::chrono::milliseconds, bool) override {
    ++*cagri;
    if (!kare_ver) return std::optional<mesaj::KodluKare>();
    return std::optional(mesaj::KodluKare{{1, 2, 3}, 0, false, 0});
  }
  void anahtar_iste() override { ++*anahtar; }
  void hiz_ayarla(std::uint32_t) override {}
};

struct Pompali {
  std::shared_ptr<std::atomic<bool>> durdur = std::make_shared<std::atomic<bool>>(false);
  std::optional<kanal::Alici<mesaj::KodluKare>> kareler;
  std::optional<kanal::Gonderen<oturum::KaynakKomutu>> komut;
  std::shared_ptr<std::atomic<int>> cagri, anahtar;
  ortak::Sonuc<void> sonuc = ortak::hata("bitmedi");
  std::thread is;

  explicit Pompali(bool kare_ver) {
    auto kaynak = std::make_unique<SayanKaynak>();
    kaynak->kare_ver = kare_ver;
    cagri = kaynak->cagri;
    anahtar = kaynak->anahtar;
    auto [kg, ka] = kanal::sinirli<mesaj::KodluKare>(KUYRUK);
    auto [cg, ca] = kanal::sinirsiz<oturum::KaynakKomutu>();
    kareler.emplace(std::move(ka));
    komut.emplace(std::move(cg));
    is = std::thread([this, p = Pompa{std::move(ca), std::move(kaynak), durdur,
                                      std::make_shared<std::atomic<bool>>(false), std::move(kg),
                                      1ms}]() mutable { sonuc = kare_pompasi(std::move(p)); });
  }
  ~Pompali() {
    if (is.joinable()) is.join();
  }
};

TEST(KarePompasi, BlocksOnTheFifthFrameUntilTheSessionLetsGo) {
  Pompali p(true);
  // Four frames wait in the queue; the fifth is fetched and held.
  while (p.kareler->uzunluk() < KUYRUK) std::this_thread::sleep_for(1ms);
  while (p.cagri->load() < 5) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // a sixth fetch would come meanwhile
  EXPECT_EQ(p.cagri->load(), 5);
  // Taking one frame lets exactly one more in.
  ASSERT_TRUE(p.kareler->dene_al());
  while (p.cagri->load() < 6) std::this_thread::sleep_for(1ms);
  // Teardown: the session drops its end; the blocked pump ends at once.
  p.durdur->store(true);
  p.kareler.reset();
  p.is.join();
  EXPECT_TRUE(p.sonuc);
}

TEST(KarePompasi, CyclesWithoutFramesAndStillAppliesCommands) {
  Pompali p(false);
  (void)p.komut->dene_gonder(oturum::kaynak_komutu::AnahtarIste{});
  while (p.anahtar->load() < 1) std::this_thread::sleep_for(1ms);
  while (p.cagri->load() < 3) std::this_thread::sleep_for(1ms);
  p.durdur->store(true);
  p.is.join();
  EXPECT_TRUE(p.sonuc);
}

// A source that throws from its fetch and notes its own destruction.
struct PatlayanKaynak : oturum::KareKaynagi {
  std::shared_ptr<std::atomic<bool>> bitti = std::make_shared<std::atomic<bool>>(false);
  ~PatlayanKaynak() override { bitti->store(true); }
  ortak::Sonuc<std::optional<mesaj::KodluKare>> sonraki(std::chrono::milliseconds, bool) override {
    throw std::runtime_error("kodlayıcı çöktü");
  }
  void anahtar_iste() override {}
  void hiz_ayarla(std::uint32_t) override {}
};

TEST(KarePompasi, AnExceptionFromTheSourceLeavesAfterEverythingIsReleased) {
  auto kaynak = std::make_unique<PatlayanKaynak>();
  auto bitti = kaynak->bitti;
  auto [kg, ka] = kanal::sinirli<mesaj::KodluKare>(KUYRUK);
  auto [cg, ca] = kanal::sinirsiz<oturum::KaynakKomutu>();
  Pompa p{std::move(ca),
          std::move(kaynak),
          std::make_shared<std::atomic<bool>>(false),
          std::make_shared<std::atomic<bool>>(false),
          std::move(kg),
          1ms};
  EXPECT_THROW((void)kare_pompasi(std::move(p)), std::runtime_error);
  EXPECT_TRUE(bitti->load()) << "the source is destroyed on the pump's thread";
  EXPECT_TRUE(ka.dene_al().kapali()) << "the session sees the frame queue closed";
}

}  // namespace
}  // namespace zunta::kare
