// The status record: the snapshot of everything the user interface shows,
// and its JSON.
#include <mutex>

#include "marlu_host/host.hpp"

namespace host {

namespace {

using J = nlohmann::ordered_json;

// Turns an optional into JSON through the matching `json` overload in this file, or into JSON null
// when it is empty, so the key is always written.
template <class T>
J ya_da_bos(const std::optional<T>& v) {
  return v ? J(json(*v)) : J(nullptr);
}
// Text values such as an error or a refusal reason are written as they are, because no `json`
// overload for strings is used here.
J ya_da_bos(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

std::string tur_adi(zunta::mesaj::Platform p) {
  return std::string(zunta::mesaj::ad(p));
}

}  // namespace

// ---- Status record -----------------------------------------------------------

nlohmann::ordered_json json(const BagliOzeti& o) {
  // J is ordered_json, so the keys reach the interface in the order they are assigned here.
  J j = J::object();
  j["acik"] = o.acik;
  j["ad"] = o.ad;
  j["genislik"] = o.genislik;
  j["yukseklik"] = o.yukseklik;
  j["hz"] = o.hz;
  j["baslangic"] = o.baslangic;
  j["rtt_ms"] = o.rtt_ms;
  j["kare_sn"] = o.kare_sn;
  j["kbit"] = o.kbit;
  // The battery pair becomes a two-element array. It stays null until a battery event has filled
  // it.
  j["pil"] = o.pil ? J::array({o.pil->first, o.pil->second}) : J(nullptr);
  j["tasarruf"] = o.tasarruf;
  j["kip"] = std::string(zunta::mesaj::ad(o.kip));
  j["tur"] = tur_adi(o.tur);
  return j;
}

nlohmann::ordered_json json(const CihazOzeti& o) {
  J j = J::object();
  j["acik"] = o.acik;
  j["ad"] = o.ad;
  j["tur"] = tur_adi(o.tur);
  // The last mode is written as [width, height, hz] and the panel as [width, height, hz, dpi], or
  // null when absent.
  j["son"] = o.son ? J::array({o.son->genislik, o.son->yukseklik, o.son->hz}) : J(nullptr);
  j["panel"] = o.panel
                   ? J::array({o.panel->genislik, o.panel->yukseklik, o.panel->hz, o.panel->dpi})
                   : J(nullptr);
  j["ayar"] = zunta::eslesme::ayar_json(o.ayar);
  j["profil"] = o.profil;
  // This pair comes from the usage record in Host::durum: the last connection and that session's
  // length.
  j["son_baglanti"] =
      o.son_baglanti ? J::array({o.son_baglanti->first, o.son_baglanti->second}) : J(nullptr);
  j["toplam_sure"] = o.toplam_sure;
  return j;
}

nlohmann::ordered_json json(const OnayOzeti& o) {
  J j = J::object();
  j["ad"] = o.ad;
  j["kod"] = o.kod;
  j["tur"] = tur_adi(o.tur);
  // Exactly the first three entries of ekran are written.
  j["ekran"] = J::array({o.ekran[0], o.ekran[1], o.ekran[2]});
  j["adres"] = o.adres;
  j["bitis"] = o.bitis;
  return j;
}

nlohmann::ordered_json json(const Izinler& o) {
  J j = J::object();
  j["ekran"] = o.ekran;
  j["erisilebilirlik"] = o.erisilebilirlik;
  return j;
}

nlohmann::ordered_json json(const AgOzeti& o) {
  J j = J::object();
  j["anahtar"] = o.anahtar;
  j["ad"] = o.ad;
  return j;
}

nlohmann::ordered_json json(const DosyaOzeti& o) {
  J j = J::object();
  j["ad"] = o.ad;
  j["yol"] = o.yol;
  j["gelen"] = o.gelen;
  j["cihaz"] = o.cihaz;
  j["binde"] = o.binde;
  j["bitti"] = o.bitti;
  // A transfer that has not failed carries null here.
  j["hata"] = ya_da_bos(o.hata);
  j["an"] = o.an;
  return j;
}

nlohmann::ordered_json json(const IpadKablo& o) {
  J j = J::object();
  j["takili"] = o.takili;
  j["apple"] = o.apple;
  return j;
}

nlohmann::ordered_json json(const SanalEkranDurumu& o) {
  J j = J::object();
  j["kurulu"] = o.kurulu;
  j["yonetici"] = o.yonetici;
  return j;
}

nlohmann::ordered_json json(const ::kullanim::Ozet& o) {
  J j = J::object();
  j["bugun"] = o.bugun;
  j["hafta"] = o.hafta;
  j["toplam"] = o.toplam;
  return j;
}

// Both lists are built first and moved in whole.
nlohmann::ordered_json json(const Durum& d) {
  J cihazlar = J::array();
  for (const auto& c : d.cihazlar) cihazlar.push_back(json(c));
  J baglilar = J::array();
  for (const auto& b : d.baglilar) baglilar.push_back(json(b));
  J j = J::object();
  j["ad"] = d.ad;
  j["sistem_adi"] = d.sistem_adi;
  j["cihazlar"] = std::move(cihazlar);
  // bagli is a copy of the first entry of baglilar, as set in Host::durum; it is null when no
  // device is connected.
  j["bagli"] = ya_da_bos(d.bagli);
  j["baglilar"] = std::move(baglilar);
  j["eslesme"] = d.eslesme;
  j["onay"] = ya_da_bos(d.onay);
  j["son_ret"] = ya_da_bos(d.son_ret);
  j["hata"] = ya_da_bos(d.hata);
  j["izinler"] = json(d.izinler);
  j["uygulama"] = json(d.uygulama);
  j["giriste_baslat"] = d.giriste_baslat;
  j["surum"] = d.surum;
  // Floating numbers: 1512 is written 1512.0.
  j["mac_ekrani"] = J::array({d.mac_ekrani.first, d.mac_ekrani.second});
  j["isletim"] = d.isletim;
  j["sanal_ekran"] = ya_da_bos(d.sanal_ekran);
  j["ipad_kablo"] = ya_da_bos(d.ipad_kablo);
  j["kullanim"] = json(d.kullanim);
  j["ag"] = ya_da_bos(d.ag);
  j["dosya"] = ya_da_bos(d.dosya);
  j["guncelleme"] = ::guncelleme::json(d.guncelleme);
  j["en_cok_tablet_siniri"] = d.en_cok_tablet_siniri;
  return j;
}

std::string durum_metni(const Durum& d) {
  // Writes one compact line and keeps non-ASCII text as UTF-8. The replace handler turns invalid
  // UTF-8 into U+FFFD instead of throwing.
  return json(d).dump(-1, ' ', false, J::error_handler_t::replace);
}

Izinler Host::izinler_() {
  Izinler i;
  i.ekran = sistem_.izin->ekran_kaydi();
  // The accessibility trust is asked only when posting is not allowed.
  i.erisilebilirlik = sistem_.izin->olay_gonderme() || sistem_.izin->guvenilir();
  return i;
}

std::pair<double, double> Host::ana_ekran_() {
  // Uses the default layer's screen when the system gives none.
  auto ekran = sistem_.ekran ? sistem_.ekran : zunta_mac::katman::varsayilan().ekran;
  const auto sinir = ekran->sinirlar(ekran->ana_ekran());
  return {sinir.genislik, sinir.yukseklik};
}

// Builds the snapshot while taking locks in a fixed order: usage, then known devices. After those
// are released, the approval, refusal, error, file and update locks follow. The last five stay
// held until the function returns.
Durum Host::durum(bool giriste_baslat) {
  Durum d;

  // The connected list, copied on its own.
  d.baglilar = bagli.ile([](const std::vector<BagliOzeti>& l) { return l; });

  {
    // Usage, held until the totals are made.
    std::lock_guard kullanim_kilidi(kullanim.kilit);
    // This reference is valid only while kullanim_kilidi is held. Both the per-device lookups and
    // the totals below use it.
    const ::kullanim::Kayit& kayit = kullanim.deger.kayit;
    {
      // Known devices, then the settings inside them.
      std::lock_guard taninan_kilidi(taninanlar->kilit);
      const auto& store = taninanlar->deger;
      for (const auto& t : store.liste) {
        CihazOzeti c;
        c.acik = t.acik;
        c.ad = t.ad;
        c.tur = t.tur;
        c.son = t.son;
        c.panel = t.panel;
        c.ayar = t.ayar;
        // When the computer is on a known network, that network's saved settings replace the
        // device's default ones, and profil marks that.
        if (store.yer) {
          if (auto it = t.yerler.find(*store.yer); it != t.yerler.end()) {
            c.ayar = it->second;
            c.profil = true;
          }
        }
        // Usage is kept under the key's lowercase text.
        auto k = anahtar(t.acik);
        // A key that fails to parse gets no usage data.
        auto it = k ? kayit.cihazlar.find(zunta::eslesme::anahtar_metni(*k)) : kayit.cihazlar.end();
        if (it != kayit.cihazlar.end()) {
          c.son_baglanti = std::pair{it->second.son, it->second.son_sure};
          c.toplam_sure = it->second.toplam;
        }
        d.cihazlar.push_back(std::move(c));
      }
      // uygulama() runs while both locks are held, so the network name below matches the same
      // store.
      d.uygulama = uygulama();
      // The current network and the user's name for it.
      if (store.yer) {
        auto it = d.uygulama.ag_adlari.find(*store.yer);
        // A network the user never named gets an empty name.
        d.ag = AgOzeti{*store.yer, it != d.uygulama.ag_adlari.end() ? it->second : std::string()};
      }
    }
    // Usage totals, the running sessions counted once.
    std::vector<std::uint64_t> baslangiclar;
    for (const auto& b : d.baglilar) baslangiclar.push_back(b.baslangic);
    // Totals are bucketed by the local time zone at the system clock's current time.
    d.kullanim = ::kullanim::ozet(kayit, baslangiclar, sistem_.saat(), ::kullanim::yerel_bolge());
  }

  d.ad = ad();
  d.sistem_adi = sistem_adi;
  if (!d.baglilar.empty()) d.bagli = d.baglilar.front();
  d.eslesme = eslesme->load();

  // Pending approval, last refusal, start error, file transfer and the update
  // state: held together to the end, in this order.
  std::lock_guard onay_kilidi(onay.kilit);
  // Only the summary is copied; the answer channel stays in the pending approval.
  if (onay.deger) d.onay = onay.deger->ozet;
  std::lock_guard ret_kilidi(son_ret.kilit);
  std::lock_guard hata_kilidi(hata.kilit);
  d.son_ret = son_ret.deger;
  d.hata = hata.deger;
  d.izinler = izinler_();
  d.surum = std::string(SURUM);
  d.isletim = "mac";
  d.mac_ekrani = ana_ekran_();
  std::lock_guard dosya_kilidi(dosya.kilit);
  d.dosya = dosya.deger;
  std::lock_guard guncelleme_kilidi(guncelleme.durum.kilit);
  d.guncelleme = guncelleme.durum.deger;

  // These are always left empty here, so the JSON shows null for both.
  d.sanal_ekran.reset();
  d.ipad_kablo.reset();
  d.en_cok_tablet_siniri = EN_COK_TABLET_SINIRI;
  d.giriste_baslat = giriste_baslat;
  return d;
}

}  // namespace host
