// The controller's start: the clipboard and network watchers, the run task
// (identity, the QUIC server, the engine and its event and approval tasks),
// the stop, and the discovery responder.
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "host_ic.hpp"
#include "marlu_host/host.hpp"
#include "ortak/gunluk.hpp"
#include "zunta/kimlik.hpp"
#include "zunta/tasima.hpp"

namespace host {

namespace {

using ortak::Sonuc;

// One discovery responder: it first waits for the one before it to end
// (its socket is closed then, so this bind finds the port free), then
// answers until it is cancelled or fails.
asio::awaitable<void> kesif_gorevi(std::shared_ptr<zunta::kanal::TekAlici<bool>> onceki,
                                   std::shared_ptr<std::atomic<bool>> iptal,
                                   asio::ip::udp::endpoint adres, std::uint16_t port,
                                   std::string ad, std::function<void(std::string_view)> gunluk,
                                   std::shared_ptr<zunta::kanal::TekGonderen<bool>> bitti) {
  try {
    if (onceki) {
      // This wait is not cut short by a cancel: the flag below says so.
      co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
      auto a = co_await onceki->al();
      (void)a.durum();
      co_await asio::this_coro::reset_cancellation_state();
    }
    if (!iptal->load()) {
      auto s = co_await zunta::kesif::yanitla_adreste(adres, port, std::move(ad));
      if (!s && gunluk) {
        gunluk(ortak::gunluk_satiri("keşif yanıtlanamıyor: " + s.hata(),
                                    std::chrono::system_clock::now()));
      }
    }
  } catch (const std::system_error&) {
    // Cancelled.
  }
  bitti.reset();
}

// Runs `gorev` on a strand of its own; what it returns ends it: a flag read
// before the task starts and the cancellation of the wait it is in, emitted
// on that strand. A cancelled task ends with operation_aborted, caught here.
std::function<void()> durdurulabilir(asio::any_io_executor ex, asio::awaitable<void> gorev) {
  auto strand = asio::make_strand(ex);
  auto sinyal = std::make_shared<asio::cancellation_signal>();
  auto iptal = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(
      strand,
      [](asio::awaitable<void> g, std::shared_ptr<std::atomic<bool>> i) -> asio::awaitable<void> {
        if (i->load()) co_return;
        try {
          co_await std::move(g);
        } catch (const std::system_error&) {
          // Cancelled.
        }
      }(std::move(gorev), iptal),
      // The signal lives until the task has ended: its slot is cleared last.
      asio::bind_cancellation_slot(sinyal->slot(), [sinyal](std::exception_ptr) {}));
  return [strand, sinyal, iptal] {
    iptal->store(true);
    asio::post(strand, [sinyal] { sinyal->emit(asio::cancellation_type::all); });
  };
}

// The run task: the run, and its error into `hata` with one push.
asio::awaitable<void> calisma_gorevi(std::shared_ptr<Host> host, Geri durum_degisti,
                                     Geri cihaz_ekle) {
  auto s = co_await Host::calistir(host, durum_degisti, std::move(cihaz_ekle));
  if (s) co_return;
  host->hata.ile([&](std::optional<std::string>& h) { h = s.hata(); });
  if (durum_degisti && *durum_degisti) (*durum_degisti)();
}

}  // namespace

// ---- Start and run task ---------------------------------------------------------

void Host::baslat(std::shared_ptr<Host> host, asio::any_io_executor ex,
                  std::function<void()> durum_degisti, std::function<void()> cihaz_ekle,
                  BaslatAyari ayar) {
  if (host->baslatildi_.exchange(true)) return;
  host->calisma_ = std::move(ayar);
  host->kesif_portu_.store(host->calisma_.sunucu.port());
  {
    std::lock_guard k(host->kesif.kilit);
    host->kesif_ex_ = ex;
  }
  auto durum = std::make_shared<const std::function<void()>>(std::move(durum_degisti));
  const std::weak_ptr<Host> zayif = host;

  // The clipboard watcher; a thread that cannot be started is not reported.
  auto isteyen_var = [zayif] {
    auto h = zayif.lock();
    return h && h->pano_isteyen_var();
  };
  auto gonder = [zayif](zunta::mesaj::Pano p) {
    // No session running: nobody to send to.
    if (auto h = zayif.lock()) (void)h->komut.gonder(zunta::oturum::HostKomutu{std::move(p)});
  };
  try {
    host->pano_ =
        std::jthread([izle = host->calisma_.pano_izle, isteyen_var, gonder](std::stop_token dur) {
          ortak::is_parcacigini_adlandir("pano");
          if (izle) {
            izle(isteyen_var, gonder, dur);
            return;
          }
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock k(m);
          cv.wait(k, dur, [] { return false; });
        });
  } catch (const std::system_error&) {
  }

  // The network watcher: the first check at once, then one per interval.
  try {
    host->ag_ =
        std::jthread([zayif, durum, aralik = host->calisma_.ag_araligi](std::stop_token dur) {
          ortak::is_parcacigini_adlandir("ag");
          std::mutex m;
          std::condition_variable_any cv;
          while (!dur.stop_requested()) {
            bool degisti = false;
            {
              auto h = zayif.lock();
              if (!h) return;
              degisti = h->ag_denetle();
            }
            if (degisti && *durum) (*durum)();
            std::unique_lock k(m);
            cv.wait_for(k, dur, aralik, [] { return false; });
          }
        });
  } catch (const std::system_error&) {
  }

  auto ekle = std::make_shared<const std::function<void()>>(std::move(cihaz_ekle));
  asio::co_spawn(ex, calisma_gorevi(host, durum, ekle), asio::detached);
}

asio::awaitable<Sonuc<void>> Host::calistir(std::shared_ptr<Host> host, Geri durum_degisti,
                                            Geri cihaz_ekle) {
  auto ex = co_await asio::this_coro::executor;
  const BaslatAyari& c = host->calisma_;

  // Identity: read, or made and written.
  auto kimlik = zunta::kimlik::Kimlik::dosyadan(host->veri / KIMLIK_DOSYASI);
  if (!kimlik) co_return kimlik.hatasi();

  // The QUIC server; the usual reason it cannot bind is a second instance.
  const std::vector<std::uint8_t> alpn(platform::ALPN.begin(), platform::ALPN.end());
  const std::uint16_t port = c.sunucu.port();
  auto acilamadi = [port](const std::string& neden) {
    return ortak::hata("UDP " + std::to_string(port) +
                       " açılamadı: başka bir Marlu Display açık olabilir (" + neden + ")");
  };
  auto sunucu_ayari = zunta::tasima::sunucu_ayari(alpn);
  if (!sunucu_ayari) co_return acilamadi(sunucu_ayari.hata());
  auto uc = quic::Uc::udp(ex, c.sunucu, *sunucu_ayari);
  if (!uc) co_return acilamadi(uc.hata());
  bool durdu = false;
  {
    std::lock_guard k(host->sunucu_.kilit);
    durdu = host->sunucu_.deger.second;
    if (!durdu) host->sunucu_.deger.first = *uc;
  }
  if (durdu) {
    uc->kapat(0, "bitti");
    co_return ortak::basarili();
  }
  host->kesif_portu_.store(uc->yerel_adres().port());

  host->kesif_uygula();

  auto onaylar = zunta::kanal::sinirli<zunta::oturum::OnayIstegi>(ONAY_KUYRUGU);
  auto olaylar = zunta::kanal::sinirsiz<zunta::oturum::HostOlayi>();
  std::vector<std::function<void()>> sonlar;
  sonlar.push_back(
      durdurulabilir(ex, onay_gorevi(std::move(onaylar.second), host, durum_degisti, cihaz_ekle)));
  sonlar.push_back(durdurulabilir(ex, olay_gorevi(std::move(olaylar.second), host, durum_degisti)));
  {
    std::lock_guard k(host->sunucu_.kilit);
    durdu = host->sunucu_.deger.second;
    if (!durdu) {
      std::lock_guard g(host->gorev_sonlari_.kilit);
      for (auto& s : sonlar) host->gorev_sonlari_.deger.push_back(std::move(s));
    }
  }
  // A stop that came meanwhile ends them here.
  if (durdu) {
    for (auto& s : sonlar) s();
  }

  auto arka = c.arka();
  auto ayar = zunta::oturum::HostAyari::yeni(host->ad(), *kimlik, host->taninanlar,
                                             std::move(onaylar.first), std::move(olaylar.first),
                                             KBIT_TAVANI, arka.kapasite, arka.akis, host->eslesme);
  // The controller's own shared objects replace those the settings made.
  ayar.baglantilar = host->baglantilar;
  ayar.en_cok_tablet = host->en_cok_tablet;
  ayar.komut = host->komut;
  ayar.sureler = c.sureler;
  auto motor = zunta::oturum::Host::yeni(std::move(ayar), std::move(arka.arka));
  host->oturum.ile([&](std::shared_ptr<zunta::oturum::Host>& o) { o = motor; });

  if (c.kablo_izle) c.kablo_izle(motor, ex);

  co_await zunta::oturum::Host::kabul_et(motor, *uc, false);
  co_return ortak::basarili();
}

void Host::durdur() {
  // An update check or download on the blocking pool ends with the quit.
  guncelleme.durdur();
  ic::is_bitir(pano_);
  ic::is_bitir(ag_);
  // A watch that starts after this ends at once: the stop stays.
  if (baslatildi_.load() && calisma_.kablo_durdur) calisma_.kablo_durdur();
  quic::Uc uc;
  std::vector<std::function<void()>> sonlar;
  {
    std::lock_guard k(sunucu_.kilit);
    sunucu_.deger.second = true;
    uc = sunucu_.deger.first;
    std::lock_guard g(gorev_sonlari_.kilit);
    sonlar = std::move(gorev_sonlari_.deger);
    gorev_sonlari_.deger.clear();
  }
  if (uc.gecerli()) uc.kapat(0, "bitti");
  for (auto& s : sonlar) s();
  std::lock_guard k(kesif.kilit);
  if (kesif.deger) (*kesif.deger)();
  kesif.deger.reset();
  // No responder starts any more.
  kesif_ex_.reset();
}

std::optional<quic::Adres> Host::sunucu_adresi() {
  std::lock_guard k(sunucu_.kilit);
  if (!sunucu_.deger.first.gecerli()) return std::nullopt;
  return sunucu_.deger.first.yerel_adres();
}

// ---- Discovery -------------------------------------------------------------------

KesifGorevi Host::kesif_baslat_(std::string ad) {
  auto strand = asio::make_strand(*kesif_ex_);
  auto sinyal = std::make_shared<asio::cancellation_signal>();
  auto iptal = std::make_shared<std::atomic<bool>>(false);
  auto bitis = zunta::kanal::tek_sefer<bool>();
  auto onceki = std::exchange(
      kesif_sonu_, std::make_shared<zunta::kanal::TekAlici<bool>>(std::move(bitis.second)));
  asio::co_spawn(
      strand,
      kesif_gorevi(std::move(onceki), iptal, calisma_.kesif, kesif_portu_.load(), std::move(ad),
                   sistem_.gunluk,
                   std::make_shared<zunta::kanal::TekGonderen<bool>>(std::move(bitis.first))),
      // The signal lives until the task has ended: its slot is cleared last.
      asio::bind_cancellation_slot(sinyal->slot(), [sinyal](std::exception_ptr) {}));
  // The signal is emitted on the responder's strand, where it runs.
  return [strand, sinyal, iptal] {
    iptal->store(true);
    asio::post(strand, [sinyal] { sinyal->emit(asio::cancellation_type::all); });
  };
}

void Host::kesif_uygula() {
  std::lock_guard k(kesif.kilit);
  const bool gorunur = ayar.ile([](const UygulamaAyari& a) { return a.ag_gorunur; });
  if (gorunur && !kesif.deger) {
    if (!kesif_ex_) return;
    kesif.deger = kesif_baslat_(ad());
  } else if (!gorunur && kesif.deger) {
    (*kesif.deger)();
    kesif.deger.reset();
  }
}

}  // namespace host
