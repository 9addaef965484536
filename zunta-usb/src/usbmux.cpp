// iPads through the USB multiplexing daemon: property lists, the daemon
// socket and its messages, the listening job, the watch and the per-iPad
// task.
#include "zunta-usb/usbmux.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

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

// ---- Bounds of a body before it is parsed ------------------------------------
//
// The library's readers recurse once per nesting level without a limit, and
// a binary body can name one object many times, which the reader builds
// again each time. A body is therefore walked first without recursion: its
// nesting depth (the top level is 1) and the number of values the reader
// would build must stay within `EN_BUYUK_DERINLIK` and `EN_COK_DEGER`.
// Both formats count the tree the reader builds the same way: every value
// (a dictionary's keys too) is one value and one level below its container,
// and an object a binary body names again counts again, with all its levels
// and values, at every place it is named. What cannot be followed safely is
// refused as unreadable.

std::uint64_t be_oku(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// A binary property list: "bplist00", the objects, their offset table and a
// 32-byte trailer (offset size, reference size, object count, top object,
// table offset). Containers are arrays (0xA), sets (0xC) and dictionaries
// (0xD: keys, then values); their count sits in the marker's low half or,
// at 0xF, in an integer object after it.
bool ikili_sinirli(std::span<const std::uint8_t> b) {
  if (b.size() < 8 + 32) return false;
  const std::uint8_t* son = b.data() + b.size() - 32;
  const unsigned ofs_boyu = son[6];
  const unsigned ref_boyu = son[7];
  const std::uint64_t nesne_sayisi = be_oku(son + 8, 8);
  const std::uint64_t kok = be_oku(son + 16, 8);
  const std::uint64_t tablo = be_oku(son + 24, 8);
  const std::uint64_t veri_sonu = b.size() - 32;
  if (ofs_boyu < 1 || ofs_boyu > 8 || ref_boyu < 1 || ref_boyu > 8) return false;
  if (nesne_sayisi == 0 || kok >= nesne_sayisi) return false;
  if (tablo < 8 || tablo > veri_sonu) return false;
  if (nesne_sayisi > (veri_sonu - tablo) / ofs_boyu) return false;

  // Where object `i`'s references start and how many it has (none for a
  // value that is no container); nothing when it cannot be read.
  struct Cocuklar {
    std::uint64_t bas = 0, adet = 0;
  };
  auto cocuklar = [&](std::uint64_t i) -> std::optional<Cocuklar> {
    const std::uint64_t yer = be_oku(b.data() + tablo + i * ofs_boyu, ofs_boyu);
    if (yer < 8 || yer >= tablo) return std::nullopt;
    const std::uint8_t isaret = b[yer];
    const unsigned tur = isaret >> 4;
    if (tur != 0xA && tur != 0xC && tur != 0xD) return Cocuklar{};
    std::uint64_t adet = isaret & 0xF;
    std::uint64_t bas = yer + 1;
    if (adet == 0xF) {
      if (bas >= tablo || (b[bas] >> 4) != 0x1) return std::nullopt;
      const unsigned boy = 1u << (b[bas] & 0xF);
      if (boy > 8 || bas + 1 + boy > tablo) return std::nullopt;
      adet = be_oku(b.data() + bas + 1, boy);
      bas += 1 + boy;
    }
    const std::uint64_t katsayi = tur == 0xD ? 2 : 1;
    if (adet > (tablo - bas) / ref_boyu / katsayi) return std::nullopt;
    return Cocuklar{bas, adet * katsayi};
  };

  struct Cerceve {
    std::uint64_t nesne, bas, adet, sira = 0;
    std::size_t derinlik = 0;  // of the deepest child so far
    std::uint64_t deger = 1;   // values built for it so far, itself included
  };
  struct Bilgi {
    std::size_t derinlik;
    std::uint64_t deger;
  };
  std::unordered_map<std::uint64_t, Bilgi> bitti;  // objects walked once
  std::unordered_set<std::uint64_t> yolda;         // on the current path
  std::vector<Cerceve> yigin;
  auto gir = [&](std::uint64_t i) {
    if (yigin.size() >= EN_BUYUK_DERINLIK || !yolda.insert(i).second) return false;
    const auto c = cocuklar(i);
    if (!c) return false;
    yigin.push_back({i, c->bas, c->adet});
    return true;
  };
  if (!gir(kok)) return false;
  for (;;) {
    Cerceve& c = yigin.back();
    if (c.sira < c.adet) {
      const std::uint64_t r = be_oku(b.data() + c.bas + c.sira * ref_boyu, ref_boyu);
      ++c.sira;
      if (r >= nesne_sayisi) return false;
      if (const auto it = bitti.find(r); it != bitti.end()) {
        // Built again here, so its levels count from here.
        if (yigin.size() + it->second.derinlik > EN_BUYUK_DERINLIK) return false;
        c.derinlik = std::max(c.derinlik, it->second.derinlik);
        c.deger += it->second.deger;
        if (c.deger > EN_COK_DEGER) return false;
        continue;
      }
      if (!gir(r)) return false;  // a cycle, too deep or unreadable
      continue;
    }
    const Bilgi bilgi{c.derinlik + 1, c.deger};
    yolda.erase(c.nesne);
    bitti.emplace(c.nesne, bilgi);
    yigin.pop_back();
    if (yigin.empty()) return true;
    Cerceve& ust = yigin.back();
    ust.derinlik = std::max(ust.derinlik, bilgi.derinlik);
    ust.deger += bilgi.deger;
    if (ust.deger > EN_COK_DEGER) return false;
  }
}

// An XML property list, read as plain markup: every tag ends at the first
// '>' after its '<'. So that no reading of the markup can see other tags
// than these, a tag with '<' in it, with an odd number of quotes, a comment
// holding '<' or '>', a CDATA section, a declaration other than a document
// type without an internal subset, or a processing instruction that does not
// end at that '>' is refused. The document's element, the first one when it
// is <plist>, is no value; every other element is one value and one level
// below the open ones, and one that is not empty stays open until an end tag.
bool xml_sinirli(std::string_view x) {
  std::size_t derinlik = 0, deger = 0, i = 0;
  bool belge_acildi = false;  // the first element was <plist>
  for (;;) {
    const auto bas = x.find('<', i);
    if (bas == std::string_view::npos) return true;
    if (x.substr(bas, 4) == "<!--") {
      // Whether a comment ends at its "-->" or at its first '>', it is the
      // same end when it holds neither '<' nor '>'.
      const auto yorum_sonu = x.find("-->", bas + 4);
      if (yorum_sonu == std::string_view::npos) return false;
      const auto ic = x.substr(bas + 4, yorum_sonu - bas - 4);
      if (ic.find_first_of("<>") != std::string_view::npos) return false;
      i = yorum_sonu + 3;
      continue;
    }
    const auto son = x.find('>', bas + 1);
    if (son == std::string_view::npos) return true;  // the parser refuses it
    const std::string_view etiket = x.substr(bas + 1, son - bas - 1);
    i = son + 1;
    if (etiket.find('<') != std::string_view::npos) return false;
    if (std::count(etiket.begin(), etiket.end(), '"') % 2 != 0) return false;
    if (etiket.empty()) return false;
    if (etiket.front() == '?') {
      if (etiket.size() < 2 || etiket.back() != '?') return false;
      continue;
    }
    if (etiket.front() == '!') {
      if (!etiket.starts_with("!DOCTYPE") || etiket.find('[') != std::string_view::npos) {
        return false;
      }
      continue;
    }
    if (etiket.front() == '/') {
      if (derinlik > 0) --derinlik;  // the document's end tag finds none open
      continue;
    }
    if (deger == 0 && !belge_acildi &&
        etiket.substr(0, etiket.find_first_of(" \t\r\n/")) == "plist") {
      belge_acildi = true;
      continue;
    }
    if (++deger > EN_COK_DEGER) return false;
    if (derinlik + 1 > EN_BUYUK_DERINLIK) return false;
    if (etiket.back() != '/') ++derinlik;  // not empty: open until its end tag
  }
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

using Saat = std::chrono::steady_clock;

// Milliseconds left until `son`, at most `en_cok` (none: no limit, -1).
int kalan_ms(std::optional<Saat::time_point> son, long long en_cok = INT_MAX) {
  if (!son) return -1;
  const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(*son - Saat::now()).count();
  return static_cast<int>(std::clamp<long long>(kalan, 0, std::min<long long>(en_cok, INT_MAX)));
}

// Waits until `fd` reports one of `olaylar` (or an error or its end, which
// the next call on it then meets). Ends with "usbmuxd: durduruldu" once
// `durdurucu` stopped and with "usbmuxd: yanıt gelmedi" at `son`.
ortak::Sonuc<void> hazir_bekle(int fd, short olaylar, Durdurucu* durdurucu,
                               std::optional<Saat::time_point> son) {
  for (;;) {
    if (durdurucu && durdurucu->durdu()) return ortak::hata("usbmuxd: durduruldu");
    const int sure = kalan_ms(son);
    if (son && sure == 0) return ortak::hata("usbmuxd: yanıt gelmedi");
    pollfd p[2] = {{fd, olaylar, 0}, {durdurucu ? durdurucu->uyandirici() : -1, POLLIN, 0}};
    const int r = ::poll(p, 2, sure);
    if (r < 0 && errno != EINTR) return ortak::hata(sistem_hatasi(errno));
    // Interrupted, timed out or stopped: the next round decides.
    if (r > 0 && p[0].revents != 0) return ortak::basarili();
  }
}

// Reads all of `hedef`; with `son`, every byte by then. With `durdurucu`,
// its stop ends the wait at once.
ortak::Sonuc<void> tam_oku(Akis& akis, std::span<std::uint8_t> hedef,
                           std::optional<Saat::time_point> son, Durdurucu* durdurucu = nullptr) {
  const bool bekleyerek = son || durdurucu;
  while (!hedef.empty()) {
    if (!bekleyerek) {
      auto n = akis.oku(hedef);
      if (!n) return n.hatasi();
      if (*n == 0) return ortak::hata("usbmuxd: bağlantı kapandı");
      hedef = hedef.subspan(*n);
      continue;
    }
    if (auto s = hazir_bekle(akis.tanimlayici(), POLLIN, durdurucu, son); !s) return s;
    const ssize_t n = ::recv(akis.tanimlayici(), hedef.data(), hedef.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return ortak::hata(sistem_hatasi(errno));
    }
    if (n == 0) return ortak::hata("usbmuxd: bağlantı kapandı");
    hedef = hedef.subspan(static_cast<std::size_t>(n));
  }
  return ortak::basarili();
}

// Sends all of `veri` by `son`; the stop of `durdurucu` ends the wait.
ortak::Sonuc<void> tam_yaz(Akis& akis, std::span<const std::uint8_t> veri, Saat::time_point son,
                           Durdurucu* durdurucu) {
  while (!veri.empty()) {
    if (auto s = hazir_bekle(akis.tanimlayici(), POLLOUT, durdurucu, son); !s) return s;
    const ssize_t n =
        ::send(akis.tanimlayici(), veri.data(), std::min<std::size_t>(veri.size(), INT_MAX),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return ortak::hata(sistem_hatasi(errno));
    }
    veri = veri.subspan(static_cast<std::size_t>(n));
  }
  return ortak::basarili();
}

// A socket registered with a `Durdurucu` for as long as this lives. Made
// after the stream it guards, so it ends before the stream closes the
// descriptor: a shutdown never reaches a number that was reused.
class Kayit {
 public:
  Kayit(Durdurucu* d, int fd) : d_(d), fd_(fd) {}
  ~Kayit() {
    if (tamam_ && d_) d_->sil(fd_);
  }
  Kayit(const Kayit&) = delete;
  Kayit& operator=(const Kayit&) = delete;
  // False when the `Durdurucu` already stopped.
  bool kaydet() {
    tamam_ = !d_ || d_->kaydet(fd_);
    return tamam_;
  }

 private:
  Durdurucu* d_;
  int fd_;
  bool tamam_ = false;
};

// Threads of the link's own for its blocking calls, with a queue of jobs.
// The process's sets live until its end; their teardown stops the process's
// `Durdurucu` first, so every job ends and the join is short.
class Isciler {
 public:
  Isciler(std::size_t n, const char* ad) {
    // Made first, so it is still there when this set goes.
    (void)surec_durdurucusu();
    for (std::size_t i = 0; i < n; ++i) {
      threadler_.emplace_back([this, ad] {
        ::pthread_setname_np(::pthread_self(), ad);
        calis();
      });
    }
  }
  ~Isciler() {
    surec_durdurucusu()->durdur();
    {
      std::lock_guard k(kilit_);
      bitti_ = true;
    }
    cv_.notify_all();
    for (auto& t : threadler_) t.join();
  }
  Isciler(const Isciler&) = delete;
  Isciler& operator=(const Isciler&) = delete;

  void gonder(std::function<void()> is) {
    {
      std::lock_guard k(kilit_);
      isler_.push_back(std::move(is));
    }
    cv_.notify_one();
  }

 private:
  void calis() {
    for (;;) {
      std::function<void()> is;
      {
        std::unique_lock k(kilit_);
        cv_.wait(k, [&] { return bitti_ || !isler_.empty(); });
        if (isler_.empty()) return;
        is = std::move(isler_.front());
        isler_.pop_front();
      }
      is();  // every job catches its own exceptions
    }
  }

  std::mutex kilit_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> isler_;
  bool bitti_ = false;
  std::vector<std::thread> threadler_;
};

// The listening job's thread and the Connect threads.
Isciler& dinleme_iscisi() {
  static Isciler i(1, "usbmux-dinle");
  return i;
}
Isciler& baglanti_iscileri() {
  static Isciler i(ES_ZAMANLI_BAGLANTI, "usbmux-baglan");
  return i;
}

void yaz_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A reply "Result" with its number, when the number is a valid one.
std::optional<std::uint64_t> sonuc_numarasi(const Sozluk& yanit) {
  if (yanit.metin("MessageType") != std::optional<std::string>("Result")) return std::nullopt;
  return yanit.sayi("Number");
}

// Starts `is` (its result an `ortak::Sonuc`) on `isciler`; its result comes
// through the returned one-shot, which reads closed when the job never ran.
// An exception that escapes the job is its failure, with the exception's
// text. Only the one-shot involves the caller's executor, so a job that ends
// after the caller's run time is gone touches nothing of it.
template <class F, class R = std::invoke_result_t<F&>>
kanal::TekAlici<R> isciye_ver(Isciler& isciler, F is) {
  auto [gonderen, alici] = kanal::tek_sefer<R>();
  auto g = std::make_shared<kanal::TekGonderen<R>>(std::move(gonderen));
  isciler.gonder([is = std::move(is), g]() mutable {
    try {
      (void)g->gonder(is());
    } catch (...) {
      (void)g->gonder(ortak::hata(zunta::havuz_hatasi(std::current_exception())));
    }
  });
  return std::move(alici);
}

// Runs `is` on `isciler` and waits for it; nothing when the job never ran.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::optional<R>> iscilerde(Isciler& isciler, F is) {
  auto alici = isciye_ver(isciler, std::move(is));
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

// The daemon's socket address for `yol`; a path too long for it is refused.
ortak::Sonuc<sockaddr_un> unix_adresi(const std::string& yol) {
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  if (yol.empty() || yol.size() >= sizeof adres.sun_path) {
    return ortak::hata(sistem_hatasi(ENAMETOOLONG));
  }
  std::memcpy(adres.sun_path, yol.data(), yol.size());
  return adres;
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
    if (!ikili_sinirli(govde)) return ortak::hata("usbmuxd: özellik listesi okunamadı");
    plist_from_bin(veri, boy, &kok);
  } else if (boy > 0) {
    if (!xml_sinirli(std::string_view(veri, boy))) {
      return ortak::hata("usbmuxd: özellik listesi okunamadı");
    }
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
  const auto adres_ = unix_adresi(yol);
  if (!adres_) return adres_.hatasi();
  const sockaddr_un& adres = *adres_;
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

// ---- Stopping ------------------------------------------------------------------

Durdurucu::Durdurucu() : uyandirici_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Durdurucu::~Durdurucu() {
  if (uyandirici_ >= 0) ::close(uyandirici_);
}

void Durdurucu::durdur() {
  std::lock_guard k(kilit_);
  if (durdu_) return;
  durdu_ = true;
  for (int fd : fdler_) ::shutdown(fd, SHUT_RDWR);
  if (uyandirici_ >= 0) {
    const std::uint64_t bir = 1;
    (void)!::write(uyandirici_, &bir, sizeof bir);  // never read: readable from now on
  }
}

bool Durdurucu::durdu() const {
  std::lock_guard k(kilit_);
  return durdu_;
}

bool Durdurucu::kaydet(int fd) {
  std::lock_guard k(kilit_);
  if (durdu_) return false;
  fdler_.push_back(fd);
  return true;
}

void Durdurucu::sil(int fd) {
  std::lock_guard k(kilit_);
  if (const auto it = std::find(fdler_.begin(), fdler_.end(), fd); it != fdler_.end()) {
    fdler_.erase(it);
  }
}

std::shared_ptr<Durdurucu> surec_durdurucusu() {
  static const auto d = std::make_shared<Durdurucu>();
  return d;
}

void durdur() {
  surec_durdurucusu()->durdur();
}

std::string daemon_yolu() {
  const char* yol = std::getenv(YOL_DEGISKENI);
  return yol && yol[0] != '\0' ? std::string(yol) : std::string(VARSAYILAN_YOL);
}

// ---- Messages ----------------------------------------------------------------

namespace {

// One message: `sozluk` as an XML property list behind the header.
ortak::Sonuc<std::vector<std::uint8_t>> mesaj_yap(std::uint32_t etiket, const Sozluk& sozluk) {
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
  return mesaj;
}

// `oku` with the stop of `durdurucu` ending its waits.
ortak::Sonuc<Sozluk> mesaj_oku(Akis& akis, std::optional<Saat::time_point> son,
                               Durdurucu* durdurucu) {
  std::array<std::uint8_t, BASLIK_BOYU> baslik{};
  if (auto s = tam_oku(akis, baslik, son, durdurucu); !s) return s.hatasi();
  const std::uint32_t uzunluk =
      static_cast<std::uint32_t>(baslik[0]) | static_cast<std::uint32_t>(baslik[1]) << 8 |
      static_cast<std::uint32_t>(baslik[2]) << 16 | static_cast<std::uint32_t>(baslik[3]) << 24;
  // A length below 16 wraps to a huge body and fails here too.
  const std::uint64_t boy = static_cast<std::uint64_t>(uzunluk) - BASLIK_BOYU;
  if (boy > EN_BUYUK_GOVDE) return ortak::hata("usbmuxd: geçersiz mesaj boyu");
  std::vector<std::uint8_t> govde(static_cast<std::size_t>(boy));
  if (auto s = tam_oku(akis, govde, son, durdurucu); !s) return s.hatasi();
  return Sozluk::coz(govde);
}

}  // namespace

ortak::Sonuc<void> yaz(Akis& akis, std::uint32_t etiket, const Sozluk& sozluk) {
  auto mesaj = mesaj_yap(etiket, sozluk);
  if (!mesaj) return mesaj.hatasi();
  return akis.yaz(*mesaj);
}

ortak::Sonuc<Sozluk> oku(Akis& akis, std::optional<std::chrono::steady_clock::time_point> son) {
  return mesaj_oku(akis, son, nullptr);
}

namespace {

// A socket to the daemon at `yol`, registered with `durdurucu` through
// `kayit`, connected by `son`; the stop ends the wait at once. The socket
// blocks; the request's own sends and receives wait by polling.
ortak::Sonuc<void> istek_ac(Akis& akis, std::optional<Kayit>& kayit, Durdurucu* durdurucu,
                            const std::string& yol, Saat::time_point son) {
  const auto adres_ = unix_adresi(yol);
  if (!adres_) return adres_.hatasi();
  const sockaddr_un& adres = *adres_;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ortak::hata(sistem_hatasi(errno));
  akis = Akis(fd);
  kayit.emplace(durdurucu, fd);
  if (!kayit->kaydet()) return ortak::hata("usbmuxd: durduruldu");
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&adres), sizeof adres) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      if (auto s = hazir_bekle(fd, POLLOUT, durdurucu, son); !s) return s;
      int hata = 0;
      socklen_t boy = sizeof hata;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &hata, &boy) != 0) hata = errno;
      if (hata != 0) return ortak::hata(sistem_hatasi(hata));
      break;
    }
    if (errno != EAGAIN) return ortak::hata(sistem_hatasi(errno));
    // The daemon's queue of connections is full. Nothing tells when it has
    // room again: the connect is tried again after a pause, which the stop
    // ends.
    const int sure = kalan_ms(son, DOLU_KUYRUK_ARASI.count());
    if (sure == 0) return ortak::hata("usbmuxd: yanıt gelmedi");
    pollfd p{durdurucu ? durdurucu->uyandirici() : -1, POLLIN, 0};
    if (::poll(&p, 1, sure) < 0 && errno != EINTR) return ortak::hata(sistem_hatasi(errno));
    if (durdurucu && durdurucu->durdu()) return ortak::hata("usbmuxd: durduruldu");
  }
  const int bayraklar = ::fcntl(fd, F_GETFL);
  if (bayraklar < 0 || ::fcntl(fd, F_SETFL, bayraklar & ~O_NONBLOCK) != 0) {
    return ortak::hata(sistem_hatasi(errno));
  }
  return ortak::basarili();
}

// The error of a request that failed: "usbmuxd: durduruldu" once stopped
// (whatever the shut-down socket reported), else its own.
ortak::Hata hata_ya_da_durdu(Durdurucu* durdurucu, ortak::Hata hata) {
  if (durdurucu && durdurucu->durdu()) return ortak::hata("usbmuxd: durduruldu");
  return hata;
}

}  // namespace

ortak::Sonuc<Akis> cihaza_baglan(std::uint64_t numara, std::uint16_t port, const std::string& yol,
                                 std::chrono::milliseconds yanit, Durdurucu* durdurucu) {
  const auto son = Saat::now() + yanit;
  Akis akis(-1);
  std::optional<Kayit> kayit;
  if (auto s = istek_ac(akis, kayit, durdurucu, yol, son); !s) {
    return hata_ya_da_durdu(durdurucu, s.hatasi());
  }
  auto istenen = istek("Connect");
  istenen.sayi_koy("DeviceID", numara);
  // The port in network byte order, read as a little-endian number.
  istenen.sayi_koy("PortNumber", static_cast<std::uint16_t>((port >> 8) | (port << 8)));
  auto mesaj = mesaj_yap(1, istenen);
  if (!mesaj) return mesaj.hatasi();
  if (auto s = tam_yaz(akis, *mesaj, son, durdurucu); !s) {
    return hata_ya_da_durdu(durdurucu, s.hatasi());
  }
  auto cevap = mesaj_oku(akis, son, durdurucu);
  if (!cevap) return hata_ya_da_durdu(durdurucu, cevap.hatasi());
  const auto numarasi = sonuc_numarasi(*cevap);
  if (!numarasi) return ortak::hata("usbmuxd: beklenmeyen yanıt");
  if (*numarasi != 0) {
    return ortak::hata("usbmuxd: bağlanılamadı (" + std::to_string(*numarasi) + ")");
  }
  // From here on the socket is the device's byte stream, blocking and
  // without time limits.
  return akis;
}

ortak::Sonuc<void> dinle(kanal::Gonderen<Sozluk> kuyruk, const std::string& yol,
                         std::chrono::milliseconds yanit, Durdurucu* durdurucu) {
  const auto son = Saat::now() + yanit;
  Akis akis(-1);
  std::optional<Kayit> kayit;
  if (auto s = istek_ac(akis, kayit, durdurucu, yol, son); !s) {
    return hata_ya_da_durdu(durdurucu, s.hatasi());
  }
  auto mesaj = mesaj_yap(1, istek("Listen"));
  if (!mesaj) return mesaj.hatasi();
  if (auto s = tam_yaz(akis, *mesaj, son, durdurucu); !s) {
    return hata_ya_da_durdu(durdurucu, s.hatasi());
  }
  auto cevap = mesaj_oku(akis, son, durdurucu);
  if (!cevap) return hata_ya_da_durdu(durdurucu, cevap.hatasi());
  if (sonuc_numarasi(*cevap) != std::optional<std::uint64_t>(0)) {
    return ortak::hata("usbmuxd: dinleme reddedildi");
  }
  // Notifications come whenever a device comes or goes: no time limit; the
  // `Durdurucu` ends the wait.
  for (;;) {
    auto bildirim = mesaj_oku(akis, std::nullopt, durdurucu);
    if (!bildirim) return hata_ya_da_durdu(durdurucu, bildirim.hatasi());
    if (kuyruk.gonder_bloklu(std::move(*bildirim)) == kanal::Gonderim::Kapali) {
      return ortak::basarili();
    }
  }
}

// ---- The watch and the per-iPad task ---------------------------------------

namespace {

// One connected stream as a cable until it breaks, `canli` goes false or
// `durdurucu` stops. The stream is shut down on the way out (through a
// registered duplicate), so the tunnel's threads end at once even when the
// daemon keeps its end open.
asio::awaitable<void> kablo_calistir(std::shared_ptr<oturum::Host> host,
                                     const std::vector<std::uint8_t>& alpn, Akis akis,
                                     std::shared_ptr<std::atomic<bool>> canli, Durdurucu& durdurucu,
                                     const IzlemeAyari& ayar,
                                     const std::function<void(const std::string&)>& satir,
                                     const std::string& no) {
  const auto ex = co_await asio::this_coro::executor;
  auto bekci = akis.cogalt();
  if (!bekci) co_return;
  Kayit kayit(&durdurucu, bekci->tanimlayici());
  if (!kayit.kaydet()) co_return;
  auto okuyucu = std::make_unique<Akis>(std::move(akis));
  auto kopya = okuyucu->cogalt();  // a failure closes the connected socket
  if (!kopya) co_return;
  auto yazici = std::make_unique<Akis>(std::move(*kopya));
  auto k = kablo::kablo_ucu(ex, alpn, std::move(okuyucu), std::move(yazici), true);
  if (!k) {
    ::shutdown(bekci->tanimlayici(), SHUT_RDWR);
    co_return;
  }
  satir("kablo: iPad (" + no + ") bağlandı");
  asio::co_spawn(ex, oturum::Host::kabul_et(host, k->ucu, true), asio::detached);
  do {
    co_await bekle(ayar.yoklama);
  } while (!k->koptu->load() && canli->load() && !durdurucu.durdu());
  k->ucu.kapat(0, "kablo bitti");
  satir("kablo: iPad (" + no + ") koptu");
  // The reading half goes at once: the reader thread ends, and with it the
  // endpoint, which lets the writer thread end once it has written out what
  // is queued (the close). A daemon that reads nothing more cannot hold the
  // writer either: after the close's time the writing half goes too.
  ::shutdown(bekci->tanimlayici(), SHUT_RD);
  co_await bekle(ayar.kapanis);
  ::shutdown(bekci->tanimlayici(), SHUT_RDWR);
}

}  // namespace

asio::awaitable<void> izle(std::shared_ptr<oturum::Host> host, std::vector<std::uint8_t> alpn,
                           IzlemeAyari ayar) {
  const auto satir = satir_yazici(ayar);
  if (!ayar.durdurucu) ayar.durdurucu = surec_durdurucusu();
  const auto durdurucu = ayar.durdurucu;
  const auto ex = co_await asio::this_coro::executor;
  bool hata_yazildi = false;
  while (!durdurucu->durdu()) {
    auto [gonderen, alici] = kanal::sinirsiz<Sozluk>();
    // The job holds the queue's sending end: the queue ends with the job.
    auto g = std::make_shared<std::optional<kanal::Gonderen<Sozluk>>>(std::move(gonderen));
    auto sonuc_a =
        isciye_ver(dinleme_iscisi(), [g, yol = ayar.yol, yanit = ayar.yanit, durdurucu]() mutable {
          auto gonderen = std::move(**g);
          g->reset();
          return dinle(std::move(gonderen), yol, yanit, durdurucu.get());
        });
    g.reset();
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
    if (durdurucu->durdu()) break;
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
  if (!ayar.durdurucu) ayar.durdurucu = surec_durdurucusu();
  const auto durdurucu = ayar.durdurucu;
  const auto ex = co_await asio::this_coro::executor;
  const std::string no = std::to_string(numara);
  auto suruyor = [&] { return canli->load() && !durdurucu->durdu(); };
  while (suruyor()) {
    // Every failure up to a running tunnel is silent: the next attempt
    // follows the pause.
    // Named, not a temporary of the co_await expression: GCC 12 destroys
    // the captures of such a temporary twice.
    auto is = [numara, port = ayar.port, yol = ayar.yol, yanit = ayar.yanit, durdurucu,
               canli]() -> ortak::Sonuc<Akis> {
      // A job that waited for a free thread past the iPad's end does nothing.
      if (!canli->load()) return ortak::hata("usbmuxd: cihaz gitti");
      return cihaza_baglan(numara, port, yol, yanit, durdurucu.get());
    };
    auto baglanti = co_await iscilerde(baglanti_iscileri(), std::move(is));
    if (baglanti && baglanti->tamam()) {
      try {
        co_await kablo_calistir(host, alpn, std::move(**baglanti), canli, *durdurucu, ayar, satir,
                                no);
      } catch (const std::exception& e) {
        satir("kablo: iPad (" + no + ") hatası: " + e.what());
      }
    }
    co_await bekle(ayar.ara);
  }
}
}  // namespace zunta_usb::usbmux
