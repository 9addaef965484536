// TLS pieces shared by the layer's sources (not part of the public surface).
#pragma once

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <string>

#include "ortak/sonuc.hpp"
#include "quic/ayar.hpp"

namespace quic {

struct SunucuAyari::Ic {
  gnutls_certificate_credentials_t kimlik = nullptr;
  gnutls_priority_t oncelik = nullptr;
  ~Ic();
};

struct IstemciAyari::Ic {
  gnutls_certificate_credentials_t kimlik = nullptr;
  gnutls_priority_t oncelik = nullptr;
  ~Ic();
};

namespace ic {

// What a TLS session points back to. `ref` comes first: the ngtcp2 GnuTLS
// helper reads the session's pointer as an ngtcp2_crypto_conn_ref.
struct TlsBaglami {
  ngtcp2_crypto_conn_ref ref{};
  const IstemciAyari* istemci = nullptr;
  std::string sunucu_adi;
};

// A GnuTLS session for one server-side QUIC connection.
ortak::Sonuc<gnutls_session_t> sunucu_oturumu(const SunucuAyari& ayar, TlsBaglami* baglam);
// A GnuTLS session for one client-side QUIC connection.
ortak::Sonuc<gnutls_session_t> istemci_oturumu(const IstemciAyari& ayar, TlsBaglami* baglam);

std::string gnutls_metni(int kod);

}  // namespace ic
}  // namespace quic
