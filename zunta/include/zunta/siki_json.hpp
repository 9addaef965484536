// Strict reading of the JSON files and arguments of the program.
//
// nlohmann's DOM silently keeps the last of two equal keys and turns "-0"
// into a plain 0; our records must refuse a repeated member and any sign on
// an unsigned number. So a document is first read into a small tree of our
// own (`Deger`) that keeps every key in order, repeats included, and tells
// unsigned integers from signed and fractional numbers; the typed readers
// below then walk it.
//
// Every error is one Turkish text; the first error ends the reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ortak/sonuc.hpp"

namespace zunta::siki_json {

// Containers nested deeper than this are refused rather than followed.
inline constexpr std::size_t EN_DERIN = 128;

struct Deger {
  enum class Tur {
    Bos,       // null
    Mantik,    // true or false
    Sayi,      // an integer written without sign, fraction or exponent
    Isaretli,  // an integer written with a minus sign ("-0" too, unless asked)
    Kesirli,   // a number with a fraction or an exponent, or too large
    Metin,
    Dizi,
    Nesne
  };
  Tur tur = Tur::Bos;
  bool mantik = false;
  std::uint64_t sayi = 0;  // for Sayi
  std::string metin;
  std::vector<std::string> anahtarlar;  // an object's keys, in order, repeats kept
  std::vector<Deger> ogeler;            // an array's elements or an object's values
};
using Tur = Deger::Tur;

// `negatif_degilse_sayi`: an integer that nlohmann reports as signed but
// whose value is not below zero ("-0" in a text; in a DOM built in code, any
// integer stored as signed) becomes a Sayi instead of Isaretli. Off, a sign
// on an unsigned number is refused; the known-device store turns it on,
// since its files have always been read that way.

// Parses a whole document: one value and nothing but white space after it.
// A byte-order mark is refused, and so is invalid UTF-8 inside a text.
ortak::Sonuc<Deger> metinden(std::string_view metin, bool negatif_degilse_sayi = false);

// The tree of a value already parsed by nlohmann (a command argument). What
// the DOM lost (a repeated key) cannot be seen here; prefer `metinden` where
// the text is at hand.
ortak::Sonuc<Deger> degerden(const nlohmann::json& deger, bool negatif_degilse_sayi = false);

// ---- Typed readers -----------------------------------------------------------

// `"ad"` in double quotes, for messages.
std::string tirnak(std::string_view ad);
// An error inside member `ad`: "\"ad\": mesaj".
ortak::Hata uye_hatasi(std::string_view ad, std::string_view mesaj);

ortak::Sonuc<bool> mantik_oku(const Deger& d, std::string_view ad);
ortak::Sonuc<std::string> metin_oku(const Deger& d, std::string_view ad);
// An unsigned integer from 0 to `ust`.
ortak::Sonuc<std::uint64_t> sayi_oku(const Deger& d, std::string_view ad, std::uint64_t ust);

// Walks a record given as an object (keys matched exactly, unknown ones
// skipped with their values, none repeated) or as an array of its values in
// the order of `adlar` (at most N of them), calling `uye(index, value)` for
// each known member. The first `gerekli` members must be present. Any other
// value is refused with "<kayit> bekleniyordu".
template <std::size_t N, class F>
ortak::Sonuc<void> kayit_gez(const Deger& d, std::string_view kayit,
                             const std::array<std::string_view, N>& adlar, std::size_t gerekli,
                             F&& uye) {
  if (d.tur == Tur::Nesne) {
    std::unordered_set<std::string_view> gorulen;
    std::array<bool, N> var{};
    for (std::size_t i = 0; i < d.ogeler.size(); ++i) {
      const std::string& anahtar = d.anahtarlar[i];
      if (!gorulen.insert(anahtar).second) {
        return ortak::hata(tirnak(anahtar) + " iki kez yazılmış");
      }
      for (std::size_t k = 0; k < N; ++k) {
        if (anahtar != adlar[k]) continue;
        var[k] = true;
        auto s = uye(k, d.ogeler[i]);
        if (!s) return s;
      }
    }
    for (std::size_t k = 0; k < gerekli; ++k) {
      if (!var[k]) return ortak::hata(tirnak(adlar[k]) + " eksik");
    }
    return ortak::basarili();
  }
  if (d.tur == Tur::Dizi) {
    if (d.ogeler.size() > N) {
      return ortak::hata(std::string(kayit) + " en çok " + std::to_string(N) + " değer alır, " +
                         std::to_string(d.ogeler.size()) + " verilmiş");
    }
    if (d.ogeler.size() < gerekli) return ortak::hata(tirnak(adlar[d.ogeler.size()]) + " eksik");
    for (std::size_t k = 0; k < d.ogeler.size(); ++k) {
      auto s = uye(k, d.ogeler[k]);
      if (!s) return s;
    }
    return ortak::basarili();
  }
  return ortak::hata(std::string(kayit) + " bekleniyordu");
}

}  // namespace zunta::siki_json
