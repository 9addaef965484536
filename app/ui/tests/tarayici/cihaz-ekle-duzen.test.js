// The add-device window's guards: the lines that say why pairing cannot
// happen stay in sight, and a key press meant for another program does not
// approve a device.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

const T = Date.UTC(2026, 0, 5, 9, 0, 0);
const ekle = (durum, ek = {}) => ({ etiket: 'cihaz-ekle', durum, boyut: { width: 560, height: 640 }, ...ek });
const istek = () => ({ ad: 'Ayşe’nin iPad’i', kod: '482 915', tur: 'Ios', ekran: [2732, 2048, 120], adres: '192.168.1.20', bitis: T + 60000 });
const yuz = (sayfa) =>
  sayfa.evaluate(() => {
    const g = document.querySelector('.ce-govde');
    if (!g) return null;
    return ['ce-onay', 'ce-eklendi', 'ce-bekleme'].find((s) => g.classList.contains(s)) ?? '?';
  });
const dugme = (sayfa, ad) => sayfa.getByRole('button', { name: ad, exact: true });

describe('hata satırları', () => {
  test('both failure lines stay in sight, without scrolling, under the longest name', () =>
    // Without motion every box stands where it stays from the start.
    t.ile(ekle(ornekDurum({ ad: 'W'.repeat(64), hata: 'UDP 7180 kullanımda' }), { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await sahte(sayfa, 'degistir', { son_ret: 'onaylanmadı' });
      await olunca(async () => assert.equal(await sayfa.locator('.ce-ret').count(), 2));
      const olcum = await sayfa.evaluate(() => {
        const g = document.querySelector('.ce-govde');
        const gr = g.getBoundingClientRect();
        const gorunur = { ust: gr.top + g.clientTop, alt: gr.top + g.clientTop + g.clientHeight };
        return {
          kaydirma: g.scrollTop,
          tasiyor: g.scrollHeight > g.clientHeight,
          satirlar: [...document.querySelectorAll('.ce-ret')].map((p) => {
            const r = p.getBoundingClientRect();
            const ust = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return { metin: p.textContent, ust: r.top, alt: r.bottom, ustteki: ust === p || p.contains(ust) };
          }),
          gorunur,
        };
      });
      assert.equal(olcum.kaydirma, 0);
      assert.ok(olcum.tasiyor, 'the longest name makes the body scroll, or the case tests nothing');
      assert.deepEqual(
        olcum.satirlar.map((s) => s.metin),
        ['Eşleşme tamamlanmadı: onaylanmadı', 'Marlu Display başlatılamadı: UDP 7180 kullanımda'],
      );
      for (const s of olcum.satirlar) {
        assert.ok(s.ust >= olcum.gorunur.ust && s.alt <= olcum.gorunur.alt, `${s.metin}: ${s.ust}–${s.alt} outside ${olcum.gorunur.ust}–${olcum.gorunur.alt}`);
        assert.ok(s.ustteki, `${s.metin} is covered`);
      }
    }));
});

describe('uzun hata satırları', () => {
  // Two reasons of about 200 characters: the block that holds them at the
  // body's lower edge stops at a height of its own and scrolls itself, so
  // the name chip with "Adı değiştir" stays in sight and can be clicked.
  const uzunRet = 'karşı taraf bağlantıyı kapattı: '.repeat(7).trim();
  const uzunHata = 'kimlik dosyası okunamadı: '.repeat(8).trim();
  for (const ad of ['Stüdyo Mac', 'W'.repeat(64)]) {
    test(`two long failure lines leave the name chip in sight, name of ${ad.length} characters`, () =>
      t.ile(ekle(ornekDurum({ ad, hata: uzunHata }), { azHareket: true }), async (sayfa) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await sahte(sayfa, 'degistir', { son_ret: uzunRet });
        await olunca(async () => assert.equal(await sayfa.locator('.ce-ret').count(), 2));
        assert.ok(uzunRet.length >= 200 && uzunHata.length >= 200);
        const olcum = await sayfa.evaluate(() => {
          const g = document.querySelector('.ce-govde');
          const gr = g.getBoundingClientRect();
          const ust = gr.top + g.clientTop;
          const alt = ust + g.clientHeight;
          const yerinde = (e) => {
            const r = e.getBoundingClientRect();
            // The middle of each edge (a pixel inside, clear of the rounded
            // corners) and the centre are its own.
            const [x, y] = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
            const noktalar = [
              [x, r.top + 1],
              [x, r.bottom - 1],
              [r.left + 1, y],
              [r.right - 1, y],
              [x, y],
            ];
            const ortulen = noktalar.filter(([x, y]) => !e.contains(document.elementFromPoint(x, y)));
            return { ust: r.top, alt: r.bottom, gorunur: r.top >= ust && r.bottom <= alt, ortulen };
          };
          return { kaydirma: g.scrollTop, gorunur: [ust, alt], cip: yerinde(document.querySelector('.ce-ad')), degistir: yerinde(document.querySelector('.ce-ad .degistir')) };
        });
        assert.equal(olcum.kaydirma, 0);
        for (const ad of ['cip', 'degistir']) {
          const o = olcum[ad];
          assert.ok(o.gorunur, `${ad} ${o.ust}–${o.alt} outside ${olcum.gorunur}`);
          assert.deepEqual(o.ortulen, [], `${ad} is covered`);
        }
        // The block itself scrolls: the last line can be brought into its view.
        const son = await sayfa.evaluate(() => {
          const satir = [...document.querySelectorAll('.ce-ret')].at(-1);
          satir.scrollIntoView({ block: 'end' });
          const r = satir.getBoundingClientRect();
          const ust = document.elementFromPoint((r.left + r.right) / 2, r.bottom - 2);
          return { ortuk: !satir.contains(ust), govde: document.querySelector('.ce-govde').scrollTop };
        });
        assert.equal(son.ortuk, false, 'the last line is covered');
        await sayfa.getByRole('button', { name: `${ad}. Adı değiştir`, exact: true }).click({ trial: true });
      }));
  }
});

describe('onaylamada tuş', () => {
  // A person typing in another program when the request raises the window
  // must not approve the device with the next Return or Space.
  for (const [ad, tus] of [
    ['Return', 'Enter'],
    ['Space', ' '],
  ]) {
    test(`${ad} on the focused Onayla does nothing for the first second, then approves`, () =>
      t.ile(ekle(ornekDurum(), { saat: T }), async (sayfa, { durdur, ilerle }) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await durdur();
        await sahte(sayfa, 'degistir', { onay: istek() });
        await sayfa.locator('.ce-onay').waitFor();
        await olunca(async () => assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Onayla'));
        await sayfa.keyboard.press(tus);
        await ilerle(600);
        await sayfa.keyboard.press(tus);
        await ilerle(399);
        await sayfa.keyboard.press(tus);
        // The page's own promises still settle while its clock stands.
        await sayfa.waitForTimeout(100);
        assert.deepEqual(await gonderilen(sayfa, 'onay_yanit'), []);
        assert.equal(await yuz(sayfa), 'ce-onay');
        assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Onayla', 'the focus stays');
        await ilerle(1);
        await sayfa.keyboard.press(tus);
        await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'onay_yanit')).map((c) => c.args), [{ kabul: true }]));
      }));
  }

  // A held key repeats its key-down every few tens of milliseconds: a held
  // Return would click "Onayla" on each, and a held Space clicks when it is
  // let go. Neither counts, whether the key went down during the first
  // second or before the face appeared; a fresh press afterwards does.
  const TUTUSLAR = [
    ['Return, pressed during the first second', 'Enter', 600],
    ['Space, pressed during the first second', ' ', 600],
    ['Return, pressed before the face appeared', 'Enter', null],
    ['Space, pressed before the face appeared', ' ', null],
  ];
  for (const [ad, tus, basma] of TUTUSLAR) {
    test(`a held key approves nothing: ${ad}`, () =>
      t.ile(ekle(ornekDurum(), { saat: T }), async (sayfa, { durdur, ilerle }) => {
        await sayfa.locator('.ce-bekleme').waitFor();
        await durdur();
        if (basma === null) await sayfa.keyboard.down(tus);
        await sahte(sayfa, 'degistir', { onay: istek() });
        await sayfa.locator('.ce-onay').waitFor();
        await olunca(async () => assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Onayla'));
        let gecen = 0;
        if (basma !== null) {
          await ilerle(basma);
          gecen = basma;
          await sayfa.keyboard.down(tus);
        }
        // Repeats well past the first second, then the key comes up.
        await sayfa.evaluate(() => {
          window.__tekrarlar = [];
          window.addEventListener('keydown', (e) => window.__tekrarlar.push(e.repeat), true);
        });
        while (gecen < 2500) {
          await ilerle(350);
          gecen += 350;
          await sayfa.keyboard.down(tus);
        }
        await sayfa.keyboard.up(tus);
        const tekrarlar = await sayfa.evaluate(() => window.__tekrarlar);
        assert.ok(tekrarlar.length >= 5 && tekrarlar.every((r) => r), `the later key-downs are repeats: ${tekrarlar}`);
        await sayfa.waitForTimeout(100);
        assert.deepEqual(await gonderilen(sayfa, 'onay_yanit'), []);
        assert.equal(await yuz(sayfa), 'ce-onay');
        await sayfa.keyboard.press(tus);
        await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'onay_yanit')).map((c) => c.args), [{ kabul: true }]));
      }));
  }

  test('a click on Onayla approves at once', () =>
    t.ile(ekle(ornekDurum(), { saat: T }), async (sayfa, { durdur }) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await durdur();
      await sahte(sayfa, 'degistir', { onay: istek() });
      await sayfa.locator('.ce-onay').waitFor();
      await dugme(sayfa, 'Onayla').click();
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'onay_yanit')).map((c) => c.args), [{ kabul: true }]));
    }));
});
