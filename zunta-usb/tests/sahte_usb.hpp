// Scripted USB devices for the accessory link's tests.
//
// A device answers request 51 with its protocol version, records the strings
// of request 52, and on 53 leaves the bus and comes back as an accessory
// (18D1:2D01, a new identity). An accessory's bulk endpoints are the host's
// end of a stream socket pair; the other end goes to the test, which runs
// the device's side of the cable tunnel on it. OUT transfers are written to
// the socket and their sizes recorded. As on a real device, an interface
// claimed through one open handle (kept open by its endpoints' reader and
// sender) cannot be claimed through another.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "zunta-usb/usb.hpp"

namespace zunta_usb::test {

// One control request as the device saw it.
struct Istek {
  CihazNo cihaz = 0;
  std::uint8_t istek = 0;
  std::uint16_t deger = 0;
  std::uint16_t indeks = 0;
  std::vector<std::uint8_t> veri;
};

// How a scripted device behaves.
struct SahteDavranis {
  std::vector<std::uint8_t> protokol{2, 0};  // the answer to request 51
  std::optional<std::string> acma_hatasi;    // every open fails with it
  std::optional<std::string> alma_hatasi;    // claiming an interface fails with it
  // This (request, index) fails with "USB aktarımı başarısız".
  std::optional<std::pair<std::uint8_t, std::uint16_t>> hatali_istek;
  bool cokme = false;  // control transfers throw
  // Interface 0's current alternate setting (accessories).
  std::optional<ArayuzTanimi> arayuz;
  // Request 53 makes it come back as an accessory.
  bool geri_gelir = true;
};

// Interface 0 of an accessory: bulk IN 0x81 and bulk OUT 0x01 with `paket`.
inline ArayuzTanimi aksesuar_arayuzu(std::uint16_t paket = 512) {
  return {0, 0, 0xFF, {{0x81, 0x02, paket}, {0x01, 0x02, paket}}};
}

// What the devices saw and made.
struct SahteKayit {
  std::mutex kilit;
  std::condition_variable cv;
  std::vector<Istek> istekler;
  std::map<CihazNo, int> acmalar;  // opens per device
  std::set<CihazNo> alinanlar;     // devices whose interface an open handle holds
  std::vector<std::pair<std::size_t, std::size_t>> okuyucular;  // transfer size, in flight
  std::vector<std::uint8_t> okuma_uclari, yazma_uclari;         // endpoint addresses opened
  std::vector<std::size_t> cikis_aktarimlari;                   // sizes of OUT transfers
  std::deque<int> tablet_uclari;  // the device's ends of the bulk endpoints, not yet taken

  template <class F>
  auto ile(F f) {
    std::lock_guard k(kilit);
    return f(*this);
  }
};

class SahteUsb;

// The bulk OUT endpoint: writes each transfer to the socket.
class SahteCikis final : public TopluCikis {
 public:
  SahteCikis(int fd, std::shared_ptr<SahteKayit> kayit, std::shared_ptr<void> acik)
      : fd_(fd), kayit_(std::move(kayit)), acik_(std::move(acik)) {}
  ~SahteCikis() override { ::close(fd_); }
  ortak::Sonuc<void> gonder(std::span<const std::uint8_t> veri) override {
    kayit_->ile([&](auto& k) { k.cikis_aktarimlari.push_back(veri.size()); });
    while (!veri.empty()) {
      const auto n = ::send(fd_, veri.data(), veri.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        hata_ = true;
        return ortak::hata("USB aktarımı başarısız");
      }
      veri = veri.subspan(static_cast<std::size_t>(n));
    }
    return ortak::basarili();
  }
  ortak::Sonuc<void> tamamla() override {
    if (hata_) return ortak::hata("USB aktarımı başarısız");
    return ortak::basarili();
  }

 private:
  int fd_;
  std::shared_ptr<SahteKayit> kayit_;
  std::shared_ptr<void> acik_;  // keeps the device open
  bool hata_ = false;
};

// The bulk IN endpoint's reader: the socket's, keeping the device open.
class SahteOkuyucu final : public zunta::kablo::BaytOkuyucu {
 public:
  SahteOkuyucu(std::unique_ptr<zunta::kablo::BaytOkuyucu> ic, std::shared_ptr<void> acik)
      : ic_(std::move(ic)), acik_(std::move(acik)) {}
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef) override { return ic_->oku(hedef); }

 private:
  std::unique_ptr<zunta::kablo::BaytOkuyucu> ic_;
  std::shared_ptr<void> acik_;
};

class SahteAcik;

class SahteCihaz final : public UsbCihazi, public std::enable_shared_from_this<SahteCihaz> {
 public:
  SahteCihaz(std::weak_ptr<SahteUsb> usb, std::shared_ptr<SahteKayit> kayit, CihazBilgisi bilgi,
             SahteDavranis d)
      : usb_(std::move(usb)),
        kayit_(std::move(kayit)),
        bilgi_(std::move(bilgi)),
        d_(std::move(d)) {}
  const CihazBilgisi& bilgi() const override { return bilgi_; }
  ortak::Sonuc<std::shared_ptr<AcikCihaz>> ac() override;

 private:
  friend class SahteAcik;
  std::weak_ptr<SahteUsb> usb_;  // the facility holds its listed devices
  std::shared_ptr<SahteKayit> kayit_;
  CihazBilgisi bilgi_;
  SahteDavranis d_;
};

class SahteUsb final : public UsbTesisi, public std::enable_shared_from_this<SahteUsb> {
 public:
  SahteUsb() {
    auto [g, a] = zunta::kanal::sinirsiz<TakmaOlayi>();
    gonderen_.emplace(std::move(g));
    alici_.emplace(std::move(a));
  }
  ~SahteUsb() override {
    for (int fd : kayit->tablet_uclari) ::close(fd);
  }

  // Script, before the watch starts.
  std::optional<std::string> baslatma_hatasi;
  std::optional<std::string> listeleme_hatasi;
  // A device attached before the watch starts; its identity.
  CihazNo listeye_ekle(CihazBilgisi b, SahteDavranis d = {}) {
    b.kimlik = yeni_no();
    liste_.push_back(std::make_shared<SahteCihaz>(weak_from_this(), kayit, b, std::move(d)));
    return b.kimlik;
  }

  // Events, while the watch runs. A device with identity 0 gets a new one.
  CihazNo tak(CihazBilgisi b, SahteDavranis d = {}) {
    if (b.kimlik == 0) b.kimlik = yeni_no();
    TakmaOlayi o;
    o.tur = TakmaOlayi::Tur::takildi;
    o.kimlik = b.kimlik;
    o.cihaz = std::make_shared<SahteCihaz>(weak_from_this(), kayit, b, std::move(d));
    gonder(std::move(o));
    return b.kimlik;
  }
  void cikar(CihazNo kimlik) {
    TakmaOlayi o;
    o.tur = TakmaOlayi::Tur::cikarildi;
    o.kimlik = kimlik;
    gonder(std::move(o));
  }
  void ariza(std::string metin) {
    TakmaOlayi o;
    o.tur = TakmaOlayi::Tur::ariza;
    o.hata = std::move(metin);
    gonder(std::move(o));
  }
  // Ends the hot-plug stream.
  void kapat() {
    std::lock_guard k(kilit_);
    gonderen_.reset();
  }

  // The identity the last accessory that came back after request 53 got.
  CihazNo son_aksesuar() const { return son_aksesuar_.load(); }

  std::shared_ptr<SahteKayit> kayit = std::make_shared<SahteKayit>();

  ortak::Sonuc<zunta::kanal::Alici<TakmaOlayi>> olaylari_baslat() override {
    if (baslatma_hatasi) return ortak::hata(*baslatma_hatasi);
    std::lock_guard k(kilit_);
    if (!alici_) return ortak::hata("USB takma bildirimleri zaten başladı");
    zunta::kanal::Alici<TakmaOlayi> a = std::move(*alici_);
    alici_.reset();
    return a;
  }
  ortak::Sonuc<std::vector<std::shared_ptr<UsbCihazi>>> listele() override {
    if (listeleme_hatasi) return ortak::hata(*listeleme_hatasi);
    return std::vector<std::shared_ptr<UsbCihazi>>(liste_.begin(), liste_.end());
  }

  // Request 53: the device leaves and comes back as an accessory.
  void aksesuar_olarak_don(const CihazBilgisi& eski) {
    cikar(eski.kimlik);
    CihazBilgisi b;
    b.satici = 0x18D1;
    b.urun = 0x2D01;
    b.arayuz_siniflari = {0xFF, 0xFF};
    b.urun_adi = eski.urun_adi;
    SahteDavranis d;
    d.arayuz = aksesuar_arayuzu();
    const auto no = tak(b, d);
    son_aksesuar_.store(no);
  }

 private:
  CihazNo yeni_no() { return sonraki_.fetch_add(1); }
  void gonder(TakmaOlayi o) {
    std::lock_guard k(kilit_);
    if (gonderen_) (void)gonderen_->dene_gonder(std::move(o));
  }

  // Events sent before the watch starts wait in the stream.
  std::mutex kilit_;
  std::optional<zunta::kanal::Gonderen<TakmaOlayi>> gonderen_;
  std::optional<zunta::kanal::Alici<TakmaOlayi>> alici_;
  std::vector<std::shared_ptr<SahteCihaz>> liste_;
  std::atomic<CihazNo> sonraki_{100};
  std::atomic<CihazNo> son_aksesuar_{0};
};

class SahteAcik final : public AcikCihaz, public std::enable_shared_from_this<SahteAcik> {
 public:
  explicit SahteAcik(std::shared_ptr<SahteCihaz> cihaz) : cihaz_(std::move(cihaz)) {}
  ~SahteAcik() override {
    if (host_ucu_ >= 0) ::close(host_ucu_);
    if (aldi_) kayit().ile([&](auto& k) { k.alinanlar.erase(cihaz_->bilgi_.kimlik); });
  }

  ortak::Sonuc<std::vector<std::uint8_t>> kontrol_al(std::uint8_t istek, std::uint16_t deger,
                                                     std::uint16_t indeks, std::uint16_t uzunluk,
                                                     std::chrono::milliseconds) override {
    if (auto h = kaydet(istek, deger, indeks, {}); !h) return h.hatasi();
    if (istek != 51) return ortak::hata("USB aygıtı isteği reddetti");
    auto cevap = cihaz_->d_.protokol;
    if (cevap.size() > uzunluk) cevap.resize(uzunluk);
    return cevap;
  }
  ortak::Sonuc<void> kontrol_gonder(std::uint8_t istek, std::uint16_t deger, std::uint16_t indeks,
                                    std::span<const std::uint8_t> veri,
                                    std::chrono::milliseconds) override {
    if (auto h = kaydet(istek, deger, indeks, veri); !h) return h;
    if (istek == 53 && cihaz_->d_.geri_gelir) {
      if (auto usb = cihaz_->usb_.lock()) usb->aksesuar_olarak_don(cihaz_->bilgi_);
    }
    return ortak::basarili();
  }
  ortak::Sonuc<void> arayuzu_al(std::uint8_t) override {
    if (cihaz_->d_.alma_hatasi) return ortak::hata(*cihaz_->d_.alma_hatasi);
    if (aldi_) return ortak::basarili();
    const bool bos =
        kayit().ile([&](auto& k) { return k.alinanlar.insert(cihaz_->bilgi_.kimlik).second; });
    if (!bos) return ortak::hata("USB arayüzü başka bir program tarafından kullanılıyor");
    aldi_ = true;
    return ortak::basarili();
  }
  ortak::Sonuc<std::optional<ArayuzTanimi>> gecerli_ayar(std::uint8_t) override {
    return cihaz_->d_.arayuz;
  }
  ortak::Sonuc<std::unique_ptr<zunta::kablo::BaytOkuyucu>> toplu_okuyucu(
      std::uint8_t adres, std::size_t aktarim, std::size_t ucustaki) override {
    if (auto s = uclari_hazirla(); !s) return s.hatasi();
    kayit().ile([&](auto& k) {
      k.okuyucular.emplace_back(aktarim, ucustaki);
      k.okuma_uclari.push_back(adres);
    });
    return std::unique_ptr<zunta::kablo::BaytOkuyucu>(std::make_unique<SahteOkuyucu>(
        zunta::kablo::tanimlayici_okuyucu(::dup(host_ucu_)), shared_from_this()));
  }
  ortak::Sonuc<std::unique_ptr<TopluCikis>> toplu_cikis(std::uint8_t adres) override {
    if (auto s = uclari_hazirla(); !s) return s.hatasi();
    kayit().ile([&](auto& k) { k.yazma_uclari.push_back(adres); });
    return std::unique_ptr<TopluCikis>(
        std::make_unique<SahteCikis>(::dup(host_ucu_), kayit_(), shared_from_this()));
  }

 private:
  SahteKayit& kayit() { return *cihaz_->kayit_; }
  std::shared_ptr<SahteKayit> kayit_() { return cihaz_->kayit_; }

  ortak::Sonuc<void> kaydet(std::uint8_t istek, std::uint16_t deger, std::uint16_t indeks,
                            std::span<const std::uint8_t> veri) {
    {
      std::lock_guard k(kayit().kilit);
      kayit().istekler.push_back(
          {cihaz_->bilgi_.kimlik, istek, deger, indeks, {veri.begin(), veri.end()}});
    }
    kayit().cv.notify_all();
    if (cihaz_->d_.cokme) throw std::runtime_error("sahte aygıt çöktü");
    if (cihaz_->d_.hatali_istek == std::make_pair(istek, indeks)) {
      return ortak::hata("USB aktarımı başarısız");
    }
    return ortak::basarili();
  }

  // The socket pair of the bulk endpoints, made at the first endpoint.
  ortak::Sonuc<void> uclari_hazirla() {
    if (host_ucu_ >= 0) return ortak::basarili();
    int fd[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) {
      return ortak::hata("socketpair");
    }
    host_ucu_ = fd[0];
    {
      std::lock_guard k(kayit().kilit);
      kayit().tablet_uclari.push_back(fd[1]);
    }
    kayit().cv.notify_all();
    return ortak::basarili();
  }

  std::shared_ptr<SahteCihaz> cihaz_;
  int host_ucu_ = -1;
  bool aldi_ = false;  // this handle holds interface 0
};

inline ortak::Sonuc<std::shared_ptr<AcikCihaz>> SahteCihaz::ac() {
  kayit_->ile([&](auto& k) { ++k.acmalar[bilgi_.kimlik]; });
  if (d_.acma_hatasi) return ortak::hata(*d_.acma_hatasi);
  return std::shared_ptr<AcikCihaz>(std::make_shared<SahteAcik>(shared_from_this()));
}

}  // namespace zunta_usb::test
