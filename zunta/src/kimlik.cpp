// The host identity: Ed25519 through libcrypto, stored as hexadecimal text.
#include "zunta/kimlik.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "zunta/kalici.hpp"

namespace zunta::kimlik {

namespace {

// A valid file is 64 digits plus a little whitespace; anything far larger is
// not an identity file and is not read into memory whole.
constexpr std::size_t DOSYA_SINIRI = 64 * 1024;

struct PkeySil {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxSil {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeySil>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxSil>;

Pkey gizli_anahtar(const Anahtar& tohum) {
  Pkey p(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, tohum.data(), tohum.size()));
  // Only a broken libcrypto fails to take 32 bytes as an Ed25519 seed.
  if (!p) std::abort();
  return p;
}

void rastgele(Anahtar& hedef) {
  std::size_t dolu = 0;
  while (dolu < hedef.size()) {
    ssize_t n = ::getrandom(hedef.data() + dolu, hedef.size() - dolu, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    dolu += static_cast<std::size_t>(n);
  }
  if (dolu == hedef.size()) return;
  // No getrandom (very old kernel): libcrypto reads the same source.
  if (RAND_priv_bytes(hedef.data(), static_cast<int>(hedef.size())) != 1) std::abort();
}

// Decodes one UTF-8 character at `i`; its length, or 0 when the bytes there
// are not valid UTF-8.
std::size_t utf8_karakter(std::string_view s, std::size_t i, char32_t& kod) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t uzunluk;
  char32_t en_kucuk;
  if (c < 0x80) {
    kod = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    uzunluk = 2, kod = c & 0x1F, en_kucuk = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    uzunluk = 3, kod = c & 0x0F, en_kucuk = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    uzunluk = 4, kod = c & 0x07, en_kucuk = 0x10000;
  } else {
    return 0;
  }
  if (i + uzunluk > s.size()) return 0;
  for (std::size_t k = 1; k < uzunluk; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    kod = (kod << 6) | (b(i + k) & 0x3F);
  }
  if (kod < en_kucuk || kod > 0x10FFFF || (kod >= 0xD800 && kod <= 0xDFFF)) return 0;
  return uzunluk;
}

// Unicode White_Space, the characters a text editor may leave around the digits.
bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The file's text without surrounding whitespace; false when it is not UTF-8.
bool kirp(std::string_view metin, std::string_view& sonuc) {
  std::size_t bas = metin.size(), son = 0;
  for (std::size_t i = 0; i < metin.size();) {
    char32_t kod;
    std::size_t n = utf8_karakter(metin, i, kod);
    if (n == 0) return false;
    if (!bosluk_mu(kod)) {
      if (bas == metin.size()) bas = i;
      son = i + n;
    }
    i += n;
  }
  sonuc = bas == metin.size() ? std::string_view{} : metin.substr(bas, son - bas);
  return true;
}

int hane(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The seed in the file's text, when it is exactly 32 bytes of hexadecimal.
bool tohumu_coz(std::string_view metin, Anahtar& tohum) {
  std::string_view rakamlar;
  if (!kirp(metin, rakamlar) || rakamlar.size() != 2 * tohum.size()) return false;
  for (std::size_t i = 0; i < tohum.size(); ++i) {
    int yuksek = hane(rakamlar[2 * i]), dusuk = hane(rakamlar[2 * i + 1]);
    if (yuksek < 0 || dusuk < 0) return false;
    tohum[i] = static_cast<std::uint8_t>(yuksek << 4 | dusuk);
  }
  return true;
}

}  // namespace

Kimlik::Kimlik(const Anahtar& tohum) : tohum_(tohum) {
  Pkey p = gizli_anahtar(tohum_);
  std::size_t uzunluk = acik_.size();
  if (EVP_PKEY_get_raw_public_key(p.get(), acik_.data(), &uzunluk) != 1 ||
      uzunluk != acik_.size()) {
    std::abort();
  }
}

Kimlik::~Kimlik() {
  OPENSSL_cleanse(tohum_.data(), tohum_.size());
}

std::shared_ptr<const Kimlik> Kimlik::yeni() {
  Anahtar tohum;
  rastgele(tohum);
  std::shared_ptr<const Kimlik> k(new Kimlik(tohum));
  OPENSSL_cleanse(tohum.data(), tohum.size());
  return k;
}

std::shared_ptr<const Kimlik> Kimlik::tohumdan(const Anahtar& tohum) {
  return std::shared_ptr<const Kimlik>(new Kimlik(tohum));
}

ortak::Sonuc<std::shared_ptr<const Kimlik>> Kimlik::dosyadan(const std::filesystem::path& yol) {
  auto okunan = kalici::oku(yol, DOSYA_SINIRI);
  // Only a missing file or one whose content is not a key is replaced; a file
  // that exists but cannot be read may still hold the only copy of the key.
  if (!okunan) return okunan.hatasi();
  if (okunan->durum == kalici::Okuma::Tamam) {
    Anahtar tohum;
    bool gecerli = tohumu_coz(okunan->icerik, tohum);
    OPENSSL_cleanse(okunan->icerik.data(), okunan->icerik.size());
    if (gecerli) {
      auto k = tohumdan(tohum);
      OPENSSL_cleanse(tohum.data(), tohum.size());
      return k;
    }
  }

  auto k = yeni();
  static constexpr char RAKAMLAR[] = "0123456789abcdef";
  std::string metin(2 * k->tohum_.size(), '0');
  for (std::size_t i = 0; i < k->tohum_.size(); ++i) {
    metin[2 * i] = RAKAMLAR[k->tohum_[i] >> 4];
    metin[2 * i + 1] = RAKAMLAR[k->tohum_[i] & 0x0F];
  }
  auto yazildi = kalici::atomik_yaz(yol, metin, 0600);
  OPENSSL_cleanse(metin.data(), metin.size());
  if (!yazildi) return yazildi.hatasi();
  return k;
}

std::vector<std::uint8_t> Kimlik::imzala(std::span<const std::uint8_t> mesaj) const {
  Pkey p = gizli_anahtar(tohum_);
  MdCtx ctx(EVP_MD_CTX_new());
  std::vector<std::uint8_t> imza(64);
  std::size_t uzunluk = imza.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, p.get()) != 1 ||
      EVP_DigestSign(ctx.get(), imza.data(), &uzunluk, mesaj.data(), mesaj.size()) != 1 ||
      uzunluk != imza.size()) {
    // Signing with a valid key only fails when memory runs out.
    std::abort();
  }
  return imza;
}

}  // namespace zunta::kimlik
