// The rule by which a new stream opener may go ahead of the openers already
// woken or waiting in line. The moment it decides (a woken opener that has
// not yet run while another arrives on the strand) cannot be brought about
// from outside, so the rule is checked on the line itself.
#include <gtest/gtest.h>

#include "ic.hpp"

namespace quic::ic {
namespace {

TEST(AcmaSirasi, YeniAciciBosAkisArtarsaGecer) {
  struct Durum {
    std::uint64_t bos;
    std::size_t uyanan, bekleyen;
    bool gecer;
  };
  const Durum durumlar[] = {
      {0, 0, 0, false},                    // none free: it waits
      {1, 0, 0, true},  {4, 1, 0, true},   // one woken, three to spare
      {4, 2, 2, false},                    // every free stream has an opener waiting for it
      {5, 2, 2, true},  {1, 1, 0, false},  // the one free stream is the woken opener's
      {3, 0, 3, false}, {4, 0, 3, true},
  };
  for (const auto& d : durumlar) {
    BaglantiDurumu::AcmaSirasi sira;
    std::vector<BaglantiDurumu::AcmaBekleyeni*> bos_yerler(d.bekleyen, nullptr);
    sira.bekleyenler.assign(bos_yerler.begin(), bos_yerler.end());
    sira.uyanan = d.uyanan;
    EXPECT_EQ(sira.yer_var(d.bos), d.gecer)
        << "bos " << d.bos << ", uyanan " << d.uyanan << ", bekleyen " << d.bekleyen;
  }
}

}  // namespace
}  // namespace quic::ic
