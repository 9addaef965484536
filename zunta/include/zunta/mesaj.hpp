// Wire messages between host and client, and their compact binary form.
//
// A body is its fields in declaration order with no names or padding: 8-bit
// integers and booleans as one byte, wider unsigned integers as LEB128,
// 16-bit signed integers zig-zag mapped first, enumerations as a varint
// variant index followed by the variant's fields, optionals behind a 0/1
// byte, texts, byte strings and sequences behind a varint count, the 32-byte
// key as raw bytes. Every body travels in a length frame (cerceve.hpp).
//
// The variant order of every std::variant below is its wire identity: never
// reorder them.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ortak/sonuc.hpp"

namespace zunta::mesaj {

using Bayt = std::uint8_t;
using Baytlar = std::vector<Bayt>;

// A device's Ed25519 public key: 32 raw bytes on the wire, no count.
using Anahtar = std::array<Bayt, 32>;

// The protocol version both sides announce in Merhaba.
inline constexpr std::uint16_t PROTOKOL_SURUMU = 4;

enum class Codec : std::uint8_t { Hevc = 0, H264 = 1 };

// Display mode: extend (a virtual display), mirror the main display, or
// touch (input only, no video).
enum class Kip : std::uint8_t { Genislet = 0, Ayna = 1, Dokunmatik = 2 };

// The client's kind.
enum class Platform : std::uint8_t {
  Diger = 0,
  Windows = 1,
  Android = 2,
  Mac = 3,
  Ios = 4,
  Harmony = 5
};

// A named shortcut that the host expands into a key chord (see tuslar).
enum class Kisayol : std::uint8_t {
  Kopyala = 0,
  Kes = 1,
  Yapistir = 2,
  GeriAl = 3,
  Yinele = 4,
  TumunuSec = 5,
  Kaydet = 6,
  Bul = 7,
  Kapat = 8,
  Kacis = 9,
  Sil = 10,
  Sekme = 11,
  Giris = 12
};

// The side edge of the target display that the pointer was pushed over.
enum class Kenar : std::uint8_t { Sol = 0, Sag = 1 };

// Pen phase. Only Temas (touching) matters to the host; the other two both
// mean the pen is off the screen.
enum class Faz : std::uint8_t { Yaklasti = 0, Temas = 1, Kalkti = 2 };

// One input event. Coordinates are absolute, 0 at the left/top and 65535 at
// the right/bottom edge of the target display.
namespace girdi {
struct Konum {
  std::uint16_t x = 0, y = 0;
  bool operator==(const Konum&) const = default;
};
struct Dugme {
  Bayt dugme = 0;  // 0 left, 1 right, anything else another button
  bool basili = false;
  bool operator==(const Dugme&) const = default;
};
struct Kaydir {
  std::int16_t dx = 0, dy = 0;
  bool operator==(const Kaydir&) const = default;
};
struct Tus {
  std::uint16_t kod = 0;  // PC scan code, set 1
  bool genis = false;     // extended (E0-prefixed) code
  bool basili = false;
  bool operator==(const Tus&) const = default;
};
struct Hareket {
  std::int16_t dx = 0, dy = 0;
  bool operator==(const Hareket&) const = default;
};
struct KisayolBas {
  mesaj::Kisayol kisayol = mesaj::Kisayol::Kopyala;
  bool operator==(const KisayolBas&) const = default;
};
struct Kalem {
  std::uint16_t x = 0, y = 0;
  std::uint16_t basinc = 0;  // 0 none .. 65535 full
  std::int8_t egim_x = 0, egim_y = 0;
  Faz faz = Faz::Yaklasti;
  bool operator==(const Kalem&) const = default;
};
}  // namespace girdi

struct Girdi : std::variant<girdi::Konum, girdi::Dugme, girdi::Kaydir, girdi::Tus, girdi::Hareket,
                            girdi::KisayolBas, girdi::Kalem> {
  using variant::variant;
};

// Clipboard contents: text, or the bytes of a PNG image.
namespace pano {
struct Metin {
  std::string metin;
  bool operator==(const Metin&) const = default;
};
struct Gorsel {
  Baytlar png;
  bool operator==(const Gorsel&) const = default;
};
}  // namespace pano

struct Pano : std::variant<pano::Metin, pano::Gorsel> {
  using variant::variant;
};

// The screen settings the host grants a session.
struct EkranAyari {
  std::uint32_t genislik = 0;   // stream size in pixels, even
  std::uint32_t yukseklik = 0;  //
  std::uint32_t hz = 0;         // frame rate
  Codec codec = Codec::Hevc;
  bool retina = false;   // two pixels per point
  Bayt akis_sayisi = 1;  // parallel encoder streams, 1..8
  bool serit = true;     // information strip on the display
  bool girdi = true;     // the client's input controls the Mac
  Kip kip = Kip::Genislet;
  bool pano = true;  // clipboard sharing
  bool operator==(const EkranAyari&) const = default;
};

// Control messages, in wire order.
struct Merhaba {
  std::string ad;
  Anahtar acik{};
  std::uint16_t surum = PROTOKOL_SURUMU;
  bool operator==(const Merhaba&) const = default;
};
struct Imza {
  Baytlar imza;  // 64 bytes when well formed; not checked while decoding
  bool operator==(const Imza&) const = default;
};
struct TabletBilgisi {
  std::uint32_t genislik = 0, yukseklik = 0, hz = 0;
  std::uint16_t dpi = 0;
  std::vector<Codec> codecler;
  Platform platform = Platform::Diger;
  Bayt akis = 1;
  bool dokunmatik = false;
  bool operator==(const TabletBilgisi&) const = default;
};
struct EslesmeKodu {
  std::string kod;         // "NNN NNN"
  std::uint32_t sure = 0;  // seconds the host waits for approval
  bool operator==(const EslesmeKodu&) const = default;
};
struct Cevap {
  bool kabul = false;
  std::optional<std::string> hata;  // the reason of a refusal
  std::optional<EkranAyari> ayar;   // the grant of an acceptance
  bool operator==(const Cevap&) const = default;
};
struct AnahtarIste {
  bool operator==(const AnahtarIste&) const = default;
};
struct Alindi {
  std::uint32_t sira = 0;  // highest frame sequence number received
  bool operator==(const Alindi&) const = default;
};
struct BitHizi {
  std::uint32_t kbps = 0;
  bool operator==(const BitHizi&) const = default;
};
struct Bitir {
  bool operator==(const Bitir&) const = default;
};
struct Ping {
  std::uint64_t deger = 0;  // opaque to the host
  bool operator==(const Ping&) const = default;
};
struct Pong {
  std::uint64_t deger = 0;     // the probe's value, unchanged
  std::uint64_t zaman_us = 0;  // the host's wall clock
  bool operator==(const Pong&) const = default;
};
struct GirdiYaniti {
  Kenar kenar = Kenar::Sol;
  std::uint16_t konum = 0;  // along the edge, 0 top .. 65535 bottom
  bool operator==(const GirdiYaniti&) const = default;
};
struct Pil {
  Bayt yuzde = 0;
  bool sarj = false;
  bool operator==(const Pil&) const = default;
};

struct Kontrol : std::variant<Merhaba, Imza, TabletBilgisi, EslesmeKodu, Cevap, AnahtarIste, Alindi,
                              BitHizi, Bitir, Ping, Pong, Girdi, GirdiYaniti, Pil, Pano> {
  using variant::variant;
};

// Header of a video-frame stream, followed by the frame's bytes.
struct KareBasligi {
  std::uint32_t sira = 0;      // 1 for the session's first frame
  std::uint64_t zaman_us = 0;  // capture time, microseconds since the epoch
  bool anahtar = false;        // key frame
  Bayt akis_no = 0;            // encoder stream that produced it
  bool operator==(const KareBasligi&) const = default;
};

// Header of a file stream, followed by the file's bytes.
struct DosyaBasligi {
  std::string ad;
  std::uint64_t boyut = 0;
  bool operator==(const DosyaBasligi&) const = default;
};

// One encoded frame in memory, from the back end to the session. `veri` is
// Annex B (start code 00 00 00 01 before every unit, parameter sets before
// every key frame). Never encoded as a whole.
struct KodluKare {
  Baytlar veri;
  std::uint64_t zaman_us = 0;
  bool anahtar = false;
  Bayt akis_no = 0;
};

// ---- Compact binary form -------------------------------------------------

// Appends the body of `m` to `cikti`. Cannot fail.
void kodla_ekle(const Kontrol& m, Baytlar& cikti);
void kodla_ekle(const KareBasligi& m, Baytlar& cikti);
void kodla_ekle(const DosyaBasligi& m, Baytlar& cikti);

template <class M>
Baytlar kodla(const M& m) {
  Baytlar cikti;
  kodla_ekle(m, cikti);
  return cikti;
}

// The largest body of a KareBasligi: a 5-byte, a 10-byte varint and two bytes.
inline constexpr std::size_t KARE_BASLIGI_EN_COK = 17;

// Writes the body of a frame header into `cikti` without allocating; returns
// the number of bytes written.
std::size_t kodla_sabit(const KareBasligi& m, std::span<Bayt, KARE_BASLIGI_EN_COK> cikti);

// Decodes one message from the front of `govde`; bytes after its end are
// ignored. Refuses, at the first of these: a body that ends early (also a
// count larger than the bytes left), an over-long or over-wide varint, a
// boolean or optional byte other than 0/1, a variant index out of range,
// text that is not UTF-8.
ortak::Sonuc<Kontrol> kontrol_coz(std::span<const Bayt> govde);
ortak::Sonuc<KareBasligi> kare_basligi_coz(std::span<const Bayt> govde);
ortak::Sonuc<DosyaBasligi> dosya_basligi_coz(std::span<const Bayt> govde);

// Uniform spelling for templates: coz<Kontrol>(govde) and so on.
template <class M>
ortak::Sonuc<M> coz(std::span<const Bayt> govde);
template <>
inline ortak::Sonuc<Kontrol> coz<Kontrol>(std::span<const Bayt> g) {
  return kontrol_coz(g);
}
template <>
inline ortak::Sonuc<KareBasligi> coz<KareBasligi>(std::span<const Bayt> g) {
  return kare_basligi_coz(g);
}
template <>
inline ortak::Sonuc<DosyaBasligi> coz<DosyaBasligi>(std::span<const Bayt> g) {
  return dosya_basligi_coz(g);
}

// ---- JSON and text forms -------------------------------------------------

// Platform and Kip in JSON: the variant name as a string.
nlohmann::json platform_json(Platform p);
nlohmann::json kip_json(Kip k);
// Reads the string form, or the object form {"Name": null}; names are
// case-sensitive; an unknown name is an error naming it.
ortak::Sonuc<Platform> platform_oku(const nlohmann::json& j);

// Variant names, as the event trace prints them.
std::string_view ad(Codec c);
std::string_view ad(Kip k);
std::string_view ad(Platform p);
std::string_view ad(Kisayol k);

// Text forms for the event trace: `Metin("a\"b")`, `Gorsel([137, 80])`,
// `EkranAyari { genislik: 1920, ..., pano: true }`.
std::string metin(const Pano& p);
std::string metin(const EkranAyari& a);
// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters, as the trace shows texts.
std::string tirnakla(std::string_view s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_mi(std::string_view s);

// ---- Chords, settings choice, clock ---------------------------------------

// One key of a chord: PC scan code (set 1) and whether it is extended.
struct TusKodu {
  std::uint16_t kod = 0;
  bool genis = false;
  bool operator==(const TusKodu&) const = default;
};

// The key chord that performs `k`, modifiers first. With `mac` the command
// modifier is Left Ctrl when `ctrl_komut`, else the Command key (Left GUI);
// without `mac` the chords are the PC ones and `ctrl_komut` plays no part.
std::vector<TusKodu> tuslar(Kisayol k, bool mac, bool ctrl_komut);

// The chord as key events: every key pressed in order, then released in
// reverse order.
std::vector<Girdi> girdiler(Kisayol k, bool mac, bool ctrl_komut);

// Chooses the screen settings for a client from what it reports (`bilgi`),
// the pixels per second the session's encoders can take (`kapasite`) and the
// number of parallel encoder streams (`akis`).
EkranAyari ayar_sec(const TabletBilgisi& bilgi, std::uint64_t kapasite, Bayt akis);

// Wall clock in microseconds since the Unix epoch; 0 before the epoch.
std::uint64_t simdi_us();

}  // namespace zunta::mesaj
