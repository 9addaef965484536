// marlu-test-tableti: connects to a host like a tablet, shows the pairing
// code, and reports the host's answer and the frames it sends.
//
//   marlu-test-tableti [ADRES [PORT [KARE_SAYISI]]]
//
// The identity is kept in ./test-tableti.hex, so a paired test tablet is
// known to the host the next time.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <iostream>
#include <string>

#include "tablet/test_tableti.hpp"
#include "zunta/tasima.hpp"

namespace {

// Each failure prints its reason and returns 1; 0 means every requested frame arrived and the
// session was ended with Bitir.
asio::awaitable<int> calis(std::string adres, unsigned short port, int kare_sayisi) {
  auto ex = co_await asio::this_coro::executor;
  const std::string alpn_metni = "marlu-display/1";
  const std::vector<std::uint8_t> alpn(alpn_metni.begin(), alpn_metni.end());
  auto ayar = zunta::tasima::istemci_ayari(alpn);
  if (!ayar) {
    std::cerr << ayar.hata() << "\n";
    co_return 1;
  }
  asio::error_code ec;
  auto ip = asio::ip::make_address(adres, ec);
  if (ec) {
    std::cerr << "geçersiz adres: " << adres << "\n";
    co_return 1;
  }
  // Binds to the wildcard address of the target's family (IPv4 or IPv6), with port 0 so the system
  // picks the local port.
  auto uc = quic::Uc::udp(ex,
                          {ip.is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                      : asio::ip::address(asio::ip::address_v6::any()),
                           0},
                          nullptr);
  if (!uc) {
    std::cerr << uc.hata() << "\n";
    co_return 1;
  }
  // The endpoint was opened with no server configuration, so the client configuration must be set
  // here, before `baglan`.
  uc->varsayilan_istemci(*ayar);

  tablet::TabletAyari tablet_ayari;
  // A relative path, so the file is looked up in the current working directory.
  auto kimlik = zunta::kimlik::Kimlik::dosyadan("test-tableti.hex");
  if (!kimlik) {
    std::cerr << kimlik.hata() << "\n";
    co_return 1;
  }
  tablet_ayari.kimlik = *kimlik;
  auto t = co_await tablet::TestTableti::baglan(*uc, {ip, port}, tablet_ayari);
  if (!t) {
    std::cerr << "bağlanılamadı: " << t.hata() << "\n";
    co_return 1;
  }
  // The code is flushed at once because the handshake then waits for the host's approval.
  auto cevap = co_await (*t)->el_sikis([](const zunta::mesaj::EslesmeKodu& k) {
    std::cout << "eşleşme kodu: " << k.kod << " (" << k.sure << " sn)\n" << std::flush;
  });
  if (!cevap) {
    std::cerr << "el sıkışma: " << cevap.hata() << "\n";
    co_return 1;
  }
  // A refusal is not an error from `el_sikis`; `cevap->ayar` is only read after this check.
  if (!cevap->kabul) {
    std::cout << "reddedildi: " << cevap->hata.value_or("") << "\n";
    co_return 1;
  }
  std::cout << "kabul edildi: " << zunta::mesaj::metin(*cevap->ayar) << "\n" << std::flush;
  // With `kare_sayisi` 0 no frames are read and the session ends straight away.
  for (int i = 0; i < kare_sayisi; ++i) {
    auto k = co_await (*t)->kare_al();
    if (!k) {
      std::cerr << "kare alınamadı: " << k.hata() << "\n";
      co_return 1;
    }
    std::cout << "kare " << k->baslik.sira << ": " << k->veri.size() << " bayt"
              << (k->baslik.anahtar ? " (anahtar)" : "") << "\n";
    // Each frame is acknowledged by its sequence number; a failed write is ignored.
    const zunta::mesaj::Kontrol alindi = zunta::mesaj::Alindi{k->baslik.sira};
    (void)co_await (*t)->yaz(alindi);
  }
  // The results of ending and of closing are ignored; the close waits at most 1000 ms.
  const zunta::mesaj::Kontrol bitir = zunta::mesaj::Bitir{};
  (void)co_await (*t)->yaz(bitir);
  (void)co_await (*t)->baglanti().kapanis(std::chrono::milliseconds(1000));
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string adres = argc > 1 ? argv[1] : "127.0.0.1";
  // `atoi` gives 0 for text that is not a number, so a port of "abc" fails the range check and
  // exits with 2, while a frame count of "abc" becomes 0.
  int port = argc > 2 ? std::atoi(argv[2]) : 7180;
  int kare_sayisi = argc > 3 ? std::atoi(argv[3]) : 10;
  if (port <= 0 || port > 65535 || kare_sayisi < 0) {
    std::cerr << "kullanım: marlu-test-tableti [ADRES [PORT [KARE_SAYISI]]]\n";
    return 2;
  }
  asio::io_context io;
  int sonuc = 1;
  auto gorev = [&]() -> asio::awaitable<void> {
    sonuc = co_await calis(adres, static_cast<unsigned short>(port), kare_sayisi);
  };
  asio::co_spawn(io, std::move(gorev), asio::detached);
  // No work guard is held, so `run` returns when `calis` finishes and `sonuc` holds its value.
  io.run();
  return sonuc;
}
