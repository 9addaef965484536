// Usage statistics: the split of a session over local days, the totals and
// the file.
#include "marlu_host/kullanim.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "ortak/gunluk.hpp"
#include "zunta/kalici.hpp"
#include "zunta/siki_json.hpp"

namespace kullanim {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ortak::basarili;
using ortak::hata;
using ortak::Sonuc;
using zunta::siki_json::Deger;
using zunta::siki_json::Tur;

// A year of daily use is a few kilobytes; a file far larger is not ours.
constexpr std::size_t DOSYA_SINIRI = 4 * 1024 * 1024;
constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();

constexpr std::array<std::string_view, 2> KAYIT_ALANLARI = {"gunler", "cihazlar"};
constexpr std::array<std::string_view, 3> CIHAZ_ALANLARI = {"son", "son_sure", "toplam"};

// The calendar this store works in: instants up to 9999-12-31 00:00 UTC, so
// every local date keeps a four-digit year.
constexpr std::int64_t EN_GEC_MS = 253'402'214'400'000;

using Ms = sys_time<milliseconds>;

std::uint64_t topla(std::uint64_t a, std::uint64_t b) {
  return b > U64 - a ? U64 : a + b;
}

// The instant of `ms`, when it lies within the calendar.
std::optional<Ms> ana(std::int64_t ms) {
  if (ms < 0 || ms > EN_GEC_MS) return std::nullopt;
  return Ms{milliseconds{ms}};
}

date::local_days yerel_gun(const Bolge& bolge, Ms an) {
  const auto yerel = an.time_since_epoch() + bolge.fark(floor<seconds>(an));
  return floor<date::days>(date::local_time<milliseconds>{yerel});
}

// The instant of local midnight at the start of `gun`, when exactly one
// instant has it (no clock change skips or repeats it).
std::optional<Ms> gece_yarisi(const Bolge& bolge, date::local_days gun) {
  const auto anlar = bolge.anlar(date::local_seconds{gun}.time_since_epoch());
  if (anlar.size() != 1) return std::nullopt;
  return Ms{anlar.front()};
}

std::string gun_metni(date::local_days gun) {
  return date::format("%Y-%m-%d", gun);
}

// A day key as "%Y-%m-%d" reads it; anything else is no day.
std::optional<date::local_days> gun_oku(const std::string& metin) {
  std::istringstream akis(metin);
  date::local_days gun;
  date::from_stream(akis, "%Y-%m-%d", gun);
  if (akis.fail() || akis.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return gun;
}

// Whole seconds from `once` to `sonra`, 0 when negative.
std::uint64_t saniye(Ms once, Ms sonra) {
  if (sonra <= once) return 0;
  return static_cast<std::uint64_t>(duration_cast<seconds>(sonra - once).count());
}

// ---- Reading -------------------------------------------------------------------

Sonuc<std::uint64_t> u64_oku(const Deger& d, std::string_view ad) {
  return zunta::siki_json::sayi_oku(d, ad, U64);
}

Sonuc<CihazKullanimi> cihaz_coz(const Deger& d, std::string_view acik) {
  CihazKullanimi c;
  auto s = zunta::siki_json::kayit_gez(d, "cihaz kaydı", CIHAZ_ALANLARI, 3,
                                       [&](std::size_t i, const Deger& v) -> Sonuc<void> {
                                         auto n = u64_oku(v, CIHAZ_ALANLARI[i]);
                                         if (!n) return n.hatasi();
                                         (i == 0 ? c.son : i == 1 ? c.son_sure : c.toplam) = *n;
                                         return basarili();
                                       });
  if (!s) return zunta::siki_json::uye_hatasi("cihazlar." + std::string(acik), s.hata());
  return c;
}

Sonuc<Kayit> kayit_coz(const Deger& kok) {
  Kayit k;
  auto s = zunta::siki_json::kayit_gez(
      kok, "kullanım kaydı", KAYIT_ALANLARI, 0, [&](std::size_t i, const Deger& v) -> Sonuc<void> {
        if (v.tur != Tur::Nesne)
          return zunta::siki_json::uye_hatasi(KAYIT_ALANLARI[i], "bir nesne olmalı");
        if (i == 0) {
          k.gunler.clear();
          for (std::size_t j = 0; j < v.ogeler.size(); ++j) {
            auto n = u64_oku(v.ogeler[j], "gunler." + v.anahtarlar[j]);
            if (!n) return n.hatasi();
            // A day given twice keeps its later value.
            k.gunler.insert_or_assign(v.anahtarlar[j], *n);
          }
        } else {
          k.cihazlar.clear();
          for (std::size_t j = 0; j < v.ogeler.size(); ++j) {
            auto c = cihaz_coz(v.ogeler[j], v.anahtarlar[j]);
            if (!c) return c.hatasi();
            k.cihazlar.insert_or_assign(v.anahtarlar[j], *c);
          }
        }
        return basarili();
      });
  if (!s) return s.hatasi();
  return k;
}

// The zone name TZ gives: ":" and a zoneinfo folder prefix taken off.
std::optional<std::string> tz_adi() {
  const char* tz = std::getenv("TZ");
  if (!tz || !*tz) return std::nullopt;
  std::string ad = tz;
  if (ad.starts_with(':')) ad.erase(0, 1);
  for (std::string_view onek : {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/",
                                "/var/db/timezone/zoneinfo/", "/etc/zoneinfo/"}) {
    if (ad.starts_with(onek)) {
      ad.erase(0, onek.size());
      break;
    }
  }
  if (ad.empty()) return std::nullopt;
  return ad;
}

}  // namespace

// ---- Public --------------------------------------------------------------------

seconds Bolge::fark(sys_seconds an) const {
  if (bolge_) return bolge_->get_info(an).offset;
  const std::time_t t = an.time_since_epoch().count();
  std::tm yerel{};
  if (::localtime_r(&t, &yerel) == nullptr) return seconds{0};
  return seconds{yerel.tm_gmtoff};
}

std::vector<sys_seconds> Bolge::anlar(seconds yerel) const {
  if (bolge_) {
    const date::local_info bilgi = bolge_->get_info(date::local_seconds{yerel});
    const sys_seconds ilk{yerel - bilgi.first.offset};
    switch (bilgi.result) {
      case date::local_info::unique:
        return {ilk};
      case date::local_info::ambiguous:
        return {ilk, sys_seconds{yerel - bilgi.second.offset}};
      default:
        return {};
    }
  }
  // The offsets a day before and after bound those that can apply (no zone
  // changes its clock twice within two days): each gives the instant that
  // would show `yerel`, which counts when the offset is really in effect then.
  const sys_seconds kaba{yerel};
  std::vector<sys_seconds> sonuc;
  for (const auto an : {kaba - date::days{1}, kaba + date::days{1}}) {
    const seconds f = fark(an);
    const sys_seconds aday = kaba - f;
    if (fark(aday) != f) continue;
    if (std::find(sonuc.begin(), sonuc.end(), aday) == sonuc.end()) sonuc.push_back(aday);
  }
  std::sort(sonuc.begin(), sonuc.end());
  return sonuc;
}

Bolge yerel_bolge() {
  // The database throws on a name it does not know.
  if (auto ad = tz_adi()) {
    try {
      return date::locate_zone(*ad);
    } catch (const std::exception&) {
    }
  }
  if (std::getenv("TZ") == nullptr) {
    try {
      return date::current_zone();
    } catch (const std::exception&) {
    }
  }
  // What the C library makes of TZ (or of the system's zone file), read anew.
  ::tzset();
  return Bolge::c_kutuphanesi();
}

std::string kayit_metni(const Kayit& kayit) {
  using J = nlohmann::ordered_json;
  J gunler = J::object();
  for (const auto& [gun, sure] : kayit.gunler) gunler[gun] = sure;
  J cihazlar = J::object();
  for (const auto& [acik, c] : kayit.cihazlar) {
    J cihaz = J::object();
    cihaz["son"] = c.son;
    cihaz["son_sure"] = c.son_sure;
    cihaz["toplam"] = c.toplam;
    cihazlar[acik] = std::move(cihaz);
  }
  J j = J::object();
  j["gunler"] = std::move(gunler);
  j["cihazlar"] = std::move(cihazlar);
  return j.dump(2, ' ', false, J::error_handler_t::replace);
}

Sonuc<Kayit> kayit_oku(std::string_view metin) {
  auto kok = zunta::siki_json::metinden(metin);
  if (!kok) return kok.hatasi();
  return kayit_coz(*kok);
}

std::uint64_t gecen_saniye(std::uint64_t baslangic_ms, std::uint64_t simdi_ms) {
  return simdi_ms > baslangic_ms ? (simdi_ms - baslangic_ms) / 1000 : 0;
}

Kullanim Kullanim::yukle(fs::path yol) {
  Kullanim k;
  k.yol = std::move(yol);
  auto okunan = zunta::kalici::oku(k.yol, DOSYA_SINIRI);
  if (!okunan || okunan->durum == zunta::kalici::Okuma::CokBuyuk ||
      zunta::kalici::baglanti_mi(k.yol)) {
    k.bozuk_ = true;
  } else if (okunan->durum == zunta::kalici::Okuma::Tamam) {
    if (auto kayit = kayit_oku(okunan->icerik)) {
      k.kayit = std::move(*kayit);
    } else {
      k.bozuk_ = true;
    }
  }
  return k;
}

void Kullanim::ekle(std::string_view acik, std::uint64_t baslangic_ms, std::uint64_t sure) {
  ekle(acik, baslangic_ms, sure, yerel_bolge());
}

void Kullanim::ekle(std::string_view acik, std::uint64_t baslangic_ms, std::uint64_t sure,
                    Bolge bolge) {
  if (baslangic_ms > static_cast<std::uint64_t>(EN_GEC_MS)) return;
  const Ms baslangic{milliseconds{static_cast<std::int64_t>(baslangic_ms)}};

  // The session's time, day by day up to each next local midnight.
  Ms nokta = baslangic;
  std::uint64_t kalan = sure;
  while (kalan > 0) {
    const date::local_days gun = yerel_gun(bolge, nokta);
    std::uint64_t parca = kalan;
    if (auto gece = gece_yarisi(bolge, gun + date::days{1})) {
      const std::int64_t fark = duration_cast<seconds>(*gece - nokta).count();
      parca = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(fark, 1)),
                                        1, kalan);
    }
    auto& gunluk = kayit.gunler[gun_metni(gun)];
    gunluk = topla(gunluk, parca);
    kalan -= parca;
    if (kalan == 0) break;
    // A chunk short of the rest ended at a midnight, so it is small.
    auto sonraki = ana(duration_cast<milliseconds>(nokta.time_since_epoch()).count() +
                       static_cast<std::int64_t>(parca) * 1000);
    // Past the calendar's end the rest counts in no day.
    if (!sonraki) break;
    nokta = *sonraki;
  }

  CihazKullanimi& c = kayit.cihazlar[std::string(acik)];
  c.son = baslangic_ms;
  c.son_sure = sure;
  c.toplam = topla(c.toplam, sure);

  // The counts stay in memory when the write fails; the next session writes
  // them again. An unreadable file is kept aside first, never overwritten.
  if (bozuk_) {
    if (!zunta::kalici::okunamayani_sakla(yol, "kullanım kaydı")) return;
    bozuk_ = false;
  }
  if (auto s = zunta::kalici::atomik_yaz(yol, kayit_metni(kayit), 0600); !s) {
    ortak::gunluk("kullanım kaydı yazılamadı: " + s.hata());
  }
}

Ozet ozet(const Kayit& kayit, std::span<const std::uint64_t> baslangiclar,
          system_clock::time_point simdi_an, Bolge bolge) {
  Ozet o;
  const auto simdi_ms = duration_cast<milliseconds>(simdi_an.time_since_epoch()).count();
  const auto simdi = ana(simdi_ms);
  std::optional<date::local_days> bugun, pazartesi;
  if (simdi) {
    bugun = yerel_gun(bolge, *simdi);
    // Monday 0 through Sunday 6.
    const unsigned gecen = date::weekday(*bugun).iso_encoding() - 1;
    pazartesi = *bugun - date::days{gecen};
  }

  for (const auto& [anahtar, sure] : kayit.gunler) {
    auto gun = gun_oku(anahtar);
    if (!gun) continue;
    o.toplam = topla(o.toplam, sure);
    if (!bugun) continue;
    if (*pazartesi <= *gun && *gun <= *bugun) o.hafta = topla(o.hafta, sure);
    if (*gun == *bugun) o.bugun = topla(o.bugun, sure);
  }

  // The running sessions, once from the earliest start.
  if (baslangiclar.empty() || !simdi) return o;
  const std::uint64_t en_erken = *std::min_element(baslangiclar.begin(), baslangiclar.end());
  if (en_erken > static_cast<std::uint64_t>(EN_GEC_MS)) return o;
  const Ms baslangic{milliseconds{static_cast<std::int64_t>(en_erken)}};
  o.toplam = topla(o.toplam, saniye(baslangic, *simdi));
  const Ms bugun_gece = gece_yarisi(bolge, *bugun).value_or(baslangic);
  o.bugun = topla(o.bugun, saniye(std::max(baslangic, bugun_gece), *simdi));
  const Ms hafta_gece = gece_yarisi(bolge, *pazartesi).value_or(baslangic);
  o.hafta = topla(o.hafta, saniye(std::max(baslangic, hafta_gece), *simdi));
  return o;
}

}  // namespace kullanim
