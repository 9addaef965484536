// minisign signatures: reading keys and signature files, verifying with
// OpenSSL's Ed25519 and BLAKE2b-512.
#include "marlu_host/imza.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace imza {

namespace {

// First-line prefix of a minisign file; the trusted comment prefix includes its trailing space.
constexpr std::string_view GUVENSIZ_YORUM = "untrusted comment:";
constexpr std::string_view GUVENILIR_YORUM = "trusted comment: ";

// Maps a character to its value in the standard alphabet (0–63). '=' and any other character give
// -1.
int base64_degeri(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view kirp(std::string_view s) {
  // Only ASCII space, tab, CR and LF are trimmed.
  const auto bosluk = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && bosluk(s.front())) s.remove_prefix(1);
  while (!s.empty() && bosluk(s.back())) s.remove_suffix(1);
  return s;
}

// Lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> satirlar(std::string_view metin) {
  std::vector<std::string_view> s;
  // For "a\r\nb\n" this gives ["a","b"]: a final newline adds no empty line, but blank lines in
  // the middle are kept.
  while (!metin.empty()) {
    const auto son = metin.find('\n');
    auto satir = metin.substr(0, son);
    if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
    s.push_back(satir);
    if (son == std::string_view::npos) break;
    metin.remove_prefix(son + 1);
  }
  return s;
}

// The text itself when it starts with the untrusted comment, otherwise its
// Base64 decoding when that does.
std::optional<std::string> dosya_metni(std::string_view metin) {
  // A plain file is returned as is. Otherwise the whole trimmed text must decode to one.
  if (metin.starts_with(GUVENSIZ_YORUM)) return std::string(metin);
  auto cozulen = base64_coz(kirp(metin));
  if (!cozulen) return std::nullopt;
  std::string s(cozulen->begin(), cozulen->end());
  if (!std::string_view(s).starts_with(GUVENSIZ_YORUM)) return std::nullopt;
  return s;
}

struct AnahtarSil {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BaglamSil {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_dogrula(const std::array<std::uint8_t, 32>& anahtar,
                     const std::array<std::uint8_t, 64>& imza, std::span<const std::uint8_t> veri) {
  // Builds a key from the raw 32 bytes; on failure the pointer is null and the check below returns
  // false.
  std::unique_ptr<EVP_PKEY, AnahtarSil> k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, anahtar.data(), anahtar.size()));
  std::unique_ptr<EVP_MD_CTX, BaglamSil> c(EVP_MD_CTX_new());
  if (!k || !c) return false;
  if (EVP_DigestVerifyInit(c.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  return EVP_DigestVerify(c.get(), imza.data(), imza.size(), veri.data(), veri.size()) == 1;
}

}  // namespace

// Strict decoding: the length must be a multiple of 4, and no whitespace or line breaks are
// allowed.
std::optional<std::vector<std::uint8_t>> base64_coz(std::string_view metin) {
  if (metin.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> cikti;
  cikti.reserve(metin.size() / 4 * 3);
  for (std::size_t i = 0; i < metin.size(); i += 4) {
    const bool son = i + 4 == metin.size();
    int d[4];
    int dolgu = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = metin[i + j];
      // '=' is accepted only in positions 2 and 3 of the last group.
      if (c == '=' && son && j >= 2) {
        d[j] = 0;
        ++dolgu;
        continue;
      }
      if (dolgu) return std::nullopt;  // a character after padding
      d[j] = base64_degeri(c);
      if (d[j] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, or three output bytes.
    const std::uint32_t n = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
    // Bits that padding leaves over must be zero.
    if ((dolgu == 1 && (n & 0xFF)) || (dolgu == 2 && (n & 0xFFFF))) return std::nullopt;
    cikti.push_back(static_cast<std::uint8_t>(n >> 16));
    if (dolgu < 2) cikti.push_back(static_cast<std::uint8_t>(n >> 8));
    if (dolgu < 1) cikti.push_back(static_cast<std::uint8_t>(n));
  }
  return cikti;
}

ortak::Sonuc<AcikAnahtar> acik_anahtar_oku(std::string_view metin) {
  const auto bozuk = ortak::hata("güncelleme açık anahtarı okunamadı");
  if (metin.size() > EN_UZUN_METIN) return bozuk;
  std::string dosya;
  std::string_view satir = kirp(metin);
  if (auto d = dosya_metni(metin)) {
    dosya = std::move(*d);
    const auto s = satirlar(dosya);
    if (s.size() < 2) return bozuk;
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (!kirp(s[i]).empty()) return bozuk;
    }
    satir = kirp(s[1]);
  }
  const auto b = base64_coz(satir);
  // 42 bytes: "Ed", an 8-byte key id, then the 32-byte key.
  if (!b || b->size() != 42 || (*b)[0] != 'E' || (*b)[1] != 'd') return bozuk;
  AcikAnahtar a;
  std::copy_n(b->begin() + 2, 8, a.kimlik.begin());
  std::copy_n(b->begin() + 10, 32, a.anahtar.begin());
  return a;
}

ortak::Sonuc<Imza> imza_oku(std::string_view metin) {
  const auto bozuk = [](std::string_view neden) {
    return ortak::hata("paketin imzası okunamadı: " + std::string(neden));
  };
  if (metin.size() > EN_UZUN_METIN) return bozuk("çok uzun");
  const auto dosya = dosya_metni(metin);
  if (!dosya) return bozuk("imza dosyası biçiminde değil");
  const auto s = satirlar(*dosya);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (s.size() < 4) return bozuk("satırlar eksik");
  for (std::size_t i = 4; i < s.size(); ++i) {
    if (!kirp(s[i]).empty()) return bozuk("fazla satır");
  }
  const auto govde = base64_coz(kirp(s[1]));
  // 74 bytes: a 2-byte type, an 8-byte key id, then a 64-byte signature.
  if (!govde || govde->size() != 74) return bozuk("imza satırı bozuk");
  Imza i;
  const std::string tur(govde->begin(), govde->begin() + 2);
  // "ED" signs the BLAKE2b-512 digest of the data; "Ed" signs the data itself.
  if (tur == "ED") {
    i.ozetli = true;
  } else if (tur != "Ed") {
    return bozuk("desteklenmeyen imza türü");
  }
  std::copy_n(govde->begin() + 2, 8, i.kimlik.begin());
  std::copy_n(govde->begin() + 10, 64, i.imza.begin());
  // The prefix is matched on the untrimmed line, and the rest is kept byte for byte.
  if (!s[2].starts_with(GUVENILIR_YORUM)) return bozuk("güvenilir yorum satırı yok");
  i.guvenilir_yorum = std::string(s[2].substr(GUVENILIR_YORUM.size()));
  const auto genel = base64_coz(kirp(s[3]));
  if (!genel || genel->size() != 64) return bozuk("genel imza satırı bozuk");
  std::copy(genel->begin(), genel->end(), i.genel_imza.begin());
  return i;
}

ortak::Sonuc<void> dogrula(const AcikAnahtar& anahtar, std::string_view imza_metni,
                           std::span<const std::uint8_t> veri) {
  auto i = imza_oku(imza_metni);
  if (!i) return i.hatasi();
  // A wrong key id fails before any cryptography runs.
  if (i->kimlik != anahtar.kimlik) {
    return ortak::hata("paket başka bir anahtarla imzalanmış (anahtar kimliği uyuşmuyor)");
  }
  bool gecerli;
  if (i->ozetli) {
    std::array<std::uint8_t, 64> ozet{};
    unsigned int uzunluk = 0;
    if (EVP_Digest(veri.data(), veri.size(), ozet.data(), &uzunluk, EVP_blake2b512(), nullptr) !=
            1 ||
        uzunluk != ozet.size()) {
      return ortak::hata("paketin özeti hesaplanamadı");
    }
    gecerli = ed25519_dogrula(anahtar.anahtar, i->imza, ozet);
  } else {
    gecerli = ed25519_dogrula(anahtar.anahtar, i->imza, veri);
  }
  if (!gecerli) return ortak::hata("paketin imzası doğrulanamadı");
  // The global signature covers the signature bytes followed by the trusted comment, which ties
  // the comment to this signature.
  std::vector<std::uint8_t> genel(i->imza.begin(), i->imza.end());
  genel.insert(genel.end(), i->guvenilir_yorum.begin(), i->guvenilir_yorum.end());
  if (!ed25519_dogrula(anahtar.anahtar, i->genel_imza, genel)) {
    return ortak::hata("imzanın güvenilir yorumu doğrulanamadı");
  }
  return ortak::basarili();
}

}  // namespace imza
