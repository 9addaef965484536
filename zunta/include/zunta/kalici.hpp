// Files the program keeps in its data folder: reading with a size limit,
// private folders, and replacing a file atomically.
//
// The data folder holds the host's secret key, so a folder made here gets
// mode 0700; a file written here replaces the old one in a single rename, so
// a crash leaves either the old or the new content, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "ortak/sonuc.hpp"

namespace zunta::kalici {

// What reading a file found.
enum class Okuma {
  Tamam,     // `icerik` holds the whole file
  Yok,       // the file does not exist
  CokBuyuk,  // the file is larger than the limit; `icerik` is empty
};

struct OkunanDosya {
  Okuma durum = Okuma::Yok;
  std::string icerik;
};

// Reads the whole file at `yol`, at most `sinir` bytes. A missing file is not
// an error; any other failure (a folder or anything but a regular file at
// the path, no permission, an I/O error) is, with the system's message.
ortak::Sonuc<OkunanDosya> oku(const std::filesystem::path& yol, std::size_t sinir);

// Creates `klasor` with every missing parent. A folder made here gets `kip`
// (the data folder is private: 0700); existing folders keep their mode. A
// file where a folder should be is an error.
ortak::Sonuc<void> klasor_olustur(const std::filesystem::path& klasor, mode_t kip = 0700);

// Replaces the file at `yol` with `icerik`: creates its folder (see
// `klasor_olustur`), writes a temporary file beside it with mode `kip`,
// flushes it to disk and renames it over `yol`. On failure the old file is
// untouched and the temporary file is removed.
ortak::Sonuc<void> atomik_yaz(const std::filesystem::path& yol, std::string_view icerik,
                              mode_t kip);

// Moves the unreadable file at `yol` aside, under the first free name of
// "<name>.bozuk", "<name>.bozuk.1", "<name>.bozuk.2", ... up to
// "<name>.bozuk.999", and returns that name. Every copy kept earlier stays:
// a name that is taken (also by a dangling link) is never replaced, not even
// by a racing process. The move is a rename that refuses an existing target;
// where the file system has none (or with `yalniz_baglayarak`, for tests) it
// is a hard link under the new name, which refuses one too, and the removal
// of the old name. Fails with "okunamayan {ne} kenara alınamadı ({copy}):
// {the system's message}", "File exists" for the last name when all are
// taken.
ortak::Sonuc<std::filesystem::path> kenara_al(const std::filesystem::path& yol, std::string_view ne,
                                              bool yalniz_baglayarak = false);

// Before the first write over a file that could not be read when it was
// loaded (it may still hold what the user made): whatever is at `yol` (a
// regular file, or a folder, a link or anything else where the file
// belongs) is moved aside whole with `kenara_al`, and a line on standard
// error says where. No entry there is no error; a failed move is, also
// written to standard error, and the caller must then not write.
ortak::Sonuc<void> okunamayani_sakla(const std::filesystem::path& yol, std::string_view ne);

// Whether `yol` itself is a symbolic link. The data folder's files are
// regular files: a loader takes a link there as unreadable, so that it is
// kept aside rather than silently replaced.
bool baglanti_mi(const std::filesystem::path& yol);

}  // namespace zunta::kalici
