// The platform helpers: system commands without a shell, the network key,
// launch at login, the cable watches, helper mode, opening and revealing,
// the back end and the permissions.
#include "marlu_host/platform.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ortak/bagimsiz.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/sanal.hpp"
#include "zunta-usb/aksesuar.hpp"
#include "zunta-usb/usbmux.hpp"
#include "zunta/kalici.hpp"
#include "zunta/mesaj.hpp"

extern char** environ;

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
struct Tutamak {
  int fd = -1;
  ~Tutamak() {
    if (fd >= 0) ::close(fd);
  }
};

// Reaps the child; after the deadline it is killed first.
void bitir(pid_t pid, std::chrono::steady_clock::time_point son) {
  // Polls every 2 ms without blocking until the child is reaped. Any waitpid error other than
  // EINTR also ends the wait.
  for (;;) {
    int durum = 0;
    pid_t r = ::waitpid(pid, &durum, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= son) {
      ::kill(pid, SIGKILL);
      // Once it has been killed, the child is reaped with a blocking wait that retries on EINTR,
      // so no zombie remains.
      while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    ::usleep(2000);
  }
}

}  // namespace

// Runs the command without a shell, with stdin from /dev/null and stdout into a pipe, and reads
// until end of file within bekleme and at most sinir bytes. Output is returned only when end of
// file was reached in time. For example, with sinir 4096 a command writing 5000 bytes stops the
// loop, yields nullopt, and its child is killed at once.
std::optional<std::string> komut_ciktisi(const std::vector<std::string>& arguman,
                                         std::chrono::milliseconds bekleme, std::size_t sinir) {
  if (arguman.empty()) return std::nullopt;
  int uclar[2];
  // Both ends are close-on-exec so other spawned children never inherit them; the child gets the
  // write end only through the dup2 action, and the duplicated descriptor does not keep the flag.
  if (::pipe2(uclar, O_CLOEXEC) != 0) return std::nullopt;
  Tutamak oku{uclar[0]};
  Tutamak yaz{uclar[1]};

  posix_spawn_file_actions_t islemler;
  // On this early return the two Tutamak values close both pipe ends.
  if (::posix_spawn_file_actions_init(&islemler) != 0) return std::nullopt;
  ::posix_spawn_file_actions_addopen(&islemler, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&islemler, yaz.fd, 1);
  // The child gets its standard streams only, whatever a library left open.
  ::posix_spawn_file_actions_addclosefrom_np(&islemler, 3);

  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up on PATH and passes this process's environment on to the child.
  const int hata = ::posix_spawnp(&pid, argv[0], &islemler, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&islemler);
  if (hata != 0) return std::nullopt;
  ::close(yaz.fd);
  yaz.fd = -1;

  const auto son = std::chrono::steady_clock::now() + bekleme;
  std::string cikti;
  bool tamam = false;
  for (;;) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
        son - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each pass, so the whole read is bounded by bekleme
    // however many chunks arrive.
    if (kalan.count() <= 0) break;
    pollfd p{oku.fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(kalan.count()));
    if (n < 0 && errno == EINTR) continue;
    // Zero from poll is the timeout; the output then counts as unfinished.
    if (n <= 0) break;
    char parca[1024];
    ssize_t r = ::read(oku.fd, parca, sizeof parca);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      tamam = true;
      break;
    }
    // Going over sinir drops everything read so far instead of returning a truncated result.
    if (cikti.size() + static_cast<std::size_t>(r) > sinir) break;
    cikti.append(parca, static_cast<std::size_t>(r));
  }
  // After a clean end of file the child may use the rest of the deadline to exit; on any failure
  // the deadline is now, so a child that is still running is killed straight away.
  bitir(pid, tamam ? son : std::chrono::steady_clock::now());
  if (!tamam) return std::nullopt;
  return cikti;
}

// ---- Network key ----------------------------------------------------------------

std::optional<std::string> ag_anahtari_adresten(const asio::ip::address& yerel) {
  if (!yerel.is_v4()) return std::nullopt;
  const auto b = yerel.to_v4().to_bytes();
  if (yerel.to_v4().is_unspecified() || b[0] == 127) return std::nullopt;
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]);
}

std::optional<std::string> ag_anahtari() {
  // A UDP connect sends no packet. It only makes the kernel choose a route and a local source
  // address, which getsockname then reports.
  Tutamak s{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return std::nullopt;
  sockaddr_in yerel{};
  yerel.sin_family = AF_INET;
  yerel.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&yerel), sizeof yerel) != 0) {
    return std::nullopt;
  }
  // A documentation address (RFC 5737): connecting only picks the route.
  sockaddr_in hedef{};
  hedef.sin_family = AF_INET;
  hedef.sin_port = htons(9);
  ::inet_pton(AF_INET, "192.0.2.1", &hedef.sin_addr);
  // Without a route to the target, connect fails and there is no key.
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&hedef), sizeof hedef) != 0) {
    return std::nullopt;
  }
  sockaddr_in bulunan{};
  socklen_t boy = sizeof bulunan;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&bulunan), &boy) != 0 ||
      bulunan.sin_family != AF_INET) {
    return std::nullopt;
  }
  // address_v4 takes a host-order integer, so the network-order address is converted first.
  return ag_anahtari_adresten(asio::ip::address_v4(ntohl(bulunan.sin_addr.s_addr)));
}

// ---- Launch at login ----------------------------------------------------------

std::optional<std::filesystem::path> giris_klasoru() {
  // XDG_CONFIG_HOME is used only when it is absolute; otherwise the folder falls back to
  // HOME/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "autostart";
  }
  if (const char* ev = std::getenv("HOME"); ev != nullptr && ev[0] != '\0') {
    return std::filesystem::path(ev) / ".config" / "autostart";
  }
  return std::nullopt;
}

ortak::Sonuc<std::string> giris_girdisi(const std::filesystem::path& program) {
  const std::string yol = program.string();
  // A line break would end the Exec line and begin a new key, so such paths are refused.
  if (yol.find_first_of("\n\r") != std::string::npos || yol.find('\0') != std::string::npos) {
    return ortak::hata("program yolu satır sonu içeriyor");
  }
  if (!zunta::mesaj::utf8_mi(yol)) return ortak::hata("program yolu UTF-8 değil");
  // Inside double quotes the desktop-entry format reserves " ` $ and \ (each
  // behind a backslash); the string value then escapes every backslash once
  // more, and % starts a field code anywhere on the line.
  std::string tirnakli = "\"";
  // Traced example: a path /a$b%c becomes "/a\\$b%%c" in the file, and each backslash in the path
  // becomes four.
  for (char c : yol) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        tirnakli += "\\\\";
        tirnakli += c;
        break;
      case '\\':
        tirnakli += "\\\\\\\\";
        break;
      case '%':
        tirnakli += "%%";
        break;
      default:
        tirnakli += c;
    }
  }
  tirnakli += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Marlu Display\n"
         "Exec=" +
         tirnakli +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool giriste_mi() {
  auto klasor = giris_klasoru();
  if (!klasor) return false;
  // The entry is read up to 64 KiB; a missing, unreadable or incomplete file counts as not
  // launching at login.
  auto okunan = zunta::kalici::oku(*klasor / GIRIS_DOSYASI, 64 * 1024);
  if (!okunan || okunan->durum != zunta::kalici::Okuma::Tamam) return false;
  // An entry the user switched off in the desktop's settings stays on disk.
  const std::string& m = okunan->icerik;
  std::size_t i = 0;
  // Lines are compared exactly, with no trimming. A last line that has no newline is still
  // checked, because son falls back to the string's end.
  while (i < m.size()) {
    std::size_t son = m.find('\n', i);
    if (son == std::string::npos) son = m.size();
    std::string_view satir(m.data() + i, son - i);
    if (satir == "Hidden=true" || satir == "X-GNOME-Autostart-enabled=false") return false;
    i = son + 1;
  }
  return true;
}

ortak::Sonuc<void> giriste(bool acik, const std::filesystem::path& program) {
  auto klasor = giris_klasoru();
  if (!klasor) return ortak::hata("başlangıç klasörü bulunamadı (HOME yok)");
  const auto yol = *klasor / GIRIS_DOSYASI;
  if (!acik) {
    std::error_code ec;
    // filesystem::remove reports no error for a file that is absent, so switching off an entry
    // that does not exist succeeds.
    std::filesystem::remove(yol, ec);
    if (ec) return ortak::hata(ec.message());
    return ortak::basarili();
  }
  auto girdi = giris_girdisi(program);
  if (!girdi) return girdi.hatasi();
  return zunta::kalici::atomik_yaz(yol, *girdi, 0644);
}

ortak::Sonuc<void> giriste(bool acik) {
  // Switching off needs no program path, so an empty one is passed.
  if (!acik) return giriste(false, {});
  auto program = calisan_program();
  if (!program) return ortak::hata("çalışan programın yolu bulunamadı");
  return giriste(true, *program);
}

std::optional<std::filesystem::path> calisan_program() {
  std::error_code ec;
  // Resolving /proc/self/exe depends on procfs; where it is absent, no path is returned.
  auto yol = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || yol.empty()) return std::nullopt;
  return yol;
}

// ---- Cable watches ------------------------------------------------------------

void kablo_izle(std::shared_ptr<zunta::oturum::Host> host, asio::any_io_executor ex) {
  const std::vector<std::uint8_t> alpn(ALPN.begin(), ALPN.end());
  // The USB watch gets a copy of host before the usbmux watch below takes it by move. Both are
  // detached, so their outcomes are not reported here.
  asio::co_spawn(ex, zunta_usb::izle(host, alpn), asio::detached);
  zunta_usb::usbmux::IzlemeAyari ayar;
  ayar.yol = zunta_usb::usbmux::daemon_yolu();
  asio::co_spawn(ex, zunta_usb::usbmux::izle(std::move(host), alpn, std::move(ayar)),
                 asio::detached);
}

void kablo_durdur() {
  zunta_usb::usbmux::durdur();
}

// ---- Display-placement helper mode ----------------------------------------------

std::optional<int> yardimci_kipi(const std::vector<std::string>& argumanlar, std::FILE* cikti,
                                 std::FILE* hata) {
  // Helper mode is chosen only when the first argument after the program name is
  // YARDIMCI_ARGUMANI; everything after it is the request.
  if (argumanlar.size() < 2 || argumanlar[1] != YARDIMCI_ARGUMANI) return std::nullopt;
  const std::vector<std::string> istek(argumanlar.begin() + 2, argumanlar.end());
  auto sonuc = zunta_mac::sanal::yardimci_calistir(istek);
  if (!sonuc) {
    std::fprintf(hata, "%s\n", sonuc.hata().c_str());
    std::fflush(hata);
    return 1;
  }
  std::fprintf(cikti, "%s\n", sonuc->c_str());
  std::fflush(cikti);
  return 0;
}

bool yardimci_mi(int argc, char** argv) {
  std::vector<std::string> argumanlar;
  // Null argv entries become empty strings.
  for (int i = 0; i < argc; ++i) argumanlar.emplace_back(argv[i] ? argv[i] : "");
  auto durum = yardimci_kipi(argumanlar, stdout, stderr);
  if (!durum) return false;
  // A failed helper run ends the process with status 1. A successful one returns true after its
  // result has been printed.
  if (*durum != 0) std::exit(*durum);
  return true;
}

void yardimciyi_hazirla() {
  auto program = calisan_program();
  if (!program) return;
  // Registers this program together with the helper argument as the command used for helper mode.
  zunta_mac::sanal::yardimci_komutu(program->string(), {std::string(YARDIMCI_ARGUMANI)});
}

// ---- Opening and revealing --------------------------------------------------------

ortak::Sonuc<std::vector<std::string>> ac_komutu(std::string_view hedef) {
  // A leading '-' is refused so that xdg-open cannot read the target as an option.
  if (hedef.empty() || hedef.front() == '-') {
    return ortak::hata("geçersiz hedef: " + std::string(hedef));
  }
  return std::vector<std::string>{"xdg-open", std::string(hedef)};
}

std::vector<std::string> goster_komutu(const std::filesystem::path& yol) {
  std::error_code ec;
  auto tam = std::filesystem::absolute(yol, ec);
  // If the absolute path cannot be formed, the given path is used as it stands.
  if (ec) tam = yol;
  tam = tam.lexically_normal();
  // "a/b/" names b: the folder that holds it is a.
  if (!tam.has_filename() && tam.has_relative_path()) tam = tam.parent_path();
  auto klasor = tam.parent_path();
  // A bare name with no parent folder falls back to the root. "/x/y.txt" opens "/x".
  if (klasor.empty()) klasor = "/";
  return {"xdg-open", klasor.string()};
}

ortak::Sonuc<void> baslat(const std::vector<std::string>& arguman) {
  if (arguman.empty()) return ortak::hata("komut yok");
  std::vector<char*> argv;
  for (const auto& a : arguman) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child gets its standard streams only: descriptors a library opened
  // without close-on-exec stay with this process.
  posix_spawn_file_actions_t islemler;
  if (::posix_spawn_file_actions_init(&islemler) != 0) {
    return ortak::hata(arguman[0] + " başlatılamadı: bellek yetmedi");
  }
  ::posix_spawn_file_actions_addclosefrom_np(&islemler, 3);
  pid_t pid = -1;
  const int hata = ::posix_spawnp(&pid, argv[0], &islemler, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&islemler);
  // posix_spawnp returns the error number itself rather than setting errno, so it is passed to
  // strerror directly.
  if (hata != 0) return ortak::hata(arguman[0] + " başlatılamadı: " + std::strerror(hata));
  // Not waited for; a thread reaps it so that no zombie stays behind.
  (void)ortak::bagimsiz_baslat([pid] {
    int durum = 0;
    while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
  });
  return ortak::basarili();
}

ortak::Sonuc<void> ac(std::string_view hedef) {
  auto komut = ac_komutu(hedef);
  if (!komut) return komut.hatasi();
  return baslat(*komut);
}

ortak::Sonuc<void> goster(const std::filesystem::path& yol) {
  return baslat(goster_komutu(yol));
}

// ---- Back end and permissions ---------------------------------------------------

Arka arka() {
  Arka a;
  a.akis = zunta_mac::arka::motor_sayisi();
  a.arka = std::make_unique<zunta_mac::arka::MacArkasi>(zunta_mac::katman::varsayilan());
  // The count is widened before the multiplication. The capacity is the engine count times
  // MOTOR_KAPASITESI, so 4 engines give four times that capacity.
  a.kapasite = static_cast<std::uint64_t>(a.akis) * MOTOR_KAPASITESI;
  return a;
}

void izin_iste(IzinSorgusu& sorgu, const std::function<void()>& ekran_iste,
               const std::function<void()>& olay_iste) {
  // Each permission is requested only when the query reports it missing. The event permission is
  // also skipped when guvenilir reports true.
  if (!sorgu.ekran_kaydi()) ekran_iste();
  if (!sorgu.olay_gonderme() && !sorgu.guvenilir()) olay_iste();
}

void izin_iste() {
  HepIzinli izin;
  // Both request callbacks do nothing, so this call never asks for anything, whatever the query
  // reports.
  izin_iste(
      izin, [] {}, [] {});
}

std::vector<std::string> bilgisayar_adi_komutu() {
#ifdef __APPLE__
  return {"scutil", "--get", "ComputerName"};
#else
  return {"hostname"};
#endif
}

}  // namespace platform
