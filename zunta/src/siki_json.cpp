// The strict JSON tree and its typed readers.
#include "zunta/siki_json.hpp"

#include <nlohmann/json.hpp>

namespace zunta::siki_json {

namespace {

using ortak::basarili;
using ortak::hata;
using ortak::Sonuc;

// Builds a Deger tree from nlohmann's SAX events.
class AgacKurucu final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit AgacKurucu(bool negatif_degilse_sayi) : negatif_degilse_sayi_(negatif_degilse_sayi) {}

  bool null() override { return ekle(Tur::Bos) != nullptr; }
  bool boolean(bool b) override {
    ekle(Tur::Mantik)->mantik = b;
    return true;
  }
  // nlohmann reports every number written with a minus sign here, and only
  // those ("-0" included); unsigned ones come through number_unsigned.
  bool number_integer(number_integer_t v) override {
    if (negatif_degilse_sayi_ && v >= 0) {
      ekle(Tur::Sayi)->sayi = static_cast<std::uint64_t>(v);
    } else {
      ekle(Tur::Isaretli);
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    ekle(Tur::Sayi)->sayi = v;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override {
    return ekle(Tur::Kesirli) != nullptr;
  }
  bool string(string_t& s) override {
    ekle(Tur::Metin)->metin = std::move(s);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return ac(Tur::Nesne); }
  bool key(string_t& k) override {
    yigin_.back()->anahtarlar.push_back(std::move(k));
    return true;
  }
  bool end_object() override {
    yigin_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return ac(Tur::Dizi); }
  bool end_array() override {
    yigin_.pop_back();
    return true;
  }
  bool parse_error(std::size_t konum, const std::string&,
                   const nlohmann::detail::exception&) override {
    if (hata_.empty()) hata_ = "geçersiz JSON (" + std::to_string(konum) + ". bayt)";
    return false;
  }

  Deger kok;
  std::string hata_;

 private:
  // The new value's place: the root, or the end of the open container. Only
  // the innermost open container grows, so the pointers to the open ones
  // stay valid.
  Deger* ekle(Tur tur) {
    Deger* d = &kok;
    if (!yigin_.empty()) d = &yigin_.back()->ogeler.emplace_back();
    d->tur = tur;
    return d;
  }
  bool ac(Tur tur) {
    if (yigin_.size() >= EN_DERIN) {
      hata_ = "JSON çok derin iç içe";
      return false;
    }
    yigin_.push_back(ekle(tur));
    return true;
  }

  const bool negatif_degilse_sayi_;
  std::vector<Deger*> yigin_;
};

Sonuc<void> agac(const nlohmann::json& j, Deger& d, bool negatif_degilse_sayi,
                 std::size_t derinlik) {
  if (derinlik > EN_DERIN) return hata("JSON çok derin iç içe");
  using V = nlohmann::json::value_t;
  switch (j.type()) {
    case V::null:
      d.tur = Tur::Bos;
      break;
    case V::boolean:
      d.tur = Tur::Mantik;
      d.mantik = j.get<bool>();
      break;
    case V::number_integer: {
      // The DOM keeps a number written with a minus sign as number_integer,
      // and so does a DOM built in code for any signed integer.
      const auto v = j.get<std::int64_t>();
      if (negatif_degilse_sayi && v >= 0) {
        d.tur = Tur::Sayi;
        d.sayi = static_cast<std::uint64_t>(v);
      } else {
        d.tur = Tur::Isaretli;
      }
      break;
    }
    case V::number_unsigned:
      d.tur = Tur::Sayi;
      d.sayi = j.get<std::uint64_t>();
      break;
    case V::number_float:
      d.tur = Tur::Kesirli;
      break;
    case V::string:
      d.tur = Tur::Metin;
      d.metin = j.get<std::string>();
      break;
    case V::array:
    case V::object:
      d.tur = j.is_array() ? Tur::Dizi : Tur::Nesne;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (j.is_object()) d.anahtarlar.push_back(it.key());
        auto s = agac(*it, d.ogeler.emplace_back(), negatif_degilse_sayi, derinlik + 1);
        if (!s) return s;
      }
      break;
    default:
      return hata("geçersiz JSON değeri");
  }
  return basarili();
}

}  // namespace

Sonuc<Deger> metinden(std::string_view metin, bool negatif_degilse_sayi) {
  // nlohmann skips a byte-order mark; a JSON text has none.
  if (metin.starts_with("\xEF\xBB\xBF")) return hata("geçersiz JSON (0. bayt)");
  AgacKurucu kurucu(negatif_degilse_sayi);
  bool tamam = nlohmann::json::sax_parse(metin.begin(), metin.end(), &kurucu,
                                         nlohmann::json::input_format_t::json, true, false);
  if (!tamam) return hata(kurucu.hata_.empty() ? std::string("geçersiz JSON") : kurucu.hata_);
  return std::move(kurucu.kok);
}

Sonuc<Deger> degerden(const nlohmann::json& deger, bool negatif_degilse_sayi) {
  Deger d;
  auto s = agac(deger, d, negatif_degilse_sayi, 0);
  if (!s) return s.hatasi();
  return d;
}

std::string tirnak(std::string_view ad) {
  return "\"" + std::string(ad) + "\"";
}

ortak::Hata uye_hatasi(std::string_view ad, std::string_view mesaj) {
  return hata(tirnak(ad) + ": " + std::string(mesaj));
}

Sonuc<bool> mantik_oku(const Deger& d, std::string_view ad) {
  if (d.tur != Tur::Mantik) return uye_hatasi(ad, "true ya da false olmalı");
  return d.mantik;
}

Sonuc<std::string> metin_oku(const Deger& d, std::string_view ad) {
  if (d.tur != Tur::Metin) return uye_hatasi(ad, "bir metin olmalı");
  return d.metin;
}

Sonuc<std::uint64_t> sayi_oku(const Deger& d, std::string_view ad, std::uint64_t ust) {
  if (d.tur != Tur::Sayi || d.sayi > ust) {
    return uye_hatasi(ad, "0 ile " + std::to_string(ust) + " arasında bir tam sayı olmalı");
  }
  return d.sayi;
}

}  // namespace zunta::siki_json
