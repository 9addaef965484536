// Throughput of one QUIC stream through two cable tunnels joined by a
// socketpair, beside the raw throughput of the same socketpair in the same
// run, so the ratio is meaningful on any machine; the tunnel's own datagram
// throughput without QUIC shows which side limits.
//
//   kablo_verim [megabytes]   (default 64)
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "zunta/kablo.hpp"

namespace {

using Saat = std::chrono::steady_clock;
using namespace zunta::kablo;

constexpr std::size_t parca = 64 * 1024;

double mb_s(std::size_t bayt, Saat::duration sure) {
  return static_cast<double>(bayt) / 1e6 / std::chrono::duration<double>(sure).count();
}

// The same byte count through the bare socketpair, writer and reader on two
// threads.
double ham(std::size_t toplam) {
  int fd[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) std::abort();
  auto bas = Saat::now();
  std::thread yazan([&] {
    std::vector<std::uint8_t> veri(parca, 0x5A);
    std::size_t kalan = toplam;
    while (kalan > 0) {
      ssize_t n = ::write(fd[0], veri.data(), std::min(kalan, veri.size()));
      if (n <= 0) std::abort();
      kalan -= static_cast<std::size_t>(n);
    }
  });
  std::vector<std::uint8_t> tampon(parca);
  std::size_t okunan = 0;
  while (okunan < toplam) {
    ssize_t n = ::read(fd[1], tampon.data(), tampon.size());
    if (n <= 0) std::abort();
    okunan += static_cast<std::size_t>(n);
  }
  auto sure = Saat::now() - bas;
  yazan.join();
  ::close(fd[0]);
  ::close(fd[1]);
  return mb_s(toplam, sure);
}

// The tunnel alone: 15000-byte datagrams through the writer thread, the
// socketpair and the reader thread, without QUIC (the producer waits for room
// instead of dropping).
double yalin_tunel(std::size_t toplam) {
  int fd[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) std::abort();
  auto [giden_g, giden_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto [gelen_g, gelen_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto bildirim = std::make_shared<Bildirim>();
  const std::size_t adet = toplam / kablo_mtu;
  auto bas = Saat::now();
  std::thread yazan(kablo_yazici, std::move(giden_a), tanimlayici_yazici(fd[0]), bildirim);
  std::thread okuyan(kablo_okuyucu, tanimlayici_okuyucu(fd[1]), std::move(gelen_g), bildirim);
  std::thread uretici([&, g = std::move(giden_g)]() mutable {
    const Datagram d(kablo_mtu, 0x5A);
    for (std::size_t i = 0; i < adet; ++i) {
      while (g.dene_gonder(d) == DatagramKuyrugu::Gonderim::dolu) std::this_thread::yield();
    }
  });
  for (std::size_t i = 0; i < adet; ++i) {
    if (!gelen_a.al_bekle()) std::abort();
  }
  auto sure = Saat::now() - bas;
  uretici.join();
  yazan.join();  // ends once the producer's end is gone, closing its side
  okuyan.join();
  return mb_s(adet * kablo_mtu, sure);
}

const std::vector<std::uint8_t> alpn = {'m', 'a', 'r', 'l', 'u', '-', 'd', 'i',
                                        's', 'p', 'l', 'a', 'y', '/', '1'};

// One unidirectional stream from the device's tunnel to the host's.
double quic_tuneli(std::size_t toplam) {
  int fd[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) std::abort();
  asio::io_context io;
  std::promise<double> sonuc;
  auto govde = [&]() -> asio::awaitable<void> {
    auto ex = io.get_executor();
    auto h = soket_uclari(fd[0]);
    auto c = soket_uclari(fd[1]);
    if (!h || !c) std::abort();
    auto host = kablo_ucu(ex, alpn, std::move(h->okuyucu), std::move(h->yazici), true);
    auto cihaz = kablo_ucu(ex, alpn, std::move(c->okuyucu), std::move(c->yazici), false);
    if (!host || !cihaz) {
      std::fprintf(stderr, "tünel kurulamadı\n");
      std::abort();
    }
    auto baglan = co_await cihaz->ucu.baglan(host_adresi, "marlu");
    auto gelen = co_await host->ucu.sonraki();
    if (!baglan || !gelen) std::abort();
    auto kabul = co_await gelen->kabul();
    if (!kabul) std::abort();
    auto akis = co_await baglan->tek_yonlu_ac();
    if (!akis) std::abort();
    auto bas = Saat::now();
    asio::co_spawn(
        ex,
        [&, akis = std::move(*akis)]() mutable -> asio::awaitable<void> {
          std::vector<std::uint8_t> veri(parca, 0x5A);
          std::size_t kalan = toplam;
          while (kalan > 0) {
            std::size_t n = std::min(kalan, veri.size());
            auto s = co_await akis.hepsini_yaz(std::span(veri).first(n));
            if (!s) std::abort();
            kalan -= n;
          }
          auto s = co_await akis.bitir();
          if (!s) std::abort();
        },
        asio::detached);
    auto alan = co_await kabul->tek_yonlu_kabul();
    if (!alan) std::abort();
    std::vector<std::uint8_t> tampon(parca);
    std::size_t okunan = 0;
    for (;;) {
      auto n = co_await alan->oku(tampon);
      if (!n) std::abort();
      if (!*n) break;
      okunan += **n;
    }
    auto sure = Saat::now() - bas;
    if (okunan != toplam) std::abort();
    sonuc.set_value(mb_s(toplam, sure));
    host->ucu.kapat(0, "bitti");
    cihaz->ucu.kapat(0, "bitti");
  };
  asio::co_spawn(io, govde(), asio::detached);
  auto gelecek = sonuc.get_future();
  std::thread t1([&] { io.run(); });
  std::thread t2([&] { io.run(); });
  double deger = gelecek.get();
  io.stop();
  t1.join();
  t2.join();
  return deger;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  if (mb == 0) mb = 64;
  const std::size_t toplam = mb * 1'000'000;
  double h = ham(toplam);
  double t = yalin_tunel(toplam);
  double q = quic_tuneli(toplam);
  std::printf("ham socketpair          : %9.1f MB/s\n", h);
  std::printf("tünel, QUIC'siz         : %9.1f MB/s\n", t);
  std::printf("QUIC akışı, iki tünel   : %9.1f MB/s\n", q);
  std::printf("oran (QUIC / ham)       : %9.3f\n", q / h);
  return 0;
}
