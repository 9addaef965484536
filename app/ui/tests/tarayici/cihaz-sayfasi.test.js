// The device page: header, what is shown for which kind of device, the
// whole-record writes of every control, the other commands, forgetting,
// and screenshots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { anahtar, gruplar, sahte, sayfaSec } from './ayarlar-yardim.js';
import { ayarYazimlari, cihazDurumu, IPAD, IPAD_ADI, ozet, PC, satir } from './cihaz-yardim.js';
import { cagrilar, ekranGoruntusu, olunca, reddedilenler, tarayiciAc } from './duzen.js';
import { cihaz, cihazAyari, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const BUYUK = { width: 840, height: 900 };

describe('başlık kartı', () => {
  test('connected: kind, state, screen and battery, and the two buttons with their commands', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await sayfa.locator('.cihaz-karti .ad').textContent(), IPAD_ADI);
      assert.equal(await ozet(sayfa), 'iPad · Bağlı · 2388 × 1668, 120 Hz · pil %76');
      assert.equal(await sayfa.locator('.cihaz-karti .nokta.yesil').count(), 1);
      assert.equal(await sayfa.locator('.cihaz-karti .karo').evaluate((e) => e.style.width), '42px');
      const dugmeler = sayfa.locator('.cihaz-karti button');
      assert.deepEqual(await dugmeler.allTextContents(), ['Dosya Gönder…', 'Bağlantıyı Kes']);
      await dugmeler.nth(0).click();
      await dugmeler.nth(1).click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'baglantiyi_kes')).length, 1));
      assert.deepEqual((await cagrilar(sayfa, 'dosya_gonder')).map((c) => c.args), [{ acik: IPAD, yollar: null }]);
      assert.deepEqual((await cagrilar(sayfa, 'baglantiyi_kes')).map((c) => c.args), [{ acik: IPAD }]);
      // The sharing group's button sends the same; the Ekran group's note shows.
      await satir(sayfa, 'Dosya gönder').getByRole('button').click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'dosya_gonder')).length, 2));
      const ekran = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Ekran$/ }) });
      assert.equal(await ekran.locator('.grup-not').textContent(), 'Ekran, fare ve klavye ayarları bir sonraki bağlantıda uygulanır.');
    }));

  test('not connected: the last connection or "Henüz bağlanmadı", no header buttons, file sending disabled', () =>
    t.ile({ durum: cihazDurumu({ bagliMi: false }) }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · 2388 × 1668, 120 Hz');
      assert.equal(await sayfa.locator('.cihaz-karti .nokta.yesil').count(), 0);
      assert.equal(await sayfa.locator('.cihaz-karti button').count(), 0);
      assert.equal(await satir(sayfa, 'Dosya gönder').getByRole('button').isDisabled(), true);
      const ekran = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Ekran$/ }) });
      assert.equal(await ekran.locator('.grup-not').count(), 0);
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(IPAD, IPAD_ADI, 'Ios')] });
      await olunca(async () => assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · Henüz bağlanmadı'));
    }));
});

describe('görünürlük', () => {
  const TURLER = [
    ['Ios', 'iPad', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Android', 'Android', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Harmony', 'HarmonyOS', ['Yer', 'Ekran', 'Dokunma', 'Paylaşım', 'Cihaz'], true],
    ['Windows', 'Windows', ['Yer', 'Ekran', 'Fare ve Klavye', 'Paylaşım', 'Cihaz'], false],
    ['Diger', 'Cihaz', ['Yer', 'Ekran', 'Fare ve Klavye', 'Paylaşım', 'Cihaz'], false],
    ['Mac', 'Mac', ['Yer', 'Ekran', 'Paylaşım', 'Cihaz'], false],
  ];
  for (const [tur, etiket, beklenen, pil] of TURLER) {
    test(`${tur}: ${beklenen.join(', ')}`, () =>
      t.ile({ durum: ornekDurum({ cihazlar: [cihaz(IPAD, 'Aygıt', tur)] }) }, async (sayfa) => {
        await sayfa.locator('.cihaz-karti').waitFor();
        assert.deepEqual(await gruplar(sayfa), beklenen);
        assert.equal(await ozet(sayfa), `${etiket} · Bağlı değil · Henüz bağlanmadı`);
        assert.equal(await satir(sayfa, 'Pil azalınca tasarruf').count(), pil ? 1 : 0);
        // Rows every kind has.
        for (const e of ['Diziliş', 'Çözünürlük', 'Yenileme hızı', 'Kalite', 'Ayna', 'Keskin yazı', 'Bilgi şeridi', 'macOS ekran ayarları', 'Pano paylaşımı', 'Bu cihazı unut']) {
          assert.equal(await satir(sayfa, e).count(), 1, e);
        }
      }));
  }

  test('the Dokunma rows and the coming-soon rows', () =>
    t.ile({ durum: cihazDurumu(), boyut: BUYUK }, async (sayfa) => {
      const dokunma = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: 'Dokunma' }) });
      assert.deepEqual(await dokunma.locator('.etiket').allTextContents(), ['Dokun, sürükle', 'Basılı tut', 'İki parmak', 'Kalem basıncı', 'Kısayol şeridi']);
      assert.equal(await dokunma.locator('button, select').count(), 0);
      assert.equal(await dokunma.locator('.grup-not').textContent(), 'Jestler tablette çözülür; ayarlanabilir olmaları sonraki sürümde.');
      const sayfaGonder = satir(sayfa, 'Sayfayı öbür ekrana gönder');
      assert.equal(await sayfaGonder.getAttribute('class'), 'satir soluk');
      assert.equal(await sayfaGonder.locator('.rozet').textContent(), 'Yakında');
      const s = anahtar(sayfa, 'Sayfayı öbür ekrana gönder');
      assert.equal(await s.getAttribute('aria-checked'), 'false');
      assert.equal(await s.isDisabled(), true);
    }));

  test('the "Yer" group: the network name, the note only with a copy, absent without a network', () =>
    t.ile({ durum: cihazDurumu({ ag: { anahtar: '10.0.0', ad: '' } }), tut: ['profil'] }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const yer = sayfa.locator('section.grup').filter({ has: sayfa.locator('h2', { hasText: /^Yer$/ }) });
      assert.equal(await yer.locator('.etiket').textContent(), 'Bu ağa özel ayarlar (10.0.0.x)');
      assert.equal(await yer.locator('.grup-not').count(), 0);
      const s = anahtar(sayfa, 'Bu ağa özel ayarlar');
      await s.click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'profil')).map((c) => c.args), [{ acik: IPAD, acikMi: true }]));
      assert.equal(await s.getAttribute('aria-checked'), 'false', 'stays until the record');
      const d = cihazDurumu({ ag: { anahtar: '10.0.0', ad: 'Ofis' }, ipad: { profil: true } });
      await sahte(sayfa, 'degistir', { ag: d.ag, cihazlar: d.cihazlar });
      await olunca(async () => assert.equal(await s.getAttribute('aria-checked'), 'true'));
      assert.equal(await yer.locator('.etiket').textContent(), 'Bu ağa özel ayarlar (Ofis)');
      assert.equal(await yer.locator('.grup-not').textContent(), 'Bu cihazın aşağıdaki ayarları yalnız “Ofis” ağındayken geçerli; başka ağda genel ayarlar kullanılır.');
      await sahte(sayfa, 'degistir', { ag: null });
      await olunca(async () => assert.equal(await yer.count(), 0));
    }));
});

// Each control sends `ayar_yaz` with the device key and the whole record as
// last received with its field replaced, in the field's JSON type; the
// control shows the old value until the record comes.
describe('ayar yazımları', () => {
  const ipad = (ad, islem, yama, gosterge) => ({ ad, cihaz: null, islem, yama, gosterge });
  const pc = (ad, islem, yama, gosterge, pcAyari = {}) => ({ ad, cihaz: 'Ofis PC', islem, yama, gosterge, pcAyari });
  const sec = (etiket, deger) => async (sayfa) => sayfa.getByRole('combobox', { name: etiket, exact: true }).selectOption(deger);
  const tik = (etiket) => async (sayfa) => anahtar(sayfa, etiket).click();
  const secimDegeri = (etiket) => async (sayfa) => sayfa.getByRole('combobox', { name: etiket, exact: true }).inputValue();
  const anahtarDegeri = (etiket) => async (sayfa) => anahtar(sayfa, etiket).getAttribute('aria-checked');
  const DURUMLAR = [
    ipad('a resolution: two numbers', sec('Çözünürlük', '1792x1252'), { cozunurluk: [1792, 1252] }, [secimDegeri('Çözünürlük'), '', '1792x1252']),
    ipad('a refresh rate: a number', sec('Yenileme hızı', '60'), { hz: 60 }, [secimDegeri('Yenileme hızı'), '', '60']),
    ipad('quality', sec('Kalite', 'PilTasarrufu'), { kalite: 'PilTasarrufu' }, [secimDegeri('Kalite'), 'EnIyi', 'PilTasarrufu']),
    ipad('battery saving', tik('Pil azalınca tasarruf'), { pil_tasarrufu: false }, [anahtarDegeri('Pil azalınca tasarruf'), 'true', 'false']),
    ipad('mirroring', tik('Ayna'), { ayna: true }, [anahtarDegeri('Ayna'), 'false', 'true']),
    ipad('sharp text', tik('Keskin yazı'), { ust_ornekle: true }, [anahtarDegeri('Keskin yazı'), 'false', 'true']),
    ipad('information strip', tik('Bilgi şeridi'), { serit: false }, [anahtarDegeri('Bilgi şeridi'), 'true', 'false']),
    ipad('clipboard', tik('Pano paylaşımı'), { pano: false }, [anahtarDegeri('Pano paylaşımı'), 'true', 'false']),
    pc('own input', tik('Fare ve klavye Mac’i kontrol etsin'), { girdi: false }, [anahtarDegeri('Fare ve klavye Mac’i kontrol etsin'), 'true', 'false']),
    pc('edge exit', tik('Kenardan geçiş'), { kenar_cikis: false }, [anahtarDegeri('Kenardan geçiş'), 'true', 'false']),
    pc('push strength', sec('Geçiş için itme', 'Guclu'), { itme: 'Guclu' }, [secimDegeri('Geçiş için itme'), 'Orta', 'Guclu']),
    pc('Ctrl as Control: false', sec('Ctrl tuşu', 'kontrol'), { ctrl_komut: false }, [secimDegeri('Ctrl tuşu'), 'komut', 'kontrol']),
    pc('Ctrl as Command: true', sec('Ctrl tuşu', 'komut'), { ctrl_komut: true }, [secimDegeri('Ctrl tuşu'), 'kontrol', 'komut'], { ctrl_komut: false }),
  ];
  for (const d of DURUMLAR) {
    test(d.ad, () =>
      t.ile({ durum: cihazDurumu({ pcAyari: d.pcAyari ?? {} }), tut: ['ayar_yaz'], boyut: BUYUK }, async (sayfa) => {
        if (d.cihaz) await sayfaSec(sayfa, d.cihaz);
        await sayfa.locator('.cihaz-karti').waitFor();
        const acik = d.cihaz ? PC : IPAD;
        const once = (await sahte(sayfa, 'durum')).cihazlar.find((c) => c.acik === acik).ayar;
        const [oku, onceki, sonraki] = d.gosterge;
        assert.equal(await oku(sayfa), onceki);
        await d.islem(sayfa);
        await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 1));
        assert.deepEqual((await ayarYazimlari(sayfa))[0], { acik, ayar: { ...once, ...d.yama } });
        await sayfa.waitForTimeout(50);
        assert.equal(await oku(sayfa), onceki, 'stays put until the record');
        await sahte(sayfa, 'birak', 'ayar_yaz');
        await olunca(async () => assert.equal(await oku(sayfa), sonraki));
      }));
  }

  test('null stays null: the device’s screen and automatic rate', () =>
    t.ile({ durum: cihazDurumu({ ipadAyari: { cozunurluk: [1366, 954], hz: 30 } }) }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const once = (await sahte(sayfa, 'durum')).cihazlar[0].ayar;
      // The stored size is not one the rule makes: it is offered last.
      const secenekler = await sayfa.getByRole('combobox', { name: 'Çözünürlük' }).locator('option').allTextContents();
      assert.deepEqual(secenekler, ['Cihazın ekranı (2388 × 1668)', '1792 × 1252', '1592 × 1112', '1194 × 834', '1366 × 954']);
      assert.deepEqual(await sayfa.getByRole('combobox', { name: 'Yenileme hızı' }).locator('option').allTextContents(), [
        'Otomatik (120 Hz’e kadar)',
        '60 Hz',
        '30 Hz',
      ]);
      await sayfa.getByRole('combobox', { name: 'Çözünürlük' }).selectOption('');
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 1));
      await sayfa.getByRole('combobox', { name: 'Yenileme hızı' }).selectOption('');
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 2));
      const [a, b] = await ayarYazimlari(sayfa);
      assert.deepEqual(a.ayar, { ...once, cozunurluk: null });
      assert.deepEqual(b.ayar, { ...once, cozunurluk: null, hz: null });
      assert.equal(b.ayar.gelecek_alan.sayi, 1, 'an unknown key goes back as it came');
    }));

  test('two quick changes both survive; a failed one is not carried on', () =>
    t.ile({ durum: cihazDurumu(), tut: ['ayar_yaz'], boyut: BUYUK }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      const once = (await sahte(sayfa, 'durum')).cihazlar[0].ayar;
      await anahtar(sayfa, 'Ayna').click();
      await anahtar(sayfa, 'Keskin yazı').click();
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 2));
      assert.deepEqual((await ayarYazimlari(sayfa))[1].ayar, { ...once, ayna: true, ust_ornekle: true });
      await sahte(sayfa, 'birak', 'ayar_yaz');
      await olunca(async () => assert.equal(await anahtar(sayfa, 'Keskin yazı').getAttribute('aria-checked'), 'true'));
      assert.equal(await anahtar(sayfa, 'Ayna').getAttribute('aria-checked'), 'true');
      // A write the host refuses leaves the switch where it was, and the next write does not carry it.
      await sahte(sayfa, 'tutma', 'ayar_yaz');
      await sahte(sayfa, 'hataVer', 'ayar_yaz', 'cihaz tanınmıyor');
      await anahtar(sayfa, 'Bilgi şeridi').click();
      await olunca(async () => assert.equal((await reddedilenler(sayfa)).length, 1));
      assert.equal(await anahtar(sayfa, 'Bilgi şeridi').getAttribute('aria-checked'), 'true');
      await sahte(sayfa, 'hataVer', 'ayar_yaz', null);
      await anahtar(sayfa, 'Pano paylaşımı').click();
      await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, 4));
      assert.deepEqual((await ayarYazimlari(sayfa))[3].ayar, { ...once, ayna: true, ust_ornekle: true, pano: false });
    }));

  test('with girdi off the edge, push and Ctrl rows are dimmed and disabled; the edge switch shows off', () =>
    t.ile({ durum: cihazDurumu({ pcAyari: { girdi: false, kenar_cikis: true } }), boyut: BUYUK }, async (sayfa) => {
      await sayfaSec(sayfa, 'Ofis PC');
      const kenar = anahtar(sayfa, 'Kenardan geçiş');
      await kenar.waitFor();
      const durumlar = async () => [
        await satir(sayfa, 'Kenardan geçiş').getAttribute('class'),
        await kenar.getAttribute('aria-checked'),
        await kenar.isDisabled(),
        await satir(sayfa, 'Geçiş için itme').getAttribute('class'),
        await sayfa.getByRole('combobox', { name: 'Geçiş için itme' }).isDisabled(),
        await satir(sayfa, 'Ctrl tuşu').getAttribute('class'),
        await sayfa.getByRole('combobox', { name: 'Ctrl tuşu' }).isDisabled(),
      ];
      assert.deepEqual(await durumlar(), ['satir soluk', 'false', true, 'satir soluk', true, 'satir soluk', true]);
      assert.equal(await satir(sayfa, 'Ctrl tuşu').locator('.aciklama').textContent(), 'Ctrl+C Mac’te kopyalar; Windows tuşu Kontrol olur.');
      const d = cihazDurumu({ pcAyari: { girdi: true, kenar_cikis: true, ctrl_komut: false } });
      await sahte(sayfa, 'degistir', { cihazlar: d.cihazlar });
      await olunca(async () => assert.deepEqual(await durumlar(), ['satir', 'true', false, 'satir', false, 'satir', false]));
      assert.equal(await satir(sayfa, 'Ctrl tuşu').locator('.aciklama').textContent(), 'Ctrl Mac’te Kontrol kalır; Windows tuşu Komut olur.');
      // Edge exit off: only the push strength follows it.
      const d2 = cihazDurumu({ pcAyari: { girdi: true, kenar_cikis: false } });
      await sahte(sayfa, 'degistir', { cihazlar: d2.cihazlar });
      await olunca(async () => assert.deepEqual(await durumlar(), ['satir', 'false', false, 'satir soluk', true, 'satir', false]));
      const kisayol = satir(sayfa, 'Çıkış kısayolu');
      assert.equal(await kisayol.locator('.rozet').textContent(), 'Değiştirme yakında');
      assert.equal(await kisayol.locator('.tuslar').textContent(), 'Ctrl + Alt + Q');
    }));

  test('the display settings button opens the system’s display settings', () =>
    t.ile({ durum: cihazDurumu() }, async (sayfa) => {
      await satir(sayfa, 'macOS ekran ayarları').getByRole('button', { name: 'Ekranlar Ayarları…' }).click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'ac')).map((c) => c.args), [{ hedef: 'ekranlar' }]));
      assert.equal((await ayarYazimlari(sayfa)).length, 0);
    }));
});

describe('unutma', () => {
  test('"Unut…" asks, "Vazgeç" sends nothing, "Unut" sends once; the page goes with the device', () =>
    t.ile({ durum: cihazDurumu(), boyut: BUYUK }, async (sayfa) => {
      const sat = satir(sayfa, 'Bu cihazı unut');
      await sat.waitFor();
      const metin = () => sat.locator('.aciklama').textContent();
      assert.equal(await metin(), 'Yeniden bağlanması için Mac’te Cihaz Ekle gerekir.');
      await sat.getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await metin(), `${IPAD_ADI} listeden silinir ve bağlantısı kesilir. Yeniden bağlanması için Cihaz Ekle gerekir.`);
      assert.deepEqual(await sat.locator('button').allTextContents(), ['Vazgeç', 'Unut']);
      await sat.getByRole('button', { name: 'Vazgeç' }).click();
      assert.equal(await metin(), 'Yeniden bağlanması için Mac’te Cihaz Ekle gerekir.');
      assert.equal((await cagrilar(sayfa, 'unut')).length, 0);
      await sat.getByRole('button', { name: 'Unut…' }).click();
      await sat.getByRole('button', { name: 'Unut', exact: true }).click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'unut')).map((c) => c.args), [{ acik: IPAD }]));
      // Still asking until the record without the device arrives.
      assert.deepEqual(await sat.locator('button').allTextContents(), ['Vazgeç', 'Unut']);
      const d = cihazDurumu();
      await sahte(sayfa, 'degistir', { cihazlar: [d.cihazlar[1]], baglilar: [], bagli: null });
      await olunca(async () => assert.equal(await sayfa.locator('.icerik-ust h1').textContent(), 'Ofis PC'));
      assert.equal((await cagrilar(sayfa, 'unut')).length, 1);
      // Another device's page starts without the question.
      assert.deepEqual(await satir(sayfa, 'Bu cihazı unut').locator('button').allTextContents(), ['Unut…']);
    }));

  test('a device that is not connected is only removed from the list', () =>
    t.ile({ durum: cihazDurumu({ bagliMi: false }) }, async (sayfa) => {
      const sat = satir(sayfa, 'Bu cihazı unut');
      await sat.getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await sat.locator('.aciklama').textContent(), `${IPAD_ADI} listeden silinir. Yeniden bağlanması için Cihaz Ekle gerekir.`);
    }));
});

describe('dışarıdan gelen ad', () => {
  test('a device name with markup is text everywhere on the page', () => {
    const kotu = '<img src=x onerror="window.__ele=1">';
    return t.ile({ durum: cihazDurumu({ ipad: { ad: kotu }, ad: `<b>${kotu}</b>` }), boyut: BUYUK }, async (sayfa) => {
      await sayfa.locator('.cihaz-karti').waitFor();
      assert.equal(await sayfa.locator('.cihaz-karti .ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.dizilis-cihaz .dizilis-ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.dizilis-mac .dizilis-ad').textContent(), `<b>${kotu}</b>`);
      assert.ok((await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label')).startsWith(`${kotu}, <b>${kotu}</b> ekranının sağında.`));
      assert.match(await satir(sayfa, 'Pano paylaşımı').locator('.aciklama').textContent(), /<img src=x onerror="window.__ele=1">’de yapıştırılır/);
      await satir(sayfa, 'Bu cihazı unut').getByRole('button', { name: 'Unut…' }).click();
      assert.equal(await sayfa.locator('#root img').count(), 0);
      assert.equal(await sayfa.locator('#root b').count(), 1, 'only the brand line’s own bold');
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    });
  });

  test('a record with missing or odd fields still draws the page', () =>
    t.ile(
      {
        durum: ornekDurum({
          mac_ekrani: null,
          baglilar: null,
          cihazlar: [{ acik: IPAD, ad: 'Yarım', tur: 'Ios', ayar: { yerlesim: 'Yukari', kayma: 'çok', kalite: '__proto__' } }],
        }),
      },
      async (sayfa) => {
        await sayfa.locator('.dizilis-cihaz').waitFor();
        assert.equal(await ozet(sayfa), 'iPad · Bağlı değil · Henüz bağlanmadı');
        assert.equal(await satir(sayfa, 'Kalite').locator('.aciklama').count(), 0);
        assert.match(await sayfa.locator('.dizilis-cihaz').getAttribute('aria-label'), /ekranının solunda\./);
      },
    ));
});

describe('ekran görüntüleri', () => {
  for (const renk of ['dark', 'light']) {
    test(`device page, ${renk}`, () =>
      t.ile({ durum: cihazDurumu({ ipad: { profil: true } }), renk, boyut: { width: 760, height: 2000 } }, async (sayfa) => {
        await sayfa.locator('.dizilis-cihaz').waitFor();
        // Let the rectangles reach their places.
        await sayfa.waitForTimeout(300);
        await ekranGoruntusu(sayfa, `cihaz-ipad-${renk}`);
        await sayfaSec(sayfa, 'Ofis PC');
        await satir(sayfa, 'Bu cihazı unut').getByRole('button', { name: 'Unut…' }).click();
        await sayfa.waitForTimeout(300);
        await ekranGoruntusu(sayfa, `cihaz-pc-${renk}`);
      }));
  }
});

// Keep the fixture honest: the device settings it starts from are the host's.
test('the fixtures carry all fourteen settings', () => {
  assert.equal(Object.keys(cihazAyari()).length, 14);
});
