// The tray's menu and the texts a status record gives it.
#include "marlu_kabuk/tepsi.hpp"

namespace kabuk::tepsi {

namespace {

// A device name as one line of a menu or tooltip: the tablet chose it, so a
// control character (a line break, a tab) becomes a space.
std::string tek_satir(std::string_view ad) {
  std::string s(ad);
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are left alone, so multi-byte UTF-8 names survive.
    if (b < 0x20 || b == 0x7f) c = ' ';
  }
  return s;
}

std::string adlar(const std::vector<host::BagliOzeti>& baglilar) {
  std::string s;
  for (const auto& b : baglilar) {
    // The separator goes only between names.
    if (!s.empty()) s += ", ";
    s += tek_satir(b.ad);
  }
  return s;
}

}  // namespace

const std::vector<MenuOgesi>& menu_ogeleri() {
  static const std::vector<MenuOgesi> ogeler = {
      {false, DURUM, "Bağlı cihaz yok", false, ""},
      {false, KES, "Bağlantıyı Kes", false, ""},
      {true, "", "", false, ""},
      {false, CIHAZ_EKLE, "Cihaz Ekle\u2026", true, ""},
      {false, AYARLAR, "Ayarlar\u2026", true, "CmdOrCtrl+,"},
      {true, "", "", false, ""},
      {false, CIK, "Marlu Display\u2019den Çık", true, "CmdOrCtrl+Q"},
  };
  return ogeler;
}

std::string gtk_hizlandirici(std::string_view h) {
  // Only these two accelerators have a GTK form. Any other gives an empty text.
  if (h == "CmdOrCtrl+,") return "<Primary>comma";
  if (h == "CmdOrCtrl+Q") return "<Primary>q";
  return "";
}

MenuEylemi menu_eylemi(std::string_view kimlik) {
  if (kimlik == CIHAZ_EKLE) return MenuEylemi::CihazEkle;
  if (kimlik == AYARLAR) return MenuEylemi::Ayarlar;
  if (kimlik == KES) return MenuEylemi::Kes;
  if (kimlik == CIK) return MenuEylemi::Cik;
  return MenuEylemi::Yok;
}

TepsiOzeti tepsi_ozeti(const host::Durum& d) {
  return {d.baglilar, d.bagli, d.hata, d.guncelleme.surum};
}

std::string durum_metni(const TepsiOzeti& o) {
  // A single connected device shows its details, for example "Tab bağlı · 2560 × 1600, 120 Hz".
  if (o.bagli && o.baglilar.size() == 1) {
    const auto& b = *o.bagli;
    return tek_satir(b.ad) + " bağlı \u00b7 " + std::to_string(b.genislik) + " \u00d7 " +
           std::to_string(b.yukseklik) + ", " + std::to_string(b.hz) + " Hz";
  }
  // Several connected devices show their count and their names.
  if (o.bagli) return std::to_string(o.baglilar.size()) + " cihaz bağlı: " + adlar(o.baglilar);
  // The failure text appears only when no device is connected and an error is set.
  if (!o.hata) return "Bağlı cihaz yok";
  return "Başlatılamadı: Ayarlar'a bakın";
}

std::string ipucu(const TepsiOzeti& o) {
  // A connection takes precedence over the new-version notice.
  if (o.bagli) return "Marlu Display: " + adlar(o.baglilar) + " bağlı";
  if (o.yeni_surum) return "Marlu Display: yeni sürüm var";
  return "Marlu Display";
}

TepsiGorunumu tepsi_gorunumu(const TepsiOzeti& o) {
  const bool bagli_var = o.bagli.has_value();
  return {durum_metni(o), bagli_var, bagli_var, ipucu(o)};
}

}  // namespace kabuk::tepsi
