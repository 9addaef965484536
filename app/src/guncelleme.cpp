// The update state's JSON form.
#include "marlu_host/guncelleme.hpp"

namespace guncelleme {

namespace {

// An empty optional becomes JSON null rather than a missing member, so every key is always
// present.
template <class T>
nlohmann::ordered_json ya_da_bos(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json json(const GuncellemeDurumu& d) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["surum"] = ya_da_bos(d.surum);
  j["notlar"] = ya_da_bos(d.notlar);
  j["iniyor"] = ya_da_bos(d.iniyor);
  j["hata"] = ya_da_bos(d.hata);
  j["denetlendi"] = ya_da_bos(d.denetlendi);
  return j;
}

}  // namespace guncelleme
