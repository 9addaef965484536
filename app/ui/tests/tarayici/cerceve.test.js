// The page frame: packaging, view by label, first show, status refresh,
// accent colour, drag regions, and outside text shown as text.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { cagrilar, olunca, reddedilenler, SAYFA_DIZINI, tarayiciAc } from './duzen.js';
import { cihaz, cihazliDurum, IPAD, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const pencereKomutlari = async (sayfa) =>
  (await cagrilar(sayfa)).map((c) => c.komut).filter((k) => k === 'plugin:window|show' || k === 'plugin:window|set_focus');

describe('paket', () => {
  test('the build is index.html, one script and one stylesheet, with no inline script', () => {
    const dosyalar = readdirSync(SAYFA_DIZINI, { recursive: true, withFileTypes: true })
      .filter((d) => d.isFile())
      .map((d) => path.relative(SAYFA_DIZINI, path.join(d.parentPath ?? d.path, d.name)))
      .sort();
    assert.equal(dosyalar.length, 3, dosyalar.join(', '));
    const css = dosyalar.find((d) => /^assets\/[^/]+\.css$/.test(d));
    const betik = dosyalar.find((d) => /^assets\/[^/]+\.js$/.test(d));
    assert.ok(css && betik && dosyalar.includes('index.html'), dosyalar.join(', '));
    const html = readFileSync(path.join(SAYFA_DIZINI, 'index.html'), 'utf8');
    assert.match(html, /<html lang="tr">/);
    assert.match(html, /<title>Marlu Display<\/title>/);
    assert.match(html, /<style nonce="[^"]+">/);
    assert.match(html, new RegExp(`<script type="module" crossorigin src="/${betik}"></script>`));
    assert.match(html, new RegExp(`<link rel="stylesheet" crossorigin href="/${css}">`));
    assert.equal((html.match(/<script/g) ?? []).length, 1, 'only the module script');
    assert.ok(html.indexOf('<style') < html.indexOf('<link'), 'background style before the stylesheet');
    assert.doesNotMatch(html, /modulepreload/);
    const js = readFileSync(path.join(SAYFA_DIZINI, betik), 'utf8');
    assert.doesNotMatch(js, /\bimport\(/, 'no dynamic import');
  });
});

describe('güvenlik ilkesi', () => {
  test('a foreign image is blocked and reported; inline styles and data images are allowed', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa, { hatalariAl }) => {
      await sayfa.locator('.pencere').waitFor();
      const [satirIci, veriResmi] = await sayfa.evaluate(async () => {
        const kutu = document.createElement('div');
        kutu.setAttribute('style', 'width: 7px');
        document.body.append(kutu);
        const resim = new Image();
        const yuklendi = new Promise((c) => {
          resim.onload = () => c(true);
          resim.onerror = () => c(false);
        });
        resim.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
        document.body.append(resim);
        return [getComputedStyle(kutu).width, await Promise.race([yuklendi, new Promise((c) => setTimeout(() => c(false), 1000))])];
      });
      assert.equal(satirIci, '7px');
      assert.equal(veriResmi, true);
      await sayfa.evaluate(() => {
        const yabanci = new Image();
        yabanci.src = 'http://127.0.0.2:9/x.png';
        document.body.append(yabanci);
      });
      const goruldu = [];
      await olunca(async () => {
        goruldu.push(...hatalariAl());
        assert.ok(goruldu.some((h) => /güvenlik ilkesi ihlali: img-src/.test(h)), goruldu.join(' | '));
      });
    }));
});

describe('görünüm seçimi', () => {
  const DURUMLAR = [
    ['ayarlar', '.pencere'],
    ['cihaz-ekle', '.ce-pencere'],
    ['menu', '.mn-panel'],
    ['yenilikler', '.yh'],
    ['baska-bir-pencere', '.pencere'],
    ['', '.pencere'],
  ];
  for (const [etiket, secici] of DURUMLAR) {
    test(`label "${etiket}" shows ${secici}`, () =>
      t.ile({ etiket, durum: ornekDurum() }, async (sayfa) => {
        await sayfa.locator(secici).waitFor({ state: 'attached' });
        assert.equal(await sayfa.locator('#root > *').count(), 1);
      }));
  }
});

describe('ilk gösterim', () => {
  test('show then focus exactly once, only after the first record', () =>
    t.ile({ durum: ornekDurum(), tut: ['durum'] }, async (sayfa) => {
      // The event subscription is in place but no record has come yet.
      await olunca(async () => assert.equal(await sayfa.evaluate(() => window.__sahte.abonelikSayisi('durum')), 1));
      await sayfa.waitForTimeout(100);
      assert.deepEqual(await pencereKomutlari(sayfa), []);
      assert.equal(await sayfa.locator('#root > *').count(), 0, 'nothing rendered without a record');
      await sayfa.evaluate(() => window.__sahte.birak('durum'));
      await olunca(async () => assert.deepEqual(await pencereKomutlari(sayfa), ['plugin:window|show', 'plugin:window|set_focus']));
      // Later records and activations never show the window again.
      await sayfa.evaluate(() => window.__sahte.tutma('durum'));
      await sayfa.evaluate(() => window.__sahte.degistir({ ad: 'Başka' }));
      await sayfa.evaluate(() => window.dispatchEvent(new Event('focus')));
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'durum')).length, 2));
      await sayfa.waitForTimeout(100);
      assert.deepEqual(await pencereKomutlari(sayfa), ['plugin:window|show', 'plugin:window|set_focus']);
    }));

  test('a pushed record shows the window as well as the answer would', () =>
    t.ile({ durum: ornekDurum(), tut: ['durum'] }, async (sayfa) => {
      await olunca(async () => assert.equal(await sayfa.evaluate(() => window.__sahte.abonelikSayisi('durum')), 1));
      await sayfa.evaluate(() => window.__sahte.yayinla());
      await olunca(async () => assert.deepEqual(await pencereKomutlari(sayfa), ['plugin:window|show', 'plugin:window|set_focus']));
    }));

  test('the menu panel never shows its own window', () =>
    t.ile({ etiket: 'menu', durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.mn-panel').waitFor({ state: 'attached' });
      await sayfa.evaluate(() => window.__sahte.yayinla());
      await sayfa.waitForTimeout(150);
      assert.deepEqual(await pencereKomutlari(sayfa), []);
    }));

  test('a refused show is not followed by focus and is not retried', () =>
    t.ile({ durum: ornekDurum(), hatalar: { 'plugin:window|show': 'Command plugin:window|show not allowed by ACL' } }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      // The show is asked for a frame after the first record.
      await olunca(async () => assert.deepEqual(await pencereKomutlari(sayfa), ['plugin:window|show']));
      await sayfa.evaluate(() => window.__sahte.yayinla());
      await sayfa.waitForTimeout(150);
      assert.deepEqual(await pencereKomutlari(sayfa), ['plugin:window|show']);
    }));
});

describe('durum tazeleme', () => {
  test('activating the window fetches a fresh record', () =>
    t.ile({ durum: ornekDurum({ izinler: { ekran: false, erisilebilirlik: false } }) }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await sayfa.locator('.rozet.kotu').count(), 2);
      // Granted in the system settings: the host's record changes, no push.
      await sayfa.evaluate(() => window.__sahte.degistir({ izinler: { ekran: true } }, false));
      await sayfa.waitForTimeout(50);
      assert.equal(await sayfa.locator('.rozet.kotu').count(), 2);
      await sayfa.evaluate(() => window.dispatchEvent(new Event('focus')));
      await olunca(async () => assert.equal(await sayfa.locator('.rozet.iyi').count(), 1));
    }));

  test('one subscription to the status event and no refused calls', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await sayfa.evaluate(() => window.__sahte.abonelikSayisi('durum')), 1);
      assert.deepEqual(await reddedilenler(sayfa), []);
    }));
});

describe('vurgu rengi', () => {
  const DURUMLAR = [
    ['#FF0000', '#FF0000', '#FFFFFF'],
    ['#FF8A3D', '#FF8A3D', '#1B0F06'],
    ['#6F86FF', '#6F86FF', '#1B0F06'],
    ['#2DD4BF', '#2DD4BF', '#1B0F06'],
    ['#FF6B8A', '#FF6B8A', '#1B0F06'],
    ['#9B82FF', '#9B82FF', '#1B0F06'],
    ['#F80', '#F80', '#FFFFFF'],
    ['', '#ff8a3d', '#1b0f06'],
  ];
  test('accent and the text colour on it follow the record', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const oku = () =>
        sayfa.evaluate(() => {
          const s = getComputedStyle(document.documentElement);
          return [s.getPropertyValue('--vurgu').trim(), s.getPropertyValue('--vurgu-ustu').trim()];
        });
      for (const [vurgu, beklenen, ustu] of DURUMLAR) {
        // An empty accent keeps what is there: start each row from a fresh page.
        if (vurgu === '') {
          await sayfa.evaluate(() => document.documentElement.style.removeProperty('--vurgu'));
          await sayfa.evaluate(() => document.documentElement.style.removeProperty('--vurgu-ustu'));
        }
        await sayfa.evaluate((v) => window.__sahte.degistir({ uygulama: { vurgu: v } }), vurgu);
        await olunca(async () => assert.deepEqual(await oku(), [beklenen, ustu], vurgu));
      }
    }));

  test('the selected sidebar entry is painted with the accent', () =>
    t.ile({ durum: ornekDurum({ uygulama: { ...ornekDurum().uygulama, vurgu: '#FF0000' } }) }, async (sayfa) => {
      const oge = sayfa.locator('.kenar-oge[aria-current="page"]');
      await oge.waitFor();
      const [zemin, yazi] = await oge.evaluate((e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color]);
      assert.equal(zemin, 'rgb(255, 0, 0)');
      assert.equal(yazi, 'rgb(255, 255, 255)');
    }));
});

describe('sürükleme bölgeleri', () => {
  test('a press on a strip moves the window, a double click maximises, a button does neither', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const surukleme = async () => (await cagrilar(sayfa)).map((c) => c.komut).filter((k) => /start_dragging|toggle_maximize/.test(k));
      await sayfa.locator('.icerik-ust h1').click();
      await olunca(async () => assert.deepEqual(await surukleme(), ['plugin:window|start_dragging']));
      await sayfa.locator('.kenar-ust').dblclick();
      await olunca(async () =>
        assert.deepEqual(await surukleme(), [
          'plugin:window|start_dragging',
          'plugin:window|start_dragging',
          'plugin:window|internal_toggle_maximize',
        ]),
      );
      await sayfa.locator('.kenar-ekle').click();
      await sayfa.waitForTimeout(50);
      assert.equal((await surukleme()).length, 3);
    }));
});

describe('dışarıdan gelen metin', () => {
  test('names and errors are shown as text, never as markup', () => {
    const kotu = '<img src=x onerror="window.__ele=1">';
    return t.ile({ durum: ornekDurum({ cihazlar: [cihaz(IPAD, kotu, 'Ios')], hata: `<b>${kotu}</b>` }) }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await sayfa.locator('.kenar-oge .ad').first().textContent(), kotu);
      assert.equal(await sayfa.locator('.icerik-ust h1').textContent(), kotu);
      assert.equal(await sayfa.locator('.uyari').textContent(), `Marlu Display başlatılamadı: <b>${kotu}</b>`);
      assert.equal(await sayfa.locator('#root img').count(), 0);
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    });
  });

  test('a device summary with missing fields does not break the window', () =>
    t.ile({ durum: cihazliDurum({ baglilar: null, cihazlar: [{ acik: IPAD, ad: 'Yarım', tur: 'Yeni', ayar: {} }] }) }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await sayfa.locator('.icerik-ust h1').textContent(), 'Yarım');
    }));
});
