// Files dragged onto a window without the window system: which URIs name
// local paths, which entries of a list are regular files, and the events the
// page receives.
#include "marlu_kabuk/surukleme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
namespace s = kabuk::surukleme;
using nlohmann::json;

// Scheme and "localhost" match in any case, and the host must be empty or exactly localhost.
// Percent escapes are decoded, so %20%C5%9F becomes " ş". Other hosts, "file:" without "//",
// queries, fragments, %00, %FF and short or non-hex escapes all give nothing.
TEST(Surukleme, YerelYol) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> tablo = {
      {"file:///tmp/a.txt", "/tmp/a.txt"},
      {"FILE:///tmp/a.txt", "/tmp/a.txt"},
      {"file://localhost/tmp/a.txt", "/tmp/a.txt"},
      {"file://LocalHost/tmp/a.txt", "/tmp/a.txt"},
      {"file:///tmp/b%20%C5%9F.txt", "/tmp/b ş.txt"},
      {"file:///tmp/%25", "/tmp/%"},
      {"file:///", "/"},
      {"file://baska/tmp/a.txt", std::nullopt},
      {"file://localhostx/tmp/a.txt", std::nullopt},
      {"file://localhos/tmp/a.txt", std::nullopt},
      {"file:tmp/a.txt", std::nullopt},
      {"file://", std::nullopt},
      {"http://example.org/a.txt", std::nullopt},
      {"/tmp/a.txt", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%FF", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a.txt?x=1", std::nullopt},
      {"file:///tmp/a.txt#x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, yol] : tablo) EXPECT_EQ(s::yerel_yol(uri), yol) << uri;
}

TEST(Surukleme, YalnizcaDuzenliYerelDosyalar) {
  std::random_device r;
  // A random folder name keeps parallel runs apart.
  const fs::path k = fs::temp_directory_path() / ("marlu_surukleme_" + std::to_string(r()));
  fs::create_directories(k / "klasor");
  std::ofstream(k / "a.txt") << "a";
  std::ofstream(k / "b ş.txt") << "b";
  fs::create_symlink(k / "a.txt", k / "bag");
  fs::create_symlink(k / "klasor", k / "klasor-bag");
  fs::create_symlink(k / "yok", k / "kirik");
  // A FIFO stands for a path that exists but is not a regular file.
  ASSERT_EQ(::mkfifo((k / "boru").c_str(), 0600), 0);
  const auto u = [&](const std::string& ad) { return "file://" + (k / ad).string(); };
  // The list mixes CRLF and bare LF line ends and holds a comment, a blank line, an http URI and a
  // foreign host. It ends with repeats of a.txt and bag.
  const std::string liste = "# yorum\r\n" + u("a.txt") + "\r\n" + u("klasor") + "\r\n" +
                            u("b%20%C5%9F.txt") + "\n" + u("yok") + "\r\n" +
                            "http://example.org/x\r\n" + "file://baska" + (k / "a.txt").string() +
                            "\r\n" + u("bag") + "\r\n" + u("klasor-bag") + "\r\n" + u("kirik") +
                            "\r\n" + u("boru") + "\r\n\r\n" + u("a.txt") + "\r\n" + u("bag");
  // Reading the list keeps every local path, whatever it names.
  const auto yollar = s::yerel_yollar(liste);
  const auto yol = [&](const std::string& ad) { return (k / ad).string(); };
  // Missing paths, folders, links and the FIFO are all kept. The comment, http and foreign-host
  // lines are dropped, and the repeats at the end do not appear a second time.
  EXPECT_EQ(yollar, (std::vector<std::string>{yol("a.txt"), yol("klasor"), yol("b ş.txt"),
                                              yol("yok"), yol("bag"), yol("klasor-bag"),
                                              yol("kirik"), yol("boru")}));
  // Links are followed: bag (to a.txt) stays, while klasor-bag and the broken kirik go, as does
  // the FIFO. bag stays beside a.txt, so entries are compared by path, not by target.
  EXPECT_EQ(s::duzenli_dosyalar(yollar),
            (std::vector<std::string>{yol("a.txt"), yol("b ş.txt"), yol("bag")}));
  EXPECT_TRUE(s::yerel_yollar("").empty());
  EXPECT_TRUE(s::yerel_yollar("\r\n\n#\n").empty());

  // A list of any length passes on at most YOL_SINIRI paths.
  for (int i = 0; i < 3; ++i) std::ofstream(k / ("d" + std::to_string(i)));
  std::string uzun;
  for (std::size_t i = 0; i < s::YOL_SINIRI + 10; ++i) {
    // Odd lines get a "?" query, and every pair adds a "/../" spelling as well. Only three files
    // exist, so the check is that the cap holds however many lines come in.
    uzun += u("d" + std::to_string(i % 3)) + (i % 2 ? "?" : "") + "\r\n";
    uzun += "file://" + (k / ("d" + std::to_string(i % 3))).string() + "/../d" +
            std::to_string(i % 3) + "\r\n";
  }
  EXPECT_LE(s::duzenli_dosyalar(s::yerel_yollar(uzun)).size(), s::YOL_SINIRI);
  // Skipped when the ASSERT above fails, which leaves the folder behind.
  fs::remove_all(k);
}

TEST(Surukleme, OlayAdlariVeYuk) {
  using T = kabuk::DosyaSurukleme::Tur;
  EXPECT_EQ(s::olay_adi(T::Gir), "surukle-gir");
  EXPECT_EQ(s::olay_adi(T::Ustunde), "surukle-ustunde");
  EXPECT_EQ(s::olay_adi(T::Birak), "surukle-birak");
  EXPECT_EQ(s::olay_adi(T::Cik), "surukle-cik");
  // The fields in order are the kind, the paths, x and y.
  kabuk::DosyaSurukleme d{T::Birak, {"/a", "/b ş"}, 20, 7.5};
  EXPECT_EQ(s::yuk(d), json::parse(R"({"yollar":["/a","/b ş"],"konum":{"x":20.0,"y":7.5}})"));
  d.tur = T::Cik;
  // For Cik the paths are sent empty, while the position is still sent.
  EXPECT_EQ(s::yuk(d), json::parse(R"({"yollar":[],"konum":{"x":20.0,"y":7.5}})"));
}

}  // namespace
