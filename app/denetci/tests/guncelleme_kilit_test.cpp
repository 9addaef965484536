// One installation at a time: while one runs (held inside its download, or
// inside the package swap), a second one fails at once, pushes nothing and
// changes nothing; after the first ends the next one runs.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "marlu_host/guncelleme.hpp"
#include "marlu_host/paket.hpp"
#include "ortak.hpp"
#include "paket_yardimci.hpp"
#include "sahte_guncelleyici.hpp"

namespace {

namespace fs = std::filesystem;

// Release that each test's fake reports from denetle, which every test calls before any kur.
guncelleme::Yayin yayin() {
  guncelleme::Yayin y;
  y.surum = "0.2.0";
  y.adres = "https://127.0.0.1/paket.tar.gz";
  y.imza = "imza";
  return y;
}

TEST(KurulumKilidi, IkinciKurCalisirkenHemenReddedilirVeHicbirSeyDegistirmez) {
  guncelleme::Guncelleme g;
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  sahte->denetim = std::optional<guncelleme::Yayin>(yayin());
  ASSERT_TRUE(g.denetle(test::edin(sahte), [] { return std::chrono::system_clock::now(); }));
  // One progress step of 250 out of 1000, which the state shows as iniyor 250 while the download
  // is held.
  sahte->parcalar = {250};
  sahte->toplam = 1000;
  std::promise<void> indiriyor, birak;
  auto birak_f = birak.get_future().share();
  // Signals that the first install is inside its download, then blocks there until birak is set.
  sahte->indirirken = [&] {
    indiriyor.set_value();
    birak_f.wait();
  };
  std::atomic<int> ilk_itme{0};
  std::thread ilk([&] {
    auto s = g.kur(test::edin(sahte), [&] { ++ilk_itme; });
    EXPECT_TRUE(s);
  });
  indiriyor.get_future().wait();

  // Snapshot taken while the first install is held, compared later to show that the refused call
  // changed no state.
  const auto once = g.durum.ile([](auto& d) { return d; });
  EXPECT_EQ(once.iniyor, 250);
  auto ikinci_sahte = std::make_shared<test::SahteGuncelleyici>();
  auto edinme = std::make_shared<std::atomic<int>>(0);
  int ikinci_itme = 0;
  // edinme counts how often the second fake is obtained; staying at 0 shows the refusal comes
  // before any updater is acquired.
  auto s = g.kur(test::edin(ikinci_sahte, edinme), [&] { ++ikinci_itme; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), guncelleme::KURULUM_SURUYOR);
  EXPECT_EQ(ikinci_itme, 0);
  EXPECT_EQ(*edinme, 0);
  EXPECT_EQ(ikinci_sahte->indirme, 0);
  EXPECT_EQ(g.durum.ile([](auto& d) { return d; }), once);

  birak.set_value();
  ilk.join();
  EXPECT_EQ(sahte->yeniden, 1);
  EXPECT_EQ(ilk_itme, 2);  // the start and 250

  // Released: the next installation runs.
  sahte->indirirken = nullptr;
  EXPECT_TRUE(g.kur(test::edin(sahte), [] {}));
  EXPECT_EQ(sahte->yeniden, 2);
}

TEST(KurulumKilidi, IkiAyriGuncellemeNesnesiDeAyniAndaKuramaz) {
  // Two separate objects: the lock is not tied to one object, so b is refused while a installs.
  guncelleme::Guncelleme a, b;
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  sahte->denetim = std::optional<guncelleme::Yayin>(yayin());
  const auto saat = [] { return std::chrono::system_clock::now(); };
  ASSERT_TRUE(a.denetle(test::edin(sahte), saat));
  ASSERT_TRUE(b.denetle(test::edin(sahte), saat));
  std::promise<void> indiriyor, birak;
  auto birak_f = birak.get_future().share();
  std::atomic<bool> ilk_indirme{true};
  sahte->indirirken = [&] {
    // Only the first download blocks; exchange makes every later call pass straight through.
    if (!ilk_indirme.exchange(false)) return;
    indiriyor.set_value();
    birak_f.wait();
  };
  std::thread ilk([&] { EXPECT_TRUE(a.kur(test::edin(sahte), [] {})); });
  indiriyor.get_future().wait();
  auto s = b.kur(test::edin(sahte), [] {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), guncelleme::KURULUM_SURUYOR);
  // b's progress was never set by the refused call.
  EXPECT_EQ(b.durum.ile([](auto& d) { return d.iniyor; }), std::nullopt);
  birak.set_value();
  ilk.join();
}

TEST(KurulumKilidi, PaketDegisimiSurerkenIkinciPaketReddedilir) {
  std::random_device r;
  // A random suffix keeps concurrent runs from sharing a folder.
  const fs::path kok = fs::temp_directory_path() / ("marlu_kilit_test_" + std::to_string(r()));
  test::yaz(kok / "uygulama/bin/marlu-display", "eski");
  test::yaz(kok / "uygulama/marlu-display.kurulum", "");
  paket::Kurulum k;
  k.klasor = kok / "uygulama";
  k.program = "bin/marlu-display";
  std::promise<void> degistiriyor, birak;
  auto birak_f = birak.get_future().share();
  std::atomic<bool> ilk_cagri{true};
  // Held at the swap of the folders.
  k.degis_tokus = [&](const char* a, const char* b) {
    if (ilk_cagri.exchange(false)) {
      degistiriyor.set_value();
      birak_f.wait();
    }
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
  };
  const auto paket1 = test::tar_gz(test::saglam_paket("0.2.0"));
  std::thread ilk([&] { EXPECT_TRUE(paket::kur(k, paket1)); });
  degistiriyor.get_future().wait();
  // Copy of the same settings without the hook, so the second install would not block if it got
  // that far.
  paket::Kurulum k2 = k;
  k2.degis_tokus = nullptr;
  auto s = paket::kur(k2, test::tar_gz(test::saglam_paket("0.3.0")));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "bir güncelleme zaten kuruluyor");
  birak.set_value();
  ilk.join();
  // The first package is the one installed; the refused one left surum.txt unchanged.
  EXPECT_EQ(test::oku(kok / "uygulama/surum.txt"), "0.2.0");
  fs::remove_all(kok);
}

}  // namespace
