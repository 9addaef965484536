// Clipboard sharing end to end: the real engine on loopback QUIC, the test
// tablet, the watcher thread and the writer thread on the in-memory
// pasteboard, wired the way the controller wires them: the watcher asks
// whether a connected device shares the clipboard and broadcasts on the
// engine's command channel; the engine's clipboard events go to the writer.
#include <gtest/gtest.h>

#include <thread>

#include "marlu_host/pano.hpp"
#include "sayan_pano.hpp"
#include "tablet/fikstur.hpp"
#include "zunta-mac/arka.hpp"

namespace pano {
namespace {

using namespace std::chrono_literals;
using tablet::fikstur::bekle_ki;
using zunta::mesaj::pano::Gorsel;
using zunta::mesaj::pano::Metin;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

// A back end without picture or input: touch mode's empty frame source.
class BosGirdi final : public oturum::GirdiHedefi {
 public:
  std::optional<mesaj::GirdiYaniti> uygula(const mesaj::Girdi&) override { return std::nullopt; }
};
class BosArka final : public oturum::HostArkasi {
 public:
  ortak::Sonuc<oturum::ArkaOturumu> baslat(const mesaj::EkranAyari&,
                                           const zunta::eslesme::CihazAyari&,
                                           std::uint32_t) override {
    return oturum::ArkaOturumu{std::make_unique<zunta_mac::arka::BosKaynak>(),
                               std::make_unique<BosGirdi>()};
  }
};

Goruntu resim(std::uint8_t tohum) {
  Goruntu g{3, 2, std::vector<std::uint8_t>(24)};
  for (std::size_t i = 0; i < g.rgba.size(); ++i) g.rgba[i] = static_cast<std::uint8_t>(i * tohum);
  return g;
}

class PanoUctanUca : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    eski_ = genel_pano_kur(pano_);
    BIZIM.store(SAYAC_YOK);
    host_kur("pano", std::make_unique<BosArka>());
    udp_ac();

    // The event task's share: clipboard contents go to the writer.
    olay_isi_ = std::thread([this] {
      while (!olay_dur_) {
        auto o = olaylar_->al_bloklu(20ms);
        if (!o) continue;
        if (auto* p = std::get_if<mesaj::Pano>(&*o)) {
          yazici_->ver(std::move(*p));
        } else if (std::holds_alternative<oturum::olay::Olcum>(*o)) {
          ++olcum_;
        }
      }
    });

    // The watcher, asking what the controller asks: does a connected device
    // share the clipboard in its settings?
    auto baglantilar = host_->ayar().baglantilar;
    auto taninanlar = taninanlar_;
    auto komut = host_->ayar().komut;
    ASSERT_TRUE(izle(
        [baglantilar, taninanlar] {
          auto anahtarlar = baglantilar->ile([](const oturum::Baglantilar& l) {
            std::vector<mesaj::Anahtar> a;
            for (const auto& b : l) a.push_back(b.first);
            return a;
          });
          return taninanlar->ile([&](const zunta::eslesme::Taninanlar& t) {
            for (const auto& a : anahtarlar) {
              if (t.ayar(a).pano) return true;
            }
            return false;
          });
        },
        [komut](Pano p) mutable { (void)komut.gonder(std::move(p)); }, durdurucu_->ayar()));
  }

  void TearDown() override {
    durdurucu_->durdur();
    olay_dur_ = true;
    olay_isi_.join();
    yazici_.reset();
    MotorTesti::TearDown();
    genel_pano_kur(eski_);
  }

  // A known tablet, connected and past its set-up (it listens to commands).
  std::unique_ptr<tablet::TestTableti> bagli_tablet(bool pano_paylasir) {
    tablet::TabletAyari ayar;
    tanit(ayar);
    if (!pano_paylasir) {
      EXPECT_TRUE(taninanlar_->ile([&](auto& s) {
        auto cihaz = s.ayar(ayar.kimlik->acik());
        cihaz.pano = false;
        return s.ayar_yaz(ayar.kimlik->acik(), cihaz);
      }));
    }
    auto t = tablet_bagla(istemci_, sunucu_.yerel_adres(), ayar);
    if (!t) return nullptr;
    auto c = calistir(t->el_sikis());
    EXPECT_TRUE(c && c->kabul);
    EXPECT_TRUE(bekle_ki([&] { return olcum_ > 0; }));
    return t;
  }

  // Until the writer is idle and the watcher has polled at least twice
  // since.
  void yerlesti() {
    ASSERT_TRUE(yazici_->bosalsin(tablet::fikstur::ZAMAN));
    const int simdi = pano_->yoklama;
    ASSERT_TRUE(bekle_ki([&] { return pano_->yoklama >= simdi + 3; }));
  }

  // The tablet's next messages up to the answer of a ping; fails on any
  // clipboard payload among them.
  void pano_gelmedi(tablet::TestTableti& t) {
    ASSERT_TRUE(calistir(t.yaz(mesaj::Ping{9})));
    for (;;) {
      auto m = calistir(t.oku());
      ASSERT_TRUE(m) << m.hata();
      ASSERT_FALSE(std::holds_alternative<mesaj::Pano>(*m)) << "the clipboard crossed";
      if (std::holds_alternative<mesaj::Pong>(*m)) return;
    }
  }

  std::shared_ptr<SayanPano> pano_ = std::make_shared<SayanPano>();
  std::shared_ptr<GenelPano> eski_;
  std::optional<Yazici> yazici_{std::in_place};
  std::shared_ptr<Durdurucu> durdurucu_ = std::make_shared<Durdurucu>(10ms);
  std::thread olay_isi_;
  std::atomic<bool> olay_dur_{false};
  std::atomic<int> olcum_{0};
};

TEST_F(PanoUctanUca, TextAndImagesCrossBothWaysAndOurWritesStayHome) {
  auto t = bagli_tablet(true);
  ASSERT_TRUE(t);

  // Tablet to computer: text, then an image.
  ASSERT_TRUE(calistir(t->pano_gonder(Pano{Metin{"tabletten"}})));
  ASSERT_TRUE(bekle_ki([&] { return pano_->metin() == "tabletten"; }));
  const auto tablet_resmi = png_yap(resim(3));
  ASSERT_TRUE(tablet_resmi);
  ASSERT_TRUE(calistir(t->pano_gonder(Pano{Gorsel{*tablet_resmi}})));
  ASSERT_TRUE(bekle_ki([&] { return pano_->gorsel() == resim(3); }));
  yerlesti();

  // Computer to tablet: the first payload the tablet gets is the user's copy,
  // not one of the tablet's own coming back.
  pano_->kopyala("Mac'ten", std::nullopt);
  auto p = calistir(t->pano_al());
  ASSERT_TRUE(p) << p.hata();
  EXPECT_EQ(*p, (Pano{Metin{"Mac'ten"}}));

  pano_->kopyala(std::nullopt, resim(5));
  p = calistir(t->pano_al());
  ASSERT_TRUE(p) << p.hata();
  ASSERT_TRUE(std::holds_alternative<Gorsel>(*p));
  EXPECT_EQ(png_coz(std::get<Gorsel>(*p).png), resim(5));
}

TEST_F(PanoUctanUca, NothingMovesWhenTheDeviceDoesNotShareTheClipboard) {
  pano_->kopyala("önceki", std::nullopt);
  const auto sayac = pano_->BellekPanosu::sayac();
  auto t = bagli_tablet(false);
  ASSERT_TRUE(t);

  ASSERT_TRUE(calistir(t->pano_gonder(Pano{Metin{"tabletten"}})));
  pano_gelmedi(*t);  // the session has handled the payload
  pano_->kopyala("Mac'ten", std::nullopt);
  yerlesti();
  pano_gelmedi(*t);
  EXPECT_EQ(pano_->okuma, 0) << "nobody wanted the content, so it was never read";
  EXPECT_EQ(pano_->metin(), "Mac'ten");
  EXPECT_EQ(pano_->BellekPanosu::sayac(), sayac + 1) << "only the user's copy changed it";
}

}  // namespace
}  // namespace pano
