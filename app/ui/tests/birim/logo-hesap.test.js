import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { acilisAnindaPoz, logoAlani, logoPozu } from '../../src/logo-hesap.js';

const yakin = (a, b, m) => assert.ok(Math.abs(a - b) < 1e-9, `${m}: ${a} ≠ ${b}`);

describe('word mark geometry', () => {
  const ALANLAR = [
    [null, false, 68],
    [null, true, 92],
    [{ L1: 60, L2: 100 }, false, 68 + 169.5],
    [{ L1: 60, L2: 100 }, true, 92 + 169.5],
  ];
  for (const [u, dalgali, m] of ALANLAR) {
    test(`area ${JSON.stringify(u)} waves ${dalgali}: ${m} wide, centred on 35`, () => {
      const a = logoAlani(u, dalgali);
      yakin(a.genislik, m, 'width');
      yakin(a.x + a.genislik / 2, 35, 'centre');
      assert.equal(a.y, 11);
      assert.equal(a.yukseklik, 36);
    });
  }

  test('final pose', () => {
    const z = logoPozu(60, 100, 1, true);
    yakin(z.aX, -(68 + 101.5) / 2, 'A');
    yakin(z.bX, 68, 'B');
    yakin(z.cX, 169.5, 'C');
    yakin(z.klip1, 68, 'clip 1');
    yakin(z.klip2, 101.5, 'clip 2');
    assert.equal(z.kuyruk1 && z.kuyruk2 && z.dolu, true);
  });

  test('closed pose', () => {
    const z = logoPozu(60, 100, 0);
    assert.deepEqual([z.aX + 0, z.bX, z.cX, z.klip1, z.klip2, z.kuyruk1, z.kuyruk2, z.dolu], [0, 0, 0, 0, 0, false, false, false]);
  });

  test('a tail shows only once it is more than 1.5 units open', () => {
    // D1 = 68, D2 = 101.5
    const POZLAR = [
      [1.5 / 68, false, true],
      [1.5 / 68 + 1e-6, true, true],
      [1.5 / 101.5, false, false],
      [0.5, true, true],
    ];
    for (const [p, k1, k2] of POZLAR) {
      const z = logoPozu(60, 100, p);
      assert.deepEqual([z.kuyruk1, z.kuyruk2], [k1, k2], String(p));
    }
  });

  test('opening timeline: wait, ease out, final', () => {
    const ANLAR = [
      [-250, 0],
      [-1, 0],
      [0, 0],
      [275, 1 - 0.5 ** 3],
      [549, 1 - (1 / 550) ** 3],
    ];
    for (const [t, p] of ANLAR) yakin(acilisAnindaPoz(t), p, String(t));
    assert.equal(acilisAnindaPoz(550), null);
    assert.equal(acilisAnindaPoz(10000), null);
  });
});
