// The encoder pipeline and the ordered frame source.
#include "zunta-mac/arka.hpp"

#include <algorithm>
#include <system_error>

namespace zunta_mac::arka {

using ortak::hata;
using ortak::Sonuc;
namespace kanal = zunta::kanal;
using Saat = std::chrono::steady_clock;

AkisPayi akis_payi(std::uint32_t akis_sayisi, std::uint32_t hz, std::uint32_t kbit) {
  AkisPayi p;
  p.n = std::clamp<std::uint32_t>(akis_sayisi, 1, EN_COK_AKIS);
  p.hz = std::max<std::uint32_t>(1, hz / p.n);
  p.kbit = kbit / p.n;
  return p;
}

// ---- Parking ------------------------------------------------------------------------

void park_et(const std::shared_ptr<Park>& park, sanal::SanalEkran ekran, std::uint64_t nesil,
             std::chrono::milliseconds sure) {
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> onceki;
  {
    std::lock_guard k(park->mutex);
    onceki = std::move(park->ekran);
    park->ekran.emplace(std::move(ekran), nesil);
  }
  onceki.reset();  // the display parked before goes now, outside the lock
  try {
    std::thread([park, nesil, sure] {
      std::this_thread::sleep_for(sure);
      std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> birakilan;
      {
        std::lock_guard k(park->mutex);
        if (park->ekran && park->ekran->second == nesil) {
          birakilan = std::move(park->ekran);
          park->ekran.reset();
        }
      }  // released here, outside the lock
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread nobody would release it: release it now.
    std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> birakilan;
    std::lock_guard k(park->mutex);
    if (park->ekran && park->ekran->second == nesil) {
      birakilan = std::move(park->ekran);
      park->ekran.reset();
    }
  }
}

// ---- The reorder buffer -----------------------------------------------------------------

Siralayici::Siralayici(kanal::Alici<Sirali> cikis, const BoruSureleri& sureler)
    : cikis_(std::move(cikis)), bosluk_(sureler.bosluk), dilim_(sureler.dilim) {}

std::optional<KodluKare> Siralayici::sonraki(std::chrono::milliseconds bekle) {
  const auto son = Saat::now() + bekle;
  while (true) {
    if (auto it = bekleyenler_.find(sonraki_sira_); it != bekleyenler_.end()) {
      KodluKare kare = std::move(it->second.first);
      bekleyenler_.erase(it);
      ++sonraki_sira_;
      return kare;
    }
    const auto simdi = Saat::now();
    if (!bekleyenler_.empty() && simdi - bekleyenler_.begin()->second.second > bosluk_) {
      // The frames before the oldest one waiting are given up as lost.
      sonraki_sira_ = bekleyenler_.begin()->first;
      continue;
    }
    if (simdi >= son) return std::nullopt;
    const auto kalan =
        std::min<Saat::duration>(son - simdi, std::chrono::duration_cast<Saat::duration>(dilim_));
    auto a = cikis_.al_bloklu(kalan);
    if (a) {
      auto& [s, kare] = *a;
      if (s >= sonraki_sira_)
        bekleyenler_.insert_or_assign(s, std::pair(std::move(kare), Saat::now()));
    } else if (a.kapali()) {
      // Every encoder thread has ended: nothing more will come.
      std::this_thread::sleep_for(kalan);
    }
  }
}

// ---- The pipeline -------------------------------------------------------------------------

struct MacKaynagi::Ortak {
  explicit Ortak(std::uint32_t n, std::uint32_t kbit) : anahtarlar(n), akis_kbit(kbit) {}
  std::vector<std::atomic<bool>> anahtarlar;  // one key-frame request per stream
  std::atomic<std::uint32_t> akis_kbit;       // bit rate of each stream
  std::atomic<bool> dur{false};
  std::atomic<bool> duraklat{false};
  std::mutex hata_mutex;
  std::optional<std::string> hata_yeri;
};

namespace {

using Giris = std::pair<std::uint64_t, yakalama::Kare>;

}  // namespace

// The thread of encoder stream `i`. `tutucu` keeps the shared state that the
// references point into alive.
static void kodlayici_dongusu_(kanal::Alici<Giris> giris, kodlama::Kodlayici kodlayici,
                               std::shared_ptr<void> tutucu, std::atomic<bool>& anahtar,
                               std::atomic<std::uint32_t>& akis_kbit, std::mutex& hata_mutex,
                               std::optional<std::string>& hata_yeri, kanal::Gonderen<Sirali> cikis,
                               std::uint32_t i, std::chrono::milliseconds cikti_bekleme) {
  (void)tutucu;
  std::uint32_t uygulanan = akis_kbit.load(std::memory_order_acquire);
  while (true) {
    auto a = giris.al_bloklu();
    if (!a) return;  // the distributor has ended
    auto [s, kare] = std::move(*a);
    if (anahtar.exchange(false, std::memory_order_acq_rel)) kodlayici.anahtar_iste();
    const std::uint32_t kbit = akis_kbit.load(std::memory_order_acquire);
    if (kbit != uygulanan) {
      (void)kodlayici.bit_hizi_ayarla(kbit);
      uygulanan = kbit;
    }
    if (auto r = kodlayici.kodla(kare); !r) {
      std::lock_guard k(hata_mutex);
      hata_yeri = r.hata();
      return;
    }
    // Collect what the encoder has made: wait for output still due, take
    // what is there otherwise. Everything collected now carries `s`.
    while (true) {
      const bool hepsi = kodlayici.tamamlanan() == kodlayici.gonderilen();
      auto c = hepsi ? kodlayici.cikti().dene_al() : kodlayici.cikti().al_bloklu(cikti_bekleme);
      if (!c) break;
      KodluKare kk = std::move(*c);
      kk.akis_no = static_cast<zunta::mesaj::Bayt>(i);
      (void)cikis.dene_gonder(Sirali(s, std::move(kk)));
    }
  }
}

// The distributor thread.
static void dagitici(yakalama::Yakalayici yakalayici, std::shared_ptr<void> tutucu,
                     std::atomic<bool>& dur, std::atomic<bool>& duraklat,
                     std::vector<kanal::Gonderen<Giris>> girisler,
                     std::chrono::milliseconds bekleme) {
  (void)tutucu;
  const std::size_t n = girisler.size();
  std::uint64_t sira = 0, deneme = 0;
  auto& kareler = yakalayici.kareler();
  while (!dur.load(std::memory_order_acquire)) {
    auto a = kareler.al_bloklu(bekleme);
    if (!a) {
      if (a.kapali()) std::this_thread::sleep_for(bekleme);
      continue;
    }
    yakalama::Kare kare = std::move(*a);
    // Only the newest frame goes on; the older ones are released.
    for (auto b = kareler.dene_al(); b; b = kareler.dene_al()) kare = std::move(*b);
    if (duraklat.load(std::memory_order_acquire)) continue;
    const std::size_t i = deneme++ % n;
    Giris g(sira, std::move(kare));
    if (girisler[i].dene_gonder(std::move(g)) == kanal::Gonderim::Gitti) ++sira;
    // Otherwise that stream is busy (or ended): the frame is released here.
  }
  // Ending drops the capture (stopping it) and the encoders' inputs.
}

Sonuc<std::unique_ptr<MacKaynagi>> MacKaynagi::kur(const katman::Katman& katman,
                                                   yakalama::Yakalayici yakalayici, Codec codec,
                                                   std::uint32_t genislik, std::uint32_t yukseklik,
                                                   std::uint32_t hz, std::uint32_t akis_sayisi,
                                                   std::uint32_t kbit,
                                                   const BoruSureleri& sureler) {
  const AkisPayi pay = akis_payi(akis_sayisi, hz, kbit);
  auto ortak = std::make_shared<Ortak>(pay.n, pay.kbit);
  auto [cikis_gonderen, cikis_alici] = kanal::sinirsiz<Sirali>();

  std::unique_ptr<MacKaynagi> kaynak(new MacKaynagi(ortak, std::move(cikis_alici), pay.n, sureler));
  std::vector<kanal::Gonderen<Giris>> girisler;
  // On a failure below: the inputs close, the threads already started end
  // by themselves and are joined, and the capture is dropped (stopped).
  const auto vazgec = [&](ortak::Hata h) -> Sonuc<std::unique_ptr<MacKaynagi>> {
    girisler.clear();
    for (auto& t : kaynak->isler_) t.join();
    kaynak->isler_.clear();
    return h;
  };
  for (std::uint32_t i = 0; i < pay.n; ++i) {
    auto kodlayici = kodlama::Kodlayici::secenekli(katman, codec, genislik, yukseklik, pay.hz,
                                                   pay.kbit, true, true, true);
    if (!kodlayici) return vazgec(kodlayici.hatasi());
    auto [gonderen, alici] = kanal::sinirli<Giris>(1);
    try {
      auto& o = *ortak;
      kaynak->isler_.emplace_back(kodlayici_dongusu_, std::move(alici), std::move(*kodlayici),
                                  ortak, std::ref(o.anahtarlar[i]), std::ref(o.akis_kbit),
                                  std::ref(o.hata_mutex), std::ref(o.hata_yeri), cikis_gonderen, i,
                                  sureler.cikti_bekleme);
    } catch (const std::system_error& e) {
      return vazgec(hata(std::string("kodlayıcı iş parçacığı başlatılamadı: ") + e.what()));
    }
    girisler.push_back(std::move(gonderen));
  }
  { auto birak = std::move(cikis_gonderen); }
  try {
    auto& o = *ortak;
    kaynak->isler_.emplace_back(dagitici, std::move(yakalayici), ortak, std::ref(o.dur),
                                std::ref(o.duraklat), std::move(girisler),
                                sureler.yakalama_bekleme);
  } catch (const std::system_error& e) {
    return vazgec(hata(std::string("dağıtıcı iş parçacığı başlatılamadı: ") + e.what()));
  }
  return kaynak;
}

MacKaynagi::MacKaynagi(std::shared_ptr<Ortak> ortak, kanal::Alici<Sirali> cikis, std::uint32_t n,
                       const BoruSureleri& sureler)
    : ortak_(std::move(ortak)),
      siralayici_(std::move(cikis), sureler),
      n_(n),
      park_suresi_(sureler.park_suresi) {}

MacKaynagi::~MacKaynagi() {
  ortak_->dur.store(true, std::memory_order_release);
  for (auto it = isler_.rbegin(); it != isler_.rend(); ++it) {
    if (it->joinable()) it->join();
  }
  if (oturum_ekrani_ && park_) park_et(park_, std::move(*oturum_ekrani_), nesil_, park_suresi_);
}

Sonuc<std::optional<KodluKare>> MacKaynagi::sonraki(std::chrono::milliseconds bekle, bool geride) {
  {
    std::lock_guard k(ortak_->hata_mutex);
    if (ortak_->hata_yeri) {
      std::string h = std::move(*ortak_->hata_yeri);
      ortak_->hata_yeri.reset();
      return hata(std::move(h));
    }
  }
  ortak_->duraklat.store(geride, std::memory_order_release);
  return siralayici_.sonraki(bekle);
}

void MacKaynagi::anahtar_iste() {
  for (auto& a : ortak_->anahtarlar) a.store(true, std::memory_order_release);
}

void MacKaynagi::hiz_ayarla(std::uint32_t kbit) {
  ortak_->akis_kbit.store(kbit / n_, std::memory_order_release);
}

void MacKaynagi::oturum_ekrani_ata(sanal::SanalEkran ekran, std::shared_ptr<Park> park,
                                   std::uint64_t nesil) {
  oturum_ekrani_ = std::move(ekran);
  park_ = std::move(park);
  nesil_ = nesil;
}

}  // namespace zunta_mac::arka
