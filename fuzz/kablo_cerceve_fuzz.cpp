// The cable tunnel's frame reader: the cable's byte stream, handed over in
// pieces of a chosen size through a read buffer of a chosen size, read frame
// by frame until it ends. The datagrams must be those a plain scan of the
// bytes finds; written as frames again they must read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "denetim.hpp"
#include "zunta/kablo.hpp"

namespace {

using marlu_fuzz::gerekli;
using Datagram = std::vector<std::uint8_t>;
namespace kablo = zunta::kablo;

// Bytes in memory, at most `parca` per read.
class BellekOkuyucu final : public kablo::BaytOkuyucu {
 public:
  BellekOkuyucu(std::span<const std::uint8_t> veri, std::size_t parca)
      : veri_(veri), parca_(parca) {}
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override {
    gerekli(!hedef.empty(), "boş tampona okuma istendi");
    const std::size_t n = std::min({hedef.size(), parca_, veri_.size() - konum_});
    std::copy_n(veri_.begin() + static_cast<std::ptrdiff_t>(konum_), n, hedef.begin());
    konum_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> veri_;
  std::size_t parca_;
  std::size_t konum_ = 0;
};

class BellekYazici final : public kablo::BaytYazici {
 public:
  explicit BellekYazici(Datagram& hedef) : hedef_(hedef) {}
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) override {
    hedef_.insert(hedef_.end(), veri.begin(), veri.end());
    return ortak::basarili();
  }
  ortak::Sonuc<void> bosalt() override { return ortak::basarili(); }

 private:
  Datagram& hedef_;
};

// Every frame as the cable's format defines it, found by a plain scan.
std::vector<Datagram> duz_tarama(std::span<const std::uint8_t> b) {
  std::vector<Datagram> sonuc;
  std::size_t i = 0;
  for (;;) {
    std::uint8_t onceki = 0;
    for (;; ++i) {
      if (i >= b.size()) return sonuc;
      if (onceki == 0x7E && b[i] == 0x22) break;
      onceki = b[i];
    }
    ++i;
    if (b.size() - i < 2) return sonuc;
    const std::size_t n = std::size_t{b[i]} << 8 | b[i + 1];
    i += 2;
    if (b.size() - i < n) return sonuc;
    sonuc.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
}

std::vector<Datagram> hepsini_oku(std::span<const std::uint8_t> akis, std::size_t parca,
                                  std::size_t kapasite) {
  kablo::TamponluOkuyucu okuyucu(std::make_unique<BellekOkuyucu>(akis, parca), kapasite);
  std::vector<Datagram> sonuc;
  for (;;) {
    auto d = kablo::cerceve_oku(okuyucu);
    if (!d) return sonuc;
    gerekli(d->size() <= kablo::en_buyuk_cerceve, "çerçeve sınırdan büyük");
    sonuc.push_back(std::move(*d));
  }
}

// Sizes from one byte: 1..16, or large.
std::size_t boy(std::uint8_t b) {
  return b < 0xF0 ? std::size_t(b % 16) + 1 : std::size_t{1} << (b - 0xF0 + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  if (boyut < 2) return 0;
  const std::size_t parca = boy(veri[0]), kapasite = boy(veri[1]);
  const std::span<const std::uint8_t> akis(veri + 2, boyut - 2);

  const auto okunan = hepsini_oku(akis, parca, kapasite);
  gerekli(okunan == duz_tarama(akis), "okunan çerçeveler düz taramadan farklı");

  Datagram yazilan;
  {
    kablo::TamponluYazici yazici(std::make_unique<BellekYazici>(yazilan), kapasite);
    for (const auto& d : okunan) {
      gerekli(kablo::cerceve_yaz(yazici, d).tamam(), "çerçeve yazılamadı");
    }
    gerekli(yazici.bosalt().tamam(), "yazıcı boşaltılamadı");
  }
  gerekli(hepsini_oku(yazilan, kapasite, parca) == okunan,
          "yazılan çerçeveler aynı geri okunmadı");
  return 0;
}
