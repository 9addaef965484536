// The settings window: sidebar, selection, search, the general and the
// appearance pages, the update row, and screenshots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { aciklamasi, baslik, gruplar, kenarAdlari, sahte, sayfaSec, secili } from './ayarlar-yardim.js';
import { cagrilar, ekranGoruntusu, olunca, tarayiciAc } from './duzen.js';
import { cihaz, cihazliDurum, IPAD, ornekDurum, PC, TEL } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

describe('kenar çubuğu ve seçim', () => {
  test('no known device: the general page and the empty-list text', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await baslik(sayfa), 'Genel');
      assert.equal(await sayfa.locator('.kenar-bos').textContent(), 'Henüz cihaz yok. Eklemek için + düğmesine basın.');
      assert.deepEqual(await kenarAdlari(sayfa), ['Görünüm', 'Genel']);
      assert.deepEqual(await secili(sayfa), ['Genel']);
      assert.equal(await sayfa.locator('.marka').textContent(), 'Marlu Display 0.1.0');
      assert.equal(await sayfa.locator('.marka .logo rect').getAttribute('fill'), 'none');
    }));

  test('known devices: the first is selected, the connected one has a dot, the mark is filled', () =>
    t.ile({ durum: cihazliDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.equal(await baslik(sayfa), 'Çalışma iPad’i');
      assert.deepEqual(await kenarAdlari(sayfa), ['Çalışma iPad’i', 'Ofis Bilgisayarı', 'IŞIK tableti', 'Görünüm', 'Genel']);
      assert.deepEqual(await secili(sayfa), ['Çalışma iPad’i']);
      const noktalar = sayfa.getByRole('img', { name: 'Bağlı', exact: true });
      assert.equal(await sayfa.locator('.kenar .nokta.yesil').count(), 1);
      assert.equal(await sayfa.locator('.kenar-oge').first().locator('.nokta.yesil').count(), 1);
      assert.ok((await noktalar.count()) >= 1);
      assert.equal(await sayfa.locator('.marka .logo rect').getAttribute('fill'), 'var(--vurgu)');
      // Tiles by kind: tablet icon for the iPad and the Android tablet, monitor for the PC.
      const karolar = sayfa.locator('.kenar .karo');
      assert.equal(await karolar.nth(0).evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(94, 92, 230)');
      assert.equal(await karolar.nth(1).evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(47, 111, 228)');
      assert.equal(await karolar.nth(1).locator('rect').getAttribute('width'), '18');
      assert.equal(await karolar.nth(2).locator('rect').getAttribute('width'), '19');
    }));

  test('clicking entries selects them; the title follows', () =>
    t.ile({ durum: cihazliDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const ADIMLAR = [
        ['Görünüm', 'Görünüm'],
        ['Ofis Bilgisayarı', 'Ofis Bilgisayarı'],
        ['Genel', 'Genel'],
        ['IŞIK tableti', 'IŞIK tableti'],
      ];
      for (const [oge, beklenen] of ADIMLAR) {
        await sayfaSec(sayfa, oge);
        assert.equal(await baslik(sayfa), beklenen);
        assert.deepEqual(await secili(sayfa), [beklenen]);
      }
    }));

  test('a forgotten selected device falls back to the first device, then to the general page', () =>
    t.ile({ durum: cihazliDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      await sayfaSec(sayfa, 'Ofis Bilgisayarı');
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios'), cihaz(TEL, 'IŞIK tableti', 'Android')] });
      await olunca(async () => assert.equal(await baslik(sayfa), 'Çalışma iPad’i'));
      await sahte(sayfa, 'degistir', { cihazlar: [], bagli: null, baglilar: [] });
      await olunca(async () => assert.equal(await baslik(sayfa), 'Genel'));
      // A page stays selected when devices come and go.
      await sayfaSec(sayfa, 'Görünüm');
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(PC, 'Yeni', 'Windows')] });
      await olunca(async () => assert.deepEqual(await kenarAdlari(sayfa), ['Yeni', 'Görünüm', 'Genel']));
      assert.equal(await baslik(sayfa), 'Görünüm');
    }));

  // Each page is scrolled to its bottom before the next is chosen; the
  // next opens at its top, with its header in sight.
  test('a newly selected page opens at its top, wherever the last one was left', () =>
    t.ile({ durum: cihazliDurum(), boyut: { width: 760, height: 480 } }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const govde = sayfa.locator('.icerik-govde');
      const ADIMLAR = ['Ofis Bilgisayarı', 'IŞIK tableti', 'Genel', 'Çalışma iPad’i', 'Görünüm', 'Ofis Bilgisayarı'];
      for (const oge of ADIMLAR) {
        const onceki = await baslik(sayfa);
        const asagida = await govde.evaluate((g) => {
          g.scrollTop = g.scrollHeight;
          return g.scrollTop;
        });
        if (onceki !== 'Görünüm') assert.ok(asagida > 300, `${onceki}: scrolled to ${asagida}, or the case tests nothing`);
        await sayfaSec(sayfa, oge);
        await olunca(async () => assert.equal(await baslik(sayfa), oge));
        assert.equal(await govde.evaluate((g) => g.scrollTop), 0, `${onceki} → ${oge}`);
      }
      // A selection the record takes away opens its successor at the top too.
      await govde.evaluate((g) => (g.scrollTop = g.scrollHeight));
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios', { son: [2732, 2048, 120] })] });
      await olunca(async () => assert.equal(await baslik(sayfa), 'Çalışma iPad’i'));
      assert.equal(await govde.evaluate((g) => g.scrollTop), 0);
    }));

  test('search filters device entries by Turkish rules and never the pages or the selection', () =>
    t.ile({ durum: cihazliDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const arama = sayfa.getByRole('searchbox', { name: 'Cihazlarda ara' });
      assert.equal(await arama.getAttribute('placeholder'), 'Ara');
      const DURUMLAR = [
        ['IŞIK', ['IŞIK tableti']],
        ['ışık', ['IŞIK tableti']],
        ['ISIK', []],
        ['  ipad  ', ['Çalışma iPad’i']],
        ['OFİS', ['Ofis Bilgisayarı']],
        ['OFIS', []],
        ['', ['Çalışma iPad’i', 'Ofis Bilgisayarı', 'IŞIK tableti']],
      ];
      for (const [metin, beklenen] of DURUMLAR) {
        await arama.fill(metin);
        assert.deepEqual(await kenarAdlari(sayfa), [...beklenen, 'Görünüm', 'Genel'], metin);
        assert.equal(await sayfa.locator('.kenar-bos').count(), beklenen.length === 0 ? 1 : 0, metin);
        if (beklenen.length === 0) assert.equal(await sayfa.locator('.kenar-bos').textContent(), 'Eşleşen cihaz yok.');
        assert.equal(await baslik(sayfa), 'Çalışma iPad’i', 'the selection stays');
      }
    }));

  test('a start failure stands above every page', () =>
    t.ile({ durum: cihazliDurum({ hata: 'UDP 7180 kullanımda' }) }, async (sayfa) => {
      for (const oge of ['Çalışma iPad’i', 'Görünüm', 'Genel']) {
        await sayfaSec(sayfa, oge);
        const uyari = sayfa.getByRole('alert');
        assert.equal(await uyari.textContent(), 'Marlu Display başlatılamadı: UDP 7180 kullanımda');
        assert.equal(await sayfa.locator('.icerik-govde > *').first().getAttribute('class'), 'uyari');
      }
    }));

  test('the add-device buttons open the add-device window', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.getByRole('button', { name: 'Cihaz Ekle', exact: true }).click();
      await sayfa.getByRole('button', { name: 'Cihaz Ekle…', exact: true }).click();
      await sayfa.getByRole('button', { name: 'Göster…', exact: true }).click();
      await olunca(async () =>
        assert.deepEqual(
          (await cagrilar(sayfa, 'pencere')).map((c) => c.args),
          [{ ad: 'cihaz-ekle' }, { ad: 'cihaz-ekle' }, { ad: 'yenilikler' }],
        ),
      );
    }));
});

describe('genel sayfa', () => {
  test('groups and texts', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.deepEqual(await gruplar(sayfa), ['Bu Mac', 'Bu Ağ', 'Birden Çok Tablet', 'Güncellemeler', 'Başlangıç', 'Yeni Cihazlar', 'İzinler']);
      assert.equal(
        await aciklamasi(sayfa, 'Ağda görünür ol').textContent(),
        'Aynı ağdaki cihazlar bu Mac’i (Stüdyo Mac) listede görür. Kapalıyken adresle bağlanılır.',
      );
      assert.equal(await aciklamasi(sayfa, 'Ağın adı').textContent(), 'Bu ağa (192.168.1.x) bir ad verin: “Ev”, “Ofis”.');
      assert.equal(await sayfa.getByRole('textbox', { name: 'Ağın adı' }).getAttribute('placeholder'), '192.168.1.x');
      assert.equal(await sayfa.getByRole('textbox', { name: 'Bu bilgisayarın adı' }).getAttribute('placeholder'), 'Stüdyo Mac');
      const secim = sayfa.getByRole('combobox', { name: 'Aynı anda en çok' });
      assert.deepEqual(await secim.locator('option').allTextContents(), ['1 tablet', '2 tablet', '3 tablet', '4 tablet']);
      assert.deepEqual(await secim.locator('option').evaluateAll((o) => o.map((x) => x.value)), ['1', '2', '3', '4']);
      assert.equal(await secim.inputValue(), '1');
    }));

  test('without a network and with one tablet at most, those groups are absent', () =>
    t.ile({ durum: ornekDurum({ ag: null, en_cok_tablet_siniri: 1 }) }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      assert.deepEqual(await gruplar(sayfa), ['Bu Mac', 'Güncellemeler', 'Başlangıç', 'Yeni Cihazlar', 'İzinler']);
    }));

  test('permissions: badges, and a settings button only when not granted', () =>
    t.ile({ durum: ornekDurum({ izinler: { ekran: true, erisilebilirlik: false } }) }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const izinSatiri = (ad) => sayfa.locator('.satir').filter({ hasText: ad });
      assert.equal(await izinSatiri('Ekran Kaydı').locator('.rozet.iyi').textContent(), 'Verildi');
      assert.equal(await izinSatiri('Ekran Kaydı').locator('button').count(), 0);
      assert.equal(await izinSatiri('Erişilebilirlik').locator('.rozet.kotu').textContent(), 'Verilmedi');
      await izinSatiri('Erişilebilirlik').getByRole('button', { name: 'Ayarları Aç…' }).click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'ac')).map((c) => c.args), [{ hedef: 'erisilebilirlik-izni' }]));
      await sahte(sayfa, 'degistir', { izinler: { ekran: false, erisilebilirlik: true } });
      await olunca(async () => assert.equal(await izinSatiri('Ekran Kaydı').locator('.rozet.kotu').count(), 1));
      await izinSatiri('Ekran Kaydı').getByRole('button', { name: 'Ayarları Aç…' }).click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'ac')).map((c) => c.args).at(-1), { hedef: 'ekran-izni' }));
    }));
});

describe('güncellemeler', () => {
  // 2026-01-01 00:00 UTC in Istanbul, short date and time (ICU writes the day
  // with or without a leading zero, depending on its version).
  const SON_DENETIM = /^Son denetim: 0?1\.01\.2026 03:00$/;
  const surumSatiri = (sayfa) => sayfa.locator('.grup', { hasText: 'Güncellemeler' }).locator('.satir').nth(1);
  const oku = async (sayfa) => {
    const s = surumSatiri(sayfa);
    const d = s.locator('button');
    const aciklama = await s.locator('.aciklama').textContent();
    return [await s.locator('.etiket').textContent(), SON_DENETIM.test(aciklama) ? SON_DENETIM : aciklama, await d.textContent(), await d.isDisabled()];
  };

  test('states of the version row', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfa.locator('.pencere').waitFor();
      const g = { surum: null, notlar: null, iniyor: null, hata: null, denetlendi: null };
      const DURUMLAR = [
        [{}, ['Sürüm', 'Şu anki sürüm 0.1.0.', 'Şimdi Denetle', false]],
        [{ denetlendi: 1767225600000 }, ['Sürüm', SON_DENETIM, 'Şimdi Denetle', false]],
        [{ surum: '0.2.0', notlar: 'Daha hızlı.' }, ['Yeni sürüm', 'Sürüm 0.2.0 hazır. Daha hızlı.', 'Güncelle', false]],
        [{ surum: '0.2.0', notlar: '' }, ['Yeni sürüm', 'Sürüm 0.2.0 hazır.', 'Güncelle', false]],
        [{ surum: '0.2.0', iniyor: 0 }, ['Yeni sürüm', 'Sürüm 0.2.0 hazır.', 'İndiriliyor %0', true]],
        [{ surum: '0.2.0', iniyor: 994 }, ['Yeni sürüm', 'Sürüm 0.2.0 hazır.', 'İndiriliyor %99', true]],
        [{ surum: '0.2.0', iniyor: 995 }, ['Yeni sürüm', 'Sürüm 0.2.0 hazır.', 'İndiriliyor %100', true]],
      ];
      for (const [yama, beklenen] of DURUMLAR) {
        await sahte(sayfa, 'degistir', { guncelleme: { ...g, ...yama } });
        await olunca(async () => assert.deepEqual(await oku(sayfa), beklenen, JSON.stringify(yama)));
      }
      assert.equal(await surumSatiri(sayfa).locator('button').getAttribute('class'), 'dugme ana');
    }));

  // Notes arrive as plain text with line breaks; each line stays a line,
  // and markup in them stays text.
  const NOTLAR = [...Array.from({ length: 29 }, (_, i) => `• Düzeltme ${i + 1}`), '<b>kalın</b> <img src=x onerror="window.__ele=1">'].join('\n');
  test('the notes of a new version keep their line breaks, as text', () =>
    t.ile({ durum: ornekDurum({ guncelleme: { surum: '0.2.0', notlar: NOTLAR, iniyor: null, hata: null, denetlendi: null } }) }, async (sayfa) => {
      const aciklama = surumSatiri(sayfa).locator('.aciklama');
      await aciklama.waitFor();
      assert.equal(await aciklama.textContent(), `Sürüm 0.2.0 hazır. ${NOTLAR}`);
      const satirlar = await aciklama.evaluate((e) => {
        const r = document.createRange();
        r.selectNodeContents(e);
        return new Set([...r.getClientRects()].map((k) => Math.round(k.top))).size;
      });
      assert.equal(satirlar, 30);
      assert.equal(await aciklama.evaluate((e) => e.innerText.split('\n')[29]), NOTLAR.split('\n')[29]);
      assert.equal(await aciklama.locator('b, img').count(), 0);
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    }));

  test('a check: "Bakılıyor…" while it runs, then its result until the page is left', () =>
    t.ile({ durum: ornekDurum(), tut: ['guncelleme_denetle'] }, async (sayfa) => {
      await sayfa.getByRole('button', { name: 'Şimdi Denetle' }).click();
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Sürüm', 'Şu anki sürüm 0.1.0.', 'Bakılıyor…', true]));
      await sahte(sayfa, 'birak', 'guncelleme_denetle');
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Sürüm', 'Marlu Display güncel.', 'Şimdi Denetle', false]));
      await sahte(sayfa, 'hataVer', 'guncelleme_denetle', 'ağa ulaşılamadı');
      await sayfa.getByRole('button', { name: 'Şimdi Denetle' }).click();
      await sahte(sayfa, 'birak', 'guncelleme_denetle');
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Sürüm', 'Denetlenemedi: ağa ulaşılamadı', 'Şimdi Denetle', false]));
      await sayfaSec(sayfa, 'Görünüm');
      await sayfaSec(sayfa, 'Genel');
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Sürüm', SON_DENETIM, 'Şimdi Denetle', false]));
    }));

  test('a check that finds a version, then the install', () =>
    t.ile({ durum: ornekDurum(), sonuclar: { guncelleme_denetle: { surum: '0.2.0', notlar: 'Yenilikler.' } } }, async (sayfa) => {
      await sayfa.getByRole('button', { name: 'Şimdi Denetle' }).click();
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Yeni sürüm', 'Sürüm 0.2.0 hazır. Yenilikler.', 'Güncelle', false]));
      await sayfa.getByRole('button', { name: 'Güncelle' }).click();
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Yeni sürüm', 'Sürüm 0.2.0 hazır. Yenilikler.', 'İndiriliyor %0', true]));
      assert.equal((await cagrilar(sayfa, 'guncelle_kur')).length, 1);
      // A failed download clears the progress: the button reads "Güncelle" again.
      await sahte(sayfa, 'degistir', { guncelleme: { iniyor: null, hata: 'imza geçersiz' } });
      await olunca(async () => assert.deepEqual(await oku(sayfa), ['Yeni sürüm', 'Sürüm 0.2.0 hazır. Yenilikler.', 'Güncelle', false]));
    }));
});

describe('görünüm sayfası', () => {
  test('groups, texts and the replay button', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      await sayfaSec(sayfa, 'Görünüm');
      assert.deepEqual(await gruplar(sayfa), ['Açılış', 'Renk']);
      assert.equal(
        await aciklamasi(sayfa, 'Açılış animasyonu').textContent(),
        'md açılıp “marlu display” olur; ekran dolar ve yankılar yayılır. Cihaz Ekle açılırken oynar.',
      );
      const tekrar = sayfa.getByRole('button', { name: 'Yeniden Oynat' });
      assert.equal(await tekrar.isDisabled(), false);
      await sahte(sayfa, 'degistir', { uygulama: { acilis: false } });
      await olunca(async () => assert.equal(await tekrar.isDisabled(), true));
    }));
});

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`settings window, ${renk}`, () =>
      t.ile({ durum: cihazliDurum({ izinler: { ekran: true, erisilebilirlik: false } }), renk, boyut: { width: 760, height: 1180 } }, async (sayfa) => {
        await sayfaSec(sayfa, 'Genel');
        await sayfa.locator('.grup').first().waitFor();
        await ekranGoruntusu(sayfa, `ayarlar-genel-${renk}`);
        await sayfaSec(sayfa, 'Görünüm');
        // Let the opening finish before the picture.
        await olunca(async () => assert.equal(await sayfa.locator('.hareketli-logo .dalgalar').getAttribute('class'), 'dalgalar'));
        await ekranGoruntusu(sayfa, `ayarlar-gorunum-${renk}`);
        await sayfaSec(sayfa, 'Çalışma iPad’i');
        await ekranGoruntusu(sayfa, `ayarlar-cihaz-${renk}`);
      }));

    // The first device's page scrolled to its bottom, then another device
    // chosen: its page opens at its top.
    test(`a device chosen after another was scrolled down, ${renk}`, () =>
      t.ile({ durum: cihazliDurum(), renk, boyut: { width: 760, height: 480 } }, async (sayfa) => {
        await sayfa.locator('.cihaz-karti').waitFor();
        await sayfa.locator('.icerik-govde').evaluate((g) => (g.scrollTop = g.scrollHeight));
        await sayfaSec(sayfa, 'Ofis Bilgisayarı');
        await olunca(async () => assert.equal(await baslik(sayfa), 'Ofis Bilgisayarı'));
        await ekranGoruntusu(sayfa, `ayarlar-secim-ustte-${renk}`);
      }));

    test(`a new version's notes of many lines, ${renk}`, () => {
      const notlar = Array.from({ length: 12 }, (_, i) => `• Düzeltme ${i + 1}: bağlantı kopunca ekran yeniden kurulur`).join('\n');
      const durum = ornekDurum({ guncelleme: { surum: '0.2.0', notlar, iniyor: null, hata: null, denetlendi: null } });
      return t.ile({ durum, renk, boyut: { width: 760, height: 640 } }, async (sayfa) => {
        const grup = sayfa.locator('.grup', { hasText: 'Güncellemeler' });
        await grup.waitFor();
        await grup.evaluate((g) => g.scrollIntoView());
        await ekranGoruntusu(sayfa, `ayarlar-surum-notlari-${renk}`);
      });
    });
  }
});
