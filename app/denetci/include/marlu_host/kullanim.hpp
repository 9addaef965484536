// Usage statistics: seconds of use per local calendar day and, for each
// device, its last finished session and the seconds of all of them; kept in
// "kullanim.json" in the data folder.
//
// Threading: the store has no lock of its own; the controller keeps its one
// instance behind the usage lock and holds it for every call (the file write
// of `ekle` happens inside it).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace date {
class time_zone;
}

namespace kullanim {

// The store's file name inside the data folder.
inline constexpr std::string_view KULLANIM_DOSYASI = "kullanim.json";

// One device's counts: start of its last finished session (epoch
// milliseconds), that session's length and the length of all of them
// (seconds).
struct CihazKullanimi {
  std::uint64_t son = 0;
  std::uint64_t son_sure = 0;
  std::uint64_t toplam = 0;
  bool operator==(const CihazKullanimi&) const = default;
};

// The file's content.
struct Kayit {
  // Local day "YYYY-MM-DD" to the seconds used on it.
  std::map<std::string, std::uint64_t> gunler;
  // Device key (64 lowercase hex digits) to its counts.
  std::map<std::string, CihazKullanimi> cihazlar;
  bool operator==(const Kayit&) const = default;
};

// The totals the status record shows, in seconds.
struct Ozet {
  std::uint64_t bugun = 0;
  std::uint64_t hafta = 0;  // from Monday 00:00 local time
  std::uint64_t toplam = 0;
  bool operator==(const Ozet&) const = default;
};

// A time zone as the usage days see it: a zone of the time-zone database,
// or the C library's local time, which follows whatever TZ it honours (a
// POSIX rule such as "JST-9" or "CET-1CEST,M3.5.0,M10.5.0/3", a zone file
// by path) where the database has no zone of that name.
class Bolge {
 public:
  // A database zone (never null).
  Bolge(const date::time_zone* bolge) : bolge_(bolge) {}  // NOLINT: implicit on purpose
  // The C library's local time under the current TZ.
  static Bolge c_kutuphanesi() { return Bolge(nullptr); }

  // The database zone; null for the C library's local time.
  const date::time_zone* veritabani() const { return bolge_; }
  // The offset from UTC at `an`.
  std::chrono::seconds fark(std::chrono::sys_seconds an) const;
  // The instants that show the local time `yerel` (seconds since the local
  // epoch), in order: none when a clock change skips it, two when one
  // repeats it.
  std::vector<std::chrono::sys_seconds> anlar(std::chrono::seconds yerel) const;

 private:
  const date::time_zone* bolge_;
};

// The system time zone: the database zone TZ names (":" and a zoneinfo path
// prefix allowed); for any other TZ the C library's local time (which then
// follows the TZ as the C library reads it); without TZ the system's own
// zone, else the C library's local time. Looked up anew at every call.
Bolge yerel_bolge();

// The file form: pretty-printed (two-blank indentation, {} for an empty map,
// no final line break).
std::string kayit_metni(const Kayit& kayit);

// Reads the file's bytes strictly: an object with the optional members
// "gunler" and "cihazlar" (or an array of at most these two), day counts and
// device counts as unsigned 64-bit integers, a device as an object with all
// three members or an array of exactly three; within either map a repeated
// key keeps its last value, anywhere else a repeated member is an error.
ortak::Sonuc<Kayit> kayit_oku(std::string_view metin);

// Whole seconds from `baslangic_ms` to `simdi_ms`, 0 when the clock stands
// before the start: the length of a session that ends now.
std::uint64_t gecen_saniye(std::uint64_t baslangic_ms, std::uint64_t simdi_ms);

class Kullanim {
 public:
  // The store kept at `yol`. A missing, unreadable or invalid file gives an
  // empty store; an unreadable or invalid one is moved aside before the
  // first `ekle` writes ("kullanim.json.bozuk", then ".bozuk.1", ...).
  static Kullanim yukle(std::filesystem::path yol);

  // Records a finished session of device `acik` that started at
  // `baslangic_ms` (epoch milliseconds) and lasted `sure` seconds: its time
  // split over the local days of `bolge`, the device's counts, then the
  // whole store written over the file. A start outside the calendar changes
  // nothing; a failed write is ignored (the counts stay in memory).
  void ekle(std::string_view acik, std::uint64_t baslangic_ms, std::uint64_t sure);
  void ekle(std::string_view acik, std::uint64_t baslangic_ms, std::uint64_t sure,
            Bolge bolge);

  std::filesystem::path yol;
  Kayit kayit;

 private:
  // The file at `yol` could not be read at load and is still there.
  bool bozuk_ = false;
};

// The totals at `simdi` in zone `bolge`: the stored days of today, of this
// week from Monday and of all time, plus the time of the sessions still
// running, counted once from the earliest of `baslangiclar` (epoch
// milliseconds of the connected devices' starts).
Ozet ozet(const Kayit& kayit, std::span<const std::uint64_t> baslangiclar,
          std::chrono::system_clock::time_point simdi, Bolge bolge);

}  // namespace kullanim
