// The discovery responder over real loopback UDP.
#include "zunta/kesif.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using asio::ip::udp;
using namespace std::chrono_literals;
using zunta::kesif::yanit;

std::string tekrarla(std::string_view parca, int kez) {
  std::string s;
  for (int i = 0; i < kez; ++i) s += parca;
  return s;
}

TEST(KesifYanit, AdSuzgeci) {
  const std::string yetmis = tekrarla("abcdefghij", 7);
  // 60 letters and 10 semicolons spread through them.
  std::string noktali_virgullu;
  for (int i = 0; i < 10; ++i) noktali_virgullu += "abcdef;";
  struct Durum {
    std::string ad;
    std::string beklenen;
  } durumlar[] = {
      {"Ofis Mac", "MRLD!7180;Ofis Mac;mac"},
      {"Ali;Veli", "MRLD!7180;AliVeli;mac"},
      {"", "MRLD!7180;;mac"},
      {";;;", "MRLD!7180;;mac"},
      {yetmis, "MRLD!7180;" + yetmis.substr(0, 64) + ";mac"},
      {noktali_virgullu, "MRLD!7180;" + tekrarla("abcdef", 10) + ";mac"},
      // 64 two-byte letters stay whole (128 bytes); a 65th is cut.
      {tekrarla("ş", 64), "MRLD!7180;" + tekrarla("ş", 64) + ";mac"},
      {tekrarla("ğ", 65), "MRLD!7180;" + tekrarla("ğ", 64) + ";mac"},
      // Four-byte scalars count once each: 270 bytes is the longest answer.
      {tekrarla("😀", 70), "MRLD!7180;" + tekrarla("😀", 64) + ";mac"},
      {"a;" + tekrarla("ç", 63) + "xyz", "MRLD!7180;a" + tekrarla("ç", 63) + ";mac"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(yanit(7180, d.ad), d.beklenen) << d.ad;
  }
  EXPECT_EQ(yanit(7180, tekrarla("😀", 70)).size(), 270u);
  EXPECT_EQ(yanit(9, "x"), "MRLD!9;x;mac");
}

// A client socket on loopback with a receive time limit.
class Istemci {
 public:
  explicit Istemci(asio::io_context& io)
      : soket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

  void gonder(std::string_view veri, const udp::endpoint& hedef) {
    soket_.send_to(asio::buffer(veri.data(), veri.size()), hedef);
  }

  // The next datagram, or nothing within `sure`.
  std::optional<std::string> al(std::chrono::milliseconds sure) {
    pollfd p{soket_.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(sure.count())) <= 0) return std::nullopt;
    std::array<char, 2048> tampon;
    udp::endpoint kimden;
    std::size_t n = soket_.receive_from(asio::buffer(tampon), kimden);
    kaynak = kimden;
    return std::string(tampon.data(), n);
  }

  udp::endpoint kaynak;

 private:
  udp::socket soket_;
};

// How the responder's task ended: an exception, or the result it returned.
struct Bitis {
  std::exception_ptr istisna;
  ortak::Sonuc<void> sonuc;
};

// A running responder on 127.0.0.1 with a port of the system's choice.
class KesifSunucusu : public ::testing::Test {
 protected:
  void baslat(std::string ad) {
    baslat(udp::socket(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0)), std::move(ad));
  }

  void baslat(udp::socket soket, std::string ad) {
    adres_ = soket.local_endpoint();
    asio::co_spawn(io_, zunta::kesif::yanitla_sokette(std::move(soket), 7180, std::move(ad)),
                   asio::bind_cancellation_slot(iptal_.slot(),
                                                [this](std::exception_ptr e, ortak::Sonuc<void> s) {
                                                  sonuc_.set_value(Bitis{e, std::move(s)});
                                                }));
    calisan_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    io_.stop();
    if (calisan_.joinable()) calisan_.join();
  }

  asio::io_context io_;
  asio::io_context istemci_io_;
  asio::cancellation_signal iptal_;
  udp::endpoint adres_;
  std::promise<Bitis> sonuc_;
  std::thread calisan_;
};

TEST_F(KesifSunucusu, SorguyaTamYanit) {
  baslat("Ofis;Mac");
  Istemci i(istemci_io_);
  i.gonder("MRLD?", adres_);
  auto cevap = i.al(30s);
  ASSERT_TRUE(cevap);
  EXPECT_EQ(*cevap, "MRLD!7180;OfisMac;mac");
  EXPECT_EQ(i.kaynak, adres_);
  EXPECT_FALSE(i.al(100ms)) << "one query, one answer";
}

TEST_F(KesifSunucusu, BaskaDatagramlaraYanitYok) {
  baslat("Mac");
  Istemci i(istemci_io_);
  const std::string yuz = "MRLD?" + std::string(95, 'x');
  for (std::string_view yanlis :
       {std::string_view("MRLD?\n"), std::string_view("mrld?"), std::string_view(yuz),
        std::string_view("MRLD"), std::string_view(""), std::string_view("MRLD!")}) {
    i.gonder(yanlis, adres_);
  }
  // Queries are answered in arrival order: had any of the above been
  // answered, that answer would come before this one.
  i.gonder("MRLD?", adres_);
  auto cevap = i.al(30s);
  ASSERT_TRUE(cevap);
  EXPECT_EQ(*cevap, "MRLD!7180;Mac;mac");
  EXPECT_FALSE(i.al(150ms));
}

TEST_F(KesifSunucusu, HerIstemciyeKendiYaniti) {
  baslat("Mac");
  Istemci a(istemci_io_), b(istemci_io_);
  a.gonder("MRLD?", adres_);
  b.gonder("MRLD?", adres_);
  auto ca = a.al(30s);
  auto cb = b.al(30s);
  ASSERT_TRUE(ca);
  ASSERT_TRUE(cb);
  EXPECT_EQ(*ca, "MRLD!7180;Mac;mac");
  EXPECT_EQ(*cb, "MRLD!7180;Mac;mac");
  EXPECT_FALSE(a.al(100ms));
  EXPECT_FALSE(b.al(10ms));
}

// Cancelling is how the controller stops the responder: the task ends
// quietly, with success and no exception.
TEST_F(KesifSunucusu, IptalGorevBitirir) {
  baslat("Mac");
  auto gelecek = sonuc_.get_future();
  asio::post(io_, [this] { iptal_.emit(asio::cancellation_type::all); });
  ASSERT_EQ(gelecek.wait_for(30s), std::future_status::ready);
  const auto bitis = gelecek.get();
  EXPECT_FALSE(bitis.istisna);
  ASSERT_TRUE(bitis.sonuc.tamam()) << bitis.sonuc.hata();
}

// A real receive failure, unlike a cancel, is an error. The socket is
// connected to a closed loopback port and has sent there: the refusal waits
// on the socket, and the responder's first receive gets it.
TEST_F(KesifSunucusu, AlmaHatasiIptalDegildir) {
  udp::endpoint kapali;
  {
    udp::socket bos(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    kapali = bos.local_endpoint();
  }
  udp::socket soket(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  soket.connect(kapali);
  soket.send(asio::buffer("x", 1));
  pollfd p{soket.native_handle(), 0, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  ASSERT_TRUE(p.revents & POLLERR);

  baslat(std::move(soket), "Mac");
  auto gelecek = sonuc_.get_future();
  ASSERT_EQ(gelecek.wait_for(30s), std::future_status::ready);
  const auto bitis = gelecek.get();
  EXPECT_FALSE(bitis.istisna);
  ASSERT_FALSE(bitis.sonuc.tamam());
  EXPECT_EQ(bitis.sonuc.hata(), "keşif datagramı alınamadı: Connection refused");
}

TEST(KesifAdres, KullanimdakiPortHataylaBiter) {
  asio::io_context io;
  udp::socket dolu(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::optional<ortak::Sonuc<void>> sonuc;
  asio::co_spawn(io, zunta::kesif::yanitla_adreste(dolu.local_endpoint(), 7180, "Mac"),
                 [&](std::exception_ptr, ortak::Sonuc<void> s) { sonuc = std::move(s); });
  io.run_for(5s);
  ASSERT_TRUE(sonuc);
  ASSERT_FALSE(sonuc->tamam());
  EXPECT_NE(sonuc->hata().find("127.0.0.1:"), std::string::npos) << sonuc->hata();
  EXPECT_NE(sonuc->hata().find("dinlenemiyor"), std::string::npos) << sonuc->hata();
}

TEST(KesifAdres, AdresteYanitlar) {
  // The bound-address form answers the same way.
  asio::io_context io;
  udp::endpoint adres;
  {
    udp::socket bos(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    adres = bos.local_endpoint();
  }
  asio::co_spawn(io, zunta::kesif::yanitla_adreste(adres, 7180, "Ev"), asio::detached);
  std::thread t([&] { io.run(); });
  asio::io_context istemci_io;
  Istemci i(istemci_io);
  std::optional<std::string> cevap;
  // The responder binds when its task first runs: ask again until it does.
  for (auto son = std::chrono::steady_clock::now() + 30s;
       !cevap && std::chrono::steady_clock::now() < son;) {
    i.gonder("MRLD?", adres);
    cevap = i.al(100ms);
  }
  io.stop();
  t.join();
  ASSERT_TRUE(cevap);
  EXPECT_EQ(*cevap, "MRLD!7180;Ev;mac");
}

}  // namespace
