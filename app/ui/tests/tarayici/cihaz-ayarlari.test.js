// The device page's controls: each sends the device's whole settings record
// with its field changed, in the field's JSON type, and moves with the record.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { anahtar, sahte, sayfaSec } from './ayarlar-yardim.js';
import { ayarYazimlari, cihazDurumu, IPAD, IPAD_ADI, PC, satir } from './cihaz-yardim.js';
import { cagrilar, olunca, reddedilenler, tarayiciAc } from './duzen.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

const BUYUK = { width: 840, height: 900 };

// Each control sends `ayar_yaz` with the device key and the whole record as
// last received with its field replaced, in the field's JSON type; the
// control shows the old value until the record comes.
describe('ayar yazımları', () => {
  const sec = (etiket, deger) => async (sayfa) => sayfa.getByRole('combobox', { name: etiket, exact: true }).selectOption(deger);
  const tik = (etiket) => async (sayfa) => anahtar(sayfa, etiket).click();
  const secimDegeri = (etiket) => async (sayfa) => sayfa.getByRole('combobox', { name: etiket, exact: true }).inputValue();
  const anahtarDegeri = (etiket) => async (sayfa) => anahtar(sayfa, etiket).getAttribute('aria-checked');
  // Per device, in an order in which no change disables a later control:
  // what is done, the field it sends, and the control's value before and after.
  const CIHAZLAR = [
    [
      IPAD_ADI,
      IPAD,
      [
        ['a resolution: two numbers', sec('Çözünürlük', '1792x1252'), { cozunurluk: [1792, 1252] }, [secimDegeri('Çözünürlük'), '', '1792x1252']],
        ['a refresh rate: a number', sec('Yenileme hızı', '60'), { hz: 60 }, [secimDegeri('Yenileme hızı'), '', '60']],
        ['quality', sec('Kalite', 'PilTasarrufu'), { kalite: 'PilTasarrufu' }, [secimDegeri('Kalite'), 'EnIyi', 'PilTasarrufu']],
        ['battery saving', tik('Pil azalınca tasarruf'), { pil_tasarrufu: false }, [anahtarDegeri('Pil azalınca tasarruf'), 'true', 'false']],
        ['mirroring', tik('Ayna'), { ayna: true }, [anahtarDegeri('Ayna'), 'false', 'true']],
        ['sharp text', tik('Keskin yazı'), { ust_ornekle: true }, [anahtarDegeri('Keskin yazı'), 'false', 'true']],
        ['information strip', tik('Bilgi şeridi'), { serit: false }, [anahtarDegeri('Bilgi şeridi'), 'true', 'false']],
        ['clipboard', tik('Pano paylaşımı'), { pano: false }, [anahtarDegeri('Pano paylaşımı'), 'true', 'false']],
      ],
    ],
    [
      'Ofis PC',
      PC,
      [
        ['push strength', sec('Geçiş için itme', 'Guclu'), { itme: 'Guclu' }, [secimDegeri('Geçiş için itme'), 'Orta', 'Guclu']],
        ['Ctrl as Control: false', sec('Ctrl tuşu', 'kontrol'), { ctrl_komut: false }, [secimDegeri('Ctrl tuşu'), 'komut', 'kontrol']],
        ['Ctrl as Command: true', sec('Ctrl tuşu', 'komut'), { ctrl_komut: true }, [secimDegeri('Ctrl tuşu'), 'kontrol', 'komut']],
        ['edge exit', tik('Kenardan geçiş'), { kenar_cikis: false }, [anahtarDegeri('Kenardan geçiş'), 'true', 'false']],
        ['own input', tik('Fare ve klavye Mac’i kontrol etsin'), { girdi: false }, [anahtarDegeri('Fare ve klavye Mac’i kontrol etsin'), 'true', 'false']],
      ],
    ],
  ];
  for (const [cihazAdi, acik, durumlar] of CIHAZLAR) {
    test(`${cihazAdi}: each control sends the whole record with its field, and moves with the record`, () =>
      t.ile({ durum: cihazDurumu(), tut: ['ayar_yaz'], boyut: BUYUK }, async (sayfa) => {
        await sayfaSec(sayfa, cihazAdi);
        await sayfa.locator('.cihaz-karti').waitFor();
        for (const [ne, islem, yama, [oku, onceki, sonraki]] of durumlar) {
          const once = (await sahte(sayfa, 'durum')).cihazlar.find((c) => c.acik === acik).ayar;
          const sayi = (await ayarYazimlari(sayfa)).length;
          assert.equal(await oku(sayfa), onceki, ne);
          await islem(sayfa);
          await olunca(async () => assert.equal((await ayarYazimlari(sayfa)).length, sayi + 1, ne));
          assert.deepEqual((await ayarYazimlari(sayfa))[sayi], { acik, ayar: { ...once, ...yama } }, ne);
          await sayfa.waitForTimeout(50);
          assert.equal(await oku(sayfa), onceki, `${ne}: stays put until the record`);
          await sahte(sayfa, 'birak', 'ayar_yaz');
          await olunca(async () => assert.equal(await oku(sayfa), sonraki, ne));
        }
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

