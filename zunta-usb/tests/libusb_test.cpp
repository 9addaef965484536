// The libusb facility on this machine, whatever USB devices it has (none on
// the build machines, some on a developer's): it starts once, lists each
// device under one identity, reports no fault, and stops cleanly with its
// threads. And the product-string conversion.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "zunta-usb/libusb_usb.hpp"

namespace zunta_usb {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> utf16le(std::initializer_list<std::uint16_t> birimler) {
  std::vector<std::uint8_t> v;
  for (auto b : birimler) {
    v.push_back(static_cast<std::uint8_t>(b & 0xFF));
    v.push_back(static_cast<std::uint8_t>(b >> 8));
  }
  return v;
}

TEST(Utf16le, ProductStringsBecomeUtf8) {
  struct Durum {
    std::vector<std::uint8_t> veri;
    std::string beklenen;
  };
  auto tek_bayt_fazla = utf16le({'P', 'i', 'x', 'e', 'l'});
  tek_bayt_fazla.push_back('!');
  const Durum durumlar[] = {
      {utf16le({'P', 'i', 'x', 'e', 'l', ' ', '7'}), "Pixel 7"},
      {utf16le({0x0130, 0x015F, 0x0131, 'k'}), "İşık"},
      {utf16le({0x20AC}), "\xE2\x82\xAC"},
      {utf16le({0xD83D, 0xDCF1}), "\xF0\x9F\x93\xB1"},  // a surrogate pair
      {utf16le({'a', 0xD83D, 'b'}),
       "a\xEF\xBF\xBD"
       "b"},  // an unpaired high surrogate
      {utf16le({0xDCF1, 'c'}),
       "\xEF\xBF\xBD"
       "c"},  // a lone low surrogate
      {tek_bayt_fazla, "Pixel"},
      {{}, ""},
  };
  for (const auto& d : durumlar) EXPECT_EQ(utf16le_utf8(d.veri), d.beklenen);
}

// The identities of a listing: each non-zero and its own; the facts of
// each by identity.
std::map<CihazNo, CihazBilgisi> kimlikler(const std::vector<std::shared_ptr<UsbCihazi>>& liste) {
  std::map<CihazNo, CihazBilgisi> v;
  for (const auto& c : liste) {
    EXPECT_NE(c->bilgi().kimlik, 0u);
    EXPECT_TRUE(v.emplace(c->bilgi().kimlik, c->bilgi()).second) << "identity listed twice";
  }
  return v;
}

// A device in both listings has the same facts in both.
void ayni_olmali(const std::map<CihazNo, CihazBilgisi>& ilk,
                 const std::map<CihazNo, CihazBilgisi>& yine) {
  for (const auto& [no, b] : yine) {
    auto it = ilk.find(no);
    if (it == ilk.end()) continue;
    EXPECT_EQ(b.satici, it->second.satici) << no;
    EXPECT_EQ(b.urun, it->second.urun) << no;
    EXPECT_EQ(b.arayuz_siniflari, it->second.arayuz_siniflari) << no;
  }
}

std::size_t is_parcacigi_sayisi() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* g = ::readdir(d)) {
      if (g->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

// The names of this process's threads, for a failure's message.
std::string is_parcacigi_adlari() {
  std::string adlar;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* g = ::readdir(d)) {
      if (g->d_name[0] == '.') continue;
      std::ifstream f(std::string("/proc/self/task/") + g->d_name + "/comm");
      std::string ad;
      std::getline(f, ad);
      adlar += ad + " ";
    }
    ::closedir(d);
  }
  return adlar;
}

TEST(LibusbTesisi, StartsOnceListsEachDeviceOnceAndStops) {
  LibusbAyari ayar;
  ayar.ariza_beklemesi = 20ms;
  auto usb = libusb_tesisi(ayar);
  auto olaylar = usb->olaylari_baslat();
  ASSERT_TRUE(olaylar) << olaylar.hata();
  auto ikinci = usb->olaylari_baslat();
  ASSERT_FALSE(ikinci);
  EXPECT_EQ(ikinci.hata(), "USB takma bildirimleri zaten başladı");

  auto liste = usb->listele();
  ASSERT_TRUE(liste) << liste.hata();
  const auto ilk = kimlikler(*liste);
  // Listed again, a device keeps its identity and facts (one that arrived
  // meanwhile is the hot-plug stream's).
  auto yine = usb->listele();
  ASSERT_TRUE(yine) << yine.hata();
  ayni_olmali(ilk, kimlikler(*yine));

  // Releasing the facility stops its threads and closes the stream; what
  // came before is arrivals and departures, never a fault, and no device
  // the stream reports was listed.
  usb.reset();
  for (;;) {
    auto o = olaylar->al_bloklu(10s);
    ASSERT_FALSE(o.durum() == zunta::kanal::AlimDurumu::Bos) << "the stream did not end";
    if (o.kapali()) break;
    EXPECT_NE(o->tur, TakmaOlayi::Tur::ariza) << o->hata;
    if (o->tur == TakmaOlayi::Tur::takildi) {
      EXPECT_FALSE(ilk.contains(o->kimlik)) << "reported by the listing and by the stream";
    }
  }
}

TEST(LibusbTesisi, StoppingEndsItsThreads) {
  auto dongu = [] {
    LibusbAyari ayar;
    ayar.ariza_beklemesi = 20ms;
    auto usb = libusb_tesisi(ayar);
    auto olaylar = usb->olaylari_baslat();
    ASSERT_TRUE(olaylar) << olaylar.hata();
    ASSERT_TRUE(usb->listele());
  };
  // A first round starts what lives as long as the process (a sanitizer's
  // own thread, say).
  dongu();
  const auto once = is_parcacigi_sayisi();
  for (int i = 0; i < 5; ++i) dongu();
  // libusb's own threads end with its context; none of ours is left.
  const auto bekle = std::chrono::steady_clock::now() + 30s;
  while (is_parcacigi_sayisi() > once && std::chrono::steady_clock::now() < bekle) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(is_parcacigi_sayisi(), once) << is_parcacigi_adlari();
}

// The voluntary context switches of this process's thread named `ad` so far
// (each one a sleep the thread began); none when no thread has that name.
std::optional<long> uyumalar(const std::string& ad) {
  std::optional<long> n;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* g = ::readdir(d)) {
      if (g->d_name[0] == '.') continue;
      const std::string k = std::string("/proc/self/task/") + g->d_name;
      std::string satir;
      std::getline(std::ifstream(k + "/comm"), satir);
      if (satir != ad) continue;
      std::ifstream durum(k + "/status");
      while (std::getline(durum, satir)) {
        if (satir.rfind("voluntary_ctxt_switches:", 0) == 0) n = std::stol(satir.substr(24));
      }
    }
    ::closedir(d);
  }
  return n;
}

// With nothing plugged in or out, the event thread sleeps in libusb: it does
// not wake up again and again to look whether it should stop (the stop
// interrupts its wait; the tests above show it ends).
TEST(LibusbTesisi, TheEventThreadSleepsUntilSomethingHappens) {
  auto usb = libusb_tesisi();
  auto olaylar = usb->olaylari_baslat();
  ASSERT_TRUE(olaylar) << olaylar.hata();
  std::optional<long> once;
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (!(once = uyumalar("usb-olay")) && std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(once) << is_parcacigi_adlari();
  // A stretch with nothing to do: a thread that polls would wake several
  // times a second.
  std::this_thread::sleep_for(2s);
  const auto sonra = uyumalar("usb-olay");
  ASSERT_TRUE(sonra);
  EXPECT_LE(*sonra - *once, 2) << "the event thread kept waking up";
}

TEST(LibusbTesisi, ListingWorksWithoutTheHotPlugStream) {
  auto usb = libusb_tesisi();
  auto liste = usb->listele();
  ASSERT_TRUE(liste) << liste.hata();
  const auto ilk = kimlikler(*liste);
  auto yine = usb->listele();
  ASSERT_TRUE(yine) << yine.hata();
  ayni_olmali(ilk, kimlikler(*yine));
}

}  // namespace
}  // namespace zunta_usb
