import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  adTemizle,
  bilinenAnahtarlar,
  eklendiAltYazisi,
  kalanSure,
  klavyeEtkinlestirmesiMi,
  kodHaneleri,
  onayTurSatiri,
  TUS_BEKLEME_MS,
  tusKabulEdilir,
  turkceBuyukIlk,
  yuzSec,
} from '../../src/cihaz-ekle-hesap.js';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const cihaz = (acik, yama = {}) => ({ acik, ad: acik.slice(0, 3), tur: 'Android', panel: null, ayar: { yerlesim: 'Sol' }, ...yama });
const ONAY = { ad: 'Yeni', kod: '123 456', tur: 'Ios', ekran: [2732, 2048, 120], adres: '', bitis: 0 };

describe('yüz seçimi', () => {
  const bilinen = new Set([A]);
  const DURUMLAR = [
    ['no record', null, bilinen, null],
    ['a request wins over a new device', { onay: ONAY, cihazlar: [cihaz(A), cihaz(B)] }, bilinen, 'onay'],
    ['a device not known at opening', { onay: null, cihazlar: [cihaz(A), cihaz(B)] }, bilinen, 'eklendi'],
    ['only known devices', { onay: null, cihazlar: [cihaz(A)] }, bilinen, 'bekleme'],
    ['a forgotten device does not matter', { onay: null, cihazlar: [] }, bilinen, 'bekleme'],
    ['nothing known yet', { onay: null, cihazlar: [cihaz(B)] }, null, 'bekleme'],
    ['a list that is not a list', { onay: null, cihazlar: 'x' }, bilinen, 'bekleme'],
  ];
  for (const [ad, durum, b, beklenen] of DURUMLAR) {
    test(ad, () => assert.equal(yuzSec(durum, b)?.yuz ?? null, beklenen));
  }

  test('two additions: the first new device in list order', () => {
    const s = yuzSec({ cihazlar: [cihaz(C), cihaz(A), cihaz(B)] }, bilinen);
    assert.equal(s.yeni.acik, C);
  });

  test('the keys known at opening', () => {
    assert.deepEqual([...bilinenAnahtarlar({ cihazlar: [cihaz(A), cihaz(B)] })], [A, B]);
    assert.deepEqual([...bilinenAnahtarlar({})], []);
  });
});

describe('sözler', () => {
  test('first letter upper-cased by Turkish rules', () => {
    const DURUMLAR = [
      ['iPad', 'İPad'],
      ['cihaz', 'Cihaz'],
      ['ılık', 'Ilık'],
      ['Android tablet', 'Android tablet'],
      ['şey', 'Şey'],
      ['', ''],
    ];
    for (const [girdi, beklenen] of DURUMLAR) assert.equal(turkceBuyukIlk(girdi), beklenen, girdi);
  });

  test('kind and address of a request', () => {
    const DURUMLAR = [
      [{ tur: 'Ios', adres: '192.168.1.20' }, 'İPad · 192.168.1.20'],
      [{ tur: 'Diger', adres: '' }, 'Cihaz · USB kablosu'],
      [{ tur: 'Android', adres: '' }, 'Android tablet · USB kablosu'],
      [{ tur: 'Windows', adres: '10.0.0.5' }, 'Windows bilgisayar · 10.0.0.5'],
      [{ tur: 'Yeni', adres: null }, 'Cihaz · USB kablosu'],
    ];
    for (const [onay, beklenen] of DURUMLAR) assert.equal(onayTurSatiri(onay), beklenen);
  });

  test('the line under an added device', () => {
    const DURUMLAR = [
      [cihaz(A), 'Android · Mac’in solunda'],
      [cihaz(A, { panel: [2388, 1668, 120, 264] }), 'Android · 2388 × 1668, 120 Hz · Mac’in solunda'],
      [cihaz(A, { panel: [2388, 1668, 0, 264] }), 'Android · 2388 × 1668 · Mac’in solunda'],
      [cihaz(A, { tur: 'Ios', ayar: { yerlesim: 'Ust' } }), 'iPad · Mac’in üstünde'],
      [cihaz(A, { tur: 'Windows', ayar: { yerlesim: 'Sag' } }), 'Windows · Mac’in sağında'],
      [cihaz(A, { ayar: { yerlesim: 'Alt' } }), 'Android · Mac’in altında'],
      [cihaz(A, { ayar: {} }), 'Android'],
    ];
    for (const [c, beklenen] of DURUMLAR) assert.equal(eklendiAltYazisi(c), beklenen);
  });
});

describe('kod ve süre', () => {
  test('six digits and a blank: six cells, one bar, the entrance delays', () => {
    const h = kodHaneleri('123 456');
    assert.deepEqual(
      h.filter((x) => !x.ayrac).map((x) => [x.karakter, x.gecikme]),
      [
        ['1', 100],
        ['2', 160],
        ['3', 220],
        ['4', 340],
        ['5', 400],
        ['6', 460],
      ],
    );
    assert.equal(h.filter((x) => x.ayrac).length, 1);
    assert.deepEqual(kodHaneleri(undefined), []);
  });

  test('time left never below zero', () => {
    assert.equal(kalanSure(61000, 1000), 60000);
    assert.equal(kalanSure(1000, 5000), 0);
    assert.equal(kalanSure(undefined, 5000), 0);
  });

  test('semicolons are removed from the name', () => {
    assert.equal(adTemizle('a;b;;c'), 'abc');
    assert.equal(adTemizle(null), '');
  });
});

describe('a key on "Onayla" right after the request appears', () => {
  const DURUMLAR = [
    ['at once', 5000, 5000, false],
    ['a moment before the second is up', 5000, 5999, false],
    ['once the second is up', 5000, 5000 + TUS_BEKLEME_MS, true],
    ['long after', 5000, 65000, true],
    ['a clock that went back', 5000, 4000, false],
    ['a moment that is not a number', undefined, 9000, false],
  ];
  for (const [ad, gorundu, simdi, beklenen] of DURUMLAR) test(ad, () => assert.equal(tusKabulEdilir(gorundu, simdi), beklenen));
  test('a key press makes a click with no press count; a pointer counts its presses', () => {
    assert.equal(klavyeEtkinlestirmesiMi({ detail: 0 }), true);
    assert.equal(klavyeEtkinlestirmesiMi({ detail: 1 }), false);
    assert.equal(klavyeEtkinlestirmesiMi({ detail: 2 }), false);
  });
});
