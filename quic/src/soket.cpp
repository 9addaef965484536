/*
 * Provides two kinds of datagram endpoint behind DatagramSoketi. The first is a non-blocking UDP
 * socket built on asio. It sends a run of equal-size datagrams as one UDP_SEGMENT message when it
 * can, falls back to sendmmsg when it can't, and receives in recvmmsg batches with optional
 * UDP_GRO coalescing. The second is an in-memory pair whose ends push datagrams straight into each
 * other's locked queue. Both are polled: al returns what is ready now, and when nothing is ready
 * it arranges for the given callback to run once data can be read. The UDP socket reuses member
 * scratch arrays on every batched call, so those calls must not run concurrently.
 */
#include "quic/soket.hpp"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace quic {

namespace {

// Matches only "socket buffer full right now". gonder reports failure only in that case, so any
// other send error counts as sent and the datagram is simply lost.
bool bekleme_hatasi(const std::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// The kernel takes at most this many segments in one UDP_SEGMENT send.
constexpr std::size_t kEnCokParca = 64;
// Datagrams taken by one recvmmsg.
constexpr std::size_t kAlmaDizisi = 16;

// An error of a segmented send that says the kernel or the device cannot do
// it (rather than a datagram it refused): the socket stops asking.
bool gso_desteklenmiyor(int hata) {
  return hata == EIO || hata == EINVAL || hata == ENOPROTOOPT || hata == EOPNOTSUPP;
}

class UdpSoketi;

// Holds a shared_ptr to the socket, so the socket stays alive while a writability wait it started
// is still pending.
class UdpBekcisi final : public YazilabilirlikBekcisi {
 public:
  explicit UdpBekcisi(std::shared_ptr<UdpSoketi> s) : soket_(std::move(s)) {}
  void bekle(std::function<void()> uyandir) override;

 private:
  std::shared_ptr<UdpSoketi> soket_;
};

// Must be owned by a shared_ptr before yazilabilirlik_bekcisi is called, because that call uses
// shared_from_this; udp_soketi creates it with make_shared.
class UdpSoketi final : public DatagramSoketi, public std::enable_shared_from_this<UdpSoketi> {
 public:
  explicit UdpSoketi(asio::any_io_executor ex) : soket_(ex) {}

  ortak::Sonuc<void> ac(const Adres& adres, const UdpAyari& ayar) {
    std::error_code ec;
    // Opened close-on-exec in one step: no child the program starts keeps it.
    const int fd = ::socket(adres.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) ec = std::error_code(errno, std::system_category());
    if (!ec) soket_.assign(adres.protocol(), fd, ec);
    // If assign failed, soket_ does not own fd yet, so the descriptor is closed here by hand.
    if (ec && fd >= 0 && !soket_.is_open()) ::close(fd);
    if (!ec) soket_.non_blocking(true, ec);
    if (!ec) soket_.set_option(asio::socket_base::receive_buffer_size(ayar.alma_tamponu), ec);
    if (!ec) soket_.set_option(asio::socket_base::send_buffer_size(ayar.gonderme_tamponu), ec);
    if (!ec && ayar.mtu_kesfi) {
      // IP_PMTUDISC_DO makes the kernel refuse datagrams larger than the path MTU instead of
      // fragmenting them, so oversized sends fail rather than arriving in pieces.
      int deger = IP_PMTUDISC_DO;
      int r = adres.address().is_v4() ? ::setsockopt(soket_.native_handle(), IPPROTO_IP,
                                                     IP_MTU_DISCOVER, &deger, sizeof deger)
                                      : ::setsockopt(soket_.native_handle(), IPPROTO_IPV6,
                                                     IPV6_MTU_DISCOVER, &deger, sizeof deger);
      if (r != 0) ec = std::error_code(errno, std::system_category());
    }
    if (!ec) soket_.bind(adres, ec);
    if (ec)
      return ortak::hata("UDP soketi açılamadı (" + adres.address().to_string() + ":" +
                         std::to_string(adres.port()) + "): " + ec.message());
    // Records the address actually bound, including the port the kernel chose when adres asked for
    // port 0.
    yerel_ = soket_.local_endpoint(ec);
    // Offload is best effort: a kernel that refuses it leaves the plain path.
    gso_ = ayar.gso;
    if (ayar.gro) {
      int bir = 1;
      // gro_ is set only if the kernel accepted the option; al relies on it to decide whether to
      // read segment sizes.
      gro_ = ::setsockopt(soket_.native_handle(), IPPROTO_UDP, UDP_GRO, &bir, sizeof bir) == 0;
    }
    return ortak::basarili();
  }

  bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri) override {
    std::error_code ec;
    soket_.send_to(asio::buffer(veri.data(), veri.size()), hedef, 0, ec);
    return !bekleme_hatasi(ec);
  }

  std::size_t toplu_gonder(const Adres& hedef, std::span<const std::uint8_t> veri,
                           std::size_t parca) override {
    if (veri.empty()) return 0;
    // A run that fits in one datagram goes through plain gonder; the return value is always a
    // count of datagrams, 1 or 0 here.
    if (parca == 0 || parca >= veri.size()) return gonder(hedef, veri) ? 1 : 0;
    // Rounds up so a short tail still counts: 3000 bytes at parca 1200 gives (3000+1199)/1200 = 3
    // datagrams, the last one 600 bytes.
    const std::size_t adet = (veri.size() + parca - 1) / parca;
    if (gso_ && adet <= kEnCokParca && veri.size() <= 65'000) {
      iovec iov{const_cast<std::uint8_t*>(veri.data()), veri.size()};
      // One control message carrying the 16-bit segment size; the kernel cuts the single buffer
      // into datagrams of that size.
      alignas(cmsghdr) char kontrol[CMSG_SPACE(sizeof(std::uint16_t))] = {};
      msghdr m{};
      m.msg_name = const_cast<sockaddr*>(hedef.data());
      m.msg_namelen = static_cast<socklen_t>(hedef.size());
      m.msg_iov = &iov;
      m.msg_iovlen = 1;
      m.msg_control = kontrol;
      m.msg_controllen = sizeof kontrol;
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      const auto boy = static_cast<std::uint16_t>(parca);
      std::memcpy(CMSG_DATA(c), &boy, sizeof boy);
      ssize_t r;
      do {
        r = ::sendmsg(soket_.native_handle(), &m, 0);
      } while (r < 0 && errno == EINTR);
      if (r >= 0) return adet;
      const int hata = errno;
      // Buffer full: nothing was sent, so the caller should wait for writability and then resend
      // the whole run.
      if (hata == EAGAIN || hata == EWOULDBLOCK) return 0;
      // Offload is switched off for every later call; this run still falls through to mmsg_gonder
      // below.
      if (gso_desteklenmiyor(hata)) gso_ = false;
      // Any other refusal (a segment above the path MTU, say): the run goes
      // datagram by datagram, so only the offending ones are lost.
    }
    return mmsg_gonder(hedef, veri, parca, adet);
  }

  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) override {
    std::size_t k = std::min(tamponlar.size(), bilgiler.size());
    // Only the first buffer is checked. Once turned off, GRO stays off for the life of the socket.
    if (gro_ && k > 0 && tamponlar[0].size() < 65'535) {
      // Coalesced datagrams need room for 64 KiB: with smaller buffers the
      // socket takes them one by one.
      int sifir = 0;
      (void)::setsockopt(soket_.native_handle(), IPPROTO_UDP, UDP_GRO, &sifir, sizeof sifir);
      gro_ = false;
    }
    std::size_t n = 0;
    // A failed receive other than "nothing waiting" (an ICMP error surfacing)
    // is skipped; a few in a row and we wait for readiness instead.
    int hatalar = 0;
    while (n < k && hatalar < 4) {
      // Works in batches of at most kAlmaDizisi, filling tamponlar and bilgiler in order from
      // index n.
      const std::size_t m = std::min(k - n, kAlmaDizisi);
      for (std::size_t i = 0; i < m; ++i) {
        auto& h = alma_[i];
        // Every header is rebuilt before each batch, because recvmmsg overwrites msg_namelen,
        // msg_controllen and msg_len.
        alma_iov_[i] = iovec{tamponlar[n + i].data(), tamponlar[n + i].size()};
        h.msg_hdr = msghdr{};
        h.msg_hdr.msg_name = &alma_adres_[i];
        h.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        h.msg_hdr.msg_iov = &alma_iov_[i];
        h.msg_hdr.msg_iovlen = 1;
        // Without GRO the control pointer stays null from msghdr{}, so the kernel attaches no
        // control data.
        if (gro_) {
          h.msg_hdr.msg_control = alma_kontrol_[i].data();
          h.msg_hdr.msg_controllen = alma_kontrol_[i].size();
        }
        h.msg_len = 0;
      }
      int r;
      do {
        r = ::recvmmsg(soket_.native_handle(), alma_.data(), static_cast<unsigned>(m), 0, nullptr);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        // Nothing is waiting: stop here. If n is still 0, the readiness wait below is armed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        ++hatalar;
        // The same slots are retried; after four failed calls in a row the loop gives up with
        // whatever n holds.
        continue;
      }
      for (int i = 0; i < r; ++i) {
        auto& h = alma_[static_cast<std::size_t>(i)];
        auto& b = bilgiler[n];
        // A source address longer than kaynak's capacity is truncated to fit.
        const auto adres_uz = std::min<std::size_t>(h.msg_hdr.msg_namelen, b.kaynak.capacity());
        std::memcpy(b.kaynak.data(), &alma_adres_[static_cast<std::size_t>(i)], adres_uz);
        b.kaynak.resize(adres_uz);
        // msg_len can exceed the buffer for a truncated datagram, so the length is clamped to the
        // buffer size.
        b.uzunluk = std::min<std::size_t>(h.msg_len, tamponlar[n].size());
        b.ecn = 0;
        b.parca = 0;
        if (gro_) {
          for (cmsghdr* c = CMSG_FIRSTHDR(&h.msg_hdr); c; c = CMSG_NXTHDR(&h.msg_hdr, c)) {
            if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO) continue;
            int boy = 0;
            std::memcpy(&boy, CMSG_DATA(c), sizeof boy);
            // parca is set only when the buffer holds several coalesced datagrams. For example,
            // 3600 bytes with segment size 1200 gives parca 1200, to be split into three. A single
            // 1200-byte datagram leaves parca at 0.
            if (boy > 0 && static_cast<std::size_t>(boy) < b.uzunluk)
              b.parca = static_cast<std::size_t>(boy);
          }
        }
        ++n;
      }
      if (static_cast<std::size_t>(r) < m) break;  // the queue is empty
    }
    // The wake-up is armed only when this call returned nothing. It fires once, is skipped on
    // cancellation, and the caller must call al again to collect the data.
    if (n == 0 && soket_.is_open()) {
      soket_.async_wait(asio::socket_base::wait_read,
                        [u = std::move(uyandir)](const std::error_code& ec) {
                          if (ec != asio::error::operation_aborted) u();
                        });
    }
    return n;
  }

  Adres yerel_adres() const override { return yerel_; }

  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return std::make_unique<UdpBekcisi>(shared_from_this());
  }

  void yazilabilir_bekle(std::function<void()> uyandir) {
    soket_.async_wait(asio::socket_base::wait_write,
                      [u = std::move(uyandir)](const std::error_code& ec) {
                        if (ec != asio::error::operation_aborted) u();
                      });
  }

 private:
  // Sends the run datagram by datagram, several per sendmmsg.
  std::size_t mmsg_gonder(const Adres& hedef, std::span<const std::uint8_t> veri, std::size_t parca,
                          std::size_t adet) {
    // Counts datagrams, not bytes; a partial sendmmsg leaves the rest for the next pass of the
    // loop.
    std::size_t gonderilen = 0;
    while (gonderilen < adet) {
      const std::size_t m = std::min(adet - gonderilen, kEnCokParca);
      for (std::size_t i = 0; i < m; ++i) {
        // Offset of datagram gonderilen+i. With veri 3000 and parca 1200, i=2 gives bas 2400 and
        // length min(1200, 600) = 600.
        const std::size_t bas = (gonderilen + i) * parca;
        gonderme_iov_[i] =
            iovec{const_cast<std::uint8_t*>(veri.data()) + bas, std::min(parca, veri.size() - bas)};
        auto& h = gonderme_[i].msg_hdr;
        h = msghdr{};
        h.msg_name = const_cast<sockaddr*>(hedef.data());
        h.msg_namelen = static_cast<socklen_t>(hedef.size());
        h.msg_iov = &gonderme_iov_[i];
        h.msg_iovlen = 1;
      }
      int r;
      do {
        r = ::sendmmsg(soket_.native_handle(), gonderme_.data(), static_cast<unsigned>(m), 0);
      } while (r < 0 && errno == EINTR);
      if (r > 0) {
        gonderilen += static_cast<std::size_t>(r);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Buffer full: returns how many datagrams went out, so the caller can resume from that
        // one.
        return gonderilen;
      } else {
        ++gonderilen;  // a datagram the kernel refused is lost, as with gonder
      }
    }
    return gonderilen;
  }

  asio::ip::udp::socket soket_;
  Adres yerel_;
  bool gso_ = false;
  bool gro_ = false;
  // Scratch space of the batched calls (one call at a time, from the strand).
  std::array<mmsghdr, kEnCokParca> gonderme_{};
  std::array<iovec, kEnCokParca> gonderme_iov_{};
  std::array<mmsghdr, kAlmaDizisi> alma_{};
  std::array<iovec, kAlmaDizisi> alma_iov_{};
  std::array<sockaddr_storage, kAlmaDizisi> alma_adres_{};
  std::array<std::array<char, CMSG_SPACE(sizeof(int))>, kAlmaDizisi> alma_kontrol_{};
};

void UdpBekcisi::bekle(std::function<void()> uyandir) {
  soket_->yazilabilir_bekle(std::move(uyandir));
}

// Memory endpoints never fill up on the sending side, so the wait runs the callback at once, on
// the caller's stack.
class HemenYazilabilir final : public YazilabilirlikBekcisi {
 public:
  void bekle(std::function<void()> uyandir) override { uyandir(); }
};

class BellekUcu final : public DatagramSoketi {
 public:
  BellekUcu(Adres yerel, std::shared_ptr<std::atomic<bool>> kesik, std::size_t kapasite)
      : yerel_(yerel), kesik_(std::move(kesik)), kapasite_(kapasite) {}

  // A weak reference, so the two ends don't keep each other alive. Once the peer is destroyed,
  // sends are silently dropped but still reported as done.
  void bagla(std::weak_ptr<BellekUcu> karsi) { karsi_ = std::move(karsi); }

  bool gonder(const Adres&, std::span<const std::uint8_t> veri) override {
    // When the shared cut flag is set, data is discarded yet reported as sent, like a link that
    // loses packets.
    if (kesik_->load(std::memory_order_relaxed)) return true;
    if (auto k = karsi_.lock()) k->teslim_al(yerel_, veri, veri.size());
    return true;
  }

  std::size_t toplu_gonder(const Adres&, std::span<const std::uint8_t> veri,
                           std::size_t parca) override {
    if (veri.empty()) return 0;
    if (parca == 0) parca = veri.size();
    const std::size_t adet = (veri.size() + parca - 1) / parca;
    if (kesik_->load(std::memory_order_relaxed)) return adet;
    // The peer does the splitting into parca-size datagrams, under its own lock.
    if (auto k = karsi_.lock()) k->teslim_al(yerel_, veri, parca);
    return adet;
  }

  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) override {
    std::lock_guard kilit(kilit_);
    std::size_t k = std::min(tamponlar.size(), bilgiler.size());
    std::size_t n = 0;
    while (n < k && !kuyruk_.empty()) {
      auto& [kaynak, veri] = kuyruk_.front();
      // A queued datagram longer than the caller's buffer is truncated, and uzunluk reports the
      // truncated size.
      std::size_t uz = std::min(veri.size(), tamponlar[n].size());
      std::memcpy(tamponlar[n].data(), veri.data(), uz);
      bilgiler[n].kaynak = kaynak;
      bilgiler[n].uzunluk = uz;
      bilgiler[n].ecn = 0;
      bilgiler[n].parca = 0;
      kuyruk_.pop_front();
      ++n;
    }
    // Only an empty poll stores the callback, replacing any earlier one; teslim_al runs it once
    // and clears it.
    if (n == 0) uyandir_ = std::move(uyandir);
    return n;
  }

  Adres yerel_adres() const override { return yerel_; }

  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return std::make_unique<HemenYazilabilir>();
  }

 private:
  // Queues `veri` as datagrams of `parca` bytes (the last may be shorter).
  void teslim_al(const Adres& kaynak, std::span<const std::uint8_t> veri, std::size_t parca) {
    std::function<void()> u;
    {
      std::lock_guard kilit(kilit_);
      // Once the queue holds kapasite_ entries, the rest of the run is dropped. With capacity 4
      // and 3 already queued, only 1 of 3 arriving datagrams is kept.
      for (std::size_t bas = 0; bas < veri.size() && kuyruk_.size() < kapasite_; bas += parca) {
        auto p = veri.subspan(bas, std::min(parca, veri.size() - bas));
        kuyruk_.emplace_back(kaynak, std::vector<std::uint8_t>(p.begin(), p.end()));
      }
      u = std::move(uyandir_);
      uyandir_ = nullptr;
    }
    // Runs after the lock is released, so the callback can call al (which takes kilit_) without
    // deadlocking.
    if (u) u();
  }

  Adres yerel_;
  std::shared_ptr<std::atomic<bool>> kesik_;
  std::size_t kapasite_;
  std::weak_ptr<BellekUcu> karsi_;
  std::mutex kilit_;
  std::deque<std::pair<Adres, std::vector<std::uint8_t>>> kuyruk_;
  std::function<void()> uyandir_;
};

}  // namespace

// Fallback for sockets without batching: datagrams are sent one at a time, stopping at the first
// would-block and returning how many went out. parca 0 means the whole buffer is one datagram;
// empty veri returns 0.
std::size_t DatagramSoketi::toplu_gonder(const Adres& hedef, std::span<const std::uint8_t> veri,
                                         std::size_t parca) {
  if (parca == 0) parca = veri.size();
  std::size_t n = 0;
  for (std::size_t bas = 0; bas < veri.size(); bas += parca, ++n) {
    if (!gonder(hedef, veri.subspan(bas, std::min(parca, veri.size() - bas)))) return n;
  }
  return n;
}

ortak::Sonuc<std::shared_ptr<DatagramSoketi>> udp_soketi(asio::any_io_executor ex,
                                                         const Adres& adres, const UdpAyari& ayar) {
  // make_shared is required here, because UdpSoketi later calls shared_from_this.
  auto s = std::make_shared<UdpSoketi>(std::move(ex));
  auto r = s->ac(adres, ayar);
  if (!r) return r.hatasi();
  return std::shared_ptr<DatagramSoketi>(std::move(s));
}

// Both ends share one cut flag: setting it through the returned BellekCifti silences both
// directions at once.
BellekCifti bellek_cifti(const Adres& a_adresi, const Adres& b_adresi, std::size_t kapasite) {
  auto kesik = std::make_shared<std::atomic<bool>>(false);
  auto a = std::make_shared<BellekUcu>(a_adresi, kesik, kapasite);
  auto b = std::make_shared<BellekUcu>(b_adresi, kesik, kapasite);
  a->bagla(b);
  b->bagla(a);
  return BellekCifti{a, b, kesik};
}

}  // namespace quic
