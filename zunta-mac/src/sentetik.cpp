// The synthetic capture source.
#include "zunta-mac/sentetik.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zunta_mac::benzetim {

using katman::PikselTamponu;

namespace {

// Draws synthetic NV12 test frames for a display, runs them as a capture stream, and reads back
// the frame counter they carry. Cizim works out a centred content area with a colour gradient
// background, a white bar that moves each frame, and a strip of 32 black or white blocks holding
// the frame number, most significant bit first. Akis runs one thread per stream. It paces frames,
// takes a free buffer from a small pool, redraws only the bar and strip in reused buffers, and
// hands each buffer to the screen outputs. sayac_oku rebuilds the same geometry from the same
// sizes, so drawing and reading must be given matching frame and display sizes.
constexpr std::uint32_t BIT_SAYISI = 32;

std::uint32_t cift(std::uint32_t n) {
  // Clears the lowest bit, rounding down to even, so 7 becomes 6. Offsets and widths in the
  // content area are kept even so that each interleaved Cb/Cr pair lines up with two luma columns
  // at the same byte offset.
  return n & ~1u;
}

// The geometry of the picture of one display in frames of one size, and
// the background rows drawn from.
class Cizim {
 public:
  Cizim(std::uint32_t kare_g, std::uint32_t kare_y, std::uint32_t ekran_g, std::uint32_t ekran_y)
      : g_(kare_g), y_(kare_y), alan_(icerik_alani(kare_g, kare_y, ekran_g, ekran_y)) {
    // The strip is a twelfth of the area height, at least 8 rows and even, and never taller than
    // the area: 1080 rows give 90. The bar is a twenty-fourth of the width and moves adim_ pixels
    // per frame: a 1920-wide area gives an 80-pixel bar and a step of 16.
    serit_y_ = std::min(alan_.yukseklik, cift(std::max<std::uint32_t>(8, alan_.yukseklik / 12)));
    cubuk_g_ = std::min(alan_.genislik, cift(std::max<std::uint32_t>(2, alan_.genislik / 24)));
    adim_ = cift(std::max<std::uint32_t>(2, alan_.genislik / 120));
    zemin_y_.resize(alan_.genislik);
    zemin_uv_.resize(alan_.genislik);
    for (std::uint32_t i = 0; i < alan_.genislik; ++i) {
      // Luma ramps from 40 upward across the width; with 1920 columns, column 960 gets 40 +
      // 140·960/1920 = 110.
      zemin_y_[i] =
          static_cast<std::uint8_t>(40 + 140u * i / std::max<std::uint32_t>(1, alan_.genislik));
    }
    // Chroma is written a Cb, Cr pair at a time. Cb rises from 64 and Cr falls from 192 as the
    // column grows, so the hue drifts across the width.
    for (std::uint32_t i = 0; i + 1 < alan_.genislik; i += 2) {
      const std::uint32_t k = 128u * i / alan_.genislik;
      zemin_uv_[i] = static_cast<std::uint8_t>(64 + k);
      zemin_uv_[i + 1] = static_cast<std::uint8_t>(192 - k);
    }
  }

  // Everything, from scratch.
  void tam(PikselTamponu& t, std::uint32_t sira) {
    // The margins outside the content area are cleared as well. cubuk_x_ is dropped so that
    // hareketli has no old bar to erase.
    t.doldur(katman::Y_SIYAH, katman::UV_NOTR, katman::UV_NOTR);
    zemin(t, 0, alan_.genislik);
    cubuk_x_ = std::nullopt;
    hareketli(t, sira, std::nullopt);
  }

  // Only what moves: the bar (after restoring the background where it was)
  // and the counter strip.
  void hareketli(PikselTamponu& t, std::uint32_t sira, std::optional<std::uint32_t> eski_x) {
    // An empty content area draws nothing and leaves cubuk_x_ as it was.
    if (alan_.genislik == 0 || alan_.yukseklik == 0) return;
    // The old bar is erased by copying the background back over its columns before the new bar is
    // drawn, because the two may overlap.
    if (eski_x) zemin(t, *eski_x, cubuk_g_);
    const std::uint32_t x = cubuk_konumu(sira);
    boya(t, x, serit_y_, cubuk_g_, alan_.yukseklik - serit_y_, katman::Y_BEYAZ);
    for (std::uint32_t b = 0; b < BIT_SAYISI; ++b) {
      // Block b spans columns [b·W/32, (b+1)·W/32); for W = 1920 each block is 60 wide. Bit 31 of
      // sira goes to block 0, so sira = 5 makes blocks 29 and 31 white.
      const std::uint32_t x0 = b * alan_.genislik / BIT_SAYISI;
      const std::uint32_t x1 = (b + 1) * alan_.genislik / BIT_SAYISI;
      const bool bir = (sira >> (BIT_SAYISI - 1 - b)) & 1u;
      boya(t, x0, 0, x1 - x0, serit_y_, bir ? katman::Y_BEYAZ : katman::Y_SIYAH);
    }
    cubuk_x_ = x;
  }

  std::optional<std::uint32_t> cubuk_x() const { return cubuk_x_; }
  const IcerikAlani& alan() const { return alan_; }
  std::uint32_t serit_yuksekligi() const { return serit_y_; }

 private:
  // The bar travels over yol = width − bar width and wraps. The product is taken in 64 bits so
  // that a large sira cannot overflow before the modulo. With width 1920, bar 80 and step 16, sira
  // 200 gives 3200 mod 1840 = 1360. A bar as wide as the area stays at 0.
  std::uint32_t cubuk_konumu(std::uint32_t sira) const {
    const std::uint32_t yol = alan_.genislik - cubuk_g_;
    if (yol == 0) return 0;
    return cift(static_cast<std::uint32_t>((std::uint64_t{sira} * adim_) % yol));
  }

  // Background columns [x, x + g) of the content area below the strip.
  void zemin(PikselTamponu& t, std::uint32_t x, std::uint32_t g) {
    // g is cut so that x + g never passes the area width; an x past the width copies nothing.
    g = std::min(g, alan_.genislik - std::min(x, alan_.genislik));
    const std::size_t ax = alan_.x + x;
    // Only rows under the strip are restored, because the strip is repainted in full every frame.
    for (std::uint32_t s = alan_.y + serit_y_; s < alan_.y + alan_.yukseklik; ++s) {
      std::memcpy(t.y() + s * t.adim() + ax, zemin_y_.data() + x, g);
    }
    // Chroma has half as many rows. It shares the byte offset ax and the row stride with luma,
    // which lines up because x and alan_.x are even.
    for (std::uint32_t s = (alan_.y + serit_y_) / 2; s < (alan_.y + alan_.yukseklik) / 2; ++s) {
      std::memcpy(t.uv() + s * t.adim() + ax, zemin_uv_.data() + x, g);
    }
  }

  // A neutral-chroma rectangle at (x, y) of the content area.
  void boya(PikselTamponu& t, std::uint32_t x, std::uint32_t y, std::uint32_t g, std::uint32_t h,
            std::uint8_t parlaklik) {
    const std::size_t ax = alan_.x + x;
    for (std::uint32_t s = alan_.y + y; s < alan_.y + y + h; ++s) {
      std::memset(t.y() + s * t.adim() + ax, parlaklik, g);
    }
    // The chroma span widens to whole pairs: ax = 10 and g = 3 give bytes 10 to 13, since cx1 =
    // cift(14). Rows round outward, up to (y+h+1)/2.
    const std::uint32_t cx0 = cift(static_cast<std::uint32_t>(ax));
    const std::uint32_t cx1 = cift(static_cast<std::uint32_t>(ax + g + 1));
    for (std::uint32_t s = (alan_.y + y) / 2; s < (alan_.y + y + h + 1) / 2; ++s) {
      std::memset(t.uv() + s * t.adim() + cx0, katman::UV_NOTR, cx1 - cx0);
    }
  }

  std::uint32_t g_, y_;
  IcerikAlani alan_;
  std::uint32_t serit_y_ = 0, cubuk_g_ = 0, adim_ = 2;
  std::vector<std::uint8_t> zemin_y_, zemin_uv_;
  std::optional<std::uint32_t> cubuk_x_;
};

// One stream: its configuration, its output and its thread.
class Akis final : public katman::YakalamaAkisi {
 public:
  Akis(katman::PaylasilanEkran ekran, katman::AkisAyari ayar, bool durgun)
      : ekran_(ekran), ayar_(std::move(ayar)), durgun_(durgun) {}

  // durdur wakes the thread from any wait, and the join then ensures calis no longer touches this
  // object.
  ~Akis() override {
    durdur();
    if (is_.joinable()) is_.join();
  }

  // Outputs can only be added before baslat, because calis copies the list once when it starts.
  std::optional<std::string> cikti_ekle(std::shared_ptr<katman::YakalamaCiktisi> cikti,
                                        katman::OrnekTuru tur) override {
    std::lock_guard k(mutex_);
    if (basladi_) return "akış çalışırken çıktı eklenemez";
    if (!cikti) return "çıktı yok";
    ciktilar_.push_back({std::move(cikti), tur});
    return std::nullopt;
  }

  // On success the thread starts, and calis itself reports success through bitti. On failure bitti
  // gets the error here, on the caller's thread, after the lock is released. A second call reports
  // an error and starts nothing.
  void baslat(std::function<void(std::optional<std::string>)> bitti) override {
    std::optional<std::string> hata;
    {
      std::lock_guard k(mutex_);
      if (basladi_) {
        hata = "akış zaten başladı";
      } else if (ayar_.genislik == 0 || ayar_.yukseklik == 0 || ayar_.genislik > EN_BUYUK_KENAR ||
                 ayar_.yukseklik > EN_BUYUK_KENAR) {
        hata = "geçersiz yakalama boyutu " + std::to_string(ayar_.genislik) + "×" +
               std::to_string(ayar_.yukseklik);
      } else if (ayar_.piksel_bicimi != katman::BICIM_420V) {
        hata = "desteklenmeyen piksel biçimi";
      } else {
        basladi_ = true;
        is_ = std::thread([this, b = std::move(bitti)]() mutable { calis(std::move(b)); });
        return;
      }
    }
    if (bitti) bitti(std::move(hata));
  }

  void durdur() override {
    {
      std::lock_guard k(mutex_);
      // dur_ is set under the lock so that a thread between testing the predicate and waiting
      // cannot miss the wake-up. It is never cleared.
      dur_ = true;
    }
    cv_.notify_all();
  }

 private:
  // The buffers of a stream. A buffer handed downstream comes back through
  // its deleter when the last holder lets it go; the lock orders that
  // release before the buffer is drawn into again. The pool outlives the
  // stream while buffers are out.
  struct Havuz {
    struct Yuva {
      std::unique_ptr<PikselTamponu> tampon;
      std::optional<std::uint32_t> cubuk_x;  // where its bar was drawn; the stream's thread only
      bool disarida = false;                 // held downstream
    };
    std::mutex mutex;
    std::vector<Yuva> yuvalar;
  };
  // This deleter frees nothing; it only marks slot sira free again. Holding the pool by shared_ptr
  // keeps the slots and their buffers alive until the last handed-out buffer is released, even
  // after calis returns.
  struct Iade {
    std::shared_ptr<Havuz> havuz;
    std::size_t sira;
    void operator()(PikselTamponu*) const {
      std::lock_guard k(havuz->mutex);
      havuz->yuvalar[sira].disarida = false;
    }
  };

  void calis(std::function<void(std::optional<std::string>)> bitti) {
    using namespace std::chrono;
    if (bitti) bitti(std::nullopt);
    std::vector<std::shared_ptr<katman::YakalamaCiktisi>> ekran_ciktilari;
    {
      std::lock_guard k(mutex_);
      // Only screen outputs get frames.
      for (auto& [c, tur] : ciktilar_) {
        if (tur == katman::OrnekTuru::Ekran) ekran_ciktilari.push_back(c);
      }
    }
    // The interval is aralik_pay/aralik_payda seconds, or 1/60 s when either is not positive;
    // 1/120 gives 8,333,333 ns.
    nanoseconds aralik = nanoseconds(1'000'000'000) / 60;
    if (ayar_.aralik_pay > 0 && ayar_.aralik_payda > 0) {
      aralik = nanoseconds(1'000'000'000LL * ayar_.aralik_pay / ayar_.aralik_payda);
    }
    // Without en_boy_koru, the frame size is passed as the display size, so the content fills the
    // frame.
    const bool koru = ayar_.en_boy_koru.value_or(false);
    Cizim cizim(ayar_.genislik, ayar_.yukseklik, koru ? ekran_.genislik : ayar_.genislik,
                koru ? ekran_.yukseklik : ayar_.yukseklik);
    auto havuz = std::make_shared<Havuz>();
    // The pool has one to eight slots, whatever depth was asked for. Each buffer is allocated the
    // first time its slot is used.
    havuz->yuvalar.resize(std::clamp<std::uint32_t>(ayar_.kuyruk_derinligi, 1, 8));
    std::uint32_t sira = 0;
    // Starting at now makes the first wait time out at once, so the first frame goes out without
    // delay.
    auto sonraki = steady_clock::now();
    while (true) {
      {
        std::unique_lock k(mutex_);
        if (durgun_ && sira > 0) {
          // A still screen: nothing more until the stream stops.
          cv_.wait(k, [&] { return dur_; });
          return;
        }
        if (cv_.wait_until(k, sonraki, [&] { return dur_; })) return;
      }
      const auto simdi = steady_clock::now();
      // Deadlines advance by whole intervals. A thread that has fallen behind starts over from now
      // instead of sending a burst of late frames.
      sonraki += aralik;
      if (sonraki < simdi) sonraki = simdi + aralik;

      // A buffer nobody downstream holds any more.
      std::optional<std::size_t> bos;
      {
        std::lock_guard k(havuz->mutex);
        for (std::size_t i = 0; i < havuz->yuvalar.size(); ++i) {
          if (!havuz->yuvalar[i].disarida) {
            // Marking the slot out before drawing reserves it; only this thread touches its buffer
            // until the deleter runs.
            havuz->yuvalar[i].disarida = true;
            bos = i;
            break;
          }
        }
      }
      if (!bos) continue;  // every buffer still held: this frame is skipped
      auto& yuva = havuz->yuvalar[*bos];
      // A reused buffer still holds its own earlier picture, so only the bar and strip are
      // redrawn, and the bar is erased where that same buffer had it.
      if (!yuva.tampon) {
        yuva.tampon = std::make_unique<PikselTamponu>(ayar_.genislik, ayar_.yukseklik);
        cizim.tam(*yuva.tampon, sira);
      } else {
        cizim.hareketli(*yuva.tampon, sira, yuva.cubuk_x);
      }
      yuva.cubuk_x = cizim.cubuk_x();
      // sira advances only for frames actually drawn, so skipped frames leave no gap in the
      // counter.
      ++sira;
      // When the last copy is dropped, Iade frees the slot. With no screen outputs, that happens
      // at the end of this iteration.
      std::shared_ptr<PikselTamponu> tampon(yuva.tampon.get(), Iade{havuz, *bos});
      for (auto& c : ekran_ciktilari) c->ornek(katman::OrnekTuru::Ekran, tampon);
    }
  }

  const katman::PaylasilanEkran ekran_;
  const katman::AkisAyari ayar_;
  const bool durgun_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::shared_ptr<katman::YakalamaCiktisi>, katman::OrnekTuru>> ciktilar_;
  bool basladi_ = false;
  bool dur_ = false;
  std::thread is_;
};

}  // namespace

// Fits the display's aspect ratio inside the frame and centres it, keeping every field even, with
// ratios compared by cross-multiplying in 64 bits. For a 1920×1080 frame and a 1440×900 display,
// 1920·900 > 1080·1440, so the height stays 1080, the width becomes 1080·1440/900 = 1728, and x =
// (1920 − 1728)/2 = 96. Any zero size gives the whole frame, rounded down to even.
IcerikAlani icerik_alani(std::uint32_t kare_g, std::uint32_t kare_y, std::uint32_t ekran_g,
                         std::uint32_t ekran_y) {
  if (ekran_g == 0 || ekran_y == 0 || kare_g == 0 || kare_y == 0) {
    return {0, 0, cift(kare_g), cift(kare_y)};
  }
  const std::uint64_t kg = kare_g, ky = kare_y, eg = ekran_g, ey = ekran_y;
  IcerikAlani a;
  if (kg * ey > ky * eg) {  // the frame is wider: bars left and right
    a.yukseklik = cift(kare_y);
    a.genislik = std::min(cift(kare_g), cift(static_cast<std::uint32_t>(ky * eg / ey)));
  } else {  // bars above and below
    a.genislik = cift(kare_g);
    a.yukseklik = std::min(cift(kare_y), cift(static_cast<std::uint32_t>(kg * ey / eg)));
  }
  a.x = cift((kare_g - a.genislik) / 2);
  a.y = cift((kare_y - a.yukseklik) / 2);
  return a;
}

void ciz(PikselTamponu& tampon, std::uint32_t ekran_g, std::uint32_t ekran_y, std::uint32_t sira) {
  Cizim(tampon.genislik(), tampon.yukseklik(), ekran_g, ekran_y).tam(tampon, sira);
}

// Decodes the counter from a luma plane with row stride adim, rebuilding the geometry Cizim uses
// for these sizes. Areas narrower than 64 columns or strips under 4 rows are refused.
std::optional<std::uint32_t> sayac_oku(const std::uint8_t* y, std::size_t adim,
                                       std::uint32_t kare_g, std::uint32_t kare_y,
                                       std::uint32_t ekran_g, std::uint32_t ekran_y) {
  Cizim cizim(kare_g, kare_y, ekran_g, ekran_y);
  const auto& a = cizim.alan();
  const std::uint32_t sy = cizim.serit_yuksekligi();
  if (a.genislik < 2 * BIT_SAYISI || sy < 4) return std::nullopt;
  std::uint32_t deger = 0;
  for (std::uint32_t b = 0; b < BIT_SAYISI; ++b) {
    const std::uint32_t x0 = b * a.genislik / BIT_SAYISI;
    const std::uint32_t x1 = (b + 1) * a.genislik / BIT_SAYISI;
    const std::uint32_t g = x1 - x0;
    // The middle half of the block, both ways.
    std::uint64_t toplam = 0, n = 0;
    // A quarter of the block is skipped on each side. With a 90-row strip, strip rows 22 to 67 are
    // averaged, away from edges that scaling or compression blur.
    for (std::uint32_t s = a.y + sy / 4; s < a.y + sy - sy / 4; ++s) {
      for (std::uint32_t x = a.x + x0 + g / 4; x < a.x + x1 - g / 4; ++x) {
        toplam += y[s * adim + x];
        ++n;
      }
    }
    if (n == 0) return std::nullopt;
    const std::uint64_t ort = toplam / n;
    // A single undecidable block fails the whole read rather than guessing a bit.
    if (ort > 90 && ort < 160) return std::nullopt;  // neither black nor white
    deger = (deger << 1) | (ort >= 160 ? 1u : 0u);
  }
  return deger;
}

std::optional<std::uint32_t> sayac_oku(const PikselTamponu& tampon, std::uint32_t ekran_g,
                                       std::uint32_t ekran_y) {
  return sayac_oku(tampon.y(), tampon.adim(), tampon.genislik(), tampon.yukseklik(), ekran_g,
                   ekran_y);
}

// ---- SentetikYakalama -----------------------------------------------------------

SentetikYakalama::SentetikYakalama(std::shared_ptr<katman::EkranYapilandirma> ekranlar)
    : ekranlar_(std::move(ekranlar)) {}

// izin_iste only counts requests; nothing shown here sets this flag.
bool SentetikYakalama::izin_var() {
  return izin_.load();
}

void SentetikYakalama::izin_iste() {
  izin_istegi_.fetch_add(1);
}

// Answers synchronously on the caller's thread. It lists up to 64 active displays with their
// bounds, or returns an error text, and calls bitti before returning.
void SentetikYakalama::icerik_iste(std::function<void(katman::PaylasilanIcerik)> bitti) {
  katman::PaylasilanIcerik icerik;
  if (auto kimlikler = ekranlar_->etkin_ekranlar(64)) {
    std::vector<katman::PaylasilanEkran> liste;
    for (const auto kimlik : *kimlikler) {
      const auto s = ekranlar_->sinirlar(kimlik);
      liste.push_back({kimlik, static_cast<std::uint32_t>(s.genislik),
                       static_cast<std::uint32_t>(s.yukseklik)});
    }
    icerik.ekranlar = std::move(liste);
  } else {
    icerik.hata = "ekranlar okunamadı";
  }
  if (bitti) bitti(std::move(icerik));
}

std::unique_ptr<katman::YakalamaAkisi> SentetikYakalama::akis_yarat(
    const katman::PaylasilanEkran& ekran, const katman::AkisAyari& ayar) {
  // Each stream takes durgun_ as it is at creation.
  return std::make_unique<Akis>(ekran, ayar, durgun_.load());
}

}  // namespace zunta_mac::benzetim
