/*
 * Exercises the host's contact with the machine and its files: parsing 64-hex-digit device keys,
 * the data folder under HOME, and the computer name taken from a command's output under a time and
 * byte bound. It also covers Host::yeni reading settings, usage and known-device files from a
 * temporary home. The construction tests fix how the stored tablet limit is kept while the
 * effective one is clamped. They also fix how an unreadable file, a folder or a link in a file's
 * place is kept aside under a ".bozuk" name before the first write. Each HostYeni test uses a
 * printf name command and a simulated screen, so no real machine name or display is involved.
 */
#include "marlu_host/host.hpp"

#include <gtest/gtest.h>

#include "ortak.hpp"
#include "zunta-mac/benzetim.hpp"

namespace {

namespace fs = std::filesystem;
using test::OrtamDegiskeni;

// ---- Device keys ----------------------------------------------------------------

TEST(Anahtar, Tablo) {
  // Expected key is 32 bytes, 0xA0 through 0xBF, matching kucuk at two hex digits per byte.
  zunta::mesaj::Anahtar beklenen{};
  for (std::size_t i = 0; i < beklenen.size(); ++i)
    beklenen[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::string kucuk = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
  std::string buyuk = kucuk;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Mixed case: the first digit of each pair is upper-cased.
  std::string karisik = kucuk;
  for (std::size_t i = 0; i < karisik.size(); i += 2) {
    karisik[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(karisik[i])));
  }
  for (const auto& metin : {kucuk, buyuk, karisik}) {
    auto a = host::anahtar(metin);
    ASSERT_TRUE(a) << metin;
    EXPECT_EQ(*a, beklenen);
  }
  // Rendering back always gives lower case, whatever case was parsed.
  EXPECT_EQ(zunta::eslesme::anahtar_metni(*host::anahtar(buyuk)), kucuk);

  // Rejected inputs: empty, 62, 63, 65 and 66 digits, a non-hex digit, a leading space, a "0x"
  // tail, and two non-ASCII bytes that make 64 bytes but not 64 hex digits. All give the same
  // message.
  const std::string kotuler[] = {"",
                                 kucuk.substr(0, 63),
                                 kucuk + "a",
                                 kucuk + "ab",
                                 kucuk.substr(0, 62),
                                 kucuk.substr(0, 63) + "g",
                                 " " + kucuk.substr(1),
                                 kucuk.substr(0, 62) + "0x",
                                 kucuk.substr(0, 62) + "\xC3\xA7"};
  for (const auto& k : kotuler) {
    auto a = host::anahtar(k);
    ASSERT_FALSE(a) << k;
    EXPECT_EQ(a.hata(), "geçersiz cihaz anahtarı");
  }
}

// ---- Data folder ----------------------------------------------------------------

TEST(VeriKlasoru, HomeAltinda) {
  {
    OrtamDegiskeni home("HOME", "/ev/ali");
    // The folder is HOME followed by Library/Application Support/Marlu Display.
    EXPECT_EQ(host::veri_klasoru(), fs::path("/ev/ali/Library/Application Support/Marlu Display"));
  }
  // An unset HOME, or one that is not valid UTF-8, gives the same folder relative to the working
  // directory.
  for (std::optional<std::string> deger :
       {std::optional<std::string>{}, std::optional<std::string>{"\xFF\xFE"}}) {
    OrtamDegiskeni home("HOME", deger);
    EXPECT_EQ(host::veri_klasoru(), fs::path("Library/Application Support/Marlu Display"));
  }
}

// ---- Computer name ----------------------------------------------------------------

TEST(BilgisayarAdi, Cikti) {
  struct Durum {
    std::optional<std::string> cikti;
    const char* ad;
  };
  // Each output becomes a trimmed name. Empty, blank or invalid UTF-8 output, or no output at all,
  // falls back to "Mac".
  const Durum durumlar[] = {
      {"  Ali'nin Mac'i \n", "Ali'nin Mac'i"},
      {"Ofis\n", "Ofis"},
      {"\xC2\xA0\xE3\x80\x80Ofis Mac\xE2\x80\xA8", "Ofis Mac"},  // NBSP, ideographic space, LS
      {"", "Mac"},
      {" \t\n\r\v\f", "Mac"},
      {"\xE2\x80\x83\n", "Mac"},
      {"Ofis\xFF\n", "Mac"},
      {std::nullopt, "Mac"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(host::bilgisayar_adi(d.cikti), d.ad);
}

// Runs real commands through komut_ciktisi with a 5 s limit and a 4096-byte cap, then passes the
// result through the same name cleanup.
TEST(BilgisayarAdi, Komut) {
  using std::chrono::milliseconds;
  struct Durum {
    std::vector<std::string> komut;
    const char* ad;
  };
  // printf itself turns the "\n" and "\377" escapes into bytes, so the 0xFF case ends in the
  // invalid-UTF-8 fallback. A missing program, one not on PATH and an empty argv all give "Mac".
  const Durum durumlar[] = {
      {{"printf", "  Ali'nin Mac'i \\n"}, "Ali'nin Mac'i"},
      {{"printf", ""}, "Mac"},
      {{"printf", " \\t \\n"}, "Mac"},
      {{"printf", "Ofis\\377\\n"}, "Mac"},
      {{"/yok/boyle-bir-komut"}, "Mac"},
      {{"marlu-olmayan-komut-9f3a"}, "Mac"},
      {{}, "Mac"},
      // No shell: the text is one argument, never a command line.
      {{"printf", "%s", "a; echo b"}, "a; echo b"},
      // The exit status is not looked at.
      {{"sh", "-c", "printf Ofis; exit 3"}, "Ofis"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(host::bilgisayar_adi(platform::komut_ciktisi(d.komut, milliseconds(5000), 4096)),
              d.ad);
  }
}

TEST(BilgisayarAdi, SinirliBeklemeVeCikti) {
  using std::chrono::milliseconds;
  // A command that never ends is killed at the bound.
  EXPECT_EQ(platform::komut_ciktisi({"sleep", "30"}, milliseconds(50), 4096), std::nullopt);
  // More output than the bound is no name.
  EXPECT_EQ(
      platform::komut_ciktisi({"head", "-c", "100000", "/dev/zero"}, milliseconds(5000), 4096),
      std::nullopt);
  // The byte cap is inclusive: exactly 3 bytes under a cap of 3 are still returned.
  EXPECT_EQ(platform::komut_ciktisi({"printf", "abc"}, milliseconds(5000), 3), "abc");
}

// ---- Construction ----------------------------------------------------------------

class HostYeni : public test::GeciciEv {
 protected:
  // A name command that prints ad verbatim through "%s", and a simulated screen, so construction
  // needs no real display.
  platform::Sistem sistem(std::string ad = "Test Mac") {
    platform::Sistem s;
    s.ad_komutu = {"printf", "%s", std::move(ad)};
    s.ekran = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>();
    return s;
  }
};

TEST_F(HostYeni, DosyaYokkenVarsayilanlarVeHicbirSeyYazilmaz) {
  auto h = host::Host::yeni(sistem());
  EXPECT_EQ(h->uygulama(), host::UygulamaAyari{});
  // The effective tablet limit defaults to 1.
  EXPECT_EQ(h->en_cok_tablet->load(), 1u);
  EXPECT_EQ(h->veri, veri());
  EXPECT_EQ(h->sistem_adi, "Test Mac");
  EXPECT_FALSE(h->eslesme->load());
  EXPECT_TRUE(h->taninanlar->deger.liste.empty());
  EXPECT_TRUE(h->kullanim.deger.kayit.gunler.empty());
  EXPECT_EQ(h->kullanim.deger.yol, veri() / "kullanim.json");
  EXPECT_FALSE(h->oturum.deger);
  EXPECT_FALSE(h->onay.deger);
  EXPECT_FALSE(h->son_ret.deger);
  EXPECT_FALSE(h->hata.deger);
  EXPECT_FALSE(h->kesif.deger);
  EXPECT_FALSE(h->dosya.deger);
  EXPECT_TRUE(h->bagli.deger.empty());
  EXPECT_EQ(h->guncelleme.durum.deger, guncelleme::GuncellemeDurumu{});
  // Nothing was written: not even the folder.
  EXPECT_FALSE(fs::exists(ev_ / "Library"));
  // No session listens yet, so a command goes nowhere.
  EXPECT_EQ(h->komut.gonder(zunta::mesaj::Pano{zunta::mesaj::pano::Metin{"x"}}),
            zunta::kanal::Gonderim::Kapali);
  // Holding the subscription is what turns the same send from Kapali into Gitti.
  auto abone = h->komut.abone_ol();
  EXPECT_EQ(h->komut.gonder(zunta::mesaj::Pano{zunta::mesaj::pano::Metin{"x"}}),
            zunta::kanal::Gonderim::Gitti);
}

TEST_F(HostYeni, TabletSayaciSinirlanirKayitOkunduguGibiKalir) {
  // Stored and effective limits side by side. The stored value stays as read, while the effective
  // count is clamped to 1..4: 0 gives 1, 9 gives 4, and a file without the key reads as 1.
  const std::pair<const char*, std::pair<std::uint8_t, std::size_t>> durumlar[] = {
      {R"({"en_cok_tablet":0})", {0, 1}},
      {R"({"en_cok_tablet":9})", {9, 4}},
      {R"({"en_cok_tablet":3})", {3, 3}},
      {R"({"ad":"Ofis"})", {1, 1}},
  };
  for (const auto& [metin, beklenen] : durumlar) {
    test::yaz(veri() / "uygulama.json", metin);
    auto h = host::Host::yeni(sistem());
    EXPECT_EQ(h->uygulama().en_cok_tablet, beklenen.first) << metin;
    EXPECT_EQ(h->en_cok_tablet->load(), beklenen.second) << metin;
    // The reported state shows the stored value, not the clamped one.
    EXPECT_EQ(h->durum(false).uygulama.en_cok_tablet, beklenen.first) << metin;
  }
}

TEST_F(HostYeni, OkunamayanAyarDosyasiVarsayilanVerirVeDokunulmaz) {
  // Malformed JSON, a limit of 300 beside a "vurgu", a duplicated key and a null "vurgu" each give
  // all defaults, and the file is left byte for byte.
  for (const char* metin : {"{bozuk", R"({"en_cok_tablet":300,"vurgu":"#000000"})",
                            R"({"ad":"A","ad":"B"})", R"({"vurgu":null})"}) {
    test::yaz(veri() / "uygulama.json", metin);
    auto h = host::Host::yeni(sistem());
    EXPECT_EQ(h->uygulama(), host::UygulamaAyari{}) << metin;
    EXPECT_EQ(h->en_cok_tablet->load(), 1u);
    EXPECT_EQ(test::oku(veri() / "uygulama.json"), metin);
  }
  // A folder where the file should be is unreadable too.
  fs::remove(veri() / "uygulama.json");
  fs::create_directories(veri() / "uygulama.json");
  EXPECT_EQ(host::Host::yeni(sistem())->uygulama(), host::UygulamaAyari{});
}

// An unreadable settings or usage file may still hold what the user made
// (one trailing comma is enough): the first write keeps it aside under the
// first free "<name>.bozuk", "<name>.bozuk.1", ... and only then writes.
TEST_F(HostYeni, OkunamayanDosyalarIlkYazimdanOnceKenaraAlinir) {
  const char* bozuklar[] = {R"({"ad":"Ofis","en_cok_tablet":3,})", "{bozuk", "[1,2,3]"};
  const char* adlar[] = {".bozuk", ".bozuk.1", ".bozuk.2"};
  // Any 64-character key. Adding usage for it forces a write of the usage file.
  const std::string acik(64, 'c');
  // Each round leaves the earlier backups in place, so the first write takes the next free name:
  // ".bozuk", then ".bozuk.1", then ".bozuk.2".
  for (std::size_t i = 0; i < std::size(bozuklar); ++i) {
    SCOPED_TRACE(bozuklar[i]);
    test::yaz(veri() / "uygulama.json", bozuklar[i]);
    test::yaz(veri() / "kullanim.json", bozuklar[i]);
    auto h = host::Host::yeni(sistem());
    host::UygulamaAyari yeni;
    yeni.ad = "Yeni";
    ASSERT_TRUE(h->uygulama_yaz(yeni));
    EXPECT_EQ(test::oku(veri() / ("uygulama.json" + std::string(adlar[i]))), bozuklar[i]);
    EXPECT_NE(test::oku(veri() / "uygulama.json").find("\"Yeni\""), std::string::npos);
    h->kullanim.ile([&](kullanim::Kullanim& k) { k.ekle(acik, 1'700'000'000'000, 5); });
    EXPECT_EQ(test::oku(veri() / ("kullanim.json" + std::string(adlar[i]))), bozuklar[i]);
    EXPECT_NE(test::oku(veri() / "kullanim.json").find(acik), std::string::npos);
    // Kept once: the next writes replace the file the program wrote.
    yeni.ad = "Sonraki";
    ASSERT_TRUE(h->uygulama_yaz(yeni));
    h->kullanim.ile([&](kullanim::Kullanim& k) { k.ekle(acik, 1'700'000'000'000, 5); });
    // The second writes make no new backup, so no ".bozuk.<i+1>" appears.
    EXPECT_FALSE(fs::exists(veri() / ("uygulama.json.bozuk." + std::to_string(i + 1))));
    EXPECT_FALSE(fs::exists(veri() / ("kullanim.json.bozuk." + std::to_string(i + 1))));
    EXPECT_EQ(host::Host::yeni(sistem())->uygulama().ad, "Sonraki");
  }
  // A readable or missing file is simply replaced.
  fs::remove(veri() / "kullanim.json");
  // Both files are now the program's own or absent, so neither write leaves a ".bozuk.3".
  auto h = host::Host::yeni(sistem());
  ASSERT_TRUE(h->uygulama_yaz(host::UygulamaAyari{}));
  h->kullanim.ile([&](kullanim::Kullanim& k) { k.ekle(acik, 1'700'000'000'000, 5); });
  EXPECT_FALSE(fs::exists(veri() / "uygulama.json.bozuk.3"));
  EXPECT_FALSE(fs::exists(veri() / "kullanim.json.bozuk.3"));
}

// A folder or a link where a settings or usage file belongs is kept aside
// whole like an unreadable file (a link is never written through, nor
// replaced without a copy), with a line on standard error; where that
// cannot be done (every kept name taken) a line says so and the settings'
// write reports the error.
TEST_F(HostYeni, KlasorYaDaBaglantiDosyaYerindeyseKenaraAlinir) {
  const std::string acik(64, 'c');
  test::yaz(ev_ / "baska/ayarlar.json", R"({"ad":"Baska"})");
  struct Satir {
    const char* ad;
    std::function<void(const fs::path&)> koy;
    std::function<void(const fs::path&)> denetle;  // the kept copy
  };
  // Two ways to occupy a file's place: a folder holding a file, or a symlink to a settings file
  // elsewhere whose content must survive untouched.
  const std::vector<Satir> satirlar{
      {"klasor", [](const fs::path& p) { test::yaz(p / "icindeki.txt", "i"); },
       [](const fs::path& p) { EXPECT_EQ(test::oku(p / "icindeki.txt"), "i"); }},
      {"baglanti", [&](const fs::path& p) { fs::create_symlink(ev_ / "baska/ayarlar.json", p); },
       [&](const fs::path& p) {
         ASSERT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(fs::read_symlink(p), ev_ / "baska/ayarlar.json");
       }}};
  for (const auto& satir : satirlar) {
    SCOPED_TRACE(satir.ad);
    for (const char* dosya : {"uygulama.json", "kullanim.json"}) {
      // Clears the file's place and any backup from the previous row, so ".bozuk" is free again.
      fs::remove_all(veri() / dosya);
      fs::remove_all(veri() / (std::string(dosya) + ".bozuk"));
      satir.koy(veri() / dosya);
    }
    auto h = host::Host::yeni(sistem());
    EXPECT_EQ(h->uygulama().ad, "") << "a link is not read through";
    host::UygulamaAyari yeni;
    yeni.ad = "Yeni";
    testing::internal::CaptureStderr();
    const auto yazildi = h->uygulama_yaz(yeni);
    h->kullanim.ile([&](kullanim::Kullanim& k) { k.ekle(acik, 1'700'000'000'000, 5); });
    const std::string gunluk = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(yazildi) << yazildi.hata();
    for (const char* dosya : {"uygulama.json", "kullanim.json"}) {
      SCOPED_TRACE(dosya);
      const fs::path yedek = veri() / (std::string(dosya) + ".bozuk");
      satir.denetle(yedek);
      // symlink_status does not follow links, so the new file must itself be a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(veri() / dosya)));
      EXPECT_NE(gunluk.find(yedek.string() + " olarak saklandı"), std::string::npos) << gunluk;
    }
    EXPECT_EQ(host::Host::yeni(sistem())->uygulama().ad, "Yeni");
    EXPECT_NE(test::oku(veri() / "kullanim.json").find(acik), std::string::npos);
    // The link's target is unchanged, so the write went to a new file, not through the link.
    EXPECT_EQ(test::oku(ev_ / "baska/ayarlar.json"), R"({"ad":"Baska"})");
  }

  // Nowhere to keep it: reported, and nothing is written over it.
  for (const char* dosya : {"uygulama.json", "kullanim.json"}) {
    fs::remove_all(veri() / dosya);
    test::yaz(veri() / dosya / "icindeki.txt", "i");
    // Takes ".bozuk" and ".bozuk.1" through ".bozuk.999", which is expected to leave no free name
    // for either file.
    for (int i = 0; i < 1000; ++i) {
      fs::remove_all(veri() / (std::string(dosya) + ".bozuk" + (i ? "." + std::to_string(i) : "")));
      test::yaz(veri() / (std::string(dosya) + ".bozuk" + (i ? "." + std::to_string(i) : "")), "d");
    }
  }
  auto h = host::Host::yeni(sistem());
  testing::internal::CaptureStderr();
  const auto yazildi = h->uygulama_yaz(host::UygulamaAyari{});
  h->kullanim.ile([&](kullanim::Kullanim& k) { k.ekle(acik, 1'700'000'000'000, 5); });
  const std::string gunluk = testing::internal::GetCapturedStderr();
  // The settings write fails with the reason, while the usage write only logs it. Both folders
  // keep their content.
  ASSERT_FALSE(yazildi);
  EXPECT_NE(yazildi.hata().find("okunamayan uygulama ayarları kenara alınamadı"), std::string::npos)
      << yazildi.hata();
  for (const char* ne : {"uygulama ayarları", "kullanım kaydı"}) {
    EXPECT_NE(gunluk.find(std::string("okunamayan ") + ne + " kenara alınamadı"), std::string::npos)
        << gunluk;
  }
  for (const char* dosya : {"uygulama.json", "kullanim.json"}) {
    EXPECT_EQ(test::oku(veri() / dosya / "icindeki.txt"), "i");
  }
}

TEST_F(HostYeni, KayitliDosyalarOkunur) {
  const std::string acik(64, 'b');
  // One known tablet, a usage day and settings with a padded name; each is read back below.
  test::yaz(veri() / "taninanlar.json", R"([{"ad":"Tablet","acik":")" + acik + R"("}])");
  test::yaz(veri() / "kullanim.json", R"({"gunler":{"2025-01-01":5}})");
  test::yaz(veri() / "uygulama.json", R"({"ad":"  Ofis  ","ag_gorunur":false})");
  auto h = host::Host::yeni(sistem());
  ASSERT_EQ(h->taninanlar->deger.liste.size(), 1u);
  EXPECT_EQ(h->taninanlar->deger.liste[0].acik, acik);
  EXPECT_EQ(h->taninanlar->deger.yol, veri() / "taninanlar.json");
  EXPECT_EQ(h->kullanim.deger.kayit.gunler.at("2025-01-01"), 5u);
  EXPECT_FALSE(h->uygulama().ag_gorunur);
  // The effective name is the settings' name without its spaces.
  EXPECT_EQ(h->ad(), "Ofis");
}

TEST_F(HostYeni, EtkinAd) {
  auto h = host::Host::yeni(sistem("Ali'nin Mac'i"));
  EXPECT_EQ(h->ad(), "Ali'nin Mac'i");
  // A name that is blank after trimming falls back to the system name.
  h->ayar.ile([](host::UygulamaAyari& a) { a.ad = " \t "; });
  EXPECT_EQ(h->ad(), "Ali'nin Mac'i");
  // Trimming also strips a leading Unicode space and a trailing newline.
  h->ayar.ile([](host::UygulamaAyari& a) { a.ad = "\xE2\x80\x83Salon\n"; });
  EXPECT_EQ(h->ad(), "Salon");
}

TEST_F(HostYeni, BasarisizAdKomutuMacVerir) {
  auto s = sistem();
  // A name command that cannot start yields "Mac".
  s.ad_komutu = {"/yok/scutil", "--get", "ComputerName"};
  EXPECT_EQ(host::Host::yeni(s)->sistem_adi, "Mac");
}

// Without HOME, construction still succeeds, and the usage path sits in the relative data folder
// too.
TEST(HostEvsiz, HomeYokkenGoreliKlasor) {
  OrtamDegiskeni home("HOME", std::nullopt);
  platform::Sistem s;
  s.ad_komutu = {"printf", "X"};
  auto h = host::Host::yeni(s);
  EXPECT_EQ(h->veri, fs::path("Library/Application Support/Marlu Display"));
  EXPECT_EQ(h->kullanim.deger.yol,
            fs::path("Library/Application Support/Marlu Display/kullanim.json"));
}

}  // namespace
