/*
 * Builds the shell's fixed startup data from compile-time constants: the window icon pixels, the
 * updater section of the plugin settings, the content type and embedded page lookup for served
 * paths, and the `Baglam` context. `baglam_kur` checks the version and development address before
 * filling a context, and `guncelleyici_ayari` later reads the updater section back out of that
 * context's `eklentiler` to configure the updater.
 */
#include "marlu_kabuk/yapilandirma.hpp"

#include <charconv>
#include <cmath>
#include <tuple>

namespace kabuk::yapilandirma {

const std::array<std::uint8_t, SIMGE_KENARI * SIMGE_KENARI * 4>& pencere_simgesi() {
  // Built once on first call; every later call returns the same array. Pixels outside the shape
  // stay zero from `p{}`, so they are fully transparent.
  static const auto simge = [] {
    std::array<std::uint8_t, SIMGE_KENARI * SIMGE_KENARI * 4> p{};
    constexpr double yaricap = 7.0, yarim = SIMGE_KENARI / 2.0;
    for (int y = 0; y < SIMGE_KENARI; ++y) {
      for (int x = 0; x < SIMGE_KENARI; ++x) {
        // Distance outside the rounded square (inset by the radius).
        const double dx = std::max(std::abs(x + 0.5 - yarim) - (yarim - yaricap), 0.0);
        const double dy = std::max(std::abs(y + 0.5 - yarim) - (yarim - yaricap), 0.0);
        const bool icinde = std::hypot(dx, dy) <= yaricap;
        auto* q = &p[static_cast<std::size_t>((y * SIMGE_KENARI + x) * 4)];
        if (!icinde) continue;
        q[0] = 0xFF;
        q[1] = 0x8A;
        q[2] = 0x3D;
        q[3] = 0xFF;
      }
    }
    return p;
  }();
  return simge;
}

// `ordered_json` keeps insertion order, so the section serialises as endpoints, pubkey, windows.
nlohmann::ordered_json eklenti_bolumu() {
  nlohmann::ordered_json g = nlohmann::ordered_json::object();
  g["endpoints"] = nlohmann::ordered_json::array({std::string(GUNCELLEME_ADRESI)});
  g["pubkey"] = std::string(GUNCELLEME_ANAHTARI);
  g["windows"] = {{"installMode", "passive"}};
  nlohmann::ordered_json e = nlohmann::ordered_json::object();
  e["updater"] = std::move(g);
  return e;
}

// The match is case-sensitive and uses the last dot anywhere in the path. "a.tar.gz" gives "gz",
// "PNG" and "/v1.2/file" fall to octet-stream, and a path with no dot compares an empty extension.
std::string_view icerik_turu(std::string_view yol) {
  const auto nokta = yol.rfind('.');
  const std::string_view uzanti = nokta == std::string_view::npos ? "" : yol.substr(nokta + 1);
  if (uzanti == "html") return "text/html";
  if (uzanti == "js" || uzanti == "mjs") return "text/javascript";
  if (uzanti == "css") return "text/css";
  if (uzanti == "svg") return "image/svg+xml";
  if (uzanti == "png") return "image/png";
  if (uzanti == "json") return "application/json";
  if (uzanti == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<SayfaDosyasi> sayfa_dosyasi(std::string_view yol) {
  // The root path and the empty path both serve "/index.html". Otherwise the first exact match in
  // the list is returned by value.
  if (yol == "/" || yol.empty()) yol = "/index.html";
  for (const auto& d : sayfa_dosyalari()) {
    if (d.yol == yol) return d;
  }
  return std::nullopt;
}

namespace {

bool surum_gecerli(std::string_view s) {
  // Semantic version: three decimal numbers without leading zeros.
  int parca = 0;
  while (true) {
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == 0 || (i > 1 && s[0] == '0')) return false;
    ++parca;
    s.remove_prefix(i);
    if (s.empty()) return parca == 3;
    if (s[0] != '.' || parca == 3) return false;
    s.remove_prefix(1);
  }
}

}  // namespace

ortak::Sonuc<Baglam> baglam_kur() {
  if (!surum_gecerli(SURUM)) return ortak::Hata{"sürüm okunamadı: " + std::string(SURUM)};
  if (!GELISTIRME_ADRESI.starts_with("http://")) {
    return ortak::Hata{"geliştirme adresi okunamadı: " + std::string(GELISTIRME_ADRESI)};
  }
  Baglam b;
  b.urun_adi = URUN_ADI;
  b.surum = SURUM;
  b.kimlik = KIMLIK;
  b.politika = GUVENLIK_POLITIKASI;
  b.eklentiler = eklenti_bolumu();
  return b;
}

// Missing keys fall back to empty values, so a context without an updater section gives an empty
// address and key. When the first endpoint ends with the updater's path template, that suffix is
// cut off, leaving the base address.
guncelleyici::Yapilandirma guncelleyici_ayari(const Baglam& b,
                                              const std::filesystem::path& program) {
  guncelleyici::Yapilandirma y;
  const auto g = b.eklentiler.value("updater", nlohmann::ordered_json::object());
  const auto uclar = g.value("endpoints", nlohmann::ordered_json::array());
  std::string adres = uclar.empty() || !uclar[0].is_string() ? "" : uclar[0].get<std::string>();
  const std::string_view sablon = guncelleyici::YOL_SABLONU;
  if (adres.size() >= sablon.size() && adres.ends_with(sablon)) {
    adres.resize(adres.size() - sablon.size());
  }
  y.adres = adres;
  y.acik_anahtar = g.value("pubkey", "");
  y.surum = b.surum;
  // `kurulum_bul` yields two values that are unpacked into the install folder and the program
  // path.
  std::tie(y.kurulum_klasoru, y.program) = guncelleyici::kurulum_bul(program);
  return y;
}

}  // namespace kabuk::yapilandirma
