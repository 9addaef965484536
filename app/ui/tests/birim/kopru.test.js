import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { cagir, dinle, dosyaBirakmaDinle, hataYazisi, pencere, pencereEtiketi, suruklemeBolgeleriniKur } from '../../src/kopru.js';

// A shell that records calls, answers by a table and can emit events.
function kabuk(cevaplar = {}) {
  const cagrilar = [];
  const isleyiciler = new Map();
  let no = 0;
  const k = {
    etiket: 'ayarlar',
    cagrilar,
    isleyiciler,
    invoke(komut, args) {
      cagrilar.push([komut, args]);
      if (komut === 'plugin:event|listen') return Promise.resolve(100 + args.isleyici);
      const c = cevaplar[komut];
      return typeof c === 'function' ? c(args) : Promise.resolve(c ?? null);
    },
    isleyiciKaydet(f) {
      isleyiciler.set(++no, f);
      return no;
    },
    isleyiciSil(n) {
      isleyiciler.delete(n);
    },
    yay(olay, yuk) {
      const abone = cagrilar.filter(([c, a]) => c === 'plugin:event|listen' && a.olay === olay).map(([, a]) => a.isleyici);
      for (const n of abone) isleyiciler.get(n)?.({ olay, yuk });
    },
  };
  globalThis.__MARLU_KOPRU__ = k;
  return k;
}

afterEach(() => {
  delete globalThis.__MARLU_KOPRU__;
});

describe('kopru', () => {
  test('without a shell: no label, and calls fail with a text', async () => {
    assert.equal(pencereEtiketi(), '');
    await assert.rejects(cagir('durum'), (h) => h === 'yerel köprü yok');
  });

  test('rejections reach the caller as text', async () => {
    const DURUMLAR = [
      [() => Promise.reject('cihaz tanınmıyor'), 'cihaz tanınmıyor'],
      [() => Promise.reject(new Error('Command x not found')), 'Command x not found'],
      [() => Promise.reject({ kod: 1 }), '{"kod":1}'],
      [
        () => {
          throw new Error('eşzamanlı hata');
        },
        'eşzamanlı hata',
      ],
    ];
    for (const [cevap, beklenen] of DURUMLAR) {
      kabuk({ ayar_yaz: cevap });
      await assert.rejects(cagir('ayar_yaz', {}), (h) => h === beklenen);
    }
    assert.equal(hataYazisi(undefined), 'undefined');
  });

  test('results pass through unchanged, window operations by their keys', async () => {
    const k = kabuk({ guncelleme_denetle: Promise.resolve('0.2.0') });
    assert.equal(pencereEtiketi(), 'ayarlar');
    assert.equal(await cagir('guncelleme_denetle'), '0.2.0');
    await pencere.goster();
    await pencere.odakla();
    await pencere.kapat();
    await pencere.boyutla(380, 212);
    assert.deepEqual(k.cagrilar.slice(1), [
      ['plugin:window|show', {}],
      ['plugin:window|set_focus', {}],
      ['plugin:window|close', {}],
      ['plugin:window|set_size', { genislik: 380, yukseklik: 212 }],
    ]);
  });

  test('a subscription delivers payloads until it ends, then unlistens once', async () => {
    const k = kabuk();
    const gelen = [];
    const bitir = await dinle('durum', (y) => gelen.push(y));
    k.yay('durum', { ad: 'A' });
    bitir();
    bitir();
    k.yay('durum', { ad: 'B' });
    assert.deepEqual(gelen, [{ ad: 'A' }]);
    const unlisten = k.cagrilar.filter(([c]) => c === 'plugin:event|unlisten');
    assert.deepEqual(unlisten, [['plugin:event|unlisten', { olay: 'durum', abonelik: 101 }]]);
    assert.equal(k.isleyiciler.size, 0);
  });

  test('a refused subscription forgets its callback and fails', async () => {
    const k = kabuk();
    k.invoke = () => Promise.reject('Command plugin:event|listen not allowed by ACL');
    await assert.rejects(dinle('durum', () => {}), /not allowed/);
    assert.equal(k.isleyiciler.size, 0);
  });

  test('file drops: four events, paths and physical positions, odd payloads made safe', async () => {
    const k = kabuk();
    const gelen = [];
    const bitir = await dosyaBirakmaDinle((o) => gelen.push(o));
    k.yay('surukle-gir', { yollar: ['/a.txt'], konum: { x: 10, y: 20 } });
    k.yay('surukle-ustunde', { yollar: ['/a.txt', 7, null], konum: { x: 11.5, y: 'x' } });
    k.yay('surukle-birak', { yollar: ['/a.txt', '/b.png'], konum: { x: 400, y: 300 } });
    k.yay('surukle-cik', null);
    assert.deepEqual(gelen, [
      { tur: 'gir', yollar: ['/a.txt'], konum: { x: 10, y: 20 } },
      { tur: 'ustunde', yollar: ['/a.txt'], konum: { x: 11.5, y: 0 } },
      { tur: 'birak', yollar: ['/a.txt', '/b.png'], konum: { x: 400, y: 300 } },
      { tur: 'cik', yollar: [], konum: { x: 0, y: 0 } },
    ]);
    bitir();
    assert.equal(k.cagrilar.filter(([c]) => c === 'plugin:event|unlisten').length, 4);
  });

  test('drag regions: a press on the element itself drags, a double click maximises', async () => {
    const k = kabuk();
    let bas;
    const belge = { addEventListener: (_, f) => (bas = f), removeEventListener: () => {} };
    suruklemeBolgeleriniKur(belge);
    const oge = (deger) => ({ getAttribute: (a) => (a === 'data-surukleme-bolgesi' ? deger : null) });
    const DURUMLAR = [
      [{ button: 0, detail: 1, target: oge('true') }, 'plugin:window|start_dragging'],
      [{ button: 0, detail: 2, target: oge('true') }, 'plugin:window|internal_toggle_maximize'],
      [{ button: 2, detail: 1, target: oge('true') }, null],
      [{ button: 0, detail: 1, target: oge(null) }, null],
      [{ button: 0, detail: 1, target: oge('false') }, null],
    ];
    for (const [olay, beklenen] of DURUMLAR) {
      k.cagrilar.length = 0;
      let engellendi = false;
      bas({ ...olay, preventDefault: () => (engellendi = true) });
      assert.deepEqual(k.cagrilar.map(([c]) => c), beklenen ? [beklenen] : []);
      assert.equal(engellendi, beklenen !== null);
    }
  });
});
