/*
 * Checks the status record a host builds from its injected system hooks and shared fields, and the
 * JSON text durum_metni makes from that record. Each test builds a host through kur with a fake
 * name command, a simulated screen, scripted permissions and a clock fixed at SIMDI_MS. It then
 * fills the host's locked fields or data files and compares either the whole JSON string or single
 * fields. The fixture pins TZ to UTC so the day and week usage sums do not shift with the
 * machine's zone. The fixture and the host share one SahteIzin, so a test can change permission
 * answers after kur.
 */
#include <gtest/gtest.h>

#include "marlu_host/host.hpp"
#include "ortak.hpp"
#include "zunta-mac/benzetim.hpp"

namespace {

namespace fs = std::filesystem;
using test::OrtamDegiskeni;
using zunta::mesaj::Platform;

// 2025-03-12 12:00:00 UTC, a Wednesday.
constexpr std::uint64_t SIMDI_MS = 1'741'780'800'000;
// 64-character key used by the usage file's device entry, the first known device and the connected
// summary, so all three refer to one device.
const std::string ACIK = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Permission answers scripted by the test, with the queries counted.
class SahteIzin final : public platform::IzinSorgusu {
 public:
  // Every answer starts as granted; tests can flip them before or after kur because the host holds
  // this same object.
  bool ekran = true, olay = true, guven = true;
  // Only the event and trust queries count their calls; the screen query is not counted.
  int olay_sorgusu = 0, guven_sorgusu = 0;
  bool ekran_kaydi() override { return ekran; }
  bool olay_gonderme() override {
    ++olay_sorgusu;
    return olay;
  }
  bool guvenilir() override {
    ++guven_sorgusu;
    return guven;
  }
};

class DurumTest : public test::GeciciEv {
 protected:
  void SetUp() override {
    GeciciEv::SetUp();
    // Usage buckets split on day and week boundaries; pinning UTC makes the sums land on the same
    // entries on any machine.
    tz_.emplace("TZ", "UTC");
  }
  void TearDown() override {
    // Dropped before the base teardown so the steps undo in reverse order of SetUp.
    tz_.reset();
    GeciciEv::TearDown();
  }

  std::shared_ptr<host::Host> kur() {
    platform::Sistem s;
    // The command prints the name with a trailing newline, and the expected sistem_adi has none,
    // so the host drops it.
    s.ad_komutu = {"printf", "%s", "Test Mac\n"};
    s.ekran = std::make_shared<zunta_mac::benzetim::BenzetimEkrani>(
        zunta_mac::benzetim::AnaEkran{1512, 982, 2});
    s.izin = izin_;
    // Fixed clock: every relative time in the tests is SIMDI_MS plus or minus an offset, e.g.
    // 90'000 earlier gives baslangic 1741780710000.
    s.saat = [] {
      return std::chrono::system_clock::time_point{std::chrono::milliseconds{SIMDI_MS}};
    };
    return host::Host::yeni(std::move(s));
  }

  std::shared_ptr<SahteIzin> izin_ = std::make_shared<SahteIzin>();
  std::optional<OrtamDegiskeni> tz_;
};

// An empty home gives the defaults: ad falls back to the system name because uygulama.ad is empty,
// lists are empty, optional parts are null and usage is zero.
TEST_F(DurumTest, YeniDenetleyici) {
  auto h = kur();
  const std::string beklenen =
      R"({"ad":"Test Mac","sistem_adi":"Test Mac","cihazlar":[],"bagli":null,"baglilar":[],)"
      R"("eslesme":false,"onay":null,"son_ret":null,"hata":null,)"
      R"("izinler":{"ekran":true,"erisilebilirlik":true},)"
      R"("uygulama":{"vurgu":"#FF8A3D","ag_gorunur":true,"acilis":true,"ad":"","en_cok_tablet":1,)"
      R"("ag_adlari":{},"son_surum":"","otomatik_guncelle":true},)"
      R"("giriste_baslat":false,"surum":"0.1.0","mac_ekrani":[1512.0,982.0],"isletim":"mac",)"
      R"("sanal_ekran":null,"ipad_kablo":null,"kullanim":{"bugun":0,"hafta":0,"toplam":0},)"
      R"("ag":null,"dosya":null,)"
      R"("guncelleme":{"surum":null,"notlar":null,"iniyor":null,"hata":null,"denetlendi":null},)"
      R"("en_cok_tablet_siniri":4})";
  // durum(false) puts false into giriste_baslat; the second test passes true and gets true.
  EXPECT_EQ(host::durum_metni(h->durum(false)), beklenen);
  // Building the record wrote nothing.
  EXPECT_FALSE(fs::exists(ev_ / "Library"));
}

TEST_F(DurumTest, DoluDenetleyici) {
  // Usage entries are 600 for today, 100 for two days earlier and 50 for eleven days earlier. With
  // the live 90 seconds added, bugun is 600+90=690, hafta is 600+100+90=790 and toplam is
  // 600+100+50+90=840, so the entry keyed toplam adds nothing.
  test::yaz(veri() / "kullanim.json",
            R"({"gunler":{"2025-03-12":600,"2025-03-10":100,"2025-03-01":50,"toplam":9},)"
            R"("cihazlar":{")" +
                ACIK +
                R"(":{"son":1741770000000,"son_sure":600,"toplam":750},)"
                R"("Ayşe'nin iPad'i":{"son":1,"son_sure":2,"toplam":3}}})");
  // The stored name keeps its spaces in the uygulama block, while the top-level ad shows it
  // trimmed; ag_adlari supplies the name shown under ag for the current network.
  test::yaz(veri() / "uygulama.json", R"({"ad":"  Salon ","ag_adlari":{"192.168.1":"Ev"}})");
  // Screen recording denied shows as ekran false; event sending denied makes the host ask the
  // trust query, which still says yes, so erisilebilirlik stays true.
  izin_->ekran = false;
  izin_->olay = false;
  auto h = kur();

  {
    // Known devices sit behind their own lock, held here while the list and the current network
    // are written.
    std::lock_guard k(h->taninanlar->kilit);
    auto& depo = h->taninanlar->deger;
    zunta::eslesme::Taninan t;
    t.ad = "Ayşe'nin iPad'i";
    t.acik = ACIK;
    t.tur = Platform::Ios;
    t.son = zunta::eslesme::SonEkran{2048, 1536, 60};
    t.panel = zunta::eslesme::Panel{2048, 1536, 120, 264};
    zunta::eslesme::CihazAyari profil;
    profil.kalite = zunta::eslesme::Kalite::Dengeli;
    profil.pano = false;
    // The profile is stored under the network that yer names below, so this device reports it as
    // ayar with profil true.
    t.yerler["192.168.1"] = profil;
    depo.liste.push_back(t);
    // A device without usage and without a copy for this network.
    zunta::eslesme::Taninan ikinci;
    ikinci.ad = "Dizüstü";
    ikinci.acik = std::string(64, 'f');
    ikinci.tur = Platform::Windows;
    // Its only profile is for another network, so it reports the default settings and profil
    // false.
    ikinci.yerler["10.0.0"] = profil;
    depo.liste.push_back(ikinci);
    depo.yer = "192.168.1";
  }
  host::BagliOzeti b;
  b.acik = ACIK;
  b.ad = "Ayşe'nin iPad'i";
  b.genislik = 2048;
  b.yukseklik = 1536;
  b.hz = 60;
  b.baslangic = SIMDI_MS - 90'000;
  b.rtt_ms = 12;
  b.kare_sn = 60;
  b.kbit = 25000;
  b.pil = std::pair<std::uint8_t, bool>{80, true};
  b.tur = Platform::Ios;
  // This connection started 90 seconds ago: it adds 90 to all three usage sums but leaves the
  // device's own toplam_sure at 750.
  h->bagli.deger.push_back(b);
  // The receiving end stays alive in this scope until the test ends.
  auto [yanit, yanit_alici] = zunta::kanal::tek_sefer<bool>();
  h->onay.deger = host::BekleyenOnay{
      {"Pixel", "123 456", Platform::Android, {2560, 1600, 120}, "192.168.1.40", SIMDI_MS + 60'000},
      std::move(yanit)};
  h->eslesme->store(true);
  h->son_ret.deger = "eşleşme reddedildi";
  h->hata.deger = "UDP 7180 açılamadı: başka bir Marlu Display açık olabilir (Address in use)";
  h->dosya.deger =
      host::DosyaOzeti{"rapor.pdf",  "/Users/ali/rapor.pdf", false, "Ayşe'nin iPad'i", 500, false,
                       std::nullopt, SIMDI_MS - 10'000};
  h->guncelleme.durum.deger.surum = "0.2.0";
  h->guncelleme.durum.deger.iniyor = 250;
  h->guncelleme.durum.deger.denetlendi = SIMDI_MS - 800'000;

  const std::string bagli =
      R"({"acik":")" + ACIK +
      R"(","ad":"Ayşe'nin iPad'i","genislik":2048,"yukseklik":1536,)"
      R"("hz":60,"baslangic":1741780710000,"rtt_ms":12,"kare_sn":60,"kbit":25000,)"
      R"("pil":[80,true],"tasarruf":false,"kip":"Genislet","tur":"Ios"})";
  const std::string varsayilan_ayar =
      R"({"ust_ornekle":false,"kenar_cikis":true,"yerlesim":"Sol","girdi":true,"itme":"Orta",)"
      R"("ctrl_komut":true,"serit":true,"cozunurluk":null,"hz":null,"kayma":null,)"
      R"("kalite":"EnIyi","pil_tasarrufu":true,"ayna":false,"pano":true})";
  const std::string profil_ayar =
      R"({"ust_ornekle":false,"kenar_cikis":true,"yerlesim":"Sol","girdi":true,"itme":"Orta",)"
      R"("ctrl_komut":true,"serit":true,"cozunurluk":null,"hz":null,"kayma":null,)"
      R"("kalite":"Dengeli","pil_tasarrufu":true,"ayna":false,"pano":false})";
  // The usage entry keyed by a display name matches no device, because devices are looked up by
  // key; the second device shows son_baglanti null and toplam_sure 0.
  const std::string beklenen =
      R"({"ad":"Salon","sistem_adi":"Test Mac","cihazlar":[)"
      R"({"acik":")" +
      ACIK +
      R"(","ad":"Ayşe'nin iPad'i","tur":"Ios","son":[2048,1536,60],)"
      R"("panel":[2048,1536,120,264],"ayar":)" +
      profil_ayar +
      R"(,"profil":true,)"
      R"("son_baglanti":[1741770000000,600],"toplam_sure":750},)"
      R"({"acik":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",)"
      R"("ad":"Dizüstü","tur":"Windows","son":null,"panel":null,"ayar":)" +
      varsayilan_ayar +
      R"(,"profil":false,"son_baglanti":null,"toplam_sure":0}],)"
      R"("bagli":)" +
      bagli + R"(,"baglilar":[)" + bagli +
      R"(],"eslesme":true,)"
      R"("onay":{"ad":"Pixel","kod":"123 456","tur":"Android","ekran":[2560,1600,120],)"
      R"("adres":"192.168.1.40","bitis":1741780860000},)"
      R"("son_ret":"eşleşme reddedildi",)"
      R"x("hata":"UDP 7180 açılamadı: başka bir Marlu Display açık olabilir (Address in use)",)x"
      R"("izinler":{"ekran":false,"erisilebilirlik":true},)"
      R"("uygulama":{"vurgu":"#FF8A3D","ag_gorunur":true,"acilis":true,"ad":"  Salon ",)"
      R"("en_cok_tablet":1,"ag_adlari":{"192.168.1":"Ev"},"son_surum":"","otomatik_guncelle":true},)"
      R"("giriste_baslat":true,"surum":"0.1.0","mac_ekrani":[1512.0,982.0],"isletim":"mac",)"
      R"("sanal_ekran":null,"ipad_kablo":null,"kullanim":{"bugun":690,"hafta":790,"toplam":840},)"
      R"("ag":{"anahtar":"192.168.1","ad":"Ev"},)"
      R"("dosya":{"ad":"rapor.pdf","yol":"/Users/ali/rapor.pdf","gelen":false,)"
      R"("cihaz":"Ayşe'nin iPad'i","binde":500,"bitti":false,"hata":null,"an":1741780790000},)"
      R"("guncelleme":{"surum":"0.2.0","notlar":null,"iniyor":250,"hata":null,)"
      R"("denetlendi":1741780000000},"en_cok_tablet_siniri":4})";
  EXPECT_EQ(host::durum_metni(h->durum(true)), beklenen);
  // The record shares nothing: the pending reply stays with the controller.
  EXPECT_TRUE(h->onay.deger.has_value());
  EXPECT_FALSE(h->onay.deger->yanit.kapali());
}

TEST_F(DurumTest, IkiBagliIlkiBagliOlur) {
  auto h = kur();
  host::BagliOzeti ilk, ikinci;
  ilk.acik = std::string(64, '1');
  ilk.baslangic = SIMDI_MS - 3600'000;
  ikinci.acik = std::string(64, '2');
  ikinci.baslangic = SIMDI_MS - 1800'000;
  h->bagli.deger = {ilk, ikinci};
  auto d = h->durum(false);
  ASSERT_TRUE(d.bagli);
  // bagli is the first entry of the list, not the one that started last; baglilar keeps both.
  EXPECT_EQ(*d.bagli, ilk);
  EXPECT_EQ(d.baglilar.size(), 2u);
  // Live time counted once, from the earlier start.
  EXPECT_EQ(d.kullanim, (kullanim::Ozet{3600, 3600, 3600}));
}

TEST_F(DurumTest, AgAdiOlmayanAgVeAgsizlik) {
  auto h = kur();
  h->taninanlar->deger.yer = "10.0.0";
  auto d = h->durum(false);
  ASSERT_TRUE(d.ag);
  // A network with no entry in ag_adlari still reports its key, with an empty name.
  EXPECT_EQ(*d.ag, (host::AgOzeti{"10.0.0", ""}));
  h->taninanlar->deger.yer.reset();
  // With no current network the ag part is absent.
  EXPECT_FALSE(h->durum(false).ag);
}

TEST_F(DurumTest, ErisilebilirlikYalnizGondermeIzniYokkenSorulur) {
  auto h = kur();
  EXPECT_TRUE(h->durum(false).izinler.erisilebilirlik);
  // While event sending is allowed the trust query is never asked, and erisilebilirlik is true
  // from the event answer alone.
  EXPECT_EQ(izin_->guven_sorgusu, 0);
  izin_->olay = false;
  EXPECT_TRUE(h->durum(false).izinler.erisilebilirlik);
  // Once event sending is denied, each status build asks the trust query once.
  EXPECT_EQ(izin_->guven_sorgusu, 1);
  izin_->guven = false;
  EXPECT_FALSE(h->durum(false).izinler.erisilebilirlik);
  // The screen answer does not depend on the other two answers.
  EXPECT_TRUE(h->durum(false).izinler.ekran);
}

}  // namespace
