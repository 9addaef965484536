// The fixture of the back end's end-to-end tests: the real session engine
// with MacArkasi on the Linux stand-ins (simulated displays, synthetic
// capture, software encoders behind a recorder of the bit rates they are
// given, event recorder), the test tablet over loopback QUIC or over a cable
// of two tunnels on a socket pair. Frames are decoded with libavcodec.
//
// Included by one test source per executable.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>

#include "cozucu.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yazilim.hpp"
#include "zunta/oturum.hpp"

namespace uctan_uca {

using namespace zunta_mac;
using namespace std::chrono_literals;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

using tablet::fikstur::ALPN;
using tablet::fikstur::bekle_ki;
using tablet::fikstur::ZAMAN;

// The software encoders, recording every average bit rate (bits per
// second) set on any of their sessions. The sessions are called from the
// encoder threads; the recording is read from the test's thread.
class KayitliKodlama final : public katman::KodlamaMotoru {
 public:
  std::int32_t oturum_yarat(const katman::OturumTanimi& tanim,
                            const std::optional<katman::KodlayiciSecimi>& secim,
                            katman::KodlamaCiktisi* cikti,
                            std::unique_ptr<katman::SikistirmaOturumu>& oturum) override {
    std::unique_ptr<katman::SikistirmaOturumu> ic;
    const auto durum = ic_.oturum_yarat(tanim, secim, cikti, ic);
    if (durum == 0) oturum = std::make_unique<Oturum>(std::move(ic), kayit_);
    return durum;
  }

  // The bit rates set so far, in order.
  std::vector<std::int32_t> bit_hizlari() const {
    std::lock_guard k(kayit_->kilit);
    return kayit_->hizlar;
  }

 private:
  struct Kayit {
    mutable std::mutex kilit;
    std::vector<std::int32_t> hizlar;
  };
  class Oturum final : public katman::SikistirmaOturumu {
   public:
    Oturum(std::unique_ptr<katman::SikistirmaOturumu> ic, std::shared_ptr<Kayit> kayit)
        : ic_(std::move(ic)), kayit_(std::move(kayit)) {}
    std::int32_t ozellik_ayarla(katman::Ozellik ozellik, katman::OzellikDegeri deger) override {
      if (ozellik == katman::Ozellik::OrtalamaBitHizi) {
        if (const auto* bps = std::get_if<std::int32_t>(&deger)) {
          std::lock_guard k(kayit_->kilit);
          kayit_->hizlar.push_back(*bps);
        }
      }
      return ic_->ozellik_ayarla(ozellik, deger);
    }
    std::int32_t hazirla() override { return ic_->hazirla(); }
    std::int32_t kodla(const std::shared_ptr<katman::PikselTamponu>& tampon, std::int64_t sunum_us,
                       bool anahtar_zorla, std::uint64_t kaynak) override {
      return ic_->kodla(tampon, sunum_us, anahtar_zorla, kaynak);
    }

   private:
    std::unique_ptr<katman::SikistirmaOturumu> ic_;
    std::shared_ptr<Kayit> kayit_;
  };

  benzetim::YazilimKodlama ic_;
  std::shared_ptr<Kayit> kayit_ = std::make_shared<Kayit>();
};

class UctanUcaTest : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    ::unsetenv("MARLU_EKRAN_YARDIMCI");  // arranged in this process
    auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
    katman_.ekran = ekranlar;
    katman_.sanal = ekranlar;
    katman_.olay = kaydedici_;
    katman_.saat = std::make_shared<katman::GercekSaat>();
    yakalama_ = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
    katman_.yakalama = yakalama_;
    katman_.kodlama = kodlama_;
    ekranlar_ = ekranlar;

    arka::BoruSureleri sureler;
    sureler.park_suresi = 3s;  // long enough for a reconnection under the sanitizers
    host_kur("mac-uctan-uca", std::make_unique<arka::MacArkasi>(katman_, false, sureler));
    udp_ac();
  }

  void TearDown() override {
    if (kablo_cihaz_.gecerli()) kablo_cihaz_.kapat(0, "");
    if (kablo_host_.gecerli()) kablo_host_.kapat(0, "");
    // Both directions of the cable end, so the tunnels' threads finish.
    if (kablo_fd_ >= 0) {
      ::shutdown(kablo_fd_, SHUT_RDWR);
      ::close(kablo_fd_);
    }
    MotorTesti::TearDown();
  }

  // A cable: two tunnels over the ends of a stream socket pair, the engine
  // accepting on the host's end. The device's endpoint is returned.
  quic::Uc kablo_tak() {
    int fd[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    kablo_fd_ = ::dup(fd[1]);
    kablo_host_ = kablo_ucu(fd[0], true);
    kablo_cihaz_ = kablo_ucu(fd[1], false);
    if (!kablo_host_.gecerli() || !kablo_cihaz_.gecerli()) return {};
    return kablo_cihaz_;
  }

  // A known tablet that asks for a small screen in H.264, connecting from
  // `uc` to `hedef` (by default over loopback UDP).
  std::unique_ptr<tablet::TestTableti> tablet(
      std::function<void(tablet::TabletAyari&)> degistir = {}) {
    return tablet_ile(istemci_, sunucu_.yerel_adres(), std::move(degistir));
  }
  // With `tanidik` false the tablet is new to the host and has to pair.
  std::unique_ptr<tablet::TestTableti> tablet_ile(
      quic::Uc uc, quic::Adres hedef, std::function<void(tablet::TabletAyari&)> degistir = {},
      bool tanidik = true) {
    auto ayar = tablet::kucuk_tablet();
    if (degistir) degistir(ayar);
    if (tanidik) tanit(ayar);
    return tablet_bagla(std::move(uc), hedef, std::move(ayar));
  }

  // The virtual displays there are now.
  std::vector<std::uint32_t> sanal_ekranlar() {
    std::vector<std::uint32_t> v;
    for (const auto& e : ekranlar_->ekranlar()) {
      if (e.kimlik != ekranlar_->ana_ekran()) v.push_back(e.kimlik);
    }
    return v;
  }

  // Handshake of a known tablet; its grant.
  mesaj::EkranAyari kabul(tablet::TestTableti& t) {
    auto c = calistir(t.el_sikis());
    EXPECT_TRUE(c) << c.hata();
    EXPECT_TRUE(c && c->kabul && c->ayar);
    return c && c->ayar ? *c->ayar : mesaj::EkranAyari{};
  }

  // Receives frames until the first `n` of the session are there; in
  // sequence order their capture times grow and each decodes at the granted
  // size.
  void kareler_cozulur(tablet::TestTableti& t, const mesaj::EkranAyari& ayar, std::uint32_t n) {
    std::map<std::uint32_t, tablet::AlinanKare> alinan;
    for (int i = 0; i < 100; ++i) {
      bool tamam = true;
      for (std::uint32_t s = 1; s <= n; ++s) tamam = tamam && alinan.count(s);
      if (tamam) break;
      auto k = calistir(t.kare_al());
      ASSERT_TRUE(k) << k.hata();
      ASSERT_TRUE(calistir(t.yaz(mesaj::Alindi{k->baslik.sira})));
      const auto sira = k->baslik.sira;
      alinan.emplace(sira, std::move(*k));
    }
    test::Cozucu cozucu(ayar.codec);
    std::uint32_t cozulen = 0;
    std::uint64_t onceki_zaman = 0;
    for (std::uint32_t s = 1; s <= n; ++s) {
      ASSERT_TRUE(alinan.count(s)) << s;
      EXPECT_GT(alinan.at(s).baslik.zaman_us, onceki_zaman) << s;
      onceki_zaman = alinan.at(s).baslik.zaman_us;
      auto r = cozucu.coz(alinan.at(s).veri);
      ASSERT_TRUE(r) << r.hata();
      for (const auto& resim : *r) {
        EXPECT_EQ(resim.genislik, static_cast<int>(ayar.genislik));
        EXPECT_EQ(resim.yukseklik, static_cast<int>(ayar.yukseklik));
        ++cozulen;
      }
    }
    EXPECT_GE(cozulen + 1, n);
  }

  std::shared_ptr<benzetim::Kaydedici> kaydedici_ = std::make_shared<benzetim::Kaydedici>();
  std::shared_ptr<benzetim::SentetikYakalama> yakalama_;
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar_;
  std::shared_ptr<KayitliKodlama> kodlama_ = std::make_shared<KayitliKodlama>();
  katman::Katman katman_;
  quic::Uc kablo_host_, kablo_cihaz_;
  int kablo_fd_ = -1;  // a handle on the device's end of the cable
};

}  // namespace uctan_uca
