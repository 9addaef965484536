import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  aramaEslesir,
  bilgisayarSozu,
  indirmeYuzdesi,
  karoOlcusu,
  platformAdi,
  platformRengi,
  sonOturumYazisi,
  tabletMi,
  turkceKucuk,
  vurguUstuRengi,
  vurguRenkleri,
  kirilmazParcalar,
} from '../../src/yardimci.js';

describe('vurguUstuRengi', () => {
  const DURUMLAR = [
    ['#FF0000', '#FFFFFF'], // L 0.2126
    ['#FF8A3D', '#1B0F06'],
    ['#ff8a3d', '#1B0F06'],
    ['#6F86FF', '#1B0F06'],
    ['#2DD4BF', '#1B0F06'],
    ['#FF6B8A', '#1B0F06'],
    ['#9B82FF', '#1B0F06'],
    ['#FFFFFF', '#1B0F06'],
    ['#000000', '#FFFFFF'],
    ['#00FF00', '#1B0F06'], // L 0.7152
    ['#808080', '#1B0F06'], // L 128/255 ≈ 0.502
    ['#7F7F7F', '#FFFFFF'], // L 127/255 ≈ 0.498
    ['#F80', '#FFFFFF'], // too short to read
    ['', '#FFFFFF'],
    ['FF8A3D', '#FFFFFF'],
    ['#GG8A3D', '#FFFFFF'],
    [null, '#FFFFFF'],
  ];
  for (const [renk, beklenen] of DURUMLAR) {
    test(`${renk} → ${beklenen}`, () => assert.equal(vurguUstuRengi(renk), beklenen));
  }
  test('every accent choice takes the dark text colour', () => {
    for (const [, renk] of vurguRenkleri) assert.equal(vurguUstuRengi(renk), '#1B0F06', renk);
  });
});

describe('karoOlcusu', () => {
  const DURUMLAR = [
    [20, 13, 2.4, 5],
    [30, 13, 2.4, 5],
    [31, 24, 1.9, 10],
    [42, 24, 1.9, 10],
    [44, 24, 1.9, 10],
    [60, 24, 1.9, 10],
    [61, 32, 1.7, 18],
    [65, 34, 1.7, 20], // 19.5 rounds up
    [80, 42, 1.7, 24],
    [100, 52, 1.7, 30],
  ];
  for (const [boy, ikon, cizgi, yaricap] of DURUMLAR) {
    test(`edge ${boy}`, () => assert.deepEqual(karoOlcusu(boy), { ikon, cizgi, yaricap }));
  }
});

describe('Turkish lower case and search', () => {
  const KUCUK = [
    ['IŞIK', 'ışık'],
    ['İSTANBUL', 'istanbul'],
    ['Iİıi', 'ıiıi'],
    ['ÇĞÖŞÜ', 'çğöşü'],
    ['iPad', 'ipad'],
  ];
  for (const [girdi, beklenen] of KUCUK) test(`${girdi} → ${beklenen}`, () => assert.equal(turkceKucuk(girdi), beklenen));

  const ARAMA = [
    ['ışık tableti', 'IŞIK', true],
    ['ışık tableti', 'işik', false],
    ['istanbul ofisi', 'İSTANBUL', true],
    ['istanbul ofisi', 'ISTANBUL', false],
    ['Çalışma iPad’i', '  ipad  ', true],
    ['Çalışma iPad’i', 'ÇALIŞMA', true],
    ['Çalışma iPad’i', 'Ofis', false],
    ['Ofis Bilgisayarı', '', true],
    ['Ofis Bilgisayarı', '   ', true],
    ['', 'x', false],
  ];
  for (const [ad, arama, beklenen] of ARAMA) {
    test(`"${arama}" in "${ad}" → ${beklenen}`, () => assert.equal(aramaEslesir(ad, arama), beklenen));
  }
});

describe('word forms and labels', () => {
  test('the host in five cases, with the typographic apostrophe', () => {
    assert.deepEqual(bilgisayarSozu(), { yalin: 'Mac', in: 'Mac\u2019in', i: 'Mac\u2019i', e: 'Mac\u2019e', te: 'Mac\u2019te' });
  });

  const PLATFORMLAR = [
    ['Windows', 'Windows', '#2F6FE4', false],
    ['Android', 'Android', '#1F9D55', true],
    ['Mac', 'Mac', '#6B7393', false],
    ['Ios', 'iPad', '#5E5CE6', true],
    ['Harmony', 'HarmonyOS', '#D7263D', true],
    ['Diger', 'Cihaz', '#6B7393', false],
    ['Linux', 'Cihaz', undefined, false],
    ['toString', 'Cihaz', undefined, false],
    [undefined, 'Cihaz', undefined, false],
  ];
  for (const [tur, ad, renk, tablet] of PLATFORMLAR) {
    test(`kind ${tur}`, () => {
      assert.equal(platformAdi(tur), ad);
      assert.equal(platformRengi(tur), renk);
      assert.equal(tabletMi(tur), tablet);
    });
  }

  test('last connection text', () => {
    assert.equal(sonOturumYazisi({ son: [2732, 2048, 120] }), '2732 \u00d7 2048, 120 Hz');
    assert.equal(sonOturumYazisi({ son: null }), 'Henüz bağlanmadı');
    assert.equal(sonOturumYazisi({}), 'Henüz bağlanmadı');
  });

  test('download per cent rounds halves up', () => {
    const DURUMLAR = [
      [0, 0],
      [4, 0],
      [5, 1],
      [994, 99],
      [995, 100],
      [1000, 100],
    ];
    for (const [binde, yuzde] of DURUMLAR) assert.equal(indirmeYuzdesi(binde), yuzde, String(binde));
  });
});

describe('kirilmazParcalar', () => {
  const DURUMLAR = [
    ['Ayna · 1920 × 1080 · 60 Hz · Dengeli', ['Ayna ·', '1920 × 1080 ·', '60 Hz ·', 'Dengeli']],
    ['iPad · Bağlı · 2388 × 1668, 120 Hz · pil %76', ['iPad ·', 'Bağlı ·', '2388 × 1668,', '120 Hz ·', 'pil %76']],
    ['Dokunmatik yüzey · fare ve klavye', ['Dokunmatik yüzey ·', 'fare ve klavye']],
    ['2732 × 2048', ['2732 × 2048']],
    ['', ['']],
  ];
  for (const [metin, beklenen] of DURUMLAR) {
    test(metin || 'empty', () => {
      assert.deepEqual(kirilmazParcalar(metin), beklenen);
      assert.equal(kirilmazParcalar(metin).join(' '), metin, 'the pieces join back into the line');
    });
  }
});
