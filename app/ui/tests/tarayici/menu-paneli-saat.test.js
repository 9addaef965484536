// The menu-bar panel by its clock: the file row's expiry, the recent
// devices' relative times, and the usage strip.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { DORT, panel, T, yazilar } from './menu-ornek.js';
import { bagli, cihaz, cihazliDurum, IPAD, ornekDurum, PC, TEL } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

describe('dosya satırı', () => {
  const dosya = (yama = {}) => ({
    ad: 'rapor.pdf',
    yol: '/Users/a/rapor.pdf',
    gelen: false,
    cihaz: 'Çalışma iPad’i',
    binde: 1000,
    bitti: true,
    hata: null,
    an: T - 119000,
    ...yama,
  });

  test('a finished transfer goes 120 s after its last change by the clock alone; running and failed ones stay', () =>
    t.ile(panel(cihazliDurum(), { saat: T }), async (sayfa, { durdur, ilerle }) => {
      await sayfa.locator('.mn').waitFor();
      await durdur();
      const satir = sayfa.locator('.mn-dosya');
      await sahte(sayfa, 'degistir', { dosya: dosya() });
      await satir.waitFor();
      assert.deepEqual(await yazilar(sayfa, '.mn-dosya-metin > *'), ['rapor.pdf', 'Çalışma iPad’i’e gönderildi']);
      assert.equal(await satir.locator('.dolu').evaluate((e) => e.style.width), '0%');
      assert.equal(await satir.locator('.mn-goster').count(), 0);
      await ilerle(1000);
      assert.equal(await satir.count(), 1, 'exactly 120 s: still there');
      await ilerle(1000);
      await olunca(async () => assert.equal(await satir.count(), 0));
      const KALANLAR = [
        [dosya({ bitti: false, binde: 425, an: T - 600000 }), 'Çalışma iPad’i’e gönderiliyor · %43', '42.5%', false],
        [dosya({ bitti: false, binde: 300, hata: 'disk dolu', an: T - 600000 }), 'Gönderilemedi: disk dolu', '30%', true],
      ];
      for (const [d, alt, dolu, hatali] of KALANLAR) {
        await sahte(sayfa, 'degistir', { dosya: d });
        await satir.waitFor();
        await ilerle(130000);
        assert.deepEqual(
          [
            await satir.locator('.alt').textContent(),
            await satir.locator('.dolu').evaluate((e) => e.style.width),
            await satir.evaluate((e) => e.classList.contains('hata')),
          ],
          [alt, dolu, hatali],
        );
      }
    }));

  test('an incoming file: Göster shows it in the Finder', () =>
    t.ile(panel(cihazliDurum({ dosya: dosya({ gelen: true, ad: 'foto.heic', yol: '/Users/a/Downloads/foto.heic', an: Date.now() }) })), async (sayfa) => {
      const satir = sayfa.locator('.mn-dosya');
      await satir.waitFor();
      assert.equal(await satir.locator('.alt').textContent(), 'Çalışma iPad’i’den geldi');
      await satir.getByRole('button', { name: 'Göster' }).click();
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'dosya_goster')).map((c) => c.args), [{ yol: '/Users/a/Downloads/foto.heic' }]));
      await sahte(sayfa, 'degistir', { dosya: { yol: '' } });
      await olunca(async () => assert.equal(await satir.locator('.mn-goster').count(), 0));
    }));
});

describe('son cihazlar ve kullanım', () => {
  test('connected first, then newest; three rows and one for the rest; relative times by the clock', () => {
    const ipad = cihaz(IPAD, 'Çalışma iPad’i', 'Ios', { son_baglanti: [T - 86400000 * 10, 100] });
    const durum = ornekDurum({
      cihazlar: [
        cihaz(DORT, 'Hiç bağlanmadı', 'Harmony'),
        cihaz(PC, 'Ofis Bilgisayarı', 'Windows', { son_baglanti: [T - 15 * 60000, 3660] }),
        ipad,
        cihaz(TEL, 'Salon tableti', 'Android', { son_baglanti: [T - 4 * 60000, 45] }),
      ],
      bagli: bagli(IPAD, ipad.ad, 'Ios'),
      baglilar: [bagli(IPAD, ipad.ad, 'Ios')],
      kullanim: { bugun: 45, hafta: 3660, toplam: 0 },
    });
    return t.ile(panel(durum, { saat: T }), async (sayfa, { durdur }) => {
      await sayfa.locator('.mn-cihazlar').waitFor();
      await durdur();
      assert.deepEqual(await yazilar(sayfa, '.mn-bolum > span'), ['Son bağlananlar', '4 cihaz']);
      const satirlar = sayfa.locator('.mn-cihaz:not(.daha)');
      await olunca(async () =>
        assert.deepEqual(
          await satirlar.evaluateAll((s) => s.map((x) => [x.querySelector('.ad').textContent, x.querySelector('.alt').textContent, !!x.querySelector('.yesil-nokta')])),
          [
            ['Çalışma iPad’i', 'Şu an bağlı', true],
            ['Salon tableti', 'Az önce · 1 dk altı', false],
            ['Ofis Bilgisayarı', 'Dün 23:50 · 1 sa 01 dk', false],
          ],
        ),
      );
      assert.equal(await satirlar.first().locator('.karo').evaluate((e) => e.getBoundingClientRect().width), 30);
      const daha = sayfa.locator('.mn-cihaz.daha');
      assert.equal(await daha.locator('.ad').textContent(), '1 cihaz daha');
      assert.equal((await daha.locator('.tumu').textContent()).trim(), 'Tümü');
      assert.equal(await daha.locator('.karo').count(), 1);
      assert.equal(await daha.locator('.karo').evaluate((e) => e.getBoundingClientRect().width), 20);
      // Without the connection the iPad sorts by its last start (ten days ago).
      await sahte(sayfa, 'degistir', { bagli: null, baglilar: [] });
      await olunca(async () =>
        assert.deepEqual(await yazilar(sayfa, '.mn-cihaz:not(.daha) .ad'), ['Salon tableti', 'Ofis Bilgisayarı', 'Çalışma iPad’i']),
      );
      assert.equal(await satirlar.nth(2).locator('.alt').textContent(), '26 Ara · 1 dk');
      assert.deepEqual(
        await sayfa.locator('.mn-hucre').evaluateAll((h) => h.map((x) => [x.querySelector('.etiket').textContent, x.querySelector('.deger').textContent])),
        [
          ['Bugün', '1 dk altı'],
          ['Bu hafta', '1 sa 01 dk'],
          ['Toplam', '0 dk'],
        ],
      );
    });
  });
});
