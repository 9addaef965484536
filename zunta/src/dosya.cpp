// File transfer: naming helpers, progress throttle, the files at both ends.
#include "zunta/dosya.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "ortak/gunluk.hpp"
#include "ortak/sureli_bekleme.hpp"

#if __has_include("quic/uc.hpp")
#include "quic/uc.hpp"
// The routines take QUIC stream halves as they are.
static_assert(zunta::dosya::ParcaOkunanAkis<quic::AlanAkis>);
static_assert(zunta::dosya::BitirilenAkis<quic::GonderenAkis>);
#endif

namespace zunta::dosya {

namespace fs = std::filesystem;

namespace {

// Longest stored name: characters, and bytes so that a numbered variant
// " (n)" still fits the file system's 255-byte limit on one name.
constexpr std::size_t EN_UZUN_AD = 200;
constexpr std::size_t EN_UZUN_AD_BAYT = 230;

constexpr char32_t YEDEK = 0xFFFD;

ortak::Hata sistem_hatasi(int kod) {
  return ortak::hata(std::generic_category().message(kod));
}

// A received file not yet kept nor removed.
struct YarimDosya {
  fs::path yol;
  dev_t aygit = 0;
  ino_t dugum = 0;
};

// The process's incomplete received files by entry number. Never destroyed:
// a file may still be let go while the process's exit handlers run.
struct YarimDosyalar {
  std::mutex kilit;
  std::map<std::uint64_t, YarimDosya> dosyalar;
  std::uint64_t sonraki = 1;

  std::uint64_t ekle(YarimDosya d) {
    std::lock_guard k(kilit);
    dosyalar.emplace(sonraki, std::move(d));
    return sonraki++;
  }
  void cikar(std::uint64_t no) {
    if (no == 0) return;
    std::lock_guard k(kilit);
    dosyalar.erase(no);
  }
};

YarimDosyalar& yarim_dosyalar() {
  static auto* d = new YarimDosyalar;
  return *d;
}

std::atomic<YazmaCagrisi> yazma_cagrisi{nullptr};

// Removes `d` when its path still names it: 0, or the error number; ENOENT
// when something else, or nothing, is there now.
int yarim_dosyayi_kaldir(const YarimDosya& d) {
  struct stat st {};
  if (::lstat(d.yol.c_str(), &st) != 0) return errno;
  if (st.st_dev != d.aygit || st.st_ino != d.dugum) return ENOENT;
  return ::unlink(d.yol.c_str()) == 0 ? 0 : errno;
}

// Decodes UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
std::u32string kod_noktalari(std::string_view s) {
  std::u32string sonuc;
  sonuc.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      sonuc.push_back(b0);
      ++i;
      continue;
    }
    std::size_t uzunluk;
    unsigned char alt = 0x80, ust = 0xBF;  // range of the second byte
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      uzunluk = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      uzunluk = 3, c = b0 & 0x0F;
      if (b0 == 0xE0) alt = 0xA0;  // no overlong forms
      if (b0 == 0xED) ust = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      uzunluk = 4, c = b0 & 0x07;
      if (b0 == 0xF0) alt = 0x90;
      if (b0 == 0xF4) ust = 0x8F;  // nothing above U+10FFFF
    } else {
      sonuc.push_back(YEDEK);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < uzunluk && i + j < s.size(); ++j) {
      const auto b = static_cast<unsigned char>(s[i + j]);
      if (b < alt || b > ust) break;
      c = (c << 6) | (b & 0x3F);
      alt = 0x80, ust = 0xBF;
    }
    sonuc.push_back(j == uzunluk ? c : YEDEK);
    i += j;
  }
  return sonuc;
}

std::size_t utf8_uzunlugu(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void utf8_ekle(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string metin(std::u32string_view k) {
  std::string s;
  s.reserve(k.size());
  for (char32_t c : k) utf8_ekle(s, c);
  return s;
}

// Unicode White_Space.
bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool kontrol_mu(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool yasak_mi(char32_t c) {
  return c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|';
}

bool var_mi(const fs::path& yol) {
  struct stat st {};
  return ::stat(yol.c_str(), &st) == 0;
}

// The first free candidate from number `n` on (1 is the plain name) and its
// number.
std::pair<fs::path, std::uint64_t> ilk_bos(const fs::path& klasor, std::string_view ad,
                                           std::uint64_t n) {
  if (n <= 1) {
    fs::path aday = klasor / std::string(ad);
    if (!var_mi(aday)) return {std::move(aday), 1};
    n = 2;
  }
  std::string_view kok = ad, uzanti;
  if (auto nokta = ad.rfind('.'); nokta != std::string_view::npos && nokta != 0) {
    kok = ad.substr(0, nokta);
    uzanti = ad.substr(nokta);
  }
  for (;; ++n) {
    std::string isim(kok);
    isim += " (" + std::to_string(n) + ")";
    isim += uzanti;
    fs::path aday = klasor / isim;
    if (!var_mi(aday)) return {std::move(aday), n};
  }
}

}  // namespace

bool IlerlemeSuzgeci::gecir(std::uint16_t binde) {
  std::lock_guard kilit(kilit_);
  if (binde / 10 == son_ / 10) return false;
  son_ = binde;
  return true;
}

IlerlemeBildirimi suzgecli(std::function<void(std::uint16_t)> bildir) {
  auto suzgec = std::make_shared<IlerlemeSuzgeci>();
  return [suzgec, bildir = std::move(bildir)](std::uint16_t binde) {
    if (suzgec->gecir(binde)) bildir(binde);
  };
}

std::optional<std::string> dosya_adi(const fs::path& yol) {
  // Path components as the separators cut them, "." and empty ones skipped.
  const std::string& s = yol.native();
  std::string_view son;
  bool var = false;
  for (std::size_t bas = 0; bas <= s.size();) {
    std::size_t bit = s.find('/', bas);
    if (bit == std::string::npos) bit = s.size();
    std::string_view parca(s.data() + bas, bit - bas);
    if (!parca.empty() && parca != ".") son = parca, var = true;
    bas = bit + 1;
  }
  if (!var || son == "..") return std::nullopt;
  return metin(kod_noktalari(son));
}

std::string guvenli_ad(std::string_view ad) {
  if (auto kes = ad.find_last_of("/\\"); kes != std::string_view::npos) ad.remove_prefix(kes + 1);
  std::u32string k;
  std::size_t bayt = 0;
  for (char32_t c : kod_noktalari(ad)) {
    if (kontrol_mu(c) || yasak_mi(c)) continue;
    if (k.size() == EN_UZUN_AD || bayt + utf8_uzunlugu(c) > EN_UZUN_AD_BAYT) break;
    k.push_back(c);
    bayt += utf8_uzunlugu(c);
  }
  // White space and full stops go from the front together, so that no blank
  // uncovered by a removed full stop leads the name (". a" is "a", not " a"),
  // and the result is a fixed point: guvenli_ad(guvenli_ad(x)) == guvenli_ad(x).
  std::u32string_view v = k;
  while (!v.empty() && (bosluk_mu(v.front()) || v.front() == U'.')) v.remove_prefix(1);
  while (!v.empty() && bosluk_mu(v.back())) v.remove_suffix(1);
  if (v.empty()) return "dosya";
  return metin(v);
}

fs::path bos_yol(const fs::path& klasor, std::string_view ad) {
  return ilk_bos(klasor, ad, 1).first;
}

// ---------------------------------------------------------------------------

ortak::Sonuc<GidenDosya> GidenDosya::ac(const fs::path& yol) {
  // Non-blocking, so that a named pipe given by mistake cannot hold the pool.
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return sistem_hatasi(errno);
  GidenDosya dosya(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sistem_hatasi(errno);
  if (S_ISDIR(st.st_mode)) return sistem_hatasi(EISDIR);
  if (!S_ISREG(st.st_mode)) return ortak::hata("normal bir dosya değil");
  if (int bayraklar = ::fcntl(fd, F_GETFL); bayraklar >= 0) {
    ::fcntl(fd, F_SETFL, bayraklar & ~O_NONBLOCK);
  }
  dosya.boyut_ = static_cast<std::uint64_t>(st.st_size);
  return dosya;
}

GidenDosya::GidenDosya(GidenDosya&& o) noexcept : fd_(std::exchange(o.fd_, -1)), boyut_(o.boyut_) {}

GidenDosya::~GidenDosya() {
  if (fd_ >= 0) ::close(fd_);
}

ortak::Sonuc<std::size_t> GidenDosya::oku(std::span<std::uint8_t> hedef) {
  for (;;) {
    ssize_t n = ::read(fd_, hedef.data(), hedef.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return sistem_hatasi(errno);
  }
}

// ---------------------------------------------------------------------------

ortak::Sonuc<GelenDosya> GelenDosya::olustur(const fs::path& klasor, std::string_view ad) {
  std::error_code hata;
  fs::create_directories(klasor, hata);
  if (hata) return ortak::hata(hata.message());

  // Exclusive creation never opens a file that appeared after the free-name
  // check, and never follows a link planted under the name.
  for (std::uint64_t n = 1;;) {
    auto [yol, no] = ilk_bos(klasor, ad, n);
    int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int kod = errno;
      if (kod == EINTR) continue;
      if (kod == EEXIST || kod == ELOOP) {
        n = no + 1;
        continue;
      }
      return sistem_hatasi(kod);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int kod = errno;
      ::close(fd);
      ::unlink(yol.c_str());
      return sistem_hatasi(kod);
    }
    GelenDosya dosya(fd, std::move(yol), st.st_dev, st.st_ino);
    dosya.kayit_ = yarim_dosyalar().ekle({dosya.yol_, st.st_dev, st.st_ino});
    return dosya;
  }
}

GelenDosya::GelenDosya(GelenDosya&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      yol_(std::move(o.yol_)),
      aygit_(o.aygit_),
      dugum_(o.dugum_),
      bitti_(std::exchange(o.bitti_, true)),
      kayit_(std::exchange(o.kayit_, 0)) {}

GelenDosya::~GelenDosya() {
  sil();
}

ortak::Sonuc<void> GelenDosya::yaz(std::span<const std::uint8_t> veri) {
  while (!veri.empty()) {
    const auto cagri = yazma_cagrisi.load(std::memory_order_acquire);
    ssize_t n =
        cagri ? cagri(fd_, veri.data(), veri.size()) : ::write(fd_, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sistem_hatasi(errno);
    }
    veri = veri.subspan(static_cast<std::size_t>(n));
  }
  return ortak::basarili();
}

ortak::Sonuc<void> GelenDosya::kapat() {
  const int sonuc = ::close(std::exchange(fd_, -1));
  if (sonuc != 0 && errno != EINTR) return sistem_hatasi(errno);
  bitti_ = true;
  yarim_dosyalar().cikar(std::exchange(kayit_, 0));
  return ortak::basarili();
}

void GelenDosya::sil() {
  if (bitti_) return;
  bitti_ = true;
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Only the file created here: something put under the name since stays.
  struct stat st {};
  if (::lstat(yol_.c_str(), &st) == 0 && st.st_dev == aygit_ && st.st_ino == dugum_) {
    ::unlink(yol_.c_str());
  }
  yarim_dosyalar().cikar(std::exchange(kayit_, 0));
}

void yarim_kalanlari_sil(std::chrono::steady_clock::time_point son) {
  std::vector<YarimDosya> kalanlar;
  {
    auto& y = yarim_dosyalar();
    std::lock_guard k(y.kilit);
    for (auto& [no, d] : y.dosyalar) kalanlar.push_back(std::move(d));
    y.dosyalar.clear();
  }
  for (const auto& d : kalanlar) {
    // A hung file system may not answer: the removal gets its own thread.
    auto sonuc = std::make_shared<std::atomic<int>>(-1);
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
        son - std::chrono::steady_clock::now());
    const bool bitti = ortak::sureyle_bekle(
        [d, sonuc] { sonuc->store(yarim_dosyayi_kaldir(d), std::memory_order_release); },
        std::max(kalan, std::chrono::milliseconds(100)));
    const int kod = bitti ? sonuc->load(std::memory_order_acquire) : -1;
    if (kod == 0) {
      ortak::gunluk("dosya alınamadı: çıkışta yarım kaldı, silindi: " + d.yol.string());
    } else if (kod == ENOENT) {
      ortak::gunluk("dosya alınamadı: çıkışta yarım kaldı: " + d.yol.string());
    } else {
      ortak::gunluk("dosya alınamadı: çıkışta yarım kaldı ve silinemedi (" +
                    (kod < 0 ? std::string("dosya sistemi yanıt vermedi")
                             : std::generic_category().message(kod)) +
                    "): " + d.yol.string());
    }
  }
}

void yazma_cagrisi_koy(YazmaCagrisi cagri) {
  yazma_cagrisi.store(cagri, std::memory_order_release);
}

}  // namespace zunta::dosya
