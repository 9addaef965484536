// Files dragged onto a window: reading the URI list and the page's events.
#include "marlu_kabuk/surukleme.hpp"

#include <set>

#include "marlu_kabuk/dosya_suzgeci.hpp"
#include "ortak/utf8.hpp"

namespace kabuk::surukleme {

namespace {

int onaltilik(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is lowercased, so bas must already be lowercase.
bool basi_esit_harfsiz(std::string_view s, std::string_view bas) {
  if (s.size() < bas.size()) return false;
  for (std::size_t i = 0; i < bas.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != bas[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> yerel_yol(std::string_view uri) {
  if (!basi_esit_harfsiz(uri, "file://")) return std::nullopt;
  std::string_view geri = uri.substr(7);
  const auto kesme = geri.find('/');
  if (kesme == std::string_view::npos) return std::nullopt;
  const std::string_view sunucu = geri.substr(0, kesme);
  if (!sunucu.empty() && (sunucu.size() != 9 || !basi_esit_harfsiz(sunucu, "localhost"))) {
    return std::nullopt;
  }
  // The leading '/' stays in the path.
  geri.remove_prefix(kesme);
  // A query or a fragment is no part of a file's path.
  if (geri.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string yol;
  yol.reserve(geri.size());
  for (std::size_t i = 0; i < geri.size(); ++i) {
    if (geri[i] != '%') {
      yol += geri[i];
      continue;
    }
    // Two hex digits must follow the '%', so a trailing "%4" is refused. For example, "/a%20b"
    // decodes to "/a b".
    if (i + 2 >= geri.size()) return std::nullopt;
    const int y = onaltilik(geri[i + 1]), a = onaltilik(geri[i + 2]);
    if (y < 0 || a < 0) return std::nullopt;
    yol += static_cast<char>(y * 16 + a);
    i += 2;
  }
  // A decoded %00 would end the path early at any C-string call, so a NUL anywhere refuses it.
  if (yol.empty() || yol[0] != '/' || yol.find('\0') != std::string::npos) return std::nullopt;
  // Any path that utf8_onar would change, meaning bytes that are not valid UTF-8, is refused.
  if (ortak::utf8_onar(yol) != yol) return std::nullopt;
  return yol;
}

std::vector<std::string> yerel_yollar(std::string_view liste) {
  std::vector<std::string> yollar;
  std::set<std::string> gorulen;
  while (!liste.empty()) {
    const auto son = liste.find('\n');
    std::string_view satir = liste.substr(0, son);
    // A last line without a newline is taken whole.
    liste.remove_prefix(son == std::string_view::npos ? liste.size() : son + 1);
    // CRLF line ends are accepted.
    if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
    if (satir.empty() || satir[0] == '#') continue;
    auto yol = yerel_yol(satir);
    if (!yol || !gorulen.insert(*yol).second) continue;
    yollar.push_back(std::move(*yol));
  }
  return yollar;
}

std::vector<std::string> duzenli_dosyalar(const std::vector<std::string>& yollar) {
  std::vector<std::string> dosyalar;
  for (const auto& y : yollar) {
    // At most YOL_SINIRI files are kept. Entries that are not regular files do not count toward
    // the limit.
    if (dosyalar.size() == YOL_SINIRI) break;
    if (dosya_suzgeci::duzenli_dosya_mi(y)) dosyalar.push_back(y);
  }
  return dosyalar;
}

std::string_view olay_adi(DosyaSurukleme::Tur tur) {
  switch (tur) {
    case DosyaSurukleme::Tur::Gir:
      return "surukle-gir";
    case DosyaSurukleme::Tur::Ustunde:
      return "surukle-ustunde";
    case DosyaSurukleme::Tur::Birak:
      return "surukle-birak";
    case DosyaSurukleme::Tur::Cik:
      return "surukle-cik";
  }
  // This covers a value outside the enum's named cases.
  return "surukle-cik";
}

nlohmann::json yuk(const DosyaSurukleme& s) {
  nlohmann::json yollar = nlohmann::json::array();
  // A leave event sends an empty path list but still carries its position.
  if (s.tur != DosyaSurukleme::Tur::Cik) {
    for (const auto& y : s.yollar) yollar.push_back(y);
  }
  return {{"yollar", std::move(yollar)}, {"konum", {{"x", s.x}, {"y", s.y}}}};
}

}  // namespace kabuk::surukleme
