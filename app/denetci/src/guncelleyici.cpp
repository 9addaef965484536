// The program's updater over libcurl: HTTPS only, bounded transfers, minisign
// verification before anything reaches the disk, installation by
// paket::kur and the restart through the shell.
#include "marlu_host/guncelleyici.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "marlu_host/imza.hpp"
#include "marlu_host/paket.hpp"
#include "marlu_host/surum.hpp"
#include "zunta/siki_json.hpp"

namespace guncelleyici {

namespace fs = std::filesystem;
using guncelleme::ParcaGozlemcisi;
using guncelleme::Yayin;

namespace {

bool https_mi(std::string_view adres) {
  constexpr std::string_view ON = "https://";
  if (adres.size() <= ON.size()) return false;
  for (std::size_t i = 0; i < ON.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(adres[i])) != ON[i]) return false;
  }
  return true;
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. Every occurrence is replaced.
void yerine_koy(std::string& metin, std::string_view ne, std::string_view ile) {
  for (auto i = metin.find(ne); i != std::string::npos; i = metin.find(ne, i + ile.size())) {
    metin.replace(i, ne.size(), ile);
  }
}

// Lets unique_ptr free the libcurl handle on every return path of al.
struct KolSil {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// What the write callback sees of one transfer.
struct Alici {
  // Used by the write callback to ask for the status and the announced length.
  CURL* kol = nullptr;
  std::vector<std::uint8_t> govde;
  // Byte cap on the kept body; al also passes it to CURLOPT_MAXFILESIZE_LARGE.
  std::uint64_t sinir = 0;
  bool yalniz_200 = false;  // a body of any other status ends the transfer
  // Null for the description fetch; the package download points it at the caller's observer.
  const ParcaGozlemcisi* gozlemci = nullptr;
  bool sinir_asildi = false;
  long ters_durum = 0;  // the status that ended the transfer
};

// libcurl aborts the transfer when the callback returns anything other than n. The status is read
// on every chunk, so bodies of responses other than 200 are not kept. The cap check cannot
// underflow because the body never exceeds sinir: with sinir 100, 90 bytes kept and a 20-byte
// chunk, 20 > 10 ends the transfer.
std::size_t yaz(char* veri, std::size_t, std::size_t n, void* kullanici) {
  auto& a = *static_cast<Alici*>(kullanici);
  long durum = 0;
  curl_easy_getinfo(a.kol, CURLINFO_RESPONSE_CODE, &durum);
  if (durum != 200) {
    // Only a 200 has a body worth keeping; the package ends there.
    if (!a.yalniz_200) return n;
    a.ters_durum = durum;
    return 0;
  }
  if (n > a.sinir - a.govde.size()) {
    a.sinir_asildi = true;
    return 0;
  }
  a.govde.insert(a.govde.end(), veri, veri + n);
  if (a.gozlemci && *a.gozlemci) {
    curl_off_t toplam = -1;
    curl_easy_getinfo(a.kol, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &toplam);
    // An exception thrown by the observer must not cross libcurl's C frames, so it becomes an
    // abort instead.
    try {
      (*a.gozlemci)(n, toplam >= 0
                           ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(toplam))
                           : std::nullopt);
    } catch (...) {
      return 0;
    }
  }
  return n;
}

// libcurl's progress callback, called at least once a second while a
// transfer runs (also while it waits for the network): a nonzero answer ends
// it.
int ilerleme(void* durdu, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The pointer is the updater's durdu_ flag, given as XFERINFODATA in al.
  return static_cast<const std::atomic<bool>*>(durdu)->load() ? 1 : 0;
}

// The transfer's socket, opened close-on-exec in one step.
curl_socket_t soket_ac(void*, curlsocktype, curl_sockaddr* adres) {
  // The socket is not inherited by the program that programi_calistir starts with execv.
  return ::socket(adres->family, adres->socktype | SOCK_CLOEXEC, adres->protocol);
}

// Turns a libcurl code into a message with `ne` naming what was being fetched. Because al allows
// only https, a redirect to any other scheme shows up as CURLE_UNSUPPORTED_PROTOCOL. Connection
// and identity failures leave `ne` out.
std::string curl_hatasi(CURLcode kod, std::string_view ne) {
  switch (kod) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return std::string(ne) +
             " yalnızca HTTPS ile alınır; sunucu HTTPS olmayan bir adrese yönlendirdi";
    case CURLE_TOO_MANY_REDIRECTS:
      return std::string(ne) + " alınamadı: çok fazla yönlendirme";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "güncelleme sunucusuna bağlanılamadı";
    case CURLE_OPERATION_TIMEDOUT:
      return std::string(ne) + " alınamadı: sunucu zamanında yanıt vermedi";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return "güncelleme sunucusunun kimliği doğrulanamadı";
    case CURLE_FILESIZE_EXCEEDED:
      return std::string(ne) + " boyut sınırını aşıyor";
    default:
      return std::string(ne) + " alınamadı: " + curl_easy_strerror(kod);
  }
}

// Holds the configuration, the verifying key and the running version. durdu_ is shared by every
// transfer of the instance: once set, each later al call fails at once.
class CurlGuncelleyici final : public guncelleme::Guncelleyici {
 public:
  CurlGuncelleyici(Yapilandirma y, imza::AcikAnahtar anahtar, surum::Surum calisan)
      : y_(std::move(y)), anahtar_(anahtar), calisan_(std::move(calisan)) {}

  // 204 means there is no update, and any other status besides 200 is an error. A release whose
  // version is not newer than the running one is treated as no update.
  ortak::Sonuc<std::optional<Yayin>> denetle() override {
    Alici a;
    // No observer and yalniz_200 is left false: the body of a non-200 answer is skipped and its
    // status returned to this method.
    a.sinir = y_.aciklama_siniri;
    auto durum = al(bitis_noktasi(y_), a, "güncelleme bilgisi");
    if (!durum) return durum.hatasi();
    if (*durum == 204) return std::optional<Yayin>();
    if (*durum != 200) {
      return ortak::hata("güncelleme sunucusu " + std::to_string(*durum) +
                         " durumuyla yanıt verdi");
    }
    const std::string_view metin(reinterpret_cast<const char*>(a.govde.data()), a.govde.size());
    auto yayin = aciklama_oku(metin);
    if (!yayin) return ortak::hata("güncelleme bilgisi okunamadı: " + yayin.hata());
    auto s = surum::coz(yayin->surum);
    if (surum::karsilastir(*s, calisan_) <= 0) return std::optional<Yayin>();
    return std::optional<Yayin>(std::move(*yayin));
  }

  // The whole package is held in memory, up to paket_siniri bytes. The minisign signature is
  // checked over the complete body before the bytes are returned; nothing is written to disk here.
  ortak::Sonuc<std::vector<std::uint8_t>> indir(const Yayin& yayin,
                                                const ParcaGozlemcisi& gozlemci) override {
    if (!https_mi(yayin.adres)) return ortak::hata("paket yalnızca HTTPS ile alınır");
    Alici a;
    a.sinir = y_.paket_siniri;
    a.yalniz_200 = true;
    a.gozlemci = &gozlemci;
    auto durum = al(yayin.adres, a, "paket");
    if (!durum) return durum.hatasi();
    if (*durum != 200) {
      return ortak::hata("paket indirilemedi: sunucu " + std::to_string(*durum) +
                         " durumuyla yanıt verdi");
    }
    if (auto d = imza::dogrula(anahtar_, yayin.imza, a.govde); !d) return d.hatasi();
    return std::move(a.govde);
  }

  // The package's own version is checked by paket::kur through surum_denetle, against both the
  // offered version and the running one.
  ortak::Sonuc<void> kur(const Yayin& yayin, std::span<const std::uint8_t> paket) override {
    paket::Kurulum k;
    k.klasor = y_.kurulum_klasoru;
    k.program = y_.program;
    k.acilmis_siniri = y_.acilmis_siniri;
    // The release description is not signed: only the version inside the
    // signed package ties it to what was offered, and it must be newer than
    // this one, or an old signed release could be offered as new.
    k.surum_denetle = [&](std::string_view metin) -> ortak::Sonuc<void> {
      const auto s = surum::coz(metin);
      if (!s) return ortak::hata("paketin sürümü okunamadı: " + s.hata());
      const auto sunulan = surum::coz(yayin.surum);
      if (!sunulan || !(*s == *sunulan)) {
        return ortak::hata("paketin sürümü (" + surum::metin(*s) + ") sunulan sürümle (" +
                           yayin.surum + ") uyuşmuyor; güncelleme kurulmadı");
      }
      if (surum::karsilastir(*s, calisan_) <= 0) {
        return ortak::hata("paketin sürümü (" + surum::metin(*s) + ") çalışan sürümden (" +
                           y_.surum + ") yeni değil; güncelleme kurulmadı");
      }
      return ortak::basarili();
    };
    return paket::kur(k, paket);
  }

  // Starts the program at the install folder joined with the program's relative path, the same
  // pair yeni checks.
  void yeniden_baslat() override { y_.yeniden_baslat(y_.kurulum_klasoru / y_.program); }

  // Only sets the flag; a running transfer sees it through the progress callback, and a later one
  // through al's first check.
  void durdur() override { durdu_.store(true); }

 private:
  // One GET; the final status, or the transfer's error.
  ortak::Sonuc<long> al(const std::string& adres, Alici& a, std::string_view ne) {
    // A stopped updater makes no further request.
    if (durdu_.load()) return ortak::hata(std::string(guncelleme::DURDURULDU));
    std::unique_ptr<CURL, KolSil> kol(curl_easy_init());
    if (!kol) return ortak::hata(std::string(ne) + " alınamadı: bağlantı hazırlanamadı");
    CURL* h = kol.get();
    // Set before the transfer because the write callback reads the status through this handle.
    a.kol = h;
    const std::string kimlik = "Marlu Display/" + y_.surum;
    curl_easy_setopt(h, CURLOPT_URL, adres.c_str());
    // https only, for the first request and for every redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, y_.en_cok_yonlendirme);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(y_.baglanti_suresi.count()));
    // Below yavas_hiz bytes per second for the yavas_sure period, libcurl ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, y_.yavas_hiz);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(y_.yavas_sure.count()));
    // Rejects at once a response whose announced size is over the cap; yaz enforces the cap for
    // bodies that announce no size.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(a.sinir));
    // Keeps libcurl from using signals, which it would otherwise use for name lookup timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kimlik.c_str());
    if (!y_.ca_dosyasi.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, y_.ca_dosyasi.c_str());
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, soket_ac);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, yaz);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
    // The progress callback is called only when NOPROGRESS is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ilerleme);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &durdu_);
    const CURLcode r = curl_easy_perform(h);
    // The callbacks' aborts come back as generic libcurl errors, so the flags they leave are
    // checked first to give the real reason.
    if (durdu_.load()) return ortak::hata(std::string(guncelleme::DURDURULDU));
    if (a.sinir_asildi) return ortak::hata(std::string(ne) + " boyut sınırını aşıyor");
    // The status that ended a package download is returned as a value, so indir reports the
    // server's status.
    if (a.ters_durum != 0) return a.ters_durum;
    if (r != CURLE_OK) return ortak::hata(curl_hatasi(r, ne));
    long durum = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &durum);
    return durum;
  }

  // The JSON release description; the version is checked, not compared.
  static ortak::Sonuc<Yayin> aciklama_oku(std::string_view metin) {
    namespace sj = zunta::siki_json;
    auto d = sj::metinden(metin);
    if (!d) return d.hatasi();
    if (d->tur != sj::Tur::Nesne) return ortak::hata("bir JSON nesnesi bekleniyordu");
    Yayin y;
    static constexpr std::array<std::string_view, 5> ADLAR = {"version", "url", "signature",
                                                              "notes", "pub_date"};
    // Members from index 3 (notes, pub_date) may be null and then stay unset; every value that is
    // read must be a string.
    auto s = sj::kayit_gez(*d, "güncelleme bilgisi", ADLAR, 3,
                           [&](std::size_t k, const sj::Deger& v) -> ortak::Sonuc<void> {
                             if (k >= 3 && v.tur == sj::Tur::Bos) return ortak::basarili();
                             auto m = sj::metin_oku(v, ADLAR[k]);
                             if (!m) return m.hatasi();
                             switch (k) {
                               case 0: {
                                 auto s = surum::coz(*m);
                                 if (!s) return sj::uye_hatasi(ADLAR[k], s.hata());
                                 // The version is kept in the form surum::metin gives for the
                                 // parsed value, not as the server wrote it.
                                 y.surum = surum::metin(*s);
                                 break;
                               }
                               case 1:
                                 if (!https_mi(*m)) {
                                   return sj::uye_hatasi(ADLAR[k], "HTTPS adresi bekleniyordu");
                                 }
                                 y.adres = std::move(*m);
                                 break;
                               case 2:
                                 if (m->empty()) return sj::uye_hatasi(ADLAR[k], "boş");
                                 y.imza = std::move(*m);
                                 break;
                               case 3:
                                 y.notlar = std::move(*m);
                                 break;
                               default:
                                 // Index 4 is pub_date.
                                 y.tarih = std::move(*m);
                             }
                             return ortak::basarili();
                           });
    if (!s) return s.hatasi();
    return y;
  }

  Yapilandirma y_;
  imza::AcikAnahtar anahtar_;
  surum::Surum calisan_;
  std::atomic<bool> durdu_{false};
};

}  // namespace

std::string_view hedef() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "bilinmeyen";
#endif
}

std::string_view mimari() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "bilinmeyen";
#endif
}

// Walks up from the program's folder to the root, looking for a regular file named
// KURULUM_ISARETI. symlink_status means a link with that name does not count. Returns that folder
// and the program's path relative to it. Example: for /A/X.app/Contents/MacOS/x with the marker in
// /A/X.app, the result is {/A/X.app, Contents/MacOS/x}. With no marker, the result is the
// program's folder and its file name. A relative path or one without a file name gives two empty
// paths.
std::pair<fs::path, fs::path> kurulum_bul(const fs::path& program) {
  const fs::path p = program.lexically_normal();
  if (!p.is_absolute() || !p.has_filename()) return {};
  std::error_code hk;
  for (fs::path k = p.parent_path();; k = k.parent_path()) {
    if (fs::is_regular_file(fs::symlink_status(k / paket::KURULUM_ISARETI, hk))) {
      return {k, p.lexically_relative(k)};
    }
    if (k == k.root_path() || !k.has_relative_path()) break;
  }
  return {p.parent_path(), p.filename()};
}

std::string bitis_noktasi(const Yapilandirma& y) {
  std::string yol(YOL_SABLONU);
  yerine_koy(yol, "{{target}}", y.hedef);
  yerine_koy(yol, "{{arch}}", y.mimari);
  yerine_koy(yol, "{{current_version}}", y.surum);
  std::string taban = y.adres;
  while (!taban.empty() && taban.back() == '/') taban.pop_back();
  return taban + yol;
}

ortak::Sonuc<std::shared_ptr<guncelleme::Guncelleyici>> yeni(Yapilandirma y) {
  static std::once_flag hazir;
  // curl_global_init runs once per process, before the first handle is made.
  std::call_once(hazir, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto eksik = [](std::string_view ne) {
    return ortak::hata("güncelleme yapılandırması geçersiz: " + std::string(ne));
  };
  if (!https_mi(y.adres)) return eksik("sunucu adresi HTTPS değil");
  auto anahtar = imza::acik_anahtar_oku(y.acik_anahtar);
  if (!anahtar) return eksik("açık anahtar okunamadı");
  auto calisan = surum::coz(y.surum);
  if (!calisan) return eksik(calisan.hata());
  // The install folder must be absolute and the program path relative; kurulum_bul gives such a
  // pair, and yeniden_baslat joins them.
  if (y.kurulum_klasoru.empty() || !y.kurulum_klasoru.is_absolute() || y.program.empty() ||
      y.program.is_absolute()) {
    return eksik("kurulum klasörü");
  }
  if (!y.yeniden_baslat) return eksik("yeniden başlatma");
  return std::shared_ptr<guncelleme::Guncelleyici>(
      std::make_shared<CurlGuncelleyici>(std::move(y), *anahtar, std::move(*calisan)));
}

// execv replaces the process, so the function returns only when the exec fails, with errno's text.
// Where close_range exists, every descriptor from 3 up is marked close-on-exec first.
ortak::Sonuc<void> programi_calistir(const fs::path& program) {
  const std::string yol = program.string();
  char* const argv[] = {const_cast<char*>(yol.c_str()), nullptr};
  // The new version starts with the standard streams only: whatever a
  // library opened without close-on-exec closes with the exec.
#ifdef CLOSE_RANGE_CLOEXEC
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
  ::execv(yol.c_str(), argv);
  return ortak::hata("yeni sürüm başlatılamadı: " + std::string(std::strerror(errno)));
}

}  // namespace guncelleyici
