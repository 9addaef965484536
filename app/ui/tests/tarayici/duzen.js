// Browser test harness: the built page served with its security policy, one
// headless Debian chromium per test file, a fresh context per test with the
// stand-in bridge installed before the page runs.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { sahteKopru } from './sahte-kopru.js';
import { sayfaSunucusu } from './sunucu.js';

const burasi = path.dirname(fileURLToPath(import.meta.url));
export const SAYFA_DIZINI = path.resolve(process.env.MARLU_SAYFA_DIZINI ?? path.join(burasi, '../../dist'));
export const CIKTI_DIZINI = path.resolve(process.env.MARLU_SAYFA_CIKTI ?? path.join(os.tmpdir(), 'marlu-sayfa-cikti'));

export const CHROMIUM_SECENEKLERI = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// How long a test waits for a state the page reaches by itself. It only
// catches a page that never gets there: on a busy machine a renderer may
// stand still for seconds, so it is generous, and never what a test measures.
export const BEKLEME_MS = 30000;

// Retries an assertion until it holds or the time is up.
export async function olunca(denetim, sureMs = BEKLEME_MS) {
  const son = Date.now() + sureMs;
  for (;;) {
    try {
      return await denetim();
    } catch (h) {
      if (Date.now() > son) throw h;
      await new Promise((c) => setTimeout(c, 25));
    }
  }
}

export async function tarayiciAc() {
  const sunucu = await sayfaSunucusu(SAYFA_DIZINI);
  const tarayici = await chromium.launch({
    executablePath: process.env.MARLU_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_SECENEKLERI,
  });
  // One page for the whole file: a new page costs a renderer process, a new
  // navigation does not. Each test loads the page afresh with its own
  // settings of the stand-in bridge, carried in the address.
  const baglam = await tarayici.newContext({ timezoneId: 'Europe/Istanbul', locale: 'tr-TR' });
  await baglam.addInitScript({
    content: `(${sahteKopru.toString()})(JSON.parse(new URLSearchParams(location.search).get('sahte')));`,
  });
  const sayfa = await baglam.newPage();
  // Every wait of a locator is for a state; the limit only catches a hang.
  sayfa.setDefaultTimeout(BEKLEME_MS);
  let hatalar = [];
  sayfa.on('console', (m) => {
    if (m.type() === 'error') hatalar.push(m.text());
  });
  sayfa.on('pageerror', (h) => hatalar.push(String(h)));
  let sayac = 0;

  // Opens the page as the window `etiket` would, runs `govde`, then fails the
  // test on any console error, uncaught error or policy violation.
  async function ile(ayar, govde) {
    const { renk = 'dark', azHareket = false, boyut = { width: 840, height: 640 }, ...kopruAyari } = ayar;
    hatalar = [];
    await sayfa.setViewportSize(boyut);
    await sayfa.emulateMedia({ colorScheme: renk, reducedMotion: azHareket ? 'reduce' : 'no-preference' });
    const sahte = encodeURIComponent(JSON.stringify({ etiket: 'ayarlar', ...kopruAyari }));
    // A load may be slow on a busy machine.
    await sayfa.goto(`${sunucu.adres}/?n=${++sayac}&sahte=${sahte}`, { timeout: 2 * BEKLEME_MS });
    // The body may take the errors it expects (and so clear them).
    await govde(sayfa, {
      hatalariAl: () => hatalar.splice(0),
    });
    assert.deepEqual(hatalar, [], 'sayfada hata');
  }

  return {
    ile,
    // The file's one page, for what lasts across its tests (a fake clock).
    sayfa,
    kapat: async () => {
      await tarayici.close();
      await sunucu.kapat();
    },
  };
}

// Calls the page made, read from the stand-in bridge.
export const cagrilar = (sayfa, komut) => sayfa.evaluate((k) => window.__sahte.komutlar(k), komut);
export const reddedilenler = (sayfa) => sayfa.evaluate(() => window.__sahte.reddedilenler);

// Waits until every animation and transition that ends by itself within a
// few seconds has ended (entrances, moves into place), so that a screenshot
// shows things where they rest. Those that repeat forever, those held
// still, and long runs such as a countdown are left as they are.
export const KISA_HAREKET_MS = 5000;
export function hareketlerBitince(sayfa) {
  return olunca(async () => {
    const suren = await sayfa.evaluate(
      (sinir) =>
        document
          .getAnimations()
          .filter((a) => a.playState === 'running' && a.effect && a.effect.getComputedTiming().endTime <= sinir)
          .map((a) => a.animationName ?? a.transitionProperty ?? '?'),
      KISA_HAREKET_MS,
    );
    assert.deepEqual(suren, [], 'animations still running');
  });
}

// Saves a screenshot as a test artefact, once the page's short animations
// and transitions are over.
export async function ekranGoruntusu(sayfa, ad) {
  mkdirSync(CIKTI_DIZINI, { recursive: true });
  const dosya = path.join(CIKTI_DIZINI, `${ad}.png`);
  await hareketlerBitince(sayfa);
  // A tall picture takes a while on a busy machine.
  await sayfa.screenshot({ path: dosya, timeout: 2 * BEKLEME_MS });
  return dosya;
}
