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

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "cozucu.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yazilim.hpp"
#include "zunta/kablo.hpp"
#include "zunta/oturum.hpp"
#include "zunta/tasima.hpp"

namespace uctan_uca {

using namespace zunta_mac;
using namespace std::chrono_literals;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

inline constexpr auto ZAMAN = 10s;  // the longest any single step may take

inline const std::string ALPN_METNI = "marlu-display/1";
inline const std::vector<std::uint8_t> ALPN(ALPN_METNI.begin(), ALPN_METNI.end());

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

class UctanUcaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("MARLU_EKRAN_YARDIMCI");  // arranged in this process
    klasor_ = std::filesystem::temp_directory_path() /
              ("mac-uctan-uca-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(klasor_);
    std::filesystem::create_directories(klasor_);
    for (int i = 0; i < 2; ++i) isciler_.emplace_back([this] { io_.run(); });

    auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
    katman_.ekran = ekranlar;
    katman_.sanal = ekranlar;
    katman_.olay = kaydedici_;
    katman_.saat = std::make_shared<katman::GercekSaat>();
    katman_.yakalama = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
    katman_.kodlama = kodlama_;
    ekranlar_ = ekranlar;

    auto [onay_g, onay_a] = zunta::kanal::sinirli<oturum::OnayIstegi>(4);
    auto [olay_g, olay_a] = zunta::kanal::sinirsiz<oturum::HostOlayi>();
    onaylar_.emplace(std::move(onay_a));
    olaylar_.emplace(std::move(olay_a));
    taninanlar_ = std::make_shared<oturum::Kilitli<zunta::eslesme::Taninanlar>>();
    taninanlar_->deger = zunta::eslesme::Taninanlar::yukle(klasor_ / "taninanlar.json");
    auto ayar = oturum::HostAyari::yeni("Test Mac", zunta::kimlik::Kimlik::yeni(), taninanlar_,
                                        std::move(onay_g), std::move(olay_g), 60000, 1'000'000'000,
                                        1, eslesme_);
    ayar.indirilenler = klasor_ / "indirilenler";
    arka::BoruSureleri sureler;
    sureler.park_suresi = 3s;  // long enough for a reconnection under the sanitizers
    host_ = oturum::Host::yeni(std::move(ayar),
                               std::make_unique<arka::MacArkasi>(katman_, false, sureler));

    auto sunucu_ayari = zunta::tasima::sunucu_ayari(ALPN);
    ASSERT_TRUE(sunucu_ayari) << sunucu_ayari.hata();
    auto uc =
        quic::Uc::udp(io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, *sunucu_ayari);
    ASSERT_TRUE(uc) << uc.hata();
    sunucu_ = *uc;
    asio::co_spawn(io_, oturum::Host::kabul_et(host_, sunucu_, false), asio::detached);

    auto istemci =
        quic::Uc::udp(io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
    ASSERT_TRUE(istemci) << istemci.hata();
    istemci_ = *istemci;
    auto istemci_ayari = zunta::tasima::istemci_ayari(ALPN);
    ASSERT_TRUE(istemci_ayari) << istemci_ayari.hata();
    istemci_.varsayilan_istemci(*istemci_ayari);
  }

  void TearDown() override {
    if (istemci_.gecerli()) istemci_.kapat(0, "");
    if (sunucu_.gecerli()) sunucu_.kapat(0, "");
    if (kablo_cihaz_.gecerli()) kablo_cihaz_.kapat(0, "");
    if (kablo_host_.gecerli()) kablo_host_.kapat(0, "");
    // Both directions of the cable end, so the tunnels' threads finish.
    if (kablo_fd_ >= 0) {
      ::shutdown(kablo_fd_, SHUT_RDWR);
      ::close(kablo_fd_);
    }
    for (int i = 0; i < 500 && host_ && host_->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);
    is_.reset();
    io_.stop();
    for (auto& t : isciler_) t.join();
    host_.reset();
    std::filesystem::remove_all(klasor_);
  }

  template <class T>
  T calistir(asio::awaitable<T> is) {
    std::promise<T> p;
    auto f = p.get_future();
    asio::co_spawn(
        io_, [&]() -> asio::awaitable<void> { p.set_value(co_await std::move(is)); },
        asio::detached);
    if (f.wait_for(ZAMAN) != std::future_status::ready) {
      ADD_FAILURE() << "zaman aşımı";
      std::abort();
    }
    return f.get();
  }

  // A cable: two tunnels over the ends of a stream socket pair, the engine
  // accepting on the host's end. The device's endpoint is returned.
  quic::Uc kablo_tak() {
    int fd[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    kablo_fd_ = ::dup(fd[1]);
    auto host_uclari = zunta::kablo::soket_uclari(fd[0]);
    auto cihaz_uclari = zunta::kablo::soket_uclari(fd[1]);
    EXPECT_TRUE(host_uclari && cihaz_uclari);
    if (!host_uclari || !cihaz_uclari) return {};
    auto host = zunta::kablo::kablo_ucu(io_.get_executor(), ALPN, std::move(host_uclari->okuyucu),
                                        std::move(host_uclari->yazici), true);
    auto cihaz = zunta::kablo::kablo_ucu(io_.get_executor(), ALPN, std::move(cihaz_uclari->okuyucu),
                                         std::move(cihaz_uclari->yazici), false);
    EXPECT_TRUE(host) << host.hata();
    EXPECT_TRUE(cihaz) << cihaz.hata();
    if (!host || !cihaz) return {};
    kablo_host_ = host->ucu;
    kablo_cihaz_ = cihaz->ucu;
    asio::co_spawn(io_, oturum::Host::kabul_et(host_, kablo_host_, true), asio::detached);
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
    tablet::TabletAyari ayar;
    ayar.bilgi.genislik = 640;
    ayar.bilgi.yukseklik = 480;
    ayar.bilgi.hz = 30;
    ayar.bilgi.codecler = {mesaj::Codec::H264};
    ayar.kimlik = zunta::kimlik::Kimlik::yeni();
    if (degistir) degistir(ayar);
    if (tanidik) {
      auto eklendi =
          taninanlar_->ile([&](auto& t) { return t.ekle(ayar.ad, ayar.kimlik->acik()); });
      EXPECT_TRUE(eklendi);
    }
    auto t = calistir(tablet::TestTableti::baglan(std::move(uc), hedef, std::move(ayar)));
    EXPECT_TRUE(t) << t.hata();
    return t ? std::move(*t) : nullptr;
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

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is_{
      asio::make_work_guard(io_)};
  std::vector<std::thread> isciler_;
  std::filesystem::path klasor_;
  std::shared_ptr<benzetim::Kaydedici> kaydedici_ = std::make_shared<benzetim::Kaydedici>();
  std::shared_ptr<benzetim::BenzetimEkrani> ekranlar_;
  std::shared_ptr<KayitliKodlama> kodlama_ = std::make_shared<KayitliKodlama>();
  katman::Katman katman_;
  std::optional<zunta::kanal::Alici<oturum::OnayIstegi>> onaylar_;
  std::optional<zunta::kanal::Alici<oturum::HostOlayi>> olaylar_;
  std::shared_ptr<oturum::Kilitli<zunta::eslesme::Taninanlar>> taninanlar_;
  std::shared_ptr<std::atomic<bool>> eslesme_ =
      std::make_shared<std::atomic<bool>>();  // add-device mode
  std::shared_ptr<oturum::Host> host_;
  quic::Uc sunucu_, istemci_;
  quic::Uc kablo_host_, kablo_cihaz_;
  int kablo_fd_ = -1;  // a handle on the device's end of the cable
};

}  // namespace uctan_uca
