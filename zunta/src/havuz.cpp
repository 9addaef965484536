#include "zunta/havuz.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ortak/gunluk.hpp"
#include "ortak/sureli_bekleme.hpp"

namespace zunta {

namespace {

// How long the process's end waits for the pool's jobs under way.
constexpr std::chrono::seconds KAPANIS_SURESI{3};

// Owns the pool for the life of the process. At its end the pool stops
// taking jobs and its threads are waited for at most `KAPANIS_SURESI`: a job
// that is still blocked then (a wait nobody ended) does not hold the
// process's exit; the pool and its threads are left to the exit.
struct HavuzSahibi {
  asio::thread_pool* havuz =
      new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));

  ~HavuzSahibi() {
    havuz->stop();
    if (ortak::sureyle_bekle([h = havuz] { h->join(); }, KAPANIS_SURESI)) {
      delete havuz;
    } else {
      ortak::gunluk("arka plan işleri çıkışta bitmedi; beklenmeden çıkılıyor");
    }
  }
};

}  // namespace

asio::thread_pool& bloklu_havuz() {
  static HavuzSahibi sahip;
  return *sahip.havuz;
}

std::string havuz_hatasi(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return std::string("arka plan işi tamamlanamadı: ") + x.what();
  } catch (...) {
    return "arka plan işi tamamlanamadı";
  }
}

}  // namespace zunta
