// The file-send filter against real entries in a temporary folder: regular
// files and links to them pass, everything else is skipped without being
// opened (a pipe that were opened would block the test for good).
#include "marlu_kabuk/dosya_suzgeci.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace kabuk::dosya_suzgeci;
namespace fs = std::filesystem;

// Each test gets a fresh folder under the temp directory with a random suffix, so parallel runs do
// not collide. `TearDown` removes the folder even when an `ASSERT` in `SetUp` stopped early.
class DosyaSuzgeci : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    klasor_ = fs::temp_directory_path() / ("marlu-suzgec-" + std::to_string(r()));
    fs::create_directories(klasor_);
    std::ofstream(yol("dosya.txt")) << "merhaba";
    std::ofstream(yol("bos.txt"));
    std::ofstream(yol("ikinci.bin")) << "x";
    fs::create_directory(klasor_ / "klasor");
    // Links cover every target kind: a file, a folder, a missing target, a link to a link, and a
    // pipe. The filter must follow them to the final target.
    fs::create_symlink(yol("dosya.txt"), klasor_ / "dosyaya-bag");
    fs::create_symlink(yol("klasor"), klasor_ / "klasore-bag");
    fs::create_symlink(yol("yok"), klasor_ / "sarkan-bag");
    fs::create_symlink(yol("dosyaya-bag"), klasor_ / "baga-bag");
    ASSERT_EQ(::mkfifo(yol("boru").c_str(), 0600), 0);
    fs::create_symlink(yol("boru"), klasor_ / "boruya-bag");
    // Binding the Unix socket creates a socket entry in the folder. The descriptor is kept so
    // `TearDown` can close it.
    soket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(soket_, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = yol("soket");
    ASSERT_LT(s.size(), sizeof(a.sun_path));
    std::copy(s.begin(), s.end(), a.sun_path);
    ASSERT_EQ(::bind(soket_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // A file nobody may read is still a regular file: only its status counts.
    std::ofstream(yol("kilitli.txt")) << "gizli";
    fs::permissions(klasor_ / "kilitli.txt", fs::perms::none);
  }
  void TearDown() override {
    if (soket_ >= 0) ::close(soket_);
    std::error_code e;
    fs::remove_all(klasor_, e);
  }
  std::string yol(const std::string& ad) const { return (klasor_ / ad).string(); }

  fs::path klasor_;
  int soket_ = -1;
};

TEST_F(DosyaSuzgeci, GirdiTablosu) {
  // The table includes path-text edge cases. A slash after a file name fails, and so does a path
  // with an embedded NUL byte, because the string is built with length 2 to keep the NUL. A ".."
  // step through a real folder that lands on a file passes.
  const std::pair<std::string, bool> tablo[] = {
      {yol("dosya.txt"), true},
      {yol("bos.txt"), true},
      {yol("kilitli.txt"), true},
      {yol("dosyaya-bag"), true},
      {yol("baga-bag"), true},
      {yol("klasor"), false},
      {yol("klasore-bag"), false},
      {yol("sarkan-bag"), false},
      {yol("yok"), false},
      {yol("boru"), false},
      {yol("boruya-bag"), false},
      {yol("soket"), false},
      {"/dev/null", false},
      {"", false},
      {yol("dosya.txt/"), false},
      {yol("dosya.txt") + std::string("\0x", 2), false},
      {yol("klasor") + "/../dosya.txt", true},
  };
  // Streaming the path into the failure message names the row that failed.
  for (const auto& [y, beklenen] : tablo) {
    EXPECT_EQ(duzenli_dosya_mi(y), beklenen) << y;
  }
}

// `gonderilecekler` drops everything `duzenli_dosya_mi` rejects and returns the rest unchanged.
TEST_F(DosyaSuzgeci, KlasorVeDosyaBirlikteBirakilinca) {
  EXPECT_EQ(gonderilecekler({yol("klasor"), yol("dosya.txt")}),
            std::vector<std::string>{yol("dosya.txt")});
  // Order and repeats kept; a link keeps its own path.
  EXPECT_EQ(
      gonderilecekler({yol("ikinci.bin"), yol("boru"), yol("dosyaya-bag"), yol("ikinci.bin")}),
      (std::vector<std::string>{yol("ikinci.bin"), yol("dosyaya-bag"), yol("ikinci.bin")}));
  EXPECT_TRUE(gonderilecekler({}).empty());
}

// `gonder` calls the controller once per call with all kept paths in their original order. The
// second call keeps only the link, so the controller sees two lists in total.
TEST_F(DosyaSuzgeci, KalanlarinHepsiniBirKerdeSirasiylaVerir) {
  std::vector<std::vector<std::string>> verilen;
  const auto kaydet = [&](const std::vector<std::string>& y) -> ortak::Sonuc<void> {
    verilen.push_back(y);
    return {};
  };
  EXPECT_TRUE(gonder({yol("dosya.txt"), yol("klasor"), yol("ikinci.bin"), yol("bos.txt")}, kaydet));
  EXPECT_TRUE(gonder({yol("sarkan-bag"), yol("dosyaya-bag"), yol("soket")}, kaydet));
  EXPECT_EQ(verilen,
            (std::vector<std::vector<std::string>>{
                {yol("dosya.txt"), yol("ikinci.bin"), yol("bos.txt")}, {yol("dosyaya-bag")}}));
  // The record is cleared so the next checks see only calls made after this point.
  verilen.clear();
  EXPECT_TRUE(gonder({}, kaydet)) << "nothing kept is still success";
  EXPECT_TRUE(gonder({yol("klasor")}, kaydet));
  EXPECT_TRUE(verilen.empty()) << "nothing kept: the controller is not asked";
}

// A controller error is passed back unchanged as `gonder`'s own result.
TEST_F(DosyaSuzgeci, DenetcininHatasiniDondurur) {
  auto s = gonder({yol("dosya.txt"), yol("ikinci.bin")},
                  [&](const std::vector<std::string>&) -> ortak::Sonuc<void> {
                    return ortak::Hata{"oturum yok"};
                  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "oturum yok");
}

// The picker title is compared byte for byte, so it is written in UTF-8 escapes.
TEST(DosyaSeciciBasligi, Metin) {
  EXPECT_EQ(SECICI_BASLIGI, "Tablete g\xC3\xB6nderilecek dosyalar");
}

}  // namespace
