// The local command listener of the running application: later starts of
// the program hand it their request ("cihaz-ekle" or "ayarlar", one line
// per connection) on TCP 127.0.0.1:7183, and it asks for the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "marlu_kabuk/giris.hpp"

namespace kabuk {

// Bytes read from one connection, at most, in one read.
inline constexpr std::size_t ISTEK_SINIRI = 32;
// Accepted connections waiting for their read at once, at most; the oldest
// is served early to make room for a new one.
inline constexpr std::size_t BAGLANTI_SINIRI = 256;

// The window label a request asks for: "cihaz-ekle" when the bytes, decoded
// lossily and trimmed of Unicode white space, are exactly "cihaz-ekle";
// "ayarlar" for anything else (other words, nothing, garbage).
std::string istek_etiketi(std::string_view bayt);

struct DinleyiciAyari {
  std::uint16_t port = KOMUT_PORTU;                     // 0: any free port (tests)
  std::chrono::milliseconds okuma_suresi{1000};         // receive time-out per connection
  std::chrono::milliseconds kabul_hatasi_bekleme{100};  // pause after a failed accept
};

// One listener thread. Each accepted connection gets one read of at most 32
// bytes with the receive time-out; its label goes to `istek` (on the
// listener's thread) and the connection is closed without a reply.
// Connections wait for their read side by side (up to BAGLANTI_SINIRI) while
// the thread goes on accepting, so silent connections never keep a later
// one from being read.
class Dinleyici {
 public:
  // Binds 127.0.0.1:port and starts the thread; none when binding fails.
  static std::unique_ptr<Dinleyici> baslat(DinleyiciAyari ayar,
                                           std::function<void(std::string)> istek);
  // Stops the thread (tests); the product's listener is never stopped.
  ~Dinleyici();
  Dinleyici(const Dinleyici&) = delete;
  Dinleyici& operator=(const Dinleyici&) = delete;

  // The bound port.
  std::uint16_t port() const { return port_; }

 private:
  Dinleyici(int fd, int uyandir, std::uint16_t port, DinleyiciAyari ayar,
            std::function<void(std::string)> istek);
  void dongu();

  int fd_;
  int uyandir_;  // an eventfd that wakes the thread to stop
  std::uint16_t port_;
  DinleyiciAyari ayar_;
  std::function<void(std::string)> istek_;
  std::atomic<bool> dur_{false};
  std::thread is_;
};

}  // namespace kabuk
