// A known device's page in the settings window: its header card and every
// setting the host keeps for it. The page keeps no copy of the settings:
// each change sends the device's whole record with the change in it, and the
// controls show the new value when the next status record brings it.
import { useState } from 'preact/hooks';
import { Anahtar, Grup, Karo, Parcali, Satir, Secim, YakindaRozeti } from './bloklar.jsx';
import {
  agYazisi,
  baglantiBul,
  boyutCoz,
  cizilebilirBoyut,
  cozunurlukSecenekleri,
  duzenleyiciBoyutu,
  ekranYazisi,
  hzCoz,
  hzSecenekleri,
  kendiGirdisiMi,
} from './cihaz-hesap.js';
import { YANLAR } from './dizilis-hesap.js';
import { DizilisDuzenleyici } from './dizilis.jsx';
import { cihazAyariYamala } from './durum.js';
import { komutlar } from './komutlar.js';
import { bilgisayarSozu, kaliteAciklamalari, kaliteAdlari, platformAdi, tabletMi } from './yardimci.js';
import './cihaz-sayfasi.css';

const sessiz = () => {};

const KALITELER = ['EnIyi', 'Dengeli', 'PilTasarrufu'];
const ITMELER = [
  ['Hafif', 'Hafif'],
  ['Orta', 'Orta'],
  ['Guclu', 'Güçlü'],
];
const CTRL_SECENEKLERI = [
  ['komut', 'Komut (⌘)'],
  ['kontrol', 'Kontrol (⌃)'],
];
const DOKUNMA = [
  ['Dokun, sürükle', 'Dokunmak tıklar; sürüklemek sol tuşla sürükler.'],
  ['Basılı tut', 'Parmak yarım saniye kıpırdamazsa sağ tık.'],
  ['İki parmak', 'İki parmakla kaydırmak tekerlek gibi kaydırır; iki parmakla dokunmak sağ tık.'],
  ['Kalem basıncı', 'Apple Pencil ve kalemli Android tabletlerde basınç ve eğim çizim uygulamalarına iletilir.'],
  ['Kısayol şeridi', 'Tabletin kenarındaki şeritten kopyala, yapıştır, geri al; tuşlar bilgisayarın sistemine göre gönderilir.'],
];

export function CihazSayfasi({ cihaz, durum }) {
  const [unutOnayi, setUnutOnayi] = useState(false);

  const ayar = cihaz.ayar && typeof cihaz.ayar === 'object' ? cihaz.ayar : {};
  const baglanti = baglantiBul(durum, cihaz.acik);
  const bagli = !!baglanti;
  const soz = bilgisayarSozu();
  const tablet = tabletMi(cihaz.tur);
  const kendiGirdisi = kendiGirdisiMi(cihaz.tur);
  const ag = agYazisi(durum.ag);
  const ad = typeof cihaz.ad === 'string' ? cihaz.ad : '';

  // One change: the whole record as last received, with the patch in place.
  const ayarDegistir = (yama) => {
    cihazAyariYamala(cihaz.acik, yama).catch(sessiz);
  };
  const anahtarSatiri = (etiket, aciklama, alan) => (
    <Satir etiket={etiket} aciklama={aciklama}>
      <Anahtar acik={!!ayar[alan]} etiket={etiket} degisti={(v) => ayarDegistir({ [alan]: v })} />
    </Satir>
  );

  const dosyaGonder = () => komutlar.dosyaGonder(cihaz.acik).catch(sessiz);
  const cozunurluk = cozunurlukSecenekleri(cihaz);
  const hz = hzSecenekleri(cihaz);
  const girdi = !!ayar.girdi;
  const kenarCikis = !!ayar.kenar_cikis;

  return (
    <div class="cihaz-sayfasi">
      <div class="cihaz-karti">
        <Karo tur={cihaz.tur} boy={42} />
        <div class="bilgi">
          <span class="ad" title={ad}>
            {ad}
          </span>
          <span class="ozet">
            <span class={bagli ? 'nokta yesil' : 'nokta'} aria-hidden="true" />
            {/* Wraps only between its facts: a size or the battery stays whole. */}
            <span>
              <Parcali metin={`${platformAdi(cihaz.tur)} · ${bagli ? 'Bağlı' : 'Bağlı değil'} · ${ekranYazisi(cihaz, baglanti)}`} />
            </span>
          </span>
        </div>
        {bagli ? (
          <div class="dugmeler">
            <button type="button" class="dugme" onClick={dosyaGonder}>
              Dosya Gönder…
            </button>
            <button type="button" class="dugme" onClick={() => komutlar.baglantiyiKes(cihaz.acik).catch(sessiz)}>
              Bağlantıyı Kes
            </button>
          </div>
        ) : null}
      </div>

      {ag != null ? (
        <Grup
          baslik="Yer"
          not={cihaz.profil ? `Bu cihazın aşağıdaki ayarları yalnız “${ag}” ağındayken geçerli; başka ağda genel ayarlar kullanılır.` : null}
        >
          <Satir
            etiket={`Bu ağa özel ayarlar (${ag})`}
            aciklama="Evde ve ofiste farklı diziliş ya da çözünürlük: açınca buradaki değişiklikler yalnız bu ağda geçerli olur. Ağ değişince kendiliğinden geçilir."
          >
            <Anahtar acik={!!cihaz.profil} etiket="Bu ağa özel ayarlar" degisti={(v) => komutlar.profil(cihaz.acik, v).catch(sessiz)} />
          </Satir>
        </Grup>
      ) : null}

      <Grup baslik="Ekran" not={bagli ? 'Ekran, fare ve klavye ayarları bir sonraki bağlantıda uygulanır.' : null}>
        <div class="satir dikey">
          <div class="metin">
            <div class="etiket">Diziliş</div>
            <div class="aciklama">{`${ad} ekranını sürükleyip ${soz.in} ekranının yanına, üstüne ya da altına bırakın; kenar boyunca kaydırarak farenin nereden geçeceğini seçin.`}</div>
          </div>
          <DizilisDuzenleyici
            mac={cizilebilirBoyut(durum.mac_ekrani)}
            macAdi={typeof durum.ad === 'string' ? durum.ad : ''}
            cihaz={cizilebilirBoyut(duzenleyiciBoyutu(cihaz))}
            cihazAdi={ad}
            yer={YANLAR.includes(ayar.yerlesim) ? ayar.yerlesim : 'Sol'}
            kayma={typeof ayar.kayma === 'number' && Number.isFinite(ayar.kayma) ? ayar.kayma : null}
            degisti={(yan, kayma) => ayarDegistir({ yerlesim: yan, kayma })}
          />
        </div>
        <Satir etiket="Çözünürlük" aciklama={`Küçüğü seçilirse yazılar irileşir, ağ ve ${soz.yalin} rahatlar; görüntü cihazın ekranına büyütülür.`}>
          <Secim
            deger={cozunurluk.deger}
            etiket="Çözünürlük"
            secenekler={cozunurluk.secenekler}
            degisti={(v) => ayarDegistir({ cozunurluk: boyutCoz(v) })}
          />
        </Satir>
        <Satir etiket="Yenileme hızı" aciklama={`Otomatikte ${soz.yalin} yetişemezse yarısına iner.`}>
          <Secim deger={hz.deger} etiket="Yenileme hızı" secenekler={hz.secenekler} degisti={(v) => ayarDegistir({ hz: hzCoz(v) })} />
        </Satir>
        <Satir etiket="Kalite" aciklama={Object.hasOwn(kaliteAciklamalari, String(ayar.kalite)) ? kaliteAciklamalari[ayar.kalite] : ''}>
          <Secim
            deger={ayar.kalite ?? ''}
            etiket="Kalite"
            secenekler={KALITELER.map((k) => [k, kaliteAdlari[k]])}
            degisti={(v) => ayarDegistir({ kalite: v })}
          />
        </Satir>
        {tablet
          ? anahtarSatiri(
              'Pil azalınca tasarruf',
              'Tabletin pili %20’nin altına inip şarjda değilse görüntü kendiliğinden pil tasarrufuna geçer; şarja takılınca döner.',
              'pil_tasarrufu',
            )
          : null}
        {anahtarSatiri('Ayna', `Ekranı genişletmek yerine ${soz.in} ana ekranını aynen gösterir: sunum ve ders için. Dizilişin yerine geçer.`, 'ayna')}
        {anahtarSatiri('Keskin yazı', 'Ekran iki kat çözünürlükte çizilip küçültülür: yazı daha keskin, Mac biraz daha çok çalışır.', 'ust_ornekle')}
        {anahtarSatiri('Bilgi şeridi', 'Kare hızı, Mbit ve gecikme ikinci ekranın üstünde görünür.', 'serit')}
        <Satir etiket="macOS ekran ayarları" aciklama="Bağlıyken ikinci ekran macOS’un Ekranlar ayarında da görünür.">
          <button type="button" class="dugme" onClick={() => komutlar.ac('ekranlar').catch(sessiz)}>
            Ekranlar Ayarları…
          </button>
        </Satir>
      </Grup>

      {kendiGirdisi ? (
        <Grup baslik="Fare ve Klavye">
          <Satir etiket={`Bu cihazın faresi ve klavyesi ${soz.i} kontrol etsin`} aciklama={`İmleç ikinci ekrandan ${soz.in} kendi ekranına da geçer.`}>
            <Anahtar acik={girdi} etiket={`Fare ve klavye ${soz.i} kontrol etsin`} degisti={(v) => ayarDegistir({ girdi: v })} />
          </Satir>
          <Satir etiket="Kenardan geçiş" aciklama="İmleç dış kenara itilince fare ve klavye Windows’a döner." soluk={!girdi}>
            <Anahtar acik={girdi && kenarCikis} etiket="Kenardan geçiş" kapali={!girdi} degisti={(v) => ayarDegistir({ kenar_cikis: v })} />
          </Satir>
          <Satir etiket="Geçiş için itme" aciklama="Yanlışlıkla geçmemek için kenara ne kadar itmek gerektiği." soluk={!girdi || !kenarCikis}>
            <Secim
              deger={ayar.itme ?? ''}
              etiket="Geçiş için itme"
              kapali={!girdi || !kenarCikis}
              secenekler={ITMELER}
              degisti={(v) => ayarDegistir({ itme: v })}
            />
          </Satir>
          <Satir
            etiket="Ctrl tuşu"
            aciklama={ayar.ctrl_komut ? 'Ctrl+C Mac’te kopyalar; Windows tuşu Kontrol olur.' : 'Ctrl Mac’te Kontrol kalır; Windows tuşu Komut olur.'}
            soluk={!girdi}
          >
            <Secim
              deger={ayar.ctrl_komut ? 'komut' : 'kontrol'}
              etiket="Ctrl tuşu"
              kapali={!girdi}
              secenekler={CTRL_SECENEKLERI}
              degisti={(v) => ayarDegistir({ ctrl_komut: v === 'komut' })}
            />
          </Satir>
          <Satir etiket="Çıkış kısayolu" rozet={<span class="rozet">Değiştirme yakında</span>} aciklama="İkinci ekrandan çıkıp Windows masaüstüne döner.">
            <span class="tuslar">Ctrl + Alt + Q</span>
          </Satir>
        </Grup>
      ) : null}

      {tablet ? (
        <Grup baslik="Dokunma" not="Jestler tablette çözülür; ayarlanabilir olmaları sonraki sürümde.">
          {DOKUNMA.map(([etiket, aciklama]) => (
            <Satir key={etiket} etiket={etiket} aciklama={aciklama} />
          ))}
        </Grup>
      ) : null}

      <Grup baslik="Paylaşım">
        {anahtarSatiri('Pano paylaşımı', `Mac’te kopyalanan metin ve görsel ${ad}’de yapıştırılır; tersi de.`, 'pano')}
        <Satir
          etiket="Dosya gönder"
          aciklama={`Menüdeki bağlı cihaz kartına dosya sürükleyin ya da “Dosya Gönder”e tıklayın. ${ad}’den gelenler İndirilenler klasörüne kaydedilir.`}
        >
          <button type="button" class="dugme" disabled={!bagli} onClick={dosyaGonder}>
            Dosya Gönder…
          </button>
        </Satir>
        <Satir etiket="Sayfayı öbür ekrana gönder" rozet={<YakindaRozeti />} aciklama="Öndeki tarayıcı sekmesi öbür cihazda açılır." soluk>
          <Anahtar acik={false} etiket="Sayfayı öbür ekrana gönder" kapali />
        </Satir>
      </Grup>

      <Grup baslik="Cihaz">
        {unutOnayi ? (
          <Satir
            etiket="Bu cihazı unut"
            aciklama={
              bagli
                ? `${ad} listeden silinir ve bağlantısı kesilir. Yeniden bağlanması için Cihaz Ekle gerekir.`
                : `${ad} listeden silinir. Yeniden bağlanması için Cihaz Ekle gerekir.`
            }
          >
            <div class="dugmeler">
              <button type="button" class="dugme" onClick={() => setUnutOnayi(false)}>
                Vazgeç
              </button>
              <button type="button" class="dugme tehlike" onClick={() => komutlar.unut(cihaz.acik).catch(sessiz)}>
                Unut
              </button>
            </div>
          </Satir>
        ) : (
          <Satir etiket="Bu cihazı unut" aciklama={`Yeniden bağlanması için ${soz.te} Cihaz Ekle gerekir.`}>
            <button type="button" class="dugme tehlike" onClick={() => setUnutOnayi(true)}>
              Unut…
            </button>
          </Satir>
        )}
      </Grup>
    </div>
  );
}
