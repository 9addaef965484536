// What runs on past the call that started it: a thread of its own (a
// bounded wait's job, a handle taken apart off its own threads, a child's
// reaper) or an object whose threads end with it, whatever thread lets it
// go last (the application handle). None is detached or forgotten: each is
// counted here until it has ended, and the process waits for them before
// its exit handlers take down the libraries they use (a thread that
// outlived OpenSSL's clean-up would leave its per-thread state behind).
//
// Threading: every function may be called from any thread. A kept thread
// counts as ended once its work has returned and everything it held is gone
// (its thread-local objects included); joining it then is immediate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ortak {

namespace bagimsiz_ic {

// Joins a kept thread, whatever its type (std::thread, std::jthread).
class Katilan {
 public:
  virtual ~Katilan() = default;
  virtual void katil() = 0;
};

template <class T>
class KatilanIs final : public Katilan {
 public:
  explicit KatilanIs(T t) : t_(std::move(t)) {}
  void katil() override {
    if (t_.joinable()) t_.join();
  }

 private:
  T t_;
};

// The process's kept threads and awaited objects. Never destroyed: a thread
// may end while the process's exit handlers run.
struct Kayit {
  std::mutex kilit;
  std::condition_variable degisti;
  std::uint64_t sonraki = 1;
  std::map<std::uint64_t, std::unique_ptr<Katilan>> suren;                // not ended yet
  std::vector<std::pair<std::uint64_t, std::unique_ptr<Katilan>>> biten;  // ended, not joined
  // Ended threads that some caller is joining now, outside the lock: what
  // the system holds for them (their per-thread keys) may still be going.
  std::size_t katiliyor = 0;
  std::size_t nesne = 0;  // awaited objects alive
};

inline Kayit& kayit() {
  static auto* k = new Kayit;
  return *k;
}

// Lives in each kept thread; its end, the last of the thread's own, moves
// the thread's entries to the ended ones.
struct Bekci {
  std::vector<std::uint64_t> nolar;
  ~Bekci() {
    if (nolar.empty()) return;
    auto& k = kayit();
    std::lock_guard g(k.kilit);
    for (const auto no : nolar) {
      const auto i = k.suren.find(no);
      if (i == k.suren.end()) continue;
      k.biten.emplace_back(no, std::move(i->second));
      k.suren.erase(i);
    }
    k.degisti.notify_all();
  }
};

inline Bekci& bekci() {
  thread_local Bekci b;
  return b;
}

// Joins threads taken off the list under the lock and counted in
// `katiliyor` there; the count goes down once they are joined.
inline void katil_ve_say(std::vector<std::unique_ptr<Katilan>> katilanlar) {
  for (auto& t : katilanlar) t->katil();
  auto& k = kayit();
  std::lock_guard g(k.kilit);
  k.katiliyor -= katilanlar.size();
  k.degisti.notify_all();
}

// Joins the threads that have ended so far.
inline void bitenleri_katil() {
  std::vector<std::unique_ptr<Katilan>> katilanlar;
  {
    auto& k = kayit();
    std::lock_guard g(k.kilit);
    if (k.biten.empty()) return;
    katilanlar.reserve(k.biten.size());
    for (auto& b : k.biten) katilanlar.push_back(std::move(b.second));
    k.biten.clear();
    k.katiliyor += katilanlar.size();
  }
  katil_ve_say(std::move(katilanlar));
}

}  // namespace bagimsiz_ic

// A kept thread's number: its own for the life of the process, where a
// thread's id goes to the next thread as soon as the thread is joined.
using BagimsizNo = std::uint64_t;

// Runs `is` on a thread of its own, kept until it ends: the thread's number,
// or none when no thread could be started (`is` then never runs).
template <class Is>
std::optional<BagimsizNo> bagimsiz_baslat_no(Is is) {
  bagimsiz_ic::bitenleri_katil();
  auto& k = bagimsiz_ic::kayit();
  // Listed under the lock, so that the thread is there before its guard
  // can look for it.
  std::lock_guard g(k.kilit);
  const BagimsizNo no = k.sonraki;
  try {
    auto katilan = std::make_unique<bagimsiz_ic::KatilanIs<std::thread>>(
        std::thread([no, is = std::move(is)]() mutable {
          bagimsiz_ic::bekci().nolar.push_back(no);
          is();
        }));
    k.suren.emplace(no, std::move(katilan));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  ++k.sonraki;
  return no;
}

// The same, true when the thread started.
template <class Is>
bool bagimsiz_baslat(Is is) {
  return bagimsiz_baslat_no(std::move(is)).has_value();
}

// Waits until the kept thread `no` has ended, at most until `son`, and joins
// it (unless another caller is joining it already; the end wait covers
// that join). False when it had not ended by then: it stays kept.
inline bool bagimsiz_katil(BagimsizNo no, std::chrono::steady_clock::time_point son) {
  auto& k = bagimsiz_ic::kayit();
  std::vector<std::unique_ptr<bagimsiz_ic::Katilan>> katilan;
  {
    std::unique_lock g(k.kilit);
    if (!k.degisti.wait_until(g, son, [&] { return k.suren.count(no) == 0; })) return false;
    for (auto i = k.biten.begin(); i != k.biten.end(); ++i) {
      if (i->first == no) {
        katilan.push_back(std::move(i->second));
        k.biten.erase(i);
        ++k.katiliyor;
        break;
      }
    }
  }
  if (!katilan.empty()) bagimsiz_ic::katil_ve_say(std::move(katilan));
  return true;
}

// On the thread `t` runs: keeps `t`, whose owner is being taken apart on
// it (a thread cannot join itself). The thread goes on with what it was
// doing; it counts as ended when it ends.
template <class T>
void bagimsiz_birak(T t) {
  auto& k = bagimsiz_ic::kayit();
  BagimsizNo no = 0;
  {
    std::lock_guard g(k.kilit);
    no = k.sonraki++;
    k.suren.emplace(no, std::make_unique<bagimsiz_ic::KatilanIs<T>>(std::move(t)));
  }
  bagimsiz_ic::bekci().nolar.push_back(no);
}

// Held by an object whose threads end with it (it joins them, or hands over
// the one it is taken apart on), however its last owner lets it go: the
// process's end waits for the object as for a kept thread. As a member it
// goes after the object's destructor has done either.
class BeklenenNesne {
 public:
  BeklenenNesne() {
    auto& k = bagimsiz_ic::kayit();
    std::lock_guard g(k.kilit);
    ++k.nesne;
  }
  ~BeklenenNesne() {
    auto& k = bagimsiz_ic::kayit();
    std::lock_guard g(k.kilit);
    --k.nesne;
    k.degisti.notify_all();
  }
  BeklenenNesne(const BeklenenNesne&) = delete;
  BeklenenNesne& operator=(const BeklenenNesne&) = delete;
};

// Waits until every kept thread and awaited object has ended, at most until
// `son`, and joins the threads that have, those other callers are joining
// included. True when none is left. The process calls it before it ends;
// what still runs then is left to the process's end.
inline bool bagimsizlari_bekle(std::chrono::steady_clock::time_point son) {
  auto& k = bagimsiz_ic::kayit();
  bool hepsi = false;
  {
    std::unique_lock g(k.kilit);
    hepsi = k.degisti.wait_until(g, son, [&] { return k.suren.empty() && k.nesne == 0; });
  }
  bagimsiz_ic::bitenleri_katil();
  std::unique_lock g(k.kilit);
  return k.degisti.wait_until(g, son, [&] { return k.katiliyor == 0; }) && hepsi;
}

// The number of kept threads and awaited objects not ended yet, threads
// being joined included.
inline std::size_t bagimsiz_sayisi() {
  auto& k = bagimsiz_ic::kayit();
  std::lock_guard g(k.kilit);
  return k.suren.size() + k.katiliyor + k.nesne;
}

}  // namespace ortak
