// The back end end to end: the real session engine with MacArkasi on the
// Linux stand-ins (simulated displays, synthetic capture, software encoders,
// event recorder), the test tablet over loopback QUIC. Frames are decoded
// with libavcodec.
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

namespace {

using namespace zunta_mac;
using namespace std::chrono_literals;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

constexpr auto ZAMAN = 10s;  // the longest any single step may take

const std::string ALPN_METNI = "marlu-display/1";
const std::vector<std::uint8_t> ALPN(ALPN_METNI.begin(), ALPN_METNI.end());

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
    katman_.kodlama = std::make_shared<benzetim::YazilimKodlama>();
    ekranlar_ = ekranlar;

    auto [onay_g, onay_a] = zunta::kanal::sinirli<oturum::OnayIstegi>(4);
    auto [olay_g, olay_a] = zunta::kanal::sinirsiz<oturum::HostOlayi>();
    onaylar_.emplace(std::move(onay_a));
    olaylar_.emplace(std::move(olay_a));
    taninanlar_ = std::make_shared<oturum::Kilitli<zunta::eslesme::Taninanlar>>();
    taninanlar_->deger = zunta::eslesme::Taninanlar::yukle(klasor_ / "taninanlar.json");
    auto ayar = oturum::HostAyari::yeni("Test Mac", zunta::kimlik::Kimlik::yeni(), taninanlar_,
                                        std::move(onay_g), std::move(olay_g), 60000, 1'000'000'000,
                                        1, std::make_shared<std::atomic<bool>>());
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
  std::unique_ptr<tablet::TestTableti> tablet_ile(
      quic::Uc uc, quic::Adres hedef, std::function<void(tablet::TabletAyari&)> degistir = {}) {
    tablet::TabletAyari ayar;
    ayar.bilgi.genislik = 640;
    ayar.bilgi.yukseklik = 480;
    ayar.bilgi.hz = 30;
    ayar.bilgi.codecler = {mesaj::Codec::H264};
    ayar.kimlik = zunta::kimlik::Kimlik::yeni();
    if (degistir) degistir(ayar);
    auto eklendi = taninanlar_->ile([&](auto& t) { return t.ekle(ayar.ad, ayar.kimlik->acik()); });
    EXPECT_TRUE(eklendi);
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
  katman::Katman katman_;
  std::optional<zunta::kanal::Alici<oturum::OnayIstegi>> onaylar_;
  std::optional<zunta::kanal::Alici<oturum::HostOlayi>> olaylar_;
  std::shared_ptr<oturum::Kilitli<zunta::eslesme::Taninanlar>> taninanlar_;
  std::shared_ptr<oturum::Host> host_;
  quic::Uc sunucu_, istemci_;
  quic::Uc kablo_host_, kablo_cihaz_;
  int kablo_fd_ = -1;  // a handle on the device's end of the cable
};

TEST_F(UctanUcaTest, GenisletKareleriSiraylaCozulurGirdiUlasir) {
  auto t = tablet();
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  ASSERT_TRUE(c->kabul) << c->hata.value_or("");
  ASSERT_TRUE(c->ayar);
  const auto ayar = *c->ayar;
  EXPECT_EQ(ayar.kip, mesaj::Kip::Genislet);
  EXPECT_EQ(ayar.codec, mesaj::Codec::H264);
  EXPECT_EQ(ayar.genislik, 640u);
  EXPECT_EQ(ayar.yukseklik, 480u);

  // The session's virtual display is there, beside the main display.
  std::optional<katman::Dikdortgen> sanal;
  for (const auto& e : ekranlar_->ekranlar()) {
    if (e.kimlik != ekranlar_->ana_ekran()) sanal = ekranlar_->sinirlar(e.kimlik);
  }
  ASSERT_TRUE(sanal);

  // Frames travel on streams of their own and may complete out of order:
  // gather them until the first N are all there.
  constexpr std::uint32_t N = 6;
  std::map<std::uint32_t, tablet::AlinanKare> alinan;
  for (int i = 0; i < 100; ++i) {
    bool tamam = true;
    for (std::uint32_t s = 1; s <= N; ++s) tamam = tamam && alinan.count(s);
    if (tamam) break;
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
    const auto sira = k->baslik.sira;
    alinan.emplace(sira, std::move(*k));
  }
  ASSERT_GE(alinan.size(), N);
  ASSERT_EQ(alinan.begin()->first, 1u);
  EXPECT_TRUE(alinan.at(1).baslik.anahtar) << "the first frame is a key frame";

  // In sequence order the capture times grow and the pictures decode at the
  // granted size, each later on the synthetic source's counter.
  test::Cozucu cozucu(mesaj::Codec::H264);
  std::uint64_t onceki_zaman = 0;
  std::optional<std::uint32_t> onceki_sayac;
  std::uint32_t cozulen = 0;
  for (std::uint32_t s = 1; s <= N; ++s) {
    const auto& k = alinan.at(s);
    EXPECT_GT(k.baslik.zaman_us, onceki_zaman) << s;
    onceki_zaman = k.baslik.zaman_us;
    auto r = cozucu.coz(k.veri);
    ASSERT_TRUE(r) << r.hata();
    for (const auto& resim : *r) {
      ASSERT_EQ(resim.genislik, static_cast<int>(ayar.genislik));
      ASSERT_EQ(resim.yukseklik, static_cast<int>(ayar.yukseklik));
      const auto sayac = benzetim::sayac_oku(
          resim.y.data(), static_cast<std::size_t>(resim.genislik), ayar.genislik, ayar.yukseklik,
          static_cast<std::uint32_t>(sanal->genislik),
          static_cast<std::uint32_t>(sanal->yukseklik));
      ASSERT_TRUE(sayac) << s;
      if (onceki_sayac) {
        EXPECT_GT(*sayac, *onceki_sayac) << s;
      }
      onceki_sayac = sayac;
      ++cozulen;
    }
  }
  EXPECT_GE(cozulen, 5u);

  // A key-frame request: a later frame is a key frame again.
  ASSERT_TRUE(calistir(t->yaz(mesaj::AnahtarIste{})));
  bool anahtar = false;
  for (int i = 0; i < 100 && !anahtar; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
    anahtar = k->baslik.anahtar && k->baslik.sira > N;
  }
  EXPECT_TRUE(anahtar);

  // Input lands on the virtual display.
  kaydedici_->temizle();
  ASSERT_TRUE(calistir(t->yaz(mesaj::Girdi{mesaj::girdi::Konum{0, 0}})));
  bool geldi = false;
  for (auto son = std::chrono::steady_clock::now() + ZAMAN;
       !geldi && std::chrono::steady_clock::now() < son;) {
    for (const auto& f : kaydedici_->fare_olaylari()) {
      geldi |= f.tur == katman::olay_turu::HAREKET && f.konum == katman::Nokta{sanal->x, sanal->y};
    }
    if (!geldi) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(geldi) << "the recorder got no move to the display's corner";

  ASSERT_TRUE(calistir(t->bitir()));
}

TEST_F(UctanUcaTest, IkinciOturumEkraniDevralirAynaVeDokunmatikCalisir) {
  // An extend session, then another one within the park delay: the same
  // virtual display serves both.
  auto t1 = tablet();
  const auto a1 = kabul(*t1);
  kareler_cozulur(*t1, a1, 3);
  const auto ilk = sanal_ekranlar();
  ASSERT_EQ(ilk.size(), 1u);
  ASSERT_TRUE(calistir(t1->bitir()));
  for (int i = 0; i < 500 && host_->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);

  auto t2 = tablet();
  const auto a2 = kabul(*t2);
  EXPECT_EQ(a2.kip, mesaj::Kip::Genislet);
  kareler_cozulur(*t2, a2, 3);
  EXPECT_EQ(sanal_ekranlar(), ilk) << "the parked display is taken over";
  ASSERT_TRUE(calistir(t2->bitir()));
  for (int i = 0; i < 500 && host_->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);

  // Mirror: the device's setting; the main display is captured.
  auto t3 = tablet([&](tablet::TabletAyari& a) {
    zunta::eslesme::CihazAyari c;
    c.ayna = true;
    EXPECT_TRUE(taninanlar_->ile([&](auto& tn) {
      (void)tn.ekle(a.ad, a.kimlik->acik());
      return tn.ayar_yaz(a.kimlik->acik(), c);
    }));
  });
  const auto a3 = kabul(*t3);
  EXPECT_EQ(a3.kip, mesaj::Kip::Ayna);
  kareler_cozulur(*t3, a3, 3);
  ASSERT_TRUE(calistir(t3->bitir()));
  for (int i = 0; i < 500 && host_->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);

  // Touch: no frames; input goes to the main display.
  auto t4 = tablet([](tablet::TabletAyari& a) { a.bilgi.dokunmatik = true; });
  const auto a4 = kabul(*t4);
  EXPECT_EQ(a4.kip, mesaj::Kip::Dokunmatik);
  kaydedici_->temizle();
  ASSERT_TRUE(calistir(t4->yaz(mesaj::Girdi{mesaj::girdi::Konum{65535, 65535}})));
  bool geldi = false;
  for (auto son = std::chrono::steady_clock::now() + ZAMAN;
       !geldi && std::chrono::steady_clock::now() < son;) {
    for (const auto& f : kaydedici_->fare_olaylari()) {
      geldi |= f.konum == katman::Nokta{1919, 1079};
    }
    if (!geldi) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(geldi) << "the recorder got no move to the main display's corner";
  ASSERT_TRUE(calistir(t4->bitir()));
}

TEST_F(UctanUcaTest, KabloUzerindenKarelerSiraylaCozulur) {
  // The tablet reaches the host through the cable at the host's fixed
  // address; the host sees it at the device's.
  auto uc = kablo_tak();
  ASSERT_TRUE(uc.gecerli());
  auto t = tablet_ile(uc, zunta::kablo::host_adresi);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->baglanti().karsi_adres(), zunta::kablo::host_adresi);
  const auto ayar = kabul(*t);
  EXPECT_EQ(ayar.kip, mesaj::Kip::Genislet);
  EXPECT_EQ(ayar.codec, mesaj::Codec::H264);
  EXPECT_EQ(ayar.genislik, 640u);
  EXPECT_EQ(ayar.yukseklik, 480u);
  kareler_cozulur(*t, ayar, 6);
  ASSERT_TRUE(calistir(t->bitir()));
}

}  // namespace
