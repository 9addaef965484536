// The USB host facility the Android accessory link works against.
//
// What the link needs from the machine's USB host: the attached devices with
// their facts, a hot-plug stream, opening a device, vendor control transfers,
// claiming an interface and reading its current alternate setting, and bulk
// endpoints as a byte reader and a transfer sender. The machine's facility is
// libusb (`usb_tesisi`); tests use scripted devices.
//
// Threading: the facility and its devices may be used from any thread. The
// hot-plug events arrive on the facility's own thread and are delivered
// through a channel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/kablo.hpp"
#include "zunta/kanal.hpp"

namespace zunta_usb {

// A device's identity: stable while it stays attached; a device that
// re-enumerates gets a new one.
using CihazNo = std::uint64_t;

// The facts of an attached device.
struct CihazBilgisi {
  CihazNo kimlik = 0;
  std::uint16_t satici = 0;  // vendor
  std::uint16_t urun = 0;    // product
  std::uint8_t sinif = 0;    // device class
  // The class of each interface of the active configuration.
  std::vector<std::uint8_t> arayuz_siniflari;
  std::optional<std::string> urun_adi;  // the product string, UTF-8
};

// One endpoint descriptor.
struct UcNoktasi {
  std::uint8_t adres = 0;            // bit 7 set: IN (device to host)
  std::uint8_t ozellik = 0;          // bmAttributes; bits 0-1 are the transfer type
  std::uint16_t en_buyuk_paket = 0;  // maximum packet size in bytes

  bool toplu() const { return (ozellik & 0x03) == 0x02; }
  bool giris() const { return (adres & 0x80) != 0; }
};

// The descriptor of one alternate setting of an interface.
struct ArayuzTanimi {
  std::uint8_t numara = 0;
  std::uint8_t alternatif = 0;
  std::uint8_t sinif = 0;
  std::vector<UcNoktasi> uc_noktalari;  // in descriptor order
};

// The sending side of a bulk OUT endpoint, one transfer at a time.
class TopluCikis {
 public:
  virtual ~TopluCikis() = default;
  // Submits `veri` as one bulk transfer (empty: a zero-length packet). May
  // wait while many transfers are in flight; a transfer error seen so far
  // may be returned at once.
  virtual ortak::Sonuc<void> gonder(std::span<const std::uint8_t> veri) = 0;
  // Waits until every submitted transfer has completed; the first transfer
  // error since the last call.
  virtual ortak::Sonuc<void> tamamla() = 0;
};

// An opened device. Readers and senders made from it keep it open.
class AcikCihaz {
 public:
  virtual ~AcikCihaz() = default;
  // A vendor request to the device, device to host: at most `uzunluk` bytes.
  virtual ortak::Sonuc<std::vector<std::uint8_t>> kontrol_al(std::uint8_t istek,
                                                             std::uint16_t deger,
                                                             std::uint16_t indeks,
                                                             std::uint16_t uzunluk,
                                                             std::chrono::milliseconds sure) = 0;
  // A vendor request to the device, host to device, with `veri`.
  virtual ortak::Sonuc<void> kontrol_gonder(std::uint8_t istek, std::uint16_t deger,
                                            std::uint16_t indeks,
                                            std::span<const std::uint8_t> veri,
                                            std::chrono::milliseconds sure) = 0;
  // Claims the interface (a kernel driver bound to it is detached first).
  virtual ortak::Sonuc<void> arayuzu_al(std::uint8_t numara) = 0;
  // The descriptor of the interface's current alternate setting; none when
  // the device has no such interface.
  virtual ortak::Sonuc<std::optional<ArayuzTanimi>> gecerli_ayar(std::uint8_t numara) = 0;
  // A reader on bulk IN endpoint `adres` that keeps `ucustaki` transfers of
  // `aktarim` bytes in flight; reads wait without a time limit.
  virtual ortak::Sonuc<std::unique_ptr<zunta::kablo::BaytOkuyucu>> toplu_okuyucu(
      std::uint8_t adres, std::size_t aktarim, std::size_t ucustaki) = 0;
  // The transfer sender of bulk OUT endpoint `adres`.
  virtual ortak::Sonuc<std::unique_ptr<TopluCikis>> toplu_cikis(std::uint8_t adres) = 0;
};

// An attached device.
class UsbCihazi {
 public:
  virtual ~UsbCihazi() = default;
  virtual const CihazBilgisi& bilgi() const = 0;
  // Opens it; fails when it went away or access is refused.
  virtual ortak::Sonuc<std::shared_ptr<AcikCihaz>> ac() = 0;
};

// One hot-plug event.
struct TakmaOlayi {
  enum class Tur {
    takildi,    // a device arrived: `cihaz` and its `kimlik`
    cikarildi,  // the device `kimlik` went away
    ariza,      // the facility stopped working: `hata`; nothing follows
  };
  Tur tur = Tur::takildi;
  CihazNo kimlik = 0;
  std::shared_ptr<UsbCihazi> cihaz;
  std::string hata;
};

// The machine's USB host.
class UsbTesisi {
 public:
  virtual ~UsbTesisi() = default;
  // Starts the hot-plug stream (devices already attached are not reported
  // on it). Once only.
  virtual ortak::Sonuc<zunta::kanal::Alici<TakmaOlayi>> olaylari_baslat() = 0;
  // The devices attached now.
  virtual ortak::Sonuc<std::vector<std::shared_ptr<UsbCihazi>>> listele() = 0;
};

// The machine's USB host facility (libusb). Nothing starts before
// `olaylari_baslat`; its errors tell when the facility is unavailable.
std::shared_ptr<UsbTesisi> usb_tesisi();

}  // namespace zunta_usb
