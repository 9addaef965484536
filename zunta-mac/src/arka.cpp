// The encoder pipeline and the ordered frame source.
#include "zunta-mac/arka.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"
#include "zunta/mesaj.hpp"

extern char** environ;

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
  using Parktaki = std::optional<std::pair<sanal::SanalEkran, std::uint64_t>>;
  // The parked display, when it is still this session's, taken out to be
  // released outside the lock.
  const auto kendisi = [nesil](Park& p) {
    Parktaki birakilan;
    if (p.ekran && p.ekran->second == nesil) {
      birakilan = std::move(p.ekran);
      p.ekran.reset();
    }
    return birakilan;
  };
  Parktaki onceki;
  {
    std::lock_guard k(park->mutex);
    if (park->kapali) return;  // `ekran` goes now
    onceki = std::move(park->ekran);
    park->ekran.emplace(std::move(ekran), nesil);
  }
  park->degisti.notify_all();
  onceki.reset();  // the display parked before goes now, outside the lock
  const bool basladi = ortak::bagimsiz_baslat([park, nesil, sure, kendisi] {
    Parktaki birakilan;
    {
      std::unique_lock k(park->mutex);
      park->degisti.wait_for(
          k, sure, [&] { return park->kapali || !park->ekran || park->ekran->second != nesil; });
      birakilan = kendisi(*park);
    }  // released here, outside the lock
  });
  if (!basladi) {
    // Without the thread nobody would release it: release it now.
    Parktaki birakilan;
    std::lock_guard k(park->mutex);
    birakilan = kendisi(*park);
  }
}

// ---- The reorder buffer -----------------------------------------------------------------

Siralayici::Siralayici(kanal::Alici<Sirali> cikis, const BoruSureleri& sureler,
                       std::function<void(std::uint32_t)> kayip)
    : cikis_(std::move(cikis)),
      bosluk_(sureler.bosluk),
      dilim_(sureler.dilim),
      kayip_(std::move(kayip)) {}

bool Siralayici::kabul_(std::uint64_t s, std::uint32_t akis) const {
  if (s >= sonraki_sira_) return true;
  const auto& son = son_teslim_[akis];
  return !son || s >= *son;
}

std::optional<KodluKare> Siralayici::sonraki(std::chrono::milliseconds bekle) {
  const auto son = Saat::now() + bekle;
  while (true) {
    const auto simdi = Saat::now();
    if (!bekleyenler_.empty()) {
      auto it = bekleyenler_.begin();
      const std::uint64_t s = it->first;
      // The next number, or a late frame behind it that its stream still
      // takes: out at once. Two frames under one number go in arrival order.
      if (s <= sonraki_sira_) {
        KodluKare kare = std::move(it->second.first);
        bekleyenler_.erase(it);
        if (s == sonraki_sira_) ++sonraki_sira_;
        son_teslim_[kare.akis_no] = s;
        return kare;
      }
      if (simdi - it->second.second > bosluk_) {
        // The frames before the oldest one waiting are given up as lost.
        sonraki_sira_ = s;
        continue;
      }
    }
    if (simdi >= son) return std::nullopt;
    const auto kalan =
        std::min<Saat::duration>(son - simdi, std::chrono::duration_cast<Saat::duration>(dilim_));
    auto a = cikis_.al_bloklu(kalan);
    if (a) {
      auto& [s, kare] = *a;
      const std::uint32_t akis = kare.akis_no;
      if (kabul_(s, akis)) {
        bekleyenler_.emplace(s, std::pair(std::move(kare), Saat::now()));
      } else if (kayip_) {
        // Its stream has gone on without it: that decoder now misses a
        // reference until the next key frame.
        kayip_(akis);
      }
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
  // Set by the session's first fetch. Until then the distributor holds back
  // the newest captured frame instead of encoding every one: a frame captured
  // while the session gets ready goes out then, and no older one in front of
  // it. On a still screen that frame may be the only one ever captured.
  std::atomic<bool> alindi{false};
  std::mutex hata_mutex;
  std::optional<std::string> hata_yeri;
};

namespace {

using Giris = std::pair<std::uint64_t, yakalama::Kare>;

// While an answer is overdue, an encoder thread looks for it this often.
constexpr auto GEC_CEVAP_DILIMI = std::chrono::milliseconds(5);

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
  // Answers taken so far: every submitted frame is answered exactly once on
  // the output channel, by its encoded frame or by a drop notice, so once as
  // many were taken as were submitted nothing more is due. A frame the
  // encoder drops is counted (and wakes this thread) like one it encoded.
  std::uint64_t alinan = 0;
  std::uint64_t son_s = 0;  // the number of the frame submitted last
  // Sends what the encoder made as frame `s` of this stream.
  const auto ilet = [&](kodlama::Yanit y, std::uint64_t s) {
    ++alinan;
    if (!y) return;  // dropped by the encoder: nothing to send
    KodluKare kk = std::move(*y);
    kk.akis_no = static_cast<zunta::mesaj::Bayt>(i);
    (void)cikis.dene_gonder(Sirali(s, std::move(kk)));
  };
  while (true) {
    // An answer later than the output wait is still taken while the next
    // frame is awaited: on a still screen no next frame may ever come.
    auto a =
        alinan < kodlayici.gonderilen() ? giris.al_bloklu(GEC_CEVAP_DILIMI) : giris.al_bloklu();
    if (!a) {
      if (a.kapali()) return;  // the distributor has ended
      for (auto c = kodlayici.cikti().dene_al(); c; c = kodlayici.cikti().dene_al()) {
        ilet(std::move(*c), son_s);
      }
      continue;
    }
    auto [s, kare] = std::move(*a);
    son_s = s;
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
      const bool hepsi = alinan >= kodlayici.gonderilen();
      auto c = hepsi ? kodlayici.cikti().dene_al() : kodlayici.cikti().al_bloklu(cikti_bekleme);
      if (!c) break;
      ilet(std::move(*c), s);
    }
  }
}

// The distributor thread.
static void dagitici(yakalama::Yakalayici yakalayici, std::shared_ptr<void> tutucu,
                     std::atomic<bool>& dur, std::atomic<bool>& duraklat, std::atomic<bool>& alindi,
                     std::vector<kanal::Gonderen<Giris>> girisler,
                     std::chrono::milliseconds bekleme, std::function<void()> kanca) {
  (void)tutucu;
  const std::size_t n = girisler.size();
  std::uint64_t sira = 0, deneme = 0;
  auto& kareler = yakalayici.kareler();
  // The newest frame captured before the session's first fetch.
  std::optional<yakalama::Kare> tutulan;
  // While one is held, the first fetch is looked for this often.
  constexpr auto TUTMA_DILIMI = std::chrono::milliseconds(1);
  while (!dur.load(std::memory_order_acquire)) {
    const bool basladi = alindi.load(std::memory_order_acquire);
    std::optional<yakalama::Kare> kare;
    if (basladi && tutulan) {
      kare = std::move(tutulan);
      tutulan.reset();
    } else {
      const auto sure = tutulan ? std::min(bekleme, TUTMA_DILIMI) : bekleme;
      auto a = kareler.al_bloklu(sure);
      if (!a) {
        if (a.kapali()) std::this_thread::sleep_for(sure);
        continue;
      }
      kare = std::move(*a);
      // A frame held is older than this one: released, so that it never
      // goes out after it once the first fetch has come.
      tutulan.reset();
    }
    // Only the newest frame goes on; the older ones are released.
    for (auto b = kareler.dene_al(); b; b = kareler.dene_al()) kare = std::move(*b);
    if (kanca) kanca();
    if (!alindi.load(std::memory_order_acquire)) {
      tutulan = std::move(kare);  // an older one held is released
      continue;
    }
    if (duraklat.load(std::memory_order_acquire)) continue;
    const std::size_t i = deneme++ % n;
    Giris g(sira, std::move(*kare));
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
                                std::ref(o.duraklat), std::ref(o.alindi), std::move(girisler),
                                sureler.yakalama_bekleme, sureler.dagitici_kancasi);
  } catch (const std::system_error& e) {
    return vazgec(hata(std::string("dağıtıcı iş parçacığı başlatılamadı: ") + e.what()));
  }
  return kaynak;
}

MacKaynagi::MacKaynagi(std::shared_ptr<Ortak> ortak, kanal::Alici<Sirali> cikis, std::uint32_t n,
                       const BoruSureleri& sureler)
    : ortak_(std::move(ortak)),
      siralayici_(std::move(cikis), sureler,
                  [o = ortak_.get()](std::uint32_t akis) {
                    if (akis < o->anahtarlar.size())
                      o->anahtarlar[akis].store(true, std::memory_order_release);
                  }),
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
  ortak_->alindi.store(true, std::memory_order_release);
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

// ---- The back end ---------------------------------------------------------------------

Sonuc<std::optional<KodluKare>> BosKaynak::sonraki(std::chrono::milliseconds bekle, bool) {
  // sleep_for goes on after an interruption until the whole time has passed.
  if (bekle > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(bekle);
  return std::optional<KodluKare>();
}

double itme_esigi(zunta::eslesme::Itme itme) {
  switch (itme) {
    case zunta::eslesme::Itme::Hafif:
      return 200;
    case zunta::eslesme::Itme::Orta:
      return 400;
    case zunta::eslesme::Itme::Guclu:
      return 800;
  }
  return 400;
}

namespace {

std::string boyut(std::uint64_t g, std::uint64_t y) {
  return std::to_string(g) + "×" + std::to_string(y);
}

// Whether a picture of `g` × `y` is beyond the bound in either orientation:
// its longer side against the larger limit, its shorter against the smaller.
bool cok_buyuk(std::uint64_t g, std::uint64_t y) {
  return std::max(g, y) > EN_BUYUK_GENISLIK || std::min(g, y) > EN_BUYUK_YUKSEKLIK;
}

// The size a client asks for, bounded (in both video modes).
Sonuc<void> boyut_denetle(const zunta::mesaj::EkranAyari& ayar) {
  if (cok_buyuk(ayar.genislik, ayar.yukseklik)) {
    return hata("istenen görüntü boyutu çok büyük: " + boyut(ayar.genislik, ayar.yukseklik) +
                " (en çok " + boyut(EN_BUYUK_GENISLIK, EN_BUYUK_YUKSEKLIK) + ")");
  }
  return ortak::basarili();
}

// Extend mode's display size by the HiDPI rule: twice the picture when the
// display should be high-density and the client is not already. Worked out
// in 64 bits, so that no size can wrap into a small one.
struct PikselBoyutu {
  std::uint32_t genislik = 0, yukseklik = 0;
  bool hidpi = false;
};
Sonuc<PikselBoyutu> piksel_boyutu(const zunta::mesaj::EkranAyari& ayar, bool ust_ornekle) {
  std::uint64_t pg = ayar.genislik, py = ayar.yukseklik;
  bool hidpi = ayar.retina;
  if (ust_ornekle && !ayar.retina) {
    pg *= 2;
    py *= 2;
    hidpi = true;
  }
  if (cok_buyuk(pg, py)) {
    return hata("sanal ekran boyutu çok büyük: " + boyut(pg, py) + " piksel (en çok " +
                boyut(EN_BUYUK_GENISLIK, EN_BUYUK_YUKSEKLIK) + ")");
  }
  return PikselBoyutu{static_cast<std::uint32_t>(pg), static_cast<std::uint32_t>(py), hidpi};
}

katman::Nokta merkez(const katman::Dikdortgen& d) {
  return {d.x + d.genislik / 2, d.y + d.yukseklik / 2};
}

void imleci_tasi(katman::OlayGonderici& olay, const katman::Dikdortgen& alan) {
  katman::FareOlayi f;
  f.tur = katman::olay_turu::HAREKET;
  f.konum = merkez(alan);
  olay.gonder(f);
}

}  // namespace

MacArkasi::MacArkasi(katman::Katman katman, bool hidpi, const BoruSureleri& sureler,
                     const yakalama::Sureler& yakalama_sureleri)
    : katman_(std::move(katman)),
      hidpi_(hidpi),
      sureler_(sureler),
      yakalama_sureleri_(yakalama_sureleri) {}

MacArkasi::~MacArkasi() {
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> parktaki;
  {
    std::lock_guard k(park_->mutex);
    park_->kapali = true;
    parktaki = std::move(park_->ekran);
    park_->ekran.reset();
  }
  park_->degisti.notify_all();
}  // the parked display goes here, outside the lock

Sonuc<sanal::SanalEkran> MacArkasi::genislet_ekrani(const zunta::mesaj::EkranAyari& ayar,
                                                    const zunta::eslesme::CihazAyari& cihaz,
                                                    std::uint32_t pg, std::uint32_t py,
                                                    bool hidpi) {
  // The parked display is taken out whatever happens next: it is used, or
  // released once its successor is in place (or on failure).
  std::optional<std::pair<sanal::SanalEkran, std::uint64_t>> parktaki;
  {
    std::lock_guard k(park_->mutex);
    parktaki = std::move(park_->ekran);
    park_->ekran.reset();
  }
  park_->degisti.notify_all();

  std::optional<sanal::SanalEkran> ekran;
  if (parktaki && parktaki->first.piksel_genislik() == pg &&
      parktaki->first.piksel_yukseklik() == py && parktaki->first.hz() == ayar.hz) {
    // Taken over as it is, with its own HiDPI flag.
    ekran.emplace(std::move(parktaki->first));
    parktaki.reset();
  } else {
    auto yeni = sanal::SanalEkran::yeni(katman_, EKRAN_ADI, pg, py, ayar.hz, hidpi);
    if (!yeni) return yeni.hatasi();  // the parked one goes with `parktaki`
    ekran.emplace(std::move(*yeni));
  }

  const std::uint32_t h = ekran->hidpi() ? 1 : 0;
  auto duzen = sanal::yardimciyla_ayarla(katman_, ekran->kimlik(), ekran->piksel_genislik() >> h,
                                         ekran->piksel_yukseklik() >> h, h == 1,
                                         sanal::Yer{cihaz.yerlesim, cihaz.kayma});
  if (duzen) {
    ekran->duzen_ata(*duzen);
  } else {
    ortak::gunluk("sanal ekran yerleştirilemedi: " + duzen.hata());
  }
  // A parked display not taken over goes only now, after the new one is in
  // place, so that the windows on it have somewhere to move.
  parktaki.reset();
  return std::move(*ekran);
}

Sonuc<zunta::oturum::ArkaOturumu> MacArkasi::baslat(const zunta::mesaj::EkranAyari& ayar,
                                                    const zunta::eslesme::CihazAyari& cihaz,
                                                    std::uint32_t kbit) {
  using zunta::mesaj::Kip;
  girdi::MacGirdi::Ayar g;
  g.esik = itme_esigi(cihaz.itme);
  g.ctrl_komut = cihaz.ctrl_komut;

  const std::uint32_t ana = katman_.ekran->ana_ekran();
  if (ayar.kip == Kip::Dokunmatik) {
    g.hedef_alan = katman_.ekran->sinirlar(ana);
    g.kenar_cikis = false;
    g.girdi = true;
    imleci_tasi(*katman_.olay, g.hedef_alan);
    zunta::oturum::ArkaOturumu o;
    o.kaynak = std::make_unique<BosKaynak>();
    o.girdi = std::make_unique<girdi::MacGirdi>(katman_, g);
    return o;
  }

  // A size refused here touches nothing: no display, no capture, no parking.
  if (auto b = boyut_denetle(ayar); !b) return b.hatasi();
  std::optional<PikselBoyutu> piksel;
  if (ayar.kip != Kip::Ayna) {
    auto p = piksel_boyutu(ayar, cihaz.ust_ornekle || hidpi_);
    if (!p) return p.hatasi();
    piksel = *p;
  }

  std::uint32_t yakalanan = ana;
  std::optional<sanal::SanalEkran> ekran;
  if (ayar.kip == Kip::Ayna) {
    auto d = katman_.ekran->sinirlar(ana);
    if (ayar.genislik != 0 && ayar.yukseklik != 0 && d.yukseklik > 0) {
      // The client's picture (the display with its letterbox bars) maps onto
      // a rectangle of its aspect ratio centred on the display.
      const double a = static_cast<double>(ayar.genislik) / ayar.yukseklik;
      if (a > d.genislik / d.yukseklik) {
        const double g2 = a * d.yukseklik;
        d.x -= (g2 - d.genislik) / 2;
        d.genislik = g2;
      } else {
        const double y2 = d.genislik / a;
        d.y -= (y2 - d.yukseklik) / 2;
        d.yukseklik = y2;
      }
    }
    g.hedef_alan = d;
  } else {
    auto e = genislet_ekrani(ayar, cihaz, piksel->genislik, piksel->yukseklik, piksel->hidpi);
    if (!e) return e.hatasi();
    ekran.emplace(std::move(*e));
    yakalanan = ekran->kimlik();
    g.hedef_alan = ekran->sinirlar();
  }

  // On a failure from here on this session's display is released, not parked.
  auto y = yakalama::Yakalayici::yeni(katman_, yakalanan, ayar.genislik, ayar.yukseklik, ayar.hz,
                                      yakalama_sureleri_);
  if (!y) return y.hatasi();
  auto kaynak = MacKaynagi::kur(katman_, std::move(*y), ayar.codec, ayar.genislik, ayar.yukseklik,
                                ayar.hz, ayar.akis_sayisi, kbit, sureler_);
  if (!kaynak) return kaynak.hatasi();

  ++nesil_;
  if (ekran) (*kaynak)->oturum_ekrani_ata(std::move(*ekran), park_, nesil_);
  if (cihaz.girdi) imleci_tasi(*katman_.olay, g.hedef_alan);

  g.kenar_cikis = cihaz.kenar_cikis;
  g.girdi = cihaz.girdi;
  zunta::oturum::ArkaOturumu o;
  o.kaynak = std::move(*kaynak);
  o.girdi = std::make_unique<girdi::MacGirdi>(katman_, g);
  return o;
}

// ---- Encoder count -----------------------------------------------------------------------

std::uint8_t motor_sayisi(std::string_view marka) {
  if (marka.find("Ultra") != std::string_view::npos) return 4;
  if (marka.find("Max") != std::string_view::npos) return 2;
  return 1;
}

namespace {

// Longest wait for the command and most output kept of it.
constexpr auto KOMUT_SURESI = std::chrono::seconds(2);
constexpr std::size_t EN_COK_MARKA = 4096;

}  // namespace

std::string islemci_markasi() {
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  posix_spawn_file_actions_addopen(&eylemler, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&eylemler, boru[1], 1);
  posix_spawn_file_actions_addopen(&eylemler, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&eylemler, 3);  // standard streams only
  char a0[] = "sysctl", a1[] = "-n", a2[] = "machdep.cpu.brand_string";
  char* argv[] = {a0, a1, a2, nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "sysctl", &eylemler, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&eylemler);
  ::close(boru[1]);
  if (rc != 0) {
    ::close(boru[0]);
    return {};
  }

  std::string metin;
  bool sure_doldu = false;
  const auto son = Saat::now() + KOMUT_SURESI;
  std::array<char, 1024> tampon;
  while (true) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
    if (kalan.count() <= 0) {
      sure_doldu = true;
      break;
    }
    pollfd p{boru[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(kalan.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sure_doldu = true;  // no answer in time, or no way to wait: end it
      break;
    }
    const auto okunan = ::read(boru[0], tampon.data(), tampon.size());
    if (okunan < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (okunan <= 0) break;
    const std::size_t yer = EN_COK_MARKA - std::min(EN_COK_MARKA, metin.size());
    metin.append(tampon.data(), std::min(yer, static_cast<std::size_t>(okunan)));
  }
  ::close(boru[0]);
  if (sure_doldu) ::kill(pid, SIGKILL);
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  if (sure_doldu || !zunta::mesaj::utf8_mi(metin)) return {};
  return metin;
}

std::uint8_t motor_sayisi() {
  return motor_sayisi(islemci_markasi());
}

}  // namespace zunta_mac::arka
