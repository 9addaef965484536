// The identity file reader on arbitrary file contents. Whatever the file
// held, reading it gives a key; a file that was not a key is replaced by the
// new key's 64 lowercase hex digits, a valid one is left as it was, and a
// second read gives the same key without writing. A file of exactly 64 hex
// digits is the seed they spell.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "denetim.hpp"
#include "gecici.hpp"
#include "zunta/kimlik.hpp"

namespace {

namespace fs = std::filesystem;
using marlu_fuzz::gerekli;

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int hane(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool kucuk_onaltilik_mi(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (hane(c) < 0 || (c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static const fs::path klasor = marlu_fuzz::gecici_klasor("kimlik");
  const fs::path yol = klasor / "kimlik.hex";
  const std::string icerik(reinterpret_cast<const char*>(veri), boyut);
  {
    std::ofstream f(yol, std::ios::binary | std::ios::trunc);
    f << icerik;
    gerekli(static_cast<bool>(f), "kimlik dosyası yazılamadı");
  }

  auto ilk = zunta::kimlik::Kimlik::dosyadan(yol);
  gerekli(ilk.tamam(), "kimlik okunamadı");
  const std::string sonra = oku(yol);
  gerekli(sonra == icerik || kucuk_onaltilik_mi(sonra), "kimlik dosyası bozuk yazıldı");

  auto ikinci = zunta::kimlik::Kimlik::dosyadan(yol);
  gerekli(ikinci.tamam(), "yazılan kimlik okunamadı");
  gerekli((*ikinci)->acik() == (*ilk)->acik(), "ikinci okuma başka anahtar verdi");
  gerekli(oku(yol) == sonra, "geçerli kimlik dosyası yeniden yazıldı");

  bool onaltilik = icerik.size() == 64;
  zunta::kimlik::Anahtar tohum{};
  for (std::size_t i = 0; onaltilik && i < 32; ++i) {
    const int y = hane(icerik[2 * i]), d = hane(icerik[2 * i + 1]);
    onaltilik = y >= 0 && d >= 0;
    if (onaltilik) tohum[i] = static_cast<std::uint8_t>(y << 4 | d);
  }
  if (onaltilik) {
    gerekli(sonra == icerik, "geçerli kimlik dosyası değiştirildi");
    gerekli(zunta::kimlik::Kimlik::tohumdan(tohum)->acik() == (*ilk)->acik(),
            "dosyadaki tohum okunmadı");
  }
  return 0;
}
