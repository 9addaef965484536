// The only module that touches the native side. The window shell installs
// one global, window.__MARLU_KOPRU__, before the page runs; KOPRU.md beside
// package.json is the contract it implements.

const kopruNesnesi = () => globalThis.__MARLU_KOPRU__;

// A rejection reaches callers as plain text, whatever the shell rejected with.
export function hataYazisi(hata) {
  if (typeof hata === 'string') return hata;
  if (hata && typeof hata.message === 'string') return hata.message;
  try {
    return JSON.stringify(hata) ?? String(hata);
  } catch {
    return String(hata);
  }
}

// Label of the window that loaded the page ('' when there is no shell).
export function pencereEtiketi() {
  const k = kopruNesnesi();
  return k && typeof k.etiket === 'string' ? k.etiket : '';
}

// Invokes an own command by name, or a framework operation by its
// "plugin:group|command" key. Resolves with the JSON result, rejects with text.
export function cagir(komut, argumanlar = {}) {
  const k = kopruNesnesi();
  if (!k || typeof k.invoke !== 'function') return Promise.reject('yerel köprü yok');
  let sonuc;
  try {
    sonuc = k.invoke(komut, argumanlar);
  } catch (h) {
    return Promise.reject(hataYazisi(h));
  }
  return Promise.resolve(sonuc).catch((h) => Promise.reject(hataYazisi(h)));
}

// Subscribes to an event of the native side. Resolves with a function that
// ends the subscription; the handler receives the event's payload.
export async function dinle(olay, isleyici) {
  const k = kopruNesnesi();
  if (!k || typeof k.isleyiciKaydet !== 'function') throw 'yerel köprü yok';
  let bitti = false;
  const no = k.isleyiciKaydet((ileti) => {
    if (!bitti) isleyici(ileti ? ileti.yuk : undefined);
  });
  let abonelik;
  try {
    abonelik = await cagir('plugin:event|listen', { olay, isleyici: no });
  } catch (h) {
    k.isleyiciSil(no);
    throw h;
  }
  return () => {
    if (bitti) return;
    bitti = true;
    k.isleyiciSil(no);
    cagir('plugin:event|unlisten', { olay, abonelik }).catch(() => {});
  };
}

// Operations on the page's own window.
export const pencere = {
  goster: () => cagir('plugin:window|show'),
  odakla: () => cagir('plugin:window|set_focus'),
  kapat: () => cagir('plugin:window|close'),
  // Logical (CSS) pixels.
  boyutla: (genislik, yukseklik) => cagir('plugin:window|set_size', { genislik, yukseklik }),
};

// Elements carrying this attribute (value "true") move the window when
// pressed and dragged; a double click toggles the maximised state. Only the
// element itself counts, not its children, so buttons inside a strip work.
export const SURUKLEME_OZNITELIGI = 'data-surukleme-bolgesi';

export function suruklemeBolgeleriniKur(belge = document) {
  const bas = (e) => {
    if (e.button !== 0) return;
    const hedef = e.target;
    if (!hedef || typeof hedef.getAttribute !== 'function') return;
    if (hedef.getAttribute(SURUKLEME_OZNITELIGI) !== 'true') return;
    e.preventDefault();
    const komut = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    cagir(komut).catch(() => {});
  };
  belge.addEventListener('mousedown', bas);
  return () => belge.removeEventListener('mousedown', bas);
}

// Files dragged onto this window's web view. The handler receives
// { tur: 'gir' | 'ustunde' | 'birak' | 'cik', yollar: [text], konum: {x, y} }
// with the position in physical pixels of the view (divide by
// devicePixelRatio for CSS pixels); 'cik' carries no paths.
export const BIRAKMA_OLAYLARI = {
  gir: 'surukle-gir',
  ustunde: 'surukle-ustunde',
  birak: 'surukle-birak',
  cik: 'surukle-cik',
};

export async function dosyaBirakmaDinle(isleyici) {
  const bitirenler = [];
  try {
    for (const [tur, olay] of Object.entries(BIRAKMA_OLAYLARI)) {
      bitirenler.push(
        await dinle(olay, (yuk) => {
          const yollar = Array.isArray(yuk?.yollar) ? yuk.yollar.filter((y) => typeof y === 'string') : [];
          const x = Number(yuk?.konum?.x);
          const y = Number(yuk?.konum?.y);
          isleyici({ tur, yollar, konum: { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 } });
        }),
      );
    }
  } catch (h) {
    bitirenler.forEach((b) => b());
    throw h;
  }
  return () => bitirenler.forEach((b) => b());
}
