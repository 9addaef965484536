// A PNG bomb from a tablet: a file of about a hundred bytes whose header
// claims 60000 × 60000 pixels (about 14 GB as RGBA) is refused before
// anything is allocated for it.
//
// This binary replaces the global operator new: it records the largest
// request and refuses every request above 1 GiB without allocating, so that
// a decoder that trusted the header shows here as a recorded request instead
// of taking the machine's memory. A second test decodes the bomb in a child
// process whose address space is limited.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "marlu_host/pano.hpp"

namespace {

std::atomic<std::size_t> en_buyuk_istek{0};
constexpr std::size_t ISTEK_SINIRI = std::size_t{1} << 30;

void* ayir(std::size_t n) {
  auto eski = en_buyuk_istek.load();
  while (n > eski && !en_buyuk_istek.compare_exchange_weak(eski, n)) {
  }
  if (n > ISTEK_SINIRI) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
  return ayir(n);
}
void* operator new[](std::size_t n) {
  return ayir(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace pano {
namespace {

using Baytlar = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void be32(Baytlar& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void parca(Baytlar& png, const char* tur, const Baytlar& veri) {
  be32(png, static_cast<std::uint32_t>(veri.size()));
  Baytlar govde(tur, tur + 4);
  govde.insert(govde.end(), veri.begin(), veri.end());
  png.insert(png.end(), govde.begin(), govde.end());
  be32(png, crc32(govde.data(), govde.size()));
}

// A valid header for `genislik` × `yukseklik` RGBA 8, then the start of a
// zlib stream and the end: a hundred bytes or so.
Baytlar bomba(std::uint32_t genislik, std::uint32_t yukseklik) {
  Baytlar png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Baytlar ihdr;
  be32(ihdr, genislik);
  be32(ihdr, yukseklik);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  parca(png, "IHDR", ihdr);
  // A zlib header and one stored block of a single zero byte.
  parca(png, "IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01});
  parca(png, "IEND", {});
  return png;
}

TEST(PngBombasi, IsRefusedBeforeItsBufferIsAllocated) {
  const auto png = bomba(60000, 60000);
  ASSERT_LT(png.size(), 100u);
  en_buyuk_istek = 0;
  EXPECT_FALSE(png_coz(png));
  EXPECT_LE(en_buyuk_istek.load(), COZUCU_SINIRI)
      << "the decoder asked for a buffer sized by the header";

  // Every size past the limit, whatever the shape.
  for (auto [g, y] : {std::pair{4096u, 4097u}, {1u, 16777217u}, {65535u, 65535u}}) {
    SCOPED_TRACE(std::to_string(g) + " x " + std::to_string(y));
    en_buyuk_istek = 0;
    EXPECT_FALSE(png_coz(bomba(g, y)));
    EXPECT_LE(en_buyuk_istek.load(), COZUCU_SINIRI);
  }
}

// The address space of this process now, in bytes.
std::size_t adres_alani() {
  std::ifstream f("/proc/self/statm");
  std::size_t sayfa = 0;
  f >> sayfa;
  return sayfa * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(PngBombasi, LeavesAProcessWithLittleAddressSpaceAlive) {
  const auto png = bomba(60000, 60000);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 512 MiB beyond what the process already maps (a sanitizer's shadow
    // included): far below the 14 GB the header asks for.
    const rlim_t sinir = adres_alani() + (rlim_t{512} << 20);
    const rlimit r{sinir, sinir};
    if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(3);
    ::_exit(png_coz(png) ? 2 : 0);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  ASSERT_TRUE(WIFEXITED(durum)) << "the child died of signal " << WTERMSIG(durum);
  EXPECT_EQ(WEXITSTATUS(durum), 0);
}

}  // namespace
}  // namespace pano
