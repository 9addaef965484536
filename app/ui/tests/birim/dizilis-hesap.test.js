// The arrangement editor's geometry: the numbers of its rules, and a cross
// check against the host, which places the virtual display with the same
// rule on whole numbers (zunta::eslesme::yer_noktasi).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  birakmaSonucu,
  cihazKonumu,
  hedefBul,
  kaymaAraligi,
  kaymaBul,
  tusSonucu,
  varsayilanKayma,
  yanBul,
  yanSozleri,
  yerlesim,
} from '../../src/dizilis-hesap.js';

const MAC = [1512, 982];
const IPAD = [1194, 834];
const yakin = (a, b, pay, ileti) => assert.ok(Math.abs(a - b) <= pay, `${ileti}: ${a} ≠ ${b}`);

describe('kaymaAraligi', () => {
  const DURUMLAR = [
    // c, m → lo, hi (n = max(1, floor(min(c, m) / 6)))
    [834, 982, -695, 843], // n 139
    [1194, 1512, -995, 1313], // n 199
    [1024, 1080, -854, 910], // n 170
    [2733, 1920, -2413, 1600], // n 320: the Mac's extent is the shorter
    [5, 1080, -4, 1079], // n 0 → 1
    [6, 6, -5, 5], // n 1
  ];
  for (const [c, m, lo, hi] of DURUMLAR) {
    test(`(${c}, ${m}) → ${lo} … ${hi}`, () => assert.deepEqual(kaymaAraligi(c, m), [lo, hi]));
  }
});

describe('cihazKonumu', () => {
  const DURUMLAR = [
    ['Sag', null, [1512, 0]],
    ['Sag', 0, [1512, -695]],
    ['Sag', 1000, [1512, 843]],
    ['Sag', 500, [1512, 74]],
    ['Sag', 502, [1512, 77.076]],
    ['Sag', 4000, [1512, 843]], // above 1000 counts as 1000
    ['Sol', null, [-1194, 0]],
    ['Sol', 1000, [-1194, 843]],
    ['Alt', null, [159, 982]],
    ['Alt', 500, [159, 982]],
    ['Ust', 0, [-995, -834]],
    ['Ust', 1000, [1313, -834]],
    ['Ust', null, [159, -834]],
  ];
  for (const [yan, kayma, [x, y]] of DURUMLAR) {
    test(`${yan} ${kayma} → (${x}, ${y})`, () => {
      const [gx, gy] = cihazKonumu(yan, kayma, MAC, IPAD);
      yakin(gx, x, 1e-9, 'x');
      yakin(gy, y, 1e-9, 'y');
    });
  }
});

describe('kaymaBul ve varsayilanKayma', () => {
  test('the default offset: 452 on the left and right, 500 above and below', () => {
    assert.deepEqual(
      ['Sag', 'Sol', 'Ust', 'Alt'].map((y) => varsayilanKayma(y, MAC, IPAD)),
      [452, 452, 500, 500],
    );
  });
  const DURUMLAR = [
    // side, x, y → offset
    ['Sag', 1512, -695, 0],
    ['Sag', 1512, 843, 1000],
    ['Sag', 1512, 74, 500],
    ['Sag', 1512, -695 + 0.769, 1], // 0.5 thousandths of 1538 units: halves go up
    ['Sag', 1512, -695 + 0.768, 0],
    ['Sag', 1512, -5000, 0], // clamped
    ['Sol', 9999, 5000, 1000], // only y counts on the left and right
    ['Alt', 159, 982, 500],
    ['Ust', -995, -9999, 0], // only x counts above and below
    ['Ust', 4000, 0, 1000],
  ];
  for (const [yan, x, y, k] of DURUMLAR) {
    test(`${yan} (${x}, ${y}) → ${k}`, () => assert.equal(kaymaBul(yan, x, y, MAC, IPAD), k));
  }
  test('every offset comes back from its own position', () => {
    for (const yan of ['Sol', 'Sag', 'Ust', 'Alt']) {
      for (let k = 0; k <= 1000; k += 37) {
        const [x, y] = cihazKonumu(yan, k, MAC, IPAD);
        assert.equal(kaymaBul(yan, x, y, MAC, IPAD), k, `${yan} ${k}`);
      }
    }
  });
  test('an empty range gives 0, not NaN', () => assert.equal(kaymaBul('Sag', 1, 0, [1, 1], [1, 1]), 0));
});

describe('yanBul', () => {
  const DURUMLAR = [
    [10, 0, 1, 1, 'Sag'],
    [-10, 0, 1, 1, 'Sol'],
    [0, 10, 1, 1, 'Alt'],
    [0, -10, 1, 1, 'Ust'],
    [0, 0, 1, 1, 'Ust'], // the very centre
    [5, 5, 1, 1, 'Alt'], // diagonals go up or down
    [5, -5, 1, 1, 'Ust'],
    [-5, 5, 1, 1, 'Alt'],
    [100, 60, 200, 100, 'Alt'], // relative: 0.5 against 0.6
    [100, 40, 200, 100, 'Sag'],
    [1353, -769, 1353, 908, 'Sag'],
  ];
  for (const [dx, dy, gx, gy, yan] of DURUMLAR) {
    test(`(${dx}, ${dy}) / (${gx}, ${gy}) → ${yan}`, () => assert.equal(yanBul(dx, dy, gx, gy), yan));
  }
});

describe('ölçek ve yerleşim', () => {
  test('in a 560 px editor the height limits the scale; Sag without an offset', () => {
    const d = yerlesim(560, 230, MAC, IPAD, 'Sag', null);
    yakin(d.s, 0.10639, 1e-5, 's');
    const DEGERLER = [
      [d.mac.x, 136.06],
      [d.mac.y, 62.76],
      [d.mac.w, 160.86],
      [d.mac.h, 104.47],
      [d.cihaz.x, 296.92],
      [d.cihaz.y, 62.76],
      [d.cihaz.w, 127.03],
      [d.cihaz.h, 88.73],
    ];
    for (const [g, b] of DEGERLER) yakin(g, b, 0.006, 'px');
  });
  test('the scale does not change with the side', () => {
    const olcekler = ['Sol', 'Sag', 'Ust', 'Alt'].map((y) => yerlesim(700, 230, MAC, IPAD, y, 0).s);
    assert.equal(new Set(olcekler).size, 1);
  });
  test('the pair is centred in the editor', () => {
    for (const [yan, k] of [['Sol', 0], ['Ust', 1000], ['Alt', null], ['Sag', 700]]) {
      const d = yerlesim(600, 230, MAC, IPAD, yan, k);
      const sol = Math.min(d.mac.x, d.cihaz.x);
      const sag = Math.max(d.mac.x + d.mac.w, d.cihaz.x + d.cihaz.w);
      const ust = Math.min(d.mac.y, d.cihaz.y);
      const alt = Math.max(d.mac.y + d.mac.h, d.cihaz.y + d.cihaz.h);
      yakin((sol + sag) / 2, 300, 1e-9, `${yan} x`);
      yakin((ust + alt) / 2, 115, 1e-9, `${yan} y`);
    }
  });
});

describe('bırakma', () => {
  const d = yerlesim(560, 230, MAC, IPAD, 'Sag', null);
  test('the rest position snaps to itself and sends nothing', () => {
    const h = hedefBul(d, d.cihaz.x, d.cihaz.y, MAC, IPAD);
    assert.equal(h.yan, 'Sag');
    assert.equal(birakmaSonucu(d, h, 'Sag'), null);
  });
  test('a move of under 2 px sends nothing, a longer one sends a numeric offset', () => {
    assert.equal(birakmaSonucu(d, hedefBul(d, d.cihaz.x + 1, d.cihaz.y + 1.5, MAC, IPAD), 'Sag'), null);
    const [yan, k] = birakmaSonucu(d, hedefBul(d, d.cihaz.x, d.cihaz.y + 10, MAC, IPAD), 'Sag');
    assert.equal(yan, 'Sag');
    assert.equal(k, kaymaBul('Sag', 0, 10 / d.s, MAC, IPAD));
    assert.equal(typeof k, 'number');
  });
  test('far beyond every edge the target keeps to the nearest side, clamped to its range', () => {
    // The rectangle's centre (x, y) px from the Mac's centre → side, offset.
    const DURUMLAR = [
      [5000, -100, 'Sag', 0],
      [9000, 300, 'Sag', 1000],
      [5000, 5000, 'Alt', 1000],
      [-5000, 9000, 'Alt', 0],
      [-5000, 0, 'Sol', 500], // the centres level: half way along the range
      [0, -5000, 'Ust', 500], // centred above
    ];
    for (const [x, y, yan, k] of DURUMLAR) {
      const px = d.mac.x + d.mac.w / 2 + x - d.cihaz.w / 2;
      const py = d.mac.y + d.mac.h / 2 + y - d.cihaz.h / 2;
      const h = hedefBul(d, px, py, MAC, IPAD);
      assert.deepEqual([h.yan, h.kayma], [yan, k], `${x}, ${y}`);
    }
  });
});

describe('ok tuşları', () => {
  const DURUMLAR = [
    // key, Shift, stored side, stored offset → sent pair (or nothing)
    ['ArrowRight', false, 'Sag', null, null],
    ['ArrowUp', false, 'Sag', null, ['Ust', null]],
    ['ArrowUp', false, 'Sag', 700, ['Ust', null]],
    ['ArrowLeft', false, 'Sag', 300, ['Sol', null]],
    ['ArrowDown', false, 'Ust', 0, ['Alt', null]],
    ['ArrowRight', false, 'Alt', 0, ['Sag', null]],
    ['ArrowDown', true, 'Sag', null, ['Sag', 502]],
    ['ArrowUp', true, 'Sag', null, ['Sag', 402]],
    ['ArrowDown', true, 'Sol', 100, ['Sol', 150]],
    ['ArrowUp', true, 'Sol', 30, ['Sol', 0]],
    ['ArrowDown', true, 'Sag', 1000, ['Sag', 1000]], // sent again at the end
    ['ArrowUp', true, 'Sag', 0, ['Sag', 0]],
    ['ArrowLeft', true, 'Sag', 500, null],
    ['ArrowRight', true, 'Sag', 500, null],
    ['ArrowRight', true, 'Ust', null, ['Ust', 550]],
    ['ArrowLeft', true, 'Alt', null, ['Alt', 450]],
    ['ArrowLeft', true, 'Alt', 20, ['Alt', 0]],
    ['ArrowUp', true, 'Alt', 500, null],
    ['ArrowDown', true, 'Ust', 500, null],
    ['Enter', false, 'Sag', 500, null],
    ['a', true, 'Sag', 500, null],
  ];
  for (const [tus, shift, yer, kayma, beklenen] of DURUMLAR) {
    test(`${shift ? 'Shift+' : ''}${tus} on ${yer} ${kayma} → ${JSON.stringify(beklenen)}`, () =>
      assert.deepEqual(tusSonucu(tus, shift, yer, kayma, MAC, IPAD), beklenen));
  }
  test('Shift+ArrowDown from the default on the right places the device at y = 77.076', () => {
    const [yan, k] = tusSonucu('ArrowDown', true, 'Sag', null, MAC, IPAD);
    yakin(cihazKonumu(yan, k, MAC, IPAD)[1], 77.076, 1e-9, 'y');
  });
});

test('side phrases of the accessible label', () => {
  assert.deepEqual(yanSozleri, { Sol: 'solunda', Sag: 'sağında', Ust: 'üstünde', Alt: 'altında' });
});

// The host's placement for a grid of sides, offsets and sizes, as printed by
// zunta::eslesme::yer_noktasi(side, offset, device width, device height, Mac
// width, Mac height): per side, rows of [offset, x, y].
const HOST = [
  {
    mac: [1512, 982],
    cihaz: [1194, 834],
    Sol: [[null, -1194, 0], [0, -1194, -695], [1, -1194, -694], [7, -1194, -685], [250, -1194, -311], [333, -1194, -183], [500, -1194, 74], [502, -1194, 77], [999, -1194, 841], [1000, -1194, 843], [1500, -1194, 843]],
    Sag: [[null, 1512, 0], [0, 1512, -695], [1, 1512, -694], [7, 1512, -685], [250, 1512, -311], [333, 1512, -183], [500, 1512, 74], [502, 1512, 77], [999, 1512, 841], [1000, 1512, 843], [1500, 1512, 843]],
    Ust: [[null, 159, -834], [0, -995, -834], [1, -993, -834], [7, -979, -834], [250, -418, -834], [333, -227, -834], [500, 159, -834], [502, 163, -834], [999, 1310, -834], [1000, 1313, -834], [1500, 1313, -834]],
    Alt: [[null, 159, 982], [0, -995, 982], [1, -993, 982], [7, -979, 982], [250, -418, 982], [333, -227, 982], [500, 159, 982], [502, 163, 982], [999, 1310, 982], [1000, 1313, 982], [1500, 1313, 982]],
  },
  {
    mac: [1920, 1080],
    cihaz: [1366, 1024],
    Sol: [[null, -1366, 0], [0, -1366, -854], [1, -1366, -853], [7, -1366, -842], [250, -1366, -413], [333, -1366, -267], [500, -1366, 28], [502, -1366, 31], [999, -1366, 908], [1000, -1366, 910], [1500, -1366, 910]],
    Sag: [[null, 1920, 0], [0, 1920, -854], [1, 1920, -853], [7, 1920, -842], [250, 1920, -413], [333, 1920, -267], [500, 1920, 28], [502, 1920, 31], [999, 1920, 908], [1000, 1920, 910], [1500, 1920, 910]],
    Ust: [[null, 277, -1024], [0, -1139, -1024], [1, -1137, -1024], [7, -1120, -1024], [250, -431, -1024], [333, -196, -1024], [500, 277, -1024], [502, 282, -1024], [999, 1690, -1024], [1000, 1693, -1024], [1500, 1693, -1024]],
    Alt: [[null, 277, 1080], [0, -1139, 1080], [1, -1137, 1080], [7, -1120, 1080], [250, -431, 1080], [333, -196, 1080], [500, 277, 1080], [502, 282, 1080], [999, 1690, 1080], [1000, 1693, 1080], [1500, 1693, 1080]],
  },
  {
    mac: [1920, 1080],
    cihaz: [2733, 1000],
    Sol: [[null, -2733, 0], [0, -2733, -834], [1, -2733, -833], [7, -2733, -822], [250, -2733, -397], [333, -2733, -252], [500, -2733, 40], [502, -2733, 43], [999, -2733, 912], [1000, -2733, 914], [1500, -2733, 914]],
    Sag: [[null, 1920, 0], [0, 1920, -834], [1, 1920, -833], [7, 1920, -822], [250, 1920, -397], [333, 1920, -252], [500, 1920, 40], [502, 1920, 43], [999, 1920, 912], [1000, 1920, 914], [1500, 1920, 914]],
    Ust: [[null, -406, -1000], [0, -2413, -1000], [1, -2409, -1000], [7, -2385, -1000], [250, -1410, -1000], [333, -1077, -1000], [500, -407, -1000], [502, -399, -1000], [999, 1595, -1000], [1000, 1600, -1000], [1500, 1600, -1000]],
    Alt: [[null, -406, 1080], [0, -2413, 1080], [1, -2409, 1080], [7, -2385, 1080], [250, -1410, 1080], [333, -1077, 1080], [500, -407, 1080], [502, -399, 1080], [999, 1595, 1080], [1000, 1600, 1080], [1500, 1600, 1080]],
  },
  {
    mac: [1440, 900],
    cihaz: [1024, 1366],
    Sol: [[null, -1024, 0], [0, -1024, -1216], [1, -1024, -1215], [7, -1024, -1203], [250, -1024, -725], [333, -1024, -562], [500, -1024, -233], [502, -1024, -230], [999, -1024, 748], [1000, -1024, 750], [1500, -1024, 750]],
    Sag: [[null, 1440, 0], [0, 1440, -1216], [1, 1440, -1215], [7, 1440, -1203], [250, 1440, -725], [333, 1440, -562], [500, 1440, -233], [502, 1440, -230], [999, 1440, 748], [1000, 1440, 750], [1500, 1440, 750]],
    Ust: [[null, 208, -1366], [0, -854, -1366], [1, -852, -1366], [7, -840, -1366], [250, -323, -1366], [333, -147, -1366], [500, 208, -1366], [502, 212, -1366], [999, 1267, -1366], [1000, 1270, -1366], [1500, 1270, -1366]],
    Alt: [[null, 208, 900], [0, -854, 900], [1, -852, 900], [7, -840, 900], [250, -323, 900], [333, -147, 900], [500, 208, 900], [502, 212, 900], [999, 1267, 900], [1000, 1270, 900], [1500, 1270, 900]],
  },
  {
    mac: [2560, 1440],
    cihaz: [641, 359],
    Sol: [[null, -641, 0], [0, -641, -300], [1, -641, -299], [7, -641, -289], [250, -641, 120], [333, -641, 259], [500, -641, 540], [502, -641, 543], [999, -641, 1379], [1000, -641, 1381], [1500, -641, 1381]],
    Sag: [[null, 2560, 0], [0, 2560, -300], [1, 2560, -299], [7, 2560, -289], [250, 2560, 120], [333, 2560, 259], [500, 2560, 540], [502, 2560, 543], [999, 2560, 1379], [1000, 2560, 1381], [1500, 2560, 1381]],
    Ust: [[null, 959, -359], [0, -535, -359], [1, -533, -359], [7, -515, -359], [250, 212, -359], [333, 460, -359], [500, 959, -359], [502, 965, -359], [999, 2451, -359], [1000, 2454, -359], [1500, 2454, -359]],
    Alt: [[null, 959, 1440], [0, -535, 1440], [1, -533, 1440], [7, -515, 1440], [250, 212, 1440], [333, 460, 1440], [500, 959, 1440], [502, 965, 1440], [999, 2451, 1440], [1000, 2454, 1440], [1500, 2454, 1440]],
  },
  {
    mac: [1512, 982],
    cihaz: [3001, 2001],
    Sol: [[null, -3001, 0], [0, -3001, -1838], [1, -3001, -1836], [7, -3001, -1820], [250, -3001, -1174], [333, -3001, -954], [500, -3001, -510], [502, -3001, -505], [999, -3001, 816], [1000, -3001, 819], [1500, -3001, 819]],
    Sag: [[null, 1512, 0], [0, 1512, -1838], [1, 1512, -1836], [7, 1512, -1820], [250, 1512, -1174], [333, 1512, -954], [500, 1512, -510], [502, 1512, -505], [999, 1512, 816], [1000, 1512, 819], [1500, 1512, 819]],
    Ust: [[null, -744, -2001], [0, -2749, -2001], [1, -2745, -2001], [7, -2721, -2001], [250, -1747, -2001], [333, -1415, -2001], [500, -745, -2001], [502, -737, -2001], [999, 1255, -2001], [1000, 1260, -2001], [1500, 1260, -2001]],
    Alt: [[null, -744, 982], [0, -2749, 982], [1, -2745, 982], [7, -2721, 982], [250, -1747, 982], [333, -1415, 982], [500, -745, 982], [502, -737, 982], [999, 1255, 982], [1000, 1260, 982], [1500, 1260, 982]],
  },
];

describe('sunucuyla çapraz denetim', () => {
  // The host works on whole numbers: the one division of the rule (the
  // offset's share of the range, or the half of the centring) rounds toward
  // zero. The editor's exact position with that division rounded the same
  // way must be the host's, and never more than a unit from it.
  function tamSayili(yan, kayma, mac, cihaz) {
    const [x, y] = cihazKonumu(yan, kayma, mac, cihaz);
    const kenar = yan === 'Sol' || yan === 'Sag';
    const capraz = kenar ? y : x;
    let tam;
    if (kayma == null) {
      tam = Math.trunc(capraz);
    } else {
      const [lo] = kenar ? kaymaAraligi(cihaz[1], mac[1]) : kaymaAraligi(cihaz[0], mac[0]);
      tam = lo + Math.trunc(capraz - lo);
    }
    return kenar ? [x, tam] : [tam, y];
  }

  let sayac = 0;
  for (const { mac, cihaz, ...yanlar } of HOST) {
    test(`Mac ${mac.join(' × ')}, device ${cihaz.join(' × ')}`, () => {
      for (const [yan, satirlar] of Object.entries(yanlar)) {
        for (const [kayma, hx, hy] of satirlar) {
          const ne = `${yan} ${kayma}`;
          assert.deepEqual(tamSayili(yan, kayma, mac, cihaz), [hx, hy], ne);
          const [x, y] = cihazKonumu(yan, kayma, mac, cihaz);
          assert.ok(Math.abs(x - hx) < 1 && Math.abs(y - hy) < 1, `${ne}: (${x}, ${y}) ~ (${hx}, ${hy})`);
          // Where the position is not negative, rounding the whole of it
          // toward zero gives the host's number as well.
          if (x >= 0) assert.equal(Math.trunc(x), hx, ne);
          if (y >= 0) assert.equal(Math.trunc(y), hy, ne);
          sayac++;
        }
      }
    });
  }
  test('the grid is whole', () => assert.equal(sayac, HOST.length * 4 * 11));

  test('below zero the host rounds its division, not the position', () => {
    // Sag, offset 1: the editor draws y = -693.462; the host's -694 is the
    // range's start plus the share rounded toward zero.
    const [, y] = cihazKonumu('Sag', 1, MAC, IPAD);
    yakin(y, -693.462, 1e-9, 'y');
    assert.equal(HOST[0].Sag[2][2], -694);
    assert.equal(Math.trunc(y), -693);
  });
});
