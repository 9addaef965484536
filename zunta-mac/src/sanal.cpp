// The virtual display, its arrangement and the display-placement helper.
#include "zunta-mac/sanal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

// Creates a virtual display through the layer's producer, selects its mode, optionally places it
// beside the main display, and reports its bounds and pixel size. The arranging runs either in
// this process (ayarla) or in a helper program. yardimciyla_ayarla sends five argument words made
// by istek_yaz. The helper parses them with istek_oku, calls ayarla and prints six numbers with
// yanit_yaz, and yanit_oku parses those back. kos spawns the helper with stdin from /dev/null,
// collects up to 64 KiB of each output and kills the helper at the deadline. environ hands the
// current environment to that helper.
extern char** environ;

namespace zunta_mac::sanal {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortak::hata;
using ortak::Sonuc;
using zunta::eslesme::Yerlesim;

namespace {

// Next serial number of a virtual display in this process.
std::atomic<std::uint32_t> SERI{1};

// The registered helper command; set at most once.
struct {
  std::mutex mutex;
  std::optional<YardimciKomutu> komut;
} YARDIMCI_KOMUTU;

std::string boyut(std::uint64_t g, std::uint64_t y) {
  return std::to_string(g) + "×" + std::to_string(y);
}

// An unsigned decimal number of type T: digits only, one leading "+"
// allowed, not empty, within T.
template <class T>
std::optional<T> isaretsiz_oku(std::string_view s) {
  // Only one '+' is removed, so "++5" fails at the digit check. A lone "+" becomes empty and
  // fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T deger = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const T rakam = static_cast<T>(c - '0');
    // The check runs before multiplying. For uint16, 6553 followed by 6 fails because (65535-6)/10
    // is 6552. Followed by 5 it passes, since (65535-5)/10 is 6553, and yields 65535.
    if (deger > (std::numeric_limits<T>::max() - rakam) / 10) return std::nullopt;
    deger = static_cast<T>(deger * 10 + rakam);
  }
  return deger;
}

// A floating-point number filling the whole piece; one leading "+" allowed.
std::optional<double> ondalik_oku(std::string_view s) {
  // from_chars does not accept '+', so the '+' is removed only when a sign does not follow. "+-1",
  // "++1" and a lone "+" then all fail.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double deger = 0;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), deger);
  // Trailing characters fail the whole piece, so "1.5x" gives nothing rather than 1.5.
  if (hata != std::errc() || son != s.data() + s.size()) return std::nullopt;
  return deger;
}

std::uint32_t u32_doyur(double v) {
  // Written as !(v > 0) because every comparison with NaN is false, so NaN lands here too.
  if (!(v > 0)) return 0;  // negative and NaN
  // Values at or above the maximum saturate. The cast below truncates toward zero, so 1919.9 gives
  // 1919.
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Shortest decimal form that reads back as `v`, never with an exponent.
std::string sayi_yaz(double v) {
  std::array<char, 1100> tampon;
  // With no precision argument, to_chars gives the shortest digits that read back exactly, so 1.5
  // prints as "1.5" and 1920 as "1920". A failure prints "0".
  const auto [son, hata] =
      std::to_chars(tampon.data(), tampon.data() + tampon.size(), v, std::chars_format::fixed);
  if (hata != std::errc()) return "0";
  return std::string(tampon.data(), son);
}

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_onar(std::string_view b) {
  std::string cikti;
  cikti.reserve(b.size());
  std::size_t i = 0;
  const auto n = b.size();
  auto bayt = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  while (i < n) {
    const unsigned char c = bayt(i);
    if (c < 0x80) {
      cikti += static_cast<char>(c);
      ++i;
      continue;
    }
    int gereken = 0;
    unsigned char alt = 0x80, ust = 0xBF;
    // The lead byte sets how many continuation bytes must follow and narrows the range of the
    // first one. E0 needs A0–BF and F0 needs 90–BF, which rules out overlong forms. ED needs
    // 80–9F, which excludes surrogates. F4 needs 80–8F, which keeps the value at or below
    // U+10FFFF. C0, C1, lone continuation bytes and F5 or above leave gereken at 0 and are
    // invalid.
    if (c >= 0xC2 && c <= 0xDF) {
      gereken = 1;
    } else if (c == 0xE0) {
      gereken = 2, alt = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      gereken = 2;
    } else if (c == 0xED) {
      gereken = 2, ust = 0x9F;
    } else if (c == 0xF0) {
      gereken = 3, alt = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      gereken = 3;
    } else if (c == 0xF4) {
      gereken = 3, ust = 0x8F;
    }
    std::size_t j = i + 1;
    bool dogru = gereken > 0;
    for (int k = 0; dogru && k < gereken; ++k, ++j) {
      if (j >= n) {
        dogru = false;
        break;
      }
      const unsigned char d = bayt(j);
      const unsigned char a = k == 0 ? alt : 0x80, u = k == 0 ? ust : 0xBF;
      if (d < a || d > u) {
        dogru = false;
        break;
      }
    }
    if (dogru) {
      cikti.append(b.substr(i, j - i));
      i = j;
    } else {
      cikti += "\xEF\xBF\xBD";
      // j stops at the first byte that failed, so a cut-off sequence becomes one U+FFFD and the
      // failing byte is read again. For example, E2 82 41 gives U+FFFD then "A". An invalid lead
      // byte advances by one.
      i = std::max(j, i + 1);
    }
  }
  return cikti;
}

bool bosluk(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view kirp(std::string_view s) {
  while (!s.empty() && bosluk(s.front())) s.remove_prefix(1);
  while (!s.empty() && bosluk(s.back())) s.remove_suffix(1);
  return s;
}

// These words are the ones istek_oku accepts. A missing place, or a value outside the four,
// becomes "yok", which istek_oku reads as no place.
std::string_view taraf_sozcugu(const std::optional<Yer>& yer) {
  if (!yer) return "yok";
  switch (yer->taraf) {
    case Yerlesim::Sol:
      return "sol";
    case Yerlesim::Sag:
      return "sag";
    case Yerlesim::Ust:
      return "ust";
    case Yerlesim::Alt:
      return "alt";
  }
  return "yok";
}

// ---- Running the helper --------------------------------------------------------

constexpr std::size_t EN_COK_CIKTI = 64 * 1024;

// Owns both ends of a pipe. kapat marks each closed end as -1, so an early close followed by the
// destructor never closes a descriptor twice.
struct Boru {
  int fd[2] = {-1, -1};
  ~Boru() { kapat(); }
  void kapat() {
    for (int& f : fd) {
      if (f >= 0) ::close(f);
      f = -1;
    }
  }
};

struct Cikti {
  std::string standart, hata;
  int durum = 0;  // as waitpid reports it
};

// Starts the program, collects its two outputs until both end and waits for
// it, within `sure`.
Sonuc<Cikti> kos(const std::vector<std::string>& argv_, std::chrono::milliseconds sure) {
  Boru cikis, hatalar;
  if (::pipe2(cikis.fd, O_CLOEXEC) != 0 || ::pipe2(hatalar.fd, O_CLOEXEC) != 0) {
    return hata(std::strerror(errno));
  }
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  // The child's stdin is /dev/null so it cannot wait on input. Its stdout and stderr become the
  // two write ends.
  posix_spawn_file_actions_addopen(&eylemler, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&eylemler, cikis.fd[1], 1);
  posix_spawn_file_actions_adddup2(&eylemler, hatalar.fd[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&eylemler, 3);  // standard streams only

  std::vector<char*> argv;
  // The pointers refer to argv_'s strings, which outlive the spawn. posix_spawn takes char*
  // const*, hence the const_cast.
  for (const auto& a : argv_) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the file.
  const int rc = ::posix_spawn(&pid, argv[0], &eylemler, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&eylemler);
  if (rc != 0) return hata(std::strerror(rc));
  ::close(cikis.fd[1]);
  // The parent drops its write ends so that reads see end-of-file once the child closes its
  // outputs. Otherwise the loop would only end at the deadline.
  cikis.fd[1] = -1;
  ::close(hatalar.fd[1]);
  hatalar.fd[1] = -1;

  const auto son_an = std::chrono::steady_clock::now() + sure;
  auto kalan_ms = [&] {
    const auto k = std::chrono::duration_cast<std::chrono::milliseconds>(
        son_an - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(k.count(), 0));
  };

  Cikti c;
  std::array<char, 4096> tampon;
  bool sure_doldu = false;
  // The loop runs until both read ends are closed. poll ignores a closed end, whose fd is -1.
  while (cikis.fd[0] >= 0 || hatalar.fd[0] >= 0) {
    pollfd fds[2] = {{cikis.fd[0], POLLIN, 0}, {hatalar.fd[0], POLLIN, 0}};
    const int ms = kalan_ms();
    if (ms == 0) {
      sure_doldu = true;
      break;
    }
    const int n = ::poll(fds, 2, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      sure_doldu = true;  // cannot wait any more: end it
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const auto okunan = ::read(fds[k].fd, tampon.data(), tampon.size());
      if (okunan < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A read of zero, meaning end-of-file or a hangup with no data, or any other read error,
      // closes that end.
      if (okunan <= 0) {
        (k == 0 ? cikis : hatalar).kapat();
        continue;
      }
      auto& hedef = k == 0 ? c.standart : c.hata;
      // Output past 64 KiB per stream is still read and then discarded, so the child never stalls
      // on a full pipe. For example, with 65,000 bytes already held, a 4096-byte read keeps only
      // 536.
      const auto yer = EN_COK_CIKTI - std::min(EN_COK_CIKTI, hedef.size());
      hedef.append(tampon.data(), std::min<std::size_t>(yer, static_cast<std::size_t>(okunan)));
    }
  }

  // Both outputs ended: the helper is ending too. Wait for it, still within
  // the time allowed.
  while (!sure_doldu) {
    // Reaping with WNOHANG every 2 ms keeps the deadline in force. A successful reap returns the
    // collected output without any kill.
    const pid_t r = ::waitpid(pid, &c.durum, WNOHANG);
    if (r == pid) return c;
    if (r < 0 && errno != EINTR) return hata(std::strerror(errno));
    if (kalan_ms() == 0) break;
    std::this_thread::sleep_for(2ms);
  }
  ::kill(pid, SIGKILL);
  // After a timeout the child is killed and reaped, retrying on EINTR, so it does not linger as a
  // zombie.
  while (::waitpid(pid, &c.durum, 0) < 0 && errno == EINTR) {
  }
  return hata("ekran yardımcısı zamanında yanıt vermedi");
}

}  // namespace

// ---- Arrangement ------------------------------------------------------------------

KipTanimi kip_coz(const katman::KipKaydi& kayit) {
  // Reads four fields from fixed byte offsets 0, 8, 12 and 208 of the raw mode record, so the
  // record must be at least 212 bytes. memcpy avoids unaligned reads.
  KipTanimi k;
  std::memcpy(&k.no, kayit.data() + 0, 4);
  std::memcpy(&k.genislik, kayit.data() + 8, 4);
  std::memcpy(&k.yukseklik, kayit.data() + 12, 4);
  std::memcpy(&k.yogunluk, kayit.data() + 208, 4);
  return k;
}

// Selects the mode matching the requested size in points and the density, optionally places the
// display, and then waits for the change to show. The pixel size returned is the mode size times
// the density, so 1280×720 with hidpi gives 2560×1440.
Sonuc<Duzen> ayarla(const katman::Katman& katman, std::uint32_t ekran, std::uint32_t genislik,
                    std::uint32_t yukseklik, bool hidpi, std::optional<Yer> yer) {
  auto& e = *katman.ekran;
  auto& saat = *katman.saat;
  const float d = hidpi ? 2.0f : 1.0f;

  // The display lists its modes only some time after it came on line.
  std::int32_t kip_sayisi = 0;
  // Up to 100 tries 50 ms apart, which is 99 sleeps or about 5 s, before giving up.
  for (int deneme = 1; deneme <= 100; ++deneme) {
    kip_sayisi = e.kip_sayisi(ekran);
    if (kip_sayisi >= 1) break;
    if (deneme == 100) return hata("sanal ekran sistemde etkinleşmedi");
    saat.uyu(50ms);
  }

  std::optional<std::uint32_t> kip_no;
  for (std::int32_t i = 0; i < kip_sayisi && !kip_no; ++i) {
    const auto k = kip_coz(e.kip_kaydi(ekran, i));
    // The density is compared exactly with 1.0 or 2.0, and the first matching record wins.
    if (k.genislik == genislik && k.yukseklik == yukseklik && k.yogunluk == d) kip_no = k.no;
  }
  if (!kip_no) {
    return hata("sanal ekran " + boyut(genislik, yukseklik) + " nokta @" + (hidpi ? "2" : "1") +
                "x kipini sunmuyor");
  }

  for (int deneme = 1;; ++deneme) {
    katman::Yapilandirma yap;
    if (e.yapilandirma_baslat(yap) != 0) return hata("ekran düzeni değiştirilemedi");
    const auto secim = e.kip_sec(yap, ekran, static_cast<std::int32_t>(*kip_no));
    const auto uygulama = e.yapilandirma_bitir(yap, katman::OTURUM_ICIN);
    if (secim == 0 && uygulama == 0) break;
    // The wait grows after each failure: 100, 200, 300, 400 ms. The fifth failure sleeps 500 ms
    // and then returns the error, about 1.5 s of waiting in all.
    saat.uyu(deneme * 100ms);
    if (deneme == 5) {
      return hata("sanal ekran kipi seçilemedi (CoreGraphics seçim " + std::to_string(secim) +
                  ", uygulama " + std::to_string(uygulama) + ")");
    }
  }

  if (yer) {
    const auto ana = e.ana_ekran();
    const auto W = static_cast<std::int32_t>(e.piksel_genislik(ana));
    const auto H = static_cast<std::int32_t>(e.piksel_yukseklik(ana));
    katman::Yapilandirma yap;
    if (e.yapilandirma_baslat(yap) != 0) return hata("ekran düzeni değiştirilemedi");
    // The offset comes from the side, the optional shift, this display's size in points and the
    // main display's pixel size. The konum_ver result is ignored, and only the commit is checked.
    const auto [x, y] =
        zunta::eslesme::yer_noktasi(yer->taraf, yer->kayma, static_cast<std::int32_t>(genislik),
                                    static_cast<std::int32_t>(yukseklik), W, H);
    (void)e.konum_ver(yap, ekran, x, y);
    if (e.yapilandirma_bitir(yap, katman::OTURUM_ICIN) != 0) {
      return hata("ekran düzeni uygulanamadı");
    }
  }

  // The new mode takes effect some time after the configuration completed.
  katman::Dikdortgen sinir;
  KipTanimi kip;
  for (int tur = 1; tur <= 40; ++tur) {
    sinir = e.sinirlar(ekran);
    const auto no = e.gecerli_kip(ekran);
    // A missing or negative current-mode index falls back to record 0.
    kip = kip_coz(e.kip_kaydi(ekran, no && *no >= 0 ? *no : 0));
    // Only widths are compared, both the bounds and the current mode's. After 40 rounds, with 39
    // sleeps, the last readings are returned even if they never matched.
    if (sinir.genislik == genislik && kip.genislik == genislik) break;
    if (tur < 40) saat.uyu(50ms);
  }

  return Duzen{sinir.x,
               sinir.y,
               sinir.genislik,
               sinir.yukseklik,
               static_cast<std::uint32_t>(static_cast<float>(kip.genislik) * d),
               static_cast<std::uint32_t>(static_cast<float>(kip.yukseklik) * d)};
}

// When a helper is found its result is final. A helper failure is not retried in this process.
Sonuc<Duzen> yardimciyla_ayarla(const katman::Katman& katman, std::uint32_t ekran,
                                std::uint32_t genislik, std::uint32_t yukseklik, bool hidpi,
                                std::optional<Yer> yer) {
  const auto komut = yardimci_bul();
  if (!komut) return ayarla(katman, ekran, genislik, yukseklik, hidpi, yer);
  return yardimci_kos(*komut, istek_yaz({ekran, genislik, yukseklik, hidpi, yer}));
}

// ---- The helper process -------------------------------------------------------------

void yardimci_komutu(std::string program, std::vector<std::string> argumanlar) {
  // The first registration wins, and later calls change nothing.
  std::lock_guard kilit(YARDIMCI_KOMUTU.mutex);
  if (YARDIMCI_KOMUTU.komut) return;
  YARDIMCI_KOMUTU.komut = YardimciKomutu{std::move(program), std::move(argumanlar)};
}

// Needs four unsigned numbers: display, width, height and hidpi, where only exactly 1 means true.
// An optional fifth word names a side and may carry "@offset". An unknown word leaves no place
// set. An unreadable offset keeps the side with no offset, and words past the fifth are ignored.
// For example, "7 1280 720 1 sag@40" gives display 7, 1280×720 at 2x, right side, offset 40.
Sonuc<YardimciIstegi> istek_oku(const std::vector<std::string>& a) {
  if (a.size() < 4) return hata(std::string(KULLANIM));
  std::array<std::uint32_t, 4> sayilar{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto s = isaretsiz_oku<std::uint32_t>(a[i]);
    if (!s) return hata(std::string(KULLANIM));
    sayilar[i] = *s;
  }
  YardimciIstegi istek{sayilar[0], sayilar[1], sayilar[2], sayilar[3] == 1, std::nullopt};

  std::string_view taraf = a.size() >= 5 ? std::string_view(a[4]) : "yok";
  std::optional<std::uint16_t> kayma;
  if (const auto at = taraf.find('@'); at != std::string_view::npos) {
    kayma = isaretsiz_oku<std::uint16_t>(taraf.substr(at + 1));
    taraf = taraf.substr(0, at);
  }
  if (taraf == "sol") {
    istek.yer = Yer{Yerlesim::Sol, kayma};
  } else if (taraf == "sag") {
    istek.yer = Yer{Yerlesim::Sag, kayma};
  } else if (taraf == "ust") {
    istek.yer = Yer{Yerlesim::Ust, kayma};
  } else if (taraf == "alt") {
    istek.yer = Yer{Yerlesim::Alt, kayma};
  }
  return istek;
}

std::vector<std::string> istek_yaz(const YardimciIstegi& istek) {
  std::string taraf(taraf_sozcugu(istek.yer));
  // The offset is written only with a place, after '@', just as istek_oku reads it.
  if (istek.yer && istek.yer->kayma) taraf += "@" + std::to_string(*istek.yer->kayma);
  return {std::to_string(istek.ekran), std::to_string(istek.genislik),
          std::to_string(istek.yukseklik), istek.hidpi ? "1" : "0", std::move(taraf)};
}

std::string yanit_yaz(const Duzen& d) {
  // The bounds use sayi_yaz, so fractional points survive, and the pixel sizes are integers. This
  // is the six-field order yanit_oku expects.
  return sayi_yaz(d.x) + " " + sayi_yaz(d.y) + " " + sayi_yaz(d.genislik) + " " +
         sayi_yaz(d.yukseklik) + " " + std::to_string(d.piksel_genislik) + " " +
         std::to_string(d.piksel_yukseklik);
}

Sonuc<Duzen> yanit_oku(std::string_view cikti) {
  // The output is repaired first, so the error message that embeds it is valid UTF-8.
  const auto metin = utf8_onar(cikti);
  std::vector<double> sayilar;
  std::string_view kalan = metin;
  while (!kalan.empty()) {
    while (!kalan.empty() && bosluk(kalan.front())) kalan.remove_prefix(1);
    std::size_t n = 0;
    while (n < kalan.size() && !bosluk(kalan[n])) ++n;
    if (n == 0) break;
    // Words that do not parse are skipped, not counted, so "1 2 x 3 4 5 6" still gives six
    // numbers. Exactly six are required.
    if (const auto v = ondalik_oku(kalan.substr(0, n))) sayilar.push_back(*v);
    kalan.remove_prefix(n);
  }
  if (sayilar.size() != 6) return hata("yardımcının yanıtı anlaşılmadı: " + metin);
  // The pixel fields go through u32_doyur, so "-5" becomes 0 and 1e12 saturates.
  return Duzen{sayilar[0],           sayilar[1], sayilar[2], sayilar[3], u32_doyur(sayilar[4]),
               u32_doyur(sayilar[5])};
}

// The helper side: parse the words, arrange in this process and return the reply text. An error
// from either step is passed on unchanged.
Sonuc<std::string> yardimci_calistir(const katman::Katman& katman,
                                     const std::vector<std::string>& argumanlar) {
  const auto istek = istek_oku(argumanlar);
  if (!istek) return istek.hatasi();
  const auto duzen =
      ayarla(katman, istek->ekran, istek->genislik, istek->yukseklik, istek->hidpi, istek->yer);
  if (!duzen) return duzen.hatasi();
  return yanit_yaz(*duzen);
}

Sonuc<std::string> yardimci_calistir(const std::vector<std::string>& argumanlar) {
  return yardimci_calistir(katman::varsayilan(), argumanlar);
}

// Tries the registered command first, then the environment path, then the helper name beside the
// program and one level up. Only regular files are accepted among the candidates. The registered
// command is returned unchecked with its arguments, while a found file gets none.
std::optional<YardimciKomutu> yardimci_bul(const std::optional<YardimciKomutu>& kayitli,
                                           const char* ortam, const fs::path& klasor) {
  if (kayitli) return kayitli;
  std::vector<fs::path> adaylar;
  if (ortam != nullptr) adaylar.emplace_back(ortam);
  if (!klasor.empty()) {
    adaylar.push_back(klasor / "marlu-ekran-yardimci");
    adaylar.push_back(klasor / ".." / "marlu-ekran-yardimci");
  }
  for (const auto& aday : adaylar) {
    std::error_code ec;
    // The error_code form makes a missing or unreadable path count as not found instead of
    // throwing.
    if (fs::is_regular_file(aday, ec)) return YardimciKomutu{aday.string(), {}};
  }
  return std::nullopt;
}

std::optional<YardimciKomutu> yardimci_bul() {
  std::optional<YardimciKomutu> kayitli;
  {
    std::lock_guard kilit(YARDIMCI_KOMUTU.mutex);
    kayitli = YARDIMCI_KOMUTU.komut;
  }
  std::error_code ec;
  const auto program = fs::read_symlink("/proc/self/exe", ec);
  // If the program's own path cannot be read, the directory is empty, so only the registered
  // command and the environment path remain.
  return yardimci_bul(kayitli, std::getenv("MARLU_EKRAN_YARDIMCI"),
                      ec ? fs::path() : program.parent_path());
}

// The command line is the program, then the registered arguments, then the request words. A
// nonzero exit or death by signal makes the trimmed stderr the error. Only a clean exit has its
// stdout parsed.
Sonuc<Duzen> yardimci_kos(const YardimciKomutu& komut, const std::vector<std::string>& ekler,
                          std::chrono::milliseconds sure) {
  std::vector<std::string> argv{komut.program};
  argv.insert(argv.end(), komut.argumanlar.begin(), komut.argumanlar.end());
  argv.insert(argv.end(), ekler.begin(), ekler.end());
  auto c = kos(argv, sure);
  if (!c) return c.hatasi();
  if (!WIFEXITED(c->durum) || WEXITSTATUS(c->durum) != 0) {
    return hata(std::string(kirp(utf8_onar(c->hata))));
  }
  return yanit_oku(c->standart);
}

// ---- The virtual display --------------------------------------------------------------

Sonuc<void> sinif(katman::SanalEkranUretici& uretici, std::string_view ad) {
  if (uretici.sinif_var(ad)) return ortak::basarili();
  return hata("bu macOS sürümünde " + std::string(ad) + " yok: sanal ekran yaratılamıyor");
}

// Validates the size, fills the descriptor, creates the display, applies one mode in points
// (pixels halved at hidpi), then arranges the display and checks that it draws exactly the
// requested pixels. For example, 2560×1440 with hidpi becomes a 1280×720 mode that must come back
// as 2560×1440.
Sonuc<SanalEkran> SanalEkran::yeni(const katman::Katman& katman, std::string_view ad,
                                   std::uint32_t piksel_genislik, std::uint32_t piksel_yukseklik,
                                   std::uint32_t hz, bool hidpi) {
  const auto pg = piksel_genislik, py = piksel_yukseklik;
  // In either orientation: the longer side 640 to 7680, the shorter 480 to
  // 4800 (a portrait display is the landscape one turned).
  const auto uzun = std::max(pg, py), kisa = std::min(pg, py);
  // Both sizes must be even, so halving for hidpi is exact. 1080×1920 passes as a portrait
  // display.
  if (uzun < 640 || uzun > 7680 || kisa < 480 || kisa > 4800 || pg % 2 != 0 || py % 2 != 0) {
    return hata("geçersiz ekran boyutu " + boyut(pg, py));
  }
  const unsigned kaydir = hidpi ? 1 : 0;
  const std::uint32_t ng = pg >> kaydir, ny = py >> kaydir;
  auto& uretici = *katman.sanal;

  // Whatever is made below is released again on every failure: the display
  // object by its owner here, the rest are plain values.
  if (auto s = sinif(uretici, "CGVirtualDisplayDescriptor"); !s) return s.hatasi();
  katman::SanalEkranTanimi tanim;
  tanim.kuyruk = KUYRUK_ETIKETI;
  tanim.ad = ad;
  tanim.en_cok_genislik = pg;
  tanim.en_cok_yukseklik = py;
  // Uses 0.0962 mm per pixel, so 1920 pixels give about 184.7 mm.
  tanim.mm_genislik = pg * 0.0962;
  tanim.mm_yukseklik = py * 0.0962;
  tanim.satici = 0x7E21;
  tanim.urun = 1;
  // Each display made in this process takes the next serial number, starting from 1.
  tanim.seri = SERI.fetch_add(1);

  if (auto s = sinif(uretici, "CGVirtualDisplay"); !s) return s.hatasi();
  auto nesne = uretici.yarat(tanim);
  if (!nesne) return hata("sanal ekran yaratılamadı");

  if (auto s = sinif(uretici, "CGVirtualDisplayMode"); !s) return s.hatasi();
  const katman::SanalEkranKipi kip{ng, ny, static_cast<double>(hz)};
  if (auto s = sinif(uretici, "CGVirtualDisplaySettings"); !s) return s.hatasi();
  if (!nesne->ayarlari_uygula({hidpi, {kip}})) {
    return hata("sanal ekran kipi (" + boyut(ng, ny) + " @" + std::to_string(hz) +
                ") uygulanamadı");
  }
  const auto kimlik = nesne->kimlik();
  // An identifier of 0 is treated as failure.
  if (kimlik == 0) return hata("sanal ekran kimliği alınamadı");

  // No place is asked for, so the display stays where the system put it.
  const auto duzen = yardimciyla_ayarla(katman, kimlik, ng, ny, hidpi, std::nullopt);
  if (!duzen) return duzen.hatasi();
  if (duzen->piksel_genislik != pg || duzen->piksel_yukseklik != py) {
    return hata("sanal ekran " + boyut(pg, py) + " piksel yerine " +
                boyut(duzen->piksel_genislik, duzen->piksel_yukseklik) + " çiziyor");
  }

  SanalEkran ekran;
  ekran.nesne_ = std::move(nesne);
  ekran.kimlik_ = kimlik;
  ekran.piksel_genislik_ = pg;
  ekran.piksel_yukseklik_ = py;
  ekran.hz_ = hz;
  ekran.hidpi_ = hidpi;
  ekran.duzen_ata(*duzen);
  return ekran;
}

// Records the bounds in points and the current pixel size reported by the arrangement.
void SanalEkran::duzen_ata(const Duzen& d) {
  sinirlar_ = {d.x, d.y, d.genislik, d.yukseklik};
  gecerli_genislik_ = d.piksel_genislik;
  gecerli_yukseklik_ = d.piksel_yukseklik;
}

}  // namespace zunta_mac::sanal
