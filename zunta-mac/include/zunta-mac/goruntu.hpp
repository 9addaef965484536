// The platform layer's picture facilities: screen capture and the video
// encoder. Like the rest of the layer (katman.hpp) each facility is one small
// interface; the factory `katman::varsayilan()` picks the implementations. On
// Linux they are the synthetic capture source (sentetik.hpp) and the software
// encoders (yazilim.hpp).
//
// Capture follows the system's model: a permission, a listing of the
// shareable displays whose answer comes through a completion (on any thread,
// once, or never), and a stream with a configuration and an output object
// that one platform thread calls, one sample at a time, possibly even after
// the stream was stopped. Its pixel buffers are shared: a frame holds one
// reference, and the buffer goes back to its owner when the last is dropped.
//
// The encoder follows the system's compression session: created with or
// without an encoder selection, properties set one by one, prepared, fed
// frames with an optional forced key frame and a source reference that comes
// back with the output. The output callback runs on the encoder's own
// threads and carries the frame as 4-byte length-prefixed units with the
// sample's sync attachments and the parameter sets beside it. Destroying a
// session invalidates it: when the destructor returns, no callback is running
// and none will come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zunta_mac::katman {

// ---- Pixel buffers -----------------------------------------------------------

// '420v': bi-planar 4:2:0 Y'CbCr, video range.
inline constexpr std::uint32_t BICIM_420V = 0x34323076;

// Video-range levels of the format.
inline constexpr std::uint8_t Y_SIYAH = 16, Y_BEYAZ = 235, UV_NOTR = 128;

// One picture in the '420v' format: a luma plane of genislik × yukseklik bytes
// and an interleaved CbCr plane of ceil(genislik / 2) pairs × ceil(yukseklik /
// 2) rows. Rows may be longer than the picture (`adim`). Shared through
// std::shared_ptr; whoever made it learns of its release through the
// deleter or a weak_ptr.
class PikselTamponu {
 public:
  // Rows are padded to 64 bytes. Contents are undefined.
  PikselTamponu(std::uint32_t genislik, std::uint32_t yukseklik);
  PikselTamponu(const PikselTamponu&) = delete;
  PikselTamponu& operator=(const PikselTamponu&) = delete;

  std::uint32_t bicim() const { return BICIM_420V; }
  std::uint32_t genislik() const { return genislik_; }
  std::uint32_t yukseklik() const { return yukseklik_; }
  std::uint32_t kroma_yuksekligi() const { return (yukseklik_ + 1) / 2; }

  std::uint8_t* y() { return bellek_.get(); }
  const std::uint8_t* y() const { return bellek_.get(); }
  std::uint8_t* uv() { return bellek_.get() + y_boyu_; }
  const std::uint8_t* uv() const { return bellek_.get() + y_boyu_; }
  // Bytes from one row to the next, the same for both planes.
  std::size_t adim() const { return adim_; }

  // Fills the picture with one colour.
  void doldur(std::uint8_t y, std::uint8_t u, std::uint8_t v);

 private:
  std::uint32_t genislik_, yukseklik_;
  std::size_t adim_, y_boyu_;
  std::unique_ptr<std::uint8_t[]> bellek_;
};

// ---- Screen capture ------------------------------------------------------------

// A display as the shareable-content listing describes it (size in points).
struct PaylasilanEkran {
  std::uint32_t kimlik = 0;
  std::uint32_t genislik = 0, yukseklik = 0;
  bool operator==(const PaylasilanEkran&) const = default;
};

// The answer of a listing: the displays when it is given, otherwise the
// error's description when there is one; neither when the system gave
// neither.
struct PaylasilanIcerik {
  std::optional<std::vector<PaylasilanEkran>> ekranlar;
  std::optional<std::string> hata;
};

// Kinds of samples a stream delivers.
enum class OrnekTuru : std::uint8_t { Ekran, Ses, Mikrofon };

// The configuration of a capture stream.
struct AkisAyari {
  std::uint32_t genislik = 0, yukseklik = 0;  // size of the delivered frames, pixels
  std::uint32_t piksel_bicimi = BICIM_420V;
  // Minimum interval between two frames, aralik_pay / aralik_payda seconds.
  std::int64_t aralik_pay = 0;
  std::int32_t aralik_payda = 0;
  bool imlec_goster = true;
  std::uint32_t kuyruk_derinligi = 3;
  // Keep the display's aspect ratio (letterbox); set only where the system
  // offers the setting.
  std::optional<bool> en_boy_koru;
};

// The object that receives a stream's samples. Called by one platform thread,
// one sample at a time; possibly after the stream was stopped. `goruntu` is
// empty for a sample without an image buffer.
class YakalamaCiktisi {
 public:
  virtual ~YakalamaCiktisi() = default;
  virtual void ornek(OrnekTuru tur, std::shared_ptr<PikselTamponu> goruntu) = 0;
};

// One capture stream. Destroying it releases it (and its hold on the output).
class YakalamaAkisi {
 public:
  virtual ~YakalamaAkisi() = default;
  // Adds an output for one kind of sample; the error's description when it
  // cannot be added.
  virtual std::optional<std::string> cikti_ekle(std::shared_ptr<YakalamaCiktisi> cikti,
                                                OrnekTuru tur) = 0;
  // Starts the stream. `bitti` is called at most once, on any thread, with
  // nothing (started) or the error's description; it may never be called.
  virtual void baslat(std::function<void(std::optional<std::string> hata)> bitti) = 0;
  // Asks the stream to stop; not awaited.
  virtual void durdur() = 0;
};

class EkranYakalama {
 public:
  virtual ~EkranYakalama() = default;
  // Whether this process may record the screen.
  virtual bool izin_var() = 0;
  // Lets the system ask the user for the permission; the answer is not awaited.
  virtual void izin_iste() = 0;
  // Lists the shareable displays. `bitti` is called at most once, on any
  // thread; it may never be called.
  virtual void icerik_iste(std::function<void(PaylasilanIcerik)> bitti) = 0;
  // Whether a stream configuration has the aspect-ratio setting.
  virtual bool en_boy_ayari_var() = 0;
  // A new, stopped stream of the whole display (no window excluded).
  virtual std::unique_ptr<YakalamaAkisi> akis_yarat(const PaylasilanEkran& ekran,
                                                    const AkisAyari& ayar) = 0;
};

// ---- Video encoder ---------------------------------------------------------------

// Codec types.
inline constexpr std::uint32_t KODEK_HEVC = 0x68766331;  // 'hvc1'
inline constexpr std::uint32_t KODEK_H264 = 0x61766331;  // 'avc1'

// Session properties.
enum class Ozellik : std::uint8_t {
  GercekZamanli,          // bool
  KareSirasiDegisebilir,  // bool: frames may leave in another order than submitted
  HizOncelikli,           // bool: encoding speed over quality
  ProfilSeviye,           // Profil
  BeklenenKareHizi,       // int32 frames per second
  EnYuksekKareHizi,       // int32: highest real-time frame rate
  EnUzunAnahtarAraligi,   // int32 frames between key frames
  OrtalamaBitHizi,        // int32 bits per second
};

enum class Profil : std::uint8_t { H264YuksekOtomatik, HevcAnaOtomatik };

using OzellikDegeri = std::variant<bool, std::int32_t, Profil>;

// The encoder selection of a new session.
struct KodlayiciSecimi {
  bool dusuk_gecikmeli_hiz = false;  // low-latency rate control
};

struct OturumTanimi {
  std::uint32_t genislik = 0, yukseklik = 0;
  std::uint32_t kodek = KODEK_H264;
};

// One attachment dictionary of an encoded sample: the "not sync" key when
// present.
struct OrnekEki {
  std::optional<bool> senkron_degil;
};

// An encoded sample as the output callback sees it. The spans are valid
// during the callback only.
struct KodluOrnek {
  // The frame's bytes (4-byte big-endian length-prefixed units); none when
  // the sample has no data buffer.
  std::optional<std::span<const std::uint8_t>> veri;
  // The attachments array; none when the sample has none.
  std::optional<std::span<const OrnekEki>> ekler;
  // The format description's parameter sets (bare units, in order) and the
  // count it reports; asking for an index past `parametre_setleri` fails.
  std::span<const std::span<const std::uint8_t>> parametre_setleri;
  std::size_t parametre_sayisi = 0;
};

// Status of a failed parameter-set read (kCMFormatDescriptionError_InvalidParameter).
inline constexpr std::int32_t PARAMETRE_YOK = -12710;

// Reads parameter set `sira` of a sample: status 0 with the set and the
// count of sets, or PARAMETRE_YOK.
std::int32_t parametre_seti(const KodluOrnek& ornek, std::size_t sira,
                            std::span<const std::uint8_t>& set, std::size_t& sayi);

// The output callback of a session with its context.
class KodlamaCiktisi {
 public:
  virtual ~KodlamaCiktisi() = default;
  // One encoded frame, or a failure (`durum` not 0). `kaynak` is the source
  // reference given with the frame; `ornek` is null when there is no sample.
  virtual void kodlandi(std::uint64_t kaynak, std::int32_t durum, const KodluOrnek* ornek) = 0;
};

// One compression session. Destroying it invalidates it (see the top).
class SikistirmaOturumu {
 public:
  virtual ~SikistirmaOturumu() = default;
  // Sets one property; 0 on success.
  virtual std::int32_t ozellik_ayarla(Ozellik ozellik, OzellikDegeri deger) = 0;
  virtual std::int32_t hazirla() = 0;
  // Submits one frame with its presentation time in microseconds; the output
  // comes later through the callback. 0 when it was taken.
  virtual std::int32_t kodla(const std::shared_ptr<PikselTamponu>& tampon, std::int64_t sunum_us,
                             bool anahtar_zorla, std::uint64_t kaynak) = 0;
};

class KodlamaMotoru {
 public:
  virtual ~KodlamaMotoru() = default;
  // Creates a session that calls `cikti` (which must outlive it). Status 0
  // with the session in `oturum`, or a non-zero status.
  virtual std::int32_t oturum_yarat(const OturumTanimi& tanim,
                                    const std::optional<KodlayiciSecimi>& secim,
                                    KodlamaCiktisi* cikti,
                                    std::unique_ptr<SikistirmaOturumu>& oturum) = 0;
};

}  // namespace zunta_mac::katman
