// A scripted back end for engine tests: frames are queued by the test, input
// is recorded, and the start, the frame source or the input target can be
// made to fail or throw; the frame source can be held inside a fetch.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "zunta/arka.hpp"

namespace zunta::test {

struct SahteArkaDurumu {
  std::mutex kilit;
  std::condition_variable kare_cv;
  // Script.
  std::deque<mesaj::KodluKare> kareler;
  std::optional<std::string> baslatma_hatasi;
  std::optional<std::string> kaynak_hatasi;
  std::optional<std::string> kaynak_istisnasi;  // the source throws it
  std::optional<std::string> girdi_istisnasi;   // the input target throws it
  bool tut = false;        // a fetch waits, without a time limit, until this is false
  bool girdi_tut = false;  // an input waits, without a time limit, until this is false
  std::optional<mesaj::GirdiYaniti> rapor;  // every input answers with it
  // Record.
  int baslatma = 0;
  std::optional<mesaj::EkranAyari> son_ayar;
  std::uint32_t son_kbit = 0;
  std::vector<mesaj::Girdi> girdiler;
  std::vector<std::uint32_t> hizlar;
  std::vector<bool> geride;      // the `geride` flag of every fetch, in order
  bool tutuluyor = false;        // a fetch is held by `tut`
  bool girdi_tutuluyor = false;  // an input is held by `girdi_tut`
  int anahtar_istegi = 0;
  int kaynak_bitti = 0;  // frame sources destroyed

  void kare_ekle(mesaj::KodluKare k) {
    {
      std::lock_guard g(kilit);
      kareler.push_back(std::move(k));
    }
    kare_cv.notify_all();
  }
  template <class F>
  auto ile(F f) {
    std::lock_guard g(kilit);
    return f(*this);
  }
};

class SahteKaynak : public oturum::KareKaynagi {
 public:
  explicit SahteKaynak(std::shared_ptr<SahteArkaDurumu> d) : d_(std::move(d)) {}
  ~SahteKaynak() override {
    d_->ile([](auto& d) { ++d.kaynak_bitti; });
  }
  ortak::Sonuc<std::optional<mesaj::KodluKare>> sonraki(std::chrono::milliseconds bekle,
                                                        bool geride) override {
    std::unique_lock g(d_->kilit);
    d_->geride.push_back(geride);
    if (d_->tut) {
      d_->tutuluyor = true;
      d_->kare_cv.notify_all();
      d_->kare_cv.wait(g, [&] { return !d_->tut; });
      d_->tutuluyor = false;
    }
    if (d_->kaynak_istisnasi) throw std::runtime_error(*d_->kaynak_istisnasi);
    if (d_->kaynak_hatasi) return ortak::hata(*d_->kaynak_hatasi);
    d_->kare_cv.wait_for(g, bekle, [&] {
      return !d_->kareler.empty() || d_->kaynak_hatasi || d_->kaynak_istisnasi;
    });
    if (d_->kaynak_istisnasi) throw std::runtime_error(*d_->kaynak_istisnasi);
    if (d_->kaynak_hatasi) return ortak::hata(*d_->kaynak_hatasi);
    if (d_->kareler.empty()) return std::optional<mesaj::KodluKare>();
    auto k = std::move(d_->kareler.front());
    d_->kareler.pop_front();
    return std::optional<mesaj::KodluKare>(std::move(k));
  }
  void anahtar_iste() override {
    d_->ile([](auto& d) { ++d.anahtar_istegi; });
  }
  void hiz_ayarla(std::uint32_t kbit) override {
    d_->ile([&](auto& d) { d.hizlar.push_back(kbit); });
  }

 private:
  std::shared_ptr<SahteArkaDurumu> d_;
};

class SahteGirdi : public oturum::GirdiHedefi {
 public:
  explicit SahteGirdi(std::shared_ptr<SahteArkaDurumu> d) : d_(std::move(d)) {}
  std::optional<mesaj::GirdiYaniti> uygula(const mesaj::Girdi& g) override {
    std::unique_lock k(d_->kilit);
    if (d_->girdi_tut) {
      d_->girdi_tutuluyor = true;
      d_->kare_cv.notify_all();
      d_->kare_cv.wait(k, [&] { return !d_->girdi_tut; });
      d_->girdi_tutuluyor = false;
    }
    if (d_->girdi_istisnasi) throw std::runtime_error(*d_->girdi_istisnasi);
    d_->girdiler.push_back(g);
    return d_->rapor;
  }

 private:
  std::shared_ptr<SahteArkaDurumu> d_;
};

class SahteArka : public oturum::HostArkasi {
 public:
  explicit SahteArka(std::shared_ptr<SahteArkaDurumu> d) : d_(std::move(d)) {}
  ortak::Sonuc<oturum::ArkaOturumu> baslat(const mesaj::EkranAyari& ayar,
                                           const eslesme::CihazAyari&,
                                           std::uint32_t kbit) override {
    std::lock_guard g(d_->kilit);
    ++d_->baslatma;
    if (d_->baslatma_hatasi) return ortak::hata(*d_->baslatma_hatasi);
    d_->son_ayar = ayar;
    d_->son_kbit = kbit;
    return oturum::ArkaOturumu{std::make_unique<SahteKaynak>(d_), std::make_unique<SahteGirdi>(d_)};
  }

 private:
  std::shared_ptr<SahteArkaDurumu> d_;
};

}  // namespace zunta::test
