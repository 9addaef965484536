// The menu-bar panel's actions: the drop zone at a device pixel ratio of 2,
// the window size reports, the opening event, the commands, outside text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { boyutlar, kokYuksekligi, olcumler, panel, T, yeniKomutlar } from './menu-ornek.js';
import { bagli, cihaz, cihazliDurum, IPAD, ornekDurum, PC } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

describe('dosya bırakma', () => {
  const ikiTablet = () => {
    const b = [bagli(IPAD, 'Çalışma iPad’i', 'Ios'), bagli(PC, 'Ofis', 'Windows')];
    return ornekDurum({ cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios'), cihaz(PC, 'Ofis', 'Windows')], bagli: b[0], baglilar: b });
  };
  const YOLLAR = ['/Users/a/sunum.key', '/Users/a/foto.png'];

  test('at a device pixel ratio of 2 a drop lands on the card under the pointer, else on the first tablet', () =>
    t.ile(panel(ikiTablet(), { olcek: 2 }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').nth(1).waitFor();
      assert.equal(await sayfa.evaluate(() => window.devicePixelRatio), 2);
      const fiziksel = async (loc) => {
        const k = await loc.boundingBox();
        return { x: (k.x + k.width / 2) * 2, y: (k.y + k.height / 2) * 2 };
      };
      const ikinci = await fiziksel(sayfa.locator('.mn-kart.bagli').nth(1));
      await sahte(sayfa, 'yay', 'surukle-gir', { yollar: YOLLAR, konum: ikinci });
      await sahte(sayfa, 'yay', 'surukle-ustunde', { yollar: YOLLAR, konum: ikinci });
      await sayfa.locator('.mn-birak').waitFor();
      assert.equal((await sayfa.locator('.mn-birak').textContent()).trim(), 'Tablete göndermek için bırakın');
      assert.equal(await sayfa.locator('.mn.surukle').count(), 1);
      await sahte(sayfa, 'yay', 'surukle-birak', { yollar: YOLLAR, konum: ikinci });
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'dosya_gonder')).map((c) => c.args), [{ acik: PC, yollar: YOLLAR }]));
      await olunca(async () => assert.equal(await sayfa.locator('.mn-birak').count(), 0));
      assert.equal(await sayfa.locator('.mn.surukle').count(), 0);
      // On the header: the first tablet.
      await sahte(sayfa, 'yay', 'surukle-birak', { yollar: ['/Users/a/x.txt'], konum: await fiziksel(sayfa.locator('.mn-baslik')) });
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'dosya_gonder')).at(-1).args, { acik: IPAD, yollar: ['/Users/a/x.txt'] }));
      // Leaving clears the overlay; no paths sends nothing.
      await sahte(sayfa, 'yay', 'surukle-gir', { yollar: YOLLAR, konum: ikinci });
      await sayfa.locator('.mn-birak').waitFor();
      await sahte(sayfa, 'yay', 'surukle-cik', { yollar: [], konum: { x: 0, y: 0 } });
      await olunca(async () => assert.equal(await sayfa.locator('.mn-birak').count(), 0));
      await sahte(sayfa, 'yay', 'surukle-birak', { yollar: [], konum: ikinci });
      await sayfa.waitForTimeout(50);
      assert.equal((await gonderilen(sayfa, 'dosya_gonder')).length, 2);
    }));

  test('without a connected tablet a drop does nothing and no overlay shows', () =>
    t.ile(panel(ornekDurum()), async (sayfa) => {
      await sayfa.locator('.mn').waitFor();
      await sahte(sayfa, 'yay', 'surukle-gir', { yollar: YOLLAR, konum: { x: 100, y: 100 } });
      await sahte(sayfa, 'yay', 'surukle-birak', { yollar: YOLLAR, konum: { x: 100, y: 100 } });
      await sayfa.waitForTimeout(50);
      assert.equal(await sayfa.locator('.mn-birak').count(), 0);
      assert.deepEqual(await gonderilen(sayfa, 'dosya_gonder'), []);
    }));
});

describe('pencere boyu ve açılış', () => {
  test('the window follows the panel height: first record, a new tablet, every opening', () =>
    t.ile(panel(ornekDurum(), { saat: T }), async (sayfa, { durdur }) => {
      await sayfa.locator('.mn').waitFor();
      await olunca(async () => assert.deepEqual((await boyutlar(sayfa)).at(-1), { genislik: 380, yukseklik: await kokYuksekligi(sayfa) }));
      const bos = await kokYuksekligi(sayfa);
      const b = bagli(IPAD, 'Çalışma iPad’i', 'Ios', { baslangic: T - 10000 });
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios')], bagli: b, baglilar: [b] });
      await sayfa.locator('.mn-kart.bagli').waitFor();
      await olunca(async () => assert.deepEqual((await boyutlar(sayfa)).at(-1), { genislik: 380, yukseklik: await kokYuksekligi(sayfa) }));
      assert.ok((await kokYuksekligi(sayfa)) > bos);
      await durdur();
      // An opening re-creates the panel, reports its size again and reads
      // the clock at once, without waiting for the next tick.
      const sayi = (await boyutlar(sayfa)).length;
      await sayfa.evaluate(() => {
        document.querySelector('.mn').__eski = true;
      });
      await olunca(async () => assert.deepEqual((await olcumler(sayfa))[0], ['Süre', '0:10']));
      await sayfa.clock.setSystemTime(T + 30000);
      await sahte(sayfa, 'yay', 'menu-acildi', null);
      await olunca(async () => assert.deepEqual((await olcumler(sayfa))[0], ['Süre', '0:40']));
      assert.equal(await sayfa.evaluate(() => document.querySelector('.mn').__eski), undefined);
      await olunca(async () => assert.ok((await boyutlar(sayfa)).length > sayi));
      assert.deepEqual((await boyutlar(sayfa)).at(-1), { genislik: 380, yukseklik: await kokYuksekligi(sayfa) });
    }));

  test('a refused resize is ignored', () =>
    t.ile(panel(ornekDurum(), { hatalar: { 'plugin:window|set_size': 'Command plugin:window|set_size not allowed by ACL' } }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bos').waitFor();
      await olunca(async () => assert.equal((await boyutlar(sayfa)).length, 1));
    }));
});

describe('komutlar', () => {
  test('every button sends its commands and only those', () =>
    t.ile(panel({ ...cihazliDurum(), cihazlar: cihazliDurum().cihazlar }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').waitFor();
      const ac = (ad) => [
        ['pencere', { ad }],
        ['menu_kapat', {}],
      ];
      const DURUMLAR = [
        [sayfa.locator('.mn-baslik').getByRole('button', { name: 'Cihaz Ekle', exact: true }), ac('cihaz-ekle')],
        [sayfa.locator('.mn-baslik').getByRole('button', { name: 'Ayarlar', exact: true }), ac('ayarlar')],
        [sayfa.getByRole('button', { name: 'Marlu Display’den Çık' }), [['cik', {}]]],
        [sayfa.getByRole('button', { name: 'Dosya Gönder' }), [['dosya_gonder', { acik: IPAD, yollar: null }]]],
        [sayfa.getByRole('button', { name: 'Bağlantıyı Kes' }), [['baglantiyi_kes', { acik: IPAD }]]],
        [sayfa.locator('.mn-kisayollar button').nth(0), ac('ayarlar')],
        [
          sayfa.locator('.mn-kisayollar button').nth(1),
          [
            ['ac', { hedef: 'ekranlar' }],
            ['menu_kapat', {}],
          ],
        ],
        [sayfa.locator('.mn-kisayollar button').nth(2), ac('ayarlar')],
        [sayfa.locator('.mn-cihaz').first(), ac('ayarlar')],
        [sayfa.getByRole('button', { name: 'Sürüm 0.1.0' }), ac('yenilikler')],
      ];
      for (const [dugme, beklenen] of DURUMLAR) {
        const once = (await gonderilen(sayfa)).length;
        await dugme.click();
        await olunca(async () => assert.deepEqual(await yeniKomutlar(sayfa, once), beklenen));
      }
      assert.equal(await sayfa.getByRole('button', { name: 'Marlu Display’den Çık' }).getAttribute('title'), 'Marlu Display’den Çık');
      assert.equal(
        await sayfa.getByRole('button', { name: 'Dosya Gönder' }).getAttribute('title'),
        'Dosya gönder (ya da dosyayı panele sürükleyin)',
      );
    }));

  test('the empty card adds a device; the error card opens the settings', () =>
    t.ile(panel(ornekDurum()), async (sayfa) => {
      await sayfa.locator('.mn-kart.bos').getByRole('button', { name: 'Cihaz Ekle' }).click();
      await olunca(async () =>
        assert.deepEqual(await yeniKomutlar(sayfa, 0), [
          ['pencere', { ad: 'cihaz-ekle' }],
          ['menu_kapat', {}],
        ]),
      );
      await sahte(sayfa, 'degistir', { hata: 'kimlik okunamadı' });
      const once = (await gonderilen(sayfa)).length;
      await sayfa.getByRole('button', { name: 'Ayarları Aç' }).click();
      await olunca(async () =>
        assert.deepEqual(await yeniKomutlar(sayfa, once), [
          ['pencere', { ad: 'ayarlar' }],
          ['menu_kapat', {}],
        ]),
      );
    }));
});

describe('dışarıdan gelen metin', () => {
  test('names, files, networks and errors are text, never markup', () => {
    const kotu = '<img src=x onerror="window.__ele=1">';
    const b = bagli(IPAD, kotu, 'Ios');
    const durum = ornekDurum({
      ad: kotu,
      cihazlar: [cihaz(PC, kotu, 'Windows', { son_baglanti: [T, 60] })],
      bagli: b,
      baglilar: [b],
      ag: { anahtar: '192.168.1', ad: kotu },
      dosya: { ad: kotu, yol: '/x', gelen: true, cihaz: kotu, binde: 0, bitti: false, hata: kotu, an: 0 },
      guncelleme: { surum: kotu, notlar: kotu, iniyor: null, hata: null, denetlendi: null },
    });
    return t.ile(panel(durum), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').waitFor();
      assert.equal(await sayfa.locator('.mn-kart-ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.mn-ad > span').textContent(), `${kotu} · ağda görünür`);
      assert.equal(await sayfa.locator('.mn-ag').textContent(), `Ağ: ${kotu}`);
      assert.equal(await sayfa.locator('.mn-dosya .ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.mn-dosya .alt').textContent(), `Gönderilemedi: ${kotu}`);
      assert.equal(await sayfa.locator('.mn-guncel .yazi').textContent(), `Güncelleme hazır · ${kotu}`);
      assert.equal(await sayfa.locator('.mn-cihaz .ad').first().textContent(), kotu);
      await sahte(sayfa, 'degistir', { hata: `<b>${kotu}</b>` });
      await olunca(async () => assert.equal(await sayfa.locator('.mn-kart.hata .aciklama').textContent(), `<b>${kotu}</b>`));
      assert.equal(await sayfa.locator('#root img').count(), 0);
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    });
  });
});

describe('eksik alanlar', () => {
  test('a record with missing or odd fields does not break the panel', () =>
    t.ile(
      panel(
        ornekDurum({
          cihazlar: [null, { acik: IPAD }, 'x'],
          bagli: { acik: IPAD },
          baglilar: [null, { acik: IPAD, pil: [null, 'evet'] }, 7],
          kullanim: null,
          guncelleme: null,
          dosya: {},
          ag: { anahtar: '10.0.0' },
        }),
      ),
      async (sayfa) => {
        await sayfa.locator('.mn-kart.bagli').waitFor();
        assert.equal(await sayfa.locator('.mn-kart.bagli').count(), 1);
        assert.equal((await sayfa.locator('.mn-pil').textContent()).trim(), '%0');
        assert.deepEqual(await sayfa.locator('.mn-hucre .deger').allTextContents(), ['0 dk', '0 dk', '0 dk']);
        assert.equal(await sayfa.locator('.mn-ag').textContent(), 'Ağ: 10.0.0.x');
        assert.equal(await sayfa.locator('.mn-cihaz:not(.daha)').count(), 1);
      },
    ));
});

