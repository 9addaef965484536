// Status records and locators shared by the device page's browser tests.
import { bagli, cihaz, cihazAyari, ornekDurum } from './ornek-durum.js';

export const IPAD = 'd'.repeat(64);
export const PC = 'e'.repeat(64);
export const IPAD_ADI = 'Çizim iPad’i';

// A connected iPad with a 2388 × 1668, 120 Hz, 264 ppi panel (1194 × 834
// points in the arrangement editor), a Windows PC that is not connected, and
// a settings key this page does not know, which must travel back unchanged.
export function cihazDurumu({ ipad = {}, ipadAyari = {}, pc = {}, pcAyari = {}, bagliMi = true, ...yama } = {}) {
  const ipadOzeti = cihaz(IPAD, IPAD_ADI, 'Ios', {
    son: [2388, 1668, 120],
    panel: [2388, 1668, 120, 264],
    ayar: { ...cihazAyari({ yerlesim: 'Sag' }), gelecek_alan: { sayi: 1 }, ...ipadAyari },
    ...ipad,
  });
  const pcOzeti = cihaz(PC, 'Ofis PC', 'Windows', { son: [1920, 1080, 60], ayar: cihazAyari(pcAyari), ...pc });
  const baglilar = bagliMi ? [bagli(IPAD, IPAD_ADI, 'Ios', { genislik: 2388, yukseklik: 1668, hz: 120, pil: [76, false] })] : [];
  return ornekDurum({ cihazlar: [ipadOzeti, pcOzeti], baglilar, bagli: baglilar[0] ?? null, ...yama });
}

export const ozet = (sayfa) => sayfa.locator('.cihaz-karti .ozet').textContent();
export const satir = (sayfa, etiket) =>
  sayfa.locator('.icerik-govde .satir').filter({ has: sayfa.locator('.etiket', { hasText: new RegExp(`^${etiket.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`) }) });
export const ayarYazimlari = (sayfa) => sayfa.evaluate(() => window.__sahte.komutlar('ayar_yaz').map((c) => c.args));
