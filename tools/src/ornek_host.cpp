// marlu-ornek-host: a host to try the engine by hand. It runs the session
// engine with the Linux back end (simulated displays, synthetic capture,
// software encoders, event recorder) on UDP 127.0.0.1:7180 until Ctrl+C.
//
// Add-device mode stays on: every approval request is accepted at once and
// printed on standard output. The engine's events are traced on standard
// error. The identity ("kimlik.hex") and the known devices
// ("taninanlar.json") are kept in "$XDG_RUNTIME_DIR/marlu-ornek-host", or in
// "/tmp/marlu-ornek-host-<uid>" without XDG_RUNTIME_DIR.
//
// Threads: two run the engine's io_context; one answers approval requests,
// one prints the events.
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "zunta-mac/arka.hpp"
#include "zunta/oturum.hpp"
#include "zunta/tasima.hpp"

namespace {

namespace fs = std::filesystem;
namespace oturum = zunta::oturum;
using namespace std::chrono_literals;

constexpr unsigned short PORT = 7180;

fs::path veri_klasoru() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return fs::path(xdg) / "marlu-ornek-host";
  return fs::temp_directory_path() / ("marlu-ornek-host-" + std::to_string(::getuid()));
}

}  // namespace

int main() {
  const fs::path klasor = veri_klasoru();
  std::error_code ec;
  fs::create_directories(klasor, ec);
  fs::permissions(klasor, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    std::cerr << "veri klasörü hazırlanamadı: " << klasor.string() << ": " << ec.message() << "\n";
    return 1;
  }
  auto kimlik = zunta::kimlik::Kimlik::dosyadan(klasor / "kimlik.hex");
  if (!kimlik) {
    std::cerr << kimlik.hata() << "\n";
    return 1;
  }

  auto taninanlar = std::make_shared<oturum::Kilitli<zunta::eslesme::Taninanlar>>();
  taninanlar->deger = zunta::eslesme::Taninanlar::yukle(klasor / "taninanlar.json");
  auto eslesme = std::make_shared<std::atomic<bool>>(true);
  auto [onay_g, onay_a] = zunta::kanal::sinirli<oturum::OnayIstegi>(4);
  auto [olay_g, olay_a] = zunta::kanal::sinirsiz<oturum::HostOlayi>();

  const std::uint8_t akis = zunta_mac::arka::motor_sayisi();
  auto ayar = oturum::HostAyari::yeni(
      "Örnek Mac", *kimlik, taninanlar, std::move(onay_g), std::move(olay_g), 60000,
      static_cast<std::uint64_t>(akis) * 250'000'000, akis, eslesme);
  auto host = oturum::Host::yeni(std::move(ayar), std::make_unique<zunta_mac::arka::MacArkasi>(
                                                      zunta_mac::katman::varsayilan()));

  const std::string alpn_metni = "marlu-display/1";
  const std::vector<std::uint8_t> alpn(alpn_metni.begin(), alpn_metni.end());
  auto sunucu_ayari = zunta::tasima::sunucu_ayari(alpn);
  if (!sunucu_ayari) {
    std::cerr << sunucu_ayari.hata() << "\n";
    return 1;
  }
  asio::io_context io;
  auto uc =
      quic::Uc::udp(io.get_executor(), {asio::ip::make_address("127.0.0.1"), PORT}, *sunucu_ayari);
  if (!uc) {
    std::cerr << "127.0.0.1:" << PORT << " dinlenemiyor: " << uc.hata() << "\n";
    return 1;
  }
  quic::Uc sunucu = *uc;
  asio::co_spawn(io, oturum::Host::kabul_et(host, sunucu, false), asio::detached);

  std::atomic<bool> bitti{false};
  std::thread onaylayici([&, onaylar = std::move(onay_a)]() mutable {
    while (!bitti.load()) {
      auto istek = onaylar.al_bloklu(200ms);
      if (!istek) {
        if (istek.kapali()) return;
        continue;
      }
      std::cout << "onaylandı: \"" << istek->ad << "\" " << istek->adres.to_string() << " kod "
                << istek->kod << " ekran " << istek->ekran[0] << "x" << istek->ekran[1] << "@"
                << istek->ekran[2] << "\n"
                << std::flush;
      istek->yanit.gonder(true);
      // The engine switches the mode off after a pairing: keep it on.
      eslesme->store(true);
    }
  });
  std::thread izleyici([&, olaylar = std::move(olay_a)]() mutable {
    while (!bitti.load()) {
      auto o = olaylar.al_bloklu(200ms);
      if (!o) {
        if (o.kapali()) return;
        continue;
      }
      std::cerr << oturum::metin(*o) << "\n";
    }
  });

  std::atomic<bool> kapaniyor{false};
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  sinyaller.async_wait([&](const asio::error_code& e, int) {
    if (e) return;
    std::cerr << "kapanıyor\n";
    sunucu.kapat(0, "");
    kapaniyor.store(true);
  });
  auto is = asio::make_work_guard(io);
  std::cout << "dinleniyor: 127.0.0.1:" << PORT << " (veri: " << klasor.string() << ")\n"
            << std::flush;

  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  // Runs until the signal closed the endpoint; then the sessions get a
  // moment to end before the run time stops.
  while (!kapaniyor.load()) std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 200 && host->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  bitti.store(true);
  onaylayici.join();
  izleyici.join();
  return 0;
}
