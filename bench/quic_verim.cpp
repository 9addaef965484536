// Loopback throughput of one QUIC stream, beside raw UDP throughput with the
// same datagram size on the same machine, so that the ratios mean something:
// one sendto per datagram (the plain way), and runs of datagrams sent with
// UDP_SEGMENT and received with UDP_GRO (the best the kernel offers).
//
//   quic_verim [megabytes]   (default 200)
//   PENCERE=<bytes> sets the connection's send window (default 10,000,000).
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "quic/uc.hpp"

namespace {

using Saat = std::chrono::steady_clock;

class HepsiniKabul : public quic::SunucuDogrulayici {
 public:
  ortak::Sonuc<void> sertifika_dogrula(std::span<const std::vector<std::uint8_t>>,
                                       std::string_view) const override {
    return ortak::basarili();
  }
};

std::vector<std::uint8_t> alpn() {
  std::string_view s = "marlu-display/1";
  return {s.begin(), s.end()};
}

// Bytes per second of one QUIC stream from client to server.
double quic_hizi(std::uint64_t boyut) {
  asio::io_context io;
  auto is = asio::make_work_guard(io);
  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  auto yerel = quic::Adres(asio::ip::make_address("127.0.0.1"), 0);
  auto sertifika = quic::ozel_imzali_sertifika("marlu");
  quic::TasimaAyari t;
  if (const char* p = std::getenv("PENCERE")) t.gonderme_penceresi = std::strtoull(p, nullptr, 10);
  auto tasima = std::make_shared<const quic::TasimaAyari>(t);
  auto sunucu_ayari = quic::SunucuAyari::yeni({alpn(), ""}, *sertifika, tasima);
  auto sunucu = quic::Uc::udp(io.get_executor(), yerel, *sunucu_ayari);
  auto istemci = quic::Uc::udp(io.get_executor(), yerel, nullptr);
  istemci->varsayilan_istemci(
      *quic::IstemciAyari::yeni({alpn(), ""}, std::make_shared<HepsiniKabul>(), tasima));
  if (!sunucu || !istemci) std::abort();

  auto okuyucu = [s = *sunucu]() mutable -> asio::awaitable<std::uint64_t> {
    auto g = co_await s.sonraki();
    auto b = co_await g->kabul();
    auto a = co_await b->tek_yonlu_kabul();
    std::vector<std::uint8_t> t(256 * 1024);
    std::uint64_t toplam = 0;
    for (;;) {
      auto n = co_await a->oku(t);
      if (!n || !*n) break;
      toplam += **n;
    }
    b->kapat(0, "bitti");
    co_return toplam;
  };
  auto alinan = asio::co_spawn(io, std::move(okuyucu), asio::use_future);
  auto yazici = [i = *istemci, s = *sunucu, boyut]() mutable -> asio::awaitable<double> {
    auto b = co_await i.baglan(s.yerel_adres(), "marlu");
    auto a = co_await b->tek_yonlu_ac();
    std::vector<std::uint8_t> parca(256 * 1024, 0xa5);
    auto bas = Saat::now();
    for (std::uint64_t g = 0; g < boyut; g += parca.size()) {
      if (!(co_await a->hepsini_yaz(parca))) break;
    }
    (void)co_await a->bitir();
    co_await b->kapanis();
    co_return std::chrono::duration<double>(Saat::now() - bas).count();
  };
  auto sure = asio::co_spawn(io, std::move(yazici), asio::use_future).get();
  auto toplam = alinan.get();
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  return static_cast<double>(toplam) / sure;
}

// Bytes per second that arrive over raw loopback UDP with `boyut`-byte
// datagrams, the sender running flat out for `sure`. With `gso`, the sender
// hands the kernel 44 datagrams at a time (UDP_SEGMENT) and the receiver
// takes them coalesced (UDP_GRO); without, one sendto and one recv each.
double udp_hizi(std::size_t boyut, std::chrono::milliseconds sure, bool gso) {
  asio::io_context io;
  asio::ip::udp::socket alici(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  alici.set_option(asio::socket_base::receive_buffer_size(1'250'000));
  asio::ip::udp::socket gonderen(io,
                                 asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto hedef = alici.local_endpoint();
  if (gso) {
    int bir = 1;
    if (::setsockopt(alici.native_handle(), IPPROTO_UDP, UDP_GRO, &bir, sizeof bir) != 0) return 0;
  }
  std::atomic<bool> dur{false};
  std::atomic<std::uint64_t> alinan{0};
  alici.non_blocking(true);
  std::thread okuyan([&] {
    std::vector<std::uint8_t> t(65536);
    while (!dur.load()) {
      std::error_code ec;
      auto n = alici.receive(asio::buffer(t), 0, ec);
      if (!ec) alinan += n;
    }
  });
  const std::size_t adet = gso ? std::min<std::size_t>(64, 65000 / boyut) : 1;
  std::vector<std::uint8_t> veri(boyut * adet, 0x5a);
  auto bas = Saat::now();
  while (Saat::now() - bas < sure) {
    if (!gso) {
      std::error_code ec;
      gonderen.send_to(asio::buffer(veri), hedef, 0, ec);
      continue;
    }
    iovec iov{veri.data(), veri.size()};
    alignas(cmsghdr) char kontrol[CMSG_SPACE(sizeof(std::uint16_t))] = {};
    msghdr m{};
    m.msg_name = hedef.data();
    m.msg_namelen = static_cast<socklen_t>(hedef.size());
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = kontrol;
    m.msg_controllen = sizeof kontrol;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto parca = static_cast<std::uint16_t>(boyut);
    std::memcpy(CMSG_DATA(c), &parca, sizeof parca);
    (void)::sendmsg(gonderen.native_handle(), &m, 0);
  }
  auto gecen = std::chrono::duration<double>(Saat::now() - bas).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dur = true;
  okuyan.join();
  return static_cast<double>(alinan.load()) / gecen;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  double q = quic_hizi(mb << 20) / 1e6;
  // QUIC packets on loopback: 1200 bytes at first, 1444 once MTU discovery
  // has run (the library's largest probe that fits the 1452-byte ceiling).
  constexpr std::size_t kPaket = 1444;
  double u = udp_hizi(kPaket, std::chrono::milliseconds(1000), false) / 1e6;
  double g = udp_hizi(kPaket, std::chrono::milliseconds(1000), true) / 1e6;
  std::printf("QUIC tek akış: %.1f MB/s\n", q);
  std::printf("UDP, paket başına sendto (%zu bayt): %.1f MB/s  oran: %.3f\n", kPaket, u, q / u);
  std::printf("UDP, GSO + GRO (%zu bayt): %.1f MB/s  oran: %.3f\n", kPaket, g, g > 0 ? q / g : 0.0);
  return 0;
}
