// The running session: the loop over its sources (frames out, the client's
// control messages and input in, the tick with bit-rate control and
// measurements, the owner's commands, file streams both ways), the frame pump
// thread and the helper tasks it starts, and its teardown in order.
#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <cmath>
#include <random>
#include <thread>

#include "ortak/gunluk.hpp"
#include "oturum_ic.hpp"
#include "zunta/cerceve.hpp"
#include "zunta/dosya.hpp"
#include "zunta/havuz.hpp"
#include "zunta/hiz.hpp"
#include "zunta/kare.hpp"
#include "zunta/oturum.hpp"

namespace zunta::oturum {

using namespace std::chrono_literals;
using ortak::hata;
using ortak::Sonuc;

// ---- The session loop --------------------------------------------------------------

bool geride_mi(std::uint32_t ucusta, std::uint32_t hz) {
  return ucusta > std::max<std::uint32_t>(hz / 4, 8);
}

namespace {

// What the session's helper tasks tell the loop: the connection ended or a
// stream could not be accepted.
struct BaglantiBitti {
  std::string neden;
};

// A file send for the owner: progress at most once per whole percent, then
// the outcome.
asio::awaitable<void> dosya_gonder(quic::Baglanti baglanti, std::filesystem::path yol,
                                   kanal::Gonderen<HostOlayi> olay, mesaj::Anahtar acik) {
  const std::string ad = dosya::dosya_adi(yol).value_or("");
  auto ilerleme = dosya::suzgecli([&](std::uint16_t binde) {
    olay_gonder(olay, olay::DosyaGidiyor{acik, ad, binde});
  });
  const asio::any_io_executor havuz = bloklu_havuz().get_executor();
  auto s = co_await dosya::gonder(baglanti, yol, havuz, ilerleme);
  olay_gonder(olay, olay::DosyaGitti{acik, ad, s ? std::nullopt : std::optional(s.hata())});
}

// Reports as not sent, when the file task is destroyed before it finished
// (its io_context went away), the file it was sending and every file still
// in its queue, in order: a destroyed task sends nothing more.
class Gitmeyenler {
 public:
  Gitmeyenler(kanal::Alici<std::filesystem::path>& kuyruk, const kanal::Gonderen<HostOlayi>& olay,
              const mesaj::Anahtar& acik)
      : kuyruk_(kuyruk), olay_(olay), acik_(acik) {}
  Gitmeyenler(const Gitmeyenler&) = delete;
  Gitmeyenler& operator=(const Gitmeyenler&) = delete;
  ~Gitmeyenler() {
    if (bitti) return;
    try {
      if (giden) bildir(*giden);
      for (auto yol = kuyruk_.dene_al(); yol; yol = kuyruk_.dene_al()) bildir(*yol);
    } catch (...) {
      // An event that cannot even be built is dropped like one nobody reads.
    }
  }

  std::optional<std::filesystem::path> giden;  // the file on its way
  bool bitti = false;                          // the queue ran dry: nothing is left

 private:
  void bildir(const std::filesystem::path& yol) {
    olay_gonder(olay_, olay::DosyaGitti{acik_, dosya::dosya_adi(yol).value_or(""),
                                        std::string(YARIDA_KESILDI)});
  }

  kanal::Alici<std::filesystem::path>& kuyruk_;
  const kanal::Gonderen<HostOlayi>& olay_;
  const mesaj::Anahtar& acik_;
};

}  // namespace

asio::awaitable<void> dosya_gorevi(kanal::Alici<std::filesystem::path> kuyruk,
                                   quic::Baglanti baglanti, kanal::Gonderen<HostOlayi> olay,
                                   mesaj::Anahtar acik, [[maybe_unused]] HavuzGorevi gorev) {
  Gitmeyenler gitmeyenler(kuyruk, olay, acik);
  for (;;) {
    auto yol = co_await kuyruk.al();
    if (!yol) break;  // closed and empty: the session is over and nothing is left
    gitmeyenler.giden = *yol;
    co_await dosya_gonder(baglanti, std::move(*yol), olay, acik);
    gitmeyenler.giden.reset();
  }
  gitmeyenler.bitti = true;
}

namespace {

// How long a sender has, once its file is saved and acknowledged, to end
// its direction.
constexpr auto SON_BEKLEME = 3s;

// Takes the end of a sender's direction after the acknowledgement: a sender
// that finishes after its last byte (and reads the acknowledgement only
// then) finds its finish taken rather than its stream stopped. At most one
// byte is read: data there means bytes past the announced size. Those, no
// end within SON_BEKLEME, or an error release the half as before, which
// stops the stream (STOP_SENDING with code 0). The wait ends at once when
// the connection closes (the session's end closes it).
asio::awaitable<void> sonu_al(quic::AlanAkis al) {
  // Shared with the timer's handler, which may run on another thread; the
  // half goes when the wait ends, whoever lets go last.
  auto akis = std::make_shared<quic::AlanAkis>(std::move(al));
  asio::steady_timer saat(co_await asio::this_coro::executor, SON_BEKLEME);
  saat.async_wait([zayif = std::weak_ptr<quic::AlanAkis>(akis)](std::error_code ec) {
    if (ec) return;
    if (auto a = zayif.lock()) a->durdur(0);  // wakes the read below
  });
  std::array<std::uint8_t, 1> fazla{};
  (void)co_await akis->oku(fazla);
  saat.cancel();
}

// A file reception from the client: the saved path for the owner, or one
// line on standard error. Once the file is saved, acknowledged and reported,
// the sender's end of stream is taken (see sonu_al); a reception that failed
// releases the stream at once. It holds `gorev` to its end: the quit waits
// for it, so that a reception cut off removes its file and says so.
asio::awaitable<void> dosya_al(quic::CiftYonluAkis akis, std::filesystem::path klasor,
                               kanal::Gonderen<HostOlayi> olay, mesaj::Anahtar acik,
                               [[maybe_unused]] HavuzGorevi gorev) {
  const asio::any_io_executor havuz = bloklu_havuz().get_executor();
  auto yol = co_await dosya::al(akis.al, akis.gonder, klasor, havuz);
  if (yol) {
    olay_gonder(olay, olay::DosyaGeldi{acik, *yol});
    co_await sonu_al(std::move(akis.al));
  } else {
    ortak::gunluk("dosya alınamadı: " + yol.hata());
  }
}

// The session's helper tasks (the control reader and the stream acceptor) wait
// on the connection, which cannot be cancelled from outside; at teardown the
// session sets this flag and each helper ends as soon as its wait completes,
// acting on nothing it received after that.
using Iptal = std::shared_ptr<std::atomic<bool>>;

bool iptal_edildi(const Iptal& i) {
  return i->load(std::memory_order_acquire);
}

// Reads the client's control messages into the control queue until the first
// read or decode error, or until the session stops receiving.
asio::awaitable<void> kontrol_okuyucu(quic::AlanAkis al, kanal::Gonderen<mesaj::Kontrol> kuyruk,
                                      Iptal iptal) {
  for (;;) {
    auto m = co_await cerceve::oku(al);
    if (!m || iptal_edildi(iptal)) co_return;
    if (co_await kuyruk.gonder(std::move(*m)) == kanal::Gonderim::Kapali) co_return;
  }
}

// Accepts the client's file streams and starts a reception for each; when
// accepting fails (the connection is gone) it tells the loop why. A stream
// that arrives once the teardown has begun is refused at once (reset and
// stopped) rather than received: the connection closes right after the
// teardown, long before a file could arrive whole.
asio::awaitable<void> akis_kabulcu(quic::Baglanti baglanti, std::filesystem::path klasor,
                                   kanal::Gonderen<HostOlayi> olay, mesaj::Anahtar acik,
                                   kanal::Gonderen<BaglantiBitti> bitti, Iptal iptal) {
  for (;;) {
    auto a = co_await baglanti.cift_yonlu_kabul();
    if (iptal_edildi(iptal)) {
      if (a) {
        a->gonder.sifirla(0);
        a->al.durdur(0);
      }
      co_return;
    }
    if (!a) {
      auto neden = baglanti.kapanma_nedeni();
      (void)bitti.dene_gonder(
          BaglantiBitti{"bağlantı koptu: " + (neden ? neden->metin() : a.hata())});
      co_return;
    }
    const auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, dosya_al(std::move(*a), klasor, olay, acik, HavuzGorevi(ex)),
                   asio::detached);
  }
}

// The loop's one wake-up. Each source (frames, the client's messages, the
// owner's commands, the end of the connection) keeps one readiness wait
// armed; whichever completes first marks the loop woken and cancels the
// tick's timer, which is what the loop waits on. Nothing is raced and
// nothing throws: the waits complete with error codes, on the session's
// strand, and are cancelled when the loop ends. Shared with the waits' handlers,
// which find it gone once the loop is.
struct Uyanis {
  explicit Uyanis(const asio::any_io_executor& ex) : saat(ex) {}
  static constexpr std::size_t KAYNAK = 4;
  asio::steady_timer saat;            // the next tick
  bool uyandi = false;                // a source completed since the loop last looked
  std::array<bool, KAYNAK> kurulu{};  // the source's wait is armed
  std::array<asio::cancellation_signal, KAYNAK> iptal;
};

// The running session: its queues, the frame pump thread, the helper tasks
// and the loop over the six sources (frames, the client's messages, the
// tick, the owner's commands, new streams and the end of the connection; the
// last two arrive together through `bitti`).
class Dongu {
 public:
  Dongu(Host::Oturum& o, asio::any_io_executor ex);
  // Stops the pump if the session was not torn down (its coroutine was
  // destroyed with the io_context).
  ~Dongu();

  // Runs the loop until the session ends; success or the reason.
  asio::awaitable<Son> calis();
  // Tears the session down in order and decides its result.
  asio::awaitable<Son> sok(Son sonuc);

 private:
  const HostAyari& ha() const { return o_.ha(); }
  std::uint32_t ucusta() const {
    const auto a = alindi_.load(std::memory_order_relaxed);
    return sayac_ >= a ? sayac_ - a : 0;
  }
  std::uint32_t geride_guncelle();
  // Writes one control message; false when the stream failed.
  template <class M>
  asio::awaitable<bool> yaz(M m) {
    const mesaj::Kontrol k = std::move(m);
    co_return static_cast<bool>(co_await cerceve::yaz(o_.gonder, k));
  }

  // Each handles one source when it is ready: nullopt when it was not, else
  // whether the loop goes on. `son_` holds the reason of an end.
  std::optional<bool> kare();
  asio::awaitable<std::optional<bool>> kontrol();
  asio::awaitable<std::optional<bool>> tik();
  asio::awaitable<std::optional<bool>> komut();
  std::optional<bool> baglanti();

  asio::awaitable<bool> mesaj_isle(mesaj::Kontrol& m);
  asio::awaitable<bool> pil(const mesaj::Pil& p);
  // Waits until some source may be ready.
  asio::awaitable<void> hazir_bekle();
  // Arms the readiness wait of source `i` (see Uyanis) unless it is armed.
  template <class Kaynak>
  void kur(std::size_t i, Kaynak& k);
  // Cancels the readiness waits still armed (teardown, on the strand).
  void uyanisi_birak();

  bool bitir(std::string neden) {
    son_ = hata(std::move(neden));
    return false;
  }

  Host::Oturum& o_;
  asio::any_io_executor ex_;
  const Sureler& s_;

  kanal::Abone<HostKomutu> komutlar_;
  std::shared_ptr<std::atomic<bool>> durdur_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> geride_ = std::make_shared<std::atomic<bool>>(false);
  Iptal iptal_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<kanal::Alici<mesaj::KodluKare>> kareler_;
  std::optional<kanal::Gonderen<KaynakKomutu>> pompa_komutu_;
  std::thread pompa_;
  Sonuc<void> pompa_sonucu_ = ortak::basarili();
  std::optional<kanal::Alici<mesaj::Kontrol>> kontroller_;
  std::optional<kanal::Alici<BaglantiBitti>> bitti_;

  std::uint32_t sayac_ = 0;
  std::atomic<std::uint32_t> alindi_{0};
  hiz::HizDenetimi hd_;
  bool tasarruf_ = false;
  std::uint32_t tik_sayaci_ = 0;
  hiz::Saat::time_point olcum_zamani_;
  std::uint32_t olcum_sayaci_ = 0;
  std::uint32_t kare_sn_ = 0;
  hiz::Saat::time_point sonraki_tik_;
  std::shared_ptr<Uyanis> uyanis_;
  bool komut_kapali_ = false;  // the owner's broadcast ended: no more waits on it
  bool bitti_kapali_ = false;  // the stream acceptor ended without a word
  std::minstd_rand zar_{std::random_device{}()};
  Son son_ = ortak::basarili();
};

Dongu::Dongu(Host::Oturum& o, asio::any_io_executor ex)
    : o_(o),
      ex_(ex),
      s_(o.ha().sureler),
      komutlar_([&] {
        auto yayin = o.ha().komut;
        return yayin.abone_ol();
      }()),
      hd_(hiz::HizDenetimi::yeni(o.hiz.baslangic, KBIT_TABAN, o.hiz.tavan, hiz::Saat::now())),
      uyanis_(std::make_shared<Uyanis>(ex)) {
  auto [kare_gonderen, kareler] = kanal::sinirli<mesaj::KodluKare>(kare::KUYRUK);
  kareler_.emplace(std::move(kareler));
  auto [pompa_komutu, pompa_alici] = kanal::sinirsiz<KaynakKomutu>();
  pompa_komutu_.emplace(std::move(pompa_komutu));
  pompa_ = std::thread(
      [this, p = kare::Pompa{std::move(pompa_alici), std::move(o.arka.kaynak), durdur_, geride_,
                             std::move(kare_gonderen), s_.kare_bekleme}]() mutable {
        // An exception from the frame source ends this pump abnormally: the
        // pump has released the source and the frame queue on the way out,
        // so the session ends with its loop's result; the program runs on.
        try {
          pompa_sonucu_ = kare::kare_pompasi(std::move(p));
        } catch (...) {
          ortak::gunluk("kare pompası beklenmedik biçimde bitti: " +
                        istisna_metni(std::current_exception()));
        }
      });

  auto [kontrol_gonderen, kontroller] = kanal::sinirli<mesaj::Kontrol>(16);
  kontroller_.emplace(std::move(kontroller));
  asio::co_spawn(ex_, kontrol_okuyucu(std::move(o.al), std::move(kontrol_gonderen), iptal_),
                 asio::detached);

  auto [bitti_gonderen, bitti] = kanal::sinirsiz<BaglantiBitti>();
  bitti_.emplace(std::move(bitti));
  asio::co_spawn(ex_,
                 akis_kabulcu(o.baglanti, o.ha().indirilenler, o.ha().olay, o.tablet.acik,
                              std::move(bitti_gonderen), iptal_),
                 asio::detached);

  // The first tick is due at once.
  olcum_zamani_ = sonraki_tik_ = hiz::Saat::now();
}

Dongu::~Dongu() {
  // Torn down (the waits cancelled), or destroyed with its io_context, whose
  // channel waits are then let go by the context itself: nothing to cancel.
  uyanis_.reset();
  iptal_->store(true, std::memory_order_release);
  if (!pompa_.joinable()) return;
  durdur_->store(true, std::memory_order_release);
  kareler_.reset();
  pompa_.join();
}

asio::awaitable<Son> Dongu::calis() {
  for (;;) {
    // Sources in a cyclic order from a random start, so none is favoured.
    const unsigned bas = zar_() % 5;
    std::optional<bool> sonuc;
    for (unsigned i = 0; i < 5 && !sonuc; ++i) {
      switch ((bas + i) % 5) {
        case 0:
          sonuc = kare();
          break;
        case 1:
          sonuc = co_await kontrol();
          break;
        case 2:
          sonuc = co_await tik();
          break;
        case 3:
          sonuc = co_await komut();
          break;
        case 4:
          sonuc = baglanti();
          break;
      }
    }
    if (!sonuc) {
      co_await hazir_bekle();
    } else if (!*sonuc) {
      co_return std::move(son_);
    }
  }
}

template <class Kaynak>
void Dongu::kur(std::size_t i, Kaynak& k) {
  auto& u = *uyanis_;
  if (u.kurulu[i]) return;
  u.kurulu[i] = true;
  auto tamam = [w = std::weak_ptr<Uyanis>(uyanis_), i](std::error_code) {
    auto u = w.lock();
    if (!u) return;  // the loop has ended
    u->kurulu[i] = false;
    u->uyandi = true;
    u->saat.cancel();
  };
  k.hazir(
      asio::bind_cancellation_slot(u.iptal[i].slot(), asio::bind_executor(ex_, std::move(tamam))));
}

void Dongu::uyanisi_birak() {
  if (!uyanis_) return;
  auto& u = *uyanis_;
  for (std::size_t i = 0; i < Uyanis::KAYNAK; ++i) {
    if (u.kurulu[i]) u.iptal[i].emit(asio::cancellation_type::terminal);
  }
  uyanis_.reset();  // a wait completing later finds nothing to wake
}

asio::awaitable<void> Dongu::hazir_bekle() {
  auto& u = *uyanis_;
  kur(0, *kareler_);
  kur(1, *kontroller_);
  if (!komut_kapali_) kur(2, komutlar_);
  if (!bitti_kapali_) kur(3, *bitti_);
  // A source that completed while the loop was busy: look again at once.
  if (u.uyandi) {
    u.uyandi = false;
    co_return;
  }
  u.saat.expires_at(sonraki_tik_);
  std::error_code ec;  // cancelled by a source, or the tick is due
  co_await u.saat.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  u.uyandi = false;
}

std::uint32_t Dongu::geride_guncelle() {
  const auto u = ucusta();
  geride_->store(geride_mi(u, o_.ayar.hz), std::memory_order_release);
  return u;
}

std::optional<bool> Dongu::kare() {
  auto k = kareler_->dene_al();
  if (k.kapali()) return bitir("kare kaynağı durdu");
  if (!k) return std::nullopt;
  ++sayac_;
  asio::co_spawn(ex_, kare::kare_gonder(o_.baglanti, std::move(*k), sayac_), asio::detached);
  geride_guncelle();
  return true;
}

asio::awaitable<std::optional<bool>> Dongu::kontrol() {
  auto k = kontroller_->dene_al();
  if (k.kapali()) {
    // The reader has ended. When the connection itself has closed (the
    // client vanished and the idle timeout ended it, say), that is why, and
    // the session ends with the connection's error like the stream acceptor
    // would; otherwise the client finished or sent something unreadable.
    if (auto neden = o_.baglanti.kapanma_nedeni())
      co_return bitir("bağlantı koptu: " + neden->metin());
    co_return false;
  }
  if (!k) co_return std::nullopt;
  co_return co_await mesaj_isle(*k);
}

asio::awaitable<bool> Dongu::mesaj_isle(mesaj::Kontrol& m) {
  if (std::holds_alternative<mesaj::AnahtarIste>(m)) {
    (void)pompa_komutu_->dene_gonder(kaynak_komutu::AnahtarIste{});
  } else if (auto* a = std::get_if<mesaj::Alindi>(&m)) {
    auto eski = alindi_.load();
    while (a->sira > eski && !alindi_.compare_exchange_weak(eski, a->sira)) {
    }
  } else if (std::holds_alternative<mesaj::Bitir>(m)) {
    co_return false;
  } else if (auto* p = std::get_if<mesaj::Ping>(&m)) {
    if (!co_await yaz(mesaj::Pong{p->deger, mesaj::simdi_us()})) co_return bitir("bağlantı koptu");
  } else if (auto* g = std::get_if<mesaj::Girdi>(&m)) {
    auto& hedef = *o_.arka.girdi;
    if (auto* k = std::get_if<mesaj::girdi::KisayolBas>(g)) {
      for (const auto& t : mesaj::girdiler(k->kisayol, true, o_.cihaz.ctrl_komut))
        (void)hedef.uygula(t);
    } else if (auto rapor = hedef.uygula(*g)) {
      if (!co_await yaz(*rapor)) co_return bitir("bağlantı koptu");
    }
  } else if (auto* p = std::get_if<mesaj::Pil>(&m)) {
    co_return co_await pil(*p);
  } else if (auto* p = std::get_if<mesaj::Pano>(&m)) {
    if (o_.ayar.pano) olay_gonder(ha().olay, std::move(*p));
  }
  co_return true;
}

asio::awaitable<bool> Dongu::pil(const mesaj::Pil& p) {
  const bool tasarruf = p.yuzde < 21 && !p.sarj && o_.cihaz.pil_tasarrufu;
  if (tasarruf != tasarruf_) {
    tasarruf_ = tasarruf;
    const auto tavan = tasarruf ? std::min<std::uint32_t>(o_.hiz.tavan, 8000) : o_.hiz.tavan;
    hd_.tavan = std::max(hd_.taban, tavan);
    if (hd_.kbit > hd_.tavan) {
      hd_.kbit = hd_.tavan;
      (void)pompa_komutu_->dene_gonder(kaynak_komutu::HizAyarla{hd_.kbit});
      if (!co_await yaz(mesaj::BitHizi{hd_.kbit})) co_return bitir("bağlantı koptu");
    }
  }
  olay_gonder(ha().olay, olay::Pil{o_.tablet.acik, p.yuzde, p.sarj, tasarruf_});
  co_return true;
}

asio::awaitable<std::optional<bool>> Dongu::tik() {
  const auto simdi = hiz::Saat::now();
  if (simdi < sonraki_tik_) co_return std::nullopt;
  sonraki_tik_ += s_.tik;
  if (sonraki_tik_ <= simdi) sonraki_tik_ = simdi + s_.tik;  // never run to catch up

  const auto u = geride_guncelle();
  const bool ilerleme = sayac_ != tik_sayaci_;
  tik_sayaci_ = sayac_;
  if (auto k = hd_.olc(u, o_.ayar.hz, ilerleme, simdi)) {
    (void)pompa_komutu_->dene_gonder(kaynak_komutu::HizAyarla{*k});
    if (!co_await yaz(mesaj::BitHizi{*k})) co_return bitir("bağlantı koptu");
  }
  const std::chrono::duration<float> gecen = simdi - olcum_zamani_;
  if (gecen >= 1s) {
    kare_sn_ = static_cast<std::uint32_t>(
        std::lround(static_cast<float>(sayac_ - olcum_sayaci_) / gecen.count()));
    olcum_zamani_ = simdi;
    olcum_sayaci_ = sayac_;
  }
  if (!ha().olay.kapali()) {
    const auto rtt_ms = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(o_.baglanti.rtt()).count());
    olay_gonder(ha().olay, olay::Olcum{o_.tablet.acik, hd_.kbit, u, rtt_ms, kare_sn_});
  }
  co_return true;
}

asio::awaitable<std::optional<bool>> Dongu::komut() {
  auto k = komutlar_.dene_al();
  if (k.gecikti()) co_return true;  // missed commands are not replayed
  if (k.kapali()) komut_kapali_ = true;
  if (!k) co_return std::nullopt;  // nothing, or the channel closed
  if (auto* p = std::get_if<mesaj::Pano>(&*k)) {
    if (o_.ayar.pano && !co_await yaz(*p)) co_return bitir("bağlantı koptu");
  }
  co_return true;
}

std::optional<bool> Dongu::baglanti() {
  auto k = bitti_->dene_al();
  if (k.kapali()) bitti_kapali_ = true;
  if (!k) return std::nullopt;
  return bitir(std::move(k->neden));
}

asio::awaitable<Son> Dongu::sok(Son sonuc) {
  uyanisi_birak();
  durdur_->store(true, std::memory_order_release);
  kareler_.reset();  // a pump blocked on a full queue stops at once
  // The reader and the stream acceptor: while the pump is joined below, no
  // message is taken and no new file stream is received any more.
  iptal_->store(true, std::memory_order_release);
  kontroller_.reset();
  auto katil = [this] {
    pompa_.join();
    return true;
  };
  auto katildi = co_await bloklu(katil);
  if (!katildi) {
    sonuc = katildi.hatasi();
  } else if (!pompa_sonucu_) {
    sonuc = pompa_sonucu_.hatasi();
  }
  o_.arka.girdi.reset();  // the input target goes on the session task
  co_return sonuc;
}

}  // namespace

asio::awaitable<Son> Host::Oturum::dongu() {
  auto d = std::make_unique<Dongu>(*this, co_await asio::this_coro::executor);
  Son sonuc = ortak::basarili();
  try {
    sonuc = co_await d->calis();
  } catch (...) {
    // An exception in the loop (an input target's, say) is its result; the
    // teardown below still runs in order.
    sonuc = hata(istisna_metni(std::current_exception()));
  }
  co_return co_await d->sok(std::move(sonuc));
}

}  // namespace zunta::oturum
