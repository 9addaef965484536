// The menu-bar panel: cards for 0, 1 and 4 tablets, the error card, the
// connection time by the clock, and the update bar.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { boyutlar, DORT, dortTablet, olcumler, panel, T, yazilar } from './menu-ornek.js';
import { bagli, cihaz, cihazliDurum, IPAD, ornekDurum, PC, TEL } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

describe('kartlar', () => {
  test('no record yet: nothing drawn and no size report; then the empty card', () =>
    t.ile(panel(ornekDurum(), { tut: ['durum'] }), async (sayfa) => {
      await olunca(async () => assert.equal(await sayfa.evaluate(() => window.__sahte.abonelikSayisi('durum')), 1));
      await sayfa.waitForTimeout(100);
      assert.equal(await sayfa.locator('#root > *').count(), 0);
      assert.deepEqual(await boyutlar(sayfa), []);
      await sahte(sayfa, 'birak', 'durum');
      await sayfa.locator('.mn-kart.bos').waitFor();
      assert.equal(await sayfa.locator('.mn-kart.bos b').textContent(), 'Bağlı cihaz yok');
      assert.equal(
        await sayfa.locator('.mn-kart.bos .aciklama').textContent(),
        'Tanıdık cihazlar Marlu Display’i açınca listeden bu bilgisayarı seçerek bağlanır.',
      );
      assert.deepEqual(await yazilar(sayfa, '.mn-ad > *'), ['Marlu Display', 'Stüdyo Mac · ağda görünür']);
      assert.equal(await sayfa.locator('.mn-logo .logo rect').getAttribute('fill'), 'none');
      assert.equal(await sayfa.locator('.mn-logo .logo .dalgalar').count(), 1);
      assert.equal(await sayfa.locator('.mn-kisayollar').count(), 0);
      assert.equal(await sayfa.locator('.mn-cihazlar').count(), 0);
      assert.equal(await sayfa.locator('.mn-guncel').count(), 0);
      assert.equal(await sayfa.locator('.mn-dosya').count(), 0);
      assert.deepEqual(await yazilar(sayfa, '.mn-alt > *'), ['Ağ: 192.168.1.x', 'Sürüm 0.1.0']);
      assert.equal(await sayfa.locator('.mn-surum').getAttribute('title'), 'Bu sürümdeki yenilikler');
      // The page makes the window transparent; the panel never shows itself.
      assert.deepEqual(
        await sayfa.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]),
        ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'],
      );
      assert.deepEqual(await gonderilen(sayfa, 'plugin:window|show'), []);
    }));

  test('header and footer follow visibility and the network', () =>
    t.ile(panel(ornekDurum()), async (sayfa) => {
      await sayfa.locator('.mn').waitFor();
      const DURUMLAR = [
        [{ uygulama: { ag_gorunur: false } }, 'Stüdyo Mac · ağda gizli', 'Ağ: 192.168.1.x'],
        [{ ad: 'Atölye', ag: { anahtar: '10.0.0', ad: 'Ev' } }, 'Atölye · ağda gizli', 'Ağ: Ev'],
        [{ ag: null, uygulama: { ag_gorunur: true } }, 'Atölye · ağda görünür', 'Ağ bağlantısı yok'],
      ];
      for (const [yama, ust, alt] of DURUMLAR) {
        await sahte(sayfa, 'degistir', yama);
        await olunca(async () => assert.deepEqual([await sayfa.locator('.mn-ad > span').textContent(), await sayfa.locator('.mn-ag').textContent()], [ust, alt]));
      }
    }));

  test('one tablet: its card with the known name, measurements by the clock, battery; shortcuts; filled mark', () => {
    const b = bagli(IPAD, 'iPad (eski ad)', 'Ios', { baslangic: T - 3725000, kbit: 4200 });
    return t.ile(panel(cihazliDurum({ bagli: b, baglilar: [b] }), { saat: T }), async (sayfa, { durdur, ilerle }) => {
      await sayfa.locator('.mn-kart.bagli').waitFor();
      await durdur();
      const kart = sayfa.locator('.mn-kart.bagli');
      assert.equal(await kart.getAttribute('data-acik'), IPAD);
      assert.equal(await kart.evaluate((e) => e.classList.contains('kucuk')), false);
      assert.equal(await kart.locator('.mn-kart-ad').textContent(), 'Çalışma iPad’i');
      assert.equal(await kart.locator('.mn-kart-alt').textContent(), '2732 × 2048 · 120 Hz');
      assert.equal((await kart.locator('.mn-durum').textContent()).trim(), 'Bağlı');
      await olunca(async () =>
        assert.deepEqual(await olcumler(sayfa), [
          ['Süre', '1:02:05'],
          ['Gecikme', '4 ms'],
          ['Kare', '120/sn'],
          ['Akış', '4.2 Mbit'],
        ]),
      );
      await ilerle(1000);
      await olunca(async () => assert.deepEqual((await olcumler(sayfa))[0], ['Süre', '1:02:06']));
      assert.equal((await kart.locator('.mn-pil').textContent()).trim(), '%80');
      assert.equal(await kart.locator('.mn-pil').getAttribute('title'), 'Tabletin pili %80');
      assert.equal(await kart.locator('.mn-pil .dolgu').getAttribute('width'), String((18 * 80) / 100));
      assert.equal(await sayfa.locator('.mn-logo .logo rect').getAttribute('fill'), 'var(--vurgu)');
      assert.deepEqual((await yazilar(sayfa, '.mn-kisayollar button')).map((x) => x.trim()), ['Diziliş', 'Ekranlar', 'Ayarlar']);
      assert.equal(await sayfa.locator('.mn-kart.bos').count(), 0);
      // A connection of 65 s.
      await sahte(sayfa, 'degistir', { baglilar: [{ ...b, baslangic: T + 1000 - 65000 }] });
      await olunca(async () => assert.deepEqual((await olcumler(sayfa))[0], ['Süre', '1:05']));
    });
  });

  test('four tablets: compact cards in order, modes, quality, power saving, battery marks, empty measurements', () =>
    t.ile(panel(dortTablet()), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').first().waitFor();
      const kartlar = sayfa.locator('.mn-kart.bagli');
      assert.equal(await kartlar.count(), 4);
      assert.deepEqual(await kartlar.evaluateAll((k) => k.map((x) => [x.dataset.acik, x.classList.contains('kucuk')])), [
        [IPAD, true],
        [PC, true],
        [TEL, true],
        [DORT, true],
      ]);
      assert.deepEqual(await yazilar(sayfa, '.mn-kart-ad'), ['Çalışma iPad’i', 'Ofis Bilgisayarı', 'Salon tableti', 'Yabancı']);
      assert.deepEqual(await yazilar(sayfa, '.mn-kart-alt'), [
        '2732 × 2048 · 120 Hz',
        'Ayna · 1920 × 1080 · 60 Hz · Dengeli',
        'Dokunmatik yüzey · fare ve klavye · Pil tasarrufu',
        '2732 × 2048 · 120 Hz',
      ]);
      assert.deepEqual(
        await kartlar.evaluateAll((k) => k.map((x) => x.querySelector('.mn-rozet')?.textContent ?? null)),
        [null, null, 'Pil tasarrufu', null],
      );
      assert.deepEqual(
        await kartlar.evaluateAll((k) => k.map((x) => {
          const p = x.querySelector('.mn-pil');
          return p ? [p.textContent, p.title, p.classList.contains('dusuk'), !!p.querySelector('.simsek')] : null;
        })),
        [
          ['%20', 'Tabletin pili %20', true, false],
          ['%20', 'Tabletin pili %20, şarj oluyor', false, true],
          ['%21', 'Tabletin pili %21', false, false],
          null,
        ],
      );
      assert.deepEqual((await olcumler(sayfa, 2)).slice(1), [
        ['Gecikme', '—'],
        ['Kare', '—'],
        ['Akış', '—'],
      ]);
      assert.deepEqual((await olcumler(sayfa, 3))[3], ['Akış', '10.0 Mbit']);
    }));

  test('a start failure replaces the cards; the shortcuts stay', () =>
    t.ile(panel(cihazliDurum({ hata: 'UDP 7180 kullanımda' })), async (sayfa) => {
      await sayfa.locator('.mn-kart.hata').waitFor();
      assert.equal(await sayfa.locator('.mn-kart.bagli').count(), 0);
      assert.deepEqual(await yazilar(sayfa, '.mn-kart.hata > *'), ['Marlu Display başlatılamadı', 'UDP 7180 kullanımda', 'Ayarları Aç']);
      assert.equal(await sayfa.getByRole('alert').count(), 1);
      assert.equal(await sayfa.locator('.mn-kisayollar').count(), 1);
    }));

  test('reduced motion: nothing moves in the panel', () =>
    t.ile(panel(cihazliDurum(), { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.mn-kart.bagli').waitFor();
      assert.equal(await sayfa.evaluate(() => document.querySelector('.mn').getAnimations({ subtree: true }).length), 0);
    }));
});

describe('güncelleme çubuğu', () => {
  const hazir = (yama = {}) => ({ guncelleme: { surum: '0.2.0', notlar: 'Daha hızlı bağlantı', iniyor: null, hata: null, denetlendi: null, ...yama } });

  test('no tablet: one click installs; the download shows its progress', () =>
    t.ile(panel(ornekDurum(hazir())), async (sayfa) => {
      const cubuk = sayfa.locator('.mn-guncel');
      await cubuk.waitFor();
      assert.equal(await cubuk.locator('.yazi').textContent(), 'Güncelleme hazır · 0.2.0');
      assert.equal(await cubuk.locator('.sag').textContent(), 'Güncelle');
      assert.equal(await cubuk.getAttribute('title'), 'Daha hızlı bağlantı');
      assert.equal(await cubuk.getAttribute('aria-live'), 'polite');
      assert.equal(await cubuk.locator('.dolu').evaluate((e) => e.style.width), '0%');
      await cubuk.click();
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'guncelle_kur')).length, 1));
      // The stand-in starts the download at 0 ‰: a 2 % wide fill and %0.
      await olunca(async () => assert.equal(await cubuk.locator('.yazi').textContent(), 'İndiriliyor…'));
      assert.equal(await cubuk.locator('.sag').textContent(), '%0');
      assert.equal(await cubuk.locator('.dolu').evaluate((e) => e.style.width), '2%');
      assert.equal(await cubuk.isDisabled(), true);
      const DURUMLAR = [
        [4, 'İndiriliyor…', '%0', '2%'],
        [425, 'İndiriliyor…', '%43', '43%'],
        [995, 'Kuruluyor, yeniden açılacak…', null, '100%'],
      ];
      for (const [iniyor, yazi, sag, dolu] of DURUMLAR) {
        await sahte(sayfa, 'degistir', hazir({ iniyor }));
        await olunca(async () =>
          assert.deepEqual(
            [
              await cubuk.locator('.yazi').textContent(),
              (await cubuk.locator('.sag').count()) ? await cubuk.locator('.sag').textContent() : null,
              await cubuk.locator('.dolu').evaluate((e) => e.style.width),
            ],
            [yazi, sag, dolu],
          ),
        );
      }
      await cubuk.click({ force: true });
      await sayfa.waitForTimeout(50);
      assert.equal((await gonderilen(sayfa, 'guncelle_kur')).length, 1, 'no install while downloading');
      await sahte(sayfa, 'degistir', { guncelleme: { surum: null, iniyor: null } });
      await olunca(async () => assert.equal(await sayfa.locator('.mn-guncel').count(), 0));
    }));

  test('with a tablet: the first click asks, Sonra goes back, Güncelle installs; an opening drops the question', () =>
    t.ile(panel(cihazliDurum(hazir())), async (sayfa) => {
      const soru = sayfa.getByRole('alertdialog', { name: 'Güncelleme onayı' });
      await sayfa.locator('.mn-guncel').click();
      await soru.waitFor();
      assert.equal(await soru.locator('> span').textContent(), 'Güncelleme bağlı cihazların bağlantısını keser.');
      await soru.getByRole('button', { name: 'Sonra' }).click();
      await olunca(async () => assert.equal(await soru.count(), 0));
      await sayfa.locator('.mn-guncel').click();
      await soru.getByRole('button', { name: 'Güncelle' }).click();
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'guncelle_kur')).length, 1));
      await olunca(async () => assert.equal(await soru.count(), 0));
      // Asked again, then the panel is opened anew: the question is gone.
      await sahte(sayfa, 'degistir', hazir({ iniyor: null }));
      await sayfa.locator('.mn-guncel:not([disabled])').click();
      await soru.waitFor();
      await sahte(sayfa, 'yay', 'menu-acildi', null);
      await olunca(async () => assert.equal(await soru.count(), 0));
      assert.equal(await sayfa.locator('.mn-guncel').count(), 1);
      assert.equal((await gonderilen(sayfa, 'guncelle_kur')).length, 1);
    }));

  test('a refused install is ignored', () =>
    t.ile(panel(ornekDurum(hazir()), { hatalar: { guncelle_kur: 'yeni sürüm yok' } }), async (sayfa) => {
      await sayfa.locator('.mn-guncel').click();
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'guncelle_kur')).length, 1));
      await sayfa.waitForTimeout(50);
      assert.equal(await sayfa.locator('.mn-guncel .yazi').textContent(), 'Güncelleme hazır · 0.2.0');
    }));
});
