// A fake USB multiplexing daemon for the tests: a thread on a temporary Unix
// socket that parses requests with libplist, checks their headers (length =
// 16 + body, version 1, type 8, tag 1) and answers from a script. A Listen
// connection it keeps, to push notifications on command; the connection of a
// Connect answered with Result 0 it hands over to the test, which plays the
// device on it. On command it stops accepting and lets its queue of
// connections fill, so that a connect to it waits.
#pragma once

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sahte {

using Baytlar = std::vector<std::uint8_t>;

// A message as the daemon writes it: the header with `uzunluk` (by default
// 16 + body), version 1, type 8, tag 1, then the body.
inline Baytlar mesaj(const std::string& govde, std::optional<std::uint32_t> uzunluk = {}) {
  Baytlar m(16 + govde.size());
  const std::uint32_t alanlar[4] = {uzunluk.value_or(static_cast<std::uint32_t>(m.size())), 1, 8,
                                    1};
  for (int a = 0; a < 4; ++a) {
    for (int i = 0; i < 4; ++i) m[a * 4 + i] = static_cast<std::uint8_t>(alanlar[a] >> (8 * i));
  }
  std::memcpy(m.data() + 16, govde.data(), govde.size());
  return m;
}

// An XML property list around `ic` (the inside of the top element).
inline std::string plist(const std::string& ic) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         ic + "\n</plist>\n";
}
inline std::string sozluk(const std::string& ic) {
  return plist("<dict>" + ic + "</dict>");
}
inline std::string metin(const std::string& k, const std::string& v) {
  return "<key>" + k + "</key><string>" + v + "</string>";
}
inline std::string sayi(const std::string& k, const std::string& v) {
  return "<key>" + k + "</key><integer>" + v + "</integer>";
}
// The reply "Result" with `numara` (any integer text).
inline std::string sonuc(const std::string& numara) {
  return sozluk(metin("MessageType", "Result") + sayi("Number", numara));
}
inline std::string takildi(std::uint64_t no, const std::string& tur = "USB") {
  return sozluk(metin("MessageType", "Attached") + sayi("DeviceID", std::to_string(no)) +
                "<key>Properties</key><dict>" + metin("ConnectionType", tur) +
                sayi("DeviceID", std::to_string(no)) + "</dict>");
}
inline std::string cikarildi(std::uint64_t no) {
  return sozluk(metin("MessageType", "Detached") + sayi("DeviceID", std::to_string(no)));
}
// The same property list in the binary format.
inline std::string ikili(const std::string& xml) {
  plist_t p = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &p);
  EXPECT_TRUE(p);
  if (!p) return {};
  char* b = nullptr;
  std::uint32_t n = 0;
  plist_to_bin(p, &b, &n);
  plist_free(p);
  EXPECT_TRUE(b);
  std::string s(b ? b : "", n);
  std::free(b);
  return s;
}

// A binary property list built by hand from its objects (each given whole,
// marker first), with 4-byte offsets and references; `kok` is the top.
inline std::string ikili_elle(const std::vector<Baytlar>& nesneler, std::uint32_t kok = 0) {
  auto be = [](Baytlar& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  Baytlar b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> yerler;
  for (const auto& n : nesneler) {
    yerler.push_back(b.size());
    b.insert(b.end(), n.begin(), n.end());
  }
  const std::uint64_t tablo = b.size();
  for (auto y : yerler) be(b, y, 4);
  b.insert(b.end(), 6, 0);
  b.push_back(4);  // offset size
  b.push_back(4);  // reference size
  be(b, nesneler.size(), 8);
  be(b, kok, 8);
  be(b, tablo, 8);
  return std::string(b.begin(), b.end());
}
// Binary objects: an ASCII string, and an array or a dictionary (keys,
// then values) of references.
inline Baytlar ikili_metin(const std::string& s) {
  Baytlar b(1 + s.size());
  b[0] = static_cast<std::uint8_t>(0x50 | s.size());  // short strings only
  std::memcpy(b.data() + 1, s.data(), s.size());
  return b;
}
inline Baytlar ikili_kap(std::uint8_t tur, const std::vector<std::uint32_t>& refler) {
  Baytlar b;
  const std::size_t adet = tur == 0xD ? refler.size() / 2 : refler.size();
  if (adet < 15) {
    b.push_back(static_cast<std::uint8_t>(tur << 4 | adet));
  } else {
    b.push_back(static_cast<std::uint8_t>(tur << 4 | 0xF));
    b.push_back(0x12);
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(adet >> (8 * i)));
  }
  for (auto r : refler) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(r >> (8 * i)));
  }
  return b;
}
// A dictionary { "MessageType": "Attached", "Derin": a chain of `duzey`
// arrays, each in the one before }, binary.
inline std::string ikili_derin(std::uint32_t duzey) {
  std::vector<Baytlar> n;
  n.push_back(ikili_kap(0xD, {1, 2, 3, 4}));
  n.push_back(ikili_metin("MessageType"));
  n.push_back(ikili_metin("Derin"));
  n.push_back(ikili_metin("Attached"));
  for (std::uint32_t i = 0; i < duzey; ++i) {
    n.push_back(i + 1 < duzey ? ikili_kap(0xA, {5 + i}) : ikili_kap(0xA, {}));
  }
  return ikili_elle(n);
}
// The same in XML.
inline std::string xml_derin(std::size_t duzey) {
  std::string ic;
  ic.reserve(duzey * 15);
  for (std::size_t i = 0; i < duzey; ++i) ic += "<array>";
  for (std::size_t i = 0; i < duzey; ++i) ic += "</array>";
  return sozluk(metin("MessageType", "Attached") + "<key>Derin</key>" + ic);
}

// A request as the daemon received it.
struct Istek {
  std::uint32_t uzunluk = 0, surum = 0, tur_kodu = 0, etiket = 0;
  std::size_t govde_boyu = 0;
  std::string xml;
  std::string tur;  // "MessageType"
  std::vector<std::string> anahtarlar;
  std::map<std::string, std::string> metinler;
  std::map<std::string, std::uint64_t> sayilar;
};

// What the daemon does with a request.
struct Eylem {
  enum class Sonra { kapat, dinleyici, devret, bekle };
  Baytlar cevap;  // written as they are
  Sonra sonra = Sonra::kapat;
  // Above zero: the answer goes out one byte at a time with this pause
  // before each (a daemon that drips its reply).
  std::chrono::milliseconds damla{0};
  // kapat: close the connection after the answer; dinleyici: keep it for
  // notifications; devret: hand it to the test as the device's byte stream;
  // bekle: hold it open and read nothing more (a daemon that stalls).
};

inline Eylem yanitla(const std::string& govde, Eylem::Sonra sonra = Eylem::Sonra::kapat) {
  return {mesaj(govde), sonra};
}

class Daemon {
 public:
  using Senaryo = std::function<Eylem(const Istek&)>;

  // Listens on a new socket in a temporary folder. By default a Listen is
  // answered with Result 0 and kept, a Connect with Result 0 and handed over.
  Daemon() {
    klasor_ = std::filesystem::temp_directory_path() /
              ("usbmuxd-" + std::to_string(::getpid()) + "-" + std::to_string(sayac()++));
    std::filesystem::remove_all(klasor_);
    std::filesystem::create_directories(klasor_);
    yol_ = (klasor_ / "usbmuxd").string();
    senaryo_ = [](const Istek& i) {
      return yanitla(sonuc("0"),
                     i.tur == "Listen" ? Eylem::Sonra::dinleyici : Eylem::Sonra::devret);
    };
    dinleme_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, yol_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(dinleme_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(dinleme_, 16), 0);
    kabul_ = std::thread([this] { kabul_dongusu(); });
  }

  ~Daemon() {
    durdur();
    std::filesystem::remove_all(klasor_);
  }

  // Stops accepting, closes every connection it still holds and removes the
  // socket file.
  void durdur() {
    if (durdu_.exchange(true)) return;
    kabul_.join();
    ::close(dinleme_);
    for (int fd : dolduranlar_) ::close(fd);
    dolduranlar_.clear();
    ::unlink(yol_.c_str());
    {
      std::lock_guard k(kilit_);
      for (int fd : acik_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : isciler_) t.join();
    std::lock_guard k(kilit_);
    for (int fd : dinleyiciler_) ::close(fd);
    for (int fd : bekleyenler_) ::close(fd);
    for (int fd : devredilen_) ::close(fd);
    dinleyiciler_.clear();
    bekleyenler_.clear();
    devredilen_.clear();
  }

  const std::string& yol() const { return yol_; }

  // Stops accepting and fills the queue of connections waiting to be
  // accepted with connections of its own: a connect to the daemon then
  // waits until `kuyrugu_bosalt`. Not while another thread calls either.
  void kuyrugu_doldur() {
    {
      // Once this is held, the accepting thread takes no connection more.
      std::lock_guard k(kabul_kilidi_);
      kabul_etme_ = true;
    }
    for (int i = 0; i < 10'000; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, yol_.c_str(), sizeof a.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int hata = errno;
        ::close(fd);
        EXPECT_EQ(hata, EAGAIN) << std::strerror(hata);
        return;  // full
      }
      dolduranlar_.push_back(fd);
    }
    ADD_FAILURE() << "the queue did not fill";
  }
  // Closes its own waiting connections and accepts again: they end at once,
  // and what waited to connect gets in.
  void kuyrugu_bosalt() {
    for (int fd : dolduranlar_) ::close(fd);
    dolduranlar_.clear();
    std::lock_guard k(kabul_kilidi_);
    kabul_etme_ = false;
  }

  void senaryo(Senaryo s) {
    std::lock_guard k(kilit_);
    senaryo_ = std::move(s);
  }

  // The requests so far.
  std::vector<Istek> istekler() const {
    std::lock_guard k(kilit_);
    return istekler_;
  }
  std::size_t istek_sayisi(const std::string& tur) const {
    std::lock_guard k(kilit_);
    std::size_t n = 0;
    for (const auto& i : istekler_) n += i.tur == tur;
    return n;
  }
  // Header or body faults seen in requests.
  std::vector<std::string> sorunlar() const {
    std::lock_guard k(kilit_);
    return sorunlar_;
  }

  // Waits until `kosul` holds on the daemon's state (at most `sure`).
  bool bekle_ki(std::function<bool()> kosul,
                std::chrono::milliseconds sure = std::chrono::seconds(10)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (!kosul()) {
      if (std::chrono::steady_clock::now() > son) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::size_t dinleyici_sayisi() const {
    std::lock_guard k(kilit_);
    return dinleyiciler_.size();
  }

  // Writes `veri` to every kept Listen connection. A host that refuses what
  // it reads may close its end part-way; that connection takes what it took.
  void bildir(const Baytlar& veri) {
    std::lock_guard k(kilit_);
    for (int fd : dinleyiciler_) {
      std::size_t yazilan = 0;
      while (yazilan < veri.size()) {
        const auto n = ::send(fd, veri.data() + yazilan, veri.size() - yazilan, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        yazilan += static_cast<std::size_t>(n);
      }
    }
  }
  // Closes every kept Listen connection: the daemon goes away for them.
  void dinleyicileri_kapat() {
    std::lock_guard k(kilit_);
    for (int fd : dinleyiciler_) ::close(fd);
    dinleyiciler_.clear();
  }

  // The next connection handed over after a Connect; -1 when none came in
  // `sure`. The caller owns it.
  int devralinan(std::chrono::milliseconds sure = std::chrono::seconds(10)) {
    std::unique_lock k(kilit_);
    if (!devir_cv_.wait_for(k, sure, [&] { return !devredilen_.empty(); })) return -1;
    int fd = devredilen_.front();
    devredilen_.pop_front();
    return fd;
  }

 private:
  static std::atomic<int>& sayac() {
    static std::atomic<int> s{0};
    return s;
  }

  void kabul_dongusu() {
    while (!durdu_.load()) {
      pollfd p{dinleme_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd;
      {
        std::lock_guard k(kabul_kilidi_);
        fd = kabul_etme_ ? -1 : ::accept4(dinleme_, nullptr, nullptr, SOCK_CLOEXEC);
      }
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::lock_guard k(kilit_);
      acik_.push_back(fd);
      isciler_.emplace_back([this, fd] { hizmet_et(fd); });
    }
  }

  static bool tam_oku(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t r = ::recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  void sorun(std::string s) {
    std::lock_guard k(kilit_);
    sorunlar_.push_back(std::move(s));
  }

  std::optional<Istek> istek_oku(int fd) {
    std::uint8_t b[16];
    if (!tam_oku(fd, b, 16)) return std::nullopt;
    auto le = [&](int i) {
      return static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
             static_cast<std::uint32_t>(b[i + 2]) << 16 |
             static_cast<std::uint32_t>(b[i + 3]) << 24;
    };
    Istek i;
    i.uzunluk = le(0);
    i.surum = le(4);
    i.tur_kodu = le(8);
    i.etiket = le(12);
    if (i.uzunluk < 16 || i.uzunluk > 16 + 65536) {
      sorun("uzunluk " + std::to_string(i.uzunluk));
      return std::nullopt;
    }
    std::string govde(i.uzunluk - 16, '\0');
    if (!tam_oku(fd, reinterpret_cast<std::uint8_t*>(govde.data()), govde.size())) {
      sorun("gövde eksik");
      return std::nullopt;
    }
    i.govde_boyu = govde.size();
    i.xml = govde;
    if (i.surum != 1 || i.tur_kodu != 8 || i.etiket != 1) {
      sorun("başlık " + std::to_string(i.surum) + " " + std::to_string(i.tur_kodu) + " " +
            std::to_string(i.etiket));
    }
    plist_t p = nullptr;
    plist_from_xml(govde.data(), static_cast<std::uint32_t>(govde.size()), &p);
    if (!p || plist_get_node_type(p) != PLIST_DICT) {
      sorun("sözlük değil: " + govde);
      if (p) plist_free(p);
      return i;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(p, &it);
    for (;;) {
      char* k = nullptr;
      plist_t v = nullptr;
      plist_dict_next_item(p, it, &k, &v);
      if (!v) {
        std::free(k);
        break;
      }
      i.anahtarlar.emplace_back(k);
      if (plist_get_node_type(v) == PLIST_STRING) {
        char* s = nullptr;
        plist_get_string_val(v, &s);
        i.metinler[k] = s;
        std::free(s);
      } else if (plist_get_node_type(v) == PLIST_UINT) {
        std::uint64_t n = 0;
        plist_get_uint_val(v, &n);
        i.sayilar[k] = n;
      }
      std::free(k);
    }
    std::free(it);
    plist_free(p);
    if (i.metinler.count("MessageType")) i.tur = i.metinler["MessageType"];
    return i;
  }

  void hizmet_et(int fd) {
    for (;;) {
      auto istek = istek_oku(fd);
      if (!istek) break;
      Senaryo s;
      {
        std::lock_guard k(kilit_);
        istekler_.push_back(*istek);
        s = senaryo_;
      }
      const Eylem e = s(*istek);
      if (e.damla.count() > 0) {
        for (std::size_t i = 0; i < e.cevap.size() && !durdu_.load(); ++i) {
          std::this_thread::sleep_for(e.damla);
          if (::send(fd, &e.cevap[i], 1, MSG_NOSIGNAL) != 1) break;
        }
      } else if (!e.cevap.empty()) {
        (void)::send(fd, e.cevap.data(), e.cevap.size(), MSG_NOSIGNAL);
      }
      std::lock_guard k(kilit_);
      std::erase(acik_, fd);
      switch (e.sonra) {
        case Eylem::Sonra::kapat:
          ::close(fd);
          break;
        case Eylem::Sonra::dinleyici:
          dinleyiciler_.push_back(fd);
          break;
        case Eylem::Sonra::devret:
          devredilen_.push_back(fd);
          devir_cv_.notify_all();
          break;
        case Eylem::Sonra::bekle:
          bekleyenler_.push_back(fd);
          break;
      }
      return;
    }
    std::lock_guard k(kilit_);
    std::erase(acik_, fd);
    ::close(fd);
  }

  std::filesystem::path klasor_;
  std::string yol_;
  int dinleme_ = -1;
  std::atomic<bool> durdu_{false};
  std::thread kabul_;
  std::mutex kabul_kilidi_;
  bool kabul_etme_ = false;       // under kabul_kilidi_: the queue is left to fill
  std::vector<int> dolduranlar_;  // its own connections that fill the queue
  mutable std::mutex kilit_;
  std::condition_variable devir_cv_;
  Senaryo senaryo_;
  std::vector<std::thread> isciler_;  // only the accepting thread adds to it
  std::vector<int> acik_;             // connections being served
  std::vector<int> dinleyiciler_, bekleyenler_;
  std::deque<int> devredilen_;
  std::vector<Istek> istekler_;
  std::vector<std::string> sorunlar_;
};

}  // namespace sahte
