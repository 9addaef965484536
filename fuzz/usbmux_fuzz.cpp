// A message body from the USB multiplexing daemon (an XML or binary property
// list) on arbitrary bytes, read through every accessor the watch uses.
// (Only requests that the host builds itself are ever written back as XML.)
#include <cstddef>
#include <cstdint>
#include <span>

#include "denetim.hpp"
#include "zunta-usb/usbmux.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  using marlu_fuzz::gerekli;
  namespace u = zunta_usb::usbmux;
  auto sozluk = u::Sozluk::coz(std::span<const std::uint8_t>(veri, boyut));
  if (!sozluk) {
    gerekli(!sozluk.hata().empty(), "boş hata metni");
    return 0;
  }
  (void)sozluk->metin("MessageType");
  (void)sozluk->sayi("Result");
  (void)sozluk->sayi("DeviceID");
  (void)sozluk->var("Number");
  if (auto ozellikler = sozluk->sozluk("Properties")) {
    (void)ozellikler->metin("ConnectionType");
    (void)ozellikler->sayi("DeviceID");
  }
  return 0;
}
