#include "quic/soket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/udp.hpp>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace quic {

namespace {

bool bekleme_hatasi(const std::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

class UdpSoketi;

class UdpBekcisi final : public YazilabilirlikBekcisi {
 public:
  explicit UdpBekcisi(std::shared_ptr<UdpSoketi> s) : soket_(std::move(s)) {}
  void bekle(std::function<void()> uyandir) override;

 private:
  std::shared_ptr<UdpSoketi> soket_;
};

class UdpSoketi final : public DatagramSoketi, public std::enable_shared_from_this<UdpSoketi> {
 public:
  explicit UdpSoketi(asio::any_io_executor ex) : soket_(ex) {}

  ortak::Sonuc<void> ac(const Adres& adres, const UdpAyari& ayar) {
    std::error_code ec;
    soket_.open(adres.protocol(), ec);
    if (!ec) soket_.non_blocking(true, ec);
    if (!ec) soket_.set_option(asio::socket_base::receive_buffer_size(ayar.alma_tamponu), ec);
    if (!ec) soket_.set_option(asio::socket_base::send_buffer_size(ayar.gonderme_tamponu), ec);
    if (!ec && ayar.mtu_kesfi) {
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
    yerel_ = soket_.local_endpoint(ec);
    return ortak::basarili();
  }

  bool gonder(const Adres& hedef, std::span<const std::uint8_t> veri) override {
    std::error_code ec;
    soket_.send_to(asio::buffer(veri.data(), veri.size()), hedef, 0, ec);
    return !bekleme_hatasi(ec);
  }

  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) override {
    std::size_t k = std::min(tamponlar.size(), bilgiler.size());
    std::size_t n = 0;
    // A failed receive other than "nothing waiting" (an ICMP error surfacing)
    // is skipped; a few in a row and we wait for readiness instead.
    int hatalar = 0;
    while (n < k && hatalar < 4) {
      std::error_code ec;
      std::size_t uz = soket_.receive_from(asio::buffer(tamponlar[n].data(), tamponlar[n].size()),
                                           bilgiler[n].kaynak, 0, ec);
      if (bekleme_hatasi(ec)) break;
      if (ec) {
        ++hatalar;
        continue;
      }
      bilgiler[n].uzunluk = uz;
      bilgiler[n].ecn = 0;
      ++n;
    }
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
  asio::ip::udp::socket soket_;
  Adres yerel_;
};

void UdpBekcisi::bekle(std::function<void()> uyandir) {
  soket_->yazilabilir_bekle(std::move(uyandir));
}

class HemenYazilabilir final : public YazilabilirlikBekcisi {
 public:
  void bekle(std::function<void()> uyandir) override { uyandir(); }
};

class BellekUcu final : public DatagramSoketi {
 public:
  BellekUcu(Adres yerel, std::shared_ptr<std::atomic<bool>> kesik, std::size_t kapasite)
      : yerel_(yerel), kesik_(std::move(kesik)), kapasite_(kapasite) {}

  void bagla(std::weak_ptr<BellekUcu> karsi) { karsi_ = std::move(karsi); }

  bool gonder(const Adres&, std::span<const std::uint8_t> veri) override {
    if (kesik_->load(std::memory_order_relaxed)) return true;
    if (auto k = karsi_.lock()) k->teslim_al(yerel_, veri);
    return true;
  }

  std::size_t al(std::span<const std::span<std::uint8_t>> tamponlar,
                 std::span<AlinanPaket> bilgiler, std::function<void()> uyandir) override {
    std::lock_guard kilit(kilit_);
    std::size_t k = std::min(tamponlar.size(), bilgiler.size());
    std::size_t n = 0;
    while (n < k && !kuyruk_.empty()) {
      auto& [kaynak, veri] = kuyruk_.front();
      std::size_t uz = std::min(veri.size(), tamponlar[n].size());
      std::memcpy(tamponlar[n].data(), veri.data(), uz);
      bilgiler[n].kaynak = kaynak;
      bilgiler[n].uzunluk = uz;
      bilgiler[n].ecn = 0;
      kuyruk_.pop_front();
      ++n;
    }
    if (n == 0) uyandir_ = std::move(uyandir);
    return n;
  }

  Adres yerel_adres() const override { return yerel_; }

  std::unique_ptr<YazilabilirlikBekcisi> yazilabilirlik_bekcisi() override {
    return std::make_unique<HemenYazilabilir>();
  }

 private:
  void teslim_al(const Adres& kaynak, std::span<const std::uint8_t> veri) {
    std::function<void()> u;
    {
      std::lock_guard kilit(kilit_);
      if (kuyruk_.size() >= kapasite_) return;
      kuyruk_.emplace_back(kaynak, std::vector<std::uint8_t>(veri.begin(), veri.end()));
      u = std::move(uyandir_);
      uyandir_ = nullptr;
    }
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

ortak::Sonuc<std::shared_ptr<DatagramSoketi>> udp_soketi(asio::any_io_executor ex,
                                                         const Adres& adres, const UdpAyari& ayar) {
  auto s = std::make_shared<UdpSoketi>(std::move(ex));
  auto r = s->ac(adres, ayar);
  if (!r) return r.hatasi();
  return std::shared_ptr<DatagramSoketi>(std::move(s));
}

BellekCifti bellek_cifti(const Adres& a_adresi, const Adres& b_adresi, std::size_t kapasite) {
  auto kesik = std::make_shared<std::atomic<bool>>(false);
  auto a = std::make_shared<BellekUcu>(a_adresi, kesik, kapasite);
  auto b = std::make_shared<BellekUcu>(b_adresi, kesik, kapasite);
  a->bagla(b);
  b->bagla(a);
  return BellekCifti{a, b, kesik};
}

}  // namespace quic
