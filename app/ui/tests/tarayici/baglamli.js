// Browser harness with a fresh context for every test, for the tests that
// need what a shared context cannot give: the page's clock under the test's
// control from the first script on, and a device pixel ratio other than 1.
// Like duzen.js: the built page with its security policy, the stand-in
// bridge installed before the page runs, and any console error, uncaught
// error or policy violation fails the test.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { BEKLEME_MS, CHROMIUM_SECENEKLERI, CIKTI_DIZINI, hareketlerBitince, SAYFA_DIZINI } from './duzen.js';
import { sahteKopru } from './sahte-kopru.js';
import { sayfaSunucusu } from './sunucu.js';

// The page's clock starts this long before the test's moment, so the page
// loads with running timers; the test then pauses it at its moment.
const SAAT_PAYI_MS = 60000;

export async function baglamliTarayiciAc() {
  const sunucu = await sayfaSunucusu(SAYFA_DIZINI);
  const tarayici = await chromium.launch({
    executablePath: process.env.MARLU_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_SECENEKLERI,
  });
  let sayac = 0;
  const yeniBaglam = (secenek) =>
    tarayici.newContext({ timezoneId: 'Europe/Istanbul', locale: 'tr-TR', ...secenek }).then(async (baglam) => {
      await baglam.addInitScript({
        content: `(${sahteKopru.toString()})(JSON.parse(new URLSearchParams(location.search).get('sahte')));`,
      });
      return baglam;
    });
  // Tests without a clock or a scale share one page (a new page costs a
  // renderer process, a new navigation does not).
  let ortak = null;

  // Opens the page as the window `etiket` would. `saat` (epoch ms) installs
  // a fake clock; the body pauses it with `durdur()` once the page is up
  // and moves it with `ilerle(ms)` (timers and effects run only then).
  // `olcek` is the device pixel ratio; `ekran` ({ width, height }) the
  // screen the page sees (its work area as `screen.availHeight`), else the
  // browser's own.
  async function ile(ayar, govde) {
    const { renk = 'dark', azHareket = false, boyut = { width: 840, height: 640 }, saat, olcek = 1, ekran, ...kopruAyari } = ayar;
    const kendi = saat !== undefined || olcek !== 1 || ekran !== undefined;
    let baglam;
    let sayfa;
    if (kendi) {
      baglam = await yeniBaglam({ viewport: boyut, deviceScaleFactor: olcek, ...(ekran ? { screen: ekran } : {}) });
      if (saat !== undefined) await baglam.clock.install({ time: saat - SAAT_PAYI_MS });
      sayfa = await baglam.newPage();
    } else {
      if (!ortak) {
        const b = await yeniBaglam({});
        ortak = await b.newPage();
      }
      sayfa = ortak;
      await sayfa.setViewportSize(boyut);
    }
    const hatalar = [];
    const konsol = (m) => {
      if (m.type() === 'error') hatalar.push(m.text());
    };
    const hata = (h) => hatalar.push(String(h));
    try {
      // Every wait of a locator is for a state; the limit only catches a hang.
      sayfa.setDefaultTimeout(BEKLEME_MS);
      sayfa.on('console', konsol);
      sayfa.on('pageerror', hata);
      await sayfa.emulateMedia({ colorScheme: renk, reducedMotion: azHareket ? 'reduce' : 'no-preference' });
      const sahte = encodeURIComponent(JSON.stringify({ etiket: 'ayarlar', ...kopruAyari }));
      // A fresh context's first load may be slow on a busy machine.
      await sayfa.goto(`${sunucu.adres}/?n=${++sayac}&sahte=${sahte}`, { timeout: 2 * BEKLEME_MS });
      await govde(sayfa, {
        hatalariAl: () => hatalar.splice(0),
        durdur: () => sayfa.clock.pauseAt(saat),
        ilerle: (ms) => sayfa.clock.runFor(ms),
      });
      assert.deepEqual(hatalar, [], 'sayfada hata');
    } finally {
      sayfa.off('console', konsol);
      sayfa.off('pageerror', hata);
      if (kendi) await baglam.close();
    }
  }

  return {
    ile,
    kapat: async () => {
      await tarayici.close();
      await sunucu.kapat();
    },
  };
}

// Calls into the stand-in bridge.
export const sahte = (sayfa, islev, ...args) => sayfa.evaluate(([i, a]) => window.__sahte[i](...a), [islev, args]);

// The commands the page sent, with their arguments, in order.
export const gonderilen = async (sayfa, ...adlar) =>
  (await sayfa.evaluate(() => window.__sahte.komutlar())).filter((c) => adlar.length === 0 || adlar.includes(c.komut));

// A screenshot as a test artefact, once the entrance animations are over;
// with a locator only that element, its surroundings transparent.
export async function goruntu(sayfa, ad, oge) {
  mkdirSync(CIKTI_DIZINI, { recursive: true });
  const dosya = path.join(CIKTI_DIZINI, `${ad}.png`);
  await hareketlerBitince(sayfa);
  // A tall picture takes a while on a busy machine.
  if (oge) await oge.screenshot({ path: dosya, omitBackground: true, timeout: 2 * BEKLEME_MS });
  else await sayfa.screenshot({ path: dosya, timeout: 2 * BEKLEME_MS });
  return dosya;
}
