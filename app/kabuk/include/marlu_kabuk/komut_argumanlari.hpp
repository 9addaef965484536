// The page's nineteen commands: their names, the reading of each one's
// arguments from the call's argument object, and the two small tables
// behind `ac` (which settings pane) and `pencere` (which window).
//
// A required argument that is absent, null or of another JSON type fails
// the call before its body runs, with one text naming the command and the
// key: "{komut} komutunun '{anahtar}' argümanı {tür} olmalı". An argument
// object that is not an object reads as one without keys. Only two
// arguments are optional: `acik` of `baglantiyi_kes` and `yollar` of
// `dosya_gonder`; absent or null they read as none. Keys the command does
// not take are ignored. Nothing here checks a device key: the controller
// does ("geçersiz cihaz anahtarı").
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marlu_host/host.hpp"
#include "ortak/sonuc.hpp"
#include "zunta/eslesme.hpp"

namespace kabuk::arguman {

enum class Komut {
  Durum,
  AyarYaz,
  Unut,
  BaglantiyiKes,
  Eslesme,
  OnayYanit,
  UygulamaYaz,
  GiristeBaslat,
  Ac,
  Pencere,
  MenuKapat,
  Cik,
  Profil,
  AgAdi,
  DosyaGonder,
  DosyaGoster,
  GuncellemeDenetle,
  GuncelleKur,
  YeniliklerGoruldu,
};

// The names in the order of `Komut`.
inline constexpr std::array<std::string_view, 19> KOMUT_ADLARI = {"durum",
                                                                  "ayar_yaz",
                                                                  "unut",
                                                                  "baglantiyi_kes",
                                                                  "eslesme",
                                                                  "onay_yanit",
                                                                  "uygulama_yaz",
                                                                  "giriste_baslat",
                                                                  "ac",
                                                                  "pencere",
                                                                  "menu_kapat",
                                                                  "cik",
                                                                  "profil",
                                                                  "ag_adi",
                                                                  "dosya_gonder",
                                                                  "dosya_goster",
                                                                  "guncelleme_denetle",
                                                                  "guncelle_kur",
                                                                  "yenilikler_goruldu"};

// The command of a name, compared exactly (letter case and spaces count);
// none for any other name (the call is then refused as not found).
std::optional<Komut> komut_bul(std::string_view ad);
std::string_view komut_adi(Komut k);

// When a command runs the status push. The push always comes after the
// command's change and before its answer.
enum class Itme {
  Yok,            // never: durum, baglantiyi_kes, pencere, menu_kapat, cik, dosya_goster
  BasariSonrasi,  // only after the command succeeded
  Her,            // in every case: eslesme, onay_yanit, guncelleme_denetle
  KendiKurali,    // its own rule: dosya_gonder (not after a cancelled picker),
                  // guncelle_kur (through the installation's progress callback)
};
Itme itme(Komut k);

// ---- Arguments, one reader per command that takes any ---------------------------

struct AyarYaz {
  std::string acik;
  zunta::eslesme::CihazAyari ayar;  // the device settings record, snake_case keys
};
ortak::Sonuc<AyarYaz> ayar_yaz(const nlohmann::json& a);

// `acik`.
ortak::Sonuc<std::string> unut(const nlohmann::json& a);
// `acik`, text or none (every device).
ortak::Sonuc<std::optional<std::string>> baglantiyi_kes(const nlohmann::json& a);
// `acik`, boolean: pairing mode on or off.
ortak::Sonuc<bool> eslesme(const nlohmann::json& a);
// `kabul`, boolean.
ortak::Sonuc<bool> onay_yanit(const nlohmann::json& a);
// `ayar`: the application settings record, read strictly.
ortak::Sonuc<host::UygulamaAyari> uygulama_yaz(const nlohmann::json& a);
// `acik`, boolean: start at login on or off.
ortak::Sonuc<bool> giriste_baslat(const nlohmann::json& a);
// `hedef`, text (then `ac_hedefi`).
ortak::Sonuc<std::string> ac(const nlohmann::json& a);
// `ad`, text (then `pencere_etiketi`).
ortak::Sonuc<std::string> pencere(const nlohmann::json& a);

struct Profil {
  std::string acik;
  bool acik_mi = false;  // `acikMi`
};
ortak::Sonuc<Profil> profil(const nlohmann::json& a);
// `ad`, text; empty removes the network's name.
ortak::Sonuc<std::string> ag_adi(const nlohmann::json& a);

struct DosyaGonder {
  std::string acik;
  // The paths in order; none: ask the user with the file picker. Every
  // element must be a text.
  std::optional<std::vector<std::string>> yollar;
};
ortak::Sonuc<DosyaGonder> dosya_gonder(const nlohmann::json& a);
// `yol`, text.
ortak::Sonuc<std::string> dosya_goster(const nlohmann::json& a);

// ---- The tables of `ac` and `pencere` --------------------------------------------

// What `ac` asks for before it opens the pane.
enum class IlkCagri {
  Yok,
  EkranKaydiIzni,     // ask for the screen-recording permission (result ignored)
  GirdiGondermeIzni,  // ask for the input-posting permission (result ignored)
};
struct AcHedefi {
  IlkCagri ilk = IlkCagri::Yok;
  std::string_view adres;  // the system-settings address to open
  bool operator==(const AcHedefi&) const = default;
};
// "ekranlar", "ekran-izni" and "erisilebilirlik-izni", compared exactly;
// any other target fails with "bilinmeyen hedef: {hedef}".
ortak::Sonuc<AcHedefi> ac_hedefi(std::string_view hedef);

// The window `pencere` opens: "ayarlar", "cihaz-ekle" or "yenilikler",
// compared exactly; none for every other text ("menu" included): the
// command then opens nothing and still answers null.
std::optional<std::string_view> pencere_etiketi(std::string_view ad);

}  // namespace kabuk::arguman
