/*
 * Lets a later start of the program hand its request to an instance that is already listening. It
 * reads its own arguments from /proc/self/cmdline and turns them into a one-line request,
 * "cihaz-ekle" or "ayarlar". It then tries to reach the loopback port within a time limit. True
 * means a listener was reached and the request was written; false means none answered in time.
 */
#include "marlu_kabuk/giris.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace kabuk {

namespace {

// At most 1 MiB of the argument list is read; anything longer is cut off.
constexpr std::size_t ARGUMAN_SINIRI = 1 << 20;

// Closes the descriptor when it goes out of scope.
struct Soket {
  int fd = -1;
  ~Soket() {
    if (fd >= 0) ::close(fd);
  }
};

bool baglan(int fd, std::uint16_t port, std::chrono::milliseconds bekleme) {
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_port = htons(port);
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is non-blocking only for the connect, so the wait can be bounded by poll; the
  // earlier flags are put back at the end.
  const int bayraklar = ::fcntl(fd, F_GETFL);
  if (bayraklar < 0 || ::fcntl(fd, F_SETFL, bayraklar | O_NONBLOCK) < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) != 0) {
    if (errno != EINPROGRESS) return false;
    const auto son = std::chrono::steady_clock::now() + bekleme;
    for (;;) {
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
          son - std::chrono::steady_clock::now());
      // The remaining time is rounded down to whole milliseconds, so less than 1 ms left counts as
      // expired.
      if (kalan.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(kalan.count()));
      // An interrupted poll waits again with only the time that is left, not the full bekleme.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      break;
    }
    int hata = 0;
    socklen_t uzunluk = sizeof hata;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &hata, &uzunluk) != 0) return false;
    // A listener that accepted and at once reset the connection was there:
    // it counts as reached.
    if (hata != 0 && hata != ECONNRESET && hata != EPIPE) return false;
  }
  return ::fcntl(fd, F_SETFL, bayraklar) == 0;
}

}  // namespace

std::vector<std::string> surec_argumanlari() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> sonuc;
  if (!f) return sonuc;
  std::string ham;
  ham.resize(ARGUMAN_SINIRI);
  f.read(ham.data(), static_cast<std::streamsize>(ham.size()));
  // gcount gives the bytes actually read, which is usually far fewer than the buffer.
  ham.resize(static_cast<std::size_t>(f.gcount()));
  std::size_t bas = 0;
  // Example: "prog\0--cihaz-ekle\0" (18 bytes) gives {"prog", "--cihaz-ekle"}; the trailing NUL
  // moves bas to 18 and ends the loop without an empty entry.
  while (bas < ham.size()) {
    const std::size_t son = ham.find('\0', bas);
    const std::size_t bitis = son == std::string::npos ? ham.size() : son;
    sonuc.emplace_back(ham.substr(bas, bitis - bas));
    bas = bitis + 1;
  }
  return sonuc;
}

// Only an exact match counts: "--cihaz-ekle=1" does not.
bool secenek_var(const std::vector<std::string>& argumanlar, std::string_view ad) {
  for (const auto& a : argumanlar) {
    if (a == ad) return true;
  }
  return false;
}

bool secenek_var(std::string_view ad) {
  return secenek_var(surec_argumanlari(), ad);
}

std::string istek_satiri(const std::vector<std::string>& argumanlar) {
  return secenek_var(argumanlar, "--cihaz-ekle") ? "cihaz-ekle\n" : "ayarlar\n";
}

bool zaten_acik(std::string_view istek, std::uint16_t port, std::chrono::milliseconds bekleme) {
  Soket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0 || !baglan(s.fd, port, bekleme)) return false;
  std::size_t yazilan = 0;
  while (yazilan < istek.size()) {
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in this process.
    const ssize_t n = ::send(s.fd, istek.data() + yazilan, istek.size() - yazilan, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    yazilan += static_cast<std::size_t>(n);
  }
  // True even if the send stopped partway or failed: reaching the listener is what counts.
  return true;
}

bool zaten_acik() {
  return zaten_acik(istek_satiri(surec_argumanlari()));
}

}  // namespace kabuk
