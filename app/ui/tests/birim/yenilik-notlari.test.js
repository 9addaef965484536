import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { gorulduGerekir, hikayeSuresi, oncekiSira, sonrakiSira, surumNotu, yenilikNotlari } from '../../src/yenilik-notlari.js';

describe('yenilikNotlari', () => {
  test('one entry for 0.1.0 with its eleven items in order', () => {
    assert.equal(yenilikNotlari.length, 1);
    const [n] = yenilikNotlari;
    assert.equal(n.surum, '0.1.0');
    assert.equal(n.tarih, 'Kasım 2026');
    assert.deepEqual(
      n.yenilikler.map((y) => y.simge),
      ['pano', 'dosya', 'pil', 'ayna', 'tablet', 'yer', 'dokunmatik', 'kalem', 'dizilis', 'guncelleme', 'duzeltme'],
    );
    for (const y of n.yenilikler) {
      assert.deepEqual(Object.keys(y).sort(), ['aciklama', 'baslik', 'simge']);
      assert.ok(y.baslik.length > 0 && y.aciklama.length > 0);
    }
  });

  test('the typographic characters are the right ones', () => {
    const [n] = yenilikNotlari;
    const metin = (i) => n.yenilikler[i].aciklama;
    assert.ok(metin(1).includes('\u201cDosya Gönder\u201de'), 'curly quotes around Dosya Gönder');
    assert.ok(metin(4).includes('(Ayarlar \u2192 Genel)'), 'arrow');
    assert.ok(metin(10).startsWith('Windows\u2019ta '), 'apostrophe');
    const hepsi = n.yenilikler.map((y) => `${y.baslik} ${y.aciklama}`).join(' ');
    assert.doesNotMatch(hepsi, /['"]|->/, 'no straight quotes or ASCII arrows');
  });

  test('story period', () => {
    assert.equal(hikayeSuresi, 6000);
  });
});

describe('surumNotu', () => {
  const NOTLAR = [
    { surum: '0.2.0', yenilikler: [{ simge: 'ekran', baslik: 'b', aciklama: 'a' }] },
    { surum: '0.1.0', yenilikler: [] },
  ];
  const DURUMLAR = [
    ['0.1.0', '0.1.0'],
    ['0.2.0', '0.2.0'],
    ['0.3.0', '0.2.0'],
    ['', '0.2.0'],
    [undefined, '0.2.0'],
  ];
  for (const [surum, beklenen] of DURUMLAR) {
    test(`${JSON.stringify(surum)} → ${beklenen}`, () => assert.equal(surumNotu(surum, NOTLAR).surum, beklenen));
  }
  test('the built-in notes for any other version are those of 0.1.0', () => {
    assert.equal(surumNotu('9.9.9').surum, '0.1.0');
    assert.equal(surumNotu('9.9.9').yenilikler.length, 11);
  });
});

describe('adımlar', () => {
  const DURUMLAR = [
    // [sira, toplam, next, previous]
    [0, 11, 1, 0],
    [5, 11, 6, 4],
    [10, 11, 10, 9],
    [0, 1, 0, 0],
    [0, 0, 0, 0],
  ];
  for (const [sira, toplam, sonraki, onceki] of DURUMLAR) {
    test(`${sira} of ${toplam}`, () => {
      assert.equal(sonrakiSira(sira, toplam), sonraki);
      assert.equal(oncekiSira(sira), onceki);
    });
  }
});

describe('gorulduGerekir', () => {
  const DURUMLAR = [
    ['seen', { surum: '0.1.0', uygulama: { son_surum: '0.1.0' } }, false],
    ['never seen', { surum: '0.1.0', uygulama: { son_surum: '' } }, true],
    ['older seen', { surum: '0.1.0', uygulama: { son_surum: '0.0.9' } }, true],
    ['newer seen', { surum: '0.1.0', uygulama: { son_surum: '0.2.0' } }, true],
    ['no settings', { surum: '0.1.0' }, true],
    ['no record', null, false],
  ];
  for (const [ne, durum, beklenen] of DURUMLAR) {
    test(ne, () => assert.equal(gorulduGerekir(durum), beklenen));
  }
});
