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
  std::multimap<std::thread::id, std::unique_ptr<Katilan>> suren;  // not ended yet
  std::vector<std::pair<std::thread::id, std::unique_ptr<Katilan>>> biten;  // ended, not joined
  std::size_t nesne = 0;                                                    // awaited objects alive
};

inline Kayit& kayit() {
  static auto* k = new Kayit;
  return *k;
}

// Lives in each kept thread; its end, the last of the thread's own, moves the
// thread to the ended ones.
struct Bekci {
  bool tutuluyor = false;
  ~Bekci() {
    if (!tutuluyor) return;
    auto& k = kayit();
    std::lock_guard g(k.kilit);
    const auto [bas, son] = k.suren.equal_range(std::this_thread::get_id());
    for (auto i = bas; i != son; ++i) k.biten.emplace_back(i->first, std::move(i->second));
    k.suren.erase(bas, son);
    k.degisti.notify_all();
  }
};

inline Bekci& bekci() {
  thread_local Bekci b;
  return b;
}

// Joins the threads that have ended so far, outside the lock.
inline void bitenleri_katil() {
  std::vector<std::pair<std::thread::id, std::unique_ptr<Katilan>>> biten;
  {
    auto& k = kayit();
    std::lock_guard g(k.kilit);
    biten.swap(k.biten);
  }
  for (auto& b : biten) b.second->katil();
}

}  // namespace bagimsiz_ic

// Runs `is` on a thread of its own, kept until it ends: the thread's id, or
// none when no thread could be started (`is` then never runs).
template <class Is>
std::optional<std::thread::id> bagimsiz_baslat_no(Is is) {
  bagimsiz_ic::bitenleri_katil();
  auto& k = bagimsiz_ic::kayit();
  // Listed under the lock, so that the thread is there before its guard
  // can look for it.
  std::lock_guard g(k.kilit);
  try {
    std::thread t([is = std::move(is)]() mutable {
      bagimsiz_ic::bekci().tutuluyor = true;
      is();
    });
    const auto no = t.get_id();
    k.suren.emplace(no, std::make_unique<bagimsiz_ic::KatilanIs<std::thread>>(std::move(t)));
    return no;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The same, true when the thread started.
template <class Is>
bool bagimsiz_baslat(Is is) {
  return bagimsiz_baslat_no(std::move(is)).has_value();
}

// Waits until the kept thread `no` has ended, at most until `son`, and joins
// it (unless another caller is joining it already). False when it had not
// ended by then: it stays kept.
inline bool bagimsiz_katil(std::thread::id no, std::chrono::steady_clock::time_point son) {
  auto& k = bagimsiz_ic::kayit();
  std::unique_ptr<bagimsiz_ic::Katilan> katilan;
  {
    std::unique_lock g(k.kilit);
    if (!k.degisti.wait_until(g, son, [&] { return k.suren.count(no) == 0; })) return false;
    for (auto i = k.biten.begin(); i != k.biten.end(); ++i) {
      if (i->first == no) {
        katilan = std::move(i->second);
        k.biten.erase(i);
        break;
      }
    }
  }
  if (katilan) katilan->katil();
  return true;
}

// On the thread `t` runs: keeps `t`, whose owner is being taken apart on
// it (a thread cannot join itself). The thread goes on with what it was
// doing; it counts as ended when it ends.
template <class T>
void bagimsiz_birak(T t) {
  auto& k = bagimsiz_ic::kayit();
  {
    std::lock_guard g(k.kilit);
    k.suren.emplace(std::this_thread::get_id(),
                    std::make_unique<bagimsiz_ic::KatilanIs<T>>(std::move(t)));
  }
  bagimsiz_ic::bekci().tutuluyor = true;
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
// `son`, and joins the threads that have. True when none is left. The
// process calls it before it ends; what still runs then is left to the
// process's end.
inline bool bagimsizlari_bekle(std::chrono::steady_clock::time_point son) {
  auto& k = bagimsiz_ic::kayit();
  bool hepsi = false;
  {
    std::unique_lock g(k.kilit);
    hepsi = k.degisti.wait_until(g, son, [&] { return k.suren.empty() && k.nesne == 0; });
  }
  bagimsiz_ic::bitenleri_katil();
  return hepsi;
}

// The number of kept threads and awaited objects not ended yet.
inline std::size_t bagimsiz_sayisi() {
  auto& k = bagimsiz_ic::kayit();
  std::lock_guard g(k.kilit);
  return k.suren.size() + k.nesne;
}

}  // namespace ortak
