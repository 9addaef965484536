// What the tray shows: its menu (items, ids, texts, enabled states,
// accelerators), what each item does, and the texts, enabled state, image
// and tooltip that a status record gives it. Pure: the shell builds the
// native menu and icon from these values and applies them on the main
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marlu_host/host.hpp"

namespace kabuk::tepsi {

// The tray icon's id.
inline constexpr std::string_view SIMGE_KIMLIGI = "ana";
// The item ids.
inline constexpr std::string_view DURUM = "durum";
inline constexpr std::string_view KES = "kes";
inline constexpr std::string_view CIHAZ_EKLE = "cihaz-ekle";
inline constexpr std::string_view AYARLAR = "ayarlar";
inline constexpr std::string_view CIK = "cik";

// One entry of the tray menu. A separator has no id and no text.
struct MenuOgesi {
  bool ayirac = false;
  std::string_view kimlik;
  std::string_view metin;
  bool etkin = false;
  std::string_view hizlandirici;  // "CmdOrCtrl+," style; empty: none
  bool operator==(const MenuOgesi&) const = default;
};

// The seven entries in menu order, as the menu is built at start: the
// disabled status line "Bağlı cihaz yok", the disabled "Bağlantıyı Kes", a
// separator, "Cihaz Ekle…", "Ayarlar…" (CmdOrCtrl+,), a separator,
// "Marlu Display’den Çık" (CmdOrCtrl+Q).
const std::vector<MenuOgesi>& menu_ogeleri();

// An accelerator of the menu in GTK's syntax ("CmdOrCtrl+," gives
// "<Primary>comma", "CmdOrCtrl+Q" gives "<Primary>q"); empty for an empty
// or unknown one.
std::string gtk_hizlandirici(std::string_view hizlandirici);

// What choosing a menu item does; the id is compared exactly.
enum class MenuEylemi {
  Yok,        // the status line, or an id not in the menu
  CihazEkle,  // open or bring forward the add-device window
  Ayarlar,    // open or bring forward the settings window
  Kes,        // disconnect every device (no push: the controller reports it)
  Cik,        // exit the application with code 0
};
MenuEylemi menu_eylemi(std::string_view kimlik);

// The part of a status record the tray needs, taken on the pushing thread
// and handed to the main thread.
struct TepsiOzeti {
  std::vector<host::BagliOzeti> baglilar;
  std::optional<host::BagliOzeti> bagli;
  std::optional<std::string> hata;
  std::optional<std::string> yeni_surum;  // guncelleme.surum
  bool operator==(const TepsiOzeti&) const = default;
};
TepsiOzeti tepsi_ozeti(const host::Durum& d);

// Everything the tray update sets.
struct TepsiGorunumu {
  std::string durum;        // the status line's text
  bool kes_etkin = false;   // "Bağlantıyı Kes" enabled
  bool dolu_resim = false;  // the connected (filled) image; else the outline
  std::string ipucu;        // the tooltip
  bool operator==(const TepsiGorunumu&) const = default;
};
TepsiGorunumu tepsi_gorunumu(const TepsiOzeti& o);

// The status line, first matching rule: one device connected gives
// "{ad} bağlı · {genislik} × {yukseklik}, {hz} Hz"; several give
// "{n} cihaz bağlı: {ad}, {ad}"; none gives "Bağlı cihaz yok", or
// "Başlatılamadı: Ayarlar'a bakın" (a straight apostrophe) when the
// controller could not start.
std::string durum_metni(const TepsiOzeti& o);
// The tooltip: "Marlu Display: {adlar} bağlı" while connected, else
// "Marlu Display: yeni sürüm var" while an update is known, else
// "Marlu Display".
std::string ipucu(const TepsiOzeti& o);

}  // namespace kabuk::tepsi
