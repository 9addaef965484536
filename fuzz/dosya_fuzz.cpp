// The received file: a file stream's incoming bytes (the header frame, then
// the content) fed to the receiving routine, which saves the file in an
// empty folder. The saved file must sit directly in that folder under the
// safe form of the announced name and hold exactly the content sent. The
// safe name is also checked on its own, for the decoded name and for the
// raw bytes as a name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bellek_akisi.hpp"
#include "denetim.hpp"
#include "gecici.hpp"
#include "zunta/dosya.hpp"

namespace {

namespace fs = std::filesystem;
namespace m = zunta::mesaj;
using marlu_fuzz::gerekli;

// The receive half: the input's bytes, at most `parca` per read.
struct GelenAkis {
  std::span<const std::uint8_t> veri;
  std::size_t parca = 1;
  std::size_t konum = 0;

  asio::awaitable<ortak::Sonuc<std::optional<std::size_t>>> oku(std::span<std::uint8_t> hedef) {
    if (konum == veri.size()) co_return std::optional<std::size_t>();
    const std::size_t n = std::min({hedef.size(), parca, veri.size() - konum});
    std::copy_n(veri.begin() + static_cast<std::ptrdiff_t>(konum), n, hedef.begin());
    konum += n;
    co_return std::optional<std::size_t>(n);
  }
  asio::awaitable<ortak::Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef) {
    while (!hedef.empty()) {
      auto n = co_await oku(hedef);
      if (!*n) co_return ortak::hata("akış bitti");
      hedef = hedef.subspan(**n);
    }
    co_return ortak::basarili();
  }
};

// The send half: collects the acknowledgement.
struct GidenAkis {
  m::Baytlar giden;
  bool bitti = false;
  asio::awaitable<ortak::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> v) {
    gerekli(!bitti, "bitmiş akışa yazıldı");
    giden.insert(giden.end(), v.begin(), v.end());
    co_return ortak::basarili();
  }
  asio::awaitable<ortak::Sonuc<void>> bitir() {
    bitti = true;
    co_return ortak::basarili();
  }
};
static_assert(zunta::dosya::ParcaOkunanAkis<GelenAkis> && zunta::dosya::BitirilenAkis<GidenAkis>);

bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Code points of text already known to be valid UTF-8.
std::u32string kod_noktalari(std::string_view s) {
  std::u32string k;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int j = 1; j < n; ++j) c = c << 6 | (static_cast<unsigned char>(s[i + j]) & 0x3F);
    k.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return k;
}

// What a stored name must be, whatever was announced.
void guvenli_mi(std::string_view ad) {
  const std::string g = zunta::dosya::guvenli_ad(ad);
  gerekli(!g.empty(), "güvenli ad boş");
  gerekli(g.size() <= 230, "güvenli ad 230 bayttan uzun");
  gerekli(m::utf8_mi(g), "güvenli ad UTF-8 değil");
  const std::u32string k = kod_noktalari(g);
  gerekli(k.size() <= 200, "güvenli ad 200 karakterden uzun");
  for (char32_t c : k) {
    gerekli(c != U'/' && c != U'\\', "güvenli adda bölü");
    gerekli(!(c < 0x20 || (c >= 0x7F && c <= 0x9F)), "güvenli adda denetim karakteri");
    gerekli(std::u32string_view(U"\"*:<>?|").find(c) == std::u32string_view::npos,
            "güvenli adda yasak karakter");
  }
  gerekli(k.front() != U'.', "güvenli ad noktayla başlıyor");
  gerekli(!bosluk_mu(k.front()), "güvenli ad boşlukla başlıyor");
  gerekli(!bosluk_mu(k.back()), "güvenli ad boşlukla bitiyor");
  gerekli(zunta::dosya::guvenli_ad(g) == g, "güvenli ad ikinci kez değişti");
}

m::Baytlar dosyayi_oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return m::Baytlar(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  static const fs::path kok = marlu_fuzz::gecici_klasor("dosya");
  if (boyut == 0) return 0;
  guvenli_mi({reinterpret_cast<const char*>(veri + 1), boyut - 1});

  const fs::path klasor = kok / "gelen";
  GelenAkis alan{{veri + 1, boyut - 1}, std::size_t{veri[0]} % 64 + 1};
  GidenAkis gonderen;
  asio::io_context io;
  std::optional<ortak::Sonuc<fs::path>> sonuc_;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        sonuc_.emplace(co_await zunta::dosya::al(alan, gonderen, klasor, io.get_executor()));
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  gerekli(sonuc_.has_value(), "alım bitmedi");
  const auto& sonuc = *sonuc_;

  // What the header said, read the way the routine reads it.
  zunta::test::BellekAkisi baslik_akisi;
  baslik_akisi.gelen.assign(veri + 1, veri + boyut);
  auto baslik = zunta::test::calistir(zunta::cerceve::oku<m::DosyaBasligi>(baslik_akisi));
  if (baslik) guvenli_mi(baslik->ad);

  if (sonuc) {
    gerekli(baslik.tamam(), "başlığı çözülemeyen dosya kaydedildi");
    const fs::path yol = *sonuc;
    gerekli(yol.parent_path() == klasor, "dosya klasörün dışına kaydedildi");
    gerekli(yol.filename() == zunta::dosya::guvenli_ad(baslik->ad),
            "dosya güvenli adından başka bir adla kaydedildi");
    const std::size_t ic = baslik_akisi.okunan;
    gerekli(baslik->boyut <= boyut - 1 - ic, "gelmeyen içerikle dosya kaydedildi");
    const m::Baytlar beklenen(veri + 1 + ic,
                              veri + 1 + ic + static_cast<std::ptrdiff_t>(baslik->boyut));
    gerekli(dosyayi_oku(yol) == beklenen, "kaydedilen içerik gönderilenden farklı");
    gerekli(gonderen.giden == m::Baytlar{zunta::dosya::ONAY} && gonderen.bitti,
            "onay gönderilmedi");
  } else {
    gerekli(gonderen.giden.empty(), "kaydedilmeyen dosya onaylandı");
  }
  // Nothing else is left in the folder: a failed receive removes its file.
  std::error_code ec;
  std::size_t kalan = 0;
  for (const auto& g : fs::directory_iterator(klasor, ec)) {
    gerekli(sonuc && g.path() == *sonuc, "klasörde başka dosya kaldı");
    ++kalan;
  }
  gerekli(kalan <= 1, "klasörde birden çok dosya kaldı");
  fs::remove_all(klasor, ec);
  return 0;
}
