// iPads through the USB multiplexing daemon: property lists, the daemon
// socket and its messages, the listening job, the watch and the per-iPad
// task.
#include "zunta-usb/usbmux.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>
#include <type_traits>

#include "ortak/gunluk.hpp"
#include "zunta/havuz.hpp"

namespace zunta_usb::usbmux {

namespace kanal = zunta::kanal;
namespace kablo = zunta::kablo;
namespace oturum = zunta::oturum;

namespace {

std::string sistem_hatasi(int kod) {
  return std::system_category().message(kod);
}

// ---- Integers in XML bodies --------------------------------------------------
//
// libplist 2.2 reads an <integer> with strtoull: a negative number comes back
// as its two's complement, a number beyond 64 bits is clamped, "010" is octal
// and text that is no number reads as 0. The body is therefore rewritten
// before parsing: a well-formed integer (decimal, or hexadecimal after "0x")
// from -2^63 to 2^64 - 1 gets its plain decimal text, anything else becomes a
// <string> and so reads as a non-integer.

bool bosluk_mu(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The canonical decimal text of a well-formed integer in range.
std::optional<std::string> tamsayi_metni(std::string_view s) {
  while (!s.empty() && bosluk_mu(s.front())) s.remove_prefix(1);
  while (!s.empty() && bosluk_mu(s.back())) s.remove_suffix(1);
  bool negatif = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negatif = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned taban = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    taban = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t deger = 0;
  for (char c : s) {
    unsigned rakam;
    if (c >= '0' && c <= '9') {
      rakam = static_cast<unsigned>(c - '0');
    } else if (taban == 16 && c >= 'a' && c <= 'f') {
      rakam = static_cast<unsigned>(c - 'a' + 10);
    } else if (taban == 16 && c >= 'A' && c <= 'F') {
      rakam = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (rakam >= taban) return std::nullopt;
    if (deger > (std::numeric_limits<std::uint64_t>::max() - rakam) / taban) return std::nullopt;
    deger = deger * taban + rakam;
  }
  if (negatif) {
    if (deger > (std::uint64_t{1} << 63)) return std::nullopt;
    if (deger == 0) return "0";
    return "-" + std::to_string(deger);
  }
  return std::to_string(deger);
}

std::string tamsayilari_duzelt(std::string_view xml) {
  static constexpr std::string_view ac = "<integer";
  static constexpr std::string_view kapa = "</integer>";
  std::string cikti;
  cikti.reserve(xml.size());
  std::size_t i = 0;
  for (;;) {
    const auto bas = xml.find(ac, i);
    if (bas == std::string_view::npos) break;
    const auto ad_sonu = bas + ac.size();
    if (ad_sonu >= xml.size()) break;
    const char sonraki = xml[ad_sonu];
    if (sonraki != '>' && sonraki != '/' && !bosluk_mu(sonraki)) {
      // Another tag that only begins the same way.
      cikti.append(xml.substr(i, ad_sonu - i));
      i = ad_sonu;
      continue;
    }
    const auto etiket_sonu = xml.find('>', ad_sonu);
    if (etiket_sonu == std::string_view::npos) break;
    cikti.append(xml.substr(i, bas - i));
    if (xml[etiket_sonu - 1] == '/') {  // <integer/>: no number
      cikti += "<string/>";
      i = etiket_sonu + 1;
      continue;
    }
    const auto icerik_basi = etiket_sonu + 1;
    const auto son = xml.find(kapa, icerik_basi);
    if (son == std::string_view::npos) {
      // Unterminated: left to the parser, which refuses it.
      i = bas;
      break;
    }
    const auto icerik = xml.substr(icerik_basi, son - icerik_basi);
    const auto metin =
        icerik.find('<') == std::string_view::npos ? tamsayi_metni(icerik) : std::nullopt;
    if (metin) {
      cikti += "<integer>";
      cikti += *metin;
      cikti += "</integer>";
    } else {
      cikti += "<string>";
      cikti.append(icerik);
      cikti += "</string>";
    }
    i = son + kapa.size();
  }
  cikti.append(xml.substr(i));
  return cikti;
}

// Whether an integer node holds a negative number. libplist 2.2 has no
// signed reader; its XML writer prints a number that was read as signed (an
// 8-byte integer) with its sign, so the node is written out and looked at.
bool negatif_mi(plist_t dugum) {
  std::uint64_t v = 0;
  plist_get_uint_val(dugum, &v);
  if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  plist_t kopya = plist_copy(dugum);
  char* xml = nullptr;
  std::uint32_t uzunluk = 0;
  plist_to_xml(kopya, &xml, &uzunluk);
  plist_free(kopya);
  if (!xml) return true;  // cannot tell: not taken as a number
  const std::string_view metin(xml, uzunluk);
  const auto yer = metin.find("<integer>");
  const bool negatif =
      yer == std::string_view::npos || yer + 9 >= metin.size() || metin[yer + 9] == '-';
  std::free(xml);
  return negatif;
}

// An unsigned integer node. libplist 2.2 writes a value above 2^63 - 1 given
// to plist_new_uint as a negative number; a node parsed from its decimal text
// keeps it unsigned.
plist_t sayi_dugumu(std::uint64_t deger) {
  if (deger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return plist_new_uint(deger);
  }
  const std::string xml = "<plist><integer>" + std::to_string(deger) + "</integer></plist>";
  plist_t dugum = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &dugum);
  return dugum ? dugum : plist_new_uint(deger);
}

ortak::Sonuc<void> tam_oku(Akis& akis, std::span<std::uint8_t> hedef) {
  while (!hedef.empty()) {
    auto n = akis.oku(hedef);
    if (!n) return n.hatasi();
    if (*n == 0) return ortak::hata("usbmuxd: bağlantı kapandı");
    hedef = hedef.subspan(*n);
  }
  return ortak::basarili();
}

void yaz_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A reply "Result" with its number, when the number is a valid one.
std::optional<std::uint64_t> sonuc_numarasi(const Sozluk& yanit) {
  if (yanit.metin("MessageType") != std::optional<std::string>("Result")) return std::nullopt;
  return yanit.sayi("Number");
}

// Runs `is` on the blocking pool; its result, or nothing when the job never
// ran. Only the one-shot's wait involves the caller's executor, so a job that
// ends after the caller's run time is gone touches nothing of it.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::optional<R>> havuzda(F is) {
  auto [gonderen, alici] = kanal::tek_sefer<R>();
  asio::post(zunta::bloklu_havuz(),
             [is = std::move(is), g = std::move(gonderen)]() mutable { (void)g.gonder(is()); });
  auto r = co_await alici.al();
  if (!r) co_return std::nullopt;
  co_return std::optional<R>(std::move(*r));
}

std::function<void(const std::string&)> satir_yazici(const IzlemeAyari& ayar) {
  if (ayar.satir) return ayar.satir;
  return [](const std::string& s) { ortak::gunluk(s); };
}

asio::awaitable<void> bekle(std::chrono::milliseconds sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

// ---- Sozluk ----------------------------------------------------------------

Sozluk::Sozluk() : kok_(plist_new_dict()) {}

Sozluk::~Sozluk() {
  if (kok_) plist_free(kok_);
}

Sozluk::Sozluk(Sozluk&& o) noexcept : kok_(o.kok_) {
  o.kok_ = plist_new_dict();
}

Sozluk& Sozluk::operator=(Sozluk&& o) noexcept {
  if (this != &o) std::swap(kok_, o.kok_);
  return *this;
}

ortak::Sonuc<Sozluk> Sozluk::coz(std::span<const std::uint8_t> govde) {
  if (govde.size() > EN_BUYUK_GOVDE) return ortak::hata("usbmuxd: geçersiz mesaj boyu");
  const auto* veri = reinterpret_cast<const char*>(govde.data());
  const auto boy = static_cast<std::uint32_t>(govde.size());
  plist_t kok = nullptr;
  if (boy > 0 && plist_is_binary(veri, boy)) {
    plist_from_bin(veri, boy, &kok);
  } else if (boy > 0) {
    const std::string duzgun = tamsayilari_duzelt(std::string_view(veri, boy));
    plist_from_xml(duzgun.data(), static_cast<std::uint32_t>(duzgun.size()), &kok);
  }
  if (!kok) return ortak::hata("usbmuxd: özellik listesi okunamadı");
  if (plist_get_node_type(kok) != PLIST_DICT) {
    plist_free(kok);
    return ortak::hata("usbmuxd: sözlük değil");
  }
  return Sozluk(kok);
}

void Sozluk::metin_koy(const std::string& anahtar, std::string_view deger) {
  plist_dict_set_item(kok_, anahtar.c_str(), plist_new_string(std::string(deger).c_str()));
}

void Sozluk::sayi_koy(const std::string& anahtar, std::uint64_t deger) {
  plist_dict_set_item(kok_, anahtar.c_str(), sayi_dugumu(deger));
}

std::optional<std::string> Sozluk::metin(const std::string& anahtar) const {
  plist_t d = plist_dict_get_item(kok_, anahtar.c_str());
  if (!d || plist_get_node_type(d) != PLIST_STRING) return std::nullopt;
  // Not plist_get_string_val: it asserts that the string holds no NUL, which
  // a binary property list can well contain. Such a string is no text here.
  std::uint64_t uzunluk = 0;
  const char* s = plist_get_string_ptr(d, &uzunluk);
  if (!s || ::strnlen(s, uzunluk) != uzunluk) return std::nullopt;
  return std::string(s, uzunluk);
}

std::optional<std::uint64_t> Sozluk::sayi(const std::string& anahtar) const {
  plist_t d = plist_dict_get_item(kok_, anahtar.c_str());
  if (!d || plist_get_node_type(d) != PLIST_UINT || negatif_mi(d)) return std::nullopt;
  std::uint64_t v = 0;
  plist_get_uint_val(d, &v);
  return v;
}

std::optional<Sozluk> Sozluk::sozluk(const std::string& anahtar) const {
  plist_t d = plist_dict_get_item(kok_, anahtar.c_str());
  if (!d || plist_get_node_type(d) != PLIST_DICT) return std::nullopt;
  return Sozluk(plist_copy(d));
}

bool Sozluk::var(const std::string& anahtar) const {
  return plist_dict_get_item(kok_, anahtar.c_str()) != nullptr;
}

ortak::Sonuc<std::string> Sozluk::xml() const {
  char* xml = nullptr;
  std::uint32_t uzunluk = 0;
  plist_to_xml(kok_, &xml, &uzunluk);
  if (!xml) return ortak::hata("usbmuxd: özellik listesi yazılamadı");
  std::string s(xml, uzunluk);
  std::free(xml);
  return s;
}

Sozluk istek(std::string_view tur) {
  Sozluk s;
  s.metin_koy("MessageType", tur);
  s.metin_koy("ClientVersionString", "marlu-display");
  s.metin_koy("ProgName", "Marlu Display");
  s.sayi_koy("kLibUSBMuxVersion", 3);
  return s;
}

// ---- Akis --------------------------------------------------------------------

ortak::Sonuc<Akis> Akis::ac(const std::string& yol) {
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  if (yol.empty() || yol.size() >= sizeof adres.sun_path) {
    return ortak::hata(sistem_hatasi(ENAMETOOLONG));
  }
  std::memcpy(adres.sun_path, yol.data(), yol.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ortak::hata(sistem_hatasi(errno));
  Akis akis(fd);  // closes the socket on failure
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) == 0) break;
    if (errno != EINTR) return ortak::hata(sistem_hatasi(errno));
  }
  return akis;
}

Akis::~Akis() {
  if (fd_ >= 0) ::close(fd_);
}

Akis& Akis::operator=(Akis&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

ortak::Sonuc<std::size_t> Akis::oku(std::span<std::uint8_t> hedef) {
  for (;;) {
    const ssize_t n = ::recv(fd_, hedef.data(), hedef.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ortak::hata("usbmuxd: yanıt gelmedi");
    return ortak::hata(sistem_hatasi(errno));
  }
}

ortak::Sonuc<void> Akis::yaz(std::span<const std::uint8_t> veri) {
  constexpr std::size_t en_cok = INT_MAX;
  while (!veri.empty()) {
    // Linux has no per-socket SIGPIPE switch: a daemon that closed its end
    // must fail the send, not kill the process.
    const ssize_t n = ::send(fd_, veri.data(), std::min(veri.size(), en_cok), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ortak::hata(sistem_hatasi(errno));
    }
    veri = veri.subspan(static_cast<std::size_t>(n));
  }
  return ortak::basarili();
}

ortak::Sonuc<void> Akis::okuma_suresi(std::chrono::milliseconds sure) {
  timeval tv{};
  if (sure.count() > 0) {
    tv.tv_sec = static_cast<time_t>(sure.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(sure.count() % 1000 * 1000);
  }
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return ortak::hata(sistem_hatasi(errno));
  }
  return ortak::basarili();
}

ortak::Sonuc<Akis> Akis::cogalt() const {
  const int kopya = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (kopya < 0) return ortak::hata(sistem_hatasi(errno));
  return Akis(kopya);
}

// ---- Messages ----------------------------------------------------------------

ortak::Sonuc<void> yaz(Akis& akis, std::uint32_t etiket, const Sozluk& sozluk) {
  auto govde = sozluk.xml();
  if (!govde) return govde.hatasi();
  if (govde->size() > std::numeric_limits<std::uint32_t>::max() - BASLIK_BOYU) {
    return ortak::hata("usbmuxd: geçersiz mesaj boyu");
  }
  std::vector<std::uint8_t> mesaj(BASLIK_BOYU + govde->size());
  yaz_le(&mesaj[0], static_cast<std::uint32_t>(mesaj.size()));
  yaz_le(&mesaj[4], 1);
  yaz_le(&mesaj[8], 8);
  yaz_le(&mesaj[12], etiket);
  std::memcpy(mesaj.data() + BASLIK_BOYU, govde->data(), govde->size());
  return akis.yaz(mesaj);
}

ortak::Sonuc<Sozluk> oku(Akis& akis) {
  std::array<std::uint8_t, BASLIK_BOYU> baslik{};
  if (auto s = tam_oku(akis, baslik); !s) return s.hatasi();
  const std::uint32_t uzunluk =
      static_cast<std::uint32_t>(baslik[0]) | static_cast<std::uint32_t>(baslik[1]) << 8 |
      static_cast<std::uint32_t>(baslik[2]) << 16 | static_cast<std::uint32_t>(baslik[3]) << 24;
  // A length below 16 wraps to a huge body and fails here too.
  const std::uint64_t boy = static_cast<std::uint64_t>(uzunluk) - BASLIK_BOYU;
  if (boy > EN_BUYUK_GOVDE) return ortak::hata("usbmuxd: geçersiz mesaj boyu");
  std::vector<std::uint8_t> govde(static_cast<std::size_t>(boy));
  if (auto s = tam_oku(akis, govde); !s) return s.hatasi();
  return Sozluk::coz(govde);
}

ortak::Sonuc<Akis> cihaza_baglan(std::uint64_t numara, std::uint16_t port, const std::string& yol,
                                 std::chrono::milliseconds yanit) {
  auto akis = Akis::ac(yol);
  if (!akis) return akis.hatasi();
  if (auto s = akis->okuma_suresi(yanit); !s) return s.hatasi();
  auto istenen = istek("Connect");
  istenen.sayi_koy("DeviceID", numara);
  // The port in network byte order, read as a little-endian number.
  istenen.sayi_koy("PortNumber", static_cast<std::uint16_t>((port >> 8) | (port << 8)));
  if (auto s = yaz(*akis, 1, istenen); !s) return s.hatasi();
  auto cevap = oku(*akis);
  if (!cevap) return cevap.hatasi();
  const auto numarasi = sonuc_numarasi(*cevap);
  if (!numarasi) return ortak::hata("usbmuxd: beklenmeyen yanıt");
  if (*numarasi != 0) {
    return ortak::hata("usbmuxd: bağlanılamadı (" + std::to_string(*numarasi) + ")");
  }
  // From here on the socket is the device's byte stream: no time limit.
  if (auto s = akis->okuma_suresi(std::chrono::milliseconds(0)); !s) return s.hatasi();
  return akis;
}

ortak::Sonuc<void> dinle(kanal::Gonderen<Sozluk> kuyruk, const std::string& yol,
                         std::chrono::milliseconds yanit) {
  auto akis = Akis::ac(yol);
  if (!akis) return akis.hatasi();
  if (auto s = akis->okuma_suresi(yanit); !s) return s.hatasi();
  if (auto s = yaz(*akis, 1, istek("Listen")); !s) return s;
  auto cevap = oku(*akis);
  if (!cevap) return cevap.hatasi();
  if (sonuc_numarasi(*cevap) != std::optional<std::uint64_t>(0)) {
    return ortak::hata("usbmuxd: dinleme reddedildi");
  }
  // Notifications come whenever a device comes or goes: no time limit.
  if (auto s = akis->okuma_suresi(std::chrono::milliseconds(0)); !s) return s;
  for (;;) {
    auto mesaj = oku(*akis);
    if (!mesaj) return mesaj.hatasi();
    if (kuyruk.gonder_bloklu(std::move(*mesaj)) == kanal::Gonderim::Kapali) {
      return ortak::basarili();
    }
  }
}

// ---- The watch and the per-iPad task ---------------------------------------

asio::awaitable<void> izle(std::shared_ptr<oturum::Host> host, std::vector<std::uint8_t> alpn,
                           IzlemeAyari ayar) {
  const auto satir = satir_yazici(ayar);
  const auto ex = co_await asio::this_coro::executor;
  bool hata_yazildi = false;
  for (;;) {
    auto [gonderen, alici] = kanal::sinirsiz<Sozluk>();
    auto [sonuc_g, sonuc_a] = kanal::tek_sefer<ortak::Sonuc<void>>();
    asio::post(zunta::bloklu_havuz(), [g = std::move(gonderen), sg = std::move(sonuc_g),
                                       yol = ayar.yol, yanit = ayar.yanit]() mutable {
      auto r = dinle(std::move(g), yol, yanit);
      (void)sg.gonder(std::move(r));
    });
    // Device number -> that iPad's `canli`.
    std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> ipadler;
    for (;;) {
      auto mesaj = co_await alici.al();
      if (!mesaj) break;  // the job ended
      hata_yazildi = false;
      const Sozluk& m = *mesaj;
      const std::string tur = m.metin("MessageType").value_or("");
      const auto numara = m.sayi("DeviceID");
      if (!numara) continue;
      if (tur == "Attached") {
        const auto ozellikler = m.sozluk("Properties");
        if (!ozellikler ||
            ozellikler->metin("ConnectionType") != std::optional<std::string>("USB") ||
            ipadler.count(*numara)) {
          continue;  // a network connection, or an iPad already running
        }
        auto canli = std::make_shared<std::atomic<bool>>(true);
        ipadler.emplace(*numara, canli);
        asio::co_spawn(ex, cihaz_dongusu(host, alpn, *numara, canli, ayar), asio::detached);
      } else if (tur == "Detached") {
        if (auto it = ipadler.find(*numara); it != ipadler.end()) {
          it->second->store(false);
          ipadler.erase(it);
        }
      }
    }
    for (auto& [numara, canli] : ipadler) canli->store(false);
    auto sonuc = co_await sonuc_a.al();
    if (sonuc && !sonuc->tamam() && !hata_yazildi) {
      satir("kablo: iPad kanalı (usbmuxd) yok: " + sonuc->hata());
      hata_yazildi = true;
    }
    co_await bekle(ayar.bekleme);
  }
}

asio::awaitable<void> cihaz_dongusu(std::shared_ptr<oturum::Host> host,
                                    std::vector<std::uint8_t> alpn, std::uint64_t numara,
                                    std::shared_ptr<std::atomic<bool>> canli, IzlemeAyari ayar) {
  const auto satir = satir_yazici(ayar);
  const auto ex = co_await asio::this_coro::executor;
  const std::string no = std::to_string(numara);
  while (canli->load()) {
    // Every failure up to a running tunnel is silent: the next attempt
    // follows the pause.
    // Named, not a temporary of the co_await expression: GCC 12 destroys
    // the captures of such a temporary twice.
    auto is = [numara, port = ayar.port, yol = ayar.yol, yanit = ayar.yanit] {
      return cihaza_baglan(numara, port, yol, yanit);
    };
    auto baglanti = co_await havuzda(std::move(is));
    if (baglanti && baglanti->tamam()) {
      auto okuyucu = std::make_unique<Akis>(std::move(**baglanti));
      auto kopya = okuyucu->cogalt();  // a failure closes the connected socket
      if (kopya) {
        auto yazici = std::make_unique<Akis>(std::move(*kopya));
        auto k = kablo::kablo_ucu(ex, alpn, std::move(okuyucu), std::move(yazici), true);
        if (k) {
          satir("kablo: iPad (" + no + ") bağlandı");
          asio::co_spawn(ex, oturum::Host::kabul_et(host, k->ucu, true), asio::detached);
          do {
            co_await bekle(ayar.yoklama);
          } while (!k->koptu->load() && canli->load());
          k->ucu.kapat(0, "kablo bitti");
          satir("kablo: iPad (" + no + ") koptu");
        }
      }
    }
    co_await bekle(ayar.ara);
  }
}

}  // namespace zunta_usb::usbmux
