// Geometry of the arrangement editor: where the device's screen sits beside
// the Mac's main display for a side and an offset, and back. Pure functions,
// no DOM, so node tests import them.
//
// Positions are in the sizes' own unit (points), with the Mac display's
// top-left corner at (0, 0), x to the right and y downward; a position is the
// device's top-left corner. The host places the virtual display with the same
// rule on whole numbers (zunta::eslesme::yer_noktasi); the editor draws it
// exactly.

export const YANLAR = ['Sol', 'Sag', 'Ust', 'Alt'];

export const yanSozleri = { Sol: 'solunda', Sag: 'sağında', Ust: 'üstünde', Alt: 'altında' };

export const DIZILIS_YUKSEKLIGI = 230; // H, px
export const ILK_GENISLIK = 560; // W until the editor has been measured, px
export const GENISLIK_PAYI = 0.88;
export const YUKSEKLIK_PAYI = 0.84;
export const ORTUSME_BOLENI = 6;
export const TAM_KAYMA = 1000;
export const KAYMA_ADIMI = 50; // one Shift+arrow press
export const EN_AZ_KIPIRTI = 2; // px: a drop closer to the rest position than this is no change

const yanMi = (yan) => yan === 'Sol' || yan === 'Sag';
const sinirla = (x, alt, ust) => Math.min(ust, Math.max(alt, x));

// Lowest and highest position of the device's near edge along the shared
// edge, for a device extent c and a Mac extent m: at both ends at least n
// units of the device lie along the Mac's edge.
export function kaymaAraligi(c, m) {
  const n = Math.max(1, Math.floor(Math.min(c, m) / ORTUSME_BOLENI));
  return [n - c, m - n];
}

const aralik = (yan, [MW, MH], [CW, CH]) => (yanMi(yan) ? kaymaAraligi(CH, MH) : kaymaAraligi(CW, MW));

// The device's position for a side and an offset (thousandths, or null for
// the side's default: tops aligned on the left and right, centred above and
// below). An offset above 1000 counts as 1000.
export function cihazKonumu(yan, kayma, mac, cihaz) {
  const [MW, MH] = mac;
  const [CW, CH] = cihaz;
  let capraz;
  if (kayma == null) {
    capraz = yanMi(yan) ? 0 : (MW - CW) / 2;
  } else {
    const [lo, hi] = aralik(yan, mac, cihaz);
    capraz = lo + ((hi - lo) * Math.min(TAM_KAYMA, kayma)) / TAM_KAYMA;
  }
  switch (yan) {
    case 'Sag':
      return [MW, capraz];
    case 'Sol':
      return [-CW, capraz];
    case 'Ust':
      return [capraz, -CH];
    default:
      return [capraz, MH];
  }
}

// The offset (a whole number from 0 to 1000) of a device position on a side.
// An empty range (sizes of a unit or so, which do not occur) gives 0.
export function kaymaBul(yan, x, y, mac, cihaz) {
  const v = yanMi(yan) ? y : x;
  const [lo, hi] = aralik(yan, mac, cihaz);
  if (!(hi > lo)) return 0;
  const k = Math.floor(((v - lo) / (hi - lo)) * TAM_KAYMA + 0.5);
  return sinirla(k, 0, TAM_KAYMA);
}

export function varsayilanKayma(yan, mac, cihaz) {
  const [x, y] = cihazKonumu(yan, null, mac, cihaz);
  return kaymaBul(yan, x, y, mac, cihaz);
}

// The side for a dragged device whose centre lies (dx, dy) from the Mac's
// centre, relative to the half-sums (gx, gy) of the two sizes. A tie goes to
// the upper or lower side; the very centre gives the upper side.
export function yanBul(dx, dy, gx, gy) {
  const a = dx / gx;
  const b = dy / gy;
  if (Math.abs(a) > Math.abs(b)) return a > 0 ? 'Sag' : 'Sol';
  return b > 0 ? 'Alt' : 'Ust';
}

// Scale and rectangles of the editor, W × H px, for the stored pair: the box
// around both displays is centred in the editor. Rectangles are
// { x, y, w, h } in px; `dikdortgen` of a position turns a device position
// into its rectangle.
export function yerlesim(W, H, mac, cihaz, yer, kayma) {
  const [MW, MH] = mac;
  const [CW, CH] = cihaz;
  const s = Math.min((W * GENISLIK_PAYI) / (MW + CW), (H * YUKSEKLIK_PAYI) / (MH + CH));
  const [d, f] = cihazKonumu(yer, kayma, mac, cihaz);
  const sol = Math.min(0, d);
  const sag = Math.max(MW, d + CW);
  const ust = Math.min(0, f);
  const alt = Math.max(MH, f + CH);
  const X0 = W / 2 - ((sol + sag) / 2) * s;
  const Y0 = H / 2 - ((ust + alt) / 2) * s;
  const dikdortgen = ([x, y]) => ({ x: X0 + x * s, y: Y0 + y * s, w: CW * s, h: CH * s });
  return { s, X0, Y0, mac: { x: X0, y: Y0, w: MW * s, h: MH * s }, cihaz: dikdortgen([d, f]), konum: [d, f], dikdortgen };
}

// The drop target for a dragged device whose top-left corner is at (px, py)
// px in the editor: the nearest side and the offset along it, and its
// rectangle.
export function hedefBul(duzen, px, py, mac, cihaz) {
  const { s, X0, Y0 } = duzen;
  const [MW, MH] = mac;
  const [CW, CH] = cihaz;
  const dx = px + (CW * s) / 2 - (X0 + (MW * s) / 2);
  const dy = py + (CH * s) / 2 - (Y0 + (MH * s) / 2);
  const yan = yanBul(dx, dy, ((MW + CW) / 2) * s, ((MH + CH) / 2) * s);
  const kayma = kaymaBul(yan, (px - X0) / s, (py - Y0) / s, mac, cihaz);
  return { yan, kayma, dikdortgen: duzen.dikdortgen(cihazKonumu(yan, kayma, mac, cihaz)) };
}

// What a drop sends: the target's pair when its side differs from the stored
// one or it lies more than 2 px from the rest position, else nothing (null).
export function birakmaSonucu(duzen, hedef, yer) {
  const uzaklik = Math.abs(hedef.dikdortgen.x - duzen.cihaz.x) + Math.abs(hedef.dikdortgen.y - duzen.cihaz.y);
  if (hedef.yan !== yer || uzaklik > EN_AZ_KIPIRTI) return [hedef.yan, hedef.kayma];
  return null;
}

const TUS_YANLARI = { ArrowLeft: 'Sol', ArrowRight: 'Sag', ArrowUp: 'Ust', ArrowDown: 'Alt' };

// Whether a key is one of the four arrows the editor takes.
export const okTusuMu = (tus) => Object.prototype.hasOwnProperty.call(TUS_YANLARI, tus);

// What an arrow key sends, or null. Without Shift a key moves the device to
// its side's default position; with Shift it slides the device along its
// side by one step, clamped to 0 … 1000 (sent even when the clamp keeps it).
export function tusSonucu(tus, shift, yer, kayma, mac, cihaz) {
  const tusYani = TUS_YANLARI[tus];
  if (!tusYani) return null;
  if (!shift) return tusYani === yer ? null : [tusYani, null];
  const adimlar = yanMi(yer) ? { ArrowUp: -1, ArrowDown: 1 } : { ArrowLeft: -1, ArrowRight: 1 };
  const adim = adimlar[tus];
  if (!adim) return null;
  const once = kayma == null ? varsayilanKayma(yer, mac, cihaz) : kayma;
  return [yer, sinirla(once + adim * KAYMA_ADIMI, 0, TAM_KAYMA)];
}
