// Screenshots of the menu-bar panel, dark and light, for a person to look at.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, goruntu, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { dortTablet, panel, T } from './menu-ornek.js';
import { cihaz, cihazliDurum, IPAD, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

describe('ekran görüntüleri', () => {
  const zengin = () => {
    const d = cihazliDurum({
      guncelleme: { surum: '0.2.0', notlar: null, iniyor: null, hata: null, denetlendi: null },
      dosya: { ad: 'sunum.key', yol: '/Users/a/sunum.key', gelen: false, cihaz: 'Çalışma iPad’i', binde: 640, bitti: false, hata: null, an: T },
      kullanim: { bugun: 5400, hafta: 30600, toplam: 412000 },
    });
    d.baglilar[0].baslangic = T - 2 * 3600000;
    d.bagli = d.baglilar[0];
    d.cihazlar[1].son_baglanti = [T - 26 * 3600000, 5400];
    return d;
  };
  const bos = () =>
    ornekDurum({
      cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios', { son_baglanti: [T - 3 * 86400000, 1800] })],
      kullanim: { bugun: 0, hafta: 1800, toplam: 96000 },
    });
  for (const renk of ['dark', 'light']) {
    test(`empty, one tablet, four tablets, ${renk}`, () =>
      t.ile(panel(bos(), { renk, saat: T }), async (sayfa, { durdur }) => {
        await sayfa.locator('.mn-kart.bos').waitFor();
        await durdur();
        await goruntu(sayfa, `menu-bos-${renk}`, sayfa.locator('.mn'));
        await sahte(sayfa, 'degistir', zengin());
        await sayfa.locator('.mn-kart.bagli').waitFor();
        await goruntu(sayfa, `menu-bir-tablet-${renk}`, sayfa.locator('.mn'));
        const dort = dortTablet();
        dort.baglilar.forEach((b, i) => Object.assign(b, { baslangic: T - (i + 1) * 754000 }));
        await sahte(sayfa, 'degistir', { ...dort, dosya: null, guncelleme: { surum: null } });
        await olunca(async () => assert.equal(await sayfa.locator('.mn-kart.bagli').count(), 4));
        await goruntu(sayfa, `menu-dort-tablet-${renk}`, sayfa.locator('.mn'));
      }));

    // Connections of 9999 hours and more: the "Süre" cells keep their form.
    test(`connections of 9999 hours, one tablet and four, ${renk}`, () => {
      const uzun = (d) => {
        d.baglilar.forEach((b, i) => Object.assign(b, { baslangic: T - (9999 - i * 3333) * 3600000 - 59 * 60000 - 59000 }));
        d.bagli = d.baglilar[0];
        return d;
      };
      return t.ile(panel(uzun(cihazliDurum()), { renk, saat: T }), async (sayfa, { durdur }) => {
        await sayfa.locator('.mn-kart.bagli').waitFor();
        await durdur();
        await goruntu(sayfa, `menu-uzun-sure-bir-${renk}`, sayfa.locator('.mn-kart.bagli'));
        await sahte(sayfa, 'degistir', uzun(dortTablet()));
        await olunca(async () => assert.equal(await sayfa.locator('.mn-kart.bagli').count(), 4));
        await goruntu(sayfa, `menu-uzun-sure-dort-${renk}`, sayfa.locator('.mn-govde'));
      });
    });
  }
});
