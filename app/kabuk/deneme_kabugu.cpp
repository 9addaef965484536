// marlu-deneme-kabugu: the controller with the Linux back end behind a shell
// that lives in the terminal, for trying the host by hand without windows.
// It starts as the application does (helper mode first, the helper
// registered, the controller built and started: QUIC on UDP 7180, discovery
// on UDP 7181, the cable watches), keeps add-device mode on and accepts every
// pairing request, and writes a line on standard error when what the user
// interface would show changes. Ctrl+C records the usage and ends it.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "marlu_host/host.hpp"
#include "marlu_host/platform.hpp"
#include "ortak/gunluk.hpp"

namespace {

// One line of what the status record shows.
std::string ozet(const host::Durum& d) {
  std::string s = "durum: \"" + d.ad + "\", bağlı " + std::to_string(d.baglilar.size());
  for (const auto& b : d.baglilar) {
    s += " [" + b.ad + " " + std::to_string(b.genislik) + "x" + std::to_string(b.yukseklik) + "@" +
         std::to_string(b.hz) + "]";
  }
  s += ", tanınan " + std::to_string(d.cihazlar.size());
  if (d.ag) s += ", ağ " + d.ag->anahtar;
  if (d.onay) s += ", onay bekleyen \"" + d.onay->ad + "\" kod " + d.onay->kod;
  if (d.son_ret) s += ", son ret: " + *d.son_ret;
  if (d.dosya) {
    s += ", dosya " + d.dosya->ad + " " + std::to_string(d.dosya->binde / 10) + "%";
    if (d.dosya->hata) s += " (" + *d.dosya->hata + ")";
  }
  if (d.hata) s += ", hata: " + *d.hata;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::yardimci_mi(argc, argv)) return 0;
  platform::yardimciyi_hazirla();
  auto h = host::Host::yeni();
  platform::izin_iste();

  asio::io_context io;
  auto is = asio::make_work_guard(io);
  const std::weak_ptr<host::Host> zayif = h;
  std::mutex son_kilidi;
  std::string son;

  auto durum_degisti = [&, zayif] {
    auto h = zayif.lock();
    if (!h) return;
    // The engine switches the mode off after each pairing: on again.
    if (!h->eslesme->load()) h->eslesme_ayarla(true);
    const std::string satir = ozet(h->durum(platform::giriste_mi()));
    std::lock_guard k(son_kilidi);
    if (satir == son) return;
    son = satir;
    ortak::gunluk(satir);
  };
  auto cihaz_ekle = [zayif] {
    auto h = zayif.lock();
    if (!h) return;
    auto onay = h->onay.ile([](std::optional<host::BekleyenOnay>& o) {
      return o ? std::optional<host::OnayOzeti>(o->ozet) : std::nullopt;
    });
    if (!onay) return;
    ortak::gunluk("onaylandı: \"" + onay->ad + "\" " + onay->adres + " kod " + onay->kod);
    h->onay_yanit(true);
  };

  h->eslesme_ayarla(true);
  host::Host::baslat(h, io.get_executor(), durum_degisti, cihaz_ekle);

  std::atomic<bool> kapaniyor{false};
  asio::signal_set sinyaller(io, SIGINT, SIGTERM);
  sinyaller.async_wait([&](const std::error_code& e, int) {
    if (!e) kapaniyor.store(true);
  });
  ortak::gunluk("Marlu Display (deneme kabuğu): UDP 7180, veri: " + h->veri.string() +
                " (durdurmak için Ctrl+C)");

  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  while (!kapaniyor.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  h->kapanirken();
  h->durdur();
  // The sessions get a moment to end before the run time stops.
  auto motor = h->oturum.ile([](std::shared_ptr<zunta::oturum::Host>& o) { return o; });
  for (int i = 0; i < 200 && motor && motor->aktif() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  return 0;
}
