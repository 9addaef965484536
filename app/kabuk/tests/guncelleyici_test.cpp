// The program's updater against a real HTTPS server: nginx on 127.0.0.1 with
// a certificate from a test CA made by the openssl command, packages signed
// with minisign keys made for this run. Nothing leaves the loopback
// interface. Skipped only when nginx, openssl or minisign is not installed.
#include "marlu_host/guncelleyici.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "imza_yardimci.hpp"
#include "marlu_host/imza.hpp"
#include "marlu_kabuk/uygulama.hpp"
#include "marlu_kabuk/yapilandirma.hpp"
#include "ortak.hpp"
#include "paket_yardimci.hpp"
#include "sahte_katman.hpp"
#include "surec.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using guncelleme::Yayin;
using test::TarOgesi;

// Copies the bytes one for one into a std::string, so gzipped packages can be written with
// test::yaz and served unchanged, and a text body can be cut and compared like a package.
std::string metin(const std::vector<std::uint8_t>& v) {
  return {v.begin(), v.end()};
}

// Everything the tests share: folder, keys, CA, packages, the server.
struct Ortam {
  // Root of the run's temporary folder, under which every key, certificate, package, log and
  // per-test install lives. It stays empty when kur stops early for missing tools, and
  // TearDownTestSuite then removes nothing.
  fs::path kok;
  // Stays -1 until kur asks test::bos_port for a port; adres and the nginx listen line are both
  // built from it.
  int port = -1;
  std::string adres;  // https://127.0.0.1:port
  // The whole text of each public key file as minisign writes it, comment line included;
  // AcikAnahtarBicimleri cuts the key line out of acik_anahtar.
  std::string acik_anahtar, baska_anahtar;
  std::map<std::string, std::string> imzalar;  // package file to its signature text
  std::vector<std::uint8_t> paket;             // the sound package
  // Owns the nginx process. TearDownTestSuite resets it before removing kok, so the server is gone
  // before its files are.
  std::unique_ptr<test::Sunucu> nginx;
  std::string atlama;  // why the tests are skipped
  std::string hata;    // why the set-up failed

  // Every command run through komut shares this log, and komut puts its contents into hata when a
  // command fails.
  fs::path gunluk() const { return kok / "komutlar.log"; }

  // Returns true only on exit status 0. On failure hata gets the program and its first argument
  // plus the log, and kur then returns at once. `a` must hold at least one element, because a[0]
  // is read unconditionally.
  bool komut(const std::vector<std::string>& a, const fs::path& klasor = {}) {
    if (test::calistir(a, gunluk(), klasor) == 0) return true;
    hata =
        "komut başarısız: " + a[0] + " " + (a.size() > 1 ? a[1] : "") + "\n" + test::oku(gunluk());
    return false;
  }

  // Signs `dosya` with minisign, writes the signature beside it as dosya.minisig, and keeps its
  // text under the file's bare name. The key is the name alone, so yavas/paketler/buyuk.tar.gz is
  // stored as "buyuk.tar.gz", and aciklama finds it by the same rule. `yorum` becomes the signed
  // trusted comment.
  bool imzala(const fs::path& dosya, const fs::path& anahtar, bool eski_bicim,
              const std::string& yorum = "Marlu Display 0.2.0") {
    std::vector<std::string> a{minisign, "-S",           "-s", anahtar.string(),
                               "-m",     dosya.string(), "-x", dosya.string() + ".minisig",
                               "-t",     yorum};
    // With -l minisign writes the older, non-prehashed signature form; the download test checks
    // that both forms verify.
    if (eski_bicim) a.push_back("-l");
    if (!komut(a)) return false;
    // Read back after signing because the descriptions carry the signature text, not the file.
    imzalar[dosya.filename()] = test::oku(dosya.string() + ".minisig");
    return true;
  }

  // Set by kur from test::program_bul and then used by komut and imzala, so neither may run before
  // kur has found the tools.
  std::string minisign, openssl, nginx_yolu;

  // Builds the whole environment in one order: tools, folder, two key pairs, CA and server
  // certificate, packages, signatures, after-signing alterations, nginx config, server. Each
  // failing step returns early with hata set, and SetUp then fails every test with that text.
  // Missing tools set atlama instead, and every test is skipped.
  void kur() {
    const auto m = test::program_bul("minisign"), o = test::program_bul("openssl"),
               n = test::program_bul("nginx");
    // Returns before kok is set, so nothing is created and nothing needs removing.
    if (!m || !o || !n) {
      atlama = "nginx, openssl ya da minisign kurulu değil";
      return;
    }
    minisign = *m;
    openssl = *o;
    nginx_yolu = *n;
    std::random_device r;
    // A random suffix keeps runs that overlap from sharing one folder.
    kok = fs::temp_directory_path() / ("marlu_guncelleyici_test_" + std::to_string(r()));
    // www is nginx's root, so a file at www/paketler/x is served at /paketler/x. tmp holds nginx's
    // temp paths, which the config points inside the run.
    fs::create_directories(kok / "www/paketler");
    fs::create_directories(kok / "tmp");

    // Signing keys: ours and another one.
    if (!komut({minisign, "-G", "-W", "-f", "-p", (kok / "anahtar.pub").string(), "-s",
                (kok / "anahtar.key").string()}) ||
        !komut({minisign, "-G", "-W", "-f", "-p", (kok / "baska.pub").string(), "-s",
                (kok / "baska.key").string()})) {
      // hata was already filled by komut.
      return;
    }
    // Each file holds an untrusted comment line followed by the key line.
    acik_anahtar = test::oku(kok / "anahtar.pub");
    baska_anahtar = test::oku(kok / "baska.pub");

    // The test CA and the server's certificate for 127.0.0.1.
    test::yaz(kok / "ek.cnf", "subjectAltName=IP:127.0.0.1\n");
    if (!komut({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", (kok / "ca.key").string(),
                "-out", (kok / "ca.crt").string(), "-subj", "/CN=Marlu Test CA", "-days", "2"}) ||
        !komut({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", (kok / "sunucu.key").string(), "-out",
                (kok / "sunucu.csr").string(), "-subj", "/CN=127.0.0.1"}) ||
        !komut({openssl, "x509", "-req", "-in", (kok / "sunucu.csr").string(), "-CA",
                (kok / "ca.crt").string(), "-CAkey", (kok / "ca.key").string(), "-CAcreateserial",
                "-out", (kok / "sunucu.crt").string(), "-days", "2", "-extfile",
                (kok / "ek.cnf").string()})) {
      // hata was already filled by komut.
      return;
    }

    // Packages: sound (both signature forms), tampered, another key, an
    // altered trusted comment, and two that must not unpack.
    const fs::path p = kok / "www/paketler";
    // The reference package. Every successful download must equal these bytes.
    paket = test::tar_gz(test::saglam_paket("0.2.0"));
    // The same bytes under four names, so each copy can carry a different signature: normal, old
    // form, foreign key, or a trusted comment altered later.
    const std::string govde = metin(paket);
    test::yaz(p / "paket.tar.gz", govde);
    test::yaz(p / "eski-bicim.tar.gz", govde);
    test::yaz(p / "baska-anahtar.tar.gz", govde);
    test::yaz(p / "yorum.tar.gz", govde);
    // "../disari" points out of the unpack folder. Unpacked in the install folder klasor_, it
    // would land at yer_/disari, which dokunulmadi checks is absent.
    auto ust = test::saglam_paket("0.2.0");
    ust.push_back({TarOgesi::Dosya, "../disari", "x"});
    test::yaz(p / "ust-klasor.tar.gz", metin(test::tar_gz(ust)));
    // An entry whose name is an absolute path under kok; dokunulmadi checks that kok/mutlak never
    // appears.
    auto mutlak = test::saglam_paket("0.2.0");
    mutlak.push_back({TarOgesi::Dosya, (kok / "mutlak").string(), "x"});
    test::yaz(p / "mutlak.tar.gz", metin(test::tar_gz(mutlak)));
    // Signed releases whose own version is not the one offered (an old one
    // replayed), none at all, or the running one.
    test::yaz(p / "eski-surum.tar.gz", metin(test::tar_gz(test::saglam_paket("0.0.5"))));
    // 0.1.0 is the version the updater runs as (ProgramAyariylaDenetlerVeKurar reads it from the
    // program's settings), so this package is not newer than the running one.
    test::yaz(p / "calisan-surum.tar.gz", metin(test::tar_gz(test::saglam_paket("0.1.0"))));
    auto surumsuz = test::saglam_paket("0.2.0");
    // Drops the second entry of the sound package. PaketinKendiSurumu expects the result to have
    // no SURUM file.
    surumsuz.erase(surumsuz.begin() + 1);
    test::yaz(p / "surumsuz.tar.gz", metin(test::tar_gz(surumsuz)));
    // A larger package (incompressible) behind the slow location.
    auto buyuk = test::saglam_paket("0.2.0");
    // Seed 7 gives the same padding every run. Random bytes barely compress, so the gzipped
    // package stays near 256 KiB. At nginx's 2k limit (2048 bytes a second) that is about 262144 /
    // 2048 = 128 s, far longer than the 20 s quit wait in the last test.
    std::mt19937 uretec(7);
    std::string dolgu(256 * 1024, '\0');
    for (auto& c : dolgu) c = static_cast<char>(uretec());
    buyuk.push_back({TarOgesi::Dosya, "veri.bin", dolgu});
    fs::create_directories(kok / "www/yavas/paketler");
    test::yaz(kok / "www/yavas/paketler/buyuk.tar.gz", metin(test::tar_gz(buyuk)));
    // Most packages are signed with the default trusted comment for 0.2.0. The old and
    // running-version packages get comments naming their own versions, so only the offered version
    // disagrees with them. baska-anahtar is the one package signed with the other key.
    if (!imzala(p / "paket.tar.gz", kok / "anahtar.key", false) ||
        !imzala(p / "eski-bicim.tar.gz", kok / "anahtar.key", true) ||
        !imzala(p / "baska-anahtar.tar.gz", kok / "baska.key", false) ||
        !imzala(p / "yorum.tar.gz", kok / "anahtar.key", false) ||
        !imzala(p / "ust-klasor.tar.gz", kok / "anahtar.key", false) ||
        !imzala(p / "mutlak.tar.gz", kok / "anahtar.key", false) ||
        !imzala(p / "eski-surum.tar.gz", kok / "anahtar.key", false, "Marlu Display 0.0.5") ||
        !imzala(p / "calisan-surum.tar.gz", kok / "anahtar.key", false, "Marlu Display 0.1.0") ||
        !imzala(p / "surumsuz.tar.gz", kok / "anahtar.key", false) ||
        !imzala(kok / "www/yavas/paketler/buyuk.tar.gz", kok / "anahtar.key", false)) {
      // hata was already filled by komut.
      return;
    }
    // Tampered: one byte of the package changed after signing.
    std::string kurcalanmis = govde;
    kurcalanmis[kurcalanmis.size() / 2] ^= 0x01;
    test::yaz(p / "kurcalanmis.tar.gz", kurcalanmis);
    imzalar["kurcalanmis.tar.gz"] = imzalar["paket.tar.gz"];
    // The trusted comment changed after signing.
    auto& y = imzalar["yorum.tar.gz"];
    const auto i = y.find("Marlu Display 0.2.0");
    // 19 is the length of the searched comment text, and the replacement has the same length, so
    // the signature file keeps its shape.
    y.replace(i, 19, "Marlu Display 9.9.9");

    // Every URL the tests build starts with adres; the last test alone uses a socket of its own.
    port = test::bos_port();
    adres = "https://127.0.0.1:" + std::to_string(port);
    const std::string k = kok.string(), ps = std::to_string(port);
    // nginx stays in the foreground as one process, and its pid, logs and temp paths all sit under
    // kok. Locations: /bos/ answers 204; /yavas/ is rate-limited; /hata/ answers 500; /httpye/
    // redirects to a plain-HTTP URL; /yonlendir/x redirects to https /yeni/x; /dongu/ redirects to
    // itself without end; /parcali/ serves www/paketler through a filter whose pattern never
    // matches. ^~ keeps these prefixes from being overridden by regex locations.
    test::yaz(kok / "nginx.conf",
              "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + k +
                  "/nginx.pid;\n"
                  "error_log " +
                  k +
                  "/error.log;\nevents { worker_connections 64; }\n"
                  "http {\n  access_log off;\n  default_type application/octet-stream;\n"
                  "  client_body_temp_path " +
                  k + "/tmp/body;\n  proxy_temp_path " + k +
                  "/tmp/proxy;\n"
                  "  fastcgi_temp_path " +
                  k + "/tmp/fcgi;\n  uwsgi_temp_path " + k +
                  "/tmp/uwsgi;\n"
                  "  scgi_temp_path " +
                  k +
                  "/tmp/scgi;\n"
                  "  server {\n    listen 127.0.0.1:" +
                  ps +
                  " ssl;\n"
                  "    ssl_certificate " +
                  k + "/sunucu.crt;\n    ssl_certificate_key " + k +
                  "/sunucu.key;\n"
                  "    root " +
                  k +
                  "/www;\n"
                  "    location ^~ /bos/ { return 204; }\n"
                  // A slow network: 2 KB a second.
                  "    location ^~ /yavas/ { limit_rate 2k; }\n"
                  "    location ^~ /hata/ { return 500; }\n"
                  "    location ^~ /httpye/ { return 302 http://127.0.0.1:" +
                  ps +
                  "/yeni/; }\n"
                  "    location ^~ /yonlendir/ { rewrite ^/yonlendir/(.*)$ https://127.0.0.1:" +
                  ps +
                  "/yeni/$1 redirect; }\n"
                  "    location ^~ /dongu/ { return 302 https://127.0.0.1:" +
                  ps +
                  "/dongu/x; }\n"
                  // Without Content-Length: the substitution filter sends it chunked.
                  "    location ^~ /parcali/ { alias " +
                  k +
                  "/www/paketler/; sub_filter_types *;"
                  " sub_filter 'marlu-hic-gecmeyen-8f3a61c2' 'x'; }\n"
                  "  }\n}\n");
    // -p sets the prefix, -c the config, and -e the error log, so even errors before the config is
    // read land under kok. The port is also passed to test::Sunucu.
    nginx = std::make_unique<test::Sunucu>(
        std::vector<std::string>{nginx_yolu, "-p", k, "-c", k + "/nginx.conf", "-e",
                                 k + "/error.log"},
        kok / "nginx.log", port);
    // Both logs go into hata, and every test then fails with them.
    if (!nginx->hazir())
      hata = "nginx başlamadı:\n" + test::oku(kok / "error.log") + test::oku(kok / "nginx.log");
  }

  // A release description under `onek`, naming `paket` on this server.
  void aciklama(const std::string& onek, const std::string& surum, const std::string& paket_yolu,
                std::optional<std::string> ham = std::nullopt) {
    guncelleyici::Yapilandirma y;
    y.adres = "https://x/" + onek;
    const auto yol = guncelleyici::bitis_noktasi(y).substr(std::string("https://x").size());
    // The signature is looked up by the package's bare file name, the same key imzala used.
    nlohmann::json j = {{"version", surum},
                        {"url", adres + "/" + paket_yolu},
                        {"signature", imzalar[fs::path(paket_yolu).filename()]},
                        {"notes", "Yeni sürümde düzeltmeler"},
                        {"pub_date", "2026-12-13T12:00:00Z"}};
    // `ham` replaces the whole body verbatim; BozukAciklamaHataOlur uses it for malformed
    // descriptions, and surum and paket_yolu are then ignored.
    test::yaz(kok / "www" / yol.substr(1), ham ? *ham : j.dump());
  }
};

// One environment for the whole suite, created in SetUpTestSuite. Tests add descriptions under
// their own prefixes, so each prefix should be used by one test only.
Ortam* ortam = nullptr;

class GuncelleyiciTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
    ortam = new Ortam;
    ortam->kur();
  }
  // Stops nginx first, then removes the folder, then frees the environment.
  static void TearDownTestSuite() {
    if (ortam) {
      ortam->nginx.reset();
      if (!ortam->kok.empty()) fs::remove_all(ortam->kok);
    }
    delete ortam;
    ortam = nullptr;
  }
  // Skipping is checked before failing, so a machine without the tools skips every test. Each test
  // then gets a fresh install: a fake executable program plus the empty marker file that
  // kurulum_bul looks for.
  void SetUp() override {
    if (!ortam->atlama.empty()) GTEST_SKIP() << ortam->atlama;
    ASSERT_TRUE(ortam->hata.empty()) << ortam->hata;
    std::random_device r;
    // yer_ is the install's parent, so dokunulmadi can see anything an install leaves beside the
    // folder.
    yer_ = ortam->kok / ("kurulum-" + std::to_string(r()));
    klasor_ = yer_ / "uygulama";
    test::yaz(klasor_ / "bin/marlu-display", "eski program");
    fs::permissions(klasor_ / "bin/marlu-display", fs::perms(0755));
    // Its presence, not its content, makes klasor_ an installation; KurulumKlasoruIsaretleBulunur
    // shows kurulum_bul finding the folder that holds it.
    test::yaz(klasor_ / "marlu-display.kurulum", "");
  }
  // Only this test's folder is removed; the environment survives for the next test.
  void TearDown() override {
    if (!yer_.empty()) fs::remove_all(yer_);
  }

  // Settings aimed at this server under `onek`, trusting only the test CA and installing into this
  // test's folder. Restarts are recorded instead of performed.
  guncelleyici::Yapilandirma yapilandirma(const std::string& onek) {
    guncelleyici::Yapilandirma y;
    y.adres = ortam->adres + "/" + onek;
    y.acik_anahtar = ortam->acik_anahtar;
    y.ca_dosyasi = ortam->kok / "ca.crt";
    y.kurulum_klasoru = klasor_;
    y.program = "bin/marlu-display";
    // Tests expect exactly one recorded path after a successful install and none after a refusal.
    y.yeniden_baslat = [this](const fs::path& p) { yeniden_.push_back(p); };
    return y;
  }
  // On failure the test is marked failed and nullptr is returned.
  std::shared_ptr<guncelleme::Guncelleyici> guncelleyici(const std::string& onek) {
    auto g = guncelleyici::yeni(yapilandirma(onek));
    EXPECT_TRUE(g) << g.hata();
    return g ? *g : nullptr;
  }

  // The updater's settings exactly as the program builds them from its
  // compiled-in configuration, for a program at `program`, with the update
  // host's address and key pointed at this test's server; the restart
  // recorded. Only the trust store is the test's: the program trusts the
  // system's certificates.
  guncelleyici::Yapilandirma program_ayari(const std::string& onek, const fs::path& program) {
    // The program's compiled-in context with only the first endpoint and the public key replaced.
    // guncelleyici_ayari then derives everything else the way the program does.
    auto b = kabuk::yapilandirma::baglam_kur();
    EXPECT_TRUE(b) << b.hata();
    auto& g = b->eklentiler["updater"];
    // YOL_SABLONU is appended as in the compiled endpoint. ProgramAyariylaDenetlerVeKurar shows
    // the resulting adres without it.
    g["endpoints"][0] = ortam->adres + "/" + onek + std::string(guncelleyici::YOL_SABLONU);
    g["pubkey"] = ortam->acik_anahtar;
    auto y = kabuk::yapilandirma::guncelleyici_ayari(*b, program);
    // Confirms the program's own settings trust the system store and have no restart callback;
    // only after that does the test fill in both.
    EXPECT_TRUE(y.ca_dosyasi.empty());
    EXPECT_FALSE(y.yeniden_baslat);
    y.ca_dosyasi = ortam->kok / "ca.crt";
    y.yeniden_baslat = [this](const fs::path& p) { yeniden_.push_back(p); };
    return y;
  }

  // Only the install folder in its place, as it was.
  void dokunulmadi() {
    EXPECT_EQ(test::oku(klasor_ / "bin/marlu-display"), "eski program");
    EXPECT_FALSE(fs::exists(klasor_ / "surum.txt"));
    std::vector<std::string> adlar;
    for (const auto& e : fs::directory_iterator(yer_)) adlar.push_back(e.path().filename());
    // Requiring exactly one entry means any staging or backup folder left next to the installation
    // fails the test.
    EXPECT_EQ(adlar, std::vector<std::string>{"uygulama"});
    EXPECT_FALSE(fs::exists(yer_ / "disari"));
    EXPECT_FALSE(fs::exists(ortam->kok / "mutlak"));
  }

  // yer_ is the per-test parent folder; klasor_ = yer_/uygulama is the installation.
  fs::path yer_, klasor_;
  // Paths passed to the restart callback, in call order.
  std::vector<fs::path> yeniden_;
};

// The target and architecture set here, plus the default running version 0.1.0, fill the path
// template after the prefix.
TEST_F(GuncelleyiciTest, AdresSablonuPlatformMimariVeSurumleDoldurulur) {
  auto y = yapilandirma("onek/");
  y.hedef = "darwin";
  y.mimari = "aarch64";
  EXPECT_EQ(guncelleyici::bitis_noktasi(y),
            ortam->adres + "/onek/display/guncelleme/darwin-aarch64/0.1.0");
}

TEST_F(GuncelleyiciTest, YapilandirmaDenetlenir) {
  struct Satir {
    std::function<void(guncelleyici::Yapilandirma&)> boz;
    std::string hata;
  };
  const std::vector<Satir> satirlar{
      {[](auto& y) { y.adres = "http://127.0.0.1"; }, "sunucu adresi HTTPS değil"},
      {[](auto& y) { y.adres = "https://"; }, "sunucu adresi HTTPS değil"},
      {[](auto& y) { y.acik_anahtar = "RWQ"; }, "açık anahtar okunamadı"},
      {[](auto& y) { y.surum = "0.1"; }, "geçersiz sürüm"},
      {[](auto& y) { y.kurulum_klasoru = "goreli"; }, "kurulum klasörü"},
      {[](auto& y) { y.yeniden_baslat = nullptr; }, "yeniden başlatma"}};
  for (const auto& s : satirlar) {
    auto y = yapilandirma("yeni");
    s.boz(y);
    auto g = guncelleyici::yeni(y);
    ASSERT_FALSE(g) << s.hata;
    EXPECT_TRUE(g.hata().starts_with("güncelleme yapılandırması geçersiz: ")) << g.hata();
    EXPECT_NE(g.hata().find(s.hata), std::string::npos) << g.hata();
  }
}

// "v0.2.0" is offered and reported as "0.2.0". The /yonlendir/ description is only reachable
// because the /yeni/ one is written first, as the server redirects there.
TEST_F(GuncelleyiciTest, AciklamaDurumlari) {
  ortam->aciklama("yeni", "v0.2.0", "paketler/paket.tar.gz");
  ortam->aciklama("ayni", "0.1.0", "paketler/paket.tar.gz");
  ortam->aciklama("onsurum", "0.1.0-rc.1", "paketler/paket.tar.gz");
  ortam->aciklama("yeni-onsurum", "0.1.1-beta.2", "paketler/paket.tar.gz");

  auto yeni = guncelleyici("yeni")->denetle();
  ASSERT_TRUE(yeni) << yeni.hata();
  ASSERT_TRUE(*yeni);
  EXPECT_EQ((*yeni)->surum, "0.2.0");
  EXPECT_EQ((*yeni)->notlar, "Yeni sürümde düzeltmeler");
  EXPECT_EQ((*yeni)->tarih, "2026-12-13T12:00:00Z");
  EXPECT_EQ((*yeni)->adres, ortam->adres + "/paketler/paket.tar.gz");
  EXPECT_EQ((*yeni)->imza, ortam->imzalar["paket.tar.gz"]);

  auto yonlenen = guncelleyici("yonlendir")->denetle();
  ASSERT_TRUE(yonlenen) << yonlenen.hata();
  ASSERT_TRUE(*yonlenen);
  EXPECT_EQ(**yonlenen, **yeni);

  // 0.1.1-beta.2 ranks above the running 0.1.0, so it is offered although it is a pre-release.
  auto onsurum = guncelleyici("yeni-onsurum")->denetle();
  ASSERT_TRUE(onsurum && *onsurum);
  EXPECT_EQ((*onsurum)->surum, "0.1.1-beta.2");

  // No update in three cases: a 204 reply, the same version, and 0.1.0-rc.1, a pre-release that
  // ranks below 0.1.0.
  for (const char* onek : {"bos", "ayni", "onsurum"}) {
    auto s = guncelleyici(onek)->denetle();
    ASSERT_TRUE(s) << onek << ": " << s.hata();
    EXPECT_EQ(*s, std::nullopt) << onek;
  }

  struct Hata {
    std::string onek, metin;
  };
  // "yok" has no description file, hence the 404. The others come from the server's special
  // locations.
  for (const auto& h : std::vector<Hata>{
           {"hata", "güncelleme sunucusu 500 durumuyla yanıt verdi"},
           {"yok", "güncelleme sunucusu 404 durumuyla yanıt verdi"},
           {"httpye",
            "güncelleme bilgisi yalnızca HTTPS ile alınır; sunucu HTTPS olmayan bir adrese "
            "yönlendirdi"},
           {"dongu", "güncelleme bilgisi alınamadı: çok fazla yönlendirme"}}) {
    auto s = guncelleyici(h.onek)->denetle();
    ASSERT_FALSE(s) << h.onek;
    EXPECT_EQ(s.hata(), h.metin);
  }
}

// Every row's body is served raw under its own prefix. Each error must start with "güncelleme
// bilgisi " and contain the row's text.
TEST_F(GuncelleyiciTest, BozukAciklamaHataOlur) {
  const std::string imza = ortam->imzalar["paket.tar.gz"];
  struct Satir {
    std::string onek, govde, parca;
  };
  const auto url = ortam->adres + "/paketler/paket.tar.gz";
  const auto js = [](const nlohmann::json& j) { return j.dump(); };
  // b1's empty text is found at position 0, so only the prefix is checked there. b9 repeats
  // "version", which the parser must reject rather than keep one value. b10 is 71680 spaces, which
  // is over the description size limit.
  const std::vector<Satir> satirlar{
      {"b1", "bu JSON değil", ""},
      {"b2", "[\"0.2.0\"]", "nesnesi bekleniyordu"},
      {"b3", js({{"url", url}, {"signature", imza}}), "\"version\" eksik"},
      {"b4", js({{"version", "0.2"}, {"url", url}, {"signature", imza}}), "geçersiz sürüm"},
      {"b5", js({{"version", "0.2.0"}, {"url", "http://127.0.0.1/p"}, {"signature", imza}}),
       "HTTPS adresi bekleniyordu"},
      {"b6", js({{"version", "0.2.0"}, {"url", url}, {"signature", 5}}), "\"signature\""},
      {"b7", js({{"version", "0.2.0"}, {"url", url}}), "\"signature\" eksik"},
      {"b8", js({{"version", "0.2.0"}, {"url", url}, {"signature", imza}, {"notes", 3}}),
       "\"notes\""},
      {"b9", R"({"version":"0.2.0","version":"0.3.0","url":")" + url + R"(","signature":"x"})",
       "iki kez"},
      {"b10", std::string(70 * 1024, ' '), "boyut sınırını aşıyor"}};
  for (const auto& s : satirlar) {
    // Empty version and path because `ham` supplies the whole body.
    ortam->aciklama(s.onek, "", "", s.govde);
    auto d = guncelleyici(s.onek)->denetle();
    ASSERT_FALSE(d) << s.onek;
    EXPECT_TRUE(d.hata().starts_with("güncelleme bilgisi ")) << d.hata();
    EXPECT_NE(d.hata().find(s.parca), std::string::npos) << s.onek << ": " << d.hata();
  }
}

// One updater downloads the package with a Content-Length, chunked without one, and with the
// old-form signature. Each result must equal the reference bytes, and the progress chunk sizes
// must add up to its size.
TEST_F(GuncelleyiciTest, PaketUzunlukluVeUzunluksuzIndirilirImzasiDogrulanir) {
  auto g = guncelleyici("yeni");
  for (const char* yol :
       {"paketler/paket.tar.gz", "parcali/paket.tar.gz", "paketler/eski-bicim.tar.gz"}) {
    Yayin y;
    y.surum = "0.2.0";
    y.adres = ortam->adres + "/" + yol;
    y.imza = ortam->imzalar[fs::path(yol).filename()];
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> parcalar;
    auto p = g->indir(
        y, [&](std::size_t n, std::optional<std::uint64_t> t) { parcalar.emplace_back(n, t); });
    ASSERT_TRUE(p) << yol << ": " << p.hata();
    EXPECT_EQ(*p, ortam->paket) << yol;
    ASSERT_FALSE(parcalar.empty());
    std::uint64_t toplam = 0;
    for (const auto& [n, t] : parcalar) {
      toplam += n;
      // Through /parcali/ the total is unknown, so every call reports nullopt. The other paths
      // report the full size with every chunk.
      if (std::string_view(yol).starts_with("parcali")) {
        EXPECT_EQ(t, std::nullopt) << yol;
      } else {
        EXPECT_EQ(t, ortam->paket.size()) << yol;
      }
    }
    EXPECT_EQ(toplam, ortam->paket.size());
  }
}

// kucuk has a 100-byte package limit. It must refuse both when the length is announced and when
// the body is chunked and the limit is only crossed while reading.
TEST_F(GuncelleyiciTest, IndirmeHatalari) {
  auto y = yapilandirma("yeni");
  y.paket_siniri = 100;
  auto kucuk = guncelleyici::yeni(y);
  ASSERT_TRUE(kucuk);
  auto g = guncelleyici("yeni");
  struct Satir {
    std::shared_ptr<guncelleme::Guncelleyici> g;
    std::string yol, imza_dosyasi, hata;
  };
  // The signature file is chosen apart from the path, so the tampered package carries the sound
  // package's signature, and a missing or redirected package still has a valid one.
  for (const auto& s : std::vector<Satir>{
           {g, "paketler/kurcalanmis.tar.gz", "kurcalanmis.tar.gz", "paketin imzası doğrulanamadı"},
           {g, "paketler/baska-anahtar.tar.gz", "baska-anahtar.tar.gz",
            "paket başka bir anahtarla imzalanmış (anahtar kimliği uyuşmuyor)"},
           {g, "paketler/yorum.tar.gz", "yorum.tar.gz", "imzanın güvenilir yorumu doğrulanamadı"},
           {g, "paketler/olmayan.tar.gz", "paket.tar.gz",
            "paket indirilemedi: sunucu 404 durumuyla yanıt verdi"},
           {g, "httpye/paket.tar.gz", "paket.tar.gz",
            "paket yalnızca HTTPS ile alınır; sunucu HTTPS olmayan bir adrese yönlendirdi"},
           {*kucuk, "paketler/paket.tar.gz", "paket.tar.gz", "paket boyut sınırını aşıyor"},
           {*kucuk, "parcali/paket.tar.gz", "paket.tar.gz", "paket boyut sınırını aşıyor"}}) {
    Yayin yayin;
    yayin.adres = ortam->adres + "/" + s.yol;
    yayin.imza = ortam->imzalar[s.imza_dosyasi];
    std::uint64_t alinan = 0;
    auto p = s.g->indir(yayin, [&](std::size_t n, auto) { alinan += n; });
    ASSERT_FALSE(p) << s.yol;
    EXPECT_EQ(p.hata(), s.hata) << s.yol;
    // Bounds what a refused download may report as received: at most four package sizes.
    EXPECT_LE(alinan, 4 * ortam->paket.size());
  }
  // A plain-http package URL is refused with no redirect clause in the message; the ssl-only port
  // is named directly.
  Yayin http;
  http.adres = "http://127.0.0.1:" + std::to_string(ortam->port) + "/paketler/paket.tar.gz";
  http.imza = ortam->imzalar["paket.tar.gz"];
  auto p = g->indir(http, [](auto, auto) {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.hata(), "paket yalnızca HTTPS ile alınır");
  // Failed downloads alone must not touch the installation.
  dokunulmadi();
}

// yeni is dereferenced unchecked because these settings are valid; only the trust store differs.
TEST_F(GuncelleyiciTest, SertifikasiGuvenilmeyenSunucuReddedilir) {
  auto y = yapilandirma("yeni");
  // Clearing the trust store falls back to the system's certificates.
  y.ca_dosyasi.clear();  // the system's certificates: the test CA is not among them
  auto s = (*guncelleyici::yeni(y))->denetle();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.hata(), "güncelleme sunucusunun kimliği doğrulanamadı");
}

// Guncelleme takes a factory so each step builds a fresh updater from the same settings. denetle
// returns the offered version, and kur downloads, installs and restarts.
TEST_F(GuncelleyiciTest, DenetleVeKurUctanUca) {
  ortam->aciklama("uctan", "0.2.0", "paketler/paket.tar.gz");
  auto y = yapilandirma("uctan");
  guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
  guncelleme::Guncelleme g;
  auto d = g.denetle(edin, [] { return std::chrono::system_clock::now(); });
  ASSERT_TRUE(d) << d.hata();
  EXPECT_EQ(*d, "0.2.0");
  std::vector<std::optional<std::uint16_t>> itilen;
  // Samples the download progress each time the state is pushed. The first sample is 0 and the
  // last 1000, the end of the scale.
  auto k = g.kur(edin, [&] { itilen.push_back(g.durum.ile([](auto& d) { return d.iniyor; })); });
  ASSERT_TRUE(k) << k.hata();
  ASSERT_GE(itilen.size(), 2u);
  EXPECT_EQ(itilen.front(), 0);
  EXPECT_EQ(itilen.back(), 1000);
  // The package's contents replace the old program and add surum.txt; the restart gets the new
  // program's path.
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  EXPECT_EQ(test::oku(klasor_ / "bin/marlu-display"), "#!/bin/sh\necho 0.2.0\n");
  EXPECT_EQ(yeniden_, std::vector<fs::path>{klasor_ / "bin/marlu-display"});
}

// The program's own configuration, run from an installation (the mark two
// folders above the program): the check finds the release and the install
// replaces the installation and restarts into its program.
TEST_F(GuncelleyiciTest, ProgramAyariylaDenetlerVeKurar) {
  // The settings come from the program's own configuration: the endpoint without its template,
  // version 0.1.0, and the install folder found by the mark two levels above bin/marlu-display.
  ortam->aciklama("program", "0.2.0", "paketler/paket.tar.gz");
  const auto y = program_ayari("program", klasor_ / "bin/marlu-display");
  EXPECT_EQ(y.adres, ortam->adres + "/program");
  EXPECT_EQ(y.surum, "0.1.0");
  EXPECT_EQ(y.kurulum_klasoru, klasor_);
  EXPECT_EQ(y.program, "bin/marlu-display");
  guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
  guncelleme::Guncelleme g;
  auto d = g.denetle(edin, [] { return std::chrono::system_clock::now(); });
  ASSERT_TRUE(d) << d.hata();
  EXPECT_EQ(*d, "0.2.0");
  auto k = g.kur(edin, [] {});
  ASSERT_TRUE(k) << k.hata();
  EXPECT_EQ(test::oku(klasor_ / "surum.txt"), "0.2.0");
  EXPECT_EQ(test::oku(klasor_ / "bin/marlu-display"), "#!/bin/sh\necho 0.2.0\n");
  EXPECT_TRUE(fs::is_regular_file(klasor_ / "marlu-display.kurulum"));
  EXPECT_EQ(yeniden_, std::vector<fs::path>{klasor_ / "bin/marlu-display"});
  // The mark came with the package: the next update installs there too.
  EXPECT_EQ(guncelleyici::kurulum_bul(klasor_ / "bin/marlu-display").first, klasor_);
}

// Run from a folder that is no installation (a build folder with other
// programs and files): the check works, the install answers why not and
// leaves everything as it was.
TEST_F(GuncelleyiciTest, KurulumOlmayanKlasordenDenetlerAmaKurmaz) {
  // A build folder: no mark above the program, so its own folder becomes the install folder,
  // holding a foreign program and test output.
  ortam->aciklama("derleme", "0.2.0", "paketler/paket.tar.gz");
  const fs::path derleme = yer_ / "derleme";
  test::yaz(derleme / "marlu-display", "derlenmis program");
  fs::permissions(derleme / "marlu-display", fs::perms(0755));
  test::yaz(derleme / "baska-program", "x");
  test::yaz(derleme / "test-ciktisi/ekran.png", "png");
  const auto y = program_ayari("derleme", derleme / "marlu-display");
  EXPECT_EQ(y.kurulum_klasoru, derleme);
  EXPECT_EQ(y.program, "marlu-display");
  guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
  guncelleme::Guncelleme g;
  auto d = g.denetle(edin, [] { return std::chrono::system_clock::now(); });
  ASSERT_TRUE(d) << d.hata();
  EXPECT_EQ(*d, "0.2.0");
  // The check still reports 0.2.0, but the install refuses and names the folder and the missing
  // mark.
  auto k = g.kur(edin, [] {});
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(), "güncelleme kurulamaz: " + derleme.string() +
                          " bu programın kurulum klasörü değil (içinde marlu-display.kurulum "
                          "yok)");
  EXPECT_EQ(test::oku(derleme / "marlu-display"), "derlenmis program");
  EXPECT_EQ(test::oku(derleme / "baska-program"), "x");
  EXPECT_EQ(test::oku(derleme / "test-ciktisi/ekran.png"), "png");
  std::vector<std::string> adlar;
  for (const auto& e : fs::directory_iterator(yer_)) adlar.push_back(e.path().filename());
  // directory_iterator order is unspecified, so the names are sorted before comparing.
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"derleme", "uygulama"}));
  EXPECT_TRUE(yeniden_.empty());
}

// `goreli` is the program's path relative to the folder found. bin/../bin is normalised to the
// same answer as bin. Relative and empty program paths give an empty pair.
TEST_F(GuncelleyiciTest, KurulumKlasoruIsaretleBulunur) {
  struct Satir {
    fs::path program, klasor, goreli;
  };
  test::yaz(yer_ / "duz/marlu-display", "x");
  test::yaz(yer_ / "ic/marlu-display.kurulum", "");
  test::yaz(yer_ / "ic/a/b/marlu-display", "x");
  for (const auto& s :
       std::vector<Satir>{{klasor_ / "bin/marlu-display", klasor_, "bin/marlu-display"},
                          {klasor_ / "bin/../bin/marlu-display", klasor_, "bin/marlu-display"},
                          {yer_ / "ic/a/b/marlu-display", yer_ / "ic", "a/b/marlu-display"},
                          // No mark above: the program's own folder, where installs are refused.
                          {yer_ / "duz/marlu-display", yer_ / "duz", "marlu-display"},
                          {"goreli/marlu-display", "", ""},
                          {"", "", ""}}) {
    const auto [klasor, goreli] = guncelleyici::kurulum_bul(s.program);
    EXPECT_EQ(klasor, s.klasor) << s.program;
    EXPECT_EQ(goreli, s.goreli) << s.program;
  }
}

// Each description is valid, so the check succeeds; the refusal comes only after download, at
// verification or unpacking. The error must land in the shared state with progress cleared, and
// the state must have been pushed at least twice.
TEST_F(GuncelleyiciTest, ImzasiBozukYaDaAcilamayanPaketKurulmaz) {
  struct Satir {
    std::string onek, paket, hata;
  };
  for (const auto& s :
       std::vector<Satir>{{"k-kurcalanmis", "kurcalanmis.tar.gz", "paketin imzası doğrulanamadı"},
                          {"k-baska", "baska-anahtar.tar.gz", "anahtar kimliği uyuşmuyor"},
                          {"k-yorum", "yorum.tar.gz", "güvenilir yorumu doğrulanamadı"},
                          {"k-ust", "ust-klasor.tar.gz", "\"..\""},
                          {"k-mutlak", "mutlak.tar.gz", "mutlak yol"}}) {
    ortam->aciklama(s.onek, "0.2.0", "paketler/" + s.paket);
    auto y = yapilandirma(s.onek);
    guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
    guncelleme::Guncelleme g;
    ASSERT_TRUE(g.denetle(edin, [] { return std::chrono::system_clock::now(); }));
    int itme = 0;
    auto k = g.kur(edin, [&] { ++itme; });
    ASSERT_FALSE(k) << s.onek;
    EXPECT_NE(k.hata().find(s.hata), std::string::npos) << k.hata();
    EXPECT_EQ(g.durum.deger.hata, k.hata());
    EXPECT_EQ(g.durum.deger.iniyor, std::nullopt);
    EXPECT_GE(itme, 2);
    dokunulmadi();
  }
  EXPECT_TRUE(yeniden_.empty());
}

// One key in three forms: the whole file, its second line alone, and Base64 of the whole file. All
// must give the same key, and the file and Base64 forms the same key id.
TEST_F(GuncelleyiciTest, AcikAnahtarBicimleri) {
  const std::string dosya = ortam->acik_anahtar;
  // `ikinci` is the index just past the first newline, so `satir` is the key line without its
  // comment.
  const auto ikinci = dosya.find('\n') + 1;
  const std::string satir = dosya.substr(ikinci, dosya.find('\n', ikinci) - ikinci);
  // Base64 of the whole file, as the configuration holds it.
  const std::string b64 = test::base64(dosya);
  const auto a = imza::acik_anahtar_oku(dosya), b = imza::acik_anahtar_oku(satir),
             c = imza::acik_anahtar_oku(b64);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->anahtar, b->anahtar);
  EXPECT_EQ(a->anahtar, c->anahtar);
  EXPECT_EQ(a->kimlik, c->kimlik);
  // Rejected: empty text, a line with its first character cut or one character added, a comment
  // with no key, and Base64 with its first four characters (one full group) removed.
  for (const std::string& bozuk : {std::string(""), satir.substr(1), satir + "A",
                                   std::string("untrusted comment: x\n"), b64.substr(4)}) {
    EXPECT_FALSE(imza::acik_anahtar_oku(bozuk)) << bozuk;
  }
  // The signature also reads from its Base64 form and fails on any cut.
  const auto& i = ortam->imzalar["paket.tar.gz"];
  EXPECT_TRUE(imza::dogrula(*a, i, ortam->paket));
  EXPECT_TRUE(imza::dogrula(*a, test::base64(i), ortam->paket));
  // Cuts at 0, 10, half and 10 short of the end must all fail verification.
  for (std::size_t kes : {0ul, 10ul, i.size() / 2, i.size() - 10}) {
    EXPECT_FALSE(imza::dogrula(*a, i.substr(0, kes), ortam->paket)) << kes;
  }
}

// The release description is not signed: a signed package whose own
// version (its SURUM file) is not the version offered, is missing, or is not
// newer than the running one is refused after the download, and nothing
// changes. Otherwise an old signed release offered as new would install.
TEST_F(GuncelleyiciTest, PaketinKendiSurumuSunulanlaAyniVeYeniOlmali) {
  // Each offered version is newer than 0.1.0, so the check succeeds. The refusal must come from
  // the package's own SURUM, read after download. baska-yeni shows that a sound, correctly signed
  // package still fails when offered under another version.
  struct Satir {
    std::string onek, sunulan, paket, hata;
  };
  for (const auto& s : std::vector<Satir>{
           {"geri-donus", "0.2.0", "eski-surum.tar.gz",
            "paketin sürümü (0.0.5) sunulan sürümle (0.2.0) uyuşmuyor; güncelleme kurulmadı"},
           {"surumsuz", "0.2.0", "surumsuz.tar.gz", "pakette sürüm dosyası yok: SURUM"},
           {"baska-yeni", "0.3.0", "paket.tar.gz",
            "paketin sürümü (0.2.0) sunulan sürümle (0.3.0) uyuşmuyor; güncelleme kurulmadı"}}) {
    // Labels any failure below with the row's prefix.
    SCOPED_TRACE(s.onek);
    ortam->aciklama(s.onek, s.sunulan, "paketler/" + s.paket);
    auto y = yapilandirma(s.onek);
    guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
    guncelleme::Guncelleme g;
    auto d = g.denetle(edin, [] { return std::chrono::system_clock::now(); });
    ASSERT_TRUE(d && *d) << (d ? "" : d.hata());
    auto k = g.kur(edin, [] {});
    ASSERT_FALSE(k);
    EXPECT_EQ(k.hata(), s.hata);
    dokunulmadi();
  }
  // The running version itself, offered by a description that the check
  // would not take as new: the updater's own install step still refuses it.
  auto g = guncelleyici("calisan");
  Yayin ayni;
  ayni.surum = "0.1.0";
  ayni.adres = ortam->adres + "/paketler/calisan-surum.tar.gz";
  ayni.imza = ortam->imzalar["calisan-surum.tar.gz"];
  auto p = g->indir(ayni, [](auto, auto) {});
  ASSERT_TRUE(p) << p.hata();
  auto k = g->kur(ayni, *p);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(),
            "paketin sürümü (0.1.0) çalışan sürümden (0.1.0) yeni değil; güncelleme kurulmadı");
  dokunulmadi();
  EXPECT_TRUE(yeniden_.empty());
}

// A release unpacked into a folder the user shares with other files (here
// the program at the top beside NOTES.txt and two tools): the update changes
// none of them, refuses with a message naming one, and leaves nothing
// beside the folder.
TEST_F(GuncelleyiciTest, PaylasilanKlasordekiDosyalaraDokunulmaz) {
  // The program and its mark sit at the top of bin, so bin itself is the install folder. NOTES.txt
  // and the two tools did not come with the program.
  ortam->aciklama("paylasilan", "0.2.0", "paketler/paket.tar.gz");
  const fs::path klasor = yer_ / "bin";
  const std::map<std::string, std::string> once{{"marlu-display", "eski program"},
                                                {"marlu-display.kurulum", "Marlu Display\n"},
                                                {"SURUM", "0.1.0\n"},
                                                {"NOTES.txt", "notlarim"},
                                                {"tool-a", "a"},
                                                {"tool-b", "b"}};
  for (const auto& [ad, icerik] : once) test::yaz(klasor / ad, icerik);
  fs::permissions(klasor / "marlu-display", fs::perms(0755));
  const auto y = program_ayari("paylasilan", klasor / "marlu-display");
  ASSERT_EQ(y.kurulum_klasoru, klasor);
  guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
  guncelleme::Guncelleme g;
  ASSERT_TRUE(g.denetle(edin, [] { return std::chrono::system_clock::now(); }));
  auto k = g.kur(edin, [] {});
  ASSERT_FALSE(k);
  EXPECT_EQ(k.hata(), "güncelleme kurulamaz: " + klasor.string() +
                          " klasöründe programla gelmeyen bir dosya var: NOTES.txt (hiçbir şey "
                          "değiştirilmedi; güncellemeyi elle kurun)");
  // Names and contents are compared, so any added, removed or changed file in bin fails the test.
  std::map<std::string, std::string> sonra;
  for (const auto& e : fs::directory_iterator(klasor)) {
    sonra[e.path().filename()] = test::oku(e.path());
  }
  EXPECT_EQ(sonra, once);
  std::vector<std::string> adlar;
  for (const auto& e : fs::directory_iterator(yer_)) adlar.push_back(e.path().filename());
  std::sort(adlar.begin(), adlar.end());
  // Nothing may be left beside bin either, such as a staging or backup folder.
  EXPECT_EQ(adlar, (std::vector<std::string>{"bin", "uygulama"}));
  EXPECT_TRUE(yeniden_.empty());
}

namespace {

// Waits up to `sure` for `kosul`.
bool bekle_ki(const std::function<bool()>& kosul, std::chrono::seconds sure = 60s) {
  // Polls every 5 ms and gives up once the deadline has passed, checked after each failed test of
  // the condition.
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() >= son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

// The quit during a slow download (2 KB/s, about two minutes to go) and
// during a check whose server never answers: the controller's stop ends the
// transfer, so the application's blocking pool ends well within its quit
// wait. The job's own result says it was stopped, and nothing is installed.
TEST_F(GuncelleyiciTest, CikisYavasIndirmeyiVeYanitsizDenetimiKeser) {
  // The slow download, on the application's pool as the shell runs it.
  {
    // The description points at the 256 KiB package behind /yavas/.
    ortam->aciklama("yavas-kur", "0.2.0", "yavas/paketler/buyuk.tar.gz");
    auto y = yapilandirma("yavas-kur");
    guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
    guncelleme::Guncelleme g;
    ASSERT_TRUE(g.denetle(edin, [] { return std::chrono::system_clock::now(); }));
    std::optional<kabuk::Uygulama> app(
        kabuk::Uygulama::kur(std::make_shared<test::SahteKatman>(), 2));
    // Written on the pool's thread, read on the test's.
    std::atomic<bool> iniyor{false};
    std::promise<ortak::Sonuc<void>> sonuc;
    // Runs the install as a job on the application's blocking pool. The flag is raised only once
    // progress is above 0, so the stop lands mid-transfer, not before the download starts.
    asio::post(app->engelleyen(), [&] {
      sonuc.set_value(g.kur(edin, [&] {
        if (g.durum.ile([](auto& d) { return d.iniyor.value_or(0); }) > 0) iniyor = true;
      }));
    });
    ASSERT_TRUE(bekle_ki([&] { return iniyor.load(); })) << "indirme başlamadı";
    g.durdur();  // what the controller's stop does at quit
    // 20 s is far below the roughly 128 s the whole transfer would take at 2 KB/s.
    EXPECT_TRUE(app->bitir(20s)) << "the download went on after the stop";
    // The job has already set the promise before the pool could end, so get returns at once.
    auto s = sonuc.get_future().get();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), guncelleme::DURDURULDU);
    dokunulmadi();
  }
  // A check whose server takes the connection and never answers.
  {
    // A plain TCP listener that accepts but never speaks TLS, so the updater's handshake waits
    // without end.
    const int dinleyen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(dinleyen, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t uzunluk = sizeof a;
    // sin_port is 0 from the zeroed struct, so the kernel picks a free loopback port; getsockname
    // reads it back.
    ASSERT_EQ(::bind(dinleyen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(dinleyen, 4), 0);
    ASSERT_EQ(::getsockname(dinleyen, reinterpret_cast<sockaddr*>(&a), &uzunluk), 0);
    auto y = yapilandirma("yanitsiz");
    y.adres = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    y.baglanti_suresi = 600s;  // only the stop ends it
    guncelleme::GuncelleyiciEdin edin = [y]() { return guncelleyici::yeni(y); };
    guncelleme::Guncelleme g;
    std::optional<kabuk::Uygulama> app(
        kabuk::Uygulama::kur(std::make_shared<test::SahteKatman>(), 2));
    std::promise<ortak::Sonuc<std::optional<std::string>>> sonuc;
    asio::post(app->engelleyen(), [&] {
      sonuc.set_value(g.denetle(edin, [] { return std::chrono::system_clock::now(); }));
    });
    // The check is under way once its connection arrives.
    pollfd p{dinleyen, POLLIN, 0};
    // Waits up to 60 s for the updater's connection, the sign that the check has started.
    ASSERT_EQ(::poll(&p, 1, 60'000), 1);
    // Accepting holds the connection open, so the client sits in the handshake until the stop; it
    // is closed only at the end.
    const int baglanti = ::accept4(dinleyen, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(baglanti, 0);
    g.durdur();
    EXPECT_TRUE(app->bitir(20s)) << "the check went on after the stop";
    auto s = sonuc.get_future().get();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.hata(), guncelleme::DURDURULDU);
    // The check's stop error must also be the error recorded in the shared state.
    EXPECT_EQ(g.durum.deger.hata, guncelleme::DURDURULDU);
    ::close(baglanti);
    ::close(dinleyen);
  }
}

}  // namespace
