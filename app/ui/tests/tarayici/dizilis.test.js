// The arrangement editor in the browser: its drawing against the geometry,
// real mouse drags, and the arrow keys.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { hedefBul, yerlesim } from '../../src/dizilis-hesap.js';
import { sahte } from './ayarlar-yardim.js';
import { ayarYazimlari, cihazDurumu, IPAD, IPAD_ADI } from './cihaz-yardim.js';
import { ekranGoruntusu, olunca, tarayiciAc } from './duzen.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const MAC = [1512, 982];
const CIHAZ = [1194, 834]; // the iPad's 2388 × 1668 panel at 264 ppi, in points
const H = 230;

const sayiOku = (s) => Number.parseFloat(s);
// The inline rectangle of an element, in px within the editor.
const kutusu = (yer) =>
  yer.evaluate((e) => ({ x: e.style.left, y: e.style.top, w: e.style.width, h: e.style.height })).then((r) => ({
    x: sayiOku(r.x),
    y: sayiOku(r.y),
    w: sayiOku(r.w),
    h: sayiOku(r.h),
  }));
const ayni = (a, b, ne) => {
  for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(a[k] - b[k]) < 0.01, `${ne} ${k}: ${a[k]} ≠ ${b[k]}`);
};
const editorKutusu = (sayfa) => sayfa.locator('.dizilis').evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, W: e.clientWidth };
});

// Opens the iPad's page with the editor in view and its width measured.
async function hazirla(sayfa) {
  const editor = sayfa.locator('.dizilis');
  await editor.scrollIntoViewIfNeeded();
  const { W } = await editorKutusu(sayfa);
  const beklenen = yerlesim(W, H, MAC, CIHAZ, 'Sag', null);
  await olunca(async () => ayni(await kutusu(sayfa.locator('.dizilis-cihaz')), beklenen.cihaz, 'rest'));
  // The rectangles move there animated: wait until the drawn place is the
  // placed one, so that a press lands where the geometry says.
  await olunca(async () => {
    const fark = await sayfa.locator('.dizilis-cihaz').evaluate((e) => {
      const r = e.getBoundingClientRect();
      const k = e.parentElement.getBoundingClientRect();
      return Math.abs(r.left - k.left - parseFloat(e.style.left)) + Math.abs(r.top - k.top - parseFloat(e.style.top));
    });
    assert.ok(fark < 0.5, `still moving: ${fark}`);
  });
  return editorKutusu(sayfa);
}

describe('çizim', () => {
  test('the rectangles are the geometry’s at the measured width, with the label and no target at rest', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      const { W } = await hazirla(sayfa);
      assert.ok(W > 400 && W !== 560, `measured width ${W}`);
      const d = yerlesim(W, H, MAC, CIHAZ, 'Sag', null);
      ayni(await kutusu(sayfa.locator('.dizilis-mac')), d.mac, 'Mac');
      ayni(await kutusu(sayfa.locator('.dizilis-cihaz')), d.cihaz, 'device');
      assert.equal(await sayfa.locator('.dizilis').evaluate((e) => e.offsetHeight), 230);
      assert.equal(await sayfa.locator('.dizilis-hedef').count(), 0);
      assert.equal(await sayfa.locator('.dizilis-mac .dizilis-ad').textContent(), 'Stüdyo Mac');
      assert.equal(
        await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label'),
        `${IPAD_ADI}, Stüdyo Mac ekranının sağında. Yerini değiştirmek için sürükleyin ya da ok tuşlarına basın; Shift ile ok tuşları kenar boyunca kaydırır.`,
      );
      assert.equal(await sayfa.locator('.dizilis-cubuk').getAttribute('aria-hidden'), 'true');
    }));

  test('a new record moves both rectangles to the new layout; a resolution changes the device’s size', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      const { W } = await hazirla(sayfa);
      const d = cihazDurumu({ ipadAyari: { yerlesim: 'Ust', kayma: 0, cozunurluk: [1792, 1252] } });
      await sahte(sayfa, 'degistir', { cihazlar: d.cihazlar });
      const yeni = yerlesim(W, H, MAC, [896, 626], 'Ust', 0);
      await olunca(async () => {
        ayni(await kutusu(sayfa.locator('.dizilis-mac')), yeni.mac, 'Mac');
        ayni(await kutusu(sayfa.locator('.dizilis-cihaz')), yeni.cihaz, 'device');
      });
      assert.match(await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label'), /ekranının üstünde\./);
    }));
});

describe('fareyle sürükleme', () => {
  // Presses the device's rectangle at its centre, moves by (dx, dy) px in
  // steps and returns what the geometry says the drop is, before releasing.
  async function surukle(sayfa, dx, dy, { birak = true } = {}) {
    const { left, top, W } = await editorKutusu(sayfa);
    const d = yerlesim(W, H, MAC, CIHAZ, 'Sag', null);
    const bas = { x: Math.round(left + d.cihaz.x + d.cihaz.w / 2), y: Math.round(top + d.cihaz.y + d.cihaz.h / 2) };
    await sayfa.mouse.move(bas.x, bas.y);
    await sayfa.mouse.down();
    await sayfa.mouse.move(bas.x + dx, bas.y + dy, { steps: 8 });
    // The geometry of the same drop: the grab offset is kept.
    const ox = bas.x - left - d.cihaz.x;
    const oy = bas.y - top - d.cihaz.y;
    const hedef = hedefBul(d, bas.x + dx - left - ox, bas.y + dy - top - oy, MAC, CIHAZ);
    if (birak) await sayfa.mouse.up();
    return hedef;
  }

  test('a drag below the Mac: the target snaps while dragging, one write on release with a numeric offset', () =>
    t.ile({ durum: cihazDurumu(), tut: ['ayar_yaz'] }, async (sayfa) => {
      const { W } = await hazirla(sayfa);
      const once = (await sahte(sayfa, 'durum')).cihazlar[0].ayar;
      const d = yerlesim(W, H, MAC, CIHAZ, 'Sag', null);
      // From the right side to under the Mac, left of its centre.
      const dx = Math.round(-d.cihaz.w * 1.2);
      const dy = Math.round(d.mac.h * 0.95);
      const hedef = await surukle(sayfa, dx, dy, { birak: false });
      assert.equal(hedef.yan, 'Alt');
      assert.equal(await sayfa.locator('.dizilis-cihaz').getAttribute('class'), 'dizilis-cihaz suruklen');
      ayni(await kutusu(sayfa.locator('.dizilis-hedef')), hedef.dikdortgen, 'target');
      assert.equal(await sayfa.locator('.dizilis-hedef').getAttribute('aria-hidden'), 'true');
      assert.equal((await ayarYazimlari(sayfa)).length, 0, 'nothing while dragging');
      await ekranGoruntusu(sayfa, 'dizilis-surukleme');
      await sayfa.mouse.up();
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 1));
      const [yazim] = await ayarYazimlari(sayfa);
      assert.deepEqual(yazim, { acik: IPAD, ayar: { ...once, yerlesim: 'Alt', kayma: hedef.kayma } });
      assert.equal(typeof yazim.ayar.kayma, 'number');
      assert.ok(Number.isInteger(yazim.ayar.kayma) && yazim.ayar.kayma > 0 && yazim.ayar.kayma < 1000, String(yazim.ayar.kayma));
      // At rest again: no target, and back at the stored place until the record comes.
      assert.equal(await sayfa.locator('.dizilis-hedef').count(), 0);
      assert.equal(await sayfa.locator('.dizilis-cihaz').getAttribute('class'), 'dizilis-cihaz');
      await olunca(async () => ayni(await kutusu(sayfa.locator('.dizilis-cihaz')), d.cihaz, 'back at rest'));
      await sahte(sayfa, 'birak', 'ayar_yaz');
      const yeni = yerlesim(W, H, MAC, CIHAZ, 'Alt', hedef.kayma);
      await olunca(async () => ayni(await kutusu(sayfa.locator('.dizilis-cihaz')), yeni.cihaz, 'new place'));
      assert.match(await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label'), /ekranının altında\./);
    }));

  test('a change made before the drop’s record arrives carries the side and the offset along', () =>
    t.ile({ durum: cihazDurumu(), tut: ['ayar_yaz'] }, async (sayfa) => {
      await hazirla(sayfa);
      const once = (await sahte(sayfa, 'durum')).cihazlar[0].ayar;
      const hedef = await surukle(sayfa, -260, 0);
      assert.equal(hedef.yan, 'Sol');
      await sayfa.getByRole('switch', { name: 'Ayna', exact: true }).click();
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 2));
      const [, ikinci] = await ayarYazimlari(sayfa);
      assert.deepEqual(ikinci.ayar, { ...once, yerlesim: 'Sol', kayma: hedef.kayma, ayna: true });
    }));

  test('along the same side: the offset follows the pointer', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      await hazirla(sayfa);
      const hedef = await surukle(sayfa, 3, 30);
      assert.equal(hedef.yan, 'Sag');
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 1));
      const [yazim] = await ayarYazimlari(sayfa);
      assert.equal(yazim.ayar.yerlesim, 'Sag');
      assert.equal(yazim.ayar.kayma, hedef.kayma);
      assert.ok(hedef.kayma > 452, `${hedef.kayma} is below the default place`);
    }));

  test('no move, a move under 2 px, and a cancelled drag send nothing', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      await hazirla(sayfa);
      await surukle(sayfa, 0, 0);
      await surukle(sayfa, 1, 0);
      await surukle(sayfa, 0, 1);
      await surukle(sayfa, -1, 1);
      // A long drag that the system cancels.
      await surukle(sayfa, -200, 80, { birak: false });
      assert.equal(await sayfa.locator('.dizilis-hedef').count(), 1);
      await sayfa.locator('.dizilis-cihaz').dispatchEvent('pointercancel', { pointerId: 1, bubbles: true });
      await olunca(async () => assert.equal(await sayfa.locator('.dizilis-hedef').count(), 0));
      await sayfa.mouse.up();
      await sayfa.waitForTimeout(100);
      assert.deepEqual(await ayarYazimlari(sayfa), []);
    }));

  test('far beyond the editor’s edge the target keeps to the nearest side, clamped to its end', () =>
    t.ile({ durum: cihazDurumu(), boyut: { width: 1100, height: 700 } }, async (sayfa) => {
      await hazirla(sayfa);
      const hedef = await surukle(sayfa, 300, -200);
      assert.deepEqual([hedef.yan, hedef.kayma], ['Sag', 0]);
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 1));
      const [yazim] = await ayarYazimlari(sayfa);
      assert.deepEqual([yazim.ayar.yerlesim, yazim.ayar.kayma], ['Sag', 0]);
    }));

  test('a right-button press starts no drag', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      const { left, top, W } = await hazirla(sayfa);
      const d = yerlesim(W, H, MAC, CIHAZ, 'Sag', null);
      await sayfa.mouse.move(left + d.cihaz.x + 10, top + d.cihaz.y + 10);
      await sayfa.mouse.down({ button: 'right' });
      await sayfa.mouse.move(left + 10, top + 10, { steps: 4 });
      assert.equal(await sayfa.locator('.dizilis-hedef').count(), 0);
      await sayfa.mouse.up({ button: 'right' });
      assert.deepEqual(await ayarYazimlari(sayfa), []);
    }));
});

describe('ok tuşları', () => {
  // Stored side and offset, the key, and what is sent (null: nothing).
  const DURUMLAR = [
    ['Sag', null, 'ArrowRight', null],
    ['Sag', null, 'ArrowUp', ['Ust', null]],
    ['Sag', 300, 'ArrowLeft', ['Sol', null]],
    ['Ust', 700, 'ArrowDown', ['Alt', null]],
    ['Alt', 0, 'ArrowRight', ['Sag', null]],
    ['Sag', null, 'Shift+ArrowDown', ['Sag', 502]],
    ['Sag', null, 'Shift+ArrowUp', ['Sag', 402]],
    ['Sag', 1000, 'Shift+ArrowDown', ['Sag', 1000]],
    ['Sol', 20, 'Shift+ArrowUp', ['Sol', 0]],
    ['Sag', 500, 'Shift+ArrowLeft', null],
    ['Ust', null, 'Shift+ArrowRight', ['Ust', 550]],
    ['Alt', 100, 'Shift+ArrowLeft', ['Alt', 50]],
    ['Alt', 100, 'Shift+ArrowUp', null],
    ['Sag', 500, 'Enter', null],
  ];
  test('each key of the table sends its pair, or nothing, with the rest of the record', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      const dugme = sayfa.locator('.dizilis-cihaz');
      await dugme.waitFor();
      for (const [yer, kayma, tus, beklenen] of DURUMLAR) {
        const d = cihazDurumu({ ipadAyari: { yerlesim: yer, kayma } });
        await sahte(sayfa, 'degistir', { cihazlar: d.cihazlar });
        await olunca(async () => assert.deepEqual((await sahte(sayfa, 'durum')).cihazlar[0].ayar.kayma, kayma));
        await olunca(async () =>
          assert.match(await dugme.getAttribute('aria-label'), new RegExp(`ekranının ${{ Sol: 'solunda', Sag: 'sağında', Ust: 'üstünde', Alt: 'altında' }[yer]}\\.`)),
        );
        const once = (await ayarYazimlari(sayfa)).length;
        await dugme.focus();
        await sayfa.keyboard.press(tus);
        const ne = `${yer} ${kayma} ${tus}`;
        if (beklenen === null) {
          await sayfa.waitForTimeout(50);
          assert.equal((await ayarYazimlari(sayfa)).length, once, ne);
        } else {
          await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, once + 1, ne));
          const son = (await ayarYazimlari(sayfa)).at(-1);
          assert.deepEqual(son, { acik: IPAD, ayar: { ...d.cihazlar[0].ayar, yerlesim: beklenen[0], kayma: beklenen[1] } }, ne);
        }
      }
    }));

  test('the arrows do not scroll the page; other keys are left alone', () =>
    t.ile({ durum: cihazDurumu(), boyut: { width: 840, height: 520 } }, async (sayfa) => {
      const dugme = sayfa.locator('.dizilis-cihaz');
      await dugme.focus();
      const kaydirma = () => sayfa.locator('.icerik-govde').evaluate((e) => e.scrollTop);
      const govdeUzun = await sayfa.locator('.icerik-govde').evaluate((e) => e.scrollHeight > e.clientHeight + 200);
      assert.ok(govdeUzun, 'the body scrolls');
      const once = await kaydirma();
      const varsayilan = [];
      await sayfa.evaluate(() => {
        window.__onlendi = [];
        document.addEventListener('keydown', (e) => window.__onlendi.push([e.key, e.defaultPrevented]));
      });
      for (const tus of ['ArrowRight', 'Shift+ArrowLeft', 'ArrowDown', 'Shift+ArrowDown', 'x']) {
        await sayfa.keyboard.press(tus);
        varsayilan.push(...(await sayfa.evaluate(() => window.__onlendi.splice(0))));
      }
      assert.deepEqual(varsayilan.filter(([k]) => k !== 'Shift'), [
        ['ArrowRight', true],
        ['ArrowLeft', true],
        ['ArrowDown', true],
        ['ArrowDown', true],
        ['x', false],
      ]);
      assert.equal(await kaydirma(), once);
    }));
});
