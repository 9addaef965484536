// End-to-end frame latency with the Linux back end: the real engine with
// MacArkasi (simulated display, synthetic capture, software encoder) and the
// test tablet over loopback QUIC in this process, decoding with libavcodec.
//
//   uctan_uca_gecikme [SANIYE]
//
// For each scenario it prints the frames decoded per second and the latency
// from a frame's capture time to its decoded picture at the tablet (p50,
// p99, after the first half second), and the worst frame of that first half
// second. Frames are decoded in sequence order, so a frame that completes
// early waits for the ones before it, as on a tablet.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "cozucu.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yazilim.hpp"
#include "zunta/oturum.hpp"
#include "zunta/tasima.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zunta_mac;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

const std::string ALPN_METNI = "marlu-display/1";
const std::vector<std::uint8_t> ALPN(ALPN_METNI.begin(), ALPN_METNI.end());

struct Senaryo {
  const char* ad;
  mesaj::Codec codec;
  std::uint32_t genislik, yukseklik, hz;
};

// The start of a session, left out of p50 and p99: the first frames wait
// for the encoder's and the decoder's first key frame (the decoder's first
// picture alone took tens of milliseconds here, while the frames behind it,
// needed in order, queued). Its worst frame is printed on its own.
constexpr std::chrono::milliseconds ISINMA{500};

struct Sonuc {
  std::size_t kare = 0;
  double saniye = 0;
  std::vector<double> gecikme_ms;  // after the warm-up
  double isinma_en_kotu_ms = 0;    // the worst frame of the warm-up
  std::string hata;
};

double yuzdelik(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

// The tablet's side: handshake, then frames received, acknowledged and
// decoded in sequence order for `sure`.
asio::awaitable<Sonuc> tablet_calistir(quic::Uc uc, quic::Adres hedef, tablet::TabletAyari ayar,
                                       std::chrono::seconds sure) {
  Sonuc s;
  auto t = co_await tablet::TestTableti::baglan(uc, hedef, std::move(ayar));
  if (!t) {
    s.hata = t.hata();
    co_return s;
  }
  auto c = co_await (*t)->el_sikis();
  if (!c || !c->kabul || !c->ayar) {
    s.hata = c ? c->hata.value_or("ret") : c.hata();
    co_return s;
  }
  test::Cozucu cozucu(c->ayar->codec);
  std::map<std::uint32_t, tablet::AlinanKare> bekleyen;
  std::uint32_t siradaki = 1;
  const auto bas = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - bas < sure) {
    auto k = co_await (*t)->kare_al();
    if (!k) {
      s.hata = k.hata();
      break;
    }
    if (!co_await (*t)->yaz(mesaj::Alindi{k->baslik.sira})) break;
    const auto sira = k->baslik.sira;
    bekleyen.emplace(sira, std::move(*k));
    for (auto i = bekleyen.find(siradaki); i != bekleyen.end(); i = bekleyen.find(siradaki)) {
      auto r = cozucu.coz(i->second.veri);
      if (!r) {
        s.hata = r.hata();
        co_return s;
      }
      const auto simdi = mesaj::simdi_us();
      if (!r->empty()) {
        ++s.kare;
        if (simdi >= i->second.baslik.zaman_us) {
          const double ms = static_cast<double>(simdi - i->second.baslik.zaman_us) / 1000.0;
          if (std::chrono::steady_clock::now() - bas < ISINMA) {
            s.isinma_en_kotu_ms = std::max(s.isinma_en_kotu_ms, ms);
          } else {
            s.gecikme_ms.push_back(ms);
          }
        }
      }
      bekleyen.erase(i);
      ++siradaki;
    }
  }
  s.saniye = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  (void)co_await (*t)->bitir();
  co_return s;
}

Sonuc olc(const Senaryo& sn, std::chrono::seconds sure, const std::filesystem::path& klasor) {
  // The host: engine, back end and its own threads.
  asio::io_context io;
  auto is = asio::make_work_guard(io);
  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });

  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>();
  katman::Katman katman;
  katman.ekran = ekranlar;
  katman.sanal = ekranlar;
  katman.olay = std::make_shared<benzetim::Kaydedici>();
  katman.saat = std::make_shared<katman::GercekSaat>();
  katman.yakalama = std::make_shared<benzetim::SentetikYakalama>(ekranlar);
  katman.kodlama = std::make_shared<benzetim::YazilimKodlama>();

  auto [onay_g, onay_a] = zunta::kanal::sinirli<oturum::OnayIstegi>(4);
  auto [olay_g, olay_a] = zunta::kanal::sinirsiz<oturum::HostOlayi>();
  auto taninanlar = std::make_shared<oturum::Kilitli<zunta::eslesme::Taninanlar>>();
  taninanlar->deger = zunta::eslesme::Taninanlar::yukle(klasor / "taninanlar.json");
  auto ayar = oturum::HostAyari::yeni("Bench Mac", zunta::kimlik::Kimlik::yeni(), taninanlar,
                                      std::move(onay_g), std::move(olay_g), 60000, 1'000'000'000, 1,
                                      std::make_shared<std::atomic<bool>>());
  ayar.indirilenler = klasor / "indirilenler";
  auto host = oturum::Host::yeni(std::move(ayar), std::make_unique<arka::MacArkasi>(katman));

  Sonuc s;
  auto sunucu_ayari = zunta::tasima::sunucu_ayari(ALPN);
  auto istemci_ayari = zunta::tasima::istemci_ayari(ALPN);
  ortak::Sonuc<quic::Uc> sunucu = ortak::hata("sunucu ayarı yok");
  if (!sunucu_ayari || !istemci_ayari) {
    s.hata = !sunucu_ayari ? sunucu_ayari.hata() : istemci_ayari.hata();
  } else {
    sunucu =
        quic::Uc::udp(io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, *sunucu_ayari);
  }

  // The tablet: its own endpoint and thread, so that decoding does not hold
  // up the host.
  asio::io_context tablet_io;
  auto tablet_is = asio::make_work_guard(tablet_io);
  std::thread tablet_isci([&] { tablet_io.run(); });
  if (sunucu) {
    asio::co_spawn(io, oturum::Host::kabul_et(host, *sunucu, false), asio::detached);
    auto istemci =
        quic::Uc::udp(tablet_io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
    if (istemci) {
      istemci->varsayilan_istemci(*istemci_ayari);
      tablet::TabletAyari t;
      t.bilgi.genislik = sn.genislik;
      t.bilgi.yukseklik = sn.yukseklik;
      t.bilgi.hz = sn.hz;
      t.bilgi.codecler = {sn.codec};
      t.kimlik = zunta::kimlik::Kimlik::yeni();
      (void)taninanlar->ile([&](auto& tn) { return tn.ekle(t.ad, t.kimlik->acik()); });
      std::promise<Sonuc> p;
      auto f = p.get_future();
      asio::co_spawn(
          tablet_io,
          [&]() -> asio::awaitable<void> {
            p.set_value(
                co_await tablet_calistir(*istemci, sunucu->yerel_adres(), std::move(t), sure));
          },
          asio::detached);
      if (f.wait_for(sure + 30s) == std::future_status::ready) {
        s = f.get();
      } else {
        s.hata = "zaman aşımı";
      }
      istemci->kapat(0, "");
    } else {
      s.hata = istemci.hata();
    }
    sunucu->kapat(0, "");
  } else if (s.hata.empty()) {
    s.hata = sunucu.hata();
  }
  for (int i = 0; i < 500 && host->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);
  tablet_is.reset();
  tablet_io.stop();
  tablet_isci.join();
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const auto sure = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
  ::unsetenv("MARLU_EKRAN_YARDIMCI");  // displays arranged in this process
  const auto klasor =
      std::filesystem::temp_directory_path() / ("uctan-uca-gecikme-" + std::to_string(::getpid()));
  const Senaryo senaryolar[] = {
      {"H.264 1280x800 60 Hz", mesaj::Codec::H264, 1280, 800, 60},
      {"H.264 1920x1080 60 Hz", mesaj::Codec::H264, 1920, 1080, 60},
      {"HEVC 1920x1080 60 Hz", mesaj::Codec::Hevc, 1920, 1080, 60},
  };
  std::printf("%-24s %10s %10s %10s %16s\n", "senaryo", "kare/sn", "p50 ms", "p99 ms",
              "ısınma en kötü");
  int kod = 0;
  for (const auto& sn : senaryolar) {
    std::filesystem::remove_all(klasor);
    std::filesystem::create_directories(klasor);
    const auto s = olc(sn, sure, klasor);
    if (!s.hata.empty() && s.kare == 0) {
      std::printf("%-24s hata: %s\n", sn.ad, s.hata.c_str());
      kod = 1;
      continue;
    }
    std::printf("%-24s %10.1f %10.2f %10.2f %13.2f ms\n", sn.ad,
                s.saniye > 0 ? static_cast<double>(s.kare) / s.saniye : 0.0,
                yuzdelik(s.gecikme_ms, 0.50), yuzdelik(s.gecikme_ms, 0.99), s.isinma_en_kotu_ms);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(klasor);
  return kod;
}
