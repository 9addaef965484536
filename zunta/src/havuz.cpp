#include "zunta/havuz.hpp"

#include <algorithm>
#include <thread>

namespace zunta {

asio::thread_pool& bloklu_havuz() {
  static asio::thread_pool havuz(std::max(4u, std::thread::hardware_concurrency()));
  return havuz;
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
