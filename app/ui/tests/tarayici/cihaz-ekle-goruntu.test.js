// Screenshots of the add-device window's three faces, dark and light, for a
// person to look at.
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, goruntu, sahte } from './baglamli.js';
import { bagli, cihaz, IPAD, ornekDurum, TEL } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

const T = Date.UTC(2026, 0, 5, 9, 0, 0);
const ekle = (durum, ek = {}) => ({ etiket: 'cihaz-ekle', durum, boyut: { width: 560, height: 640 }, ...ek });
const istek = () => ({ ad: 'Ayşe’nin iPad’i', kod: '482 915', tur: 'Ios', ekran: [2732, 2048, 120], adres: '192.168.1.20', bitis: T + 60000 });
const bilinenli = () => ornekDurum({ cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios')] });
const yeniTablet = (yama = {}) => cihaz(TEL, 'Salon tableti', 'Android', yama);

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`the three faces, ${renk}`, () =>
      t.ile(ekle(bilinenli(), { renk, saat: T }), async (sayfa, { durdur }) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await durdur();
        await goruntu(sayfa, `cihaz-ekle-bekleme-${renk}`);
        await sahte(sayfa, 'degistir', { onay: istek() });
        await sayfa.locator('.ce-onay').waitFor();
        await goruntu(sayfa, `cihaz-ekle-onay-${renk}`);
        const tabletBagli = bagli(TEL, 'Salon tableti', 'Android');
        await sahte(sayfa, 'degistir', {
          onay: null,
          cihazlar: [...bilinenli().cihazlar, yeniTablet({ panel: [2388, 1668, 120, 264] })],
          bagli: tabletBagli,
          baglilar: [tabletBagli],
        });
        await sayfa.locator('.ce-eklendi').waitFor();
        await goruntu(sayfa, `cihaz-ekle-eklendi-${renk}`);
      }));

    // The longest names everywhere and both failure lines: the lines stay
    // in sight above the footer while the steps scroll under them.
    test(`the longest names and both failure lines, ${renk}`, () =>
      t.ile(ekle(ornekDurum({ ad: 'W'.repeat(64), hata: 'UDP 7180 kullanımda' }), { renk, saat: T }), async (sayfa, { durdur }) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await durdur();
        await sahte(sayfa, 'degistir', { son_ret: 'bilgisayarda onaylanmadı' });
        await sayfa.locator('.ce-ret').nth(1).waitFor();
        await goruntu(sayfa, `cihaz-ekle-bekleme-hatali-uzun-${renk}`);
        await sahte(sayfa, 'degistir', { onay: { ...istek(), ad: 'Ğ'.repeat(64) } });
        await sayfa.locator('.ce-onay').waitFor();
        await goruntu(sayfa, `cihaz-ekle-onay-uzun-${renk}`);
      }));

    // Two reasons of some 200 characters: their block scrolls itself below
    // the name chip.
    test(`two long failure lines, ${renk}`, () => {
      const ret = 'karşı taraf bağlantıyı kapattı: '.repeat(7).trim();
      const hata = 'kimlik dosyası okunamadı: '.repeat(8).trim();
      return t.ile(ekle(ornekDurum({ hata }), { renk, saat: T }), async (sayfa, { durdur }) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await durdur();
        await sahte(sayfa, 'degistir', { son_ret: ret });
        await sayfa.locator('.ce-ret').nth(1).waitFor();
        await goruntu(sayfa, `cihaz-ekle-uzun-hatalar-${renk}`);
      });
    });
  }
});
