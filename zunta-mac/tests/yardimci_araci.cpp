// Plays the application's helper mode for the tests: the process entry that
// arranges a display and prints one answer line.
//
//   mac_yardimci_araci [--durum <state file>] --ekran-yardimci <arguments...>
//
// With --durum the simulated displays are those kept in that state file;
// without it, this user's default state.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sanal.hpp"

int main(int argc, char** argv) {
  using namespace zunta_mac;
  std::vector<std::string> a(argv + 1, argv + argc);
  std::string durum;
  if (a.size() >= 2 && a[0] == "--durum") {
    durum = a[1];
    a.erase(a.begin(), a.begin() + 2);
  }
  if (a.empty() || a[0] != "--ekran-yardimci") {
    std::fprintf(stderr, "beklenen: [--durum <dosya>] --ekran-yardimci ...\n");
    return 2;
  }
  a.erase(a.begin());

  auto sonuc = durum.empty() ? sanal::yardimci_calistir(a) : [&] {
    auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>(durum, benzetim::AnaEkran{});
    const katman::Katman k{ekranlar, ekranlar, std::make_shared<benzetim::Kaydedici>(),
                           std::make_shared<katman::GercekSaat>()};
    return sanal::yardimci_calistir(k, a);
  }();
  if (!sonuc) {
    std::fprintf(stderr, "%s\n", sonuc.hata().c_str());
    return 1;
  }
  std::printf("%s\n", sonuc->c_str());
  return 0;
}
