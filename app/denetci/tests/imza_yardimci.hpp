// minisign keys and signatures made in the test process with OpenSSL, and
// Base64, for tests that must not depend on the minisign program.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test {

// Standard padded Base64. Each full 3 bytes becomes 4 characters. One leftover byte gives 2
// characters plus "==", and two leftover bytes give 3 characters plus "=". For "fo", `n` holds 16
// bits shifted up by 8, and its three 6-bit indices are followed by '='.
inline std::string base64(std::string_view v) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  std::size_t i = 0;
  const auto b = [&](std::size_t k) {
    // Going through `uint8_t` first keeps bytes of 0x80 and above from sign-extending before the
    // shifts.
    return static_cast<unsigned>(static_cast<std::uint8_t>(v[k]));
  };
  // Written as `i + 2 < size` rather than `i < size - 2`, so an input shorter than 2 cannot wrap
  // the unsigned subtraction.
  for (; i + 2 < v.size(); i += 3) {
    const unsigned n = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    s += {A[n >> 18], A[(n >> 12) & 63], A[(n >> 6) & 63], A[n & 63]};
  }
  if (v.size() - i == 1) {
    const unsigned n = b(i) << 16;
    s += {A[n >> 18], A[(n >> 12) & 63], '=', '='};
  } else if (v.size() - i == 2) {
    const unsigned n = (b(i) << 16) | (b(i + 1) << 8);
    s += {A[n >> 18], A[(n >> 12) & 63], A[(n >> 6) & 63], '='};
  }
  return s;
}

// An Ed25519 key with a minisign key id.
class TestAnahtari {
 public:
  // A fresh key is generated on every construction, so two objects given the same id still sign
  // with different keys. Construction throws if generation fails.
  explicit TestAnahtari(std::array<std::uint8_t, 8> kimlik) : kimlik_(kimlik) {
    anahtar_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!anahtar_) throw std::runtime_error("anahtar üretilemedi");
  }

  // The public-key file's text.
  std::string acik_metin() const {
    // The body is "Ed", the 8-byte id and the 32-byte raw public key, 42 bytes in all.
    std::array<std::uint8_t, 32> acik{};
    std::size_t n = acik.size();
    EVP_PKEY_get_raw_public_key(anahtar_.get(), acik.data(), &n);
    std::string govde = "Ed";
    govde.append(kimlik_.begin(), kimlik_.end());
    govde.append(acik.begin(), acik.end());
    return "untrusted comment: minisign public key\n" + base64(govde) + "\n";
  }

  // Ed25519 signs the whole message in one call with no separate digest, which is why the digest
  // argument of the init call is null. The result is 64 bytes.
  std::string imzala_ham(std::string_view veri) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string imza(64, '\0');
    std::size_t n = imza.size();
    EVP_DigestSignInit(c.get(), nullptr, nullptr, nullptr, anahtar_.get());
    EVP_DigestSign(c.get(), reinterpret_cast<unsigned char*>(imza.data()), &n,
                   reinterpret_cast<const unsigned char*>(veri.data()), veri.size());
    return imza;
  }

  // A signature file over `veri`: "ED" over its BLAKE2b-512 when `ozetli`,
  // else "Ed" over the data.
  std::string imzala(std::string_view veri, bool ozetli, std::string_view yorum = "zaman:1") const {
    // The body is the two algorithm bytes, the id and the 64-byte signature. The hashed form "ED"
    // signs the 64-byte BLAKE2b-512 digest rather than the data.
    std::string imza;
    if (ozetli) {
      std::string ozet(64, '\0');
      unsigned n = 0;
      EVP_Digest(veri.data(), veri.size(), reinterpret_cast<unsigned char*>(ozet.data()), &n,
                 EVP_blake2b512(), nullptr);
      imza = imzala_ham(ozet);
    } else {
      imza = imzala_ham(veri);
    }
    std::string govde = ozetli ? "ED" : "Ed";
    govde.append(kimlik_.begin(), kimlik_.end());
    govde += imza;
    // The global signature covers the raw signature bytes followed by the comment text. Changing
    // either one breaks it while the data signature still holds.
    const std::string genel = imzala_ham(imza + std::string(yorum));
    return "untrusted comment: imza\n" + base64(govde) +
           "\ntrusted comment: " + std::string(yorum) + "\n" + base64(genel) + "\n";
  }

 private:
  std::array<std::uint8_t, 8> kimlik_;
  // Owned through `EVP_PKEY_free`. A construction that throws leaves it null, and freeing null is
  // a no-op.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> anahtar_{nullptr, EVP_PKEY_free};
};

}  // namespace test
