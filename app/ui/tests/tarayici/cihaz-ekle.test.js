// The add-device window: pairing mode at opening, the three faces and the
// order in which they win, the approval and its countdown, the added
// device, the name chip, reduced motion and outside text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { baglamliTarayiciAc, gonderilen, sahte } from './baglamli.js';
import { olunca } from './duzen.js';
import { bagli, cihaz, IPAD, ornekDurum, PC, TEL } from './ornek-durum.js';

let t;
before(async () => {
  t = await baglamliTarayiciAc();
});
after(() => t.kapat());

const T = Date.UTC(2026, 0, 5, 9, 0, 0);
const ekle = (durum, ek = {}) => ({ etiket: 'cihaz-ekle', durum, boyut: { width: 560, height: 640 }, ...ek });
const istek = (yama = {}) => ({
  ad: 'Ayşe’nin iPad’i',
  kod: '482 915',
  tur: 'Ios',
  ekran: [2732, 2048, 120],
  adres: '192.168.1.20',
  bitis: T + 60000,
  ...yama,
});
const bilinenli = (yama = {}) => ornekDurum({ cihazlar: [cihaz(IPAD, 'Çalışma iPad’i', 'Ios')], ...yama });
const yeniTablet = (yama = {}) => cihaz(TEL, 'Salon tableti', 'Android', yama);

const yuz = (sayfa) =>
  sayfa.evaluate(() => {
    const g = document.querySelector('.ce-govde');
    if (!g) return null;
    return ['ce-onay', 'ce-eklendi', 'ce-bekleme'].find((s) => g.classList.contains(s)) ?? '?';
  });
const baslik = (sayfa) => sayfa.locator('.ce-govde h1').textContent();
const dugme = (sayfa, ad) => sayfa.getByRole('button', { name: ad, exact: true });
const kendiKomutlari = async (sayfa) => (await gonderilen(sayfa)).filter((c) => !c.komut.startsWith('plugin:event'));

describe('bekleme görünümü', () => {
  test('pairing mode goes on before the first record; the waiting view; Kapat closes without turning it off', () =>
    t.ile(ekle(ornekDurum(), { tut: ['durum'] }), async (sayfa) => {
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'durum')).length, 1));
      assert.deepEqual(
        (await gonderilen(sayfa, 'eslesme', 'durum')).map((c) => [c.komut, c.args]),
        [
          ['eslesme', { acik: true }],
          ['durum', {}],
        ],
      );
      assert.equal(await sayfa.locator('#root > *').count(), 0, 'nothing without a record');
      await sahte(sayfa, 'birak', 'durum');
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-bekleme'));
      assert.equal(await baslik(sayfa), 'Cihaz Ekle');
      assert.equal(await sayfa.locator('.ce-govde > p').first().textContent(), 'Bu pencere açıkken yeni cihazlar bu Mac’e bağlanabilir.');
      // Capitals by Turkish rules: i becomes İ.
      assert.equal(await sayfa.locator('.ce-etiket').evaluate((e) => e.innerText), 'CİHAZIN LİSTESİNDE BU ADI SEÇİN');
      assert.equal(await sayfa.locator('.ce-ad').getAttribute('aria-label'), 'Stüdyo Mac. Adı değiştir');
      assert.equal(await sayfa.locator('.ce-ad .ad').textContent(), 'Stüdyo Mac');
      assert.deepEqual(await sayfa.locator('.ce-adimlar > li > span').allTextContents(), [
        'Cihazda Marlu Display’i açın',
        'Listeden Stüdyo Mac adını seçin',
        'İki ekrandaki kodu karşılaştırıp onaylayın',
      ]);
      assert.deepEqual(await sayfa.locator('.ce-adimlar .sira').allTextContents(), ['1', '2', '3']);
      assert.equal(await sayfa.locator('.ce-adimlar b').textContent(), 'Stüdyo Mac');
      assert.equal(await sayfa.locator('.ce-ret').count(), 0);
      assert.equal(await sayfa.locator('.ce-sure').count(), 0);
      assert.equal((await sayfa.locator('.ce-bekle').textContent()).trim(), 'Yeni cihaz bekleniyor');
      assert.equal(await sayfa.locator('.ce-ust').getAttribute('data-surukleme-bolgesi'), 'true');
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'plugin:window|show')).length, 1));
      await dugme(sayfa, 'Kapat').click();
      await olunca(async () => assert.equal((await gonderilen(sayfa, 'plugin:window|close')).length, 1));
      assert.deepEqual(
        (await gonderilen(sayfa, 'eslesme')).map((c) => c.args),
        [{ acik: true }],
        'the page never turns pairing mode off',
      );
    }));

  test('the last refusal and a start failure, refusal first', () =>
    t.ile(ekle(ornekDurum({ son_ret: 'onaylanmadı', hata: 'UDP 7180 kullanımda' })), async (sayfa) => {
      // The host clears the refusal when pairing mode goes on; this record
      // arrives after that, as a later attempt's would.
      await sayfa.locator('.ce-bekleme').waitFor();
      await sahte(sayfa, 'degistir', { son_ret: 'onaylanmadı' });
      await olunca(async () =>
        assert.deepEqual(await sayfa.locator('.ce-ret').allTextContents(), [
          'Eşleşme tamamlanmadı: onaylanmadı',
          'Marlu Display başlatılamadı: UDP 7180 kullanımda',
        ]),
      );
    }));
});

describe('yüzlerin sırası', () => {
  test('known devices at opening wait; a new device is added; a request wins; two additions keep the first', () =>
    t.ile(ekle(bilinenli()), async (sayfa) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await sayfa.waitForTimeout(100);
      assert.equal(await yuz(sayfa), 'ce-bekleme', 'the devices of the first record are not new');
      await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet()] });
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-eklendi'));
      assert.equal(await baslik(sayfa), 'Salon tableti');
      await sahte(sayfa, 'degistir', { onay: istek() });
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-onay'));
      assert.equal(await baslik(sayfa), 'Ayşe’nin iPad’i');
      await sahte(sayfa, 'degistir', { onay: null, cihazlar: [cihaz(PC, 'Ofis', 'Windows'), ...bilinenli().cihazlar, yeniTablet()] });
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-eklendi'));
      assert.equal(await baslik(sayfa), 'Ofis', 'the first new device in list order');
      // A forgotten device changes nothing.
      await sahte(sayfa, 'degistir', { cihazlar: [cihaz(PC, 'Ofis', 'Windows')] });
      await sayfa.waitForTimeout(50);
      assert.equal(await baslik(sayfa), 'Ofis');
    }));
});

describe('onay görünümü', () => {
  test('kind line, code cells with their delays, focus on Onayla; Return approves once the first second is over', () =>
    t.ile(ekle(ornekDurum({ onay: istek() }), { saat: T }), async (sayfa, { durdur, ilerle }) => {
      await sayfa.locator('.ce-onay').waitFor();
      await durdur();
      assert.equal(await sayfa.locator('.ce-yeni').evaluate((e) => e.innerText), 'YENİ CİHAZ BAĞLANMAK İSTİYOR');
      assert.equal(await sayfa.locator('.ce-govde h1').getAttribute('title'), 'Ayşe’nin iPad’i');
      assert.equal(await sayfa.locator('.ce-tur').textContent(), 'İPad · 192.168.1.20');
      const haneler = sayfa.getByRole('img', { name: 'Eşleşme kodu 482 915', exact: true });
      assert.deepEqual(await haneler.locator('.hane').allTextContents(), ['4', '8', '2', '9', '1', '5']);
      assert.equal(await haneler.locator('.ayrac').count(), 1);
      assert.deepEqual(
        await haneler.locator('.hane').evaluateAll((h) => h.map((x) => getComputedStyle(x).animationDelay)),
        ['0.1s', '0.16s', '0.22s', '0.34s', '0.4s', '0.46s'],
      );
      assert.equal(await haneler.evaluate((e) => e.children[3].className), 'ayrac');
      assert.equal(
        await sayfa.locator('.ce-not').textContent(),
        'Onaylarsanız bu cihaz sonraki bağlantılarda sormadan bağlanır ve bu Mac’i fare ve klavyeyle kullanabilir.',
      );
      assert.equal(
        await sayfa.locator('.ce-onay > p').nth(1).textContent(),
        'Bu kod Ayşe’nin iPad’i ekranındakiyle aynıysa onaylayın. Aynı değilse ya da bu cihazı tanımıyorsanız reddedin.',
      );
      assert.equal(await sayfa.locator('.karo').evaluate((e) => e.getBoundingClientRect().width), 80);
      await olunca(async () => assert.equal(await sayfa.evaluate(() => document.activeElement?.textContent), 'Onayla'));
      await ilerle(1000);
      await sayfa.keyboard.press('Enter');
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'onay_yanit')).map((c) => c.args), [{ kabul: true }]));
      // The host took the request out: the waiting view.
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-bekleme'));
    }));

  test('Reddet refuses; the refusal reason then shows under the waiting view', () =>
    t.ile(ekle(ornekDurum({ onay: istek({ tur: 'Diger', adres: '' }) })), async (sayfa) => {
      await sayfa.locator('.ce-onay').waitFor();
      assert.equal(await sayfa.locator('.ce-tur').textContent(), 'Cihaz · USB kablosu');
      await dugme(sayfa, 'Reddet').click();
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'onay_yanit')).map((c) => c.args), [{ kabul: false }]));
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-bekleme'));
      await sahte(sayfa, 'degistir', { son_ret: 'onaylanmadı' });
      await olunca(async () => assert.equal(await sayfa.locator('.ce-ret').textContent(), 'Eşleşme tamamlanmadı: onaylanmadı'));
      assert.deepEqual(
        (await kendiKomutlari(sayfa)).map((c) => c.komut).filter((k) => k === 'eslesme' || k === 'onay_yanit'),
        ['eslesme', 'onay_yanit'],
      );
    }));

  test('the countdown: fixed when a code is first shown, not re-timed by later records, new for a new code, empty when late', () =>
    t.ile(ekle(ornekDurum(), { saat: T }), async (sayfa, { durdur, ilerle }) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await durdur();
      const bar = () =>
        sayfa.evaluate(() => {
          const ic = document.querySelector('.ce-sure-ic');
          const [a] = ic.getAnimations();
          const ayni = window.__ic === ic && window.__anim === a;
          window.__ic = ic;
          window.__anim = a;
          return { sure: a ? a.effect.getTiming().duration : null, ayni, donusum: getComputedStyle(ic).transform };
        });
      await sahte(sayfa, 'degistir', { onay: istek() });
      await sayfa.locator('.ce-onay').waitFor();
      assert.equal((await bar()).sure, 60000);
      // 20 s later a record with the same request: same bar, same pace.
      await ilerle(20000);
      await sahte(sayfa, 'degistir', { onay: istek({ ad: 'Ayşe’nin iPad’i (2)' }), kullanim: { bugun: 5 } });
      await olunca(async () => assert.equal(await baslik(sayfa), 'Ayşe’nin iPad’i (2)'));
      const sonra = await bar();
      assert.equal(sonra.sure, 60000);
      assert.equal(sonra.ayni, true, 'the same bar element and animation');
      // Another code: a new bar over what is left of its own deadline.
      await sahte(sayfa, 'degistir', { onay: istek({ kod: '111 222', bitis: T + 20000 + 45000 }) });
      await olunca(async () => assert.equal(await sayfa.locator('.hane').first().textContent(), '1'));
      const yeni = await bar();
      assert.equal(yeni.sure, 45000);
      assert.equal(yeni.ayni, false);
      // A deadline already passed: empty at once.
      await sahte(sayfa, 'degistir', { onay: istek({ kod: '333 444', bitis: T }) });
      await olunca(async () => assert.equal(await sayfa.locator('.hane').first().textContent(), '3'));
      const gec = await bar();
      assert.equal(gec.sure, 0);
      assert.equal(gec.donusum, 'matrix(0, 0, 0, 1, 0, 0)');
    }));

  test('reduced motion: no entrance or pulse, and the bar stays full', () =>
    t.ile(ekle(ornekDurum({ onay: istek() }), { azHareket: true }), async (sayfa) => {
      await sayfa.locator('.ce-onay').waitFor();
      const [hareketler, donusum] = await sayfa.evaluate(() => [
        document.querySelector('.ce').getAnimations({ subtree: true }).length,
        getComputedStyle(document.querySelector('.ce-sure-ic')).transform,
      ]);
      assert.equal(hareketler, 0);
      assert.equal(donusum, 'none');
      // The waiting view's radar, orbit and pulse stand still too.
      await sahte(sayfa, 'degistir', { onay: null });
      await sayfa.locator('.ce-bekleme').waitFor();
      assert.equal(await sayfa.evaluate(() => document.querySelector('.ce').getAnimations({ subtree: true }).length), 0);
    }));
});

describe('eklendi görünümü', () => {
  const DURUMLAR = [
    [null, 'Android · Mac’in solunda'],
    [[2388, 1668, 120, 264], 'Android · 2388 × 1668, 120 Hz · Mac’in solunda'],
    [[2388, 1668, 0, 264], 'Android · 2388 × 1668 · Mac’in solunda'],
  ];
  test('the device card by its panel; the Bağlı badge only for the connected device', () =>
    t.ile(ekle(bilinenli()), async (sayfa) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      for (const [panel, beklenen] of DURUMLAR) {
        await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet({ panel })] });
        await olunca(async () => assert.equal(await sayfa.locator('.ce-cihaz .alt-yazi').textContent(), beklenen));
      }
      assert.equal(await sayfa.locator('.ce-yeni').evaluate((e) => e.innerText), 'CİHAZ EKLENDİ');
      assert.equal(await sayfa.getByRole('img', { name: 'Eklendi', exact: true }).count(), 1);
      assert.equal(
        await sayfa.locator('.ce-eklendi > p').textContent(),
        'Bu Android tablet artık Mac’in ikinci ekranı olabilir. Sonraki bağlantılarda onay istenmez.',
      );
      assert.equal(await sayfa.locator('.ce-cihaz .ad').textContent(), 'Salon tableti');
      assert.equal(await sayfa.locator('.ce-rozet').count(), 0);
      const ipadBagli = bagli(IPAD, 'Çalışma iPad’i', 'Ios');
      await sahte(sayfa, 'degistir', { bagli: ipadBagli, baglilar: [ipadBagli] });
      await sayfa.waitForTimeout(50);
      assert.equal(await sayfa.locator('.ce-rozet').count(), 0, 'another device is connected');
      const tabletBagli = bagli(TEL, 'Salon tableti', 'Android');
      await sahte(sayfa, 'degistir', { bagli: tabletBagli, baglilar: [tabletBagli] });
      await olunca(async () => assert.equal((await sayfa.locator('.ce-rozet').textContent()).trim(), 'Bağlı'));
    }));

  test('Başka Cihaz Ekle: pairing mode on again and the waiting view without the old refusal', () =>
    t.ile(ekle(bilinenli()), async (sayfa) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet()], son_ret: 'onaylanmadı' });
      await sayfa.locator('.ce-eklendi').waitFor();
      await dugme(sayfa, 'Başka Cihaz Ekle').click();
      await olunca(async () => assert.equal(await yuz(sayfa), 'ce-bekleme'));
      await olunca(async () => assert.deepEqual((await gonderilen(sayfa, 'eslesme')).map((c) => c.args), [{ acik: true }, { acik: true }]));
      await olunca(async () => assert.equal(await sayfa.locator('.ce-ret').count(), 0));
      // The tablet is known now; the next one is the new one.
      await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet(), cihaz(PC, 'Ofis', 'Windows')] });
      await olunca(async () => assert.equal(await baslik(sayfa), 'Ofis'));
    }));

  test('Ayarlarını Aç opens the settings window, then closes this one', () =>
    t.ile(ekle(bilinenli()), async (sayfa) => {
      await sayfa.locator('.ce-bekleme').waitFor();
      await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet()] });
      await dugme(sayfa, 'Ayarlarını Aç').click();
      await olunca(async () =>
        assert.deepEqual(
          (await gonderilen(sayfa, 'pencere', 'plugin:window|close')).map((c) => [c.komut, c.args]),
          [
            ['pencere', { ad: 'ayarlar' }],
            ['plugin:window|close', {}],
          ],
        ),
      );
    }));
});

describe('bilgisayar adı', () => {
  const durum = () => ornekDurum({ ad: 'Ayşe’nin MacBook’u', sistem_adi: 'Ayşe’nin MacBook’u' });
  test('editing: the stored name, no semicolons, Enter and leaving save, Escape and an unchanged name do not', () =>
    t.ile(ekle(durum()), async (sayfa) => {
      const chip = sayfa.locator('.ce-ad');
      await chip.waitFor();
      const alan = sayfa.getByRole('textbox', { name: 'Bu bilgisayarın adı', exact: true });
      const yazimlar = async () => (await gonderilen(sayfa, 'uygulama_yaz')).map((c) => c.args.ayar);
      await chip.click();
      // Loaded with the user's own name (empty), not the shown one.
      assert.equal(await alan.inputValue(), '');
      assert.equal(await alan.evaluate((e) => e === document.activeElement), true);
      assert.equal(await alan.getAttribute('placeholder'), 'Ayşe’nin MacBook’u');
      assert.equal(await alan.getAttribute('maxlength'), '64');
      assert.equal(await alan.getAttribute('spellcheck'), 'false');
      assert.equal(await sayfa.locator('.ce-ad.duzen').count(), 1);
      await alan.pressSequentially(' Stüdyo;Mac ');
      assert.equal(await alan.inputValue(), ' StüdyoMac ');
      await alan.press('Enter');
      await olunca(async () => assert.deepEqual(await yazimlar(), [{ ...ornekDurum().uygulama, ad: 'StüdyoMac' }]));
      await olunca(async () => assert.equal(await sayfa.locator('.ce-ad .ad').textContent(), 'StüdyoMac'));
      // Escape puts the stored name back and sends nothing.
      await chip.click();
      assert.equal(await alan.inputValue(), 'StüdyoMac');
      await alan.fill('Başka');
      await alan.press('Escape');
      await sayfa.locator('.ce-ad:not(.duzen)').waitFor();
      // Unchanged after trimming: nothing.
      await chip.click();
      assert.equal(await alan.inputValue(), 'StüdyoMac');
      await alan.fill('StüdyoMac  ');
      await alan.press('Enter');
      await sayfa.waitForTimeout(50);
      assert.equal((await yazimlar()).length, 1);
      // Emptied and left: the user's name is cleared, the system name shows.
      await chip.click();
      await alan.fill('');
      await sayfa.locator('.ce-govde h1').click();
      await olunca(async () => assert.deepEqual((await yazimlar()).at(-1), { ...ornekDurum().uygulama, ad: '' }));
      assert.equal((await yazimlar()).length, 2);
      await olunca(async () => assert.equal(await sayfa.locator('.ce-ad .ad').textContent(), 'Ayşe’nin MacBook’u'));
    }));

  test('a pasted semicolon never shows', () =>
    t.ile(ekle(durum()), async (sayfa) => {
      await sayfa.locator('.ce-ad').click();
      const alan = sayfa.getByRole('textbox', { name: 'Bu bilgisayarın adı', exact: true });
      await alan.evaluate((e) => {
        e.value = 'a;b;c';
        e.dispatchEvent(new InputEvent('input', { bubbles: true }));
      });
      assert.equal(await alan.inputValue(), 'abc');
    }));
});

describe('dışarıdan gelen metin', () => {
  test('names, codes and reasons are text, never markup', () => {
    const kotu = '<img src=x onerror="window.__ele=1">';
    return t.ile(ekle(bilinenli({ ad: kotu, hata: kotu, onay: istek({ ad: kotu, adres: kotu, kod: '<b>' }) })), async (sayfa) => {
      await sayfa.locator('.ce-onay').waitFor();
      assert.equal(await baslik(sayfa), kotu);
      assert.equal(await sayfa.locator('.ce-tur').textContent(), `İPad · ${kotu}`);
      assert.deepEqual(await sayfa.locator('.hane').allTextContents(), ['<', 'b', '>']);
      await sahte(sayfa, 'degistir', { onay: null, son_ret: kotu });
      await sayfa.locator('.ce-bekleme').waitFor();
      assert.equal(await sayfa.locator('.ce-ad .ad').textContent(), kotu);
      assert.equal(await sayfa.locator('.ce-ret').first().textContent(), `Eşleşme tamamlanmadı: ${kotu}`);
      await sahte(sayfa, 'degistir', { cihazlar: [...bilinenli().cihazlar, yeniTablet({ ad: kotu })] });
      await sayfa.locator('.ce-eklendi').waitFor();
      assert.equal(await sayfa.locator('.ce-cihaz .ad').textContent(), kotu);
      assert.equal(await sayfa.locator('#root img').count(), 0);
      assert.equal(await sayfa.evaluate(() => window.__ele), undefined);
    });
  });
});

describe('uzun ve eksik değerler', () => {
  test('a long request name stays on one line, cut, with the whole name as tooltip', () => {
    const uzun = 'Çok uzun adlı bir tablet '.repeat(6).trim();
    return t.ile(ekle(ornekDurum({ onay: istek({ ad: uzun }) })), async (sayfa) => {
      const h1 = sayfa.locator('.ce-govde h1');
      await h1.waitFor();
      assert.equal(await h1.getAttribute('title'), uzun);
      const [tasar, kesme, satirSayisi] = await h1.evaluate((e) => [
        e.scrollWidth > e.clientWidth,
        getComputedStyle(e).textOverflow,
        Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight || '26')),
      ]);
      assert.equal(tasar, true);
      assert.equal(kesme, 'ellipsis');
      assert.ok(satirSayisi <= 1, String(satirSayisi));
    });
  });

  test('a request and devices with missing fields do not break the window', () =>
    t.ile(ekle(ornekDurum({ cihazlar: [null, { acik: IPAD }], onay: {} })), async (sayfa) => {
      await sayfa.locator('.ce-onay').waitFor();
      assert.equal(await sayfa.locator('.ce-tur').textContent(), 'Cihaz · USB kablosu');
      assert.equal(await sayfa.locator('.hane').count(), 0);
      await sahte(sayfa, 'degistir', { onay: null, cihazlar: [null, { acik: IPAD }, { acik: PC }] });
      await sayfa.locator('.ce-eklendi').waitFor();
      assert.equal(await sayfa.locator('.ce-cihaz .alt-yazi').textContent(), 'Cihaz');
    }));
});

