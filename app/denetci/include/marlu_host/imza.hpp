// Package signatures in the minisign format, verified with OpenSSL.
//
// Public key: Base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key.
// Signature file: an untrusted comment line, Base64 of the algorithm ("Ed":
// Ed25519 over the data, "ED": over its BLAKE2b-512), the key id and the
// 64-byte signature, a trusted comment line, and Base64 of the global
// signature over the signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace imza {

// The longest signature or key text read.
inline constexpr std::size_t EN_UZUN_METIN = 8192;

// Strict Base64 (standard alphabet, padding required); none when the text is
// anything else.
std::optional<std::vector<std::uint8_t>> base64_coz(std::string_view metin);

struct AcikAnahtar {
  std::array<std::uint8_t, 8> kimlik{};
  std::array<std::uint8_t, 32> anahtar{};
};

// The public key from the public-key file's text, from the Base64 of that
// text, or from its key line alone.
ortak::Sonuc<AcikAnahtar> acik_anahtar_oku(std::string_view metin);

struct Imza {
  bool ozetli = false;  // "ED": the signature is over the BLAKE2b-512 of the data
  std::array<std::uint8_t, 8> kimlik{};
  std::array<std::uint8_t, 64> imza{};
  std::string guvenilir_yorum;
  std::array<std::uint8_t, 64> genel_imza{};
};

// The signature from the signature file's text or from the Base64 of it.
ortak::Sonuc<Imza> imza_oku(std::string_view metin);

// Checks `veri` against the signature text with `anahtar`: the key id, the
// signature over the data and the global signature over the trusted comment.
ortak::Sonuc<void> dogrula(const AcikAnahtar& anahtar, std::string_view imza_metni,
                           std::span<const std::uint8_t> veri);

}  // namespace imza
