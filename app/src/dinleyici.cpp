#include "marlu_host/dinleyici.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "marlu_host/host.hpp"
#include "ortak/utf8.hpp"

namespace kabuk {

// The bytes are repaired to UTF-8 and trimmed of whitespace, and only an exact "cihaz-ekle" keeps
// that label. So "cihaz-ekle\n" gives "cihaz-ekle", while an empty read or anything else gives
// "ayarlar".
std::string istek_etiketi(std::string_view bayt) {
  const std::string metin = ortak::utf8_onar(bayt);
  return host::bosluklari_kirp(metin) == "cihaz-ekle" ? "cihaz-ekle" : "ayarlar";
}

std::unique_ptr<Dinleyici> Dinleyici::baslat(DinleyiciAyari ayar,
                                             std::function<void(std::string)> istek) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  // getsockname reads back the bound port, so a configured port of 0 reports the one the kernel
  // picked.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&adres), &uzunluk) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Dinleyici>(
      new Dinleyici(fd, ntohs(adres.sin_port), ayar, std::move(istek)));
}

Dinleyici::Dinleyici(int fd, std::uint16_t port, DinleyiciAyari ayar,
                     std::function<void(std::string)> istek)
    : fd_(fd), port_(port), ayar_(ayar), istek_(std::move(istek)) {
  // The thread starts last, after every member it reads is set.
  is_ = std::thread([this] { dongu(); });
}

Dinleyici::~Dinleyici() {
  // dur_ is set before the shutdown, so the failing accept4 returns from dongu instead of sleeping
  // and retrying.
  dur_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  if (is_.joinable()) is_.join();
  ::close(fd_);
}

void Dinleyici::dongu() {
  while (!dur_) {
    const int baglanti = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (baglanti < 0) {
      if (dur_) return;
      // A persistent error (no descriptors left, say) must not spin.
      if (errno != EINTR) std::this_thread::sleep_for(ayar_.kabul_hatasi_bekleme);
      continue;
    }
    const auto ms = ayar_.okuma_suresi.count();
    // Splits the read timeout into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
    timeval sure{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    (void)::setsockopt(baglanti, SOL_SOCKET, SO_RCVTIMEO, &sure, sizeof sure);
    char tampon[ISTEK_SINIRI] = {};
    // A single recv: a request split over several packets is judged by its first part alone.
    ssize_t n = ::recv(baglanti, tampon, sizeof tampon, 0);
    if (n < 0) n = 0;
    // The callback runs on the listener thread and is skipped once stopping has begun.
    if (!dur_) istek_(istek_etiketi(std::string_view(tampon, static_cast<std::size_t>(n))));
    ::close(baglanti);
  }
}

}  // namespace kabuk
