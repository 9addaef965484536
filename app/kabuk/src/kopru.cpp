/*
 * Builds the JavaScript injected into pages and the JSON texts that cross the bridge, and checks
 * calls that come in over it. betik gives the page-world script: each invoke becomes a numbered
 * DOM event, and its promise settles from the answer event with the same number. aktarma_betigi
 * gives the relay script for the other world. It forwards each call to the native message handler
 * with the frame's address and sends the reply back as an event. On the native side, cagri_oku
 * parses a call, basari and hata wrap results as tamam with deger or hata, and olay_betigi calls
 * the page's dispatcher for subscribed callback numbers.
 */
#include "marlu_kabuk/kopru.hpp"

namespace kabuk::kopru {

using nlohmann::json;

std::string veri_metni(const json& deger) {
  return deger.dump(-1, ' ', true, json::error_handler_t::replace);
}

namespace {

// The two DOM events between the page's script world and the relay's: a
// call ("<no>:<call text>") and its answer ("<no>:<answer text>", or
// "<no>!<error text>" when the call could not be posted). Only texts cross.
constexpr std::string_view CAGRI_OLAYI = "__marlu_kopru_cagri__";
constexpr std::string_view YANIT_OLAYI = "__marlu_kopru_yanit__";

}  // namespace

std::string betik(std::string_view etiket) {
  std::string s = "(() => {\n  const etiket = ";
  // The label goes in as a quoted JSON string, so a quote or backslash in it cannot end the
  // literal early.
  s += veri_metni(json(std::string(etiket)));
  s += ";\n  const CAGRI = ";
  s += veri_metni(json(std::string(CAGRI_OLAYI)));
  s += ";\n  const YANIT = ";
  s += veri_metni(json(std::string(YANIT_OLAYI)));
  // The script captures CustomEvent, dispatchEvent and addEventListener when it runs, so page code
  // that later replaces them does not reach the bridge. An answer is matched to its call by
  // number, and one with an unknown number is dropped. A failure rejects with a string, and a
  // tamam:false answer rejects with its hata.
  s += R"JS(;
  // The page's world cannot reach the message handler: every call goes to
  // the relay in the bridge's own world as a DOM event and comes back as one.
  const OlayTuru = CustomEvent;
  const yay = EventTarget.prototype.dispatchEvent;
  const dinle = EventTarget.prototype.addEventListener;
  const bekleyenler = new Map();
  let sonrakiCagri = 1;
  dinle.call(window, YANIT, (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const i = d.search(/[:!]/);
    if (i < 0) return;
    const no = Number(d.slice(0, i));
    const b = bekleyenler.get(no);
    if (!b) return;
    bekleyenler.delete(no);
    if (d[i] === ':') b.coz(d.slice(i + 1));
    else b.reddet(d.slice(i + 1));
  });
  const ileti = {
    postMessage(metin) {
      return new Promise((coz, reddet) => {
        const no = sonrakiCagri++;
        bekleyenler.set(no, { coz, reddet });
        yay.call(window, new OlayTuru(CAGRI, { detail: no + ':' + metin }));
      });
    },
  };
  const isleyiciler = new Map();
  let sonraki = 1;
  const metne = (h) => (typeof h === 'string' ? h : h && typeof h.message === 'string' ? h.message : String(h));
  const invoke = (komut, argumanlar) => {
    let metin;
    try {
      metin = JSON.stringify({ komut: String(komut), argumanlar: argumanlar === undefined ? {} : argumanlar });
    } catch (h) {
      return Promise.reject(metne(h));
    }
    let bekleyen;
    try {
      bekleyen = ileti.postMessage(metin);
    } catch (h) {
      return Promise.reject(metne(h));
    }
    return Promise.resolve(bekleyen).then(
      (yanit) => {
        const c = JSON.parse(yanit);
        if (c.tamam) return c.deger;
        throw String(c.hata);
      },
      (h) => {
        throw metne(h);
      },
    );
  };
  const kopru = Object.freeze({
    etiket,
    invoke,
    isleyiciKaydet(fn) {
      const no = sonraki++;
      isleyiciler.set(no, fn);
      return no;
    },
    isleyiciSil(no) {
      isleyiciler.delete(no);
    },
  });
  Object.defineProperty(window, '__MARLU_KOPRU__', { value: kopru, enumerable: false });
  Object.defineProperty(window, '__MARLU_KOPRU_OLAY__', {
    value: (nolar, olay) => {
      for (const no of nolar) {
        const fn = isleyiciler.get(no);
        if (typeof fn !== 'function') continue;
        try {
          fn(olay);
        } catch (h) {
          console.error(h);
        }
      }
    },
    enumerable: false,
  });
})();
)JS";
  return s;
}

std::string aktarma_betigi() {
  std::string s = "(() => {\n  const CAGRI = ";
  s += veri_metni(json(std::string(CAGRI_OLAYI)));
  s += ";\n  const YANIT = ";
  s += veri_metni(json(std::string(YANIT_OLAYI)));
  s += ";\n  const ileti = window.webkit.messageHandlers.";
  // ILETI_ADI is pasted unquoted as a property name, so it must be a plain identifier.
  s += ILETI_ADI;
  // The relay splits only at the first ':'. So "7:{...}" posts [href, "{...}"] and answers "7:"
  // plus the reply, or "7!" plus the error text.
  s += R"JS(;
  // Each call goes out with the address of the frame it was made in, read
  // in this world, where no page script runs.
  window.addEventListener(CAGRI, (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const i = d.indexOf(':');
    if (i < 0) return;
    const no = d.slice(0, i);
    const yanitla = (s) => window.dispatchEvent(new CustomEvent(YANIT, { detail: no + s }));
    const metne = (h) => (typeof h === 'string' ? h : h && typeof h.message === 'string' ? h.message : String(h));
    let bekleyen;
    try {
      bekleyen = ileti.postMessage([String(window.location.href), d.slice(i + 1)]);
    } catch (h) {
      yanitla('!' + metne(h));
      return;
    }
    Promise.resolve(bekleyen).then(
      (y) => yanitla(':' + String(y)),
      (h) => yanitla('!' + metne(h)),
    );
  });
})();
)JS";
  return s;
}

std::optional<std::string> cerceve_reddi(std::string_view cerceve, std::string_view metin) {
  // Only local pages pass. Any other frame gets an error answer naming its command, or "?" when
  // the call text cannot be read.
  if (sayfa_turu(cerceve) == erisim::Sayfa::Yerel) return std::nullopt;
  auto c = cagri_oku(metin);
  return hata(erisim::izin_yok(c ? std::string_view(c->komut) : std::string_view("?")));
}

ortak::Sonuc<Cagri> cagri_oku(std::string_view metin) {
  // The length is checked before parsing, so an oversized call is refused without being parsed.
  if (metin.size() > CAGRI_SINIRI) return ortak::Hata{"köprü çağrısı çok uzun"};
  // Without exceptions, a malformed text yields a discarded value, which the next line turns into
  // an error.
  json j = json::parse(metin, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return ortak::Hata{"köprü çağrısı okunamadı"};
  const auto k = j.find("komut");
  if (k == j.end() || !k->is_string()) return ortak::Hata{"köprü çağrısında komut yok"};
  Cagri c;
  c.komut = k->get<std::string>();
  const auto a = j.find("argumanlar");
  // A missing or null argumanlar leaves the default value of Cagri untouched. For example,
  // {"komut":"x"} gives komut "x" and nothing else.
  if (a != j.end() && !a->is_null()) c.argumanlar = std::move(*a);
  return c;
}

std::string basari(const json& deger) {
  // Keys come out sorted, so basari(5) gives {"deger":5,"tamam":true}.
  return veri_metni(json{{"tamam", true}, {"deger", deger}});
}

std::string hata(std::string_view metin) {
  return veri_metni(json{{"tamam", false}, {"hata", std::string(metin)}});
}

std::string olay_iletisi(std::string_view olay, const json& yuk) {
  json j = json::object();
  j["olay"] = std::string(olay);
  j["yuk"] = yuk;
  return veri_metni(j);
}

std::string olay_betigi(const std::vector<std::int64_t>& isleyiciler, std::string_view ileti) {
  std::string s = "window.__MARLU_KOPRU_OLAY__(";
  s += veri_metni(json(isleyiciler));
  s += ", ";
  // ileti is spliced in raw, so it must already be a JSON text such as olay_iletisi's. For
  // example, {3,5} gives window.__MARLU_KOPRU_OLAY__([3,5], {"olay":"durum","yuk":null});
  s += ileti;
  s += ");";
  return s;
}

std::string olay_betigi(const std::vector<std::int64_t>& isleyiciler, std::string_view olay,
                        const json& yuk) {
  return olay_betigi(isleyiciler, olay_iletisi(olay, yuk));
}

erisim::Sayfa sayfa_turu(std::string_view adres) {
  // The origin ends at the first "/", "?" or "#" after the scheme's "//".
  if (!adres.starts_with(KOKEN)) return erisim::Sayfa::Uzak;
  const std::string_view geri = adres.substr(KOKEN.size());
  // KOKEN followed by nothing, '/', '?' or '#' is local. KOKEN followed by any other character,
  // such as a longer host name, is remote.
  if (geri.empty() || geri[0] == '/' || geri[0] == '?' || geri[0] == '#') {
    return erisim::Sayfa::Yerel;
  }
  return erisim::Sayfa::Uzak;
}

}  // namespace kabuk::kopru
