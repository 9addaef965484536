#include "zunta/havuz.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "ortak/gunluk.hpp"
#include "ortak/sureli_bekleme.hpp"

namespace zunta {

namespace {

using Saat = std::chrono::steady_clock;

// How long the process's end waits for the pool's jobs under way, unless a
// quit ended the pool before.
constexpr std::chrono::seconds KAPANIS_SURESI{3};
// The least the end of the pool waits, so that idle threads are seen to end.
constexpr std::chrono::milliseconds EN_AZ_BEKLEME{100};

// Owns the pool for the life of the process. Its end stops taking jobs and
// waits for its threads once, with a bound: a job that is still blocked then
// (a wait nobody ended, a write to a hung disk) does not hold the process's
// exit; the pool and its threads are left to the exit.
struct HavuzSahibi {
  asio::thread_pool* havuz =
      new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  std::mutex kilit;
  std::optional<bool> bitti;  // the answer of the one end

  bool bitir(Saat::time_point son) {
    std::lock_guard k(kilit);
    if (!bitti) {
      havuz->stop();
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
      bitti = ortak::sureyle_bekle([h = havuz] { h->join(); }, std::max(kalan, EN_AZ_BEKLEME));
      if (!*bitti) ortak::gunluk("arka plan işleri çıkışta bitmedi; beklenmeden çıkılıyor");
    }
    return *bitti;
  }

  ~HavuzSahibi() {
    if (bitir(Saat::now() + KAPANIS_SURESI)) delete havuz;
  }
};

HavuzSahibi& sahip() {
  static HavuzSahibi s;
  return s;
}

// The gate as a service of its run time: the run time's destruction shuts
// the services down first, which closes the gate before any handler of the
// run time is destroyed.
class KapiHizmeti final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit KapiHizmeti(asio::execution_context& c)
      : asio::execution_context::service(c), kapi(std::make_shared<havuz_ic::Kapi>()) {}

  const std::shared_ptr<havuz_ic::Kapi> kapi;

 private:
  void shutdown() override { kapi->kapat(); }
};

asio::execution_context::id KapiHizmeti::id;

// What jobs could not hand back, kept to the exit. Never destroyed, so that
// it still holds them while the process's exit handlers run.
struct Birakilanlar {
  std::mutex kilit;
  std::vector<std::shared_ptr<void>> liste;
};

Birakilanlar& birakilanlar() {
  static auto* b = new Birakilanlar;
  return *b;
}

}  // namespace

asio::thread_pool& bloklu_havuz() {
  return *sahip().havuz;
}

bool bloklu_havuzu_bitir(Saat::time_point son) {
  return sahip().bitir(son);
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

namespace havuz_ic {

void Kapi::gorev_basladi() {
  std::lock_guard k(kilit_);
  ++gorev_;
}

void Kapi::gorev_bitti() {
  {
    std::lock_guard k(kilit_);
    if (--gorev_ > 0) return;
  }
  bos_.notify_all();
}

bool Kapi::gorevler_bitsin(Saat::time_point son) {
  std::unique_lock k(kilit_);
  return bos_.wait_until(k, son, [this] { return gorev_ == 0; });
}

void Kapi::kapat() {
  std::lock_guard k(kilit_);
  acik_ = false;
}

std::shared_ptr<Kapi> kapisi(asio::execution_context& calisma) {
  return asio::use_service<KapiHizmeti>(calisma).kapi;
}

void birak(std::shared_ptr<void> kalan) {
  auto& b = birakilanlar();
  std::lock_guard k(b.kilit);
  b.liste.push_back(std::move(kalan));
}

}  // namespace havuz_ic

HavuzGorevi::HavuzGorevi(const asio::any_io_executor& calisma)
    : kapi_(havuz_ic::kapisi(asio::query(calisma, asio::execution::context))) {
  kapi_->gorev_basladi();
}

HavuzGorevi::~HavuzGorevi() {
  if (kapi_) kapi_->gorev_bitti();
}

bool havuz_gorevlerini_bekle(asio::execution_context& calisma, Saat::time_point son) {
  return havuz_ic::kapisi(calisma)->gorevler_bitsin(son);
}

void donusleri_kapat(asio::execution_context& calisma) {
  havuz_ic::kapisi(calisma)->kapat();
}

}  // namespace zunta
