#include "zunta-usb/libusb_usb.hpp"

#include <libusb.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ortak/bagimsiz.hpp"
#include "ortak/gunluk.hpp"

namespace zunta_usb {

namespace kanal = zunta::kanal;
using namespace std::chrono_literals;

// ---- Texts -------------------------------------------------------------------------

std::string utf16le_utf8(std::span<const std::uint8_t> veri) {
  std::string s;
  auto ekle = [&](std::uint32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  const std::size_t n = veri.size() / 2;
  auto birim = [&](std::size_t i) -> std::uint32_t { return veri[2 * i] | (veri[2 * i + 1] << 8); };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = birim(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && birim(i + 1) >= 0xDC00 &&
        birim(i + 1) <= 0xDFFF) {
      ekle(0x10000 + ((u - 0xD800) << 10) + (birim(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      ekle(0xFFFD);
    } else {
      ekle(u);
    }
  }
  return s;
}

namespace {

// bmRequestType of a request: direction | type | recipient.
constexpr std::uint8_t istek_turu(int yon, int tur, int alici) {
  return static_cast<std::uint8_t>(yon | tur | alici);
}

std::string usb_hatasi(int kod) {
  switch (kod) {
    case LIBUSB_ERROR_NO_DEVICE:
      return "USB aygıtı yok (çıkarıldı)";
    case LIBUSB_ERROR_ACCESS:
      return "USB aygıtına erişim izni yok";
    case LIBUSB_ERROR_BUSY:
      return "USB arayüzü başka bir program tarafından kullanılıyor";
    case LIBUSB_ERROR_TIMEOUT:
      return "USB aktarımı zaman aşımına uğradı";
    case LIBUSB_ERROR_PIPE:
      return "USB aygıtı isteği reddetti";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "USB işlemi bu sistemde desteklenmiyor";
    case LIBUSB_ERROR_NOT_FOUND:
      return "USB arayüzü bulunamadı";
    case LIBUSB_ERROR_NO_MEM:
      return "USB için bellek yetmedi";
    default:
      return std::string("USB hatası: ") + libusb_error_name(kod);
  }
}

std::string aktarim_hatasi(int durum) {
  switch (durum) {
    case LIBUSB_TRANSFER_TIMED_OUT:
      return "USB aktarımı zaman aşımına uğradı";
    case LIBUSB_TRANSFER_CANCELLED:
      return "USB aktarımı durduruldu";
    case LIBUSB_TRANSFER_STALL:
      return "USB uç noktası durdu";
    case LIBUSB_TRANSFER_NO_DEVICE:
      return "USB aygıtı yok (çıkarıldı)";
    case LIBUSB_TRANSFER_OVERFLOW:
      return "USB aktarımında taşma";
    default:
      return "USB aktarımı başarısız";
  }
}

unsigned int ms(std::chrono::milliseconds sure) {
  return static_cast<unsigned int>(std::clamp<long long>(sure.count(), 1, 3'600'000));
}

// How long a reader or sender waits, when it goes, for its cancelled
// transfers to come back before it leaves them (and their buffers) be.
constexpr auto IPTAL_BEKLEMESI = 5s;

// The product string, read through the opened device; none when the device
// cannot be opened or has none.
std::optional<std::string> urun_adi_oku(libusb_device* dev, std::uint8_t indeks,
                                        std::chrono::milliseconds sure) {
  if (indeks == 0) return std::nullopt;
  libusb_device_handle* h = nullptr;
  if (libusb_open(dev, &h) != 0) return std::nullopt;
  unsigned char tampon[255];
  constexpr std::uint8_t STANDART_GIRIS = LIBUSB_ENDPOINT_IN;
  std::uint16_t dil = 0x0409;
  int r = libusb_control_transfer(h, STANDART_GIRIS, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                  LIBUSB_DT_STRING << 8, 0, tampon, sizeof tampon, ms(sure));
  if (r >= 4) dil = static_cast<std::uint16_t>(tampon[2] | (tampon[3] << 8));
  r = libusb_control_transfer(h, STANDART_GIRIS, LIBUSB_REQUEST_GET_DESCRIPTOR,
                              static_cast<std::uint16_t>((LIBUSB_DT_STRING << 8) | indeks), dil,
                              tampon, sizeof tampon, ms(sure));
  libusb_close(h);
  if (r < 2 || tampon[1] != LIBUSB_DT_STRING) return std::nullopt;
  const std::size_t uzunluk = std::min<std::size_t>(static_cast<std::size_t>(r), tampon[0]);
  if (uzunluk < 2) return std::nullopt;
  auto metin = utf16le_utf8(std::span<const std::uint8_t>(tampon + 2, uzunluk - 2));
  if (metin.empty()) return std::nullopt;
  return metin;
}

class LibusbTesisi;
class LibusbAcikCihaz;

// ---- Bulk IN: a reader with transfers in flight ----------------------------------------

// The transfers of one reader or sender and their buffers. Shared with
// libusb's completion callback, which runs on whichever thread handles
// libusb's events. It keeps the device open: a transfer that may still
// complete needs its handle.
struct Yuva;
struct AktarimDurumu {
  virtual ~AktarimDurumu() = default;
  std::shared_ptr<LibusbAcikCihaz> cihaz;  // released last, after the transfers
  std::mutex kilit;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Yuva>> yuvalar;
  // Its owner gave up waiting for the cancelled transfers: the callback of
  // the last one hands the state to the facility to be released.
  bool terk = false;

  // Under `kilit`.
  bool ucusta_var() const;
};

struct Yuva {
  AktarimDurumu* sahip = nullptr;
  libusb_transfer* aktarim = nullptr;
  std::vector<std::uint8_t> tampon;
  bool ucusta = false;
  int durum = LIBUSB_TRANSFER_COMPLETED;
  std::size_t uzunluk = 0;  // bytes the completed transfer carried
  std::size_t okunan = 0;   // of them, already read

  ~Yuva() {
    if (aktarim) libusb_free_transfer(aktarim);
  }
};

bool AktarimDurumu::ucusta_var() const {
  return std::any_of(yuvalar.begin(), yuvalar.end(), [](const auto& y) { return y->ucusta; });
}

// Called, outside its lock, by the callback that completed the last transfer
// of an abandoned state: the facility releases it on its event thread, out
// of libusb's event handling (closing the device may release the facility).
void terk_edilen_bitti(AktarimDurumu* d);

// Cancels the transfers still in flight and waits for them. When they do not
// come back in time the state, with the device open, is left to the
// callbacks: the last one hands it to the facility, which releases it then.
void iptal_et_ve_bekle(std::unique_ptr<AktarimDurumu>& d) {
  std::vector<libusb_transfer*> ucustakiler;
  {
    std::lock_guard k(d->kilit);
    for (auto& y : d->yuvalar) {
      if (y->ucusta) ucustakiler.push_back(y->aktarim);
    }
  }
  for (auto* a : ucustakiler) libusb_cancel_transfer(a);
  std::unique_lock k(d->kilit);
  if (d->cv.wait_for(k, IPTAL_BEKLEMESI, [&] { return !d->ucusta_var(); })) return;
  // Still under the lock that the callbacks take: the last one sees the mark.
  d->terk = true;
  k.unlock();
  (void)d.release();
}

void LIBUSB_CALL aktarim_bitti(libusb_transfer* a) {
  auto* y = static_cast<Yuva*>(a->user_data);
  auto* d = y->sahip;
  bool sahipsiz = false;
  {
    std::lock_guard k(d->kilit);
    y->ucusta = false;
    y->durum = a->status;
    y->uzunluk = static_cast<std::size_t>(std::max(0, a->actual_length));
    sahipsiz = d->terk && !d->ucusta_var();
    // Under the lock: the owner may free the state once it sees the flag.
    d->cv.notify_all();
  }
  if (sahipsiz) terk_edilen_bitti(d);
}

class LibusbOkuyucu final : public zunta::kablo::BaytOkuyucu {
 public:
  LibusbOkuyucu(std::shared_ptr<LibusbAcikCihaz> cihaz, libusb_device_handle* h, std::uint8_t adres,
                std::size_t aktarim, std::size_t ucustaki)
      : d_(std::make_unique<AktarimDurumu>()) {
    d_->cihaz = std::move(cihaz);
    for (std::size_t i = 0; i < std::max<std::size_t>(1, ucustaki); ++i) {
      auto y = std::make_unique<Yuva>();
      y->sahip = d_.get();
      y->tampon.resize(aktarim);
      y->aktarim = libusb_alloc_transfer(0);
      if (!y->aktarim) throw std::bad_alloc();
      libusb_fill_bulk_transfer(y->aktarim, h, adres, y->tampon.data(),
                                static_cast<int>(y->tampon.size()), aktarim_bitti, y.get(), 0);
      d_->yuvalar.push_back(std::move(y));
    }
  }

  ~LibusbOkuyucu() override { iptal_et_ve_bekle(d_); }

  // Submits every transfer.
  ortak::Sonuc<void> baslat() {
    for (auto& y : d_->yuvalar) {
      {
        std::lock_guard k(d_->kilit);
        y->ucusta = true;
      }
      if (int r = libusb_submit_transfer(y->aktarim); r < 0) {
        std::lock_guard k(d_->kilit);
        y->ucusta = false;
        return ortak::hata(usb_hatasi(r));
      }
    }
    return ortak::basarili();
  }

  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override {
    std::unique_lock k(d_->kilit);
    for (;;) {
      if (hata_) return ortak::hata(*hata_);
      Yuva& y = *d_->yuvalar[bas_];
      d_->cv.wait(k, [&] { return !y.ucusta; });
      if (y.durum != LIBUSB_TRANSFER_COMPLETED) {
        hata_ = aktarim_hatasi(y.durum);
        continue;
      }
      if (y.okunan < y.uzunluk) {
        const std::size_t n = std::min(hedef.size(), y.uzunluk - y.okunan);
        std::memcpy(hedef.data(), y.tampon.data() + y.okunan, n);
        y.okunan += n;
        if (y.okunan == y.uzunluk) yeniden_gonder(y, k);
        return n;
      }
      // A zero-length packet carries nothing: the stream goes on.
      yeniden_gonder(y, k);
    }
  }

 private:
  // Submits `y` again and moves on to the next transfer.
  void yeniden_gonder(Yuva& y, std::unique_lock<std::mutex>& k) {
    y.okunan = 0;
    y.uzunluk = 0;
    y.ucusta = true;
    bas_ = (bas_ + 1) % d_->yuvalar.size();
    k.unlock();
    const int r = libusb_submit_transfer(y.aktarim);
    k.lock();
    if (r < 0) {
      y.ucusta = false;
      y.durum = LIBUSB_TRANSFER_ERROR;
      if (!hata_) hata_ = usb_hatasi(r);
    }
  }

  std::unique_ptr<AktarimDurumu> d_;  // keeps the device open
  std::size_t bas_ = 0;               // the transfer read next
  std::optional<std::string> hata_;   // once the stream failed, it stays failed
};

// ---- Bulk OUT: asynchronous transfers, waited for at `tamamla` -------------------

void LIBUSB_CALL cikis_bitti(libusb_transfer* a);

struct CikisDurumu : AktarimDurumu {
  std::deque<Yuva*> bos;
  std::size_t ucusta = 0;
  std::optional<std::string> hata;  // the first since the last `tamamla`
};

void LIBUSB_CALL cikis_bitti(libusb_transfer* a) {
  auto* y = static_cast<Yuva*>(a->user_data);
  auto* d = static_cast<CikisDurumu*>(y->sahip);
  bool sahipsiz = false;
  {
    std::lock_guard k(d->kilit);
    y->ucusta = false;
    --d->ucusta;
    if (!d->hata) {
      if (a->status != LIBUSB_TRANSFER_COMPLETED) {
        d->hata = aktarim_hatasi(a->status);
      } else if (a->actual_length != a->length) {
        d->hata = "USB aktarımı eksik kaldı";
      }
    }
    d->bos.push_back(y);
    sahipsiz = d->terk && !d->ucusta_var();
    d->cv.notify_all();
  }
  if (sahipsiz) terk_edilen_bitti(d);
}

class LibusbCikis final : public TopluCikis {
 public:
  LibusbCikis(std::shared_ptr<LibusbAcikCihaz> cihaz, libusb_device_handle* h, std::uint8_t adres,
              std::size_t en_cok)
      : h_(h),
        adres_(adres),
        en_cok_(std::max<std::size_t>(1, en_cok)),
        d_(std::make_unique<CikisDurumu>()) {
    d_->cihaz = std::move(cihaz);
  }

  ~LibusbCikis() override {
    std::unique_ptr<AktarimDurumu> d = std::move(d_);
    iptal_et_ve_bekle(d);
  }

  ortak::Sonuc<void> gonder(std::span<const std::uint8_t> veri) override {
    std::unique_lock k(d_->kilit);
    if (d_->hata) return ortak::hata(*d_->hata);
    d_->cv.wait(k, [&] { return !d_->bos.empty() || d_->yuvalar.size() < en_cok_; });
    Yuva* y = nullptr;
    if (!d_->bos.empty()) {
      y = d_->bos.front();
      d_->bos.pop_front();
    } else {
      auto yeni = std::make_unique<Yuva>();
      yeni->sahip = d_.get();
      yeni->aktarim = libusb_alloc_transfer(0);
      if (!yeni->aktarim) return ortak::hata(usb_hatasi(LIBUSB_ERROR_NO_MEM));
      y = yeni.get();
      d_->yuvalar.push_back(std::move(yeni));
    }
    y->tampon.assign(veri.begin(), veri.end());
    libusb_fill_bulk_transfer(y->aktarim, h_, adres_, y->tampon.data(),
                              static_cast<int>(y->tampon.size()), cikis_bitti, y, 0);
    y->ucusta = true;
    ++d_->ucusta;
    k.unlock();
    const int r = libusb_submit_transfer(y->aktarim);
    k.lock();
    if (r < 0) {
      y->ucusta = false;
      --d_->ucusta;
      d_->bos.push_back(y);
      if (!d_->hata) d_->hata = usb_hatasi(r);
      d_->cv.notify_all();
      return ortak::hata(*d_->hata);
    }
    return ortak::basarili();
  }

  ortak::Sonuc<void> tamamla() override {
    std::unique_lock k(d_->kilit);
    d_->cv.wait(k, [&] { return d_->ucusta == 0; });
    auto hata = std::exchange(d_->hata, std::nullopt);
    if (hata) return ortak::hata(*hata);
    return ortak::basarili();
  }

 private:
  libusb_device_handle* h_;
  std::uint8_t adres_;
  std::size_t en_cok_;
  std::unique_ptr<CikisDurumu> d_;  // keeps the device open
};

// ---- An opened device --------------------------------------------------------------

class LibusbAcikCihaz final : public AcikCihaz,
                              public std::enable_shared_from_this<LibusbAcikCihaz> {
 public:
  LibusbAcikCihaz(std::shared_ptr<LibusbTesisi> tesis, libusb_device_handle* h, LibusbAyari ayar)
      : tesis_(std::move(tesis)), h_(h), ayar_(ayar) {}

  ~LibusbAcikCihaz() override {
    for (auto n : alinanlar_) libusb_release_interface(h_, n);
    libusb_close(h_);
  }

  LibusbTesisi& tesis() const { return *tesis_; }

  ortak::Sonuc<std::vector<std::uint8_t>> kontrol_al(std::uint8_t istek, std::uint16_t deger,
                                                     std::uint16_t indeks, std::uint16_t uzunluk,
                                                     std::chrono::milliseconds sure) override {
    std::vector<std::uint8_t> tampon(uzunluk);
    const int r = libusb_control_transfer(
        h_, istek_turu(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_TYPE_VENDOR, LIBUSB_RECIPIENT_DEVICE),
        istek, deger, indeks, tampon.data(), uzunluk, ms(sure));
    if (r < 0) return ortak::hata(usb_hatasi(r));
    tampon.resize(static_cast<std::size_t>(r));
    return tampon;
  }

  ortak::Sonuc<void> kontrol_gonder(std::uint8_t istek, std::uint16_t deger, std::uint16_t indeks,
                                    std::span<const std::uint8_t> veri,
                                    std::chrono::milliseconds sure) override {
    if (veri.size() > 0xFFFF) return ortak::hata("USB denetim verisi çok uzun");
    std::vector<std::uint8_t> tampon(veri.begin(), veri.end());
    const int r = libusb_control_transfer(
        h_, istek_turu(LIBUSB_ENDPOINT_OUT, LIBUSB_REQUEST_TYPE_VENDOR, LIBUSB_RECIPIENT_DEVICE),
        istek, deger, indeks, tampon.data(), static_cast<std::uint16_t>(tampon.size()), ms(sure));
    if (r < 0) return ortak::hata(usb_hatasi(r));
    return ortak::basarili();
  }

  ortak::Sonuc<void> arayuzu_al(std::uint8_t numara) override {
    // Not every system can detach a kernel driver; claiming then tells.
    (void)libusb_set_auto_detach_kernel_driver(h_, 1);
    if (int r = libusb_claim_interface(h_, numara); r < 0) return ortak::hata(usb_hatasi(r));
    std::lock_guard k(kilit_);
    alinanlar_.push_back(numara);
    return ortak::basarili();
  }

  ortak::Sonuc<std::optional<ArayuzTanimi>> gecerli_ayar(std::uint8_t numara) override {
    // The current alternate setting (GET_INTERFACE); a device that refuses
    // the request is taken to be at setting 0.
    std::uint8_t alternatif = 0;
    unsigned char cevap = 0;
    if (libusb_control_transfer(h_,
                                istek_turu(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_TYPE_STANDARD,
                                           LIBUSB_RECIPIENT_INTERFACE),
                                LIBUSB_REQUEST_GET_INTERFACE, 0, numara, &cevap, 1,
                                ms(ayar_.dizgi_suresi)) == 1) {
      alternatif = cevap;
    }
    libusb_config_descriptor* yapi = nullptr;
    const int r = libusb_get_active_config_descriptor(libusb_get_device(h_), &yapi);
    if (r == LIBUSB_ERROR_NOT_FOUND) return std::optional<ArayuzTanimi>();
    if (r < 0) return ortak::hata(usb_hatasi(r));
    const libusb_interface_descriptor* bulunan = nullptr;
    for (int i = 0; i < yapi->bNumInterfaces && !bulunan; ++i) {
      const auto& arayuz = yapi->interface[i];
      const libusb_interface_descriptor* ilk = nullptr;
      for (int j = 0; j < arayuz.num_altsetting; ++j) {
        const auto& a = arayuz.altsetting[j];
        if (a.bInterfaceNumber != numara) continue;
        if (!ilk) ilk = &a;
        if (a.bAlternateSetting == alternatif) bulunan = &a;
      }
      if (!bulunan) bulunan = ilk;
    }
    std::optional<ArayuzTanimi> tanim;
    if (bulunan) {
      tanim.emplace();
      tanim->numara = bulunan->bInterfaceNumber;
      tanim->alternatif = bulunan->bAlternateSetting;
      tanim->sinif = bulunan->bInterfaceClass;
      for (int e = 0; e < bulunan->bNumEndpoints; ++e) {
        const auto& u = bulunan->endpoint[e];
        tanim->uc_noktalari.push_back({u.bEndpointAddress, u.bmAttributes,
                                       static_cast<std::uint16_t>(u.wMaxPacketSize & 0x7FF)});
      }
    }
    libusb_free_config_descriptor(yapi);
    return tanim;
  }

  ortak::Sonuc<std::unique_ptr<zunta::kablo::BaytOkuyucu>> toplu_okuyucu(
      std::uint8_t adres, std::size_t aktarim, std::size_t ucustaki) override {
    std::unique_ptr<LibusbOkuyucu> o;
    try {
      o = std::make_unique<LibusbOkuyucu>(shared_from_this(), h_, adres, aktarim, ucustaki);
    } catch (const std::bad_alloc&) {
      return ortak::hata(usb_hatasi(LIBUSB_ERROR_NO_MEM));
    }
    if (auto s = o->baslat(); !s) return s.hatasi();
    return std::unique_ptr<zunta::kablo::BaytOkuyucu>(std::move(o));
  }

  ortak::Sonuc<std::unique_ptr<TopluCikis>> toplu_cikis(std::uint8_t adres) override {
    return std::unique_ptr<TopluCikis>(
        std::make_unique<LibusbCikis>(shared_from_this(), h_, adres, ayar_.en_cok_cikis));
  }

 private:
  std::shared_ptr<LibusbTesisi> tesis_;  // keeps the context and its event thread
  libusb_device_handle* h_;
  LibusbAyari ayar_;
  std::mutex kilit_;
  std::vector<std::uint8_t> alinanlar_;  // claimed interfaces
};

// ---- An attached device --------------------------------------------------------------

// The library's context. The facility and every device reference hold it,
// so it ends after the last of them (a worker may release a device after
// the facility is gone).
struct Baglam {
  libusb_context* c = nullptr;
  ~Baglam() {
    if (c) libusb_exit(c);
  }
};

class LibusbCihazi final : public UsbCihazi {
 public:
  LibusbCihazi(std::shared_ptr<LibusbTesisi> tesis, TakmaTakibi::Tutamak dev, CihazBilgisi bilgi,
               LibusbAyari ayar)
      : tesis_(std::move(tesis)), dev_(std::move(dev)), bilgi_(std::move(bilgi)), ayar_(ayar) {}

  const CihazBilgisi& bilgi() const override { return bilgi_; }

  ortak::Sonuc<std::shared_ptr<AcikCihaz>> ac() override {
    libusb_device_handle* h = nullptr;
    if (int r = libusb_open(static_cast<libusb_device*>(dev_.get()), &h); r < 0) {
      return ortak::hata(usb_hatasi(r));
    }
    try {
      return std::shared_ptr<AcikCihaz>(std::make_shared<LibusbAcikCihaz>(tesis_, h, ayar_));
    } catch (const std::bad_alloc&) {
      libusb_close(h);
      return ortak::hata(usb_hatasi(LIBUSB_ERROR_NO_MEM));
    }
  }

 private:
  std::shared_ptr<LibusbTesisi> tesis_;  // keeps the event thread
  TakmaTakibi::Tutamak dev_;             // a reference to the libusb device
  CihazBilgisi bilgi_;
  LibusbAyari ayar_;
};

// ---- The facility ----------------------------------------------------------------------

class LibusbTesisi final : public UsbTesisi, public std::enable_shared_from_this<LibusbTesisi> {
 public:
  explicit LibusbTesisi(LibusbAyari ayar)
      : ayar_(ayar),
        takip_(
            [this](const TakmaTakibi::Tutamak& t, CihazNo no,
                   bool tam) -> std::shared_ptr<UsbCihazi> {
              auto ben = weak_from_this().lock();
              if (!ben) return nullptr;  // the facility is going
              return cihaz_yap(std::move(ben), t, no, tam);
            },
            ayar.takip) {}

  ~LibusbTesisi() override {
    // The workers first: one may be making a device with this object.
    takip_.durdur();
    dur_.store(true);
    yasiyor_->store(false);
    if (ip_.joinable()) {
      if (ip_.get_id() == std::this_thread::get_id()) {
        // The last reference went on the event thread itself: it ends as soon
        // as this returns, without touching this object again, and is joined
        // at the process's end.
        ortak::bagimsiz_birak(std::move(ip_));
      } else {
        libusb_interrupt_event_handler(baglam_->c);
        ip_.join();
      }
    }
    if (takma_var_) libusb_hotplug_deregister_callback(baglam_->c, takma_);
    for (auto& [geldi, dev] : bekleyen_) libusb_unref_device(dev);
  }

  ortak::Sonuc<kanal::Alici<TakmaOlayi>> olaylari_baslat() override {
    std::lock_guard b(baslatma_kilidi_);
    if (ip_.joinable() || takma_var_) return ortak::hata("USB takma bildirimleri zaten başladı");
    if (auto s = baglam_ac(); !s) return s.hatasi();
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
      return ortak::hata("bu sistemde USB takma bildirimi yok");
    }
    // No LIBUSB_HOTPLUG_ENUMERATE: the devices present are listed separately.
    const int r = libusb_hotplug_register_callback(
        baglam_->c,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &LibusbTesisi::takma_cagrisi, this, &takma_);
    if (r < 0) return ortak::hata("USB takma bildirimleri başlatılamadı: " + usb_hatasi(r));
    takma_var_ = true;
    auto [gonderen, alici] = kanal::sinirsiz<TakmaOlayi>();
    if (auto s = takip_.baslat(std::move(gonderen)); !s) return s.hatasi();
    try {
      ip_ = std::thread(&LibusbTesisi::olay_dongusu, this, yasiyor_);
    } catch (const std::system_error& e) {
      return ortak::hata(std::string("USB olay iş parçacığı başlatılamadı: ") + e.what());
    }
    return std::move(alici);
  }

  ortak::Sonuc<std::vector<std::shared_ptr<UsbCihazi>>> listele() override {
    {
      std::lock_guard b(baslatma_kilidi_);
      if (auto s = baglam_ac(); !s) return s.hatasi();
    }
    libusb_device** liste = nullptr;
    const ssize_t n = libusb_get_device_list(baglam_->c, &liste);
    if (n < 0)
      return ortak::hata("USB aygıtları listelenemedi: " + usb_hatasi(static_cast<int>(n)));
    std::vector<TakmaTakibi::Tutamak> tutamaklar;
    for (ssize_t i = 0; i < n; ++i) tutamaklar.push_back(tutamak(liste[i]));
    libusb_free_device_list(liste, 1);
    // A device that arrived since the hot-plug stream started is the
    // stream's to report.
    std::vector<std::shared_ptr<UsbCihazi>> cihazlar;
    auto ben = shared_from_this();
    for (const auto& t : tutamaklar) {
      if (auto no = takip_.listede(t)) cihazlar.push_back(cihaz_yap(ben, t, *no, true));
    }
    return cihazlar;
  }

  // Takes an abandoned transfer state whose last transfer came back; see
  // `terk_edilen_bitti`.
  void terk_edileni_al(AktarimDurumu* d) {
    std::lock_guard k(kilit_);
    terkler_.push_back(d);
  }

 private:
  // What one round of the event thread leaves to be released outside the
  // object: the last reference to it may be among them.
  struct Artiklar {
    std::shared_ptr<LibusbTesisi> ben;
    std::vector<std::unique_ptr<AktarimDurumu>> terkler;
  };

  // Under `baslatma_kilidi_`.
  ortak::Sonuc<void> baglam_ac() {
    if (baglam_) return ortak::basarili();
    libusb_context* b = nullptr;
    if (int r = libusb_init(&b); r < 0) return ortak::hata("USB başlatılamadı: " + usb_hatasi(r));
    auto baglam = std::make_shared<Baglam>();
    baglam->c = b;
    baglam_ = std::move(baglam);
    return ortak::basarili();
  }

  // A reference to `dev` that holds the context.
  TakmaTakibi::Tutamak tutamak(libusb_device* dev) {
    return TakmaTakibi::Tutamak(libusb_ref_device(dev), [b = baglam_](void* p) {
      libusb_unref_device(static_cast<libusb_device*>(p));
    });
  }

  // Called by libusb on the thread handling its events: only note the
  // device (a reference is kept until the event thread has passed it on).
  static int LIBUSB_CALL takma_cagrisi(libusb_context*, libusb_device* dev,
                                       libusb_hotplug_event olay, void* veri) {
    auto* t = static_cast<LibusbTesisi*>(veri);
    std::lock_guard k(t->kilit_);
    t->bekleyen_.emplace_back(olay == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(dev));
    return 0;
  }

  // The longest one wait in libusb, in seconds: only a bound for libusb's
  // sake, no wake-up anything needs.
  static constexpr time_t UYKU_SINIRI = 3600;

  static void olay_dongusu(LibusbTesisi* t, std::shared_ptr<std::atomic<bool>> yasiyor) {
    ortak::is_parcacigini_adlandir("usb-olay");
    for (;;) {
      Artiklar artik = t->tur();
      artik = {};  // may destroy *t; its destructor then marks `yasiyor`
      if (!yasiyor->load() || t->dur_.load()) return;
    }
  }

  // One round: lets libusb handle its events, sleeping until one comes (a
  // hot-plug note, a transfer's completion) or the destructor interrupts
  // the wait, then passes the hot-plug notes it left to the bookkeeping,
  // which makes arrivals on its workers (opening a device takes time this
  // thread has not got: it completes every open device's transfers). An
  // interruption before the wait began is kept by libusb and ends the next
  // wait at once.
  Artiklar tur() {
    Artiklar artik;
    timeval tv{};
    tv.tv_sec = UYKU_SINIRI;
    const int r = libusb_handle_events_timeout_completed(baglam_->c, &tv, nullptr);
    const bool ariza = r < 0 && r != LIBUSB_ERROR_INTERRUPTED && r != LIBUSB_ERROR_TIMEOUT;
    std::vector<std::pair<bool, libusb_device*>> notlar;
    {
      std::lock_guard k(kilit_);
      notlar.swap(bekleyen_);
      for (auto* d : terkler_) artik.terkler.emplace_back(d);
      terkler_.clear();
    }
    artik.ben = weak_from_this().lock();  // none while the destructor runs
    for (auto& [geldi, dev] : notlar) {
      if (geldi) {
        if (artik.ben) takip_.geldi(tutamak(dev));
      } else {
        takip_.gitti(dev);
      }
      libusb_unref_device(dev);
    }
    if (ariza) {
      takip_.ariza("USB olayları işlenemiyor: " + usb_hatasi(r));
      std::this_thread::sleep_for(ayar_.ariza_beklemesi);
    }
    return artik;
  }

  // `tam`: with the product string, read through the opened device (two
  // control transfers of up to `dizgi_suresi` each).
  std::shared_ptr<UsbCihazi> cihaz_yap(std::shared_ptr<LibusbTesisi> ben,
                                       const TakmaTakibi::Tutamak& t, CihazNo no, bool tam) {
    auto* dev = static_cast<libusb_device*>(t.get());
    CihazBilgisi b;
    b.kimlik = no;
    libusb_device_descriptor d{};
    std::uint8_t urun_dizgisi = 0;
    if (libusb_get_device_descriptor(dev, &d) == 0) {
      b.satici = d.idVendor;
      b.urun = d.idProduct;
      b.sinif = d.bDeviceClass;
      urun_dizgisi = d.iProduct;
    }
    libusb_config_descriptor* yapi = nullptr;
    if (libusb_get_active_config_descriptor(dev, &yapi) == 0) {
      for (int i = 0; i < yapi->bNumInterfaces; ++i) {
        if (yapi->interface[i].num_altsetting > 0) {
          b.arayuz_siniflari.push_back(yapi->interface[i].altsetting[0].bInterfaceClass);
        }
      }
      libusb_free_config_descriptor(yapi);
    }
    if (tam) b.urun_adi = urun_adi_oku(dev, urun_dizgisi, ayar_.dizgi_suresi);
    return std::make_shared<LibusbCihazi>(std::move(ben), t, std::move(b), ayar_);
  }

  LibusbAyari ayar_;
  std::mutex baslatma_kilidi_;
  std::shared_ptr<Baglam> baglam_;  // set once, under `baslatma_kilidi_`
  libusb_hotplug_callback_handle takma_{};
  bool takma_var_ = false;
  // The event thread, when it ends on itself, is handed over to the
  // process's end, which waits for this object until then.
  ortak::BeklenenNesne bekleme_;
  std::thread ip_;
  std::atomic<bool> dur_{false};
  std::shared_ptr<std::atomic<bool>> yasiyor_ = std::make_shared<std::atomic<bool>>(true);

  std::mutex kilit_;                                       // guards the two below
  std::vector<std::pair<bool, libusb_device*>> bekleyen_;  // from the callback; referenced
  std::vector<AktarimDurumu*> terkler_;                    // abandoned, all transfers back

  // Identities, each device reported once, and the workers that make
  // arrivals. Stopped first thing in the destructor.
  TakmaTakibi takip_;
};

void terk_edilen_bitti(AktarimDurumu* d) {
  d->cihaz->tesis().terk_edileni_al(d);
}

}  // namespace

std::shared_ptr<UsbTesisi> libusb_tesisi(LibusbAyari ayar) {
  return std::make_shared<LibusbTesisi>(ayar);
}

std::shared_ptr<UsbTesisi> usb_tesisi() {
  return libusb_tesisi();
}

}  // namespace zunta_usb
