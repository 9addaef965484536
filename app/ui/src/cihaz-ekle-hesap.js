// Pure rules of the add-device window: which face wins, the words it puts
// into sentences, the pairing code's cells and the added device's line.
// No DOM here, so node tests import it.
import { bilgisayarSozu, platformAdi } from './yardimci.js';

const sahip = (tablo, anahtar) => typeof anahtar === 'string' && Object.prototype.hasOwnProperty.call(tablo, anahtar);
const liste = (x) => (Array.isArray(x) ? x : []);

// A device kind inside a sentence.
export const turSozleri = {
  Android: 'Android tablet',
  Harmony: 'HarmonyOS tablet',
  Ios: 'iPad',
  Windows: 'Windows bilgisayar',
  Mac: 'Mac',
  Diger: 'cihaz',
};

// Where a device sits beside the host's screen.
export const yanSozleri = { Sol: 'solunda', Sag: 'sağında', Ust: 'üstünde', Alt: 'altında' };

export const turSozu = (tur) => (sahip(turSozleri, tur) ? turSozleri[tur] : turSozleri.Diger);

// Upper-cases the first character by Turkish rules (i → İ, ı → I).
export function turkceBuyukIlk(metin) {
  const m = String(metin ?? '');
  if (m === '') return m;
  const [ilk] = m;
  const buyuk = ilk === 'i' ? 'İ' : ilk === 'ı' ? 'I' : ilk.toUpperCase();
  return buyuk + m.slice(ilk.length);
}

// The keys of a record's known devices.
export const bilinenAnahtarlar = (durum) => new Set(liste(durum?.cihazlar).map((c) => c?.acik));

// Which face the window shows: a pending request first, then a device that
// was not known when the window opened (the first in list order), else the
// waiting view. None without a record.
export function yuzSec(durum, bilinen) {
  if (!durum) return null;
  if (durum.onay && typeof durum.onay === 'object') return { yuz: 'onay', onay: durum.onay };
  if (bilinen) {
    const yeni = liste(durum.cihazlar).find((c) => c && typeof c === 'object' && !bilinen.has(c.acik));
    if (yeni) return { yuz: 'eklendi', yeni };
  }
  return { yuz: 'bekleme' };
}

// The request's kind and address: "İPad · 192.168.1.20", "Cihaz · USB kablosu".
export function onayTurSatiri(onay) {
  const adres = typeof onay?.adres === 'string' && onay.adres !== '' ? onay.adres : 'USB kablosu';
  return `${turkceBuyukIlk(turSozu(onay?.tur))} · ${adres}`;
}

// One cell per character of the code, a blank as a bar; cell i starts its
// entrance 100 + 60 × i ms after it is put on screen (the blank counts).
export function kodHaneleri(kod) {
  return [...String(kod ?? '')].map((k, i) => ({ ayrac: k === ' ', karakter: k, gecikme: 100 + 60 * i }));
}

// Milliseconds the countdown runs for a deadline, from the clock's now.
export const kalanSure = (bitis, simdi) => Math.max(0, (Number(bitis) || 0) - simdi);

// "Android · 2388 × 1668, 120 Hz · Mac’in solunda" for a newly added device.
export function eklendiAltYazisi(cihaz) {
  const parcalar = [platformAdi(cihaz?.tur)];
  const panel = cihaz?.panel;
  if (Array.isArray(panel) && panel.length >= 2) {
    const hz = Number(panel[2]) || 0;
    parcalar.push(`${panel[0]} × ${panel[1]}${hz !== 0 ? `, ${hz} Hz` : ''}`);
  }
  const yan = cihaz?.ayar?.yerlesim;
  if (sahip(yanSozleri, yan)) parcalar.push(`${bilgisayarSozu().in} ${yanSozleri[yan]}`);
  return parcalar.filter((p) => p !== '').join(' · ');
}

// The name field never holds a semicolon.
export const adTemizle = (metin) => String(metin ?? '').replaceAll(';', '');

// How long after the approval face appears a key press on "Onayla" counts
// for nothing.
export const TUS_BEKLEME_MS = 1000;

// A click that a key press made (Return or Space on a focused button): a
// pointer click counts its presses in `detail`, a key's click carries 0.
export const klavyeEtkinlestirmesiMi = (olay) => Number(olay?.detail) === 0;

// Whether a key press at `simdi` may answer a face that appeared at
// `gorundu` (both in ms of the same clock); a clock that went back counts
// as too soon.
export function tusKabulEdilir(gorundu, simdi) {
  const gecen = Number(simdi) - Number(gorundu);
  return Number.isFinite(gecen) && gecen >= TUS_BEKLEME_MS;
}
