// The device page's rules: the screen text, the resolution and rate choices,
// the editor's size of the device and the network's name.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  agYazisi,
  boyutCoz,
  cizilebilirBoyut,
  cozunurlukSecenekleri,
  duzenleyiciBoyutu,
  ekranYazisi,
  hzCoz,
  hzSecenekleri,
  kendiGirdisiMi,
  yerelBoyut,
} from '../../src/cihaz-hesap.js';

const cihaz = (yama = {}, ayar = {}) => ({ son: null, panel: null, ...yama, ayar: { cozunurluk: null, hz: null, ...ayar } });

describe('ekranYazisi', () => {
  const DURUMLAR = [
    ['connected with battery', cihaz(), { genislik: 2388, yukseklik: 1668, hz: 120, pil: [76, false] }, '2388 × 1668, 120 Hz · pil %76'],
    ['charging: the flag is not shown', cihaz(), { genislik: 1920, yukseklik: 1080, hz: 60, pil: [100, true] }, '1920 × 1080, 60 Hz · pil %100'],
    ['connected without battery', cihaz(), { genislik: 1920, yukseklik: 1080, hz: 60, pil: null }, '1920 × 1080, 60 Hz'],
    ['not connected: the last connection', cihaz({ son: [2732, 2048, 120] }), undefined, '2732 × 2048, 120 Hz'],
    ['never connected', cihaz(), undefined, 'Henüz bağlanmadı'],
  ];
  for (const [ad, c, b, beklenen] of DURUMLAR) test(ad, () => assert.equal(ekranYazisi(c, b), beklenen));
});

describe('çözünürlük seçenekleri', () => {
  const DURUMLAR = [
    [
      'a 2732 × 2048 panel',
      cihaz({ panel: [2732, 2048, 120, 264] }),
      '',
      [
        ['', 'Cihazın ekranı (2732 × 2048)'],
        ['2050x1536', '2050 × 1536'],
        ['1822x1366', '1822 × 1366'],
        ['1366x1024', '1366 × 1024'],
      ],
    ],
    [
      'a 1024 × 768 panel: the half size, 512 wide, is left out',
      cihaz({ panel: [1024, 768, 60, 132] }),
      '',
      [
        ['', 'Cihazın ekranı (1024 × 768)'],
        ['768x576', '768 × 576'],
        ['682x512', '682 × 512'],
      ],
    ],
    ['an 854 × 480 panel', cihaz({ panel: [854, 480, 60, 160] }), '', [['', 'Cihazın ekranı (854 × 480)'], ['640x360', '640 × 360']]],
    [
      'no panel: the last connection is the native size',
      cihaz({ son: [1920, 1200, 60] }),
      '',
      [
        ['', 'Cihazın ekranı (1920 × 1200)'],
        ['1440x900', '1440 × 900'],
        ['1280x800', '1280 × 800'],
        ['960x600', '960 × 600'],
      ],
    ],
    [
      'a stored size the rule does not make is added last and chosen',
      cihaz({ panel: [2732, 2048, 120, 264] }, { cozunurluk: [1600, 1000] }),
      '1600x1000',
      [
        ['', 'Cihazın ekranı (2732 × 2048)'],
        ['2050x1536', '2050 × 1536'],
        ['1822x1366', '1822 × 1366'],
        ['1366x1024', '1366 × 1024'],
        ['1600x1000', '1600 × 1000'],
      ],
    ],
    ['a stored size of the list is chosen, not added', cihaz({ panel: [854, 480, 60, 160] }, { cozunurluk: [640, 360] }), '640x360', [['', 'Cihazın ekranı (854 × 480)'], ['640x360', '640 × 360']]],
    ['no native size: the device’s screen alone', cihaz(), '', [['', 'Cihazın ekranı']]],
    ['no native size and a stored size', cihaz({}, { cozunurluk: [1280, 720] }), '1280x720', [['', 'Cihazın ekranı'], ['1280x720', '1280 × 720']]],
    // To the nearest even number: 1281 × 3/4 = 960.75 → 960 (2732 × 3/4 = 2049 → 2050 above).
    ['rounding to even numbers', cihaz({ panel: [1281, 801, 60, 96] }), '', [['', 'Cihazın ekranı (1281 × 801)'], ['960x600', '960 × 600'], ['854x534', '854 × 534'], ['640x400', '640 × 400']]],
  ];
  for (const [ad, c, deger, secenekler] of DURUMLAR) {
    test(ad, () => assert.deepEqual(cozunurlukSecenekleri(c), { deger, secenekler }));
  }
  test('values read back as two numbers, the empty value as null', () => {
    assert.deepEqual(boyutCoz('2050x1536'), [2050, 1536]);
    assert.equal(boyutCoz(''), null);
    assert.equal(boyutCoz('2050 × 1536'), null);
  });
});

describe('yenileme hızı seçenekleri', () => {
  const DURUMLAR = [
    ['a 120 Hz panel', cihaz({ panel: [2388, 1668, 120, 264] }), '', [['', 'Otomatik (120 Hz’e kadar)'], ['60', '60 Hz'], ['30', '30 Hz']]],
    ['a 60 Hz panel', cihaz({ panel: [1920, 1080, 60, 96] }), '', [['', 'Otomatik (60 Hz’e kadar)'], ['30', '30 Hz']]],
    ['a 30 Hz panel', cihaz({ panel: [1920, 1080, 30, 96] }), '', [['', 'Otomatik (30 Hz’e kadar)']]],
    ['a panel rate of 0: the last connection’s', cihaz({ panel: [1920, 1080, 0, 96], son: [1920, 1080, 90] }), '', [['', 'Otomatik (90 Hz’e kadar)'], ['60', '60 Hz'], ['30', '30 Hz']]],
    ['nothing known: 60', cihaz(), '', [['', 'Otomatik (60 Hz’e kadar)'], ['30', '30 Hz']]],
    ['a stored 60', cihaz({ panel: [2388, 1668, 120, 264] }, { hz: 60 }), '60', [['', 'Otomatik (120 Hz’e kadar)'], ['60', '60 Hz'], ['30', '30 Hz']]],
    ['a stored rate not offered is not added', cihaz({ panel: [1920, 1080, 60, 96] }, { hz: 60 }), '60', [['', 'Otomatik (60 Hz’e kadar)'], ['30', '30 Hz']]],
  ];
  for (const [ad, c, deger, secenekler] of DURUMLAR) {
    test(ad, () => assert.deepEqual(hzSecenekleri(c), { deger, secenekler }));
  }
  test('values read back as a number, automatic as null', () => {
    assert.equal(hzCoz('60'), 60);
    assert.equal(hzCoz(''), null);
  });
});

describe('düzenleyicideki boyut', () => {
  const DURUMLAR = [
    ['a high-density panel, no resolution chosen', cihaz({ panel: [2388, 1668, 120, 264] }), [1194, 834]],
    ['a high-density panel and a chosen resolution', cihaz({ panel: [2388, 1668, 120, 264] }, { cozunurluk: [1792, 1252] }), [896, 626]],
    ['density 200 halves', cihaz({ panel: [2000, 1200, 60, 200] }), [1000, 600]],
    ['density 199 does not', cihaz({ panel: [2388, 1668, 120, 199] }), [2388, 1668]],
    ['no panel: the last connection, unhalved', cihaz({ son: [2732, 2048, 120] }), [2732, 2048]],
    ['nothing known', cihaz(), [1920, 1080]],
    ['nothing known but a chosen resolution', cihaz({}, { cozunurluk: [1280, 800] }), [1280, 800]],
  ];
  for (const [ad, c, boyut] of DURUMLAR) test(ad, () => assert.deepEqual(duzenleyiciBoyutu(c), boyut));

  test('a size that cannot be drawn is drawn as 1920 × 1080', () => {
    for (const kotu of [null, undefined, [], [0, 900], [1440, -1], ['1440', 900], [NaN, 900], 'x']) {
      assert.deepEqual(cizilebilirBoyut(kotu), [1920, 1080], JSON.stringify(kotu));
    }
    assert.deepEqual(cizilebilirBoyut([1512, 982]), [1512, 982]);
  });
});

describe('ağ ve cihaz türü', () => {
  test('network name: its name, else its key and ".x", none without a network', () => {
    assert.equal(agYazisi({ anahtar: '10.0.0', ad: '' }), '10.0.0.x');
    assert.equal(agYazisi({ anahtar: '192.168.1', ad: 'Ev' }), 'Ev');
    assert.equal(agYazisi(null), null);
  });
  test('native size: panel, else last connection, else none', () => {
    assert.deepEqual(yerelBoyut({ panel: [1, 2, 3, 4], son: [5, 6, 7] }), [1, 2]);
    assert.deepEqual(yerelBoyut({ panel: null, son: [5, 6, 7] }), [5, 6]);
    assert.equal(yerelBoyut({ panel: null, son: null }), null);
  });
  test('own mouse and keyboard: Windows and other computers only', () => {
    const turler = ['Windows', 'Diger', 'Mac', 'Ios', 'Android', 'Harmony', 'Yeni'];
    assert.deepEqual(turler.filter(kendiGirdisiMi), ['Windows', 'Diger']);
  });
});
