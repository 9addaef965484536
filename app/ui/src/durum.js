// The status record as the page sees it: useDurum keeps it current, useVurgu
// applies the accent, and the two writers send whole settings records.
import { useEffect, useState } from 'preact/hooks';
import { cagir, dinle, pencere, pencereEtiketi } from './kopru.js';
import { komutlar } from './komutlar.js';
import { vurguUstuRengi } from './yardimci.js';
import { BekleyenYazimlar } from './yazim.js';

// The newest record that reached this page, by whichever path.
let enSonDurum = null;
// Whether this page has shown its window (at most once per load).
let pencereGosterildi = false;

const uygulamaYazimlari = new BekleyenYazimlar();
const cihazYazimlari = new Map(); // device key -> BekleyenYazimlar

const cihazAyari = (d, acik) => (Array.isArray(d?.cihazlar) ? d.cihazlar.find((c) => c?.acik === acik)?.ayar : undefined);

function durumGeldi(d) {
  enSonDurum = d;
  uygulamaYazimlari.kayitGeldi(d.uygulama);
  for (const [acik, yazimlar] of cihazYazimlari) {
    const ayar = cihazAyari(d, acik);
    if (ayar === undefined) cihazYazimlari.delete(acik);
    else yazimlar.kayitGeldi(ayar);
  }
}

function ilkGosterim() {
  if (pencereGosterildi) return;
  // The menu-bar panel is shown only by the native side, under the tray icon.
  if (pencereEtiketi() === 'menu') return;
  pencereGosterildi = true;
  requestAnimationFrame(() => {
    pencere.goster().then(
      () => pencere.odakla().catch(() => {}),
      () => {},
    );
  });
}

// The last status record (null until the first one), kept current while the
// calling view is on screen: from the "durum" event, one `durum` invocation
// at mount and one on every activation of the window.
export function useDurum() {
  const [durum, setDurum] = useState(null);

  useEffect(() => {
    let gitti = false;
    let aboneligiBitir = null;
    const al = (d) => {
      if (gitti || !d || typeof d !== 'object' || Array.isArray(d)) return;
      durumGeldi(d);
      setDurum(d);
    };
    dinle('durum', al).then(
      (bitir) => {
        if (gitti) bitir();
        else aboneligiBitir = bitir;
      },
      () => {},
    );
    const iste = () => cagir('durum').then(al, () => {});
    iste();
    window.addEventListener('focus', iste);
    return () => {
      gitti = true;
      if (aboneligiBitir) aboneligiBitir();
      window.removeEventListener('focus', iste);
    };
  }, []);

  useEffect(() => {
    if (durum) ilkGosterim();
  }, [durum]);

  return durum;
}

// Applies the accent colour and the readable text colour for it; an empty
// value leaves the colours as they are.
export function useVurgu(vurgu) {
  useEffect(() => {
    if (typeof vurgu !== 'string' || vurgu === '') return;
    const kok = document.documentElement.style;
    kok.setProperty('--vurgu', vurgu);
    kok.setProperty('--vurgu-ustu', vurguUstuRengi(vurgu));
  }, [vurgu]);
}

function yazVeIzle(yazimlar, kayit, anahtar, deger, gonder, sonKayit) {
  const { kayit: gidecek, belirtec } = yazimlar.yaz(kayit, anahtar, deger);
  return gonder(gidecek).then(
    (s) => {
      yazimlar.bitti(anahtar, belirtec, true, sonKayit());
      return s;
    },
    (h) => {
      yazimlar.bitti(anahtar, belirtec, false, sonKayit());
      throw h;
    },
  );
}

// Sends the application settings with one key changed (`uygulama_yaz`).
export function uygulamaDegistir(anahtar, deger) {
  const kayit = enSonDurum?.uygulama;
  if (!kayit || typeof kayit !== 'object') return Promise.reject('durum yok');
  return yazVeIzle(uygulamaYazimlari, kayit, anahtar, deger, komutlar.uygulamaYaz, () => enSonDurum?.uygulama);
}

// Sends one device's settings with one key changed (`ayar_yaz`).
export function cihazAyariDegistir(acik, anahtar, deger) {
  const kayit = cihazAyari(enSonDurum, acik);
  if (!kayit || typeof kayit !== 'object') return Promise.reject('cihaz tanınmıyor');
  let yazimlar = cihazYazimlari.get(acik);
  if (!yazimlar) cihazYazimlari.set(acik, (yazimlar = new BekleyenYazimlar()));
  return yazVeIzle(
    yazimlar,
    kayit,
    anahtar,
    deger,
    (ayar) => komutlar.ayarYaz(acik, ayar),
    () => cihazAyari(enSonDurum, acik),
  );
}

// Sends one device's settings with several keys changed at once (the side
// and the offset of the arrangement), under the same rule as above.
export function cihazAyariYamala(acik, yama) {
  const kayit = cihazAyari(enSonDurum, acik);
  if (!kayit || typeof kayit !== 'object') return Promise.reject('cihaz tanınmıyor');
  let yazimlar = cihazYazimlari.get(acik);
  if (!yazimlar) cihazYazimlari.set(acik, (yazimlar = new BekleyenYazimlar()));
  const belirtecler = [];
  let gidecek = kayit;
  for (const [anahtar, deger] of Object.entries(yama)) {
    const y = yazimlar.yaz(kayit, anahtar, deger);
    gidecek = y.kayit;
    belirtecler.push([anahtar, y.belirtec]);
  }
  const bitir = (basarili) => {
    for (const [anahtar, belirtec] of belirtecler) yazimlar.bitti(anahtar, belirtec, basarili, cihazAyari(enSonDurum, acik));
  };
  return komutlar.ayarYaz(acik, gidecek).then(
    (s) => {
      bitir(true);
      return s;
    },
    (h) => {
      bitir(false);
      throw h;
    },
  );
}
