// Pairing proofs (Ed25519 through libcrypto), the pairing code and the
// placement point of a virtual display.
#include "zunta/eslesme.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zunta::eslesme {

namespace {

struct PkeySil {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxSil {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::vector<std::uint8_t> imzalanan(std::span<const std::uint8_t> rol,
                                    std::span<const std::uint8_t, 32> bag) {
  std::vector<std::uint8_t> m;
  m.reserve(IMZA_ETIKETI.size() + rol.size() + AYIRAC.size() + bag.size());
  m.insert(m.end(), IMZA_ETIKETI.begin(), IMZA_ETIKETI.end());
  m.insert(m.end(), rol.begin(), rol.end());
  m.insert(m.end(), AYIRAC.begin(), AYIRAC.end());
  m.insert(m.end(), bag.begin(), bag.end());
  return m;
}

}  // namespace

std::vector<std::uint8_t> imzala(const kimlik::Kimlik& kimlik, std::span<const std::uint8_t> rol,
                                 std::span<const std::uint8_t, 32> bag) {
  return kimlik.imzala(imzalanan(rol, bag));
}

bool imza_dogru(std::span<const std::uint8_t, 32> acik, std::span<const std::uint8_t> rol,
                std::span<const std::uint8_t, 32> bag, std::span<const std::uint8_t> imza) {
  if (imza.size() != 64) return false;
  // libcrypto's Ed25519 verification is exactly the rule the protocol asks
  // for: it decodes the key (a non-point fails), requires S below the group
  // order and compares the encoding of [S]B - [k]A with R byte for byte,
  // without multiplying by the cofactor and without refusing small-order keys.
  std::unique_ptr<EVP_PKEY, PkeySil> anahtar(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, acik.data(), acik.size()));
  if (!anahtar) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxSil> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, anahtar.get()) != 1) {
    return false;
  }
  const auto mesaj = imzalanan(rol, bag);
  return EVP_DigestVerify(ctx.get(), imza.data(), imza.size(), mesaj.data(), mesaj.size()) == 1;
}

std::string eslesme_kodu(std::span<const std::uint8_t, 32> host_acik,
                         std::span<const std::uint8_t, 32> tablet_acik,
                         std::span<const std::uint8_t, 32> bag) {
  std::array<std::uint8_t, KOD_ETIKETI.size() + 3 * 32> girdi{};
  auto son = std::copy(KOD_ETIKETI.begin(), KOD_ETIKETI.end(), girdi.begin());
  son = std::copy(host_acik.begin(), host_acik.end(), son);
  son = std::copy(tablet_acik.begin(), tablet_acik.end(), son);
  std::copy(bag.begin(), bag.end(), son);

  std::array<std::uint8_t, 32> ozet{};
  unsigned int uzunluk = 0;
  if (EVP_Digest(girdi.data(), girdi.size(), ozet.data(), &uzunluk, EVP_sha256(), nullptr) != 1) {
    // SHA-256 of a fixed-size buffer only fails when libcrypto is broken.
    std::abort();
  }
  std::uint32_t n = (std::uint32_t{ozet[0]} << 24 | std::uint32_t{ozet[1]} << 16 |
                     std::uint32_t{ozet[2]} << 8 | std::uint32_t{ozet[3]}) %
                    1'000'000;
  char metin[8];
  std::snprintf(metin, sizeof metin, "%03u %03u", n / 1000, n % 1000);
  return metin;
}

std::pair<std::int32_t, std::int32_t> yer_noktasi(Yerlesim yerlesim,
                                                  std::optional<std::uint16_t> kayma,
                                                  std::int32_t w, std::int32_t h, std::int32_t W,
                                                  std::int32_t H) {
  // Worked in 64 bits so no size the caller passes can overflow; the result
  // is a coordinate of the global display space.
  const std::int64_t vw = w, vh = h, mw = W, mh = H;
  // Position along the edge: `uzunluk` is the virtual display's length along
  // it, `ana` the main display's.
  auto kaydir = [&](std::int64_t uzunluk, std::int64_t ana) -> std::int64_t {
    const std::int64_t k = std::min<std::int64_t>(*kayma, 1000);
    const std::int64_t e = std::max<std::int64_t>(std::min(ana, uzunluk) / 6, 1);
    return e - uzunluk + (k * (ana + uzunluk - 2 * e)) / 1000;
  };
  std::int64_t x = 0, y = 0;
  switch (yerlesim) {
    case Yerlesim::Sol:
    case Yerlesim::Sag:
      x = yerlesim == Yerlesim::Sol ? -vw : mw;
      y = kayma ? kaydir(vh, mh) : 0;
      break;
    case Yerlesim::Ust:
    case Yerlesim::Alt:
      y = yerlesim == Yerlesim::Ust ? -vh : mh;
      x = kayma ? kaydir(vw, mw) : (mw - vw) / 2;
      break;
  }
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

}  // namespace zunta::eslesme
