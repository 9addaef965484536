/*
 * Renders each host event variant as one line of text, `Name { field: value, ... }`, and picks the
 * folder for received files. `metin` visits the `HostOlayi` variant, and each alternative builds
 * its text through the `Kayit` builder. Keys are shown as bracketed decimal byte lists by
 * `anahtar_metni`, optionals as `Some(...)` or `None` by `secimli`, and strings are quoted by
 * `mesaj::tirnakla`. The last branch's `static_assert` stops the build when an alternative has no
 * branch of its own.
 */
#include "zunta/arka.hpp"

#include <cstdlib>
#include <type_traits>

namespace zunta::oturum {

namespace {

// Each element is written in decimal, comma-separated: elements 1, 2 and 255 read "[1, 2, 255]".
std::string anahtar_metni(const mesaj::Anahtar& a) {
  std::string s = "[";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a[i]);
  }
  return s + "]";
}

// Builds `Ad { alan: deger, ... }`.
class Kayit {
 public:
  // The text starts as "Ad { ". `ilk_` leaves out the separator before the first field, and
  // `bitir` closes the record, so one field a = 1 reads "Ad { a: 1 }".
  explicit Kayit(std::string_view ad) : s_(ad) { s_ += " { "; }
  Kayit& alan(std::string_view ad, std::string_view deger) {
    if (ilk_) {
      ilk_ = false;
    } else {
      s_ += ", ";
    }
    s_ += ad;
    s_ += ": ";
    s_ += deger;
    return *this;
  }
  // Typed overloads all end in the string form: keys as byte lists, numbers in decimal, `metin`
  // quoted, `mantik` as true or false.
  Kayit& alan(std::string_view ad, const mesaj::Anahtar& a) { return alan(ad, anahtar_metni(a)); }
  Kayit& alan(std::string_view ad, std::uint64_t n) { return alan(ad, std::to_string(n)); }
  Kayit& metin(std::string_view ad, std::string_view m) { return alan(ad, mesaj::tirnakla(m)); }
  Kayit& mantik(std::string_view ad, bool b) { return alan(ad, b ? "true" : "false"); }
  // Moves the text out, so the builder is spent; here it is only used on temporaries.
  std::string bitir() { return std::move(s_) + " }"; }

 private:
  std::string s_;
  // True until the first field is written.
  bool ilk_ = true;
};

// `bicim` formats the held value: an optional key holding bytes 1 and 2 gives "Some([1, 2])".
template <class T, class F>
std::string secimli(const std::optional<T>& o, F bicim) {
  return o ? "Some(" + bicim(*o) + ")" : "None";
}

}  // namespace

std::string metin(const HostOlayi& olay) {
  return std::visit(
      [](const auto& o) -> std::string {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, olay::Baglandi>) {
          return Kayit("Baglandi")
              .metin("ad", o.ad)
              .alan("acik", o.acik)
              .alan("ayar", mesaj::metin(o.ayar))
              .bitir();
        } else if constexpr (std::is_same_v<O, olay::Olcum>) {
          return Kayit("Olcum")
              .alan("acik", o.acik)
              .alan("kbit", o.kbit)
              .alan("ucusta", o.ucusta)
              .alan("rtt_ms", o.rtt_ms)
              .alan("kare_sn", o.kare_sn)
              .bitir();
        } else if constexpr (std::is_same_v<O, olay::Koptu>) {
          // An absent key prints None; `neden` is quoted.
          return Kayit("Koptu")
              .alan("acik", secimli(o.acik, anahtar_metni))
              .metin("neden", o.neden)
              .bitir();
        } else if constexpr (std::is_same_v<O, olay::Pil>) {
          return Kayit("Pil")
              .alan("acik", o.acik)
              .alan("yuzde", o.yuzde)
              .mantik("sarj", o.sarj)
              .mantik("tasarruf", o.tasarruf)
              .bitir();
        } else if constexpr (std::is_same_v<O, mesaj::Pano>) {
          // Wraps `mesaj::metin`'s text rather than building a `Kayit` record.
          return "Pano(" + mesaj::metin(o) + ")";
        } else if constexpr (std::is_same_v<O, olay::DosyaGeldi>) {
          // The path is converted to a string and quoted like any other text field.
          return Kayit("DosyaGeldi").alan("acik", o.acik).metin("yol", o.yol.string()).bitir();
        } else if constexpr (std::is_same_v<O, olay::DosyaGidiyor>) {
          return Kayit("DosyaGidiyor")
              .alan("acik", o.acik)
              .metin("ad", o.ad)
              .alan("binde", o.binde)
              .bitir();
        } else {
          // Only `DosyaGitti` is left here; a new variant alternative without a branch of its own
          // fails this assertion at compile time.
          static_assert(std::is_same_v<O, olay::DosyaGitti>);
          // `hata` is shown as Some with quoted text, or None.
          return Kayit("DosyaGitti")
              .alan("acik", o.acik)
              .metin("ad", o.ad)
              .alan("hata",
                    secimli(o.hata, [](const std::string& h) { return mesaj::tirnakla(h); }))
              .bitir();
        }
      },
      olay);
}

// `HOME`/Downloads only when HOME is set and is valid UTF-8, otherwise the system temp directory;
// whether the folder exists is not checked here.
std::filesystem::path indirilenler() {
  const char* ev = std::getenv("HOME");
  if (ev != nullptr && mesaj::utf8_mi(ev)) return std::filesystem::path(ev) / "Downloads";
  return std::filesystem::temp_directory_path();
}

}  // namespace zunta::oturum
