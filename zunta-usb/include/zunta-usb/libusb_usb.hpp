// The USB host facility on libusb-1.0.
//
// One libusb context per facility, started by `olaylari_baslat`: a hot-plug
// callback (arrivals and departures, without enumerating the present
// devices) and one event thread "usb-olay" that handles libusb's events:
// hot-plug notifications, asynchronous bulk transfers and their
// completions. A device's product string is read through the opened device:
// for an arrival on the hot-plug bookkeeping's workers ("usb-takma"), never
// on the event thread; for the listing by its caller. Each device is
// reported once, by the listing or by the stream (takma_takibi.hpp).
// Bulk IN keeps its transfers in flight and resubmits each as it is read;
// bulk OUT submits asynchronous transfers and waits for them at `tamamla`.
// A reader or sender that goes cancels its transfers; the device stays open
// until the last of them has come back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zunta-usb/takma_takibi.hpp"
#include "zunta-usb/usb.hpp"

namespace zunta_usb {

struct LibusbAyari {
  // Time-out of the control transfers that read a device's product string.
  std::chrono::milliseconds dizgi_suresi{1000};
  // The event thread's pause after libusb failed to handle its events,
  // before it tries again. Otherwise it sleeps in libusb until an event
  // comes or the facility stops (which interrupts the wait).
  std::chrono::milliseconds ariza_beklemesi{200};
  // Most OUT transfers in flight before a submission waits.
  std::size_t en_cok_cikis = 8;
  // The workers that make arriving devices.
  TakipAyari takip;
};

std::shared_ptr<UsbTesisi> libusb_tesisi(LibusbAyari ayar = {});

// A USB string descriptor's text (UTF-16LE code units) as UTF-8; an odd last
// byte is dropped and an unpaired surrogate becomes U+FFFD.
std::string utf16le_utf8(std::span<const std::uint8_t> veri);

}  // namespace zunta_usb
