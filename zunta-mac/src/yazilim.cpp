// The software encoders on libx264 and libx265.
#include "zunta-mac/yazilim.hpp"

#include <x264.h>
#include <x265.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zunta-mac/sentetik.hpp"

namespace zunta_mac::benzetim {

namespace {

using katman::KodlamaCiktisi;
using katman::KodluOrnek;
using katman::Ozellik;
using katman::OzellikDegeri;
using katman::PikselTamponu;
using Birim = std::vector<std::uint8_t>;

// What the properties asked for before the encoder was opened.
struct Ayarlar {
  // Provides software H.264 and HEVC compression sessions over libx264 and libx265. IsciOturumu
  // gathers properties in Ayarlar until the encoder opens, either through hazirla or the first
  // kodla, and opening also starts one worker thread. kodla checks the buffer, blocks while
  // EN_COK_BEKLEYEN frames wait, and queues the frame. The worker pops frames in order, applies
  // any bit rate set since the previous frame, and calls the derived kodla_, which reports each
  // frame once to kodlandi. oturum_yarat checks the size and picks the codec.
  std::uint32_t genislik = 0, yukseklik = 0;
  bool gercek_zamanli = false;
  bool sira_degisebilir = false;
  bool hiz_oncelikli = false;
  std::int32_t kare_hizi = 0;        // 0: 30
  std::int32_t anahtar_araligi = 0;  // 0 or INT32_MAX: only forced key frames
  std::int32_t bit = 0;              // bit/s; 0: 2 Mbit/s

  // Bit rates convert to kbit/s rounding down, with a minimum of 1: 2,500,000 bit/s gives 2500,
  // and 500 bit/s gives 1.
  std::int32_t hiz() const { return kare_hizi > 0 ? kare_hizi : 30; }
  std::int32_t kbit() const { return bit > 0 ? std::max(1, bit / 1000) : 2000; }
  bool sonsuz_aralik() const { return anahtar_araligi <= 0 || anahtar_araligi == INT32_MAX; }
};

// The VBV buffer for a bit rate: a quarter of a second.
int vbv(int kbit) {
  // With the peak rate equal to the average, a buffer of a quarter of the rate holds a quarter
  // second: 2000 kbit/s gives 500.
  return std::max(1, kbit / 4);
}

// One frame waiting for the worker.
struct Is {
  std::shared_ptr<PikselTamponu> tampon;
  std::int64_t sunum_us = 0;
  bool anahtar = false;
  // kaynak passes through the encoder and comes back with the finished frame.
  std::uint64_t kaynak = 0;
};

// What both encoders share: the properties, the queue and the worker.
class IsciOturumu : public katman::SikistirmaOturumu {
 public:
  IsciOturumu(const katman::OturumTanimi& tanim, KodlamaCiktisi* cikti) : cikti_(cikti) {
    ayar_.genislik = tanim.genislik;
    ayar_.yukseklik = tanim.yukseklik;
  }

  std::int32_t ozellik_ayarla(Ozellik ozellik, OzellikDegeri deger) override {
    // Both alternatives are looked up before the lock. A property given the wrong type finds a
    // null pointer and fails with GECERSIZ_DEGER.
    const bool* b = std::get_if<bool>(&deger);
    const std::int32_t* n = std::get_if<std::int32_t>(&deger);
    std::lock_guard k(mutex_);
    if (acik_) {
      // A running encoder changes only its bit rate (before its next frame).
      if (ozellik != Ozellik::OrtalamaBitHizi) return OZELLIK_DESTEKLENMEZ;
      if (!n || *n <= 0) return GECERSIZ_DEGER;
      // The rate is held until the worker pops its next frame; a later call before then overwrites
      // it.
      bekleyen_bit_ = *n;
      return 0;
    }
    switch (ozellik) {
      case Ozellik::GercekZamanli:
        if (!b) return GECERSIZ_DEGER;
        ayar_.gercek_zamanli = *b;
        return 0;
      case Ozellik::KareSirasiDegisebilir:
        if (!b) return GECERSIZ_DEGER;
        // Frames always leave in submission order here.
        ayar_.sira_degisebilir = *b;
        return 0;
      case Ozellik::HizOncelikli:
        if (!b) return GECERSIZ_DEGER;
        ayar_.hiz_oncelikli = *b;
        return 0;
      case Ozellik::ProfilSeviye: {
        const auto* p = std::get_if<katman::Profil>(&deger);
        // The profile is only checked against the one the derived encoder supports, and nothing is
        // stored.
        if (!p || !profil_uyar(*p)) return GECERSIZ_DEGER;
        return 0;
      }
      case Ozellik::BeklenenKareHizi:
      case Ozellik::EnYuksekKareHizi:
        if (!n || *n <= 0) return GECERSIZ_DEGER;
        // Both frame-rate properties set the same field, capped at 1000; the later call wins.
        ayar_.kare_hizi = std::min(*n, 1000);
        return 0;
      case Ozellik::EnUzunAnahtarAraligi:
        // Zero is accepted and, like INT32_MAX, means no periodic key frames.
        if (!n || *n < 0) return GECERSIZ_DEGER;
        ayar_.anahtar_araligi = *n;
        return 0;
      case Ozellik::OrtalamaBitHizi:
        if (!n || *n <= 0) return GECERSIZ_DEGER;
        ayar_.bit = *n;
        return 0;
    }
    // Properties outside the switch are not supported.
    return OZELLIK_DESTEKLENMEZ;
  }

  std::int32_t hazirla() override {
    std::lock_guard k(mutex_);
    // Opens the encoder now instead of on the first frame. A failure leaves it closed, so a later
    // call tries again.
    return ac_();
  }

  std::int32_t kodla(const std::shared_ptr<PikselTamponu>& tampon, std::int64_t sunum_us,
                     bool anahtar_zorla, std::uint64_t kaynak) override {
    // The size in ayar_ is only written in the constructor, and buffers of any other size are
    // refused.
    if (!tampon || tampon->bicim() != katman::BICIM_420V || tampon->genislik() != ayar_.genislik ||
        tampon->yukseklik() != ayar_.yukseklik) {
      return GECERSIZ_DEGER;
    }
    std::unique_lock k(mutex_);
    if (const std::int32_t d = ac_(); d != 0) return d;
    // Blocks the caller while EN_COK_BEKLEYEN frames wait, holding the producer to the encoder's
    // pace. bitir wakes it, and the call then fails.
    yer_cv_.wait(k, [&] { return dur_ || kuyruk_.size() < EN_COK_BEKLEYEN; });
    if (dur_) return KODLAMA_HATASI;
    kuyruk_.push_back({tampon, sunum_us, anahtar_zorla, kaynak});
    // The mutex is released before notifying so the worker does not wake only to block on it.
    k.unlock();
    is_cv_.notify_one();
    return 0;
  }

 protected:
  // Opens the encoder with the settings; on the caller's thread, before the
  // worker starts.
  virtual std::int32_t kodlayici_ac(const Ayarlar& ayar) = 0;
  virtual bool profil_uyar(katman::Profil p) const = 0;
  // On the worker: encodes one frame and calls the output once for it.
  virtual void kodla_(const Is& is, KodlamaCiktisi& cikti) = 0;
  // On the worker: a new bit rate (bit/s) before the next frame.
  virtual void hiz_degistir(std::int32_t bit) = 0;

  // Ends the worker; the derived class calls it first in its destructor.
  void bitir() {
    {
      std::lock_guard k(mutex_);
      dur_ = true;
    }
    is_cv_.notify_all();
    yer_cv_.notify_all();
    // Joining before the derived destructor closes its encoder means no kodla_ or hiz_degistir is
    // running when that happens.
    if (isci_.joinable()) isci_.join();
    // Frames still queued are dropped without a kodlandi call.
    kuyruk_.clear();
  }

  // Hands a finished frame to the output.
  static void cikar(KodlamaCiktisi& cikti, std::uint64_t kaynak, std::span<const std::uint8_t> veri,
                    bool anahtar, const std::vector<Birim>& setler) {
    // The single attachment is flagged for frames that are not key frames.
    const katman::OrnekEki ek{!anahtar};
    std::span<const std::uint8_t> parcalar[3];
    // At most three parameter sets are passed. All spans point into setler and the current frame,
    // so they are valid only during kodlandi.
    const std::size_t n = std::min<std::size_t>(setler.size(), 3);
    for (std::size_t i = 0; i < n; ++i) parcalar[i] = setler[i];
    KodluOrnek ornek;
    ornek.veri = veri;
    ornek.ekler = std::span<const katman::OrnekEki>(&ek, 1);
    ornek.parametre_setleri = std::span<const std::span<const std::uint8_t>>(parcalar, n);
    ornek.parametre_sayisi = n;
    cikti.kodlandi(kaynak, 0, &ornek);
  }

  Ayarlar ayar_;

 private:
  // With `mutex_` held.
  std::int32_t ac_() {
    // Opening happens once, and it is refused after bitir. A failed open leaves acik_ false, so
    // the next call retries.
    if (acik_) return 0;
    if (dur_) return KODLAMA_HATASI;
    const std::int32_t d = kodlayici_ac(ayar_);
    if (d != 0) return d;
    acik_ = true;
    isci_ = std::thread([this] { calis(); });
    return 0;
  }

  void calis() {
    while (true) {
      Is is;
      std::optional<std::int32_t> bit;
      {
        std::unique_lock k(mutex_);
        is_cv_.wait(k, [&] { return dur_ || !kuyruk_.empty(); });
        // The stop flag is checked before the queue, so frames still queued are abandoned.
        if (dur_) return;
        is = std::move(kuyruk_.front());
        kuyruk_.pop_front();
        // The frame and the pending rate are taken together under the lock, so a rate set before
        // this frame was popped applies to it.
        bit = std::exchange(bekleyen_bit_, std::nullopt);
      }
      // This frees a queue place for a kodla waiting on yer_cv_.
      yer_cv_.notify_one();
      if (bit) hiz_degistir(*bit);
      // Encoding runs without the lock. The buffer is released when is goes out of scope after the
      // call.
      kodla_(is, *cikti_);
    }
  }

  KodlamaCiktisi* cikti_;
  std::mutex mutex_;
  std::condition_variable is_cv_, yer_cv_;
  std::deque<Is> kuyruk_;
  std::optional<std::int32_t> bekleyen_bit_;
  bool acik_ = false;
  bool dur_ = false;
  std::thread isci_;
};

// Copies the bare units of `tur1`..`tur3` out of length-prefixed NAL
// payloads, in the order of the types given.
template <class Nal, class TurAl, class VeriAl>
std::vector<Birim> setleri_al(const Nal* nallar, int n, std::initializer_list<int> turler,
                              TurAl tur_al, VeriAl veri_al) {
  std::vector<Birim> setler;
  for (const int istenen : turler) {
    for (int i = 0; i < n; ++i) {
      if (tur_al(nallar[i]) != istenen) continue;
      const auto [p, boy] = veri_al(nallar[i]);
      // Each payload starts with a 4-byte length prefix, which is skipped: a 30-byte payload
      // yields 26 bytes. Only the first unit of each type is taken, and one of 4 bytes or fewer
      // adds nothing, so the caller's count check fails.
      if (boy > 4) setler.emplace_back(p + 4, p + boy);
      break;
    }
  }
  return setler;
}

// ---- H.264 --------------------------------------------------------------------------

class X264Oturumu final : public IsciOturumu {
 public:
  using IsciOturumu::IsciOturumu;
  ~X264Oturumu() override {
    bitir();
    kapat();
  }

 protected:
  bool profil_uyar(katman::Profil p) const override {
    return p == katman::Profil::H264YuksekOtomatik;
  }

  std::int32_t kodlayici_ac(const Ayarlar& a) override {
    kapat();  // what a failed attempt before left
    x264_param_t p;
    // hiz_oncelikli picks the faster preset; the zerolatency tune is always applied.
    if (x264_param_default_preset(&p, a.hiz_oncelikli ? "ultrafast" : "superfast", "zerolatency") <
        0) {
      return KODLAMA_HATASI;
    }
    p.i_log_level = X264_LOG_NONE;
    // NV12 input matches the buffer's Y plane and its interleaved CbCr plane.
    p.i_csp = X264_CSP_NV12;
    p.i_width = static_cast<int>(a.genislik);
    p.i_height = static_cast<int>(a.yukseklik);
    p.i_fps_num = static_cast<std::uint32_t>(a.hiz());
    p.i_fps_den = 1;
    // With a microsecond time base, sunum_us serves directly as the pts.
    p.i_timebase_num = 1;
    p.i_timebase_den = 1'000'000;
    p.b_vfr_input = 0;
    p.i_keyint_max = a.sonsuz_aralik() ? X264_KEYINT_MAX_INFINITE : a.anahtar_araligi;
    // Without scene cuts, B-frames or lookahead, frames leave in submission order. Key frames then
    // come only from the interval or a forced IDR.
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.rc.i_lookahead = 0;
    // Parameter sets are not repeated in the stream; they are taken once from the headers, and
    // units are length-prefixed.
    p.b_repeat_headers = 0;
    p.b_annexb = 0;
    p.b_aud = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_bitrate = a.kbit();
    p.rc.i_vbv_max_bitrate = a.kbit();
    p.rc.i_vbv_buffer_size = vbv(a.kbit());
    p.vui.b_fullrange = 0;
    p.vui.i_colorprim = 1;
    p.vui.i_transfer = 1;
    p.vui.i_colmatrix = 1;
    if (x264_param_apply_profile(&p, "high") < 0) return KODLAMA_HATASI;
    kodlayici_ = x264_encoder_open(&p);
    if (!kodlayici_) return KODLAMA_HATASI;
    x264_nal_t* nallar = nullptr;
    int n = 0;
    // Both an SPS and a PPS must be found, or opening fails.
    if (x264_encoder_headers(kodlayici_, &nallar, &n) < 0) return KODLAMA_HATASI;
    setler_ = setleri_al(
        nallar, n, {NAL_SPS, NAL_PPS}, [](const x264_nal_t& x) { return x.i_type; },
        [](const x264_nal_t& x) {
          return std::pair<const std::uint8_t*, int>(x.p_payload, x.i_payload);
        });
    return setler_.size() == 2 ? 0 : KODLAMA_HATASI;
  }

  void kodla_(const Is& is, KodlamaCiktisi& cikti) override {
    x264_picture_t resim;
    x264_picture_init(&resim);
    resim.img.i_csp = X264_CSP_NV12;
    resim.img.i_plane = 2;
    // The encoder reads the buffer's planes in place, both with the buffer's row stride.
    resim.img.plane[0] = is.tampon->y();
    resim.img.i_stride[0] = static_cast<int>(is.tampon->adim());
    resim.img.plane[1] = is.tampon->uv();
    resim.img.i_stride[1] = static_cast<int>(is.tampon->adim());
    resim.i_pts = is.sunum_us;
    resim.i_type = is.anahtar ? X264_TYPE_IDR : X264_TYPE_AUTO;
    // kaynak rides in opaque and is read back from the output picture, so the report names the
    // frame that came out.
    resim.opaque = reinterpret_cast<void*>(static_cast<std::uintptr_t>(is.kaynak));
    x264_picture_t cikan;
    x264_nal_t* nallar = nullptr;
    int n = 0;
    const int boy = x264_encoder_encode(kodlayici_, &nallar, &n, &resim, &cikan);
    if (boy < 0) {
      cikti.kodlandi(is.kaynak, KODLAMA_HATASI, nullptr);
    } else if (boy == 0 || n == 0) {
      cikti.kodlandi(is.kaynak, 0, nullptr);  // nothing came out: dropped
    } else {
      // The payloads of one frame lie one after the other.
      cikar(cikti, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cikan.opaque)),
            std::span<const std::uint8_t>(nallar[0].p_payload, static_cast<std::size_t>(boy)),
            cikan.b_keyframe != 0, setler_);
    }
  }

  void hiz_degistir(std::int32_t bit) override {
    x264_param_t p;
    // The current parameters are read back and only the rate fields change. The reconfigure result
    // is ignored, so a refused change keeps the old rate.
    x264_encoder_parameters(kodlayici_, &p);
    const int kbit = std::max(1, bit / 1000);
    p.rc.i_bitrate = kbit;
    p.rc.i_vbv_max_bitrate = kbit;
    p.rc.i_vbv_buffer_size = vbv(kbit);
    (void)x264_encoder_reconfig(kodlayici_, &p);
  }

 private:
  // Releases the encoder, also one a failed attempt left half made.
  void kapat() {
    if (kodlayici_) x264_encoder_close(kodlayici_);
    kodlayici_ = nullptr;
    setler_.clear();
  }

  x264_t* kodlayici_ = nullptr;
  std::vector<Birim> setler_;
};

// ---- HEVC ---------------------------------------------------------------------------

class X265Oturumu final : public IsciOturumu {
 public:
  using IsciOturumu::IsciOturumu;
  ~X265Oturumu() override {
    bitir();
    kapat();
  }

 protected:
  bool profil_uyar(katman::Profil p) const override { return p == katman::Profil::HevcAnaOtomatik; }

  std::int32_t kodlayici_ac(const Ayarlar& a) override {
    kapat();  // what a failed attempt before left
    // The parameters stay in param_ so that kodla_ can initialise output pictures with them.
    param_ = x265_param_alloc();
    if (!param_) return KODLAMA_HATASI;
    x265_param* p = param_;
    if (x265_param_default_preset(p, a.hiz_oncelikli ? "ultrafast" : "superfast", "zerolatency") <
        0) {
      return KODLAMA_HATASI;
    }
    p->logLevel = X265_LOG_NONE;
    p->sourceWidth = static_cast<int>(a.genislik);
    p->sourceHeight = static_cast<int>(a.yukseklik);
    // libx265 takes planar 4:2:0, so kodla_ splits the chroma.
    p->internalCsp = X265_CSP_I420;
    p->fpsNum = static_cast<std::uint32_t>(a.hiz());
    p->fpsDenom = 1;
    p->bRepeatHeaders = 0;
    p->bAnnexB = 0;
    p->bEmitInfoSEI = 0;
    p->bEnableAccessUnitDelimiters = 0;
    p->bframes = 0;
    p->lookaheadDepth = 0;
    p->scenecutThreshold = 0;
    p->bOpenGOP = 0;
    // This is -1 when sonsuz_aralik is true, otherwise the requested interval.
    p->keyframeMax = a.sonsuz_aralik() ? -1 : a.anahtar_araligi;
    p->frameNumThreads = 1;
    p->rc.rateControlMode = X265_RC_ABR;
    p->rc.bitrate = a.kbit();
    p->rc.vbvMaxBitrate = a.kbit();
    p->rc.vbvBufferSize = vbv(a.kbit());
    p->vui.bEnableVideoSignalTypePresentFlag = 1;
    p->vui.bEnableVideoFullRangeFlag = 0;
    p->vui.bEnableColorDescriptionPresentFlag = 1;
    p->vui.colorPrimaries = 1;
    p->vui.transferCharacteristics = 1;
    p->vui.matrixCoeffs = 1;
    if (x265_param_apply_profile(p, "main") < 0) return KODLAMA_HATASI;
    kodlayici_ = x265_encoder_open(p);
    if (!kodlayici_) return KODLAMA_HATASI;
    x265_nal* nallar = nullptr;
    std::uint32_t n = 0;
    if (x265_encoder_headers(kodlayici_, &nallar, &n) < 0) return KODLAMA_HATASI;
    setler_ = setleri_al(
        nallar, static_cast<int>(n), {32, 33, 34},  // VPS, SPS, PPS
        [](const x265_nal& x) { return static_cast<int>(x.type); },
        [](const x265_nal& x) {
          return std::pair<const std::uint8_t*, int>(x.payload, static_cast<int>(x.sizeBytes));
        });
    // A VPS, an SPS and a PPS must all be found.
    if (setler_.size() != 3) return KODLAMA_HATASI;
    resim_ = x265_picture_alloc();
    if (!resim_) return KODLAMA_HATASI;
    x265_picture_init(p, resim_);
    // These are scratch planes for the split chroma, one byte per two-by-two luma block rounded
    // up: 1920×1080 gives 960×540 bytes each.
    const std::size_t kg = (a.genislik + 1) / 2, ky = (a.yukseklik + 1) / 2;
    u_.resize(kg * ky);
    v_.resize(kg * ky);
    return 0;
  }

  void kodla_(const Is& is, KodlamaCiktisi& cikti) override {
    // The encoder takes planar 4:2:0: the interleaved CbCr plane is split.
    const auto& t = *is.tampon;
    // Cb is the even byte of each pair and Cr the odd one, for kroma_yuksekligi rows.
    const std::size_t kg = (t.genislik() + 1) / 2, ky = t.kroma_yuksekligi();
    for (std::size_t s = 0; s < ky; ++s) {
      const std::uint8_t* uv = t.uv() + s * t.adim();
      std::uint8_t* u = u_.data() + s * kg;
      std::uint8_t* v = v_.data() + s * kg;
      for (std::size_t i = 0; i < kg; ++i) {
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
      }
    }
    // The luma plane is passed in place; the cast only fits the picture's non-const field.
    resim_->planes[0] = const_cast<std::uint8_t*>(t.y());
    resim_->stride[0] = static_cast<int>(t.adim());
    resim_->planes[1] = u_.data();
    resim_->stride[1] = static_cast<int>(kg);
    resim_->planes[2] = v_.data();
    resim_->stride[2] = static_cast<int>(kg);
    resim_->colorSpace = X265_CSP_I420;
    resim_->bitDepth = 8;
    resim_->pts = is.sunum_us;
    resim_->sliceType = is.anahtar ? X265_TYPE_IDR : X265_TYPE_AUTO;
    resim_->userData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(is.kaynak));
    x265_picture cikan;
    // The output picture is initialised from the stored parameters before libx265 fills it.
    x265_picture_init(param_, &cikan);
    x265_nal* nallar = nullptr;
    std::uint32_t n = 0;
    const int r = x265_encoder_encode(kodlayici_, &nallar, &n, resim_, &cikan);
    if (r < 0) {
      cikti.kodlandi(is.kaynak, KODLAMA_HATASI, nullptr);
    } else if (r == 0 || n == 0) {
      cikti.kodlandi(is.kaynak, 0, nullptr);
    } else {
      std::size_t boy = 0;
      for (std::uint32_t i = 0; i < n; ++i) boy += nallar[i].sizeBytes;
      cikar(cikti, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cikan.userData)),
            std::span<const std::uint8_t>(nallar[0].payload, boy), IS_X265_TYPE_I(cikan.sliceType),
            setler_);
    }
  }

  void hiz_degistir(std::int32_t bit) override {
    // This temporary parameter block is freed after the reconfigure. If it cannot be allocated,
    // the rate stays unchanged.
    x265_param* p = x265_param_alloc();
    if (!p) return;
    x265_encoder_parameters(kodlayici_, p);
    const int kbit = std::max(1, bit / 1000);
    p->rc.bitrate = kbit;
    p->rc.vbvMaxBitrate = kbit;
    p->rc.vbvBufferSize = vbv(kbit);
    (void)x265_encoder_reconfig(kodlayici_, p);
    x265_param_free(p);
  }

 private:
  // Releases the encoder and its parameters and picture, also those of a
  // failed attempt.
  void kapat() {
    if (kodlayici_) x265_encoder_close(kodlayici_);
    if (resim_) x265_picture_free(resim_);
    if (param_) x265_param_free(param_);
    kodlayici_ = nullptr;
    resim_ = nullptr;
    param_ = nullptr;
    setler_.clear();
  }

  x265_param* param_ = nullptr;
  x265_encoder* kodlayici_ = nullptr;
  x265_picture* resim_ = nullptr;
  std::vector<Birim> setler_;
  std::vector<std::uint8_t> u_, v_;
};

}  // namespace

std::int32_t YazilimKodlama::oturum_yarat(const katman::OturumTanimi& tanim,
                                          const std::optional<katman::KodlayiciSecimi>& secim,
                                          katman::KodlamaCiktisi* cikti,
                                          std::unique_ptr<katman::SikistirmaOturumu>& oturum) {
  // Low-latency rate control is what these encoders do anyway.
  (void)secim;
  // Sizes must be even and between 16 and EN_BUYUK_KENAR in both directions.
  if (!cikti) return GECERSIZ_DEGER;
  if (tanim.genislik < 16 || tanim.yukseklik < 16 || tanim.genislik > EN_BUYUK_KENAR ||
      tanim.yukseklik > EN_BUYUK_KENAR || tanim.genislik % 2 != 0 || tanim.yukseklik % 2 != 0) {
    return GECERSIZ_DEGER;
  }
  if (tanim.kodek == katman::KODEK_H264) {
    oturum = std::make_unique<X264Oturumu>(tanim, cikti);
  } else if (tanim.kodek == katman::KODEK_HEVC) {
    oturum = std::make_unique<X265Oturumu>(tanim, cikti);
  } else {
    // Other codecs get KODLAYICI_YOK, and oturum is left unchanged.
    return KODLAYICI_YOK;
  }
  return 0;
}

}  // namespace zunta_mac::benzetim
