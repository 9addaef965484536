// Configurations of the QUIC layer: transport settings, endpoint settings and
// the TLS 1.3 server and client configurations.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace quic {

enum class TikanmaDenetimi { reno, cubic, bbr };

// Per-connection transport settings. Defaults are those of the network
// endpoint; a cable sets its own packet sizes.
struct TasimaAyari {
  // A connection that hears nothing for this long closes (the smaller of the
  // two sides' values counts).
  std::chrono::milliseconds bosta_kalma{15'000};
  // A quiet connection sends a ping this often; 0 turns keep-alive off.
  std::chrono::milliseconds canli_tutma{2'000};
  TikanmaDenetimi tikanma = TikanmaDenetimi::bbr;
  // Streams the peer may have open at once; extended as they close.
  std::uint64_t karsi_cift_yonlu_akis = 100;
  std::uint64_t karsi_tek_yonlu_akis = 100;
  // Receive window of each stream; credit is given back as the application
  // reads.
  std::uint64_t akis_alma_penceresi = 1'250'000;
  // Receive window of the connection; 0 means unlimited.
  std::uint64_t baglanti_alma_penceresi = 0;
  // Bytes written but not yet acknowledged, over all streams of a connection;
  // a writer waits while this much is buffered.
  std::uint64_t gonderme_penceresi = 10'000'000;
  std::chrono::milliseconds ilk_rtt{333};
  // Packet sizes. The library starts every path at 1200 bytes and, with
  // `mtu_kesfi`, probes up to `mtu_ust_siniri`. An `ilk_mtu` above 1200 turns
  // that shaping off: every packet may then be up to `ilk_mtu` bytes (a link
  // known to carry them, like a cable), and `en_kucuk_mtu` must equal it.
  std::uint32_t ilk_mtu = 1200;
  std::uint32_t en_kucuk_mtu = 1200;
  bool mtu_kesfi = true;
  std::uint32_t mtu_ust_siniri = 1452;
  // Time allowed for the handshake; 0 means no limit beyond the idle timeout.
  std::chrono::milliseconds el_sikisma_siniri{0};
};

// Settings of an endpoint (shared by all its connections).
struct UcAyari {
  // Largest UDP payload the endpoint receives (and announces to its peers).
  std::uint32_t en_buyuk_udp_yuku = 1472;
  // Incoming connections whose handshake has not completed yet (taken by
  // `Uc::sonraki` or not); a new client beyond this is ignored until some
  // complete or fail.
  std::size_t bekleyen_baglanti_siniri = 256;
  // ngtcp2's own trace of every connection on standard error (debugging).
  bool kutuphane_izi = false;
};

// A certificate (DER) with its private key (PKCS#8 PEM).
struct Sertifika {
  std::vector<std::uint8_t> der;
  std::string anahtar_pem;
};

// A fresh ECDSA P-256 key and a self-signed certificate (SHA-256 signature)
// whose only subject alternative name is the DNS name `dns_adi`.
ortak::Sonuc<Sertifika> ozel_imzali_sertifika(std::string_view dns_adi);

// What `sertifika_incele` reads from a certificate.
struct SertifikaBilgisi {
  bool ozel_imzali = false;                // issuer == subject and its own key signs it
  std::string anahtar_turu;                // "ECDSA P-256", "RSA", ...
  std::vector<std::string> dns_adlari;     // DNS subject alternative names
  std::vector<std::uint8_t> acik_anahtar;  // SubjectPublicKeyInfo, DER
};
ortak::Sonuc<SertifikaBilgisi> sertifika_incele(std::span<const std::uint8_t> der);

// The client's decision on the server's certificate. TLS itself still checks
// the TLS 1.3 handshake signature against the certificate's key.
class SunucuDogrulayici {
 public:
  virtual ~SunucuDogrulayici() = default;
  // `zincir`: the presented certificates (DER), the server's own first.
  virtual ortak::Sonuc<void> sertifika_dogrula(std::span<const std::vector<std::uint8_t>> zincir,
                                               std::string_view sunucu_adi) const = 0;
};

// Common TLS options of the two roles.
struct TlsAyari {
  // The application protocol, offered (client) or required (server); a
  // client may leave it empty to offer none (the server refuses such a client).
  std::vector<std::uint8_t> alpn;
  // GnuTLS priority string; empty: TLS 1.3 only with the default suites.
  std::string oncelik;
};

// A server configuration: TLS credentials, protocol and transport settings.
// Shared by every connection of the endpoints built from it.
class SunucuAyari {
 public:
  static ortak::Sonuc<std::shared_ptr<const SunucuAyari>> yeni(
      TlsAyari tls, const Sertifika& sertifika, std::shared_ptr<const TasimaAyari> tasima);
  ~SunucuAyari();
  const TasimaAyari& tasima() const { return *tasima_; }
  const Sertifika& sertifika() const { return sertifika_; }
  const TlsAyari& tls() const { return tls_; }

  struct Ic;  // GnuTLS credentials, private to the layer
  const Ic& ic() const { return *ic_; }

 private:
  SunucuAyari() = default;
  TlsAyari tls_;
  Sertifika sertifika_;
  std::shared_ptr<const TasimaAyari> tasima_;
  std::unique_ptr<Ic> ic_;
};

// A client configuration: protocol, server-certificate decision, transport
// settings. No client certificate, no session resumption, no 0-RTT.
class IstemciAyari {
 public:
  static ortak::Sonuc<std::shared_ptr<const IstemciAyari>> yeni(
      TlsAyari tls, std::shared_ptr<const SunucuDogrulayici> dogrulayici,
      std::shared_ptr<const TasimaAyari> tasima);
  ~IstemciAyari();
  const TasimaAyari& tasima() const { return *tasima_; }
  const TlsAyari& tls() const { return tls_; }
  const SunucuDogrulayici& dogrulayici() const { return *dogrulayici_; }

  struct Ic;
  const Ic& ic() const { return *ic_; }

 private:
  IstemciAyari() = default;
  TlsAyari tls_;
  std::shared_ptr<const SunucuDogrulayici> dogrulayici_;
  std::shared_ptr<const TasimaAyari> tasima_;
  std::unique_ptr<Ic> ic_;
};

}  // namespace quic
