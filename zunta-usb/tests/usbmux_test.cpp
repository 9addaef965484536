// The daemon protocol against a fake daemon on a temporary Unix socket:
// requests, replies in both formats, bad messages, the listening job.
#include "zunta-usb/usbmux.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "sahte_daemon.hpp"

namespace zunta_usb::usbmux {
namespace {

using namespace std::chrono_literals;
using sahte::Eylem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto ZAMAN = 10s;

std::string metin_of(int fd, std::size_t n) {
  std::string s(n, '\0');
  std::size_t alinan = 0;
  while (alinan < n) {
    const ssize_t r = ::recv(fd, s.data() + alinan, n - alinan, 0);
    if (r <= 0) break;
    alinan += static_cast<std::size_t>(r);
  }
  s.resize(alinan);
  return s;
}

// ---- Property lists ----------------------------------------------------------

TEST(SozlukTesti, RequestIsAnXmlPlistWithItsKeysInOrder) {
  auto s = istek("Listen");
  EXPECT_EQ(s.metin("MessageType"), "Listen");
  EXPECT_EQ(s.metin("ClientVersionString"), "marlu-display");
  EXPECT_EQ(s.metin("ProgName"), "Marlu Display");
  EXPECT_EQ(s.sayi("kLibUSBMuxVersion"), 3u);
  auto xml = s.xml();
  ASSERT_TRUE(xml) << xml.hata();
  EXPECT_THAT(*xml,
              ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
  // The whole dictionary, keys in order, one tab deep.
  EXPECT_THAT(*xml, ::testing::EndsWith("<plist version=\"1.0\">\n<dict>\n"
                                        "\t<key>MessageType</key>\n"
                                        "\t<string>Listen</string>\n"
                                        "\t<key>ClientVersionString</key>\n"
                                        "\t<string>marlu-display</string>\n"
                                        "\t<key>ProgName</key>\n"
                                        "\t<string>Marlu Display</string>\n"
                                        "\t<key>kLibUSBMuxVersion</key>\n"
                                        "\t<integer>3</integer>\n"
                                        "</dict>\n"
                                        "</plist>\n"));
}

TEST(SozlukTesti, UnsignedNumbersAboveTheSignedRangeStayUnsigned) {
  // libplist 2.2 would write these as negative numbers.
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    Sozluk s;
    s.sayi_koy("DeviceID", n);
    auto xml = s.xml();
    ASSERT_TRUE(xml);
    EXPECT_THAT(*xml, HasSubstr("<integer>" + std::to_string(n) + "</integer>"));
    auto geri = Sozluk::coz({reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size()});
    ASSERT_TRUE(geri) << geri.hata();
    EXPECT_EQ(geri->sayi("DeviceID"), n);
  }
}

std::optional<std::uint64_t> number_of(const std::string& govde) {
  auto s = Sozluk::coz({reinterpret_cast<const std::uint8_t*>(govde.data()), govde.size()});
  EXPECT_TRUE(s) << govde;
  return s ? s->sayi("Number") : std::nullopt;
}

TEST(SozlukTesti, IntegersOutsideZeroToTwoToTheSixtyFourAreNoNumbers) {
  struct Durum {
    std::string metin;
    std::optional<std::uint64_t> beklenen;
  };
  const Durum durumlar[] = {
      {"0", 0},
      {"3", 3},
      {" 42\n", 42},
      {"+7", 7},
      {"010", 10},  // decimal, not octal
      {"0x10", 16},
      {"9223372036854775808", std::uint64_t{1} << 63},
      {"18446744073709551615", ~std::uint64_t{0}},
      {"-0", 0},
      {"-1", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},   // libplist alone clamps it
      {"-18446744073709551617", std::nullopt},  // libplist alone reads 1
      {"x7", std::nullopt},                     // libplist alone reads 0
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"0x", std::nullopt},
      {"5<!-- x -->", std::nullopt},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(number_of(sahte::sonuc(d.metin)), d.beklenen) << "<integer>" << d.metin;
  }
  EXPECT_EQ(number_of(sahte::sozluk(sahte::metin("MessageType", "Result") +
                                    "<key>Number</key><integer/>")),
            std::nullopt);
  EXPECT_EQ(number_of(sahte::sozluk(sahte::metin("Number", "0"))), std::nullopt);
  // Binary: an 8-byte integer is signed.
  EXPECT_EQ(number_of(sahte::ikili(sahte::sonuc("-5"))), std::nullopt);
  EXPECT_EQ(number_of(sahte::ikili(sahte::sonuc("77"))), 77u);
  EXPECT_EQ(number_of(sahte::ikili(sahte::sonuc("18446744073709551615"))), ~std::uint64_t{0});
}

// ---- Bounds of a body ----------------------------------------------------------

// Parses `govde` on a thread with a 512 KiB stack, the usual size for
// secondary threads on the Mac: a reader that recursed once per level would
// run out of it.
ortak::Sonuc<Sozluk> kucuk_yiginda_coz(const std::string& govde) {
  struct Is {
    const std::string* govde;
    std::optional<ortak::Sonuc<Sozluk>> sonuc;
  } is{&govde, std::nullopt};
  pthread_attr_t ozellik;
  pthread_attr_init(&ozellik);
  pthread_attr_setstacksize(&ozellik, 512 * 1024);
  pthread_t t;
  const int r = pthread_create(
      &t, &ozellik,
      [](void* p) -> void* {
        auto* is = static_cast<Is*>(p);
        const auto& g = *is->govde;
        is->sonuc.emplace(Sozluk::coz(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(g.data()), g.size())));
        return nullptr;
      },
      &is);
  pthread_attr_destroy(&ozellik);
  if (r != 0) return ortak::hata("thread");
  pthread_join(t, nullptr);
  return std::move(*is.sonuc);
}

TEST(SozlukTesti, DeepNestingIsRefusedBeforeTheLibraryReadsIt) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  struct Durum {
    const char* ad;
    std::string govde;
    bool okunur;
  };
  // Levels: the dictionary is the first in both formats (the XML document's
  // plist element is none).
  const Durum durumlar[] = {
      {"binary, 32 levels", sahte::ikili_derin(31), true},
      {"binary, 33 levels", sahte::ikili_derin(32), false},
      {"binary, 100,000 levels (900 KB)", sahte::ikili_derin(100'000), false},
      {"XML, 32 levels", sahte::xml_derin(31), true},
      {"XML, 33 levels", sahte::xml_derin(32), false},
      {"XML, 60,000 levels (900 KB)", sahte::xml_derin(60'000), false},
  };
  for (const auto& d : durumlar) {
    ASSERT_LE(d.govde.size(), EN_BUYUK_GOVDE) << d.ad;
    auto s = kucuk_yiginda_coz(d.govde);
    if (d.okunur) {
      ASSERT_TRUE(s) << d.ad << ": " << s.hata();
      EXPECT_EQ(s->metin("MessageType"), "Attached") << d.ad;
    } else {
      ASSERT_FALSE(s) << d.ad;
      EXPECT_EQ(s.hata(), okunamadi) << d.ad;
    }
  }
}

TEST(SozlukTesti, BinaryObjectsNamedManyTimesCountEachTime) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  using sahte::ikili_kap;
  using sahte::ikili_metin;
  // Object 3 is an array naming object 4 twenty times, 4 one naming 5
  // twenty times, and so on: with four such arrays, 9 objects make more
  // than 20^4 = 160,000 values once read.
  auto katlanan = [&](int kat) {
    std::vector<sahte::Baytlar> n{ikili_kap(0xD, {1, 3}), ikili_metin("MessageType"),
                                  ikili_metin("Attached")};
    for (int i = 0; i < kat; ++i) {
      const auto sonraki = static_cast<std::uint32_t>(n.size() + 1);
      n.push_back(ikili_kap(0xA, std::vector<std::uint32_t>(20, sonraki)));
    }
    n.push_back(ikili_metin("x"));
    // The dictionary's value is object 3, the first array.
    return sahte::ikili_elle(n);
  };
  auto kucuk = kucuk_yiginda_coz(katlanan(2));  // 1 + 20 + 400 values: read
  ASSERT_TRUE(kucuk) << kucuk.hata();
  auto buyuk = kucuk_yiginda_coz(katlanan(4));
  ASSERT_FALSE(buyuk);
  EXPECT_EQ(buyuk.hata(), okunamadi);

  // An array that holds itself, and one whose reference or offset leads
  // outside the list.
  const std::string bozuklar[] = {
      sahte::ikili_elle({ikili_kap(0xD, {1, 2}), ikili_metin("MessageType"), ikili_kap(0xA, {2})}),
      sahte::ikili_elle({ikili_kap(0xD, {1, 2}), ikili_metin("MessageType"), ikili_kap(0xA, {9})}),
      sahte::ikili_elle({ikili_kap(0xD, {1, 2}), ikili_metin("MessageType"), {0xAF, 0x12, 0xFF}}),
  };
  for (const auto& b : bozuklar) {
    auto s = kucuk_yiginda_coz(b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), okunamadi);
  }
}

// What became of a body: `OKUNDU`, or the error.
constexpr const char* OKUNDU = "okundu";
std::string karar(const ortak::Sonuc<Sozluk>& s) {
  return s ? OKUNDU : s.hata();
}

// Stages of `boy` one-element arrays, each stage's last array holding the
// first of the stage before (the first stage's last is empty); the value of
// the dictionary's one key is an array holding every stage's first, the
// first stage first. Stage s (from 0) reaches (s + 1) * `boy` levels below
// that array.
std::string asamali(std::uint32_t kat, std::uint32_t boy) {
  using sahte::ikili_kap;
  auto ilk = [&](std::uint32_t a) { return 3 + a * boy; };
  std::vector<sahte::Baytlar> n{ikili_kap(0xD, {1, 2}), sahte::ikili_metin("Derin")};
  std::vector<std::uint32_t> ilkler;
  for (std::uint32_t a = 0; a < kat; ++a) ilkler.push_back(ilk(a));
  n.push_back(ikili_kap(0xA, ilkler));
  for (std::uint32_t a = 0; a < kat; ++a) {
    for (std::uint32_t j = 0; j + 1 < boy; ++j) n.push_back(ikili_kap(0xA, {ilk(a) + j + 1}));
    n.push_back(a == 0 ? ikili_kap(0xA, {}) : ikili_kap(0xA, {ilk(a - 1)}));
  }
  return sahte::ikili_elle(n);
}

// A dictionary { "A": a chain of `paylasilan` arrays (the last one empty),
// "B": a chain of `zincir` arrays whose last holds the first chain }, its
// keys in the order given: the first chain is read twice, the second time
// below the second chain, `zincir` + 1 + `paylasilan` levels deep in all.
std::string paylasilan_zincir(std::uint32_t paylasilan, std::uint32_t zincir, bool a_once) {
  using sahte::ikili_kap;
  const std::uint32_t a = 3, b = 3 + paylasilan;
  std::vector<sahte::Baytlar> n{
      a_once ? ikili_kap(0xD, {1, 2, a, b}) : ikili_kap(0xD, {2, 1, b, a}), sahte::ikili_metin("A"),
      sahte::ikili_metin("B")};
  for (std::uint32_t j = 0; j < paylasilan; ++j) {
    n.push_back(j + 1 < paylasilan ? ikili_kap(0xA, {a + j + 1}) : ikili_kap(0xA, {}));
  }
  for (std::uint32_t j = 0; j < zincir; ++j) {
    n.push_back(ikili_kap(0xA, {j + 1 < zincir ? b + j + 1 : a}));
  }
  return sahte::ikili_elle(n);
}

TEST(SozlukTesti, AnObjectNamedAgainCountsItsLevelsWhereItIsNamed) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  // 80 stages of 30: every stage is first read within 32 levels, but read
  // as a tree the last stage lies 2,402 levels deep (with 97,203 values,
  // fewer than the most).
  EXPECT_EQ(karar(kucuk_yiginda_coz(asamali(80, 30))), okunamadi);

  // A chain named twice is read where it is named: within 32 levels in all
  // it is read, one more is refused, whichever place comes first.
  struct Durum {
    std::uint32_t paylasilan, zincir;
    bool okunur;
  };
  const Durum durumlar[] = {
      {10, 21, true}, {10, 22, false}, {1, 30, true}, {1, 31, false}, {30, 1, true}, {30, 2, false},
  };
  for (const auto& d : durumlar) {
    for (const bool a_once : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << d.paylasilan << " below " << d.zincir
                   << (a_once ? ", shared chain first" : ", shared chain last"));
      auto s = kucuk_yiginda_coz(paylasilan_zincir(d.paylasilan, d.zincir, a_once));
      EXPECT_EQ(karar(s), d.okunur ? OKUNDU : okunamadi);
      if (s) {
        EXPECT_TRUE(s->var("A") && s->var("B"));
      }
    }
  }
}

TEST(SozlukTesti, AnObjectNamedAgainCountsItsValuesWhereItIsNamed) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  using sahte::ikili_kap;
  // { "A": x, "B": x } with x an array naming one string `n` times: the
  // dictionary, two keys and x twice, 5 + 2n values once read.
  auto iki_kez = [&](std::uint32_t n) {
    return sahte::ikili_elle(
        {ikili_kap(0xD, {1, 2, 3, 3}), sahte::ikili_metin("A"), sahte::ikili_metin("B"),
         ikili_kap(0xA, std::vector<std::uint32_t>(n, 4)), sahte::ikili_metin("x")});
  };
  EXPECT_EQ(karar(kucuk_yiginda_coz(iki_kez(49'997))), OKUNDU);     // 99,999
  EXPECT_EQ(karar(kucuk_yiginda_coz(iki_kez(49'998))), okunamadi);  // 100,001
}

std::string tekrar(const std::string& s, std::size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

TEST(SozlukTesti, BothFormatsCountTheSameTreeTheSame) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  // `n` arrays, each in the one before, around `en_ic`.
  auto dizi = [](std::size_t n, const std::string& en_ic) {
    return tekrar("<array>", n) + en_ic + tekrar("</array>", n);
  };
  // The dictionary is level 1, its keys and values level 2, and so on.
  const std::string ust = sahte::metin("MessageType", "Attached") + "<key>Derin</key>";
  // The dictionary, two keys, a string and an array holding 100 arrays of
  // 998 true and `n` true more: 100,000 values with 95. (The library grows
  // an array's list of elements a few at a time, which a sanitizer makes
  // slow for long ones.)
  auto liste = [](std::size_t n) {
    return sahte::metin("MessageType", "Attached") + "<key>Liste</key><array>" +
           tekrar("<array>" + tekrar("<true/>", 998) + "</array>", 100) + tekrar("<true/>", n) +
           "</array>";
  };
  // The same in binary, made here with one inner array named 100 times: the
  // library's writer grows its output a few bytes at a time.
  auto ikili_liste = [](std::uint32_t n) {
    using sahte::ikili_metin;
    std::vector<std::uint32_t> ogeler(100, 6);
    ogeler.insert(ogeler.end(), n, 5);
    return sahte::ikili_elle({sahte::ikili_kap(0xD, {1, 2, 3, 4}), ikili_metin("MessageType"),
                              ikili_metin("Liste"), ikili_metin("Attached"),
                              sahte::ikili_kap(0xA, ogeler), sahte::Baytlar{0x09},
                              sahte::ikili_kap(0xA, std::vector<std::uint32_t>(998, 5))});
  };
  struct Durum {
    const char* ad;
    std::string ic;  // of the top dictionary
    bool okunur;
    std::string ikili = {};  // the binary form when not the library's
  };
  const Durum durumlar[] = {
      {"32 levels, the deepest an empty array", ust + dizi(31, ""), true},
      {"33 levels, the deepest an empty array", ust + dizi(32, ""), false},
      {"32 levels, the deepest an empty element", ust + dizi(30, "<array/>"), true},
      {"33 levels, the deepest an empty element", ust + dizi(31, "<array/>"), false},
      {"32 levels, the deepest true", ust + dizi(30, "<true/>"), true},
      {"33 levels, the deepest true", ust + dizi(31, "<true/>"), false},
      {"32 levels, the deepest a string", ust + dizi(30, "<string>x</string>"), true},
      {"33 levels, the deepest a string", ust + dizi(31, "<string>x</string>"), false},
      {"32 levels, the deepest a key", ust + dizi(29, "<dict><key>k</key><true/></dict>"), true},
      {"33 levels, the deepest a key", ust + dizi(30, "<dict><key>k</key><true/></dict>"), false},
      {"100,000 values", liste(95), true, ikili_liste(95)},
      {"100,001 values", liste(96), false, ikili_liste(96)},
  };
  for (const auto& d : durumlar) {
    const std::string xml = sahte::sozluk(d.ic);
    const std::pair<const char*, std::string> bicimler[] = {
        {"XML", xml}, {"binary", d.ikili.empty() ? sahte::ikili(xml) : d.ikili}};
    for (const auto& [bicim, govde] : bicimler) {
      SCOPED_TRACE(std::string(d.ad) + ", " + bicim);
      ASSERT_LE(govde.size(), EN_BUYUK_GOVDE);
      auto s = kucuk_yiginda_coz(govde);
      EXPECT_EQ(karar(s), d.okunur ? OKUNDU : okunamadi);
      if (s) {
        EXPECT_EQ(s->metin("MessageType"), "Attached");
      }
    }
  }
}

TEST(SozlukTesti, MarkupThatCouldHideTagsIsRefused) {
  const std::string okunamadi = "usbmuxd: özellik listesi okunamadı";
  using sahte::metin;
  using sahte::sozluk;
  const std::string bolumler[] = {
      "<!-- </array></array> -->", "<![CDATA[ </dict> ]]>", "<key attr=\"</dict>\">a</key>",
      "<?pi </dict> ?>",           "<!ELEMENT x>",
  };
  for (const auto& b : bolumler) {
    const std::string govde = sozluk(metin("MessageType", "A") + b);
    auto r = kucuk_yiginda_coz(govde);
    ASSERT_FALSE(r) << b;
    EXPECT_EQ(r.hata(), okunamadi) << b;
  }
  // A comment of plain text is read past.
  auto r = kucuk_yiginda_coz(sozluk("<!-- a comment -->" + metin("MessageType", "A")));
  ASSERT_TRUE(r) << r.hata();
  EXPECT_EQ(r->metin("MessageType"), "A");
}

TEST(SozlukTesti, NestedDictionariesAndTypes) {
  const auto xml = sahte::takildi(5);
  auto s = Sozluk::coz({reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()});
  ASSERT_TRUE(s) << s.hata();
  EXPECT_EQ(s->metin("MessageType"), "Attached");
  EXPECT_EQ(s->metin("DeviceID"), std::nullopt) << "a number is no string";
  EXPECT_FALSE(s->sozluk("MessageType"));
  auto o = s->sozluk("Properties");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->metin("ConnectionType"), "USB");
  EXPECT_TRUE(s->var("Properties"));
  EXPECT_FALSE(s->var("Yok"));
}

TEST(SozlukTesti, DamagedBodiesFailCleanly) {
  // Bytes of valid replies changed, cut or repeated: every body either parses
  // or fails with an error, never more.
  const std::string asillar[] = {
      sahte::takildi(5),
      sahte::ikili(sahte::takildi(5)),
      sahte::sonuc("18446744073709551615"),
      sahte::ikili(sahte::sonuc("-3")),
  };
  std::mt19937 rastgele(7182);
  for (const auto& asil : asillar) {
    for (int tur = 0; tur < 1500; ++tur) {
      std::string govde = asil;
      const int degisiklik = 1 + static_cast<int>(rastgele() % 4);
      for (int i = 0; i < degisiklik; ++i) {
        const std::size_t yer = rastgele() % govde.size();
        switch (rastgele() % 4) {
          case 0:
            govde[yer] = static_cast<char>(rastgele());
            break;
          case 1:
            govde.resize(yer + 1);
            break;
          case 2:
            govde.insert(yer, govde.substr(yer, rastgele() % 16));
            break;
          default:
            govde[yer] = "<>/-0x9"[rastgele() % 7];
            break;
        }
      }
      auto s = Sozluk::coz({reinterpret_cast<const std::uint8_t*>(govde.data()), govde.size()});
      if (s) {
        (void)s->metin("MessageType");
        (void)s->sayi("DeviceID");
        (void)s->sozluk("Properties");
      } else {
        EXPECT_THAT(s.hata(), ::testing::StartsWith("usbmuxd: "));
      }
    }
  }
}

// ---- The socket --------------------------------------------------------------

TEST(AkisTesti, OpeningAMissingSocketFailsWithTheSystemsText) {
  auto a = Akis::ac("/nonexistent-folder/usbmuxd");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.hata(), std::system_category().message(ENOENT));
  EXPECT_FALSE(Akis::ac(std::string(200, 'x')));
}

TEST(AkisTesti, TheWatchWaitsByDefault) {
  const IzlemeAyari ayar;
  EXPECT_EQ(ayar.yol, "/var/run/usbmuxd");
  EXPECT_EQ(ayar.bekleme, 10s);
  EXPECT_EQ(ayar.ara, 2s);
  EXPECT_EQ(ayar.yoklama, 500ms);
  EXPECT_EQ(ayar.port, 7182);
}

TEST(AkisTesti, WritingToAClosedPeerFailsWithoutSignal) {
  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  ::close(fd[1]);
  Akis a(fd[0]);
  // SIGPIPE would end the test process here.
  const std::vector<std::uint8_t> veri(1 << 20, 7);
  auto s = a.yaz(veri);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), std::system_category().message(EPIPE));
  auto y = yaz(a, 1, istek("Listen"));
  EXPECT_FALSE(y);
}

TEST(AkisTesti, DuplicateIsANewDescriptorFromThreeUp) {
  int fd[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  Akis a(fd[0]);
  auto b = a.cogalt();
  ASSERT_TRUE(b) << b.hata();
  EXPECT_GE(b->tanimlayici(), 3);
  EXPECT_NE(b->tanimlayici(), a.tanimlayici());
  const std::uint8_t x[] = {'h', 'i'};
  ASSERT_TRUE(b->yaz(x));
  EXPECT_EQ(metin_of(fd[1], 2), "hi");
  ::close(fd[1]);
}

// ---- Connect -------------------------------------------------------------------

TEST(BaglanTesti, ConnectRequestAndTheRawStreamAfterIt) {
  sahte::Daemon d;
  auto akis = cihaza_baglan(5, IPAD_PORTU, d.yol());
  ASSERT_TRUE(akis) << akis.hata();
  const int cihaz = d.devralinan();
  ASSERT_GE(cihaz, 0);
  EXPECT_TRUE(d.sorunlar().empty()) << ::testing::PrintToString(d.sorunlar());
  auto istekler = d.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  const auto& i = istekler[0];
  EXPECT_EQ(i.uzunluk, 16 + i.govde_boyu);
  EXPECT_EQ(i.surum, 1u);
  EXPECT_EQ(i.tur_kodu, 8u);
  EXPECT_EQ(i.etiket, 1u);
  EXPECT_THAT(i.anahtarlar, ElementsAre("MessageType", "ClientVersionString", "ProgName",
                                        "kLibUSBMuxVersion", "DeviceID", "PortNumber"));
  EXPECT_EQ(i.metinler.at("MessageType"), "Connect");
  EXPECT_EQ(i.metinler.at("ClientVersionString"), "marlu-display");
  EXPECT_EQ(i.metinler.at("ProgName"), "Marlu Display");
  EXPECT_EQ(i.sayilar.at("kLibUSBMuxVersion"), 3u);
  EXPECT_EQ(i.sayilar.at("DeviceID"), 5u);
  EXPECT_EQ(i.sayilar.at("PortNumber"), 3612u);
  EXPECT_THAT(i.xml, ::testing::StartsWith("<?xml"));
  EXPECT_THAT(i.xml, HasSubstr("<!DOCTYPE plist"));
  EXPECT_THAT(i.xml, HasSubstr("\n\t<key>DeviceID</key>\n\t<integer>5</integer>\n"));

  // Now raw bytes both ways.
  const std::uint8_t giden[] = {1, 2, 3};
  ASSERT_TRUE(akis->yaz(giden));
  EXPECT_EQ(metin_of(cihaz, 3), std::string("\1\2\3"));
  ASSERT_EQ(::send(cihaz, "xyz", 3, MSG_NOSIGNAL), 3);
  std::uint8_t gelen[3];
  auto n = akis->oku(gelen);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u) << "a reply waits no longer once the stream is raw";
  ::close(cihaz);
}

TEST(BaglanTesti, BinaryResultZeroConnectsToo) {
  sahte::Daemon d;
  d.senaryo([](const sahte::Istek&) {
    return Eylem{sahte::mesaj(sahte::ikili(sahte::sonuc("0"))), Eylem::Sonra::devret};
  });
  auto akis = cihaza_baglan(9, 7182, d.yol());
  ASSERT_TRUE(akis) << akis.hata();
  ::close(d.devralinan());
}

TEST(BaglanTesti, TheWholeReplyHasOneDeadline) {
  // The daemon drips its reply, one byte every 20 ms: each receive gets a
  // byte in time, the whole reply (over 200 bytes) does not.
  sahte::Daemon d;
  d.senaryo([](const sahte::Istek&) {
    Eylem e{sahte::mesaj(sahte::sonuc("0")), Eylem::Sonra::devret};
    e.damla = 20ms;
    return e;
  });
  auto akis = cihaza_baglan(5, IPAD_PORTU, d.yol(), 500ms);
  ASSERT_FALSE(akis);
  EXPECT_EQ(akis.hata(), "usbmuxd: yanıt gelmedi");
}

TEST(BaglanTesti, AStopEndsEveryWaitAndRefusesNewRequests) {
  sahte::Daemon d;
  d.senaryo([](const sahte::Istek&) { return Eylem{{}, Eylem::Sonra::bekle}; });
  Durdurucu durdurucu;
  // A Connect and a Listen that the daemon never answers, with no useful
  // time limit: only the stop ends them.
  auto baglanti = std::async(std::launch::async, [&] {
    return cihaza_baglan(5, IPAD_PORTU, d.yol(), std::chrono::hours(1), &durdurucu);
  });
  auto [g, a] = zunta::kanal::sinirsiz<Sozluk>();
  auto dinleme = std::async(std::launch::async, [&, g = std::move(g)]() mutable {
    return dinle(std::move(g), d.yol(), std::chrono::hours(1), &durdurucu);
  });
  ASSERT_TRUE(d.bekle_ki([&] { return d.istekler().size() == 2; }));
  durdurucu.durdur();
  ASSERT_EQ(baglanti.wait_for(ZAMAN), std::future_status::ready);
  ASSERT_EQ(dinleme.wait_for(ZAMAN), std::future_status::ready);
  auto b = baglanti.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.hata(), "usbmuxd: durduruldu");
  auto l = dinleme.get();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.hata(), "usbmuxd: durduruldu");
  // Later requests do not reach the daemon.
  auto sonra = cihaza_baglan(6, IPAD_PORTU, d.yol(), 1s, &durdurucu);
  ASSERT_FALSE(sonra);
  EXPECT_EQ(sonra.hata(), "usbmuxd: durduruldu");
  EXPECT_EQ(d.istekler().size(), 2u);
}

// Whether thread `tid` of this process waits in a connect, or in a poll
// (where a connect that does not block waits). Its system call shows it.
bool baglanmayi_bekliyor(pid_t tid) {
  if (tid <= 0) return false;
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long cagri = -1;
  if (!(f >> cagri)) return false;  // "running" or gone
#ifdef SYS_poll
  if (cagri == SYS_poll) return true;
#endif
  return cagri == SYS_connect || cagri == SYS_ppoll;
}

TEST(BaglanTesti, AStopEndsAConnectToADaemonWhoseQueueIsFull) {
  // The daemon accepts nobody and its queue of connections is full: a
  // Connect and a Listen wait to connect. Their time limit is far beyond
  // the test's: only the stop ends them.
  constexpr auto yanit = 60s;
  sahte::Daemon d;
  d.kuyrugu_doldur();
  Durdurucu durdurucu;
  std::atomic<pid_t> baglanan{0}, dinleyen{0};
  auto baglanti = std::async(std::launch::async, [&] {
    baglanan = ::gettid();
    return cihaza_baglan(5, IPAD_PORTU, d.yol(), yanit, &durdurucu);
  });
  auto [g, a] = zunta::kanal::sinirsiz<Sozluk>();
  auto dinleme = std::async(std::launch::async, [&, g = std::move(g)]() mutable {
    dinleyen = ::gettid();
    return dinle(std::move(g), d.yol(), yanit, &durdurucu);
  });
  ASSERT_TRUE(d.bekle_ki(
      [&] { return baglanmayi_bekliyor(baglanan) && baglanmayi_bekliyor(dinleyen); }, 60s));
  durdurucu.durdur();
  ASSERT_EQ(baglanti.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(dinleme.wait_for(20s), std::future_status::ready);
  auto b = baglanti.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.hata(), "usbmuxd: durduruldu");
  auto l = dinleme.get();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.hata(), "usbmuxd: durduruldu");
  // Once there is room again, nothing of theirs reaches the daemon.
  d.kuyrugu_bosalt();
  EXPECT_EQ(d.istekler().size(), 0u);
}

TEST(BaglanTesti, ConnectingTheRequestAndTheReplyShareOneTimeLimit) {
  // The daemon's queue stays full for three quarters of the time limit;
  // then it takes the Connect and never answers. The reply may wait only
  // for what is left: the call ends at the limit, not a limit after the
  // connect.
  constexpr auto yanit = 6s;
  sahte::Daemon d;
  d.senaryo([](const sahte::Istek&) { return Eylem{{}, Eylem::Sonra::bekle}; });
  d.kuyrugu_doldur();
  std::atomic<pid_t> baglanan{0};
  const auto bas = std::chrono::steady_clock::now();
  auto baglanti = std::async(std::launch::async, [&] {
    baglanan = ::gettid();
    return cihaza_baglan(5, IPAD_PORTU, d.yol(), yanit);
  });
  ASSERT_TRUE(d.bekle_ki([&] { return baglanmayi_bekliyor(baglanan); }, 60s));
  // Not a wait for a state: how long the daemon keeps its queue full.
  std::this_thread::sleep_until(bas + yanit * 3 / 4);
  d.kuyrugu_bosalt();
  ASSERT_EQ(baglanti.wait_for(60s), std::future_status::ready);
  const auto sure = std::chrono::steady_clock::now() - bas;
  auto b = baglanti.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.hata(), "usbmuxd: yanıt gelmedi");
  // A reply given a time limit of its own would end past 1.75 limits.
  EXPECT_LT(sure, yanit * 3 / 2);
}

// A binary "Result" reply whose type string holds a NUL character: written
// in UTF-16 (it has a non-ASCII letter, "ResulŞ"), with that letter's code
// unit then zeroed. libplist's own string reader stops the process on it.
std::string nul_iceren_sonuc() {
  auto b = sahte::ikili(
      sahte::sozluk(sahte::metin("MessageType", "ResulŞ") + sahte::sayi("Number", "0")));
  const std::string harf("\x01\x5e", 2);  // U+015E, big-endian
  const auto yer = b.find(harf);
  EXPECT_NE(yer, std::string::npos);
  if (yer != std::string::npos) b.replace(yer, 2, std::string(2, '\0'));
  return b;
}

TEST(BaglanTesti, BadRepliesGiveTheirErrors) {
  using sahte::mesaj;
  using sahte::sonuc;
  using sahte::sozluk;
  struct Durum {
    const char* ad;
    Eylem eylem;
    std::string hata;
  };
  const auto kapat = Eylem::Sonra::kapat;
  const Durum durumlar[] = {
      {"refused", {mesaj(sonuc("3")), kapat}, "usbmuxd: bağlanılamadı (3)"},
      {"refused, binary", {mesaj(sahte::ikili(sonuc("3"))), kapat}, "usbmuxd: bağlanılamadı (3)"},
      {"largest number",
       {mesaj(sonuc("18446744073709551615")), kapat},
       "usbmuxd: bağlanılamadı (18446744073709551615)"},
      {"no number",
       {mesaj(sozluk(sahte::metin("MessageType", "Result"))), kapat},
       "usbmuxd: beklenmeyen yanıt"},
      {"no type", {mesaj(sozluk(sahte::sayi("Number", "0"))), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"other type",
       {mesaj(sozluk(sahte::metin("MessageType", "Attached") + sahte::sayi("Number", "0"))), kapat},
       "usbmuxd: beklenmeyen yanıt"},
      {"number as text",
       {mesaj(sozluk(sahte::metin("MessageType", "Result") + sahte::metin("Number", "0"))), kapat},
       "usbmuxd: beklenmeyen yanıt"},
      {"negative", {mesaj(sonuc("-1")), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"negative, binary", {mesaj(sahte::ikili(sonuc("-1"))), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"too large", {mesaj(sonuc("18446744073709551616")), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"far too small",
       {mesaj(sonuc("-18446744073709551616")), kapat},
       "usbmuxd: beklenmeyen yanıt"},
      {"no digits", {mesaj(sonuc("x0")), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"array",
       {mesaj(sahte::plist("<array><integer>0</integer></array>")), kapat},
       "usbmuxd: sözlük değil"},
      {"string", {mesaj(sahte::plist("<string>Result</string>")), kapat}, "usbmuxd: sözlük değil"},
      {"length 15", {mesaj("", 15), kapat}, "usbmuxd: geçersiz mesaj boyu"},
      {"length 0", {mesaj("", 0), kapat}, "usbmuxd: geçersiz mesaj boyu"},
      {"length 1,048,577", {mesaj("", 1'048'577), kapat}, "usbmuxd: geçersiz mesaj boyu"},
      {"length 4 GiB",
       {mesaj("", 0xFFFFFFFF), Eylem::Sonra::bekle},
       "usbmuxd: geçersiz mesaj boyu"},
      {"length 16: empty body", {mesaj("", 16), kapat}, "usbmuxd: özellik listesi okunamadı"},
      {"not a plist", {mesaj("merhaba"), kapat}, "usbmuxd: özellik listesi okunamadı"},
      {"unterminated XML",
       {mesaj(sonuc("0").substr(0, 150)), kapat},
       "usbmuxd: özellik listesi okunamadı"},
      {"binary header only", {mesaj("bplist00"), kapat}, "usbmuxd: özellik listesi okunamadı"},
      {"binary cut short",
       {mesaj(sahte::ikili(sonuc("0")).substr(0, 30)), kapat},
       "usbmuxd: özellik listesi okunamadı"},
      {"NUL in the type", {mesaj(nul_iceren_sonuc()), kapat}, "usbmuxd: beklenmeyen yanıt"},
      {"binary garbage",
       {mesaj("bplist00" + std::string(64, '\xff')), kapat},
       "usbmuxd: özellik listesi okunamadı"},
      {"gone before the reply", {{}, kapat}, "usbmuxd: bağlantı kapandı"},
      {"gone in the header", {sahte::Baytlar{20, 0, 0}, kapat}, "usbmuxd: bağlantı kapandı"},
      {"gone in the body", {mesaj("<plist", 1'048'576), kapat}, "usbmuxd: bağlantı kapandı"},
      {"silent", {{}, Eylem::Sonra::bekle}, "usbmuxd: yanıt gelmedi"},
      {"silent in the body", {mesaj("<plist", 200), Eylem::Sonra::bekle}, "usbmuxd: yanıt gelmedi"},
  };
  for (const auto& durum : durumlar) {
    SCOPED_TRACE(durum.ad);
    sahte::Daemon d;
    d.senaryo([&](const sahte::Istek&) { return durum.eylem; });
    auto akis = cihaza_baglan(5, IPAD_PORTU, d.yol(), 3s);
    ASSERT_FALSE(akis);
    EXPECT_EQ(akis.hata(), durum.hata);
    EXPECT_EQ(d.istek_sayisi("Connect"), 1u);
  }
}

TEST(BaglanTesti, NoDaemonIsTheSocketsError) {
  sahte::Daemon d;
  d.durdur();
  auto akis = cihaza_baglan(5, IPAD_PORTU, d.yol());
  ASSERT_FALSE(akis);
  EXPECT_EQ(akis.hata(), std::system_category().message(ENOENT));
}

// ---- The listening job --------------------------------------------------------

// The listening job on its own thread against daemon `d`. When the test
// leaves early, the daemon is stopped so that the job ends.
struct Dinleme {
  explicit Dinleme(sahte::Daemon& d, std::chrono::milliseconds yanit = YANIT_SURESI) : daemon(d) {
    auto [g, a] = zunta::kanal::sinirsiz<Sozluk>();
    alici.emplace(std::move(a));
    sonuc = std::async(std::launch::async, [g = std::move(g), yol = d.yol(), yanit]() mutable {
      return dinle(std::move(g), yol, yanit);
    });
  }
  ~Dinleme() {
    if (sonuc.valid()) daemon.durdur();
  }
  std::optional<Sozluk> al() {
    auto m = alici->al_bloklu(ZAMAN);
    if (!m) return std::nullopt;
    return std::move(*m);
  }
  ortak::Sonuc<void> bitis() {
    if (sonuc.wait_for(ZAMAN) != std::future_status::ready) {
      ADD_FAILURE() << "the job did not end";
      daemon.durdur();
    }
    return sonuc.get();
  }
  sahte::Daemon& daemon;
  std::optional<zunta::kanal::Alici<Sozluk>> alici;
  std::future<ortak::Sonuc<void>> sonuc;
};

TEST(DinlemeTesti, NotificationsInOrderUntilTheDaemonCloses) {
  sahte::Daemon d;
  Dinleme dinleme(d);
  ASSERT_TRUE(d.bekle_ki([&] { return d.dinleyici_sayisi() == 1; }));
  auto istekler = d.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].tur, "Listen");
  EXPECT_THAT(istekler[0].anahtarlar,
              ElementsAre("MessageType", "ClientVersionString", "ProgName", "kLibUSBMuxVersion"));
  EXPECT_TRUE(d.sorunlar().empty()) << ::testing::PrintToString(d.sorunlar());

  d.bildir(sahte::mesaj(sahte::takildi(5)));
  d.bildir(sahte::mesaj(sahte::ikili(sahte::cikarildi(5))));
  auto m1 = dinleme.al();
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->metin("MessageType"), "Attached");
  EXPECT_EQ(m1->sayi("DeviceID"), 5u);
  auto m2 = dinleme.al();
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->metin("MessageType"), "Detached");
  EXPECT_EQ(m2->sayi("DeviceID"), 5u);

  // The daemon goes away halfway through a message.
  auto yarim = sahte::mesaj(sahte::takildi(6));
  yarim.resize(30);
  d.bildir(yarim);
  d.dinleyicileri_kapat();
  auto s = dinleme.bitis();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "usbmuxd: bağlantı kapandı");
  EXPECT_FALSE(dinleme.alici->al_bloklu(1ms)) << "the queue has ended";
}

TEST(DinlemeTesti, ABadNotificationEndsTheJob) {
  struct Durum {
    sahte::Baytlar bildirim;
    std::string hata;
  };
  const Durum durumlar[] = {
      {sahte::mesaj("", 15), "usbmuxd: geçersiz mesaj boyu"},
      {sahte::mesaj("", 1'048'577), "usbmuxd: geçersiz mesaj boyu"},
      {sahte::mesaj(sahte::plist("<array/>")), "usbmuxd: sözlük değil"},
  };
  for (const auto& durum : durumlar) {
    sahte::Daemon d;
    Dinleme dinleme(d);
    ASSERT_TRUE(d.bekle_ki([&] { return d.dinleyici_sayisi() == 1; }));
    d.bildir(durum.bildirim);
    auto s = dinleme.bitis();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), durum.hata);
  }
}

TEST(DinlemeTesti, RefusedListen) {
  const std::string yanitlar[] = {
      sahte::sonuc("1"),
      sahte::sonuc("-1"),
      sahte::sozluk(sahte::metin("MessageType", "Result")),
      sahte::sozluk(sahte::metin("MessageType", "Attached") + sahte::sayi("Number", "0")),
  };
  for (const auto& yanit : yanitlar) {
    sahte::Daemon d;
    d.senaryo([&](const sahte::Istek&) { return sahte::yanitla(yanit); });
    Dinleme dinleme(d);
    auto s = dinleme.bitis();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), "usbmuxd: dinleme reddedildi") << yanit;
  }
  // Errors before the reply are passed on as they are.
  sahte::Daemon d;
  d.senaryo([](const sahte::Istek&) { return sahte::yanitla(sahte::plist("<array/>")); });
  Dinleme dinleme(d);
  auto s = dinleme.bitis();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "usbmuxd: sözlük değil");
  // A daemon that takes the Listen and never answers holds nobody.
  sahte::Daemon sessiz;
  sessiz.senaryo([](const sahte::Istek&) { return Eylem{{}, Eylem::Sonra::bekle}; });
  Dinleme bekleyen(sessiz, 100ms);
  auto b = bekleyen.bitis();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.hata(), "usbmuxd: yanıt gelmedi");
  d.durdur();
  Dinleme yok(d);
  auto y = yok.bitis();
  ASSERT_FALSE(y);
  EXPECT_EQ(y.hata(), std::system_category().message(ENOENT));
}

TEST(DinlemeTesti, NotificationsMayTakeLongerThanAReply) {
  // The reply wait covers the Listen reply only: between notifications the
  // daemon may be quiet for as long as it likes.
  // The wait is long enough for a loaded machine to read the reply; the
  // first notification shows the reply was taken before the quiet starts.
  constexpr auto yanit = 1s;
  sahte::Daemon d;
  Dinleme dinleme(d, yanit);
  ASSERT_TRUE(d.bekle_ki([&] { return d.dinleyici_sayisi() == 1; }));
  d.bildir(sahte::mesaj(sahte::takildi(4)));
  auto ilk = dinleme.al();
  ASSERT_TRUE(ilk && ilk->sayi("DeviceID") == 4u);
  std::this_thread::sleep_for(3 * yanit);
  d.bildir(sahte::mesaj(sahte::takildi(5)));
  auto m = dinleme.al();
  EXPECT_TRUE(m && m->sayi("DeviceID") == 5u);
  d.dinleyicileri_kapat();
  EXPECT_FALSE(dinleme.bitis());
}

TEST(DinlemeTesti, AGoneReceiverEndsTheJobWithoutError) {
  sahte::Daemon d;
  Dinleme dinleme(d);
  ASSERT_TRUE(d.bekle_ki([&] { return d.dinleyici_sayisi() == 1; }));
  dinleme.alici.reset();
  d.bildir(sahte::mesaj(sahte::takildi(5)));
  auto s = dinleme.bitis();
  EXPECT_TRUE(s) << s.hata();
}

}  // namespace
}  // namespace zunta_usb::usbmux
