// The messages' compact binary form: the writer that appends bodies to a
// growable or a fixed buffer, the reader that walks a body and keeps its
// first failure, and the encoders and decoders built on them.
#include "zunta/mesaj.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

namespace zunta::mesaj {

using ortak::hata;
using ortak::Sonuc;

namespace {

// ---- Writing ---------------------------------------------------------------

// Appends the compact form to a growable buffer or, for frame headers, to a
// fixed one. Tampon needs push_back(Bayt) and insert-at-end of a range.
template <class Tampon>
class Yazici {
 public:
  // The writer keeps only a reference, so the buffer must outlive it; nothing is cleared, and
  // every field is appended after whatever the buffer already holds.
  explicit Yazici(Tampon& t) : t_(t) {}

  void bayt(Bayt b) { t_.push_back(b); }
  void mantik(bool b) { bayt(b ? 1 : 0); }
  // LEB128, low seven bits first, with the high bit set on every byte but the last; for example
  // 300 is written as 0xAC 0x02, because 300 & 0x7F is 0x2C, tagged to 0xAC, and 300 >> 7 is 2.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      bayt(static_cast<Bayt>(v | 0x80));
      v >>= 7;
    }
    bayt(static_cast<Bayt>(v));
  }
  // Zigzag form: v >> 15 is 0 or all ones, so -1 becomes 1, 1 becomes 2 and -2 becomes 3, which
  // keeps small values of either sign in one varint byte.
  void isaretli16(std::int16_t v) {
    auto u = static_cast<std::uint16_t>((static_cast<std::uint16_t>(v) << 1) ^
                                        static_cast<std::uint16_t>(v >> 15));
    varint(u);
  }
  // Enumerations and variant indices go out as a 32-bit varint; the reader refuses any index above
  // the last one it is told to expect.
  template <class E>
  void tur(E e) {
    varint(static_cast<std::uint32_t>(e));
  }
  // Length-prefixed: a varint count, then the raw bytes, which is the layout the reader's sayi and
  // parca take apart.
  void baytlar(std::span<const Bayt> b) {
    varint(b.size());
    t_.insert(t_.end(), b.begin(), b.end());
  }
  void metin(std::string_view s) {
    auto p = reinterpret_cast<const Bayt*>(s.data());
    baytlar({p, s.size()});
  }
  // A presence byte of exactly 0 or 1, then the value through the matching yaz overload; the
  // reader fails on any other flag byte.
  template <class T>
  void secimli(const std::optional<T>& o) {
    mantik(o.has_value());
    if (o) yaz(*this, *o);
  }

 private:
  Tampon& t_;
};

// Stands in for a growable buffer when encoding into a fixed array: N must cover the longest body
// written into it, since push_back stores at n unchecked, and insert ignores its position because
// Yazici only inserts at end().
template <std::size_t N>
struct SabitTampon {
  std::array<Bayt, N> b{};
  std::size_t n = 0;
  void push_back(Bayt x) { b[n++] = x; }
  Bayt* end() { return b.data() + n; }
  template <class It>
  void insert(Bayt*, It ilk, It son) {
    for (; ilk != son; ++ilk) push_back(*ilk);
  }
};

template <class T>
void yaz(Yazici<T>& y, const std::string& s) {
  y.metin(s);
}

// Field order here must mirror ekran_ayari_oku exactly; akis_sayisi is a single raw byte, not a
// varint.
template <class T>
void yaz(Yazici<T>& y, const EkranAyari& a) {
  y.varint(a.genislik);
  y.varint(a.yukseklik);
  y.varint(a.hz);
  y.tur(a.codec);
  y.mantik(a.retina);
  y.bayt(a.akis_sayisi);
  y.mantik(a.serit);
  y.mantik(a.girdi);
  y.tur(a.kip);
  y.mantik(a.pano);
}

// The variant index comes first, then that alternative's fields; girdi_oku depends on the same
// index order, ending with Kalem as index 6.
template <class T>
void yaz(Yazici<T>& y, const Girdi& g) {
  y.varint(g.index());
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, girdi::Konum>) {
          y.varint(v.x);
          y.varint(v.y);
        } else if constexpr (std::is_same_v<V, girdi::Dugme>) {
          y.bayt(v.dugme);
          y.mantik(v.basili);
        } else if constexpr (std::is_same_v<V, girdi::Kaydir> ||
                             std::is_same_v<V, girdi::Hareket>) {
          y.isaretli16(v.dx);
          y.isaretli16(v.dy);
        } else if constexpr (std::is_same_v<V, girdi::Tus>) {
          y.varint(v.kod);
          y.mantik(v.genis);
          y.mantik(v.basili);
        } else if constexpr (std::is_same_v<V, girdi::KisayolBas>) {
          y.tur(v.kisayol);
        } else {
          static_assert(std::is_same_v<V, girdi::Kalem>);
          y.varint(v.x);
          y.varint(v.y);
          y.varint(v.basinc);
          // Tilt is signed; it travels as its raw byte, and the reader casts it back to int8.
          y.bayt(static_cast<Bayt>(v.egim_x));
          y.bayt(static_cast<Bayt>(v.egim_y));
          y.tur(v.faz);
        }
      },
      g);
}

// Index 0 is text, written as UTF-8 with a length; the other alternative is PNG bytes with a
// length.
template <class T>
void yaz(Yazici<T>& y, const Pano& p) {
  y.varint(p.index());
  if (auto m = std::get_if<pano::Metin>(&p)) {
    y.metin(m->metin);
  } else {
    y.baytlar(std::get<pano::Gorsel>(p).png);
  }
}

// The leading index is the variant position, and kontrol_oku's switch numbers follow the same
// order, ending with Pano at 14.
template <class T>
void yaz(Yazici<T>& y, const Kontrol& k) {
  y.varint(k.index());
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Merhaba>) {
          y.metin(v.ad);
          // The public key is written raw, with no length, because the reader takes exactly
          // m.acik.size() bytes.
          for (Bayt b : v.acik) y.bayt(b);
          y.varint(v.surum);
        } else if constexpr (std::is_same_v<V, Imza>) {
          y.baytlar(v.imza);
        } else if constexpr (std::is_same_v<V, TabletBilgisi>) {
          y.varint(v.genislik);
          y.varint(v.yukseklik);
          y.varint(v.hz);
          y.varint(v.dpi);
          y.varint(v.codecler.size());
          for (Codec c : v.codecler) y.tur(c);
          y.tur(v.platform);
          y.bayt(v.akis);
          y.mantik(v.dokunmatik);
        } else if constexpr (std::is_same_v<V, EslesmeKodu>) {
          y.metin(v.kod);
          y.varint(v.sure);
        } else if constexpr (std::is_same_v<V, Cevap>) {
          y.mantik(v.kabul);
          y.secimli(v.hata);
          y.secimli(v.ayar);
        } else if constexpr (std::is_same_v<V, Alindi>) {
          y.varint(v.sira);
        } else if constexpr (std::is_same_v<V, BitHizi>) {
          y.varint(v.kbps);
        } else if constexpr (std::is_same_v<V, Ping>) {
          y.varint(v.deger);
        } else if constexpr (std::is_same_v<V, Pong>) {
          y.varint(v.deger);
          y.varint(v.zaman_us);
        } else if constexpr (std::is_same_v<V, Girdi> || std::is_same_v<V, Pano>) {
          yaz(y, v);
        } else if constexpr (std::is_same_v<V, GirdiYaniti>) {
          y.tur(v.kenar);
          y.varint(v.konum);
        } else if constexpr (std::is_same_v<V, Pil>) {
          y.bayt(v.yuzde);
          y.mantik(v.sarj);
        } else {
          // AnahtarIste, Bitir: no fields.
          static_assert(std::is_empty_v<V>);
        }
      },
      k);
}

// Frame headers are also encoded by kodla_sabit into a fixed buffer; kare_basligi_coz reads the
// fields back in this order.
template <class T>
void yaz(Yazici<T>& y, const KareBasligi& b) {
  y.varint(b.sira);
  y.varint(b.zaman_us);
  y.mantik(b.anahtar);
  y.bayt(b.akis_no);
}

// ---- Reading -----------------------------------------------------------------

// Walks a body field by field. The first failure is kept and every later
// read is a no-op returning a zero value, so the decoders read straight
// through and look at the outcome once at the end.
class Okuyucu {
 public:
  // Holds a view, not a copy: the body must outlive the reader and every span that parca returns.
  explicit Okuyucu(std::span<const Bayt> g) : g_(g) {}

  bool basarisiz() const { return !hata_.empty(); }
  const std::string& hata_metni() const { return hata_; }

  // Once a failure is recorded, every read returns 0 and the position stays where it was.
  Bayt bayt() {
    if (basarisiz()) return 0;
    if (i_ >= g_.size()) return bitti();
    return g_[i_++];
  }

  // Only 0 or 1 is accepted; any other byte records a failure and reads as false.
  bool mantik() {
    Bayt b = bayt();
    if (b > 1) kotu("geçersiz mantıksal değer " + std::to_string(b));
    return b == 1;
  }

  // LEB128 of a `bit`-wide unsigned integer: at most ceil(bit / 7) bytes,
  // and the last permitted byte may carry only the bits that are left.
  std::uint64_t varint(int bit) {
    // For bit = 16: en_cok is 3 and son_sinir is 1 << 2 = 4, so 65535 (FF FF 03) passes, while
    // 65536 would need a third byte of 4 and is refused; for 64 bits it is 10 bytes with a last
    // byte below 2.
    const int en_cok = (bit + 6) / 7;
    const unsigned son_sinir = 1u << (bit - 7 * (en_cok - 1));
    std::uint64_t v = 0;
    for (int n = 0; n < en_cok; ++n) {
      Bayt b = bayt();
      if (basarisiz()) return 0;
      if (n == en_cok - 1) {
        // A continuation bit on the last permitted byte would promise more bytes than the type can
        // hold.
        if (b & 0x80) return kotu("değişken uzunluklu tamsayı çok uzun");
        if (b >= son_sinir) return kotu("değişken uzunluklu tamsayı türüne sığmıyor");
      }
      v |= std::uint64_t(b & 0x7F) << (7 * n);
      // A byte without its continuation bit ends the number early, which is the usual case for
      // small values.
      if (!(b & 0x80)) break;
    }
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(varint(16)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(32)); }
  std::uint64_t u64() { return varint(64); }
  // Undoes the zigzag: ~(u & 1) + 1 is 0 or -1, so 3 becomes 1 ^ -1 = -2 and 2 becomes 1.
  std::int16_t i16() {
    std::uint16_t u = u16();
    return static_cast<std::int16_t>((u >> 1) ^ (~(u & 1) + 1));
  }

  // A variant index of an enumeration whose last index is `son`.
  std::uint32_t tur(std::uint32_t son, const char* ne) {
    std::uint32_t i = u32();
    if (!basarisiz() && i > son) {
      kotu(std::string("geçersiz ") + ne + " türü " + std::to_string(i));
      return 0;
    }
    return i;
  }
  template <class E>
  E sayilan(std::uint32_t son, const char* ne) {
    return static_cast<E>(tur(son, ne));
  }

  // A count of things that take at least one byte each: a count larger than
  // what is left cannot be complete, so it is refused before allocating.
  std::size_t sayi() {
    std::uint64_t n = u64();
    if (!basarisiz() && n > g_.size() - i_) {
      bitti();
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

  // Returns a view into the body, not a copy; a length that runs past the end fails and leaves the
  // position unmoved.
  std::span<const Bayt> parca(std::size_t n) {
    if (basarisiz()) return {};
    if (n > g_.size() - i_) {
      bitti();
      return {};
    }
    auto p = g_.subspan(i_, n);
    i_ += n;
    return p;
  }

  Baytlar baytlar() {
    auto p = parca(sayi());
    return Baytlar(p.begin(), p.end());
  }

  // The bytes are checked with utf8_mi before any string is built, so a returned text is always
  // valid UTF-8 or empty.
  std::string metin() {
    auto p = parca(sayi());
    if (basarisiz()) return {};
    if (!utf8_mi({reinterpret_cast<const char*>(p.data()), p.size()})) {
      kotu("metin geçerli UTF-8 değil");
      return {};
    }
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
  }

  // The presence byte must be 0 or 1; a failure inside `oku` also yields nullopt, leaving the
  // recorded error for the caller to find.
  template <class F>
  auto secimli(F oku) -> std::optional<decltype(oku())> {
    Bayt b = bayt();
    if (basarisiz()) return std::nullopt;
    if (b > 1) {
      kotu("geçersiz seçimli değer " + std::to_string(b));
      return std::nullopt;
    }
    if (b == 0) return std::nullopt;
    auto v = oku();
    if (basarisiz()) return std::nullopt;
    return v;
  }

  // Only the first reason is kept; returning 0 lets varint hand back a failure in a single
  // statement.
  std::uint64_t kotu(std::string neden) {
    if (!basarisiz()) hata_ = "mesaj çözülemedi: " + std::move(neden);
    return 0;
  }

 private:
  Bayt bitti() {
    kotu("mesaj beklenenden kısa");
    return 0;
  }

  std::span<const Bayt> g_;
  std::size_t i_ = 0;
  std::string hata_;
};

// The last indices 1 and 2 match the two codec names and three mode names in mesaj_yardimci.cpp.
EkranAyari ekran_ayari_oku(Okuyucu& o) {
  EkranAyari a;
  a.genislik = o.u32();
  a.yukseklik = o.u32();
  a.hz = o.u32();
  a.codec = o.sayilan<Codec>(1, "Codec");
  a.retina = o.mantik();
  a.akis_sayisi = o.bayt();
  a.serit = o.mantik();
  a.girdi = o.mantik();
  a.kip = o.sayilan<Kip>(2, "Kip");
  a.pano = o.mantik();
  return a;
}

// Indices above 6 are refused by tur, so the default branch is reached only for index 6, Kalem.
Girdi girdi_oku(Okuyucu& o) {
  switch (o.tur(6, "Girdi")) {
    case 0: {
      girdi::Konum v;
      v.x = o.u16();
      v.y = o.u16();
      return v;
    }
    case 1: {
      girdi::Dugme v;
      v.dugme = o.bayt();
      v.basili = o.mantik();
      return v;
    }
    case 2: {
      girdi::Kaydir v;
      v.dx = o.i16();
      v.dy = o.i16();
      return v;
    }
    case 3: {
      girdi::Tus v;
      v.kod = o.u16();
      v.genis = o.mantik();
      v.basili = o.mantik();
      return v;
    }
    case 4: {
      girdi::Hareket v;
      v.dx = o.i16();
      v.dy = o.i16();
      return v;
    }
    case 5:
      // 12 is the last shortcut index, matching the thirteen names in KISAYOL_ADLARI.
      return girdi::KisayolBas{o.sayilan<Kisayol>(12, "Kisayol")};
    default: {
      girdi::Kalem v;
      v.x = o.u16();
      v.y = o.u16();
      v.basinc = o.u16();
      v.egim_x = static_cast<std::int8_t>(o.bayt());
      v.egim_y = static_cast<std::int8_t>(o.bayt());
      v.faz = o.sayilan<Faz>(2, "faz");
      return v;
    }
  }
}

Pano pano_oku(Okuyucu& o) {
  if (o.tur(1, "Pano") == 0) return pano::Metin{o.metin()};
  return pano::Gorsel{o.baytlar()};
}

Kontrol kontrol_oku(Okuyucu& o) {
  switch (o.tur(14, "Kontrol")) {
    case 0: {
      Merhaba m;
      m.ad = o.metin();
      // On a short body parca returns an empty span, so nothing is copied and the failure is
      // already recorded.
      auto p = o.parca(m.acik.size());
      std::copy(p.begin(), p.end(), m.acik.begin());
      m.surum = o.u16();
      return m;
    }
    case 1:
      return Imza{o.baytlar()};
    case 2: {
      TabletBilgisi t;
      t.genislik = o.u32();
      t.yukseklik = o.u32();
      t.hz = o.u32();
      t.dpi = o.u16();
      // sayi limits the count to the remaining bytes before the reserve; the loop also stops at
      // the first failed codec.
      std::size_t n = o.sayi();
      t.codecler.reserve(n);
      for (std::size_t i = 0; i < n && !o.basarisiz(); ++i)
        t.codecler.push_back(o.sayilan<Codec>(1, "Codec"));
      t.platform = o.sayilan<Platform>(5, "Platform");
      t.akis = o.bayt();
      t.dokunmatik = o.mantik();
      return t;
    }
    case 3: {
      EslesmeKodu e;
      e.kod = o.metin();
      e.sure = o.u32();
      return e;
    }
    case 4: {
      Cevap c;
      c.kabul = o.mantik();
      c.hata = o.secimli([&] { return o.metin(); });
      c.ayar = o.secimli([&] { return ekran_ayari_oku(o); });
      return c;
    }
    case 5:
      return AnahtarIste{};
    case 6:
      return Alindi{o.u32()};
    case 7:
      return BitHizi{o.u32()};
    case 8:
      return Bitir{};
    case 9:
      return Ping{o.u64()};
    case 10: {
      Pong p;
      p.deger = o.u64();
      p.zaman_us = o.u64();
      return p;
    }
    case 11:
      return girdi_oku(o);
    case 12: {
      GirdiYaniti g;
      g.kenar = o.sayilan<Kenar>(1, "kenar");
      g.konum = o.u16();
      return g;
    }
    case 13: {
      Pil p;
      p.yuzde = o.bayt();
      p.sarj = o.mantik();
      return p;
    }
    // Only index 14 gets here, since tur refuses anything larger.
    default:
      return pano_oku(o);
  }
}

// On failure the partly filled value is discarded; bytes left after the last field are not
// checked.
template <class M>
Sonuc<M> sonuclandir(Okuyucu& o, M m) {
  if (o.basarisiz()) return hata(o.hata_metni());
  return m;
}

}  // namespace

// Appends to `cikti` without clearing it, so several bodies can be built one after another in one
// buffer.
void kodla_ekle(const Kontrol& m, Baytlar& cikti) {
  Yazici y(cikti);
  yaz(y, m);
}

void kodla_ekle(const KareBasligi& m, Baytlar& cikti) {
  Yazici y(cikti);
  yaz(y, m);
}

// Name as length-prefixed text, then size; dosya_basligi_coz reads the two back as text and u64.
void kodla_ekle(const DosyaBasligi& m, Baytlar& cikti) {
  Yazici y(cikti);
  y.metin(m.ad);
  y.varint(m.boyut);
}

// Encodes into a local fixed buffer, then copies only the used prefix; the rest of `cikti` is left
// untouched, and the returned count tells the caller how many bytes are valid.
std::size_t kodla_sabit(const KareBasligi& m, std::span<Bayt, KARE_BASLIGI_EN_COK> cikti) {
  SabitTampon<KARE_BASLIGI_EN_COK> t;
  Yazici y(t);
  yaz(y, m);
  std::copy_n(t.b.begin(), t.n, cikti.begin());
  return t.n;
}

Sonuc<Kontrol> kontrol_coz(std::span<const Bayt> govde) {
  Okuyucu o(govde);
  Kontrol k = kontrol_oku(o);
  return sonuclandir(o, std::move(k));
}

// Field widths: sira is read as 32 bits and zaman_us as 64, matching the varints yaz writes.
Sonuc<KareBasligi> kare_basligi_coz(std::span<const Bayt> govde) {
  Okuyucu o(govde);
  KareBasligi b;
  b.sira = o.u32();
  b.zaman_us = o.u64();
  b.anahtar = o.mantik();
  b.akis_no = o.bayt();
  return sonuclandir(o, b);
}

Sonuc<DosyaBasligi> dosya_basligi_coz(std::span<const Bayt> govde) {
  Okuyucu o(govde);
  DosyaBasligi b;
  b.ad = o.metin();
  b.boyut = o.u64();
  return sonuclandir(o, std::move(b));
}
}  // namespace zunta::mesaj
