import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BekleyenYazimlar, esit } from '../../src/yazim.js';

const KAYIT = { vurgu: '#FF8A3D', ag_gorunur: true, acilis: true, ad: '', en_cok_tablet: 1 };

describe('BekleyenYazimlar', () => {
  test('a write is the record with one key replaced', () => {
    const y = new BekleyenYazimlar();
    const { kayit } = y.yaz(KAYIT, 'acilis', false);
    assert.deepEqual(kayit, { ...KAYIT, acilis: false });
    assert.deepEqual(KAYIT.acilis, true, 'the record itself is untouched');
  });

  test('a second change before the first record keeps the first', () => {
    const y = new BekleyenYazimlar();
    y.yaz(KAYIT, 'acilis', false);
    const { kayit } = y.yaz(KAYIT, 'ag_gorunur', false);
    assert.deepEqual(kayit, { ...KAYIT, acilis: false, ag_gorunur: false });
  });

  test('a record that shows a change drops it; other changes stay', () => {
    const y = new BekleyenYazimlar();
    y.yaz(KAYIT, 'acilis', false);
    y.yaz(KAYIT, 'ag_gorunur', false);
    y.kayitGeldi({ ...KAYIT, acilis: false });
    // Another window now turns the animation back on: no pending value for
    // it may override the newer record.
    const { kayit } = y.yaz({ ...KAYIT, acilis: true }, 'vurgu', '#6F86FF');
    assert.deepEqual(kayit, { ...KAYIT, acilis: true, ag_gorunur: false, vurgu: '#6F86FF' });
  });

  test('a failed command drops its change', () => {
    const y = new BekleyenYazimlar();
    const { belirtec } = y.yaz(KAYIT, 'acilis', false);
    y.bitti('acilis', belirtec, false, KAYIT);
    assert.ok(y.bos);
    assert.deepEqual(y.yaz(KAYIT, 'ad', 'x').kayit, { ...KAYIT, ad: 'x' });
  });

  test('a succeeded change the host normalised goes at the next record', () => {
    const y = new BekleyenYazimlar();
    const { belirtec } = y.yaz(KAYIT, 'en_cok_tablet', 0);
    y.kayitGeldi({ ...KAYIT, en_cok_tablet: 1 }); // pushed before the answer
    assert.ok(!y.bos);
    y.bitti('en_cok_tablet', belirtec, true, { ...KAYIT, en_cok_tablet: 1 });
    assert.ok(!y.bos);
    y.kayitGeldi({ ...KAYIT, en_cok_tablet: 1 });
    assert.ok(y.bos);
  });

  test('a succeeded change the record already shows goes at once', () => {
    const y = new BekleyenYazimlar();
    const { belirtec } = y.yaz(KAYIT, 'ad', 'Ofis');
    y.bitti('ad', belirtec, true, { ...KAYIT, ad: 'Ofis' });
    assert.ok(y.bos);
  });

  test('the answer of an older write of the same key leaves the newer one', () => {
    const y = new BekleyenYazimlar();
    const eski = y.yaz(KAYIT, 'vurgu', '#6F86FF').belirtec;
    y.yaz(KAYIT, 'vurgu', '#9B82FF');
    y.bitti('vurgu', eski, false, KAYIT);
    y.kayitGeldi({ ...KAYIT, vurgu: '#6F86FF' });
    assert.equal(y.yaz(KAYIT, 'ad', 'x').kayit.vurgu, '#9B82FF');
  });

  test('values compare by content', () => {
    const DURUMLAR = [
      [[1, 2], [1, 2], true],
      [[1, 2], [2, 1], false],
      [{ a: 1 }, { a: 1 }, true],
      [{ a: 1 }, { a: 1, b: 2 }, false],
      [null, null, true],
      [null, {}, false],
      [[], {}, false],
      ['1', 1, false],
    ];
    for (const [a, b, beklenen] of DURUMLAR) assert.equal(esit(a, b), beklenen, `${JSON.stringify(a)} ${JSON.stringify(b)}`);
  });
});
