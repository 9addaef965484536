import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  agYazisi,
  akisYazisi,
  dosyaAltParcalari,
  dosyaAltYazisi,
  dosyaGorunur,
  gecenSure,
  guncellemeCubugu,
  kartAltYazisi,
  olcumler,
  pilBilgisi,
  sonCihazAltYazisi,
  sonCihazSirasi,
  sureYazisi,
  zamanYazisi,
} from '../../src/menu-hesap.js';

// Local times, so the tests hold in any time zone.
const yerel = (...p) => new Date(...p).getTime();

describe('süreler', () => {
  test('durations', () => {
    const DURUMLAR = [
      [0, '0 dk'],
      [45, '1 dk altı'],
      [60, '1 dk'],
      [3599, '59 dk'],
      [3600, '1 sa 00 dk'],
      [3660, '1 sa 01 dk'],
      [90000, '25 sa 00 dk'],
      [-5, '0 dk'],
      [null, '0 dk'],
    ];
    for (const [s, beklenen] of DURUMLAR) assert.equal(sureYazisi(s), beklenen, String(s));
  });

  test('elapsed connection time', () => {
    const DURUMLAR = [
      [0, '0:00'],
      [65, '1:05'],
      [3599, '59:59'],
      [3725, '1:02:05'],
      [36000, '10:00:00'],
    ];
    for (const [s, beklenen] of DURUMLAR) assert.equal(gecenSure(s), beklenen, String(s));
  });

  test('relative times', () => {
    const simdi = yerel(2026, 0, 5, 0, 5);
    const DURUMLAR = [
      [yerel(2026, 0, 5, 0, 1), 'Az önce'],
      [simdi + 3600000, 'Az önce'],
      [yerel(2026, 0, 5, 0, 0), 'Bugün 00:00'],
      [yerel(2026, 0, 4, 23, 50), 'Dün 23:50'],
      [yerel(2026, 0, 4, 0, 0), 'Dün 00:00'],
      [yerel(2026, 0, 3, 9, 7), '2 gün önce'],
      [yerel(2025, 11, 30, 12, 0), '6 gün önce'],
      [yerel(2025, 11, 29, 12, 0), '29 Ara'],
      [yerel(2025, 7, 5, 12, 0), '5 Ağu'],
    ];
    for (const [t, beklenen] of DURUMLAR) assert.equal(zamanYazisi(t, simdi), beklenen, new Date(t).toString());
  });
});

describe('bağlı kart', () => {
  test('stream rate', () => {
    const DURUMLAR = [
      [0, '—'],
      [4200, '4.2 Mbit'],
      [9999, '10.0 Mbit'],
      [10000, '10 Mbit'],
      [12400, '12 Mbit'],
      [850, '0.9 Mbit'],
    ];
    for (const [k, beklenen] of DURUMLAR) assert.equal(akisYazisi(k), beklenen, String(k));
  });

  test('measurements; a start in the future counts as zero', () => {
    const b = { baslangic: 1000000, rtt_ms: 0, kare_sn: 60, kbit: 0 };
    assert.deepEqual(olcumler(b, 1000000 + 3725999), [
      ['Süre', '1:02:05'],
      ['Gecikme', '—'],
      ['Kare', '60/sn'],
      ['Akış', '—'],
    ]);
    assert.equal(olcumler(b, 0)[0][1], '0:00');
  });

  test('subtitle by mode and quality', () => {
    const b = { genislik: 2732, yukseklik: 2048, hz: 120 };
    const DURUMLAR = [
      [{ ...b, kip: 'Genislet' }, { ayar: { kalite: 'EnIyi' } }, '2732 × 2048 · 120 Hz'],
      [{ ...b, kip: 'Ayna' }, { ayar: { kalite: 'Dengeli' } }, 'Ayna · 2732 × 2048 · 120 Hz · Dengeli'],
      [{ ...b, kip: 'Dokunmatik' }, { ayar: { kalite: 'PilTasarrufu' } }, 'Dokunmatik yüzey · fare ve klavye · Pil tasarrufu'],
      [{ ...b, kip: 'Genislet' }, undefined, '2732 × 2048 · 120 Hz'],
      [{ ...b, kip: 'Genislet' }, { ayar: { kalite: 'Bilinmeyen' } }, '2732 × 2048 · 120 Hz'],
    ];
    for (const [k, bilinen, beklenen] of DURUMLAR) assert.equal(kartAltYazisi(k, bilinen), beklenen);
  });

  test('battery: low at 20 % or less when not charging', () => {
    const DURUMLAR = [
      [[20, false], true, 'Tabletin pili %20'],
      [[20, true], false, 'Tabletin pili %20, şarj oluyor'],
      [[21, false], false, 'Tabletin pili %21'],
      [[0, false], true, 'Tabletin pili %0'],
    ];
    for (const [pil, dusuk, ipucu] of DURUMLAR) {
      const p = pilBilgisi(pil);
      assert.deepEqual([p.dusuk, p.ipucu], [dusuk, ipucu], JSON.stringify(pil));
    }
    assert.equal(pilBilgisi([0, false]).dolgu, 1.5);
    assert.equal(pilBilgisi([50, false]).dolgu, 9);
    assert.equal(pilBilgisi([250, false]).yuzde, 100);
    assert.equal(pilBilgisi(null), null);
  });
});

describe('güncelleme ve dosya', () => {
  test('update bar states', () => {
    const g = (yama) => ({ surum: '0.2.0', notlar: null, iniyor: null, ...yama });
    assert.equal(guncellemeCubugu(g({ surum: null })), null);
    assert.equal(guncellemeCubugu(undefined), null);
    const DURUMLAR = [
      [null, { iniyor: false, p: 0, dolu: 0, yazi: 'Güncelleme hazır · 0.2.0', sag: 'Güncelle' }],
      [0, { iniyor: true, p: 0, dolu: 2, yazi: 'İndiriliyor…', sag: '%0' }],
      [4, { iniyor: true, p: 0, dolu: 2, yazi: 'İndiriliyor…', sag: '%0' }],
      [425, { iniyor: true, p: 43, dolu: 43, yazi: 'İndiriliyor…', sag: '%43' }],
      [994, { iniyor: true, p: 99, dolu: 99, yazi: 'İndiriliyor…', sag: '%99' }],
      [995, { iniyor: true, p: 100, dolu: 100, yazi: 'Kuruluyor, yeniden açılacak…', sag: '' }],
    ];
    for (const [iniyor, beklenen] of DURUMLAR) assert.deepEqual(guncellemeCubugu(g({ iniyor })), beklenen, String(iniyor));
  });

  test('the file row: a finished transfer lives 120 s after its last change', () => {
    const d = (yama) => ({ bitti: true, an: 1000, ...yama });
    const DURUMLAR = [
      [d(), 121000, true],
      [d(), 121001, false],
      [d({ bitti: false }), 10 ** 9, true],
      [d({ bitti: false, hata: 'x' }), 10 ** 9, true],
      [null, 0, false],
    ];
    for (const [dosya, simdi, beklenen] of DURUMLAR) assert.equal(dosyaGorunur(dosya, simdi), beklenen);
  });

  test('the file row subtitle: failure, incoming, sent, sending', () => {
    const d = (yama) => ({ cihaz: 'iPad', gelen: false, bitti: false, hata: null, binde: 425, ...yama });
    const DURUMLAR = [
      [d({ hata: 'disk dolu', gelen: true, bitti: true }), 'Gönderilemedi: disk dolu'],
      [d({ gelen: true, bitti: true }), 'iPad’den geldi'],
      [d({ bitti: true }), 'iPad’e gönderildi'],
      [d(), 'iPad’e gönderiliyor · %43'],
      [d({ binde: 0 }), 'iPad’e gönderiliyor · %0'],
    ];
    for (const [dosya, beklenen] of DURUMLAR) assert.equal(dosyaAltYazisi(dosya), beklenen);
  });

  test('the subtitle split where the device name may be shortened', () => {
    const d = (yama) => ({ cihaz: 'iPad', gelen: false, bitti: false, hata: null, binde: 425, ...yama });
    const DURUMLAR = [
      [d({ hata: 'disk dolu', gelen: true, bitti: true }), ['', 'Gönderilemedi: disk dolu']],
      [d({ gelen: true, bitti: true }), ['iPad', '’den geldi']],
      [d({ bitti: true }), ['iPad', '’e gönderildi']],
      [d(), ['iPad', '’e gönderiliyor · %43']],
    ];
    for (const [dosya, beklenen] of DURUMLAR) assert.deepEqual(dosyaAltParcalari(dosya), beklenen);
  });
});

describe('son cihazlar', () => {
  const c = (acik, son) => ({ acik, ad: acik, son_baglanti: son });
  test('connected first, then newest start; equal keys keep the record order', () => {
    const cihazlar = [c('a', null), c('b', [100, 5]), c('c', [300, 5]), c('d', null), c('e', [300, 9])];
    const sira = sonCihazSirasi(cihazlar, [{ acik: 'd' }]);
    assert.deepEqual(
      sira.map((x) => [x.cihaz.acik, x.bagli]),
      [
        ['d', true],
        ['c', false],
        ['e', false],
        ['b', false],
        ['a', false],
      ],
    );
    assert.deepEqual(sonCihazSirasi(null, null), []);
  });

  test('row subtitles', () => {
    const simdi = yerel(2026, 0, 5, 0, 5);
    assert.equal(sonCihazAltYazisi(c('a', null), true, simdi), 'Şu an bağlı');
    assert.equal(sonCihazAltYazisi(c('a', [simdi - 240000, 45]), false, simdi), 'Az önce · 1 dk altı');
    assert.equal(sonCihazAltYazisi(c('a', [yerel(2026, 0, 4, 23, 50), 3660]), false, simdi), 'Dün 23:50 · 1 sa 01 dk');
    assert.equal(sonCihazAltYazisi(c('a', null), false, simdi), 'Henüz bağlanmadı');
  });

  test('network line', () => {
    assert.equal(agYazisi({ anahtar: '192.168.1', ad: '' }), 'Ağ: 192.168.1.x');
    assert.equal(agYazisi({ anahtar: '192.168.1', ad: 'Ev' }), 'Ağ: Ev');
    assert.equal(agYazisi(null), 'Ağ bağlantısı yok');
  });
});
