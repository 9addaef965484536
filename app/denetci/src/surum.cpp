// Semantic Versioning 2.0.0: reading and precedence.
#include "marlu_host/surum.hpp"

#include <algorithm>

namespace surum {

namespace {

// Accepts only the ASCII digits '0' to '9', whatever the locale.
bool rakam_mi(char c) {
  return c >= '0' && c <= '9';
}

// Identifier characters are ASCII letters, digits and '-' only, so any byte of a multi-byte UTF-8
// character fails.
bool tanimlayici_karakteri(char c) {
  return rakam_mi(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Tells numeric identifiers from alphanumeric ones, which rank differently. An empty string is not
// numeric.
bool sayisal_mi(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), rakam_mi);
}

// A number without a leading zero ("0" itself is allowed).
bool sayi_mi(std::string_view s) {
  return sayisal_mi(s) && (s.size() == 1 || s[0] != '0');
}

// Splits at '.'; every piece non-empty and of identifier characters.
bool parcala(std::string_view s, std::vector<std::string>& cikti) {
  // Each pass takes the text up to the next '.'. An empty piece fails, so "1..2", ".1" and "1."
  // are rejected. Pieces read before a failure stay in `cikti`.
  while (true) {
    const auto nokta = s.find('.');
    const auto parca = s.substr(0, nokta);
    if (parca.empty() || !std::all_of(parca.begin(), parca.end(), tanimlayici_karakteri)) {
      return false;
    }
    cikti.emplace_back(parca);
    if (nokta == std::string_view::npos) return true;
    s.remove_prefix(nokta + 1);
  }
}

// Two numbers without leading zeros, of any length.
std::strong_ordering sayi_karsilastir(std::string_view a, std::string_view b) {
  // Without leading zeros, a longer number is always larger, and equal lengths compare digit by
  // digit. For example "10" against "9" gives greater from the sizes 2 and 1. No number is
  // converted, so any length works without overflow.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

ortak::Hata gecersiz(std::string_view metin) {
  // The message quotes at most 64 bytes of the input and adds an ellipsis when there are more.
  std::string gosterilen(metin.substr(0, 64));
  if (metin.size() > 64) gosterilen += "…";
  return ortak::hata("geçersiz sürüm: \"" + gosterilen + "\"");
}

}  // namespace

ortak::Sonuc<Surum> coz(std::string_view metin) {
  const std::string_view asil = metin;
  // The length limit applies to the whole input, including any leading 'v'.
  if (metin.size() > EN_UZUN) return gecersiz(asil);
  if (!metin.empty() && metin[0] == 'v') metin.remove_prefix(1);
  Surum s;
  // Build metadata is split off first, at the first '+', so a '-' inside it ("1.0.0+a-b") is not
  // read as a pre-release. Its identifiers are not checked for leading zeros.
  const auto arti = metin.find('+');
  if (arti != std::string_view::npos) {
    if (!parcala(metin.substr(arti + 1), s.yapi)) return gecersiz(asil);
    metin = metin.substr(0, arti);
  }
  // Only the first '-' separates the pre-release, and later hyphens stay inside identifiers:
  // "1.0.0-rc-1" gives the single identifier "rc-1".
  const auto tire = metin.find('-');
  if (tire != std::string_view::npos) {
    if (!parcala(metin.substr(tire + 1), s.on)) return gecersiz(asil);
    for (const auto& p : s.on) {
      // Numeric pre-release identifiers may not have a leading zero: "01" fails, but "0a" is
      // alphanumeric and passes.
      if (sayisal_mi(p) && !sayi_mi(p)) return gecersiz(asil);
    }
    metin = metin.substr(0, tire);
  }
  std::vector<std::string> cekirdek;
  // The core needs exactly three plain numbers, so "1.2" and "1.02.3" fail. They are kept as text,
  // so any length is accepted.
  if (!parcala(metin, cekirdek) || cekirdek.size() != 3) return gecersiz(asil);
  for (const auto& p : cekirdek) {
    if (!sayi_mi(p)) return gecersiz(asil);
  }
  s.ana = cekirdek[0];
  s.ara = cekirdek[1];
  s.yama = cekirdek[2];
  return s;
}

std::string metin(const Surum& s) {
  std::string m = s.ana + "." + s.ara + "." + s.yama;
  // Rebuilds the text without any 'v' that was read.
  for (std::size_t i = 0; i < s.on.size(); ++i) m += (i ? "." : "-") + s.on[i];
  for (std::size_t i = 0; i < s.yapi.size(); ++i) m += (i ? "." : "+") + s.yapi[i];
  return m;
}

std::strong_ordering karsilastir(const Surum& a, const Surum& b) {
  // Major, minor and patch are compared in that order, and the first difference decides.
  for (auto [x, y] : {std::pair{&a.ana, &b.ana}, {&a.ara, &b.ara}, {&a.yama, &b.yama}}) {
    if (auto c = sayi_karsilastir(*x, *y); c != 0) return c;
  }
  // A pre-release ranks below the release itself.
  if (a.on.empty() || b.on.empty()) return a.on.empty() <=> b.on.empty();
  const auto n = std::min(a.on.size(), b.on.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A numeric identifier ranks below an alphanumeric one. Two alphanumeric identifiers compare
    // byte by byte.
    const bool as = sayisal_mi(a.on[i]), bs = sayisal_mi(b.on[i]);
    if (as && bs) {
      if (auto c = sayi_karsilastir(a.on[i], b.on[i]); c != 0) return c;
    } else if (as != bs) {
      return as ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.on[i].compare(b.on[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal, the longer list is greater: "1.0.0-alpha" <
  // "1.0.0-alpha.1". Build metadata never affects the order.
  return a.on.size() <=> b.on.size();
}

}  // namespace surum
