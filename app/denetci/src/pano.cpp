// Clipboard sharing: the pasteboard seam and its in-memory form, reading and
// writing the content, the PNG codec (libspng), the writer thread and the
// watcher thread "pano".
#include "marlu_host/pano.hpp"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"

namespace pano {

std::atomic<std::int64_t> BIZIM{SAYAC_YOK};

namespace {

using zunta::mesaj::pano::Gorsel;
using zunta::mesaj::pano::Metin;

// ---- The pasteboard in use -----------------------------------------------------

struct PanoYeri {
  std::mutex kilit;
  bool kuruldu = false;
  std::shared_ptr<GenelPano> pano;
};

PanoYeri& pano_yeri() {
  static PanoYeri* yer = new PanoYeri;  // lives as long as the process
  return *yer;
}

// Held across our write and the store into BIZIM, and while the watcher
// reads the change count: the watcher never sees the count of our write
// before BIZIM holds it, so it never sends our write back. Never held
// through a read of the content, which may wait on another program.
std::mutex& yazma_kilidi() {
  static std::mutex* k = new std::mutex;
  return *k;
}

// ---- The codec's allocations ---------------------------------------------------

// libspng allocates through these; each block carries its size in front of
// it, and the calling thread's budget bounds the total. One codec call runs
// on one thread from start to end, so a budget per thread is one per call.
thread_local std::size_t kalan_butce = 0;

constexpr std::size_t ON_EK = alignof(std::max_align_t) > sizeof(std::size_t)
                                  ? alignof(std::max_align_t)
                                  : sizeof(std::size_t);

void* butceden_ayir(std::size_t n) {
  if (n > kalan_butce) return nullptr;
  auto* p = static_cast<unsigned char*>(std::malloc(n + ON_EK));
  if (!p) return nullptr;
  std::memcpy(p, &n, sizeof n);
  kalan_butce -= n;
  return p + ON_EK;
}

std::size_t blok_boyutu(void* p) {
  std::size_t n;
  std::memcpy(&n, static_cast<unsigned char*>(p) - ON_EK, sizeof n);
  return n;
}

void butceye_birak(void* p) {
  if (!p) return;
  kalan_butce += blok_boyutu(p);
  std::free(static_cast<unsigned char*>(p) - ON_EK);
}

void* butceden_sifir_ayir(std::size_t adet, std::size_t boyut) {
  if (boyut != 0 && adet > std::numeric_limits<std::size_t>::max() / boyut) return nullptr;
  void* p = butceden_ayir(adet * boyut);
  if (p) std::memset(p, 0, adet * boyut);
  return p;
}

void* butceden_yeniden(void* p, std::size_t n) {
  if (!p) return butceden_ayir(n);
  const std::size_t eski = blok_boyutu(p);
  if (n > eski && n - eski > kalan_butce) return nullptr;
  auto* q =
      static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(p) - ON_EK, n + ON_EK));
  if (!q) return nullptr;
  std::memcpy(q, &n, sizeof n);
  kalan_butce = kalan_butce + eski - n;
  return q + ON_EK;
}

spng_alloc BUTCELI = {butceden_ayir, butceden_yeniden, butceden_sifir_ayir, butceye_birak};

// One codec context under a fresh budget of COZUCU_SINIRI bytes.
class Baglam {
 public:
  explicit Baglam(int bayraklar) {
    kalan_butce = COZUCU_SINIRI;
    ctx_ = spng_ctx_new2(&BUTCELI, bayraklar);
  }
  ~Baglam() {
    if (ctx_) spng_ctx_free(ctx_);
  }
  Baglam(const Baglam&) = delete;
  Baglam& operator=(const Baglam&) = delete;
  spng_ctx* operator*() const { return ctx_; }
  explicit operator bool() const { return ctx_ != nullptr; }

 private:
  spng_ctx* ctx_ = nullptr;
};

// The largest width or height the codec accepts; the RGBA bound is the real
// one.
constexpr std::uint32_t KENAR_SINIRI = 1u << 24;

// Bytes of an RGBA image of this size, when they stay within COZUCU_SINIRI.
std::optional<std::size_t> rgba_boyutu(std::uint32_t genislik, std::uint32_t yukseklik) {
  const auto n = std::uint64_t{genislik} * yukseklik * 4;
  if (n > COZUCU_SINIRI) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// The encoder's output, refused beyond its limit.
struct Cikti {
  std::vector<std::uint8_t> veri;
  std::size_t sinir = 0;
};

int cikti_yaz(spng_ctx*, void* kullanici, void* kaynak, std::size_t uzunluk) {
  auto* c = static_cast<Cikti*>(kullanici);
  if (uzunluk > c->sinir - c->veri.size()) return SPNG_IO_ERROR;
  try {
    const auto* b = static_cast<const std::uint8_t*>(kaynak);
    c->veri.insert(c->veri.end(), b, b + uzunluk);
  } catch (const std::exception&) {
    return SPNG_IO_ERROR;
  }
  return 0;
}

// ---- Reading -------------------------------------------------------------------

std::optional<Pano> icerik_oku(GenelPano& p, std::stop_token dur) {
  if (auto m = p.metin(dur)) {
    if (m->empty() || m->size() > METIN_SINIRI) return std::nullopt;
    return Pano{Metin{std::move(*m)}};
  }
  if (dur.stop_requested()) return std::nullopt;
  auto g = p.gorsel(std::move(dur));
  if (!g) return std::nullopt;
  auto png = png_yap(*g, GORSEL_SINIRI);
  if (!png) return std::nullopt;
  return Pano{Gorsel{std::move(*png)}};
}

// The change count and BIZIM, read together.
struct Okunan {
  std::int64_t sayac;
  std::int64_t bizim;
};

std::optional<Okunan> sayac_ve_bizim() {
  std::lock_guard k(yazma_kilidi());
  auto p = genel_pano();
  if (!p) return std::nullopt;
  return Okunan{p->sayac(), BIZIM.load(std::memory_order_acquire)};
}

void izleme_dongusu(std::function<bool()> isteyen_var, std::function<void(Pano)> gonder,
                    IzlemeAyari ayar) {
  ortak::is_parcacigini_adlandir("pano");
  if (!ayar.bekle) {
    ayar.bekle = [] {
      std::this_thread::sleep_for(YOKLAMA_ARALIGI);
      return true;
    };
  }
  std::int64_t son = sayac();
  while (ayar.bekle()) {
    try {
      const auto o = sayac_ve_bizim();
      if (!o || o->sayac == son) continue;
      if (o->sayac != o->bizim && isteyen_var()) {
        auto p = genel_pano();
        if (!p) continue;
        auto icerik = icerik_oku(*p, ayar.dur);
        {
          // Changed since the count was read (perhaps by our own write,
          // which the read may have seen): the next poll looks at the
          // newer change.
          std::lock_guard k(yazma_kilidi());
          if (p != genel_pano() || p->sayac() != o->sayac) continue;
        }
        if (icerik) gonder(std::move(*icerik));
      }
      son = o->sayac;
    } catch (const std::exception&) {
      // Out of memory in a callback or a read: this change is skipped.
    }
  }
  isteyen_var = nullptr;
  gonder = nullptr;
  ayar.bekle = nullptr;
  if (ayar.bitti) ayar.bitti();
}

}  // namespace

// ---- BellekPanosu --------------------------------------------------------------

std::int64_t BellekPanosu::sayac() {
  std::lock_guard k(kilit_);
  return sayac_;
}

std::optional<std::string> BellekPanosu::metin_oku(std::stop_token) {
  std::lock_guard k(kilit_);
  return metin_;
}

std::optional<Goruntu> BellekPanosu::gorsel_oku(std::stop_token) {
  std::lock_guard k(kilit_);
  return gorsel_;
}

bool BellekPanosu::metin_yaz(const std::string& metin) {
  std::lock_guard k(kilit_);
  if (hata_) return false;
  metin_ = metin;
  gorsel_.reset();
  ++sayac_;
  return true;
}

bool BellekPanosu::gorsel_yaz(const Goruntu& gorsel) {
  std::lock_guard k(kilit_);
  if (hata_) return false;
  const auto boyut = std::uint64_t{gorsel.genislik} * gorsel.yukseklik * 4;
  if (gorsel.genislik == 0 || gorsel.yukseklik == 0 || boyut != gorsel.rgba.size()) return false;
  gorsel_ = gorsel;
  metin_.reset();
  ++sayac_;
  return true;
}

void BellekPanosu::kopyala(std::optional<std::string> metin, std::optional<Goruntu> gorsel) {
  std::lock_guard k(kilit_);
  metin_ = std::move(metin);
  gorsel_ = std::move(gorsel);
  ++sayac_;
}

void BellekPanosu::yazma_hatasi(bool var) {
  std::lock_guard k(kilit_);
  hata_ = var;
}

std::shared_ptr<GenelPano> genel_pano() {
  auto& yer = pano_yeri();
  std::lock_guard k(yer.kilit);
  if (!yer.kuruldu) {
    yer.pano = std::make_shared<BellekPanosu>();
    yer.kuruldu = true;
  }
  return yer.pano;
}

std::shared_ptr<GenelPano> genel_pano_kur(std::shared_ptr<GenelPano> pano) {
  auto& yer = pano_yeri();
  std::lock_guard k(yer.kilit);
  auto eski = std::move(yer.pano);
  yer.pano = std::move(pano);
  yer.kuruldu = true;
  return eski;
}

// ---- Reading and writing -------------------------------------------------------------

std::optional<Pano> oku() {
  try {
    auto p = genel_pano();
    if (!p) return std::nullopt;
    return icerik_oku(*p, {});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void yaz(const Pano& pano) {
  try {
    auto p = genel_pano();
    if (!p) return;
    std::optional<Goruntu> gorsel;
    if (auto* g = std::get_if<Gorsel>(&pano)) {
      gorsel = png_coz(g->png);
      if (!gorsel) return;
    }
    std::lock_guard k(yazma_kilidi());
    const bool yazildi =
        gorsel ? p->gorsel_yaz(*gorsel) : p->metin_yaz(std::get<Metin>(pano).metin);
    if (yazildi) BIZIM.store(p->sayac(), std::memory_order_release);
  } catch (const std::exception&) {
    // Out of memory: the pasteboard and BIZIM stay as they were.
  }
}

std::int64_t sayac() {
  auto p = genel_pano();
  return p ? p->sayac() : SAYAC_YOK;
}

// ---- PNG ---------------------------------------------------------------------

std::optional<Goruntu> png_coz(const std::vector<std::uint8_t>& png) {
  try {
    Baglam ctx(0);
    if (!ctx) return std::nullopt;
    if (spng_set_image_limits(*ctx, KENAR_SINIRI, KENAR_SINIRI) ||
        spng_set_chunk_limits(*ctx, COZUCU_SINIRI, COZUCU_SINIRI) ||
        spng_set_png_buffer(*ctx, png.data(), png.size())) {
      return std::nullopt;
    }
    spng_ihdr ihdr{};
    if (spng_get_ihdr(*ctx, &ihdr)) return std::nullopt;
    // The header alone must not decide how much is allocated: an image
    // beyond the limit is refused before its buffer exists.
    const auto boyut = rgba_boyutu(ihdr.width, ihdr.height);
    if (!boyut) return std::nullopt;
    std::size_t cozulen = 0;
    if (spng_decoded_image_size(*ctx, SPNG_FMT_RGBA8, &cozulen) || cozulen != *boyut) {
      return std::nullopt;
    }
    Goruntu g{ihdr.width, ihdr.height, std::vector<std::uint8_t>(*boyut)};
    if (spng_decode_image(*ctx, g.rgba.data(), g.rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
      return std::nullopt;
    }
    return g;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> png_yap(const Goruntu& gorsel, std::size_t sinir) {
  try {
    const auto boyut = rgba_boyutu(gorsel.genislik, gorsel.yukseklik);
    if (!boyut || *boyut == 0 || *boyut != gorsel.rgba.size()) return std::nullopt;
    if (gorsel.genislik > KENAR_SINIRI || gorsel.yukseklik > KENAR_SINIRI) return std::nullopt;
    Baglam ctx(SPNG_CTX_ENCODER);
    if (!ctx) return std::nullopt;
    Cikti cikti{{}, sinir};
    spng_ihdr ihdr{};
    ihdr.width = gorsel.genislik;
    ihdr.height = gorsel.yukseklik;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_image_limits(*ctx, KENAR_SINIRI, KENAR_SINIRI) ||
        spng_set_chunk_limits(*ctx, COZUCU_SINIRI, COZUCU_SINIRI) ||
        spng_set_png_stream(*ctx, cikti_yaz, &cikti) || spng_set_ihdr(*ctx, &ihdr) ||
        spng_encode_image(*ctx, gorsel.rgba.data(), gorsel.rgba.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE)) {
      return std::nullopt;
    }
    return std::move(cikti.veri);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- Yazici --------------------------------------------------------------------

Yazici::Yazici() : Yazici([](std::function<void()> f) { return std::thread(std::move(f)); }) {}

Yazici::Yazici(Baslatici baslat) : baslat_(std::move(baslat)) {}

Yazici::~Yazici() {
  {
    std::lock_guard k(kilit_);
    dur_ = true;
  }
  cv_.notify_all();
  if (is_.joinable()) is_.join();
}

void Yazici::ver(Pano pano) {
  {
    std::lock_guard k(kilit_);
    bekleyen_ = std::move(pano);
    if (!is_.joinable() && !dur_) {
      try {
        is_ = baslat_([this] { dongu_(); });
      } catch (const std::exception&) {
        // No thread now (system_error, bad_alloc): the payload waits for the
        // next one, which tries again.
      }
    }
  }
  cv_.notify_all();
}

bool Yazici::bosalsin(std::chrono::milliseconds sure) {
  std::unique_lock k(kilit_);
  return cv_.wait_for(k, sure, [this] { return !bekleyen_ && !yaziyor_; });
}

void Yazici::dongu_() {
  std::unique_lock k(kilit_);
  for (;;) {
    cv_.wait(k, [this] { return dur_ || bekleyen_; });
    if (dur_) return;
    Pano pano = std::move(*bekleyen_);
    bekleyen_.reset();
    yaziyor_ = true;
    k.unlock();
    yaz(pano);
    k.lock();
    yaziyor_ = false;
    cv_.notify_all();
  }
}

Yazici& yazici() {
  static Yazici* y = new Yazici;  // its thread lives as long as the process
  return *y;
}

// ---- The watcher ---------------------------------------------------------------

IzlemeAyari Durdurucu::ayar() {
  auto ben = shared_from_this();
  return {[ben] { return ben->bekle_(); },
          [ben] {
            {
              std::lock_guard k(ben->kilit_);
              ben->bitti_ = true;
            }
            ben->cv_.notify_all();
          },
          kaynak_.get_token()};
}

bool Durdurucu::bekle_() {
  std::unique_lock k(kilit_);
  cv_.wait_for(k, aralik_, [this] { return dur_; });
  return !dur_;
}

void Durdurucu::durdur() {
  kaynak_.request_stop();
  std::unique_lock k(kilit_);
  dur_ = true;
  cv_.notify_all();
  cv_.wait(k, [this] { return bitti_; });
}

bool izle(std::function<bool()> isteyen_var, std::function<void(Pano)> gonder, IzlemeAyari ayar) {
  auto bitti = ayar.bitti;
  if (ortak::bagimsiz_baslat([isteyen_var = std::move(isteyen_var), gonder = std::move(gonder),
                              ayar = std::move(ayar)]() mutable {
        izleme_dongusu(std::move(isteyen_var), std::move(gonder), std::move(ayar));
      })) {
    return true;
  }
  if (bitti) bitti();
  return false;
}

void izle_burada(std::function<bool()> isteyen_var, std::function<void(Pano)> gonder,
                 std::stop_token dur, std::chrono::milliseconds aralik) {
  std::mutex m;
  std::condition_variable_any cv;
  IzlemeAyari ayar;
  ayar.bekle = [&] {
    std::unique_lock k(m);
    cv.wait_for(k, dur, aralik, [] { return false; });
    return !dur.stop_requested();
  };
  ayar.dur = dur;
  izleme_dongusu(std::move(isteyen_var), std::move(gonder), std::move(ayar));
}

}  // namespace pano
