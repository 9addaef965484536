// Video encoding.
#include "zunta-mac/kodlama.hpp"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace zunta_mac::kodlama {

using ortak::hata;
using ortak::Sonuc;
namespace kanal = zunta::kanal;

namespace {

// Sets up an H.264 or HEVC compression session and turns each encoded sample into an Annex B
// frame. Session output reaching Baglam::kodlandi goes to kare_cikti, which builds an answer with
// yanit_yap (a frame, or nothing for a drop) and sends it on an unbounded channel whose receiving
// end the Kodlayici keeps. A shared counter records each completed callback. Key frames get their
// parameter sets in front, each behind this four-byte start code, and every length prefix in the
// sample is overwritten with the same code.
constexpr std::uint8_t BASLANGIC[4] = {0, 0, 0, 1};

// Moves the completion counter when the callback returns, whatever happened.
struct Tamamla {
  std::atomic<std::uint32_t>& sayac;
  // The increment runs in the destructor, so it happens however the callback body exits, including
  // by an exception.
  ~Tamamla() { sayac.fetch_add(1, std::memory_order_acq_rel); }
};

}  // namespace

// Rewrites length-prefixed units in place into start-code-prefixed ones. Both prefixes are four
// bytes, so no data moves. For example, 00 00 00 02 AA BB becomes 00 00 00 01 AA BB. An empty
// buffer counts as success.
bool avcc_annexb(std::span<std::uint8_t> tampon) {
  const std::size_t n = tampon.size();
  if (n == 0) return true;
  // Walk first; change nothing unless every unit is well-formed.
  std::size_t i = 0;
  while (i < n) {
    // A trailing fragment shorter than a length prefix fails the whole buffer, and nothing has
    // been written yet.
    if (n - i < 4) return false;
    const std::uint32_t boy = (std::uint32_t{tampon[i]} << 24) |
                              (std::uint32_t{tampon[i + 1]} << 16) |
                              (std::uint32_t{tampon[i + 2]} << 8) | tampon[i + 3];
    // A zero length fails, and so does a length running past the end. Comparing against n - i - 4
    // keeps the check free of overflow.
    if (boy == 0 || boy > n - i - 4) return false;
    i += 4 + boy;
  }
  i = 0;
  // This pass needs no checks, because the first pass proved every prefix and length in bounds.
  while (i < n) {
    const std::uint32_t boy = (std::uint32_t{tampon[i]} << 24) |
                              (std::uint32_t{tampon[i + 1]} << 16) |
                              (std::uint32_t{tampon[i + 2]} << 8) | tampon[i + 3];
    std::memcpy(tampon.data() + i, BASLANGIC, 4);
    i += 4 + boy;
  }
  return true;
}

void Baglam::kodlandi(std::uint64_t kaynak, std::int32_t durum, const katman::KodluOrnek* ornek) {
  kare_cikti(*this, kaynak, durum, ornek);
}

namespace {

// The answer to one callback: its frame, or none for a drop.
Yanit yanit_yap(std::uint64_t kaynak, std::int32_t durum, const katman::KodluOrnek* ornek) {
  // A nonzero status, a missing sample and a sample without data are all answered as drops.
  if (durum != 0 || !ornek || !ornek->veri) return std::nullopt;
  const auto veri = *ornek->veri;

  // A key frame unless the first attachment says "not sync".
  bool anahtar = true;
  if (ornek->ekler && !ornek->ekler->empty()) {
    const auto& ilk = ornek->ekler->front();
    if (ilk.senkron_degil && *ilk.senkron_degil) anahtar = false;
  }

  KodluKare kare;
  kare.zaman_us = kaynak;
  kare.anahtar = anahtar;
  kare.akis_no = 0;
  std::size_t on = 0;  // bytes of parameter sets in front of the frame
  if (anahtar) {
    // The parameter sets, in index order, up to the count reported; a failed
    // read ends the list.
    std::size_t sayi = 1;
    std::size_t toplam = 0;
    // sayi starts at 1 so that the first read happens. Each successful read overwrites it with the
    // sample's reported count, which then bounds the loop.
    for (std::size_t i = 0; i < sayi; ++i) {
      std::span<const std::uint8_t> set;
      if (katman::parametre_seti(*ornek, i, set, sayi) != 0 || set.empty()) break;
      toplam += 4 + set.size();
    }
    // The first loop only summed sizes so the vector is reserved once. sayi is reset here so the
    // copying loop walks the same sets.
    kare.veri.reserve(toplam + veri.size());
    sayi = 1;
    for (std::size_t i = 0; i < sayi; ++i) {
      std::span<const std::uint8_t> set;
      if (katman::parametre_seti(*ornek, i, set, sayi) != 0 || set.empty()) break;
      kare.veri.insert(kare.veri.end(), BASLANGIC, BASLANGIC + 4);
      kare.veri.insert(kare.veri.end(), set.begin(), set.end());
    }
    // on marks where the sample bytes begin. The conversion below then touches only the sample's
    // length prefixes and leaves the parameter sets, which already carry start codes, alone.
    on = kare.veri.size();
  }
  kare.veri.insert(kare.veri.end(), veri.begin(), veri.end());
  // A malformed sample becomes a drop, not a frame.
  if (!avcc_annexb(std::span<std::uint8_t>(kare.veri).subspan(on))) return std::nullopt;
  return kare;
}

}  // namespace

// Each call makes one send attempt, carrying a frame or a drop, and moves the counter exactly
// once.
void kare_cikti(Baglam& baglam, std::uint64_t kaynak, std::int32_t durum,
                const katman::KodluOrnek* ornek) {
  // The counter moves after the answer is on the channel, so that an
  // encoder thread that sees every submission completed finds it there.
  Tamamla tamamla{*baglam.tamamlanan};
  // Nobody receiving any more: the answer is dropped.
  (void)baglam.gonderen.dene_gonder(yanit_yap(kaynak, durum, ornek));
}

// ---- Kodlayici ---------------------------------------------------------------------

Sonuc<Kodlayici> Kodlayici::secenekli(const katman::Katman& katman, Codec codec,
                                      std::uint32_t genislik, std::uint32_t yukseklik,
                                      std::uint32_t hz, std::uint32_t kbit, bool dusuk_gecikme,
                                      bool hiz_oncelikli, bool gercek_zamanli) {
  auto [gonderen, alici] = kanal::sinirsiz<Yanit>();
  auto tamamlanan = std::make_shared<std::atomic<std::uint32_t>>(0);
  const bool hevc = codec == Codec::Hevc;
  // The context lives on the heap, so the address handed to the session stays valid when the
  // Kodlayici is moved.
  auto baglam = std::make_unique<Baglam>(std::move(gonderen), tamamlanan, hevc);

  katman::OturumTanimi tanim;
  tanim.genislik = genislik;
  tanim.yukseklik = yukseklik;
  tanim.kodek = hevc ? katman::KODEK_HEVC : katman::KODEK_H264;
  std::optional<katman::KodlayiciSecimi> secim;
  if (dusuk_gecikme) secim = katman::KodlayiciSecimi{true};

  auto& motor = *katman.kodlama;
  std::unique_ptr<katman::SikistirmaOturumu> oturum;
  std::int32_t durum = motor.oturum_yarat(tanim, secim, baglam.get(), oturum);
  // If the session with the low-latency choice cannot be made, the code retries once with no
  // encoder choice. Without dusuk_gecikme both attempts are identical.
  if (durum != 0 || !oturum) {
    oturum.reset();
    durum = motor.oturum_yarat(tanim, std::nullopt, baglam.get(), oturum);
  }
  if (durum != 0 || !oturum) {
    return hata(std::string(zunta::mesaj::ad(codec)) + " kodlayıcısı kurulamadı (VideoToolbox " +
                std::to_string(durum) + ")");
  }

  // Clamps to int32. kbit is widened before the multiplication, so kbit 8000 gives 8,000,000, and
  // kbit 3,000,000 would give 3e9, which is held at INT32_MAX.
  const auto sayi = [](std::uint64_t n) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, INT32_MAX));
  };
  // The results are not looked at: the encoder keeps its own choice of what
  // it refuses.
  using katman::Ozellik;
  (void)oturum->ozellik_ayarla(Ozellik::GercekZamanli, gercek_zamanli);
  (void)oturum->ozellik_ayarla(Ozellik::KareSirasiDegisebilir, false);
  if (hiz_oncelikli) (void)oturum->ozellik_ayarla(Ozellik::HizOncelikli, true);
  (void)oturum->ozellik_ayarla(Ozellik::ProfilSeviye, hevc ? katman::Profil::HevcAnaOtomatik
                                                           : katman::Profil::H264YuksekOtomatik);
  (void)oturum->ozellik_ayarla(Ozellik::BeklenenKareHizi, sayi(hz));
  (void)oturum->ozellik_ayarla(Ozellik::EnYuksekKareHizi, sayi(hz));
  (void)oturum->ozellik_ayarla(Ozellik::EnUzunAnahtarAraligi, std::int32_t{INT32_MAX});
  (void)oturum->ozellik_ayarla(Ozellik::OrtalamaBitHizi, sayi(std::uint64_t{kbit} * 1000));
  (void)oturum->hazirla();

  return Kodlayici(codec, std::move(baglam), std::move(oturum), std::move(alici),
                   std::move(tamamlanan));
}

Kodlayici::Kodlayici(Codec codec, std::unique_ptr<Baglam> baglam,
                     std::unique_ptr<katman::SikistirmaOturumu> oturum, kanal::Alici<Yanit> cikti,
                     std::shared_ptr<std::atomic<std::uint32_t>> tamamlanan)
    : codec_(codec),
      baglam_(std::move(baglam)),
      oturum_(std::move(oturum)),
      cikti_(std::move(cikti)),
      tamamlanan_(std::move(tamamlanan)) {}

// This encoder's session and context are closed before the other's are taken over, so the old
// session stops before its context is freed.
Kodlayici& Kodlayici::operator=(Kodlayici&& o) noexcept {
  if (this != &o) {
    kapat();
    codec_ = o.codec_;
    baglam_ = std::move(o.baglam_);
    oturum_ = std::move(o.oturum_);
    cikti_ = std::move(o.cikti_);
    tamamlanan_ = std::move(o.tamamlanan_);
    gonderilen_ = o.gonderilen_;
    anahtar_ = o.anahtar_;
  }
  return *this;
}

Kodlayici::~Kodlayici() {
  kapat();
}

// Resetting empty pointers does nothing, so a second call, or a call on a moved-from encoder,
// releases nothing.
void Kodlayici::kapat() {
  // The session first: once it is gone no callback can reach the context.
  oturum_.reset();
  baglam_.reset();
}

// The first frame after construction goes in with anahtar_ set. gonderilen_ counts only accepted
// submissions. A failed submission leaves anahtar_ set, so the next frame still asks for a key
// frame.
Sonuc<void> Kodlayici::kodla(const yakalama::Kare& kare) {
  const std::int32_t durum = oturum_->kodla(kare.tampon, static_cast<std::int64_t>(kare.zaman_us),
                                            anahtar_, kare.zaman_us);
  if (durum != 0) return hata("kare kodlanamadı (VideoToolbox " + std::to_string(durum) + ")");
  ++gonderilen_;
  anahtar_ = false;
  return ortak::basarili();
}

// Returns the session's raw status and applies the same clamp used at setup.
std::int32_t Kodlayici::bit_hizi_ayarla(std::uint32_t kbit) {
  return oturum_->ozellik_ayarla(
      katman::Ozellik::OrtalamaBitHizi,
      static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{kbit} * 1000, INT32_MAX)));
}

}  // namespace zunta_mac::kodlama
