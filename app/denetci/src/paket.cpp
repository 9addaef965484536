// Update packages: secure extraction with libarchive into a staging folder,
// the program check, and the swap by renames with rollback.
#include "marlu_host/paket.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ortak/gunluk.hpp"

namespace paket {

namespace fs = std::filesystem;

namespace {

std::mutex kurulum_kilidi;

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

// A fresh folder beside `klasor`, named after it.
ortak::Sonuc<fs::path> yan_klasor(const fs::path& klasor, std::string_view ek) {
  std::string sablon = (klasor.parent_path() /
                        ("." + klasor.filename().string() + "." + std::string(ek) + "-XXXXXX"))
                           .string();
  if (::mkdtemp(sablon.data()) == nullptr) {
    return ortak::hata("güncelleme için geçici klasör açılamadı: " +
                       std::string(std::strerror(errno)));
  }
  return fs::path(sablon);
}

// Extracts every entry of the archive under `hedef`.
ortak::Sonuc<void> ac(const Kurulum& k, std::span<const std::uint8_t> tar_gz,
                      const fs::path& hedef) {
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
  return ortak::basarili();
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

// Extraction and check in the staging folder, then the swap.
ortak::Sonuc<void> yerlestir(const Kurulum& k, std::span<const std::uint8_t> tar_gz,
                             const fs::path& sahne) {
  if (auto a = ac(k, tar_gz, sahne); !a) return a;
  if (auto p = programi_denetle(sahne / k.program, k.program); !p) return p;
  if (!duz_dosya_mi(sahne / KURULUM_ISARETI)) {
    return ortak::hata("pakette kurulum işareti yok: " + std::string(KURULUM_ISARETI));
  }
  ::chmod(sahne.c_str(), 0755);

  const auto ad_degistir = k.ad_degistir ? k.ad_degistir : [](const char* a, const char* b) {
    return std::rename(a, b);
  };
  std::error_code hk;
  if (!fs::exists(fs::symlink_status(k.klasor, hk))) {
    if (ad_degistir(sahne.c_str(), k.klasor.c_str()) != 0) {
      return ortak::hata("yeni sürüm yerine konamadı: " + std::string(std::strerror(errno)));
    }
    return ortak::basarili();
  }
  // One step: the staging folder's name then holds the old version.
  const auto degis_tokus = k.degis_tokus ? k.degis_tokus : degis_tokus_et;
  if (degis_tokus(sahne.c_str(), k.klasor.c_str()) == 0) {
    fs::remove_all(sahne, hk);
    if (hk) {
      ortak::gunluk("güncelleme: eski sürüm silinemedi: " + sahne.string() + ": " + hk.message());
    }
    return ortak::basarili();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return ortak::hata("yeni sürüm yerine konamadı: " + std::string(std::strerror(errno)));
  }
  // A file system that cannot swap: two renames.
  auto yedek = yan_klasor(k.klasor, "eski");
  if (!yedek) return yedek.hatasi();
  if (ad_degistir(k.klasor.c_str(), yedek->c_str()) != 0) {
    const std::string neden = std::strerror(errno);
    fs::remove(*yedek, hk);
    return ortak::hata("kurulu sürüm kenara alınamadı: " + neden);
  }
  if (ad_degistir(sahne.c_str(), k.klasor.c_str()) != 0) {
    const std::string neden = std::strerror(errno);
    if (ad_degistir(yedek->c_str(), k.klasor.c_str()) != 0) {
      return ortak::hata("yeni sürüm yerine konamadı: " + neden + "; eski sürüm " +
                         yedek->string() + " klasöründe kaldı");
    }
    return ortak::hata("yeni sürüm yerine konamadı: " + neden);
  }
  fs::remove_all(*yedek, hk);
  if (hk)
    ortak::gunluk("güncelleme: eski sürüm silinemedi: " + yedek->string() + ": " + hk.message());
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
  // happens to run from.
  std::error_code hk;
  if (fs::exists(fs::symlink_status(k.klasor, hk)) &&
      (!duz_dosya_mi(k.klasor / KURULUM_ISARETI) || !duz_dosya_mi(k.klasor / k.program))) {
    return ortak::hata("güncelleme kurulamaz: " + k.klasor.string() +
                       " bu programın kurulum klasörü değil (içinde " +
                       std::string(KURULUM_ISARETI) + " ve program yok)");
  }
  auto sahne = yan_klasor(k.klasor, "yeni");
  if (!sahne) return sahne.hatasi();
  auto sonuc = yerlestir(k, tar_gz, *sahne);
  if (!sonuc) fs::remove_all(*sahne, hk);
  return sonuc;
}

}  // namespace paket
