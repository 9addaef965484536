// Every scene of the release-notes window, the one that no item of the
// current notes uses included, and every list icon, on a test page built
// from the same sources: each draws, each scene moves on its 6 s cycle, and a
// screenshot of each, dark and light, for a person to look at.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { build } from 'vite';
import { CIKTI_DIZINI, ekranGoruntusu, olunca, tarayiciAc } from './duzen.js';
import { sayfaSunucusu } from './sunucu.js';

const VITRIN = path.join(path.dirname(fileURLToPath(import.meta.url)), 'vitrin');
const SAHNELER = ['pano', 'dosya', 'pil', 'ayna', 'tablet', 'yer', 'dokunmatik', 'kalem', 'dizilis', 'guncelleme', 'duzeltme', 'ekran'];

let t;
let sunucu;
let cikti;
const hatalar = [];
before(async () => {
  cikti = mkdtempSync(path.join(os.tmpdir(), 'marlu-vitrin-'));
  await build({
    configFile: false,
    root: VITRIN,
    logLevel: 'warn',
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    build: { outDir: cikti, emptyOutDir: true, modulePreload: false, cssCodeSplit: false, assetsInlineLimit: 0 },
  });
  sunucu = await sayfaSunucusu(cikti);
  t = await tarayiciAc();
  t.sayfa.on('console', (m) => {
    if (m.type() === 'error') hatalar.push(m.text());
  });
  t.sayfa.on('pageerror', (h) => hatalar.push(String(h)));
});
after(async () => {
  await t.kapat();
  await sunucu.kapat();
  rmSync(cikti, { recursive: true, force: true });
});

async function ac(renk) {
  hatalar.length = 0;
  await t.sayfa.setViewportSize({ width: 1560, height: 1200 });
  await t.sayfa.emulateMedia({ colorScheme: renk, reducedMotion: 'no-preference' });
  await t.sayfa.goto(`${sunucu.adres}/?sahte=${encodeURIComponent(JSON.stringify({ etiket: 'vitrin' }))}`);
  await t.sayfa.locator('[data-vitrin="ekran"]').waitFor();
  return t.sayfa;
}

describe('sahneler', () => {
  test('all twelve scenes draw their own picture and move on a 6 s cycle', async () => {
    const sayfa = await ac('dark');
    const sahneler = await sayfa.$$eval('[data-vitrin]', (l) =>
      l.map((k) => {
        const s = k.querySelector('svg.yh-sahne');
        return {
          ad: k.getAttribute('data-vitrin'),
          sahne: s.getAttribute('data-sahne'),
          viewBox: s.getAttribute('viewBox'),
          cizim: s.innerHTML,
          hareketler: [...s.querySelectorAll('.yh-oynar')].map((e) => {
            const c = getComputedStyle(e);
            return `${c.animationName} ${c.animationDuration} ${c.animationIterationCount}`;
          }),
        };
      }),
    );
    assert.deepEqual(sahneler.map((s) => s.ad), SAHNELER);
    for (const s of sahneler) {
      assert.equal(s.sahne, s.ad);
      assert.equal(s.viewBox, '0 0 420 220');
      assert.ok(s.hareketler.length > 0, `${s.ad} moves`);
      for (const h of s.hareketler) assert.match(h, /^yh-[a-z0-9-]+ 6s infinite$/, s.ad);
    }
    assert.equal(new Set(sahneler.map((s) => s.cizim)).size, SAHNELER.length, 'no two scenes alike');
    // The screen scene brings its tablet in from the right, as the second
    // tablet of the several-tablets scene does.
    const ekran = sahneler.find((s) => s.ad === 'ekran');
    assert.deepEqual(ekran.hareketler, ['yh-sag 6s infinite']);
    assert.deepEqual(hatalar, []);
  });

  test('all twelve list icons draw in their colour', async () => {
    const sayfa = await ac('dark');
    const simgeler = await sayfa.$$eval('[data-simge]', (l) =>
      l.map((e) => ({ ad: e.getAttribute('data-simge'), renk: getComputedStyle(e).color, cizgi: e.querySelectorAll('svg > *').length })),
    );
    assert.deepEqual(simgeler.map((s) => s.ad), SAHNELER);
    const RENKLER = {
      pano: 'rgb(255, 210, 122)',
      dosya: 'rgb(140, 196, 255)',
      pil: 'rgb(143, 224, 176)',
      ayna: 'rgb(255, 159, 181)',
      tablet: 'rgb(255, 181, 138)',
      yer: 'rgb(197, 179, 255)',
      dokunmatik: 'rgb(255, 210, 122)',
      kalem: 'rgb(197, 179, 255)',
      dizilis: 'rgb(140, 196, 255)',
      guncelleme: 'rgb(140, 196, 255)',
      duzeltme: 'rgb(143, 224, 176)',
      ekran: 'rgb(255, 181, 138)',
    };
    for (const s of simgeler) {
      assert.equal(s.renk, RENKLER[s.ad], s.ad);
      assert.ok(s.cizgi > 0, s.ad);
    }
    // Darkened in the light scheme.
    await t.sayfa.emulateMedia({ colorScheme: 'light' });
    const suzgec = await sayfa.locator('[data-simge="pano"] svg').evaluate((e) => getComputedStyle(e).filter);
    assert.equal(suzgec, 'brightness(0.62) saturate(1.5)');
    assert.deepEqual(hatalar, []);
  });

  // Boxes in the picture's own units (420 × 220), with every motion of the
  // scene held at `oran` of its cycle.
  const kutular = (sayfa, sahne, oran, secimler) =>
    sayfa.evaluate(
      ([sahne, oran, secimler]) => {
        const svg = document.querySelector(`[data-vitrin="${sahne}"] svg.yh-sahne`);
        for (const a of svg.getAnimations({ subtree: true })) {
          a.pause();
          a.currentTime = a.effect.getComputedTiming().duration * oran;
        }
        const ters = svg.getScreenCTM().inverse();
        const nokta = (x, y) => new DOMPoint(x, y).matrixTransform(ters);
        return Object.fromEntries(
          Object.entries(secimler).map(([ad, secici]) => {
            const r = svg.querySelector(secici).getBoundingClientRect();
            const a = nokta(r.left, r.top);
            const b = nokta(r.right, r.bottom);
            return [ad, { sol: a.x, ust: a.y, sag: b.x, alt: b.y }];
          }),
        );
      },
      [sahne, oran, secimler],
    );

  test('yer: the tablet keeps clear of the picture\'s edges on both sides', async () => {
    const sayfa = await ac('dark');
    // At the left until 42 % of the cycle, at the right from 58 % to 92 %.
    for (const oran of [0.2, 0.75]) {
      const { tablet, dizustu } = await kutular(sayfa, 'yer', oran, { tablet: '.yh-yer-tablet > rect', dizustu: '.yh-dizustu > rect' });
      assert.ok(tablet.sol >= 4 && tablet.sag <= 416, `${oran}: tablet ${JSON.stringify(tablet)}`);
      assert.ok(tablet.sag <= dizustu.sol || tablet.sol >= dizustu.sag, `${oran}: the tablet on the laptop ${JSON.stringify({ tablet, dizustu })}`);
    }
    assert.deepEqual(hatalar, []);
  });

  test('dizilis: the sliding tablet never covers the laptop\'s base', async () => {
    const sayfa = await ac('dark');
    // At the top until 15 %, lowest from 50 % to 65 %.
    for (const oran of [0.1, 0.3, 0.55]) {
      const { tablet, taban, ekran } = await kutular(sayfa, 'dizilis', oran, {
        tablet: '.yh-kay > rect',
        taban: '.yh-dizustu > path',
        ekran: '.yh-dizustu > rect',
      });
      assert.ok(tablet.alt <= taban.ust + 0.5, `${oran}: tablet ${JSON.stringify(tablet)} over the base ${JSON.stringify(taban)}`);
      assert.ok(tablet.ust >= 4, `${oran}: tablet at the top edge ${JSON.stringify(tablet)}`);
      // Still beside the laptop's screen along a shared edge.
      assert.ok(Math.abs(tablet.sol - ekran.sag) <= 2.5 && tablet.alt > ekran.ust + 20, `${oran}: ${JSON.stringify({ tablet, ekran })}`);
    }
    assert.deepEqual(hatalar, []);
  });

  // Every pill with a text on it (a rounded box as tall as twice its corner
  // radius, and a text in the same group) holds its text with room to spare
  // at both ends, in the picture's own units, in the fonts this machine has.
  test('every pill holds its text', async () => {
    const sayfa = await ac('dark');
    await sayfa.evaluate(() => document.fonts.ready);
    // A pill may be measured to its text once the fonts are in.
    await olunca(async () => {
      const haplar = await sayfa.$$eval('[data-vitrin] svg.yh-sahne', (sahneler) =>
        sahneler.flatMap((svg) =>
          [...svg.querySelectorAll('g')].flatMap((g) => {
            const hap = [...g.children].find((e) => e.tagName === 'rect' && Number(e.getAttribute('rx')) * 2 === Number(e.getAttribute('height')));
            const yazi = [...g.children].find((e) => e.tagName === 'text');
            if (!hap || !yazi) return [];
            const h = hap.getBBox();
            const y = yazi.getBBox();
            return [{ sahne: svg.getAttribute('data-sahne'), metin: yazi.textContent.trim(), sol: y.x - h.x, sag: h.x + h.width - (y.x + y.width) }];
          }),
        ),
      );
      assert.ok(haplar.some((h) => h.metin === 'Pil tasarrufu açıldı'), JSON.stringify(haplar));
      for (const h of haplar) assert.ok(h.sol >= 6 && h.sag >= 6, `${h.sahne}: "${h.metin}" ${h.sol.toFixed(1)} / ${h.sag.toFixed(1)} units from the pill's ends`);
    });
    assert.deepEqual(hatalar, []);
  });

  for (const renk of ['dark', 'light']) {
    test(`screenshots, ${renk}`, async () => {
      const sayfa = await ac(renk);
      // Every scene held halfway through its cycle.
      await sayfa.evaluate(() => {
        for (const a of document.getAnimations()) {
          a.pause();
          a.currentTime = a.effect.getComputedTiming().duration * 0.55;
        }
      });
      for (const ad of SAHNELER) {
        const kutu = sayfa.locator(`[data-vitrin="${ad}"]`);
        await kutu.screenshot({ path: yol(`sahne-${renk}-${ad}`) });
      }
      await sayfa.locator('.vitrin-simgeler').screenshot({ path: yol(`sahne-${renk}-simgeler`) });
      await ekranGoruntusu(sayfa, `sahne-${renk}-hepsi`);
      assert.deepEqual(hatalar, []);
    });
  }
});

// Where a screenshot of one element goes: beside the page's other artefacts.
function yol(ad) {
  mkdirSync(CIKTI_DIZINI, { recursive: true });
  return path.join(CIKTI_DIZINI, `${ad}.png`);
}
