// The host session engine's life cycle: construction, the accept loop and
// the admission of each connection, the handshake (hello, signatures, the
// client's screen, pairing with the user's approval), the grant of screen
// settings and the clean-up when a session ends. The running session's loop
// is in oturum_dongu.cpp.
#include "zunta/oturum.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "oturum_ic.hpp"
#include "zunta/cerceve.hpp"
#include "zunta/eslesme.hpp"
#include "zunta/havuz.hpp"
#include "zunta/tasima.hpp"

namespace zunta::oturum {

using namespace asio::experimental::awaitable_operators;
using ortak::Hata;
using ortak::hata;
using ortak::Sonuc;

// ---- Construction ------------------------------------------------------------

HostAyari HostAyari::yeni(std::string ad, std::shared_ptr<const kimlik::Kimlik> kimlik,
                          std::shared_ptr<Kilitli<eslesme::Taninanlar>> taninanlar,
                          kanal::Gonderen<OnayIstegi> onay, kanal::Gonderen<HostOlayi> olay,
                          std::uint32_t kbit_tavan, std::uint64_t kapasite, std::uint8_t akis,
                          std::shared_ptr<std::atomic<bool>> eslesme) {
  return HostAyari{
      .ad = std::move(ad),
      .indirilenler = oturum::indirilenler(),
      .kimlik = std::move(kimlik),
      .taninanlar = std::move(taninanlar),
      .onay = std::move(onay),
      .olay = std::move(olay),
      .eslesme = std::move(eslesme),
      .baglantilar = std::make_shared<Kilitli<Baglantilar>>(),
      .en_cok_tablet = std::make_shared<std::atomic<std::size_t>>(1),
      // The engine keeps the sender; its first subscriber is dropped here.
      .komut = kanal::yayin<HostKomutu>(16).first,
      .kapasite = kapasite,
      .kbit_tavan = kbit_tavan,
      .akis = akis,
  };
}

Host::Host(HostAyari ayar, std::unique_ptr<HostArkasi> arka)
    : ayar_(std::move(ayar)), arka_(std::make_shared<ArkaKilidi>()), ad_(ayar_.ad) {
  arka_->arka = std::move(arka);
}

std::shared_ptr<Host> Host::yeni(HostAyari ayar, std::unique_ptr<HostArkasi> arka) {
  return std::shared_ptr<Host>(new Host(std::move(ayar), std::move(arka)));
}

void Host::ad_degistir(std::string ad) {
  std::lock_guard k(ad_kilidi_);
  ad_ = std::move(ad);
}

std::string Host::ad() const {
  std::lock_guard k(ad_kilidi_);
  return ad_;
}

namespace {

asio::awaitable<void> bekle(std::chrono::milliseconds sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

// Waits for the client's first bidirectional stream and hands it over.
asio::awaitable<void> ilk_akisi_bekle(quic::Baglanti baglanti,
                                      kanal::TekGonderen<Sonuc<quic::CiftYonluAkis>> ilet) {
  auto akis = co_await baglanti.cift_yonlu_kabul();
  ilet.gonder(std::move(akis));
}

constexpr std::string_view SURE_DOLDU = "deadline has elapsed";

// The client's first bidirectional stream, waited for at most `sure`. The
// accept runs in a task of its own so that the wait can give up; that task
// ends when the connection closes.
asio::awaitable<Sonuc<quic::CiftYonluAkis>> ilk_akis(quic::Baglanti baglanti,
                                                     std::chrono::milliseconds sure) {
  auto [ilet, bekle_] = kanal::tek_sefer<Sonuc<quic::CiftYonluAkis>>();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, ilk_akisi_bekle(baglanti, std::move(ilet)), asio::detached);
  asio::steady_timer zaman(ex, sure);
  auto ilk = co_await (bekle_.al() || zaman.async_wait(asio::use_awaitable));
  if (ilk.index() == 1) co_return hata(std::string(SURE_DOLDU));
  auto& gelen = std::get<0>(ilk);
  if (!gelen) co_return hata("kontrol akışı açılamadı");
  co_return std::move(*gelen);
}

}  // namespace

// The text of an exception that ended a session or a thread.
std::string istisna_metni(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

void olay_gonder(const kanal::Gonderen<HostOlayi>& olay, HostOlayi o) {
  auto g = olay;  // a handle of this task's own
  (void)g.dene_gonder(std::move(o));
}

// ---- Handshake deadline ---------------------------------------------------------

Nobetci::Nobetci(asio::any_io_executor ex, std::chrono::milliseconds sure,
                 std::function<void()> doldugunda)
    : zaman_(std::move(ex), sure) {
  zaman_.async_wait([d = durum_, f = std::move(doldugunda)](std::error_code ec) {
    // Cancelling does not reach a handler that is already queued: the flag
    // does.
    if (ec || d->birakildi.load(std::memory_order_acquire)) return;
    d->doldu.store(true, std::memory_order_release);
    f();
  });
}

Nobetci::~Nobetci() {
  birak();
}

void Nobetci::birak() {
  durum_->birakildi.store(true, std::memory_order_release);
  zaman_.cancel();
}

bool Nobetci::doldu() const {
  return durum_->doldu.load(std::memory_order_acquire);
}

Hata Nobetci::neden(Hata e) const {
  return doldu() ? Hata{std::string(SURE_DOLDU)} : std::move(e);
}

// ---- Refusal -------------------------------------------------------------------

asio::awaitable<Sonuc<void>> ret(quic::Baglanti baglanti, quic::GonderenAkis& gonder,
                                 std::string neden, std::chrono::milliseconds bekle_) {
  // Messages go into named variables before a co_await: GCC 12 destroys a
  // braced temporary with a destructor inside a co_await expression twice.
  const mesaj::Kontrol cevap = mesaj::Cevap{false, std::move(neden), std::nullopt};
  if (auto y = co_await cerceve::yaz(gonder, cevap); !y) co_return y;
  (void)co_await gonder.bitir();
  (void)co_await baglanti.kapanis(bekle_);
  co_return ortak::basarili();
}

// ---- Grant -------------------------------------------------------------------------

mesaj::TabletBilgisi istenen(mesaj::TabletBilgisi b, const eslesme::CihazAyari& c) {
  if (c.cozunurluk) {
    const std::uint32_t ust = std::max<std::uint32_t>(b.genislik, 640);
    const std::uint32_t g = std::clamp<std::uint32_t>(c.cozunurluk->first, 640, ust);
    const std::uint64_t y = b.genislik ? std::uint64_t(b.yukseklik) * g / b.genislik : 0;
    b.genislik = g & ~1u;
    b.yukseklik = static_cast<std::uint32_t>(y) & ~1u;
  }
  if (c.hz) b.hz = b.hz == 0 ? *c.hz : std::min(b.hz, *c.hz);
  return b;
}

mesaj::TabletBilgisi kalite_uygula(mesaj::TabletBilgisi b, eslesme::Kalite k) {
  auto hz_siniri = [&](std::uint32_t s) { b.hz = b.hz == 0 ? s : std::min(b.hz, s); };
  switch (k) {
    case eslesme::Kalite::PilTasarrufu: {
      hz_siniri(30);
      const std::uint64_t uzun = std::max(b.genislik, b.yukseklik);
      if (uzun > 1600) {
        b.genislik = static_cast<std::uint32_t>(b.genislik * 1600ull / uzun) & ~1u;
        b.yukseklik = static_cast<std::uint32_t>(b.yukseklik * 1600ull / uzun) & ~1u;
      }
      break;
    }
    case eslesme::Kalite::Dengeli:
      hz_siniri(60);
      break;
    case eslesme::Kalite::EnIyi:
      break;
  }
  return b;
}

Sonuc<void> Host::dosya_gonder(const mesaj::Anahtar& acik,
                               const std::vector<std::filesystem::path>& yollar) {
  // Queued under the list's lock: two callers' files never interleave.
  return dosya_kuyruklari_.ile([&](std::vector<DosyaKuyrugu>& l) -> Sonuc<void> {
    for (auto i = l.rbegin(); i != l.rend(); ++i) {
      if (i->acik != acik) continue;
      for (const auto& y : yollar) {
        if (i->kuyruk.dene_gonder(std::filesystem::path(y)) != kanal::Gonderim::Gitti)
          return hata("oturum yok");
      }
      return ortak::basarili();
    }
    return hata("oturum yok");
  });
}

HizAraligi hiz_araligi(const mesaj::EkranAyari& a, eslesme::Kalite k, std::uint32_t kbit_tavan) {
  std::uint32_t tavan = kbit_tavan;
  if (k == eslesme::Kalite::PilTasarrufu) tavan = std::min<std::uint32_t>(tavan, 8000);
  if (k == eslesme::Kalite::Dengeli) tavan = std::min<std::uint32_t>(tavan, 25000);
  tavan = std::max(tavan, KBIT_TABAN);
  const std::uint64_t ham = std::uint64_t(a.genislik) * a.yukseklik * a.hz / 16384;
  const auto baslangic =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ham, KBIT_TABAN, tavan));
  return {tavan, baslangic};
}

// ---- One session -----------------------------------------------------------------

asio::awaitable<Son> Host::Oturum::calistir() {
  if (auto s = co_await el_sikis(); !s) co_return s;
  if (auto s = co_await izin_ver(); !s) co_return s;
  co_return co_await dongu();
}

asio::awaitable<Son> Host::Oturum::el_sikis() {
  // The control stream: the client's first bidirectional stream.
  auto kontrol = co_await ilk_akis(baglanti, ha().sureler.kontrol_akisi);
  if (!kontrol) co_return kontrol.hatasi();
  gonder = std::move(kontrol->gonder);
  al = std::move(kontrol->al);

  auto b = tasima::baglanti_bagi(baglanti);
  if (!b) co_return b.hatasi();
  bag = *b;

  // From here until the client's screen, one deadline over its messages.
  std::optional<Nobetci> nobetci;
  // Named first: GCC 12 destroys a temporary with a destructor inside an
  // expression with a co_await twice.
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  std::function<void()> kapat = [b = baglanti] { b.kapat(0, "bitti"); };
  nobetci.emplace(ex, ha().sureler.el_sikisma, std::move(kapat));
  auto& nobet = *nobetci;
  auto m = co_await cerceve::oku(al);
  if (!m) co_return nobet.neden(m.hatasi());
  auto* merhaba = std::get_if<mesaj::Merhaba>(&*m);
  if (!merhaba) co_return hata("ilk mesaj Merhaba değil");
  tablet = std::move(*merhaba);

  const mesaj::Kontrol bizim = mesaj::Merhaba{ad, ha().kimlik->acik(), mesaj::PROTOKOL_SURUMU};
  if (auto y = co_await cerceve::yaz(gonder, bizim); !y) co_return nobet.neden(y.hatasi());

  if (tablet.surum != mesaj::PROTOKOL_SURUMU) {
    const char* hangisi = tablet.surum < mesaj::PROTOKOL_SURUMU ? "tabletteki" : "bilgisayardaki";
    co_return co_await reddet(
        std::string("sürüm uyuşmuyor: ") + hangisi + " Marlu Display'i güncelleyin",
        "sürüm uyuşmuyor (" + std::to_string(tablet.surum) + ")");
  }

  const mesaj::Kontrol imza = mesaj::Imza{eslesme::imzala(*ha().kimlik, eslesme::HOST_ROLU, bag)};
  if (auto y = co_await cerceve::yaz(gonder, imza); !y) co_return nobet.neden(y.hatasi());

  m = co_await cerceve::oku(al);
  if (!m) co_return nobet.neden(m.hatasi());
  auto* onun = std::get_if<mesaj::Imza>(&*m);
  if (!onun) co_return hata("imza bekleniyordu");
  if (!eslesme::imza_dogru(tablet.acik, eslesme::TABLET_ROLU, bag, onun->imza))
    co_return hata("tabletin imzası geçersiz");

  m = co_await cerceve::oku(al);
  if (!m) co_return nobet.neden(m.hatasi());
  auto* tb = std::get_if<mesaj::TabletBilgisi>(&*m);
  if (!tb) co_return hata("tablet bilgisi bekleniyordu");
  if (tb->codecler.empty() || tb->genislik < 640 || tb->yukseklik < 480)
    co_return hata("tablet bilgisi geçersiz");
  bilgi = std::move(*tb);
  nobetci.reset();  // the approval has its own limit

  const bool tanidik =
      ha().taninanlar->ile([&](eslesme::Taninanlar& t) { return t.tanidik_mi(tablet.acik); });
  if (tanidik) co_return ortak::basarili();
  if (!ha().eslesme->load(std::memory_order_acquire)) {
    co_return co_await reddet(
        "bu bilgisayar şu an yeni cihaz kabul etmiyor: bilgisayarda Marlu Display'de "
        "\"Cihaz Ekle\"yi açın",
        "tanınmayan cihaz reddedildi (Cihaz Ekle kapalı)");
  }
  co_return co_await eslestir();
}

asio::awaitable<Son> Host::Oturum::eslestir() {
  auto kod = eslesme::eslesme_kodu(ha().kimlik->acik(), tablet.acik, bag);
  const auto sure = std::chrono::duration_cast<std::chrono::seconds>(ha().sureler.onay);
  const mesaj::Kontrol ek = mesaj::EslesmeKodu{kod, static_cast<std::uint32_t>(sure.count())};
  if (auto y = co_await cerceve::yaz(gonder, ek); !y) co_return y;

  auto [yanit, cevap] = kanal::tek_sefer<bool>();
  OnayIstegi istek{tablet.ad,
                   bilgi.platform,
                   kod,
                   {bilgi.genislik, bilgi.yukseklik, bilgi.hz},
                   baglanti.karsi_adres().address(),
                   sure,
                   std::move(yanit)};
  auto onay = ha().onay;
  if (co_await onay.gonder(std::move(istek)) == kanal::Gonderim::Kapali)
    co_return hata("onay soracak arayüz yok");

  asio::steady_timer zaman(co_await asio::this_coro::executor, ha().sureler.onay);
  auto r = co_await (cevap.al() || zaman.async_wait(asio::use_awaitable));
  const bool kabul = r.index() == 0 && std::get<0>(r) && *std::get<0>(r);
  if (!kabul) co_return co_await reddet("bilgisayarda onaylanmadı", "onaylanmadı");

  auto eklendi = ha().taninanlar->ile([&](eslesme::Taninanlar& t) {
    auto s = t.ekle(tablet.ad, tablet.acik);
    // A device the list could not store is not known: the pairing fails,
    // and it must not pass as paired until the next start forgets it.
    if (!s) {
      const std::string anahtar = eslesme::anahtar_metni(tablet.acik);
      std::erase_if(t.liste, [&](const eslesme::Taninan& k) { return k.acik == anahtar; });
    }
    return s;
  });
  if (!eklendi) co_return eklendi;
  ha().eslesme->store(false, std::memory_order_release);
  co_return ortak::basarili();
}

asio::awaitable<Son> Host::Oturum::izin_ver() {
  cihaz = ha().taninanlar->ile([&](eslesme::Taninanlar& t) { return t.ayar(tablet.acik); });
  const std::uint8_t n = std::min<std::uint8_t>(std::max<std::uint8_t>(1, bilgi.akis),
                                                std::max<std::uint8_t>(1, ha().akis));
  auto istek = kalite_uygula(istenen(bilgi, cihaz), cihaz.kalite);
  ayar = mesaj::ayar_sec(istek, ha().kapasite / std::max<std::uint8_t>(1, ha().akis) * n, n);
  ayar.serit = cihaz.serit;
  ayar.girdi = cihaz.girdi;
  ayar.pano = cihaz.pano;
  if (ayar.kip == mesaj::Kip::Genislet && cihaz.ayna) ayar.kip = mesaj::Kip::Ayna;
  hiz = hiz_araligi(ayar, cihaz.kalite, ha().kbit_tavan);

  auto baslat = [arka = host->arka_, ayar = ayar, cihaz = cihaz, kbit = hiz.baslangic] {
    std::lock_guard k(arka->kilit);
    return arka->arka->baslat(ayar, cihaz, kbit);
  };
  auto basladi = co_await bloklu(std::move(baslat));
  if (!basladi) co_return basladi.hatasi();
  if (!*basladi) {
    auto e = basladi->hata();
    co_return co_await reddet("sanal ekran kurulamadı: " + e, e);
  }
  arka = std::move(**basladi);

  const mesaj::Kontrol kabul = mesaj::Cevap{true, std::nullopt, ayar};
  if (auto y = co_await cerceve::yaz(gonder, kabul); !y) co_return y;

  (void)ha().taninanlar->ile([&](eslesme::Taninanlar& t) {
    return t.gorulme_yaz(tablet.acik, bilgi.platform,
                         eslesme::SonEkran{ayar.genislik, ayar.yukseklik, ayar.hz},
                         eslesme::Panel{bilgi.genislik, bilgi.yukseklik, bilgi.hz, bilgi.dpi});
  });
  ha().baglantilar->ile([&](Baglantilar& l) { l.emplace_back(tablet.acik, baglanti); });
  // The file queue exists before the owner hears of the device, and its
  // sender runs from now on, so that whatever is queued is sent or reported.
  auto [dosya_gonderen, dosya_kuyrugu] = kanal::sinirsiz<std::filesystem::path>();
  dosyalar = std::make_unique<DosyaKaydi>(*host, tablet.acik, std::move(dosya_gonderen));
  const auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      ex, dosya_gorevi(std::move(dosya_kuyrugu), baglanti, ha().olay, tablet.acik, HavuzGorevi(ex)),
      asio::detached);
  olay_gonder(ha().olay, olay::Baglandi{tablet.ad, tablet.acik, ayar});
  anahtar = tablet.acik;
  co_return ortak::basarili();
}

// ---- Accepting -----------------------------------------------------------------------

asio::awaitable<void> Host::kabul_et(std::shared_ptr<Host> host, quic::Uc uc, bool kablo) {
  auto yuva = std::make_shared<KabloYuvasi>();
  auto ex = co_await asio::this_coro::executor;
  while (auto gelen = co_await uc.sonraki()) {
    // Each connection's task and the helpers it starts run on a strand of
    // their own: the session's waits race several sources, and the losing
    // waits are cancelled while the winner completes.
    asio::co_spawn(asio::make_strand(ex), oturum(std::move(*gelen), host, yuva, kablo),
                   asio::detached);
  }
}

asio::awaitable<void> Host::oturum(quic::Gelen gelen, std::shared_ptr<Host> host,
                                   std::shared_ptr<KabloYuvasi> yuva, bool kablo) {
  auto b = co_await gelen.kabul();
  if (!b) co_return;  // a failed handshake leaves no trace
  quic::Baglanti baglanti = std::move(*b);
  const auto& ayar = host->ayar_;
  auto sinir = [&] { return std::max<std::size_t>(1, ayar.en_cok_tablet->load()); };

  if (kablo) {
    quic::Baglanti onceki =
        yuva->ile([&](quic::Baglanti& y) { return std::exchange(y, baglanti); });
    if (onceki.gecerli()) {
      onceki.kapat(0, "yeniden baglandi");
      for (int i = 0; i < ayar.sureler.kablo_tur_sayisi && host->aktif_.load() >= sinir(); ++i)
        co_await bekle(ayar.sureler.kablo_turu);
    }
  }

  if (host->aktif_.fetch_add(1) >= sinir()) {
    host->aktif_.fetch_sub(1);
    // The refusal goes on the client's control stream once it opens one
    // (a peer that never does holds the task only until the deadline).
    auto akis = co_await ilk_akis(baglanti, ayar.sureler.kontrol_akisi);
    if (akis) {
      (void)co_await ret(baglanti, akis->gonder, "meşgul: başka bir tablet bağlı",
                         ayar.sureler.ret_kapanis);
    }
    co_return;
  }

  // From here the clean-up runs exactly once, whatever way the session ends:
  // with a result, with an exception, or with its task destroyed unfinished
  // (its io_context went away).
  struct Temizlik {
    Host& host;
    quic::Baglanti baglanti;
    std::optional<mesaj::Anahtar> anahtar;  // filled once the client is accepted
    std::optional<std::string> neden;       // "bitti", or the session's error

    Temizlik(Host& h, quic::Baglanti b) : host(h), baglanti(std::move(b)) {}
    Temizlik(const Temizlik&) = delete;
    Temizlik& operator=(const Temizlik&) = delete;
    ~Temizlik() {
      const auto& ayar = host.ayar_;
      try {
        ayar.baglantilar->ile([&](Baglantilar& l) {
          std::erase_if(l, [&](const auto& g) { return g.second == baglanti; });
        });
      } catch (...) {
        // Only a failing lock throws here; the place below is freed anyway.
      }
      host.aktif_.fetch_sub(1);
      try {
        olay_gonder(ayar.olay, olay::Koptu{anahtar, neden.value_or(std::string(YARIDA_KESILDI))});
      } catch (...) {
        // An event that cannot even be built is dropped like one nobody reads.
      }
      baglanti.kapat(0, "bitti");
    }
  };
  Temizlik temizlik(*host, baglanti);

  Son sonuc = ortak::basarili();
  try {
    Oturum o{host, baglanti, host->ad(), temizlik.anahtar};
    sonuc = co_await o.calistir();
  } catch (...) {
    // An exception from a back end or the run time ends this session only.
    sonuc = hata(istisna_metni(std::current_exception()));
  }
  temizlik.neden = sonuc ? std::string("bitti") : sonuc.hata();
}

}  // namespace zunta::oturum
