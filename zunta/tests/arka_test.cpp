// Engine events' trace form and the download folder.
#include "zunta/arka.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zunta::oturum {
namespace {

// A key whose bytes are 0, 1, 2, and so on, so that its printed form is known in advance.
mesaj::Anahtar sirali() {
  mesaj::Anahtar a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i);
  return a;
}

// The printed form of sirali() for a 32-byte key: a bracketed list of decimal byte values.
constexpr const char* SIRALI =
    "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, "
    "24, 25, 26, 27, 28, 29, 30, 31]";

// Each engine event must print as a field list: optional values appear as None or Some(...), and
// strings are quoted with inner quotes escaped, as in the Ali\"nin case.
TEST(HostOlayi, TraceForms) {
  const mesaj::Anahtar a = sirali();
  // The settings are printed through mesaj::metin, so this test only checks that Baglandi embeds
  // that text.
  mesaj::EkranAyari ayar{1920, 1080, 60,   mesaj::Codec::H264, false,
                         1,    true, true, mesaj::Kip::Ayna,   false};
  const std::pair<HostOlayi, std::string> durumlar[] = {
      {olay::Koptu{std::nullopt, "meşgul"}, R"(Koptu { acik: None, neden: "meşgul" })"},
      {olay::Koptu{a, "bitti"},
       std::string("Koptu { acik: Some(") + SIRALI + R"(), neden: "bitti" })"},
      {olay::Olcum{a, 20000, 3, 12, 60}, std::string("Olcum { acik: ") + SIRALI +
                                             ", kbit: 20000, ucusta: 3, rtt_ms: 12, kare_sn: 60 }"},
      {olay::Baglandi{"Ali\"nin", a, ayar}, std::string(R"(Baglandi { ad: "Ali\"nin", acik: )") +
                                                SIRALI + ", ayar: " + mesaj::metin(ayar) + " }"},
      {olay::Pil{a, 15, false, true},
       std::string("Pil { acik: ") + SIRALI + ", yuzde: 15, sarj: false, tasarruf: true }"},
      {mesaj::Pano{mesaj::pano::Metin{"x\ny"}}, R"(Pano(Metin("x\ny")))"},
      {olay::DosyaGeldi{a, "/tmp/a b.txt"},
       std::string("DosyaGeldi { acik: ") + SIRALI + R"(, yol: "/tmp/a b.txt" })"},
      {olay::DosyaGidiyor{a, "a.txt", 1000},
       std::string("DosyaGidiyor { acik: ") + SIRALI + R"(, ad: "a.txt", binde: 1000 })"},
      {olay::DosyaGitti{a, "a.txt", std::nullopt},
       std::string("DosyaGitti { acik: ") + SIRALI + R"(, ad: "a.txt", hata: None })"},
      {olay::DosyaGitti{a, "a.txt", "dosya çok büyük"},
       std::string("DosyaGitti { acik: ") + SIRALI +
           R"(, ad: "a.txt", hata: Some("dosya çok büyük") })"},
  };
  // Each event is checked independently, so a failure names the expected string it missed.
  for (const auto& [o, beklenen] : durumlar) EXPECT_EQ(metin(o), beklenen);
}

// Saves HOME before each test and restores it afterwards, or unsets it if it was absent, so that
// changes to HOME do not leak into later tests.
class Indirilenler : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) eski_ = h;
  }
  void TearDown() override {
    if (eski_) {
      setenv("HOME", eski_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::optional<std::string> eski_;
};

// A readable HOME gives its Downloads folder. A HOME that the lookup rejects gives the temporary
// folder, and so does a missing HOME.
TEST_F(Indirilenler, FollowsHomeOrFallsBackToTheTemporaryFolder) {
  setenv("HOME", "/home/ayşe", 1);
  EXPECT_EQ(indirilenler(), std::filesystem::path("/home/ayşe/Downloads"));
  setenv("HOME", "/home/\xff\xfe", 1);
  EXPECT_EQ(indirilenler(), std::filesystem::temp_directory_path());
  unsetenv("HOME");
  EXPECT_EQ(indirilenler(), std::filesystem::temp_directory_path());
}

}  // namespace
}  // namespace zunta::oturum
