// The settings window's controls: what each sends, and the name fields.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { aciklamasi, anahtar, sahte, sayfaSec } from './ayarlar-yardim.js';
import { cagrilar, olunca, reddedilenler, tarayiciAc } from './duzen.js';
import { cihazliDurum, ornekDurum } from './ornek-durum.js';

let t;
before(async () => {
  t = await tarayiciAc();
});
after(() => t.kapat());

// Each control: the command it sends, the record it carries (the last one
// with exactly one key changed, with the right JSON type), and the control
// standing still until the push.
describe('denetimler', () => {
  const KONTROLLER = [
    { ad: 'Ağda görünür ol', sayfa: 'Genel', anahtar: 'ag_gorunur', deger: false },
    { ad: 'Güncellemeleri kendiliğinden denetle', sayfa: 'Genel', anahtar: 'otomatik_guncelle', deger: false },
    { ad: 'Açılış animasyonu', sayfa: 'Görünüm', anahtar: 'acilis', deger: false },
  ];
  for (const k of KONTROLLER) {
    test(`switch "${k.ad}" sends ${k.anahtar} = ${k.deger}`, () =>
      t.ile({ durum: cihazliDurum(), tut: ['uygulama_yaz'] }, async (sayfa) => {
        await sayfaSec(sayfa, k.sayfa);
        const once = (await sahte(sayfa, 'durum')).uygulama;
        const dugme = anahtar(sayfa, k.ad);
        assert.equal(await dugme.getAttribute('aria-checked'), String(!k.deger));
        await dugme.click();
        await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 1));
        const [c] = await cagrilar(sayfa, 'uygulama_yaz');
        assert.deepEqual(c.args, { ayar: { ...once, [k.anahtar]: k.deger } });
        await sayfa.waitForTimeout(50);
        assert.equal(await dugme.getAttribute('aria-checked'), String(!k.deger), 'stays put until the push');
        await sahte(sayfa, 'birak', 'uygulama_yaz');
        await olunca(async () => assert.equal(await dugme.getAttribute('aria-checked'), String(k.deger)));
      }));
  }

  test('start at login sends its own command with a boolean', () =>
    t.ile({ durum: ornekDurum(), tut: ['giriste_baslat'] }, async (sayfa) => {
      const dugme = anahtar(sayfa, 'Açılınca başlat');
      await dugme.click();
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'giriste_baslat')).map((c) => c.args), [{ acik: true }]));
      assert.equal(await dugme.getAttribute('aria-checked'), 'false');
      await sahte(sayfa, 'birak', 'giriste_baslat');
      await olunca(async () => assert.equal(await dugme.getAttribute('aria-checked'), 'true'));
      assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 0);
    }));

  test('the tablets choice sends a number and snaps back until the push', () =>
    t.ile({ durum: ornekDurum(), tut: ['uygulama_yaz'] }, async (sayfa) => {
      const secim = sayfa.getByRole('combobox', { name: 'Aynı anda en çok' });
      const once = (await sahte(sayfa, 'durum')).uygulama;
      await secim.selectOption('3');
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 1));
      assert.deepEqual((await cagrilar(sayfa, 'uygulama_yaz'))[0].args.ayar, { ...once, en_cok_tablet: 3 });
      assert.equal(await secim.inputValue(), '1');
      await sahte(sayfa, 'birak', 'uygulama_yaz');
      await olunca(async () => assert.equal(await secim.inputValue(), '3'));
    }));

  test('accent buttons: pressed by colour whatever the case, a click sends the upper-case colour', () =>
    t.ile({ durum: ornekDurum({ uygulama: { ...ornekDurum().uygulama, vurgu: '#ff8a3d' } }), tut: ['uygulama_yaz'] }, async (sayfa) => {
      await sayfaSec(sayfa, 'Görünüm');
      const grup = sayfa.getByRole('group', { name: 'Vurgu rengi' });
      const basili = () => grup.locator('button[aria-pressed="true"]').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')));
      assert.deepEqual(await grup.locator('button').evaluateAll((b) => b.map((x) => x.title)), ['Turuncu', 'Mavi', 'Turkuaz', 'Mercan', 'Mor']);
      assert.deepEqual(await basili(), ['Turuncu']);
      await grup.getByRole('button', { name: 'Mor' }).click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).at(-1)?.args.ayar.vurgu, '#9B82FF'));
      assert.deepEqual(await basili(), ['Turuncu']);
      await sahte(sayfa, 'birak', 'uygulama_yaz');
      await olunca(async () => assert.deepEqual(await basili(), ['Mor']));
      await sahte(sayfa, 'degistir', { uygulama: { vurgu: '#123456' } });
      await olunca(async () => assert.deepEqual(await basili(), []));
    }));

  test('two quick changes both survive', () =>
    t.ile({ durum: ornekDurum(), tut: ['uygulama_yaz'] }, async (sayfa) => {
      const once = (await sahte(sayfa, 'durum')).uygulama;
      await anahtar(sayfa, 'Ağda görünür ol').click();
      await anahtar(sayfa, 'Güncellemeleri kendiliğinden denetle').click();
      await sayfa.getByRole('combobox', { name: 'Aynı anda en çok' }).selectOption('2');
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 3));
      const gonderilen = (await cagrilar(sayfa, 'uygulama_yaz')).map((c) => c.args.ayar);
      assert.deepEqual(gonderilen[0], { ...once, ag_gorunur: false });
      assert.deepEqual(gonderilen[1], { ...once, ag_gorunur: false, otomatik_guncelle: false });
      assert.deepEqual(gonderilen[2], { ...once, ag_gorunur: false, otomatik_guncelle: false, en_cok_tablet: 2 });
      await sahte(sayfa, 'birak', 'uygulama_yaz');
      await olunca(async () => assert.equal(await anahtar(sayfa, 'Güncellemeleri kendiliğinden denetle').getAttribute('aria-checked'), 'false'));
      const sonra = (await sahte(sayfa, 'durum')).uygulama;
      assert.deepEqual(sonra, { ...once, ag_gorunur: false, otomatik_guncelle: false, en_cok_tablet: 2 });
      assert.equal(await anahtar(sayfa, 'Ağda görünür ol').getAttribute('aria-checked'), 'false');
      // Once every record has come, the next write starts from the record alone.
      await sahte(sayfa, 'tutma', 'uygulama_yaz');
      await sahte(sayfa, 'degistir', { uygulama: { ag_gorunur: true } });
      await olunca(async () => assert.equal(await anahtar(sayfa, 'Ağda görünür ol').getAttribute('aria-checked'), 'true'));
      await anahtar(sayfa, 'Güncellemeleri kendiliğinden denetle').click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 4));
      assert.deepEqual((await cagrilar(sayfa, 'uygulama_yaz'))[3].args.ayar, { ...sonra, ag_gorunur: true, otomatik_guncelle: true });
    }));

  test('a failed write changes nothing and is not carried into the next one', () =>
    t.ile({ durum: ornekDurum(), hatalar: { uygulama_yaz: 'Permission denied (os error 13)' } }, async (sayfa) => {
      const once = (await sahte(sayfa, 'durum')).uygulama;
      await anahtar(sayfa, 'Ağda görünür ol').click();
      await olunca(async () => assert.equal((await reddedilenler(sayfa)).length, 1));
      assert.equal(await anahtar(sayfa, 'Ağda görünür ol').getAttribute('aria-checked'), 'true');
      await sahte(sayfa, 'hataVer', 'uygulama_yaz', null);
      await anahtar(sayfa, 'Güncellemeleri kendiliğinden denetle').click();
      await olunca(async () => assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 2));
      assert.deepEqual((await cagrilar(sayfa, 'uygulama_yaz'))[1].args.ayar, { ...once, otomatik_guncelle: false });
    }));
});

describe('ad alanı', () => {
  const ad = (sayfa) => sayfa.getByRole('textbox', { name: 'Bu bilgisayarın adı' });
  const adYazimlari = async (sayfa) => (await cagrilar(sayfa, 'uygulama_yaz')).map((c) => c.args.ayar.ad);

  test('";" never enters; Enter commits the trimmed text with the rest of the record', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      const once = (await sahte(sayfa, 'durum')).uygulama;
      await ad(sayfa).click();
      await sayfa.keyboard.type('  Ofis;Mac; ');
      assert.equal(await ad(sayfa).inputValue(), '  OfisMac ');
      await sayfa.keyboard.press('Enter');
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'uygulama_yaz')).map((c) => c.args.ayar), [{ ...once, ad: 'OfisMac' }]));
      await olunca(async () => assert.equal(await ad(sayfa).inputValue(), 'OfisMac'));
      assert.notEqual(await sayfa.evaluate(() => document.activeElement?.className), 'ad-alani');
    }));

  test('Escape restores the record and sends nothing; unchanged text sends nothing', () =>
    t.ile({ durum: ornekDurum({ uygulama: { ...ornekDurum().uygulama, ad: 'Stüdyo' } }) }, async (sayfa) => {
      await ad(sayfa).click();
      await sayfa.keyboard.press('End');
      await sayfa.keyboard.type(' 2');
      await sayfa.keyboard.press('Escape');
      await olunca(async () => assert.equal(await ad(sayfa).inputValue(), 'Stüdyo'));
      // The field gives up the focus right after.
      await olunca(async () => assert.notEqual(await sayfa.evaluate(() => document.activeElement?.className), 'ad-alani'));
      await ad(sayfa).fill('  Stüdyo ');
      await ad(sayfa).blur();
      await sayfa.waitForTimeout(50);
      assert.deepEqual(await adYazimlari(sayfa), []);
      assert.equal(await ad(sayfa).inputValue(), 'Stüdyo');
    }));

  test('an emptied field sends the empty text and the system name shows as placeholder', () =>
    t.ile({ durum: ornekDurum({ ad: 'Stüdyo', uygulama: { ...ornekDurum().uygulama, ad: 'Stüdyo' } }) }, async (sayfa) => {
      await ad(sayfa).fill('');
      await ad(sayfa).press('Enter');
      await olunca(async () => assert.deepEqual(await adYazimlari(sayfa), ['']));
      assert.equal(await ad(sayfa).inputValue(), '');
      assert.equal(await ad(sayfa).getAttribute('placeholder'), 'Stüdyo Mac');
      await olunca(async () => assert.match(await aciklamasi(sayfa, 'Ağda görünür ol').textContent(), /\(Stüdyo Mac\)/));
    }));

  test('the network name field takes 40 characters and sends ag_adi', () =>
    t.ile({ durum: ornekDurum() }, async (sayfa) => {
      const alan = sayfa.getByRole('textbox', { name: 'Ağın adı' });
      await alan.click();
      await sayfa.keyboard.type('Ev;'.repeat(20));
      assert.equal((await alan.inputValue()).length, 40);
      await alan.fill('Ev');
      await alan.press('Enter');
      await olunca(async () => assert.deepEqual((await cagrilar(sayfa, 'ag_adi')).map((c) => c.args), [{ ad: 'Ev' }]));
      await olunca(async () => assert.equal(await alan.inputValue(), 'Ev'));
      assert.equal((await cagrilar(sayfa, 'uygulama_yaz')).length, 0);
    }));
});

