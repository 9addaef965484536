// Scripted stand-ins for the capture and the encoder of the platform layer.
// They record what the back end asks for and answer as the test says; the
// test plays the platform's threads itself (sample output, encoder callback).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zunta-mac/goruntu.hpp"

namespace sahte {

using namespace zunta_mac;

// ---- Capture ---------------------------------------------------------------------

// What one listing answers.
namespace liste {
struct Ekranlar {
  std::vector<katman::PaylasilanEkran> ekranlar;
};
struct Hata {
  std::string metin;
};
struct Hicbiri {};  // neither content nor an error
struct Sessiz {};   // the completion is kept and never called
struct Birakir {};  // the completion is dropped without a call
struct Gecikmeli {  // answered later from another thread
  std::vector<katman::PaylasilanEkran> ekranlar;
  std::chrono::milliseconds gecikme;
};
}  // namespace liste
using ListeCevabi = std::variant<liste::Ekranlar, liste::Hata, liste::Hicbiri, liste::Sessiz,
                                 liste::Birakir, liste::Gecikmeli>;

// How a stream's start answers.
enum class Baslama { Basarili, Hatali, Sessiz };

struct AkisKaydi {
  katman::PaylasilanEkran ekran;
  katman::AkisAyari ayar;
  std::shared_ptr<katman::YakalamaCiktisi> cikti;
  katman::OrnekTuru tur = katman::OrnekTuru::Ses;
  bool basladi = false;
  bool durdu = false;
  bool yok_edildi = false;
};

class SahteYakalama final : public katman::EkranYakalama {
 public:
  ~SahteYakalama() override {
    for (auto& t : gecikmeli_) t.join();
  }

  bool izin_var() override { return izin; }
  void izin_iste() override { ++izin_istegi; }
  void icerik_iste(std::function<void(katman::PaylasilanIcerik)> bitti) override {
    ListeCevabi c = varsayilan_cevap;
    {
      std::lock_guard k(mutex);
      ++liste_sayisi;
      if (!cevaplar.empty()) {
        c = cevaplar.front();
        cevaplar.pop_front();
      }
    }
    if (auto* e = std::get_if<liste::Ekranlar>(&c)) {
      bitti({e->ekranlar, std::nullopt});
    } else if (auto* h = std::get_if<liste::Hata>(&c)) {
      bitti({std::nullopt, h->metin});
    } else if (std::holds_alternative<liste::Hicbiri>(c)) {
      bitti({});
    } else if (std::holds_alternative<liste::Sessiz>(c)) {
      std::lock_guard k(mutex);
      saklanan.push_back(std::move(bitti));
    } else if (auto* g = std::get_if<liste::Gecikmeli>(&c)) {
      gecikmeli_.emplace_back([bitti = std::move(bitti), e = g->ekranlar, s = g->gecikme] {
        std::this_thread::sleep_for(s);
        bitti({e, std::nullopt});
      });
    }
    // Birakir: `bitti` is dropped here.
  }
  bool en_boy_ayari_var() override { return en_boy_ayari; }
  std::unique_ptr<katman::YakalamaAkisi> akis_yarat(const katman::PaylasilanEkran& ekran,
                                                    const katman::AkisAyari& ayar) override;

  // Script.
  bool izin = true;
  bool en_boy_ayari = true;
  std::deque<ListeCevabi> cevaplar;
  ListeCevabi varsayilan_cevap = liste::Ekranlar{{{1, 1920, 1080}}};
  std::optional<std::string> cikti_hatasi;
  Baslama baslama = Baslama::Basarili;

  // Record.
  std::mutex mutex;
  int izin_istegi = 0;
  int liste_sayisi = 0;
  std::vector<std::function<void(katman::PaylasilanIcerik)>> saklanan;
  std::vector<std::function<void(std::optional<std::string>)>> saklanan_baslama;
  std::shared_ptr<AkisKaydi> akis;  // the last stream made

 private:
  std::vector<std::thread> gecikmeli_;
};

class SahteAkis final : public katman::YakalamaAkisi {
 public:
  SahteAkis(SahteYakalama& y, std::shared_ptr<AkisKaydi> kayit) : y_(y), kayit_(std::move(kayit)) {}
  ~SahteAkis() override { kayit_->yok_edildi = true; }
  std::optional<std::string> cikti_ekle(std::shared_ptr<katman::YakalamaCiktisi> cikti,
                                        katman::OrnekTuru tur) override {
    if (y_.cikti_hatasi) return y_.cikti_hatasi;
    kayit_->cikti = std::move(cikti);
    kayit_->tur = tur;
    return std::nullopt;
  }
  void baslat(std::function<void(std::optional<std::string>)> bitti) override {
    kayit_->basladi = true;
    switch (y_.baslama) {
      case Baslama::Basarili:
        bitti(std::nullopt);
        break;
      case Baslama::Hatali:
        bitti(std::string("akış reddedildi"));
        break;
      case Baslama::Sessiz: {
        std::lock_guard k(y_.mutex);
        y_.saklanan_baslama.push_back(std::move(bitti));
        break;
      }
    }
  }
  void durdur() override { kayit_->durdu = true; }

 private:
  SahteYakalama& y_;
  std::shared_ptr<AkisKaydi> kayit_;
};

inline std::unique_ptr<katman::YakalamaAkisi> SahteYakalama::akis_yarat(
    const katman::PaylasilanEkran& ekran, const katman::AkisAyari& ayar) {
  akis = std::make_shared<AkisKaydi>();
  akis->ekran = ekran;
  akis->ayar = ayar;
  return std::make_unique<SahteAkis>(*this, akis);
}

// ---- Encoder ---------------------------------------------------------------------

struct OzellikCagrisi {
  katman::Ozellik ozellik;
  katman::OzellikDegeri deger;
  bool operator==(const OzellikCagrisi&) const = default;
};

struct KodlamaCagrisi {
  std::int64_t sunum_us = 0;
  bool anahtar = false;
  std::uint64_t kaynak = 0;
};

// One session's record. The fields are written under `m` by the threads
// that use the session; read them with the copies below while it runs.
struct OturumKaydi {
  katman::OturumTanimi tanim;
  katman::KodlamaCiktisi* cikti = nullptr;
  std::vector<OzellikCagrisi> ozellikler;
  int hazirlama = 0;
  std::vector<KodlamaCagrisi> kodlamalar;
  bool gecersiz = false;  // destroyed

  mutable std::mutex m;
  std::vector<OzellikCagrisi> ozellikler_kopya() const {
    std::lock_guard k(m);
    return ozellikler;
  }
  std::vector<KodlamaCagrisi> kodlamalar_kopya() const {
    std::lock_guard k(m);
    return kodlamalar;
  }
};

class SahteKodlama;

class SahteOturum final : public katman::SikistirmaOturumu {
 public:
  SahteOturum(std::shared_ptr<OturumKaydi> k, SahteKodlama& motor)
      : k_(std::move(k)), motor_(motor) {}
  ~SahteOturum() override;
  std::int32_t ozellik_ayarla(katman::Ozellik o, katman::OzellikDegeri d) override {
    std::lock_guard k(k_->m);
    k_->ozellikler.push_back({o, d});
    return 0;
  }
  std::int32_t hazirla() override {
    std::lock_guard k(k_->m);
    ++k_->hazirlama;
    return 0;
  }
  std::int32_t kodla(const std::shared_ptr<katman::PikselTamponu>&, std::int64_t sunum_us,
                     bool anahtar, std::uint64_t kaynak) override;

 private:
  std::shared_ptr<OturumKaydi> k_;
  SahteKodlama& motor_;
};

class SahteKodlama final : public katman::KodlamaMotoru {
 public:
  std::int32_t oturum_yarat(const katman::OturumTanimi& tanim,
                            const std::optional<katman::KodlayiciSecimi>& secim,
                            katman::KodlamaCiktisi* cikti,
                            std::unique_ptr<katman::SikistirmaOturumu>& oturum) override {
    std::lock_guard k(mutex);
    secimler.push_back(secim);
    if (!yaratma_durumlari.empty()) {
      const auto d = yaratma_durumlari.front();
      yaratma_durumlari.pop_front();
      if (d != 0) return d;
    }
    auto kayit = std::make_shared<OturumKaydi>();
    kayit->tanim = tanim;
    kayit->cikti = cikti;
    oturumlar.push_back(kayit);
    oturum = std::make_unique<SahteOturum>(kayit, *this);
    return 0;
  }

  // The status of the next submission (0 = success).
  std::int32_t kodlama_durumu() {
    std::lock_guard k(mutex);
    if (kodlama_durumlari.empty()) return 0;
    const auto d = kodlama_durumlari.front();
    kodlama_durumlari.pop_front();
    return d;
  }

  std::mutex mutex;
  // Script: statuses of the next creations and submissions (0 = success).
  std::deque<std::int32_t> yaratma_durumlari;
  std::deque<std::int32_t> kodlama_durumlari;
  // Run by a session's destructor (a callback still in flight, say).
  std::function<void(OturumKaydi&)> son;
  // When set, every submitted frame is answered at once, on the submitting
  // thread, with a one-unit frame: 0x65 for a key frame, 0x41 otherwise.
  bool otomatik = false;

  // Record.
  std::vector<std::optional<katman::KodlayiciSecimi>> secimler;
  std::vector<std::shared_ptr<OturumKaydi>> oturumlar;
};

inline SahteOturum::~SahteOturum() {
  // Invalidation: whatever the session still does happens before it ends.
  if (motor_.son) motor_.son(*k_);
  std::lock_guard k(k_->m);
  k_->gecersiz = true;
}

inline std::int32_t SahteOturum::kodla(const std::shared_ptr<katman::PikselTamponu>&,
                                       std::int64_t sunum_us, bool anahtar, std::uint64_t kaynak) {
  if (const auto d = motor_.kodlama_durumu(); d != 0) return d;
  katman::KodlamaCiktisi* cikti;
  {
    std::lock_guard k(k_->m);
    k_->kodlamalar.push_back({sunum_us, anahtar, kaynak});
    cikti = k_->cikti;
  }
  if (motor_.otomatik) {
    const std::uint8_t veri[5] = {0, 0, 0, 1, static_cast<std::uint8_t>(anahtar ? 0x65 : 0x41)};
    const katman::OrnekEki ek{!anahtar};
    katman::KodluOrnek ornek;
    ornek.veri = std::span<const std::uint8_t>(veri);
    ornek.ekler = std::span<const katman::OrnekEki>(&ek, 1);
    cikti->kodlandi(kaynak, 0, &ornek);
  }
  return 0;
}

}  // namespace sahte
