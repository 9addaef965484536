#include "marlu_kabuk/dinleyici.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "marlu_host/host.hpp"
#include "ortak/utf8.hpp"

namespace kabuk {

std::string istek_etiketi(std::string_view bayt) {
  const std::string metin = ortak::utf8_onar(bayt);
  return host::bosluklari_kirp(metin) == "cihaz-ekle" ? "cihaz-ekle" : "ayarlar";
}

std::unique_ptr<Dinleyici> Dinleyici::baslat(DinleyiciAyari ayar,
                                             std::function<void(std::string)> istek) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_port = htons(ayar.port);
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t uzunluk = sizeof adres;
  // A connection this listener closed first leaves the port in TIME_WAIT
  // for a minute; the next start must still get it. A live listener keeps
  // it all the same.
  const int evet = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &evet, sizeof evet);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&adres), &uzunluk) != 0) {
    ::close(fd);
    return nullptr;
  }
  const int uyandir = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (uyandir < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Dinleyici>(
      new Dinleyici(fd, uyandir, ntohs(adres.sin_port), ayar, std::move(istek)));
}

Dinleyici::Dinleyici(int fd, int uyandir, std::uint16_t port, DinleyiciAyari ayar,
                     std::function<void(std::string)> istek)
    : fd_(fd), uyandir_(uyandir), port_(port), ayar_(ayar), istek_(std::move(istek)) {
  is_ = std::thread([this] { dongu(); });
}

Dinleyici::~Dinleyici() {
  dur_ = true;
  const std::uint64_t bir = 1;
  (void)!::write(uyandir_, &bir, sizeof bir);
  if (is_.joinable()) is_.join();
  ::close(fd_);
  ::close(uyandir_);
}

namespace {

using Saat = std::chrono::steady_clock;

// An accepted connection waiting for its one read.
struct Bekleyen {
  int fd;
  Saat::time_point son;  // served as silent from here on
};

}  // namespace

void Dinleyici::dongu() {
  // Accepted connections in the order they came; each is read once, as soon
  // as it has something (or has closed), or served with nothing when its
  // receive time-out ends. No connection holds up the accepting of the next.
  std::deque<Bekleyen> bekleyenler;
  std::vector<pollfd> izlenen;
  Saat::time_point kabul_beklemesi{};  // no accepting before, after an error

  const auto hizmet = [this](int baglanti, bool oku) {
    char tampon[ISTEK_SINIRI] = {};
    ssize_t n = oku ? ::recv(baglanti, tampon, sizeof tampon, MSG_DONTWAIT) : 0;
    if (n < 0) n = 0;
    ::close(baglanti);
    if (!dur_) istek_(istek_etiketi(std::string_view(tampon, static_cast<std::size_t>(n))));
  };

  while (!dur_) {
    const auto simdi = Saat::now();
    // Connections whose time-out ended: served with what they sent, nothing.
    while (!bekleyenler.empty() && bekleyenler.front().son <= simdi) {
      const int b = bekleyenler.front().fd;
      bekleyenler.pop_front();
      hizmet(b, true);
      if (dur_) break;
    }
    if (dur_) break;

    const bool kabul_et = simdi >= kabul_beklemesi;
    izlenen.clear();
    izlenen.push_back({uyandir_, POLLIN, 0});
    izlenen.push_back({fd_, static_cast<short>(kabul_et ? POLLIN : 0), 0});
    for (const auto& b : bekleyenler) izlenen.push_back({b.fd, POLLIN, 0});

    auto son = Saat::time_point::max();
    if (!bekleyenler.empty()) son = bekleyenler.front().son;
    if (!kabul_et) son = std::min(son, kabul_beklemesi);
    int bekleme = -1;
    if (son != Saat::time_point::max()) {
      const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - simdi).count();
      bekleme = static_cast<int>(std::clamp<long long>(kalan, 0, 60'000));
    }
    const int n = ::poll(izlenen.data(), izlenen.size(), bekleme);
    if (n < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(ayar_.kabul_hatasi_bekleme);
      continue;
    }
    if (dur_) break;

    // Connections with something to read (or closed): one read each, in
    // the order they were accepted.
    std::deque<Bekleyen> kalanlar;
    for (std::size_t i = 0; i < bekleyenler.size(); ++i) {
      const short r = izlenen[i + 2].revents;
      if (r != 0 && !dur_) {
        hizmet(bekleyenler[i].fd, true);
      } else {
        kalanlar.push_back(bekleyenler[i]);
      }
    }
    bekleyenler.swap(kalanlar);
    if (dur_) break;

    if (izlenen[1].revents != 0) {
      // Everything that waits in the queue, at once.
      for (;;) {
        const int baglanti = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (baglanti < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
              errno == ECONNABORTED) {
            break;
          }
          // A persistent error (no descriptors left, say) must not spin.
          kabul_beklemesi = Saat::now() + ayar_.kabul_hatasi_bekleme;
          break;
        }
        // At the limit the oldest waiting connection is served now, with
        // what it sent so far: silent connections can never fill the
        // listener.
        if (bekleyenler.size() >= BAGLANTI_SINIRI) {
          const int eski = bekleyenler.front().fd;
          bekleyenler.pop_front();
          hizmet(eski, true);
        }
        bekleyenler.push_back({baglanti, Saat::now() + ayar_.okuma_suresi});
      }
    }
  }
  for (const auto& b : bekleyenler) ::close(b.fd);
}

}  // namespace kabuk
