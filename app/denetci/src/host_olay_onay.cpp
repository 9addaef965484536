// The engine's events and pairing approvals as the controller applies
// them, and the two tasks that read them from the engine's queues.
#include <algorithm>
#include <asio/this_coro.hpp>

#include "marlu_host/host.hpp"
#include "ortak/gunluk.hpp"
#include "ortak/utf8.hpp"
#include "zunta/dosya.hpp"

namespace host {

namespace {

// Whether the running task was cancelled: a cancel that came while it was
// busy, not waiting, shows only here.
asio::awaitable<bool> iptal_edildi() {
  co_return (co_await asio::this_coro::cancellation_state).cancelled() !=
      asio::cancellation_type::none;
}

}  // namespace

// ---- Engine events and approvals ---------------------------------------------------

bool olay_uygula(Host& h, const zunta::oturum::HostOlayi& olay) {
  namespace ol = zunta::oturum::olay;
  const bool izlenir = !std::holds_alternative<ol::Olcum>(olay) &&
                       !std::holds_alternative<zunta::mesaj::Pano>(olay) &&
                       !std::holds_alternative<ol::DosyaGidiyor>(olay);
  if (izlenir && h.sistem().gunluk) {
    // A clock before the epoch shows all zeros.
    const auto an = std::max(h.sistem().saat(), std::chrono::system_clock::time_point{});
    h.sistem().gunluk(ortak::gunluk_satiri(zunta::oturum::metin(olay), an));
  }

  if (const auto* b = std::get_if<ol::Baglandi>(&olay)) {
    BagliOzeti o;
    o.acik = zunta::eslesme::anahtar_metni(b->acik);
    o.ad = b->ad;
    o.genislik = b->ayar.genislik;
    o.yukseklik = b->ayar.yukseklik;
    o.hz = b->ayar.hz;
    o.baslangic = h.simdi_ms();
    o.kip = b->ayar.kip;
    o.tur = h.taninanlar->ile([&](const zunta::eslesme::Taninanlar& t) {
      for (const auto& x : t.liste) {
        if (x.acik == o.acik) return x.tur;
      }
      return zunta::mesaj::Platform::Diger;
    });
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      std::erase_if(l, [&](const BagliOzeti& x) { return x.acik == o.acik; });
      l.push_back(std::move(o));
    });
    h.onay.ile([](std::optional<BekleyenOnay>& p) { p.reset(); });
    return true;
  }

  if (const auto* m = std::get_if<ol::Olcum>(&olay)) {
    const std::string acik = zunta::eslesme::anahtar_metni(m->acik);
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      for (auto& b : l) {
        if (b.acik != acik) continue;
        b.rtt_ms = m->rtt_ms;
        b.kare_sn = m->kare_sn;
        b.kbit = m->kbit;
        break;
      }
    });
    // At most one push a second for all devices together.
    return h.son_olcum.ile([&](std::chrono::steady_clock::time_point& son) {
      const auto simdi = h.sistem().monoton();
      if (simdi - son < std::chrono::seconds(1)) return false;
      son = simdi;
      return true;
    });
  }

  if (const auto* k = std::get_if<ol::Koptu>(&olay)) {
    bool bulundu = false;
    if (k->acik) {
      const std::string acik = zunta::eslesme::anahtar_metni(*k->acik);
      auto cikan = h.bagli.ile([&](std::vector<BagliOzeti>& l) -> std::optional<BagliOzeti> {
        auto it =
            std::find_if(l.begin(), l.end(), [&](const BagliOzeti& x) { return x.acik == acik; });
        if (it == l.end()) return std::nullopt;
        BagliOzeti o = std::move(*it);
        l.erase(it);
        return o;
      });
      if (cikan) {
        bulundu = true;
        const auto sure = ::kullanim::gecen_saniye(cikan->baslangic, h.simdi_ms());
        h.kullanim.ile([&](::kullanim::Kullanim& u) { u.ekle(acik, cikan->baslangic, sure); });
      }
    }
    // A pairing that failed: its reason is shown while the add-device page is.
    if (!bulundu && h.eslesme->load()) {
      h.son_ret.ile([&](std::optional<std::string>& r) { r = k->neden; });
    }
    h.onay.ile([](std::optional<BekleyenOnay>& p) { p.reset(); });
    return true;
  }

  if (const auto* p = std::get_if<ol::Pil>(&olay)) {
    const std::string acik = zunta::eslesme::anahtar_metni(p->acik);
    h.bagli.ile([&](std::vector<BagliOzeti>& l) {
      for (auto& b : l) {
        if (b.acik != acik) continue;
        b.pil = std::pair{p->yuzde, p->sarj};
        b.tasarruf = p->tasarruf;
        break;
      }
    });
    return true;
  }

  if (const auto* pano = std::get_if<zunta::mesaj::Pano>(&olay)) {
    // The clipboard writer has one thread of its own and keeps only the
    // newest payload: a slow clipboard does not hold up the queue, and a
    // burst of payloads starts no thread each.
    if (const auto& yaz = h.calisma().pano_yaz) {
      try {
        yaz(*pano);
      } catch (const std::exception&) {
      }
    }
    return false;
  }

  if (const auto* g = std::get_if<ol::DosyaGeldi>(&olay)) {
    DosyaOzeti o;
    o.ad = zunta::dosya::dosya_adi(g->yol).value_or("");
    o.yol = ortak::utf8_onar(g->yol.string());
    o.gelen = true;
    o.cihaz = h.cihaz_adi(g->acik);
    o.binde = 1000;
    o.bitti = true;
    o.an = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) { d = std::move(o); });
    return true;
  }

  // Files go one at a time: the summary of a send follows the one going,
  // until one fails; that failure stays, naming its file, until the next
  // send (a received file's summary is left alone).
  const auto izlenen = [](const std::optional<DosyaOzeti>& d) {
    return d && !d->gelen && !d->hata;
  };
  if (const auto* g = std::get_if<ol::DosyaGidiyor>(&olay)) {
    const std::uint64_t simdi = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) {
      if (!izlenen(d)) return;
      d->ad = g->ad;
      d->binde = g->binde;
      d->bitti = false;
      d->an = simdi;
    });
    return true;
  }

  if (const auto* g = std::get_if<ol::DosyaGitti>(&olay)) {
    const std::uint64_t simdi = h.simdi_ms();
    h.dosya.ile([&](std::optional<DosyaOzeti>& d) {
      if (!izlenen(d)) return;
      d->ad = g->ad;
      d->bitti = true;
      d->hata = g->hata;
      d->an = simdi;
      if (!g->hata) d->binde = 1000;
    });
    return true;
  }
  return false;
}

asio::awaitable<void> olay_gorevi(zunta::kanal::Alici<zunta::oturum::HostOlayi> olaylar,
                                  std::shared_ptr<Host> host, Geri durum_degisti) {
  for (;;) {
    if (co_await iptal_edildi()) co_return;
    auto o = co_await olaylar.al();
    if (!o) {
      if (o.kapali()) co_return;
      continue;
    }
    if (olay_uygula(*host, *o) && durum_degisti && *durum_degisti) (*durum_degisti)();
  }
}

std::string onay_adresi(const asio::ip::address& adres) {
  std::string metin = adres.to_string();
  // A tablet on a cable: the tunnel's link-local address means nothing to
  // the user.
  if (metin.size() >= 11 && metin.starts_with("169.254.77.")) return std::string();
  return metin;
}

bool onay_uygula(Host& h, zunta::oturum::OnayIstegi istek) {
  if (!h.eslesme->load()) {
    (void)istek.yanit.gonder(false);
    return false;
  }
  OnayOzeti o;
  o.ad = std::move(istek.ad);
  o.kod = std::move(istek.kod);
  o.tur = istek.tur;
  o.ekran = istek.ekran;
  o.adres = onay_adresi(istek.adres);
  o.bitis =
      h.simdi_ms() + static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(istek.sure).count());
  // A request still pending is released unanswered: the newest wins. The
  // engine lets go of the answer's receiving end before it reports the end
  // of the attempt, and that report clears the approval under this lock: a
  // request whose answer nobody waits for any more is one whose end may
  // already have been handled, so it must not become pending.
  return h.onay.ile([&](std::optional<BekleyenOnay>& p) {
    if (istek.yanit.kapali()) return false;
    h.son_ret.ile([](std::optional<std::string>& r) { r.reset(); });
    p.emplace(BekleyenOnay{std::move(o), std::move(istek.yanit)});
    return true;
  });
}

asio::awaitable<void> onay_gorevi(zunta::kanal::Alici<zunta::oturum::OnayIstegi> istekler,
                                  std::shared_ptr<Host> host, Geri durum_degisti, Geri cihaz_ekle) {
  for (;;) {
    if (co_await iptal_edildi()) co_return;
    auto i = co_await istekler.al();
    if (!i) {
      if (i.kapali()) co_return;
      continue;
    }
    if (!onay_uygula(*host, std::move(*i))) continue;
    if (durum_degisti && *durum_degisti) (*durum_degisti)();
    if (cihaz_ekle && *cihaz_ekle) (*cihaz_ekle)();
  }
}

}  // namespace host
