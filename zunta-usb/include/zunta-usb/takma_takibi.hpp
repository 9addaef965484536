// The hot-plug bookkeeping of a USB host facility, apart from the USB
// library underneath.
//
// It gives the library's devices their identities and reports each attached
// device once: by the listing or by the hot-plug stream, whichever sees it
// first (a device that arrives while the listing runs shows up in both). The
// slow part of an arrival (opening the device to read its product string)
// runs on a few worker threads of its own, so a slow device holds up neither
// the library's event handling nor the other devices' events; a departure is
// reported at once, and an arrival whose device left before it was reported
// is dropped with it.
//
// Threading: every member may be called from any thread. Reports go out in
// the order the register decides them (a departure never before its
// arrival).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ortak/bagimsiz.hpp"
#include "ortak/sonuc.hpp"
#include "zunta-usb/usb.hpp"
#include "zunta/kanal.hpp"

namespace zunta_usb {

struct TakipAyari {
  std::size_t isci = 2;              // worker threads for arrivals
  std::size_t en_cok_bekleyen = 64;  // arrivals waiting for a worker; a further one is
                                     // reported at once without its slow facts
};

class TakmaTakibi {
 public:
  // The library's handle of one device, kept alive while the register or a
  // worker holds it; its address is the device's key.
  using Tutamak = std::shared_ptr<void>;
  // Makes the facility's device `no`; `tam`: with the facts that need the
  // device opened (may block for a while). None: nothing is reported (the
  // facility is going).
  using Yapici = std::function<std::shared_ptr<UsbCihazi>(const Tutamak&, CihazNo, bool tam)>;

  explicit TakmaTakibi(Yapici yap, TakipAyari ayar = {});
  ~TakmaTakibi();  // durdur()
  TakmaTakibi(const TakmaTakibi&) = delete;
  TakmaTakibi& operator=(const TakmaTakibi&) = delete;

  // Starts the workers; reports go to `gonderen` from now on. Once.
  ortak::Sonuc<void> baslat(zunta::kanal::Gonderen<TakmaOlayi> gonderen);

  // A device arrived: unless the listing or an earlier arrival has it, a
  // worker makes it and its arrival is reported. Cheap unless the workers'
  // queue is full: then the device is made here without its slow facts.
  void geldi(Tutamak t);
  // A device left: its departure is reported when its arrival or listing
  // was; an arrival not yet reported is dropped.
  void gitti(const void* anahtar);
  // The facility failed: reported once, and the stream ends (nothing follows).
  void ariza(std::string hata);
  // For the listing: the identity of an attached device, none when the
  // hot-plug stream reports it (it arrived since the stream started).
  std::optional<CihazNo> listede(const Tutamak& t);

  // Ends the workers and the stream: queued arrivals are dropped, a running
  // one is waited for (except by a worker itself, which goes on its own).
  void durdur();

  struct Ic;  // shared with the workers, which may outlive the object

 private:
  // A worker that ends on its own thread is handed over to the process's
  // end, which waits for this object until then.
  ortak::BeklenenNesne bekleme_;
  std::shared_ptr<Ic> ic_;
  std::mutex iplik_kilidi_;
  std::vector<std::thread> iscilar_;
};

}  // namespace zunta_usb
