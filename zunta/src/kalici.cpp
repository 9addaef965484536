// Reading and atomically replacing the files of the data folder.
#include "zunta/kalici.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ortak/gunluk.hpp"

namespace zunta::kalici {

namespace {

namespace fs = std::filesystem;

std::string sistem_hatasi(int kod) {
  return std::strerror(kod);
}

ortak::Hata yol_hatasi(std::string_view ne, const fs::path& yol, int kod) {
  return ortak::hata(std::string(ne) + " (" + yol.string() + "): " + sistem_hatasi(kod));
}

// Closes a descriptor when it goes out of scope.
class Tutamak {
 public:
  explicit Tutamak(int fd) : fd_(fd) {}
  Tutamak(const Tutamak&) = delete;
  Tutamak& operator=(const Tutamak&) = delete;
  ~Tutamak() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Closes now and reports the result of close (a late write error shows here).
  int kapat() {
    int sonuc = ::close(fd_);
    fd_ = -1;
    return sonuc;
  }

 private:
  int fd_;
};

bool hepsini_yaz(int fd, std::string_view veri) {
  while (!veri.empty()) {
    ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the folder's entry list so the rename itself survives a crash. A
// failure here changes nothing about the file's content and is not reported.
void klasoru_esitle(const fs::path& klasor) {
  int fd = ::open(klasor.empty() ? "." : klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ortak::Sonuc<OkunanDosya> oku(const fs::path& yol, std::size_t sinir) {
  // Non-blocking, so a FIFO at the path cannot stall the open; anything but
  // a regular file is refused below.
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int kod = errno;
    // A missing file, or a file where one of its folders should be: either
    // way there is no such file.
    if (kod == ENOENT || kod == ENOTDIR) return OkunanDosya{Okuma::Yok, {}};
    return yol_hatasi("dosya açılamadı", yol, kod);
  }
  Tutamak t(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return yol_hatasi("dosya okunamadı", yol, errno);
  if (S_ISDIR(st.st_mode)) return yol_hatasi("dosya okunamadı", yol, EISDIR);
  if (!S_ISREG(st.st_mode))
    return ortak::hata("dosya okunamadı (" + yol.string() + "): düzenli bir dosya değil");
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > sinir) {
    return OkunanDosya{Okuma::CokBuyuk, {}};
  }

  // The size is only a hint (the file may grow, or report 0): read to the end
  // but never past the limit.
  OkunanDosya sonuc{Okuma::Tamam, {}};
  char parca[8192];
  for (;;) {
    ssize_t n = ::read(fd, parca, sizeof parca);
    if (n < 0) {
      if (errno == EINTR) continue;
      return yol_hatasi("dosya okunamadı", yol, errno);
    }
    if (n == 0) break;
    if (sonuc.icerik.size() + static_cast<std::size_t>(n) > sinir) {
      return OkunanDosya{Okuma::CokBuyuk, {}};
    }
    sonuc.icerik.append(parca, static_cast<std::size_t>(n));
  }
  return sonuc;
}

ortak::Sonuc<void> klasor_olustur(const fs::path& klasor, mode_t kip) {
  // Walk up to the first folder that exists, then create the rest downward.
  std::vector<fs::path> eksik;
  for (fs::path p = klasor; !p.empty();) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return yol_hatasi("klasör oluşturulamadı", p, ENOTDIR);
      break;
    }
    if (errno != ENOENT) return yol_hatasi("klasör oluşturulamadı", p, errno);
    eksik.push_back(p);
    fs::path ust = p.parent_path();
    if (ust == p) break;
    p = std::move(ust);
  }
  for (auto it = eksik.rbegin(); it != eksik.rend(); ++it) {
    if (::mkdir(it->c_str(), kip) == 0) {
      // The umask may have taken bits away; the mode asked for is the mode.
      if (::chmod(it->c_str(), kip) != 0) return yol_hatasi("klasör oluşturulamadı", *it, errno);
      continue;
    }
    int kod = errno;
    struct stat st {};
    if (kod == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return yol_hatasi("klasör oluşturulamadı", *it, kod == EEXIST ? ENOTDIR : kod);
  }
  return ortak::basarili();
}

ortak::Sonuc<void> atomik_yaz(const fs::path& yol, std::string_view icerik, mode_t kip) {
  const fs::path klasor = yol.parent_path();
  if (!klasor.empty()) {
    auto k = klasor_olustur(klasor);
    if (!k) return k;
  }

  // A hidden temporary name beside the target, so the rename stays within one
  // file system.
  std::string sablon = (klasor / ("." + yol.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(sablon.data(), O_CLOEXEC);
  if (fd < 0) return yol_hatasi("dosya yazılamadı", yol, errno);
  Tutamak t(fd);
  const fs::path gecici = sablon;
  auto vazgec = [&](int kod) -> ortak::Sonuc<void> {
    ::unlink(gecici.c_str());
    return yol_hatasi("dosya yazılamadı", yol, kod);
  };

  if (::fchmod(fd, kip) != 0) return vazgec(errno);
  if (!hepsini_yaz(fd, icerik)) return vazgec(errno);
  if (::fsync(fd) != 0) return vazgec(errno);
  if (t.kapat() != 0) return vazgec(errno);
  if (::rename(gecici.c_str(), yol.c_str()) != 0) return vazgec(errno);
  klasoru_esitle(klasor);
  return ortak::basarili();
}

ortak::Sonuc<fs::path> kenara_al(const fs::path& yol, std::string_view ne, bool yalniz_baglayarak) {
  // Kept copies: "<name>.bozuk", then ".bozuk.1" up to ".bozuk.999".
  constexpr int EN_COK_YEDEK = 1000;
  const auto yedek_adi = [&](int n) {
    fs::path yedek = yol;
    yedek += ".bozuk";
    if (n > 0) yedek += "." + std::to_string(n);
    return yedek;
  };
  const auto basarisiz = [ne](const fs::path& yedek, int kod) -> ortak::Sonuc<fs::path> {
    return ortak::hata("okunamayan " + std::string(ne) + " kenara alınamadı (" + yedek.string() +
                       "): " + sistem_hatasi(kod));
  };
  for (int n = 0; n < EN_COK_YEDEK; ++n) {
    const fs::path yedek = yedek_adi(n);
    bool baglayarak = yalniz_baglayarak;
#ifdef RENAME_NOREPLACE
    if (!baglayarak) {
      if (::renameat2(AT_FDCWD, yol.c_str(), AT_FDCWD, yedek.c_str(), RENAME_NOREPLACE) == 0) {
        return yedek;
      }
      const int kod = errno;
      if (kod == EEXIST) continue;
      // A file system without the refusing rename: the link way below.
      if (kod != EINVAL && kod != ENOSYS && kod != EOPNOTSUPP) return basarisiz(yedek, kod);
      baglayarak = true;
    }
#else
    baglayarak = true;
#endif
    if (baglayarak) {
      // A hard link, too, refuses a name that is taken. Should removing the
      // old name fail, the save that follows replaces it anyway.
      if (::link(yol.c_str(), yedek.c_str()) == 0) {
        ::unlink(yol.c_str());
        return yedek;
      }
      const int kod = errno;
      if (kod == EEXIST) continue;
      return basarisiz(yedek, kod);
    }
  }
  return basarisiz(yedek_adi(EN_COK_YEDEK - 1), EEXIST);
}

ortak::Sonuc<void> okunamayani_sakla(const fs::path& yol, std::string_view ne) {
  struct stat st {};
  if (::lstat(yol.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ortak::basarili();
    auto h = yol_hatasi("okunamayan " + std::string(ne) + " kenara alınamadı", yol, errno);
    ortak::gunluk(h.mesaj);
    return h;
  }
  // A folder, a link or anything else where the file belongs goes aside as
  // a whole, like an unreadable file: the rename keeps it as it is.
  auto yedek = kenara_al(yol, ne);
  if (!yedek) {
    ortak::gunluk(yedek.hata() + "; " + std::string(ne) + " yazılmadı");
    return yedek.hatasi();
  }
  ortak::gunluk(std::string(ne) + " okunamamıştı; eski " +
                (S_ISREG(st.st_mode)   ? "dosya "
                 : S_ISDIR(st.st_mode) ? "klasör "
                 : S_ISLNK(st.st_mode) ? "bağlantı "
                                       : "öğe ") +
                yedek->string() + " olarak saklandı");
  return ortak::basarili();
}

bool baglanti_mi(const fs::path& yol) {
  struct stat st {};
  return ::lstat(yol.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace zunta::kalici
