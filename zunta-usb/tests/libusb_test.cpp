// The libusb facility on this machine, which has no USB devices: it starts,
// lists nothing, reports nothing and stops cleanly. And the product-string
// conversion.
#include <gtest/gtest.h>

#include <thread>

#include "zunta-usb/libusb_usb.hpp"

namespace zunta_usb {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> utf16le(std::initializer_list<std::uint16_t> birimler) {
  std::vector<std::uint8_t> v;
  for (auto b : birimler) {
    v.push_back(static_cast<std::uint8_t>(b & 0xFF));
    v.push_back(static_cast<std::uint8_t>(b >> 8));
  }
  return v;
}

TEST(Utf16le, ProductStringsBecomeUtf8) {
  struct Durum {
    std::vector<std::uint8_t> veri;
    std::string beklenen;
  };
  auto tek_bayt_fazla = utf16le({'P', 'i', 'x', 'e', 'l'});
  tek_bayt_fazla.push_back('!');
  const Durum durumlar[] = {
      {utf16le({'P', 'i', 'x', 'e', 'l', ' ', '7'}), "Pixel 7"},
      {utf16le({0x0130, 0x015F, 0x0131, 'k'}), "İşık"},
      {utf16le({0x20AC}), "\xE2\x82\xAC"},
      {utf16le({0xD83D, 0xDCF1}), "\xF0\x9F\x93\xB1"},  // a surrogate pair
      {utf16le({'a', 0xD83D, 'b'}),
       "a\xEF\xBF\xBD"
       "b"},  // an unpaired high surrogate
      {utf16le({0xDCF1, 'c'}),
       "\xEF\xBF\xBD"
       "c"},  // a lone low surrogate
      {tek_bayt_fazla, "Pixel"},
      {{}, ""},
  };
  for (const auto& d : durumlar) EXPECT_EQ(utf16le_utf8(d.veri), d.beklenen);
}

TEST(LibusbTesisi, StartsListsNothingAndStops) {
  LibusbAyari ayar;
  ayar.olay_turu = 20ms;
  auto usb = libusb_tesisi(ayar);
  auto olaylar = usb->olaylari_baslat();
  ASSERT_TRUE(olaylar) << olaylar.hata();
  auto ikinci = usb->olaylari_baslat();
  ASSERT_FALSE(ikinci);
  EXPECT_EQ(ikinci.hata(), "USB takma bildirimleri zaten başladı");

  auto liste = usb->listele();
  ASSERT_TRUE(liste) << liste.hata();
  EXPECT_TRUE(liste->empty()) << "this machine has no USB devices";

  // No device comes or goes here.
  std::this_thread::sleep_for(100ms);
  auto o = olaylar->dene_al();
  EXPECT_FALSE(o);

  // Releasing the facility stops its event thread and closes the stream.
  usb.reset();
  auto son = olaylar->al_bloklu(10s);
  EXPECT_TRUE(son.kapali());
}

TEST(LibusbTesisi, ListingWorksWithoutTheHotPlugStream) {
  auto usb = libusb_tesisi();
  auto liste = usb->listele();
  ASSERT_TRUE(liste) << liste.hata();
  EXPECT_TRUE(liste->empty());
}

}  // namespace
}  // namespace zunta_usb
