// The bridge's texts: reading a call, the answers, the event script, the
// injected script and the configuration the pages are served with.
#include "marlu_kabuk/kopru.hpp"

#include <gtest/gtest.h>

#include <string>

#include "marlu_kabuk/yapilandirma.hpp"

namespace {

namespace kopru = kabuk::kopru;
using nlohmann::json;

// A call is a JSON object whose "komut" names the command; its "argumanlar" are passed on
// unchanged, so nested settings such as {"x":1} arrive as they were sent.
TEST(Kopru, CagriOkuma) {
  auto c = kopru::cagri_oku(R"({"komut":"ayar_yaz","argumanlar":{"acik":"ab","ayar":{"x":1}}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->komut, "ayar_yaz");
  EXPECT_EQ(c->argumanlar, json::parse(R"({"acik":"ab","ayar":{"x":1}})"));
  // A missing "argumanlar" and an explicit null both become an empty object, so command handlers
  // can always look up keys without first checking for null.
  for (const char* bos : {R"({"komut":"durum"})", R"({"komut":"durum","argumanlar":null})"}) {
    auto b = kopru::cagri_oku(bos);
    ASSERT_TRUE(b) << bos;
    EXPECT_EQ(b->argumanlar, json::object());
  }
  // Any text that does not parse, or parses to something other than an object such as [1], gives
  // the same read error. The last case is one character past CAGRI_SINIRI and is made of spaces
  // only: that is not valid JSON, yet the expected error is "too long", so the length limit is
  // checked before parsing.
  const std::vector<std::pair<std::string, std::string>> hatalar = {
      {"", "köprü çağrısı okunamadı"},
      {"{", "köprü çağrısı okunamadı"},
      {"[1]", "köprü çağrısı okunamadı"},
      {R"({"komut":1})", "köprü çağrısında komut yok"},
      {R"({"argumanlar":{}})", "köprü çağrısında komut yok"},
      {std::string(kopru::CAGRI_SINIRI + 1, ' '), "köprü çağrısı çok uzun"},
  };
  for (const auto& [metin, hata] : hatalar) {
    auto r = kopru::cagri_oku(metin);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.hata(), hata);
  }
}

TEST(Kopru, Yanitlar) {
  // This compares exact text, not parsed JSON: the keys come out sorted ("deger" before "tamam")
  // because that is the order in nlohmann's default object.
  EXPECT_EQ(kopru::basari(nullptr), R"({"deger":null,"tamam":true})");
  EXPECT_EQ(json::parse(kopru::basari(json{{"a", 1}})),
            json::parse(R"({"tamam":true,"deger":{"a":1}})"));
  EXPECT_EQ(json::parse(kopru::hata("Command foo not found")),
            json::parse(R"({"tamam":false,"hata":"Command foo not found"})"));
  // Turkish text goes as escapes, and comes back the same.
  EXPECT_EQ(json::parse(kopru::hata("geçersiz cihaz anahtarı"))["hata"], "geçersiz cihaz anahtarı");
}

// Whatever a tablet puts into a name, the script stays one call with data:
// quotes, a closing script tag, line separators and invalid UTF-8.
TEST(Kopru, OlayBetigiYalnizcaVeri) {
  const std::string kotu =
      "\"');alert(1)//</script><script>x\xE2\x80\xA8\xE2\x80\xA9\xFF\xC0 ${1}`\\";
  const json yuk = {{"ad", kotu}, {"liste", {1, 2}}};
  const std::string b = kopru::olay_betigi({3, 7}, "durum", yuk);
  // The event script is a fixed head carrying the window pair {3,7} as [3,7], then one JSON
  // argument, then ");". Cutting off the head and the last two characters leaves only that
  // argument.
  const std::string bas = "window.__MARLU_KOPRU_OLAY__([3,7], ";
  ASSERT_TRUE(b.starts_with(bas));
  ASSERT_TRUE(b.ends_with(");"));
  // Pure ASCII, so no character can end the literal or the line.
  for (unsigned char c : b) EXPECT_LT(c, 0x80);
  // Once parsed back, the hostile name must come out as data. Nothing outside the string literal
  // may have changed.
  const json geri = json::parse(b.substr(bas.size(), b.size() - bas.size() - 2));
  EXPECT_EQ(geri["olay"], "durum");
  EXPECT_EQ(geri["yuk"]["liste"], json({1, 2}));
  EXPECT_EQ(
      geri["yuk"]["ad"],
      "\"');alert(1)//</script><script>x\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBD\xEF\xBF\xBD ${1}`\\");
}

TEST(Kopru, EnjekteBetikEtiketiVeriOlarakTasir) {
  const std::string b = kopru::betik("ayarlar\";alert(1)//");
  // The quote in the label is escaped inside the JavaScript string, so the rest of the label
  // cannot run as code.
  EXPECT_NE(b.find(R"(const etiket = "ayarlar\";alert(1)//";)"), std::string::npos);
  EXPECT_NE(b.find("__MARLU_KOPRU__"), std::string::npos);
  EXPECT_NE(b.find("__MARLU_KOPRU_OLAY__"), std::string::npos);
  // The page's world never names the handler; only the relay does.
  EXPECT_EQ(b.find("messageHandlers"), std::string::npos);
  // Only the relay script reaches the native message handler.
  EXPECT_NE(kopru::aktarma_betigi().find("window.webkit.messageHandlers.marlu"), std::string::npos);
}

// A call posted from a frame that does not show the packaged page is
// refused, naming the command when the call can be read.
TEST(Kopru, CerceveninAdresiDenetlenir) {
  const std::string cagri = R"({"komut":"plugin:event|emit","argumanlar":{}})";
  EXPECT_EQ(kopru::cerceve_reddi("marlu://sayfa/index.html", cagri), std::nullopt);
  // The frame check looks only at the address. A local frame with unreadable call text passes here
  // and fails later, when the call is read.
  EXPECT_EQ(kopru::cerceve_reddi("marlu://sayfa/", "not json"), std::nullopt)
      << "reading the call is the application's part";
  const std::vector<std::pair<std::string, std::string>> tablo = {
      {"about:blank", cagri},
      {"about:srcdoc", cagri},
      {"marlu://sayfa.evil/index.html", cagri},
      {"https://example.org/", cagri},
      {"", cagri},
      {"data:text/html,x", "{"},
  };
  for (const auto& [cerceve, metin] : tablo) {
    const auto red = kopru::cerceve_reddi(cerceve, metin);
    ASSERT_TRUE(red) << cerceve;
    // When the call text cannot be read, as with "{", the refusal names the command "?".
    const std::string komut = metin == cagri ? "plugin:event|emit" : "?";
    EXPECT_EQ(json::parse(*red), json::parse(kopru::hata("Command " + komut + " not allowed by ACL")))
        << cerceve;
  }
}

TEST(Kopru, SayfaTuru) {
  using kabuk::erisim::Sayfa;
  // A page counts as local only with the marlu scheme and the exact host "sayfa", with no port and
  // no user part. Any path, query or fragment is allowed.
  const std::vector<std::pair<std::string, Sayfa>> tablo = {
      {"marlu://sayfa/index.html", Sayfa::Yerel},
      {"marlu://sayfa/", Sayfa::Yerel},
      {"marlu://sayfa", Sayfa::Yerel},
      {"marlu://sayfa/index.html?x#y", Sayfa::Yerel},
      {"marlu://sayfa.evil/index.html", Sayfa::Uzak},
      {"marlu://sayfa@evil/index.html", Sayfa::Uzak},
      {"marlu://sayfa:80/index.html", Sayfa::Uzak},
      {"marlu://baska/index.html", Sayfa::Uzak},
      {"https://sayfa/index.html", Sayfa::Uzak},
      {"http://127.0.0.1:1447/", Sayfa::Uzak},
      {"file:///index.html", Sayfa::Uzak},
      {"about:blank", Sayfa::Uzak},
      {"", Sayfa::Uzak},
  };
  for (const auto& [adres, tur] : tablo) EXPECT_EQ(kopru::sayfa_turu(adres), tur) << adres;
}

TEST(Yapilandirma, SabitDegerler) {
  namespace y = kabuk::yapilandirma;
  EXPECT_EQ(y::GUVENLIK_POLITIKASI.size(), 74u);
  EXPECT_EQ(y::ACIKLAMA.size(), 77u);
  EXPECT_EQ(y::GUNCELLEME_ANAHTARI.size(), 152u);
  // 4096 bytes make 32×32 pixels at four bytes each. Byte 3 is the first pixel's fourth byte, and
  // (16*32+16)*4+3 = 2115 is the same byte of the middle pixel.
  EXPECT_EQ(y::pencere_simgesi().size(), 4096u);
  // Transparent corners, an opaque middle.
  EXPECT_EQ(y::pencere_simgesi()[3], 0);
  EXPECT_EQ(y::pencere_simgesi()[(16 * 32 + 16) * 4 + 3], 255);
  const auto e = y::eklenti_bolumu();
  ASSERT_EQ(e.size(), 1u);
  const auto& g = e["updater"];
  // The updater section has exactly three keys. Its endpoint keeps its placeholders for target,
  // arch and current version.
  ASSERT_EQ(g.size(), 3u);
  const std::string adres = g["endpoints"][0];
  EXPECT_TRUE(adres.starts_with("https://"));
  EXPECT_TRUE(adres.ends_with("/display/guncelleme/{{target}}-{{arch}}/{{current_version}}"));
  EXPECT_EQ(g["windows"], json({{"installMode", "passive"}}));
  auto b = y::baglam_kur();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->surum, "0.1.0");
  EXPECT_EQ(b->kimlik, "net.marlu.display");
  EXPECT_EQ(b->urun_adi, "Marlu Display");
}

TEST(Yapilandirma, SayfaDosyasiVeTuru) {
  namespace y = kabuk::yapilandirma;
  ASSERT_TRUE(y::sayfa_dosyasi("/"));
  EXPECT_EQ(y::sayfa_dosyasi("/")->yol, "/index.html");
  EXPECT_TRUE(y::sayfa_dosyasi("/assets/index-x.js"));
  // A path that contains ".." is refused, even though it would lead to the page's own index.
  EXPECT_FALSE(y::sayfa_dosyasi("/assets/../index.html"));
  EXPECT_FALSE(y::sayfa_dosyasi("/yok.js"));
  EXPECT_EQ(y::icerik_turu("/a/b.js"), "text/javascript");
  EXPECT_EQ(y::icerik_turu("/index.html"), "text/html");
  EXPECT_EQ(y::icerik_turu("/x.css"), "text/css");
  // An unknown or missing extension falls back to the generic binary type.
  EXPECT_EQ(y::icerik_turu("/x"), "application/octet-stream");
}

}  // namespace
