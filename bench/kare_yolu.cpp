// The frame path over loopback QUIC: the real engine with a back end that
// produces frames of a given size at a given rate, and a tablet in a child
// process that receives them and acknowledges.
//
//   kare_yolu [SANIYE]
//
// For each scenario it prints the frames per second delivered, Mbit/s, the
// per-frame latency from the frame leaving the frame source to its last byte
// at the tablet (p50, p99), the host process's CPU time per frame, and beside
// it the machine's floor measured in the same run (the frame's bytes sealed
// with AES-128-GCM in 1444-byte packets and sent with UDP_SEGMENT on
// loopback) with the ratio of the two. The last scenario runs four tablets,
// each in its own process with its own session.
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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
  std::size_t boyut;    // bytes per frame
  unsigned hz;          // 0: as fast as the session takes them
  unsigned tablet = 1;  // tablets at once, each with a session of its own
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

// CPU time of the calling thread, in seconds.
double is_cpu_saniyesi() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The machine's floor for one frame of `boyut` bytes, in µs of CPU: the
// bytes sealed with AES-128-GCM (GnuTLS) in 1444-byte packets, then sent on
// loopback UDP in runs of 44 packets with UDP_SEGMENT. The median of a few
// rounds of 50 frames; 0 when the kernel refuses UDP_SEGMENT.
double taban_us(std::size_t boyut) {
  constexpr std::size_t kPaket = 1444, kEtiket = 16, kDizi = 44;
  const std::size_t yuk = kPaket - kEtiket;
  const std::size_t paket_sayisi = (boyut + yuk - 1) / yuk;
  std::vector<std::uint8_t> cerceve(boyut, 0x5A);
  std::vector<std::uint8_t> cikti(paket_sayisi * kPaket);

  std::array<std::uint8_t, 16> anahtar{};
  gnutls_datum_t a{anahtar.data(), static_cast<unsigned>(anahtar.size())};
  gnutls_aead_cipher_hd_t sifre = nullptr;
  if (gnutls_aead_cipher_init(&sifre, GNUTLS_CIPHER_AES_128_GCM, &a) != 0) return 0;

  const int alici = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int gonderen = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t uz = sizeof adres;
  const int buyuk = 4 << 20;
  ::setsockopt(alici, SOL_SOCKET, SO_RCVBUF, &buyuk, sizeof buyuk);
  ::setsockopt(gonderen, SOL_SOCKET, SO_SNDBUF, &buyuk, sizeof buyuk);
  ::bind(alici, reinterpret_cast<sockaddr*>(&adres), sizeof adres);
  ::getsockname(alici, reinterpret_cast<sockaddr*>(&adres), &uz);
  // The receiver is emptied between frames so that no send is dropped early.
  auto bosalt = [&] {
    std::array<std::uint8_t, 65536> t;
    while (::recv(alici, t.data(), t.size(), MSG_DONTWAIT) > 0) {
    }
  };

  std::array<std::uint8_t, 12> nonce{};
  bool gso_var = true;
  auto bir_kare = [&] {
    std::uint64_t no = 0;
    for (std::size_t i = 0; i < paket_sayisi; ++i, ++no) {
      const std::size_t bas = i * yuk, n = std::min(yuk, boyut - bas);
      std::memcpy(nonce.data() + 4, &no, sizeof no);
      std::size_t cikan = kPaket;
      (void)gnutls_aead_cipher_encrypt(sifre, nonce.data(), nonce.size(), nullptr, 0, kEtiket,
                                       cerceve.data() + bas, n, cikti.data() + i * kPaket, &cikan);
    }
    for (std::size_t i = 0; i < paket_sayisi; i += kDizi) {
      const std::size_t k = std::min(kDizi, paket_sayisi - i);
      iovec iov{cikti.data() + i * kPaket, k * kPaket};
      alignas(cmsghdr) char kontrol[CMSG_SPACE(sizeof(std::uint16_t))] = {};
      msghdr m{};
      m.msg_name = &adres;
      m.msg_namelen = sizeof adres;
      m.msg_iov = &iov;
      m.msg_iovlen = 1;
      m.msg_control = kontrol;
      m.msg_controllen = sizeof kontrol;
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      const auto boy = static_cast<std::uint16_t>(kPaket);
      std::memcpy(CMSG_DATA(c), &boy, sizeof boy);
      if (::sendmsg(gonderen, &m, 0) < 0 && errno == EIO) gso_var = false;
    }
  };
  std::vector<double> turlar;
  for (int tur = 0; tur < 7 && gso_var; ++tur) {
    double toplam = 0;
    for (int i = 0; i < 50; ++i) {
      const double t0 = is_cpu_saniyesi();
      bir_kare();
      toplam += is_cpu_saniyesi() - t0;
      bosalt();
    }
    turlar.push_back(toplam / 50 * 1e6);
  }
  gnutls_aead_cipher_deinit(sifre);
  ::close(alici);
  ::close(gonderen);
  if (!gso_var || turlar.empty()) return 0;
  std::sort(turlar.begin(), turlar.end());
  return turlar[turlar.size() / 2];
}

void calistir(const Senaryo& s, std::chrono::seconds sure) {
  const auto klasor =
      std::filesystem::temp_directory_path() / ("kare-yolu-" + std::to_string(::getpid()));
  std::filesystem::create_directories(klasor);
  const unsigned tablet_sayisi = std::max(1u, s.tablet);
  std::vector<std::shared_ptr<const kimlik::Kimlik>> kimlikler;
  for (unsigned i = 0; i < tablet_sayisi; ++i) kimlikler.push_back(kimlik::Kimlik::yeni());

  asio::io_context io;
  auto is = asio::make_work_guard(io);
  auto [onay_g, onay_a] = kanal::sinirli<oturum::OnayIstegi>(4);
  auto [olay_g, olay_a] = kanal::sinirsiz<oturum::HostOlayi>();
  auto taninanlar = std::make_shared<oturum::Kilitli<eslesme::Taninanlar>>();
  taninanlar->deger = eslesme::Taninanlar::yukle(klasor / "taninanlar.json");
  for (unsigned i = 0; i < tablet_sayisi; ++i)
    (void)taninanlar->deger.ekle("bench " + std::to_string(i), kimlikler[i]->acik());
  auto ayar = oturum::HostAyari::yeni("bench", kimlik::Kimlik::yeni(), taninanlar,
                                      std::move(onay_g), std::move(olay_g), 1'000'000, ~0ull, 1,
                                      std::make_shared<std::atomic<bool>>(false));
  ayar.en_cok_tablet->store(tablet_sayisi);
  auto host = oturum::Host::yeni(std::move(ayar), std::make_unique<BenchArka>(s));
  auto sunucu = quic::Uc::udp(io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0},
                              *tasima::sunucu_ayari(ALPN));
  if (!sunucu) {
    std::fprintf(stderr, "%s\n", sunucu.hata().c_str());
    return;
  }
  const auto adres = sunucu->yerel_adres();

  // Each tablet in its own process with its own run time.
  std::vector<std::pair<pid_t, int>> cocuklar;
  for (unsigned i = 0; i < tablet_sayisi; ++i) {
    int boru[2];
    if (pipe(boru) != 0) return;
    const pid_t cocuk = fork();
    if (cocuk == 0) {
      close(boru[0]);
      asio::io_context tio;
      Olcum o;
      auto k = kimlikler[i];
      asio::co_spawn(
          tio, [&]() -> asio::awaitable<void> { o = co_await tablet(adres, k, sure); },
          asio::detached);
      tio.run();
      (void)!write(boru[1], &o, sizeof o);
      _exit(0);
    }
    close(boru[1]);
    cocuklar.emplace_back(cocuk, boru[0]);
  }

  asio::co_spawn(io, oturum::Host::kabul_et(host, *sunucu, false), asio::detached);
  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  const double cpu0 = cpu_saniyesi();
  std::vector<Olcum> olcumler;
  for (auto [cocuk, fd] : cocuklar) {
    Olcum o;
    if (read(fd, &o, sizeof o) == sizeof o && o.kare > 0) olcumler.push_back(o);
  }
  const double cpu = cpu_saniyesi() - cpu0;
  for (auto [cocuk, fd] : cocuklar) {
    waitpid(cocuk, nullptr, 0);
    close(fd);
  }
  sunucu->kapat(0, "");
  for (int i = 0; i < 300 && host->aktif() > 0; ++i) std::this_thread::sleep_for(10ms);
  is.reset();
  io.stop();
  for (auto& t : isciler) t.join();
  std::filesystem::remove_all(klasor);

  if (olcumler.size() != tablet_sayisi) {
    std::printf("%-26s  oturum kurulamadı\n", s.ad);
    return;
  }
  // Rates summed over the tablets; latency: the median of their p50s and
  // the worst p99.
  double kare = 0, bayt = 0, kare_sn = 0, p99 = 0;
  std::vector<double> p50ler;
  for (const auto& o : olcumler) {
    kare += double(o.kare);
    bayt += double(o.bayt);
    kare_sn += double(o.kare) / o.saniye;
    p99 = std::max(p99, o.p99_ms);
    p50ler.push_back(o.p50_ms);
  }
  std::sort(p50ler.begin(), p50ler.end());
  const double saniye = olcumler.front().saniye;
  const double cpu_us = cpu / kare * 1e6;
  const double taban = taban_us(s.boyut);
  std::printf(
      "%-26s  %7.1f kare/sn  %8.1f Mbit/sn  gecikme p50 %6.2f ms  p99 %7.2f ms  "
      "host CPU %6.1f µs/kare  taban %5.1f µs/kare  oran %5.2f\n",
      s.ad, kare_sn, bayt * 8 / saniye / 1e6, p50ler[p50ler.size() / 2], p99, cpu_us, taban,
      taban > 0 ? cpu_us / taban : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const auto sure = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
  const Senaryo senaryolar[] = {
      {"200 KB, 60 kare/sn", 200'000, 60},
      {"500 KB, 120 kare/sn", 500'000, 120},
      {"200 KB, sınırsız", 200'000, 0},
      {"4 tablet, 500 KB, 120 kare/sn", 500'000, 120, 4},
  };
  for (const auto& s : senaryolar) calistir(s, sure);
}
