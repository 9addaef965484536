// The controller started for real: its run task builds the session engine
// with the Linux back end (simulated displays, synthetic capture, software
// encoders) behind a QUIC server on loopback, and the test tablet pairs,
// connects, sends and receives files through it. The shell is the test shell,
// whose status push really builds the status record under a watchdog.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "kabuk.hpp"
#include "marlu_host/host.hpp"
#include "marlu_host/platform.hpp"
#include "ortak.hpp"
#include "sahte_guncelleyici.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta/eslesme.hpp"

namespace {

namespace fs = std::filesystem;
namespace mesaj = zunta::mesaj;
using namespace std::chrono_literals;
using tablet::fikstur::bekle_ki;
using tablet::fikstur::ZAMAN;

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t bos_udp_portu() {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  return s.local_endpoint().port();
}

// Asks the discovery responder at `hedef` once; its answer within `sure`.
std::optional<std::string> kesif_sor(const asio::ip::udp::endpoint& hedef,
                                     std::chrono::milliseconds sure = 200ms) {
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  s.send_to(asio::buffer(std::string_view("MRLD?")), hedef);
  pollfd p{s.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(sure.count())) <= 0) return std::nullopt;
  std::array<char, 512> tampon;
  asio::ip::udp::endpoint kimden;
  const auto n = s.receive_from(asio::buffer(tampon), kimden);
  return std::string(tampon.data(), n);
}

// The descriptors of this process and their targets ("socket:[123]",
// "/tmp/x", ...), as `ls -l /proc/self/fd` prints them for `ls` itself.
std::map<int, std::string> fd_satirlari(const std::string& cikti) {
  std::map<int, std::string> fdler;
  std::istringstream satirlar(cikti);
  std::string satir;
  while (std::getline(satirlar, satir)) {
    const auto ok = satir.find(" -> ");
    if (ok == std::string::npos) continue;
    const auto bosluk = satir.rfind(' ', ok - 1);
    fdler[std::stoi(satir.substr(bosluk + 1, ok - bosluk - 1))] = satir.substr(ok + 4);
  }
  return fdler;
}

std::map<int, std::string> kendi_fdlerim() {
  std::map<int, std::string> fdler;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code h;
    const auto hedef = fs::read_symlink(e.path(), h);
    if (!h) fdler[std::stoi(e.path().filename().string())] = hedef.string();
  }
  return fdler;
}

// What this process was given by whoever started it: a child may inherit
// these, they are not the program's.
const std::map<int, std::string> ilk_fdler = kendi_fdlerim();

class DenetciTesti : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    ::unsetenv("MARLU_EKRAN_YARDIMCI");  // displays are arranged in this process
    std::random_device r;
    ev_ = fs::temp_directory_path() /
          ("marlu_denetci_" + std::to_string(::getpid()) + "_" + std::to_string(r()));
    fs::create_directories(ev_);
    home_.emplace("HOME", ev_.string());

    auto ekranlar = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
    katman_ = zunta_mac::katman::benzetim_katmani(ekranlar);

    platform::Sistem s;
    s.ad_komutu = {"printf", "Deneme Mac"};
    s.ekran = ekranlar;
    s.ag = [this] {
      std::lock_guard k(ag_kilidi_);
      ++ag_sorusu_;
      return ag_;
    };
    s.gunluk = [this](std::string_view satir) {
      std::lock_guard k(gunluk_kilidi_);
      gunluk_.emplace_back(satir);
    };
    h_ = host::Host::yeni(std::move(s));
    kabuk_.emplace(h_);
    istemci_ac();
  }

  void TearDown() override {
    if (h_) h_->durdur();
    MotorTesti::TearDown();
    kabuk_.reset();
    h_.reset();
    home_.reset();
    fs::remove_all(ev_);
  }

  // Starts the controller: the server on 127.0.0.1 (any port), discovery on
  // a free loopback port, the network checked every 10 ms, the back end on
  // this test's displays, the cable watches only recorded.
  void baslat(const std::function<void(host::BaslatAyari&)>& ayarla = {}) {
    host::BaslatAyari a;
    a.sunucu = {asio::ip::make_address("127.0.0.1"), 0};
    a.kesif = {asio::ip::address_v4::loopback(), bos_udp_portu()};
    a.ag_araligi = 10ms;
    a.arka = [this] {
      platform::Arka arka;
      arka.arka = std::make_unique<zunta_mac::arka::MacArkasi>(katman_);
      arka.akis = 1;
      arka.kapasite = platform::MOTOR_KAPASITESI;
      return arka;
    };
    a.kablo_izle = [this](std::shared_ptr<zunta::oturum::Host> motor, asio::any_io_executor) {
      std::lock_guard k(kablo_kilidi_);
      kablo_motorlari_.push_back(std::move(motor));
    };
    if (ayarla) ayarla(a);
    kesif_ = a.kesif;
    host::Host::baslat(h_, io_.get_executor(), kabuk_->durum_degisti(), kabuk_->cihaz_ekle(),
                       std::move(a));
  }

  // Waits for the running state: server bound, engine built; the engine
  // becomes the fixture's so that its teardown waits for the sessions.
  void calisiyor() {
    ASSERT_TRUE(bekle_ki([&] { return motor() != nullptr && h_->sunucu_adresi().has_value(); }));
    host_ = motor();
  }

  std::shared_ptr<zunta::oturum::Host> motor() {
    return h_->oturum.ile([](std::shared_ptr<zunta::oturum::Host>& o) { return o; });
  }

  // A tablet that asks for a small H.264 screen; new to the host unless its
  // identity is given.
  std::unique_ptr<tablet::TestTableti> yeni_tablet(
      std::shared_ptr<const zunta::kimlik::Kimlik> kimlik = nullptr,
      mesaj::Platform tur = mesaj::Platform::Android) {
    auto ayar = tablet::kucuk_tablet();
    ayar.bilgi.platform = tur;
    if (kimlik) ayar.kimlik = kimlik;
    return tablet_bagla(istemci_, *h_->sunucu_adresi(), std::move(ayar));
  }

  // The tablet's handshake on another thread.
  std::future<ortak::Sonuc<mesaj::Cevap>> el_sikis(tablet::TestTableti& t,
                                                   std::string* kod = nullptr) {
    return std::async(std::launch::async, [this, &t, kod] {
      return calistir(t.el_sikis([kod](const mesaj::EslesmeKodu& k) {
        if (kod) *kod = k.kod;
      }));
    });
  }

  bool onay_bekliyor() {
    return h_->onay.ile([](std::optional<host::BekleyenOnay>& o) { return o.has_value(); });
  }
  std::vector<host::BagliOzeti> bagli() {
    return h_->bagli.ile([](std::vector<host::BagliOzeti>& l) { return l; });
  }

  // A new tablet paired and connected through add-device mode; its grant.
  std::unique_ptr<tablet::TestTableti> eslestir(mesaj::EkranAyari* izin = nullptr) {
    h_->eslesme_ayarla(true);
    auto t = yeni_tablet();
    if (!t) return nullptr;
    auto cevap = el_sikis(*t);
    EXPECT_TRUE(bekle_ki([&] { return onay_bekliyor(); }));
    h_->onay_yanit(true);
    auto c = cevap.get();
    EXPECT_TRUE(c && c->kabul && c->ayar) << (c ? c->hata.value_or("") : c.hata());
    if (izin && c && c->ayar) *izin = *c->ayar;
    EXPECT_TRUE(bekle_ki([&] { return bagli().size() == 1; }));
    // The engine reports the connection just before the session's loop
    // listens to the controller's commands.
    EXPECT_TRUE(bekle_ki([&] { return h_->komut.abone_sayisi() == 1; }));
    return t;
  }

  void ag_ayarla(std::optional<std::string> yer) {
    std::lock_guard k(ag_kilidi_);
    ag_ = std::move(yer);
  }
  int ag_sorusu() {
    std::lock_guard k(ag_kilidi_);
    return ag_sorusu_;
  }

  fs::path veri() const { return ev_ / "Library/Application Support/Marlu Display"; }

  fs::path ev_;
  std::optional<test::OrtamDegiskeni> home_;
  zunta_mac::katman::Katman katman_;
  std::shared_ptr<host::Host> h_;
  std::optional<test::Kabuk> kabuk_;
  asio::ip::udp::endpoint kesif_;

  std::mutex ag_kilidi_;
  std::optional<std::string> ag_;
  int ag_sorusu_ = 0;
  std::mutex gunluk_kilidi_;
  std::vector<std::string> gunluk_;
  std::mutex kablo_kilidi_;
  std::vector<std::shared_ptr<zunta::oturum::Host>> kablo_motorlari_;
};

// ---- Start ------------------------------------------------------------------------

TEST_F(DenetciTesti, CalisinceMotoruPaylasilanParcalarlaKurar) {
  EXPECT_EQ(motor(), nullptr) << "no engine before the run task built it";
  baslat();
  calisiyor();
  auto m = motor();
  ASSERT_NE(m, nullptr);
  // The engine shares the controller's objects.
  EXPECT_EQ(m->ayar().taninanlar, h_->taninanlar);
  EXPECT_EQ(m->ayar().eslesme, h_->eslesme);
  EXPECT_EQ(m->ayar().baglantilar, h_->baglantilar);
  EXPECT_EQ(m->ayar().en_cok_tablet, h_->en_cok_tablet);
  EXPECT_EQ(m->ayar().kbit_tavan, 60000u);
  EXPECT_EQ(m->ayar().kapasite, 250'000'000u);
  EXPECT_EQ(m->ayar().akis, 1u);
  EXPECT_EQ(m->ad(), "Deneme Mac");
  // The cable watches got the engine.
  {
    std::lock_guard k(kablo_kilidi_);
    ASSERT_EQ(kablo_motorlari_.size(), 1u);
    EXPECT_EQ(kablo_motorlari_[0], m);
  }
  // The identity was made in the data folder.
  EXPECT_TRUE(fs::exists(veri() / "kimlik.hex"));
  // The session's commands reach the engine through the controller's channel:
  // a broadcast fails only while no session listens.
  EXPECT_EQ(h_->komut.gonder(mesaj::Pano{mesaj::pano::Metin{"x"}}), zunta::kanal::Gonderim::Kapali);
  EXPECT_FALSE(h_->durum(false).hata);
  EXPECT_EQ(kabuk_->itme(), 0) << "a successful start pushes nothing";
}

TEST_F(DenetciTesti, AlinmisPortHatayaTekBildirimleYazilir) {
  asio::io_context io;
  asio::ip::udp::socket tutucu(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = tutucu.local_endpoint().port();
  baslat([&](host::BaslatAyari& a) { a.sunucu = {asio::ip::make_address("127.0.0.1"), port}; });
  ASSERT_TRUE(bekle_ki([&] { return kabuk_->itme() >= 1; }));
  auto d = kabuk_->son();
  ASSERT_TRUE(d && d->hata);
  const std::string bas =
      "UDP " + std::to_string(port) + " açılamadı: başka bir Marlu Display açık olabilir (";
  EXPECT_EQ(d->hata->substr(0, bas.size()), bas) << *d->hata;
  EXPECT_GT(d->hata->size(), bas.size() + 1) << "the system's error text is inside";
  EXPECT_EQ(d->hata->back(), ')');
  // Nothing half-built: no engine, no server, no discovery, no cable watch.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(kabuk_->itme(), 1);
  EXPECT_EQ(motor(), nullptr);
  EXPECT_FALSE(h_->sunucu_adresi());
  EXPECT_FALSE(h_->kesif.ile([](std::optional<host::KesifGorevi>& g) { return g.has_value(); }));
  EXPECT_FALSE(kesif_sor(kesif_, 100ms));
  std::lock_guard k(kablo_kilidi_);
  EXPECT_TRUE(kablo_motorlari_.empty());
}

// ---- Pairing ----------------------------------------------------------------------

TEST_F(DenetciTesti, YeniTabletEklemeKipindeEslesirVeBaglanir) {
  baslat();
  calisiyor();
  h_->eslesme_ayarla(true);
  auto t = yeni_tablet();
  ASSERT_TRUE(t);
  std::string kod;
  auto cevap = el_sikis(*t, &kod);

  ASSERT_TRUE(bekle_ki([&] { return kabuk_->cihaz_ekle_sayisi() == 1; }));
  EXPECT_EQ(kabuk_->itme(), 1) << "one push for the request, then the window";
  auto d = kabuk_->son();
  ASSERT_TRUE(d && d->onay);
  EXPECT_EQ(d->onay->ad, "Test Tableti");
  EXPECT_EQ(d->onay->tur, mesaj::Platform::Android);
  EXPECT_EQ(d->onay->ekran, (std::array<std::uint32_t, 3>{640, 480, 30}));
  EXPECT_EQ(d->onay->adres, "127.0.0.1");
  EXPECT_GT(d->onay->bitis, h_->simdi_ms() + 50'000) << "60 s to answer";

  h_->onay_yanit(true);
  auto c = cevap.get();
  ASSERT_TRUE(c) << c.hata();
  ASSERT_TRUE(c->kabul && c->ayar) << c->hata.value_or("");
  EXPECT_EQ(d->onay->kod, kod) << "the code the user sees is the tablet's";

  ASSERT_TRUE(bekle_ki([&] { return bagli().size() == 1; }));
  const auto simdi = h_->simdi_ms();
  const auto b = bagli().front();
  EXPECT_EQ(b.acik, zunta::eslesme::anahtar_metni(t->kimlik().acik()));
  EXPECT_EQ(b.ad, "Test Tableti");
  EXPECT_EQ(b.genislik, c->ayar->genislik);
  EXPECT_EQ(b.yukseklik, c->ayar->yukseklik);
  EXPECT_EQ(b.hz, c->ayar->hz);
  EXPECT_EQ(b.kip, c->ayar->kip);
  EXPECT_EQ(b.tur, mesaj::Platform::Android) << "the kind from the known-device record";
  EXPECT_LE(b.baslangic, simdi);
  EXPECT_GT(b.baslangic + 10'000, simdi);
  EXPECT_FALSE(b.pil);

  // Connected: the pending approval is gone, the mode off, the device known.
  ASSERT_TRUE(bekle_ki([&] {
    auto s = kabuk_->son();
    return s && !s->baglilar.empty();
  }));
  d = h_->durum(false);
  EXPECT_FALSE(d->onay);
  EXPECT_FALSE(d->eslesme) << "each pairing needs the mode again";
  EXPECT_FALSE(d->son_ret);
  ASSERT_EQ(d->cihazlar.size(), 1u);
  EXPECT_EQ(d->cihazlar[0].acik, b.acik);
  ASSERT_TRUE(d->bagli);
  EXPECT_EQ(d->bagli->acik, b.acik);

  // The event trace went to standard error, every line behind the time.
  std::lock_guard k(gunluk_kilidi_);
  bool baglandi = false;
  for (const auto& satir : gunluk_) {
    ASSERT_GE(satir.size(), 14u);
    EXPECT_EQ(satir[2], ':');
    EXPECT_EQ(satir[8], '.');
    EXPECT_EQ(satir[12], ' ');
    EXPECT_EQ(satir.back(), '\n');
    EXPECT_EQ(satir.find("Olcum"), std::string::npos);
    if (satir.find("Baglandi") != std::string::npos) baglandi = true;
  }
  EXPECT_TRUE(baglandi);
}

TEST_F(DenetciTesti, EklemeKipiKapaliykenIstekHemenReddedilir) {
  baslat();
  calisiyor();
  auto t = yeni_tablet();
  ASSERT_TRUE(t);
  auto c = el_sikis(*t).get();
  ASSERT_TRUE(c) << c.hata();
  EXPECT_FALSE(c->kabul);
  EXPECT_EQ(kabuk_->cihaz_ekle_sayisi(), 0);
  EXPECT_FALSE(onay_bekliyor());
}

TEST_F(DenetciTesti, RetVeZamanAsimiSonRetiYazar) {
  struct Durum {
    const char* ad;
    bool zaman_asimi;
  };
  const Durum durumlar[] = {{"ret", false}, {"zaman aşımı", true}};
  baslat([](host::BaslatAyari& a) { a.sureler.onay = 300ms; });
  calisiyor();
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    h_->eslesme_ayarla(true);
    auto t = yeni_tablet();
    ASSERT_TRUE(t);
    auto cevap = el_sikis(*t);
    if (!d.zaman_asimi) {
      ASSERT_TRUE(bekle_ki([&] { return onay_bekliyor(); }));
      h_->onay_yanit(false);
    }
    auto c = cevap.get();
    ASSERT_TRUE(c) << c.hata();
    EXPECT_FALSE(c->kabul);
    // The tablet has its answer before the controller has handled the end
    // of the attempt: wait for that. A request the approval task took late
    // would stay pending for good and fail this wait.
    EXPECT_TRUE(bekle_ki([&] { return h_->durum(false).son_ret && !onay_bekliyor(); }))
        << "the end of the attempt clears the pending approval";
    EXPECT_EQ(h_->durum(false).son_ret, "onaylanmadı");
    ASSERT_TRUE(bekle_ki([&] {
      auto s = kabuk_->son();
      return s && s->son_ret && !s->onay;
    }));
    EXPECT_TRUE(bagli().empty());
    // Switching the mode again clears the reason.
    h_->eslesme_ayarla(false);
    EXPECT_FALSE(h_->durum(false).son_ret);
  }
}

// After `durdur` the run task and the event and approval tasks end and let
// go of the controller: only the test and its shell hold it. Their queues'
// sending ends live in the engine, which the controller holds, so without
// the stop they would wait for ever.
TEST_F(DenetciTesti, DurdurulunceGorevlerBiter) {
  baslat();
  calisiyor();
  EXPECT_GT(h_.use_count(), 2) << "the tasks hold the controller while it runs";
  h_->durdur();
  EXPECT_TRUE(bekle_ki([&] { return h_.use_count() == 2; })) << h_.use_count();
  EXPECT_NE(motor(), nullptr) << "the engine stays the controller's";
  // The update's work stops with it: a check on the blocking pool after the
  // stop asks no updater.
  auto sahte = std::make_shared<test::SahteGuncelleyici>();
  auto d =
      h_->guncelleme.denetle(test::edin(sahte), [] { return std::chrono::system_clock::now(); });
  ASSERT_FALSE(d);
  EXPECT_EQ(d.hata(), guncelleme::DURDURULDU);
  EXPECT_EQ(sahte->denetleme, 0);
}

// A child the program starts (a web process, a handler `xdg-open` starts)
// inherits none of its descriptors: not the QUIC server, not discovery, not
// a session's connection, not the run time's. Otherwise a long-lived child
// would keep UDP 7180 bound after the program quits.
TEST_F(DenetciTesti, CocukSureclerTanimlayicilariMirasAlmaz) {
  baslat();
  calisiyor();
  ASSERT_TRUE(bekle_ki([&] { return kesif_sor(kesif_).has_value(); }));
  auto t = eslestir();
  ASSERT_TRUE(t);
  const auto benimkiler = kendi_fdlerim();
  // The server, discovery, the tablet's connection, the run time: sockets
  // and anonymous descriptors are open here.
  std::size_t soket = 0;
  for (const auto& [fd, hedef] : benimkiler) soket += hedef.starts_with("socket:") ? 1 : 0;
  EXPECT_GE(soket, 3u);

  // Spawned the way the program runs a command.
  const auto cikti = platform::komut_ciktisi({"ls", "-l", "/proc/self/fd/"}, 20s, 1 << 20);
  ASSERT_TRUE(cikti);
  const auto cocugun = fd_satirlari(*cikti);
  ASSERT_TRUE(cocugun.count(1)) << *cikti;
  for (const auto& [fd, hedef] : cocugun) {
    if (fd <= 2) continue;                                                // its standard streams
    if (hedef.starts_with("/proc/") && hedef.ends_with("/fd")) continue;  // ls's own listing
    const auto ilk = ilk_fdler.find(fd);
    if (ilk != ilk_fdler.end() && ilk->second == hedef) continue;  // given to this test
    ADD_FAILURE() << "the child holds descriptor " << fd << " -> " << hedef;
  }
  ASSERT_TRUE(calistir(t->bitir()));
}

// A folder where the known-device list belongs is kept aside like an
// unreadable list before the first write. Where that cannot be done (every
// name for a kept copy is taken) the pairing fails, a line on standard
// error says why, and the device is not shown as known: the store keeps
// only what is on disk.
TEST_F(DenetciTesti, TaninanlarYerindekiKlasorKenaraAlinirAlinamazsaEslesmeTutulmaz) {
  const fs::path yol = veri() / "taninanlar.json";
  test::yaz(yol / "kullanicinin.txt", "k");
  for (int i = 0; i < 1000; ++i) {
    test::yaz(veri() / ("taninanlar.json.bozuk" + (i ? "." + std::to_string(i) : "")), "dolu");
  }
  h_->taninanlar->ile(
      [&](zunta::eslesme::Taninanlar& t) { t = zunta::eslesme::Taninanlar::yukle(yol); });
  baslat();
  calisiyor();
  h_->eslesme_ayarla(true);
  auto t1 = yeni_tablet();
  ASSERT_TRUE(t1);
  testing::internal::CaptureStderr();
  auto c1 = el_sikis(*t1);
  ASSERT_TRUE(bekle_ki([&] { return onay_bekliyor(); }));
  h_->onay_yanit(true);
  auto r1 = c1.get();
  const std::string gunluk = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r1 && r1->kabul);
  EXPECT_NE(gunluk.find("okunamayan cihaz listesi kenara alınamadı"), std::string::npos) << gunluk;
  EXPECT_TRUE(h_->taninanlar->ile([](auto& t) { return t.liste.empty(); }));
  EXPECT_TRUE(h_->durum(false).cihazlar.empty());
  EXPECT_EQ(test::oku(yol / "kullanicinin.txt"), "k");

  // With a free name the folder goes aside whole and the device is stored.
  fs::remove(veri() / "taninanlar.json.bozuk");
  auto t2 = eslestir();
  ASSERT_TRUE(t2);
  EXPECT_EQ(test::oku(veri() / "taninanlar.json.bozuk/kullanicinin.txt"), "k");
  EXPECT_NE(test::oku(yol).find(zunta::eslesme::anahtar_metni(t2->kimlik().acik())),
            std::string::npos);
  EXPECT_EQ(h_->durum(false).cihazlar.size(), 1u);
  ASSERT_TRUE(calistir(t2->bitir()));
}

TEST_F(DenetciTesti, EklemeKipiKapanincaBekleyenReddedilir) {
  baslat();
  calisiyor();
  h_->eslesme_ayarla(true);
  auto t1 = yeni_tablet();
  ASSERT_TRUE(t1);
  auto c1 = el_sikis(*t1);
  ASSERT_TRUE(bekle_ki([&] { return kabuk_->cihaz_ekle_sayisi() == 1; }));
  h_->eslesme_ayarla(false);
  auto r1 = c1.get();
  ASSERT_TRUE(r1) << r1.hata();
  EXPECT_FALSE(r1->kabul);
  EXPECT_FALSE(onay_bekliyor()) << "switching the mode off refuses the pending request";
}

// ---- Sessions through the controller ------------------------------------------------

TEST_F(DenetciTesti, KopmaKullanimiYazar) {
  baslat();
  calisiyor();
  auto t = eslestir();
  ASSERT_TRUE(t);
  const std::string acik = zunta::eslesme::anahtar_metni(t->kimlik().acik());
  ASSERT_TRUE(calistir(t->bitir()));
  ASSERT_TRUE(bekle_ki([&] { return bagli().empty(); }));
  ASSERT_TRUE(bekle_ki([&] { return fs::exists(veri() / "kullanim.json"); }));
  const std::string icerik = test::oku(veri() / "kullanim.json");
  EXPECT_NE(icerik.find(acik), std::string::npos) << icerik;
  EXPECT_FALSE(h_->durum(false).son_ret) << "a connected device's end is no failed pairing";
  ASSERT_EQ(h_->durum(false).cihazlar.size(), 1u);
  EXPECT_TRUE(h_->durum(false).cihazlar[0].son_baglanti);
}

TEST_F(DenetciTesti, BaglantiyiKesVeUnut) {
  baslat();
  calisiyor();
  auto t = eslestir();
  ASSERT_TRUE(t);
  const std::string acik = zunta::eslesme::anahtar_metni(t->kimlik().acik());
  std::string buyuk = acik;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A key in capitals or of another device matches nothing.
  h_->baglantiyi_kes(std::string_view(buyuk));
  h_->baglantiyi_kes(std::string_view(std::string(64, 'a')));
  EXPECT_FALSE(t->baglanti().kapanma_nedeni());

  h_->baglantiyi_kes(std::string_view(acik));
  auto neden = calistir(t->baglanti().kapanis());
  EXPECT_TRUE(neden.karsidan);
  EXPECT_EQ(neden.neden, "Mac'te bağlantı kesildi");
  ASSERT_TRUE(bekle_ki([&] { return bagli().empty(); }));

  // Known now: it connects again without pairing; forgetting it closes the
  // connection and removes it although its session is still ending.
  auto t2 = yeni_tablet(t->paylasilan_kimlik());
  ASSERT_TRUE(t2);
  auto c2 = el_sikis(*t2).get();
  ASSERT_TRUE(c2 && c2->kabul);
  ASSERT_TRUE(bekle_ki([&] { return bagli().size() == 1; }));
  ASSERT_TRUE(h_->unut(acik));
  EXPECT_TRUE(h_->durum(false).cihazlar.empty());
  auto neden2 = calistir(t2->baglanti().kapanis());
  EXPECT_EQ(neden2.neden, "Mac'te bağlantı kesildi");
  ASSERT_TRUE(bekle_ki([&] { return bagli().empty(); }));
  EXPECT_EQ(test::oku(veri() / "taninanlar.json").find(acik), std::string::npos);

  auto u = h_->unut("zz");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.hata(), "geçersiz cihaz anahtarı");
}

TEST_F(DenetciTesti, TumBaglantilariKes) {
  baslat();
  calisiyor();
  auto t = eslestir();
  ASSERT_TRUE(t);
  h_->baglantiyi_kes(std::nullopt);
  auto neden = calistir(t->baglanti().kapanis());
  EXPECT_EQ(neden.neden, "Mac'te bağlantı kesildi");
  ASSERT_TRUE(bekle_ki([&] { return bagli().empty(); }));
}

TEST_F(DenetciTesti, ProfilAyarVeAgAdi) {
  baslat();
  calisiyor();
  auto t = eslestir();
  ASSERT_TRUE(t);
  const std::string acik = zunta::eslesme::anahtar_metni(t->kimlik().acik());

  auto p = h_->profil(acik, true);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.hata(), "bilgisayar bir ağa bağlı değil");
  auto n = h_->ag_adi("Ev");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.hata(), "bilgisayar bir ağa bağlı değil");
  EXPECT_FALSE(fs::exists(veri() / "uygulama.json")) << "nothing written";

  zunta::eslesme::CihazAyari ayar;
  ayar.pano = false;
  ayar.serit = false;
  ASSERT_TRUE(h_->ayar_yaz(acik, ayar));
  EXPECT_EQ(h_->durum(false).cihazlar.at(0).ayar, ayar);
  EXPECT_FALSE(h_->pano_isteyen_var());

  ag_ayarla("10.0.0");
  ASSERT_TRUE(bekle_ki([&] { return h_->durum(false).ag.has_value(); }));
  ASSERT_TRUE(h_->profil(acik, true));
  auto d = h_->durum(false);
  EXPECT_TRUE(d.cihazlar.at(0).profil);
  // The network's copy starts as a copy and then goes its own way.
  zunta::eslesme::CihazAyari agda = ayar;
  agda.pano = true;
  ASSERT_TRUE(h_->ayar_yaz(acik, agda));
  EXPECT_TRUE(h_->pano_isteyen_var());
  ag_ayarla("10.0.1");
  ASSERT_TRUE(bekle_ki([&] { return !h_->pano_isteyen_var(); }))
      << "another network: the base settings";

  ag_ayarla("10.0.0");
  ASSERT_TRUE(bekle_ki([&] { return h_->pano_isteyen_var(); }));
  ASSERT_TRUE(h_->ag_adi("  Ev ağı  "));
  d = h_->durum(false);
  ASSERT_TRUE(d.ag);
  EXPECT_EQ(d.ag->anahtar, "10.0.0");
  EXPECT_EQ(d.ag->ad, "Ev ağı");
  ASSERT_TRUE(h_->ag_adi(" \t "));
  EXPECT_EQ(h_->durum(false).ag->ad, "");
  EXPECT_TRUE(h_->uygulama().ag_adlari.empty());

  for (const char* kotu : {"", "zz", "0x"}) {
    EXPECT_EQ(h_->profil(kotu, false).hata(), "geçersiz cihaz anahtarı");
    EXPECT_EQ(h_->ayar_yaz(kotu, ayar).hata(), "geçersiz cihaz anahtarı");
  }
  EXPECT_EQ(h_->ayar_yaz(std::string(64, 'b'), ayar).hata(), "cihaz tanınmıyor");
}

TEST_F(DenetciTesti, UygulamaYazAdiSuzerSiniriMotoraVerir) {
  baslat();
  calisiyor();
  auto a = h_->uygulama();
  a.ad = "  Ofis;Mac \n";
  a.en_cok_tablet = 7;
  ASSERT_TRUE(h_->uygulama_yaz(a));
  EXPECT_EQ(h_->uygulama().ad, "OfisMac");
  EXPECT_EQ(h_->uygulama().en_cok_tablet, 4u);
  EXPECT_EQ(h_->en_cok_tablet->load(), 4u);
  EXPECT_EQ(motor()->ayar().en_cok_tablet->load(), 4u) << "the engine reads the same counter";
  EXPECT_EQ(motor()->ad(), "OfisMac") << "the engine was renamed";
  auto dosya = host::uygulama_oku(test::oku(veri() / "uygulama.json"));
  ASSERT_TRUE(dosya);
  EXPECT_EQ(*dosya, h_->uygulama());

  a.en_cok_tablet = 0;
  a.ad = "";
  ASSERT_TRUE(h_->uygulama_yaz(a));
  EXPECT_EQ(h_->en_cok_tablet->load(), 1u);
  EXPECT_EQ(motor()->ad(), "Deneme Mac") << "an empty name is the computer's";
}

TEST_F(DenetciTesti, KesifAdDegisinceYenidenBaslar) {
  baslat();
  calisiyor();
  const auto port = h_->sunucu_adresi()->port();
  auto cevap_bekle = [&](const std::string& beklenen) {
    return bekle_ki([&] { return kesif_sor(kesif_, 50ms) == beklenen; });
  };
  const std::string ilk = "MRLD!" + std::to_string(port) + ";Deneme Mac;mac";
  ASSERT_TRUE(cevap_bekle(ilk)) << "the answer announces the server's port and the name";

  auto a = h_->uygulama();
  a.ad = "Yeni;Ad";
  ASSERT_TRUE(h_->uygulama_yaz(a));
  const std::string yeni = "MRLD!" + std::to_string(port) + ";YeniAd;mac";
  ASSERT_TRUE(cevap_bekle(yeni));
  // The old responder is gone: every answer now has the new name.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kesif_sor(kesif_), yeni);

  // Invisible: no answer; visible again: answers.
  a = h_->uygulama();
  a.ag_gorunur = false;
  ASSERT_TRUE(h_->uygulama_yaz(a));
  ASSERT_TRUE(bekle_ki([&] { return !kesif_sor(kesif_, 50ms); }));
  EXPECT_FALSE(h_->kesif.ile([](std::optional<host::KesifGorevi>& g) { return g.has_value(); }));
  a.ag_gorunur = true;
  ASSERT_TRUE(h_->uygulama_yaz(a));
  ASSERT_TRUE(cevap_bekle(yeni));

  // Several renames in a row still end with one responder under the last
  // name.
  for (int i = 0; i < 5; ++i) {
    a.ad = "Ad " + std::to_string(i);
    ASSERT_TRUE(h_->uygulama_yaz(a));
  }
  ASSERT_TRUE(cevap_bekle("MRLD!" + std::to_string(port) + ";Ad 4;mac"));
  // Each responder bound the port only after the one before it let it go.
  std::lock_guard k(gunluk_kilidi_);
  for (const auto& satir : gunluk_) {
    EXPECT_EQ(satir.find("keşif yanıtlanamıyor"), std::string::npos) << satir;
  }
}

TEST_F(DenetciTesti, GorunmezkenKesifBaslamaz) {
  {
    auto a = h_->uygulama();
    a.ag_gorunur = false;
    ASSERT_TRUE(h_->uygulama_yaz(a)) << "before the start: nothing to start yet";
  }
  baslat();
  calisiyor();
  EXPECT_FALSE(kesif_sor(kesif_, 100ms));
  auto a = h_->uygulama();
  a.ag_gorunur = true;
  ASSERT_TRUE(h_->uygulama_yaz(a));
  ASSERT_TRUE(bekle_ki([&] { return kesif_sor(kesif_, 50ms).has_value(); }));
}

TEST_F(DenetciTesti, DosyaGonderVeAl) {
  baslat();
  calisiyor();
  const std::string baskasi(64, 'c');
  auto e = h_->dosya_gonder(baskasi, {ev_ / "yok.txt"});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.hata(), "cihaz bağlı değil");
  EXPECT_FALSE(h_->durum(false).dosya) << "the summary stays as it was";
  EXPECT_EQ(h_->dosya_gonder("zz", {ev_ / "yok.txt"}).hata(), "geçersiz cihaz anahtarı");

  auto t = eslestir();
  ASSERT_TRUE(t);
  const std::string acik = zunta::eslesme::anahtar_metni(t->kimlik().acik());
  std::string buyuk = acik;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(h_->dosya_gonder(buyuk, {ev_ / "yok.txt"}).hata(), "cihaz bağlı değil");

  // To the tablet.
  const fs::path gonderilen = ev_ / "rapor (1).txt";
  test::yaz(gonderilen, "merhaba tablet");
  auto alinan =
      std::async(std::launch::async, [&] { return calistir(t->dosya_al(ev_ / "tablet")); });
  ASSERT_TRUE(h_->dosya_gonder(acik, {gonderilen}));
  auto yol = alinan.get();
  ASSERT_TRUE(yol) << yol.hata();
  EXPECT_EQ(test::oku(*yol), "merhaba tablet");
  ASSERT_TRUE(bekle_ki([&] {
    auto d = h_->durum(false).dosya;
    return d && d->bitti;
  }));
  auto d = *h_->durum(false).dosya;
  EXPECT_EQ(d.ad, "rapor (1).txt");
  EXPECT_EQ(d.yol, "");
  EXPECT_FALSE(d.gelen);
  EXPECT_EQ(d.cihaz, "Test Tableti");
  EXPECT_EQ(d.binde, 1000u);
  EXPECT_FALSE(d.hata);

  // From the tablet: into the download folder under HOME.
  const fs::path gelen = ev_ / "tablet" / "not defteri.txt";
  test::yaz(gelen, "merhaba Mac");
  ASSERT_TRUE(calistir(t->dosya_gonder(gelen)));
  ASSERT_TRUE(bekle_ki([&] {
    auto g = h_->durum(false).dosya;
    return g && g->gelen;
  }));
  d = *h_->durum(false).dosya;
  EXPECT_EQ(d.ad, "not defteri.txt");
  EXPECT_EQ(fs::path(d.yol), ev_ / "Downloads" / "not defteri.txt");
  EXPECT_EQ(test::oku(d.yol), "merhaba Mac");
  EXPECT_EQ(d.cihaz, "Test Tableti");
  EXPECT_TRUE(d.bitti);
  EXPECT_EQ(d.binde, 1000u);
}

// ---- Network watcher ----------------------------------------------------------------

TEST_F(DenetciTesti, AgIzleyicisiYalnizDegisinceBildirir) {
  ag_ayarla("10.0.0");
  baslat();
  calisiyor();
  ASSERT_TRUE(bekle_ki([&] { return kabuk_->itme() == 1; })) << "the first check finds a network";
  auto yer = [&] { return h_->taninanlar->ile([](auto& t) { return t.yer; }); };
  EXPECT_EQ(yer(), "10.0.0");
  auto sorular = [&](int ek) {
    const int hedef = ag_sorusu() + ek;
    return bekle_ki([&] { return ag_sorusu() >= hedef; });
  };
  ASSERT_TRUE(sorular(5));
  EXPECT_EQ(kabuk_->itme(), 1) << "no change, no push";

  ag_ayarla("10.0.1");
  ASSERT_TRUE(bekle_ki([&] { return kabuk_->itme() == 2; }));
  EXPECT_EQ(kabuk_->son()->ag->anahtar, "10.0.1");
  ag_ayarla(std::nullopt);
  ASSERT_TRUE(bekle_ki([&] { return kabuk_->itme() == 3; }));
  EXPECT_FALSE(kabuk_->son()->ag);
  ASSERT_TRUE(sorular(5));
  EXPECT_EQ(kabuk_->itme(), 3);
  // The store's file is not written for a network change.
  EXPECT_FALSE(fs::exists(veri() / "taninanlar.json"));
}

TEST_F(DenetciTesti, PanoIzleyicisiDenetciyeBaglanir) {
  std::promise<void> basladi;
  std::atomic<bool> isteyen{true};
  std::function<void(mesaj::Pano)> gonderici;
  std::mutex m;
  baslat([&](host::BaslatAyari& a) {
    a.pano_izle = [&](std::function<bool()> isteyen_var, std::function<void(mesaj::Pano)> gonder,
                      std::stop_token dur) {
      isteyen.store(isteyen_var());
      {
        std::lock_guard k(m);
        gonderici = gonder;
      }
      basladi.set_value();
      std::mutex bm;
      std::condition_variable_any cv;
      std::unique_lock k(bm);
      cv.wait(k, dur, [] { return false; });
    };
  });
  ASSERT_EQ(basladi.get_future().wait_for(ZAMAN), std::future_status::ready);
  EXPECT_FALSE(isteyen.load()) << "nobody connected";
  calisiyor();
  auto t = eslestir();
  ASSERT_TRUE(t);
  EXPECT_TRUE(h_->pano_isteyen_var());
  // The watcher's content reaches the tablet through the engine.
  {
    std::lock_guard k(m);
    gonderici(mesaj::Pano{mesaj::pano::Metin{"panodan"}});
  }
  for (int i = 0; i < 100; ++i) {
    auto k = calistir(t->oku());
    ASSERT_TRUE(k) << k.hata();
    if (auto* p = std::get_if<mesaj::Pano>(&*k)) {
      EXPECT_EQ(std::get<mesaj::pano::Metin>(*p).metin, "panodan");
      return;
    }
  }
  ADD_FAILURE() << "the clipboard never arrived";
}

}  // namespace
