/*
 * Tests file transfer, both the name handling and the streams. guvenli_ad cleans received names,
 * dosya_adi takes a path's last name, suzgecli throttles progress, and bos_yol picks a free name.
 * gonder and al are then run against each other over in-memory pipes. The Dosya fixture provides a
 * fresh temporary folder, one io_context that runs every coroutine, and a two-thread pool for file
 * work. Each test starts coroutines with baslat, runs them all with calistir, and then inspects
 * the stored results, the files and what each peer saw on its pipe.
 */
#include "zunta/dosya.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fstream>
#include <random>

#include "bellek_boru.hpp"
#include "zunta/cerceve.hpp"

namespace zunta::dosya {
namespace {

namespace fs = std::filesystem;
using mesaj::Baytlar;
using test::BoruUcu;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// Names

struct AdDurumu {
  // A raw name and the name guvenli_ad must turn it into.
  std::string gelen, beklenen;
};

// One static table feeds both GuvenliAd tests; the second test reuses the inputs to check that a
// second pass changes nothing.
const std::vector<AdDurumu>& ad_tablosu() {
  // The table shows that path parts before the last slash or backslash are dropped, along with
  // reserved characters and control characters. Leading white space and full stops go, trailing
  // blanks go but a trailing full stop stays, and an empty result becomes "dosya". The cut to 200
  // characters comes after dropping but before the leading strip: ". " followed by 300 'a' is cut
  // to ". " plus 198 'a', then loses its first two characters.
  static const std::vector<AdDurumu> tablo = {
      {"rapor.pdf", "rapor.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Belgeler\\rapor.pdf", "rapor.pdf"},
      {"a/b\\c", "c"},
      {"a<b>c?.txt", "abc.txt"},
      {"\"*:|x", "x"},
      {"...", "dosya"},
      {"", "dosya"},
      {"klasor/", "dosya"},
      {"  .gizli  ", "gizli"},
      {"..gizli.txt", "gizli.txt"},
      {"a\tb\nc\x7f"
       "d",
       "abcd"},
      {"\xc2\x85"
       "x\xc2\x9f",
       "x"},  // C1 controls
      {"\xc2\xa0"
       "ş\xe3\x80\x80",
       "ş"},                                     // no-break and ideographic space
      {"\xe2\x80\x83 a b \xe2\x80\xa8", "a b"},  // em space, line separator
      {"Çalışma Özeti.docx", "Çalışma Özeti.docx"},
      {"x\xff"
       "y",
       "x\xef\xbf\xbdy"},  // invalid byte: U+FFFD
      {std::string(300, 'a'), std::string(200, 'a')},
      {std::string(199, 'a') + "::b", std::string(199, 'a') + "b"},  // dropped ones don't count
      {std::string(198, 'a') + "  " + std::string(10, 'b'), std::string(198, 'a')},
      // Blanks uncovered by removed full stops go too: no name starts with
      // white space or a full stop.
      {". )", ")"},
      {" . . a ", "a"},
      {".. . .b.", "b."},
      {"\xc2\xa0.\xe3\x80\x80.gizli", "gizli"},  // no-break and ideographic space
      {".\t.b", "b"},                            // the tab is dropped first
      {"x/. y", "y"},
      {". . .", "dosya"},
      {".\xe2\x80\x83", "dosya"},
      {"a . b", "a . b"},
      {"a. ", "a."},
      {". " + std::string(300, 'a'), std::string(198, 'a')},
  };
  return tablo;
}

// Every row must match exactly; the input is printed on failure.
TEST(GuvenliAd, NamesAreCutCleanedAndNeverEmpty) {
  for (const auto& [gelen, beklenen] : ad_tablosu()) {
    EXPECT_EQ(guvenli_ad(gelen), beklenen) << "\"" << gelen << "\"";
  }
}

// A stored name passes through again unchanged.
TEST(GuvenliAd, StoredNameIsAFixedPoint) {
  std::vector<std::string> girdiler;
  for (const auto& d : ad_tablosu()) girdiler.push_back(d.gelen);
  std::string uzun;
  for (int i = 0; i < 300; ++i) uzun += "ş";
  // Extra inputs reach the byte limit, cutting in the middle of a leading strip, invalid bytes and
  // a control character between full stops.
  girdiler.insert(girdiler.end(), {uzun, ". " + uzun, "\xff. \xff", " .\xc2\x85. x"});
  for (const auto& gelen : girdiler) {
    // A name that has already been cleaned must come back unchanged, or a stored name could be
    // renamed again.
    const std::string bir = guvenli_ad(gelen);
    EXPECT_EQ(guvenli_ad(bir), bir) << "\"" << gelen << "\"";
  }
}

TEST(GuvenliAd, LongNamesStayWithinOneFileNameOfTheFileSystem) {
  // 200 two-byte letters would be 400 bytes, more than one name may have.
  std::string s;
  for (int i = 0; i < 300; ++i) s += "ş";
  const std::string ad = guvenli_ad(s);
  // Each letter takes two bytes, so the cut falls at 230 bytes, which is 115 letters, rather than
  // at 200 letters.
  EXPECT_EQ(ad.size(), 230u);
  EXPECT_EQ(ad, s.substr(0, 230));
  // Four-byte characters are not cut in the middle.
  std::string e;
  for (int i = 0; i < 100; ++i) e += "\xf0\x9f\x98\x80";
  // With four-byte characters, 57 of them make 228 bytes; a 58th would reach 232 and pass the
  // limit, so the cut stays on a character boundary.
  EXPECT_EQ(guvenli_ad(e), e.substr(0, 228));
}

// The last name of the path, or none when the path ends in "/", ".", ".." or is empty. A trailing
// slash or "." is ignored, and bytes that are not valid text become replacement characters.
TEST(DosyaAdi, FinalNameOfThePathOrNone) {
  struct Durum {
    std::string yol;
    std::optional<std::string> ad;
  };
  const std::vector<Durum> tablo = {
      {"/ev/ali/rapor.pdf", "rapor.pdf"},
      {"rapor", "rapor"},
      {"/ev/ali/belgeler/", "belgeler"},
      {"a/./", "a"},
      {"./a", "a"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/ev/..", std::nullopt},
      {"..", std::nullopt},
      {"/ev/\xff"
       "ad.txt",
       "\xef\xbf\xbd"
       "ad.txt"},
      {"/ev/ab\xe2\x82", "ab\xef\xbf\xbd"},                          // a cut sequence: one U+FFFD
      {"/ev/\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
  };
  for (const auto& [yol, ad] : tablo) EXPECT_EQ(dosya_adi(yol), ad) << "\"" << yol << "\"";
}

// The filter passes a per-mille value only when its whole percent rises above the last one it
// passed. For example, 5, 10, 15, 19, 20, 995, 999 and 1000 give 10, 20, 995 and 1000, and values
// under 10 never pass, so no more than 100 calls get through.
TEST(IlerlemeSuzgeci, AtMostOncePerWholePercent) {
  struct Durum {
    std::vector<std::uint16_t> gelen, gecen;
  };
  const std::vector<Durum> tablo = {
      {{333, 666, 1000}, {333, 666, 1000}},
      {{1000}, {1000}},
      {{}, {}},
      {{1, 5, 9}, {}},
      {{5, 10, 15, 19, 20, 995, 999, 1000}, {10, 20, 995, 1000}},
      {{0, 0, 10, 10, 11}, {10}},
  };
  for (const auto& [gelen, gecen] : tablo) {
    std::vector<std::uint16_t> bildirilen;
    // Each row gets a new filter, so what passed in one row does not affect the next.
    auto f = suzgecli([&](std::uint16_t p) { bildirilen.push_back(p); });
    for (auto p : gelen) f(p);
    EXPECT_EQ(bildirilen, gecen);
  }
}

// ---------------------------------------------------------------------------
// Files and streams

// A temporary folder, an io_context for the routines and a pool for their
// file work.
class Dosya : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp makes a unique folder, and the download folder inside it is only named here: some
    // tests check whether a reception creates it.
    char sablon[] = "/tmp/dosya_test.XXXXXX";
    ASSERT_NE(::mkdtemp(sablon), nullptr);
    kok = sablon;
    indirilen = kok / "indirilenler";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a cleanup failure from throwing in TearDown.
    fs::remove_all(kok, ec);
  }

  // Writes a file under the test folder, replacing any file of that name.
  fs::path yaz(const std::string& ad, const Baytlar& icerik) {
    fs::path yol = kok / ad;
    std::ofstream(yol, std::ios::binary)
        .write(reinterpret_cast<const char*>(icerik.data()),
               static_cast<std::streamsize>(icerik.size()));
    return yol;
  }
  static Baytlar oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    return Baytlar(std::istreambuf_iterator<char>(f), {});
  }
  // The names in the download folder.
  std::vector<std::string> indirilenler() const {
    std::vector<std::string> adlar;
    std::error_code ec;
    for (auto& g : fs::directory_iterator(indirilen, ec)) adlar.push_back(g.path().filename());
    std::sort(adlar.begin(), adlar.end());
    return adlar;
  }

  // Starts a routine; its result lands in `sonuc`.
  template <class T>
  void baslat(asio::awaitable<T> is, std::optional<T>& sonuc) {
    // The routine is moved into the lambda, and sonuc is captured by reference, so it must outlive
    // calistir. A thrown exception is rethrown out of io.run, which fails the test.
    asio::co_spawn(
        io,
        [&sonuc, is = std::move(is)]() mutable -> asio::awaitable<void> {
          sonuc.emplace(co_await std::move(is));
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }
  // Runs until every routine ended (a hang fails instead of blocking).
  void calistir() {
    // restart is needed because the context stops after every run. If stopped() is false after 30
    // seconds, a routine was still waiting.
    io.restart();
    io.run_for(std::chrono::seconds(30));
    ASSERT_TRUE(io.stopped()) << "a routine never ended";
  }

  // File reads and writes run on the pool, away from the thread that runs the pipes.
  asio::any_io_executor havuz() { return pool.get_executor(); }

  // A reception task: receives on `host`, then releases its halves.
  asio::awaitable<ortak::Sonuc<fs::path>> alim(BoruUcu& host) {
    auto s = co_await al(host.al, host.gonder, indirilen, havuz());
    // Replacing both halves with empty ones runs their release. The receive half marks that its
    // reader left, and the send half finishes its pipe if that has not happened yet, so the
    // client's final read ends.
    host = BoruUcu{test::BoruGonderen(nullptr), test::BoruAlan(nullptr)};
    co_return s;
  }

  fs::path kok, indirilen;
  asio::io_context io;
  asio::thread_pool pool{2};
};

// The bytes depend only on the seed, so every run sends the same content, and two seeds give two
// different files.
Baytlar rastgele(std::size_t n, unsigned tohum = 7) {
  std::mt19937 r(tohum);
  Baytlar v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(r());
  return v;
}

// Frames a header as cerceve::yaz would: four placeholder bytes, then the encoded header, then its
// length written in big-endian. A 12-byte body gets {0, 0, 0, 12}.
Baytlar cerceveli(const mesaj::DosyaBasligi& b) {
  Baytlar v(4);
  mesaj::kodla_ekle(b, v);
  const auto n = static_cast<std::uint32_t>(v.size() - 4);
  for (int i = 0; i < 4; ++i) v[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return v;
}

// A connection whose only stream is the one handed to it.
struct SahteBaglanti {
  struct Durum {
    // The number of times a stream was asked for.
    int acilan = 0;
    std::optional<BoruUcu> uc;
  };
  std::shared_ptr<Durum> d = std::make_shared<Durum>();

  // The first call hands out the stored end. Any later call, or a call with nothing stored, fails
  // with "bağlantı kapandı".
  asio::awaitable<ortak::Sonuc<BoruUcu>> cift_yonlu_ac() {
    ++d->acilan;
    if (!d->uc) co_return ortak::hata("bağlantı kapandı");
    BoruUcu u = std::move(*d->uc);
    d->uc.reset();
    co_return u;
  }
};

// What a peer saw on its receive half, and whether it ended cleanly.
struct Gorulen {
  Baytlar veri;
  bool bitti = false;  // false: broken with an error
};

// Collects everything until a clean end (bitti true) or an error (bitti false), up to 4096 bytes
// per read.
asio::awaitable<Gorulen> sonuna_kadar_oku(test::BoruAlan& al) {
  Gorulen g;
  std::array<std::uint8_t, 4096> t;
  for (;;) {
    auto n = co_await al.oku(t);
    if (!n) co_return g;
    if (!*n) {
      g.bitti = true;
      co_return g;
    }
    g.veri.insert(g.veri.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(**n));
  }
}

// A client sending `ham` on its end, finishing it (or breaking it with
// `kes`), then reading the host's answer to its end.
asio::awaitable<Gorulen> istemci(BoruUcu& uc, Baytlar ham, std::optional<std::string> kes = {}) {
  // The answer is read only after sending ends, so a host that answers early still has its bytes
  // waiting in the pipe.
  auto y = co_await uc.gonder.hepsini_yaz(ham);
  EXPECT_TRUE(y);
  if (kes) {
    uc.gonder.boru().kes(*kes);
  } else {
    EXPECT_TRUE(co_await uc.gonder.bitir());
  }
  co_return co_await sonuna_kadar_oku(uc.al);
}

// --- sending and receiving together ----------------------------------------

struct GidisDonus {
  std::size_t boyut;
  // The throttled per-mille values expected for this size.
  std::vector<std::uint16_t> olaylar;  // the throttled progress; empty: not checked
};

class DosyaGidisDonus : public Dosya, public ::testing::WithParamInterface<GidisDonus> {};

// Sends a file through gonder, receives it through al, and compares the bytes, the final path, the
// number of streams opened and the progress reported.
TEST_P(DosyaGidisDonus, ArrivesWholeWithItsProgress) {
  const auto& p = GetParam();
  const Baytlar icerik = rastgele(p.boyut);
  const fs::path kaynak = yaz("veri.bin", icerik);

  auto [bizim, onlarin] = test::boru_cifti(io.get_executor());
  // Small pipes and short reads, as on a network.
  bizim.gonder.boru().sinir = 64 * 1024;
  bizim.gonder.boru().parca = 1200;
  SahteBaglanti baglanti;
  baglanti.d->uc.emplace(std::move(bizim));

  std::vector<std::uint16_t> ham, olaylar;
  // The raw values are kept apart from the filtered ones, to check their order and their final
  // 1000.
  auto bildir = suzgecli([&](std::uint16_t b) { olaylar.push_back(b); });
  std::optional<ortak::Sonuc<void>> gitti;
  std::optional<ortak::Sonuc<fs::path>> geldi;
  baslat(gonder(baglanti, kaynak, havuz(),
                [&](std::uint16_t b) {
                  ham.push_back(b);
                  bildir(b);
                }),
         gitti);
  baslat(al(onlarin.al, onlarin.gonder, indirilen, havuz()), geldi);
  calistir();

  ASSERT_TRUE(*gitti) << gitti->hata();
  ASSERT_TRUE(*geldi) << geldi->hata();
  EXPECT_EQ(**geldi, indirilen / "veri.bin");
  EXPECT_EQ(oku(**geldi), icerik);
  EXPECT_EQ(baglanti.d->acilan, 1);

  // A size of 0 is also checked, since its expected list is empty on purpose.
  if (!p.olaylar.empty() || p.boyut == 0) {
    EXPECT_EQ(olaylar, p.olaylar);
  }
  EXPECT_LE(olaylar.size(), 100u);
  EXPECT_TRUE(std::is_sorted(ham.begin(), ham.end()));
  if (p.boyut > 0) {
    EXPECT_EQ(ham.back(), 1000);
    EXPECT_EQ(olaylar.back(), 1000);
  } else {
    EXPECT_THAT(ham, IsEmpty());
  }
}

// Progress is reported per buffer. Three whole buffers give 333, 666 and 1000. One byte over a
// buffer gives 999 after the first full buffer. An empty file reports nothing, and 10 MiB is
// checked only by the general rules above.
INSTANTIATE_TEST_SUITE_P(Boyutlar, DosyaGidisDonus,
                         ::testing::Values(GidisDonus{0, {}}, GidisDonus{1000, {1000}},
                                           GidisDonus{3 * TAMPON, {333, 666, 1000}},
                                           GidisDonus{TAMPON + 1, {999, 1000}},
                                           GidisDonus{10 * 1024 * 1024, {}}),
                         [](const auto& i) { return std::to_string(i.param.boyut); });

// The list of names is sorted, so the test does not care which reception got "rapor.pdf"; each
// path must still hold its own client's bytes.
TEST_F(Dosya, TwoReceptionsOfOneNameNeverShareAFile) {
  // Both pick their free name at about the same moment; exclusive creation
  // moves the later one on to the next number.
  const Baytlar a = rastgele(300'000, 1), b = rastgele(200'000, 2);
  auto [istemci1, host1] = test::boru_cifti(io.get_executor());
  auto [istemci2, host2] = test::boru_cifti(io.get_executor());
  std::optional<Gorulen> g1, g2;
  std::optional<ortak::Sonuc<fs::path>> s1, s2;
  // A framed header announcing the content's size, followed by the content.
  auto ham = [](const Baytlar& icerik) {
    Baytlar v = cerceveli({"rapor.pdf", icerik.size()});
    v.insert(v.end(), icerik.begin(), icerik.end());
    return v;
  };
  baslat(istemci(istemci1, ham(a)), g1);
  baslat(istemci(istemci2, ham(b)), g2);
  baslat(alim(host1), s1);
  baslat(alim(host2), s2);
  calistir();

  ASSERT_TRUE(*s1) << s1->hata();
  ASSERT_TRUE(*s2) << s2->hata();
  EXPECT_NE(**s1, **s2);
  EXPECT_THAT(indirilenler(), ElementsAre("rapor (2).pdf", "rapor.pdf"));
  EXPECT_EQ(oku(**s1), a);
  EXPECT_EQ(oku(**s2), b);
  // Each client read exactly one acknowledgement byte and then a clean end.
  EXPECT_EQ(g1->veri, Baytlar{ONAY});
  EXPECT_EQ(g2->veri, Baytlar{ONAY});
}

// --- the sender ------------------------------------------------------------

// A receiver that reads the header and all content, then answers `cevap`
// and finishes (or breaks its direction when `kir`).
asio::awaitable<std::pair<mesaj::DosyaBasligi, Baytlar>> alici(BoruUcu& uc, Baytlar cevap,
                                                               bool kir) {
  // The header is read through the frame reader, and everything after it is taken as content.
  auto baslik = co_await cerceve::oku<mesaj::DosyaBasligi>(uc.al);
  EXPECT_TRUE(baslik);
  Gorulen g = co_await sonuna_kadar_oku(uc.al);
  if (kir) {
    uc.gonder.boru().kes("akış sıfırlandı");
  } else {
    EXPECT_TRUE(co_await uc.gonder.hepsini_yaz(cevap));
    EXPECT_TRUE(co_await uc.gonder.bitir());
  }
  // If the header failed, an empty header is returned so the test can still report what it
  // expected.
  co_return std::pair{baslik ? *baslik : mesaj::DosyaBasligi{}, std::move(g.veri)};
}

TEST_F(Dosya, SenderNeedsExactlyTheAcknowledgementByte) {
  struct Durum {
    std::string ad;
    Baytlar cevap;
    bool kir;
    std::optional<std::string> hata;
  };
  // Only the row named "onay" and the one that adds a byte after it succeed. Any other first byte,
  // a finish with no answer, or a broken stream gives KAYDEDEMEDI.
  const std::vector<Durum> tablo = {
      {"onay", {0x01}, false, std::nullopt},
      {"onay ve fazlasi", {0x01, 0x07}, false, std::nullopt},
      {"baska bayt", {0x02}, false, std::string(KAYDEDEMEDI)},
      {"sifir", {0x00}, false, std::string(KAYDEDEMEDI)},
      {"cevapsiz bitis", {}, false, std::string(KAYDEDEMEDI)},
      {"kirik akis", {}, true, std::string(KAYDEDEMEDI)},
  };
  const Baytlar icerik = rastgele(5000);
  const fs::path kaynak = yaz("a.txt", icerik);
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    auto [bizim, onlarin] = test::boru_cifti(io.get_executor());
    SahteBaglanti baglanti;
    baglanti.d->uc.emplace(std::move(bizim));
    std::optional<ortak::Sonuc<void>> sonuc;
    std::optional<std::pair<mesaj::DosyaBasligi, Baytlar>> gorulen;
    // A null progress callback is accepted.
    baslat(gonder(baglanti, kaynak, havuz(), nullptr), sonuc);
    baslat(alici(onlarin, d.cevap, d.kir), gorulen);
    calistir();
    // The receiver saw the whole header and content in every row, because the content goes out
    // before the answer is judged.
    EXPECT_EQ(gorulen->first, (mesaj::DosyaBasligi{"a.txt", 5000}));
    EXPECT_EQ(gorulen->second, icerik);
    if (d.hata) {
      ASSERT_FALSE(*sonuc);
      EXPECT_EQ(sonuc->hata(), *d.hata);
    } else {
      EXPECT_TRUE(*sonuc) << sonuc->hata();
    }
  }
}

// A send half whose finish waits until the receiver has broken its direction
// (a receiver that stops the stream as soon as it has every byte, before our
// finish goes out), then finishes as the real stream would: with that error.
struct GecBitiren {
  // The real send half, held by reference.
  test::BoruGonderen& g;
  asio::awaitable<ortak::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> veri) {
    return g.hepsini_yaz(veri);
  }
  asio::awaitable<ortak::Sonuc<void>> bitir() {
    // Yields to the executor up to 10,000 times, letting the receiver run until it breaks our
    // pipe. The finish then returns that pipe's error, because bitir checks hata first.
    for (int i = 0; i < 10'000 && !g.boru().hata; ++i)
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return co_await g.bitir();
  }
};

// The receiver has the whole file, saves it, acknowledges it and stops our
// direction before our finish: the file arrived, and the send succeeds. A
// stop without the acknowledgement is still the stream's error.
TEST_F(Dosya, AStopAfterTheAcknowledgementIsNoFailure) {
  // The stream error the receiver uses to stop us.
  const std::string DURDU = "karşı taraf akışı durdurdu (kod 0)";
  const Baytlar icerik = rastgele(300'000);
  const fs::path kaynak = yaz("a.bin", icerik);
  for (const bool onayli : {true, false}) {
    SCOPED_TRACE(onayli ? "acknowledged" : "not acknowledged");
    auto [bizim, onlarin] = test::boru_cifti(io.get_executor());
    // gonder_akista runs the transfer on given stream halves, with no connection involved.
    auto dosya = GidenDosya::ac(kaynak);
    ASSERT_TRUE(dosya) << dosya.hata();
    std::optional<ortak::Sonuc<void>> sonuc;
    std::optional<Baytlar> gorulen;
    auto gonderim = [&]() -> asio::awaitable<ortak::Sonuc<void>> {
      GecBitiren g{bizim.gonder};
      co_return co_await gonder_akista(*dosya, "a.bin", g, bizim.al, havuz(), nullptr);
    };
    auto alim = [&]() -> asio::awaitable<Baytlar> {
      auto baslik = co_await cerceve::oku<mesaj::DosyaBasligi>(onlarin.al);
      EXPECT_TRUE(baslik);
      Baytlar veri(baslik ? baslik->boyut : 0);
      EXPECT_TRUE(co_await onlarin.al.tam_oku(veri));
      if (onayli) {
        EXPECT_TRUE(co_await onlarin.gonder.hepsini_yaz(std::array<std::uint8_t, 1>{ONAY}));
        EXPECT_TRUE(co_await onlarin.gonder.bitir());
      } else {
        // Without an acknowledgement, the receiver breaks its own direction, so the sender reads
        // the stop error instead of an answer.
        onlarin.gonder.boru().kes(DURDU);
      }
      // In both cases our direction is then broken, so our finish can only report DURDU.
      onlarin.al.boru().kes(DURDU);
      co_return veri;
    };
    baslat(gonderim(), sonuc);
    baslat(alim(), gorulen);
    calistir();
    EXPECT_EQ(*gorulen, icerik);
    if (onayli) {
      // Once the acknowledgement has been read, an error from the late finish no longer fails the
      // send.
      EXPECT_TRUE(*sonuc) << sonuc->hata();
    } else {
      ASSERT_FALSE(*sonuc);
      EXPECT_EQ(sonuc->hata(), DURDU);
    }
  }
}

TEST_F(Dosya, SenderFailsBeforeAnyStreamWhenTheFileCannotGo) {
  struct Durum {
    std::string ad;
    fs::path yol;
    std::string hata;
  };
  // Sizes through sparse files: nothing of them is ever written to disk.
  const fs::path buyuk = kok / "buyuk.bin";
  {
    int fd = ::open(buyuk.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size without writing any data, so the file takes no space on disk.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(EN_BUYUK_DOSYA + 1)), 0);
    ::close(fd);
  }
  // Too large gives COK_BUYUK. A missing file and a folder give the system's error text.
  const std::vector<Durum> tablo = {
      {"4 GiB + 1", buyuk, std::string(COK_BUYUK)},
      {"yok", kok / "olmayan.txt", "No such file or directory"},
      {"klasor", kok, "Is a directory"},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    SahteBaglanti baglanti;
    std::optional<ortak::Sonuc<void>> sonuc;
    baslat(gonder(baglanti, d.yol, havuz(), nullptr), sonuc);
    calistir();
    ASSERT_FALSE(*sonuc);
    EXPECT_EQ(sonuc->hata(), d.hata);
    // No stream was opened, so every check comes before the connection is used.
    EXPECT_EQ(baglanti.d->acilan, 0);
  }
}

TEST_F(Dosya, SenderPassesOnTheConnectionsErrors) {
  const fs::path kaynak = yaz("a.txt", rastgele(10));
  SahteBaglanti kapali;  // no stream to give
  std::optional<ortak::Sonuc<void>> sonuc;
  baslat(gonder(kapali, kaynak, havuz(), nullptr), sonuc);
  calistir();
  ASSERT_FALSE(*sonuc);
  // The connection's error is passed on word for word, after a single attempt.
  EXPECT_EQ(sonuc->hata(), "bağlantı kapandı");
  EXPECT_EQ(kapali.d->acilan, 1);
}

// A file of exactly EN_BUYUK_DOSYA is not refused: its header goes out and the content starts to
// flow.
TEST_F(Dosya, AFileOfExactly4GiBIsAnnouncedAndSent) {
  const fs::path buyuk = kok / "tam.bin";
  {
    int fd = ::open(buyuk.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(EN_BUYUK_DOSYA)), 0);
    ::close(fd);
  }
  auto [bizim, onlarin] = test::boru_cifti(io.get_executor());
  // The connection drops after the header and 1 MiB of content.
  const Baytlar baslik = cerceveli({"tam.bin", EN_BUYUK_DOSYA});
  // kopma counts every byte written, header included, so the write after four buffers breaks the
  // pipe with "bağlantı koptu".
  bizim.gonder.boru().kopma = baslik.size() + 4 * TAMPON;
  SahteBaglanti baglanti;
  baglanti.d->uc.emplace(std::move(bizim));
  std::vector<std::uint16_t> ilerleme;
  std::optional<ortak::Sonuc<void>> sonuc;
  std::optional<Gorulen> gorulen;
  baslat(gonder(baglanti, buyuk, havuz(), [&](std::uint16_t b) { ilerleme.push_back(b); }), sonuc);
  baslat(sonuna_kadar_oku(onlarin.al), gorulen);
  calistir();

  ASSERT_FALSE(*sonuc);
  EXPECT_EQ(sonuc->hata(), "bağlantı koptu");
  // The peer got at least the complete header, unchanged.
  ASSERT_GE(gorulen->veri.size(), baslik.size());
  EXPECT_TRUE(std::equal(baslik.begin(), baslik.end(), gorulen->veri.begin()));
  // Four buffers sent, and 1 MiB of 4 GiB is about 0.24 per mille, so each report rounds down to
  // 0.
  EXPECT_THAT(ilerleme, ElementsAre(0, 0, 0, 0));  // 1 MiB of 4 GiB
}

TEST_F(Dosya, AFileThatGrowsWhileSentStopsAtTheAnnouncedSize) {
  // Not a whole number of buffers: the last read is a short one.
  const Baytlar icerik = rastgele(2 * TAMPON + 5000);
  const fs::path kaynak = yaz("buyuyen.log", icerik);
  auto [bizim, onlarin] = test::boru_cifti(io.get_executor());
  // The pipe the receiver reads; its yazilan counts every byte the sender wrote.
  test::Boru& giden = onlarin.al.boru();
  SahteBaglanti baglanti;
  baglanti.d->uc.emplace(std::move(bizim));

  std::vector<std::uint16_t> ilerleme;
  // Each progress report appends 100,000 bytes, so the file keeps growing past the size that was
  // announced.
  auto buyut = [&](std::uint16_t b) {
    ilerleme.push_back(b);
    // Another program keeps appending to the file.
    std::ofstream(kaynak, std::ios::binary | std::ios::app) << std::string(100'000, 'x');
  };
  std::optional<ortak::Sonuc<void>> gitti;
  std::optional<ortak::Sonuc<fs::path>> geldi;
  baslat(gonder(baglanti, kaynak, havuz(), buyut), gitti);
  baslat(al(onlarin.al, onlarin.gonder, indirilen, havuz()), geldi);
  calistir();

  ASSERT_TRUE(*gitti) << gitti->hata();
  ASSERT_TRUE(*geldi) << geldi->hata();
  EXPECT_EQ(oku(**geldi), icerik);
  EXPECT_THAT(ilerleme, ElementsAre(495, 990, 1000));
  // Nothing beyond the announced size went out.
  EXPECT_EQ(giden.yazilan, cerceveli({"buyuyen.log", icerik.size()}).size() + icerik.size());
  // The receiver consumed everything that was sent.
  EXPECT_TRUE(giden.veri.empty());
}

// --- the receiver ----------------------------------------------------------

struct BozukAkis {
  std::string ad;
  Baytlar ham;                     // what the client sends
  std::optional<std::string> kes;  // then breaks its direction with this
  std::string hata;                // the reception's error
  bool klasor_olusur;              // whether the download folder appears
};

class DosyaAlinamaz : public Dosya, public ::testing::WithParamInterface<BozukAkis> {};

// Every broken stream gives the expected error and leaves no file. The folder exists only in cases
// that got as far as creating the file. The client then reads a clean end with no acknowledgement.
TEST_P(DosyaAlinamaz, NoFileRemainsAndNoAcknowledgementIsSent) {
  const auto& p = GetParam();
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  std::optional<Gorulen> gorulen;
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  // This is the pipe the client writes, so its 64 KiB limit makes the client wait for the host's
  // reads.
  host.al.boru().sinir = 64 * 1024;  // the client waits while the host reads
  baslat(istemci(istemci_ucu, p.ham, p.kes), gorulen);
  baslat(alim(host), sonuc);
  calistir();

  ASSERT_FALSE(*sonuc);
  EXPECT_EQ(sonuc->hata(), p.hata);
  EXPECT_EQ(fs::exists(indirilen), p.klasor_olusur);
  EXPECT_THAT(indirilenler(), IsEmpty());
  // The client's wait for the acknowledgement ends without it.
  EXPECT_TRUE(gorulen->bitti);
  EXPECT_THAT(gorulen->veri, IsEmpty());
}

// Returns a followed by b.
Baytlar ekle(Baytlar a, const Baytlar& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cases: content short of the announced size gives YARIM_KALDI after the folder is made. A break
// passes on the pipe's error. Exactly 4 GiB is accepted until the content runs short. One byte
// more is refused with COK_BUYUK before the folder exists. A header frame over the frame limit is
// refused by the frame reader. An empty stream ends with "akış bitti".
INSTANTIATE_TEST_SUITE_P(
    Tablo, DosyaAlinamaz,
    ::testing::Values(
        BozukAkis{"HalfTheContent", ekle(cerceveli({"yarim.bin", 1000}), rastgele(500)),
                  std::nullopt, std::string(YARIM_KALDI), true},
        BozukAkis{"NoContentAtAll", cerceveli({"yarim.bin", 1}), std::nullopt,
                  std::string(YARIM_KALDI), true},
        BozukAkis{"BrokenMidway", ekle(cerceveli({"kopuk.bin", 600'000}), rastgele(300'000)),
                  "bağlantı koptu", "bağlantı koptu", true},
        BozukAkis{"Exactly4GiBButCutShort",
                  ekle(cerceveli({"buyuk.bin", EN_BUYUK_DOSYA}), rastgele(1000)), std::nullopt,
                  std::string(YARIM_KALDI), true},
        BozukAkis{"Above4GiB", ekle(cerceveli({"buyuk.bin", EN_BUYUK_DOSYA + 1}), rastgele(10)),
                  std::nullopt, std::string(COK_BUYUK), false},
        BozukAkis{"HeaderFrameTooLong",
                  {0x00, 0x10, 0x00, 0x01, 1, 2, 3},
                  std::nullopt,
                  "çerçeve çok büyük (1048577 bayt)",
                  false},
        BozukAkis{"NoHeader", {}, std::nullopt, "akış bitti", false}),
    [](const auto& i) { return i.param.ad; });

TEST_F(Dosya, ReceiverRefusesAnUndecodableHeader) {
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  std::optional<Gorulen> gorulen;
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  // A name of 5 bytes announced, 2 present.
  baslat(istemci(istemci_ucu, {0, 0, 0, 3, 5, 'a', 'b'}), gorulen);
  baslat(alim(host), sonuc);
  calistir();
  ASSERT_FALSE(*sonuc);
  EXPECT_FALSE(sonuc->hata().empty());
  EXPECT_FALSE(fs::exists(indirilen));
}

TEST_F(Dosya, ReceivedNamesStayInTheDownloadFolder) {
  struct Durum {
    std::string gonderilen;
    std::vector<std::string> klasorde;
  };
  // All rows land in one folder in turn. Path parts are dropped, so each later "rapor.pdf" gets
  // the next number, and "..." is stored as "dosya". The expected lists are sorted.
  const std::vector<Durum> tablo = {
      {"../../etc/passwd", {"passwd"}},
      {"C:\\Belgeler\\rapor.pdf", {"passwd", "rapor.pdf"}},
      {"rapor.pdf", {"passwd", "rapor (2).pdf", "rapor.pdf"}},
      {"/tmp/rapor.pdf", {"passwd", "rapor (2).pdf", "rapor (3).pdf", "rapor.pdf"}},
      {"...", {"dosya", "passwd", "rapor (2).pdf", "rapor (3).pdf", "rapor.pdf"}},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.gonderilen);
    auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
    std::optional<Gorulen> gorulen;
    std::optional<ortak::Sonuc<fs::path>> sonuc;
    baslat(istemci(istemci_ucu, ekle(cerceveli({d.gonderilen, 3}), {'a', 'b', 'c'})), gorulen);
    baslat(alim(host), sonuc);
    calistir();
    ASSERT_TRUE(*sonuc) << sonuc->hata();
    EXPECT_EQ((*sonuc)->parent_path(), indirilen);
    EXPECT_EQ(indirilenler(), d.klasorde);
    EXPECT_EQ(gorulen->veri, Baytlar{ONAY});
    EXPECT_TRUE(gorulen->bitti);
  }
}

TEST_F(Dosya, ReceiverNeverWritesThroughALink) {
  fs::create_directories(indirilen);
  const fs::path disarisi = kok / "disarisi.txt";
  const fs::path var_olan = yaz("var.txt", {'e', 's', 'k', 'i'});
  // A dangling link, which a free-name check takes for free, and a link to
  // an existing file.
  fs::create_symlink(disarisi, indirilen / "rapor.pdf");
  fs::create_symlink(var_olan, indirilen / "notlar.txt");
  for (std::string ad : {"rapor.pdf", "notlar.txt"}) {
    SCOPED_TRACE(ad);
    auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
    std::optional<Gorulen> gorulen;
    std::optional<ortak::Sonuc<fs::path>> sonuc;
    baslat(istemci(istemci_ucu, ekle(cerceveli({ad, 3}), {'y', 'e', 'n'})), gorulen);
    baslat(alim(host), sonuc);
    calistir();
    ASSERT_TRUE(*sonuc) << sonuc->hata();
    EXPECT_EQ(oku(**sonuc), (Baytlar{'y', 'e', 'n'}));
    EXPECT_FALSE(fs::is_symlink(**sonuc));
  }
  EXPECT_THAT(indirilenler(),
              ElementsAre("notlar (2).txt", "notlar.txt", "rapor (2).pdf", "rapor.pdf"));
  // Nothing was created where the dangling link points, and the linked file keeps its old content.
  EXPECT_FALSE(fs::exists(fs::symlink_status(disarisi)));
  EXPECT_EQ(oku(var_olan), (Baytlar{'e', 's', 'k', 'i'}));
}

TEST_F(Dosya, ReceiverReadsNothingBeyondTheAnnouncedSize) {
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  const Baytlar fazla = rastgele(20);
  test::Boru& gelen = host.al.boru();  // the client's half keeps it alive
  std::optional<Gorulen> gorulen;
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  // Ten bytes are announced and twenty sent; the reception must take only the first ten.
  baslat(istemci(istemci_ucu, ekle(cerceveli({"on.bin", 10}), fazla)), gorulen);
  baslat(alim(host), sonuc);
  calistir();
  ASSERT_TRUE(*sonuc) << sonuc->hata();
  EXPECT_EQ(oku(**sonuc), Baytlar(fazla.begin(), fazla.begin() + 10));
  // The ten extra bytes are still in the pipe, unread.
  EXPECT_EQ(gelen.veri.size(), 10u);
  EXPECT_EQ(gorulen->veri, Baytlar{ONAY});
}

TEST_F(Dosya, FileStaysWhenOnlyTheAcknowledgementFails) {
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  const Baytlar icerik = rastgele(70'000);
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  // The client and the reception run in one coroutine, one after the other. The pipe holds up to 1
  // MiB, so sending 70,000 bytes finishes without a reader.
  auto gorev = [&]() -> asio::awaitable<ortak::Sonuc<fs::path>> {
    // The client sends everything, then stops reading before the answer.
    const Baytlar ham = ekle(cerceveli({"kalir.bin", icerik.size()}), icerik);
    EXPECT_TRUE(co_await istemci_ucu.gonder.hepsini_yaz(ham));
    EXPECT_TRUE(co_await istemci_ucu.gonder.bitir());
    // Releasing the client's receive half marks that its reader left, so the acknowledgement write
    // fails.
    istemci_ucu.al = test::BoruAlan(nullptr);
    co_return co_await al(host.al, host.gonder, indirilen, havuz());
  };
  baslat(gorev(), sonuc);
  calistir();
  ASSERT_FALSE(*sonuc);
  EXPECT_EQ(sonuc->hata(), "karşı taraf okumayı bıraktı");
  // The file was complete before the answer failed, so it stays where it was saved.
  EXPECT_EQ(oku(indirilen / "kalir.bin"), icerik);
}

TEST_F(Dosya, FailedReceptionRemovesOnlyItsOwnFile) {
  // While the content arrives, someone moves the partial file away and puts
  // another file under its name; the failed reception leaves both alone.
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  const fs::path yol = indirilen / "ortak.txt";
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  std::optional<bool> istemci_bitti;
  auto araya_giren = [&]() -> asio::awaitable<bool> {
    // Two buffers are announced but only one is sent, so the reception waits for more content.
    const Baytlar ham = ekle(cerceveli({"ortak.txt", 2 * TAMPON}), rastgele(TAMPON));
    EXPECT_TRUE(co_await istemci_ucu.gonder.hepsini_yaz(ham));
    asio::steady_timer t(io);
    // Polls every 5 ms, at most 2000 times, until the partial file appears.
    for (int i = 0; i < 2000 && !fs::exists(yol); ++i) {
      t.expires_after(std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
    // The first buffer is written before the name changes hands.
    for (int i = 0; i < 2000 && fs::file_size(yol) < TAMPON; ++i) {
      t.expires_after(std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
    fs::rename(yol, indirilen / "tasinan.txt");
    std::ofstream(yol) << "baskasinin";
    // Breaking the pipe now fails the reception, and its cleanup must leave both the new file and
    // the moved one alone.
    istemci_ucu.gonder.boru().kes("bağlantı koptu");
    co_return true;
  };
  baslat(araya_giren(), istemci_bitti);
  baslat(alim(host), sonuc);
  calistir();
  ASSERT_FALSE(*sonuc);
  EXPECT_EQ(sonuc->hata(), "bağlantı koptu");
  std::ifstream f(yol);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "baskasinin");
  // The moved partial file is no longer under its name either: it stays.
  EXPECT_EQ(fs::file_size(indirilen / "tasinan.txt"), TAMPON);
}

TEST_F(Dosya, ReceiverReportsAFolderThatCannotBeMade) {
  yaz("dosya-degil-klasor", {'x'});
  // A path through a regular file, so the download folder cannot be created and the system's error
  // text is returned.
  indirilen = kok / "dosya-degil-klasor" / "alt";
  auto [istemci_ucu, host] = test::boru_cifti(io.get_executor());
  std::optional<Gorulen> gorulen;
  std::optional<ortak::Sonuc<fs::path>> sonuc;
  baslat(istemci(istemci_ucu, ekle(cerceveli({"a.txt", 1}), {'a'})), gorulen);
  baslat(alim(host), sonuc);
  calistir();
  ASSERT_FALSE(*sonuc);
  EXPECT_EQ(sonuc->hata(), "Not a directory");
}

TEST_F(Dosya, FreeNamesCountUpFromTwo) {
  struct Durum {
    std::vector<std::string> var;
    std::string ad, beklenen;
  };
  // Numbers start at 2 and fill the first gap. The number goes before the last extension, as in
  // "arsiv.tar (2).gz". A name with only a leading dot gets it at the end. "a." becomes "a (2).",
  // and a folder of the same name counts as taken.
  const std::vector<Durum> tablo = {
      {{}, "rapor.pdf", "rapor.pdf"},
      {{"rapor.pdf"}, "rapor.pdf", "rapor (2).pdf"},
      {{"rapor.pdf", "rapor (2).pdf"}, "rapor.pdf", "rapor (3).pdf"},
      {{"rapor.pdf", "rapor (3).pdf"}, "rapor.pdf", "rapor (2).pdf"},
      {{"arsiv.tar.gz"}, "arsiv.tar.gz", "arsiv.tar (2).gz"},
      {{"README"}, "README", "README (2)"},
      {{".gizli"}, ".gizli", ".gizli (2)"},
      {{"a."}, "a.", "a (2)."},
      {{"klasor/"}, "klasor", "klasor (2)"},  // a folder counts as taken
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    // Each row gets its own subfolder, named after the row's index in the table.
    fs::path klasor = kok / ("k" + std::to_string(&d - tablo.data()));
    fs::create_directories(klasor);
    for (const auto& v : d.var) {
      // A trailing slash in the table marks a folder to create instead of a file.
      if (v.back() == '/') {
        fs::create_directory(klasor / v.substr(0, v.size() - 1));
      } else {
        std::ofstream(klasor / v) << "x";
      }
    }
    EXPECT_EQ(bos_yol(klasor, d.ad), klasor / d.beklenen);
  }
}

}  // namespace
}  // namespace zunta::dosya
