// The Android accessory link: which devices are switched, the switch's
// requests, opening an accessory's bulk endpoints, the USB writer's
// transfers, and the watch end to end: scripted USB devices whose bulk
// endpoints are socket pairs, the real engine with a scripted back end, and
// the test tablet running the device's side of the cable tunnel.
#include "zunta-usb/aksesuar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <filesystem>
#include <future>
#include <thread>

#include "sahte_arka.hpp"
#include "sahte_usb.hpp"
#include "tablet/fikstur.hpp"
#include "tablet/test_tableti.hpp"

namespace zunta_usb {
namespace {

using namespace std::chrono_literals;
using test::SahteDavranis;
using test::SahteUsb;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace oturum = zunta::oturum;
namespace mesaj = zunta::mesaj;

using tablet::fikstur::ALPN;
using tablet::fikstur::bekle_ki;
using tablet::fikstur::ZAMAN;

// Builds a device description from a vendor, a product, a device class, the interface classes and
// an optional product name; `kimlik` keeps its default, so tests that need a stable device number
// set it themselves.
CihazBilgisi cihaz(std::uint16_t satici, std::uint16_t urun, std::uint8_t sinif,
                   std::vector<std::uint8_t> arayuzler, std::optional<std::string> ad = {}) {
  CihazBilgisi b;
  b.satici = satici;
  b.urun = urun;
  b.sinif = sinif;
  b.arayuz_siniflari = std::move(arayuzler);
  b.urun_adi = std::move(ad);
  return b;
}

// An ordinary Android tablet: a vendor-specific interface (MTP/ADB-like).
CihazBilgisi tablet_cihazi(std::optional<std::string> ad = "Pixel Tablet") {
  // Vendor 0x18D1 is the same vendor the accessory-identity test uses, but product 0x4EE1 lies
  // outside the accessory range, so this device has to be switched before it can be opened.
  return cihaz(0x18D1, 0x4EE1, 0, {0xFF, 0x06}, std::move(ad));
}

// ---- Which devices --------------------------------------------------------------------

TEST(AksesuarSecimi, OnlyPossibleTabletsAreAskedToSwitch) {
  struct Durum {
    const char* ad;
    CihazBilgisi bilgi;
    bool gecirilir;
  };
  // Taken together, the cases show that a device with no interfaces still qualifies. Vendor 0x05AC
  // is refused even with a vendor-specific interface. Device class 9, 0xEF or 0xE0 refuses the
  // device. One refused interface class (1, 3, 8, 9 or 14) refuses it even next to 0xFF. Class 7
  // passes.
  const Durum durumlar[] = {
      {"tablet", tablet_cihazi(), true},
      {"no interfaces", cihaz(0x04E8, 0x6860, 0, {}), true},
      {"Apple", cihaz(0x05AC, 0x12AB, 0, {0xFF}), false},
      {"hub", cihaz(0x1234, 0x0001, 9, {}), false},
      {"audio", cihaz(0x1234, 0x0002, 0, {0xFF, 1}), false},
      {"keyboard", cihaz(0x1234, 0x0003, 0, {3}), false},
      {"mass storage", cihaz(0x1234, 0x0004, 0, {8}), false},
      {"hub interface", cihaz(0x1234, 0x0005, 0, {9}), false},
      {"video", cihaz(0x1234, 0x0006, 0xEF, {14, 14}), false},
      {"wireless", cihaz(0x1234, 0x0007, 0xE0, {0xE0}), false},
      {"printer", cihaz(0x1234, 0x0008, 0, {7}), true},
  };
  // The case name is streamed so that a failure shows which row broke.
  for (const auto& d : durumlar) EXPECT_EQ(gecirilebilir_mi(d.bilgi), d.gecirilir) << d.ad;
}

TEST(AksesuarSecimi, AccessoryModeIdentity) {
  // All six products 0x2D00 to 0x2D05 under vendor 0x18D1 count as accessories; the bounds are
  // inclusive.
  for (std::uint16_t urun = 0x2D00; urun <= 0x2D05; ++urun) {
    EXPECT_TRUE(aksesuar_mi(cihaz(0x18D1, urun, 0, {}))) << urun;
  }
  // The checks cover the product one past the range, an ordinary product of the same vendor, and
  // an accessory product under the next vendor; none of them counts.
  EXPECT_FALSE(aksesuar_mi(cihaz(0x18D1, 0x2D06, 0, {})));
  EXPECT_FALSE(aksesuar_mi(cihaz(0x18D1, 0x4EE1, 0, {})));
  EXPECT_FALSE(aksesuar_mi(cihaz(0x18D2, 0x2D01, 0, {})));
}

// ---- Transfer sizes and the writer -------------------------------------------------------

TEST(AktarimBoyu, RoundsUpToWholePackets) {
  struct Durum {
    std::size_t boy, paket, beklenen;
  };
  // Sizes round up to a whole number of packets. For example, 16384 over 1000-byte packets needs
  // 16.384 packets, rounded up to 17, which gives 17000. 100 over 512 gives one packet, 512. A
  // packet size of 0 leaves the size unchanged.
  const Durum durumlar[] = {
      {16384, 64, 16384},  {16384, 512, 16384},  {16384, 1024, 16384}, {16384, 1000, 17000},
      {65536, 512, 65536}, {65536, 1000, 66000}, {100, 512, 512},      {16384, 0, 16384},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(aktarim_boyu(d.boy, d.paket), d.beklenen) << d.boy << " / " << d.paket;
  }
}

// A bulk OUT endpoint that records its transfers.
class KayitliCikis final : public TopluCikis {
 public:
  // The record is shared so the test can still read it after the writer has taken ownership of the
  // endpoint through `unique_ptr`.
  struct Kayit {
    std::vector<std::size_t> aktarimlar;
    std::vector<std::uint8_t> baytlar;
    int tamamlama = 0;
    // A set error is consumed by the next `tamamla`, so only that one completion fails.
    std::optional<std::string> hata;  // the next completion reports it
  };
  explicit KayitliCikis(std::shared_ptr<Kayit> k) : k_(std::move(k)) {}
  ortak::Sonuc<void> gonder(std::span<const std::uint8_t> veri) override {
    k_->aktarimlar.push_back(veri.size());
    k_->baytlar.insert(k_->baytlar.end(), veri.begin(), veri.end());
    return ortak::basarili();
  }
  ortak::Sonuc<void> tamamla() override {
    ++k_->tamamlama;
    // `std::exchange` clears the error as it reads it, which is why the batch after a failed flush
    // can succeed.
    if (auto h = std::exchange(k_->hata, std::nullopt)) return ortak::hata(*h);
    return ortak::basarili();
  }

 private:
  std::shared_ptr<Kayit> k_;
};

// Produces a repeating byte pattern (i*7+3, truncated to a byte), so a dropped, duplicated or
// reordered byte shows up in the byte comparison.
std::vector<std::uint8_t> dizi(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

TEST(UsbYazici, AFlushEndsTheTransferWithAShortOrZeroLengthPacket) {
  struct Durum {
    std::vector<std::size_t> yazilanlar;  // writes before one flush
    std::vector<std::size_t> aktarimlar;
  };
  // These cases hold with packet 512 and a 65536-byte buffer. A flush whose final transfer is a
  // whole number of packets adds a zero-length transfer: 1024 gives {1024, 0}. A partial packet
  // needs nothing more: 1000 gives {1000}. Writes are merged: 512+512 gives one 1024 transfer.
  // 30000+40000 = 70000 fills the buffer once (65536), and the remaining 4464 (8 packets plus 368
  // bytes) is sent alone. An empty flush still sends one zero-length transfer.
  const Durum durumlar[] = {
      {{1000}, {1000}},
      {{1024}, {1024, 0}},
      {{}, {0}},
      {{65546}, {65536, 10}},
      {{512, 512}, {1024, 0}},
      {{65536}, {65536, 0}},
      {{30000, 40000}, {65536, 4464}},
      {{511}, {511}},
  };
  for (const auto& d : durumlar) {
    auto k = std::make_shared<KayitliCikis::Kayit>();
    // The arguments are the endpoint, the packet size and the buffer size, which is itself rounded
    // to whole packets.
    UsbYazici y(std::make_unique<KayitliCikis>(k), 512, aktarim_boyu(YAZMA_AKTARIMI, 512));
    std::vector<std::uint8_t> hepsi;
    for (auto n : d.yazilanlar) {
      auto parca = dizi(n);
      ASSERT_TRUE(y.yaz(parca));
      hepsi.insert(hepsi.end(), parca.begin(), parca.end());
    }
    ASSERT_TRUE(y.bosalt());
    EXPECT_EQ(k->aktarimlar, d.aktarimlar) << ::testing::PrintToString(d.yazilanlar);
    EXPECT_EQ(k->baytlar, hepsi);
    // However many transfers a flush issues, it waits with exactly one `tamamla` call.
    EXPECT_EQ(k->tamamlama, 1) << "a flush waits for every transfer";
  }
}

TEST(UsbYazici, BufferIsWholePacketsAndFlushReportsTheTransferError) {
  // Packet size 1000: the buffer is 66000 bytes, so 66000 bytes fill it.
  auto k = std::make_shared<KayitliCikis::Kayit>();
  // At packet 1000 the buffer is 66000 bytes. Writing 68000 bytes sends the full 66000 at once and
  // keeps 2000 buffered until the flush.
  UsbYazici y(std::make_unique<KayitliCikis>(k), 1000, aktarim_boyu(YAZMA_AKTARIMI, 1000));
  ASSERT_TRUE(y.yaz(dizi(66000 + 2000)));
  EXPECT_THAT(k->aktarimlar, ElementsAre(66000));
  k->hata = "USB aygıtı yok (çıkarıldı)";
  // The flush still sends the 2000 bytes and then a zero-length transfer, because 2000 is two
  // whole packets. Only then does the completion report the error.
  auto s = y.bosalt();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "USB aygıtı yok (çıkarıldı)");
  EXPECT_THAT(k->aktarimlar, ElementsAre(66000, 2000, 0));
  // The next batch starts afresh.
  ASSERT_TRUE(y.yaz(dizi(5)));
  ASSERT_TRUE(y.bosalt());
  EXPECT_THAT(k->aktarimlar, ElementsAre(66000, 2000, 0, 5));
}

// ---- The switch --------------------------------------------------------------------------

std::vector<std::uint8_t> dizgi_verisi(std::string_view s) {
  // A string request is expected to carry the string's bytes plus a terminating zero byte.
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

TEST(AksesuaraGecir, SendsTheProtocolRequestTheStringsAndStart) {
  auto usb = std::make_shared<SahteUsb>();
  SahteDavranis d;
  // The fake device stays switched and never reappears as an accessory.
  d.geri_gelir = false;
  const auto no = usb->listeye_ekle(tablet_cihazi(), d);
  auto liste = usb->listele();
  ASSERT_TRUE(liste);
  ASSERT_TRUE(aksesuara_gecir(*liste->at(0)));

  const auto istekler = usb->kayit->ile([](auto& k) { return k.istekler; });
  // The expected sequence is one request 51 at index 0, five requests 52 at indices 0 to 4, and
  // one request 53 with no data. All of them have value 0 and are addressed to this device.
  ASSERT_EQ(istekler.size(), 7u);
  EXPECT_EQ(istekler[0].istek, 51);
  EXPECT_EQ(istekler[0].indeks, 0);
  for (std::uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(istekler[1 + i].istek, 52);
    EXPECT_EQ(istekler[1 + i].indeks, i);
    EXPECT_EQ(istekler[1 + i].veri, dizgi_verisi(AKSESUAR_DIZGILERI[i]));
  }
  EXPECT_EQ(istekler[6].istek, 53);
  EXPECT_TRUE(istekler[6].veri.empty());
  for (const auto& i : istekler) {
    EXPECT_EQ(i.deger, 0);
    EXPECT_EQ(i.cihaz, no);
  }
  // Strings 0, 1 and 3 are pinned to literal bytes, so a change to `AKSESUAR_DIZGILERI` breaks
  // this test as well.
  EXPECT_EQ(istekler[1].veri, dizgi_verisi("Marlu"));
  EXPECT_EQ(istekler[2].veri, dizgi_verisi("Marlu Display"));
  EXPECT_EQ(istekler[4].veri, dizgi_verisi("1"));
}

TEST(AksesuaraGecir, WithoutAProtocolVersionNothingMoreIsSent) {
  // A two-byte zero reply, a one-byte reply and an empty reply all count as no protocol version.
  // The switch stops after request 51.
  const std::vector<std::uint8_t> cevaplar[] = {{0, 0}, {1}, {}};
  for (const auto& cevap : cevaplar) {
    auto usb = std::make_shared<SahteUsb>();
    SahteDavranis d;
    d.protokol = cevap;
    usb->listeye_ekle(tablet_cihazi(), d);
    auto s = aksesuara_gecir(*usb->listele()->at(0));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), "aksesuar modunu desteklemiyor");
    EXPECT_EQ(usb->kayit->ile([](auto& k) { return k.istekler.size(); }), 1u);
  }
}

TEST(AksesuaraGecir, TheFirstFailedRequestEndsIt) {
  auto usb = std::make_shared<SahteUsb>();
  SahteDavranis d;
  // The fake fails request 52 at index 2. The failed request is still recorded, which makes four
  // requests in all.
  d.hatali_istek = std::make_pair(std::uint8_t{52}, std::uint16_t{2});
  usb->listeye_ekle(tablet_cihazi(), d);
  auto s = aksesuara_gecir(*usb->listele()->at(0));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "USB aktarımı başarısız");
  const auto istekler = usb->kayit->ile([](auto& k) { return k.istekler; });
  ASSERT_EQ(istekler.size(), 4u) << "51, then 52 for strings 0, 1 and 2";
  EXPECT_EQ(istekler.back().istek, 52);
  EXPECT_EQ(istekler.back().indeks, 2);

  // A device that cannot be opened passes its open error through unchanged, before any request is
  // sent.
  auto kapali = std::make_shared<SahteUsb>();
  SahteDavranis acilmaz;
  acilmaz.acma_hatasi = "USB aygıtına erişim izni yok";
  kapali->listeye_ekle(tablet_cihazi(), acilmaz);
  auto a = aksesuara_gecir(*kapali->listele()->at(0));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.hata(), "USB aygıtına erişim izni yok");
  EXPECT_TRUE(kapali->kayit->ile([](auto& k) { return k.istekler.empty(); }));
}

// ---- Opening an accessory ------------------------------------------------------------

// The run time alone: the shared fixture without the engine.
using IoTesti = tablet::fikstur::MotorTesti;
using KabloAc = IoTesti;

TEST_F(KabloAc, FailsWithoutUsableEndpoints) {
  struct Durum {
    const char* ad;
    SahteDavranis d;
    std::string hata;
  };
  // Builds a behaviour that differs only in its interface descriptor.
  auto davranis = [](std::optional<ArayuzTanimi> a) {
    SahteDavranis d;
    d.arayuz = std::move(a);
    return d;
  };
  SahteDavranis acilmaz;
  acilmaz.acma_hatasi = "USB aygıtı yok (çıkarıldı)";
  SahteDavranis alinmaz = davranis(test::aksesuar_arayuzu());
  alinmaz.alma_hatasi = "USB arayüzü başka bir program tarafından kullanılıyor";
  // Endpoints are {address, attributes, packet size}. Address bit 0x80 marks an IN endpoint,
  // attribute 0x02 is bulk and 0x03 is interrupt. With no endpoints at all the IN error is
  // reported, so IN is checked before OUT. An interrupt OUT endpoint does not count as an OUT
  // endpoint.
  const Durum durumlar[] = {
      {"no descriptor", davranis(std::nullopt), "arayüz tanımı yok"},
      {"no endpoints", davranis(ArayuzTanimi{}), "giriş uç noktası yok"},
      {"OUT only", davranis(ArayuzTanimi{0, 0, 0xFF, {{0x01, 0x02, 512}}}), "giriş uç noktası yok"},
      {"IN only", davranis(ArayuzTanimi{0, 0, 0xFF, {{0x81, 0x02, 512}}}), "çıkış uç noktası yok"},
      {"interrupt OUT only",
       davranis(ArayuzTanimi{0, 0, 0xFF, {{0x81, 0x02, 512}, {0x02, 0x03, 64}}}),
       "çıkış uç noktası yok"},
      {"open fails", acilmaz, "USB aygıtı yok (çıkarıldı)"},
      {"claim fails", alinmaz, "USB arayüzü başka bir program tarafından kullanılıyor"},
  };
  for (const auto& d : durumlar) {
    auto usb = std::make_shared<SahteUsb>();
    // Product 0x2D01 is an accessory identity, so `kablo_ac` applies directly without a switch.
    usb->listeye_ekle(cihaz(0x18D1, 0x2D01, 0, {0xFF}), d.d);
    auto k = kablo_ac(io_.get_executor(), *usb->listele()->at(0), ALPN);
    ASSERT_FALSE(k) << d.ad;
    EXPECT_EQ(k.hata(), d.hata) << d.ad;
  }
}

TEST_F(KabloAc, TakesTheFirstBulkEndpointsAndSizesTheReads) {
  for (std::uint16_t paket : {64, 512, 1024, 1000}) {
    auto usb = std::make_shared<SahteUsb>();
    SahteDavranis d;
    // An interrupt IN endpoint comes first, and two bulk endpoints follow in each direction. Only
    // the first bulk IN (0x81) and the first bulk OUT (0x02) may be taken.
    d.arayuz = ArayuzTanimi{0,
                            0,
                            0xFF,
                            {{0x83, 0x03, 64},
                             {0x02, 0x02, paket},
                             {0x81, 0x02, paket},
                             {0x04, 0x02, paket},
                             {0x85, 0x02, paket}}};
    usb->listeye_ekle(cihaz(0x18D1, 0x2D00, 0, {0xFF}), d);
    auto k = kablo_ac(io_.get_executor(), *usb->listele()->at(0), ALPN);
    ASSERT_TRUE(k) << k.hata();
    EXPECT_EQ(k->ucu.yerel_adres(), zunta::kablo::host_adresi) << "the host is the QUIC server";
    k->ucu.kapat(0, "");
    // The reads are 16384 rounded up to whole packets: 17000 at 1000-byte packets, and unchanged
    // at 64, 512 and 1024, which already divide 16384.
    const std::size_t beklenen = paket == 1000 ? 17000 : 16384;
    usb->kayit->ile([&](auto& r) {
      EXPECT_THAT(r.okuyucular, ElementsAre(std::make_pair(beklenen, std::size_t{4}))) << paket;
      EXPECT_THAT(r.okuma_uclari, ElementsAre(0x81));
      EXPECT_THAT(r.yazma_uclari, ElementsAre(0x02));
      // Ending the device's side ends the tunnel's threads.
      for (int fd : r.tablet_uclari) ::shutdown(fd, SHUT_RDWR);
    });
  }
}

// ---- The watch, end to end -----------------------------------------------------------------

mesaj::KodluKare kare(std::uint8_t dolgu, bool anahtar = false) {
  // The frame payload is 3000+dolgu bytes, all equal to `dolgu`, so each of the three frames can
  // be told apart by its length and content.
  return {mesaj::Baytlar(3000 + dolgu, dolgu), 1000u + dolgu, anahtar, 0};
}

class IzlemeTesti : public IoTesti {
 protected:
  void SetUp() override {
    // The host runs with a fake back end that shares `arka_`, so a test can queue frames with
    // `arka_->kare_ekle`.
    host_kur("aksesuar", std::make_unique<zunta::test::SahteArka>(arka_),
             [](oturum::HostAyari& ayar) {
               ayar.sureler.kontrol_akisi = 2s;
               ayar.sureler.el_sikisma = 2s;
               ayar.sureler.onay = 5s;
             });
  }

  // Closing the fake USB ends the hot-plug stream, which ends the watch. This is waited for before
  // the tablets and cables are torn down, and only if the watch was started.
  void TearDown() override {
    if (basladi_) {
      usb_->kapat();
      EXPECT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
    }
    for (auto& uc : tablet_uclari_) uc.kapat(0, "");
    // Both directions of every cable end, so the tunnels' threads finish.
    for (int fd : kablo_fd_) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    usb_->kayit->ile([](auto& k) {
      for (int fd : k.tablet_uclari) ::shutdown(fd, SHUT_RDWR);
    });
    IoTesti::TearDown();
  }

  // Starts the watch with short delays; its lines are recorded.
  void baslat() {
    // The short retry gap and check period keep failing opens and retries fast enough for `ZAMAN`.
    IzlemeAyari ayar;
    ayar.deneme_arasi = 1ms;
    ayar.kontrol_suresi = 100ms;
    // The log callback may run off the test thread, so lines are appended under `satir_kilidi_`.
    ayar.gunluk = [this](std::string_view s) {
      std::lock_guard k(satir_kilidi_);
      satirlar_.emplace_back(s);
    };
    basladi_ = true;
    auto bitti = std::make_shared<std::promise<void>>();
    izleme_ = bitti->get_future();
    // The completion handler sets the promise whether the coroutine returned or threw, so
    // `izleme_` becomes ready whenever the watch ends.
    asio::co_spawn(io_, izle(host_, ALPN, usb_, std::move(ayar)),
                   [bitti](std::exception_ptr) { bitti->set_value(); });
  }
  // Checks without blocking whether the watch has already ended.
  bool bitti() { return izleme_.wait_for(0s) == std::future_status::ready; }

  // Returns a copy so that callers can search it without holding the lock.
  std::vector<std::string> satirlar() {
    std::lock_guard k(satir_kilidi_);
    return satirlar_;
  }
  bool satir_bekle(const std::string& s) {
    return bekle_ki([&] {
      auto v = satirlar();
      return std::find(v.begin(), v.end(), s) != v.end();
    });
  }

  std::vector<test::Istek> istekler(CihazNo no) {
    return usb_->kayit->ile([&](auto& k) {
      std::vector<test::Istek> v;
      for (const auto& i : k.istekler) {
        if (i.cihaz == no) v.push_back(i);
      }
      return v;
    });
  }
  int acmalar(CihazNo no) {
    // The `count` check keeps the query from inserting a zero entry for a device that was never
    // opened.
    return usb_->kayit->ile([&](auto& k) { return k.acmalar.count(no) ? k.acmalar[no] : 0; });
  }

  // A device that switches without coming back: once its request 53 is
  // seen, every event before it has been handled.
  void isaret_tak() {
    // Used as a barrier. Because request 53 is the last step of a switch, seeing it on this device
    // means the earlier events have been handled, so the "nothing happened" checks that follow are
    // meaningful.
    SahteDavranis d;
    d.geri_gelir = false;
    const auto no = usb_->tak(tablet_cihazi("İşaret"), d);
    ASSERT_TRUE(bekle_ki([&] {
      auto v = istekler(no);
      return !v.empty() && v.back().istek == 53;
    }));
    ASSERT_TRUE(satir_bekle("kablo: İşaret aksesuar moduna geçiriliyor"));
  }

  // The device's side of the next accessory's bulk endpoints: a tunnel as
  // the QUIC client, and the test tablet connecting through it to the host.
  std::unique_ptr<tablet::TestTableti> tablet_bagla(tablet::TabletAyari ayar) {
    int fd = -1;
    // Takes the oldest device-side descriptor and removes it, so that each cable serves one
    // tablet.
    EXPECT_TRUE(bekle_ki([&] {
      return usb_->kayit->ile([&](auto& k) {
        if (k.tablet_uclari.empty()) return false;
        fd = k.tablet_uclari.front();
        k.tablet_uclari.pop_front();
        return true;
      });
    }));
    // A failed wait has already been recorded as a test failure; returning null lets the caller's
    // `ASSERT_TRUE(t)` stop the test.
    if (fd < 0) return nullptr;
    // A duplicate is kept so that `TearDown` can shut down and close the cable even after the
    // endpoint owns `fd`.
    kablo_fd_.push_back(::dup(fd));
    auto uc = kablo_ucu(fd, false);
    if (!uc.gecerli()) return nullptr;
    tablet_uclari_.push_back(uc);
    return IoTesti::tablet_bagla(uc, zunta::kablo::host_adresi, std::move(ayar));
  }
  // A tablet the host already knows.
  std::unique_ptr<tablet::TestTableti> tanidik_tablet_bagla() {
    tablet::TabletAyari ayar;
    // Registering the identity beforehand lets the handshake succeed without an approval round.
    tanit(ayar);
    return tablet_bagla(std::move(ayar));
  }

  std::shared_ptr<zunta::test::SahteArkaDurumu> arka_ =
      std::make_shared<zunta::test::SahteArkaDurumu>();
  std::shared_ptr<SahteUsb> usb_ = std::make_shared<SahteUsb>();
  bool basladi_ = false;
  std::future<void> izleme_;
  std::mutex satir_kilidi_;
  std::vector<std::string> satirlar_;
  std::vector<quic::Uc> tablet_uclari_;
  std::vector<int> kablo_fd_;
};

// Listed in the order İkinci, keyboard, hub, iPad, Birinci. The log shows Birinci first, so listed
// devices are handled last first. The exact two-line log also shows that the other three leave no
// line.
TEST_F(IzlemeTesti, KeyboardsHubsAndAppleAreNeverAskedListedDevicesLastFirst) {
  SahteDavranis gelmez;
  gelmez.geri_gelir = false;
  const auto ikinci = usb_->listeye_ekle(tablet_cihazi("İkinci"), gelmez);
  const auto klavye = usb_->listeye_ekle(cihaz(0x046D, 0xC31C, 0, {3, 3}, "Klavye"));
  const auto hub = usb_->listeye_ekle(cihaz(0x2109, 0x2813, 9, {9}, "Hub"));
  const auto apple = usb_->listeye_ekle(cihaz(0x05AC, 0x12A8, 0, {0xFF, 6}, "iPad"));
  const auto birinci = usb_->listeye_ekle(tablet_cihazi("Birinci"), gelmez);
  baslat();
  ASSERT_TRUE(satir_bekle("kablo: İkinci aksesuar moduna geçiriliyor"));
  EXPECT_THAT(satirlar(), ElementsAre("kablo: Birinci aksesuar moduna geçiriliyor",
                                      "kablo: İkinci aksesuar moduna geçiriliyor"));
  EXPECT_EQ(istekler(birinci).size(), 7u);
  EXPECT_EQ(istekler(ikinci).size(), 7u);
  for (auto no : {klavye, hub, apple}) {
    EXPECT_TRUE(istekler(no).empty()) << no;
    EXPECT_EQ(acmalar(no), 0) << no;
  }
  // The same goes for devices plugged in later.
  const auto sonra = usb_->tak(cihaz(0x05AC, 0x12AB, 0, {0xFF}, "iPad"));
  isaret_tak();
  EXPECT_TRUE(istekler(sonra).empty());
  // Skipped devices do not end the watch.
  EXPECT_FALSE(bitti());
}

TEST_F(IzlemeTesti, ATabletIsSwitchedOpenedPairedAndGetsFrames) {
  baslat();
  const auto no = usb_->tak(tablet_cihazi("Pixel Tablet"));
  ASSERT_TRUE(satir_bekle("kablo: Pixel Tablet aksesuar moduna geçiriliyor"));
  ASSERT_TRUE(satir_bekle("kablo: Pixel Tablet bağlandı"));
  const auto gecis = istekler(no);
  ASSERT_EQ(gecis.size(), 7u);
  EXPECT_EQ(gecis[0].istek, 51);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gecis[1 + i].istek, 52);
    EXPECT_EQ(gecis[1 + i].veri, dizgi_verisi(AKSESUAR_DIZGILERI[i]));
  }
  EXPECT_EQ(gecis[6].istek, 53);
  // The device that reappears after the switch gets its own number. It is opened without any
  // switch requests.
  const auto aksesuar = usb_->son_aksesuar();
  ASSERT_NE(aksesuar, 0u);
  EXPECT_TRUE(istekler(aksesuar).empty()) << "an accessory is opened, not switched";
  EXPECT_EQ(acmalar(aksesuar), 1);

  // A new tablet pairs with the user's approval over the cable.
  eslesme_->store(true);
  tablet::TabletAyari ayar;
  ayar.ad = "Pixel Tablet";
  ayar.bilgi.genislik = 1280;
  ayar.bilgi.yukseklik = 800;
  auto t = tablet_bagla(ayar);
  ASSERT_TRUE(t);
  // The handshake runs on another thread because it blocks until the approval below is answered.
  auto cevap_f = std::async(std::launch::async, [&] { return calistir(t->el_sikis()); });
  auto istek = onaylar_->al_bloklu(ZAMAN);
  ASSERT_TRUE(istek);
  EXPECT_EQ(istek->ad, "Pixel Tablet");
  // The approval request carries the tablet's name and the address it connects from over the
  // cable.
  EXPECT_EQ(istek->adres.to_string(), "169.254.77.2");
  istek->yanit.gonder(true);
  auto cevap = cevap_f.get();
  ASSERT_TRUE(cevap) << cevap.hata();
  ASSERT_TRUE(cevap->kabul) << cevap->hata.value_or("");
  EXPECT_TRUE(taninanlar_->ile([&](auto& s) { return s.tanidik_mi(t->kimlik().acik()); }));

  // Frames reach the tablet over the bulk endpoints.
  for (std::uint8_t i = 1; i <= 3; ++i) arka_->kare_ekle(kare(i, i == 1));
  std::map<std::uint32_t, tablet::AlinanKare> alinan;
  // Frames are keyed by their `sira` field, so the check holds whatever order they arrive in.
  for (int i = 0; i < 3; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    alinan[k->baslik.sira] = std::move(*k);
  }
  for (std::uint8_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(alinan.count(i));
    EXPECT_EQ(alinan[i].veri, mesaj::Baytlar(3000 + i, i));
  }
  ASSERT_TRUE(calistir(t->yaz(mesaj::Ping{9})));
  // Any messages before the Pong, such as further frames, are skipped.
  for (;;) {
    auto m = calistir(t->oku());
    ASSERT_TRUE(m) << m.hata();
    if (std::holds_alternative<mesaj::Pong>(*m)) break;
  }
  // Every OUT transfer is at most the 64 KiB buffer, and the writes ended
  // their transfers (the tablet got everything).
  usb_->kayit->ile([](auto& k) {
    ASSERT_FALSE(k.cikis_aktarimlari.empty());
    // The check is against `YAZMA_AKTARIMI` itself, which at 512-byte packets equals the rounded
    // buffer.
    for (auto n : k.cikis_aktarimlari) EXPECT_LE(n, YAZMA_AKTARIMI);
    // The reopened accessory uses the default 512-byte packets, so reads stay at 16384.
    EXPECT_THAT(k.okuyucular, ElementsAre(std::make_pair(std::size_t{16384}, std::size_t{4})));
  });
}

TEST_F(IzlemeTesti, ASilentRefusalIsNotAskedAgainUntilReattached) {
  const std::vector<std::uint8_t> cevaplar[] = {{0, 0}, {1}};
  baslat();
  for (const auto& cevap : cevaplar) {
    SahteDavranis d;
    d.protokol = cevap;
    auto b = tablet_cihazi("Eski Telefon");
    const auto no = usb_->tak(b, d);
    // The same device reported again while attached: not asked again.
    b.kimlik = no;
    usb_->tak(b, d);
    isaret_tak();
    // Only request 51 was sent, once, although the device was reported twice.
    ASSERT_EQ(istekler(no).size(), 1u);
    EXPECT_EQ(istekler(no)[0].istek, 51);
    // Removed and attached again: asked again.
    usb_->cikar(no);
    usb_->tak(b, d);
    isaret_tak();
    EXPECT_EQ(istekler(no).size(), 2u);
  }
  // A refusal writes no log line; only the barrier device's lines appear.
  for (const auto& s : satirlar()) EXPECT_EQ(s, "kablo: İşaret aksesuar moduna geçiriliyor");
  EXPECT_FALSE(bitti());
}

TEST_F(IzlemeTesti, AListedAccessoryIsOpenedAtOnceAndItsNameFallsBack) {
  SahteDavranis d;
  d.arayuz = test::aksesuar_arayuzu();
  // A device that is already an accessory when listed is opened without any switch request. With
  // no product name, the log falls back to "Android".
  const auto no = usb_->listeye_ekle(cihaz(0x18D1, 0x2D01, 0, {0xFF, 0xFF}), d);
  baslat();
  ASSERT_TRUE(satir_bekle("kablo: Android bağlandı"));
  EXPECT_TRUE(istekler(no).empty());
  EXPECT_EQ(acmalar(no), 1);
  auto t = tanidik_tablet_bagla();
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  EXPECT_TRUE(c->kabul);
}

TEST_F(IzlemeTesti, AnAccessoryReportedAgainWhileAttachedIsOpenedOnce) {
  // Listed at the start and reported by the hot-plug stream as well (it
  // arrived while the listing ran), and one the stream reports twice: each
  // is opened once, and its cable serves a tablet.
  SahteDavranis d;
  d.arayuz = test::aksesuar_arayuzu();
  auto listelenen = cihaz(0x18D1, 0x2D01, 0, {0xFF, 0xFF}, "Listede");
  listelenen.kimlik = usb_->listeye_ekle(listelenen, d);
  usb_->tak(listelenen, d);
  baslat();
  ASSERT_TRUE(satir_bekle("kablo: Listede bağlandı"));
  auto takilan = cihaz(0x18D1, 0x2D01, 0, {0xFF, 0xFF}, "Takılan");
  takilan.kimlik = usb_->tak(takilan, d);
  usb_->tak(takilan, d);
  ASSERT_TRUE(satir_bekle("kablo: Takılan bağlandı"));
  isaret_tak();
  // The duplicate reports caused no second open, and the exact three-line log shows that no second
  // "connected" line was written.
  EXPECT_EQ(acmalar(listelenen.kimlik), 1);
  EXPECT_EQ(acmalar(takilan.kimlik), 1);
  EXPECT_THAT(satirlar(), ElementsAre("kablo: Listede bağlandı", "kablo: Takılan bağlandı",
                                      "kablo: İşaret aksesuar moduna geçiriliyor"));
  auto t = tanidik_tablet_bagla();
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  EXPECT_TRUE(c->kabul);
}

TEST_F(IzlemeTesti, ASwitchedDeviceWithoutANameIsAQuestionMark) {
  baslat();
  usb_->tak(tablet_cihazi(std::nullopt));
  // A switched device without a name is logged as "?". The accessory it comes back as has no name
  // either, so it is logged as "Android".
  ASSERT_TRUE(satir_bekle("kablo: ? aksesuar moduna geçiriliyor"));
  ASSERT_TRUE(satir_bekle("kablo: Android bağlandı"));
}

TEST_F(IzlemeTesti, TenFailedOpensReportTheLastError) {
  struct Durum {
    std::optional<ArayuzTanimi> arayuz;
    std::string hata;
  };
  const Durum durumlar[] = {
      {ArayuzTanimi{0, 0, 0xFF, {{0x81, 0x02, 512}}}, "çıkış uç noktası yok"},
      {ArayuzTanimi{0, 0, 0xFF, {{0x01, 0x02, 512}}}, "giriş uç noktası yok"},
      {std::nullopt, "arayüz tanımı yok"},
  };
  baslat();
  for (const auto& d : durumlar) {
    SahteDavranis davranis;
    davranis.arayuz = d.arayuz;
    // Each broken accessory is tried ten times, and one line reports the last error. The log keeps
    // plug order, one line per device.
    const auto no = usb_->tak(cihaz(0x18D1, 0x2D01, 0, {0xFF}, "Bozuk"), davranis);
    ASSERT_TRUE(satir_bekle("kablo: aksesuar açılamadı: " + d.hata));
    EXPECT_EQ(acmalar(no), 10);
  }
  isaret_tak();
  EXPECT_THAT(satirlar(), ElementsAre("kablo: aksesuar açılamadı: çıkış uç noktası yok",
                                      "kablo: aksesuar açılamadı: giriş uç noktası yok",
                                      "kablo: aksesuar açılamadı: arayüz tanımı yok",
                                      "kablo: İşaret aksesuar moduna geçiriliyor"));
}

TEST_F(IzlemeTesti, UnpluggingAnOpenAccessoryClosesItsSession) {
  baslat();
  // Unplugging a device that was only switched just forgets it.
  SahteDavranis gelmez;
  gelmez.geri_gelir = false;
  const auto sadece = usb_->tak(tablet_cihazi("Yalnız"), gelmez);
  ASSERT_TRUE(satir_bekle("kablo: Yalnız aksesuar moduna geçiriliyor"));
  // The switched device never came back, so removing it closes nothing and adds no line.
  usb_->cikar(sadece);

  usb_->tak(tablet_cihazi("Pixel Tablet"));
  ASSERT_TRUE(satir_bekle("kablo: Pixel Tablet bağlandı"));
  auto t = tanidik_tablet_bagla();
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c && c->kabul);

  // Unplugging the open accessory closes the tablet's connection with code 0 and the reason "kablo
  // cekildi".
  usb_->cikar(usb_->son_aksesuar());
  auto neden = calistir(t->baglanti().kapanis());
  EXPECT_EQ(neden.kod, 0u);
  EXPECT_EQ(neden.neden, "kablo cekildi");
  isaret_tak();
  EXPECT_THAT(satirlar(), ElementsAre("kablo: Yalnız aksesuar moduna geçiriliyor",
                                      "kablo: Pixel Tablet aksesuar moduna geçiriliyor",
                                      "kablo: Pixel Tablet bağlandı",
                                      "kablo: İşaret aksesuar moduna geçiriliyor"));
}

// ---- The end of the watch ------------------------------------------------------------------

TEST_F(IzlemeTesti, AFailedStartEndsTheWatch) {
  // A failure to start the hot-plug watch ends the watch. It is logged once, behind the prefix
  // "Android kablosu izlenemiyor: ".
  usb_->baslatma_hatasi = "bu sistemde USB takma bildirimi yok";
  baslat();
  ASSERT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
  EXPECT_THAT(satirlar(),
              ElementsAre("Android kablosu izlenemiyor: bu sistemde USB takma bildirimi yok"));
}

TEST_F(IzlemeTesti, AFailedListingEndsTheWatch) {
  // A listing failure is fatal in the same way, with the same prefix.
  usb_->listeleme_hatasi = "USB aygıtları listelenemedi: USB hatası: LIBUSB_ERROR_IO";
  baslat();
  ASSERT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
  EXPECT_THAT(satirlar(), ElementsAre("Android kablosu izlenemiyor: USB aygıtları listelenemedi: "
                                      "USB hatası: LIBUSB_ERROR_IO"));
}

TEST_F(IzlemeTesti, AFacilityFaultEndsTheWatch) {
  baslat();
  // A fault reported after start also ends the watch rather than being retried.
  usb_->ariza("USB olayları işlenemiyor: USB hatası: LIBUSB_ERROR_IO");
  ASSERT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
  EXPECT_THAT(satirlar(), ElementsAre("Android kablosu izlenemiyor: USB olayları işlenemiyor: "
                                      "USB hatası: LIBUSB_ERROR_IO"));
}

TEST_F(IzlemeTesti, ASwitchJobThatDoesNotReturnEndsTheWatch) {
  baslat();
  SahteDavranis d;
  // When the switch job crashes, the watch ends, and the error is logged as "arka plan işi
  // tamamlanamadı: " followed by the fake's message.
  d.cokme = true;
  usb_->tak(tablet_cihazi(), d);
  ASSERT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
  EXPECT_THAT(satirlar(), ElementsAre("Android kablosu izlenemiyor: arka plan işi tamamlanamadı: "
                                      "sahte aygıt çöktü"));
}

TEST_F(IzlemeTesti, TheEndOfTheHotPlugStreamEndsTheWatch) {
  baslat();
  // Closing the fake USB ends the hot-plug stream, which ends the watch with a single line.
  usb_->kapat();
  ASSERT_EQ(izleme_.wait_for(ZAMAN), std::future_status::ready);
  EXPECT_THAT(satirlar(),
              ElementsAre("Android kablosu izlenemiyor: USB takma bildirimleri kesildi"));
}

}  // namespace
}  // namespace zunta_usb
