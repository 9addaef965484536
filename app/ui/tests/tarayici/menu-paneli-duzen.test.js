// The menu panel's layout: nothing a person needs is cut off. The header's
// state line, the cards' subtitles and the file row keep their ends in
// sight; a panel taller than the screen's work area stops there and its body
// scrolls between the header and the footer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { dortTablet, panel, T } from './menu-ornek.js';
import { cihazliDurum, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

// Whether an element's text is cut: wider than its box, or reaching past
// the right edge of the box that holds it.
const kesik = (oge, kutu) =>
  oge.evaluate((e, k) => {
    const sinir = k ? e.closest(k).getBoundingClientRect().right : Infinity;
    return e.scrollWidth > e.clientWidth || e.getBoundingClientRect().right > sinir + 0.5;
  }, kutu);

const UZUN_AD = 'Ç'.repeat(40) + 'W'.repeat(24);

describe('başlık', () => {
  test('the standard record: the state line shows whole; the logo tile is square and holds the mark', () =>
    t.ile(panel(ornekDurum(), { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bos').waitFor();
      const satir = sayfa.locator('.mn-ad > span');
      assert.equal(await satir.textContent(), 'Stüdyo Mac · ağda görünür');
      assert.equal(await kesik(satir), false, 'the state line is cut');
      for (const parca of await satir.locator('span').all()) assert.equal(await kesik(parca, '.mn-ad'), false);
      const { karo, isaret } = await sayfa.evaluate(() => {
        const k = document.querySelector('.mn-logo').getBoundingClientRect();
        const i = document.querySelector('.mn-logo .logo').getBoundingClientRect();
        return { karo: [k.left, k.top, k.width, k.height], isaret: [i.left, i.top, i.width, i.height] };
      });
      assert.deepEqual(karo.slice(2), [38, 38]);
      assert.ok(isaret[0] >= karo[0] + 1 && isaret[0] + isaret[2] <= karo[0] + 37, `mark ${isaret} outside tile ${karo}`);
      assert.ok(isaret[1] >= karo[1] + 1 && isaret[1] + isaret[3] <= karo[1] + 37, `mark ${isaret} outside tile ${karo}`);
      assert.equal(await sayfa.locator('.mn-logo .logo .dalgalar').count(), 1, 'the waves stay');
    }));

  test('a 64-character name gives way; the visibility still shows whole', () =>
    t.ile(panel(ornekDurum({ ad: UZUN_AD, uygulama: { ...ornekDurum().uygulama, ag_gorunur: false } }), { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bos').waitFor();
      const satir = sayfa.locator('.mn-ad > span');
      assert.equal(await satir.textContent(), `${UZUN_AD} · ağda gizli`);
      assert.equal(await kesik(satir.locator('.mn-ad-gorunurluk'), '.mn-ad'), false, 'the visibility is cut');
      assert.equal(await kesik(satir.locator('.mn-ad-adi')), true, 'the name is shortened');
      assert.equal(await satir.locator('.mn-ad-adi').getAttribute('title'), UZUN_AD, 'the whole name as tooltip');
      assert.equal(await kesik(satir), false);
    }));
});

describe('kartlar ve dosya satırı', () => {
  test('compact cards keep the whole subtitle, the size never split; the file row keeps its ending', () => {
    const d = dortTablet();
    d.cihazlar[1].ad = UZUN_AD;
    // Still arriving, so the row shows whatever the clock says.
    d.dosya = { ad: 'sunum.key', yol: '/Users/a/sunum.key', gelen: true, cihaz: UZUN_AD, binde: 500, bitti: false, hata: null, an: T };
    return t.ile(panel(d, { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').nth(3).waitFor();
      const altlar = sayfa.locator('.mn-kart-alt');
      assert.deepEqual(await altlar.allTextContents(), [
        '2732 × 2048 · 120 Hz',
        'Ayna · 1920 × 1080 · 60 Hz · Dengeli',
        'Dokunmatik yüzey · fare ve klavye · Pil tasarrufu',
        '2732 × 2048 · 120 Hz',
      ]);
      for (const alt of await altlar.all()) {
        assert.equal(await kesik(alt, '.mn-kart-metin'), false, await alt.textContent());
        // Every piece on one line, inside the card's text block.
        for (const parca of await alt.locator('.kirilmaz').all()) {
          assert.equal(await parca.evaluate((e) => e.getClientRects().length), 1, await parca.textContent());
          assert.equal(await kesik(parca, '.mn-kart-metin'), false, await parca.textContent());
        }
      }
      // A card's long name is cut, with the whole name as its tooltip.
      const ad = sayfa.locator('.mn-kart.bagli').nth(1).locator('.mn-kart-ad');
      assert.equal(await ad.textContent(), UZUN_AD);
      assert.equal(await kesik(ad), true, 'the name is shortened');
      assert.equal(await ad.getAttribute('title'), UZUN_AD);
      const dosya = sayfa.locator('.mn-dosya .alt');
      assert.equal(await dosya.textContent(), `${UZUN_AD}’den geldi`);
      assert.equal(await kesik(dosya.locator('.ek'), '.mn-dosya-metin'), false, 'the ending is cut');
      assert.equal(await kesik(dosya.locator('.kimden')), true, 'the name is shortened');
    });
  });
});

describe('ölçüm hücreleri', () => {
  // Every measurement cell of every card: its value's own width against its
  // box, and its box against the card's content box.
  const hucreler = (sayfa) =>
    sayfa.locator('.mn-kart.bagli').evaluateAll((kartlar) =>
      kartlar.map((k) => {
        const ks = getComputedStyle(k);
        const kr = k.getBoundingClientRect();
        const ic = { sol: kr.left + parseFloat(ks.paddingLeft), sag: kr.right - parseFloat(ks.paddingRight) };
        return [...k.querySelectorAll('.mn-olcum')].map((h) => {
          const d = h.querySelector('.deger');
          const r = h.getBoundingClientRect();
          return { metin: d.textContent, tasma: d.scrollWidth - d.clientWidth, sol: r.left - ic.sol, sag: ic.sag - r.right };
        });
      }),
    );

  // A tablet used as a second display stays connected for days: the
  // "Süre" value keeps its form and fits its cell up to 9999 hours, and no
  // cell leaves the card, alone and in the compact cards of four tablets.
  for (const renk of ['dark', 'light']) {
    test(`connections of 10 to 9999 hours fit the "Süre" cell, ${renk}`, () =>
      t.ile(panel(cihazliDurum(), { renk, saat: T, azHareket: true }), async (sayfa, { durdur }) => {
        await sayfa.locator('.mn-kart.bagli').waitFor();
        await durdur();
        for (const [durum, kartSayisi] of [
          [cihazliDurum(), 1],
          [dortTablet(), 4],
        ]) {
          for (const saat of [10, 100, 1000, 9999]) {
            const baglilar = durum.baglilar.map((b) => ({ ...b, baslangic: T - saat * 3600000 - 5000 }));
            await sahte(sayfa, 'degistir', { ...durum, baglilar, bagli: baglilar[0] });
            const bicim = new RegExp(`^${saat}:00:0[0-5]$`);
            await olunca(async () => {
              const sureler = await sayfa.locator('.mn-kart.bagli .mn-olcum:first-child .deger').allTextContents();
              assert.equal(sureler.length, kartSayisi);
              for (const s of sureler) assert.match(s, bicim);
            });
            for (const [i, kart] of (await hucreler(sayfa)).entries()) {
              for (const h of kart) {
                const ad = `${kartSayisi} card(s), ${saat} h, card ${i}, "${h.metin}"`;
                assert.ok(h.tasma <= 0, `${ad}: the value is ${h.tasma}px wider than its cell`);
                assert.ok(h.sol >= -0.5 && h.sag >= -0.5, `${ad}: the cell leaves the card (${h.sol}, ${h.sag})`);
              }
            }
          }
        }
      }));
  }
});

describe('yükseklik', () => {
  const EKRAN = { width: 1512, height: 982 };

  test('four tablets on a 982-point work area: the panel stops at the area, its body scrolls to the usage strip', () =>
    t.ile(panel(dortTablet(), { ekran: EKRAN, boyut: { width: 380, height: 982 }, azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').nth(3).waitFor();
      const sinir = 982 - 12;
      await olunca(async () => {
        const istekler = (await gonderilen(sayfa, 'plugin:window|set_size')).map((c) => c.args);
        assert.deepEqual(istekler.at(-1), { genislik: 380, yukseklik: sinir });
      });
      for (const c of await gonderilen(sayfa, 'plugin:window|set_size')) assert.ok(c.args.yukseklik <= sinir, JSON.stringify(c.args));
      const olcum = () =>
        sayfa.evaluate(() => {
          const kutu = (s) => {
            const r = document.querySelector(s).getBoundingClientRect();
            return { ust: r.top, alt: r.bottom };
          };
          const g = document.querySelector('.mn-govde');
          return {
            mn: kutu('.mn'),
            govde: kutu('.mn-govde'),
            alt: kutu('.mn-alt'),
            kullanim: kutu('.mn-kullanim'),
            tasiyor: g.scrollHeight > g.clientHeight,
            // No part of the body is squeezed to make room.
            ezik: [...g.children].filter((c) => c.getBoundingClientRect().height + 0.5 < c.scrollHeight).map((c) => c.className),
          };
        });
      let o = await olcum();
      assert.equal(o.mn.alt - o.mn.ust, sinir);
      assert.ok(o.tasiyor, 'the body scrolls');
      assert.deepEqual(o.ezik, []);
      assert.ok(o.alt.alt <= o.mn.alt && o.alt.ust >= o.govde.alt, 'the footer shows under the body');
      await sayfa.locator('.mn-govde').evaluate((g) => g.scrollTo(0, g.scrollHeight));
      o = await olcum();
      assert.ok(o.kullanim.alt - o.kullanim.ust > 40, `usage strip squeezed: ${JSON.stringify(o)}`);
      assert.ok(o.kullanim.ust >= o.govde.ust && o.kullanim.alt <= o.govde.alt + 0.5, `usage strip ${JSON.stringify(o)}`);
    }));

  test('a panel that fits is not held back and does not scroll', () =>
    t.ile(panel(cihazliDurum(), { ekran: EKRAN, boyut: { width: 380, height: 982 }, azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').waitFor();
      await olunca(async () => {
        const h = await sayfa.locator('.mn').evaluate((e) => Math.ceil(e.getBoundingClientRect().height));
        assert.ok(h < 982 - 12, String(h));
        assert.equal((await gonderilen(sayfa, 'plugin:window|set_size')).at(-1).args.yukseklik, h);
      });
      assert.equal(await sayfa.locator('.mn-govde').evaluate((g) => g.scrollHeight > g.clientHeight), false);
      // A fourth tablet later: the panel grows to the area and no further.
      await sahte(sayfa, 'degistir', dortTablet());
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'plugin:window|set_size')).at(-1).args.yukseklik, 982 - 12));
    }));
});
