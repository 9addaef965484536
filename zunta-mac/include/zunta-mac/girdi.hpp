// Input injection: turns the client's input events into the Mac's mouse,
// scroll-wheel, keyboard and tablet-pen events, posted as local hardware
// input through the platform's event posting.
//
// `MacGirdi` is the session engine's input target; one serves one session. It keeps the pointer,
// the buttons and modifier keys held, the click state for double clicks and the edge-push state,
// and answers a relative motion that keeps pushing over a side edge of the target display with an
// edge report for the client. It is used by the session task alone, one event at a time, and needs
// no lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zunta-mac/katman.hpp"
#include "zunta/arka.hpp"
#include "zunta/mesaj.hpp"

namespace zunta_mac::girdi {

using katman::Dikdortgen;
using katman::Nokta;

class MacGirdi final : public zunta::oturum::GirdiHedefi {
 public:
  struct Ayar {
    Dikdortgen hedef_alan;    // the display the client shows, global points
    double esik = 400;        // push (points) that makes an edge report
    bool kenar_cikis = true;  // edge reports on
    bool girdi = true;        // input on; when off every event is ignored
    bool ctrl_komut = true;   // the client's Ctrl acts as Command, its Windows key as Control
  };

  // The pointer starts at the centre of the target rectangle. Uses the
  // layer's event posting, display list and clock.
  MacGirdi(const katman::Katman& katman, const Ayar& ayar);

  // Applies one input event. Only a relative motion (Hareket) can give an
  // edge report.
  std::optional<zunta::mesaj::GirdiYaniti> uygula(const zunta::mesaj::Girdi& girdi) override;

  // Posts a move, or a drag while a button is held, at the pointer.
  void hareket();

  // State, for the owner and for tests.
  Nokta imlec() const { return imlec_; }
  std::uint64_t bayraklar() const { return bayraklar_; }

 private:
  struct Basis {
    std::chrono::steady_clock::time_point zaman;
    Nokta konum;
    std::uint8_t dugme = 0;
    std::int64_t sayi = 0;
  };

  Nokta eslestir(std::uint16_t x, std::uint16_t y) const;
  bool dugme_tutuluyor() const;
  void dugme(const zunta::mesaj::girdi::Dugme& d);
  void kaydir(const zunta::mesaj::girdi::Kaydir& k);
  void tus(const zunta::mesaj::girdi::Tus& t);
  std::optional<zunta::mesaj::GirdiYaniti> goreli(const zunta::mesaj::girdi::Hareket& h);
  void kalem(const zunta::mesaj::girdi::Kalem& k);

  std::shared_ptr<katman::OlayGonderici> olay_;
  std::shared_ptr<katman::EkranYapilandirma> ekran_;
  std::shared_ptr<katman::Saat> saat_;

  Dikdortgen hedef_alan_;
  Nokta imlec_;
  std::uint64_t bayraklar_ = 0;
  std::array<bool, 3> basili_dugmeler_{};  // left, right, other
  bool kalem_basili_ = false;
  std::optional<Basis> son_basis_;
  double esik_;
  double itme_birikimi_ = 0;
  std::optional<std::chrono::steady_clock::time_point> son_itme_;
  bool kenar_cikis_;
  bool girdi_;
  bool ctrl_komut_;
};

// The macOS virtual key code of a PC scan code (set 1); `genis` asks for the
// key's extended (E0) form. None for a key the table does not know.
std::optional<std::uint16_t> mac_tus_kodu(std::uint16_t kod, bool genis);

// Moves `baslangic` by (dx, dy) and keeps it on the displays `alanlar`: first
// horizontally into the display it was on, then vertically into the display
// it arrived at. Without displays the point moves freely.
Nokta sinirla(std::span<const Dikdortgen> alanlar, Nokta baslangic, double dx, double dy);

// The bounds of the active displays (at most 16; those of no width left out);
// empty when the list cannot be read.
std::vector<Dikdortgen> ekranlar(katman::EkranYapilandirma& ekran);

}  // namespace zunta_mac::girdi
