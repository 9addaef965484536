// A slow disk for the quit tests, put in front of the C library with
// LD_PRELOAD: a write() to a regular file under the folder
// $MARLU_YAVAS_KLASOR sleeps $MARLU_YAVAS_MS milliseconds first, unless it
// writes at the file's start. Every other write goes through at once.
//
// And a share that stops answering, as a network mount whose server is
// gone: a status query (stat, lstat) of a path under the folder
// $MARLU_ASILI_KLASOR waits as long as the mark "$MARLU_ASILI_KLASOR.asili"
// exists, then goes through.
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

const char* asili_klasor() {
  static const char* const k = std::getenv("MARLU_ASILI_KLASOR");
  return k != nullptr && *k != '\0' ? k : nullptr;
}

void asiliyken_bekle(const char* yol) {
  const char* klasor = asili_klasor();
  if (klasor == nullptr || yol == nullptr) return;
  const std::size_t k = std::strlen(klasor);
  if (std::strncmp(yol, klasor, k) != 0 || yol[k] != '/') return;
  static const std::string isaret = std::string(klasor) + ".asili";
  while (::access(isaret.c_str(), F_OK) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

template <class F>
F gercegi(const char* ad) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, ad));
}

}  // namespace

extern "C" int stat(const char* yol, struct stat* b) {
  static const auto gercek = gercegi<int (*)(const char*, struct stat*)>("stat");
  asiliyken_bekle(yol);
  return gercek(yol, b);
}

extern "C" int stat64(const char* yol, struct stat64* b) {
  static const auto gercek = gercegi<int (*)(const char*, struct stat64*)>("stat64");
  asiliyken_bekle(yol);
  return gercek(yol, b);
}

extern "C" int lstat(const char* yol, struct stat* b) {
  static const auto gercek = gercegi<int (*)(const char*, struct stat*)>("lstat");
  asiliyken_bekle(yol);
  return gercek(yol, b);
}

extern "C" int lstat64(const char* yol, struct stat64* b) {
  static const auto gercek = gercegi<int (*)(const char*, struct stat64*)>("lstat64");
  asiliyken_bekle(yol);
  return gercek(yol, b);
}

extern "C" ssize_t write(int fd, const void* veri, size_t n) {
  if (yavas_mi(fd)) {
    const char* ms = std::getenv("MARLU_YAVAS_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? std::atol(ms) : 1000));
  }
  return gercek_yazma()(fd, veri, n);
}
