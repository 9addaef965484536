// One function per command of the native side. Each returns the invocation's
// promise unchanged: it resolves with the command's JSON result and rejects
// with its error text; callers decide what a failure means to them.
// The status itself is read by useDurum only (durum.js).
import { cagir } from './kopru.js';

export const komutlar = {
  ayarYaz: (acik, ayar) => cagir('ayar_yaz', { acik, ayar }),
  unut: (acik) => cagir('unut', { acik }),
  baglantiyiKes: (acik) => cagir('baglantiyi_kes', { acik: acik ?? null }),
  profil: (acik, acikMi) => cagir('profil', { acik, acikMi }),
  agAdi: (ad) => cagir('ag_adi', { ad }),
  dosyaGonder: (acik, yollar) => cagir('dosya_gonder', { acik, yollar: yollar ?? null }),
  dosyaGoster: (yol) => cagir('dosya_goster', { yol }),
  guncellemeDenetle: () => cagir('guncelleme_denetle', {}),
  guncelleKur: () => cagir('guncelle_kur', {}),
  yeniliklerGoruldu: () => cagir('yenilikler_goruldu', {}),
  eslesme: (acik) => cagir('eslesme', { acik }),
  onayYanit: (kabul) => cagir('onay_yanit', { kabul }),
  uygulamaYaz: (ayar) => cagir('uygulama_yaz', { ayar }),
  giristeBaslat: (acik) => cagir('giriste_baslat', { acik }),
  ac: (hedef) => cagir('ac', { hedef }),
  pencere: (ad) => cagir('pencere', { ad }),
  menuKapat: () => cagir('menu_kapat', {}),
  cik: () => cagir('cik', {}),
};
