// The keyboard focus on the connected card of the menu panel: the card is
// painted in the accent colour, so a ring in that colour would vanish on it.
// The ring is measured on screen: its pixels, focused, against the same
// pixels with the focus gone. Screenshots, dark and light, for a person to
// look at.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, goruntu } from './baglamli.js';
import { BEKLEME_MS, olunca } from './duzen.js';
import { panel } from './menu-ornek.js';
import { cihazliDurum, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

// WCAG contrast ratio of two [r, g, b] colours.
function karsitlik(a, b) {
  const parlaklik = (renk) => {
    const [r, g, b2] = renk.map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [acik, koyu] = [parlaklik(a), parlaklik(b)].sort((x, y) => y - x);
  return (acik + 0.05) / (koyu + 0.05);
}

// The colours of the page's pixels at the given points (CSS pixels of the
// viewport, device pixel ratio 1), read from a screenshot.
async function pikseller(sayfa, noktalar) {
  const png = await sayfa.screenshot({ timeout: 2 * BEKLEME_MS });
  return sayfa.evaluate(
    async ([veri, nn]) => {
      const resim = new Image();
      resim.src = `data:image/png;base64,${veri}`;
      await resim.decode();
      const tuval = document.createElement('canvas');
      tuval.width = resim.width;
      tuval.height = resim.height;
      const c = tuval.getContext('2d');
      c.drawImage(resim, 0, 0);
      return nn.map(([x, y]) => [...c.getImageData(x, y, 1, 1).data.slice(0, 3)]);
    },
    [png.toString('base64'), noktalar],
  );
}

// Moves the keyboard focus to the button named `ad` with Tab, as a person
// would, so that the page shows its focus ring.
async function sekmeyleOdakla(sayfa, ad) {
  await olunca(async () => {
    await sayfa.keyboard.press('Tab');
    assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent.trim()), ad);
  });
}

// The middle of each side of the ring around `oge`, from its outline's
// width and offset.
const halkaNoktalari = (oge) =>
  oge.evaluate((e) => {
    const cs = getComputedStyle(e);
    const r = e.getBoundingClientRect();
    const d = parseFloat(cs.outlineOffset) + parseFloat(cs.outlineWidth) / 2;
    const [ox, oy] = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
    return [
      [ox, r.top - d],
      [ox, r.bottom + d],
      [r.left - d, oy],
      [r.right + d, oy],
    ].map(([x, y]) => [Math.floor(x), Math.floor(y)]);
  });

describe('bağlı kartta odak halkası', () => {
  const DUGMELER = ['Dosya Gönder', 'Bağlantıyı Kes'];
  for (const renk of ['dark', 'light']) {
    for (const vurgu of ['#FF8A3D', '#6F86FF']) {
      test(`the ring on the card's buttons stands out from the card, ${renk}, accent ${vurgu}`, () => {
        const durum = cihazliDurum({ uygulama: { ...ornekDurum().uygulama, vurgu } });
        return t.ile(panel(durum, { renk, azHareket: true }), async (sayfa) => {
          await sayfa.locator('.mn-kart.bagli').waitFor();
          for (const ad of DUGMELER) {
            const dugme = sayfa.locator('.mn-kart.bagli button', { hasText: ad });
            await sekmeyleOdakla(sayfa, ad);
            assert.equal(await dugme.evaluate((e) => e.matches(':focus-visible')), true);
            const noktalar = await halkaNoktalari(dugme);
            const odakli = await pikseller(sayfa, noktalar);
            await dugme.evaluate((e) => e.blur());
            const odaksiz = await pikseller(sayfa, noktalar);
            for (const [i, n] of noktalar.entries()) {
              const k = karsitlik(odakli[i], odaksiz[i]);
              assert.ok(k >= 3, `${ad} at ${n}: ring ${odakli[i]} on ${odaksiz[i]}, contrast ${k.toFixed(2)}`);
            }
          }
        });
      });
    }
  }
});

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`the focus on the connected card's buttons, ${renk}`, () =>
      t.ile(panel(cihazliDurum(), { renk, azHareket: true }), async (sayfa) => {
        await sayfa.locator('.mn-kart.bagli').waitFor();
        for (const ad of ['Dosya Gönder', 'Bağlantıyı Kes']) {
          await sekmeyleOdakla(sayfa, ad);
          await goruntu(sayfa, `menu-odak-${ad === 'Dosya Gönder' ? 'dosya' : 'kes'}-${renk}`, sayfa.locator('.mn-kart.bagli'));
        }
      }));
  }
});
