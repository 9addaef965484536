// The frame path over loopback QUIC: the real engine with a back end that
// produces frames of a given size at a given rate, and a tablet in a child
// process that receives them and acknowledges.
//
//   kare_yolu [SANIYE]
//
// For each scenario it prints the frames per second delivered, Mbit/s, the
// per-frame latency from the frame leaving the frame source to its last byte
// at the tablet (p50, p99), and the host process's CPU time per frame.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "zunta/cerceve.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/oturum.hpp"
#include "zunta/tasima.hpp"

namespace {

using namespace std::chrono_literals;
using namespace zunta;
using Saat = std::chrono::steady_clock;

const std::string ALPN_METNI = "marlu-display/1";
const std::vector<std::uint8_t> ALPN(ALPN_METNI.begin(), ALPN_METNI.end());

struct Senaryo {
  const char* ad;
  std::size_t boyut;  // bytes per frame
  unsigned hz;        // 0: as fast as the session takes them
};

// Frames of `boyut` bytes every 1/hz seconds, stamped when they leave. While
// the session says it is behind, no frame is made for `bekle`, as the real
// source pauses its capture (frames due meanwhile are skipped).
class ZamanliKaynak : public oturum::KareKaynagi {
 public:
  ZamanliKaynak(std::size_t boyut, unsigned hz) : boyut_(boyut), hz_(hz) {}
  ortak::Sonuc<std::optional<mesaj::KodluKare>> sonraki(std::chrono::milliseconds bekle,
                                                        bool geride) override {
    if (geride) {
      std::this_thread::sleep_for(bekle);
      siradaki_ = std::max(siradaki_, Saat::now());
      return std::optional<mesaj::KodluKare>();
    }
    if (hz_ != 0) {
      const auto simdi = Saat::now();
      if (simdi < siradaki_) {
        std::this_thread::sleep_for(std::min<Saat::duration>(siradaki_ - simdi, bekle));
        if (Saat::now() < siradaki_) return std::optional<mesaj::KodluKare>();
      }
      siradaki_ =
          std::max(siradaki_ + std::chrono::nanoseconds(1'000'000'000 / hz_), Saat::now() - 100ms);
    }
    mesaj::KodluKare k{mesaj::Baytlar(boyut_, 0x5A), mesaj::simdi_us(), false, 0};
    return std::optional(std::move(k));
  }
  void anahtar_iste() override {}
  void hiz_ayarla(std::uint32_t) override {}

 private:
  std::size_t boyut_;
  unsigned hz_;
  Saat::time_point siradaki_ = Saat::now();
};

class NullGirdi : public oturum::GirdiHedefi {
 public:
  std::optional<mesaj::GirdiYaniti> uygula(const mesaj::Girdi&) override { return std::nullopt; }
};

class BenchArka : public oturum::HostArkasi {
 public:
  explicit BenchArka(Senaryo s) : s_(s) {}
  ortak::Sonuc<oturum::ArkaOturumu> baslat(const mesaj::EkranAyari&, const eslesme::CihazAyari&,
                                           std::uint32_t) override {
    return oturum::ArkaOturumu{std::make_unique<ZamanliKaynak>(s_.boyut, s_.hz),
                               std::make_unique<NullGirdi>()};
  }

 private:
  Senaryo s_;
};

// What the tablet measured, sent back over a pipe.
struct Olcum {
  std::uint64_t kare = 0, bayt = 0;
  double saniye = 0, p50_ms = 0, p99_ms = 0;
};

// What the tablet's frame readers count; used on the tablet's one thread.
struct Sayim {
  Saat::time_point son;  // frames finished after this are not counted
  std::vector<double> gecikmeler;
  std::uint64_t bayt = 0;
  std::uint32_t en_yuksek = 0;
};

// Reads one frame stream to its end and counts it.
asio::awaitable<void> kare_oku(quic::AlanAkis a, std::shared_ptr<Sayim> sayim) {
  auto baslik = co_await cerceve::oku<mesaj::KareBasligi>(a);
  if (!baslik) co_return;
  std::vector<std::uint8_t> tampon(256 * 1024);
  std::uint64_t n = 0;
  for (;;) {
    auto r = co_await a.oku(tampon);
    if (!r || !*r) break;
    n += **r;
  }
  const double ms = (double(mesaj::simdi_us()) - double(baslik->zaman_us)) / 1000.0;
  if (Saat::now() < sayim->son) {
    sayim->gecikmeler.push_back(ms);
    sayim->bayt += n;
  }
  sayim->en_yuksek = std::max(sayim->en_yuksek, baslik->sira);
}

// The tablet: receives frame streams for `sure`, each in its own task,
// acknowledging the highest number every 10 ms.
asio::awaitable<Olcum> tablet(quic::Adres hedef, std::shared_ptr<const kimlik::Kimlik> kimlik,
                              std::chrono::seconds sure) {
  auto ex = co_await asio::this_coro::executor;
  Olcum o;
  auto ayar = tasima::istemci_ayari(ALPN);
  auto uc = quic::Uc::udp(ex, {asio::ip::make_address("127.0.0.1"), 0}, nullptr);
  if (!ayar || !uc) co_return o;
  uc->varsayilan_istemci(*ayar);
  auto b = co_await uc->baglan(hedef, "marlu-display");
  if (!b) co_return o;
  auto kontrol = co_await b->cift_yonlu_ac();
  if (!kontrol) co_return o;
  auto bag = tasima::baglanti_bagi(*b);
  const mesaj::Kontrol merhaba = mesaj::Merhaba{"bench", kimlik->acik(), 4};
  (void)co_await cerceve::yaz(kontrol->gonder, merhaba);
  (void)co_await cerceve::oku(kontrol->al);  // the host's hello
  (void)co_await cerceve::oku(kontrol->al);  // its signature
  const mesaj::Kontrol imza = mesaj::Imza{eslesme::imzala(*kimlik, eslesme::TABLET_ROLU, *bag)};
  (void)co_await cerceve::yaz(kontrol->gonder, imza);
  const mesaj::Kontrol bilgi = mesaj::TabletBilgisi{
      1920, 1080, 60, 132, {mesaj::Codec::H264}, mesaj::Platform::Diger, 1, false};
  (void)co_await cerceve::yaz(kontrol->gonder, bilgi);
  auto cevap = co_await cerceve::oku(kontrol->al);
  if (!cevap || !std::get<mesaj::Cevap>(*cevap).kabul) co_return o;

  auto sayim = std::make_shared<Sayim>();
  const auto bas = Saat::now();
  sayim->son = bas + sure;
  // Streams are accepted by a task of their own (until the connection
  // closes); this one acknowledges the highest frame read every 10 ms, so
  // that the host sees its frames arrive even while it sends none.
  auto kabulcu = [](quic::Baglanti b, std::shared_ptr<Sayim> sayim) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      auto a = co_await b.tek_yonlu_kabul();
      if (!a) co_return;
      asio::co_spawn(ex, kare_oku(std::move(*a), sayim), asio::detached);
    }
  };
  asio::co_spawn(ex, kabulcu(*b, sayim), asio::detached);
  std::uint32_t onaylanan = 0;
  asio::steady_timer saat(ex);
  while (Saat::now() < sayim->son) {
    saat.expires_after(10ms);
    co_await saat.async_wait(asio::use_awaitable);
    if (sayim->en_yuksek != onaylanan) {
      onaylanan = sayim->en_yuksek;
      const mesaj::Kontrol alindi = mesaj::Alindi{onaylanan};
      if (!co_await cerceve::yaz(kontrol->gonder, alindi)) break;
    }
  }
  auto& gecikmeler = sayim->gecikmeler;
  o.bayt = sayim->bayt;
  o.saniye = std::chrono::duration<double>(Saat::now() - bas).count();
  o.kare = gecikmeler.size();
  std::sort(gecikmeler.begin(), gecikmeler.end());
  if (!gecikmeler.empty()) {
    o.p50_ms = gecikmeler[gecikmeler.size() / 2];
    o.p99_ms = gecikmeler[gecikmeler.size() * 99 / 100];
  }
  const mesaj::Kontrol bitir = mesaj::Bitir{};
  (void)co_await cerceve::yaz(kontrol->gonder, bitir);
  (void)co_await b->kapanis(500ms);
  co_return o;
}

double cpu_saniyesi() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void calistir(const Senaryo& s, std::chrono::seconds sure) {
  const auto klasor =
      std::filesystem::temp_directory_path() / ("kare-yolu-" + std::to_string(::getpid()));
  std::filesystem::create_directories(klasor);
  auto tablet_kimligi = kimlik::Kimlik::yeni();

  asio::io_context io;
  auto is = asio::make_work_guard(io);
  auto [onay_g, onay_a] = kanal::sinirli<oturum::OnayIstegi>(4);
  auto [olay_g, olay_a] = kanal::sinirsiz<oturum::HostOlayi>();
  auto taninanlar = std::make_shared<oturum::Kilitli<eslesme::Taninanlar>>();
  taninanlar->deger = eslesme::Taninanlar::yukle(klasor / "taninanlar.json");
  (void)taninanlar->deger.ekle("bench", tablet_kimligi->acik());
  auto ayar = oturum::HostAyari::yeni("bench", kimlik::Kimlik::yeni(), taninanlar,
                                      std::move(onay_g), std::move(olay_g), 1'000'000, ~0ull, 1,
                                      std::make_shared<std::atomic<bool>>(false));
  auto host = oturum::Host::yeni(std::move(ayar), std::make_unique<BenchArka>(s));
  auto sunucu = quic::Uc::udp(io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0},
                              *tasima::sunucu_ayari(ALPN));
  if (!sunucu) {
    std::fprintf(stderr, "%s\n", sunucu.hata().c_str());
    return;
  }
  const auto adres = sunucu->yerel_adres();

  int boru[2];
  if (pipe(boru) != 0) return;
  const pid_t cocuk = fork();
  if (cocuk == 0) {
    // The tablet, in its own process with its own run time.
    close(boru[0]);
    asio::io_context tio;
    Olcum o;
    asio::co_spawn(
        tio, [&]() -> asio::awaitable<void> { o = co_await tablet(adres, tablet_kimligi, sure); },
        asio::detached);
    tio.run();
    (void)!write(boru[1], &o, sizeof o);
    _exit(0);
  }
  close(boru[1]);

  asio::co_spawn(io, oturum::Host::kabul_et(host, *sunucu, false), asio::detached);
  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  const double cpu0 = cpu_saniyesi();
  Olcum o;
  const bool okundu = read(boru[0], &o, sizeof o) == sizeof o;
  const double cpu = cpu_saniyesi() - cpu0;
  waitpid(cocuk, nullptr, 0);
  close(boru[0]);
  sunucu->kapat(0, "");
  for (int i = 0; i < 300 && host->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  std::filesystem::remove_all(klasor);

  if (!okundu || o.kare == 0) {
    std::printf("%-24s  oturum kurulamadı\n", s.ad);
    return;
  }
  std::printf(
      "%-24s  %7.1f kare/sn  %8.1f Mbit/sn  gecikme p50 %6.2f ms  p99 %6.2f ms  "
      "host CPU %6.1f µs/kare\n",
      s.ad, o.kare / o.saniye, o.bayt * 8 / o.saniye / 1e6, o.p50_ms, o.p99_ms,
      cpu / double(o.kare) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const auto sure = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
  const Senaryo senaryolar[] = {
      {"200 KB, 60 kare/sn", 200'000, 60},
      {"500 KB, 120 kare/sn", 500'000, 120},
      {"200 KB, sınırsız", 200'000, 0},
  };
  for (const auto& s : senaryolar) calistir(s, sure);
}
