// Certificates and TLS 1.3 configurations (GnuTLS) for QUIC.
#include "tls.hpp"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <array>
#include <asio/ip/address.hpp>
#include <ctime>
#include <memory>

namespace quic {

namespace {

// TLS 1.3 only, no middlebox compatibility mode, the cipher suites QUIC can use.
constexpr const char* kVarsayilanOncelik =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "+AES-128-CCM:%DISABLE_TLS13_COMPAT_MODE";

struct DatumSil {
  // Frees the buffer with gnutls_free and then the struct itself, so it fits a unique_ptr to a
  // datum created with new whose data GnuTLS allocated.
  void operator()(gnutls_datum_t* d) const {
    gnutls_free(d->data);
    delete d;
  }
};

// Copies the bytes only; the caller still owns d.data and must free it.
std::vector<std::uint8_t> datum_kopya(const gnutls_datum_t& d) {
  return std::vector<std::uint8_t>(d.data, d.data + d.size);
}

// Scope guards for GnuTLS handles, so every early return in the functions below releases what was
// initialised.
struct X509 {
  gnutls_x509_crt_t crt = nullptr;
  ~X509() {
    if (crt) gnutls_x509_crt_deinit(crt);
  }
};
struct OzelAnahtar {
  gnutls_x509_privkey_t anahtar = nullptr;
  ~OzelAnahtar() {
    if (anahtar) gnutls_x509_privkey_deinit(anahtar);
  }
};

// Prefixes the failed step with GnuTLS's own text for kod.
ortak::Hata tls_hatasi(std::string_view adim, int kod) {
  return ortak::hata(std::string(adim) + ": " + ic::gnutls_metni(kod));
}

// The ALPN the client offered was already matched against ours by GnuTLS
// (mandatory); a ClientHello without ALPN gets here with none selected.
int alpn_kancasi(gnutls_session_t oturum, unsigned int, unsigned int, unsigned int gelen,
                 const gnutls_datum_t*) {
  if (!gelen) return 0;
  gnutls_datum_t secilen;
  // The client sent ALPN but GnuTLS recorded no selected protocol: returning an error from this
  // post-ClientHello hook aborts the handshake.
  if (gnutls_alpn_get_selected_protocol(oturum, &secilen) != 0) {
    return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  }
  return 0;
}

int sunucu_dogrula(gnutls_session_t oturum) {
  auto* baglam = static_cast<ic::TlsBaglami*>(gnutls_session_get_ptr(oturum));
  // Without a context or client settings there is nothing to verify against, so the certificate is
  // rejected rather than accepted unchecked.
  if (baglam == nullptr || baglam->istemci == nullptr) return GNUTLS_E_CERTIFICATE_ERROR;
  unsigned int n = 0;
  const gnutls_datum_t* sertifikalar = gnutls_certificate_get_peers(oturum, &n);
  std::vector<std::vector<std::uint8_t>> zincir;
  for (unsigned int i = 0; i < n; ++i) zincir.push_back(datum_kopya(sertifikalar[i]));
  // The peer chain is copied out of GnuTLS memory and checked, together with the expected server
  // name, by the configured verifier; any failure aborts the handshake.
  auto r = baglam->istemci->dogrulayici().sertifika_dogrula(zincir, baglam->sunucu_adi);
  return r ? 0 : GNUTLS_E_CERTIFICATE_ERROR;
}

ortak::Sonuc<gnutls_priority_t> oncelik_kur(const std::string& metin) {
  gnutls_priority_t p = nullptr;
  const char* hata_yeri = nullptr;
  // An empty priority string selects kVarsayilanOncelik; a non-empty one is used exactly as given.
  int r = gnutls_priority_init(&p, metin.empty() ? kVarsayilanOncelik : metin.c_str(), &hata_yeri);
  if (r != 0) return tls_hatasi("TLS öncelik dizgesi geçersiz", r);
  return p;
}

}  // namespace

namespace ic {

std::string gnutls_metni(int kod) {
  return gnutls_strerror(kod);
}

ortak::Sonuc<gnutls_session_t> sunucu_oturumu(const SunucuAyari& ayar, TlsBaglami* baglam) {
  gnutls_session_t s = nullptr;
  int r = gnutls_init(&s, GNUTLS_SERVER | GNUTLS_NO_TICKETS | GNUTLS_NO_END_OF_EARLY_DATA);
  if (r != 0) return tls_hatasi("TLS oturumu açılamadı", r);
  // Every failure after gnutls_init goes through sil, which frees the session, so no
  // half-configured session escapes.
  auto sil = [&](int kod, std::string_view adim) {
    gnutls_deinit(s);
    return tls_hatasi(adim, kod);
  };
  if (ngtcp2_crypto_gnutls_configure_server_session(s) != 0) {
    return sil(GNUTLS_E_INTERNAL_ERROR, "QUIC TLS oturumu kurulamadı");
  }
  if ((r = gnutls_priority_set(s, ayar.ic().oncelik)) != 0) return sil(r, "TLS önceliği");
  if ((r = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, ayar.ic().kimlik)) != 0) {
    return sil(r, "TLS sertifikası");
  }
  // The server never asks the client for a certificate.
  gnutls_certificate_server_set_request(s, GNUTLS_CERT_IGNORE);
  const auto& alpn = ayar.tls().alpn;
  gnutls_datum_t d{const_cast<unsigned char*>(alpn.data()), static_cast<unsigned>(alpn.size())};
  // Exactly one protocol is offered, marked mandatory, so a client whose offered ALPN doesn't
  // match is refused.
  if ((r = gnutls_alpn_set_protocols(s, &d, 1, GNUTLS_ALPN_MANDATORY)) != 0) {
    return sil(r, "ALPN");
  }
  gnutls_handshake_set_hook_function(s, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST,
                                     alpn_kancasi);
  // Only the pointer is stored: baglam must stay valid for as long as the session is used.
  gnutls_session_set_ptr(s, baglam);
  return s;
}

ortak::Sonuc<gnutls_session_t> istemci_oturumu(const IstemciAyari& ayar, TlsBaglami* baglam) {
  gnutls_session_t s = nullptr;
  int r = gnutls_init(&s, GNUTLS_CLIENT | GNUTLS_NO_TICKETS | GNUTLS_NO_END_OF_EARLY_DATA);
  if (r != 0) return tls_hatasi("TLS oturumu açılamadı", r);
  auto sil = [&](int kod, std::string_view adim) {
    gnutls_deinit(s);
    return tls_hatasi(adim, kod);
  };
  if (ngtcp2_crypto_gnutls_configure_client_session(s) != 0) {
    return sil(GNUTLS_E_INTERNAL_ERROR, "QUIC TLS oturumu kurulamadı");
  }
  if ((r = gnutls_priority_set(s, ayar.ic().oncelik)) != 0) return sil(r, "TLS önceliği");
  if ((r = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, ayar.ic().kimlik)) != 0) {
    return sil(r, "TLS sertifikası");
  }
  const auto& alpn = ayar.tls().alpn;
  if (!alpn.empty()) {
    gnutls_datum_t d{const_cast<unsigned char*>(alpn.data()), static_cast<unsigned>(alpn.size())};
    // On the client side ALPN is optional and not mandatory; an empty alpn sends no ALPN
    // extension.
    if ((r = gnutls_alpn_set_protocols(s, &d, 1, 0)) != 0) return sil(r, "ALPN");
  }
  if (!baglam->sunucu_adi.empty()) {
    std::error_code ec;
    asio::ip::make_address(baglam->sunucu_adi, ec);
    // The name is sent as SNI only if it fails to parse as an IP address; a literal IPv4 or IPv6
    // address gets no SNI.
    if (ec) {  // SNI carries host names only
      gnutls_server_name_set(s, GNUTLS_NAME_DNS, baglam->sunucu_adi.data(),
                             baglam->sunucu_adi.size());
    }
  }
  // sunucu_dogrula reads baglam through the session pointer, so both must be set before the
  // handshake starts.
  gnutls_session_set_verify_function(s, sunucu_dogrula);
  gnutls_session_set_ptr(s, baglam);
  return s;
}

}  // namespace ic

SunucuAyari::Ic::~Ic() {
  // Each handle is freed only if it was allocated, so an Ic left half-filled by an early return in
  // yeni is still cleaned up.
  if (kimlik) gnutls_certificate_free_credentials(kimlik);
  if (oncelik) gnutls_priority_deinit(oncelik);
}

IstemciAyari::Ic::~Ic() {
  if (kimlik) gnutls_certificate_free_credentials(kimlik);
  if (oncelik) gnutls_priority_deinit(oncelik);
}

SunucuAyari::~SunucuAyari() = default;
IstemciAyari::~IstemciAyari() = default;

// Generates an ECDSA P-256 key and a self-signed v3 certificate for dns_adi, set as both common
// name and DNS alternative name. It returns the DER certificate and the key as unencrypted PKCS#8
// PEM.
ortak::Sonuc<Sertifika> ozel_imzali_sertifika(std::string_view dns_adi) {
  OzelAnahtar anahtar;
  int r = gnutls_x509_privkey_init(&anahtar.anahtar);
  if (r == 0) {
    r = gnutls_x509_privkey_generate(anahtar.anahtar, GNUTLS_PK_ECDSA,
                                     GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  }
  if (r != 0) return tls_hatasi("anahtar üretilemedi", r);

  X509 s;
  if ((r = gnutls_x509_crt_init(&s.crt)) != 0) return tls_hatasi("sertifika üretilemedi", r);
  std::array<unsigned char, 16> seri{};
  gnutls_rnd(GNUTLS_RND_NONCE, seri.data(), seri.size());
  // Clearing the top bit keeps the 16-byte serial a positive integer; setting the low bit of the
  // first byte makes that byte non-zero.
  seri[0] &= 0x7f;
  seri[0] |= 0x01;
  std::time_t simdi = std::time(nullptr);
  std::string ad(dns_adi);
  // The chain stops at the first call that fails, leaving its code in r for the check below; the
  // body is intentionally empty.
  if ((r = gnutls_x509_crt_set_version(s.crt, 3)) == 0 &&
      (r = gnutls_x509_crt_set_serial(s.crt, seri.data(), seri.size())) == 0 &&
      (r = gnutls_x509_crt_set_activation_time(s.crt, simdi - 24 * 3600)) == 0 &&
      (r = gnutls_x509_crt_set_expiration_time(s.crt, simdi + 10L * 365 * 24 * 3600)) == 0 &&
      (r = gnutls_x509_crt_set_dn_by_oid(s.crt, GNUTLS_OID_X520_COMMON_NAME, 0, ad.data(),
                                         ad.size())) == 0 &&
      (r = gnutls_x509_crt_set_subject_alt_name(s.crt, GNUTLS_SAN_DNSNAME, ad.data(), ad.size(),
                                                GNUTLS_FSAN_SET)) == 0 &&
      (r = gnutls_x509_crt_set_key(s.crt, anahtar.anahtar)) == 0 &&
      (r = gnutls_x509_crt_set_key_usage(s.crt, GNUTLS_KEY_DIGITAL_SIGNATURE)) == 0 &&
      (r = gnutls_x509_crt_sign2(s.crt, s.crt, anahtar.anahtar, GNUTLS_DIG_SHA256, 0)) == 0) {
  }
  if (r != 0) return tls_hatasi("sertifika üretilemedi", r);

  gnutls_datum_t der{}, pem{};
  if ((r = gnutls_x509_crt_export2(s.crt, GNUTLS_X509_FMT_DER, &der)) != 0) {
    return tls_hatasi("sertifika yazılamadı", r);
  }
  Sertifika sonuc;
  sonuc.der = datum_kopya(der);
  gnutls_free(der.data);
  if ((r = gnutls_x509_privkey_export2_pkcs8(anahtar.anahtar, GNUTLS_X509_FMT_PEM, nullptr,
                                             GNUTLS_PKCS_PLAIN, &pem)) != 0) {
    return tls_hatasi("anahtar yazılamadı", r);
  }
  sonuc.anahtar_pem.assign(reinterpret_cast<const char*>(pem.data), pem.size);
  // The key text is zeroed before the buffer is freed, so no copy of the key stays in freed
  // memory.
  gnutls_memset(pem.data, 0, pem.size);
  gnutls_free(pem.data);
  return sonuc;
}

ortak::Sonuc<SertifikaBilgisi> sertifika_incele(std::span<const std::uint8_t> der) {
  X509 s;
  int r = gnutls_x509_crt_init(&s.crt);
  gnutls_datum_t d{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  if (r == 0) r = gnutls_x509_crt_import(s.crt, &d, GNUTLS_X509_FMT_DER);
  if (r != 0) return tls_hatasi("sertifika okunamadı", r);
  SertifikaBilgisi b;
  unsigned int durum = 0;
  // True only when the issuer equals the subject and the signature verifies with the certificate's
  // own key. CA checks are disabled so a leaf without the CA bit still counts, and SHA-1
  // signatures are accepted.
  b.ozel_imzali =
      gnutls_x509_crt_check_issuer(s.crt, s.crt) != 0 &&
      gnutls_x509_crt_verify(s.crt, &s.crt, 1,
                             GNUTLS_VERIFY_DO_NOT_ALLOW_SAME | GNUTLS_VERIFY_DISABLE_CA_SIGN |
                                 GNUTLS_VERIFY_ALLOW_SIGN_WITH_SHA1,
                             &durum) == 0 &&
      durum == 0;
  unsigned int bit = 0;
  int tur = gnutls_x509_crt_get_pk_algorithm(s.crt, &bit);
  if (tur == GNUTLS_PK_ECDSA) {
    gnutls_ecc_curve_t egri{};
    gnutls_datum_t x{}, y{};
    // The raw coordinates are fetched only to learn the curve and are freed at once; if the fetch
    // fails, anahtar_turu stays empty.
    if (gnutls_x509_crt_get_pk_ecc_raw(s.crt, &egri, &x, &y) == 0) {
      gnutls_free(x.data);
      gnutls_free(y.data);
      b.anahtar_turu = egri == GNUTLS_ECC_CURVE_SECP256R1
                           ? "ECDSA P-256"
                           : std::string("ECDSA ") + gnutls_ecc_curve_get_name(egri);
    }
  } else {
    b.anahtar_turu = gnutls_pk_algorithm_get_name(static_cast<gnutls_pk_algorithm_t>(tur));
  }
  // Any negative return ends the loop. That includes the end of the list and a name that doesn't
  // fit in 512 bytes. Non-DNS entries are skipped.
  for (unsigned int i = 0;; ++i) {
    std::array<char, 512> ad{};
    size_t uz = ad.size();
    int t = gnutls_x509_crt_get_subject_alt_name(s.crt, i, ad.data(), &uz, nullptr);
    if (t < 0) break;
    if (t == GNUTLS_SAN_DNSNAME) b.dns_adlari.emplace_back(ad.data(), uz);
  }
  // The public key is exported as DER; on any failure acik_anahtar stays empty.
  gnutls_pubkey_t acik = nullptr;
  if (gnutls_pubkey_init(&acik) == 0) {
    gnutls_datum_t a{};
    if (gnutls_pubkey_import_x509(acik, s.crt, 0) == 0 &&
        gnutls_pubkey_export2(acik, GNUTLS_X509_FMT_DER, &a) == 0) {
      b.acik_anahtar = datum_kopya(a);
      gnutls_free(a.data);
    }
    gnutls_pubkey_deinit(acik);
  }
  return b;
}

ortak::Sonuc<std::shared_ptr<const SunucuAyari>> SunucuAyari::yeni(
    TlsAyari tls, const Sertifika& sertifika, std::shared_ptr<const TasimaAyari> tasima) {
  // A server must offer exactly one ALPN of 1 to 255 bytes, the limit of a length byte.
  if (tls.alpn.empty() || tls.alpn.size() > 255) {
    return ortak::hata("uygulama protokolü kimliği 1-255 bayt olmalı");
  }
  std::shared_ptr<SunucuAyari> a(new SunucuAyari());
  // ic_ is attached before anything is allocated, so on each early return below ~Ic frees what
  // exists when a goes out of scope.
  a->ic_ = std::make_unique<Ic>();
  auto p = oncelik_kur(tls.oncelik);
  if (!p) return p.hatasi();
  a->ic_->oncelik = *p;
  int r = gnutls_certificate_allocate_credentials(&a->ic_->kimlik);
  if (r != 0) return tls_hatasi("TLS yapılandırması kurulamadı", r);

  X509 s;
  OzelAnahtar k;
  gnutls_datum_t der{const_cast<unsigned char*>(sertifika.der.data()),
                     static_cast<unsigned>(sertifika.der.size())};
  gnutls_datum_t pem{
      reinterpret_cast<unsigned char*>(const_cast<char*>(sertifika.anahtar_pem.data())),
      static_cast<unsigned>(sertifika.anahtar_pem.size())};
  if ((r = gnutls_x509_crt_init(&s.crt)) == 0 &&
      (r = gnutls_x509_crt_import(s.crt, &der, GNUTLS_X509_FMT_DER)) == 0 &&
      (r = gnutls_x509_privkey_init(&k.anahtar)) == 0 &&
      (r = gnutls_x509_privkey_import(k.anahtar, &pem, GNUTLS_X509_FMT_PEM)) == 0) {
    r = gnutls_certificate_set_x509_key(a->ic_->kimlik, &s.crt, 1, k.anahtar);
  }
  if (r != 0) return tls_hatasi("TLS sertifikası kurulamadı", r);
  a->tls_ = std::move(tls);
  a->sertifika_ = sertifika;
  // Without transport settings, a default-constructed TasimaAyari is used.
  a->tasima_ = tasima ? std::move(tasima) : std::make_shared<const TasimaAyari>();
  return std::shared_ptr<const SunucuAyari>(std::move(a));
}

ortak::Sonuc<std::shared_ptr<const IstemciAyari>> IstemciAyari::yeni(
    TlsAyari tls, std::shared_ptr<const SunucuDogrulayici> dogrulayici,
    std::shared_ptr<const TasimaAyari> tasima) {
  // An empty ALPN is allowed for a client and means none is offered; a verifier is required
  // because sunucu_dogrula always calls it.
  if (tls.alpn.size() > 255) return ortak::hata("uygulama protokolü kimliği 255 baytı aşamaz");
  if (!dogrulayici) return ortak::hata("sunucu sertifikası doğrulayıcısı yok");
  std::shared_ptr<IstemciAyari> a(new IstemciAyari());
  a->ic_ = std::make_unique<Ic>();
  auto p = oncelik_kur(tls.oncelik);
  if (!p) return p.hatasi();
  a->ic_->oncelik = *p;
  // No certificate or key is loaded, so the client authenticates with nothing of its own.
  int r = gnutls_certificate_allocate_credentials(&a->ic_->kimlik);
  if (r != 0) return tls_hatasi("TLS yapılandırması kurulamadı", r);
  a->tls_ = std::move(tls);
  a->dogrulayici_ = std::move(dogrulayici);
  a->tasima_ = tasima ? std::move(tasima) : std::make_shared<const TasimaAyari>();
  return std::shared_ptr<const IstemciAyari>(std::move(a));
}

}  // namespace quic
