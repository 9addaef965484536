// Everything about the messages besides their wire form: the variants' names,
// JSON and text forms, the UTF-8 check, the key chords behind shortcuts, the
// choice of screen settings for a client, and the wall clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "zunta/mesaj.hpp"

namespace zunta::mesaj {

using ortak::hata;
using ortak::Sonuc;

// ---- Names, JSON and text forms ----------------------------------------------

namespace {
// Each table is indexed by the enum's numeric value, so its order must follow the enum and the
// last indices the decoders accept (Platform 5, Kip 2, Codec 1, Kisayol 12).
constexpr std::string_view PLATFORM_ADLARI[] = {"Diger", "Windows", "Android",
                                                "Mac",   "Ios",     "Harmony"};
constexpr std::string_view KIP_ADLARI[] = {"Genislet", "Ayna", "Dokunmatik"};
constexpr std::string_view CODEC_ADLARI[] = {"Hevc", "H264"};
constexpr std::string_view KISAYOL_ADLARI[] = {
    "Kopyala", "Kes",   "Yapistir", "GeriAl", "Yinele", "TumunuSec", "Kaydet",
    "Bul",     "Kapat", "Kacis",    "Sil",    "Sekme",  "Giris"};
}  // namespace

// These tables are indexed with no range check; values produced by the decoders are always in
// range, because tur refuses larger indices.
std::string_view ad(Codec c) {
  return CODEC_ADLARI[static_cast<int>(c)];
}
std::string_view ad(Kip k) {
  return KIP_ADLARI[static_cast<int>(k)];
}
std::string_view ad(Platform p) {
  return PLATFORM_ADLARI[static_cast<int>(p)];
}
std::string_view ad(Kisayol k) {
  return KISAYOL_ADLARI[static_cast<int>(k)];
}

// The JSON form is the bare name string, such as "Mac".
nlohmann::json platform_json(Platform p) {
  return std::string(ad(p));
}
nlohmann::json kip_json(Kip k) {
  return std::string(ad(k));
}

// Accepts either "Mac" or a one-key object with a null value, {"Mac": null}; names must match
// exactly, including case.
Sonuc<Platform> platform_oku(const nlohmann::json& j) {
  const std::string* adi = nullptr;
  if (j.is_string()) {
    adi = j.get_ptr<const std::string*>();
  } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
    adi = &j.begin().key();
  } else {
    return hata("platform bir metin olmalı");
  }
  for (std::size_t i = 0; i < std::size(PLATFORM_ADLARI); ++i) {
    if (*adi == PLATFORM_ADLARI[i]) return static_cast<Platform>(i);
  }
  return hata("bilinmeyen platform: \"" + *adi + "\"");
}

// Lead bytes C0, C1 and F5 to FF are refused; the narrowed first continuation ranges refuse
// overlong forms (after E0 and F0), surrogates (after ED) and code points past U+10FFFF (after
// F4).
bool utf8_mi(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<Bayt>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int n;
    Bayt alt = 0x80, ust = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) alt = 0xA0;
      if (b == 0xED) ust = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) alt = 0x90;
      if (b == 0xF4) ust = 0x8F;
    } else {
      return false;
    }
    // n counts continuation bytes, so fewer than n + 1 bytes left fails; for example, a C3 lead as
    // the last byte gives 1 <= 1.
    if (s.size() - i <= static_cast<std::size_t>(n)) return false;
    for (int k = 1; k <= n; ++k) {
      auto d = static_cast<Bayt>(s[i + k]);
      if (d < (k == 1 ? alt : 0x80) || d > (k == 1 ? ust : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

std::string tirnakla(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char b[12];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

const char* evet_hayir(bool b) {
  return b ? "true" : "false";
}

}  // namespace

// Image bytes are printed as a decimal list, such as Gorsel([137, 80]).
std::string metin(const Pano& p) {
  if (auto m = std::get_if<pano::Metin>(&p)) return "Metin(" + tirnakla(m->metin) + ")";
  std::string out = "Gorsel([";
  const auto& png = std::get<pano::Gorsel>(p).png;
  for (std::size_t i = 0; i < png.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(png[i]);
  }
  return out + "])";
}

std::string metin(const EkranAyari& a) {
  std::string s = "EkranAyari { ";
  s += "genislik: " + std::to_string(a.genislik);
  s += ", yukseklik: " + std::to_string(a.yukseklik);
  s += ", hz: " + std::to_string(a.hz);
  s += ", codec: " + std::string(ad(a.codec));
  s += std::string(", retina: ") + evet_hayir(a.retina);
  s += ", akis_sayisi: " + std::to_string(a.akis_sayisi);
  s += std::string(", serit: ") + evet_hayir(a.serit);
  s += std::string(", girdi: ") + evet_hayir(a.girdi);
  s += ", kip: " + std::string(ad(a.kip));
  s += std::string(", pano: ") + evet_hayir(a.pano);
  return s + " }";
}

// ---- Chords --------------------------------------------------------------------

std::vector<TusKodu> tuslar(Kisayol k, bool mac, bool ctrl_komut) {
  constexpr TusKodu CTRL{29, false}, SHIFT{42, false}, ALT{56, false}, GUI{91, true};
  const TusKodu m = !mac ? CTRL : (ctrl_komut ? CTRL : GUI);
  auto tek = [](std::uint16_t kod) { return TusKodu{kod, false}; };
  switch (k) {
    case Kisayol::Kopyala:
      return {m, tek(46)};
    case Kisayol::Kes:
      return {m, tek(45)};
    case Kisayol::Yapistir:
      return {m, tek(47)};
    case Kisayol::GeriAl:
      return {m, tek(44)};
    case Kisayol::Yinele:
      if (mac) return {m, SHIFT, tek(44)};
      return {CTRL, tek(21)};
    case Kisayol::TumunuSec:
      return {m, tek(30)};
    case Kisayol::Kaydet:
      return {m, tek(31)};
    case Kisayol::Bul:
      return {m, tek(33)};
    case Kisayol::Kapat:
      return {m, tek(17)};
    case Kisayol::Kacis:
      return {tek(1)};
    case Kisayol::Sil:
      return {TusKodu{83, true}};
    case Kisayol::Sekme:
      if (mac) return {m, tek(15)};
      return {ALT, tek(15)};
    case Kisayol::Giris:
      return {tek(28)};
  }
  return {};
}

// Keys are pressed in chord order and released in reverse, so a chord of m, SHIFT and a key yields
// six events: three downs, then key, SHIFT and m up.
std::vector<Girdi> girdiler(Kisayol k, bool mac, bool ctrl_komut) {
  const auto akor = tuslar(k, mac, ctrl_komut);
  std::vector<Girdi> olaylar;
  olaylar.reserve(akor.size() * 2);
  for (const auto& t : akor) olaylar.push_back(girdi::Tus{t.kod, t.genis, true});
  for (auto it = akor.rbegin(); it != akor.rend(); ++it)
    olaylar.push_back(girdi::Tus{it->kod, it->genis, false});
  return olaylar;
}

// ---- Settings choice -----------------------------------------------------------

namespace {
// Saturates at the largest uint64 instead of wrapping, so a huge product still compares above any
// capacity.
std::uint64_t doygun_carp(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}
}  // namespace

// Sizes are rounded down to even (1081 to 1080). For 2000x1000 at 120 Hz with a capacity of 1.5e8,
// 2.4e8 is too much but 1.2e8 fits, giving 60 Hz; with a capacity of 1e8 it falls to 30, never
// below.
EkranAyari ayar_sec(const TabletBilgisi& bilgi, std::uint64_t kapasite, Bayt akis) {
  EkranAyari a;
  a.genislik = bilgi.genislik & ~1u;
  a.yukseklik = bilgi.yukseklik & ~1u;

  std::uint32_t h = bilgi.hz == 0 ? 60 : std::clamp<std::uint32_t>(bilgi.hz, 30, 120);
  const std::uint64_t p = std::uint64_t(a.genislik) * a.yukseklik;
  if (doygun_carp(p, h) > kapasite) {
    h = doygun_carp(p, h / 2) > kapasite ? h / 4 : h / 2;
    h = std::max<std::uint32_t>(h, 30);
  }
  a.hz = h;

  a.codec = Codec::H264;
  for (Codec c : bilgi.codecler)
    if (c == Codec::Hevc) a.codec = Codec::Hevc;

  // Retina only when the tablet reports at least 200 dpi and its longer side is at least 2000
  // pixels.
  a.retina = bilgi.dpi >= 200 && std::max(a.genislik, a.yukseklik) >= 2000;
  a.akis_sayisi = std::clamp<Bayt>(akis, 1, 8);
  a.kip = bilgi.dokunmatik ? Kip::Dokunmatik : Kip::Genislet;
  a.serit = a.girdi = a.pano = true;
  return a;
}

std::uint64_t simdi_us() {
  using namespace std::chrono;
  auto d = system_clock::now().time_since_epoch();
  // A clock set before the epoch reads as 0 rather than wrapping to a huge unsigned value.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<microseconds>(d).count());
}

}  // namespace zunta::mesaj
