// The host's lasting identity: one Ed25519 key pair (RFC 8032).
//
// The public half identifies the host to every client; the private half signs
// the connection proofs. The 32-byte secret seed lives in the data folder as
// "kimlik.hex": 64 lowercase hexadecimal digits, mode 0600, in a 0700 folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace zunta::kimlik {

// The identity file's name inside the data folder.
inline constexpr std::string_view DOSYA_ADI = "kimlik.hex";

// A 32-byte Ed25519 public key or secret seed.
using Anahtar = std::array<std::uint8_t, 32>;

// An Ed25519 signing key. Immutable; shared read-only between sessions.
class Kimlik {
 public:
  // A new key whose seed comes from the operating system's random source.
  static std::shared_ptr<const Kimlik> yeni();

  // The key with the given secret seed.
  static std::shared_ptr<const Kimlik> tohumdan(const Anahtar& tohum);

  // The key stored at `yol`, or a new one just written there when the file is
  // missing or does not hold 32 bytes in hexadecimal (surrounding whitespace
  // and upper-case digits are accepted; a valid file is never rewritten).
  // Any other read failure, and failures to create the folder or write the
  // file, are returned: the existing key is never replaced because it could
  // not be read.
  static ortak::Sonuc<std::shared_ptr<const Kimlik>> dosyadan(const std::filesystem::path& yol);

  Kimlik(const Kimlik&) = delete;
  Kimlik& operator=(const Kimlik&) = delete;
  ~Kimlik();

  // The 32-byte public key.
  const Anahtar& acik() const { return acik_; }

  // The 64-byte Ed25519 signature of `mesaj`.
  std::vector<std::uint8_t> imzala(std::span<const std::uint8_t> mesaj) const;

 private:
  explicit Kimlik(const Anahtar& tohum);

  Anahtar tohum_;
  Anahtar acik_;
};

}  // namespace zunta::kimlik
