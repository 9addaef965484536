// The cable tunnel: framing, the reader and writer threads and their queues
// over real stream sockets (socketpair).
#include "zunta/kablo.hpp"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "bekle.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zunta::kablo;
using namespace asio::experimental::awaitable_operators;
using Baytlar = std::vector<std::uint8_t>;

using zunta::test::bekle_ki;

// Two connected stream sockets; closes what is still open.
struct SoketCifti {
  int a = -1;
  int b = -1;
  SoketCifti() {
    int fd[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    a = fd[0];
    b = fd[1];
  }
  ~SoketCifti() {
    kapat(a);
    kapat(b);
  }
  static void kapat(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Hands `fd` over to a reader or writer, which will close it.
  static int devret(int& fd) { return std::exchange(fd, -1); }
};

void hepsini_yaz(int fd, const Baytlar& veri) {
  std::size_t yazilan = 0;
  while (yazilan < veri.size()) {
    ssize_t n = ::write(fd, veri.data() + yazilan, veri.size() - yazilan);
    ASSERT_GT(n, 0);
    yazilan += static_cast<std::size_t>(n);
  }
}

// Everything until the end of the stream.
Baytlar sonuna_kadar_oku(int fd) {
  Baytlar hepsi;
  std::uint8_t tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n <= 0) break;
    hepsi.insert(hepsi.end(), tampon, tampon + n);
  }
  return hepsi;
}

// Hands out given bytes `parca` at a time, then the end of the stream.
class BellekOkuyucu : public BaytOkuyucu {
 public:
  BellekOkuyucu(Baytlar veri, std::size_t parca) : veri_(std::move(veri)), parca_(parca) {}
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override {
    std::size_t n = std::min({hedef.size(), parca_, veri_.size() - konum_});
    if (n > 0) std::memcpy(hedef.data(), veri_.data() + konum_, n);
    konum_ += n;
    return n;
  }

 private:
  Baytlar veri_;
  std::size_t parca_;
  std::size_t konum_ = 0;
};

// Records what reaches the cable: every write call and every flush.
struct Kayit {
  std::mutex kilit;
  std::vector<Baytlar> yazimlar;
  int bosaltma = 0;
  Baytlar hepsi() {
    std::lock_guard k(kilit);
    Baytlar h;
    for (auto& y : yazimlar) h.insert(h.end(), y.begin(), y.end());
    return h;
  }
};
class KayitYazici : public BaytYazici {
 public:
  explicit KayitYazici(std::shared_ptr<Kayit> k) : kayit_(std::move(k)) {}
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) override {
    std::lock_guard k(kayit_->kilit);
    kayit_->yazimlar.emplace_back(veri.begin(), veri.end());
    return ortak::basarili();
  }
  ortak::Sonuc<void> bosalt() override {
    std::lock_guard k(kayit_->kilit);
    ++kayit_->bosaltma;
    return ortak::basarili();
  }

 private:
  std::shared_ptr<Kayit> kayit_;
};

// Runs the reader thread body over `okuyucu` to its end; returns the
// datagrams it delivered and checks that it notified.
std::vector<Baytlar> okuyucudan_gecir(std::unique_ptr<BaytOkuyucu> okuyucu) {
  auto [gonderen, alan] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto bildirim = std::make_shared<Bildirim>();
  std::thread t(kablo_okuyucu, std::move(okuyucu), std::move(gonderen), bildirim);
  std::vector<Baytlar> gelenler;
  while (auto d = alan.al_bekle()) gelenler.push_back(std::move(*d));
  t.join();
  EXPECT_TRUE(bildirim->bildirildi());
  return gelenler;
}

Baytlar dizi(std::size_t n, std::uint8_t tohum) {
  Baytlar d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(tohum + i * 7);
  return d;
}

Baytlar cerceve(const Baytlar& d) {
  Baytlar c(4 + d.size());
  c[0] = 0x7E;
  c[1] = 0x22;
  c[2] = static_cast<std::uint8_t>(d.size() >> 8);
  c[3] = static_cast<std::uint8_t>(d.size());
  std::copy(d.begin(), d.end(), c.begin() + 4);
  return c;
}

TEST(KabloCerceve, OkumaVektorleri) {
  struct Durum {
    const char* ad;
    Baytlar akis;
    std::vector<Baytlar> beklenen;
  } durumlar[] = {
      {"gürültü atlanır",
       {0x01, 0x02, 0x7E, 0x22, 0x00, 0x03, 0xAA, 0xBB, 0xCC},
       {{0xAA, 0xBB, 0xCC}}},
      {"çift 7E", {0x7E, 0x7E, 0x22, 0x00, 0x01, 0xFF}, {{0xFF}}},
      {"boş datagram", {0x7E, 0x22, 0x00, 0x00}, {{}}},
      // The tag search starts afresh after a frame: a trailing 7E does not
      // pair with the next 22.
      {"sondaki 7E", {0x7E, 0x22, 0x00, 0x01, 0x7E, 0x22, 0x00, 0x01, 0x55}, {{0x7E}}},
      {"ardışık",
       {0x7E, 0x22, 0x00, 0x01, 0x10, 0x7E, 0x22, 0x00, 0x00, 0x7E, 0x22, 0x00, 0x02, 0x7E, 0x22},
       {{0x10}, {}, {0x7E, 0x22}}},
      {"yarım çerçeve", {0x7E, 0x22, 0x00, 0x01, 0x10, 0x7E, 0x22, 0x00, 0x05, 0xAA}, {{0x10}}},
      {"yarım uzunluk", {0x7E, 0x22, 0x00}, {}},
      {"etiketsiz", {0x22, 0x7E, 0x00, 0x22}, {}},
      {"boş akış", {}, {}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Byte at a time: tags and lengths split across reads.
    EXPECT_EQ(okuyucudan_gecir(std::make_unique<BellekOkuyucu>(d.akis, 1)), d.beklenen);
    // All at once through a socket.
    SoketCifti s;
    hepsini_yaz(s.a, d.akis);
    SoketCifti::kapat(s.a);
    EXPECT_EQ(okuyucudan_gecir(tanimlayici_okuyucu(SoketCifti::devret(s.b))), d.beklenen);
  }
}

TEST(KabloCerceve, BuyukDatagramlar) {
  // Lengths beyond the read buffer, split or not.
  std::vector<Baytlar> datagramlar = {
      dizi(15000, 1), dizi(65535, 2), dizi(16384, 3), {}, dizi(5, 4)};
  Baytlar akis = {0x00};
  for (const auto& d : datagramlar) {
    auto c = cerceve(d);
    akis.insert(akis.end(), c.begin(), c.end());
  }
  EXPECT_EQ(okuyucudan_gecir(std::make_unique<BellekOkuyucu>(akis, 5000)), datagramlar);
  EXPECT_EQ(okuyucudan_gecir(std::make_unique<BellekOkuyucu>(akis, 1 << 20)), datagramlar);
}

TEST(KabloCerceve, YazmaBoyutlari) {
  auto kayit = std::make_shared<Kayit>();
  {
    TamponluYazici y(std::make_unique<KayitYazici>(kayit), yazma_tamponu);
    auto d = dizi(15000, 9);
    ASSERT_TRUE(cerceve_yaz(y, d).tamam());
    ASSERT_TRUE(y.bosalt().tamam());
    auto h = kayit->hepsi();
    ASSERT_EQ(h.size(), 15004u);
    EXPECT_EQ(Baytlar(h.begin(), h.begin() + 4), (Baytlar{0x7E, 0x22, 0x3A, 0x98}));
    EXPECT_TRUE(std::equal(d.begin(), d.end(), h.begin() + 4));
  }
  {
    kayit = std::make_shared<Kayit>();
    TamponluYazici y(std::make_unique<KayitYazici>(kayit), yazma_tamponu);
    ASSERT_TRUE(cerceve_yaz(y, dizi(65535, 1)).tamam());
    auto buyuk = cerceve_yaz(y, dizi(65536, 1));
    ASSERT_FALSE(buyuk.tamam());
    EXPECT_EQ(buyuk.hata(), "paket çok büyük");
    ASSERT_TRUE(y.bosalt().tamam());
    auto h = kayit->hepsi();
    ASSERT_EQ(h.size(), 65539u) << "nothing of the oversized datagram is written";
    EXPECT_EQ(Baytlar(h.begin(), h.begin() + 4), (Baytlar{0x7E, 0x22, 0xFF, 0xFF}));
  }
}

TEST(KabloYazici, BirTopluBirBosaltma) {
  // Datagrams already waiting are written as one batch: one write of the
  // buffer and one flush, not one per frame.
  auto kayit = std::make_shared<Kayit>();
  auto [gonderen, alan] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  Baytlar beklenen;
  for (int i = 0; i < 10; ++i) {
    auto d = dizi(100 + i, static_cast<std::uint8_t>(i));
    auto c = cerceve(d);
    beklenen.insert(beklenen.end(), c.begin(), c.end());
    ASSERT_EQ(gonderen.dene_gonder(d), DatagramKuyrugu::Gonderim::tamam);
  }
  auto bildirim = std::make_shared<Bildirim>();
  std::thread t(kablo_yazici, std::move(alan), std::make_unique<KayitYazici>(kayit), bildirim);
  // The writer drains the queue and ends quietly once the sender is gone.
  gonderen.birak();
  t.join();
  EXPECT_FALSE(bildirim->bildirildi());
  EXPECT_EQ(kayit->hepsi(), beklenen);
  EXPECT_EQ(kayit->yazimlar.size(), 1u);
  EXPECT_EQ(kayit->bosaltma, 1);
}

TEST(KabloYazici, CokBuyukPaketKabloyuKoparir) {
  SoketCifti s;
  auto [gonderen, alan] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  ASSERT_EQ(gonderen.dene_gonder(dizi(3, 1)), DatagramKuyrugu::Gonderim::tamam);
  ASSERT_EQ(gonderen.dene_gonder(dizi(65536, 1)), DatagramKuyrugu::Gonderim::tamam);
  ASSERT_EQ(gonderen.dene_gonder(dizi(4, 1)), DatagramKuyrugu::Gonderim::tamam);
  auto bildirim = std::make_shared<Bildirim>();
  std::thread t(kablo_yazici, std::move(alan), tanimlayici_yazici(SoketCifti::devret(s.a)),
                bildirim);
  t.join();
  EXPECT_TRUE(bildirim->bildirildi());
  // The frame before the failure still goes out; the thread has released
  // the writer, so the stream ends after it.
  EXPECT_EQ(sonuna_kadar_oku(s.b), cerceve(dizi(3, 1)));
  // The writer is gone: the queue refuses further datagrams.
  EXPECT_EQ(gonderen.dene_gonder(dizi(1, 1)), DatagramKuyrugu::Gonderim::kapali);
}

TEST(KabloYazici, YazmaHatasiKoparir) {
  SoketCifti s;
  SoketCifti::kapat(s.b);
  auto [gonderen, alan] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto bildirim = std::make_shared<Bildirim>();
  std::thread t(kablo_yazici, std::move(alan), tanimlayici_yazici(SoketCifti::devret(s.a)),
                bildirim);
  ASSERT_EQ(gonderen.dene_gonder(dizi(10, 1)), DatagramKuyrugu::Gonderim::tamam);
  t.join();  // no SIGPIPE: the write fails
  EXPECT_TRUE(bildirim->bildirildi());
}

TEST(KabloTuneli, IkiYonluGidipGelir) {
  // writer thread -> socket -> reader thread, with datagrams that contain the
  // tag themselves.
  SoketCifti s;
  auto [giden_g, giden_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto [gelen_g, gelen_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  // One notification each, to tell who reported the break.
  auto yazan_bildirimi = std::make_shared<Bildirim>();
  auto okuyan_bildirimi = std::make_shared<Bildirim>();
  std::thread yazan(kablo_yazici, std::move(giden_a), tanimlayici_yazici(SoketCifti::devret(s.a)),
                    yazan_bildirimi);
  std::thread okuyan(kablo_okuyucu, tanimlayici_okuyucu(SoketCifti::devret(s.b)),
                     std::move(gelen_g), okuyan_bildirimi);
  std::vector<Baytlar> gidenler;
  for (int i = 0; i < 600; ++i) {
    Baytlar d = dizi(static_cast<std::size_t>(i * 97 % 15001), static_cast<std::uint8_t>(i));
    if (i % 5 == 0) d.insert(d.begin(), {0x7E, 0x22, 0x7E});
    gidenler.push_back(d);
  }
  std::thread uretici([&, g = std::move(giden_g)]() mutable {
    for (const auto& d : gidenler) {
      // Wait for room instead of dropping: this test wants every datagram.
      while (g.dene_gonder(d) == DatagramKuyrugu::Gonderim::dolu) std::this_thread::yield();
    }
  });
  std::vector<Baytlar> gelenler;
  while (gelenler.size() < gidenler.size()) {
    auto d = gelen_a.al_bekle();
    ASSERT_TRUE(d);
    gelenler.push_back(std::move(*d));
  }
  uretici.join();
  yazan.join();  // the producer's end is gone: the writer ends quietly...
  EXPECT_FALSE(yazan_bildirimi->bildirildi());
  okuyan.join();  // ...releasing its socket, so the reader sees the end and notifies
  EXPECT_TRUE(okuyan_bildirimi->bildirildi());
  EXPECT_EQ(gelenler, gidenler);
}

TEST(KabloOkuyucu, DoluKuyrukAkisiTutarAlanGidinceBiter) {
  SoketCifti s;
  auto [gonderen, alan] = DatagramKuyrugu::yeni(2);
  auto bildirim = std::make_shared<Bildirim>();
  std::thread t(kablo_okuyucu, tanimlayici_okuyucu(SoketCifti::devret(s.b)), std::move(gonderen),
                bildirim);
  for (int i = 0; i < 4; ++i) hepsini_yaz(s.a, cerceve({static_cast<std::uint8_t>(i)}));
  // The queue holds two; the reader waits with the third.
  Baytlar d;
  EXPECT_TRUE(bekle_ki([&] { return alan.dene_al(d) != DatagramKuyrugu::Alim::bos; }));
  EXPECT_EQ(d, Baytlar{0});
  EXPECT_FALSE(bildirim->bekle_engelle(20ms));
  // Releasing the receiving end (the socket going away) ends the reader
  // although its stream is still open.
  alan.birak();
  t.join();
  EXPECT_TRUE(bildirim->bildirildi());
}

TEST(KabloKuyrugu, UclarVeUyandirma) {
  auto [g, a] = DatagramKuyrugu::yeni(2);
  Baytlar d;
  std::atomic<int> uyanma = 0;
  EXPECT_EQ(a.dene_al(d, [&] { ++uyanma; }), DatagramKuyrugu::Alim::bos);
  EXPECT_EQ(g.dene_gonder({1}), DatagramKuyrugu::Gonderim::tamam);
  EXPECT_EQ(g.dene_gonder({2}), DatagramKuyrugu::Gonderim::tamam);
  EXPECT_EQ(g.dene_gonder({3}), DatagramKuyrugu::Gonderim::dolu);
  EXPECT_EQ(uyanma, 1) << "woken once, by the first arrival";
  EXPECT_EQ(a.dene_al(d), DatagramKuyrugu::Alim::alindi);
  EXPECT_EQ(d, Baytlar{1});
  // A closed sender: what is left is still received, then the queue is closed
  // and the waiter kept while empty is never called.
  EXPECT_EQ(a.dene_al(d), DatagramKuyrugu::Alim::alindi);
  EXPECT_EQ(a.dene_al(d, [&] { uyanma += 10; }), DatagramKuyrugu::Alim::bos);
  EXPECT_EQ(g.dene_gonder({4}), DatagramKuyrugu::Gonderim::tamam);
  g.birak();
  EXPECT_EQ(a.al_bekle(), Baytlar{4});
  EXPECT_EQ(a.al_bekle(), std::nullopt);
  EXPECT_EQ(a.dene_al(d, [&] { uyanma += 100; }), DatagramKuyrugu::Alim::kapali);
  EXPECT_EQ(uyanma, 11);

  auto [g2, a2] = DatagramKuyrugu::yeni(1);
  ASSERT_EQ(g2.dene_gonder({1}), DatagramKuyrugu::Gonderim::tamam);
  std::thread bekleyen([&, g = std::move(g2)]() mutable { EXPECT_FALSE(g.gonder_bekle({2})); });
  a2.birak();  // wakes the sender waiting on a full queue
  bekleyen.join();
}

TEST(KabloKuyrugu, TopluGonderimBirKilitBirUyanma) {
  // A run cut into datagrams of 4 bytes (the last shorter): as many as there
  // is room for are queued, the waiting receiver is woken once, and a queue
  // whose receiver is gone takes none.
  auto [g, a] = DatagramKuyrugu::yeni(3);
  Baytlar d;
  std::atomic<int> uyanma = 0;
  EXPECT_EQ(a.dene_al(d, [&] { ++uyanma; }), DatagramKuyrugu::Alim::bos);
  const Baytlar veri = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  EXPECT_EQ(g.dene_gonder_toplu(veri, 4), 3u);
  EXPECT_EQ(uyanma, 1);
  for (const Baytlar& beklenen :
       {Baytlar{1, 2, 3, 4}, Baytlar{5, 6, 7, 8}, Baytlar{9, 10, 11, 12}}) {
    ASSERT_EQ(a.dene_al(d), DatagramKuyrugu::Alim::alindi);
    EXPECT_EQ(d, beklenen);
  }
  EXPECT_EQ(g.dene_gonder_toplu(std::span(veri).subspan(12), 4), 2u);
  ASSERT_EQ(a.dene_al(d), DatagramKuyrugu::Alim::alindi);
  EXPECT_EQ(d, (Baytlar{13, 14, 15, 16}));
  ASSERT_EQ(a.dene_al(d), DatagramKuyrugu::Alim::alindi);
  EXPECT_EQ(d, (Baytlar{17, 18}));
  a.birak();
  EXPECT_EQ(g.dene_gonder_toplu(veri, 4), 0u);
}

TEST(KabloBildirimi, KoroutinUyanir) {
  asio::io_context io;
  auto b = std::make_shared<Bildirim>();
  std::atomic<bool> bitti = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await b->bekle();
        bitti = true;
      },
      asio::detached);
  std::thread t([&] { io.run(); });
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(bitti);
  std::thread bildiren([&] { b->bildir(); });
  bildiren.join();
  t.join();  // run() returns once the waiter ended
  EXPECT_TRUE(bitti);
  b->bildir();  // again: nothing

  // Notified before the wait: returns at once.
  asio::io_context io2;
  bitti = false;
  asio::co_spawn(
      io2,
      [&]() -> asio::awaitable<void> {
        co_await b->bekle();
        bitti = true;
      },
      asio::detached);
  auto bas = std::chrono::steady_clock::now();
  io2.run_for(5s);
  EXPECT_TRUE(bitti);
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 2s) << "no pending wait";
}

TEST(KabloBildirimi, IoContextGidinceBildirimGuvenli) {
  auto b = std::make_shared<Bildirim>();
  auto iz = std::make_shared<int>(0);
  std::weak_ptr<int> zayif = iz;
  {
    asio::io_context io;
    asio::co_spawn(
        io, [b, iz = std::move(iz)]() -> asio::awaitable<void> { co_await b->bekle(); },
        asio::detached);
    io.run_for(10ms);
  }
  // The waiting coroutine was destroyed with its io_context (nothing leaks)
  // and unregistered itself.
  EXPECT_TRUE(zayif.expired());
  b->bildir();
}

// --- The socket the endpoint runs on ------------------------------------------

// Names of this process's threads.
std::multiset<std::string> is_parcacigi_adlari() {
  std::multiset<std::string> adlar;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* g = ::readdir(d)) {
    if (g->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + g->d_name + "/comm");
    std::string ad;
    std::getline(f, ad);
    adlar.insert(ad);
  }
  ::closedir(d);
  return adlar;
}

// Polls `soket` for one datagram, waiting up to `sure` for it.
std::optional<Baytlar> bir_datagram(KabloSoketi& soket, std::chrono::milliseconds sure) {
  std::promise<void> geldi;
  auto gelecek = geldi.get_future();
  Baytlar tampon(70000);
  std::span<std::uint8_t> tamponlar[1] = {tampon};
  quic::AlinanPaket bilgi[1];
  auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    auto uyandir = std::make_shared<std::promise<void>>();
    auto f = uyandir->get_future();
    std::size_t n = soket.al(tamponlar, bilgi, [uyandir] { uyandir->set_value(); });
    if (n == 1) {
      EXPECT_EQ(bilgi[0].kaynak, soket.karsi_adres());
      tampon.resize(bilgi[0].uzunluk);
      return tampon;
    }
    if (f.wait_until(son) != std::future_status::ready) return std::nullopt;
  }
}

TEST(KabloSoketi, CokluAlimVeBekleme) {
  auto [g, a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto [giden_g, giden_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  KabloSoketi soket(host_adresi, cihaz_adresi, std::move(a), std::move(giden_g));
  for (std::uint8_t i = 1; i <= 5; ++i) {
    ASSERT_EQ(g.dene_gonder(Baytlar(i, i)), DatagramKuyrugu::Gonderim::tamam);
  }
  Baytlar t[4] = {Baytlar(10), Baytlar(10), Baytlar(10), Baytlar(2)};
  std::span<std::uint8_t> tamponlar[4] = {t[0], t[1], t[2], t[3]};
  quic::AlinanPaket bilgi[4];
  int uyanma = 0;
  auto say = [&] { ++uyanma; };
  // Three slots (the fourth metadata slot is missing): three datagrams.
  EXPECT_EQ(soket.al(std::span(tamponlar).first(3), bilgi, say), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bilgi[i].kaynak, cihaz_adresi);
    EXPECT_EQ(bilgi[i].uzunluk, i + 1);
    EXPECT_EQ(bilgi[i].ecn, 0);
    EXPECT_EQ(t[i][i], i + 1);
  }
  // The other two; the fourth into a 2-byte buffer is cut.
  EXPECT_EQ(soket.al(std::span(tamponlar).subspan(2), bilgi, say), 2u);
  EXPECT_EQ(bilgi[0].uzunluk, 4u);
  EXPECT_EQ(bilgi[1].uzunluk, 2u) << "a 5-byte datagram into 2 bytes";
  // Nothing waiting: pending, woken once by the next arrival.
  EXPECT_EQ(soket.al(tamponlar, bilgi, say), 0u);
  EXPECT_EQ(soket.al({}, bilgi, say), 0u) << "no slots: nothing";
  EXPECT_EQ(uyanma, 0);
  ASSERT_EQ(g.dene_gonder({9}), DatagramKuyrugu::Gonderim::tamam);
  EXPECT_EQ(uyanma, 1);
  EXPECT_EQ(soket.al(tamponlar, bilgi, say), 1u);
  // The reader gone: pending for ever, never woken.
  EXPECT_EQ(soket.al(tamponlar, bilgi, say), 0u);
  g.birak();
  EXPECT_EQ(soket.al(tamponlar, bilgi, say), 0u);
  EXPECT_EQ(uyanma, 1);

  EXPECT_EQ(soket.yerel_adres(), host_adresi);
  bool yazilabilir = false;
  soket.yazilabilirlik_bekcisi()->bekle([&] { yazilabilir = true; });
  EXPECT_TRUE(yazilabilir);
}

TEST(KabloSoketi, AdreslerIplerVeAkisSonu) {
  for (bool sunucu : {true, false}) {
    SCOPED_TRACE(sunucu);
    SoketCifti s;
    auto uclar = soket_uclari(SoketCifti::devret(s.a));
    ASSERT_TRUE(uclar.tamam());
    auto bildirim = std::make_shared<Bildirim>();
    auto soket =
        kablo_soketi(std::move(uclar->okuyucu), std::move(uclar->yazici), sunucu, bildirim);
    ASSERT_TRUE(soket.tamam()) << soket.hata();
    auto& k = **soket;
    EXPECT_EQ(k.yerel_adres(), sunucu ? host_adresi : cihaz_adresi);
    EXPECT_EQ(k.karsi_adres(), sunucu ? cihaz_adresi : host_adresi);
    // The threads name themselves as they start.
    std::multiset<std::string> adlar;
    EXPECT_TRUE(bekle_ki([&] {
      adlar = is_parcacigi_adlari();
      return adlar.count("kablo-oku") && adlar.count("kablo-yaz");
    }));
    EXPECT_GE(adlar.count("kablo-oku"), 1u);
    EXPECT_GE(adlar.count("kablo-yaz"), 1u);

    // Out through the writer thread, in through the reader thread.
    EXPECT_TRUE(k.gonder(quic::Adres(), Baytlar{1, 2, 3}));
    Baytlar c(7);
    ASSERT_EQ(::read(s.b, c.data(), c.size()), 7);
    EXPECT_EQ(c, cerceve({1, 2, 3}));
    hepsini_yaz(s.b, cerceve({4, 5}));
    EXPECT_EQ(bir_datagram(k, 5s), (Baytlar{4, 5}));

    // The stream ends: the break is notified and polls stay pending.
    SoketCifti::kapat(s.b);
    EXPECT_TRUE(bildirim->bekle_engelle(30s));
    EXPECT_EQ(bir_datagram(k, 20ms), std::nullopt);
  }
}

TEST(KabloSoketi, TikaliYaziciDatagramAtarGonderimBasarili) {
  SoketCifti s;
  auto uclar = soket_uclari(SoketCifti::devret(s.a));
  ASSERT_TRUE(uclar.tamam());
  auto bildirim = std::make_shared<Bildirim>();
  auto soket = kablo_soketi(std::move(uclar->okuyucu), std::move(uclar->yazici), true, bildirim);
  ASSERT_TRUE(soket.tamam());
  // Nobody reads the other end: the writer blocks once the socket buffers
  // are full, the queue fills, and further datagrams are dropped.
  constexpr int adet = 3000;
  for (int i = 0; i < adet; ++i) {
    Baytlar d(1000, static_cast<std::uint8_t>(i));
    d[0] = static_cast<std::uint8_t>(i >> 8);
    EXPECT_TRUE((*soket)->gonder(cihaz_adresi, d));
  }
  // Releasing the socket lets the writer end after what it still holds;
  // ending our side's writing ends the reader, and with both threads gone
  // the stream ends.
  soket->reset();
  ::shutdown(s.b, SHUT_WR);
  Baytlar akis = sonuna_kadar_oku(s.b);
  std::vector<Baytlar> gelenler = okuyucudan_gecir(std::make_unique<BellekOkuyucu>(akis, 1 << 20));
  EXPECT_LT(gelenler.size(), static_cast<std::size_t>(adet)) << "at least one dropped";
  EXPECT_GE(gelenler.size(), kuyruk_kapasitesi);
  // What arrives is in order, each datagram whole.
  int onceki = -1;
  for (const auto& d : gelenler) {
    ASSERT_EQ(d.size(), 1000u);
    int i = (d[0] << 8) | d[1];
    EXPECT_GT(i, onceki);
    onceki = i;
  }
}

// --- QUIC through two tunnels ------------------------------------------------

const Baytlar alpn = {'m', 'a', 'r', 'l', 'u', '-', 'd', 'i', 's', 'p', 'l', 'a', 'y', '/', '1'};

// Runs `govde` as a coroutine on an io_context of two threads and returns
// when it ends (or fails the test after 90 s: a hang).
template <class F>
void calistir(F govde) {
  asio::io_context io;
  std::promise<void> bitti;
  asio::co_spawn(io, govde(io.get_executor()), [&](std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        ADD_FAILURE() << "istisna: " << x.what();
      }
    }
    bitti.set_value();
  });
  std::thread t1([&] { io.run(); });
  std::thread t2([&] { io.run(); });
  EXPECT_EQ(bitti.get_future().wait_for(90s), std::future_status::ready);
  io.stop();
  t1.join();
  t2.join();
}

asio::awaitable<Baytlar> sonuna_kadar(quic::AlanAkis& akis) {
  Baytlar hepsi;
  Baytlar tampon(65536);
  for (;;) {
    auto n = co_await akis.oku(tampon);
    EXPECT_TRUE(n.tamam()) << n.hata();
    if (!n.tamam() || !*n) break;
    hepsi.insert(hepsi.end(), tampon.begin(), tampon.begin() + static_cast<long>(**n));
  }
  co_return hepsi;
}

// A reader on a descriptor whose stream can be ended from outside: after
// `kes`, reads report the end of the stream, while the writer at the other
// end can still write.
class KesilebilirOkuyucu : public BaytOkuyucu {
 public:
  KesilebilirOkuyucu(int fd, int kes_fd) : ic_(tanimlayici_okuyucu(fd)), fd_(fd), kes_fd_(kes_fd) {}
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override {
    pollfd p[2] = {{kes_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) return ortak::hata("poll");
    if (p[0].revents) return std::size_t{0};
    return ic_->oku(hedef);
  }

 private:
  std::unique_ptr<BaytOkuyucu> ic_;
  int fd_;
  int kes_fd_;
};

TEST(KabloUcu, IkiTunelArasindaQuic) {
  SoketCifti s;
  // A handle on the device's end of the cable, to break it later.
  int cihaz_ucu = ::dup(s.b);
  int kes[2];
  ASSERT_EQ(::pipe(kes), 0);
  calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    // The host reads through a reader whose stream the test can end.
    int host_fd = SoketCifti::devret(s.a);
    auto host_yazici = tanimlayici_yazici(::dup(host_fd));
    auto host_okuyucu = std::make_unique<KesilebilirOkuyucu>(host_fd, kes[0]);
    auto cihaz_uclari = soket_uclari(SoketCifti::devret(s.b));
    auto host = kablo_ucu(ex, alpn, std::move(host_okuyucu), std::move(host_yazici), true);
    auto cihaz = kablo_ucu(ex, alpn, std::move(cihaz_uclari->okuyucu),
                           std::move(cihaz_uclari->yazici), false);
    EXPECT_TRUE(host.tamam()) << host.hata();
    EXPECT_TRUE(cihaz.tamam()) << cihaz.hata();
    if (!host.tamam() || !cihaz.tamam()) co_return;
    EXPECT_EQ(host->ucu.yerel_adres(), host_adresi);
    EXPECT_EQ(cihaz->ucu.yerel_adres(), cihaz_adresi);

    auto baglan = co_await cihaz->ucu.baglan(host_adresi, "marlu");
    EXPECT_TRUE(baglan.tamam()) << baglan.hata();
    auto gelen = co_await host->ucu.sonraki();
    EXPECT_TRUE(gelen);
    if (!baglan.tamam() || !gelen) co_return;
    auto kabul = co_await gelen->kabul();
    EXPECT_TRUE(kabul.tamam()) << kabul.hata();
    if (!kabul.tamam()) co_return;
    quic::Baglanti istemci = *baglan;
    quic::Baglanti sunucu = *kabul;
    EXPECT_EQ(sunucu.karsi_adres(), cihaz_adresi);
    EXPECT_EQ(istemci.karsi_adres(), host_adresi);

    // Device to host and back on a bidirectional stream, large enough for
    // many 15000-byte packets and batches.
    Baytlar buyuk = dizi(3'000'000, 5);
    quic::CiftYonluAkis karsi_akis;
    auto cift = co_await istemci.cift_yonlu_ac();
    EXPECT_TRUE(cift.tamam());
    if (!cift.tamam()) co_return;
    // The stream's window is smaller than the data: write and read at once.
    auto yaz = [&]() -> asio::awaitable<void> {
      auto s1 = co_await cift->gonder.hepsini_yaz(buyuk);
      EXPECT_TRUE(s1.tamam()) << s1.hata();
      auto s2 = co_await cift->gonder.bitir();
      EXPECT_TRUE(s2.tamam()) << s2.hata();
    };
    auto oku = [&]() -> asio::awaitable<void> {
      auto karsi = co_await sunucu.cift_yonlu_kabul();
      EXPECT_TRUE(karsi.tamam());
      if (!karsi.tamam()) co_return;
      auto v7 = co_await sonuna_kadar(karsi->al);
      EXPECT_EQ(v7.size(), buyuk.size());
      EXPECT_TRUE(v7 == buyuk);
      karsi_akis = std::move(*karsi);
    };
    co_await (yaz() && oku());
    if (!karsi_akis.gonder.gecerli()) co_return;
    auto* karsi = &karsi_akis;
    const Baytlar kucuk = {1, 2, 3};
    auto s3 = co_await karsi->gonder.hepsini_yaz(kucuk);
    EXPECT_TRUE(s3.tamam()) << s3.hata();
    auto s4 = co_await karsi->gonder.bitir();
    EXPECT_TRUE(s4.tamam()) << s4.hata();
    auto v8 = co_await sonuna_kadar(cift->al);
    EXPECT_EQ(v8, kucuk);

    // Host to device on a unidirectional stream.
    auto tek = co_await sunucu.tek_yonlu_ac();
    EXPECT_TRUE(tek.tamam());
    if (!tek.tamam()) co_return;
    const Baytlar orta = dizi(100'000, 7);
    auto s5 = co_await tek->hepsini_yaz(orta);
    EXPECT_TRUE(s5.tamam()) << s5.hata();
    auto s6 = co_await tek->bitir();
    EXPECT_TRUE(s6.tamam()) << s6.hata();
    auto tek_gelen = co_await istemci.tek_yonlu_kabul();
    EXPECT_TRUE(tek_gelen.tamam());
    if (!tek_gelen.tamam()) co_return;
    auto v9 = co_await sonuna_kadar(*tek_gelen);
    EXPECT_EQ(v9, orta);
    EXPECT_FALSE(host->koptu->load());

    // The host's incoming stream ends: its cable breaks and closes the
    // connection with "kablo koptu", which still reaches the device over the
    // other direction.
    EXPECT_EQ(::write(kes[1], "x", 1), 1);
    auto kapanis = co_await istemci.kapanis(30s);
    EXPECT_TRUE(kapanis);
    if (kapanis) {
      EXPECT_EQ(kapanis->tur, quic::KapanmaNedeni::Tur::uygulama);
      EXPECT_TRUE(kapanis->karsidan);
      EXPECT_EQ(kapanis->kod, 0u);
      EXPECT_EQ(kapanis->neden, "kablo koptu");
    }
    EXPECT_TRUE(host->koptu->load());
    EXPECT_FALSE(cihaz->koptu->load()) << "the device's stream still works";
    // The host's endpoint accepts nothing more.
    auto sonraki = co_await host->ucu.sonraki();
    EXPECT_FALSE(sonraki);

    // The whole cable goes: the device's side breaks too.
    ::shutdown(cihaz_ucu, SHUT_RDWR);
    for (auto son = std::chrono::steady_clock::now() + 30s;
         !cihaz->koptu->load() && std::chrono::steady_clock::now() < son;) {
      asio::steady_timer t(ex, 10ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    EXPECT_TRUE(cihaz->koptu->load());
  });
  ::close(cihaz_ucu);
  ::close(kes[0]);
  ::close(kes[1]);
}

}  // namespace
