// Builds .tar.gz packages in memory with libarchive for the installation
// tests: files, folders, symbolic and hard links under any name.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// One package entry. Only Dosya uses `icerik` as data, and the two link kinds use it as a target.
// Klasor and Fifo ignore it, and `mod` supplies the permission bits.
struct TarOgesi {
  enum Tur { Dosya, Klasor, Baglanti, SabitBaglanti, Fifo } tur = Dosya;
  std::string ad;
  std::string icerik;  // a file's bytes, or a link's target
  unsigned mod = 0644;
};

// Writes the entries in the given order as a pax-restricted tar, gzip-compressed unless `gzip` is
// false, into memory. It throws std::runtime_error if opening or any header write fails.
inline std::vector<std::uint8_t> tar_gz(const std::vector<TarOgesi>& ogeler, bool gzip = true) {
  // Output capacity is 16 << 20 = 16 MiB; libarchive records in `yazilan` how much of it is
  // filled.
  std::vector<std::uint8_t> cikti(16 << 20);
  std::size_t yazilan = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  // A last block of 1 byte stops libarchive from padding the final block, so the output ends where
  // the data ends.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open_memory(a, cikti.data(), cikti.size(), &yazilan) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a));
  }
  for (const auto& o : ogeler) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, o.ad.c_str());
    archive_entry_set_perm(e, o.mod);
    switch (o.tur) {
      case TarOgesi::Dosya:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(o.icerik.size()));
        break;
      case TarOgesi::Klasor:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case TarOgesi::Baglanti:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, o.icerik.c_str());
        break;
      case TarOgesi::SabitBaglanti:
        // A hard link goes out as a regular-file header naming its target. No data follows it,
        // since only Dosya entries get data.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, o.icerik.c_str());
        break;
      case TarOgesi::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (o.tur == TarOgesi::Dosya && !o.icerik.empty()) {
      archive_write_data(a, o.icerik.data(), o.icerik.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  // For example, 300 bytes written shrinks the 16 MiB buffer to 300.
  cikti.resize(yazilan);
  return cikti;
}

// A sound package: the installation mark, its version, the program, a file
// beside it and a link to that.
inline std::vector<TarOgesi> saglam_paket(const std::string& surum) {
  // The "guncel" symlink's target "surum.txt" is relative, so it resolves inside the extracted
  // folder.
  return {{TarOgesi::Dosya, "marlu-display.kurulum", "Marlu Display\n", 0644},
          {TarOgesi::Dosya, "SURUM", surum + "\n", 0644},
          {TarOgesi::Klasor, "bin", "", 0755},
          {TarOgesi::Dosya, "bin/marlu-display", "#!/bin/sh\necho " + surum + "\n", 0755},
          {TarOgesi::Dosya, "surum.txt", surum, 0644},
          {TarOgesi::Baglanti, "guncel", "surum.txt", 0777}};
}

}  // namespace test
