// Which paths the file-send command sends.
#include "marlu_kabuk/dosya_suzgeci.hpp"

#include <sys/stat.h>

namespace kabuk::dosya_suzgeci {

// An empty path or one with a NUL byte is refused before stat, since c_str would end such a path
// at the NUL; stat follows symbolic links, so a link to a regular file passes.
bool duzenli_dosya_mi(const std::string& yol) {
  if (yol.empty() || yol.find('\0') != std::string::npos) return false;
  struct stat s {};
  if (::stat(yol.c_str(), &s) != 0) return false;
  return S_ISREG(s.st_mode);
}

std::vector<std::string> gonderilecekler(const std::vector<std::string>& yollar,
                                         const Denetleyici& duzenli_mi) {
  std::vector<std::string> kalan;
  for (const auto& y : yollar) {
    if (duzenli_mi(y)) kalan.push_back(y);
  }
  return kalan;
}

// When no path passes the check, the sender is never called and success is returned, so a list of
// only folders sends nothing and reports no error.
ortak::Sonuc<void> gonder(const std::vector<std::string>& yollar, const Gonderici& gonderici,
                          const Denetleyici& duzenli_mi) {
  const auto kalan = gonderilecekler(yollar, duzenli_mi);
  if (kalan.empty()) return {};
  return gonderici(kalan);
}

}  // namespace kabuk::dosya_suzgeci
