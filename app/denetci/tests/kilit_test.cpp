// The status record under concurrent use: several threads build it while
// others change the controller's state, taking its locks nested in the
// controller's documented orders. Under ThreadSanitizer an inverted order
// anywhere shows as a lock-order inversion, a missing lock as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "marlu_host/host.hpp"
#include "ortak.hpp"
#include "zunta-mac/benzetim.hpp"

namespace {

using test::OrtamDegiskeni;

class KilitTest : public test::GeciciEv {};

TEST_F(KilitTest, DurumBelgeliSiralarlaEsZamanliCalisir) {
  OrtamDegiskeni tz("TZ", "Europe/Istanbul");
  platform::Sistem s;
  s.ad_komutu = {"printf", "Mac"};
  s.ekran = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
  auto h = host::Host::yeni(std::move(s));
  const std::string acik(64, 'a');
  {
    zunta::eslesme::Taninan t;
    t.ad = "Tablet";
    t.acik = acik;
    h->taninanlar->deger.liste.push_back(t);
  }

  constexpr int TUR = 300;
  std::atomic<int> biten{0};
  std::vector<std::thread> is;
  // Connected list, then usage, as the exit's usage record takes them.
  is.emplace_back([&] {
    for (int i = 0; i < TUR; ++i) {
      std::lock_guard b(h->bagli.kilit);
      host::BagliOzeti o;
      o.acik = acik;
      o.baslangic = 1'741'780'800'000 + static_cast<std::uint64_t>(i);
      h->bagli.deger.assign(1 + i % 2, o);
      std::lock_guard k(h->kullanim.kilit);
      h->kullanim.deger.kayit.cihazlar[acik].toplam += 1;
      h->kullanim.deger.kayit.gunler["2025-03-12"] += 1;
    }
    ++biten;
  });
  // Connected list, then known devices, as the clipboard test takes them.
  is.emplace_back([&] {
    for (int i = 0; i < TUR; ++i) {
      std::lock_guard b(h->bagli.kilit);
      std::lock_guard t(h->taninanlar->kilit);
      h->taninanlar->deger.yer = i % 2 ? std::optional<std::string>("10.0.1") : std::nullopt;
    }
    ++biten;
  });
  // Usage, then known devices, then settings: the order of every other
  // operation that nests them.
  is.emplace_back([&] {
    for (int i = 0; i < TUR; ++i) {
      std::lock_guard k(h->kullanim.kilit);
      std::lock_guard t(h->taninanlar->kilit);
      std::lock_guard a(h->ayar.kilit);
      h->ayar.deger.vurgu = i % 2 ? "#000000" : "#FFFFFF";
    }
    ++biten;
  });
  // Discovery, then settings.
  is.emplace_back([&] {
    for (int i = 0; i < TUR; ++i) {
      std::lock_guard k(h->kesif.kilit);
      std::lock_guard a(h->ayar.kilit);
      h->ayar.deger.ad = i % 2 ? " Salon " : "";
      h->ayar.deger.ag_adlari["10.0.1"] = "Ev";
    }
    ++biten;
  });
  // Approval, refusal, start error, file transfer, update state.
  is.emplace_back([&] {
    for (int i = 0; i < TUR; ++i) {
      std::lock_guard o(h->onay.kilit);
      std::lock_guard r(h->son_ret.kilit);
      std::lock_guard e(h->hata.kilit);
      std::lock_guard d(h->dosya.kilit);
      std::lock_guard g(h->guncelleme.durum.kilit);
      h->son_ret.deger = "ret " + std::to_string(i);
      h->hata.deger = "hata";
      h->dosya.deger = host::DosyaOzeti{};
      h->dosya.deger->binde = static_cast<std::uint16_t>(i);
      h->guncelleme.durum.deger.iniyor = static_cast<std::uint16_t>(i);
      h->eslesme->store(i % 2 == 0);
    }
    ++biten;
  });
  const int yazan = static_cast<int>(is.size());
  std::atomic<int> okunan{0};
  for (int r = 0; r < 2; ++r) {
    is.emplace_back([&] {
      do {
        const auto d = h->durum(false);
        EXPECT_FALSE(host::durum_metni(d).empty());
        if (d.bagli) {
          EXPECT_EQ(*d.bagli, d.baglilar.front());
        }
        ++okunan;
      } while (biten.load() < yazan);
    });
  }
  for (auto& t : is) t.join();
  EXPECT_GE(okunan.load(), 2);
  const auto d = h->durum(false);
  EXPECT_EQ(d.cihazlar.at(0).toplam_sure, static_cast<std::uint64_t>(TUR));
}

}  // namespace
