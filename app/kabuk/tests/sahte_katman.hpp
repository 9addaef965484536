// A fake window layer for the shell's tests: windows that record what was
// done to them, and a main-thread queue that the test runs itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "marlu_kabuk/pencere.hpp"

namespace test {

using namespace std::chrono_literals;

// Records each window action in islemler and each script in betikler. It reports a fixed scale of
// 2.0 and is never focused.
class SahtePencere final : public kabuk::Pencere {
 public:
  SahtePencere(kabuk::PencereAyari a, std::string adres)
      : ayar(std::move(a)), adres_(std::move(adres)) {}
  std::string etiket() const override { return ayar.etiket; }
  std::string adres() override { return adres_; }
  bool var_mi() override { return var; }
  bool gorunur() override { return gorunur_; }
  bool odakta() override { return false; }
  std::string baslik() override { return ayar.baslik; }
  double olcek() override { return 2.0; }
  // Twice the logical size, to match olcek(). For example, genislik 380 gives 760.
  std::pair<int, int> dis_boyut() override {
    return {int(ayar.genislik * 2), int(ayar.yukseklik * 2)};
  }
  // The comma operator records the call first, then updates the visibility that gorunur() reports.
  void goster() override { islemler.push_back("goster"), gorunur_ = true; }
  void gizle() override { islemler.push_back("gizle"), gorunur_ = false; }
  void odakla() override { islemler.push_back("odakla"); }
  void kucultmeyi_kaldir() override { islemler.push_back("kucultmeyi_kaldir"); }
  void kapat() override;
  void boyutla(double g, double y) override {
    islemler.push_back("boyutla " + std::to_string(int(g)) + "x" + std::to_string(int(y)));
  }
  // Moves are neither recorded nor applied.
  void tasi(int, int) override {}
  void surukle() override { islemler.push_back("surukle"); }
  void buyutmeyi_degistir() override { islemler.push_back("buyut"); }
  void betik_calistir(std::string b) override { betikler.push_back(std::move(b)); }

  kabuk::PencereAyari ayar;
  std::string adres_;
  bool var = true;
  bool gorunur_ = false;
  std::vector<std::string> islemler;
  std::vector<std::string> betikler;
  std::function<void(SahtePencere&)> kapaninca;
};

// Marks the window as gone, then runs kapaninca. For windows made by SahteKatman, that removes the
// window from the layer and tells the listener.
inline void SahtePencere::kapat() {
  var = false;
  if (kapaninca) kapaninca(*this);
}

// Jobs for the main thread wait in a queue that the test runs itself.
class SahteKatman final : public kabuk::PencereKatmani {
 public:
  // Jobs only wait here, and the test runs them itself through dondur or bir_tur. The notify wakes
  // a dondur that is sleeping. Queuing never fails.
  bool ana_is_parcacigina(std::function<void()> is) override {
    std::lock_guard k(kilit_);
    isler_.push_back(std::move(is));
    kosul_.notify_all();
    return true;
  }
  // The main thread is the one that built the layer (see ana_).
  bool ana_is_parcaciginda_mi() override { return std::this_thread::get_id() == ana_; }
  void dinleyici_koy(kabuk::KatmanDinleyicisi d) override { dinleyici = std::move(d); }
  ortak::Sonuc<std::shared_ptr<kabuk::Pencere>> pencere_kur(const kabuk::PencereAyari& a,
                                                            std::string_view adres) override {
    // A label is taken until its window is closed, because kapaninca's erase frees it.
    if (pencereler_.contains(a.etiket)) return ortak::Hata{"etiket kullanımda"};
    auto p = std::make_shared<SahtePencere>(a, std::string(adres));
    // Captures this, so the layer must outlive any kapat call on its windows.
    p->kapaninca = [this](SahtePencere& p) {
      // Copying the pointer before the erase keeps the window alive until the listener has
      // received it.
      auto kendi = pencereler_.at(p.etiket());
      pencereler_.erase(p.etiket());
      dinleyici.olay(kendi, {kabuk::PencereOlayi::Tur::YokEdildi, false});
    };
    pencereler_[a.etiket] = p;
    // Counts only successful creations; a refused label does not count.
    ++kurulan;
    return std::shared_ptr<kabuk::Pencere>(p);
  }
  std::shared_ptr<kabuk::Pencere> pencere(std::string_view e) override {
    const auto i = pencereler_.find(std::string(e));
    return i == pencereler_.end() ? nullptr : i->second;
  }
  std::vector<std::shared_ptr<kabuk::Pencere>> pencereler() override {
    std::vector<std::shared_ptr<kabuk::Pencere>> s;
    // The map keeps windows ordered by label, not by creation.
    for (auto& [e, p] : pencereler_) s.push_back(p);
    return s;
  }
  // The picker answers `secilecek` (none: cancelled) and records its title.
  void dosya_sec(const std::string& baslik, DosyaSecimi sonuc) override {
    secici_basliklari.push_back(baslik);
    // Answers at once, on the calling thread.
    sonuc(secilecek);
  }
  // Returns at once; the test drives the queue itself.
  int calistir() override { return 0; }
  void cik(int kod) override { cikis = kod; }

  // Runs the queued jobs until `kosul` holds (or 10 s pass).
  template <class F>
  bool dondur(F kosul) {
    const auto son = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::deque<std::function<void()>> isler;
      {
        std::unique_lock k(kilit_);
        // Waits up to 20 ms only when nothing is queued and the condition is false. Jobs run after
        // the lock is released, so a job may queue more work, which runs on the next pass.
        if (isler_.empty() && !kosul()) kosul_.wait_for(k, 20ms);
        isler.swap(isler_);
      }
      for (auto& is : isler) is();
      // The condition is checked after the batch has run. A timeout is judged only after that, so
      // a condition met at the last moment still counts.
      if (kosul()) return true;
      if (std::chrono::steady_clock::now() > son) return false;
    }
  }

  // Runs the jobs queued now, once.
  void bir_tur() {
    std::deque<std::function<void()>> isler;
    {
      std::lock_guard k(kilit_);
      // Takes only the jobs already queued. Jobs they queue wait for the next call.
      isler.swap(isler_);
    }
    for (auto& is : isler) is();
  }

  // map::at throws std::out_of_range when no window has this label.
  SahtePencere& sahte(const std::string& e) { return *pencereler_.at(e); }
  bool var(const std::string& e) const { return pencereler_.contains(e); }

  // The number of jobs waiting for the main thread.
  std::size_t bekleyen() {
    std::lock_guard k(kilit_);
    return isler_.size();
  }

  kabuk::KatmanDinleyicisi dinleyici;
  std::optional<std::vector<std::string>> secilecek;
  std::vector<std::string> secici_basliklari;
  int kurulan = 0;
  std::optional<int> cikis;

 private:
  std::thread::id ana_ = std::this_thread::get_id();
  std::mutex kilit_;
  std::condition_variable kosul_;
  std::deque<std::function<void()>> isler_;
  std::map<std::string, std::shared_ptr<SahtePencere>> pencereler_;
};

}  // namespace test
