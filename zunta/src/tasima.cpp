/*
 * Builds the QUIC server and client settings for this layer and checks peer signatures with
 * OpenSSL. Both settings makers share the transport defaults from tasima_ayari_temel unless the
 * _ile forms receive other settings. A server gets a fresh self-signed certificate on each call. A
 * client gets a HerSertifika verifier that accepts any certificate chain but checks each TLS 1.3
 * handshake signature against the certificate's public key, for the schemes in kSemalar only.
 * baglanti_bagi exports 32 bytes from an open connection's TLS session under kBagEtiketi.
 */
#include "zunta/tasima.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace zunta::tasima {

namespace {

// Copies the ALPN bytes into an owned vector for the settings constructors.
std::vector<std::uint8_t> bayt(std::span<const std::uint8_t> s) {
  return {s.begin(), s.end()};
}

// One signature scheme this verifier can check: its wire code, its display name, its hash, the key
// type a certificate must carry, the curve for EC keys, and whether RSA-PSS padding applies.
struct SemaBilgisi {
  std::uint16_t kod;
  const char* ad;
  const EVP_MD* (*ozet)();  // null: the key hashes itself (Ed25519)
  int anahtar;              // EVP_PKEY_* type
  const char* egri;         // EC curve name, or null
  // When true, verification switches the RSA context to PSS padding with a salt as long as the
  // digest.
  bool pss;
};

// The provider's algorithms, strongest first within each family.
const SemaBilgisi kSemalar[] = {
    {HerSertifika::ECDSA_NISTP384_SHA384, "ECDSA_NISTP384_SHA384", EVP_sha384, EVP_PKEY_EC,
     "secp384r1", false},
    {HerSertifika::ECDSA_NISTP256_SHA256, "ECDSA_NISTP256_SHA256", EVP_sha256, EVP_PKEY_EC,
     "prime256v1", false},
    {HerSertifika::ED25519, "ED25519", nullptr, EVP_PKEY_ED25519, nullptr, false},
    {HerSertifika::RSA_PSS_SHA512, "RSA_PSS_SHA512", EVP_sha512, EVP_PKEY_RSA, nullptr, true},
    {HerSertifika::RSA_PSS_SHA384, "RSA_PSS_SHA384", EVP_sha384, EVP_PKEY_RSA, nullptr, true},
    {HerSertifika::RSA_PSS_SHA256, "RSA_PSS_SHA256", EVP_sha256, EVP_PKEY_RSA, nullptr, true},
};

}  // namespace

// Each call builds a new immutable settings object; callers may share it between server and client
// settings.
std::shared_ptr<const quic::TasimaAyari> tasima_ayari_temel() {
  // The layer's defaults are these settings; spelt out where they matter.
  quic::TasimaAyari t;
  t.bosta_kalma = std::chrono::seconds(15);
  t.canli_tutma = std::chrono::seconds(2);
  t.tikanma = quic::TikanmaDenetimi::bbr;
  return std::make_shared<const quic::TasimaAyari>(t);
}

ortak::Sonuc<std::shared_ptr<const quic::SunucuAyari>> sunucu_ayari(
    std::span<const std::uint8_t> alpn) {
  return sunucu_ayari_ile(alpn, tasima_ayari_temel());
}

ortak::Sonuc<std::shared_ptr<const quic::SunucuAyari>> sunucu_ayari_ile(
    std::span<const std::uint8_t> alpn, std::shared_ptr<const quic::TasimaAyari> tasima) {
  // A failure to make the certificate is returned unchanged, and no settings are built.
  auto sertifika = quic::ozel_imzali_sertifika("marlu");
  if (!sertifika) return sertifika.hatasi();
  return quic::SunucuAyari::yeni({bayt(alpn), ""}, *sertifika, std::move(tasima));
}

ortak::Sonuc<std::shared_ptr<const quic::IstemciAyari>> istemci_ayari(
    std::span<const std::uint8_t> alpn) {
  return istemci_ayari_ile(alpn, tasima_ayari_temel());
}

ortak::Sonuc<std::shared_ptr<const quic::IstemciAyari>> istemci_ayari_ile(
    std::span<const std::uint8_t> alpn, std::shared_ptr<const quic::TasimaAyari> tasima) {
  // Every client settings object gets its own HerSertifika, so the scheme list below is what the
  // client offers and accepts.
  return quic::IstemciAyari::yeni({bayt(alpn), ""}, std::make_shared<const HerSertifika>(),
                                  std::move(tasima));
}

ortak::Sonuc<std::array<std::uint8_t, 32>> baglanti_bagi(const quic::Baglanti& baglanti) {
  // The exporter is asked for 32 bytes with an empty context, and they are copied into the fixed
  // array returned to the caller.
  auto v = baglanti.tls_disa_aktar(kBagEtiketi, {}, 32);
  if (!v) return v.hatasi();
  std::array<std::uint8_t, 32> bag;
  std::copy(v->begin(), v->end(), bag.begin());
  return bag;
}

// Returns success for every chain and server name without looking at either.
ortak::Sonuc<void> HerSertifika::sertifika_dogrula(std::span<const std::vector<std::uint8_t>>,
                                                   std::string_view) const {
  return ortak::basarili();
}

ortak::Sonuc<void> HerSertifika::tls12_imzasi_dogrula(std::span<const std::uint8_t>,
                                                      std::span<const std::uint8_t>, std::uint16_t,
                                                      std::span<const std::uint8_t>) const {
  // Every TLS 1.2 signature is refused, whatever its scheme.
  return ortak::hata("TLS 1.2 desteklenmez");
}

ortak::Sonuc<void> HerSertifika::tls13_imzasi_dogrula(std::span<const std::uint8_t> mesaj,
                                                      std::span<const std::uint8_t> sertifika,
                                                      std::uint16_t sema,
                                                      std::span<const std::uint8_t> imza) const {
  // Finds the table row for the offered scheme code; an unknown code fails before the certificate
  // is parsed.
  const SemaBilgisi* s = nullptr;
  for (const auto& a : kSemalar) {
    if (a.kod == sema) s = &a;
  }
  if (!s) return ortak::hata("desteklenmeyen imza şeması");
  const unsigned char* p = sertifika.data();
  // d2i_X509 parses one DER certificate from the leaf bytes and moves p past it.
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(sertifika.size()));
  if (!x) return ortak::hata("sertifika okunamadı");
  EVP_PKEY* anahtar = X509_get_pubkey(x);
  // The certificate can go as soon as the key is taken: X509_get_pubkey returns its own reference,
  // which is freed further down.
  X509_free(x);
  if (!anahtar) return ortak::hata("sertifikada açık anahtar yok");
  // The key type must match the scheme, and for EC the curve group name must match too. For
  // example, a P-256 key offered under ECDSA_NISTP384_SHA384 reports "prime256v1" rather than
  // "secp384r1", so uygun becomes false.
  bool uygun = EVP_PKEY_base_id(anahtar) == s->anahtar;
  if (uygun && s->egri) {
    char egri[64] = {};
    size_t uz = 0;
    uygun = EVP_PKEY_get_utf8_string_param(anahtar, "group", egri, sizeof egri, &uz) == 1 &&
            std::string_view(egri, uz) == s->egri;
  }
  // Stays false on any OpenSSL failure (context allocation, init, padding setup or verification),
  // which reports an invalid signature.
  bool dogru = false;
  if (uygun) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    if (ctx &&
        EVP_DigestVerifyInit(ctx, &pctx, s->ozet ? s->ozet() : nullptr, nullptr, anahtar) == 1) {
      bool hazir = true;
      if (s->pss) {
        // The padding is set on the key context that DigestVerifyInit handed back, before any data
        // is verified.
        hazir = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
      }
      dogru =
          hazir && EVP_DigestVerify(ctx, imza.data(), imza.size(), mesaj.data(), mesaj.size()) == 1;
    }
    // Both contexts are freed on every path before the result is reported.
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(anahtar);
  // A key that does not fit the scheme is reported as such, ahead of the signature verdict.
  if (!uygun) return ortak::hata("imza şeması sertifikanın anahtarına uymuyor");
  if (!dogru) return ortak::hata("TLS 1.3 el sıkışma imzası geçersiz");
  return ortak::basarili();
}

// Codes come out in table order, so the preference order of kSemalar is what the peer sees.
std::vector<std::uint16_t> HerSertifika::desteklenen_semalar() const {
  std::vector<std::uint16_t> v;
  for (const auto& s : kSemalar) v.push_back(s.kod);
  return v;
}

// Gives "HerSertifika(ECDSA_NISTP384_SHA384, ECDSA_NISTP256_SHA256, ED25519, RSA_PSS_SHA512,
// RSA_PSS_SHA384, RSA_PSS_SHA256)" for the current table.
std::string HerSertifika::metin() const {
  std::string m = "HerSertifika(";
  for (std::size_t i = 0; i < std::size(kSemalar); ++i) {
    if (i) m += ", ";
    m += kSemalar[i].ad;
  }
  return m + ")";
}

}  // namespace zunta::tasima
