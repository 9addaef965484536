/*
 * Tests the device identity key: keys and signatures derived from a seed are checked against the
 * RFC 8032 vector, and the hex seed file is loaded or created. A temporary-folder fixture gives
 * each test a fresh directory and helpers to read, write and inspect permission bits. The file
 * tests cover three kinds of input: contents that must be accepted and left as they are, contents
 * that must be replaced by a new key in lowercase hex with mode 0600, and paths whose problems
 * must come back as errors with nothing written.
 */
#include "zunta/kimlik.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using zunta::kimlik::Anahtar;
using zunta::kimlik::Kimlik;

// Reads byte i from the hex digits at 2*i and 2*i+1, so `s` must be at least twice the key size
// long.
Anahtar hexten(std::string_view s) {
  Anahtar a{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>(std::stoi(std::string(s.substr(2 * i, 2)), nullptr, 16));
  }
  return a;
}

std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char R[] = "0123456789abcdef";
  std::string s;
  // Lowercase, high nibble first: the byte 0xA5 gives "a5".
  for (auto c : b) s += {R[c >> 4], R[c & 15]};
  return s;
}

// RFC 8032, section 7.1, test 2.
constexpr std::string_view RFC_TOHUM =
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
constexpr std::string_view RFC_ACIK =
    "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr std::string_view RFC_IMZA =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

// Each test gets its own folder under the system temp directory, and TearDown removes the whole
// tree.
class GeciciKlasor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    // Two random draws make it unlikely that the name clashes with a folder left by another run.
    kok_ = fs::temp_directory_path() / ("kimlik_test_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(kok_);
  }
  void TearDown() override { fs::remove_all(kok_); }

  static std::string oku(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void yaz(const fs::path& p, std::string_view icerik) {
    std::ofstream f(p, std::ios::binary);
    f << icerik;
  }
  // Masks off the file-type bits so only permission bits remain: a regular file's 0100600 becomes
  // 0600.
  static mode_t kip(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // The exact form a newly written key file must take: 64 lowercase hex digits, with no newline or
  // other bytes.
  static bool lowercase_hex_64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
  }

  fs::path kok_;
};

// The public key and the signature of the one-byte message 0x72 must both match the RFC vector
// byte for byte.
TEST(Kimlik, RfcTestVektoru2) {
  auto k = Kimlik::tohumdan(hexten(RFC_TOHUM));
  EXPECT_EQ(hex(k->acik()), RFC_ACIK);
  const std::uint8_t mesaj[] = {0x72};
  EXPECT_EQ(hex(k->imzala(mesaj)), RFC_IMZA);
}

// Two fresh keys must differ.
TEST(Kimlik, YeniAnahtarlarFarkli) {
  EXPECT_NE(Kimlik::yeni()->acik(), Kimlik::yeni()->acik());
}

using KimlikDosyasi = GeciciKlasor;

// What the file held, and whether it must be taken as the RFC seed (and left
// exactly as it was) or replaced by a new key.
struct DosyaDurumu {
  // Also the name of the case's own subfolder.
  const char* ad;
  std::string icerik;
  // True: the loaded key must be the RFC key and the file must be unchanged; false: a new key must
  // replace it.
  bool kabul;
};

TEST_F(KimlikDosyasi, IcerikTablosu) {
  const std::string t(RFC_TOHUM);
  std::string buyuk = t;
  // An uppercase copy of the seed shows that hex digits are read regardless of case.
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const DosyaDurumu durumlar[] = {
      {"yalin", t, true},
      {"sonda satir sonu", t + "\n", true},
      {"bosluklar arasinda", "  \t" + t + " \r\n", true},
      {"buyuk harf", buyuk, true},
      {"unicode bosluk", "\u00a0" + t + "\u3000", true},
      {"62 hane", t.substr(0, 62), false},
      {"66 hane", t + "ab", false},
      {"63 hane", t.substr(0, 63), false},
      {"onaltilik olmayan karakter", t.substr(0, 63) + "g", false},
      {"ortada bosluk", t.substr(0, 32) + " " + t.substr(32), false},
      {"0x onekli", "0x" + t, false},
      {"utf-8 degil", t + "\xff", false},
      {"bos", "", false},
      {"cok buyuk", std::string(100 * 1024, '0'), false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Each case writes to its own subfolder, so a replacement written in one case cannot feed the
    // next.
    const fs::path yol = kok_ / d.ad / "kimlik.hex";
    fs::create_directories(yol.parent_path());
    yaz(yol, d.icerik);

    auto k = Kimlik::dosyadan(yol);
    // Loading succeeds in every case: bad contents are replaced rather than reported.
    ASSERT_TRUE(k.tamam()) << k.hata();
    if (d.kabul) {
      EXPECT_EQ(hex((*k)->acik()), RFC_ACIK);
      EXPECT_EQ(oku(yol), d.icerik) << "a valid file is never rewritten";
    } else {
      EXPECT_NE(hex((*k)->acik()), RFC_ACIK);
      const std::string yeni = oku(yol);
      EXPECT_TRUE(lowercase_hex_64(yeni)) << yeni;
      EXPECT_EQ(kip(yol), 0600);
      // Reloading the replacement must give the same public key, so the file holds the seed of the
      // key that was returned.
      auto tekrar = Kimlik::dosyadan(yol);
      ASSERT_TRUE(tekrar.tamam());
      EXPECT_EQ((*tekrar)->acik(), (*k)->acik()) << "the replacement is what was written";
    }
  }
}

// The key sits several missing folders deep: loading creates them with mode 0700 and the file with
// 0600.
TEST_F(KimlikDosyasi, EksikKlasorVeDosyaOlusturulur) {
  const fs::path klasor = kok_ / "Library" / "Application Support" / "Marlu Display";
  const fs::path yol = klasor / "kimlik.hex";

  auto k = Kimlik::dosyadan(yol);
  ASSERT_TRUE(k.tamam()) << k.hata();
  EXPECT_TRUE(lowercase_hex_64(oku(yol)));
  EXPECT_EQ(kip(yol), 0600);
  EXPECT_EQ(kip(klasor), 0700);
  // Only the key file: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(klasor), fs::directory_iterator{}), 1);

  auto k2 = Kimlik::dosyadan(yol);
  ASSERT_TRUE(k2.tamam());
  EXPECT_EQ((*k2)->acik(), (*k)->acik());
  // The stored seed signs as the loaded key does.
  const std::uint8_t m[] = {1, 2, 3};
  // Equal signatures for the same message show that the reloaded seed gives the same signing key.
  EXPECT_EQ((*k2)->imzala(m), (*k)->imzala(m));
}

// A plain file stands where a folder is needed: loading fails, the error names that path part, and
// the file keeps its contents.
TEST_F(KimlikDosyasi, KlasorYerindeDosyaHataVerir) {
  yaz(kok_ / "veri", "bir dosya");
  auto k = Kimlik::dosyadan(kok_ / "veri" / "kimlik.hex");
  ASSERT_FALSE(k.tamam());
  EXPECT_NE(k.hata().find("veri"), std::string::npos) << k.hata();
  EXPECT_EQ(oku(kok_ / "veri"), "bir dosya");
}

TEST_F(KimlikDosyasi, OkunamayanDosyaDegistirilmez) {
  // A path that exists but cannot be read as a file is not "missing": the
  // error comes back and nothing is written in its place (and a FIFO does
  // not block the load).
  const fs::path klasor = kok_ / "klasor" / "kimlik.hex";
  // The inner folder lets the test check afterwards that the directory at the key's path was not
  // removed or replaced.
  fs::create_directories(klasor / "icinde");
  const fs::path fifo = kok_ / "fifo" / "kimlik.hex";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Both paths must fail, and each error must name the key file.
  for (const auto& yol : {klasor, fifo}) {
    SCOPED_TRACE(yol.string());
    auto k = Kimlik::dosyadan(yol);
    ASSERT_FALSE(k.tamam());
    EXPECT_NE(k.hata().find("kimlik.hex"), std::string::npos) << k.hata();
  }
  EXPECT_TRUE(fs::is_directory(klasor / "icinde"));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
