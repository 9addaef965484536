// The release-notes window: story mode's advance, pause and stepping, list
// mode, marking as seen, reduced motion, and screenshots of every scene and
// of the list. The page's timers run on a fake clock that stands still until
// a test moves it, so 6 s periods are checked to the millisecond.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { cagrilar, ekranGoruntusu, olunca, tarayiciAc } from './duzen.js';
import { ornekDurum } from './ornek-durum.js';

const BOYUT = { width: 520, height: 620 };
const SURE = 6000;
const BASLIKLAR = [
  'Ortak pano',
  'Dosya gönderme',
  'Kalite ön ayarları ve tabletin pili',
  'Ayna kipi',
  'Birden çok tablet',
  'Yer profilleri',
  'Telefon dokunmatik yüzey',
  'Kalem basıncı',
  'Dizilişte kenar boyunca kaydırma',
  'Tek tıkla güncelleme',
  'Düzeltmeler',
];
const SIMGELER = ['pano', 'dosya', 'pil', 'ayna', 'tablet', 'yer', 'dokunmatik', 'kalem', 'dizilis', 'guncelleme', 'duzeltme'];

let t;
before(async () => {
  t = await tarayiciAc();
  // The clock starts a minute before the moment it is paused at: a busy
  // machine may take more than a second between the two steps, and a pause
  // in the clock's past fails.
  await t.sayfa.clock.install({ time: new Date('2026-11-20T08:59:01Z') });
  await t.sayfa.clock.pauseAt(new Date('2026-11-20T09:00:01Z'));
});
after(() => t.kapat());

const gorulmemis = (yama = {}) => ornekDurum({ uygulama: { ...ornekDurum().uygulama, son_surum: '' }, ...yama });

// Moves the page's clock; its timers and animation frames run on the way.
// The clock is moved only in a page whose script context is in place (the
// evaluation waits for it), and a move that did not happen fails here.
async function ilerlet(sayfa, ms) {
  const once = await sayfa.evaluate(() => performance.now());
  await sayfa.clock.runFor(ms);
  const sonra = await sayfa.evaluate(() => performance.now());
  assert.ok(sonra - once >= ms, `saat ${ms} ms ilerlemedi (${once} → ${sonra})`);
}

// Opens the release-notes window; the first record arrives within the first
// 50 ms of page time (its first animation frames).
function ac(ayar, govde) {
  return t.ile({ etiket: 'yenilikler', boyut: BOYUT, durum: gorulmemis(), ...ayar }, async (sayfa, yardim) => {
    await ilerlet(sayfa, 50);
    await sayfa.locator('.yh, .yn').first().waitFor();
    await govde(sayfa, yardim);
  });
}

const sayac = (sayfa) => sayfa.locator('.yh-sayac').textContent();
const siraBekle = (sayfa, n) => olunca(async () => assert.equal(await sayac(sayfa), `Sürüm 0.1.0 · ${n}/11`));
const kapatmalar = async (sayfa) => (await cagrilar(sayfa, 'plugin:window|close')).length;
const gorulduSayisi = async (sayfa) => (await cagrilar(sayfa, 'yenilikler_goruldu')).length;

// The state of the bars: 'g' passed, 's' current, '.' later.
const cubuklar = (sayfa) =>
  sayfa.$$eval('.yh-cubuklar > span', (l) => l.map((e) => (e.classList.contains('gecti') ? 'g' : e.classList.contains('simdi') ? 's' : '.')).join(''));
const cubukBekle = (sayfa, n) => olunca(async () => assert.equal(await cubuklar(sayfa), 'g'.repeat(n - 1) + 's' + '.'.repeat(11 - n)));

describe('hikâye kipi', () => {
  test('opens on the first item and reaches the last one 60 s after its first record, where it stops', () =>
    t.ile({ etiket: 'yenilikler', boyut: BOYUT, durum: gorulmemis(), tut: ['durum'] }, async (sayfa) => {
      await ilerlet(sayfa, 50);
      await olunca(async () => assert.equal(await sayfa.evaluate(() => window.__sahte.bekleyenSayisi('durum')), 1));
      // The first record arrives now, while the page's clock stands still.
      await sayfa.evaluate(() => window.__sahte.birak('durum'));
      await siraBekle(sayfa, 1);
      assert.equal(await sayfa.locator('.yh-sayac').evaluate((e) => e.innerText), 'SÜRÜM 0.1.0 · 1/11');
      assert.equal(await sayfa.locator('.yh-metin h2').textContent(), 'Ortak pano');
      assert.equal(await sayfa.locator('.yh-sahne').getAttribute('data-sahne'), 'pano');
      await cubukBekle(sayfa, 1);
      assert.equal(await sayfa.locator('.yh-ust button').textContent(), 'Tümünü gör');
      assert.ok(await sayfa.locator('.yn-alt button', { hasText: 'Geri' }).isDisabled());
      // The main button has the keyboard focus.
      assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Sonraki');
      assert.equal(await sayfa.locator('.yh').evaluate((e) => e.style.getPropertyValue('--sure')), '6000ms');

      await ilerlet(sayfa, SURE - 1);
      await siraBekle(sayfa, 1);
      await ilerlet(sayfa, 1);
      await siraBekle(sayfa, 2);
      assert.equal(await sayfa.locator('.yh-metin h2').textContent(), 'Dosya gönderme');
      await cubukBekle(sayfa, 2);
      // Ten periods after the first record, and not a millisecond before.
      await ilerlet(sayfa, 9 * SURE - 1);
      await siraBekle(sayfa, 10);
      await ilerlet(sayfa, 1);
      await siraBekle(sayfa, 11);
      await cubukBekle(sayfa, 11);
      assert.equal(await sayfa.locator('.yh-metin h2').textContent(), 'Düzeltmeler');
      assert.equal(await sayfa.locator('.yn-alt .ce-dugme.ana').textContent(), 'Son');
      await ilerlet(sayfa, 3 * SURE);
      await siraBekle(sayfa, 11);
      assert.equal(await kapatmalar(sayfa), 0);
      await sayfa.locator('.yn-alt .ce-dugme.ana').click();
      await olunca(async () => assert.equal(await kapatmalar(sayfa), 1));
    }));

  test('every way of stepping moves one item, never past the ends, and starts a full 6 s', () =>
    ac({}, async (sayfa) => {
      await siraBekle(sayfa, 1);
      const ADIMLAR = [
        // [what, action, item after it]
        ['left arrow on the first item', () => sayfa.keyboard.press('ArrowLeft'), 1],
        ['left tap zone on the first item', () => sayfa.locator('.yh-dokun.geri').click(), 1],
        ['disabled Geri on the first item', () => sayfa.locator('.yn-alt button', { hasText: 'Geri' }).click({ force: true }), 1],
        ['right arrow', () => sayfa.keyboard.press('ArrowRight'), 2],
        ['right tap zone', () => sayfa.locator('.yh-dokun.ileri').click(), 3],
        ['Sonraki', () => sayfa.locator('.yn-alt button', { hasText: 'Sonraki' }).click(), 4],
        ['left arrow', () => sayfa.keyboard.press('ArrowLeft'), 3],
        ['left tap zone', () => sayfa.locator('.yh-dokun.geri').click(), 2],
        ['Geri', () => sayfa.locator('.yn-alt button', { hasText: 'Geri' }).click(), 1],
      ];
      for (const [ne, yap, sonra] of ADIMLAR) {
        await yap();
        await siraBekle(sayfa, sonra);
        await cubukBekle(sayfa, sonra);
        assert.equal(await sayfa.locator('.yh-metin h2').textContent(), BASLIKLAR[sonra - 1], ne);
      }
      // A step plans the next advance a full period after itself.
      await sayfa.keyboard.press('ArrowRight');
      await siraBekle(sayfa, 2);
      await ilerlet(sayfa, SURE - 1);
      await siraBekle(sayfa, 2);
      await ilerlet(sayfa, 1);
      await siraBekle(sayfa, 3);
      // A modified arrow is someone else's shortcut.
      await sayfa.keyboard.press('Meta+ArrowRight');
      await sayfa.keyboard.press('Alt+ArrowLeft');
      await siraBekle(sayfa, 3);
      // To the last item: the right arrow and the right zone do nothing there.
      for (let i = 3; i < 11; i++) await sayfa.keyboard.press('ArrowRight');
      await siraBekle(sayfa, 11);
      await sayfa.keyboard.press('ArrowRight');
      await sayfa.locator('.yh-dokun.ileri').click();
      await siraBekle(sayfa, 11);
      assert.equal(await sayfa.locator('.yn-alt .ce-dugme.ana').textContent(), 'Son');
      assert.equal(await kapatmalar(sayfa), 0);
      await sayfa.locator('.yn-alt button', { hasText: 'Kapat' }).click();
      await olunca(async () => assert.equal(await kapatmalar(sayfa), 1));
    }));

  test('the tap zones are labelled and cover 35 % of the box at each side', () =>
    ac({}, async (sayfa) => {
      const kutu = await sayfa.locator('.yh-sahne-kutu').boundingBox();
      const geri = await sayfa.getByRole('button', { name: 'Önceki yenilik' }).boundingBox();
      const ileri = await sayfa.getByRole('button', { name: 'Sonraki yenilik' }).boundingBox();
      const yakin = (a, b, ne) => assert.ok(Math.abs(a - b) < 1.5, `${ne}: ${a} ≠ ${b}`);
      yakin(geri.x, kutu.x + 1, 'left zone at the left edge');
      yakin(ileri.x + ileri.width, kutu.x + kutu.width - 1, 'right zone at the right edge');
      yakin(geri.width, (kutu.width - 2) * 0.35, 'left zone width');
      yakin(ileri.width, (kutu.width - 2) * 0.35, 'right zone width');
      yakin(geri.height, kutu.height - 2, 'full height');
      assert.equal(await sayfa.locator('.yh-cubuklar').getAttribute('aria-hidden'), 'true');
      assert.equal(await sayfa.locator('.yh-sahne').getAttribute('aria-hidden'), 'true');
      assert.equal(await sayfa.locator('.yh-metin').getAttribute('aria-live'), 'polite');
    }));

  test('the pointer over the illustration holds the story; leaving resumes the bar and gives a full 6 s', () =>
    ac({}, async (sayfa) => {
      await ilerlet(sayfa, 3000);
      await siraBekle(sayfa, 1);
      // The current bar's fill, marked so that a new one would show.
      const dolgu = () =>
        sayfa.evaluate(() => {
          const e = document.querySelector('.yh-cubuk.simdi .yh-dolgu');
          const a = e.getAnimations()[0];
          return { ayni: e.__isaret === true && a === window.__animasyon, ad: a?.animationName, durum: a?.playState, an: a?.currentTime };
        });
      await sayfa.evaluate(() => {
        const e = document.querySelector('.yh-cubuk.simdi .yh-dolgu');
        e.__isaret = true;
        window.__animasyon = e.getAnimations()[0];
      });
      assert.deepEqual((({ ad, durum }) => ({ ad, durum }))(await dolgu()), { ad: 'yh-ilerle', durum: 'running' });

      await sayfa.locator('.yh-sahne-kutu').hover({ position: { x: 235, y: 125 } });
      await olunca(async () => assert.equal(await sayfa.locator('.yh').getAttribute('class'), 'yh dur'));
      assert.equal(await sayfa.locator('.yh-sahne').getAttribute('class'), 'yh-sahne dur');
      const durdu = await dolgu();
      assert.equal(durdu.durum, 'paused');
      const sahneDurdu = await sayfa.$$eval('.yh-sahne .yh-oynar', (l) => l.flatMap((e) => e.getAnimations()).every((a) => a.playState === 'paused'));
      assert.ok(sahneDurdu, 'every motion of the scene holds');
      await ilerlet(sayfa, 10000);
      await siraBekle(sayfa, 1);
      const sonra = await dolgu();
      assert.equal(sonra.an, durdu.an, 'the bar stands where it stopped');

      await sayfa.locator('.yh-ust').hover();
      await olunca(async () => assert.equal(await sayfa.locator('.yh').getAttribute('class'), 'yh'));
      const devam = await dolgu();
      assert.equal(devam.ayni, true, 'the same bar resumes, not a new one');
      assert.equal(devam.durum, 'running');
      assert.ok(devam.an >= durdu.an, `resumed from ${durdu.an}, now ${devam.an}`);
      await ilerlet(sayfa, SURE - 1);
      await siraBekle(sayfa, 1);
      await ilerlet(sayfa, 1);
      await siraBekle(sayfa, 2);
    }));

  test('going back restarts that item’s bar and scene from the beginning', () =>
    ac({}, async (sayfa) => {
      await siraBekle(sayfa, 1);
      const isaretle = () =>
        sayfa.evaluate(() => {
          const s = document.querySelector('.yh-sahne');
          s.__isaret = true;
          window.__animasyon = document.querySelector('.yh-cubuk.simdi .yh-dolgu').getAnimations()[0];
          window.__sahneAnimasyonu = s.querySelector('.yh-oynar').getAnimations()[0];
        });
      const yeniMi = () =>
        sayfa.evaluate(() => {
          const s = document.querySelector('.yh-sahne');
          const a = document.querySelector('.yh-cubuk.simdi .yh-dolgu').getAnimations()[0];
          return {
            sahne: s.__isaret !== true && s.querySelector('.yh-oynar').getAnimations()[0] !== window.__sahneAnimasyonu,
            cubuk: a !== undefined && a !== window.__animasyon,
          };
        });
      await isaretle();
      await sayfa.keyboard.press('ArrowRight');
      await siraBekle(sayfa, 2);
      await sayfa.keyboard.press('ArrowLeft');
      await siraBekle(sayfa, 1);
      assert.deepEqual(await yeniMi(), { sahne: true, cubuk: true });
      assert.equal(await sayfa.locator('.yh-sahne').getAttribute('data-sahne'), 'pano');
    }));

  test('each item shows its own scene', () =>
    ac({}, async (sayfa) => {
      for (let i = 0; i < 11; i++) {
        await siraBekle(sayfa, i + 1);
        const { ad, cizim, marker } = await sayfa.locator('.yh-sahne').evaluate((s) => ({
          ad: s.getAttribute('data-sahne'),
          cizim: s.querySelectorAll(':scope > :not(defs)').length,
          marker: s.querySelector('defs > marker#ok') !== null,
        }));
        assert.equal(ad, SIMGELER[i]);
        assert.ok(cizim > 0, `${ad} draws something`);
        assert.ok(marker, `${ad} defines the arrowhead`);
        if (i < 10) await sayfa.keyboard.press('ArrowRight');
      }
    }));

  test('every moving part of every scene runs a 6 s cycle for ever', () =>
    ac({}, async (sayfa) => {
      for (let i = 0; i < 11; i++) {
        await siraBekle(sayfa, i + 1);
        const hareketler = await sayfa.$$eval('.yh-sahne .yh-oynar', (l) =>
          l.map((e) => {
            const s = getComputedStyle(e);
            return [s.animationName, s.animationDuration, s.animationIterationCount, s.animationTimingFunction].join(' ');
          }),
        );
        assert.ok(hareketler.length > 0, `${SIMGELER[i]} moves`);
        for (const h of hareketler) assert.match(h, /^yh-[a-z0-9-]+ 6s infinite cubic-bezier\(0\.45, 0, 0\.2, 1\)$/, SIMGELER[i]);
        if (i < 10) await sayfa.keyboard.press('ArrowRight');
      }
    }));
});

describe('görünüş', () => {
  // [selector, property, value] read from the computed style, dark scheme.
  const HIKAYE = [
    ['.ce-ust', 'height', '38px'],
    ['.yh-cubuklar', 'padding', '0px 24px'],
    ['.yh-cubuklar', 'gap', '4px'],
    ['.yh-cubuk', 'height', '3px'],
    ['.yh-cubuk', 'border-radius', '2px'],
    ['.yh-cubuk', 'background-color', 'rgb(47, 53, 80)'],
    ['.yh-cubuk.simdi .yh-dolgu', 'background-color', 'rgb(255, 138, 61)'],
    ['.yh-cubuk.simdi .yh-dolgu', 'animation-timing-function', 'linear'],
    ['.yh-ust', 'text-transform', 'uppercase'],
    ['.yh-ust', 'color', 'rgb(255, 138, 61)'],
    ['.yh-ust', 'font-weight', '700'],
    ['.yh-ust button', 'text-transform', 'none'],
    ['.yh-ust button', 'color', 'rgb(164, 170, 189)'],
    ['.yh-sahne-kutu', 'height', '250px'],
    ['.yh-sahne-kutu', 'border-radius', '18px'],
    ['.yh-sahne-kutu', 'background-color', 'rgb(23, 26, 41)'],
    ['.yh-sahne-kutu', 'margin', '14px 24px 0px'],
    ['.yh-dokun', 'cursor', 'pointer'],
    ['.yh-metin h2', 'font-size', '22px'],
    ['.yh-metin p', 'font-size', '14px'],
    ['.yh-metin p', 'color', 'rgb(164, 170, 189)'],
    ['.yh-metin', 'animation-duration', '0.4s'],
    ['.yn-alt', 'background-color', 'rgb(23, 26, 41)'],
    ['.yn-alt', 'padding', '14px 24px'],
    ['.yn-alt .ce-dugme', 'height', '34px'],
    ['.yn-alt .ce-dugme', 'border-radius', '9px'],
    ['.yn-alt .ce-dugme.ana', 'background-color', 'rgb(255, 138, 61)'],
    ['.yn-alt .ce-dugme.ana', 'color', 'rgb(27, 15, 6)'],
    ['.yn-alt .ce-dugme.ana', 'font-weight', '700'],
  ];
  const LISTE = [
    ['.yn-ust h1', 'font-size', '24px'],
    ['.yn-surum', 'text-transform', 'uppercase'],
    ['.yn-logo', 'width', '76px'],
    ['.yn-logo', 'border-radius', '22px'],
    ['.yn-isilti', 'animation-name', 'yn-isilti'],
    ['.yn-isilti.k', 'animation-delay', '0.7s'],
    ['.yn-yanki', 'animation-duration', '1.8s'],
    ['.yn-liste', 'overflow-y', 'auto'],
    ['.yn-liste', 'padding', '22px 28px 16px'],
    ['.yn-oge', 'border-radius', '14px'],
    ['.yn-oge', 'padding', '13px 14px'],
    ['.yn-simge', 'width', '36px'],
    ['.yn-simge', 'border-radius', '10px'],
    ['.yn-simge svg', 'stroke-width', '2px'],
    ['.yn-metin span', 'font-size', '12.5px'],
    ['.yn-oge', 'animation-name', 'ce-gir'],
  ];
  const denetle = async (sayfa, tablo) => {
    const bulunan = await sayfa.evaluate(
      (tablo) => tablo.map(([secici, ozellik]) => getComputedStyle(document.querySelector(secici)).getPropertyValue(ozellik)),
      tablo,
    );
    assert.deepEqual(
      tablo.map(([secici, ozellik], i) => `${secici} ${ozellik}: ${bulunan[i]}`),
      tablo.map(([secici, ozellik, deger]) => `${secici} ${ozellik}: ${deger}`),
    );
  };
  test('both modes look as drawn', () =>
    ac({}, async (sayfa) => {
      await denetle(sayfa, HIKAYE);
      await sayfa.locator('.yh-ust button').click();
      await sayfa.locator('.yn').waitFor();
      await denetle(sayfa, LISTE);
    }));
});

describe('liste kipi', () => {
  test('shows every item with its icon, does not advance, and returns to the same item afresh', () =>
    ac({}, async (sayfa) => {
      await sayfa.keyboard.press('ArrowRight');
      await sayfa.keyboard.press('ArrowRight');
      await siraBekle(sayfa, 3);
      await sayfa.evaluate(() => {
        document.querySelector('.yh-sahne').__isaret = true;
      });
      await sayfa.locator('.yh-ust button', { hasText: 'Tümünü gör' }).click();
      await sayfa.locator('.yn').waitFor();
      assert.equal(await sayfa.locator('.yh').count(), 0);
      assert.equal(await sayfa.locator('.yn-surum').textContent(), 'Sürüm 0.1.0 kuruldu');
      assert.equal(await sayfa.locator('.yn-surum').evaluate((e) => e.innerText), 'SÜRÜM 0.1.0 KURULDU');
      assert.equal(await sayfa.locator('.yn-ust h1').textContent(), 'Yenilikler');
      assert.deepEqual(await sayfa.locator('.yn-oge .yn-metin strong').allTextContents(), BASLIKLAR);
      assert.equal(await sayfa.locator('.yn-oge').nth(1).locator('.yn-metin span').textContent(), 'Dosyayı menüdeki bağlı cihaz kartına sürükleyin ya da “Dosya Gönder”e tıklayın. Tabletten gelenler İndirilenler klasörüne kaydedilir.');
      // Every card has its drawn icon, on 18 % of its colour in the card colour.
      const simgeler = await sayfa.$$eval('.yn-simge', (l) =>
        l.map((e) => ({ cizgi: e.querySelectorAll('svg > *').length, renk: getComputedStyle(e).color, zemin: getComputedStyle(e).backgroundColor })),
      );
      assert.equal(simgeler.length, 11);
      assert.deepEqual(simgeler[0], { cizgi: 3, renk: 'rgb(255, 210, 122)', zemin: simgeler[0].zemin });
      for (const s of simgeler) assert.ok(s.cizgi > 0 && s.zemin !== 'rgba(0, 0, 0, 0)', JSON.stringify(s));
      // The pano icon: 18 % of #FFD27A in the dark card colour #262a3d.
      const karisim = (a, b) => Math.round(0.18 * a + 0.82 * b);
      const beklenen = `rgb(${karisim(255, 0x26)}, ${karisim(210, 0x2a)}, ${karisim(122, 0x3d)})`;
      assert.equal(simgeler[0].zemin.replace(/color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)\)/, (_, r, g, b) => `rgb(${[r, g, b].map((x) => Math.round(x * 255)).join(', ')})`), beklenen);
      // Staggered entrances, 50 ms apart after 60 ms.
      const gecikmeler = await sayfa.$$eval('.yn-oge', (l) => l.map((e) => getComputedStyle(e).animationDelay));
      assert.equal(gecikmeler[0], '0.06s');
      assert.equal(gecikmeler[10], '0.56s');
      assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Kapat');

      // Neither the story nor its bars go on in list mode.
      await ilerlet(sayfa, 5 * SURE);
      await sayfa.locator('.yn-alt button', { hasText: 'Hikâye olarak izle' }).click();
      await siraBekle(sayfa, 3);
      await cubukBekle(sayfa, 3);
      assert.equal(await sayfa.evaluate(() => document.querySelector('.yh-sahne').__isaret), undefined, 'the scene starts afresh');
      assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Sonraki');
      await ilerlet(sayfa, SURE - 1);
      await siraBekle(sayfa, 3);
      await ilerlet(sayfa, 1);
      await siraBekle(sayfa, 4);
    }));

  test('the arrow keys move the hidden story position', () =>
    ac({}, async (sayfa) => {
      await sayfa.locator('.yh-ust button').click();
      await sayfa.locator('.yn').waitFor();
      for (let i = 0; i < 3; i++) await sayfa.keyboard.press('ArrowRight');
      await sayfa.locator('.yn-alt button', { hasText: 'Hikâye olarak izle' }).click();
      await siraBekle(sayfa, 4);
      assert.equal(await sayfa.locator('.yh-metin h2').textContent(), 'Ayna kipi');
    }));

  test('Kapat closes the window', () =>
    ac({}, async (sayfa) => {
      await sayfa.locator('.yh-ust button').click();
      await sayfa.locator('.yn-alt button', { hasText: 'Kapat' }).click();
      await olunca(async () => assert.equal(await kapatmalar(sayfa), 1));
    }));

  test('leaving for the list while the pointer holds the story does not keep it held', () =>
    ac({}, async (sayfa) => {
      await sayfa.locator('.yh-sahne-kutu').hover({ position: { x: 235, y: 125 } });
      await olunca(async () => assert.equal(await sayfa.locator('.yh').getAttribute('class'), 'yh dur'));
      // Reaching the list by keyboard from inside the box.
      await sayfa.locator('.yh-ust button').focus();
      await sayfa.keyboard.press('Enter');
      await sayfa.locator('.yn').waitFor();
      await sayfa.locator('.yn-alt button', { hasText: 'Hikâye olarak izle' }).focus();
      await sayfa.mouse.move(5, 5);
      await sayfa.keyboard.press('Enter');
      await siraBekle(sayfa, 1);
      assert.equal(await sayfa.locator('.yh').getAttribute('class'), 'yh');
      await ilerlet(sayfa, SURE);
      await siraBekle(sayfa, 2);
    }));
});

describe('görüldü işareti', () => {
  const DURUMLAR = [
    ['the running version', '0.1.0', 0],
    ['none yet', '', 1],
    ['an older version', '0.0.9', 1],
  ];
  for (const [ne, sonSurum, beklenen] of DURUMLAR) {
    test(`last seen: ${ne} → ${beklenen} call(s), however the window is used`, () =>
      ac({ durum: gorulmemis({ uygulama: { ...ornekDurum().uygulama, son_surum: sonSurum } }), hatalar: { yenilikler_goruldu: 'yazılamadı' } }, async (sayfa) => {
        await siraBekle(sayfa, 1);
        await olunca(async () => assert.equal(await gorulduSayisi(sayfa), beklenen));
        // The host failed to store it, so every later record still differs.
        await sayfa.evaluate(() => window.__sahte.yayinla());
        await sayfa.evaluate(() => window.dispatchEvent(new Event('focus')));
        await sayfa.keyboard.press('ArrowRight');
        await sayfa.locator('.yh-ust button').click();
        await sayfa.evaluate(() => window.__sahte.degistir({ ad: 'Başka' }));
        await sayfa.locator('.yn-alt button', { hasText: 'Hikâye olarak izle' }).click();
        await ilerlet(sayfa, 2 * SURE);
        await olunca(async () => assert.equal((await cagrilar(sayfa, 'durum')).length, 2));
        assert.equal(await gorulduSayisi(sayfa), beklenen);
        const args = (await cagrilar(sayfa, 'yenilikler_goruldu')).map((c) => c.args);
        assert.deepEqual(args, beklenen ? [{}] : []);
      }));
  }

  test('nothing is drawn or sent before the first record', () =>
    t.ile({ etiket: 'yenilikler', boyut: BOYUT, durum: gorulmemis(), tut: ['durum'] }, async (sayfa) => {
      await ilerlet(sayfa, 200);
      await olunca(async () => assert.equal(await sayfa.evaluate(() => window.__sahte.bekleyenSayisi('durum')), 1));
      assert.equal(await sayfa.locator('#root > *').count(), 0);
      assert.equal(await gorulduSayisi(sayfa), 0);
      await sayfa.evaluate(() => window.__sahte.birak('durum'));
      await ilerlet(sayfa, 50);
      await siraBekle(sayfa, 1);
      await olunca(async () => assert.equal(await gorulduSayisi(sayfa), 1));
    }));
});

describe('başka sürüm', () => {
  test('a version without its own entry shows the first entry’s items under its own number', () =>
    ac({ durum: gorulmemis({ surum: '0.2.0', uygulama: { ...ornekDurum().uygulama, son_surum: '0.1.0' } }) }, async (sayfa) => {
      await olunca(async () => assert.equal(await sayac(sayfa), 'Sürüm 0.2.0 · 1/11'));
      assert.equal(await sayfa.locator('.yh-metin h2').textContent(), 'Ortak pano');
      await olunca(async () => assert.equal(await gorulduSayisi(sayfa), 1));
      await sayfa.locator('.yh-ust button').click();
      assert.equal(await sayfa.locator('.yn-surum').textContent(), 'Sürüm 0.2.0 kuruldu');
      assert.equal(await sayfa.locator('.yn-oge').count(), 11);
    }));
});

describe('az hareket', () => {
  test('scenes and the list stand still; the bars fill and the story advances', () =>
    ac({ azHareket: true }, async (sayfa) => {
      await siraBekle(sayfa, 1);
      for (let i = 0; i < 11; i++) {
        await siraBekle(sayfa, i + 1);
        const sahnede = await sayfa.$$eval('.yh-sahne, .yh-sahne *', (l) => l.flatMap((e) => e.getAnimations()).length);
        assert.equal(sahnede, 0, SIMGELER[i]);
        const cubukta = await sayfa.$$eval('.yh-cubuk.simdi .yh-dolgu', (l) => l.flatMap((e) => e.getAnimations()).map((a) => [a.animationName, a.playState].join(' ')));
        assert.deepEqual(cubukta, ['yh-ilerle running']);
        const metinde = await sayfa.locator('.yh-metin').evaluate((e) => e.getAnimations().map((a) => a.animationName));
        assert.deepEqual(metinde, ['ce-gir'], 'the text still enters');
        await ilerlet(sayfa, SURE);
      }
      await siraBekle(sayfa, 11);
      await sayfa.locator('.yh-ust button').click();
      await sayfa.locator('.yn').waitFor();
      assert.equal(await sayfa.$$eval('.yn, .yn *', (l) => l.flatMap((e) => e.getAnimations()).length), 0);
      // Entrances switched off leave every card in place and visible.
      assert.deepEqual(new Set(await sayfa.$$eval('.yn-oge', (l) => l.map((e) => getComputedStyle(e).opacity))), new Set(['1']));
    }));

  test('without it the scenes, the logo and the list entrances move', () =>
    ac({}, async (sayfa) => {
      assert.ok((await sayfa.$$eval('.yh-sahne *', (l) => l.flatMap((e) => e.getAnimations()).length)) > 0);
      await sayfa.locator('.yh-ust button').click();
      await sayfa.locator('.yn').waitFor();
      const adlar = await sayfa.$$eval('.yn, .yn *', (l) => [...new Set(l.flatMap((e) => e.getAnimations()).map((a) => a.animationName))].sort());
      assert.deepEqual(adlar, ['ce-gir', 'yn-isilti', 'yn-yanki']);
    }));
});

// Holds every animation at a chosen moment: scenes at `oran` of their cycle,
// the current bar at 40 %, entrances at their end.
const dondur = (sayfa, oran) =>
  sayfa.evaluate((oran) => {
    for (const a of document.getAnimations()) {
      const z = a.effect.getComputedTiming();
      a.pause();
      if (z.iterations === Infinity) a.currentTime = z.duration * oran;
      else if (a.animationName === 'yh-ilerle') a.currentTime = z.duration * 0.4;
      else a.currentTime = z.endTime;
    }
  }, oran);

// The moment of each scene's cycle that tells its story best.
const ANLAR = { pano: 0.5, dosya: 0.35, pil: 0.7, ayna: 0.6, tablet: 0.6, yer: 0.7, dokunmatik: 0.5, kalem: 0.48, dizilis: 0.58, guncelleme: 0.5, duzeltme: 0.55 };

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`every scene and the list, ${renk}`, () =>
      ac({ renk }, async (sayfa) => {
        for (let i = 0; i < 11; i++) {
          await siraBekle(sayfa, i + 1);
          await dondur(sayfa, ANLAR[SIMGELER[i]]);
          await ekranGoruntusu(sayfa, `yenilikler-${renk}-${String(i + 1).padStart(2, '0')}-${SIMGELER[i]}`);
          if (i < 10) await sayfa.keyboard.press('ArrowRight');
        }
        await sayfa.locator('.yh-ust button').click();
        await sayfa.locator('.yn').waitFor();
        await dondur(sayfa, 0.5);
        await sayfa.evaluate(() => document.activeElement?.blur());
        await ekranGoruntusu(sayfa, `yenilikler-${renk}-liste`);
        await sayfa.locator('.yn-liste').evaluate((e) => {
          e.scrollTop = e.scrollHeight;
        });
        await ekranGoruntusu(sayfa, `yenilikler-${renk}-liste-son`);
      }));
  }

  test('every scene standing still (reduced motion), dark', () =>
    ac({ azHareket: true }, async (sayfa) => {
      for (let i = 0; i < 11; i++) {
        await siraBekle(sayfa, i + 1);
        await dondur(sayfa, 0);
        await ekranGoruntusu(sayfa, `yenilikler-durgun-${String(i + 1).padStart(2, '0')}-${SIMGELER[i]}`);
        if (i < 10) await sayfa.keyboard.press('ArrowRight');
      }
    }));
});
