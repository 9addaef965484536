// Update packages: secure extraction with libarchive into a staging folder,
// the program check, the list of what an installation holds, and the swap by
// renames with rollback.
#include "marlu_host/paket.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ortak/gunluk.hpp"
#include "zunta/kalici.hpp"

namespace paket {

namespace fs = std::filesystem;

namespace {

std::mutex kurulum_kilidi;

// The most an installation mark may hold.
constexpr std::size_t ISARET_SINIRI = 8 << 20;

struct OkuyucuSil {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct YaziciSil {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string hata_metni(archive* a) {
  const char* m = archive_error_string(a);
  return m ? m : "bilinmeyen hata";
}

// "a/./b/" to its components; none when a component is "..".
std::optional<std::vector<std::string>> bilesenler(std::string_view yol) {
  std::vector<std::string> b;
  while (!yol.empty()) {
    const auto bolu = yol.find('/');
    const auto parca = yol.substr(0, bolu);
    if (parca == "..") return std::nullopt;
    if (!parca.empty() && parca != ".") b.emplace_back(parca);
    if (bolu == std::string_view::npos) break;
    yol.remove_prefix(bolu + 1);
  }
  return b;
}

// Names of the folders an installation makes beside `klasor`: the staging
// folder ("yeni") and, where the file system cannot swap, the old version
// moved aside ("eski"); six random characters follow.
std::string yan_onek(const fs::path& klasor, std::string_view ek) {
  return "." + klasor.filename().string() + "." + std::string(ek) + "-";
}

// Closes a descriptor when it goes out of scope.
struct Tanimlayici {
  int fd = -1;
  explicit Tanimlayici(int f) : fd(f) {}
  Tanimlayici(const Tanimlayici&) = delete;
  Tanimlayici& operator=(const Tanimlayici&) = delete;
  ~Tanimlayici() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes the folder's lock without waiting: an installation holds its own
// folders' locks while it runs, so a folder nobody holds is left from one
// that ended without cleaning up. The descriptor, or -1 when another holds
// it (or it cannot be opened).
int klasor_kilitle(const fs::path& klasor) {
  const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A folder an installation makes beside `klasor`: its path, its trace
// beside it (the same name with `YAN_IZI` after it) and the locks of both,
// held until the installation ends.
struct YanKlasor {
  fs::path yol, iz;
  std::shared_ptr<Tanimlayici> iz_kilidi, kilit;
};

// What a trace holds.
std::string iz_metni() {
  return std::string(ISARET_BASLIGI) + "\n";
}

// A fresh folder beside `klasor`, named after it, made as mkdtemp makes one
// (mode 0700), and its trace: made, locked and written first, so that every
// folder this installer makes has it from the start, and nothing a package
// brings can be one (it lies outside the folder).
ortak::Sonuc<YanKlasor> yan_klasor(const fs::path& klasor, std::string_view ek) {
  for (int deneme = 0; deneme < 100; ++deneme) {
    std::string sablon =
        (klasor.parent_path() / (yan_onek(klasor, ek) + "XXXXXX" + std::string(YAN_IZI))).string();
    const int fd = ::mkostemps(sablon.data(), static_cast<int>(YAN_IZI.size()), O_CLOEXEC);
    if (fd < 0) {
      return ortak::hata("güncelleme için geçici klasör açılamadı: " +
                         std::string(std::strerror(errno)));
    }
    YanKlasor y;
    y.iz = sablon;
    y.yol = sablon.substr(0, sablon.size() - YAN_IZI.size());
    y.iz_kilidi = std::make_shared<Tanimlayici>(fd);
    // Another installation's clean-up may have taken it in the moment
    // before the lock, as a trace whose folder is gone: then a new name.
    struct stat s {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &s) == 0 && s.st_nlink == 0) continue;
    const std::string metin = iz_metni();
    if (::fchmod(fd, 0600) != 0 ||
        ::write(fd, metin.data(), metin.size()) != static_cast<ssize_t>(metin.size())) {
      const std::string neden = std::strerror(errno);
      ::unlink(y.iz.c_str());
      return ortak::hata("güncelleme için geçici klasör açılamadı: " + neden);
    }
    if (::mkdir(y.yol.c_str(), 0700) != 0) {
      const int hata = errno;
      ::unlink(y.iz.c_str());
      if (hata == EEXIST) continue;
      return ortak::hata("güncelleme için geçici klasör açılamadı: " +
                         std::string(std::strerror(hata)));
    }
    y.kilit = std::make_shared<Tanimlayici>(klasor_kilitle(y.yol));
    return y;
  }
  return ortak::hata("güncelleme için geçici klasör açılamadı: " +
                     std::string(std::strerror(EEXIST)));
}

void izi_sil(const YanKlasor& y) {
  ::unlink(y.iz.c_str());
}

// The trace `ad` in the folder `ust`: whether this installer made it (a
// regular file, not a link, of one name, owned by us, mode 0600, holding
// `iz_metni()`) and, when it did, its lock, taken without waiting.
enum class Iz { Yok, Yabanci, Tutulan, Bizim };
std::pair<Iz, std::shared_ptr<Tanimlayici>> izi_ac(int ust, const std::string& ad) {
  auto t = std::make_shared<Tanimlayici>(
      ::openat(ust, ad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (t->fd < 0) return {errno == ENOENT ? Iz::Yok : Iz::Yabanci, nullptr};
  const std::string beklenen = iz_metni();
  struct stat s {};
  if (::fstat(t->fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_nlink != 1 ||
      s.st_uid != ::geteuid() || (s.st_mode & 07777) != 0600 ||
      s.st_size != static_cast<off_t>(beklenen.size())) {
    return {Iz::Yabanci, nullptr};
  }
  std::string metin(beklenen.size(), '\0');
  if (::pread(t->fd, metin.data(), metin.size(), 0) != static_cast<ssize_t>(metin.size()) ||
      metin != beklenen) {
    return {Iz::Yabanci, nullptr};
  }
  if (::flock(t->fd, LOCK_EX | LOCK_NB) != 0) return {Iz::Tutulan, nullptr};
  return {Iz::Bizim, std::move(t)};
}

// The entries of `klasor` by name, in byte order; an error when it cannot be
// listed.
ortak::Sonuc<std::vector<std::string>> adlar(const fs::path& klasor) {
  std::error_code hk;
  std::vector<std::string> a;
  for (fs::directory_iterator i(klasor, hk), son; !hk && i != son; i.increment(hk)) {
    a.push_back(i->path().filename().string());
  }
  if (hk) return ortak::hata(klasor.string() + " okunamadı: " + hk.message());
  std::sort(a.begin(), a.end());
  return a;
}

bool gercek_klasor_mu(const fs::path& yol) {
  struct stat s {};
  return ::lstat(yol.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// What an installation holds by its mark: the paths (relative, "/" between
// components) listed after the mark's first line, the mark itself, and the
// program with its folders. Only a mark this installer wrote (its first line
// `ISARET_BASLIGI`) lists anything. A mark without a list (brought by the
// packages before the list) owns itself, the program and the version file
// those packages brought beside them.
ortak::Sonuc<std::set<std::string>> kurulanlar(const fs::path& klasor, const fs::path& program) {
  auto o = zunta::kalici::oku(klasor / KURULUM_ISARETI, ISARET_SINIRI);
  if (!o) return ortak::hata("kurulum işareti okunamadı: " + o.hata());
  if (o->durum != zunta::kalici::Okuma::Tamam) {
    return ortak::hata("kurulum işareti okunamadı: " + (klasor / KURULUM_ISARETI).string());
  }
  std::set<std::string> s{std::string(KURULUM_ISARETI)};
  std::string_view metin = o->icerik;
  const auto ilk_son = metin.find('\n');
  const bool listeli =
      ilk_son != std::string_view::npos && metin.substr(0, ilk_son) == ISARET_BASLIGI;
  if (listeli) {
    metin.remove_prefix(ilk_son + 1);
    while (!metin.empty()) {
      const auto son = metin.find('\n');
      const auto satir = metin.substr(0, son);
      if (!satir.empty()) s.emplace(satir);
      if (son == std::string_view::npos) break;
      metin.remove_prefix(son + 1);
    }
  }
  if (s.size() == 1) s.emplace(SURUM_DOSYASI);
  fs::path yol;
  for (const auto& p : program) {
    yol /= p;
    s.insert(yol.string());
  }
  return s;
}

// The first entry under `klasor` (its relative path, in byte order) that
// `sahipli` does not name; none when every entry is named. Only folders the
// list names are entered, so the walk stays within the installation's own
// depth.
ortak::Sonuc<std::optional<std::string>> yabanci_bul(const fs::path& klasor,
                                                     const std::set<std::string>& sahipli,
                                                     const std::string& onek = {}) {
  auto a = adlar(klasor);
  if (!a) return a.hatasi();
  for (const auto& ad : *a) {
    const std::string goreli = onek.empty() ? ad : onek + "/" + ad;
    if (!sahipli.contains(goreli)) return std::optional<std::string>(goreli);
    if (gercek_klasor_mu(klasor / ad)) {
      auto i = yabanci_bul(klasor / ad, sahipli, goreli);
      if (!i || *i) return i;
    }
  }
  return std::optional<std::string>();
}

// Removes what `sahipli` names under `klasor`, deepest first, and then
// `klasor` itself once it is empty. Anything else stays where it is. True
// when nothing is left.
bool sahipli_sil(const fs::path& klasor, const std::set<std::string>& sahipli,
                 const std::string& onek = {}) {
  auto a = adlar(klasor);
  bool kalan = !a;
  if (a) {
    for (const auto& ad : *a) {
      const std::string goreli = onek.empty() ? ad : onek + "/" + ad;
      const fs::path yol = klasor / ad;
      if (!sahipli.contains(goreli)) {
        kalan = true;
      } else if (gercek_klasor_mu(yol)) {
        if (!sahipli_sil(yol, sahipli, goreli)) kalan = true;
      } else if (::unlink(yol.c_str()) != 0) {
        kalan = true;
      }
    }
  }
  if (!kalan && ::rmdir(klasor.c_str()) != 0) kalan = true;
  return !kalan;
}

// Removes the old version the swap left at `yol` (or the copy moved aside):
// only what its mark lists, the mark itself last, once nothing else is left,
// so that a folder still holding something keeps the mark that says what
// else is ours. The rest stays and is logged.
void eskiyi_kaldir(const fs::path& yol, const fs::path& program) {
  auto sahipli = kurulanlar(yol, program);
  if (!sahipli) {
    ortak::gunluk("güncelleme: eski sürüm silinmedi (" + yol.string() + "): " + sahipli.hata());
    return;
  }
  sahipli->erase(std::string(KURULUM_ISARETI));
  sahipli_sil(yol, *sahipli);
  const auto kalan = adlar(yol);
  if (kalan && *kalan == std::vector<std::string>{std::string(KURULUM_ISARETI)} &&
      ::unlink((yol / KURULUM_ISARETI).c_str()) == 0 && ::rmdir(yol.c_str()) == 0) {
    return;
  }
  ortak::gunluk(
      "güncelleme: eski sürümün klasöründe programla gelmeyen ya da silinemeyen "
      "dosyalar kaldı: " +
      yol.string());
}

// Folders an earlier installation of `klasor` left beside it when it ended
// without finishing (a crash, a kill), known by their trace: a staging
// folder still unpacking (no mark yet, everything in it unpacked by that
// installation) is removed whole; one that holds a mark (a finished unpack,
// or the old version after the swap) loses only what its mark lists. The
// trace goes once its folder is gone, or once only what is not ours is left
// in it. A folder whose trace or lock another installation holds is left
// alone; anything else named like them (no trace of ours beside it, or not a
// folder) is the user's: it stays as it is and is logged.
void yarim_kalanlari_kaldir(const Kurulum& k) {
  const fs::path ust = k.klasor.parent_path();
  const std::string yeni = yan_onek(k.klasor, "yeni"), eski = yan_onek(k.klasor, "eski");
  const Tanimlayici ust_fd(::open(ust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ust_fd.fd < 0) return;
  auto a = adlar(ust);
  if (!a) return;
  const auto birak = [](const fs::path& yol) {
    ortak::gunluk(
        "güncelleme: yarım kalan kurulum gibi adlandırılmış ama bu kurulumun yapmadığı bir "
        "öğe olduğu gibi bırakıldı: " +
        yol.string());
  };
  for (const auto& ad : *a) {
    const bool iz = ad.ends_with(YAN_IZI);
    const std::string klasor_adi = iz ? ad.substr(0, ad.size() - YAN_IZI.size()) : ad;
    const bool aday = (klasor_adi.starts_with(yeni) && klasor_adi.size() == yeni.size() + 6) ||
                      (klasor_adi.starts_with(eski) && klasor_adi.size() == eski.size() + 6);
    if (!aday) continue;
    const fs::path yol = ust / klasor_adi;
    struct stat s {};
    if (iz) {
      // A trace whose folder is gone (or not yet made): left by an
      // installation that ended right between the two.
      if (::fstatat(ust_fd.fd, klasor_adi.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 ||
          errno != ENOENT) {
        continue;  // goes with its folder
      }
      const auto [durum, kilit] = izi_ac(ust_fd.fd, ad);
      if (durum == Iz::Bizim) {
        ::unlinkat(ust_fd.fd, ad.c_str(), 0);
      } else if (durum == Iz::Yabanci) {
        birak(ust / ad);
      }
      continue;
    }
    const auto [durum, iz_kilidi] = izi_ac(ust_fd.fd, ad + std::string(YAN_IZI));
    if (durum == Iz::Tutulan) continue;
    if (durum != Iz::Bizim || !gercek_klasor_mu(yol)) {
      birak(yol);
      continue;
    }
    Tanimlayici kilit(klasor_kilitle(yol));
    if (kilit.fd < 0) continue;
    if (::lstat((yol / KURULUM_ISARETI).c_str(), &s) != 0 && errno == ENOENT) {
      std::error_code hk;
      fs::remove_all(yol, hk);
      if (hk) {
        ortak::gunluk("güncelleme: yarım kalan kurulum silinemedi: " + yol.string());
        continue;
      }
    } else {
      eskiyi_kaldir(yol, k.program);
    }
    ::unlinkat(ust_fd.fd, (ad + std::string(YAN_IZI)).c_str(), 0);
  }
}

// Refuses an installation folder that holds anything its mark does not list,
// naming it: such a file is the user's, and an update replaces the whole
// folder.
ortak::Sonuc<void> yabanci_yok(const Kurulum& k) {
  auto sahipli = kurulanlar(k.klasor, k.program);
  if (!sahipli) return ortak::hata("güncelleme kurulamaz: " + sahipli.hata());
  auto yabanci = yabanci_bul(k.klasor, *sahipli);
  if (!yabanci) return ortak::hata("güncelleme kurulamaz: " + yabanci.hata());
  if (*yabanci) {
    return ortak::hata("güncelleme kurulamaz: " + k.klasor.string() +
                       " klasöründe programla gelmeyen bir dosya var: " + **yabanci +
                       " (hiçbir şey değiştirilmedi; güncellemeyi elle kurun)");
  }
  return ortak::basarili();
}

// The mark of an unpacked package: its first line, then every path the
// package brought, one a line, in byte order.
ortak::Sonuc<void> isaret_yaz(const fs::path& sahne) {
  std::vector<std::string> yollar;
  std::error_code hk;
  for (fs::recursive_directory_iterator i(sahne, hk), son; !hk && i != son; i.increment(hk)) {
    yollar.push_back(i->path().lexically_relative(sahne).string());
  }
  if (hk) return ortak::hata("paket açılamadı: " + hk.message());
  std::sort(yollar.begin(), yollar.end());
  std::string metin = std::string(ISARET_BASLIGI) + "\n";
  for (const auto& y : yollar) metin += y + "\n";
  return zunta::kalici::atomik_yaz(sahne / KURULUM_ISARETI, metin, 0644);
}

// Extracts every entry of the archive under `hedef`, except the mark at its
// top: the installation writes that itself once everything is unpacked, so a
// staging folder without it is one still unpacking. Whether the package
// brought the mark as a regular file.
ortak::Sonuc<bool> ac(const Kurulum& k, std::span<const std::uint8_t> tar_gz,
                      const fs::path& hedef) {
  bool isaret = false;
  std::unique_ptr<archive, OkuyucuSil> okuyucu(archive_read_new());
  std::unique_ptr<archive, YaziciSil> yazici(archive_write_disk_new());
  if (!okuyucu || !yazici) return ortak::hata("paket açılamadı: bellek yetmedi");
  archive_read_support_filter_gzip(okuyucu.get());
  archive_read_support_format_tar(okuyucu.get());
  // Our own checks below refuse absolute names before the staging folder is
  // put in front of them; libarchive refuses ".." and writing through a link.
  archive_write_disk_set_options(yazici.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_memory(okuyucu.get(), tar_gz.data(), tar_gz.size()) != ARCHIVE_OK) {
    return ortak::hata("paket açılamadı: " + hata_metni(okuyucu.get()));
  }

  std::uint64_t toplam = 0, oge = 0;
  archive_entry* e = nullptr;
  while (true) {
    const int r = archive_read_next_header(okuyucu.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return ortak::hata("paket açılamadı: " + hata_metni(okuyucu.get()));
    if (oge == 0 && archive_filter_code(okuyucu.get(), 0) != ARCHIVE_FILTER_GZIP) {
      return ortak::hata("paket bir .tar.gz dosyası değil");
    }
    if (++oge > k.oge_siniri) return ortak::hata("pakette çok fazla öğe var");

    const char* ad_c = archive_entry_pathname(e);
    if (ad_c == nullptr || *ad_c == '\0') return ortak::hata("pakette adı okunamayan bir öğe var");
    const std::string ad = ad_c;
    if (ad.front() == '/') return ortak::hata("pakette mutlak yol var: " + ad);
    const auto parcalar = bilesenler(ad);
    if (!parcalar) return ortak::hata("pakette \"..\" içeren yol var: " + ad);
    if (parcalar->empty()) continue;  // "./" itself
    if (ad.find_first_of("\n\r") != std::string::npos) {
      return ortak::hata("pakette adında satır sonu olan bir öğe var");
    }
    if (parcalar->front() == KURULUM_ISARETI) {
      if (parcalar->size() > 1 || archive_entry_filetype(e) != AE_IFREG ||
          archive_entry_hardlink(e) != nullptr) {
        return ortak::hata("pakette kurulum işareti yok: " + std::string(KURULUM_ISARETI));
      }
      isaret = true;
      continue;  // its data is skipped with the next header
    }
    if (archive_entry_hardlink(e) != nullptr) {
      return ortak::hata("pakette desteklenmeyen öğe var (sabit bağlantı): " + ad);
    }
    const auto tur = archive_entry_filetype(e);
    if (tur == AE_IFLNK) {
      const char* hedef_c = archive_entry_symlink(e);
      const std::string_view baglanti = hedef_c ? hedef_c : "";
      // Links may only lead further down: every link stays inside the folder.
      if (baglanti.empty() || baglanti.front() == '/' || !bilesenler(baglanti)) {
        return ortak::hata("pakette dışarıyı gösteren bağlantı var: " + ad);
      }
    } else if (tur == AE_IFREG) {
      archive_entry_set_perm(e, (archive_entry_perm(e) & 0755) | 0600);
      const auto boyut = archive_entry_size(e);
      if (boyut < 0 || static_cast<std::uint64_t>(boyut) > k.acilmis_siniri - toplam) {
        return ortak::hata("paket açıldığında boyut sınırını aşıyor");
      }
    } else if (tur == AE_IFDIR) {
      archive_entry_set_perm(e, 0755);
    } else {
      return ortak::hata("pakette desteklenmeyen öğe var: " + ad);
    }

    fs::path yol = hedef;
    for (const auto& p : *parcalar) yol /= p;
    archive_entry_set_pathname(e, yol.c_str());
    if (archive_write_header(yazici.get(), e) != ARCHIVE_OK) {
      return ortak::hata("paket açılamadı: " + hata_metni(yazici.get()));
    }
    if (tur == AE_IFREG) {
      const void* blok = nullptr;
      std::size_t uzunluk = 0;
      la_int64_t konum = 0;
      while (true) {
        const int o = archive_read_data_block(okuyucu.get(), &blok, &uzunluk, &konum);
        if (o == ARCHIVE_EOF) break;
        if (o != ARCHIVE_OK) return ortak::hata("paket açılamadı: " + hata_metni(okuyucu.get()));
        if (uzunluk > k.acilmis_siniri - toplam) {
          return ortak::hata("paket açıldığında boyut sınırını aşıyor");
        }
        toplam += uzunluk;
        if (archive_write_data_block(yazici.get(), blok, uzunluk, konum) != ARCHIVE_OK) {
          return ortak::hata("paket açılamadı: " + hata_metni(yazici.get()));
        }
      }
    }
    if (archive_write_finish_entry(yazici.get()) != ARCHIVE_OK) {
      return ortak::hata("paket açılamadı: " + hata_metni(yazici.get()));
    }
  }
  if (archive_write_close(yazici.get()) != ARCHIVE_OK) {
    return ortak::hata("paket açılamadı: " + hata_metni(yazici.get()));
  }
  return isaret;
}

ortak::Sonuc<void> programi_denetle(const fs::path& program, const fs::path& goreli) {
  struct stat s {};
  if (::lstat(program.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) {
    return ortak::hata("pakette program yok: " + goreli.string());
  }
  if ((s.st_mode & S_IXUSR) == 0) {
    return ortak::hata("paketteki program çalıştırılabilir değil: " + goreli.string());
  }
  return ortak::basarili();
}

bool duz_dosya_mi(const fs::path& yol) {
  struct stat s {};
  return ::lstat(yol.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

int degis_tokus_et(const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
  (void)a;
  (void)b;
  errno = ENOSYS;
  return -1;
#endif
}

// The package's own version (its `SURUM` file) for `surum_denetle`.
ortak::Sonuc<void> surumu_denetle(const Kurulum& k, const fs::path& sahne) {
  if (!k.surum_denetle) return ortak::basarili();
  const fs::path yol = sahne / SURUM_DOSYASI;
  if (!duz_dosya_mi(yol)) {
    return ortak::hata("pakette sürüm dosyası yok: " + std::string(SURUM_DOSYASI));
  }
  auto o = zunta::kalici::oku(yol, 256);
  if (!o || o->durum != zunta::kalici::Okuma::Tamam) {
    return ortak::hata("paketin sürüm dosyası okunamadı: " + std::string(SURUM_DOSYASI));
  }
  std::string_view metin = o->icerik;
  while (!metin.empty() && std::isspace(static_cast<unsigned char>(metin.back()))) {
    metin.remove_suffix(1);
  }
  return k.surum_denetle(metin);
}

// Extraction and check in the staging folder, then the swap. The locks of
// every folder the installation may still need go into `kilitler`, held
// until it ends.
ortak::Sonuc<void> yerlestir(const Kurulum& k, std::span<const std::uint8_t> tar_gz,
                             const YanKlasor& sahne_klasoru,
                             std::vector<std::shared_ptr<Tanimlayici>>& kilitler) {
  const fs::path& sahne = sahne_klasoru.yol;
  auto isaret = ac(k, tar_gz, sahne);
  if (!isaret) return isaret.hatasi();
  if (auto p = programi_denetle(sahne / k.program, k.program); !p) return p;
  if (!*isaret) {
    return ortak::hata("pakette kurulum işareti yok: " + std::string(KURULUM_ISARETI));
  }
  if (auto s = surumu_denetle(k, sahne); !s) return s;
  if (auto i = isaret_yaz(sahne); !i) return i;
  ::chmod(sahne.c_str(), 0755);

  const auto ad_degistir = k.ad_degistir ? k.ad_degistir : [](const char* a, const char* b) {
    return std::rename(a, b);
  };
  std::error_code hk;
  if (!fs::exists(fs::symlink_status(k.klasor, hk))) {
    if (ad_degistir(sahne.c_str(), k.klasor.c_str()) != 0) {
      return ortak::hata("yeni sürüm yerine konamadı: " + std::string(std::strerror(errno)));
    }
    izi_sil(sahne_klasoru);
    return ortak::basarili();
  }
  // The old version stays locked, under whatever name it has, until the
  // installation ends: another installation's clean-up must not empty it
  // while it may still come back. A lock another holds is an installation
  // of this folder under way.
  if (const int fd = ::open(k.klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      fd >= 0) {
    kilitler.push_back(std::make_shared<Tanimlayici>(fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return ortak::hata("bir güncelleme zaten kuruluyor");
    }
  }
  // Looked at again right before the swap: a file put there while the
  // package unpacked stays the user's too.
  if (auto y = yabanci_yok(k); !y) return y;
  // One step: the staging folder's name then holds the old version.
  const auto degis_tokus = k.degis_tokus ? k.degis_tokus : degis_tokus_et;
  if (degis_tokus(sahne.c_str(), k.klasor.c_str()) == 0) {
    eskiyi_kaldir(sahne, k.program);
    izi_sil(sahne_klasoru);
    return ortak::basarili();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return ortak::hata("yeni sürüm yerine konamadı: " + std::string(std::strerror(errno)));
  }
  // A file system that cannot swap: two renames.
  auto yedek = yan_klasor(k.klasor, "eski");
  if (!yedek) return yedek.hatasi();
  kilitler.push_back(yedek->iz_kilidi);
  kilitler.push_back(yedek->kilit);
  const fs::path& eski = yedek->yol;
  if (ad_degistir(k.klasor.c_str(), eski.c_str()) != 0) {
    const std::string neden = std::strerror(errno);
    if (fs::remove(eski, hk)) izi_sil(*yedek);
    return ortak::hata("kurulu sürüm kenara alınamadı: " + neden);
  }
  if (ad_degistir(sahne.c_str(), k.klasor.c_str()) != 0) {
    const std::string neden = std::strerror(errno);
    if (ad_degistir(eski.c_str(), k.klasor.c_str()) != 0) {
      // Its trace stays: what is there is an installation of ours.
      return ortak::hata("yeni sürüm yerine konamadı: " + neden + "; eski sürüm " + eski.string() +
                         " klasöründe kaldı");
    }
    izi_sil(*yedek);
    return ortak::hata("yeni sürüm yerine konamadı: " + neden);
  }
  izi_sil(sahne_klasoru);
  eskiyi_kaldir(eski, k.program);
  izi_sil(*yedek);
  return ortak::basarili();
}

}  // namespace

ortak::Sonuc<void> kur(const Kurulum& kurulum, std::span<const std::uint8_t> tar_gz) {
  std::unique_lock tek(kurulum_kilidi, std::try_to_lock);
  if (!tek.owns_lock()) return ortak::hata("bir güncelleme zaten kuruluyor");

  Kurulum k = kurulum;
  k.klasor = k.klasor.lexically_normal();
  if (!k.klasor.has_filename()) k.klasor = k.klasor.parent_path();

  const auto program = bilesenler(k.program.string());
  if (k.klasor.empty() || !k.klasor.is_absolute() || !k.klasor.has_filename() ||
      k.program.is_absolute() || !program || program->empty()) {
    return ortak::hata("güncelleme yapılandırması geçersiz: kurulum klasörü");
  }
  // Only the program's own installation is replaced, never any folder it
  // happens to run from, and only while it holds nothing but what its
  // packages brought.
  std::error_code hk;
  if (fs::exists(fs::symlink_status(k.klasor, hk))) {
    const bool isaret = duz_dosya_mi(k.klasor / KURULUM_ISARETI),
               program_var = duz_dosya_mi(k.klasor / k.program);
    if (!isaret || !program_var) {
      const std::string eksik = !isaret && !program_var
                                    ? std::string(KURULUM_ISARETI) + " ve program yok"
                                : !isaret ? std::string(KURULUM_ISARETI) + " yok"
                                          : "program yok: " + k.program.string();
      return ortak::hata("güncelleme kurulamaz: " + k.klasor.string() +
                         " bu programın kurulum klasörü değil (içinde " + eksik + ")");
    }
    if (auto y = yabanci_yok(k); !y) return y;
  }
  yarim_kalanlari_kaldir(k);
  auto sahne = yan_klasor(k.klasor, "yeni");
  if (!sahne) return sahne.hatasi();
  std::vector<std::shared_ptr<Tanimlayici>> kilitler;
  auto sonuc = yerlestir(k, tar_gz, *sahne, kilitler);
  if (!sonuc) {
    fs::remove_all(sahne->yol, hk);
    if (!hk) izi_sil(*sahne);
  }
  return sonuc;
}

}  // namespace paket
