// The watch and the per-iPad task end to end: a fake daemon on a temporary
// Unix socket, the real engine accepting on the cable endpoints the watch
// builds, and the test tablet on the device's side of each byte stream (its
// own cable tunnel, as the client).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <set>
#include <thread>

#include "sahte_arka.hpp"
#include "sahte_daemon.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-usb/usbmux.hpp"
#include "zunta/havuz.hpp"
#include "zunta/kablo.hpp"
#include "zunta/oturum.hpp"

// Allocations of one chosen size fail (none while it is 0): a daemon that
// sends a body of that size makes the job reading it meet `bad_alloc`.
namespace {
std::atomic<std::size_t> patlayan_boy{0};
void* ayir(std::size_t n) {
  if (n != 0 && n == patlayan_boy.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t n) {
  return ayir(n);
}
void* operator new[](std::size_t n) {
  return ayir(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zunta_usb::usbmux {
namespace {

using namespace std::chrono_literals;
using sahte::mesaj;
using tablet::TestTableti;
namespace oturum = zunta::oturum;
namespace kablo = zunta::kablo;
namespace zmesaj = zunta::mesaj;

using tablet::fikstur::ALPN;
using tablet::fikstur::bekle_ki;
using tablet::fikstur::ZAMAN;

const std::string YOK = "kablo: iPad kanalı (usbmuxd) yok: ";

zmesaj::KodluKare kare(std::uint8_t dolgu, bool anahtar = false) {
  return {zmesaj::Baytlar(1000 + dolgu, dolgu), 1000u + dolgu, anahtar, 0};
}

// Threads of this process whose name starts with `onek` (all with "").
std::size_t is_parcacigi_sayisi(const std::string& onek = "") {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& g : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(g.path() / "comm");
    std::string ad;
    std::getline(f, ad);
    n += ad.starts_with(onek);
  }
  return n;
}

// Open descriptors of this process.
std::size_t tanimlayici_sayisi() {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Whether every thread of the shared blocking pool takes a job now: each
// job waits (at most `sure`) until all of them run.
bool paylasilan_havuz_bos(std::chrono::milliseconds sure = tablet::fikstur::ZAMAN) {
  struct Durum {
    std::mutex kilit;
    std::condition_variable cv;
    std::size_t gelen = 0, n = 0;
  };
  auto d = std::make_shared<Durum>();
  d->n = std::max(4u, std::thread::hardware_concurrency());
  auto sonuc = std::make_shared<std::promise<bool>>();
  auto f = sonuc->get_future();
  auto biten = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < d->n; ++i) {
    asio::post(zunta::bloklu_havuz(), [d, sure, sonuc, biten] {
      std::unique_lock k(d->kilit);
      ++d->gelen;
      d->cv.notify_all();
      const bool hepsi = d->cv.wait_for(k, sure, [&] { return d->gelen == d->n; });
      k.unlock();
      if (biten->fetch_add(1) == 0) sonuc->set_value(hepsi);
    });
  }
  // A pool whose threads are all held runs none of the jobs in time.
  if (f.wait_for(sure + sure) != std::future_status::ready) return false;
  return f.get();
}

class IzlemeTesti : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    host_kur("usbmux", std::make_unique<zunta::test::SahteArka>(arka_),
             [](oturum::HostAyari& ayar) {
               ayar.sureler.kontrol_akisi = 2s;
               ayar.sureler.el_sikisma = 2s;
               ayar.sureler.onay = 5s;
               ayar.sureler.ret_kapanis = 200ms;
             });
  }

  void TearDown() override {
    patlayan_boy.store(0);
    // The watch stops (every daemon socket is shut down), the daemon goes,
    // then the devices' ends of the byte streams, so every tunnel breaks
    // and its thread ends.
    durdurucu_->durdur();
    daemon_.durdur();
    for (auto& uc : cihaz_uclari_) uc.kapat(0, "");
    for (int fd : cihaz_fdleri_) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    if (izleniyor_) {
      EXPECT_TRUE(bekle_ki([&] {
        return sayi("kablo: iPad (", " koptu") == sayi("kablo: iPad (", " bağlandı");
      })) << ::testing::PrintToString(satirlar());
    }
    bekle_ki([&] { return host_->aktif() == 0; });
    MotorTesti::TearDown();
  }

  // Starts the watch on the fake daemon (or on `yol`), with short waits.
  void izle_baslat(std::optional<std::string> yol = {}, std::chrono::milliseconds ara = 30ms,
                   std::chrono::milliseconds yanit = 5s) {
    IzlemeAyari ayar;
    ayar.yol = yol.value_or(daemon_.yol());
    ayar.bekleme = 30ms;
    ayar.ara = ara;
    ayar.yoklama = 10ms;
    ayar.yanit = yanit;
    // The program's own time for a cable's close to go out: a busy machine
    // (sanitizers, other tests) may need it before the stream is cut.
    ayar.kapanis = IzlemeAyari{}.kapanis;
    ayar.durdurucu = durdurucu_;
    ayar.satir = [this](const std::string& s) {
      std::lock_guard k(satir_kilidi_);
      satirlar_.push_back(s);
    };
    asio::co_spawn(io_, izle(host_, ALPN, ayar),
                   [bitti = izle_bitti_](std::exception_ptr) { bitti->store(true); });
    izleniyor_ = true;
  }

  // A known tablet over UDP is served as usual: it is accepted, receives a
  // frame and leaves, and the engine's place is free again.
  void udp_tableti_hizmet_alir() {
    tablet::TabletAyari ayar;
    tanit(ayar);
    auto t = tablet_bagla(istemci_, sunucu_.yerel_adres(), std::move(ayar));
    ASSERT_TRUE(t);
    auto c = calistir(t->el_sikis());
    ASSERT_TRUE(c) << c.hata();
    ASSERT_TRUE(c->kabul) << c->hata.value_or("");
    arka_->kare_ekle(kare(7, true));
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    EXPECT_EQ(k->veri, zmesaj::Baytlar(1007, 7));
    ASSERT_TRUE(calistir(t->bitir()));
    t.reset();
    EXPECT_TRUE(bekle_ki([&] { return host_->aktif() == 0; }));
  }

  std::vector<std::string> satirlar() {
    std::lock_guard k(satir_kilidi_);
    return satirlar_;
  }
  // Lines that begin with `bas` and end with `son`.
  std::size_t sayi(const std::string& bas, const std::string& son = "") {
    std::size_t n = 0;
    for (const auto& s : satirlar()) {
      n += s.starts_with(bas) && s.ends_with(son);
    }
    return n;
  }

  void dinleniyor() {
    ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.dinleyici_sayisi() == 1; }));
  }

  // The next byte stream the daemon hands over; the test closes it at the end.
  int cihaz_akisi() {
    const int fd = daemon_.devralinan();
    EXPECT_GE(fd, 0) << "no Connect was answered";
    if (fd >= 0) cihaz_fdleri_.push_back(::dup(fd));
    return fd;
  }

  // The device's side of a byte stream: its own tunnel, as the client.
  quic::Uc cihaz_kablosu(int fd) {
    auto uc = kablo_ucu(fd, false);
    if (uc.gecerli()) cihaz_uclari_.push_back(uc);
    return uc;
  }

  // A tablet through the cable on `fd`; with `taninsin` the host is told to
  // know it first.
  std::unique_ptr<TestTableti> tablet(int fd, bool taninsin,
                                      std::shared_ptr<const zunta::kimlik::Kimlik> kimlik = {}) {
    auto uc = cihaz_kablosu(fd);
    if (!uc.gecerli()) return nullptr;
    tablet::TabletAyari ayar;
    ayar.kimlik = kimlik ? kimlik : zunta::kimlik::Kimlik::yeni();
    if (taninsin) this->tanit(ayar);
    return tablet_bagla(uc, kablo::host_adresi, std::move(ayar));
  }

  std::vector<sahte::Istek> connectler() {
    std::vector<sahte::Istek> v;
    for (auto& i : daemon_.istekler()) {
      if (i.tur == "Connect") v.push_back(i);
    }
    return v;
  }

  std::shared_ptr<zunta::test::SahteArkaDurumu> arka_ =
      std::make_shared<zunta::test::SahteArkaDurumu>();
  std::shared_ptr<Durdurucu> durdurucu_ = std::make_shared<Durdurucu>();
  std::shared_ptr<std::atomic<bool>> izle_bitti_ = std::make_shared<std::atomic<bool>>(false);
  sahte::Daemon daemon_;
  std::vector<quic::Uc> cihaz_uclari_;
  std::vector<int> cihaz_fdleri_;
  bool izleniyor_ = false;
  std::mutex satir_kilidi_;
  std::vector<std::string> satirlar_;
};

// ---- An iPad's life ------------------------------------------------------------

TEST_F(IzlemeTesti, AttachedIpadPairsReceivesFramesAndDetachEndsTheCable) {
  izle_baslat();
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  const int fd = cihaz_akisi();
  ASSERT_GE(fd, 0);
  auto istekler = connectler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_THAT(istekler[0].anahtarlar,
              ::testing::ElementsAre("MessageType", "ClientVersionString", "ProgName",
                                     "kLibUSBMuxVersion", "DeviceID", "PortNumber"));
  EXPECT_EQ(istekler[0].sayilar.at("DeviceID"), 5u);
  EXPECT_EQ(istekler[0].sayilar.at("PortNumber"), 3612u);
  EXPECT_TRUE(daemon_.sorunlar().empty()) << ::testing::PrintToString(daemon_.sorunlar());

  // A new tablet pairs through the cable with the user's approval.
  eslesme_->store(true);
  auto t = tablet(fd, false);
  ASSERT_TRUE(t);
  std::promise<std::string> kod;
  auto cevap_f = std::async(std::launch::async, [&] {
    return calistir(t->el_sikis([&](const zmesaj::EslesmeKodu& k) { kod.set_value(k.kod); }));
  });
  auto istek = onaylar_->al_bloklu(ZAMAN);
  ASSERT_TRUE(istek);
  EXPECT_EQ(istek->kod, kod.get_future().get());
  EXPECT_EQ(istek->adres, kablo::cihaz_adresi.address());
  istek->yanit.gonder(true);
  auto c = cevap_f.get();
  ASSERT_TRUE(c) << c.hata();
  ASSERT_TRUE(c->kabul) << c->hata.value_or("");
  EXPECT_TRUE(taninanlar_->ile([&](auto& tn) { return tn.tanidik_mi(t->kimlik().acik()); }));
  EXPECT_EQ(sayi("kablo: iPad (5) bağlandı"), 1u);

  for (std::uint8_t i = 1; i <= 3; ++i) arka_->kare_ekle(kare(i, i == 1));
  std::set<std::uint32_t> siralar;
  for (int i = 0; i < 3; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    EXPECT_EQ(k->veri, zmesaj::Baytlar(1000 + k->baslik.sira, k->baslik.sira));
    siralar.insert(k->baslik.sira);
  }
  EXPECT_EQ(siralar, (std::set<std::uint32_t>{1, 2, 3}));

  // The iPad is detached: its endpoint closes with "kablo bitti".
  daemon_.bildir(mesaj(sahte::cikarildi(5)));
  auto neden = calistir(t->baglanti().kapanis());
  EXPECT_EQ(neden.tur, quic::KapanmaNedeni::Tur::uygulama);
  EXPECT_TRUE(neden.karsidan);
  EXPECT_EQ(neden.kod, 0u);
  EXPECT_EQ(neden.neden, "kablo bitti");
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) koptu") == 1; }));
  EXPECT_THAT(satirlar(),
              ::testing::ElementsAre("kablo: iPad (5) bağlandı", "kablo: iPad (5) koptu"));
  // Detached means no further connection to it.
  std::this_thread::sleep_for(10 * 30ms);
  EXPECT_EQ(daemon_.istek_sayisi("Connect"), 1u);
}

TEST_F(IzlemeTesti, OnlyNewUsbIpadsWithValidNumbersStartATask) {
  izle_baslat();
  dinleniyor();
  using sahte::metin;
  using sahte::sozluk;
  auto takildi_numarasiyla = [](const std::string& no) {
    return sozluk(metin("MessageType", "Attached") + sahte::sayi("DeviceID", no) +
                  "<key>Properties</key><dict>" + metin("ConnectionType", "USB") + "</dict>");
  };
  const std::string bildirimler[] = {
      sahte::takildi(7, "Network"),
      sahte::takildi(5),
      sahte::takildi(5),  // already running
      takildi_numarasiyla("-1"),
      takildi_numarasiyla("18446744073709551621"),
      takildi_numarasiyla("abc"),
      sozluk(metin("MessageType", "Attached") + sahte::sayi("DeviceID", "8")),
      sozluk(metin("MessageType", "Attached") + sahte::sayi("DeviceID", "10") +
             "<key>Properties</key><dict></dict>"),
      sozluk(metin("MessageType", "Attached") + sahte::sayi("DeviceID", "11") +
             metin("Properties", "USB")),
      sozluk(metin("MessageType", "Paired") + sahte::sayi("DeviceID", "12")),
      sahte::cikarildi(77),  // not known
      sozluk(sahte::sayi("DeviceID", "13")),
      sahte::ikili(sahte::takildi(9)),
  };
  for (const auto& b : bildirimler) daemon_.bildir(mesaj(b));
  for (int i = 0; i < 2; ++i) {
    const int fd = cihaz_akisi();
    ASSERT_GE(fd, 0);
    ::close(fd);  // the test keeps a duplicate
  }
  // The cables stay up, so a task that was started twice would show by now.
  std::this_thread::sleep_for(10 * 30ms);
  std::multiset<std::uint64_t> numaralar;
  for (const auto& i : connectler()) numaralar.insert(i.sayilar.at("DeviceID"));
  EXPECT_EQ(numaralar, (std::multiset<std::uint64_t>{5, 9}));
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (", " bağlandı") == 2; }));
  EXPECT_EQ(sayi(YOK), 0u);
}

TEST_F(IzlemeTesti, ABrokenStreamIsConnectedAgainWhileTheIpadStays) {
  izle_baslat();
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  const int fd = cihaz_akisi();
  ASSERT_GE(fd, 0);
  auto kimlik = zunta::kimlik::Kimlik::yeni();
  auto t = tablet(fd, true, kimlik);
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);

  // The device's end of the stream goes: the tunnel breaks and is closed.
  ::shutdown(fd, SHUT_RDWR);
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) koptu") == 1; }));
  // After the pause a new stream; the same tablet comes back on it.
  const int fd2 = cihaz_akisi();
  ASSERT_GE(fd2, 0);
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) bağlandı") == 2; }));
  // The old session frees the engine's one place when it has wound down.
  ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; }));
  auto t2 = tablet(fd2, false, kimlik);
  ASSERT_TRUE(t2);
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_TRUE(c2->kabul) << c2->hata.value_or("");
  EXPECT_EQ(sayi(YOK), 0u);
}

TEST_F(IzlemeTesti, RefusedConnectsAreRetriedSilentlyUntilDetached) {
  daemon_.senaryo([](const sahte::Istek& i) {
    if (i.tur == "Listen") return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
    return sahte::yanitla(sahte::sonuc("3"));
  });
  constexpr auto ara = 100ms;
  izle_baslat({}, ara);
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Connect") >= 3; }));
  const auto once = daemon_.istek_sayisi("Connect");
  daemon_.bildir(mesaj(sahte::cikarildi(5)));
  // At most the attempt under way when the message came follows; without
  // the stop there would be one every pause.
  std::this_thread::sleep_for(8 * ara);
  EXPECT_LE(daemon_.istek_sayisi("Connect"), once + 1);
  EXPECT_TRUE(satirlar().empty()) << ::testing::PrintToString(satirlar());
}

// ---- Hostile daemons -------------------------------------------------------------

TEST_F(IzlemeTesti, ConnectsNeverAnsweredHoldNoneOfTheSharedPool) {
  udp_ac();
  daemon_.senaryo([](const sahte::Istek& i) {
    if (i.tur == "Listen") return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
    return sahte::Eylem{{}, sahte::Eylem::Sonra::bekle};  // takes the Connect, never answers
  });
  izle_baslat({}, 30ms, 60s);
  dinleniyor();
  for (std::uint64_t no = 1; no <= 40; ++no) daemon_.bildir(mesaj(sahte::takildi(no)));
  ASSERT_TRUE(
      daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Connect") >= ES_ZAMANLI_BAGLANTI; }));
  // The shared pool is all there for the engine's work, and a tablet over
  // UDP is served as usual.
  EXPECT_TRUE(paylasilan_havuz_bos());
  udp_tableti_hizmet_alir();
  // The others wait for a free thread of the link's.
  EXPECT_EQ(daemon_.istek_sayisi("Connect"), ES_ZAMANLI_BAGLANTI);
}

TEST_F(IzlemeTesti, AFlappingDaemonLeavesNoThreadsOrDescriptors) {
  udp_ac();
  izle_baslat();
  dinleniyor();
  const auto fd_once = tanimlayici_sayisi();
  // The daemon keeps each device stream open after Detached.
  std::vector<int> tutulan;
  for (std::size_t i = 1; i <= 20; ++i) {
    daemon_.bildir(mesaj(sahte::takildi(5)));
    const int fd = daemon_.devralinan();
    ASSERT_GE(fd, 0) << "no Connect answered in round " << i;
    tutulan.push_back(fd);
    ASSERT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) bağlandı") == i; }));
    daemon_.bildir(mesaj(sahte::cikarildi(5)));
    ASSERT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) koptu") == i; }));
  }
  // Every tunnel's threads end, and the link holds no descriptor of them:
  // what is left open is the daemon's ends the test keeps.
  EXPECT_TRUE(bekle_ki([&] { return is_parcacigi_sayisi("kablo-") == 0; }))
      << is_parcacigi_sayisi("kablo-") << " tunnel threads";
  EXPECT_TRUE(bekle_ki([&] { return tanimlayici_sayisi() <= fd_once + tutulan.size(); }))
      << tanimlayici_sayisi() << " descriptors, " << fd_once << " + " << tutulan.size()
      << " expected";
  udp_tableti_hizmet_alir();
  for (int fd : tutulan) ::close(fd);
}

TEST_F(IzlemeTesti, AnExceptionInAJobEndsOnlyThatAttempt) {
  udp_ac();
  // Bodies of this size cannot be allocated.
  constexpr std::size_t BOY = 77'777;
  auto dolgulu = [&](std::string govde) {
    govde.insert(govde.rfind("</plist>"), BOY - govde.size(), ' ');
    return govde;
  };
  auto cevap_dolgulu = std::make_shared<std::atomic<bool>>(true);
  daemon_.senaryo([&, cevap_dolgulu](const sahte::Istek& i) {
    if (i.tur == "Listen") return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
    if (cevap_dolgulu->load()) return sahte::yanitla(dolgulu(sahte::sonuc("0")));
    return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::devret);
  });
  patlayan_boy.store(BOY);
  izle_baslat();
  dinleniyor();
  // Connect attempts fail on the allocation, silently, and are retried.
  daemon_.bildir(mesaj(sahte::takildi(5)));
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Connect") >= 3; }));
  // A notification that fails it ends the listening job with its text; the
  // watch listens again.
  daemon_.bildir(mesaj(dolgulu(sahte::cikarildi(99))));
  EXPECT_TRUE(bekle_ki([&] {
    return sayi(YOK + "arka plan işi tamamlanamadı: std::bad_alloc") == 1;
  })) << ::testing::PrintToString(satirlar());
  // The daemon lets go of the connection that job had.
  daemon_.dinleyicileri_kapat();
  dinleniyor();
  // Once allocations work again the iPad connects.
  patlayan_boy.store(0);
  cevap_dolgulu->store(false);
  daemon_.bildir(mesaj(sahte::takildi(5)));
  const int fd = cihaz_akisi();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) bağlandı") == 1; }));
  udp_tableti_hizmet_alir();
}

TEST_F(IzlemeTesti, AStopEndsTheWatchItsCablesAndItsWaits) {
  daemon_.senaryo([](const sahte::Istek& i) {
    if (i.tur == "Listen") return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici);
    if (i.sayilar.count("DeviceID") && i.sayilar.at("DeviceID") == 6) {
      return sahte::Eylem{{}, sahte::Eylem::Sonra::bekle};
    }
    return sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::devret);
  });
  izle_baslat({}, 30ms, 60s);
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  daemon_.bildir(mesaj(sahte::takildi(6)));
  const int fd = cihaz_akisi();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) bağlandı") == 1; }));
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Connect") == 2; }));
  // The daemon stays: only the stop ends the idle Listen, the unanswered
  // Connect and the running cable.
  durdurucu_->durdur();
  EXPECT_TRUE(bekle_ki([&] { return izle_bitti_->load(); }));
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) koptu") == 1; }));
  EXPECT_TRUE(bekle_ki([&] { return is_parcacigi_sayisi("kablo-") == 0; }));
  EXPECT_TRUE(daemon_.bekle_ki([&] {
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;  // the stream was shut down
  }));
  EXPECT_EQ(sayi(YOK), 0u) << ::testing::PrintToString(satirlar());
}

// ---- The daemon connection -----------------------------------------------------

TEST_F(IzlemeTesti, LosingTheDaemonEndsEveryCableAndListensAgain) {
  izle_baslat();
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  const int fd = cihaz_akisi();
  ASSERT_GE(fd, 0);
  auto kimlik = zunta::kimlik::Kimlik::yeni();
  auto t = tablet(fd, true, kimlik);
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);

  daemon_.dinleyicileri_kapat();
  auto neden = calistir(t->baglanti().kapanis());
  EXPECT_EQ(neden.neden, "kablo bitti");
  EXPECT_TRUE(bekle_ki([&] { return sayi("kablo: iPad (5) koptu") == 1; }));
  EXPECT_TRUE(bekle_ki([&] { return sayi(YOK + "usbmuxd: bağlantı kapandı") == 1; }));

  // Listening again, the daemon reports the iPad anew.
  dinleniyor();
  daemon_.bildir(mesaj(sahte::takildi(5)));
  const int fd2 = cihaz_akisi();
  ASSERT_GE(fd2, 0);
  ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; }));
  auto t2 = tablet(fd2, false, kimlik);
  ASSERT_TRUE(t2);
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_TRUE(c2->kabul) << c2->hata.value_or("");
}

TEST_F(IzlemeTesti, TheMissingDaemonIsReportedOnceAndAgainOnlyAfterAMessage) {
  // Whether the daemon accepts a Listen; shared with its thread.
  auto kabul = std::make_shared<std::atomic<bool>>(false);
  daemon_.senaryo([kabul](const sahte::Istek&) {
    return kabul->load() ? sahte::yanitla(sahte::sonuc("0"), sahte::Eylem::Sonra::dinleyici)
                         : sahte::yanitla(sahte::sonuc("1"));
  });
  auto kabul_et = [&](bool k) { kabul->store(k); };
  const std::string reddedildi = YOK + "usbmuxd: dinleme reddedildi";
  const std::string kapandi = YOK + "usbmuxd: bağlantı kapandı";
  izle_baslat();
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Listen") >= 5; }));
  EXPECT_EQ(sayi(reddedildi), 1u);

  // A connection that ends before any message prints nothing new.
  kabul_et(true);
  dinleniyor();
  daemon_.dinleyicileri_kapat();
  kabul_et(false);
  auto n = daemon_.istek_sayisi("Listen");
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Listen") >= n + 3; }));
  EXPECT_EQ(sayi(kapandi), 0u);

  // A message re-arms the line.
  kabul_et(true);
  dinleniyor();
  daemon_.bildir(mesaj(sahte::cikarildi(99)));
  daemon_.dinleyicileri_kapat();
  kabul_et(false);
  EXPECT_TRUE(bekle_ki([&] { return sayi(kapandi) == 1; }));
  n = daemon_.istek_sayisi("Listen");
  ASSERT_TRUE(daemon_.bekle_ki([&] { return daemon_.istek_sayisi("Listen") >= n + 3; }));
  EXPECT_EQ(sayi(reddedildi), 1u);
  EXPECT_EQ(satirlar().size(), 2u) << ::testing::PrintToString(satirlar());
}

TEST_F(IzlemeTesti, NoDaemonSocketIsRetriedQuietly) {
  // The machine's own daemon path does not exist here; the watch keeps
  // trying and says so once.
  const std::string yol = VARSAYILAN_YOL;
  if (std::filesystem::exists(yol)) GTEST_SKIP() << yol << " exists";
  izle_baslat(yol);
  EXPECT_TRUE(bekle_ki([&] { return !satirlar().empty(); }));
  std::this_thread::sleep_for(10 * 30ms);
  EXPECT_THAT(satirlar(), ::testing::ElementsAre(YOK + std::system_category().message(ENOENT)));
}

}  // namespace
}  // namespace zunta_usb::usbmux
