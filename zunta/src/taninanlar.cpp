// The known-device store and the strict JSON forms of its records.
//
// Reading goes through the strict tree of siki_json instead of nlohmann's DOM:
// the DOM silently keeps the last of two equal keys, and a record with a
// repeated key must be refused (only the network keys of "yerler" may repeat).
#include "zunta/taninanlar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ortak/gunluk.hpp"
#include "zunta/kalici.hpp"
#include "zunta/siki_json.hpp"

namespace zunta::eslesme {

namespace {

namespace fs = std::filesystem;
using ortak::basarili;
using ortak::hata;
using ortak::Sonuc;
using siki_json::Deger;
using siki_json::mantik_oku;
using siki_json::metin_oku;
using siki_json::sayi_oku;
using siki_json::tirnak;
using siki_json::Tur;
using siki_json::uye_hatasi;

// A real list holds a handful of devices, a few kilobytes; a file far larger
// than that is not ours and is not read into memory.
constexpr std::size_t DOSYA_SINIRI = 1024 * 1024;

// Each name's position is its enum value: secenek_oku turns the matched index into the enum and
// ad() indexes back by the enum, so the order here must follow the enum's own order for reading
// and writing to agree.
constexpr std::array<std::string_view, 3> KALITE_ADLARI = {"PilTasarrufu", "Dengeli", "EnIyi"};
constexpr std::array<std::string_view, 3> ITME_ADLARI = {"Hafif", "Orta", "Guclu"};
constexpr std::array<std::string_view, 4> YERLESIM_ADLARI = {"Sol", "Sag", "Ust", "Alt"};

// The walk's index picks the case in ayar_coz's switch, so this order and those cases must change
// together; "pano", the fourteenth, is handled by the default case.
constexpr std::array<std::string_view, 14> AYAR_ALANLARI = {
    "ust_ornekle", "kenar_cikis", "yerlesim", "girdi",  "itme",          "ctrl_komut", "serit",
    "cozunurluk",  "hz",          "kayma",    "kalite", "pil_tasarrufu", "ayna",       "pano"};
// As with the settings, the index of each name selects its case in taninan_coz, and "yerler" is
// the default case.
constexpr std::array<std::string_view, 7> TANINAN_ALANLARI = {"ad",  "acik",  "ayar",  "tur",
                                                              "son", "panel", "yerler"};

// Upper bounds handed to sayi_oku; a larger number is refused with the range in its message, so a
// panel dpi of 70000 fails against U16 (65535).
constexpr std::uint64_t U16 = 0xFFFF;
constexpr std::uint64_t U32 = 0xFFFF'FFFF;

// ---- Typed readers ---------------------------------------------------------

template <class T, class U>
Sonuc<void> ata(T& hedef, Sonuc<U> s) {
  // On failure the target is left untouched and the error is passed up unchanged.
  if (!s) return s.hatasi();
  hedef = std::move(*s);
  return basarili();
}

// An optional number: null is absent.
template <class T>
Sonuc<std::optional<T>> secimli_sayi_oku(const Deger& d, std::string_view ad) {
  // The type's own maximum is the bound, so the cast below cannot narrow: "kayma": 70000 is
  // refused for a uint16_t with "0 ile 65535 arasında".
  if (d.tur == Tur::Bos) return std::optional<T>{};
  auto s = sayi_oku(d, ad, std::numeric_limits<T>::max());
  if (!s) return s.hatasi();
  return std::optional<T>{static_cast<T>(*s)};
}

// An optional fixed-length array of numbers, each within its own limit.
template <std::size_t N>
Sonuc<std::optional<std::array<std::uint64_t, N>>> secimli_demet_oku(
    const Deger& d, std::string_view ad, const std::array<std::uint64_t, N>& ustler) {
  using Sonucu = std::optional<std::array<std::uint64_t, N>>;
  if (d.tur == Tur::Bos) return Sonucu{};
  // The length must be exactly N; for N = 2, [1920] and [1920, 1080, 60] are both refused.
  if (d.tur != Tur::Dizi || d.ogeler.size() != N) {
    return uye_hatasi(ad, std::to_string(N) + " sayılık bir dizi ya da null olmalı");
  }
  std::array<std::uint64_t, N> sayilar{};
  for (std::size_t i = 0; i < N; ++i) {
    // Each element is checked against its own limit, and an error names the member, not the
    // element's position.
    auto s = sayi_oku(d.ogeler[i], ad, ustler[i]);
    if (!s) return s.hatasi();
    sayilar[i] = *s;
  }
  return Sonucu{sayilar};
}

// The variant name of an enum, as a string or as {"Name": null}.
const std::string* secenek_adi(const Deger& d) {
  if (d.tur == Tur::Metin) return &d.metin;
  // Accepts {"Dengeli": null}, the same name as "Dengeli"; an object with a non-null value or more
  // than one key yields nullptr.
  if (d.tur == Tur::Nesne && d.ogeler.size() == 1 && d.ogeler[0].tur == Tur::Bos) {
    return &d.anahtarlar[0];
  }
  return nullptr;
}

// A linear search over at most four names; an unknown name is quoted back in the error.
template <class E, std::size_t N>
Sonuc<E> secenek_oku(const Deger& d, std::string_view ad,
                     const std::array<std::string_view, N>& adlar) {
  const std::string* isim = secenek_adi(d);
  if (!isim) return uye_hatasi(ad, "bir seçenek adı olmalı");
  for (std::size_t i = 0; i < N; ++i) {
    if (*isim == adlar[i]) return static_cast<E>(i);
  }
  return uye_hatasi(ad, "bilinmeyen seçenek " + tirnak(*isim));
}

Sonuc<mesaj::Platform> platform_oku(const Deger& d, std::string_view ad) {
  // The wire module owns the names; it reads the two enum forms itself.
  nlohmann::json j = nlohmann::json::array();
  if (d.tur == Tur::Metin) {
    j = d.metin;
  } else if (const std::string* isim = secenek_adi(d)) {
    j = nlohmann::json::object({{*isim, nullptr}});
  }
  auto p = mesaj::platform_oku(j);
  if (!p) return uye_hatasi(ad, p.hata());
  return *p;
}

// siki_json's record walk with the store's own texts for a record of the
// wrong shape.
template <std::size_t N, class F>
Sonuc<void> kayit_gez(const Deger& d, const std::array<std::string_view, N>& adlar,
                      std::size_t gerekli, F&& uye) {
  // Only objects and arrays reach siki_json's walk; an array longer than the list of names is
  // refused here, e.g. 15 values for "ayar" give "en çok 14 değer olabilir".
  if (d.tur != Tur::Nesne && d.tur != Tur::Dizi) return hata("bir nesne olmalı");
  if (d.tur == Tur::Dizi && d.ogeler.size() > N) {
    return hata("en çok " + std::to_string(N) + " değer olabilir");
  }
  return siki_json::kayit_gez(d, "kayıt", adlar, gerekli, std::forward<F>(uye));
}

Sonuc<CihazAyari> ayar_coz(const Deger& d) {
  // Starts from the defaults, so any member the walk does not visit keeps its CihazAyari default.
  CihazAyari a;
  auto s = kayit_gez(d, AYAR_ALANLARI, 0, [&a](std::size_t i, const Deger& v) -> Sonuc<void> {
    const std::string_view ad = AYAR_ALANLARI[i];
    switch (i) {
      case 0:
        return ata(a.ust_ornekle, mantik_oku(v, ad));
      case 1:
        return ata(a.kenar_cikis, mantik_oku(v, ad));
      case 2:
        return ata(a.yerlesim, secenek_oku<Yerlesim>(v, ad, YERLESIM_ADLARI));
      case 3:
        return ata(a.girdi, mantik_oku(v, ad));
      case 4:
        return ata(a.itme, secenek_oku<Itme>(v, ad, ITME_ADLARI));
      case 5:
        return ata(a.ctrl_komut, mantik_oku(v, ad));
      case 6:
        return ata(a.serit, mantik_oku(v, ad));
      case 7: {
        auto c = secimli_demet_oku<2>(v, ad, {U32, U32});
        if (!c) return c.hatasi();
        // Reset first so that an explicit null clears the resolution instead of keeping an earlier
        // one.
        a.cozunurluk.reset();
        if (*c) a.cozunurluk.emplace((**c)[0], (**c)[1]);
        return basarili();
      }
      case 8:
        return ata(a.hz, secimli_sayi_oku<std::uint32_t>(v, ad));
      case 9:
        return ata(a.kayma, secimli_sayi_oku<std::uint16_t>(v, ad));
      case 10:
        return ata(a.kalite, secenek_oku<Kalite>(v, ad, KALITE_ADLARI));
      case 11:
        return ata(a.pil_tasarrufu, mantik_oku(v, ad));
      case 12:
        return ata(a.ayna, mantik_oku(v, ad));
      default:
        return ata(a.pano, mantik_oku(v, ad));
    }
  });
  if (!s) return s.hatasi();
  return a;
}

Sonuc<Taninan> taninan_coz(const Deger& d) {
  // Records are filled member by member; a failing member stops the walk and the partial record is
  // dropped.
  Taninan t;
  auto s = kayit_gez(d, TANINAN_ALANLARI, 2, [&t](std::size_t i, const Deger& v) -> Sonuc<void> {
    const std::string_view ad = TANINAN_ALANLARI[i];
    switch (i) {
      case 0:
        return ata(t.ad, metin_oku(v, ad));
      case 1:
        return ata(t.acik, metin_oku(v, ad));
      case 2: {
        auto a = ayar_coz(v);
        // A nested error is prefixed with the member, e.g. "\"ayar\": \"hz\": ...".
        if (!a) return uye_hatasi(ad, a.hata());
        t.ayar = *a;
        return basarili();
      }
      case 3:
        return ata(t.tur, platform_oku(v, ad));
      case 4: {
        auto s = secimli_demet_oku<3>(v, ad, {U32, U32, U32});
        if (!s) return s.hatasi();
        t.son.reset();
        // The casts are exact: each of the three values was checked against U32.
        if (*s)
          t.son =
              SonEkran{static_cast<std::uint32_t>((**s)[0]), static_cast<std::uint32_t>((**s)[1]),
                       static_cast<std::uint32_t>((**s)[2])};
        return basarili();
      }
      case 5: {
        // The fourth value, the dpi, is bounded by U16 so that its cast to uint16_t keeps it
        // whole.
        auto p = secimli_demet_oku<4>(v, ad, {U32, U32, U32, U16});
        if (!p) return p.hatasi();
        t.panel.reset();
        if (*p)
          t.panel =
              Panel{static_cast<std::uint32_t>((**p)[0]), static_cast<std::uint32_t>((**p)[1]),
                    static_cast<std::uint32_t>((**p)[2]), static_cast<std::uint16_t>((**p)[3])};
        return basarili();
      }
      default: {
        // Null is refused here too: "yerler" must be an object, even an empty one.
        if (v.tur != Tur::Nesne) return uye_hatasi(ad, "bir nesne olmalı");
        // Each key is a network and its value a full settings record; an error is reported as
        // "yerler.<network>".
        t.yerler.clear();
        for (std::size_t k = 0; k < v.ogeler.size(); ++k) {
          auto a = ayar_coz(v.ogeler[k]);
          if (!a) return uye_hatasi(std::string(ad) + "." + v.anahtarlar[k], a.hata());
          // A network key given twice keeps its later value.
          t.yerler.insert_or_assign(v.anahtarlar[k], *a);
        }
        return basarili();
      }
    }
  });
  if (!s) return s.hatasi();
  return t;
}

// ---- Writers ---------------------------------------------------------------

nlohmann::ordered_json taninan_json(const Taninan& t) {
  using J = nlohmann::ordered_json;
  // Every member is written, absent optionals as null, so that taninan_coz reads the text back to
  // the same record.
  J j = J::object();
  j["ad"] = t.ad;
  j["acik"] = t.acik;
  j["ayar"] = ayar_json(t.ayar);
  // The platform is written by the wire module's name for it, which platform_oku reads back.
  j["tur"] = std::string(mesaj::ad(t.tur));
  j["son"] = t.son ? J::array({t.son->genislik, t.son->yukseklik, t.son->hz}) : J(nullptr);
  j["panel"] = t.panel
                   ? J::array({t.panel->genislik, t.panel->yukseklik, t.panel->hz, t.panel->dpi})
                   : J(nullptr);
  J yerler = J::object();
  // std::map orders its keys by byte value, the order of the file.
  for (const auto& [ag, ayar] : t.yerler) yerler[ag] = ayar_json(ayar);
  j["yerler"] = std::move(yerler);
  return j;
}

}  // namespace

// ---- Public JSON forms -------------------------------------------------------

std::string_view ad(Kalite k) {
  // The inverse of secenek_oku: the enum value indexes the same table the reader matches against.
  return KALITE_ADLARI[static_cast<std::size_t>(k)];
}
std::string_view ad(Itme i) {
  return ITME_ADLARI[static_cast<std::size_t>(i)];
}
std::string_view ad(Yerlesim y) {
  return YERLESIM_ADLARI[static_cast<std::size_t>(y)];
}

// Members go out in AYAR_ALANLARI order, enums as plain strings, one of the two forms secenek_adi
// accepts.
nlohmann::ordered_json ayar_json(const CihazAyari& a) {
  using J = nlohmann::ordered_json;
  J j = J::object();
  j["ust_ornekle"] = a.ust_ornekle;
  j["kenar_cikis"] = a.kenar_cikis;
  j["yerlesim"] = std::string(ad(a.yerlesim));
  j["girdi"] = a.girdi;
  j["itme"] = std::string(ad(a.itme));
  j["ctrl_komut"] = a.ctrl_komut;
  j["serit"] = a.serit;
  j["cozunurluk"] =
      a.cozunurluk ? J::array({a.cozunurluk->first, a.cozunurluk->second}) : J(nullptr);
  j["hz"] = a.hz ? J(*a.hz) : J(nullptr);
  j["kayma"] = a.kayma ? J(*a.kayma) : J(nullptr);
  j["kalite"] = std::string(ad(a.kalite));
  j["pil_tasarrufu"] = a.pil_tasarrufu;
  j["ayna"] = a.ayna;
  j["pano"] = a.pano;
  return j;
}

Sonuc<CihazAyari> ayar_oku(const nlohmann::json& deger) {
  // Going through the strict tree with non-negative signed integers counted as numbers lets a DOM
  // built in code, which holds them as number_integer, pass sayi_oku; a repeated key is already
  // collapsed in such a DOM.
  auto d = siki_json::degerden(deger, true);
  if (!d) return d.hatasi();
  return ayar_coz(*d);
}

std::string taninanlar_metni(std::span<const Taninan> liste) {
  // Indented by two spaces, non-ASCII left unescaped.
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& t : liste) j.push_back(taninan_json(t));
  // Texts came off the wire or out of this file, both checked UTF-8; should
  // one not be, it is written with replacement characters rather than lost.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Sonuc<std::vector<Taninan>> taninanlar_oku(std::string_view metin) {
  // Parsed with the strict reader, so a record with a repeated key is refused rather than silently
  // merged.
  auto kok = siki_json::metinden(metin, true);
  if (!kok) return kok.hatasi();
  if (kok->tur != Tur::Dizi) return hata("cihaz listesi bir dizi olmalı");
  std::vector<Taninan> liste;
  liste.reserve(kok->ogeler.size());
  for (std::size_t i = 0; i < kok->ogeler.size(); ++i) {
    auto t = taninan_coz(kok->ogeler[i]);
    // One bad record rejects the whole list; records count from 1, e.g. "3. kayıt: ...".
    if (!t) return hata(std::to_string(i + 1) + ". kayıt: " + t.hata());
    liste.push_back(std::move(*t));
  }
  return liste;
}

// ---- The store -------------------------------------------------------------

std::string anahtar_metni(std::span<const std::uint8_t, 32> acik) {
  // Lowercase hex, high nibble first: byte 0xA3 becomes "a3" and 32 bytes give 64 characters.
  // Records match by exact text, so a key written in uppercase in the file never matches.
  static constexpr char RAKAMLAR[] = "0123456789abcdef";
  std::string s(64, '0');
  for (std::size_t i = 0; i < acik.size(); ++i) {
    s[2 * i] = RAKAMLAR[acik[i] >> 4];
    s[2 * i + 1] = RAKAMLAR[acik[i] & 0x0F];
  }
  return s;
}

Taninanlar Taninanlar::yukle(fs::path yol) {
  Taninanlar t;
  t.yol = std::move(yol);
  auto okunan = kalici::oku(t.yol, DOSYA_SINIRI);
  // A failed read, an oversized file or a path kalici::baglanti_mi reports all mark the list as
  // broken, which leaves it empty here and makes the first write keep the old file aside.
  if (!okunan || okunan->durum == kalici::Okuma::CokBuyuk || kalici::baglanti_mi(t.yol)) {
    t.bozuk_ = true;
  } else if (okunan->durum == kalici::Okuma::Tamam) {
    auto liste = taninanlar_oku(okunan->icerik);
    if (liste) {
      t.liste = std::move(*liste);
    } else {
      t.bozuk_ = true;
    }
  }
  return t;
}

Sonuc<fs::path> kenara_al(const fs::path& yol, bool yalniz_baglayarak) {
  // Forwards to kalici with the store's label for its messages.
  return kalici::kenara_al(yol, "cihaz listesi", yalniz_baglayarak);
}

Sonuc<void> Taninanlar::yaz() {
  if (bozuk_) {
    // The file could not be read at load, so it may still hold devices that
    // the user paired: keep it beside the new one rather than overwrite it.
    if (auto s = kalici::okunamayani_sakla(yol, "cihaz listesi"); !s) return s;
    // Cleared only once the old copy is kept, so later writes overwrite the file normally.
    bozuk_ = false;
  }
  // Mode 0600: only the owner may read or write the device list.
  return kalici::atomik_yaz(yol, taninanlar_metni(liste), 0600);
}

Taninan* Taninanlar::bul(std::span<const std::uint8_t, 32> acik) {
  // A linear search comparing hex text; the returned pointer points into liste and lasts only
  // until the list grows or shrinks.
  const std::string metin = anahtar_metni(acik);
  for (auto& t : liste) {
    if (t.acik == metin) return &t;
  }
  return nullptr;
}

const Taninan* Taninanlar::bul(std::span<const std::uint8_t, 32> acik) const {
  // The const overload reuses the mutable search, which changes nothing.
  return const_cast<Taninanlar*>(this)->bul(acik);
}

bool Taninanlar::tanidik_mi(std::span<const std::uint8_t, 32> acik) const {
  return bul(acik) != nullptr;
}

Sonuc<void> Taninanlar::ekle(std::string ad, std::span<const std::uint8_t, 32> acik) {
  // A known key only gets its new name; its settings and profiles are kept.
  if (Taninan* t = bul(acik)) {
    t->ad = std::move(ad);
  } else {
    Taninan yeni;
    yeni.ad = std::move(ad);
    yeni.acik = anahtar_metni(acik);
    liste.push_back(std::move(yeni));
  }
  // The file is rewritten on each call; if writing fails, the change is still in memory and the
  // error is returned.
  return yaz();
}

Sonuc<void> Taninanlar::gorulme_yaz(std::span<const std::uint8_t, 32> acik, mesaj::Platform tur,
                                    SonEkran son, Panel panel) {
  Taninan* t = bul(acik);
  if (!t) return hata("cihaz tanınmıyor");
  // When the device looks as it did, nothing is written, so a routine reconnect does not rewrite
  // the file.
  if (t->tur == tur && t->son == son && t->panel == panel) return basarili();
  t->tur = tur;
  t->son = son;
  t->panel = panel;
  return yaz();
}

CihazAyari Taninanlar::ayar(std::span<const std::uint8_t, 32> acik) const {
  const Taninan* t = bul(acik);
  // An unknown device gets the defaults rather than an error.
  if (!t) return CihazAyari{};
  // The profile of the current network wins when one exists; otherwise the general settings apply.
  if (yer) {
    if (auto it = t->yerler.find(*yer); it != t->yerler.end()) return it->second;
  }
  return t->ayar;
}

Sonuc<void> Taninanlar::ayar_yaz(std::span<const std::uint8_t, 32> acik, const CihazAyari& yeni) {
  Taninan* t = bul(acik);
  if (!t) return hata("cihaz tanınmıyor");
  // Writes to the same place ayar() reads from: the current network's profile if it has one, else
  // the general settings.
  auto it = yer ? t->yerler.find(*yer) : t->yerler.end();
  (it != t->yerler.end() ? it->second : t->ayar) = yeni;
  return yaz();
}

Sonuc<void> Taninanlar::profil(std::span<const std::uint8_t, 32> acik, bool acik_mi) {
  if (!yer) return hata("bilgisayar bir ağa bağlı değil");
  Taninan* t = bul(acik);
  if (!t) return hata("cihaz tanınmıyor");
  if (acik_mi) {
    // A new profile starts as a copy of the general settings; try_emplace leaves an existing
    // profile as it is.
    t->yerler.try_emplace(*yer, t->ayar);
  } else {
    t->yerler.erase(*yer);
  }
  // Written even when nothing changed, e.g. turning off a profile that did not exist.
  return yaz();
}

Sonuc<void> Taninanlar::unut(std::span<const std::uint8_t, 32> acik) {
  const std::string metin = anahtar_metni(acik);
  // Removes every record with this key, and the file is rewritten even when none matched.
  std::erase_if(liste, [&](const Taninan& t) { return t.acik == metin; });
  return yaz();
}

}  // namespace zunta::eslesme
