// What each version brings, shown in the release-notes window, and the pure
// rules of that window (which entry, stepping, whether to mark as seen).
// No DOM here, so node tests import it.

export const yenilikNotlari = [
  {
    surum: '0.1.0',
    tarih: 'Kasım 2026',
    yenilikler: [
      {
        simge: 'pano',
        baslik: 'Ortak pano',
        aciklama: 'Bilgisayarda kopyaladığınız metin ve görseller tablette yapıştırılır; tablette kopyaladığınız da bilgisayarda.',
      },
      {
        simge: 'dosya',
        baslik: 'Dosya gönderme',
        aciklama:
          'Dosyayı menüdeki bağlı cihaz kartına sürükleyin ya da \u201cDosya Gönder\u201de tıklayın. Tabletten gelenler İndirilenler klasörüne kaydedilir.',
      },
      {
        simge: 'pil',
        baslik: 'Kalite ön ayarları ve tabletin pili',
        aciklama: 'Pil tasarrufu, Dengeli, En iyi. Tabletin pili menüde görünür; pil azalınca görüntü kendiliğinden tasarrufa geçer.',
      },
      {
        simge: 'ayna',
        baslik: 'Ayna kipi',
        aciklama: 'Ekranı genişletmek yerine bilgisayarın ekranını tablette aynen gösterin: sunum ve ders için.',
      },
      {
        simge: 'tablet',
        baslik: 'Birden çok tablet',
        aciklama: 'Aynı anda birkaç tablet bağlayın; her biri ayrı ekran olur (Ayarlar \u2192 Genel).',
      },
      {
        simge: 'yer',
        baslik: 'Yer profilleri',
        aciklama: 'Evde ve ofiste farklı diziliş: bir cihazın ayarlarını yalnız bu ağ için kaydedin, ağ değişince kendiliğinden geçer.',
      },
      {
        simge: 'dokunmatik',
        baslik: 'Telefon dokunmatik yüzey',
        aciklama: 'Android telefonu bilgisayarın dokunmatik yüzeyi ve klavyesi yapın.',
      },
      {
        simge: 'kalem',
        baslik: 'Kalem basıncı',
        aciklama: 'Apple Pencil ve kalemli Android tabletlerde basınç ve eğim çizim uygulamalarına iletilir.',
      },
      {
        simge: 'dizilis',
        baslik: 'Dizilişte kenar boyunca kaydırma',
        aciklama: 'Tableti bilgisayarın kenarında istediğiniz yere kaydırın; fare iki ekran arasında yalnız oradan geçer.',
      },
      {
        simge: 'guncelleme',
        baslik: 'Tek tıkla güncelleme',
        aciklama: 'Yeni sürüm çıkınca menünün başında çubuk görünür; tıklayınca iner ve kurulur.',
      },
      {
        simge: 'duzeltme',
        baslik: 'Düzeltmeler',
        aciklama: 'Windows\u2019ta tablette fare imleci görünür; ayarlar penceresi donmaz ve beyaz açılmaz.',
      },
    ],
  },
];

// How long an item stays in story mode before the next one.
export const hikayeSuresi = 6000;

// The entry of a version; a version without one of its own gets the first.
export function surumNotu(surum, notlar = yenilikNotlari) {
  return notlar.find((n) => n.surum === surum) ?? notlar[0];
}

// Steps through the items, never past the first or the last.
export const sonrakiSira = (sira, toplam) => Math.max(0, Math.min(toplam - 1, sira + 1));
export const oncekiSira = (sira) => Math.max(0, sira - 1);

// Whether a status record asks for the running version's notes to be marked
// as seen: the last version seen is not the running one.
export function gorulduGerekir(durum) {
  if (!durum || typeof durum !== 'object') return false;
  return durum.uygulama?.son_surum !== durum.surum;
}
