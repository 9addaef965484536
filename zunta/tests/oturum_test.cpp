// The session engine end to end: the real engine on a QUIC server endpoint
// over loopback UDP, the test tablet as the client, a scripted back end.
#include "zunta/oturum.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "sahte_arka.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"
#include "zunta/cerceve.hpp"
#include "zunta/dosya.hpp"
#include "zunta/havuz.hpp"
#include "zunta/tasima.hpp"

namespace zunta::oturum {
namespace {

using namespace std::chrono_literals;
using tablet::TestTableti;
using ::testing::HasSubstr;

using tablet::fikstur::ALPN;
using tablet::fikstur::bekle_ki;
using tablet::fikstur::ZAMAN;

class OturumTesti : public tablet::fikstur::MotorTesti {
 protected:
  void SetUp() override {
    host_kur("oturum", std::make_unique<test::SahteArka>(arka_), [](HostAyari& ayar) {
      ayar.sureler.kontrol_akisi = 1s;
      ayar.sureler.el_sikisma = 1s;
      ayar.sureler.onay = 3s;
      ayar.sureler.ret_kapanis = 200ms;
    });
    udp_ac();
  }

  std::unique_ptr<TestTableti> tablet(tablet::TabletAyari ayar = {}) {
    return tablet_bagla(istemci_, sunucu_.yerel_adres(), std::move(ayar));
  }

  // A tablet whose device is already known.
  std::unique_ptr<TestTableti> tanidik_tablet(tablet::TabletAyari ayar = {}) {
    tanit(ayar);
    return tablet(std::move(ayar));
  }

  // A known tablet connected to the server at `adres` and accepted (its
  // Baglandi taken).
  std::unique_ptr<TestTableti> tanidik_tablet_at(quic::Adres adres) {
    tablet::TabletAyari ayar;
    tanit(ayar);
    auto t = tablet_bagla(istemci_, adres, std::move(ayar));
    if (!t) return nullptr;
    auto c = calistir(t->el_sikis());
    if (!c || !c->kabul) return nullptr;
    // What an earlier session said may still be queued before it.
    while (!std::holds_alternative<olay::Baglandi>(olay())) {
    }
    return t;
  }

  HostOlayi olay() {
    auto o = olaylar_->al_bloklu(ZAMAN);
    if (!o) {
      ADD_FAILURE() << "olay gelmedi";
      std::abort();
    }
    return std::move(*o);
  }
  // The next Koptu, skipping every other event; none when no Koptu comes in
  // time (a session whose clean-up was lost).
  std::optional<olay::Koptu> koptu_bekle() {
    for (;;) {
      auto o = olaylar_->al_bloklu(ZAMAN);
      if (!o) return std::nullopt;
      if (auto* k = std::get_if<olay::Koptu>(&*o)) return std::move(*k);
    }
  }
  // The next event of kind T, skipping measurements.
  template <class T>
  T olay_bekle() {
    for (;;) {
      auto o = olay();
      if (std::holds_alternative<olay::Olcum>(o)) continue;
      auto* t = std::get_if<T>(&o);
      if (!t) {
        ADD_FAILURE() << "beklenmeyen olay: " << metin(o);
        std::abort();
      }
      return std::move(*t);
    }
  }

  // The engine accepting on a run time of its own, which a test stops and
  // destroys while the tablets stay on the fixture's.
  struct AyriCalisma {
    asio::io_context io;  // goes last: everything below uses it
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is{
        asio::make_work_guard(io)};
    std::vector<std::thread> isciler;
    quic::Uc uc;

    ~AyriCalisma() { durdur(); }
    // Stops the run time and joins its threads.
    void durdur() {
      is.reset();
      io.stop();
      for (auto& t : isciler) t.join();
      isciler.clear();
    }
  };
  std::unique_ptr<AyriCalisma> ayri_calisma() {
    auto c = std::make_unique<AyriCalisma>();
    for (int i = 0; i < 2; ++i) c->isciler.emplace_back([io = &c->io] { io->run(); });
    auto sunucu_ayari = tasima::sunucu_ayari(ALPN);
    if (!sunucu_ayari) {
      ADD_FAILURE() << sunucu_ayari.hata();
      return nullptr;
    }
    auto uc = quic::Uc::udp(c->io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0},
                            *sunucu_ayari);
    if (!uc) {
      ADD_FAILURE() << uc.hata();
      return nullptr;
    }
    c->uc = *uc;
    asio::co_spawn(c->io, Host::kabul_et(host_, c->uc, false), asio::detached);
    return c;
  }

  std::shared_ptr<test::SahteArkaDurumu> arka_ = std::make_shared<test::SahteArkaDurumu>();
};

// ---- Handshake and pairing ----------------------------------------------------

TEST_F(OturumTesti, NewDevicePairsWithTheUsersApproval) {
  eslesme_->store(true);
  auto t = tablet();
  std::promise<std::string> kod;
  auto cevap_f = std::async(std::launch::async, [&] {
    return calistir(t->el_sikis([&](const mesaj::EslesmeKodu& k) {
      EXPECT_EQ(k.sure, 3u);
      kod.set_value(k.kod);
    }));
  });
  auto istek = onaylar_->al_bloklu(ZAMAN);
  ASSERT_TRUE(istek);
  EXPECT_EQ(istek->ad, "Test Tableti");
  EXPECT_EQ(istek->kod, kod.get_future().get());
  EXPECT_EQ(istek->ekran, (std::array<std::uint32_t, 3>{2048, 1536, 60}));
  EXPECT_EQ(istek->adres.to_string(), "127.0.0.1");
  istek->yanit.gonder(true);

  auto cevap = cevap_f.get();
  ASSERT_TRUE(cevap) << cevap.hata();
  EXPECT_TRUE(cevap->kabul);
  ASSERT_TRUE(cevap->ayar);
  auto b = olay_bekle<olay::Baglandi>();
  EXPECT_EQ(b.ad, "Test Tableti");
  EXPECT_EQ(b.acik, t->kimlik().acik());
  EXPECT_EQ(b.ayar, *cevap->ayar);
  EXPECT_FALSE(eslesme_->load()) << "a pairing switches add-device mode off";
  EXPECT_TRUE(taninanlar_->ile([&](auto& s) { return s.tanidik_mi(t->kimlik().acik()); }));
  EXPECT_EQ(t->host().ad, "Test Mac");

  // The same device comes back later: known, no approval, mode off.
  ASSERT_TRUE(calistir(t->bitir()));
  EXPECT_EQ(olay_bekle<olay::Koptu>().neden, "bitti");
  tablet::TabletAyari ayni;
  ayni.kimlik = t->paylasilan_kimlik();
  auto tekrar = tablet(ayni);
  auto c = calistir(tekrar->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  EXPECT_TRUE(c->kabul);
  EXPECT_FALSE(onaylar_->dene_al()) << "a known device is not asked about";
}

TEST_F(OturumTesti, ApprovalThatComesTooLateRefuses) {
  eslesme_->store(true);
  auto t = tablet();
  auto cevap_f = std::async(std::launch::async, [&] { return calistir(t->el_sikis()); });
  auto istek = onaylar_->al_bloklu(ZAMAN);
  ASSERT_TRUE(istek);
  auto c = cevap_f.get();  // the 3 s of this fixture pass unanswered
  ASSERT_TRUE(c) << c.hata();
  EXPECT_EQ(c->hata, "bilgisayarda onaylanmadı");
  istek->yanit.gonder(true);  // too late: nobody listens any more
  EXPECT_EQ(olay_bekle<olay::Koptu>().neden, "onaylanmadı");
  EXPECT_FALSE(taninanlar_->ile([&](auto& s) { return s.tanidik_mi(t->kimlik().acik()); }));
}

TEST_F(OturumTesti, SilentPeerLosesItsPlaceAtTheDeadline) {
  auto t = tablet();
  const mesaj::Kontrol merhaba = mesaj::Merhaba{"sessiz", t->kimlik().acik(), 4};
  ASSERT_TRUE(calistir(t->yaz(merhaba)));  // then nothing more
  auto k = olay_bekle<olay::Koptu>();
  EXPECT_FALSE(k.acik);
  EXPECT_EQ(k.neden, "deadline has elapsed");
  EXPECT_EQ(host_->aktif(), 0u);

  auto t2 = tanidik_tablet();
  auto c = calistir(t2->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  EXPECT_TRUE(c->kabul);
}

TEST_F(OturumTesti, Refusals) {
  struct Durum {
    const char* ad;
    std::function<void(tablet::TabletAyari&)> ayarla;
    const char* tablete;  // the refusal the tablet reads
    const char* neden;    // the Koptu reason
  };
  const Durum durumlar[] = {
      {"old tablet", [](auto& a) { a.surum = 3; }, "sürüm uyuşmuyor: tabletteki",
       "sürüm uyuşmuyor (3)"},
      {"new tablet", [](auto& a) { a.surum = 5; }, "bilgisayardaki", "sürüm uyuşmuyor (5)"},
      {"add-device mode off", [](auto&) {},
       "bu bilgisayar şu an yeni cihaz kabul etmiyor: bilgisayarda Marlu Display'de \"Cihaz "
       "Ekle\"yi açın",
       "tanınmayan cihaz reddedildi (Cihaz Ekle kapalı)"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    tablet::TabletAyari ayar;
    d.ayarla(ayar);
    auto t = tablet(ayar);
    auto c = calistir(t->el_sikis());
    ASSERT_TRUE(c) << c.hata();
    EXPECT_FALSE(c->kabul);
    EXPECT_THAT(c->hata.value_or(""), HasSubstr(d.tablete));
    auto k = olay_bekle<olay::Koptu>();
    EXPECT_FALSE(k.acik);
    EXPECT_EQ(k.neden, d.neden);
  }
  EXPECT_EQ(host_->aktif(), 0u);
}

TEST_F(OturumTesti, UnapprovedDeviceIsRefused) {
  eslesme_->store(true);
  auto t = tablet();
  auto cevap_f = std::async(std::launch::async, [&] { return calistir(t->el_sikis()); });
  {
    auto istek = onaylar_->al_bloklu(ZAMAN);
    ASSERT_TRUE(istek);
    // Dropped unanswered: a refusal at once.
  }
  auto c = cevap_f.get();
  ASSERT_TRUE(c) << c.hata();
  EXPECT_FALSE(c->kabul);
  EXPECT_EQ(c->hata, "bilgisayarda onaylanmadı");
  EXPECT_EQ(olay_bekle<olay::Koptu>().neden, "onaylanmadı");
}

TEST_F(OturumTesti, SecondTabletIsBusyWhileOneIsConnected) {
  host_->ayar().en_cok_tablet->store(0);  // acts as 1
  auto t1 = tanidik_tablet();
  auto c1 = calistir(t1->el_sikis());
  ASSERT_TRUE(c1 && c1->kabul);
  olay_bekle<olay::Baglandi>();

  auto t2 = tanidik_tablet({.ad = "İkinci"});
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_FALSE(c2->kabul);
  EXPECT_EQ(c2->hata, "meşgul: başka bir tablet bağlı");
  EXPECT_EQ(host_->aktif(), 1u);

  // The refusal sent no event: the next one that is not a measurement is the
  // first session's end.
  ASSERT_TRUE(calistir(t1->bitir()));
  auto k = olay_bekle<olay::Koptu>();
  EXPECT_EQ(k.acik, t1->kimlik().acik());
  EXPECT_EQ(k.neden, "bitti");
}

TEST_F(OturumTesti, BackEndStartFailureRefusesWithItsText) {
  arka_->ile([](auto& d) { d.baslatma_hatasi = "ekran yok"; });
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  EXPECT_FALSE(c->kabul);
  EXPECT_EQ(c->hata, "sanal ekran kurulamadı: ekran yok");
  auto k = olay_bekle<olay::Koptu>();
  EXPECT_FALSE(k.acik);
  EXPECT_EQ(k.neden, "ekran yok");
}

// ---- The session loop ----------------------------------------------------------

mesaj::KodluKare kare(std::uint8_t dolgu, bool anahtar = false) {
  return {mesaj::Baytlar(1000 + dolgu, dolgu), 1000u + dolgu, anahtar, 0};
}

TEST_F(OturumTesti, FramesControlAndInputFlowUntilBitir) {
  arka_->ile([](auto& d) { d.rapor = mesaj::GirdiYaniti{mesaj::Kenar::Sag, 77}; });
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  EXPECT_EQ(olay_bekle<olay::Baglandi>().acik, acik);

  for (std::uint8_t i = 1; i <= 3; ++i) arka_->kare_ekle(kare(i, i == 1));
  std::map<std::uint32_t, tablet::AlinanKare> alinan;
  for (int i = 0; i < 3; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    alinan[k->baslik.sira] = std::move(*k);
  }
  for (std::uint8_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(alinan.count(i));
    EXPECT_EQ(alinan[i].baslik.zaman_us, 1000u + i);
    EXPECT_EQ(alinan[i].baslik.anahtar, i == 1);
    EXPECT_EQ(alinan[i].veri, mesaj::Baytlar(1000 + i, i));
  }

  ASSERT_TRUE(calistir(t->yaz(mesaj::Ping{7})));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Girdi{mesaj::girdi::Konum{1, 2}})));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Girdi{mesaj::girdi::KisayolBas{mesaj::Kisayol::Kopyala}})));
  ASSERT_TRUE(calistir(t->yaz(mesaj::AnahtarIste{})));
  bool pong = false, yanit = false;
  while (!pong || !yanit) {
    auto m = calistir(t->oku());
    ASSERT_TRUE(m) << m.hata();
    if (auto* p = std::get_if<mesaj::Pong>(&*m)) {
      EXPECT_EQ(p->deger, 7u);
      EXPECT_NEAR(double(p->zaman_us), double(mesaj::simdi_us()), 5e6);
      pong = true;
    } else if (auto* g = std::get_if<mesaj::GirdiYaniti>(&*m)) {
      EXPECT_EQ(*g, (mesaj::GirdiYaniti{mesaj::Kenar::Sag, 77}));
      yanit = true;
    }
  }
  // A command still queued when the session stops is dropped: wait for it.
  ASSERT_TRUE(bekle_ki([&] { return arka_->ile([](auto& d) { return d.anahtar_istegi; }) == 1; }));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Bitir{})));
  auto k = olay_bekle<olay::Koptu>();
  EXPECT_EQ(k.acik, acik);
  EXPECT_EQ(k.neden, "bitti");

  arka_->ile([](auto& d) {
    // The position, then the copy chord (Ctrl and C pressed, released) as the
    // device maps Ctrl to Control by default.
    ASSERT_EQ(d.girdiler.size(), 5u);
    EXPECT_EQ(d.girdiler[0], (mesaj::Girdi{mesaj::girdi::Konum{1, 2}}));
    EXPECT_EQ(d.girdiler[1], (mesaj::Girdi{mesaj::girdi::Tus{29, false, true}}));
    EXPECT_EQ(d.girdiler[4], (mesaj::Girdi{mesaj::girdi::Tus{29, false, false}}));
    EXPECT_EQ(d.anahtar_istegi, 1);
    EXPECT_EQ(d.kaynak_bitti, 1) << "the frame source is destroyed at teardown";
  });
  EXPECT_TRUE(host_->ayar().baglantilar->ile([](auto& l) { return l.empty(); }));
  EXPECT_EQ(host_->aktif(), 0u);
}

TEST_F(OturumTesti, AVanishedTabletEndsWithTheConnectionsError) {
  // Tablets that vanish mid-session: their link goes silent both ways, and
  // the idle timeout (one second, the tablet's) closes the connection. The
  // control reader's queue closes and the stream acceptor reports the loss
  // while the session is busy (applying an input held for the purpose), so
  // it finds both at once and takes either first; either way it ends with
  // the connection's error, never as a clean end.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto hat = quic::bellek_cifti(quic::Adres(asio::ip::make_address("127.0.0.1"), 7180),
                                  quic::Adres(asio::ip::make_address("127.0.0.1"), 50000));
    auto sunucu_ayari = tasima::sunucu_ayari(ALPN);
    ASSERT_TRUE(sunucu_ayari) << sunucu_ayari.hata();
    auto sunucu = quic::Uc::yeni(io_.get_executor(), hat.a, {}, *sunucu_ayari);
    ASSERT_TRUE(sunucu) << sunucu.hata();
    asio::co_spawn(io_, Host::kabul_et(host_, *sunucu, false), asio::detached);
    auto kisa = std::make_shared<quic::TasimaAyari>(*tasima::tasima_ayari_temel());
    kisa->bosta_kalma = 1s;
    auto istemci_ayari = tasima::istemci_ayari_ile(ALPN, kisa);
    ASSERT_TRUE(istemci_ayari) << istemci_ayari.hata();
    auto istemci = quic::Uc::yeni(io_.get_executor(), hat.b, {}, nullptr);
    ASSERT_TRUE(istemci) << istemci.hata();
    istemci->varsayilan_istemci(*istemci_ayari);

    tablet::TabletAyari ayar;
    tanit(ayar);
    auto t = tablet_bagla(*istemci, sunucu->yerel_adres(), std::move(ayar));
    ASSERT_TRUE(t);
    auto c = calistir(t->el_sikis());
    ASSERT_TRUE(c && c->kabul);
    const auto acik = t->kimlik().acik();
    olay_bekle<olay::Baglandi>();

    arka_->ile([](auto& d) { d.girdi_tut = true; });
    ASSERT_TRUE(calistir(t->yaz(mesaj::Girdi{mesaj::girdi::Konum{1, 2}})));
    ASSERT_TRUE(bekle_ki([&] { return arka_->ile([](auto& d) { return d.girdi_tutuluyor; }); }));
    hat.kesik->store(true);
    // The host's side of the connection closes by its idle timeout.
    const auto host_baglantisi = host_->ayar().baglantilar->ile([&](auto& l) {
      std::optional<quic::Baglanti> b;
      for (auto& [a, bg] : l) {
        if (a == acik) b = bg;
      }
      return b;
    });
    ASSERT_TRUE(host_baglantisi);
    ASSERT_TRUE(bekle_ki([&] { return host_baglantisi->kapanma_nedeni().has_value(); }));
    std::this_thread::sleep_for(100ms);  // its reader and acceptor react meanwhile
    arka_->ile([](auto& d) { d.girdi_tut = false; });
    arka_->kare_cv.notify_all();
    auto k = koptu_bekle();
    ASSERT_TRUE(k);
    EXPECT_THAT(k->neden, ::testing::StartsWith("bağlantı koptu: "));
    t.reset();
    istemci->kapat(0, "");
    sunucu->kapat(0, "");
  }
}

TEST_F(OturumTesti, FrameSourceErrorEndsTheSessionWithItsText) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  olay_bekle<olay::Baglandi>();
  arka_->ile([](auto& d) { d.kaynak_hatasi = "kodlayıcı durdu"; });
  arka_->kare_cv.notify_all();
  EXPECT_EQ(olay_bekle<olay::Koptu>().neden, "kodlayıcı durdu");
}

TEST_F(OturumTesti, ClipboardBatteryAndMeasurements) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  olay_bekle<olay::Baglandi>();
  // The first tick comes right after set-up.
  auto o = olay();
  ASSERT_TRUE(std::holds_alternative<olay::Olcum>(o)) << metin(o);
  EXPECT_EQ(std::get<olay::Olcum>(o).kare_sn, 0u);
  // 2048 × 1536 at 60 Hz starts at 11520 kbit/s.
  EXPECT_EQ(std::get<olay::Olcum>(o).kbit, 11520u);

  // Low battery, not charging: the rate drops to 8000 at once.
  ASSERT_TRUE(calistir(t->yaz(mesaj::Pil{20, false})));
  auto m = calistir(t->oku());
  ASSERT_TRUE(m) << m.hata();
  EXPECT_EQ(std::get<mesaj::BitHizi>(*m).kbps, 8000u);
  auto p = olay_bekle<olay::Pil>();
  EXPECT_EQ(p.acik, acik);
  EXPECT_TRUE(p.tasarruf);
  // Charging does not save; the ceiling comes back without a message.
  ASSERT_TRUE(calistir(t->yaz(mesaj::Pil{20, true})));
  EXPECT_FALSE(olay_bekle<olay::Pil>().tasarruf);
  EXPECT_TRUE(bekle_ki([&] {
    return arka_->ile([](auto& d) { return d.hizlar == std::vector<std::uint32_t>{8000}; });
  }));

  // Clipboard both ways.
  ASSERT_TRUE(calistir(t->yaz(mesaj::Pano{mesaj::pano::Metin{"tabletten"}})));
  EXPECT_EQ(olay_bekle<mesaj::Pano>(), (mesaj::Pano{mesaj::pano::Metin{"tabletten"}}));
  auto yayin = host_->ayar().komut;
  EXPECT_EQ(yayin.gonder(mesaj::Pano{mesaj::pano::Metin{"Mac'ten"}}), kanal::Gonderim::Gitti);
  m = calistir(t->oku());
  ASSERT_TRUE(m) << m.hata();
  EXPECT_EQ(std::get<mesaj::Pano>(*m), (mesaj::Pano{mesaj::pano::Metin{"Mac'ten"}}));
}

TEST_F(OturumTesti, FilesBothWays) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  olay_bekle<olay::Baglandi>();
  // The session subscribes to commands during its set-up, which the first
  // measurement follows.
  ASSERT_TRUE(std::holds_alternative<olay::Olcum>(olay()));

  const auto giden = klasor_ / "rapor.txt";
  {
    std::ofstream f(giden);
    f << std::string(300'000, 'x');
  }
  // Only the named device's session takes a send: one for a device with no
  // session is refused and starts no transfer at all (a transfer of it would
  // reach the tablet first, or at least report on it).
  const auto baska_dosya = klasor_ / "baska.txt";
  {
    std::ofstream f(baska_dosya);
    f << "başkasının";
  }
  mesaj::Anahtar baska{};
  baska[0] = 1;
  auto r = host_->dosya_gonder(baska, {baska_dosya});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "oturum yok");
  ASSERT_TRUE(host_->dosya_gonder(acik, {giden}));
  auto yol = calistir(t->dosya_al(klasor_ / "tablet"));
  ASSERT_TRUE(yol) << yol.hata();
  EXPECT_EQ(yol->filename(), "rapor.txt");
  EXPECT_EQ(std::filesystem::file_size(*yol), 300'000u);
  std::vector<std::uint16_t> ilerleme;
  for (;;) {
    auto o = olay();
    if (auto* g = std::get_if<olay::DosyaGidiyor>(&o)) {
      EXPECT_EQ(g->ad, "rapor.txt");
      ilerleme.push_back(g->binde);
    } else if (auto* g = std::get_if<olay::DosyaGitti>(&o)) {
      EXPECT_EQ(g->acik, acik);
      EXPECT_EQ(g->ad, "rapor.txt");
      EXPECT_FALSE(g->hata) << *g->hata;
      break;
    }
  }
  ASSERT_FALSE(ilerleme.empty());
  EXPECT_EQ(ilerleme.back(), 1000);

  ASSERT_TRUE(calistir(t->dosya_gonder(giden)));
  auto geldi = olay_bekle<olay::DosyaGeldi>();
  EXPECT_EQ(geldi.acik, acik);
  EXPECT_EQ(geldi.yol, klasor_ / "indirilenler" / "rapor.txt");
  EXPECT_EQ(std::filesystem::file_size(geldi.yol), 300'000u);
  // Nothing ever came of the other device's send.
  for (auto o = olaylar_->dene_al(); o; o = olaylar_->dene_al()) {
    EXPECT_TRUE(std::holds_alternative<olay::Olcum>(*o)) << metin(*o);
  }
}

// A tablet whose sender finishes its direction only after its last byte
// (write, finish, then read the acknowledgement), its end reaching the host
// well after the file was saved and reported: the host takes that end, so
// the finish succeeds, the acknowledgement follows and the stream is never
// stopped. A tablet that sends bytes past the announced size is still
// stopped, and the file is saved as announced.
TEST_F(OturumTesti, AFinishAfterTheFileWasSavedIsTakenAndSurplusIsStopped) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  olay_bekle<olay::Baglandi>();

  constexpr std::size_t BOYUT = 100'000;
  for (const std::size_t fazla : {std::size_t{0}, std::size_t{3000}}) {
    SCOPED_TRACE("bytes past the announced size: " + std::to_string(fazla));
    const std::string ad = "gec-" + std::to_string(fazla) + ".bin";
    mesaj::Baytlar veri(BOYUT + fazla);
    for (std::size_t i = 0; i < veri.size(); ++i) veri[i] = static_cast<std::uint8_t>(i * 7);

    auto cift = calistir(t->baglanti().cift_yonlu_ac());
    ASSERT_TRUE(cift) << cift.hata();
    const mesaj::DosyaBasligi baslik{ad, BOYUT};
    ASSERT_TRUE(calistir(cerceve::yaz(cift->gonder, baslik)));
    ASSERT_TRUE(calistir(cift->gonder.hepsini_yaz(veri)));
    // Saved and reported before the tablet has ended its direction.
    auto geldi = olay_bekle<olay::DosyaGeldi>();
    EXPECT_EQ(geldi.yol, klasor_ / "indirilenler" / ad);
    {
      std::ifstream f(geldi.yol, std::ios::binary);
      const mesaj::Baytlar kayitli(std::istreambuf_iterator<char>(f), {});
      EXPECT_TRUE(kayitli == mesaj::Baytlar(veri.begin(), veri.begin() + BOYUT));
    }

    if (fazla == 0) {
      // The finish goes out in a later packet, after a pause: a host that
      // let go of the stream on saving has stopped it by then.
      std::this_thread::sleep_for(300ms);
      auto bitti = calistir(cift->gonder.bitir());
      EXPECT_TRUE(bitti) << bitti.hata();
      std::array<std::uint8_t, 1> onay{};
      auto okundu = calistir(cift->al.tam_oku(onay));
      ASSERT_TRUE(okundu) << okundu.hata();
      EXPECT_EQ(onay[0], dosya::ONAY);
      std::array<std::uint8_t, 1> sonra{};
      auto son = calistir(cift->al.oku(sonra));
      ASSERT_TRUE(son) << son.hata();
      EXPECT_FALSE(*son) << "the host's direction goes on after the acknowledgement";
      // Still no stop: a second finish meets only the first.
      auto ikinci = calistir(cift->gonder.bitir());
      ASSERT_FALSE(ikinci);
      EXPECT_EQ(ikinci.hata(), "akış zaten bitirildi");
    } else {
      // The host stops the stream: a further write fails as stopped.
      const std::array<std::uint8_t, 1> bir{0xFF};
      ortak::Sonuc<void> yazildi = ortak::basarili();
      ASSERT_TRUE(bekle_ki([&] {
        yazildi = calistir(cift->gonder.hepsini_yaz(bir));
        return !yazildi;
      }));
      EXPECT_EQ(yazildi.hata(), "karşı taraf akışı durdurdu (kod 0)");
    }
  }
}

// Many files queued at once, in two batches, while the clipboard broadcast
// runs far ahead of the session: every file arrives, whole and in the order
// queued, and each is reported sent, in that order.
TEST_F(OturumTesti, QueuedFilesAllArriveInOrder) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  olay_bekle<olay::Baglandi>();

  constexpr int SAYI = 40;
  std::vector<std::filesystem::path> yollar;
  std::filesystem::create_directories(klasor_ / "giden");
  for (int i = 0; i < SAYI; ++i) {
    yollar.push_back(klasor_ / "giden" / ("dosya-" + std::to_string(i) + ".txt"));
    std::ofstream(yollar.back()) << std::string(std::size_t(i) * 5000, char('a' + i % 26));
  }
  auto yayin = host_->ayar().komut;
  for (int i = 0; i < 50; ++i)
    (void)yayin.gonder(mesaj::Pano{mesaj::pano::Metin{"pano " + std::to_string(i)}});
  ASSERT_TRUE(host_->dosya_gonder(acik, {yollar.begin(), yollar.begin() + SAYI / 2}));
  for (int i = 50; i < 100; ++i)
    (void)yayin.gonder(mesaj::Pano{mesaj::pano::Metin{"pano " + std::to_string(i)}});
  ASSERT_TRUE(host_->dosya_gonder(acik, {yollar.begin() + SAYI / 2, yollar.end()}));

  for (int i = 0; i < SAYI; ++i) {
    auto yol = calistir(t->dosya_al(klasor_ / "tablet"));
    ASSERT_TRUE(yol) << i << ": " << yol.hata();
    EXPECT_EQ(yol->filename(), yollar[i].filename());
    EXPECT_EQ(std::filesystem::file_size(*yol), std::size_t(i) * 5000);
  }
  std::vector<std::string> gidenler;
  while (gidenler.size() < SAYI) {
    auto o = olay();
    if (auto* g = std::get_if<olay::DosyaGitti>(&o)) {
      EXPECT_FALSE(g->hata) << g->ad << ": " << *g->hata;
      gidenler.push_back(g->ad);
    }
  }
  for (int i = 0; i < SAYI; ++i) EXPECT_EQ(gidenler[i], yollar[i].filename());
}

// Files still queued when the session ends are not dropped silently: each
// is reported as not sent, with the reason, in order.
TEST_F(OturumTesti, FilesLeftWhenTheSessionEndsAreReportedNotSent) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  olay_bekle<olay::Baglandi>();
  std::vector<std::filesystem::path> yollar;
  for (int i = 0; i < 5; ++i) {
    yollar.push_back(klasor_ / ("kalan-" + std::to_string(i) + ".bin"));
    std::ofstream(yollar.back()) << std::string(2'000'000, 'k');
  }
  // The tablet takes none of them and ends the session.
  ASSERT_TRUE(host_->dosya_gonder(acik, yollar));
  ASSERT_TRUE(calistir(t->bitir()));
  std::vector<std::string> gitmeyenler;
  while (gitmeyenler.size() < yollar.size()) {
    auto o = olay();
    if (auto* g = std::get_if<olay::DosyaGitti>(&o)) {
      EXPECT_TRUE(g->hata) << g->ad;
      gitmeyenler.push_back(g->ad);
    }
  }
  for (std::size_t i = 0; i < yollar.size(); ++i) EXPECT_EQ(gitmeyenler[i], yollar[i].filename());
  auto r = host_->dosya_gonder(acik, yollar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "oturum yok");
}

// The same when the engine's run time goes away under the session: its
// tasks are destroyed without resuming, and every file still queued, the
// one on its way included, is reported as not sent, in order.
TEST_F(OturumTesti, FilesLeftWhenTheRunTimeIsDestroyedAreReportedNotSent) {
  // The engine on a run time of its own, which the test destroys.
  auto calisma = ayri_calisma();
  ASSERT_TRUE(calisma);

  tablet::TabletAyari ayar;
  tanit(ayar);
  auto t = tablet_bagla(istemci_, calisma->uc.yerel_adres(), std::move(ayar));
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  const auto acik = t->kimlik().acik();
  olay_bekle<olay::Baglandi>();
  std::vector<std::filesystem::path> yollar;
  for (int i = 0; i < 20; ++i) {
    yollar.push_back(klasor_ / ("kalan-" + std::to_string(i) + ".bin"));
    std::ofstream(yollar.back()) << std::string(2'000'000, 'k');
  }
  // The tablet takes none of them, so the first stays on its way.
  ASSERT_TRUE(host_->dosya_gonder(acik, yollar));

  // The run time stops while the first file is on its way, between the
  // blocking pool and the run time; once its threads are joined, the pool's
  // jobs under way are let finish, so their completions wait in the stopped
  // run time, and then it goes.
  calisma->durdur();
  tablet::fikstur::havuz_bosalsin();
  calisma.reset();

  // Everything is said by the time the run time is gone.
  std::vector<std::string> gitmeyenler;
  bool koptu = false;
  for (auto o = olaylar_->dene_al(); o; o = olaylar_->dene_al()) {
    if (auto* g = std::get_if<olay::DosyaGitti>(&*o)) {
      EXPECT_TRUE(g->hata) << g->ad;
      gitmeyenler.push_back(g->ad);
    } else if (std::holds_alternative<olay::Koptu>(*o)) {
      koptu = true;
    }
  }
  EXPECT_TRUE(koptu);
  ASSERT_EQ(gitmeyenler.size(), yollar.size());
  for (std::size_t i = 0; i < yollar.size(); ++i) EXPECT_EQ(gitmeyenler[i], yollar[i].filename());
  auto r = host_->dosya_gonder(acik, yollar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.hata(), "oturum yok");
}

// A disk whose writes stall: a received file's first write goes through,
// every later one waits until the disk is let go.
struct YavasDisk {
  static inline std::mutex kilit;
  static inline std::condition_variable degisti;
  static inline bool serbest = false;
  static inline int bekleyen = 0;

  static ssize_t yaz(int fd, const void* veri, std::size_t n) {
    if (::lseek(fd, 0, SEEK_CUR) > 0) {
      std::unique_lock k(kilit);
      ++bekleyen;
      degisti.notify_all();
      degisti.wait(k, [] { return serbest; });
      --bekleyen;
    }
    return ::write(fd, veri, n);
  }
  static void birak() {
    {
      std::lock_guard k(kilit);
      serbest = true;
    }
    degisti.notify_all();
  }
  static bool bekleyen_var() {
    std::lock_guard k(kilit);
    return bekleyen > 0;
  }

  YavasDisk() {
    std::lock_guard k(kilit);
    serbest = false;
    dosya::yazma_cagrisi_koy(&yaz);
  }
  ~YavasDisk() {
    birak();
    dosya::yazma_cagrisi_koy(nullptr);
  }
};

// The engine's run time quits, as the programs quit theirs, while a file
// from the tablet is being written to a disk that stalls: the quit waits
// for the reception, at most to its bound, then stops the run time, closes
// its gate and removes what is left incomplete. Whether the write comes back
// within the bound (the reception ends as a failure of its own) or only once
// the run time is gone (the job hands nothing back to it, which the
// sanitizers watch, and the file goes by its path), no partial file is left
// under its name, a line says the file was not received, and the tablet is
// told the file was not saved.
TEST_F(OturumTesti, AQuitWhileAFilesWriteStallsLeavesNoPartialFile) {
  const auto kaynak = klasor_ / "buyuk.bin";
  std::ofstream(kaynak).close();
  std::filesystem::resize_file(kaynak, 4'000'000);
  const auto indirilenler = klasor_ / "indirilenler";

  for (const bool zamaninda : {true, false}) {
    SCOPED_TRACE(zamaninda ? "the write comes back within the bound"
                           : "the write comes back once the run time is gone");
    const YavasDisk disk;
    auto calisma = ayri_calisma();
    ASSERT_TRUE(calisma);
    auto t = tanidik_tablet_at(calisma->uc.yerel_adres());
    ASSERT_TRUE(t);
    auto gitti = arkada_gonder(*t, kaynak);
    ASSERT_TRUE(bekle_ki([] { return YavasDisk::bekleyen_var(); }));

    ::testing::internal::CaptureStderr();
    const auto bas = std::chrono::steady_clock::now();
    std::thread birakan;
    if (zamaninda) {
      birakan = std::thread([] {
        std::this_thread::sleep_for(200ms);
        YavasDisk::birak();
      });
    }
    calisma->uc.kapat(0, "bitti");
    ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; }));
    EXPECT_EQ(havuz_gorevlerini_bekle(calisma->io, bas + 2s), zamaninda);
    calisma->durdur();
    donusleri_kapat(calisma->io);
    dosya::yarim_kalanlari_sil(std::chrono::steady_clock::now() + 2s);
    calisma.reset();
    if (birakan.joinable()) birakan.join();
    const std::string satirlar = ::testing::internal::GetCapturedStderr();
    // The stalled job ends now, with its run time gone.
    YavasDisk::birak();
    tablet::fikstur::havuz_bosalsin();

    EXPECT_THAT(satirlar, HasSubstr("dosya alınamadı: "));
    std::vector<std::filesystem::path> kalanlar;
    for (const auto& g : std::filesystem::directory_iterator(indirilenler)) {
      kalanlar.push_back(g.path());
    }
    EXPECT_TRUE(kalanlar.empty()) << kalanlar.front() << " kaldı";
    ASSERT_EQ(gitti.wait_for(ZAMAN), std::future_status::ready);
    EXPECT_FALSE(gitti.get()) << "the tablet was told the file was saved";
  }
}

TEST_F(OturumTesti, ANewCableConnectionReplacesThePreviousOne) {
  auto sunucu_ayari = tasima::sunucu_ayari(ALPN);
  ASSERT_TRUE(sunucu_ayari);
  auto kablo =
      quic::Uc::udp(io_.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, *sunucu_ayari);
  ASSERT_TRUE(kablo);
  asio::co_spawn(io_, Host::kabul_et(host_, *kablo, true), asio::detached);
  tablet::TabletAyari ayar;
  ayar.kimlik = kimlik::Kimlik::yeni();
  ASSERT_TRUE(taninanlar_->ile([&](auto& s) { return s.ekle(ayar.ad, ayar.kimlik->acik()); }));

  auto baglan = [&] {
    auto t = calistir(TestTableti::baglan(istemci_, kablo->yerel_adres(), ayar));
    EXPECT_TRUE(t) << t.hata();
    return std::move(*t);
  };
  auto t1 = baglan();
  ASSERT_TRUE(calistir(t1->el_sikis())->kabul);
  olay_bekle<olay::Baglandi>();

  auto t2 = baglan();
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_TRUE(c2->kabul) << c2->hata.value_or("");
  auto neden = calistir(t1->baglanti().kapanis());
  EXPECT_EQ(neden.neden, "yeniden baglandi");
  EXPECT_EQ(olay_bekle<olay::Koptu>().acik, ayar.kimlik->acik());
  kablo->kapat(0, "");
}

TEST_F(OturumTesti, ClipboardStaysHomeWhenTheDeviceDoesNotShareIt) {
  tablet::TabletAyari ayar;
  ayar.kimlik = kimlik::Kimlik::yeni();
  ASSERT_TRUE(taninanlar_->ile([&](auto& s) {
    if (auto e = s.ekle(ayar.ad, ayar.kimlik->acik()); !e) return e;
    auto cihaz = s.ayar(ayar.kimlik->acik());
    cihaz.pano = false;
    return s.ayar_yaz(ayar.kimlik->acik(), cihaz);
  }));
  auto t = tablet(ayar);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  EXPECT_FALSE(c->ayar->pano);
  olay_bekle<olay::Baglandi>();
  ASSERT_TRUE(std::holds_alternative<olay::Olcum>(olay()));  // set-up done

  auto yayin = host_->ayar().komut;
  (void)yayin.gonder(mesaj::Pano{mesaj::pano::Metin{"gizli"}});
  ASSERT_TRUE(calistir(t->yaz(mesaj::Pano{mesaj::pano::Metin{"tabletten"}})));
  // A ping answered after both means both were handled: neither crossed.
  ASSERT_TRUE(calistir(t->yaz(mesaj::Ping{1})));
  auto m = calistir(t->oku());
  ASSERT_TRUE(m) << m.hata();
  EXPECT_TRUE(std::holds_alternative<mesaj::Pong>(*m)) << "got another message first";
  ASSERT_TRUE(calistir(t->bitir()));
  for (;;) {
    auto o = olay();
    EXPECT_FALSE(std::holds_alternative<mesaj::Pano>(o));
    if (std::holds_alternative<olay::Koptu>(o)) break;
  }
}

TEST_F(OturumTesti, AcknowledgementsOnlyEverRaiseTheCount) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  olay_bekle<olay::Baglandi>();
  for (std::uint8_t i = 1; i <= 3; ++i) arka_->kare_ekle(kare(i));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(calistir(t->kare_al()));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{3})));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{1})));
  // Measurements keep coming every tick: wait for one that shows both.
  ASSERT_TRUE(bekle_ki([&] {
    auto o = olaylar_->al_bloklu(ZAMAN);
    auto* olcum = o ? std::get_if<olay::Olcum>(&*o) : nullptr;
    return olcum && olcum->ucusta == 0;
  }));
  // And it stays there.
  for (int i = 0; i < 3; ++i) {
    auto o = olay();
    ASSERT_TRUE(std::holds_alternative<olay::Olcum>(o)) << metin(o);
    EXPECT_EQ(std::get<olay::Olcum>(o).ucusta, 0u);
  }
}

// ---- Faults that end one session only ----------------------------------------

TEST_F(OturumTesti, AnExceptionInASessionEndsItAndFreesItsPlace) {
  arka_->ile([](auto& d) { d.girdi_istisnasi = "girdi hedefi çöktü"; });
  auto t1 = tanidik_tablet();
  auto c1 = calistir(t1->el_sikis());
  ASSERT_TRUE(c1 && c1->kabul);
  const auto acik = t1->kimlik().acik();
  olay_bekle<olay::Baglandi>();
  ASSERT_TRUE(calistir(t1->yaz(mesaj::Girdi{mesaj::girdi::Konum{1, 2}})));

  // The session ends with the exception's text, torn down in order.
  auto k = koptu_bekle();
  ASSERT_TRUE(k) << "the session's clean-up was lost";
  EXPECT_EQ(k->acik, acik);
  EXPECT_EQ(k->neden, "girdi hedefi çöktü");
  EXPECT_EQ(calistir(t1->baglanti().kapanis()).neden, "bitti");
  EXPECT_EQ(host_->aktif(), 0u);
  EXPECT_TRUE(host_->ayar().baglantilar->ile([](auto& l) { return l.empty(); }));
  EXPECT_EQ(arka_->ile([](auto& d) { return d.kaynak_bitti; }), 1);

  // Its place is free: the next tablet is admitted, and the next Koptu is
  // that tablet's own (the first session reported its end once).
  arka_->ile([](auto& d) { d.girdi_istisnasi.reset(); });
  auto t2 = tanidik_tablet({.ad = "İkinci"});
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_TRUE(c2->kabul) << c2->hata.value_or("");
  ASSERT_TRUE(calistir(t2->bitir()));
  k = koptu_bekle();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->acik, t2->kimlik().acik());
  EXPECT_EQ(k->neden, "bitti");
}

TEST_F(OturumTesti, AFrameSourceThatThrowsEndsOnlyItsSession) {
  auto t1 = tanidik_tablet();
  auto c1 = calistir(t1->el_sikis());
  ASSERT_TRUE(c1 && c1->kabul);
  olay_bekle<olay::Baglandi>();
  arka_->ile([](auto& d) { d.kaynak_istisnasi = "kodlayıcı çöktü"; });
  arka_->kare_cv.notify_all();

  // The pump's thread ended abnormally: the session ends with its loop's
  // result, and the source was destroyed on the way.
  auto k = koptu_bekle();
  ASSERT_TRUE(k);
  EXPECT_EQ(k->acik, t1->kimlik().acik());
  EXPECT_EQ(k->neden, "kare kaynağı durdu");
  EXPECT_EQ(host_->aktif(), 0u);
  EXPECT_EQ(arka_->ile([](auto& d) { return d.kaynak_bitti; }), 1);

  // The host runs on.
  arka_->ile([](auto& d) { d.kaynak_istisnasi.reset(); });
  auto t2 = tanidik_tablet({.ad = "İkinci"});
  auto c2 = calistir(t2->el_sikis());
  ASSERT_TRUE(c2) << c2.hata();
  EXPECT_TRUE(c2->kabul) << c2->hata.value_or("");
}

TEST_F(OturumTesti, AFileStreamOpenedDuringTeardownIsRefused) {
  auto t = tanidik_tablet();
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);
  olay_bekle<olay::Baglandi>();
  ASSERT_TRUE(std::holds_alternative<olay::Olcum>(olay()));  // set-up done

  // The pump is held inside a fetch, so the teardown stays in its join.
  arka_->ile([](auto& d) { d.tut = true; });
  ASSERT_TRUE(bekle_ki([&] { return arka_->ile([](auto& d) { return d.tutuluyor; }); }));
  ASSERT_TRUE(calistir(t->yaz(mesaj::Bitir{})));
  // Once the teardown has begun the session takes no more messages: the
  // reader lets go of the control stream and the tablet's writes fail.
  ASSERT_TRUE(bekle_ki([&] { return !calistir(t->yaz(mesaj::Ping{1})); }));

  // A file sent now is refused, not received while the session waits for
  // its pump (and cut off when the connection closes).
  const auto gec = klasor_ / "gec.txt";
  {
    std::ofstream f(gec);
    f << std::string(1000, 'g');
  }
  auto gonderildi = calistir(t->dosya_gonder(gec));
  EXPECT_FALSE(gonderildi) << "a file stream was received during teardown";

  arka_->ile([](auto& d) { d.tut = false; });
  arka_->kare_cv.notify_all();
  for (;;) {
    auto o = olay();
    EXPECT_FALSE(std::holds_alternative<olay::DosyaGeldi>(o)) << metin(o);
    if (auto* k = std::get_if<olay::Koptu>(&o)) {
      EXPECT_EQ(k->neden, "bitti");
      break;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(klasor_ / "indirilenler" / "gec.txt"));
}

// ---- The client falling behind ---------------------------------------------------

TEST(GerideMi, MoreThanAQuarterSecondOfFramesAndNeverFewerThanEight) {
  struct Durum {
    std::uint32_t hz, ucusta;
    bool geride;
  };
  const Durum durumlar[] = {
      {60, 15, false}, {60, 16, true}, {24, 8, false},   {24, 9, true},
      {30, 8, false},  {30, 9, true},  {120, 30, false}, {120, 31, true},
      {0, 8, false},   {0, 9, true},   {60, 0, false},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(geride_mi(d.ucusta, d.hz), d.geride) << d.hz << " Hz, " << d.ucusta << " in flight";
  }
}

TEST_F(OturumTesti, ThePumpIsToldWhenTheClientFallsBehind) {
  struct Durum {
    std::uint32_t hz;
    std::uint32_t esik;  // the most frames in flight that are not behind
  };
  std::uint8_t dolgu = 0;
  for (const auto& d : {Durum{60, 15}, Durum{30, 8}}) {
    SCOPED_TRACE(std::to_string(d.hz) + " Hz");
    arka_->ile([](auto& a) { a.geride.clear(); });
    tablet::TabletAyari ayar;
    ayar.bilgi.hz = d.hz;
    auto t = tanidik_tablet(ayar);
    auto c = calistir(t->el_sikis());
    ASSERT_TRUE(c && c->kabul);
    ASSERT_EQ(c->ayar->hz, d.hz);
    olay_bekle<olay::Baglandi>();

    // What the pump passes to the source once the session has seen `ucusta`
    // frames in flight: a measurement shows the count (the flag is stored
    // before it), and the second fetch begun after that reads the flag.
    auto pompa_gordu = [&](std::uint32_t ucusta) {
      for (;;) {
        auto o = olay();
        auto* olcum = std::get_if<olay::Olcum>(&o);
        if (!olcum) ADD_FAILURE() << metin(o);
        if (olcum && olcum->ucusta == ucusta) break;
      }
      const auto n = arka_->ile([](auto& a) { return a.geride.size(); });
      EXPECT_TRUE(
          bekle_ki([&] { return arka_->ile([](auto& a) { return a.geride.size(); }) > n + 1; }));
      return arka_->ile([&](auto& a) { return bool(a.geride[n + 1]); });
    };

    for (std::uint32_t i = 0; i < d.esik; ++i) arka_->kare_ekle(kare(++dolgu));
    EXPECT_FALSE(pompa_gordu(d.esik));
    arka_->kare_ekle(kare(++dolgu));
    EXPECT_TRUE(pompa_gordu(d.esik + 1));
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{1})));
    EXPECT_FALSE(pompa_gordu(d.esik));

    ASSERT_TRUE(calistir(t->bitir()));
    ASSERT_TRUE(koptu_bekle());
  }
}

// ---- The handshake deadline ---------------------------------------------------------

// The session's turn on a strand: the deadline passes while it runs, and it
// disarms the guard before giving the strand up, as a session does that has
// just read the client's screen.
TEST(Nobetci, DisarmedInTheTurnItsTimerFiredInDoesNotClose) {
  asio::io_context io;
  auto is = asio::make_work_guard(io);
  // Two threads: one runs the session's turn, the other the timers.
  std::vector<std::thread> isciler;
  for (int i = 0; i < 2; ++i) isciler.emplace_back([&] { io.run(); });
  const asio::any_io_executor strand = asio::make_strand(io.get_executor());

  std::atomic<int> kapandi{0};
  std::optional<Nobetci> nobetci;
  std::promise<void> sirada, devam;
  asio::post(strand, [&, devam_f = devam.get_future()]() mutable {
    sirada.set_value();
    devam_f.wait();
    nobetci.reset();
  });
  sirada.get_future().wait();
  nobetci.emplace(strand, 0ms, [&] { ++kapandi; });
  // A marker due after the deadline: when it has run, the guard's timer has
  // completed too, and its handler waits on the busy strand.
  asio::steady_timer isaret(io, 1ms);
  std::promise<void> isaret_p;
  isaret.async_wait([&](std::error_code) { isaret_p.set_value(); });
  isaret_p.get_future().wait();
  devam.set_value();
  // Behind everything queued on the strand.
  std::promise<void> son;
  asio::post(strand, [&] { son.set_value(); });
  son.get_future().wait();
  EXPECT_EQ(kapandi.load(), 0) << "the deadline closed a connection that passed the handshake";

  is.reset();
  for (auto& t : isciler) t.join();
}

TEST(Nobetci, ClosesOnceWhenTheDeadlinePassesArmed) {
  asio::io_context io;
  int kapandi = 0;
  Nobetci n(io.get_executor(), 1ms, [&] { ++kapandi; });
  io.run();
  EXPECT_EQ(kapandi, 1);
  EXPECT_TRUE(n.doldu());
  EXPECT_EQ(n.neden(ortak::hata("okunamadı")).mesaj, "deadline has elapsed");

  // Disarmed before the deadline: nothing happens, the read's own error stays.
  io.restart();
  int kapandi2 = 0;
  Nobetci m(io.get_executor(), 1h, [&] { ++kapandi2; });
  m.birak();
  io.run();
  EXPECT_EQ(kapandi2, 0);
  EXPECT_FALSE(m.doldu());
  EXPECT_EQ(m.neden(ortak::hata("okunamadı")).mesaj, "okunamadı");
}

}  // namespace
}  // namespace zunta::oturum
