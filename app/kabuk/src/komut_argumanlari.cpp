// Reading the page commands' arguments.
#include "marlu_kabuk/komut_argumanlari.hpp"

#include "zunta/taninanlar.hpp"

namespace kabuk::arguman {

namespace {

using nlohmann::json;
using ortak::Hata;
using ortak::Sonuc;

// Builds the text from the command's name, the key in quotes and the expected kind, for example
// key "acik" with kind "metin".
Hata arguman_hatasi(Komut k, std::string_view anahtar, std::string_view tur) {
  return Hata{std::string(komut_adi(k)) + " komutunun '" + std::string(anahtar) + "' argümanı " +
              std::string(tur) + " olmalı"};
}

// The value under `anahtar`; none when the object lacks it, holds null
// there, or is no object at all.
const json* deger(const json& a, std::string_view anahtar) {
  // A missing key and an explicit null are treated alike, so optional arguments accept either one.
  if (!a.is_object()) return nullptr;
  const auto i = a.find(anahtar);
  if (i == a.end() || i->is_null()) return nullptr;
  return &*i;
}

Sonuc<std::string> metin(const json& a, Komut k, std::string_view anahtar) {
  const json* d = deger(a, anahtar);
  if (!d || !d->is_string()) return arguman_hatasi(k, anahtar, "metin");
  return d->get<std::string>();
}

Sonuc<bool> mantik(const json& a, Komut k, std::string_view anahtar) {
  const json* d = deger(a, anahtar);
  if (!d || !d->is_boolean()) return arguman_hatasi(k, anahtar, "mantıksal değer");
  return d->get<bool>();
}

}  // namespace

// A Komut value is its index in KOMUT_ADLARI, so the enum's order must match the name list; the
// first equal name wins.
std::optional<Komut> komut_bul(std::string_view ad) {
  for (std::size_t i = 0; i < KOMUT_ADLARI.size(); ++i) {
    if (KOMUT_ADLARI[i] == ad) return static_cast<Komut>(i);
  }
  return std::nullopt;
}

std::string_view komut_adi(Komut k) {
  // at throws std::out_of_range for a value outside the name list.
  return KOMUT_ADLARI.at(static_cast<std::size_t>(k));
}

// Decides when a status push goes with the command: Yok never, Her always, BasariSonrasi only on
// success, and KendiKurali leaves it to the command's own handling.
Itme itme(Komut k) {
  switch (k) {
    case Komut::Durum:
    case Komut::BaglantiyiKes:
    case Komut::Pencere:
    case Komut::MenuKapat:
    case Komut::Cik:
    case Komut::DosyaGoster:
      return Itme::Yok;
    case Komut::Eslesme:
    case Komut::OnayYanit:
    case Komut::GuncellemeDenetle:
      return Itme::Her;
    case Komut::DosyaGonder:
    case Komut::GuncelleKur:
      return Itme::KendiKurali;
    case Komut::AyarYaz:
    case Komut::Unut:
    case Komut::UygulamaYaz:
    case Komut::GiristeBaslat:
    case Komut::Ac:
    case Komut::Profil:
    case Komut::AgAdi:
    case Komut::YeniliklerGoruldu:
      return Itme::BasariSonrasi;
  }
  // Reached only for a value outside the named enumerators; such a value gets no push.
  return Itme::Yok;
}

Sonuc<AyarYaz> ayar_yaz(const json& a) {
  auto acik = metin(a, Komut::AyarYaz, "acik");
  if (!acik) return acik.hatasi();
  // The value goes to the settings' reader as it is: the reader takes the
  // record as an object or as an array of its values in order.
  const json* d = deger(a, "ayar");
  if (!d) return arguman_hatasi(Komut::AyarYaz, "ayar", "cihaz ayarı nesnesi");
  auto ayar = zunta::eslesme::ayar_oku(*d);
  if (!ayar) {
    // The reader's own error text follows the fixed message after ": ".
    return Hata{arguman_hatasi(Komut::AyarYaz, "ayar", "cihaz ayarı nesnesi").mesaj + ": " +
                ayar.hata()};
  }
  return AyarYaz{std::move(*acik), std::move(*ayar)};
}

Sonuc<std::string> unut(const json& a) {
  return metin(a, Komut::Unut, "acik");
}

Sonuc<std::optional<std::string>> baglantiyi_kes(const json& a) {
  const json* d = deger(a, "acik");
  // A missing or null acik succeeds with an empty optional rather than failing.
  if (!d) return std::optional<std::string>{};
  if (!d->is_string()) return arguman_hatasi(Komut::BaglantiyiKes, "acik", "metin ya da null");
  return std::optional<std::string>{d->get<std::string>()};
}

Sonuc<bool> eslesme(const json& a) {
  return mantik(a, Komut::Eslesme, "acik");
}
Sonuc<bool> onay_yanit(const json& a) {
  return mantik(a, Komut::OnayYanit, "kabul");
}

Sonuc<host::UygulamaAyari> uygulama_yaz(const json& a) {
  // As for `ayar_yaz`: an object or the array form, the reader decides.
  const json* d = deger(a, "ayar");
  if (!d) return arguman_hatasi(Komut::UygulamaYaz, "ayar", "uygulama ayarı nesnesi");
  auto ayar = host::uygulama_degerden(*d);
  if (!ayar) {
    return Hata{arguman_hatasi(Komut::UygulamaYaz, "ayar", "uygulama ayarı nesnesi").mesaj + ": " +
                ayar.hata()};
  }
  return std::move(*ayar);
}

Sonuc<bool> giriste_baslat(const json& a) {
  return mantik(a, Komut::GiristeBaslat, "acik");
}
Sonuc<std::string> ac(const json& a) {
  return metin(a, Komut::Ac, "hedef");
}
Sonuc<std::string> pencere(const json& a) {
  return metin(a, Komut::Pencere, "ad");
}

Sonuc<Profil> profil(const json& a) {
  auto acik = metin(a, Komut::Profil, "acik");
  if (!acik) return acik.hatasi();
  // Both keys are required, and acik is checked first, so only its error is reported when both are
  // wrong.
  auto acik_mi = mantik(a, Komut::Profil, "acikMi");
  if (!acik_mi) return acik_mi.hatasi();
  return Profil{std::move(*acik), *acik_mi};
}

Sonuc<std::string> ag_adi(const json& a) {
  return metin(a, Komut::AgAdi, "ad");
}

Sonuc<DosyaGonder> dosya_gonder(const json& a) {
  auto acik = metin(a, Komut::DosyaGonder, "acik");
  if (!acik) return acik.hatasi();
  // yollar stays empty when the key is missing or null; an empty array instead gives an empty
  // list, a different case.
  DosyaGonder g{std::move(*acik), std::nullopt};
  const json* d = deger(a, "yollar");
  if (!d) return g;
  const auto hata = arguman_hatasi(Komut::DosyaGonder, "yollar", "metin listesi ya da null");
  if (!d->is_array()) return hata;
  std::vector<std::string> yollar;
  yollar.reserve(d->size());
  for (const auto& y : *d) {
    // A single non-string element fails the whole argument; no partial list is returned.
    if (!y.is_string()) return hata;
    yollar.push_back(y.get<std::string>());
  }
  g.yollar = std::move(yollar);
  return g;
}

Sonuc<std::string> dosya_goster(const json& a) {
  return metin(a, Komut::DosyaGoster, "yol");
}

// Only three names are known; each maps to a settings-pane address and to the permission to
// request before opening it, and any other name is an error.
Sonuc<AcHedefi> ac_hedefi(std::string_view hedef) {
  if (hedef == "ekranlar") {
    return AcHedefi{IlkCagri::Yok,
                    "x-apple.systempreferences:com.apple.Displays-Settings.extension"};
  }
  if (hedef == "ekran-izni") {
    return AcHedefi{
        IlkCagri::EkranKaydiIzni,
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"};
  }
  if (hedef == "erisilebilirlik-izni") {
    return AcHedefi{
        IlkCagri::GirdiGondermeIzni,
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"};
  }
  return Hata{"bilinmeyen hedef: " + std::string(hedef)};
}

std::optional<std::string_view> pencere_etiketi(std::string_view ad) {
  // "menu" is not among these labels, so a Pencere command cannot open that window by name.
  for (std::string_view e : {"ayarlar", "cihaz-ekle", "yenilikler"}) {
    if (ad == e) return e;
  }
  return std::nullopt;
}

}  // namespace kabuk::arguman
