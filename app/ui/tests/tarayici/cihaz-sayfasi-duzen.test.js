// The device page's header at the narrowest window: the summary wraps only
// between its facts and a long name keeps the title strip's one line; a
// screenshot of the longest names, dark and light, for a person to look at.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cihazDurumu, ozet } from './cihaz-yardim.js';
import { ekranGoruntusu, tarayiciAc } from './duzen.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

describe('başlığın düzeni', () => {
  const UZUN = 'Ç'.repeat(40) + 'W'.repeat(24);

  test('at the narrowest window the summary wraps only between its facts: a size and the battery stay whole', () =>
    t.ile({ durum: cihazDurumu(), boyut: { width: 760, height: 640 } }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await ozet(sayfa), 'iPad · Bağlı · 2388 × 1668, 120 Hz · pil %76');
      const parcalar = await sayfa.locator('.cihaz-karti .ozet .kirilmaz').evaluateAll((l) => l.map((e) => [e.textContent, e.getClientRects().length]));
      assert.deepEqual(parcalar, [
        ['iPad ·', 1],
        ['Bağlı ·', 1],
        ['2388 × 1668,', 1],
        ['120 Hz ·', 1],
        ['pil %76', 1],
      ]);
    }));

  test('a long device name: one line in the title strip, cut with an ellipsis', () =>
    t.ile({ durum: cihazDurumu({ ipad: { ad: UZUN } }), boyut: { width: 760, height: 640 } }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const baslik = sayfa.locator('.icerik-ust h1');
      assert.equal(await baslik.textContent(), UZUN);
      assert.equal(await baslik.getAttribute('title'), UZUN);
      const o = await baslik.evaluate((h) => {
        const serit = h.parentElement.getBoundingClientRect();
        const r = h.getBoundingClientRect();
        const cs = getComputedStyle(h);
        return { serit: [serit.top, serit.bottom, serit.right], h: [r.top, r.bottom, r.right], satir: h.getClientRects().length, yukseklik: r.height, kesik: h.scrollWidth > h.clientWidth, uc: cs.textOverflow };
      });
      assert.equal(o.serit[1] - o.serit[0], 52);
      assert.ok(o.yukseklik < 30, `one line: ${o.yukseklik}px`);
      assert.ok(o.h[0] >= o.serit[0] && o.h[1] <= o.serit[1] && o.h[2] <= o.serit[2], JSON.stringify(o));
      assert.equal(o.kesik, true);
      assert.equal(o.uc, 'ellipsis');
      // The header card cuts it too, and shows it whole as its tooltip.
      const kartAdi = sayfa.locator('.cihaz-karti .ad');
      assert.equal(await kartAdi.textContent(), UZUN);
      assert.deepEqual(await kartAdi.evaluate((e) => [e.scrollWidth > e.clientWidth, getComputedStyle(e).textOverflow]), [true, 'ellipsis']);
      assert.equal(await kartAdi.getAttribute('title'), UZUN);
    }));
});

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`the longest names at the narrowest window, ${renk}`, () => {
      const uzun = 'Ç'.repeat(40) + 'W'.repeat(24);
      return t.ile({ durum: cihazDurumu({ ipad: { ad: uzun }, ad: 'M'.repeat(64) }), renk, boyut: { width: 760, height: 900 } }, async (sayfa) => {
        await sayfa.locator('.dizilis-cihaz').waitFor();
        await ekranGoruntusu(sayfa, `cihaz-uzun-ad-${renk}`);
      });
    });
  }
});
