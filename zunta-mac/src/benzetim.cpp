// The simulated display system and the test clock.
#include "zunta-mac/benzetim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <utility>

#include "ortak/gunluk.hpp"

namespace zunta_mac::benzetim {

namespace fs = std::filesystem;
using katman::Dikdortgen;
using nlohmann::json;

namespace {

// The whole simulated state.
struct Durum {
  // The main display always has id 1 (yeni_durum gives its record this id), so virtual displays
  // made by yarat are numbered from 2 upwards.
  std::uint32_t ana = 1;
  std::uint32_t sonraki_kimlik = 2;
  std::vector<EkranKaydi> ekranlar;
  Senaryo senaryo;
  Sayaclar sayaclar;
};

// ---- JSON form of the state --------------------------------------------------
//
// The file is shared with other processes, so the reader trusts nothing in
// it: every integer must be a JSON integer within its field's range (a value
// like 1e20 or 2.5 is refused, never converted), every other number finite
// and within its field's range, and every mode index must name one of the
// display's modes. Anything else throws, and the state starts over.

// The state of a few displays takes a few kilobytes; a larger file is not
// read into memory.
constexpr std::size_t EN_BUYUK_DOSYA = 1024 * 1024;

// Every validation failure ends here; the runtime_error names the field, and yukle catches it and
// starts the state over.
[[noreturn]] void gecersiz(const char* alan) {
  throw std::runtime_error(std::string("ekran benzetimi durumu geçersiz: ") + alan);
}

// Only JSON integers pass, and only when std::in_range proves the value fits T. For example, -1 or
// 4294967296 read as std::uint32_t throws, and so does a float such as 2.0, since it is neither
// integer kind.
template <class T>
T tamsayi(const json& j, const char* alan) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<json::number_unsigned_t>();
    if (std::in_range<T>(v)) return static_cast<T>(v);
  } else if (j.is_number_integer()) {
    const auto v = j.get<json::number_integer_t>();
    if (std::in_range<T>(v)) return static_cast<T>(v);
  }
  gecersiz(alan);
}
// at() throws when the field is missing, so an absent field also resets the state through yukle's
// catch.
template <class T>
T uye(const json& nesne, const char* alan) {
  return tamsayi<T>(nesne.at(alan), alan);
}

// A number of type double or float, finite and within the type's range.
template <class T>
T kesirli(const json& nesne, const char* alan) {
  // Any JSON number is accepted, then checked after conversion: NaN and infinities fail, and so
  // does a magnitude above T's maximum, such as 1e39 read as float.
  const auto& j = nesne.at(alan);
  if (!j.is_number()) gecersiz(alan);
  const double v = j.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
    gecersiz(alan);
  }
  return static_cast<T>(v);
}

// Only true and false are accepted; 0, 1 or "true" throw.
bool mantiksal(const json& nesne, const char* alan) {
  const auto& j = nesne.at(alan);
  if (!j.is_boolean()) gecersiz(alan);
  return j.get<bool>();
}

json kip_json(const Kip& k) {
  return {
      {"no", k.no}, {"genislik", k.genislik}, {"yukseklik", k.yukseklik}, {"yogunluk", k.yogunluk}};
}
// Aggregate initialisation follows Kip's field order (no, width, height, density), which must stay
// in step with the keys kip_json writes.
Kip kip_oku(const json& j) {
  return {uye<std::int32_t>(j, "no"), uye<std::uint32_t>(j, "genislik"),
          uye<std::uint32_t>(j, "yukseklik"), kesirli<float>(j, "yogunluk")};
}

// A missing pending mode is written as null, which ekran_oku reads back as "none".
json ekran_json(const EkranKaydi& e) {
  json kipler = json::array();
  for (const auto& k : e.kipler) kipler.push_back(kip_json(k));
  const auto& t = e.tanim;
  return {{"kimlik", e.kimlik},
          {"x", e.x},
          {"y", e.y},
          {"kipler", kipler},
          {"kip", e.kip},
          {"bekleyen_kip", e.bekleyen_kip ? json(*e.bekleyen_kip) : json(nullptr)},
          {"kalan_okuma", e.kalan_okuma},
          {"kalan_bos_sorgu", e.kalan_bos_sorgu},
          {"okuma_turu", e.okuma_turu},
          {"sorgu_turu", e.sorgu_turu},
          {"cevrimici", e.cevrimici},
          {"sahip", e.sahip},
          {"hidpi", e.hidpi},
          {"tanim",
           {{"kuyruk", t.kuyruk},
            {"ad", t.ad},
            {"en_cok_genislik", t.en_cok_genislik},
            {"en_cok_yukseklik", t.en_cok_yukseklik},
            {"mm_genislik", t.mm_genislik},
            {"mm_yukseklik", t.mm_yukseklik},
            {"satici", t.satici},
            {"urun", t.urun},
            {"seri", t.seri}}}};
}

// Whether `kip` names one of the display's modes (0 also stands for none).
bool kip_gecerli(const EkranKaydi& e, std::int32_t kip) {
  // With three modes, 0..2 pass and 3 fails. With no modes only 0 passes. A negative index never
  // passes.
  return kip >= 0 &&
         (static_cast<std::size_t>(kip) < e.kipler.size() || (kip == 0 && e.kipler.empty()));
}

// Field by field, this is the reverse of ekran_json. A non-object element in "kipler" or a wrongly
// typed field throws, and that discards the whole file.
EkranKaydi ekran_oku(const json& j) {
  EkranKaydi e;
  e.kimlik = uye<std::uint32_t>(j, "kimlik");
  e.x = kesirli<double>(j, "x");
  e.y = kesirli<double>(j, "y");
  const auto& kipler = j.at("kipler");
  if (!kipler.is_array()) gecersiz("kipler");
  for (const auto& k : kipler) e.kipler.push_back(kip_oku(k));
  e.kip = uye<std::int32_t>(j, "kip");
  if (!kip_gecerli(e, e.kip)) gecersiz("kip");
  if (const auto& b = j.at("bekleyen_kip"); !b.is_null()) {
    // A null here leaves bekleyen_kip empty.
    e.bekleyen_kip = tamsayi<std::int32_t>(b, "bekleyen_kip");
    // It becomes the current mode later: it must name a mode that exists.
    if (e.kipler.empty() || !kip_gecerli(e, *e.bekleyen_kip)) gecersiz("bekleyen_kip");
  }
  e.kalan_okuma = uye<std::uint32_t>(j, "kalan_okuma");
  e.kalan_bos_sorgu = uye<std::uint32_t>(j, "kalan_bos_sorgu");
  e.okuma_turu = uye<std::uint64_t>(j, "okuma_turu");
  e.sorgu_turu = uye<std::uint64_t>(j, "sorgu_turu");
  e.cevrimici = mantiksal(j, "cevrimici");
  // A process id, or 0; it is handed to kill(2), so nothing else passes.
  e.sahip = uye<pid_t>(j, "sahip");
  // pid_t is signed, so in_range alone would let a negative id through.
  if (e.sahip < 0) gecersiz("sahip");
  e.hidpi = mantiksal(j, "hidpi");
  const auto& t = j.at("tanim");
  // get<std::string> throws on a non-string, which yukle's catch also handles.
  e.tanim.kuyruk = t.at("kuyruk").get<std::string>();
  e.tanim.ad = t.at("ad").get<std::string>();
  e.tanim.en_cok_genislik = uye<std::uint32_t>(t, "en_cok_genislik");
  e.tanim.en_cok_yukseklik = uye<std::uint32_t>(t, "en_cok_yukseklik");
  e.tanim.mm_genislik = kesirli<double>(t, "mm_genislik");
  e.tanim.mm_yukseklik = kesirli<double>(t, "mm_yukseklik");
  e.tanim.satici = uye<std::uint32_t>(t, "satici");
  e.tanim.urun = uye<std::uint32_t>(t, "urun");
  e.tanim.seri = uye<std::uint32_t>(t, "seri");
  return e;
}

json senaryo_json(const Senaryo& s) {
  return {{"eksik_siniflar", s.eksik_siniflar},
          {"yaratma_reddi", s.yaratma_reddi},
          {"ayar_reddi", s.ayar_reddi},
          {"kimliksiz", s.kimliksiz},
          {"kip_gecikmesi", s.kip_gecikmesi},
          {"secim_hatalari", s.secim_hatalari},
          {"secim_kodu", s.secim_kodu},
          {"uygulama_kodu", s.uygulama_kodu},
          {"baslatma_reddi", s.baslatma_reddi},
          {"yerlestirme_reddi", s.yerlestirme_reddi},
          {"oturma_gecikmesi", s.oturma_gecikmesi}};
}
// Each scenario field is required. A missing or wrongly typed one throws, just as for the display
// fields.
Senaryo senaryo_oku(const json& j) {
  Senaryo s;
  s.eksik_siniflar = j.at("eksik_siniflar").get<std::vector<std::string>>();
  s.yaratma_reddi = mantiksal(j, "yaratma_reddi");
  s.ayar_reddi = mantiksal(j, "ayar_reddi");
  s.kimliksiz = mantiksal(j, "kimliksiz");
  s.kip_gecikmesi = uye<std::uint32_t>(j, "kip_gecikmesi");
  s.secim_hatalari = uye<std::uint32_t>(j, "secim_hatalari");
  s.secim_kodu = uye<std::int32_t>(j, "secim_kodu");
  s.uygulama_kodu = uye<std::int32_t>(j, "uygulama_kodu");
  s.baslatma_reddi = mantiksal(j, "baslatma_reddi");
  s.yerlestirme_reddi = mantiksal(j, "yerlestirme_reddi");
  s.oturma_gecikmesi = uye<std::uint32_t>(j, "oturma_gecikmesi");
  return s;
}

// The five counters are stored as a bare array, so durum_oku reads them by position. The order
// here must match the aggregate order used there.
json durum_json(const Durum& d) {
  json ekranlar = json::array();
  for (const auto& e : d.ekranlar) ekranlar.push_back(ekran_json(e));
  const auto& s = d.sayaclar;
  return {
      {"ana", d.ana},
      {"sonraki_kimlik", d.sonraki_kimlik},
      {"ekranlar", ekranlar},
      {"senaryo", senaryo_json(d.senaryo)},
      {"sayaclar", {s.kip_sorgusu, s.yapilandirma, s.kip_secimi, s.konum_verme, s.sinir_okuma}}};
}
Durum durum_oku(const json& j) {
  Durum d;
  d.ana = uye<std::uint32_t>(j, "ana");
  d.sonraki_kimlik = uye<std::uint32_t>(j, "sonraki_kimlik");
  const auto& ekranlar = j.at("ekranlar");
  if (!ekranlar.is_array()) gecersiz("ekranlar");
  for (const auto& e : ekranlar) d.ekranlar.push_back(ekran_oku(e));
  d.senaryo = senaryo_oku(j.at("senaryo"));
  const auto& s = j.at("sayaclar");
  // The array must have exactly five entries; a shorter or longer one is refused, not padded.
  if (!s.is_array() || s.size() != 5) gecersiz("sayaclar");
  d.sayaclar = {tamsayi<std::uint32_t>(s[0], "sayaclar"), tamsayi<std::uint32_t>(s[1], "sayaclar"),
                tamsayi<std::uint32_t>(s[2], "sayaclar"), tamsayi<std::uint32_t>(s[3], "sayaclar"),
                tamsayi<std::uint32_t>(s[4], "sayaclar")};
  return d;
}

// Builds the fresh state: only the main display, online, with one mode 0 from AnaEkran, and
// default scenario and counters. Its owner stays 0, so neither olulerden_temizle nor Nesne's
// destructor ever removes it.
Durum yeni_durum(const AnaEkran& ana) {
  Durum d;
  EkranKaydi e;
  e.kimlik = d.ana;
  e.kipler = {Kip{0, ana.genislik, ana.yukseklik, ana.yogunluk}};
  e.cevrimici = true;
  d.ekranlar.push_back(e);
  return d;
}

// Linear search by id. The returned pointer points into the vector, so it goes stale after any
// push_back or erase on d.ekranlar.
EkranKaydi* bul(Durum& d, std::uint32_t kimlik) {
  for (auto& e : d.ekranlar) {
    if (e.kimlik == kimlik) return &e;
  }
  return nullptr;
}

// Returns the current mode, or nullptr when the display is offline, has no modes, or its index
// names none of them. Callers treat nullptr as "no bounds".
const Kip* gecerli(const EkranKaydi& e) {
  if (!e.cevrimici || e.kipler.empty() || !kip_gecerli(e, e.kip)) return nullptr;
  return &e.kipler[static_cast<std::size_t>(e.kip)];
}

// A number for a new countdown, unique among this user's processes for all
// practical purposes (a forked child counts from its own process id on).
std::uint64_t yeni_tur() {
  // Drawn once per process and mixed with the process id, so that countdown numbers from different
  // processes sharing the file do not collide.
  static const std::uint64_t taban = [] {
    std::random_device r;
    return (static_cast<std::uint64_t>(r()) << 32) ^ r();
  }();
  static std::atomic<std::uint64_t> sayac{0};
  // The counter starts at 1 after the first fetch_add. Successive calls in one process therefore
  // differ, which lets YerelSayim notice a restarted countdown.
  return (taban ^ (static_cast<std::uint64_t>(::getpid()) << 40)) + sayac.fetch_add(1) + 1;
}

// Field-by-field sum, used both when saving and when reporting counters.
void topla(Sayaclar& a, const Sayaclar& b) {
  a.kip_sorgusu += b.kip_sorgusu;
  a.yapilandirma += b.yapilandirma;
  a.kip_secimi += b.kip_secimi;
  a.konum_verme += b.konum_verme;
  a.sinir_okuma += b.sinir_okuma;
}

// A pid of 0 or less means no owner and counts as alive. Signal 0 only probes: EPERM (another
// user's process) still counts as alive, and only ESRCH means gone.
bool surec_yasiyor(std::int64_t pid) {
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Removes the virtual displays of processes that are gone.
bool olulerden_temizle(Durum& d) {
  // Records owned by no one or by this process are kept regardless. The return value tells yukle
  // that the state changed and must be written back.
  const auto once = d.ekranlar.size();
  const auto ben = static_cast<std::int64_t>(::getpid());
  std::erase_if(d.ekranlar, [&](const EkranKaydi& e) {
    return e.sahip != 0 && e.sahip != ben && !surec_yasiyor(e.sahip);
  });
  return d.ekranlar.size() != once;
}

void uyar(const std::string& metin) {
  ortak::gunluk(metin);
}

}  // namespace

// ---- The shared core -----------------------------------------------------------

struct BenzetimEkrani::Cekirdek {
  // A configuration begun in this process: chosen modes and positions keyed by display, plus a
  // flag set by a failed kip_sec. It is never written to the file.
  struct Bekleyen {
    std::map<std::uint32_t, std::int32_t> kipler;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> konumlar;
    bool basarisiz = false;
  };

  // Reads of one display's countdowns counted in this process, each for the
  // countdown its number names.
  struct YerelSayim {
    // Each count is valid only while its turu equals the display's current countdown number;
    // otherwise it counts for an older countdown.
    std::uint64_t okuma_turu = 0;
    std::uint32_t okuma = 0;  // bounds reads of the pending mode
    std::uint64_t sorgu_turu = 0;
    std::uint32_t bos_sorgu = 0;  // mode-count queries answered 0
  };

  std::optional<fs::path> dosya;
  AnaEkran ana;
  // The mutex is not recursive, so a function passed to islem must not call islem again.
  std::mutex mutex;  // guards everything below and this process's use of the file
  Durum bellek;      // the state, when it lives in memory
  // Keys come from sonraki_yapilandirma, starting at 1 and unique only within this process.
  std::map<std::uint64_t, Bekleyen> yapilandirmalar;  // begun in this process
  std::uint64_t sonraki_yapilandirma = 1;
  std::map<std::uint32_t, YerelSayim> yerel;  // by display
  // Added into the shared counters by each successful kaydet and then cleared; sayaclar() adds
  // whatever is still unsaved.
  Sayaclar yerel_sayaclar;                    // calls counted here and not yet written

  // Runs f(state, changed) on the current state and keeps what it changed.
  template <class F>
  auto islem(F&& f) {
    // In memory the function works on bellek directly, and degisti is ignored since there is
    // nothing to save. With a file, the process mutex is taken first, then the file lock, and both
    // are held across load, call and save, so the read-modify-write is one step for all processes.
    std::lock_guard kilit(mutex);
    if (!dosya) {
      bool degisti = false;
      return f(bellek, degisti);
    }
    DosyaKilidi dk(*dosya);
    bool degisti = false;
    // Loading can itself set degisti, when the state was reset or dead owners were pruned, so the
    // file is then rewritten even by a read-only operation.
    Durum d = yukle(degisti);
    // if constexpr lets the same helper serve functions that return nothing and functions whose
    // result must be returned after saving.
    if constexpr (std::is_void_v<decltype(f(d, degisti))>) {
      f(d, degisti);
      if (degisti) kaydet(d);
    } else {
      auto sonuc = f(d, degisti);
      if (degisti) kaydet(d);
      return sonuc;
    }
  }

  // This process's count for the pending mode of `e`, restarted when `e`
  // names a new countdown.
  std::uint32_t& okumalar(const EkranKaydi& e) {
    // Example: stored okuma_turu 5 but display number 7 means a new countdown, so the read count
    // restarts at 0 while the query-count half is kept unchanged.
    auto& y = yerel[e.kimlik];
    if (y.okuma_turu != e.okuma_turu) y = {e.okuma_turu, 0, y.sorgu_turu, y.bos_sorgu};
    return y.okuma;
  }
  std::uint32_t& bos_sorgular(const EkranKaydi& e) {
    auto& y = yerel[e.kimlik];
    if (y.sorgu_turu != e.sorgu_turu) y = {y.okuma_turu, y.okuma, e.sorgu_turu, 0};
    return y.bos_sorgu;
  }

  // `e` as this process sees it: its own reads taken off the countdowns.
  EkranKaydi gorunen(const EkranKaydi& e) {
    EkranKaydi g = e;
    if (auto y = yerel.find(e.kimlik); y != yerel.end()) {
      if (y->second.okuma_turu == e.okuma_turu) {
        g.kalan_okuma -= std::min(g.kalan_okuma, y->second.okuma);
      }
      if (y->second.sorgu_turu == e.sorgu_turu) {
        g.kalan_bos_sorgu -= std::min(g.kalan_bos_sorgu, y->second.bos_sorgu);
      }
    }
    return g;
  }

  // Exclusive lock on "<state>.kilit" for one operation.
  struct DosyaKilidi {
    int fd = -1;
    // If the lock file cannot be opened, it only warns, and the operation runs without the lock.
    // flock is retried only when interrupted by a signal.
    explicit DosyaKilidi(const fs::path& dosya) {
      const auto yol = dosya.string() + ".kilit";
      fd = ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) {
        uyar("ekran benzetimi kilitlenemedi: " + yol + ": " + std::strerror(errno));
        return;
      }
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    ~DosyaKilidi() {
      if (fd >= 0) ::close(fd);  // closing releases the lock
    }
  };

  // A missing file, a parse error or a failed check all end in a fresh state with degisti set, so
  // the new state gets written.
  Durum yukle(bool& degisti) {
    std::ifstream girdi(*dosya, std::ios::binary);
    if (girdi) {
      std::string metin;
      std::array<char, 16384> parca;
      // Reading stops once the text exceeds the limit. At most EN_BUYUK_DOSYA plus one 16 KiB
      // piece is read before the size check refuses it.
      while (metin.size() <= EN_BUYUK_DOSYA) {
        girdi.read(parca.data(), parca.size());
        if (girdi.gcount() <= 0) break;
        metin.append(parca.data(), static_cast<std::size_t>(girdi.gcount()));
      }
      try {
        if (metin.size() > EN_BUYUK_DOSYA) gecersiz("boyut");
        Durum d = durum_oku(json::parse(metin));
        if (olulerden_temizle(d)) degisti = true;
        return d;
      } catch (const std::exception&) {
        // An unreadable state starts over.
      }
    }
    degisti = true;
    return yeni_durum(ana);
  }

  // Writes `d` with this process's counters added; they are then written.
  void kaydet(Durum& d) {
    // The local counts of displays no longer in the state are dropped here. Local counters are
    // cleared only when the write succeeded, so a failed write keeps them for the next save.
    topla(d.sayaclar, yerel_sayaclar);
    std::erase_if(yerel, [&](const auto& y) { return bul(d, y.first) == nullptr; });
    if (yaz(d)) yerel_sayaclar = {};
  }

  // In memory the counters never leave this object, so only the file case needs the final save.
  // Exceptions are caught so that none leaves a destructor.
  ~Cekirdek() {
    // The counters of this process's last reads join the shared ones.
    if (!dosya || yerel_sayaclar == Sayaclar{}) return;
    try {
      islem([](Durum&, bool& degisti) { degisti = true; });
    } catch (const std::exception& e) {
      uyar(std::string("ekran benzetimi yazılamadı: ") + e.what());
    }
  }

  bool yaz(const Durum& d) {
    // The replace handler substitutes invalid UTF-8 in names instead of throwing from dump.
    const auto metin = durum_json(d).dump(2, ' ', false, json::error_handler_t::replace);
    // Writing to a per-process temporary file and then renaming it over the state means other
    // processes see either the old file or the whole new one.
    const auto gecici = dosya->string() + ".gecici." + std::to_string(::getpid());
    {
      std::ofstream cikti(gecici, std::ios::binary | std::ios::trunc);
      cikti << metin;
      cikti.close();
      if (!cikti) {
        uyar("ekran benzetimi yazılamadı: " + gecici);
        std::error_code ec;
        fs::remove(gecici, ec);
        return false;
      }
    }
    std::error_code ec;
    fs::rename(gecici, *dosya, ec);
    if (ec) {
      uyar("ekran benzetimi yazılamadı: " + dosya->string() + ": " + ec.message());
      fs::remove(gecici, ec);
      return false;
    }
    return true;
  }
};

// A virtual display made by this system.
class BenzetimEkrani::Nesne final : public katman::SanalEkranNesnesi {
 public:
  // kimliksiz is fixed at creation from the scenario; kimlik() then reports 0 while the record
  // keeps its real id. The shared core stays alive as long as any object made by yarat exists.
  Nesne(std::shared_ptr<Cekirdek> c, std::uint32_t kimlik, bool kimliksiz)
      : c_(std::move(c)), kimlik_(kimlik), kimliksiz_(kimliksiz) {}

  // Only records with an owner are removed, so the main display survives. If another process
  // already pruned or reset the record, nothing changes and nothing is written.
  ~Nesne() override {
    c_->islem([&](Durum& d, bool& degisti) {
      degisti = std::erase_if(d.ekranlar, [&](const EkranKaydi& e) {
                  return e.kimlik == kimlik_ && e.sahip != 0;
                }) > 0;
    });
  }

  // Rebuilds the mode list each time. Mode 0 is the description's maximum size at density 1.0,
  // followed by each requested size at 2.0 when hidpi, else 1.0, numbered by position and skipping
  // duplicates. Example: a maximum of 1920x1080 with requested 1920x1080 and 1280x720, not hidpi,
  // gives 0:1920x1080 and 1:1280x720. The current mode resets to 0 and any pending mode is
  // cancelled.
  bool ayarlari_uygula(const katman::SanalEkranAyarlari& ayar) override {
    return c_->islem([&](Durum& d, bool& degisti) {
      if (d.senaryo.ayar_reddi) return false;
      auto* e = bul(d, kimlik_);
      if (e == nullptr) return false;
      const bool yeni = !e->cevrimici;
      e->kipler = {Kip{0, e->tanim.en_cok_genislik, e->tanim.en_cok_yukseklik, 1.0f}};
      for (const auto& k : ayar.kipler) {
        Kip kip{static_cast<std::int32_t>(e->kipler.size()), k.genislik, k.yukseklik,
                ayar.hidpi ? 2.0f : 1.0f};
        const bool var = std::any_of(e->kipler.begin(), e->kipler.end(), [&](const Kip& o) {
          return o.genislik == kip.genislik && o.yukseklik == kip.yukseklik &&
                 o.yogunluk == kip.yogunluk;
        });
        if (!var) e->kipler.push_back(kip);
      }
      e->kip = 0;
      e->bekleyen_kip.reset();
      e->kalan_okuma = 0;
      e->hidpi = ayar.hidpi;
      // Only on first coming online: the display is placed right of the rightmost other online
      // display. For example, the main display at x 0 and 1920 wide gives x 1920. The
      // kip_gecikmesi countdown of empty mode-count answers also starts here.
      if (yeni) {
        double sag = 0;
        for (const auto& o : d.ekranlar) {
          if (const auto* k = gecerli(o); k != nullptr && o.kimlik != kimlik_) {
            sag = std::max(sag, o.x + k->genislik);
          }
        }
        e->x = sag;
        e->y = 0;
        e->kalan_bos_sorgu = d.senaryo.kip_gecikmesi;
        e->sorgu_turu = yeni_tur();
      }
      e->cevrimici = true;
      degisti = true;
      return true;
    });
  }

  std::uint32_t kimlik() override { return kimliksiz_ ? 0 : kimlik_; }

 private:
  std::shared_ptr<Cekirdek> c_;
  std::uint32_t kimlik_;
  bool kimliksiz_;
};

// ---- BenzetimEkrani ---------------------------------------------------------------

fs::path varsayilan_dosya() {
  // XDG_RUNTIME_DIR is used only when set to an absolute path; otherwise a per-user folder under
  // /tmp named by the uid is used.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / "marlu-display" / "ekranlar.json";
  }
  return fs::path("/tmp") / ("marlu-display-" + std::to_string(::getuid())) / "ekranlar.json";
}

BenzetimEkrani::BenzetimEkrani(AnaEkran ana) : c_(std::make_shared<Cekirdek>()) {
  c_->ana = ana;
  c_->bellek = yeni_durum(ana);
}

BenzetimEkrani::BenzetimEkrani(fs::path dosya, AnaEkran ana) : c_(std::make_shared<Cekirdek>()) {
  c_->ana = ana;
  const auto klasor = dosya.parent_path();
  // mkdir with 0700 is tried first. Only on an error other than EEXIST does it fall back to
  // create_directories plus chmod.
  if (!klasor.empty() && ::mkdir(klasor.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(klasor, ec);
    ::chmod(klasor.c_str(), 0700);
  }
  // A folder that is not ours (another user's, or a link planted in /tmp) is
  // not used: the state then lives in memory only.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR; the
  // folder must also belong to the current user.
  if (!klasor.empty() &&
      (::lstat(klasor.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())) {
    uyar("ekran benzetimi klasörü kullanılamıyor: " + klasor.string());
    c_->bellek = yeni_durum(ana);
    return;
  }
  c_->dosya = std::move(dosya);
  // The empty operation loads or creates the file now. It writes only if loading changed
  // something: a missing file, a bad file or pruned owners.
  c_->islem([](Durum&, bool&) {});
}

BenzetimEkrani::~BenzetimEkrani() = default;

// Counts every call. While the empty-query countdown runs, each process counts its own zero
// answers. Example with 2 remaining: the first call counts 1 and returns 0; the second reaches 2,
// clears the countdown for all, and still returns 0; the third returns the mode count.
std::int32_t BenzetimEkrani::kip_sayisi(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    ++c_->yerel_sayaclar.kip_sorgusu;
    auto* e = bul(d, ekran);
    if (e == nullptr || !e->cevrimici) return 0;
    if (e->kalan_bos_sorgu > 0) {
      // The last of them makes the modes appear, for every process.
      if (++c_->bos_sorgular(*e) >= e->kalan_bos_sorgu) {
        e->kalan_bos_sorgu = 0;
        degisti = true;
      }
      return 0;
    }
    return static_cast<std::int32_t>(e->kipler.size());
  });
}

// Returns an all-zero record for an unknown or offline display or an out-of-range index. Otherwise
// it copies the number, width, height and density into bytes 0, 8, 12 and 208 in host byte order,
// leaving the rest zero.
katman::KipKaydi BenzetimEkrani::kip_kaydi(std::uint32_t ekran, std::int32_t sira) {
  return c_->islem([&](Durum& d, bool&) {
    katman::KipKaydi kayit{};
    auto* e = bul(d, ekran);
    if (e == nullptr || !e->cevrimici || sira < 0 ||
        static_cast<std::size_t>(sira) >= e->kipler.size()) {
      return kayit;
    }
    const auto& k = e->kipler[static_cast<std::size_t>(sira)];
    const auto no = static_cast<std::uint32_t>(k.no);
    std::memcpy(kayit.data() + 0, &no, 4);
    std::memcpy(kayit.data() + 8, &k.genislik, 4);
    std::memcpy(kayit.data() + 12, &k.yukseklik, 4);
    std::memcpy(kayit.data() + 208, &k.yogunluk, 4);
    return kayit;
  });
}

std::optional<std::int32_t> BenzetimEkrani::gecerli_kip(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool&) -> std::optional<std::int32_t> {
    auto* e = bul(d, ekran);
    if (e == nullptr || !e->cevrimici) return std::nullopt;
    return e->kip;
  });
}

// The number comes from this process only and nothing is saved here, so the counted call stays in
// yerel_sayaclar until a later save. Refused starts get no number.
std::int32_t BenzetimEkrani::yapilandirma_baslat(katman::Yapilandirma& yap) {
  return c_->islem([&](Durum& d, bool&) -> std::int32_t {
    ++c_->yerel_sayaclar.yapilandirma;
    if (d.senaryo.baslatma_reddi) return HATA;
    yap.no = c_->sonraki_yapilandirma++;
    c_->yapilandirmalar[yap.no] = {};
    return 0;
  });
}

// Injected failures are counted down in the shared scenario, so every process consumes from the
// same budget. Any failure marks the configuration, which yapilandirma_bitir then answers with
// uygulama_kodu. A later selection for the same display overwrites the earlier one.
std::int32_t BenzetimEkrani::kip_sec(katman::Yapilandirma yap, std::uint32_t ekran,
                                     std::int32_t kip) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    ++c_->yerel_sayaclar.kip_secimi;
    auto y = c_->yapilandirmalar.find(yap.no);
    if (y == c_->yapilandirmalar.end()) return GECERSIZ;
    if (d.senaryo.secim_hatalari > 0) {
      --d.senaryo.secim_hatalari;
      degisti = true;
      y->second.basarisiz = true;
      return d.senaryo.secim_kodu;
    }
    auto* e = bul(d, ekran);
    if (e == nullptr || !e->cevrimici || kip < 0 ||
        static_cast<std::size_t>(kip) >= e->kipler.size()) {
      y->second.basarisiz = true;
      return GECERSIZ;
    }
    y->second.kipler[ekran] = kip;
    return 0;
  });
}

// Positions are not checked against any bounds; only the configuration and the display must exist.
std::int32_t BenzetimEkrani::konum_ver(katman::Yapilandirma yap, std::uint32_t ekran,
                                       std::int32_t x, std::int32_t y) {
  return c_->islem([&](Durum& d, bool&) -> std::int32_t {
    ++c_->yerel_sayaclar.konum_verme;
    auto b = c_->yapilandirmalar.find(yap.no);
    if (b == c_->yapilandirmalar.end() || bul(d, ekran) == nullptr) return GECERSIZ;
    b->second.konumlar[ekran] = {x, y};
    return 0;
  });
}

// A found configuration is removed whatever the outcome. A failed or refused one saves nothing.
// Otherwise each chosen mode becomes pending with an oturma_gecikmesi countdown under a fresh
// number, or takes effect at once when that delay is 0. The second argument is ignored.
std::int32_t BenzetimEkrani::yapilandirma_bitir(katman::Yapilandirma yap, std::uint32_t) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    auto b = c_->yapilandirmalar.find(yap.no);
    if (b == c_->yapilandirmalar.end()) return GECERSIZ;
    const auto bekleyen = std::move(b->second);
    c_->yapilandirmalar.erase(b);
    if (bekleyen.basarisiz) return d.senaryo.uygulama_kodu;
    if (!bekleyen.konumlar.empty() && d.senaryo.yerlestirme_reddi) return HATA;
    degisti = true;
    for (const auto& [ekran, kip] : bekleyen.kipler) {
      auto* e = bul(d, ekran);
      // Another process may have changed its modes since the selection.
      if (e == nullptr || e->kipler.empty() || !kip_gecerli(*e, kip)) continue;
      e->bekleyen_kip = kip;
      e->kalan_okuma = d.senaryo.oturma_gecikmesi;
      e->okuma_turu = yeni_tur();
      if (e->kalan_okuma == 0) {
        e->kip = kip;
        e->bekleyen_kip.reset();
      }
    }
    for (const auto& [ekran, konum] : bekleyen.konumlar) {
      // The main display's origin is (0, 0) by definition; it does not move.
      if (auto* e = bul(d, ekran); e != nullptr && ekran != d.ana) {
        e->x = konum.first;
        e->y = konum.second;
      }
    }
    return 0;
  });
}

// Each call counts. With a pending mode, reads 1 to kalan_okuma only raise this process's count
// and return the old mode's bounds. Example with 2: reads one and two return the old bounds, and
// read three switches the mode and saves it. Unknown or offline displays give an empty rectangle.
Dikdortgen BenzetimEkrani::sinirlar(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool& degisti) -> Dikdortgen {
    ++c_->yerel_sayaclar.sinir_okuma;
    auto* e = bul(d, ekran);
    if (e == nullptr) return {};
    if (e->bekleyen_kip) {
      // Read kalan_okuma times, the mode takes effect at the next read: that
      // one is written, and every process then sees the mode.
      auto& okuma = c_->okumalar(*e);
      if (okuma >= e->kalan_okuma) {
        e->kip = *e->bekleyen_kip;
        e->bekleyen_kip.reset();
        e->kalan_okuma = 0;
        degisti = true;
      } else {
        ++okuma;
      }
    }
    const auto* k = gecerli(*e);
    if (k == nullptr) return {};
    return {e->x, e->y, static_cast<double>(k->genislik), static_cast<double>(k->yukseklik)};
  });
}

std::uint32_t BenzetimEkrani::ana_ekran() {
  return c_->islem([](Durum& d, bool&) { return d.ana; });
}

// 0 for an unknown or offline display or one with no valid mode; piksel_yukseklik follows the same
// rule.
std::uint64_t BenzetimEkrani::piksel_genislik(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool&) -> std::uint64_t {
    const auto* e = bul(d, ekran);
    const auto* k = e != nullptr ? gecerli(*e) : nullptr;
    return k != nullptr ? k->genislik : 0;
  });
}

std::uint64_t BenzetimEkrani::piksel_yukseklik(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool&) -> std::uint64_t {
    const auto* e = bul(d, ekran);
    const auto* k = e != nullptr ? gecerli(*e) : nullptr;
    return k != nullptr ? k->yukseklik : 0;
  });
}

// Online displays in state order, at most en_cok of them. This implementation never returns
// nullopt.
std::optional<std::vector<std::uint32_t>> BenzetimEkrani::etkin_ekranlar(std::uint32_t en_cok) {
  return c_->islem([&](Durum& d, bool&) -> std::optional<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> liste;
    for (const auto& e : d.ekranlar) {
      if (liste.size() >= en_cok) break;
      if (e.cevrimici) liste.push_back(e.kimlik);
    }
    return liste;
  });
}

// A class counts as present unless the scenario lists it as missing.
bool BenzetimEkrani::sinif_var(std::string_view ad) {
  return c_->islem([&](Durum& d, bool&) {
    const auto& eksik = d.senaryo.eksik_siniflar;
    return std::find(eksik.begin(), eksik.end(), ad) == eksik.end();
  });
}

// The new record is offline, with no modes, owned by this process, and takes the next id. It
// becomes visible with modes only after ayarlari_uygula.
std::unique_ptr<katman::SanalEkranNesnesi> BenzetimEkrani::yarat(
    const katman::SanalEkranTanimi& tanim) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::unique_ptr<katman::SanalEkranNesnesi> {
    if (d.senaryo.yaratma_reddi) return nullptr;
    EkranKaydi e;
    e.kimlik = d.sonraki_kimlik++;
    e.sahip = ::getpid();
    e.tanim = tanim;
    d.ekranlar.push_back(e);
    degisti = true;
    return std::make_unique<Nesne>(c_, e.kimlik, d.senaryo.kimliksiz);
  });
}

// Shared and local counters restart at zero too: the local ones are cleared before kaydet adds
// them.
void BenzetimEkrani::sifirla() {
  c_->islem([&](Durum& d, bool& degisti) {
    d = yeni_durum(c_->ana);
    c_->yerel.clear();
    c_->yerel_sayaclar = {};
    degisti = true;
  });
}

void BenzetimEkrani::senaryo_ayarla(const Senaryo& s) {
  c_->islem([&](Durum& d, bool& degisti) {
    d.senaryo = s;
    degisti = true;
  });
}

Senaryo BenzetimEkrani::senaryo() {
  return c_->islem([](Durum& d, bool&) { return d.senaryo; });
}

void BenzetimEkrani::sonraki_kimlik_ayarla(std::uint32_t kimlik) {
  c_->islem([&](Durum& d, bool& degisti) {
    d.sonraki_kimlik = kimlik;
    degisti = true;
  });
}

// Copies are adjusted by gorunen, so countdowns show this process's own reads already taken off.
std::vector<EkranKaydi> BenzetimEkrani::ekranlar() {
  return c_->islem([&](Durum& d, bool&) {
    std::vector<EkranKaydi> liste;
    for (const auto& e : d.ekranlar) liste.push_back(c_->gorunen(e));
    return liste;
  });
}

std::optional<EkranKaydi> BenzetimEkrani::ekran(std::uint32_t kimlik) {
  return c_->islem([&](Durum& d, bool&) -> std::optional<EkranKaydi> {
    if (const auto* e = bul(d, kimlik)) return c_->gorunen(*e);
    return std::nullopt;
  });
}

// In memory the state's counters stay zero and everything is local, so the sum counts nothing
// twice.
Sayaclar BenzetimEkrani::sayaclar() {
  return c_->islem([&](Durum& d, bool&) {
    Sayaclar s = d.sayaclar;
    topla(s, c_->yerel_sayaclar);
    return s;
  });
}

// ---- SahteSaat ----------------------------------------------------------------------

std::chrono::steady_clock::time_point SahteSaat::simdi() {
  // The time point is gecen_ measured from the steady clock's epoch; only uyu and ilerlet move it.
  std::lock_guard kilit(mutex_);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(gecen_));
}

// Advances the clock without blocking and adds to the sleep total that uyunan reports; ilerlet
// advances the clock only.
void SahteSaat::uyu(std::chrono::nanoseconds sure) {
  std::lock_guard kilit(mutex_);
  gecen_ += sure;
  uyunan_ += sure;
}

void SahteSaat::ilerlet(std::chrono::nanoseconds sure) {
  std::lock_guard kilit(mutex_);
  gecen_ += sure;
}

std::chrono::nanoseconds SahteSaat::uyunan() {
  std::lock_guard kilit(mutex_);
  return uyunan_;
}

}  // namespace zunta_mac::benzetim
