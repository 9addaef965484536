// The cable tunnel: framing, the reader and writer threads, the socket the
// QUIC endpoint runs on, and the watcher that closes the endpoint when the
// cable's byte stream breaks.
#include "zunta/kablo.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"
#include "zunta/tasima.hpp"

namespace zunta::kablo {

namespace {

// Text of an errno value.
std::string sistem_hatasi(int kod) {
  return std::system_category().message(kod);
}

// Owns `fd_` and closes it on destruction. Reads are retried on EINTR; 0 is passed up, and the
// buffer above treats it as end of stream.
class TanimlayiciOkuyucu final : public BaytOkuyucu {
 public:
  explicit TanimlayiciOkuyucu(int fd) : fd_(fd) {}
  ~TanimlayiciOkuyucu() override { ::close(fd_); }

  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override {
    for (;;) {
      ssize_t n = ::read(fd_, hedef.data(), hedef.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return ortak::hata("kablo okunamadı: " + sistem_hatasi(errno));
    }
  }

 private:
  int fd_;
};

// Owns `fd_`. It first tries `send` with MSG_NOSIGNAL; on ENOTSOCK it switches to `write` for
// good, so pipes and terminals work too.
class TanimlayiciYazici final : public BaytYazici {
 public:
  explicit TanimlayiciYazici(int fd) : fd_(fd) {}
  ~TanimlayiciYazici() override { ::close(fd_); }

  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri) override {
    while (!veri.empty()) {
      // A socket whose peer is gone must fail the write, not raise SIGPIPE.
      ssize_t n = soket_ ? ::send(fd_, veri.data(), veri.size(), MSG_NOSIGNAL)
                         : ::write(fd_, veri.data(), veri.size());
      if (n < 0 && errno == ENOTSOCK && soket_) {
        soket_ = false;
        continue;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        return ortak::hata("kabloya yazılamadı: " + sistem_hatasi(errno));
      }
      // A partial write moves on by what was written and loops.
      veri = veri.subspan(static_cast<std::size_t>(n));
    }
    return ortak::basarili();
  }

  // Nothing is buffered at this level, so there is nothing to flush.
  ortak::Sonuc<void> bosalt() override { return ortak::basarili(); }

 private:
  int fd_;
  bool soket_ = true;
};

}  // namespace

std::unique_ptr<BaytOkuyucu> tanimlayici_okuyucu(int fd) {
  return std::make_unique<TanimlayiciOkuyucu>(fd);
}

std::unique_ptr<BaytYazici> tanimlayici_yazici(int fd) {
  return std::make_unique<TanimlayiciYazici>(fd);
}

// The duplicate lets reader and writer each own and close their own descriptor. When duplication
// fails, `fd` is not wrapped and stays with the caller.
ortak::Sonuc<SoketUclari> soket_uclari(int fd) {
  int kopya = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kopya < 0) return ortak::hata("kablo soketi çoğaltılamadı: " + sistem_hatasi(errno));
  return SoketUclari{tanimlayici_okuyucu(fd), tanimlayici_yazici(kopya)};
}

// --- Buffers ----------------------------------------------------------------

TamponluOkuyucu::TamponluOkuyucu(std::unique_ptr<BaytOkuyucu> ic, std::size_t kapasite)
    : ic_(std::move(ic)), tampon_(kapasite) {}

// Called only when the buffer is drained. A zero-byte read is end of stream and counts as an
// error; otherwise the window becomes [0, n).
ortak::Sonuc<void> TamponluOkuyucu::doldur() {
  auto n = ic_->oku(tampon_);
  if (!n) return n.hatasi();
  if (*n == 0) return ortak::hata("kablo akışı bitti");
  bas_ = 0;
  son_ = *n;
  return ortak::basarili();
}

ortak::Sonuc<std::uint8_t> TamponluOkuyucu::bayt_oku() {
  if (bas_ == son_) {
    if (auto s = doldur(); !s) return s.hatasi();
  }
  return tampon_[bas_++];
}

// With an empty buffer, a request at least the buffer's size is read straight into `hedef`, while
// a smaller one refills and copies. With a 4096-byte buffer, 10000 bytes go direct, 2 bytes take
// one refill.
ortak::Sonuc<void> TamponluOkuyucu::tam_oku(std::span<std::uint8_t> hedef) {
  while (!hedef.empty()) {
    if (bas_ == son_) {
      // A read as large as the buffer goes straight into its destination.
      if (hedef.size() >= tampon_.size()) {
        auto n = ic_->oku(hedef);
        if (!n) return n.hatasi();
        if (*n == 0) return ortak::hata("kablo akışı bitti");
        hedef = hedef.subspan(*n);
        continue;
      }
      if (auto s = doldur(); !s) return s;
    }
    std::size_t k = std::min(hedef.size(), son_ - bas_);
    std::memcpy(hedef.data(), tampon_.data() + bas_, k);
    bas_ += k;
    hedef = hedef.subspan(k);
  }
  return ortak::basarili();
}

TamponluYazici::TamponluYazici(std::unique_ptr<BaytYazici> ic, std::size_t kapasite)
    : ic_(std::move(ic)), tampon_(kapasite) {}

// Pending bytes are written out and any error is dropped; the inner writer's `bosalt` is not
// called.
TamponluYazici::~TamponluYazici() {
  (void)tamponu_yaz();
}

// `dolu_` is cleared even on failure, so a failed batch is never resent.
ortak::Sonuc<void> TamponluYazici::tamponu_yaz() {
  if (dolu_ == 0) return ortak::basarili();
  auto s = ic_->yaz(std::span<const std::uint8_t>(tampon_.data(), dolu_));
  // Once handed to the writer (or lost with its error) the bytes are gone.
  dolu_ = 0;
  return s;
}

// When the data does not fit, the buffer is written first, keeping byte order. Data as large as
// the buffer then bypasses it. Capacity 8, 5 held, 4 more: the 5 go out, the 4 are kept.
ortak::Sonuc<void> TamponluYazici::yaz(std::span<const std::uint8_t> veri) {
  if (veri.empty()) return ortak::basarili();
  if (dolu_ + veri.size() > tampon_.size()) {
    if (auto s = tamponu_yaz(); !s) return s;
  }
  if (veri.size() >= tampon_.size()) return ic_->yaz(veri);
  std::memcpy(tampon_.data() + dolu_, veri.data(), veri.size());
  dolu_ += veri.size();
  return ortak::basarili();
}

// Writes the buffered bytes, then flushes the inner writer; it stops at the first error.
ortak::Sonuc<void> TamponluYazici::bosalt() {
  if (auto s = tamponu_yaz(); !s) return s;
  return ic_->bosalt();
}

// --- Frames -----------------------------------------------------------------

namespace {
// A frame is the marker 0x7E 0x22, a 16-bit big-endian length, then the datagram.
constexpr std::uint8_t etiket_1 = 0x7E;
constexpr std::uint8_t etiket_2 = 0x22;
}  // namespace

ortak::Sonuc<void> cerceve_yaz(TamponluYazici& yazici, std::span<const std::uint8_t> datagram) {
  if (datagram.size() > en_buyuk_cerceve) return ortak::hata("paket çok büyük");
  // A 1200-byte datagram starts 7E 22 04 B0.
  const std::uint8_t bas[4] = {etiket_1, etiket_2, static_cast<std::uint8_t>(datagram.size() >> 8),
                               static_cast<std::uint8_t>(datagram.size() & 0xFF)};
  if (auto s = yazici.yaz(bas); !s) return s;
  return yazici.yaz(datagram);
}

// Skips bytes until the two marker bytes appear in a row, so bytes before a frame are dropped. The
// length that follows is taken as given, 0 to 65535.
ortak::Sonuc<std::vector<std::uint8_t>> cerceve_oku(TamponluOkuyucu& okuyucu) {
  std::uint8_t onceki = 0;
  for (;;) {
    auto b = okuyucu.bayt_oku();
    if (!b) return b.hatasi();
    if (*b == etiket_2 && onceki == etiket_1) break;
    onceki = *b;
  }
  std::uint8_t uzunluk[2];
  if (auto s = okuyucu.tam_oku(uzunluk); !s) return s.hatasi();
  std::vector<std::uint8_t> datagram((std::size_t{uzunluk[0]} << 8) | uzunluk[1]);
  if (auto s = okuyucu.tam_oku(datagram); !s) return s.hatasi();
  return datagram;
}

// --- Queue ------------------------------------------------------------------

struct DatagramKuyrugu::Durum {
  // Shared by exactly one sender and one receiver end; `uyandir` is a one-shot waker left by a
  // receiver that found the queue empty.
  explicit Durum(std::size_t k) : kapasite(k) {}
  std::mutex kilit;
  std::condition_variable bos_degil;
  std::condition_variable dolu_degil;
  std::deque<Datagram> kuyruk;
  const std::size_t kapasite;
  // Set once by the matching end's `birak`; never cleared.
  bool gonderen_yok = false;
  bool alan_yok = false;
  std::function<void()> uyandir;
};

std::pair<DatagramKuyrugu::Gonderen, DatagramKuyrugu::Alan> DatagramKuyrugu::yeni(
    std::size_t kapasite) {
  auto d = std::make_shared<Durum>(kapasite);
  return {Gonderen(d), Alan(d)};
}

// The old end is released first, so its queue sees its sender gone.
DatagramKuyrugu::Gonderen& DatagramKuyrugu::Gonderen::operator=(Gonderen&& o) noexcept {
  if (this != &o) {
    birak();
    durum_ = std::move(o.durum_);
  }
  return *this;
}

DatagramKuyrugu::Gonderen::~Gonderen() {
  birak();
}

// Wakes a blocked `al_bekle`, which still hands out what is queued before returning empty. A
// moved-from or released end does nothing.
void DatagramKuyrugu::Gonderen::birak() {
  if (!durum_) return;
  std::function<void()> eski;
  {
    std::lock_guard k(durum_->kilit);
    durum_->gonderen_yok = true;
    // A receiver of a closed queue is never woken.
    eski = std::move(durum_->uyandir);
    durum_->uyandir = nullptr;
  }
  durum_->bos_degil.notify_all();
  durum_.reset();
}

// Blocks while the queue is full and returns false once the receiver is gone, dropping `d`. The
// waker is taken under the lock and run outside it, so it fires once.
bool DatagramKuyrugu::Gonderen::gonder_bekle(Datagram d) {
  std::function<void()> uyandir;
  {
    std::unique_lock k(durum_->kilit);
    durum_->dolu_degil.wait(
        k, [&] { return durum_->alan_yok || durum_->kuyruk.size() < durum_->kapasite; });
    if (durum_->alan_yok) return false;
    durum_->kuyruk.push_back(std::move(d));
    uyandir = std::move(durum_->uyandir);
    durum_->uyandir = nullptr;
  }
  durum_->bos_degil.notify_one();
  if (uyandir) uyandir();
  return true;
}

// Never blocks: kapali when the receiver is gone, dolu at capacity, else queued.
DatagramKuyrugu::Gonderim DatagramKuyrugu::Gonderen::dene_gonder(Datagram d) {
  std::function<void()> uyandir;
  {
    std::lock_guard k(durum_->kilit);
    if (durum_->alan_yok) return Gonderim::kapali;
    if (durum_->kuyruk.size() >= durum_->kapasite) return Gonderim::dolu;
    durum_->kuyruk.push_back(std::move(d));
    uyandir = std::move(durum_->uyandir);
    durum_->uyandir = nullptr;
  }
  durum_->bos_degil.notify_one();
  if (uyandir) uyandir();
  return Gonderim::tamam;
}

// Cuts `veri` into `parca`-byte pieces, the last possibly shorter, and queues them while there is
// room; 0 means one piece. With 3000 bytes, 1200 per piece and room for 2: two pieces are queued,
// 2 is returned, 600 bytes are lost.
std::size_t DatagramKuyrugu::Gonderen::dene_gonder_toplu(std::span<const std::uint8_t> veri,
                                                         std::size_t parca) {
  if (veri.empty()) return 0;
  if (parca == 0) parca = veri.size();
  std::function<void()> uyandir;
  std::size_t n = 0;
  {
    std::lock_guard k(durum_->kilit);
    if (durum_->alan_yok) return 0;
    for (std::size_t bas = 0; bas < veri.size() && durum_->kuyruk.size() < durum_->kapasite;
         bas += parca, ++n) {
      const auto p = veri.subspan(bas, std::min(parca, veri.size() - bas));
      durum_->kuyruk.emplace_back(p.begin(), p.end());
    }
    // The waker is taken only when something was queued.
    if (n > 0) {
      uyandir = std::move(durum_->uyandir);
      durum_->uyandir = nullptr;
    }
  }
  if (n == 0) return 0;
  durum_->bos_degil.notify_one();
  if (uyandir) uyandir();
  return n;
}

DatagramKuyrugu::Alan& DatagramKuyrugu::Alan::operator=(Alan&& o) noexcept {
  if (this != &o) {
    birak();
    durum_ = std::move(o.durum_);
  }
  return *this;
}

DatagramKuyrugu::Alan::~Alan() {
  birak();
}

// Queued datagrams and the waker move into locals, so they are destroyed after the lock is
// released. Blocked senders wake and get false.
void DatagramKuyrugu::Alan::birak() {
  if (!durum_) return;
  std::deque<Datagram> kalan;
  std::function<void()> eski;
  {
    std::lock_guard k(durum_->kilit);
    durum_->alan_yok = true;
    kalan.swap(durum_->kuyruk);
    eski = std::move(durum_->uyandir);
    durum_->uyandir = nullptr;
  }
  durum_->dolu_degil.notify_all();
  durum_.reset();
}

// Waits for a datagram or a gone sender. Empty only when both hold: queued ones are still
// delivered after the sender leaves.
std::optional<Datagram> DatagramKuyrugu::Alan::al_bekle() {
  Datagram d;
  {
    std::unique_lock k(durum_->kilit);
    durum_->bos_degil.wait(k, [&] { return durum_->gonderen_yok || !durum_->kuyruk.empty(); });
    if (durum_->kuyruk.empty()) return std::nullopt;
    d = std::move(durum_->kuyruk.front());
    durum_->kuyruk.pop_front();
  }
  durum_->dolu_degil.notify_one();
  return d;
}

// Takes a datagram without waiting. On an empty open queue, a given `uyandir` replaces any stored
// waker, and the next send runs it. A null `uyandir` keeps the old one.
DatagramKuyrugu::Alim DatagramKuyrugu::Alan::dene_al(Datagram& hedef,
                                                     std::function<void()> uyandir) {
  std::function<void()> eski;
  {
    std::lock_guard k(durum_->kilit);
    if (durum_->kuyruk.empty()) {
      if (durum_->gonderen_yok) return Alim::kapali;
      if (uyandir) {
        eski = std::move(durum_->uyandir);
        // The replaced waker is destroyed outside the lock, with `eski`.
        durum_->uyandir = std::move(uyandir);
      }
      return Alim::bos;
    }
    hedef = std::move(durum_->kuyruk.front());
    durum_->kuyruk.pop_front();
  }
  durum_->dolu_degil.notify_one();
  return Alim::alindi;
}

// --- Notification -------------------------------------------------------------

void Bildirim::bildir() {
  {
    // Only the first call acts; later calls return at once.
    std::lock_guard k(kilit_);
    if (bildirildi_) return;
    bildirildi_ = true;
    // Only posts to the waiter's executor; the waiter cannot go away meanwhile
    // because unregistering takes this lock.
    if (bekleyen_) bekleyen_();
    bekleyen_ = nullptr;
  }
  // Wakes `bekle_engelle` callers after the lock is released.
  kosul_.notify_all();
}

bool Bildirim::bildirildi() const {
  std::lock_guard k(kilit_);
  return bildirildi_;
}

// True when notified within `sure`.
bool Bildirim::bekle_engelle(std::chrono::milliseconds sure) const {
  std::unique_lock k(kilit_);
  return kosul_.wait_for(k, sure, [&] { return bildirildi_; });
}

asio::awaitable<void> Bildirim::bekle() {
  {
    std::lock_guard k(kilit_);
    if (bildirildi_) co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  // The wait is a timer that never expires and is cancelled by `bildir`, so
  // the io_context knows the waiting coroutine and destroys it on shutdown;
  // the coroutine's frame then unregisters it.
  auto zamanlayici =
      std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  // Clears `bekleyen_` when the frame ends, whether the coroutine finished or was destroyed.
  struct Kayit {
    Bildirim* b;
    ~Kayit() {
      std::lock_guard k(b->kilit_);
      b->bekleyen_ = nullptr;
    }
  } kayit{this};
  // Runs once the coroutine is suspended: the wait is in place before a
  // notification can cancel it, and nothing else touches the timer.
  auto baslat = [this, ex, zamanlayici](auto isleyici) {
    // The wait starts before the flag is checked under the lock. A notification that came after
    // the first check cancels the timer here, so it is not missed.
    zamanlayici->async_wait(std::move(isleyici));
    std::lock_guard k(kilit_);
    if (bildirildi_) {
      zamanlayici->cancel();
      return;
    }
    // Only a weak reference: a cancel posted after the coroutine is gone finds no timer and does
    // nothing.
    bekleyen_ = [ex, zayif = std::weak_ptr<asio::steady_timer>(zamanlayici)] {
      asio::post(ex, [zayif] {
        if (auto z = zayif.lock()) z->cancel();
      });
    };
  };
  // as_tuple hands the cancel's operation_aborted back as a value instead of throwing it.
  auto jeton = asio::experimental::as_tuple(asio::use_awaitable);
  // Named, not a temporary of the co_await expression: GCC 12 destroys
  // captures of such temporaries twice.
  co_await asio::async_initiate<decltype(jeton), void(std::error_code)>(baslat, jeton);
}

// --- Threads ------------------------------------------------------------------

void kablo_okuyucu(std::unique_ptr<BaytOkuyucu> okuyucu, DatagramKuyrugu::Gonderen gelen,
                   std::shared_ptr<Bildirim> bildirim) {
  {
    // Ends on a read or framing error, at end of stream, or when the receiver is gone.
    TamponluOkuyucu tampon(std::move(okuyucu), okuma_tamponu);
    for (;;) {
      auto datagram = cerceve_oku(tampon);
      if (!datagram) break;
      if (!gelen.gonder_bekle(std::move(*datagram))) break;
    }
    // Notifies even when the receiver left. Leaving the block then closes the descriptor, and only
    // after that is the sender released.
    bildirim->bildir();
  }
  gelen.birak();
}

// One blocking take, then whatever is ready without waiting; one flush per batch, so several
// frames share a write. A write failure notifies. A gone sender ends the loop with no
// notification.
void kablo_yazici(DatagramKuyrugu::Alan giden, std::unique_ptr<BaytYazici> yazici,
                  std::shared_ptr<Bildirim> bildirim) {
  {
    TamponluYazici tampon(std::move(yazici), yazma_tamponu);
    for (;;) {
      auto ilk = giden.al_bekle();
      if (!ilk) break;
      auto s = cerceve_yaz(tampon, *ilk);
      Datagram sonraki;
      while (s && giden.dene_al(sonraki) == DatagramKuyrugu::Alim::alindi) {
        s = cerceve_yaz(tampon, sonraki);
      }
      if (s) s = tampon.bosalt();
      if (!s) {
        bildirim->bildir();
        break;
      }
    }
  }
  // Releasing the receiver makes the socket's later sends see kapali.
  giden.birak();
}

// --- Socket -------------------------------------------------------------------

KabloSoketi::KabloSoketi(quic::Adres yerel, quic::Adres karsi, DatagramKuyrugu::Alan gelen,
                         DatagramKuyrugu::Gonderen giden)
    : yerel_(std::move(yerel)),
      karsi_(std::move(karsi)),
      gelen_(std::move(gelen)),
      giden_(std::move(giden)) {}

// Always reports success, whatever the queue did.
bool KabloSoketi::gonder(const quic::Adres&, std::span<const std::uint8_t> veri) {
  // Dropped when the queue is full or the writer is gone: QUIC resends.
  (void)giden_.dene_gonder(Datagram(veri.begin(), veri.end()));
  return true;
}

std::size_t KabloSoketi::toplu_gonder(const quic::Adres&, std::span<const std::uint8_t> veri,
                                      std::size_t parca) {
  if (veri.empty()) return 0;
  if (parca == 0) parca = veri.size();
  // Those without room are dropped, as one by one: QUIC resends.
  (void)giden_.dene_gonder_toplu(veri, parca);
  // Counts every piece, queued or dropped: 3000 bytes in 1200-byte pieces gives 3.
  return (veri.size() + parca - 1) / parca;
}

// One datagram per buffer, cut to the buffer's size, always from `karsi_`. The lock serializes
// callers on the single receiver end.
std::size_t KabloSoketi::al(std::span<const std::span<std::uint8_t>> tamponlar,
                            std::span<quic::AlinanPaket> bilgiler, std::function<void()> uyandir) {
  const std::size_t k = std::min(tamponlar.size(), bilgiler.size());
  if (k == 0) return 0;
  std::lock_guard kilit(gelen_kilidi_);
  std::size_t alinan = 0;
  Datagram d;
  while (alinan < k) {
    // Only an empty first poll keeps the waker; a closed queue never calls it.
    auto sonuc = alinan == 0 ? gelen_.dene_al(d, std::move(uyandir)) : gelen_.dene_al(d);
    if (sonuc != DatagramKuyrugu::Alim::alindi) break;
    const std::size_t n = std::min(tamponlar[alinan].size(), d.size());
    if (n > 0) std::memcpy(tamponlar[alinan].data(), d.data(), n);
    // `n` is the possibly truncated length actually copied.
    bilgiler[alinan] = quic::AlinanPaket{karsi_, n, 0};
    ++alinan;
  }
  return alinan;
}

// Sends here never wait, because a full queue drops the datagram.
std::unique_ptr<quic::YazilabilirlikBekcisi> KabloSoketi::yazilabilirlik_bekcisi() {
  return std::make_unique<HepYazilabilir>();
}

// The server side takes `host_adresi` as its own address and `cihaz_adresi` as the peer's, the
// client the reverse. The reader thread fills the incoming queue and the writer drains the
// outgoing one, while the socket holds the other ends.
ortak::Sonuc<std::shared_ptr<KabloSoketi>> kablo_soketi(std::unique_ptr<BaytOkuyucu> okuyucu,
                                                        std::unique_ptr<BaytYazici> yazici,
                                                        bool sunucu,
                                                        std::shared_ptr<Bildirim> bildirim) {
  const quic::Adres yerel = sunucu ? host_adresi : cihaz_adresi;
  const quic::Adres karsi = sunucu ? cihaz_adresi : host_adresi;
  auto [gelen_g, gelen_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto [giden_g, giden_a] = DatagramKuyrugu::yeni(kuyruk_kapasitesi);
  auto okuma = [o = std::move(okuyucu), g = std::move(gelen_g), b = bildirim]() mutable {
    ortak::is_parcacigini_adlandir("kablo-oku");
    kablo_okuyucu(std::move(o), std::move(g), std::move(b));
  };
  auto yazma = [a = std::move(giden_a), y = std::move(yazici), b = bildirim]() mutable {
    ortak::is_parcacigini_adlandir("kablo-yaz");
    kablo_yazici(std::move(a), std::move(y), std::move(b));
  };
  // A reader already started when the writer cannot be ends by itself once
  // the socket's queue end, released here, is gone.
  if (!ortak::bagimsiz_baslat(std::move(okuma)) || !ortak::bagimsiz_baslat(std::move(yazma))) {
    return ortak::hata("kablo iş parçacığı başlatılamadı");
  }
  return std::make_shared<KabloSoketi>(yerel, karsi, std::move(gelen_a), std::move(giden_g));
}

// --- Endpoint -----------------------------------------------------------------

std::shared_ptr<const quic::TasimaAyari> kablo_tasima_ayari() {
  // Copies the base settings but pins packets at `kablo_mtu` with discovery off.
  auto ayar = std::make_shared<quic::TasimaAyari>(*tasima::tasima_ayari_temel());
  ayar->ilk_mtu = kablo_mtu;
  ayar->en_kucuk_mtu = kablo_mtu;
  ayar->mtu_kesfi = false;
  return ayar;
}

quic::UcAyari kablo_uc_ayari() {
  quic::UcAyari ayar;
  // Capping the endpoint's UDP payload at `kablo_mtu` keeps its datagram size in line with the MTU
  // in the transport settings.
  ayar.en_buyuk_udp_yuku = kablo_mtu;
  return ayar;
}

// Waits for either cable thread to fail. `koptu` is set before the endpoint closes, so code that
// sees the close can tell a lost cable (code 0, "kablo koptu").
asio::awaitable<void> kablo_bekcisi(std::shared_ptr<Bildirim> bildirim,
                                    std::shared_ptr<std::atomic<bool>> koptu, quic::Uc ucu) {
  co_await bildirim->bekle();
  koptu->store(true, std::memory_order_release);
  ucu.kapat(0, "kablo koptu");
}

// The socket and its threads come first. The server configuration must exist before the endpoint,
// which takes it, while the client configuration is set on the endpoint afterwards as its default.
// The watcher is spawned last, detached, holding its own copy of the endpoint.
ortak::Sonuc<Kablo> kablo_ucu(asio::any_io_executor ex, std::vector<std::uint8_t> alpn,
                              std::unique_ptr<BaytOkuyucu> okuyucu,
                              std::unique_ptr<BaytYazici> yazici, bool sunucu) {
  auto koptu = std::make_shared<std::atomic<bool>>(false);
  auto bildirim = std::make_shared<Bildirim>();
  auto soket = kablo_soketi(std::move(okuyucu), std::move(yazici), sunucu, bildirim);
  if (!soket) return soket.hatasi();
  auto tasima_ayari = kablo_tasima_ayari();
  // On an error below the socket is released, which ends both threads.
  std::shared_ptr<const quic::SunucuAyari> sunucu_ayari;
  if (sunucu) {
    auto a = tasima::sunucu_ayari_ile(alpn, tasima_ayari);
    if (!a) return a.hatasi();
    sunucu_ayari = std::move(*a);
  }
  auto uc = quic::Uc::yeni(ex, std::move(*soket), kablo_uc_ayari(), std::move(sunucu_ayari));
  if (!uc) return uc.hatasi();
  if (!sunucu) {
    auto a = tasima::istemci_ayari_ile(alpn, tasima_ayari);
    if (!a) return a.hatasi();
    uc->varsayilan_istemci(std::move(*a));
  }
  asio::co_spawn(ex, kablo_bekcisi(bildirim, koptu, *uc), asio::detached);
  return Kablo{std::move(*uc), std::move(koptu)};
}

}  // namespace zunta::kablo
