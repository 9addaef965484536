// A slow disk for the quit tests, put in front of the C library with
// LD_PRELOAD: a write() to a regular file under the folder
// $MARLU_YAVAS_KLASOR sleeps $MARLU_YAVAS_MS milliseconds first, unless it
// writes at the file's start. Every other write goes through at once.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Yazma = ssize_t (*)(int, const void*, size_t);

Yazma gercek_yazma() {
  static const auto y = reinterpret_cast<Yazma>(::dlsym(RTLD_NEXT, "write"));
  return y;
}

bool yavas_mi(int fd) {
  static const char* const klasor = std::getenv("MARLU_YAVAS_KLASOR");
  if (klasor == nullptr || *klasor == '\0') return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char yol[PATH_MAX];
  const std::string baglanti = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(baglanti.c_str(), yol, sizeof yol - 1);
  if (n <= 0) return false;
  yol[n] = '\0';
  const std::size_t k = std::strlen(klasor);
  return std::strncmp(yol, klasor, k) == 0 && yol[k] == '/' && ::lseek(fd, 0, SEEK_CUR) > 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* veri, size_t n) {
  if (yavas_mi(fd)) {
    const char* ms = std::getenv("MARLU_YAVAS_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atol(ms) : 1000));
  }
  return gercek_yazma()(fd, veri, n);
}
