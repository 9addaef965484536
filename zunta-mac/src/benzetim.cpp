// The simulated display system and the test clock.
#include "zunta-mac/benzetim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ortak/gunluk.hpp"

namespace zunta_mac::benzetim {

namespace fs = std::filesystem;
using katman::Dikdortgen;
using nlohmann::json;

namespace {

// The whole simulated state.
struct Durum {
  std::uint32_t ana = 1;
  std::uint32_t sonraki_kimlik = 2;
  std::vector<EkranKaydi> ekranlar;
  Senaryo senaryo;
  Sayaclar sayaclar;
};

// ---- JSON form of the state --------------------------------------------------

json kip_json(const Kip& k) {
  return {
      {"no", k.no}, {"genislik", k.genislik}, {"yukseklik", k.yukseklik}, {"yogunluk", k.yogunluk}};
}
Kip kip_oku(const json& j) {
  return {j.at("no").get<std::int32_t>(), j.at("genislik").get<std::uint32_t>(),
          j.at("yukseklik").get<std::uint32_t>(), j.at("yogunluk").get<float>()};
}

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
EkranKaydi ekran_oku(const json& j) {
  EkranKaydi e;
  e.kimlik = j.at("kimlik").get<std::uint32_t>();
  e.x = j.at("x").get<double>();
  e.y = j.at("y").get<double>();
  for (const auto& k : j.at("kipler")) e.kipler.push_back(kip_oku(k));
  e.kip = j.at("kip").get<std::int32_t>();
  if (!j.at("bekleyen_kip").is_null()) e.bekleyen_kip = j.at("bekleyen_kip").get<std::int32_t>();
  e.kalan_okuma = j.at("kalan_okuma").get<std::uint32_t>();
  e.kalan_bos_sorgu = j.at("kalan_bos_sorgu").get<std::uint32_t>();
  e.cevrimici = j.at("cevrimici").get<bool>();
  e.sahip = j.at("sahip").get<std::int64_t>();
  e.hidpi = j.at("hidpi").get<bool>();
  const auto& t = j.at("tanim");
  e.tanim.kuyruk = t.at("kuyruk").get<std::string>();
  e.tanim.ad = t.at("ad").get<std::string>();
  e.tanim.en_cok_genislik = t.at("en_cok_genislik").get<std::uint32_t>();
  e.tanim.en_cok_yukseklik = t.at("en_cok_yukseklik").get<std::uint32_t>();
  e.tanim.mm_genislik = t.at("mm_genislik").get<double>();
  e.tanim.mm_yukseklik = t.at("mm_yukseklik").get<double>();
  e.tanim.satici = t.at("satici").get<std::uint32_t>();
  e.tanim.urun = t.at("urun").get<std::uint32_t>();
  e.tanim.seri = t.at("seri").get<std::uint32_t>();
  if (e.kip < 0 || (!e.kipler.empty() && static_cast<std::size_t>(e.kip) >= e.kipler.size())) {
    throw std::runtime_error("kip");
  }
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
Senaryo senaryo_oku(const json& j) {
  Senaryo s;
  s.eksik_siniflar = j.at("eksik_siniflar").get<std::vector<std::string>>();
  s.yaratma_reddi = j.at("yaratma_reddi").get<bool>();
  s.ayar_reddi = j.at("ayar_reddi").get<bool>();
  s.kimliksiz = j.at("kimliksiz").get<bool>();
  s.kip_gecikmesi = j.at("kip_gecikmesi").get<std::uint32_t>();
  s.secim_hatalari = j.at("secim_hatalari").get<std::uint32_t>();
  s.secim_kodu = j.at("secim_kodu").get<std::int32_t>();
  s.uygulama_kodu = j.at("uygulama_kodu").get<std::int32_t>();
  s.baslatma_reddi = j.at("baslatma_reddi").get<bool>();
  s.yerlestirme_reddi = j.at("yerlestirme_reddi").get<bool>();
  s.oturma_gecikmesi = j.at("oturma_gecikmesi").get<std::uint32_t>();
  return s;
}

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
  d.ana = j.at("ana").get<std::uint32_t>();
  d.sonraki_kimlik = j.at("sonraki_kimlik").get<std::uint32_t>();
  for (const auto& e : j.at("ekranlar")) d.ekranlar.push_back(ekran_oku(e));
  d.senaryo = senaryo_oku(j.at("senaryo"));
  const auto s = j.at("sayaclar").get<std::vector<std::uint32_t>>();
  if (s.size() != 5) throw std::runtime_error("sayaclar");
  d.sayaclar = {s[0], s[1], s[2], s[3], s[4]};
  return d;
}

Durum yeni_durum(const AnaEkran& ana) {
  Durum d;
  EkranKaydi e;
  e.kimlik = d.ana;
  e.kipler = {Kip{0, ana.genislik, ana.yukseklik, ana.yogunluk}};
  e.cevrimici = true;
  d.ekranlar.push_back(e);
  return d;
}

EkranKaydi* bul(Durum& d, std::uint32_t kimlik) {
  for (auto& e : d.ekranlar) {
    if (e.kimlik == kimlik) return &e;
  }
  return nullptr;
}

const Kip* gecerli(const EkranKaydi& e) {
  if (!e.cevrimici || e.kipler.empty()) return nullptr;
  return &e.kipler[static_cast<std::size_t>(e.kip)];
}

bool surec_yasiyor(std::int64_t pid) {
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Removes the virtual displays of processes that are gone.
bool olulerden_temizle(Durum& d) {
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
  struct Bekleyen {
    std::map<std::uint32_t, std::int32_t> kipler;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> konumlar;
    bool basarisiz = false;
  };

  std::optional<fs::path> dosya;
  AnaEkran ana;
  std::mutex mutex;  // guards everything below and this process's use of the file
  Durum bellek;      // the state, when it lives in memory
  std::map<std::uint64_t, Bekleyen> yapilandirmalar;  // begun in this process
  std::uint64_t sonraki_yapilandirma = 1;

  // Runs f(state, changed) on the current state and keeps what it changed.
  template <class F>
  auto islem(F&& f) {
    std::lock_guard kilit(mutex);
    if (!dosya) {
      bool degisti = false;
      return f(bellek, degisti);
    }
    DosyaKilidi dk(*dosya);
    bool degisti = false;
    Durum d = yukle(degisti);
    if constexpr (std::is_void_v<decltype(f(d, degisti))>) {
      f(d, degisti);
      if (degisti) kaydet(d);
    } else {
      auto sonuc = f(d, degisti);
      if (degisti) kaydet(d);
      return sonuc;
    }
  }

  // Exclusive lock on "<state>.kilit" for one operation.
  struct DosyaKilidi {
    int fd = -1;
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

  Durum yukle(bool& degisti) {
    std::ifstream girdi(*dosya, std::ios::binary);
    if (girdi) {
      std::stringstream ss;
      ss << girdi.rdbuf();
      try {
        Durum d = durum_oku(json::parse(ss.str()));
        if (olulerden_temizle(d)) degisti = true;
        return d;
      } catch (const std::exception&) {
        // An unreadable state starts over.
      }
    }
    degisti = true;
    return yeni_durum(ana);
  }

  void kaydet(const Durum& d) {
    const auto metin = durum_json(d).dump(2);
    const auto gecici = dosya->string() + ".gecici." + std::to_string(::getpid());
    {
      std::ofstream cikti(gecici, std::ios::binary | std::ios::trunc);
      cikti << metin;
      cikti.close();
      if (!cikti) {
        uyar("ekran benzetimi yazılamadı: " + gecici);
        std::error_code ec;
        fs::remove(gecici, ec);
        return;
      }
    }
    std::error_code ec;
    fs::rename(gecici, *dosya, ec);
    if (ec) {
      uyar("ekran benzetimi yazılamadı: " + dosya->string() + ": " + ec.message());
      fs::remove(gecici, ec);
    }
  }
};

// A virtual display made by this system.
class BenzetimEkrani::Nesne final : public katman::SanalEkranNesnesi {
 public:
  Nesne(std::shared_ptr<Cekirdek> c, std::uint32_t kimlik, bool kimliksiz)
      : c_(std::move(c)), kimlik_(kimlik), kimliksiz_(kimliksiz) {}

  ~Nesne() override {
    c_->islem([&](Durum& d, bool& degisti) {
      degisti = std::erase_if(d.ekranlar, [&](const EkranKaydi& e) {
                  return e.kimlik == kimlik_ && e.sahip != 0;
                }) > 0;
    });
  }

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
      e->hidpi = ayar.hidpi;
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
  if (!klasor.empty() && ::mkdir(klasor.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(klasor, ec);
    ::chmod(klasor.c_str(), 0700);
  }
  // A folder that is not ours (another user's, or a link planted in /tmp) is
  // not used: the state then lives in memory only.
  struct stat st {};
  if (!klasor.empty() &&
      (::lstat(klasor.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())) {
    uyar("ekran benzetimi klasörü kullanılamıyor: " + klasor.string());
    c_->bellek = yeni_durum(ana);
    return;
  }
  c_->dosya = std::move(dosya);
  c_->islem([](Durum&, bool&) {});
}

BenzetimEkrani::~BenzetimEkrani() = default;

std::int32_t BenzetimEkrani::kip_sayisi(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    degisti = true;
    ++d.sayaclar.kip_sorgusu;
    auto* e = bul(d, ekran);
    if (e == nullptr || !e->cevrimici) return 0;
    if (e->kalan_bos_sorgu > 0) {
      --e->kalan_bos_sorgu;
      return 0;
    }
    return static_cast<std::int32_t>(e->kipler.size());
  });
}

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

std::int32_t BenzetimEkrani::yapilandirma_baslat(katman::Yapilandirma& yap) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    degisti = true;
    ++d.sayaclar.yapilandirma;
    if (d.senaryo.baslatma_reddi) return HATA;
    yap.no = c_->sonraki_yapilandirma++;
    c_->yapilandirmalar[yap.no] = {};
    return 0;
  });
}

std::int32_t BenzetimEkrani::kip_sec(katman::Yapilandirma yap, std::uint32_t ekran,
                                     std::int32_t kip) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    degisti = true;
    ++d.sayaclar.kip_secimi;
    auto y = c_->yapilandirmalar.find(yap.no);
    if (y == c_->yapilandirmalar.end()) return GECERSIZ;
    if (d.senaryo.secim_hatalari > 0) {
      --d.senaryo.secim_hatalari;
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

std::int32_t BenzetimEkrani::konum_ver(katman::Yapilandirma yap, std::uint32_t ekran,
                                       std::int32_t x, std::int32_t y) {
  return c_->islem([&](Durum& d, bool& degisti) -> std::int32_t {
    degisti = true;
    ++d.sayaclar.konum_verme;
    auto b = c_->yapilandirmalar.find(yap.no);
    if (b == c_->yapilandirmalar.end() || bul(d, ekran) == nullptr) return GECERSIZ;
    b->second.konumlar[ekran] = {x, y};
    return 0;
  });
}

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
      if (e == nullptr) continue;
      e->bekleyen_kip = kip;
      e->kalan_okuma = d.senaryo.oturma_gecikmesi;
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

Dikdortgen BenzetimEkrani::sinirlar(std::uint32_t ekran) {
  return c_->islem([&](Durum& d, bool& degisti) -> Dikdortgen {
    degisti = true;
    ++d.sayaclar.sinir_okuma;
    auto* e = bul(d, ekran);
    if (e == nullptr) return {};
    if (e->bekleyen_kip) {
      if (e->kalan_okuma == 0) {
        e->kip = *e->bekleyen_kip;
        e->bekleyen_kip.reset();
      } else {
        --e->kalan_okuma;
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

bool BenzetimEkrani::sinif_var(std::string_view ad) {
  return c_->islem([&](Durum& d, bool&) {
    const auto& eksik = d.senaryo.eksik_siniflar;
    return std::find(eksik.begin(), eksik.end(), ad) == eksik.end();
  });
}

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

void BenzetimEkrani::sifirla() {
  c_->islem([&](Durum& d, bool& degisti) {
    d = yeni_durum(c_->ana);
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

std::vector<EkranKaydi> BenzetimEkrani::ekranlar() {
  return c_->islem([](Durum& d, bool&) { return d.ekranlar; });
}

std::optional<EkranKaydi> BenzetimEkrani::ekran(std::uint32_t kimlik) {
  return c_->islem([&](Durum& d, bool&) -> std::optional<EkranKaydi> {
    if (const auto* e = bul(d, kimlik)) return *e;
    return std::nullopt;
  });
}

Sayaclar BenzetimEkrani::sayaclar() {
  return c_->islem([](Durum& d, bool&) { return d.sayaclar; });
}

// ---- SahteSaat ----------------------------------------------------------------------

std::chrono::steady_clock::time_point SahteSaat::simdi() {
  std::lock_guard kilit(mutex_);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(gecen_));
}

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
