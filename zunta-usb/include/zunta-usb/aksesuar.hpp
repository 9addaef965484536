// The Android accessory link: Android tablets (and any device speaking the
// Android Open Accessory protocol 1.0) on a USB cable.
//
// The host is the USB host. An ordinary device that may be a tablet is asked
// to switch into accessory mode (requests 51, 52, 53); it leaves the bus and
// comes back as 18D1:2D00-2D05 with a pair of bulk endpoints. Those become a
// byte stream, the stream a QUIC endpoint through the cable tunnel, and the
// endpoint goes to the engine's accept loop as a cable. The tablet's
// application is the QUIC client.
//
// `izle` is the one watch task: it looks at the attached devices (the last
// listed first), then at each hot-plug event in order, one device at a time.
// The switch runs on the blocking pool; opening an accessory runs in the
// watch itself, the listing on the blocking pool. A device reported again
// while attached is switched once and opened once.
#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta-usb/usb.hpp"
#include "zunta/kablo.hpp"
#include "zunta/oturum.hpp"

namespace zunta_usb {

// ---- Android Open Accessory 1.0 ----------------------------------------------

inline constexpr std::uint16_t GOOGLE_SATICI = 0x18D1;
inline constexpr std::uint8_t AOA_PROTOKOL_AL = 51;   // get protocol (IN, 2 bytes)
inline constexpr std::uint8_t AOA_DIZGI_GONDER = 52;  // send string (OUT)
inline constexpr std::uint8_t AOA_BASLAT = 53;        // start accessory mode (OUT)

// The identification strings, by index: manufacturer, model, description,
// version, URI. No serial number is sent.
inline constexpr std::array<std::string_view, 5> AKSESUAR_DIZGILERI = {
    "Marlu",
    "Marlu Display",
    "Marlu Display: tableti bilgisayarın ikinci ekranı yapar",
    "1",
    "https://play.google.com/store/apps/details?id=app.marlu.display",
};

// 18D1 with a product from 2D00 to 2D05.
bool aksesuar_mi(const CihazBilgisi& b);
// Worth a switch: not Apple (05AC), not a hub (class 9), and no interface of
// class audio (1), HID (3), mass storage (8), hub (9), video (14) or
// wireless controller (E0).
bool gecirilebilir_mi(const CihazBilgisi& b);

// Asks `cihaz` to switch into accessory mode: 51 (the answer must be exactly
// two bytes, not both zero, else "aksesuar modunu desteklemiyor"), 52 for
// each string, 53; every request a vendor request with value 0 and time-out
// `sure`. The first error is returned and nothing after it is sent. Blocks.
ortak::Sonuc<void> aksesuara_gecir(UsbCihazi& cihaz,
                                   std::chrono::milliseconds sure = std::chrono::seconds(1));

// ---- The byte stream on the bulk endpoints --------------------------------------

// Transfer size of the reader and buffer of the writer.
inline constexpr std::size_t OKUMA_AKTARIMI = 16384;
inline constexpr std::size_t YAZMA_AKTARIMI = 65536;
// Reads kept in flight on the IN endpoint.
inline constexpr std::size_t UCUSTAKI_OKUMA = 4;

// `boy` rounded up to a whole number of packets (at least one); `boy` itself
// when the packet size is 0.
std::size_t aktarim_boyu(std::size_t boy, std::size_t paket);

// The tablet-bound writer: bytes collect in a transfer buffer, a full buffer
// goes out as one bulk transfer, and a flush ends the transfer: what is
// buffered goes out, followed by a zero-length packet when it filled whole
// packets (an empty flush sends the zero-length packet alone); then the flush
// waits for every transfer and returns the first error.
class UsbYazici final : public zunta::kablo::BaytYazici {
 public:
  // `paket`: the endpoint's maximum packet size; `kapasite`: the buffer.
  UsbYazici(std::unique_ptr<TopluCikis> cikis, std::size_t paket, std::size_t kapasite);
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) override;
  ortak::Sonuc<void> bosalt() override;

 private:
  std::unique_ptr<TopluCikis> cikis_;
  std::size_t paket_;
  std::vector<std::uint8_t> tampon_;
  std::size_t dolu_ = 0;
};

// Opens accessory `cihaz` as a cable: claims interface 0, takes the first
// bulk IN and OUT endpoints of its current alternate setting ("arayüz tanımı
// yok", "giriş uç noktası yok", "çıkış uç noktası yok"), and builds the
// tunnel on `ex` as the QUIC server for `alpn`. Blocks briefly.
ortak::Sonuc<zunta::kablo::Kablo> kablo_ac(asio::any_io_executor ex, UsbCihazi& cihaz,
                                           const std::vector<std::uint8_t>& alpn);

// ---- The watch -----------------------------------------------------------------------

// The watch's fixed delays and where its lines go; tests shorten them.
struct IzlemeAyari {
  int deneme = 10;                                 // attempts to open an accessory
  std::chrono::milliseconds deneme_arasi{200};     // sleep after each failed attempt
  std::chrono::milliseconds kontrol_suresi{1000};  // time-out of each switch request
  // Writes one line (without its line end); empty: `ortak::gunluk`.
  std::function<void(std::string_view)> gunluk;
};

// Watches `usb` for Android devices and hands each accessory's cable to the
// accept loop of `host`. Ends, with "Android kablosu izlenemiyor: ..." on
// the log, only when the facility fails.
asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn, std::shared_ptr<UsbTesisi> usb,
                           IzlemeAyari ayar = {});
// The same on the machine's USB host.
asio::awaitable<void> izle(std::shared_ptr<zunta::oturum::Host> host,
                           std::vector<std::uint8_t> alpn);

}  // namespace zunta_usb
