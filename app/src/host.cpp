// The controller: its construction from the data folder, the application
// settings, the status record, the start and run task, the engine's events
// and approvals, and the operations the shell calls.
#include "marlu_host/host.hpp"

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include "ortak/gunluk.hpp"
#include "ortak/utf8.hpp"
#include "zunta/dosya.hpp"
#include "zunta/kalici.hpp"
#include "zunta/kimlik.hpp"
#include "zunta/siki_json.hpp"
#include "zunta/tasima.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;
using ortak::basarili;
using ortak::Sonuc;
using zunta::siki_json::Deger;
using zunta::siki_json::Tur;

// The settings file holds a handful of members; one far larger is not ours.
constexpr std::size_t AYAR_SINIRI = 1024 * 1024;

// Each name's index selects its case in uygulama_coz, and the default branch there is index 7, so
// reordering these names remaps every field.
constexpr std::array<std::string_view, 8> UYGULAMA_ALANLARI = {
    "vurgu",         "ag_gorunur", "acilis",    "ad",
    "en_cok_tablet", "ag_adlari",  "son_surum", "otomatik_guncelle"};

// Moves the value into the target only on success. On failure the target keeps its old value and
// the error is passed on.
template <class T, class U>
Sonuc<void> ata(T& hedef, Sonuc<U> s) {
  if (!s) return s.hatasi();
  hedef = std::move(*s);
  return basarili();
}

template <class T>
J ya_da_bos(const std::optional<T>& v) {
  return v ? J(json(*v)) : J(nullptr);
}
// Text is written as itself, since strings have no json() overload for the template above.
J ya_da_bos(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

std::string tur_adi(zunta::mesaj::Platform p) {
  return std::string(zunta::mesaj::ad(p));
}

// The code point at the start of `s` and its length in bytes; the text is
// valid UTF-8.
std::pair<char32_t, std::size_t> kod_noktasi(std::string_view s) {
  // Precondition: s is non-empty. An ASCII byte is its own code point.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1};
  // The lead byte gives the length: from 0xF0 it is 4, from 0xE0 it is 3, else 2, clipped to the
  // bytes present.
  const std::size_t n = std::min<std::size_t>(b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2, s.size());
  // 0x7F >> n keeps the lead byte's payload bits. For "é" (C3 A9), n=2 gives 0xC3 & 0x1F = 3, then
  // (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n && i < s.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return {c, n};
}

// Unicode's White_Space property.
bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Where the last code point of `s` starts.
std::size_t son_baslangic(std::string_view s) {
  // Precondition: s is non-empty. The loop steps back over continuation bytes (10xxxxxx) to the
  // lead byte, stopping at 0.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

Sonuc<UygulamaAyari> uygulama_coz(const Deger& d) {
  // Fields the callback never reaches keep UygulamaAyari's defaults. Any error out of kayit_gez
  // discards the partly filled value.
  UygulamaAyari a;
  auto s = zunta::siki_json::kayit_gez(
      d, UYGULAMA_KAYDI, UYGULAMA_ALANLARI, 0, [&a](std::size_t i, const Deger& v) -> Sonuc<void> {
        const std::string_view ad = UYGULAMA_ALANLARI[i];
        switch (i) {
          case 0:
            return ata(a.vurgu, zunta::siki_json::metin_oku(v, ad));
          case 1:
            return ata(a.ag_gorunur, zunta::siki_json::mantik_oku(v, ad));
          case 2:
            return ata(a.acilis, zunta::siki_json::mantik_oku(v, ad));
          case 3:
            return ata(a.ad, zunta::siki_json::metin_oku(v, ad));
          case 4: {
            // 255 is the upper bound passed in, so the uint8_t cast below cannot wrap.
            auto n = zunta::siki_json::sayi_oku(v, ad, 255);
            if (!n) return n.hatasi();
            a.en_cok_tablet = static_cast<std::uint8_t>(*n);
            return basarili();
          }
          case 5: {
            if (v.tur != Tur::Nesne) {
              return zunta::siki_json::uye_hatasi(ad, "metinlerden oluşan bir nesne olmalı");
            }
            // Cleared first, so the file's map replaces the default one instead of merging into
            // it.
            a.ag_adlari.clear();
            for (std::size_t k = 0; k < v.ogeler.size(); ++k) {
              auto m =
                  zunta::siki_json::metin_oku(v.ogeler[k], std::string(ad) + "." + v.anahtarlar[k]);
              if (!m) return m.hatasi();
              // A network key given twice keeps its later name.
              a.ag_adlari.insert_or_assign(v.anahtarlar[k], std::move(*m));
            }
            return basarili();
          }
          case 6:
            return ata(a.son_surum, zunta::siki_json::metin_oku(v, ad));
          default:
            return ata(a.otomatik_guncelle, zunta::siki_json::mantik_oku(v, ad));
        }
      });
  if (!s) return s.hatasi();
  return a;
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string ilk_karakterler(std::string_view s, std::size_t n) {
  std::size_t sayi = 0, i = 0;
  // Only lead bytes are counted, so the cut never splits a character. With "aé" and n=1, the loop
  // breaks at the lead byte 0xC3 and gives "a". With n=0 the result is empty, and shorter text
  // comes back whole.
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (sayi == n) break;
    ++sayi;
  }
  return std::string(s.substr(0, i));
}

// Stops a thread of the controller and waits for it; the thread itself (the
// controller's last reference went with it) only lets it go.
void is_bitir(std::jthread& t) {
  if (!t.joinable()) return;
  t.request_stop();
  // std::thread::join on the calling thread itself throws, so a thread ending its own controller
  // can only detach.
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();
  } else {
    t.join();
  }
}

// One discovery responder: it first waits for the one before it to end
// (its socket is closed then, so this bind finds the port free), then
// answers until it is cancelled or fails.
asio::awaitable<void> kesif_gorevi(std::shared_ptr<zunta::kanal::TekAlici<bool>> onceki,
                                   std::shared_ptr<std::atomic<bool>> iptal,
                                   asio::ip::udp::endpoint adres, std::uint16_t port,
                                   std::string ad, std::function<void(std::string_view)> gunluk,
                                   std::shared_ptr<zunta::kanal::TekGonderen<bool>> bitti) {
  try {
    if (onceki) {
      // This wait is not cut short by a cancel: the flag below says so.
      co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
      auto a = co_await onceki->al();
      (void)a.durum();
      co_await asio::this_coro::reset_cancellation_state();
    }
    // Read after the wait: a cancel that arrived during the uncancellable wait above shows up only
    // here.
    if (!iptal->load()) {
      auto s = co_await zunta::kesif::yanitla_adreste(adres, port, std::move(ad));
      if (!s && gunluk) {
        gunluk(ortak::gunluk_satiri("keşif yanıtlanamıyor: " + s.hata(),
                                    std::chrono::system_clock::now()));
      }
    }
  } catch (const std::system_error&) {
    // Cancelled.
  }
  // Dropping the sender ends the wait of the responder started after this one, on both the normal
  // and the cancelled path.
  bitti.reset();
}

// Runs `gorev` on a strand of its own; what it returns ends it: a flag read
// before the task starts and the cancellation of the wait it is in, emitted
// on that strand. A cancelled task ends with operation_aborted, caught here.
std::function<void()> durdurulabilir(asio::any_io_executor ex, asio::awaitable<void> gorev) {
  auto strand = asio::make_strand(ex);
  auto sinyal = std::make_shared<asio::cancellation_signal>();
  auto iptal = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(
      strand,
      [](asio::awaitable<void> g, std::shared_ptr<std::atomic<bool>> i) -> asio::awaitable<void> {
        // Covers a stop that comes before the task first runs: an emit with no wait in progress
        // reaches nothing, so the flag is what skips it.
        if (i->load()) co_return;
        try {
          co_await std::move(g);
        } catch (const std::system_error&) {
          // Cancelled.
        }
      }(std::move(gorev), iptal),
      // The signal lives until the task has ended: its slot is cleared last.
      asio::bind_cancellation_slot(sinyal->slot(), [sinyal](std::exception_ptr) {}));
  // The stopper keeps the strand, signal and flag alive through its captures, and calling it again
  // only repeats the store and the emit.
  return [strand, sinyal, iptal] {
    iptal->store(true);
    asio::post(strand, [sinyal] { sinyal->emit(asio::cancellation_type::all); });
  };
}

// Whether the running task was cancelled: a cancel that came while it was
// busy, not waiting, shows only here.
asio::awaitable<bool> iptal_edildi() {
  // The run loops check this before each receive, so they end even when a cancel came between
  // waits.
  co_return (co_await asio::this_coro::cancellation_state).cancelled() !=
      asio::cancellation_type::none;
}

// The run task: the run, and its error into `hata` with one push.
asio::awaitable<void> calisma_gorevi(std::shared_ptr<Host> host, Geri durum_degisti,
                                     Geri cihaz_ekle) {
  auto s = co_await Host::calistir(host, durum_degisti, std::move(cihaz_ekle));
  // Success needs no report; a failure is stored in hata and announced by one status push.
  // durum_degisti may be null or hold an empty function, and both are checked.
  if (s) co_return;
  host->hata.ile([&](std::optional<std::string>& h) { h = s.hata(); });
  if (durum_degisti && *durum_degisti) (*durum_degisti)();
}

// 0..15 of a hexadecimal digit, or -1.
int onaltilik(char c) {
  // For example 'B' gives 11 and 'g' gives -1.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Data folder and device keys ---------------------------------------------

fs::path veri_klasoru() {
  const char* ev = std::getenv("HOME");
  std::string kok;
  // With HOME unset or not UTF-8, kok stays empty and the folder becomes a relative path under the
  // working directory.
  if (ev && zunta::mesaj::utf8_mi(ev)) kok = ev;
  return fs::path(kok) / "Library/Application Support/Marlu Display";
}

Sonuc<zunta::mesaj::Anahtar> anahtar(std::string_view acik) {
  zunta::mesaj::Anahtar a{};
  // Exactly two hex digits per key byte, in either case. For example "0aFF…" gives first bytes 10
  // and 255, and any other length is rejected.
  if (acik.size() != 2 * a.size()) return ortak::hata("geçersiz cihaz anahtarı");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int ust = onaltilik(acik[2 * i]);
    const int alt = onaltilik(acik[2 * i + 1]);
    if (ust < 0 || alt < 0) return ortak::hata("geçersiz cihaz anahtarı");
    a[i] = static_cast<std::uint8_t>(ust * 16 + alt);
  }
  return a;
}

// Steps over whole code points from the front, then from the back. For example U+00A0 "ad " gives
// "ad". The result views the caller's text, which must be valid UTF-8 and outlive it.
std::string_view bosluklari_kirp(std::string_view metin) {
  while (!metin.empty()) {
    auto [c, n] = kod_noktasi(metin);
    if (!bosluk_mu(c)) break;
    metin.remove_prefix(n);
  }
  while (!metin.empty()) {
    const std::size_t i = son_baslangic(metin);
    if (!bosluk_mu(kod_noktasi(metin.substr(i)).first)) break;
    metin.remove_suffix(metin.size() - i);
  }
  return metin;
}

std::string bilgisayar_adi(const std::optional<std::string>& cikti) {
  // A command that gave nothing, gave invalid UTF-8 or gave only whitespace yields "Mac".
  if (!cikti || !zunta::mesaj::utf8_mi(*cikti)) return "Mac";
  const std::string_view ad = bosluklari_kirp(*cikti);
  return ad.empty() ? std::string("Mac") : std::string(ad);
}

// ---- Application settings ----------------------------------------------------

nlohmann::ordered_json json(const UygulamaAyari& a) {
  J ag_adlari = J::object();
  // std::map orders its keys by byte value, the order of the file.
  for (const auto& [anahtar, ad] : a.ag_adlari) ag_adlari[anahtar] = ad;
  J j = J::object();
  j["vurgu"] = a.vurgu;
  j["ag_gorunur"] = a.ag_gorunur;
  j["acilis"] = a.acilis;
  j["ad"] = a.ad;
  j["en_cok_tablet"] = a.en_cok_tablet;
  j["ag_adlari"] = std::move(ag_adlari);
  j["son_surum"] = a.son_surum;
  j["otomatik_guncelle"] = a.otomatik_guncelle;
  return j;
}

std::string uygulama_metni(const UygulamaAyari& a) {
  // Two-space indent. The replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  return json(a).dump(2, ' ', false, J::error_handler_t::replace);
}

Sonuc<UygulamaAyari> uygulama_oku(std::string_view metin) {
  auto d = zunta::siki_json::metinden(metin);
  if (!d) return d.hatasi();
  return uygulama_coz(*d);
}

Sonuc<UygulamaAyari> uygulama_degerden(const nlohmann::json& deger) {
  // The same decoder as uygulama_oku, fed from an already parsed value instead of text.
  auto d = zunta::siki_json::degerden(deger);
  if (!d) return d.hatasi();
  return uygulama_coz(*d);
}

std::size_t tablet_siniri(std::uint8_t en_cok_tablet) {
  // 0 becomes 1, and anything above EN_COK_TABLET_SINIRI becomes that limit.
  return std::clamp<std::size_t>(en_cok_tablet, 1, EN_COK_TABLET_SINIRI);
}

// ---- Status record -----------------------------------------------------------

nlohmann::ordered_json json(const BagliOzeti& o) {
  J j = J::object();
  j["acik"] = o.acik;
  j["ad"] = o.ad;
  j["genislik"] = o.genislik;
  j["yukseklik"] = o.yukseklik;
  j["hz"] = o.hz;
  j["baslangic"] = o.baslangic;
  j["rtt_ms"] = o.rtt_ms;
  j["kare_sn"] = o.kare_sn;
  j["kbit"] = o.kbit;
  // The battery is written as [yuzde, sarj] when known, else null.
  j["pil"] = o.pil ? J::array({o.pil->first, o.pil->second}) : J(nullptr);
  j["tasarruf"] = o.tasarruf;
  j["kip"] = std::string(zunta::mesaj::ad(o.kip));
  j["tur"] = tur_adi(o.tur);
  return j;
}

nlohmann::ordered_json json(const CihazOzeti& o) {
  J j = J::object();
  j["acik"] = o.acik;
  j["ad"] = o.ad;
  j["tur"] = tur_adi(o.tur);
  j["son"] = o.son ? J::array({o.son->genislik, o.son->yukseklik, o.son->hz}) : J(nullptr);
  // son is [width, height, hz]; panel adds its dpi as a fourth element.
  j["panel"] = o.panel
                   ? J::array({o.panel->genislik, o.panel->yukseklik, o.panel->hz, o.panel->dpi})
                   : J(nullptr);
  j["ayar"] = zunta::eslesme::ayar_json(o.ayar);
  j["profil"] = o.profil;
  j["son_baglanti"] =
      o.son_baglanti ? J::array({o.son_baglanti->first, o.son_baglanti->second}) : J(nullptr);
  j["toplam_sure"] = o.toplam_sure;
  return j;
}

nlohmann::ordered_json json(const OnayOzeti& o) {
  J j = J::object();
  j["ad"] = o.ad;
  j["kod"] = o.kod;
  j["tur"] = tur_adi(o.tur);
  j["ekran"] = J::array({o.ekran[0], o.ekran[1], o.ekran[2]});
  j["adres"] = o.adres;
  j["bitis"] = o.bitis;
  return j;
}

nlohmann::ordered_json json(const Izinler& o) {
  J j = J::object();
  j["ekran"] = o.ekran;
  j["erisilebilirlik"] = o.erisilebilirlik;
  return j;
}

nlohmann::ordered_json json(const AgOzeti& o) {
  J j = J::object();
  j["anahtar"] = o.anahtar;
  j["ad"] = o.ad;
  return j;
}

nlohmann::ordered_json json(const DosyaOzeti& o) {
  J j = J::object();
  j["ad"] = o.ad;
  j["yol"] = o.yol;
  j["gelen"] = o.gelen;
  j["cihaz"] = o.cihaz;
  j["binde"] = o.binde;
  j["bitti"] = o.bitti;
  j["hata"] = ya_da_bos(o.hata);
  j["an"] = o.an;
  return j;
}

nlohmann::ordered_json json(const IpadKablo& o) {
  J j = J::object();
  j["takili"] = o.takili;
  j["apple"] = o.apple;
  return j;
}

nlohmann::ordered_json json(const SanalEkranDurumu& o) {
  J j = J::object();
  j["kurulu"] = o.kurulu;
  j["yonetici"] = o.yonetici;
  return j;
}

nlohmann::ordered_json json(const ::kullanim::Ozet& o) {
  J j = J::object();
  j["bugun"] = o.bugun;
  j["hafta"] = o.hafta;
  j["toplam"] = o.toplam;
  return j;
}

nlohmann::ordered_json json(const Durum& d) {
  J cihazlar = J::array();
  for (const auto& c : d.cihazlar) cihazlar.push_back(json(c));
  J baglilar = J::array();
  for (const auto& b : d.baglilar) baglilar.push_back(json(b));
  J j = J::object();
  j["ad"] = d.ad;
  j["sistem_adi"] = d.sistem_adi;
  j["cihazlar"] = std::move(cihazlar);
  // The first connected device alone, kept beside the full list in baglilar.
  j["bagli"] = ya_da_bos(d.bagli);
  j["baglilar"] = std::move(baglilar);
  j["eslesme"] = d.eslesme;
  j["onay"] = ya_da_bos(d.onay);
  j["son_ret"] = ya_da_bos(d.son_ret);
  j["hata"] = ya_da_bos(d.hata);
  j["izinler"] = json(d.izinler);
  j["uygulama"] = json(d.uygulama);
  j["giriste_baslat"] = d.giriste_baslat;
  j["surum"] = d.surum;
  // Floating numbers: 1512 is written 1512.0.
  j["mac_ekrani"] = J::array({d.mac_ekrani.first, d.mac_ekrani.second});
  j["isletim"] = d.isletim;
  j["sanal_ekran"] = ya_da_bos(d.sanal_ekran);
  j["ipad_kablo"] = ya_da_bos(d.ipad_kablo);
  j["kullanim"] = json(d.kullanim);
  j["ag"] = ya_da_bos(d.ag);
  j["dosya"] = ya_da_bos(d.dosya);
  j["guncelleme"] = ::guncelleme::json(d.guncelleme);
  j["en_cok_tablet_siniri"] = d.en_cok_tablet_siniri;
  return j;
}

std::string durum_metni(const Durum& d) {
  // -1 writes the record compactly on a single line.
  return json(d).dump(-1, ' ', false, J::error_handler_t::replace);
}

// ---- The controller ----------------------------------------------------------

Host::Host(platform::Sistem sistem, std::string sistem_adi_, fs::path veri_, UygulamaAyari ayar_,
           zunta::eslesme::Taninanlar taninanlar_, ::kullanim::Kullanim kullanim_)
    : sistem_adi(std::move(sistem_adi_)),
      veri(std::move(veri_)),
      taninanlar(std::make_shared<Kilitli<zunta::eslesme::Taninanlar>>()),
      eslesme(std::make_shared<std::atomic<bool>>(false)),
      baglantilar(std::make_shared<Kilitli<zunta::oturum::Baglantilar>>()),
      // The receiving end made with it is dropped at once: until a session
      // subscribes, every send fails.
      komut(zunta::kanal::yayin<zunta::oturum::HostKomutu>(16).first),
      en_cok_tablet(std::make_shared<std::atomic<std::size_t>>(tablet_siniri(ayar_.en_cok_tablet))),
      sistem_(std::move(sistem)) {
  // The shared containers are created empty in the initializer list and filled here.
  taninanlar->deger = std::move(taninanlar_);
  ayar.deger = std::move(ayar_);
  kullanim.deger = std::move(kullanim_);
  // The measurement throttle starts at construction, so Olcum events in the first second push
  // nothing.
  son_olcum.deger = sistem_.monoton();
}

Host::~Host() {
  is_bitir(pano_);
  is_bitir(ag_);
}

std::shared_ptr<Host> Host::yeni() {
  return yeni(platform::Sistem::varsayilan());
}

std::shared_ptr<Host> Host::yeni(platform::Sistem sistem) {
  const fs::path klasor = veri_klasoru();

  // The settings; anything unreadable gives the defaults, silently, and the
  // file is kept aside before the first write.
  UygulamaAyari ayar;
  bool bozuk = false;
  auto okunan = zunta::kalici::oku(klasor / UYGULAMA_DOSYASI, AYAR_SINIRI);
  // A read failure or an oversized file marks the settings as unreadable. Any other status besides
  // Tamam keeps the defaults without marking them.
  if (!okunan || okunan->durum == zunta::kalici::Okuma::CokBuyuk) {
    bozuk = true;
  } else if (okunan->durum == zunta::kalici::Okuma::Tamam) {
    if (auto a = uygulama_oku(okunan->icerik)) {
      ayar = std::move(*a);
    } else {
      bozuk = true;
    }
  }

  std::string ad = bilgisayar_adi(
      platform::komut_ciktisi(sistem.ad_komutu, sistem.ad_bekleme, sistem.ad_siniri));
  auto taninanlar = zunta::eslesme::Taninanlar::yukle(klasor / zunta::eslesme::TANINANLAR_DOSYASI);
  auto kullanim = ::kullanim::Kullanim::yukle(veri_klasoru() / ::kullanim::KULLANIM_DOSYASI);

  auto h = std::shared_ptr<Host>(new Host(std::move(sistem), std::move(ad), klasor,
                                          std::move(ayar), std::move(taninanlar),
                                          std::move(kullanim)));
  // Set after construction and read by uygulama_yaz, which sets the bad file aside before its
  // first write.
  h->uygulama_bozuk_.deger = bozuk;
  return h;
}

UygulamaAyari Host::uygulama() {
  // Returns a copy, taken under the settings lock.
  return ayar.ile([](const UygulamaAyari& a) { return a; });
}

std::string Host::ad() {
  return ayar.ile([this](const UygulamaAyari& a) {
    const std::string_view ad = bosluklari_kirp(a.ad);
    // A blank user-chosen name falls back to the system name.
    return ad.empty() ? sistem_adi : std::string(ad);
  });
}

Izinler Host::izinler_() {
  Izinler i;
  i.ekran = sistem_.izin->ekran_kaydi();
  // The accessibility trust is asked only when posting is not allowed.
  i.erisilebilirlik = sistem_.izin->olay_gonderme() || sistem_.izin->guvenilir();
  return i;
}

std::pair<double, double> Host::ana_ekran_() {
  // With no screen source in sistem_, the default layer's source is used.
  auto ekran = sistem_.ekran ? sistem_.ekran : zunta_mac::katman::varsayilan().ekran;
  const auto sinir = ekran->sinirlar(ekran->ana_ekran());
  return {sinir.genislik, sinir.yukseklik};
}

Durum Host::durum(bool giriste_baslat) {
  Durum d;

  // The connected list, copied on its own.
  d.baglilar = bagli.ile([](const std::vector<BagliOzeti>& l) { return l; });

  {
    // Usage, held until the totals are made.
    std::lock_guard kullanim_kilidi(kullanim.kilit);
    const ::kullanim::Kayit& kayit = kullanim.deger.kayit;
    {
      // Known devices, then the settings inside them.
      std::lock_guard taninan_kilidi(taninanlar->kilit);
      const auto& store = taninanlar->deger;
      for (const auto& t : store.liste) {
        CihazOzeti c;
        c.acik = t.acik;
        c.ad = t.ad;
        c.tur = t.tur;
        c.son = t.son;
        c.panel = t.panel;
        c.ayar = t.ayar;
        // When the current network has its own entry for this device, that setting replaces the
        // default and profil is set.
        if (store.yer) {
          if (auto it = t.yerler.find(*store.yer); it != t.yerler.end()) {
            c.ayar = it->second;
            c.profil = true;
          }
        }
        // Usage is kept under the key's lowercase text.
        auto k = anahtar(t.acik);
        // A key text that does not parse simply gets no usage figures.
        auto it = k ? kayit.cihazlar.find(zunta::eslesme::anahtar_metni(*k)) : kayit.cihazlar.end();
        if (it != kayit.cihazlar.end()) {
          c.son_baglanti = std::pair{it->second.son, it->second.son_sure};
          c.toplam_sure = it->second.toplam;
        }
        d.cihazlar.push_back(std::move(c));
      }
      // Read while usage and known devices are locked, so the settings lock is taken after those
      // here.
      d.uygulama = uygulama();
      // The current network and the user's name for it.
      if (store.yer) {
        auto it = d.uygulama.ag_adlari.find(*store.yer);
        d.ag = AgOzeti{*store.yer, it != d.uygulama.ag_adlari.end() ? it->second : std::string()};
      }
    }
    // Usage totals, the running sessions counted once.
    std::vector<std::uint64_t> baslangiclar;
    for (const auto& b : d.baglilar) baslangiclar.push_back(b.baslangic);
    // The running sessions' start times are passed in, so their ongoing time counts once in the
    // totals.
    d.kullanim = ::kullanim::ozet(kayit, baslangiclar, sistem_.saat(), ::kullanim::yerel_bolge());
  }

  d.ad = ad();
  d.sistem_adi = sistem_adi;
  if (!d.baglilar.empty()) d.bagli = d.baglilar.front();
  d.eslesme = eslesme->load();

  // Pending approval, last refusal, start error, file transfer and the update
  // state: held together to the end, in this order.
  std::lock_guard onay_kilidi(onay.kilit);
  // These locks are taken in the fixed order onay, son_ret, hata, dosya, guncelleme.durum and held
  // until return.
  if (onay.deger) d.onay = onay.deger->ozet;
  std::lock_guard ret_kilidi(son_ret.kilit);
  std::lock_guard hata_kilidi(hata.kilit);
  d.son_ret = son_ret.deger;
  d.hata = hata.deger;
  d.izinler = izinler_();
  d.surum = std::string(SURUM);
  d.isletim = "mac";
  d.mac_ekrani = ana_ekran_();
  std::lock_guard dosya_kilidi(dosya.kilit);
  d.dosya = dosya.deger;
  std::lock_guard guncelleme_kilidi(guncelleme.durum.kilit);
  d.guncelleme = guncelleme.durum.deger;

  // This path always leaves sanal_ekran and ipad_kablo null.
  d.sanal_ekran.reset();
  d.ipad_kablo.reset();
  d.en_cok_tablet_siniri = EN_COK_TABLET_SINIRI;
  d.giriste_baslat = giriste_baslat;
  return d;
}

// ---- Start and run task ---------------------------------------------------------

void Host::baslat(std::shared_ptr<Host> host, asio::any_io_executor ex,
                  std::function<void()> durum_degisti, std::function<void()> cihaz_ekle,
                  BaslatAyari ayar) {
  // exchange returns the earlier value, so only the first call goes on; later calls do nothing.
  if (host->baslatildi_.exchange(true)) return;
  host->calisma_ = std::move(ayar);
  // This is the configured port for now. The run task overwrites it with the port the server
  // actually bound.
  host->kesif_portu_.store(host->calisma_.sunucu.port());
  {
    std::lock_guard k(host->kesif.kilit);
    // Stored under the discovery lock, where kesif_uygula checks for it before starting a
    // responder.
    host->kesif_ex_ = ex;
  }
  // Held in a shared pointer so both watcher threads and the run task share a single callback.
  auto durum = std::make_shared<const std::function<void()>>(std::move(durum_degisti));
  const std::weak_ptr<Host> zayif = host;

  // The clipboard watcher; a thread that cannot be started is not reported.
  auto isteyen_var = [zayif] {
    auto h = zayif.lock();
    return h && h->pano_isteyen_var();
  };
  auto gonder = [zayif](zunta::mesaj::Pano p) {
    // No session running: nobody to send to.
    if (auto h = zayif.lock()) (void)h->komut.gonder(zunta::oturum::HostKomutu{std::move(p)});
  };
  try {
    host->pano_ =
        std::jthread([izle = host->calisma_.pano_izle, isteyen_var, gonder](std::stop_token dur) {
          ortak::is_parcacigini_adlandir("pano");
          if (izle) {
            izle(isteyen_var, gonder, dur);
            return;
          }
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock k(m);
          // With no watcher given, the thread just sleeps: the predicate never holds, so only a
          // stop request wakes it.
          cv.wait(k, dur, [] { return false; });
        });
  } catch (const std::system_error&) {
  }

  // The network watcher: the first check at once, then one per interval.
  try {
    host->ag_ =
        std::jthread([zayif, durum, aralik = host->calisma_.ag_araligi](std::stop_token dur) {
          ortak::is_parcacigini_adlandir("ag");
          std::mutex m;
          std::condition_variable_any cv;
          while (!dur.stop_requested()) {
            bool degisti = false;
            {
              // The controller is held only during the check, so it can be destroyed between
              // checks; the thread then ends.
              auto h = zayif.lock();
              if (!h) return;
              degisti = h->ag_denetle();
            }
            // Pushed outside the controller reference, and only when the network changed.
            if (degisti && *durum) (*durum)();
            std::unique_lock k(m);
            // The stop token cuts the interval short, so a stop is seen at once.
            cv.wait_for(k, dur, aralik, [] { return false; });
          }
        });
  } catch (const std::system_error&) {
  }

  auto ekle = std::make_shared<const std::function<void()>>(std::move(cihaz_ekle));
  asio::co_spawn(ex, calisma_gorevi(host, durum, ekle), asio::detached);
}

asio::awaitable<Sonuc<void>> Host::calistir(std::shared_ptr<Host> host, Geri durum_degisti,
                                            Geri cihaz_ekle) {
  auto ex = co_await asio::this_coro::executor;
  // The reference stays valid because host keeps the controller alive for the whole task.
  const BaslatAyari& c = host->calisma_;

  // Identity: read, or made and written.
  auto kimlik = zunta::kimlik::Kimlik::dosyadan(host->veri / KIMLIK_DOSYASI);
  // A failure here ends the run, and calisma_gorevi stores the error in hata.
  if (!kimlik) co_return kimlik.hatasi();

  // The QUIC server; the usual reason it cannot bind is a second instance.
  const std::vector<std::uint8_t> alpn(platform::ALPN.begin(), platform::ALPN.end());
  const std::uint16_t port = c.sunucu.port();
  auto acilamadi = [port](const std::string& neden) {
    return ortak::hata("UDP " + std::to_string(port) +
                       " açılamadı: başka bir Marlu Display açık olabilir (" + neden + ")");
  };
  auto sunucu_ayari = zunta::tasima::sunucu_ayari(alpn);
  if (!sunucu_ayari) co_return acilamadi(sunucu_ayari.hata());
  auto uc = quic::Uc::udp(ex, c.sunucu, *sunucu_ayari);
  if (!uc) co_return acilamadi(uc.hata());
  bool durdu = false;
  {
    // A stop that already happened closes the new endpoint at once and ends the run as successful.
    // Otherwise the endpoint is stored, so durdur can close it.
    std::lock_guard k(host->sunucu_.kilit);
    durdu = host->sunucu_.deger.second;
    if (!durdu) host->sunucu_.deger.first = *uc;
  }
  if (durdu) {
    uc->kapat(0, "bitti");
    co_return ortak::basarili();
  }
  // The bound port replaces the configured one, which matters when the configuration asks for port
  // 0.
  host->kesif_portu_.store(uc->yerel_adres().port());

  // Runs after the port is known, so a responder advertises the real one.
  host->kesif_uygula();

  // Approval requests wait in a queue bounded by ONAY_KUYRUGU; engine events have no bound.
  auto onaylar = zunta::kanal::sinirli<zunta::oturum::OnayIstegi>(ONAY_KUYRUGU);
  auto olaylar = zunta::kanal::sinirsiz<zunta::oturum::HostOlayi>();
  std::vector<std::function<void()>> sonlar;
  sonlar.push_back(
      durdurulabilir(ex, onay_gorevi(std::move(onaylar.second), host, durum_degisti, cihaz_ekle)));
  sonlar.push_back(durdurulabilir(ex, olay_gorevi(std::move(olaylar.second), host, durum_degisti)));
  {
    std::lock_guard k(host->sunucu_.kilit);
    // Checked again under the same lock durdur takes: either durdur collects these stoppers or
    // this sees its flag, so neither task is left running.
    durdu = host->sunucu_.deger.second;
    if (!durdu) {
      std::lock_guard g(host->gorev_sonlari_.kilit);
      for (auto& s : sonlar) host->gorev_sonlari_.deger.push_back(std::move(s));
    }
  }
  // A stop that came meanwhile ends them here.
  if (durdu) {
    for (auto& s : sonlar) s();
  }

  auto arka = c.arka();
  // The engine gets the name as it is now; later renames reach it through ad_degistir.
  auto ayar = zunta::oturum::HostAyari::yeni(host->ad(), *kimlik, host->taninanlar,
                                             std::move(onaylar.first), std::move(olaylar.first),
                                             KBIT_TAVANI, arka.kapasite, arka.akis, host->eslesme);
  // The controller's own shared objects replace those the settings made.
  ayar.baglantilar = host->baglantilar;
  ayar.en_cok_tablet = host->en_cok_tablet;
  ayar.komut = host->komut;
  ayar.sureler = c.sureler;
  auto motor = zunta::oturum::Host::yeni(std::move(ayar), std::move(arka.arka));
  // Stored so uygulama_yaz can rename a running engine.
  host->oturum.ile([&](std::shared_ptr<zunta::oturum::Host>& o) { o = motor; });

  if (c.kablo_izle) c.kablo_izle(motor, ex);

  // The run task waits here as long as kabul_et runs, and its return counts as a successful run.
  co_await zunta::oturum::Host::kabul_et(motor, *uc, false);
  co_return ortak::basarili();
}

// Order matters: the watcher threads first, then the cable watch, then the stop flag, endpoint and
// task stoppers under one lock. The endpoint is closed and the tasks stopped outside that lock,
// and discovery comes last.
void Host::durdur() {
  is_bitir(pano_);
  is_bitir(ag_);
  // A watch that starts after this ends at once: the stop stays.
  if (baslatildi_.load() && calisma_.kablo_durdur) calisma_.kablo_durdur();
  quic::Uc uc;
  std::vector<std::function<void()>> sonlar;
  {
    std::lock_guard k(sunucu_.kilit);
    sunucu_.deger.second = true;
    uc = sunucu_.deger.first;
    std::lock_guard g(gorev_sonlari_.kilit);
    sonlar = std::move(gorev_sonlari_.deger);
    // Emptied after the move so the vector is left in a known state.
    gorev_sonlari_.deger.clear();
  }
  if (uc.gecerli()) uc.kapat(0, "bitti");
  for (auto& s : sonlar) s();
  std::lock_guard k(kesif.kilit);
  if (kesif.deger) (*kesif.deger)();
  kesif.deger.reset();
  // No responder starts any more.
  kesif_ex_.reset();
}

std::optional<quic::Adres> Host::sunucu_adresi() {
  std::lock_guard k(sunucu_.kilit);
  // Null until the run task has stored a valid endpoint.
  if (!sunucu_.deger.first.gecerli()) return std::nullopt;
  return sunucu_.deger.first.yerel_adres();
}

std::uint64_t Host::simdi_ms() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(sistem_.saat().time_since_epoch())
          .count();
  // A clock before the epoch gives 0 instead of a wrapped value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// ---- Discovery -------------------------------------------------------------------

KesifGorevi Host::kesif_baslat_(std::string ad) {
  // Precondition: kesif_ex_ is set, which kesif_uygula checks under the discovery lock before
  // calling.
  auto strand = asio::make_strand(*kesif_ex_);
  auto sinyal = std::make_shared<asio::cancellation_signal>();
  auto iptal = std::make_shared<std::atomic<bool>>(false);
  auto bitis = zunta::kanal::tek_sefer<bool>();
  // The new responder takes the end of the previous one as its wait, and its own end becomes what
  // the next responder will wait for.
  auto onceki = std::exchange(
      kesif_sonu_, std::make_shared<zunta::kanal::TekAlici<bool>>(std::move(bitis.second)));
  asio::co_spawn(
      strand,
      kesif_gorevi(std::move(onceki), iptal, calisma_.kesif, kesif_portu_.load(), std::move(ad),
                   sistem_.gunluk,
                   std::make_shared<zunta::kanal::TekGonderen<bool>>(std::move(bitis.first))),
      // The signal lives until the task has ended: its slot is cleared last.
      asio::bind_cancellation_slot(sinyal->slot(), [sinyal](std::exception_ptr) {}));
  // The signal is emitted on the responder's strand, where it runs.
  return [strand, sinyal, iptal] {
    iptal->store(true);
    asio::post(strand, [sinyal] { sinyal->emit(asio::cancellation_type::all); });
  };
}

void Host::kesif_uygula() {
  std::lock_guard k(kesif.kilit);
  // Read inside the discovery lock, so the discovery lock is taken before the settings lock here.
  const bool gorunur = ayar.ile([](const UygulamaAyari& a) { return a.ag_gorunur; });
  if (gorunur && !kesif.deger) {
    // Before baslat or after durdur there is no executor, so no responder starts.
    if (!kesif_ex_) return;
    kesif.deger = kesif_baslat_(ad());
  } else if (!gorunur && kesif.deger) {
    (*kesif.deger)();
    kesif.deger.reset();
  }
}

// ---- Operations ------------------------------------------------------------------

std::string ad_suz(std::string_view ad) {
  // Trims the name, drops every ';' and keeps at most en_uzun_ad characters: " a;b " gives "ab".
  std::string suzulmus;
  for (char c : bosluklari_kirp(ad)) {
    if (c != ';') suzulmus.push_back(c);
  }
  return ilk_karakterler(suzulmus, zunta::kesif::en_uzun_ad);
}

Sonuc<void> Host::uygulama_yaz(UygulamaAyari yeni) {
  yeni.ad = ad_suz(yeni.ad);
  yeni.en_cok_tablet = static_cast<std::uint8_t>(tablet_siniri(yeni.en_cok_tablet));
  // The engine sees the new limit at its next admission, even when the write
  // below fails.
  en_cok_tablet->store(yeni.en_cok_tablet);

  // After an unreadable file, the first write sets that file aside and then clears the flag. If
  // setting it aside fails, nothing is written and the flag stays. A failed write leaves the
  // in-memory settings unchanged.
  auto yazildi = uygulama_bozuk_.ile([&](bool& bozuk) -> Sonuc<void> {
    const fs::path yol = veri / UYGULAMA_DOSYASI;
    if (bozuk) {
      if (auto s = zunta::kalici::okunamayani_sakla(yol, "uygulama ayarları"); !s) return s;
      bozuk = false;
    }
    return zunta::kalici::atomik_yaz(yol, uygulama_metni(yeni), 0600);
  });
  if (!yazildi) return yazildi;

  // Effective names are compared, so changing one blank name to another restarts nothing.
  const std::string eski_ad = ad();
  ayar.ile([&](UygulamaAyari& a) { a = std::move(yeni); });
  const std::string yeni_ad = ad();
  if (yeni_ad != eski_ad) {
    // The responder keeps the name it started with: a new one follows.
    {
      std::lock_guard k(kesif.kilit);
      // The old responder stops; kesif_uygula below starts one with the new name if the host is
      // visible.
      if (kesif.deger) (*kesif.deger)();
      kesif.deger.reset();
    }
    std::lock_guard k(oturum.kilit);
    if (oturum.deger) oturum.deger->ad_degistir(yeni_ad);
  }
  // Also applies any change to ag_gorunur in the new settings.
  kesif_uygula();
  return ortak::basarili();
}

Sonuc<void> Host::ag_adi(std::string_view ad) {
  auto yer = taninanlar->ile([](zunta::eslesme::Taninanlar& t) { return t.yer; });
  if (!yer) return ortak::hata("bilgisayar bir ağa bağlı değil");
  UygulamaAyari kopya = uygulama();
  // Trimmed and cut to 40 characters; a blank name removes the network's entry instead.
  const std::string kirpik = ilk_karakterler(bosluklari_kirp(ad), 40);
  if (kirpik.empty()) {
    kopya.ag_adlari.erase(*yer);
  } else {
    kopya.ag_adlari[*yer] = kirpik;
  }
  return uygulama_yaz(std::move(kopya));
}

bool Host::ag_denetle() {
  // With no network source, the host counts as being on no network.
  std::optional<std::string> yeni = sistem_.ag ? sistem_.ag() : std::nullopt;
  return taninanlar->ile([&](zunta::eslesme::Taninanlar& t) {
    // Reports true only on a change, so the network thread pushes status only then.
    if (t.yer == yeni) return false;
    t.yer = std::move(yeni);
    return true;
  });
}

void Host::eslesme_ayarla(bool acik) {
  eslesme->store(acik);
  // The last refusal is cleared either way; turning pairing off also refuses any pending request.
  son_ret.ile([](std::optional<std::string>& r) { r.reset(); });
  if (!acik) onay_yanit(false);
}

void Host::onay_yanit(bool kabul) {
  std::lock_guard k(onay.kilit);
  if (!onay.deger) return;
  // Taken out under the lock, so an approval is answered once only.
  BekleyenOnay b = std::move(*onay.deger);
  onay.deger.reset();
  // The session may have stopped waiting: nothing to do then.
  (void)b.yanit.gonder(kabul);
}

void Host::baglantiyi_kes(std::optional<std::string_view> acik) {
  std::lock_guard k(baglantilar->kilit);
  for (const auto& [a, baglanti] : baglantilar->deger) {
    // No key means every connection is closed; otherwise only those whose key text matches.
    if (!acik || zunta::eslesme::anahtar_metni(a) == *acik) {
      baglanti.kapat(0, "Mac'te bağlantı kesildi");
    }
  }
}

Sonuc<void> Host::unut(std::string_view acik) {
  // Connections are closed before the key is validated, then the device is forgotten under the
  // known-devices lock.
  baglantiyi_kes(acik);
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.unut(*a);
}

Sonuc<void> Host::profil(std::string_view acik, bool acik_mi) {
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.profil(*a, acik_mi);
}

Sonuc<void> Host::ayar_yaz(std::string_view acik, const zunta::eslesme::CihazAyari& yeni) {
  std::lock_guard k(taninanlar->kilit);
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  return taninanlar->deger.ayar_yaz(*a, yeni);
}

Sonuc<void> Host::dosya_gonder(std::string_view acik, const std::filesystem::path& yol) {
  auto a = anahtar(acik);
  if (!a) return a.hatasi();
  // Files go only to a device in the connected list, matched by its key text.
  auto cihaz = bagli.ile([&](const std::vector<BagliOzeti>& l) -> std::optional<std::string> {
    for (const auto& b : l) {
      if (b.acik == acik) return b.ad;
    }
    return std::nullopt;
  });
  if (!cihaz) return ortak::hata("cihaz bağlı değil");

  DosyaOzeti o;
  o.ad = zunta::dosya::dosya_adi(yol).value_or("");
  o.gelen = false;
  o.cihaz = std::move(*cihaz);
  o.an = simdi_ms();
  // The outgoing record is set before the command is sent, and it stays set when the send fails.
  dosya.ile([&](std::optional<DosyaOzeti>& d) { d = std::move(o); });

  // Only the named device's session acts on it; none subscribed: no session.
  if (komut.gonder(zunta::oturum::komut::DosyaGonder{yol, *a}) != zunta::kanal::Gonderim::Gitti) {
    return ortak::hata("oturum yok");
  }
  return ortak::basarili();
}

bool Host::pano_isteyen_var() {
  // Called from the clipboard thread; it locks the connected list, then the known devices.
  std::lock_guard b(bagli.kilit);
  std::lock_guard t(taninanlar->kilit);
  for (const auto& o : bagli.deger) {
    auto a = anahtar(o.acik);
    if (!a) continue;
    if (taninanlar->deger.ayar(*a).pano) return true;
  }
  return false;
}

std::string Host::cihaz_adi(const zunta::mesaj::Anahtar& acik) {
  // An empty name when the device is not connected.
  const std::string metin = zunta::eslesme::anahtar_metni(acik);
  return bagli.ile([&](const std::vector<BagliOzeti>& l) {
    for (const auto& b : l) {
      if (b.acik == metin) return b.ad;
    }
    return std::string();
  });
}

void Host::kapanirken() {
  std::lock_guard b(bagli.kilit);
  // Each session's time goes into usage here, and the list is emptied, so a later Koptu finds no
  // entry and adds nothing twice.
  auto liste = std::move(bagli.deger);
  bagli.deger.clear();
  const std::uint64_t simdi = simdi_ms();
  for (const auto& o : liste) {
    std::lock_guard k(kullanim.kilit);
    kullanim.deger.ekle(o.acik, o.baslangic, ::kullanim::gecen_saniye(o.baslangic, simdi));
  }
}

// ---- Engine events and approvals ---------------------------------------------------

bool olay_uygula(Host& h, const zunta::oturum::HostOlayi& olay) {
  namespace ol = zunta::oturum::olay;
  // The frequent events (measurements, clipboard, file progress) are not logged.
  const bool izlenir = !std::holds_alternative<ol::Olcum>(olay) &&
                       !std::holds_alternative<zunta::mesaj::Pano>(olay) &&
                       !std::holds_alternative<ol::DosyaGidiyor>(olay);
  if (izlenir && h.sistem().gunluk) {
    // A clock before the epoch shows all zeros.
    const auto an = std::max(h.sistem().saat(), std::chrono::system_clock::time_point{});
    h.sistem().gunluk(ortak::gunluk_satiri(zunta::oturum::metin(olay), an));
  }

  if (const auto* b = std::get_if<ol::Baglandi>(&olay)) {
    BagliOzeti o;
    o.acik = zunta::eslesme::anahtar_metni(b->acik);
    o.ad = b->ad;
    o.genislik = b->ayar.genislik;
    o.yukseklik = b->ayar.yukseklik;
    o.hz = b->ayar.hz;
    o.baslangic = h.simdi_ms();
    o.kip = b->ayar.kip;
    // The platform comes from the known-device list, or Diger when the key is not there.
    o.tur = h.taninanlar->ile([&](const zunta::eslesme::Taninanlar& t) {
      for (const auto& x : t.liste) {
        if (x.acik == o.acik) return x.tur;
      }
      return zunta::mesaj::Platform::Diger;
    });
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      // A device reported again replaces its old entry instead of being listed twice.
      std::erase_if(l, [&](const BagliOzeti& x) { return x.acik == o.acik; });
      l.push_back(std::move(o));
    });
    // A successful connection ends any pending approval.
    h.onay.ile([](std::optional<BekleyenOnay>& p) { p.reset(); });
    return true;
  }

  if (const auto* m = std::get_if<ol::Olcum>(&olay)) {
    const std::string acik = zunta::eslesme::anahtar_metni(m->acik);
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      for (auto& b : l) {
        if (b.acik != acik) continue;
        b.rtt_ms = m->rtt_ms;
        b.kare_sn = m->kare_sn;
        b.kbit = m->kbit;
        break;
      }
    });
    // At most one push a second for all devices together.
    return h.son_olcum.ile([&](std::chrono::steady_clock::time_point& son) {
      const auto simdi = h.sistem().monoton();
      if (simdi - son < std::chrono::seconds(1)) return false;
      son = simdi;
      return true;
    });
  }

  if (const auto* k = std::get_if<ol::Koptu>(&olay)) {
    bool bulundu = false;
    if (k->acik) {
      const std::string acik = zunta::eslesme::anahtar_metni(*k->acik);
      // The entry is taken out under the lock, and its session time is added to usage.
      auto cikan = h.bagli.ile([&](std::vector<BagliOzeti>& l) -> std::optional<BagliOzeti> {
        auto it =
            std::find_if(l.begin(), l.end(), [&](const BagliOzeti& x) { return x.acik == acik; });
        if (it == l.end()) return std::nullopt;
        BagliOzeti o = std::move(*it);
        l.erase(it);
        return o;
      });
      if (cikan) {
        bulundu = true;
        const auto sure = ::kullanim::gecen_saniye(cikan->baslangic, h.simdi_ms());
        h.kullanim.ile([&](::kullanim::Kullanim& u) { u.ekle(acik, cikan->baslangic, sure); });
      }
    }
    // A pairing that failed: its reason is shown while the add-device page is.
    if (!bulundu && h.eslesme->load()) {
      h.son_ret.ile([&](std::optional<std::string>& r) { r = k->neden; });
    }
    h.onay.ile([](std::optional<BekleyenOnay>& p) { p.reset(); });
    return true;
  }

  if (const auto* p = std::get_if<ol::Pil>(&olay)) {
    const std::string acik = zunta::eslesme::anahtar_metni(p->acik);
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      for (auto& b : l) {
        if (b.acik != acik) continue;
        b.pil = std::pair{p->yuzde, p->sarj};
        b.tasarruf = p->tasarruf;
        break;
      }
    });
    return true;
  }

  if (const auto* pano = std::get_if<zunta::mesaj::Pano>(&olay)) {
    // The clipboard writer has one thread of its own and keeps only the
    // newest payload: a slow clipboard does not hold up the queue, and a
    // burst of payloads starts no thread each.
    if (const auto& yaz = h.calisma().pano_yaz) {
      try {
        yaz(*pano);
      } catch (const std::exception&) {
      }
    }
    // Clipboard data changes nothing shown, so there is no status push.
    return false;
  }

  if (const auto* g = std::get_if<ol::DosyaGeldi>(&olay)) {
    DosyaOzeti o;
    o.ad = zunta::dosya::dosya_adi(g->yol).value_or("");
    o.yol = ortak::utf8_onar(g->yol.string());
    o.gelen = true;
    o.cihaz = h.cihaz_adi(g->acik);
    // A received file is reported complete at once: 1000 per mille.
    o.binde = 1000;
    o.bitti = true;
    o.an = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) { d = std::move(o); });
    return true;
  }

  if (const auto* g = std::get_if<ol::DosyaGidiyor>(&olay)) {
    const std::uint64_t simdi = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) {
      // Progress updates only a transfer already recorded, and each progress event pushes status.
      if (!d) return;
      d->binde = g->binde;
      d->an = simdi;
    });
    return true;
  }

  if (const auto* g = std::get_if<ol::DosyaGitti>(&olay)) {
    const std::uint64_t simdi = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) {
      if (!d) return;
      d->bitti = true;
      d->hata = g->hata;
      d->an = simdi;
      // Success sets 1000; on error the last progress stays with the error.
      if (!g->hata) d->binde = 1000;
    });
    return true;
  }
  // Any other event changes nothing shown and pushes nothing.
  return false;
}

asio::awaitable<void> olay_gorevi(zunta::kanal::Alici<zunta::oturum::HostOlayi> olaylar,
                                  std::shared_ptr<Host> host, Geri durum_degisti) {
  for (;;) {
    if (co_await iptal_edildi()) co_return;
    auto o = co_await olaylar.al();
    // An empty receive that is not a closed channel is retried; a closed channel ends the task.
    if (!o) {
      if (o.kapali()) co_return;
      continue;
    }
    if (olay_uygula(*host, *o) && durum_degisti && *durum_degisti) (*durum_degisti)();
  }
}

std::string onay_adresi(const asio::ip::address& adres) {
  std::string metin = adres.to_string();
  // A tablet on a cable: the tunnel's link-local address means nothing to
  // the user.
  if (metin.size() >= 11 && metin.starts_with("169.254.77.")) return std::string();
  return metin;
}

bool onay_uygula(Host& h, zunta::oturum::OnayIstegi istek) {
  if (!h.eslesme->load()) {
    (void)istek.yanit.gonder(false);
    return false;
  }
  OnayOzeti o;
  o.ad = std::move(istek.ad);
  o.kod = std::move(istek.kod);
  o.tur = istek.tur;
  o.ekran = istek.ekran;
  o.adres = onay_adresi(istek.adres);
  // bitis = now + the request's time in ms: at now 1,000,000 with 30 s it is 1,030,000.
  o.bitis =
      h.simdi_ms() + static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(istek.sure).count());
  // A request still pending is released unanswered: the newest wins. The
  // engine lets go of the answer's receiving end before it reports the end
  // of the attempt, and that report clears the approval under this lock: a
  // request whose answer nobody waits for any more is one whose end may
  // already have been handled, so it must not become pending.
  return h.onay.ile([&](std::optional<BekleyenOnay>& p) {
    if (istek.yanit.kapali()) return false;
    // A new pending request clears the last refusal shown.
    h.son_ret.ile([](std::optional<std::string>& r) { r.reset(); });
    p.emplace(BekleyenOnay{std::move(o), std::move(istek.yanit)});
    return true;
  });
}

asio::awaitable<void> onay_gorevi(zunta::kanal::Alici<zunta::oturum::OnayIstegi> istekler,
                                  std::shared_ptr<Host> host, Geri durum_degisti, Geri cihaz_ekle) {
  for (;;) {
    if (co_await iptal_edildi()) co_return;
    auto i = co_await istekler.al();
    if (!i) {
      if (i.kapali()) co_return;
      continue;
    }
    // A request that did not become pending calls neither callback; one that did pushes status,
    // then calls cihaz_ekle.
    if (!onay_uygula(*host, std::move(*i))) continue;
    if (durum_degisti && *durum_degisti) (*durum_degisti)();
    if (cihaz_ekle && *cihaz_ekle) (*cihaz_ekle)();
  }
}

}  // namespace host
