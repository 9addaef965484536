// Rules of the device page that need no DOM: the screen text of the header,
// the resolution and refresh-rate choices, the size the arrangement editor
// draws the device at, and the network's name. Node tests import them.
import { sonOturumYazisi, yuvarla } from './yardimci.js';

const sayi = (x) => typeof x === 'number' && Number.isFinite(x);
const liste = (x) => (Array.isArray(x) ? x : []);

// A device that drives the Mac with its own mouse and keyboard.
export const kendiGirdisiMi = (tur) => tur === 'Windows' || tur === 'Diger';

// The connection of a device among `baglilar`, or undefined.
export const baglantiBul = (durum, acik) => liste(durum?.baglilar).find((b) => b?.acik === acik);

// The current network as the user knows it: its name, or its key followed by
// ".x"; null without a network.
export function agYazisi(ag) {
  if (!ag || typeof ag !== 'object') return null;
  if (typeof ag.ad === 'string' && ag.ad !== '') return ag.ad;
  return `${ag.anahtar ?? ''}.x`;
}

// The device's own screen size: its panel's, else its last connection's.
export function yerelBoyut(cihaz) {
  for (const kaynak of [cihaz?.panel, cihaz?.son]) {
    if (Array.isArray(kaynak) && sayi(kaynak[0]) && sayi(kaynak[1])) return [kaynak[0], kaynak[1]];
  }
  return null;
}

// Screen text of the header: the running connection's size, rate and
// battery, or the last connection's size and rate.
export function ekranYazisi(cihaz, baglanti) {
  if (!baglanti) return sonOturumYazisi(cihaz);
  let metin = `${baglanti.genislik} × ${baglanti.yukseklik}, ${baglanti.hz} Hz`;
  if (Array.isArray(baglanti.pil) && baglanti.pil[0] != null) metin += ` · pil %${baglanti.pil[0]}`;
  return metin;
}

// "2050x1536": the value of a size in the resolution choice.
export const boyutDegeri = ([w, h]) => `${w}x${h}`;
const boyutGorunusu = ([w, h]) => `${w} × ${h}`;

// A size from a choice value; null for the empty value or anything else.
export function boyutCoz(deger) {
  const m = /^(\d{1,6})x(\d{1,6})$/.exec(String(deger ?? ''));
  return m ? [Number(m[1]), Number(m[2])] : null;
}

// To an even number: half of it rounded to the nearest integer, halves up,
// then doubled.
const ciftle = (x) => 2 * yuvarla(x / 2);

const OLCEKLER = [
  [3, 4],
  [2, 3],
  [1, 2],
];
const EN_DAR = 640;

// The resolution choice: { deger, secenekler } with the pairs (value, text).
export function cozunurlukSecenekleri(cihaz) {
  const yerel = yerelBoyut(cihaz);
  const boyutlar = [];
  if (yerel) {
    for (const [pay, payda] of OLCEKLER) {
      const boyut = [ciftle((yerel[0] * pay) / payda), ciftle((yerel[1] * pay) / payda)];
      if (boyut[0] >= EN_DAR && !boyutlar.some((b) => b[0] === boyut[0] && b[1] === boyut[1])) boyutlar.push(boyut);
    }
  }
  const secenekler = boyutlar.map((b) => [boyutDegeri(b), boyutGorunusu(b)]);
  const c = cihaz?.ayar?.cozunurluk;
  let deger = '';
  if (Array.isArray(c) && sayi(c[0]) && sayi(c[1])) {
    deger = boyutDegeri(c);
    if (!secenekler.some(([d]) => d === deger)) secenekler.push([deger, boyutGorunusu(c)]);
  }
  const ilk = yerel ? `Cihazın ekranı (${boyutGorunusu(yerel)})` : 'Cihazın ekranı';
  return { deger, secenekler: [['', ilk], ...secenekler] };
}

// The highest rate the device shows: its panel's, else its last
// connection's, else 60.
export function enYuksekHz(cihaz) {
  for (const kaynak of [cihaz?.panel, cihaz?.son]) {
    if (Array.isArray(kaynak) && sayi(kaynak[2]) && kaynak[2] !== 0) return kaynak[2];
  }
  return 60;
}

// The refresh-rate choice: automatic, then 60 and 30 below the top rate. A
// stored rate that is not offered is not added.
export function hzSecenekleri(cihaz) {
  const ust = enYuksekHz(cihaz);
  const secenekler = [['', `Otomatik (${ust} Hz’e kadar)`]];
  for (const n of [60, 30]) if (n < ust) secenekler.push([String(n), `${n} Hz`]);
  const hz = cihaz?.ayar?.hz;
  return { deger: hz == null ? '' : String(hz), secenekler };
}

// The rate a choice value stands for: null for automatic.
export const hzCoz = (deger) => (deger === '' || deger == null ? null : Number(deger));

const VARSAYILAN_BOYUT = [1920, 1080];
const YOGUN_EKRAN = 200; // pixels per inch from which a screen counts in points at half size

// The size the arrangement editor draws the device at: the chosen
// resolution, else the device's own, else 1920 × 1080; halved on a
// high-density panel.
export function duzenleyiciBoyutu(cihaz) {
  const c = cihaz?.ayar?.cozunurluk;
  const boyut = Array.isArray(c) && sayi(c[0]) && sayi(c[1]) ? [c[0], c[1]] : (yerelBoyut(cihaz) ?? VARSAYILAN_BOYUT);
  const panel = cihaz?.panel;
  const yogunluk = Array.isArray(panel) && sayi(panel[3]) ? panel[3] : 0;
  return yogunluk >= YOGUN_EKRAN ? [boyut[0] / 2, boyut[1] / 2] : boyut;
}

// A size the editor can draw: two numbers of at least one unit; anything
// else (a record without the Mac's display) is drawn as 1920 × 1080.
export function cizilebilirBoyut(boyut) {
  return Array.isArray(boyut) && sayi(boyut[0]) && sayi(boyut[1]) && boyut[0] >= 1 && boyut[1] >= 1 ? [boyut[0], boyut[1]] : VARSAYILAN_BOYUT;
}
