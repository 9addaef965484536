// Screenshots of the menu-bar panel at its limits, dark and light, for a
// person to look at: four tablets on a 982-point-high work area (the panel
// stops there and its body scrolls) and the longest names everywhere.
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, goruntu } from './baglamli.js';
import { dortTablet, panel, T } from './menu-ornek.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    // The panel as a 982-point-high work area holds it: it stops at the
    // area and its body scrolls; once at the top, once scrolled down.
    test(`four tablets on a 982-point work area, ${renk}`, () =>
      t.ile(panel(dortTablet(), { renk, saat: T, ekran: { width: 1512, height: 982 }, boyut: { width: 380, height: 982 } }), async (sayfa, { durdur }) => {
        await sayfa.locator('.mn-kart.bagli').nth(3).waitFor();
        await durdur();
        await goruntu(sayfa, `menu-dort-tablet-982-${renk}`, sayfa.locator('.mn'));
        await sayfa.locator('.mn-govde').evaluate((g) => g.scrollTo(0, g.scrollHeight));
        await goruntu(sayfa, `menu-dort-tablet-982-asagi-${renk}`, sayfa.locator('.mn'));
      }));

    test(`the longest names, ${renk}`, () => {
      const uzun = (h) => h.repeat(40) + 'W'.repeat(24);
      const d = dortTablet();
      d.ad = uzun('M');
      d.cihazlar.forEach((c, i) => (c.ad = uzun('ÇĞŞ'[i] ?? 'Ü')));
      d.baglilar[3].ad = uzun('Ö');
      d.dosya = { ad: `${uzun('R')}.pdf`, yol: '/Users/a/r.pdf', gelen: true, cihaz: uzun('Ç'), binde: 1000, bitti: true, hata: null, an: T };
      return t.ile(panel(d, { renk, saat: T, ekran: { width: 1512, height: 1600 }, boyut: { width: 380, height: 1600 } }), async (sayfa, { durdur }) => {
        await sayfa.locator('.mn-kart.bagli').nth(3).waitFor();
        await durdur();
        await goruntu(sayfa, `menu-uzun-adlar-${renk}`, sayfa.locator('.mn'));
      });
    });
  }
});
