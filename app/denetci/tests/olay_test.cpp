// The engine's events and approvals as the controller applies them, and the
// controller's operations, without an engine: the events and requests are
// made here, the clocks are the test's.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "marlu_host/host.hpp"
#include "marlu_host/pano.hpp"
#include "ortak.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta/eslesme.hpp"

namespace {

namespace fs = std::filesystem;
namespace mesaj = zunta::mesaj;
namespace ol = zunta::oturum::olay;
using namespace std::chrono_literals;
using host::BagliOzeti;
using host::BekleyenOnay;
using host::DosyaOzeti;

// 2025-03-12 13:05:09.042 UTC.
constexpr std::int64_t BASLANGIC_MS = 1'741'784'709'042;

// Fills every byte with `n`, so distinct numbers give distinct keys. `metin_no` gives the text
// form that summaries and the known-device list hold.
mesaj::Anahtar anahtar_no(std::uint8_t n) {
  mesaj::Anahtar a{};
  a.fill(n);
  return a;
}
std::string metin_no(std::uint8_t n) {
  return zunta::eslesme::anahtar_metni(anahtar_no(n));
}

// Polls the condition every millisecond for up to 10 s of real steady time, not the fixture's
// clock. It returns whether the condition came true; tasks running on another thread need this.
template <class F>
bool bekle_ki(F kosul) {
  for (auto son = std::chrono::steady_clock::now() + 10s; !kosul();) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The host reads its wall and monotonic clocks from atomics the tests move by hand, and its
// network and trace lines from fields guarded by `kilit_`. Most tests then read and write the
// host's locked values directly, on this thread alone.
class OlayTesti : public test::GeciciEv {
 protected:
  void SetUp() override {
    GeciciEv::SetUp();
    platform::Sistem s;
    s.ad_komutu = {"printf", "Mac"};
    s.ekran = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
    // Milliseconds since the epoch, taken from `duvar_`. A negative value gives a time before the
    // epoch, which `IzSatirlari` uses.
    s.saat = [this] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(duvar_.load()));
    };
    s.monoton = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(monoton_.load()));
    };
    s.ag = [this] {
      std::lock_guard k(kilit_);
      return ag_;
    };
    s.gunluk = [this](std::string_view satir) {
      std::lock_guard k(kilit_);
      satirlar_.emplace_back(satir);
    };
    h_ = host::Host::yeni(std::move(s));
  }
  void TearDown() override {
    // The host is released before the temporary home goes away, so nothing it owns outlives its
    // folders.
    h_.reset();
    GeciciEv::TearDown();
  }

  // Appends a connected summary directly, bypassing the event handler. A start of 0 is the default
  // when usage does not matter.
  void bagla(std::uint8_t n, std::string ad, std::uint64_t baslangic = 0) {
    BagliOzeti o;
    o.acik = metin_no(n);
    o.ad = std::move(ad);
    o.baslangic = baslangic;
    h_->bagli.deger.push_back(o);
  }
  // The known device gets the name "Tablet n". Its clipboard setting feeds `pano_isteyen_var`.
  void tani(std::uint8_t n, mesaj::Platform tur, bool pano = true) {
    zunta::eslesme::Taninan t;
    t.ad = "Tablet " + std::to_string(n);
    t.acik = metin_no(n);
    t.tur = tur;
    t.ayar.pano = pano;
    h_->taninanlar->deger.liste.push_back(t);
  }
  // A pending approval; the engine's end of its reply.
  zunta::kanal::TekAlici<bool> bekleyen() {
    // The host keeps the sending end as its pending approval, and the test keeps the receiver. The
    // receiver later shows either an answer or a closed channel, meaning released unanswered.
    auto [g, a] = zunta::kanal::tek_sefer<bool>();
    h_->onay.deger.emplace(BekleyenOnay{host::OnayOzeti{"Eski", "111 111"}, std::move(g)});
    return std::move(a);
  }
  zunta::oturum::OnayIstegi istek(std::string ad, zunta::kanal::TekGonderen<bool> yanit,
                                  std::string adres = "10.0.0.5") {
    // Fixed request fields: an Android device, code "123 456", a 2048×1536 screen at 60 Hz and a
    // 60 s timeout. The timeout is what sets the expiry in `EnYeniIstekKazanir`.
    return zunta::oturum::OnayIstegi{std::move(ad),    mesaj::Platform::Android,      "123 456",
                                     {2048, 1536, 60}, asio::ip::make_address(adres), 60s,
                                     std::move(yanit)};
  }
  std::vector<std::string> satirlar() {
    std::lock_guard k(kilit_);
    return satirlar_;
  }

  std::atomic<std::int64_t> duvar_{BASLANGIC_MS};
  // The monotonic clock starts at 1'000'000 ms, well away from zero.
  std::atomic<std::int64_t> monoton_{1'000'000};
  std::mutex kilit_;
  std::optional<std::string> ag_;
  std::vector<std::string> satirlar_;
  std::shared_ptr<host::Host> h_;
};

// ---- Events ---------------------------------------------------------------------

TEST_F(OlayTesti, BaglandiOzetiKurarYinelenenSonaGecer) {
  tani(1, mesaj::Platform::Android);
  auto onceki = bekleyen();
  mesaj::EkranAyari ayar;
  ayar.genislik = 1280;
  ayar.yukseklik = 800;
  ayar.hz = 60;
  ayar.kip = mesaj::Kip::Ayna;
  // The result says whether a status push is due. The start time comes from the wall clock and the
  // kind from the known-device entry.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Baglandi{"Tablet 1", anahtar_no(1), ayar}));
  ASSERT_EQ(h_->bagli.deger.size(), 1u);
  BagliOzeti b;
  b.acik = metin_no(1);
  b.ad = "Tablet 1";
  b.genislik = 1280;
  b.yukseklik = 800;
  b.hz = 60;
  b.baslangic = BASLANGIC_MS;
  b.kip = mesaj::Kip::Ayna;
  b.tur = mesaj::Platform::Android;
  EXPECT_EQ(h_->bagli.deger[0], b);
  EXPECT_FALSE(h_->onay.deger);
  // Any connection releases a pending approval without answering it.
  EXPECT_TRUE(onceki.dene_al().kapali()) << "the pending request is released unanswered";

  // An unknown device is of kind Diger.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Baglandi{"Yabancı", anahtar_no(2), ayar}));
  // The second device has no known-device entry.
  EXPECT_EQ(h_->bagli.deger.at(1).tur, mesaj::Platform::Diger);

  // Connected again: one summary, at the end, started anew, measured anew.
  (void)host::olay_uygula(*h_, ol::Olcum{anahtar_no(1), 8000, 2, 12, 60});
  // A measurement is applied first, so the reconnect can be seen to reset it.
  EXPECT_EQ(h_->bagli.deger[0].kbit, 8000u);
  duvar_ += 5000;
  // Reconnecting removes the device's old summary and appends a new one. Device 2 therefore moves
  // to index 0, and device 1 comes back with the later start and no measurement.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Baglandi{"Tablet 1", anahtar_no(1), ayar}));
  ASSERT_EQ(h_->bagli.deger.size(), 2u);
  EXPECT_EQ(h_->bagli.deger[0].acik, metin_no(2));
  b.baslangic = BASLANGIC_MS + 5000;
  EXPECT_EQ(h_->bagli.deger[1], b);
}

// A measurement pushes only when at least 1000 ms of monotonic time have passed since construction
// or since the last push. At 999 the gap is short, at 1000 it is exactly enough, and at 1400 it is
// only 400 after that push.
TEST_F(OlayTesti, OlcumSaniyedeEnCokBirKezBildirir) {
  bagla(1, "Tablet");
  struct Adim {
    std::int64_t ms;  // after construction
    std::uint32_t kbit;
    bool itme;
  };
  const Adim adimlar[] = {{400, 1000, false},  {999, 2000, false},  {1000, 3000, true},
                          {1400, 4000, false}, {1800, 5000, false}, {2000, 6000, true}};
  const auto sifir = monoton_.load();
  for (const auto& a : adimlar) {
    monoton_ = sifir + a.ms;
    EXPECT_EQ(host::olay_uygula(*h_, ol::Olcum{anahtar_no(1), a.kbit, 3, 20, 30}), a.itme) << a.ms;
    // The summary always shows the newest values.
    EXPECT_EQ(h_->bagli.deger[0].kbit, a.kbit);
    EXPECT_EQ(h_->bagli.deger[0].rtt_ms, 20u);
    EXPECT_EQ(h_->bagli.deger[0].kare_sn, 30u);
  }
  // One for a device that is not connected changes nothing, pushes by the rule.
  monoton_ = sifir + 3000;
  // At 3000, 1000 ms after the push at 2000, so the call pushes even though no summary matches.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Olcum{anahtar_no(9), 1, 1, 1, 1}));
  EXPECT_EQ(h_->bagli.deger[0].kbit, 6000u);
  EXPECT_TRUE(satirlar().empty()) << "measurements are not traced";
}

TEST_F(OlayTesti, KoptuKullanimVeSonRet) {
  struct Durum {
    const char* ad;
    bool bagli;                           // the device is connected
    std::optional<std::uint8_t> anahtar;  // the event's key
    bool eslesme;
    std::optional<std::string> son_ret;
  };
  const Durum durumlar[] = {
      {"bağlı cihaz", true, 1, true, std::nullopt},
      {"anahtarsız, ekleme açık", false, std::nullopt, true, "onaylanmadı"},
      {"anahtarsız, ekleme kapalı", false, std::nullopt, false, std::nullopt},
      {"bağlı olmayan anahtar, ekleme açık", false, 7, true, "onaylanmadı"},
      {"bağlı olmayan anahtar, ekleme kapalı", false, 7, false, std::nullopt},
  };
  // The last refusal is set only when the key is not a connected device's and the add mode is on.
  // In every row the connected list empties and the pending approval is released.
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    h_->bagli.deger.clear();
    h_->son_ret.deger.reset();
    // Each row starts with empty state, so an earlier row's usage or refusal cannot leak into the
    // next.
    h_->kullanim.deger.kayit = {};
    // 90.6 s ago.
    if (d.bagli) bagla(1, "Tablet", BASLANGIC_MS - 90'600);
    h_->eslesme->store(d.eslesme);
    auto onceki = bekleyen();
    std::optional<mesaj::Anahtar> a;
    if (d.anahtar) a = anahtar_no(*d.anahtar);
    EXPECT_TRUE(host::olay_uygula(*h_, ol::Koptu{a, "onaylanmadı"}));
    EXPECT_TRUE(h_->bagli.deger.empty());
    EXPECT_EQ(h_->son_ret.deger, d.son_ret);
    EXPECT_FALSE(h_->onay.deger);
    EXPECT_TRUE(onceki.dene_al().kapali());
    const auto& cihazlar = h_->kullanim.deger.kayit.cihazlar;
    // The usage record keeps the start and whole elapsed seconds rounded down: 90.6 s is recorded
    // as 90. The file is written as well.
    if (d.bagli) {
      ASSERT_EQ(cihazlar.count(metin_no(1)), 1u);
      EXPECT_EQ(cihazlar.at(metin_no(1)).son_sure, 90u);
      EXPECT_EQ(cihazlar.at(metin_no(1)).son, static_cast<std::uint64_t>(BASLANGIC_MS - 90'600));
      EXPECT_TRUE(fs::exists(veri() / "kullanim.json"));
    } else {
      EXPECT_TRUE(cihazlar.empty());
    }
  }
}

TEST_F(OlayTesti, PilIlkOzeteYazilir) {
  bagla(1, "Tablet");
  bagla(2, "Öteki");
  // Only the summary whose key matches takes the level, charging flag and saver flag.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Pil{anahtar_no(2), 80, true, true}));
  EXPECT_FALSE(h_->bagli.deger[0].pil);
  EXPECT_EQ(h_->bagli.deger[1].pil, (std::pair<std::uint8_t, bool>{80, true}));
  EXPECT_TRUE(h_->bagli.deger[1].tasarruf);
  EXPECT_TRUE(host::olay_uygula(*h_, ol::Pil{anahtar_no(9), 10, false, false}))
      << "unknown key: nothing changes, still a push";
}

TEST_F(OlayTesti, DosyaOlaylari) {
  bagla(1, "Ali'nin tableti");
  // Progress with no file summary at all creates nothing.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGidiyor{anahtar_no(1), "a.txt", 300}));
  EXPECT_FALSE(h_->dosya.deger) << "progress without a transfer changes nothing";

  struct Durum {
    std::string yol;
    std::string ad;
    std::string yol_metni;
  };
  // The name is the path's last component, and ".." gives an empty name. Invalid UTF-8 becomes the
  // replacement character in both the name and the path, and a cut-off sequence collapses into
  // one.
  const Durum durumlar[] = {
      {"/ev/Downloads/rapor (2) son.pdf", "rapor (2) son.pdf", "/ev/Downloads/rapor (2) son.pdf"},
      {"/ev/Downloads/..", "", "/ev/Downloads/.."},
      {"/tmp/a\xFF.txt", "a\xEF\xBF\xBD.txt", "/tmp/a\xEF\xBF\xBD.txt"},
      {"/tmp/\xE2\x82", "\xEF\xBF\xBD", "/tmp/\xEF\xBF\xBD"},
  };
  for (const auto& d : durumlar) {
    EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGeldi{anahtar_no(1), d.yol}));
    ASSERT_TRUE(h_->dosya.deger);
    // A received file is marked incoming and finished at 1000 per mille with no error. It takes
    // the sender's connected name and the wall time.
    DosyaOzeti beklenen{d.ad, d.yol_metni, true,         "Ali'nin tableti",
                        1000, true,        std::nullopt, static_cast<std::uint64_t>(BASLANGIC_MS)};
    EXPECT_EQ(*h_->dosya.deger, beklenen) << d.yol;
  }
  // From a device that is not connected: no device name.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGeldi{anahtar_no(9), "/tmp/b"}));
  // The name comes from the connected list, so an unconnected sender gives an empty one.
  EXPECT_EQ(h_->dosya.deger->cihaz, "");

  // An outgoing transfer: progress, then an error that keeps the progress.
  h_->dosya.deger = DosyaOzeti{"c.bin", "", false, "Ali'nin tableti", 0, false, std::nullopt, 1};
  // Progress sets the per-mille value and the time on the current outgoing summary, whatever
  // device the event names.
  duvar_ += 10;
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGidiyor{anahtar_no(5), "c.bin", 300}));
  EXPECT_EQ(h_->dosya.deger->binde, 300u) << "not compared with the event's device";
  EXPECT_EQ(h_->dosya.deger->an, static_cast<std::uint64_t>(BASLANGIC_MS + 10));
  // A failure marks the transfer finished and keeps the error. The progress stays at its last
  // value, 300.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGitti{anahtar_no(1), "c.bin", "disk dolu"}));
  EXPECT_TRUE(h_->dosya.deger->bitti);
  EXPECT_EQ(h_->dosya.deger->hata, "disk dolu");
  EXPECT_EQ(h_->dosya.deger->binde, 300u);
  // A success after it (a later file of the same send) leaves the failure shown.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGitti{anahtar_no(1), "d.bin", std::nullopt}));
  // The first failure's name and error remain after a later success.
  EXPECT_EQ(h_->dosya.deger->ad, "c.bin");
  EXPECT_EQ(h_->dosya.deger->hata, "disk dolu");
  // Without a failure, the send's success.
  h_->dosya.deger = DosyaOzeti{"c.bin", "", false, "Ali'nin tableti", 0, false, std::nullopt, 1};
  // A success with no earlier failure sets the progress to 1000 per mille.
  EXPECT_TRUE(host::olay_uygula(*h_, ol::DosyaGitti{anahtar_no(1), "c.bin", std::nullopt}));
  EXPECT_EQ(h_->dosya.deger->binde, 1000u);
  EXPECT_TRUE(h_->dosya.deger->bitti);
  EXPECT_FALSE(h_->dosya.deger->hata);
}

TEST_F(OlayTesti, IzSatirlari) {
  bagla(1, "Tablet");
  const zunta::oturum::HostOlayi olaylar[] = {
      ol::Baglandi{"Tablet", anahtar_no(1), {}},        ol::Olcum{anahtar_no(1), 1, 2, 3, 4},
      ol::Pil{anahtar_no(1), 50, false, false},         mesaj::Pano{mesaj::pano::Metin{"gizli"}},
      ol::DosyaGeldi{anahtar_no(1), "/tmp/x"},          ol::DosyaGidiyor{anahtar_no(1), "x", 10},
      ol::DosyaGitti{anahtar_no(1), "x", std::nullopt}, ol::Koptu{std::nullopt, "bitti"},
  };
  // Measurements, clipboard contents and send progress are not traced; every other event adds one
  // line.
  const bool izlenir[] = {true, false, true, false, true, false, true, true};
  for (std::size_t i = 0; i < std::size(olaylar); ++i) {
    const auto once = satirlar().size();
    (void)host::olay_uygula(*h_, olaylar[i]);
    const auto s = satirlar();
    ASSERT_EQ(s.size(), once + (izlenir[i] ? 1 : 0)) << i;
    if (!izlenir[i]) continue;
    // The line is the wall clock's time of day with milliseconds, a space, the event's text and a
    // newline. With the start constant it reads 13:05:09.042.
    EXPECT_EQ(s.back(), "13:05:09.042 " + zunta::oturum::metin(olaylar[i]) + "\n");
  }
  // No trace line may contain the clipboard's text.
  for (const auto& s : satirlar()) EXPECT_EQ(s.find("gizli"), std::string::npos);

  // A clock before the epoch: all zeros.
  duvar_ = -1'500;
  (void)host::olay_uygula(*h_, olaylar[7]);
  // At -1500 ms the time is printed as all zeros rather than a time before the epoch.
  EXPECT_EQ(satirlar().back(), "00:00:00.000 " + zunta::oturum::metin(olaylar[7]) + "\n");
}

// A burst of payloads from a tablet starts no thread each: the event task
// hands them to the clipboard writer, and the newest one stays.
TEST_F(OlayTesti, PanoIcerikleriYaziciyaVerilirSonuncusuKalir) {
  // Started on a run time that never runs: only the settings matter here.
  asio::io_context io;
  // The io context is never run; starting the host only sets the clipboard writer up.
  host::Host::baslat(h_, io.get_executor(), [] {}, [] {}, host::BaslatAyari{});
  for (int i = 0; i < 50; ++i) {
    const mesaj::Pano icerik{mesaj::pano::Metin{"metin " + std::to_string(i)}};
    // A clipboard event never pushes status. All 50 payloads go to the single writer, and the
    // writer keeps only the newest.
    EXPECT_FALSE(host::olay_uygula(*h_, icerik)) << "the clipboard pushes nothing";
  }
  // Waits up to 10 s for the writer to drain before reading the system clipboard, so the last
  // text, "metin 49", can be checked.
  ASSERT_TRUE(pano::yazici().bosalsin(10s));
  auto genel = pano::genel_pano();
  ASSERT_TRUE(genel);
  EXPECT_EQ(genel->metin(), std::optional<std::string>("metin 49"));
  EXPECT_TRUE(satirlar().empty());
  h_->durdur();
}

// ---- Approvals --------------------------------------------------------------------

TEST_F(OlayTesti, EklemeKipiKapaliykenHemenReddedilir) {
  auto [g, a] = zunta::kanal::tek_sefer<bool>();
  h_->son_ret.deger = "önceki";
  // With the add mode off, the reply is false at once, nothing becomes pending, and no push is
  // due.
  EXPECT_FALSE(host::onay_uygula(*h_, istek("Tablet", std::move(g))));
  auto y = a.dene_al();
  ASSERT_TRUE(y);
  EXPECT_FALSE(*y);
  EXPECT_FALSE(h_->onay.deger);
  EXPECT_EQ(h_->son_ret.deger, "önceki") << "nothing else changes";
}

// The approval task may take a request only after the event task has
// handled the end of its attempt (the two queues are read by two tasks):
// such a request, whose answer nobody waits for, never becomes pending and
// leaves the attempt's refusal reason in place.
TEST_F(OlayTesti, BitmisDenemeninIstegiBeklemeyeAlinmaz) {
  h_->eslesme->store(true);
  auto [g, a] = zunta::kanal::tek_sefer<bool>();
  auto i = istek("Tablet", std::move(g));
  { auto biten = std::move(a); }  // the attempt ended: its receiver is gone
  ASSERT_TRUE(host::olay_uygula(*h_, zunta::oturum::olay::Koptu{std::nullopt, "onaylanmadı"}));
  EXPECT_EQ(h_->son_ret.deger, "onaylanmadı");
  // The reply's receiver is already gone, so the request is dropped. It neither becomes pending
  // nor clears the refusal the disconnect recorded.
  EXPECT_FALSE(host::onay_uygula(*h_, std::move(i))) << "no push, no window";
  EXPECT_FALSE(h_->onay.deger) << "a stale approval whose answer would go nowhere";
  EXPECT_EQ(h_->son_ret.deger, "onaylanmadı");
}

TEST_F(OlayTesti, EnYeniIstekKazanir) {
  h_->eslesme->store(true);
  h_->son_ret.deger = "önceki";
  auto [g1, a1] = zunta::kanal::tek_sefer<bool>();
  auto [g2, a2] = zunta::kanal::tek_sefer<bool>();
  // Taking a request clears the last refusal.
  EXPECT_TRUE(host::onay_uygula(*h_, istek("Birinci", std::move(g1))));
  EXPECT_FALSE(h_->son_ret.deger);
  duvar_ += 1000;
  // The second request releases the first one unanswered. Its expiry is the wall time at arrival
  // plus the 60 s timeout: BASLANGIC_MS + 1000 + 60'000.
  EXPECT_TRUE(host::onay_uygula(*h_, istek("İkinci", std::move(g2), "fe80::1")));
  EXPECT_TRUE(a1.dene_al().kapali()) << "released unanswered: a refusal for the engine";
  ASSERT_TRUE(h_->onay.deger);
  const host::OnayOzeti beklenen{
      "İkinci",         "123 456", mesaj::Platform::Android,
      {2048, 1536, 60}, "fe80::1", static_cast<std::uint64_t>(BASLANGIC_MS + 1000 + 60'000)};
  EXPECT_EQ(h_->onay.deger->ozet, beklenen);
  // The answer goes through the pending sender, and the pending slot empties.
  h_->onay_yanit(true);
  auto y = a2.dene_al();
  ASSERT_TRUE(y);
  EXPECT_TRUE(*y);
  EXPECT_FALSE(h_->onay.deger);
}

TEST(OnayAdresi, Tablo) {
  const std::pair<const char*, const char*> durumlar[] = {
      {"169.254.77.2", ""},           {"169.254.77.254", ""},
      {"169.254.7.1", "169.254.7.1"}, {"10.0.0.5", "10.0.0.5"},
      {"fe80::1", "fe80::1"},         {"::ffff:169.254.77.2", "::ffff:169.254.77.2"},
  };
  for (const auto& [adres, gosterilen] : durumlar) {
    EXPECT_EQ(host::onay_adresi(asio::ip::make_address(adres)), gosterilen) << adres;
  }
}

// ---- The two tasks on their queues ---------------------------------------------------

TEST_F(OlayTesti, GorevlerKuyruklariSirayiVeKapanisiIzler) {
  asio::io_context io;
  // The work guard keeps `run` from returning while both tasks wait on empty queues. The tasks run
  // on thread `t`, so host state is read through `ile` from here on.
  auto is = asio::make_work_guard(io);
  std::thread t([&] { io.run(); });

  std::mutex m;
  std::vector<std::string> cagrilar;
  // Each callback appends its label under `m`, so the call order across both tasks can be
  // compared.
  auto kaydet = [&](std::string s) {
    return std::make_shared<const std::function<void()>>([&, s] {
      std::lock_guard k(m);
      cagrilar.push_back(s);
    });
  };
  auto cagrilari_al = [&] {
    std::lock_guard k(m);
    return cagrilar;
  };
  std::atomic<int> biten{0};
  // The approval queue holds at most 4 requests; the event queue is unbounded.
  auto [onay_g, onay_a] = zunta::kanal::sinirli<zunta::oturum::OnayIstegi>(4);
  auto [olay_g, olay_a] = zunta::kanal::sinirsiz<zunta::oturum::HostOlayi>();
  asio::co_spawn(io, host::onay_gorevi(std::move(onay_a), h_, kaydet("durum"), kaydet("pencere")),
                 [&](std::exception_ptr) { ++biten; });
  asio::co_spawn(io, host::olay_gorevi(std::move(olay_a), h_, kaydet("durum")),
                 [&](std::exception_ptr) { ++biten; });

  // Mode off: refused at once, neither callback.
  auto [g0, a0] = zunta::kanal::tek_sefer<bool>();
  // With the mode off, the refusal arrives on the reply channel and neither callback runs.
  ASSERT_EQ(onay_g.gonder_bloklu(istek("Kapalı", std::move(g0))), zunta::kanal::Gonderim::Gitti);
  auto y0 = a0.al_bloklu(10s);
  ASSERT_TRUE(y0);
  EXPECT_FALSE(*y0);

  // Mode on: two in a row, both callbacks twice, the push first.
  h_->eslesme->store(true);
  auto [g1, a1] = zunta::kanal::tek_sefer<bool>();
  auto [g2, a2] = zunta::kanal::tek_sefer<bool>();
  (void)onay_g.gonder_bloklu(istek("Bir", std::move(g1)));
  (void)onay_g.gonder_bloklu(istek("İki", std::move(g2)));
  // Each accepted request calls the push and then the window. Four calls mean both requests were
  // handled.
  ASSERT_TRUE(bekle_ki([&] { return cagrilari_al().size() == 4; }));
  EXPECT_EQ(cagrilari_al(), (std::vector<std::string>{"durum", "pencere", "durum", "pencere"}));
  EXPECT_TRUE(a1.al_bloklu(10s).kapali());
  EXPECT_EQ(h_->onay.ile([](auto& o) { return o->ozet.ad; }), "İki");

  // Events in order: a connection (push), a measurement within the second
  // (none), the end (push).
  (void)olay_g.gonder_bloklu(ol::Baglandi{"Tablet", anahtar_no(1), {}});
  (void)olay_g.gonder_bloklu(ol::Olcum{anahtar_no(1), 1, 1, 1, 1});
  (void)olay_g.gonder_bloklu(ol::Koptu{anahtar_no(1), "bitti"});
  // Six calls: the connection and the disconnect each push. The measurement does not, because the
  // monotonic clock has not moved since construction.
  ASSERT_TRUE(bekle_ki([&] { return cagrilari_al().size() == 6; }));
  EXPECT_TRUE(h_->bagli.ile([](auto& l) { return l.empty(); }));
  EXPECT_TRUE(a2.al_bloklu(10s).kapali()) << "the connection cleared the pending request";

  // Closing the queues ends both tasks.
  { auto birak = std::move(onay_g); }
  { auto birak = std::move(olay_g); }
  // Dropping both senders closes the queues, which ends both tasks. Only then is the guard
  // released and the thread joined.
  ASSERT_TRUE(bekle_ki([&] { return biten.load() == 2; }));
  is.reset();
  t.join();
}

// ---- Operations -------------------------------------------------------------------

TEST_F(OlayTesti, EslesmeAyarla) {
  auto a = bekleyen();
  h_->son_ret.deger = "eski";
  // Switching the mode on clears the refusal and keeps the pending request.
  h_->eslesme_ayarla(true);
  EXPECT_TRUE(h_->eslesme->load());
  EXPECT_FALSE(h_->son_ret.deger);
  EXPECT_TRUE(h_->onay.deger) << "switching it on keeps the request";
  h_->son_ret.deger = "eski";
  // Switching the mode off clears the refusal too, and answers the pending request with false.
  h_->eslesme_ayarla(false);
  EXPECT_FALSE(h_->eslesme->load());
  EXPECT_FALSE(h_->son_ret.deger);
  EXPECT_FALSE(h_->onay.deger);
  auto y = a.dene_al();
  ASSERT_TRUE(y);
  EXPECT_FALSE(*y) << "switching it off refuses the pending request";
  h_->onay_yanit(true);  // nothing pending: nothing happens
  EXPECT_FALSE(h_->onay.deger);
}

TEST_F(OlayTesti, DosyaGonderOturumYokken) {
  bagla(1, "Tablet");
  // The file summary is set for the first file, with the device's name and the wall time, before
  // the missing session makes the call fail.
  auto e = h_->dosya_gonder(metin_no(1), {"/belgeler/rapor.pdf", "/belgeler/ek.pdf"});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.hata(), "oturum yok");
  const DosyaOzeti beklenen{
      "rapor.pdf", "",    false,        "Tablet",
      0,           false, std::nullopt, static_cast<std::uint64_t>(BASLANGIC_MS)};
  EXPECT_EQ(h_->dosya.deger, beklenen) << "the summary stays";
  // Nothing kept: nothing to send, the summary as it was.
  EXPECT_TRUE(h_->dosya_gonder(metin_no(1), {}));
  // An empty list succeeds and leaves the summary untouched.
  EXPECT_EQ(h_->dosya.deger, beklenen);
}

// Files go one at a time: the summary follows the one going; the first
// failure stays, naming its file, while the later ones go, until the next
// send; a received file's summary is not taken over by a send's progress.
TEST_F(OlayTesti, DosyaOzetiGidenDosyayiIzlerIlkHatayiTutar) {
  // Sending to connected device 1. The summary follows the file in progress, and the first failure
  // stays after later successes until the next send.
  bagla(1, "Tablet");
  (void)h_->dosya_gonder(metin_no(1), {"/b/bir.txt", "/b/iki.txt", "/b/uc.txt"});
  const auto a = anahtar_no(1);
  (void)host::olay_uygula(*h_, ol::DosyaGidiyor{a, "bir.txt", 500});
  EXPECT_EQ(h_->dosya.deger->ad, "bir.txt");
  EXPECT_EQ(h_->dosya.deger->binde, 500u);
  (void)host::olay_uygula(*h_, ol::DosyaGitti{a, "bir.txt", std::nullopt});
  EXPECT_TRUE(h_->dosya.deger->bitti);
  (void)host::olay_uygula(*h_, ol::DosyaGidiyor{a, "iki.txt", 100});
  EXPECT_EQ(h_->dosya.deger->ad, "iki.txt");
  EXPECT_FALSE(h_->dosya.deger->bitti);
  (void)host::olay_uygula(*h_, ol::DosyaGitti{a, "iki.txt", std::string("okunamadı")});
  (void)host::olay_uygula(*h_, ol::DosyaGidiyor{a, "uc.txt", 1000});
  (void)host::olay_uygula(*h_, ol::DosyaGitti{a, "uc.txt", std::nullopt});
  EXPECT_EQ(h_->dosya.deger->ad, "iki.txt");
  EXPECT_EQ(h_->dosya.deger->hata, std::optional<std::string>("okunamadı"));
  EXPECT_TRUE(h_->dosya.deger->bitti);
  // The next send starts afresh.
  (void)h_->dosya_gonder(metin_no(1), {"/b/dort.txt"});
  EXPECT_EQ(h_->dosya.deger->ad, "dort.txt");
  EXPECT_FALSE(h_->dosya.deger->hata);
  // A received file: a send's progress leaves it as it is.
  (void)host::olay_uygula(*h_, ol::DosyaGeldi{a, "/ev/Downloads/gelen.txt"});
  (void)host::olay_uygula(*h_, ol::DosyaGidiyor{a, "dort.txt", 300});
  // A summary for an incoming file is not taken over by a send's progress.
  EXPECT_EQ(h_->dosya.deger->ad, "gelen.txt");
  EXPECT_TRUE(h_->dosya.deger->gelen);
}

TEST_F(OlayTesti, PanoIsteyenVar) {
  EXPECT_FALSE(h_->pano_isteyen_var()) << "nobody connected";
  // Device 1 shares the clipboard and device 2 does not. Only connected devices count, so with
  // only device 2 connected the answer is false.
  tani(1, mesaj::Platform::Android, true);
  tani(2, mesaj::Platform::Diger, false);
  bagla(2, "Paylaşmayan");
  EXPECT_FALSE(h_->pano_isteyen_var());
  h_->bagli.deger.push_back(BagliOzeti{"bozuk", "Bozuk"});  // skipped
  bagla(1, "Paylaşan");
  EXPECT_TRUE(h_->pano_isteyen_var());
  // On a network where device 1 has its own copy without the clipboard.
  auto& t = h_->taninanlar->deger;
  // When the current network has its own settings copy for a device, that copy decides.
  t.yer = "10.0.0";
  auto kopya = t.liste[0].ayar;
  kopya.pano = false;
  t.liste[0].yerler["10.0.0"] = kopya;
  EXPECT_FALSE(h_->pano_isteyen_var());
  // A device the store does not know has the default settings: it shares.
  bagla(3, "Yabancı");
  // A device missing from the known list counts with default settings, which share the clipboard.
  EXPECT_TRUE(h_->pano_isteyen_var());
}

TEST_F(OlayTesti, KapanirkenBaglilarKullanimaYazilir) {
  bagla(1, "Bir", BASLANGIC_MS - 30'000);
  bagla(2, "İki", BASLANGIC_MS - 4'500);
  EXPECT_EQ(h_->cihaz_adi(anahtar_no(2)), "İki");
  // An unconnected key's name is empty.
  EXPECT_EQ(h_->cihaz_adi(anahtar_no(3)), "");
  // Shutdown records each connected device's whole seconds, 30 s and 4.5 s becoming 30 and 4. It
  // then empties the list and writes the usage file.
  h_->kapanirken();
  EXPECT_TRUE(h_->bagli.deger.empty());
  const auto& c = h_->kullanim.deger.kayit.cihazlar;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c.at(metin_no(1)).son_sure, 30u);
  EXPECT_EQ(c.at(metin_no(2)).son_sure, 4u);
  EXPECT_TRUE(fs::exists(veri() / "kullanim.json"));
}

TEST(AdSuz, Tablo) {
  std::string yetmis;
  for (int i = 0; i < 7; ++i) yetmis += "abcdefghij";
  // 64 letters with 10 semicolons among the first 74 characters, then more.
  std::string noktali;
  // Semicolons are removed before the 64-character limit applies, so the 60 letters keep 4 more
  // after them.
  for (int i = 0; i < 10; ++i) noktali += "abcdef;";
  noktali += "ghijkl";
  std::string ce;
  for (int i = 0; i < 70; ++i) ce += "ç";
  const std::pair<std::string, std::string> durumlar[] = {
      {"  Ofis;Mac \n", "OfisMac"},
      {"Ali'nin Mac'i", "Ali'nin Mac'i"},
      {yetmis, yetmis.substr(0, 64)},
      {noktali, "abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefghij"},
      {ce, ce.substr(0, 128)},
      {"\xC2\xA0 ;;; \t", ""},
      {" a ; b ", "a  b"},
  };
  // Outer blanks go, a no-break space included, and inner spaces stay. The limit counts
  // characters, not bytes: 70 "ç" become 64 characters, which is 128 bytes.
  for (const auto& [ad, beklenen] : durumlar) EXPECT_EQ(host::ad_suz(ad), beklenen) << ad;
}

TEST_F(OlayTesti, UygulamaYazSiniriSikistirirVeDosyayaYazar) {
  // The stored limit is clamped to 1 to 4. It reaches the host's atomic and the settings file
  // alike.
  const std::pair<std::uint8_t, std::uint8_t> sinirlar[] = {{0, 1}, {1, 1}, {3, 3},
                                                            {4, 4}, {7, 4}, {255, 4}};
  for (const auto& [verilen, saklanan] : sinirlar) {
    auto a = h_->uygulama();
    a.en_cok_tablet = verilen;
    ASSERT_TRUE(h_->uygulama_yaz(a));
    EXPECT_EQ(h_->uygulama().en_cok_tablet, saklanan);
    EXPECT_EQ(h_->en_cok_tablet->load(), saklanan);
    auto dosya = host::uygulama_oku(test::oku(veri() / "uygulama.json"));
    ASSERT_TRUE(dosya);
    EXPECT_EQ(dosya->en_cok_tablet, saklanan);
  }
}

TEST_F(OlayTesti, UygulamaYazYazamazsaAyarlarAyniKalir) {
  // A file where the data folder should be.
  fs::create_directories(veri().parent_path());
  // A file stands where the data folder should be, so the write must fail.
  test::yaz(veri(), "klasör değil");
  auto a = h_->uygulama();
  a.ad = "Yeni";
  a.en_cok_tablet = 3;
  auto s = h_->uygulama_yaz(a);
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.hata().empty());
  // The name is still the one from the name command.
  EXPECT_EQ(h_->uygulama().ad, "") << "the settings in memory stay";
  EXPECT_EQ(h_->ad(), "Mac");
  EXPECT_EQ(h_->en_cok_tablet->load(), 3u) << "the limit was handed on before the write";
}

TEST_F(OlayTesti, AgAdi) {
  auto e = h_->ag_adi("Ev");
  ASSERT_FALSE(e);
  // With no network known, nothing is written.
  EXPECT_EQ(e.hata(), "bilgisayar bir ağa bağlı değil");
  EXPECT_FALSE(fs::exists(veri() / "uygulama.json")) << "nothing written";

  h_->taninanlar->deger.yer = "192.168.1";
  std::string uzun = "  ";
  for (int i = 0; i < 45; ++i) uzun += "ş";
  // The name is trimmed and cut to 40 characters, so the 45 "ş" and the ";x" after them become 40
  // "ş".
  ASSERT_TRUE(h_->ag_adi(uzun + ";x  "));
  std::string kirk;
  for (int i = 0; i < 40; ++i) kirk += "ş";
  EXPECT_EQ(h_->uygulama().ag_adlari.at("192.168.1"), kirk);
  ASSERT_TRUE(h_->ag_adi(" Ev;Ağı "));
  EXPECT_EQ(h_->uygulama().ag_adlari.at("192.168.1"), "Ev;Ağı") << "semicolons stay here";
  // A blank name removes the network's entry, both in memory and in the file.
  ASSERT_TRUE(h_->ag_adi("\t "));
  EXPECT_TRUE(h_->uygulama().ag_adlari.empty());
  auto dosya = host::uygulama_oku(test::oku(veri() / "uygulama.json"));
  ASSERT_TRUE(dosya);
  EXPECT_TRUE(dosya->ag_adlari.empty());
}

TEST_F(OlayTesti, AgDenetle) {
  struct Adim {
    std::optional<std::string> ag;
    bool degisti;
  };
  const Adim adimlar[] = {{std::nullopt, false}, {"10.0.0", true},     {"10.0.0", false},
                          {"10.0.1", true},      {std::nullopt, true}, {std::nullopt, false}};
  for (const auto& a : adimlar) {
    {
      std::lock_guard k(kilit_);
      ag_ = a.ag;
    }
    // The result says whether the current network changed. The new value always lands in the
    // known-device store, which is never written to disk here.
    EXPECT_EQ(h_->ag_denetle(), a.degisti) << a.ag.value_or("yok");
    EXPECT_EQ(h_->taninanlar->deger.yer, a.ag);
  }
  EXPECT_FALSE(fs::exists(veri() / "taninanlar.json"));
}

TEST_F(OlayTesti, BaslamadanKesifBaslamaz) {
  // Before the host is started it has no run time, so discovery starts nothing and no server
  // address exists.
  h_->kesif_uygula();
  EXPECT_FALSE(h_->kesif.deger) << "no run time before the start";
  EXPECT_FALSE(h_->sunucu_adresi());
}

}  // namespace
