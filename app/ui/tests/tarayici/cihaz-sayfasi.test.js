// The device page: header, what is shown for which kind of device, the
// commands other than the settings writes, forgetting, untrusted names, and
// screenshots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { anahtar, gruplar, sahte, sayfaSec } from './ayarlar-yardim.js';
import { cihazDurumu, IPAD, IPAD_ADI, ozet, satir } from './cihaz-yardim.js';
import { cagrilar, ekranGoruntusu, olunca, tarayiciAc } from './duzen.js';
import { cihaz, cihazAyari, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const BUYUK = { width: 840, height: 900 };

describe('başlık kartı', () => {
  test('connected: kind, state, screen and battery, and the two buttons with their commands', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await sayfa.locator('.cihaz-karti .ad').textContent(), IPAD_ADI);
      assert.equal(await ozet(sayfa), 'iPad · Bağlı · 2388 × 1668, 120 Hz · pil %76');
      assert.equal(await sayfa.locator('.cihaz-karti .nokta.yesil').count(), 1);
      assert.equal(await sayfa.locator('.cihaz-karti .karo').evaluate((e) => e.style.width), '42px');
      const dugmeler = sayfa.locator('.cihaz-karti button');
      assert.deepEqual(await dugmeler.allTextContents(), ['Dosya Gönder…', 'Bağlantıyı Kes']);
      await dugmeler.nth(0).click();
      await dugmeler.nth(1).click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'baglantiyi_kes')).length, 1));
      assert.deepEqual((await cagrilar(sayfa, 'dosya_gonder')).map((c) => c.args), [{ acik: IPAD, yollar: null }]);
      assert.deepEqual((await cagrilar(sayfa, 'baglantiyi_kes')).map((c) => c.args), [{ acik: IPAD }]);
      // The sharing group's button sends the same; the Ekran group's note shows.
      await satir(sayfa, 'Dosya gönder').getByRole('button').click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'dosya_gonder')).length, 2));
      const ekran = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Ekran$/ }) });
      assert.equal(await ekran.locator('.grup-not').textContent(), 'Ekran, fare ve klavye ayarları bir sonraki bağlantıda uygulanır.');
    }));

  test('not connected: the last connection or "Henüz bağlanmadı", no header buttons, file sending disabled', () =>
    t.ile({ durum: cihazDurumu({ bagliMi: false }) }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · 2388 × 1668, 120 Hz');
      assert.equal(await sayfa.locator('.cihaz-karti .nokta.yesil').count(), 0);
      assert.equal(await sayfa.locator('.cihaz-karti button').count(), 0);
      assert.equal(await satir(sayfa, 'Dosya gönder').getByRole('button').isDisabled(), true);
      const ekran = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Ekran$/ }) });
      assert.equal(await ekran.locator('.grup-not').count(), 0);
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(IPAD, IPAD_ADI, 'Ios')] });
      await olunca(async () => assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · Henüz bağlanmadı'));
    }));
});

describe('görünürlük', () => {
  const TURLER = [
    ['Ios', 'iPad', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Android', 'Android', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Harmony', 'HarmonyOS', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Windows', 'Windows', ['Yer', 'Ekran', 'Fare ve Klavye', 'Paylaşım', 'Cihaz'], false],
    ['Diger', 'Cihaz', ['Yer', 'Ekran', 'Fare ve Klavye', 'Paylaşım', 'Cihaz'], false],
    ['Mac', 'Mac', ['Yer', 'Ekran', 'Paylaşım', 'Cihaz'], false],
  ];
  test('groups and rows by kind of device', () =>
    t.ile({ durum: ornekDurum({ cihazlar: TURLER.map(([tur], i) => cihaz(String(i).repeat(64), `Aygıt ${tur}`, tur)) }) }, async (sayfa) => {
      for (const [tur, etiket, beklenen, pil] of TURLER) {
        await sayfaSec(sayfa, `Aygıt ${tur}`);
        await olunca(async () => assert.equal(await sayfa.locator('.cihaz-karti .ad').textContent(), `Aygıt ${tur}`));
        assert.deepEqual(await gruplar(sayfa), beklenen, tur);
        assert.equal(await ozet(sayfa), `${etiket} · Bağlı değil · Henüz bağlanmadı`);
        assert.equal(await satir(sayfa, 'Pil azalınca tasarruf').count(), pil ? 1 : 0, tur);
        // Rows every kind has.
        for (const e of ['Diziliş', 'Çözünürlük', 'Yenileme hızı', 'Kalite', 'Ayna', 'Keskin yazı', 'Bilgi şeridi', 'macOS ekran ayarları', 'Pano paylaşımı', 'Bu cihazı unut']) {
          assert.equal(await satir(sayfa, e).count(), 1, `${tur}: ${e}`);
        }
      }
    }));

  test('the Dokunma rows and the coming-soon rows', () =>
    t.ile({ durum: cihazDurumu(), boyut: BUYUK }, async (sayfa) => {
      const dokunma = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: 'Dokunma' }) });
      assert.deepEqual(await dokunma.locator('.etiket').allTextContents(), ['Dokun, sürükle', 'Basılı tut', 'İki parmak', 'Kalem basıncı', 'Kısayol şeridi']);
      assert.equal(await dokunma.locator('button, select').count(), 0);
      assert.equal(await dokunma.locator('.grup-not').textContent(), 'Jestler tablette çözülür; ayarlanabilir olmaları sonraki sürümde.');
      const sayfaGonder = satir(sayfa, 'Sayfayı öbür ekrana gönder');
      assert.equal(await sayfaGonder.getAttribute('class'), 'satir soluk');
      assert.equal(await sayfaGonder.locator('.rozet').textContent(), 'Yakında');
      const s = anahtar(sayfa, 'Sayfayı öbür ekrana gönder');
      assert.equal(await s.getAttribute('aria-checked'), 'false');
      assert.equal(await s.isDisabled(), true);
    }));

  test('the "Yer" group: the network name, the note only with a copy, absent without a network', () =>
    t.ile({ durum: cihazDurumu({ ag: { anahtar: '10.0.0', ad: '' } }), tut: ['profil'] }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const yer = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Yer$/ }) });
      assert.equal(await yer.locator('.etiket').textContent(), 'Bu ağa özel ayarlar (10.0.0.x)');
      assert.equal(await yer.locator('.grup-not').count(), 0);
      const s = anahtar(sayfa, 'Bu ağa özel ayarlar');
      await s.click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'profil')).map((c) => c.args), [{ acik: IPAD, acikMi: true }]));
      assert.equal(await s.getAttribute('aria-checked'), 'false', 'stays until the record');
      const d = cihazDurumu({ ag: { anahtar: '10.0.0', ad: 'Ofis' }, ipad: { profil: true } });
      await sahte(sayfa, 'degistir', { ag: d.ag, cihazlar: d.cihazlar });
      await olunca(async () => assert.equal(await s.getAttribute('aria-checked'), 'true'));
      assert.equal(await yer.locator('.etiket').textContent(), 'Bu ağa özel ayarlar (Ofis)');
      assert.equal(await yer.locator('.grup-not').textContent(), 'Bu cihazın aşağıdaki ayarları yalnız “Ofis” ağındayken geçerli; başka ağda genel ayarlar kullanılır.');
      await sahte(sayfa, 'degistir', { ag: null });
      await olunca(async () => assert.equal(await yer.count(), 0));
    }));
});

describe('unutma', () => {
  test('"Unut…" asks, "Vazgeç" sends nothing, "Unut" sends once; the page goes with the device', () =>
    t.ile({ durum: cihazDurumu(), boyut: BUYUK }, async (sayfa) => {
      const sat = satir(sayfa, 'Bu cihazı unut');
      await sat.waitFor();
      const metin = () => sat.locator('.aciklama').textContent();
      assert.equal(await metin(), 'Yeniden bağlanması için Mac’te Cihaz Ekle gerekir.');
      await sat.getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await metin(), `${IPAD_ADI} listeden silinir ve bağlantısı kesilir. Yeniden bağlanması için Cihaz Ekle gerekir.`);
      assert.deepEqual(await sat.locator('button').allTextContents(), ['Vazgeç', 'Unut']);
      await sat.getByRole('button', { name: 'Vazgeç' }).click();
      assert.equal(await metin(), 'Yeniden bağlanması için Mac’te Cihaz Ekle gerekir.');
      assert.equal((await cagrilar(sayfa, 'unut')).length, 0);
      await sat.getByRole('button', { name: 'Unut…' }).click();
      await sat.getByRole('button', { name: 'Unut', exact: true }).click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'unut')).map((c) => c.args), [{ acik: IPAD }]));
      // Still asking until the record without the device arrives.
      assert.deepEqual(await sat.locator('button').allTextContents(), ['Vazgeç', 'Unut']);
      const d = cihazDurumu();
      await sahte(sayfa, 'degistir', { cihazlar: [d.cihazlar[1]], baglilar: [], bagli: null });
      await olunca(async () => assert.equal(await sayfa.locator('.icerik-ust h1').textContent(), 'Ofis PC'));
      assert.equal((await cagrilar(sayfa, 'unut')).length, 1);
      // Another device's page starts without the question.
      assert.deepEqual(await satir(sayfa, 'Bu cihazı unut').locator('button').allTextContents(), ['Unut…']);
    }));

  test('a device that is not connected is only removed from the list', () =>
    t.ile({ durum: cihazDurumu({ bagliMi: false }) }, async (sayfa) => {
      const sat = satir(sayfa, 'Bu cihazı unut');
      await sat.getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await sat.locator('.aciklama').textContent(), `${IPAD_ADI} listeden silinir. Yeniden bağlanması için Cihaz Ekle gerekir.`);
    }));
});

describe('dışarıdan gelen ad', () => {
  test('a device name with markup is text everywhere on the page', () => {
    const kotu = '<img src=x onerror="window.__ele=1">';
    return t.ile({ durum: cihazDurumu({ ipad: { ad: kotu }, ad: `<b>${kotu}</b>` }), boyut: BUYUK }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await sayfa.locator('.cihaz-karti .ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.dizilis-cihaz .dizilis-ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.dizilis-mac .dizilis-ad').textContent(), `<b>${kotu}</b>`);
      assert.ok((await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label')).startsWith(`${kotu}, <b>${kotu}</b> ekranının sağında.`));
      assert.match(await satir(sayfa, 'Pano paylaşımı').locator('.aciklama').textContent(), /<img src=x onerror="window.__ele=1">’de yapıştırılır/);
      await satir(sayfa, 'Bu cihazı unut').getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await sayfa.locator('#root img').count(), 0);
      assert.equal(await sayfa.locator('#root b').count(), 1, 'only the brand line’s own bold');
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    });
  });

  test('a record with missing or odd fields still draws the page', () =>
    t.ile(
      {
        durum: ornekDurum({
          mac_ekrani: null,
          baglilar: null,
          cihazlar: [{ acik: IPAD, ad: 'Yarım', tur: 'Ios', ayar: { yerlesim: 'Yukari', kayma: 'çok', kalite: '__proto__' } }],
        }),
      },
      async (sayfa) => {
        await sayfa.locator('.dizilis-cihaz').waitFor();
        assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · Henüz bağlanmadı');
        assert.equal(await satir(sayfa, 'Kalite').locator('.aciklama').count(), 0);
        assert.match(await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label'), /ekranının solunda\./);
      },
    ));
});

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`device page, ${renk}`, () =>
      t.ile({ durum: cihazDurumu({ ipad: { profil: true } }), renk, boyut: { width: 760, height: 2000 } }, async (sayfa) => {
        await sayfa.locator('.dizilis-cihaz').waitFor();
        // The rectangles reach their places before each picture.
        await ekranGoruntusu(sayfa, `cihaz-ipad-${renk}`);
        await sayfaSec(sayfa, 'Ofis PC');
        await satir(sayfa, 'Bu cihazı unut').getByRole('button', { name: 'Unut…' }).click();
        await ekranGoruntusu(sayfa, `cihaz-pc-${renk}`);
      }));
  }
});

// Keep the fixture honest: the device settings it starts from are the host's.
test('the fixtures carry all fourteen settings', () => {
  assert.equal(Object.keys(cihazAyari()).length, 14);
});
