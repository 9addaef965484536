// The word mark: the opening's final pose from the measured tail lengths,
// the opening itself, replay, reduced motion, and the static mark.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { olunca, tarayiciAc } from './duzen.js';
import { cihazliDurum, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const acilisli = (acilis) => ornekDurum({ uygulama: { ...ornekDurum().uygulama, acilis } });
const gorunumeGec = async (sayfa) => {
  await sayfa.locator('.kenar-oge', { hasText: 'Görünüm' }).click();
  await sayfa.locator('.hareketli-logo').waitFor();
};

// Everything the pose writes, read off the drawn elements.
const oku = (sayfa) =>
  sayfa.evaluate(() => {
    const s = document.querySelector('.hareketli-logo');
    const [t1, t2] = s.querySelectorAll('.logo-kuyruk');
    const [k1, k2] = s.querySelectorAll('clipPath rect');
    const kay = (sinif) => {
      const d = s.querySelector(sinif).getAttribute('transform');
      return d ? Number(/translate\(([-\d.e]+)/.exec(d)[1]) : 0;
    };
    return {
      L1: t1.getComputedTextLength(),
      L2: t2.getComputedTextLength(),
      a: kay('.logo-a'),
      b: kay('.logo-b'),
      c: kay('.logo-c'),
      klip1: Number(k1.getAttribute('width')),
      klip2: Number(k2.getAttribute('width')),
      kuyruk1: t1.getAttribute('visibility'),
      kuyruk2: t2.getAttribute('visibility'),
      dolu: s.querySelector('.logo-c rect').getAttribute('fill'),
      dalgalar: s.querySelector('.logo-c g')?.getAttribute('class') ?? null,
      viewBox: s.getAttribute('viewBox').split(' ').map(Number),
      genislik: Number(s.getAttribute('width')),
      yukseklik: Number(s.getAttribute('height')),
    };
  });

// The lengths are read again here; text measured at another moment may differ
// by a few thousandths of a unit (sub-pixel glyph placement).
const yakin = (a, b, ne) => assert.ok(Math.abs(a - b) < 0.05, `${ne}: ${a} ≠ ${b}`);

function sonPozMu(z) {
  assert.ok(z.L1 > 10 && z.L2 > 10, `tails measured: ${z.L1}, ${z.L2}`);
  const d1 = z.L1 + 8;
  const d2 = z.L2 + 1.5;
  yakin(z.a, -(d1 + d2) / 2, 'group A');
  yakin(z.b, d1, 'group B');
  yakin(z.c, d1 + d2, 'group C');
  yakin(z.klip1, d1, 'clip 1');
  yakin(z.klip2, d2, 'clip 2');
  assert.equal(z.kuyruk1, 'visible');
  assert.equal(z.kuyruk2, 'visible');
  assert.equal(z.dolu, 'var(--vurgu)');
  assert.equal(z.dalgalar, 'dalgalar');
  // Area sized for the open mark, centred on x = 35, 28 px high.
  const m = 68 + z.L1 + z.L2 + 9.5 + 24;
  yakin(z.viewBox[2], m, 'area width');
  yakin(z.viewBox[0] + z.viewBox[2] / 2, 35, 'area centre');
  assert.deepEqual([z.viewBox[1], z.viewBox[3]], [11, 36]);
  assert.equal(z.yukseklik, 28);
  yakin(z.genislik, (28 * m) / 36, 'element width');
}

function kapaliMi(z) {
  assert.deepEqual([z.a, z.b, z.c, z.klip1, z.klip2], [0, 0, 0, 0, 0]);
  assert.deepEqual([z.kuyruk1, z.kuyruk2, z.dolu, z.dalgalar], ['hidden', 'hidden', 'none', 'dalgalar bekle']);
}

// Samples the opening on every frame until the screen fills, all inside the
// page so that a busy machine cannot make the test miss a stage. `baslat` is
// what starts it: "gorunum" opens the Görünüm page from the page itself and
// samples from the first frame the mark is drawn (the opening runs on the
// clock from there, so no round trip may come between); "yeniden" presses
// "Yeniden Oynat" on a mark already open.
const kareleriTopla = (sayfa, baslat) =>
  sayfa.evaluate(
    (baslat) =>
      new Promise((coz) => {
        const kareler = [];
        let kapandi = baslat === 'gorunum';
        let n = 0;
        const kare = () => {
          if (++n > 2000) {
            coz(kareler);
            return;
          }
          const s = document.querySelector('.hareketli-logo');
          if (!s) {
            requestAnimationFrame(kare);
            return;
          }
          const [t1] = s.querySelectorAll('.logo-kuyruk');
          const [k1] = s.querySelectorAll('clipPath rect');
          const z = { k1: Number(k1.getAttribute('width')), v1: t1.getAttribute('visibility'), dolu: s.querySelector('.logo-c rect').getAttribute('fill'), dalgalar: s.querySelector('.logo-c g').getAttribute('class') };
          kareler.push(z);
          if (z.dolu === 'none') kapandi = true;
          if (kapandi && z.dolu !== 'none') coz(kareler);
          else requestAnimationFrame(kare);
        };
        const dugme =
          baslat === 'gorunum'
            ? [...document.querySelectorAll('.kenar-oge')].find((b) => b.textContent.includes('Görünüm'))
            : [...document.querySelectorAll('button')].find((b) => b.textContent === 'Yeniden Oynat');
        dugme.click();
        kare();
      }),
    baslat,
  );

function assertAcilis(kareler) {
  const son = kareler.at(-1);
  assert.equal(son.dolu, 'var(--vurgu)');
  assert.equal(son.dalgalar, 'dalgalar');
  for (let i = 1; i < kareler.length; i++) assert.ok(kareler[i].k1 >= kareler[i - 1].k1, 'only widens');
  for (const k of kareler) assert.equal(k.v1 === 'visible', k.k1 > 1.5, `tail visible exactly beyond 1.5: ${JSON.stringify(k)}`);
  for (const k of kareler.slice(0, -1)) assert.equal(k.dalgalar, 'dalgalar bekle', 'waves held back until the end');
  assert.ok(kareler.some((k) => k.k1 > 0 && k.dolu === 'none'), 'some frames in between');
}

describe('hareketli logo', () => {
  test('with the opening off, the final pose at once from the measured lengths', () =>
    t.ile({ durum: acilisli(false) }, async (sayfa) => {
      await gorunumeGec(sayfa);
      await olunca(async () => sonPozMu(await oku(sayfa)));
      assert.equal(await sayfa.locator('.hareketli-logo').getAttribute('aria-label'), 'Marlu Display');
      assert.equal(await sayfa.locator('.hareketli-logo').getAttribute('role'), 'img');
    }));

  test('the opening: closed for a while, widening without a sliver, then the final pose', () =>
    t.ile({ durum: acilisli(true) }, async (sayfa) => {
      await sayfa.locator('.kenar-oge', { hasText: 'Görünüm' }).waitFor();
      const kareler = await kareleriTopla(sayfa, 'gorunum');
      assertAcilis(kareler);
      await olunca(async () => sonPozMu(await oku(sayfa)));
    }));

  test('replay closes the mark and opens it again', () =>
    t.ile({ durum: acilisli(true) }, async (sayfa) => {
      await gorunumeGec(sayfa);
      await olunca(async () => sonPozMu(await oku(sayfa)));
      const kareler = await kareleriTopla(sayfa, 'yeniden');
      assert.ok(kareler.some((k) => k.k1 === 0 && k.dolu === 'none' && k.dalgalar === 'dalgalar bekle'), 'closed again');
      assertAcilis(kareler.slice(kareler.findIndex((k) => k.k1 === 0)));
      await olunca(async () => sonPozMu(await oku(sayfa)));
    }));

  test('turning the opening off ends in the final pose', () =>
    t.ile({ durum: acilisli(true) }, async (sayfa) => {
      await gorunumeGec(sayfa);
      await sayfa.evaluate(() => window.__sahte.degistir({ uygulama: { acilis: false } }));
      await olunca(async () => sonPozMu(await oku(sayfa)));
    }));

  test('reduced motion: final pose at once and still waves at full opacity', () =>
    t.ile({ durum: acilisli(true), azHareket: true }, async (sayfa) => {
      await gorunumeGec(sayfa);
      await olunca(async () => sonPozMu(await oku(sayfa)));
      const dalgalar = await sayfa.locator('.hareketli-logo .dalgalar path').evaluateAll((p) =>
        p.map((x) => [getComputedStyle(x).opacity, getComputedStyle(x).animationName]),
      );
      assert.deepEqual(dalgalar, [
        ['1', 'none'],
        ['1', 'none'],
        ['1', 'none'],
      ]);
    }));

  test('clip paths have colon-free ids of their own and are the ones the tails use', () =>
    t.ile({ durum: acilisli(false) }, async (sayfa) => {
      await gorunumeGec(sayfa);
      const [kimlikler, kullanilan] = await sayfa.evaluate(() => {
        const s = document.querySelector('.hareketli-logo');
        return [[...s.querySelectorAll('clipPath')].map((c) => c.id), [...s.querySelectorAll('.logo-kuyruk')].map((x) => x.getAttribute('clip-path'))];
      });
      assert.equal(kimlikler.length, 2);
      assert.ok(kimlikler[0].endsWith('-1') && kimlikler[1].endsWith('-2'));
      assert.equal(kimlikler[0].slice(0, -2), kimlikler[1].slice(0, -2));
      for (const k of kimlikler) assert.doesNotMatch(k, /:/);
      assert.deepEqual(kullanilan, kimlikler.map((k) => `url(#${k})`));
    }));
});

describe('durağan logo', () => {
  test('the sidebar mark: 13 px high, no waves, 68 units wide, filled while connected', () =>
    t.ile({ durum: cihazliDurum() }, async (sayfa) => {
      const logo = sayfa.locator('.marka .logo');
      await logo.waitFor();
      assert.equal(await logo.getAttribute('viewBox'), '1 11 68 36');
      assert.equal(Number(await logo.getAttribute('height')), 13);
      yakin(Number(await logo.getAttribute('width')), (13 * 68) / 36, 'width');
      assert.equal(await logo.getAttribute('aria-hidden'), 'true');
      assert.equal(await logo.locator('.dalgalar').count(), 0);
      assert.equal(await logo.locator('rect').getAttribute('fill'), 'var(--vurgu)');
      await sayfa.evaluate(() => window.__sahte.degistir({ bagli: null, baglilar: [] }));
      await olunca(async () => assert.equal(await logo.locator('rect').getAttribute('fill'), 'none'));
    }));
});
