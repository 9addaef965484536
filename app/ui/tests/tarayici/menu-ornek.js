// Shared pieces of the menu panel's browser tests.
import { gonderilen } from './baglamli.js';
import { bagli, cihaz, IPAD, ornekDurum, PC, TEL } from './ornek-durum.js';

// 00:05 on 5 January 2026 in Istanbul (UTC+3), where the tests' pages live.
export const T = Date.UTC(2026, 0, 4, 21, 5, 0);
export const DORT = 'd'.repeat(64);
export const panel = (durum, ek = {}) => ({ etiket: 'menu', durum, boyut: { width: 380, height: 900 }, ...ek });

export const yazilar = (sayfa, secici) => sayfa.locator(secici).allTextContents();
export const olcumler = (sayfa, kart = 0) =>
  sayfa
    .locator('.mn-kart.bagli')
    .nth(kart)
    .locator('.mn-olcum')
    .evaluateAll((h) => h.map((x) => [x.querySelector('.etiket').textContent, x.querySelector('.deger').textContent]));
// Own commands the page sent after the `once`-th call.
export const yeniKomutlar = async (sayfa, once) =>
  (await gonderilen(sayfa))
    .slice(once)
    .filter((c) => !c.komut.startsWith('plugin:') && c.komut !== 'durum')
    .map((c) => [c.komut, c.args]);
export const boyutlar = async (sayfa) => (await gonderilen(sayfa, 'plugin:window|set_size')).map((c) => c.args);
export const kokYuksekligi = (sayfa) => sayfa.locator('.mn').evaluate((e) => Math.ceil(e.getBoundingClientRect().height));

export function dortTablet() {
  const b = [
    bagli(IPAD, 'iPad (eski ad)', 'Ios', { pil: [20, false] }),
    bagli(PC, 'Ofis', 'Windows', { kip: 'Ayna', pil: [20, true], genislik: 1920, yukseklik: 1080, hz: 60 }),
    bagli(TEL, 'Salon', 'Android', { kip: 'Dokunmatik', pil: [21, false], tasarruf: true, rtt_ms: 0, kare_sn: 0, kbit: 0 }),
    bagli(DORT, 'Yabancı', 'Harmony', { pil: null, kbit: 9999 }),
  ];
  return ornekDurum({
    cihazlar: [
      cihaz(IPAD, 'Çalışma iPad’i', 'Ios'),
      cihaz(PC, 'Ofis Bilgisayarı', 'Windows', { ayar: { ...cihaz(PC, '', '').ayar, kalite: 'Dengeli' } }),
      cihaz(TEL, 'Salon tableti', 'Android', { ayar: { ...cihaz(TEL, '', '').ayar, kalite: 'PilTasarrufu' } }),
    ],
    bagli: b[0],
    baglilar: b,
  });
}

