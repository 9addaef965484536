// Pure helpers shared by the views: colours, tile geometry, Turkish text
// rules, word forms and label tables. No DOM here, so node tests import it.

const sahip = (tablo, anahtar) => typeof anahtar === 'string' && Object.prototype.hasOwnProperty.call(tablo, anahtar);

// Halves up, for the non-negative sizes used here.
export const yuvarla = (x) => Math.floor(x + 0.5);

// Text colour on an accent background. The accent is "#" and six hex digits;
// its luma is taken on the values as they are (no linear light). Anything
// that cannot be read gets white text.
export function vurguUstuRengi(renk) {
  const m = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(typeof renk === 'string' ? renk : '');
  if (!m) return '#FFFFFF';
  const [r, g, b] = [m[1], m[2], m[3]].map((p) => parseInt(p, 16) / 255);
  const l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return l > 0.5 ? '#1B0F06' : '#FFFFFF';
}

// Icon edge, line width and corner radius of a device tile of edge `boy`.
export function karoOlcusu(boy) {
  if (boy > 60) return { ikon: yuvarla((boy * 52) / 100), cizgi: 1.7, yaricap: yuvarla((boy * 30) / 100) };
  if (boy > 30) return { ikon: 24, cizgi: 1.9, yaricap: 10 };
  return { ikon: 13, cizgi: 2.4, yaricap: 5 };
}

// Lower case by Turkish rules: I → ı, İ → i.
export function turkceKucuk(metin) {
  return String(metin ?? '')
    .replace(/I/g, 'ı')
    .replace(/İ/g, 'i')
    .toLowerCase();
}

// Whether a device name matches the sidebar's search text.
export function aramaEslesir(ad, arama) {
  const sorgu = turkceKucuk(String(arama ?? '').trim());
  return sorgu === '' || turkceKucuk(ad).includes(sorgu);
}

// The host's name in its five grammatical cases.
export function bilgisayarSozu() {
  return { yalin: 'Mac', in: 'Mac’in', i: 'Mac’i', e: 'Mac’e', te: 'Mac’te' };
}

export const kaliteAdlari = { PilTasarrufu: 'Pil tasarrufu', Dengeli: 'Dengeli', EnIyi: 'En iyi' };

export const kaliteAciklamalari = {
  EnIyi: 'Ekranın ve bilgisayarın kaldırdığı en yüksek kare hızı ve netlik.',
  Dengeli: 'En çok 60 kare ve orta bit hızı: ağ ve pil biraz rahatlar.',
  PilTasarrufu: '30 kare, daha düşük çözünürlük ve bit hızı: tabletin pili uzun gider.',
};

export const platformAdlari = {
  Windows: 'Windows',
  Android: 'Android',
  Mac: 'Mac',
  Ios: 'iPad',
  Harmony: 'HarmonyOS',
  Diger: 'Cihaz',
};

export const platformRenkleri = {
  Windows: '#2F6FE4',
  Android: '#1F9D55',
  Mac: '#6B7393',
  Ios: '#5E5CE6',
  Harmony: '#D7263D',
  Diger: '#6B7393',
};

// Name of a device kind; a kind this page does not know reads as a device.
export const platformAdi = (tur) => (sahip(platformAdlari, tur) ? platformAdlari[tur] : platformAdlari.Diger);

// Tile colour of a device kind; none for a kind the table lacks.
export const platformRengi = (tur) => (sahip(platformRenkleri, tur) ? platformRenkleri[tur] : undefined);

// Tablets get the tablet icon, every other kind the monitor.
export const tabletMi = (tur) => tur === 'Android' || tur === 'Ios' || tur === 'Harmony';

// "2732 × 2048, 120 Hz" for a known device's last connection.
export function sonOturumYazisi(cihaz) {
  const son = cihaz?.son;
  if (!Array.isArray(son) || son.length < 3) return 'Henüz bağlanmadı';
  return `${son[0]} × ${son[1]}, ${son[2]} Hz`;
}

// Download progress in per cent from thousandths.
export const indirmeYuzdesi = (binde) => yuvarla(Number(binde) / 10);

// The accent choices of the appearance page.
export const vurguRenkleri = [
  ['Turuncu', '#FF8A3D'],
  ['Mavi', '#6F86FF'],
  ['Turkuaz', '#2DD4BF'],
  ['Mercan', '#FF6B8A'],
  ['Mor', '#9B82FF'],
];

// A moment in milliseconds since the Unix epoch, short date and time, tr-TR.
export function kisaTarihSaat(ms) {
  return new Intl.DateTimeFormat('tr-TR', { dateStyle: 'short', timeStyle: 'short' }).format(new Date(ms));
}

// A line of facts joined by " · " or ", " cut where it may wrap: each piece
// keeps its separator at its end and the pieces join again with one space,
// so a size ("2732 × 2048") or "pil %76" never splits and no line starts
// with a separator.
export const kirilmazParcalar = (metin) => String(metin ?? '').split(/(?<=·|,) /);
