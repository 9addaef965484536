#include "zunta-usb/takma_takibi.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"

namespace zunta_usb {

namespace kanal = zunta::kanal;

namespace {

enum class Durum {
  listelendi,  // the listing reported it
  bekliyor,    // it arrived; a worker is to make it and report it
  bildirildi,  // its arrival was reported
};

struct Kayit {
  CihazNo no = 0;
  Durum durum = Durum::bekliyor;
  TakmaTakibi::Tutamak tutamak;
};

struct Is {
  TakmaTakibi::Tutamak tutamak;
  CihazNo no = 0;
};

}  // namespace

struct TakmaTakibi::Ic {
  Ic(Yapici y, TakipAyari a) : yap(std::move(y)), ayar(a) {}

  const Yapici yap;
  const TakipAyari ayar;

  std::mutex kilit;  // guards everything below
  std::condition_variable cv;
  std::map<const void*, Kayit> cihazlar;  // the devices known now, by key
  CihazNo sonraki = 1;
  std::deque<Is> kuyruk;  // arrivals waiting for a worker
  std::size_t isci = 0;   // workers started
  std::optional<kanal::Gonderen<TakmaOlayi>> gonderen;
  bool dur = false;

  // Under `kilit` (the order of reports is the order of decisions): sends
  // `o`; what nobody took goes to `birakilacak`, to be released outside the
  // lock (it may hold the last reference to the facility).
  void gonder(TakmaOlayi& o, std::vector<TakmaOlayi>& birakilacak) {
    if (gonderen && gonderen->dene_gonder(std::move(o)) == kanal::Gonderim::Gitti) return;
    birakilacak.push_back(std::move(o));
  }

  // Makes the device of `is`; a failure of the slow facts falls back to the
  // device without them, any other leaves it unreported.
  std::shared_ptr<UsbCihazi> yap_(const Is& is, bool tam) {
    try {
      return yap(is.tutamak, is.no, tam);
    } catch (...) {
    }
    if (!tam) return nullptr;
    try {
      return yap(is.tutamak, is.no, false);
    } catch (...) {
      return nullptr;
    }
  }

  // Reports the arrival of `is` with `cihaz`, unless the device left, went
  // unmade or the stream ended meanwhile.
  void gelisi_bildir(const Is& is, std::shared_ptr<UsbCihazi> cihaz) {
    std::vector<TakmaOlayi> birakilacak;
    Tutamak birakilan;
    {
      std::lock_guard k(kilit);
      auto it = cihazlar.find(is.tutamak.get());
      if (it == cihazlar.end() || it->second.no != is.no || it->second.durum != Durum::bekliyor) {
        return;
      }
      if (!cihaz) {
        birakilan = std::move(it->second.tutamak);
        cihazlar.erase(it);
        return;
      }
      it->second.durum = Durum::bildirildi;
      TakmaOlayi o;
      o.tur = TakmaOlayi::Tur::takildi;
      o.kimlik = is.no;
      o.cihaz = std::move(cihaz);
      gonder(o, birakilacak);
    }
  }

  static void calis(std::shared_ptr<Ic> ic) {
    ortak::is_parcacigini_adlandir("usb-takma");
    for (;;) {
      Is is;
      {
        std::unique_lock k(ic->kilit);
        ic->cv.wait(k, [&] { return ic->dur || !ic->kuyruk.empty(); });
        if (ic->dur) return;
        is = std::move(ic->kuyruk.front());
        ic->kuyruk.pop_front();
      }
      // The owner may go while this runs (it then waits for this thread, or
      // this thread released it): from here on only `ic` is touched.
      ic->gelisi_bildir(is, ic->yap_(is, true));
    }
  }
};

TakmaTakibi::TakmaTakibi(Yapici yap, TakipAyari ayar)
    : ic_(std::make_shared<Ic>(std::move(yap), ayar)) {}

TakmaTakibi::~TakmaTakibi() {
  durdur();
}

ortak::Sonuc<void> TakmaTakibi::baslat(kanal::Gonderen<TakmaOlayi> gonderen) {
  std::lock_guard i(iplik_kilidi_);
  {
    std::lock_guard k(ic_->kilit);
    if (ic_->dur) return ortak::hata("USB takma bildirimleri durduruldu");
    if (ic_->gonderen) return ortak::hata("USB takma bildirimleri zaten başladı");
    ic_->gonderen.emplace(std::move(gonderen));
  }
  for (std::size_t i = 0; i < ic_->ayar.isci; ++i) {
    try {
      iscilar_.emplace_back(&Ic::calis, ic_);
    } catch (const std::system_error& e) {
      // The workers already running are enough; with none, every arrival is
      // made at once.
      if (iscilar_.empty()) {
        ortak::gunluk(std::string("USB takma işçisi başlatılamadı: ") + e.what());
      }
      break;
    }
    std::lock_guard k(ic_->kilit);
    ++ic_->isci;
  }
  return ortak::basarili();
}

void TakmaTakibi::geldi(Tutamak t) {
  if (!t) return;
  Is is;
  {
    std::lock_guard k(ic_->kilit);
    if (ic_->dur || !ic_->gonderen) return;
    auto [it, yeni] = ic_->cihazlar.try_emplace(t.get());
    if (!yeni) return;  // listed, or reported already
    it->second = Kayit{ic_->sonraki++, Durum::bekliyor, t};
    is = Is{std::move(t), it->second.no};
    if (ic_->isci > 0 && ic_->kuyruk.size() < ic_->ayar.en_cok_bekleyen) {
      ic_->kuyruk.push_back(std::move(is));
      ic_->cv.notify_one();
      return;
    }
  }
  // Too many wait: this one goes out now, without its slow facts.
  ic_->gelisi_bildir(is, ic_->yap_(is, false));
}

void TakmaTakibi::gitti(const void* anahtar) {
  std::vector<TakmaOlayi> birakilacak;
  Tutamak birakilan;
  std::optional<Is> kuyruktan;
  std::lock_guard k(ic_->kilit);
  auto it = ic_->cihazlar.find(anahtar);
  if (it == ic_->cihazlar.end()) return;
  Kayit kayit = std::move(it->second);
  ic_->cihazlar.erase(it);
  birakilan = std::move(kayit.tutamak);
  if (kayit.durum == Durum::bekliyor) {
    // Never reported: neither is its departure. A queued arrival is dropped
    // (one being made is dropped when it is done).
    auto q = std::find_if(ic_->kuyruk.begin(), ic_->kuyruk.end(),
                          [&](const Is& is) { return is.no == kayit.no; });
    if (q != ic_->kuyruk.end()) {
      kuyruktan = std::move(*q);
      ic_->kuyruk.erase(q);
    }
    return;
  }
  TakmaOlayi o;
  o.tur = TakmaOlayi::Tur::cikarildi;
  o.kimlik = kayit.no;
  ic_->gonder(o, birakilacak);
}

void TakmaTakibi::ariza(std::string hata) {
  std::vector<TakmaOlayi> birakilacak;
  std::optional<kanal::Gonderen<TakmaOlayi>> son;
  std::lock_guard k(ic_->kilit);
  if (!ic_->gonderen) return;
  TakmaOlayi o;
  o.tur = TakmaOlayi::Tur::ariza;
  o.hata = std::move(hata);
  ic_->gonder(o, birakilacak);
  son = std::move(ic_->gonderen);
  ic_->gonderen.reset();
}

std::optional<CihazNo> TakmaTakibi::listede(const Tutamak& t) {
  if (!t) return std::nullopt;
  std::lock_guard k(ic_->kilit);
  auto [it, yeni] = ic_->cihazlar.try_emplace(t.get());
  if (yeni) {
    it->second = Kayit{ic_->sonraki++, Durum::listelendi, t};
    return it->second.no;
  }
  if (it->second.durum == Durum::listelendi) return it->second.no;
  return std::nullopt;
}

void TakmaTakibi::durdur() {
  {
    // Released outside the lock, before the wait: the stream ends now.
    std::deque<Is> atilan;
    std::map<const void*, Kayit> unutulan;
    std::optional<kanal::Gonderen<TakmaOlayi>> son;
    std::lock_guard k(ic_->kilit);
    ic_->dur = true;
    atilan.swap(ic_->kuyruk);
    unutulan.swap(ic_->cihazlar);
    son = std::move(ic_->gonderen);
    ic_->gonderen.reset();
  }
  ic_->cv.notify_all();
  std::lock_guard i(iplik_kilidi_);
  for (auto& t : iscilar_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      // Released on one of the workers: it ends as soon as it is back in
      // its loop, without touching this object again, and is joined at the
      // process's end.
      ortak::bagimsiz_birak(std::move(t));
    } else {
      t.join();
    }
  }
  iscilar_.clear();
}

}  // namespace zunta_usb
