// The settings window: the sidebar with the known devices and two pages,
// and the content area with the selected page.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Anahtar, Grup, Karo, Satir, Secim } from './bloklar.jsx';
import { CihazSayfasi } from './cihaz-sayfasi.jsx';
import { uygulamaDegistir, useDurum, useVurgu } from './durum.js';
import { komutlar } from './komutlar.js';
import { SURUKLEME_OZNITELIGI } from './kopru.js';
import { HareketliLogo, Logo } from './logo.jsx';
import { aramaEslesir, bilgisayarSozu, indirmeYuzdesi, kisaTarihSaat, vurguRenkleri } from './yardimci.js';

const surukle = { [SURUKLEME_OZNITELIGI]: 'true' };
const sessiz = () => {};
const GORUNUM = { tur: 'gorunum' };
const GENEL = { tur: 'genel' };

const liste = (x) => (Array.isArray(x) ? x : []);

// Selection rule: keep a page or a device that still exists, else the first
// known device, else the general page.
function gecerliSecim(durum, secim) {
  const cihazlar = liste(durum.cihazlar);
  if (secim && secim.tur !== 'cihaz') return secim;
  if (secim && cihazlar.some((c) => c.acik === secim.acik)) return secim;
  return cihazlar.length > 0 ? { tur: 'cihaz', acik: cihazlar[0].acik } : GENEL;
}

// One text per selection: a device by its key, a page by its kind.
const secimKimligi = (secim) => (secim.tur === 'cihaz' ? `cihaz:${secim.acik}` : secim.tur);

export function AyarlarPenceresi() {
  const durum = useDurum();
  useVurgu(durum?.uygulama?.vurgu);
  const [secim, setSecim] = useState(null);
  const [arama, setArama] = useState('');
  const govde = useRef(null);

  useEffect(() => {
    if (!durum) return;
    const gecerli = gecerliSecim(durum, secim);
    if (gecerli !== secim) setSecim(gecerli);
  }, [durum, secim]);

  // A newly selected page opens at its top, not where the last one was left.
  const secimAnahtari = durum ? secimKimligi(gecerliSecim(durum, secim)) : null;
  useLayoutEffect(() => {
    if (govde.current) govde.current.scrollTop = 0;
  }, [secimAnahtari]);

  if (!durum) return null;
  // The rule is applied while drawing too, so the first record is drawn with
  // its selection at once, not one frame later.
  const gorunen = gecerliSecim(durum, secim);
  const cihazlar = liste(durum.cihazlar);
  const cihaz = gorunen.tur === 'cihaz' ? cihazlar.find((c) => c.acik === gorunen.acik) : null;
  const baslik = cihaz ? cihaz.ad : gorunen.tur === 'gorunum' ? 'Görünüm' : 'Genel';

  return (
    <div class="pencere">
      <Kenar durum={durum} secim={gorunen} sec={setSecim} arama={arama} setArama={setArama} />
      <main class="icerik">
        <div class="icerik-ust" {...surukle}>
          <h1 title={baslik} {...surukle}>
            {baslik}
          </h1>
        </div>
        <div class="icerik-govde" ref={govde}>
          {durum.hata ? (
            <div class="uyari" role="alert">
              <span>{`Marlu Display başlatılamadı: ${durum.hata}`}</span>
            </div>
          ) : null}
          {cihaz ? (
            <CihazSayfasi key={cihaz.acik} cihaz={cihaz} durum={durum} />
          ) : gorunen.tur === 'gorunum' ? (
            <GorunumSayfasi durum={durum} />
          ) : (
            <GenelSayfa durum={durum} />
          )}
        </div>
      </main>
    </div>
  );
}

function Kenar({ durum, secim, sec, arama, setArama }) {
  const cihazlar = liste(durum.cihazlar);
  const bagliAnahtarlar = new Set(liste(durum.baglilar).map((b) => b?.acik));
  const eslesen = cihazlar.filter((c) => aramaEslesir(c.ad, arama));
  return (
    <nav class="kenar" aria-label="Cihazlar ve bölümler">
      <div class="kenar-ust" {...surukle} />
      <label class="arama">
        <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" aria-hidden="true">
          <circle cx="11" cy="11" r="7" />
          <path d="M20 20L16.5 16.5" />
        </svg>
        <input type="search" placeholder="Ara" aria-label="Cihazlarda ara" value={arama} onInput={(e) => setArama(e.currentTarget.value)} />
      </label>
      <div class="kenar-baslik">
        <span>Cihazlar</span>
        <button type="button" class="kenar-ekle" aria-label="Cihaz Ekle" title="Cihaz Ekle" onClick={() => komutlar.pencere('cihaz-ekle').catch(sessiz)}>
          <svg width="11" height="11" viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" aria-hidden="true">
            <path d="M6 1.5V10.5M1.5 6H10.5" />
          </svg>
        </button>
      </div>
      {eslesen.map((c) => (
        <button
          type="button"
          key={c.acik}
          class="kenar-oge"
          aria-current={secim.tur === 'cihaz' && secim.acik === c.acik ? 'page' : undefined}
          onClick={() => sec({ tur: 'cihaz', acik: c.acik })}
        >
          <Karo tur={c.tur} boy={20} />
          <span class="ad">{c.ad}</span>
          {bagliAnahtarlar.has(c.acik) ? <span class="nokta yesil" role="img" aria-label="Bağlı" /> : null}
        </button>
      ))}
      {cihazlar.length === 0 ? (
        <div class="kenar-bos">Henüz cihaz yok. Eklemek için + düğmesine basın.</div>
      ) : eslesen.length === 0 ? (
        <div class="kenar-bos">Eşleşen cihaz yok.</div>
      ) : null}
      <div class="kenar-ayrac" aria-hidden="true" />
      <button type="button" class="kenar-oge" aria-current={secim.tur === 'gorunum' ? 'page' : undefined} onClick={() => sec(GORUNUM)}>
        <SayfaKarosu sayfa="gorunum" />
        <span class="ad">Görünüm</span>
      </button>
      <button type="button" class="kenar-oge" aria-current={secim.tur === 'genel' ? 'page' : undefined} onClick={() => sec(GENEL)}>
        <SayfaKarosu sayfa="genel" />
        <span class="ad">Genel</span>
      </button>
      <div class="marka">
        <Logo yukseklik={13} dolu={durum.bagli != null} />
        <span>
          <b>Marlu</b>
          {` Display ${durum.surum ?? ''}`}
        </span>
      </div>
    </nav>
  );
}

function SayfaKarosu({ sayfa }) {
  const gorunum = sayfa === 'gorunum';
  return (
    <span class="karo" aria-hidden="true" style={{ width: '20px', height: '20px', borderRadius: '5px', background: gorunum ? '#8E5BD9' : '#6B7393' }}>
      <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width="2.4" stroke-linecap="round">
        {gorunum ? (
          <>
            <circle cx="12" cy="12" r="8" />
            <path d="M12 4V20" />
          </>
        ) : (
          <>
            <path d="M4 7H14M18 7H20M4 17H6M10 17H20" />
            <circle cx="16" cy="7" r="2" />
            <circle cx="8" cy="17" r="2" />
          </>
        )}
      </svg>
    </span>
  );
}

function GorunumSayfasi({ durum }) {
  const uygulama = durum.uygulama ?? {};
  const [oynat, setOynat] = useState(0);
  const vurgu = typeof uygulama.vurgu === 'string' ? uygulama.vurgu.toLowerCase() : '';
  return (
    <>
      <Grup baslik="Açılış">
        <Satir etiket="Açılış animasyonu" aciklama="md açılıp “marlu display” olur; ekran dolar ve yankılar yayılır. Cihaz Ekle açılırken oynar.">
          <Anahtar acik={!!uygulama.acilis} etiket="Açılış animasyonu" degisti={(v) => uygulamaDegistir('acilis', v).catch(sessiz)} />
        </Satir>
        <div class="onizleme">
          <HareketliLogo yukseklik={28} dalgali acik={!!uygulama.acilis} oynat={oynat} />
        </div>
        <Satir etiket="Önizleme">
          <button type="button" class="dugme" disabled={!uygulama.acilis} onClick={() => setOynat((n) => n + 1)}>
            Yeniden Oynat
          </button>
        </Satir>
      </Grup>
      <Grup baslik="Renk">
        <Satir etiket="Vurgu rengi" aciklama="Anahtarlar, seçili satır ve Marlu işaretindeki ekran bu rengi kullanır.">
          <div class="renkler" role="group" aria-label="Vurgu rengi">
            {vurguRenkleri.map(([ad, renk]) => (
              <button
                type="button"
                key={renk}
                aria-label={ad}
                title={ad}
                aria-pressed={vurgu === renk.toLowerCase() ? 'true' : 'false'}
                style={{ background: renk }}
                onClick={() => uygulamaDegistir('vurgu', renk).catch(sessiz)}
              />
            ))}
          </div>
        </Satir>
      </Grup>
    </>
  );
}

function GenelSayfa({ durum }) {
  const uygulama = durum.uygulama ?? {};
  const soz = bilgisayarSozu();
  const ag = durum.ag && typeof durum.ag === 'object' ? durum.ag : null;
  const sinir = Number(durum.en_cok_tablet_siniri) || 0;
  const izinler = durum.izinler ?? {};
  return (
    <>
      <Grup
        baslik="Bu Mac"
        not="Aynı ağda aynı adlı iki bilgisayar varsa birine farklı bir ad verin. Tabletler bilgisayarı adından değil anahtarından tanır; ad yalnız listede görünür."
      >
        <Satir etiket="Ad" aciklama="Tabletlerin listesinde ve bağlantıda görünen ad. Boş bırakılırsa sistemdeki ad kullanılır.">
          <AdAlani deger={uygulama.ad ?? ''} sistem={durum.sistem_adi} degisti={(ad) => uygulamaDegistir('ad', ad).catch(sessiz)} />
        </Satir>
      </Grup>
      {ag ? (
        <Grup baslik="Bu Ağ" not="Cihazların ayarlarında “Bu ağa özel ayarlar” açılırsa o ayarlar yalnız bu ağdayken geçerli olur.">
          <Satir etiket="Ağın adı" aciklama={`Bu ağa (${ag.anahtar}.x) bir ad verin: “Ev”, “Ofis”.`}>
            <AdAlani deger={ag.ad ?? ''} sistem={`${ag.anahtar}.x`} etiket="Ağın adı" uzunluk={40} degisti={(ad) => komutlar.agAdi(ad).catch(sessiz)} />
          </Satir>
        </Grup>
      ) : null}
      {sinir > 1 ? (
        <Grup baslik="Birden Çok Tablet" not="Her tablet ayrı bir ekran olur; dizilişlerini cihazların ayarlarından seçin.">
          <Satir etiket="Aynı anda en çok" aciklama="Bu kadar tablet birlikte bağlanabilir; fazlası “meşgul” uyarısı alır.">
            <Secim
              deger={String(uygulama.en_cok_tablet)}
              etiket="Aynı anda en çok"
              secenekler={Array.from({ length: sinir }, (_, i) => [String(i + 1), `${i + 1} tablet`])}
              degisti={(v) => uygulamaDegistir('en_cok_tablet', Number(v)).catch(sessiz)}
            />
          </Satir>
        </Grup>
      ) : null}
      <GuncellemelerGrubu durum={durum} />
      <Grup baslik="Başlangıç">
        <Satir etiket="Mac açılınca başlat" aciklama="Marlu Display menü çubuğunda hazır bekler.">
          <Anahtar acik={!!durum.giriste_baslat} etiket="Açılınca başlat" degisti={(v) => komutlar.giristeBaslat(v).catch(sessiz)} />
        </Satir>
      </Grup>
      <Grup baslik="Yeni Cihazlar" not="Cihaz Ekle penceresi kapalıyken tanınmayan cihazlar bağlanamaz, onay da istenmez.">
        <Satir etiket="Cihaz ekle" aciklama="Yeni bir bilgisayarı ya da tableti eşleştirir: iki ekranda aynı kod görünür, siz onaylarsınız.">
          <button type="button" class="dugme" onClick={() => komutlar.pencere('cihaz-ekle').catch(sessiz)}>
            Cihaz Ekle…
          </button>
        </Satir>
        <Satir etiket="Ağda görünür ol" aciklama={`Aynı ağdaki cihazlar bu ${soz.i} (${durum.ad ?? ''}) listede görür. Kapalıyken adresle bağlanılır.`}>
          <Anahtar acik={!!uygulama.ag_gorunur} etiket="Ağda görünür ol" degisti={(v) => uygulamaDegistir('ag_gorunur', v).catch(sessiz)} />
        </Satir>
      </Grup>
      <Grup baslik="İzinler">
        <IzinSatiri etiket="Ekran Kaydı" aciklama="İkinci ekranın görüntüsünü almak için gerekli." verildi={!!izinler.ekran} hedef="ekran-izni" />
        <IzinSatiri
          etiket="Erişilebilirlik"
          aciklama="Öbür cihazın faresi ve klavyesi Mac’i kontrol edebilsin diye gerekli."
          verildi={!!izinler.erisilebilirlik}
          hedef="erisilebilirlik-izni"
        />
      </Grup>
    </>
  );
}

function IzinSatiri({ etiket, aciklama, verildi, hedef }) {
  const rozet = verildi ? <span class="rozet iyi">Verildi</span> : <span class="rozet kotu">Verilmedi</span>;
  return (
    <Satir etiket={etiket} rozet={rozet} aciklama={aciklama}>
      {verildi ? null : (
        <button type="button" class="dugme" onClick={() => komutlar.ac(hedef).catch(sessiz)}>
          Ayarları Aç…
        </button>
      )}
    </Satir>
  );
}

function GuncellemelerGrubu({ durum }) {
  const uygulama = durum.uygulama ?? {};
  const g = durum.guncelleme ?? {};
  const [denetleniyor, setDenetleniyor] = useState(false);
  const [sonuc, setSonuc] = useState(null);
  const gitti = useRef(false);
  useEffect(
    () => () => {
      gitti.current = true;
    },
    [],
  );

  const denetle = () => {
    setDenetleniyor(true);
    setSonuc(null);
    komutlar.guncellemeDenetle().then(
      (surum) => {
        if (gitti.current) return;
        setSonuc(surum == null ? 'Marlu Display güncel.' : `Yeni sürüm: ${surum}`);
        setDenetleniyor(false);
      },
      (hata) => {
        if (gitti.current) return;
        setSonuc(`Denetlenemedi: ${hata}`);
        setDenetleniyor(false);
      },
    );
  };

  const yeni = g.surum != null && g.surum !== '';
  let aciklama;
  // The notes are plain text whose line breaks stay.
  if (yeni) aciklama = <span class="surum-notlari">{g.notlar ? `Sürüm ${g.surum} hazır. ${g.notlar}` : `Sürüm ${g.surum} hazır.`}</span>;
  else if (sonuc) aciklama = sonuc;
  else if (g.denetlendi != null) aciklama = `Son denetim: ${kisaTarihSaat(g.denetlendi)}`;
  else aciklama = `Şu anki sürüm ${durum.surum ?? ''}.`;

  let dugme;
  if (yeni) {
    const iniyor = g.iniyor != null;
    dugme = (
      <button type="button" class="dugme ana" disabled={iniyor} onClick={() => komutlar.guncelleKur().catch(sessiz)}>
        {iniyor ? `İndiriliyor %${indirmeYuzdesi(g.iniyor)}` : 'Güncelle'}
      </button>
    );
  } else {
    dugme = (
      <button type="button" class="dugme" disabled={denetleniyor} onClick={denetle}>
        {denetleniyor ? 'Bakılıyor…' : 'Şimdi Denetle'}
      </button>
    );
  }

  return (
    <Grup baslik="Güncellemeler">
      <Satir etiket="Güncellemeleri kendiliğinden denetle" aciklama="Yeni sürüm çıkınca menünün başında çubuk görünür; tıklayınca iner ve kurulur.">
        <Anahtar
          acik={!!uygulama.otomatik_guncelle}
          etiket="Güncellemeleri kendiliğinden denetle"
          degisti={(v) => uygulamaDegistir('otomatik_guncelle', v).catch(sessiz)}
        />
      </Satir>
      <Satir etiket={yeni ? 'Yeni sürüm' : 'Sürüm'} aciklama={aciklama}>
        {dugme}
      </Satir>
      <Satir etiket="Yenilikler" aciklama="Bu sürümde gelenler.">
        <button type="button" class="dugme" onClick={() => komutlar.pencere('yenilikler').catch(sessiz)}>
          Göster…
        </button>
      </Satir>
    </Grup>
  );
}

// A single-line name field: ';' never enters it, Enter or leaving commits the
// trimmed text when it differs from the record, Escape restores the record.
export function AdAlani({ deger, sistem, degisti, etiket = 'Bu bilgisayarın adı', uzunluk = 64 }) {
  const [metin, setMetin] = useState(deger);
  const vazgecildi = useRef(false);
  useEffect(() => setMetin(deger), [deger]);

  return (
    <input
      class="ad-alani"
      type="text"
      spellcheck={false}
      aria-label={etiket}
      placeholder={sistem}
      maxLength={uzunluk}
      value={metin}
      onInput={(e) => {
        const el = e.currentTarget;
        const ham = el.value;
        const temiz = ham.replaceAll(';', '').slice(0, uzunluk);
        if (temiz !== ham) {
          const imlec = Math.min(ham.slice(0, el.selectionStart ?? ham.length).replaceAll(';', '').length, temiz.length);
          el.value = temiz;
          el.setSelectionRange(imlec, imlec);
        }
        setMetin(temiz);
      }}
      onKeyDown={(e) => {
        const el = e.currentTarget;
        if (e.key === 'Enter') {
          el.blur();
        } else if (e.key === 'Escape') {
          vazgecildi.current = true;
          el.value = deger;
          setMetin(deger);
          setTimeout(() => el.blur(), 0);
        }
      }}
      onBlur={(e) => {
        if (vazgecildi.current) {
          vazgecildi.current = false;
          return;
        }
        // The field shows the trimmed text (or the record's, when equal).
        const el = e.currentTarget;
        const kesin = el.value.trim();
        el.value = kesin;
        setMetin(kesin);
        if (kesin !== deger) degisti(kesin);
      }}
    />
  );
}
