// The datagram sockets a QUIC endpoint runs on.
//
// `DatagramSoketi` is the abstract socket: a UDP socket (`udp_soketi`), an
// in-memory pair for tests (`bellek_cifti`), or a socket of the program's own
// (the cable tunnel's). The endpoint calls every operation from its strand,
// one call at a time; the wake-up callbacks it hands over may be called from
// any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "ortak/sonuc.hpp"

namespace quic {

// An IPv4 or IPv6 socket address.
using Adres = asio::ip::udp::endpoint;

// What the socket tells of one received datagram.
struct AlinanPaket {
  Adres kaynak;             // sender
  std::size_t uzunluk = 0;  // bytes copied into the buffer (a longer datagram is cut)
  std::uint8_t ecn = 0;     // ECN bits of the IP header, 0 when unknown
  // Nonzero when the buffer holds several datagrams of `kaynak` that arrived
  // coalesced: each `parca` bytes, back to back, the last possibly shorter.
  std::size_t parca = 0;
};

// Tells when a socket that refused a datagram can take one again.
class YazilabilirlikBekcisi {
 public:
  virtual ~YazilabilirlikBekcisi() = default;
  // Calls `uyandir` once (from any thread, possibly at once, before this call
  // returns) when a send may succeed again.
  virtual void bekle(std::function<void()> uyandir) = 0;
};

// The abstract datagram socket of an endpoint.
class DatagramSoketi {
 public:
  virtual ~DatagramSoketi() = default;

  // Sends one datagram without blocking. Returns false only when the socket
  // cannot take it now (the endpoint keeps it and waits on the writability
  // poller). A socket that drops datagrams, or fails to send them, returns
  // true: QUIC recovers lost datagrams.
  virtual bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri) = 0;

  // Sends `veri` as consecutive datagrams of `parca` bytes each (the last may
  // be shorter) to `hedef`, in as few system calls as the socket can. Returns
  // how many of them the socket took, from the first; fewer than all only
  // when it cannot take more now. The default sends them one by one.
  virtual std::size_t toplu_gonder(const Adres& hedef, std::span<const std::uint8_t> veri,
                                   std::size_t parca);

  // Takes up to min(tamponlar.size(), bilgiler.size()) datagrams that are
  // already waiting, copying datagram i into tamponlar[i] and describing it in
  // bilgiler[i] (a socket that receives coalesced datagrams may put a run of
  // them in one buffer: see AlinanPaket::parca); returns how many were taken. When none is waiting it returns
  // 0 and calls `uyandir` once (from any thread) when one may have arrived. A
  // socket whose source has ended returns 0 and never calls `uyandir`: the
  // endpoint then simply receives nothing more.
  virtual std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                         std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) = 0;

  // The socket's own address (the endpoint's side of every path).
  virtual Adres yerel_adres() const = 0;

  // A new writability poller for this socket.
  virtual std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() = 0;
};

// Settings of a UDP socket.
struct UdpAyari {
  // Path MTU discovery: sets IP_PMTUDISC_DO (never fragment) on the socket.
  bool mtu_kesfi = true;
  int alma_tamponu = 1'250'000;      // SO_RCVBUF bytes
  int gonderme_tamponu = 1'048'576;  // SO_SNDBUF bytes
  // Segmentation offload: a run of equal datagrams leaves in one system call
  // (UDP_SEGMENT). Off, or refused by the kernel, runs go with sendmmsg.
  bool gso = true;
  // Coalesced receive (UDP_GRO); off or refused, datagrams come one by one
  // (several per recvmmsg). A run needs a 64 KiB buffer: receiving into
  // smaller ones turns it off.
  bool gro = true;
};

// Binds a non-blocking UDP socket to `adres` (port 0: any free port) on `ex`.
ortak::Sonuc<std::shared_ptr<DatagramSoketi>> udp_soketi(asio::any_io_executor ex,
                                                         const Adres& adres,
                                                         const UdpAyari& ayar = {});

// Two sockets joined in memory: what one sends the other receives, in order,
// from the sender's address. `kesik` set to true drops every datagram in
// both directions (a relay that lost its link); at most `kapasite` datagrams
// wait on each side, further ones are dropped.
struct BellekCifti {
  std::shared_ptr<DatagramSoketi> a;
  std::shared_ptr<DatagramSoketi> b;
  std::shared_ptr<std::atomic<bool>> kesik;
};
BellekCifti bellek_cifti(const Adres& a_adresi, const Adres& b_adresi, std::size_t kapasite = 1024);

}  // namespace quic
