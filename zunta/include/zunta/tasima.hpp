// QUIC configurations of the host and the per-connection binding value.
//
// The host is always the QUIC server; its certificate is made afresh and
// self-signed, and the client configuration accepts any server certificate:
// who is who is settled by the Ed25519 proofs bound to `baglanti_bagi`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"
#include "quic/ayar.hpp"
#include "quic/uc.hpp"

namespace zunta::tasima {

// The exporter label of `baglanti_bagi` (17 ASCII bytes; both ends use it).
inline constexpr std::string_view kBagEtiketi = "marlu-display bag";

// The base transport settings: idle timeout 15 s, keep-alive 2 s, BBR, 100 +
// 100 peer streams, 1,250,000-byte stream windows, unlimited connection
// window, 10,000,000 bytes unacknowledged per connection, initial RTT 333 ms,
// 1200-byte packets with MTU discovery up to 1452.
std::shared_ptr<const quic::TasimaAyari> tasima_ayari_temel();

// Server configuration: a new ECDSA P-256 key and self-signed certificate on
// every call, TLS 1.3 only, ALPN exactly `alpn`, no client certificate.
ortak::Sonuc<std::shared_ptr<const quic::SunucuAyari>> sunucu_ayari(
    std::span<const std::uint8_t> alpn);
ortak::Sonuc<std::shared_ptr<const quic::SunucuAyari>> sunucu_ayari_ile(
    std::span<const std::uint8_t> alpn, std::shared_ptr<const quic::TasimaAyari> tasima);

// Client configuration: TLS 1.3 only, ALPN `alpn`, `HerSertifika` in place of
// certificate verification, no client certificate.
ortak::Sonuc<std::shared_ptr<const quic::IstemciAyari>> istemci_ayari(
    std::span<const std::uint8_t> alpn);
ortak::Sonuc<std::shared_ptr<const quic::IstemciAyari>> istemci_ayari_ile(
    std::span<const std::uint8_t> alpn, std::shared_ptr<const quic::TasimaAyari> tasima);

// The TLS exporter of an established connection (label `kBagEtiketi`, empty
// context, 32 bytes): the same at both ends of one connection.
ortak::Sonuc<std::array<std::uint8_t, 32>> baglanti_bagi(const quic::Baglanti& baglanti);

// The client's server-certificate decision: every certificate, name and time
// is accepted. TLS itself checks the TLS 1.3 handshake signature against the
// presented certificate; `tls13_imzasi_dogrula` is that check with the
// provider's algorithms.
class HerSertifika final : public quic::SunucuDogrulayici {
 public:
  // TLS SignatureScheme code points.
  enum Sema : std::uint16_t {
    ECDSA_NISTP256_SHA256 = 0x0403,
    ECDSA_NISTP384_SHA384 = 0x0503,
    ED25519 = 0x0807,
    RSA_PSS_SHA256 = 0x0804,
    RSA_PSS_SHA384 = 0x0805,
    RSA_PSS_SHA512 = 0x0806,
  };

  ortak::Sonuc<void> sertifika_dogrula(std::span<const std::vector<std::uint8_t>> zincir,
                                       std::string_view sunucu_adi) const override;
  // Always "TLS 1.2 desteklenmez".
  ortak::Sonuc<void> tls12_imzasi_dogrula(std::span<const std::uint8_t> mesaj,
                                          std::span<const std::uint8_t> sertifika,
                                          std::uint16_t sema,
                                          std::span<const std::uint8_t> imza) const;
  // `imza` over `mesaj` with `sema`, by the key of `sertifika` (DER).
  ortak::Sonuc<void> tls13_imzasi_dogrula(std::span<const std::uint8_t> mesaj,
                                          std::span<const std::uint8_t> sertifika,
                                          std::uint16_t sema,
                                          std::span<const std::uint8_t> imza) const;
  std::vector<std::uint16_t> desteklenen_semalar() const;
  // "HerSertifika(ECDSA_NISTP384_SHA384, ...)".
  std::string metin() const;
};

}  // namespace zunta::tasima
