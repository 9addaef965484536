// Process entry and the local command channel: the option test, the exact
// request bytes, the client against real loopback sockets, and the listener's
// word table over real connections.
#include "marlu_kabuk/giris.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "marlu_kabuk/dinleyici.hpp"

namespace {

using namespace std::chrono_literals;
using kabuk::Dinleyici;
using kabuk::DinleyiciAyari;

TEST(Secenek, YalnizcaTamEslesmeSayilir) {
  const std::vector<std::string> a = {"/usr/bin/marlu-display", "--Cihaz-Ekle",
                                      "--cihaz-ekle=1",         "-cihaz-ekle",
                                      "--cihaz-ekle ",          "x"};
  EXPECT_FALSE(kabuk::secenek_var(a, "--cihaz-ekle"));
  EXPECT_TRUE(kabuk::secenek_var({"--ayarlar", "a", "--cihaz-ekle"}, "--cihaz-ekle"));
  // The program name is an argument like any other.
  EXPECT_TRUE(kabuk::secenek_var({"--ayarlar"}, "--ayarlar"));
  EXPECT_FALSE(kabuk::secenek_var({}, "--ayarlar"));
}

TEST(Secenek, IstegiSatiri) {
  struct Durum {
    std::vector<std::string> argumanlar;
    std::string istek;
  };
  const std::vector<Durum> tablo = {
      {{"marlu-display"}, "ayarlar\n"},
      {{"marlu-display", "--ayarlar"}, "ayarlar\n"},
      {{"marlu-display", "--cihaz-ekle"}, "cihaz-ekle\n"},
      {{"marlu-display", "--ayarlar", "x", "--cihaz-ekle"}, "cihaz-ekle\n"},
      {{"marlu-display", "--CIHAZ-EKLE"}, "ayarlar\n"},
      {{"marlu-display", "--cihaz-ekle=evet"}, "ayarlar\n"},
      {{"marlu-display", "-cihaz-ekle"}, "ayarlar\n"},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(kabuk::istek_satiri(d.argumanlar), d.istek) << d.argumanlar.back();
  }
  EXPECT_EQ(kabuk::istek_satiri({"--cihaz-ekle"}).size(), 11u);
  EXPECT_EQ(kabuk::istek_satiri({}).size(), 8u);
}

TEST(Secenek, SurecArgumanlariProgramAdiylaBaslar) {
  const auto a = kabuk::surec_argumanlari();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a[0].find("marlu_kabuk_test"), std::string::npos);
}

// A TCP server on 127.0.0.1 port 0 that accepts one connection and does with
// it what the test asks.
class Sunucu {
 public:
  Sunucu() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Sunucu() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

  // Accepts and reads until the peer closes.
  std::string hepsini_oku() {
    const int b = ::accept(fd_, nullptr, nullptr);
    std::string s;
    char t[64];
    for (ssize_t n; (n = ::recv(b, t, sizeof t, 0)) > 0;) s.append(t, static_cast<std::size_t>(n));
    ::close(b);
    return s;
  }
  // Accepts and resets the connection at once.
  void sifirla() {
    const int b = ::accept(fd_, nullptr, nullptr);
    linger l{1, 0};
    ::setsockopt(b, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(b);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(ZatenAcik, IstegiTamBaytlariylaYazar) {
  for (const std::string istek : {"cihaz-ekle\n", "ayarlar\n"}) {
    Sunucu s;
    std::string alinan;
    std::thread t([&] { alinan = s.hepsini_oku(); });
    EXPECT_TRUE(kabuk::zaten_acik(istek, s.port(), 300ms));
    t.join();
    EXPECT_EQ(alinan, istek);
  }
}

TEST(ZatenAcik, KimseDinlemiyorsaYanlis) {
  // A port that was just free: the connection is refused at once.
  std::uint16_t port;
  {
    Sunucu s;
    port = s.port();
  }
  EXPECT_FALSE(kabuk::zaten_acik("ayarlar\n", port, 300ms));
}

TEST(ZatenAcik, BaglantiySifirlayanDinleyiciDeAcikSayilir) {
  Sunucu s;
  std::thread t([&] { s.sifirla(); });
  EXPECT_TRUE(kabuk::zaten_acik(std::string(1 << 20, 'x'), s.port(), 300ms));
  t.join();
}

TEST(IstekEtiketi, KelimeTablosu) {
  const std::vector<std::pair<std::string, std::string>> tablo = {
      {"cihaz-ekle", "cihaz-ekle"},
      {"cihaz-ekle\n", "cihaz-ekle"},
      {"  cihaz-ekle \r\n", "cihaz-ekle"},
      {"\xE2\x80\x83"
       "cihaz-ekle\xC2\xA0",
       "cihaz-ekle"},  // Unicode white space
      {"cihaz-ekle" + std::string(22, ' '), "cihaz-ekle"},
      {"ayarlar\n", "ayarlar"},
      {"cihaz-eklex", "ayarlar"},
      {"CIHAZ-EKLE", "ayarlar"},
      {"cihaz-", "ayarlar"},
      {"", "ayarlar"},
      {"\xFF\xFE\x00\x01", "ayarlar"},
      {"cihaz-ekle\xFF", "ayarlar"},
  };
  for (const auto& [girdi, beklenen] : tablo)
    EXPECT_EQ(kabuk::istek_etiketi(girdi), beklenen) << girdi;
}

// The listener on port 0 with short waits; the labels it asks for, in order.
class DinleyiciTesti : public ::testing::Test {
 protected:
  void SetUp() override {
    DinleyiciAyari a;
    a.port = 0;
    a.okuma_suresi = 200ms;
    a.kabul_hatasi_bekleme = 10ms;
    d_ = Dinleyici::baslat(a, [this](std::string e) {
      std::lock_guard k(kilit_);
      etiketler_.push_back(std::move(e));
      kosul_.notify_all();
    });
    ASSERT_TRUE(d_);
  }

  int baglan() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(d_->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  // Sends `bayt`, closes, and returns nothing the listener wrote back.
  std::string gonder(std::string_view bayt) {
    const int fd = baglan();
    if (!bayt.empty()) ::send(fd, bayt.data(), bayt.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string geri;
    char t[16];
    for (ssize_t n; (n = ::recv(fd, t, sizeof t, 0)) > 0;)
      geri.append(t, static_cast<std::size_t>(n));
    ::close(fd);
    return geri;
  }

  std::vector<std::string> bekle(std::size_t n) {
    std::unique_lock k(kilit_);
    kosul_.wait_for(k, 10s, [&] { return etiketler_.size() >= n; });
    return etiketler_;
  }

  std::mutex kilit_;
  std::condition_variable kosul_;
  std::vector<std::string> etiketler_;
  std::unique_ptr<Dinleyici> d_;
};

TEST_F(DinleyiciTesti, SozcuklerSiraylaVeYanitsiz) {
  const std::vector<std::pair<std::string, std::string>> tablo = {
      {"cihaz-ekle\n", "cihaz-ekle"},
      {"ayarlar\n", "ayarlar"},
      {"  cihaz-ekle \r\n", "cihaz-ekle"},
      {"cihaz-ekle" + std::string(30, ' '), "cihaz-ekle"},  // only 32 bytes are read
      {std::string(40, 'a') + "cihaz-ekle", "ayarlar"},
      {"\xFF\xC0\x80garbage", "ayarlar"},
      {"", "ayarlar"},  // connects and closes at once
  };
  std::vector<std::string> beklenen;
  for (const auto& [bayt, etiket] : tablo) {
    EXPECT_EQ(gonder(bayt), "");  // no reply, ever
    beklenen.push_back(etiket);
  }
  EXPECT_EQ(bekle(tablo.size()), beklenen);
}

TEST_F(DinleyiciTesti, SessizIstemciSureSonundaAyarlarAcar) {
  const int fd = baglan();
  // Nothing is sent; the read ends with the receive time-out.
  EXPECT_EQ(bekle(1), std::vector<std::string>{"ayarlar"});
  char t[4];
  EXPECT_EQ(::recv(fd, t, sizeof t, 0), 0);  // closed without a reply
  ::close(fd);
}

TEST_F(DinleyiciTesti, IkiParcadaGelenIstekIlkOkumaylaKarar) {
  const int fd = baglan();
  ::send(fd, "cihaz-", 6, MSG_NOSIGNAL);
  // The second half arrives after the listener has read the first.
  EXPECT_EQ(bekle(1), std::vector<std::string>{"ayarlar"});
  ::send(fd, "ekle\n", 5, MSG_NOSIGNAL);
  ::close(fd);
}

// A connection the listener closed first leaves its port in TIME_WAIT for
// a minute; a listener started right after still gets the port.
TEST_F(DinleyiciTesti, KapattigiBaglantidanHemenSonraPortuYenidenAlir) {
  const int fd = baglan();
  ::send(fd, "ayarlar\n", 8, MSG_NOSIGNAL);
  char t[4];
  EXPECT_EQ(::recv(fd, t, sizeof t, 0), 0);  // the listener closed first
  ::close(fd);
  EXPECT_EQ(bekle(1), std::vector<std::string>{"ayarlar"});
  DinleyiciAyari a;
  a.port = d_->port();
  d_.reset();
  EXPECT_TRUE(Dinleyici::baslat(a, [](std::string) {}));
}

// Local connections that connect and never send must not keep a later
// start from reaching the listener: neither more of them than the kernel's
// queue used to hold, nor more than the listener keeps waiting at once.
TEST(Dinleyici, SessizBaglantilarSonrakiIstegiBekletmez) {
  for (const std::size_t sessiz : {std::size_t{40}, kabuk::BAGLANTI_SINIRI + 50}) {
    std::mutex kilit;
    std::condition_variable kosul;
    std::vector<std::string> etiketler;
    DinleyiciAyari a;
    a.port = 0;
    a.okuma_suresi = 120s;  // none of the silent ones ends during the test
    auto d = Dinleyici::baslat(a, [&](std::string e) {
      std::lock_guard k(kilit);
      etiketler.push_back(std::move(e));
      kosul.notify_all();
    });
    ASSERT_TRUE(d);
    std::vector<int> acik;
    for (std::size_t i = 0; i < sessiz; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ASSERT_GE(fd, 0);
      sockaddr_in s{};
      s.sin_family = AF_INET;
      s.sin_port = htons(d->port());
      s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s);
      acik.push_back(fd);
    }
    EXPECT_TRUE(kabuk::zaten_acik("cihaz-ekle\n", d->port(), 5s)) << sessiz;
    {
      std::unique_lock k(kilit);
      EXPECT_TRUE(kosul.wait_for(k, 30s, [&] {
        return std::find(etiketler.begin(), etiketler.end(), "cihaz-ekle") != etiketler.end();
      })) << sessiz << " silent connections starved the request";
      // Only the connections pushed out at the limit were served early.
      const auto erken = static_cast<std::size_t>(
          std::count(etiketler.begin(), etiketler.end(), "ayarlar"));
      EXPECT_LE(erken, sessiz > kabuk::BAGLANTI_SINIRI ? sessiz - kabuk::BAGLANTI_SINIRI + 1 : 0)
          << sessiz;
    }
    d.reset();  // stops with connections still waiting
    for (const int fd : acik) ::close(fd);
  }
}

TEST(Dinleyici, TutulanPortaBaglanamazSessizce) {
  DinleyiciAyari a;
  a.port = 0;
  auto ilk = Dinleyici::baslat(a, [](std::string) {});
  ASSERT_TRUE(ilk);
  a.port = ilk->port();
  EXPECT_FALSE(Dinleyici::baslat(a, [](std::string) {}));
}

}  // namespace
