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
#include "zunta/dosya.hpp"
#include "zunta/havuz.hpp"

namespace {

// The longest a quit takes, and the part of it the tasks of the run time
// get to end on their own.
constexpr std::chrono::milliseconds KAPANIS{3000};
constexpr std::chrono::milliseconds GOREV_SURESI{2500};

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
  // The run time goes last: everything below uses it.
  asio::io_context io;
  auto h = host::Host::yeni();
  platform::izin_iste();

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

  // The quit ends within KAPANIS in every state. The sessions, and the
  // file transfers they leave, end while the run time still runs: a file
  // cut off is removed (or reported not sent) and said so.
  const auto bas = std::chrono::steady_clock::now();
  h->kapanirken();
  h->durdur();
  auto motor = h->oturum.ile([](std::shared_ptr<zunta::oturum::Host>& o) { return o; });
  while (motor && motor->aktif() > 0 && std::chrono::steady_clock::now() < bas + GOREV_SURESI) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool gorevler_bitti = zunta::havuz_gorevlerini_bekle(io, bas + GOREV_SURESI);
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  // A job still blocked (a hung disk) hands nothing back to the run time
  // any more; the file it was writing goes by its path.
  zunta::donusleri_kapat(io);
  zunta::dosya::yarim_kalanlari_sil(bas + KAPANIS);
  // The pool's jobs under way (a session's teardown) get their usual time;
  // once a file task has been left behind, only what is left of the quit.
  zunta::bloklu_havuzu_bitir(gorevler_bitti ? std::chrono::steady_clock::now() + KAPANIS
                                            : bas + KAPANIS);
  return 0;
}
