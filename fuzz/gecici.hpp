// A private temporary folder for the targets that work on real files: on
// tmpfs when there is one (a run writes files hundreds of thousands of
// times), removed when the process exits normally.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "denetim.hpp"

namespace marlu_fuzz {

inline std::filesystem::path gecici_klasor(const std::string& ad) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path taban = "/dev/shm";
  if (::access(taban.c_str(), W_OK) != 0) taban = fs::temp_directory_path(ec);
  std::string sablon = (taban / ("marlu-fuzz-" + ad + "-XXXXXX")).string();
  std::vector<char> tampon(sablon.begin(), sablon.end());
  tampon.push_back('\0');
  gerekli(::mkdtemp(tampon.data()) != nullptr, "geçici klasör yaratılamadı");
  static std::vector<fs::path> silinecekler;
  if (silinecekler.empty()) {
    std::atexit([] {
      std::error_code e;
      for (const auto& k : silinecekler) fs::remove_all(k, e);
    });
  }
  silinecekler.emplace_back(tampon.data());
  return silinecekler.back();
}

}  // namespace marlu_fuzz
