// The update state's JSON form, the check and the installation.
#include "marlu_host/guncelleme.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "ortak/gunluk.hpp"

namespace guncelleme {

namespace {

// Wraps an optional for JSON: an empty one becomes null instead of leaving the key out, so the
// state's JSON always carries the key.
template <class T>
nlohmann::ordered_json ya_da_bos(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Only one installation runs in the process at a time: two at once would
// rename over each other and could leave a broken program behind.
std::mutex kurulum_kilidi;

}  // namespace

// ordered_json keeps insertion order, so the five keys always come out in this order; each absent
// value is written as null.
nlohmann::ordered_json json(const GuncellemeDurumu& d) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["surum"] = ya_da_bos(d.surum);
  j["notlar"] = ya_da_bos(d.notlar);
  j["iniyor"] = ya_da_bos(d.iniyor);
  j["hata"] = ya_da_bos(d.hata);
  j["denetlendi"] = ya_da_bos(d.denetlendi);
  return j;
}

// Times before the epoch give 0. Whole seconds and the remainder are converted apart, e.g.
// 1'234'567'890 ns gives 1 * 1000 + 234'567'890 / 1'000'000 = 1234 ms.
std::uint64_t epoch_ms(std::chrono::system_clock::time_point an) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(an.time_since_epoch()).count();
  if (ns < 0) return 0;
  const auto u = static_cast<std::uint64_t>(ns);
  return u / 1'000'000'000 * 1000 + u % 1'000'000'000 / 1'000'000;
}

// Adds the chunk to the received count, which stops at the uint64 maximum rather than wrapping.
// Progress is in tenths of a percent (0..1000), computed in 128 bits so that received * 1000
// cannot overflow. A zero total counts as 1, and without a total the value stays 0. A value is
// reported only when its whole percent changes: with a total of 2000, 30 bytes give 15 (percent 1)
// and are reported if the last value's percent was 0; 38 bytes give 19, still percent 1, so
// nothing is reported.
std::optional<std::uint16_t> Ilerleme::parca(std::size_t uzunluk,
                                             std::optional<std::uint64_t> toplam) {
  const std::uint64_t eklenen = uzunluk;
  alinan_ = eklenen > std::numeric_limits<std::uint64_t>::max() - alinan_
                ? std::numeric_limits<std::uint64_t>::max()
                : alinan_ + eklenen;
  std::uint16_t ilerleme = 0;
  if (toplam) {
    const unsigned __int128 oran =
        static_cast<unsigned __int128>(alinan_) * 1000 / std::max<std::uint64_t>(*toplam, 1);
    ilerleme = static_cast<std::uint16_t>(std::min<unsigned __int128>(oran, 1000));
  }
  if (ilerleme / 10 == son_ / 10) return std::nullopt;
  son_ = ilerleme;
  return ilerleme;
}

// Returns the newer version found, an empty optional when there is none, or the error. The network
// result is recorded under durum's lock together with the check time. An error keeps the last
// version and notes, a "none" answer clears them, and a found release also becomes the pending
// one. The pending lock is taken while the state lock is held.
ortak::Sonuc<std::optional<std::string>> Guncelleme::denetle(const GuncelleyiciEdin& edin,
                                                             const Saat& saat) {
  // The network is asked with no lock held.
  ortak::Sonuc<std::optional<Yayin>> sonuc = ortak::hata("");
  auto guncelleyici = edin();
  if (!guncelleyici) {
    sonuc = guncelleyici.hatasi();
  } else if (!kaydet(*guncelleyici)) {
    sonuc = ortak::hata(std::string(DURDURULDU));
  } else {
    sonuc = (*guncelleyici)->denetle();
  }

  std::lock_guard d(durum.kilit);
  durum.deger.denetlendi = epoch_ms(saat());
  if (!sonuc) {
    durum.deger.hata = sonuc.hata();
    return sonuc.hatasi();
  }
  if (!*sonuc) {
    durum.deger.surum.reset();
    durum.deger.notlar.reset();
    durum.deger.hata.reset();
    return std::optional<std::string>();
  }
  Yayin& yayin = **sonuc;
  durum.deger.surum = yayin.surum;
  durum.deger.notlar = yayin.notlar;
  durum.deger.hata.reset();
  // Copied before the release is moved into bekleyen below.
  std::optional<std::string> bulunan = yayin.surum;
  {
    std::lock_guard b(bekleyen.kilit);
    bekleyen.deger = std::move(yayin);
  }
  return bulunan;
}

ortak::Sonuc<void> Guncelleme::kur(const GuncelleyiciEdin& edin,
                                   const std::function<void()>& durum_degisti) {
  // try_to_lock makes a second call return KURULUM_SURUYOR at once instead of waiting behind the
  // running one.
  std::unique_lock tek(kurulum_kilidi, std::try_to_lock);
  if (!tek.owns_lock()) return ortak::hata(std::string(KURULUM_SURUYOR));

  // The pending release is copied, not taken, so a failed installation can be tried again.
  std::optional<Yayin> yayin = bekleyen.ile([](const std::optional<Yayin>& b) { return b; });
  if (!yayin) return ortak::hata(std::string(YENI_SURUM_YOK));

  // Progress 0 marks the download as started before any byte arrives.
  durum.ile([](GuncellemeDurumu& d) { d.iniyor = 0; });
  durum_degisti();

  // Each failure after this point goes through here: it is logged, iniyor is cleared, the message
  // goes to hata, the listener is told, and the error is returned.
  auto basarisiz = [&](ortak::Hata h) -> ortak::Sonuc<void> {
    // The page shows the button again; the reason also goes to the log.
    ortak::gunluk("güncelleme kurulamadı: " + h.mesaj);
    durum.ile([&](GuncellemeDurumu& d) {
      d.iniyor.reset();
      d.hata = h.mesaj;
    });
    durum_degisti();
    return h;
  };

  auto guncelleyici = edin();
  if (!guncelleyici) return basarisiz(guncelleyici.hatasi());
  if (!kaydet(*guncelleyici)) return basarisiz(ortak::hata(std::string(DURDURULDU)));

  Ilerleme ilerleme;
  auto paket =
      (*guncelleyici)->indir(*yayin, [&](std::size_t parca, std::optional<std::uint64_t> toplam) {
        // Only changes of the whole percent reach the state and the listener.
        const auto yeni = ilerleme.parca(parca, toplam);
        if (!yeni) return;
        durum.ile([&](GuncellemeDurumu& d) { d.iniyor = *yeni; });
        durum_degisti();
      });
  if (!paket) return basarisiz(paket.hatasi());
  // A quit during the download installs nothing.
  if (durduruldu_.load()) return basarisiz(ortak::hata(std::string(DURDURULDU)));

  auto kuruldu = (*guncelleyici)->kur(*yayin, *paket);
  if (!kuruldu) return basarisiz(kuruldu.hatasi());

  // "iniyor" keeps its last value: the application is ending.
  (*guncelleyici)->yeniden_baslat();
  return ortak::basarili();
}

// Keeps a weak reference so that durdur can reach an updater in use without keeping it alive.
// Expired entries are dropped on each call, so the list does not grow with every check.
bool Guncelleme::kaydet(const std::shared_ptr<Guncelleyici>& g) {
  {
    std::lock_guard k(kullanilan_.kilit);
    auto& v = kullanilan_.deger;
    std::erase_if(v, [](const std::weak_ptr<Guncelleyici>& w) { return w.expired(); });
    v.push_back(g);
  }
  // Read after the registration: a stop either finds it in the list or is
  // seen here.
  if (!durduruldu_.load()) return true;
  g->durdur();
  return false;
}

// The flag is set before the list is copied, the counterpart of the order in kaydet. Each durdur
// call is made outside the list lock.
void Guncelleme::durdur() {
  durduruldu_.store(true);
  std::vector<std::weak_ptr<Guncelleyici>> v;
  {
    std::lock_guard k(kullanilan_.kilit);
    v = kullanilan_.deger;
  }
  for (auto& w : v) {
    if (auto g = w.lock()) g->durdur();
  }
}

}  // namespace guncelleme
