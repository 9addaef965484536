// The add-device window: pairing mode is on while it is open. It shows the
// approval of a pending request, the device that was just added, or the
// waiting view with this computer's name, chosen afresh from every record.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { Karo } from './bloklar.jsx';
import {
  adTemizle,
  bilinenAnahtarlar,
  eklendiAltYazisi,
  kalanSure,
  klavyeEtkinlestirmesiMi,
  kodHaneleri,
  onayTurSatiri,
  tusKabulEdilir,
  turSozu,
  yuzSec,
} from './cihaz-ekle-hesap.js';
import { uygulamaDegistir, useDurum, useVurgu } from './durum.js';
import { komutlar } from './komutlar.js';
import { pencere, SURUKLEME_OZNITELIGI } from './kopru.js';
import { bilgisayarSozu } from './yardimci.js';
import './cihaz-ekle.css';

const sessiz = () => {};
const metin = (x) => (x === null || x === undefined ? '' : String(x));
// The window closes through the framework; the native side then turns
// pairing mode off (which also refuses a request still waiting).
const kapat = () => pencere.kapat().catch(sessiz);

// The keys that activate a focused button.
const ETKINLESTIREN_TUSLAR = new Set(['Enter', ' ']);

// The strip along the top by which the window is dragged.
export const SurukleSeridi = () => <div class="ce-ust" {...{ [SURUKLEME_OZNITELIGI]: 'true' }} />;

export function CihazEklePenceresi() {
  const [sayac, setSayac] = useState(0);
  // Pairing mode on at once (before the first record) and after each
  // "Başka Cihaz Ekle"; nothing waits for it.
  useEffect(() => {
    komutlar.eslesme(true).catch(sessiz);
  }, [sayac]);
  const durum = useDurum();
  useVurgu(durum?.uygulama?.vurgu);
  // Keys of the devices known when the window opened; filled while drawing
  // the first record, so that record never counts as an addition.
  const bilinen = useRef(null);
  if (durum && bilinen.current === null) bilinen.current = bilinenAnahtarlar(durum);

  const secim = yuzSec(durum, bilinen.current);
  if (!secim) return null;

  let yuz;
  if (secim.yuz === 'onay') {
    yuz = <OnayGorunumu key={`onay-${metin(secim.onay.kod)}`} onay={secim.onay} />;
  } else if (secim.yuz === 'eklendi') {
    const baskaEkle = () => {
      bilinen.current = bilinenAnahtarlar(durum);
      setSayac((s) => s + 1);
    };
    yuz = <EklendiGorunumu key={`eklendi-${metin(secim.yeni.acik)}`} yeni={secim.yeni} bagli={durum.bagli} baskaEkle={baskaEkle} />;
  } else {
    yuz = <BeklemeGorunumu key="bekleme" durum={durum} />;
  }
  return (
    <div class="ce ce-pencere">
      <SurukleSeridi />
      {yuz}
    </div>
  );
}

function BeklemeGorunumu({ durum }) {
  const sozler = bilgisayarSozu();
  return (
    <>
      <div class="ce-govde ce-bekleme">
        <Radar />
        <h1 class="ce-gir g1">Cihaz Ekle</h1>
        <p class="ce-gir g1">{`Bu pencere açıkken yeni cihazlar bu ${sozler.e} bağlanabilir.`}</p>
        <div class="ce-adi ce-gir g2">
          <span class="ce-etiket" lang="tr">
            Cihazın listesinde bu adı seçin
          </span>
          <BilgisayarAdi durum={durum} />
        </div>
        <ol class="ce-adimlar ce-gir g3">
          <li>
            <div class="ust">
              <TabletSimgesi boy={20} />
              <span class="sira">1</span>
            </div>
            <span>Cihazda Marlu Display’i açın</span>
          </li>
          <li>
            <div class="ust">
              <ListeSimgesi />
              <span class="sira">2</span>
            </div>
            <span>
              Listeden <b>{metin(durum.ad)}</b> adını seçin
            </span>
          </li>
          <li>
            <div class="ust">
              <KalkanSimgesi tikli boy={20} />
              <span class="sira">3</span>
            </div>
            <span>İki ekrandaki kodu karşılaştırıp onaylayın</span>
          </li>
        </ol>
        {durum.son_ret || durum.hata ? (
          // Why pairing cannot happen: held at the body's lower edge, so it
          // stays in sight when the steps run below the fold; long reasons
          // scroll inside it, so the name chip above stays clear.
          <div class="ce-retler">
            <div class="ce-retler-ic">
              {durum.son_ret ? <p class="ce-ret">{`Eşleşme tamamlanmadı: ${metin(durum.son_ret)}`}</p> : null}
              {durum.hata ? <p class="ce-ret">{`Marlu Display başlatılamadı: ${metin(durum.hata)}`}</p> : null}
            </div>
          </div>
        ) : null}
      </div>
      <div class="ce-alt">
        <div class="ce-bekle">
          <span class="nokta" aria-hidden="true" />
          Yeni cihaz bekleniyor
        </div>
        <button type="button" class="ce-dugme" onClick={kapat}>
          Kapat
        </button>
      </div>
    </>
  );
}

// The host-name chip: shows the name the devices list, and edits the
// user's own name for this computer.
function BilgisayarAdi({ durum }) {
  const [duzen, setDuzen] = useState(false);
  const [yazilan, setYazilan] = useState('');
  // Enter, Escape and leaving the field may follow each other; only the
  // first of them ends the editing.
  const duzende = useRef(false);
  const kayitli = metin(durum.uygulama?.ad);
  const odakla = useCallback((el) => {
    if (el) el.focus();
  }, []);

  const basla = () => {
    duzende.current = true;
    setYazilan(kayitli);
    setDuzen(true);
  };
  const kaydet = (deger) => {
    if (!duzende.current) return;
    duzende.current = false;
    setDuzen(false);
    const ad = adTemizle(deger).trim();
    if (ad !== kayitli) uygulamaDegistir('ad', ad).catch(sessiz);
  };
  const vazgec = () => {
    duzende.current = false;
    setYazilan(kayitli);
    setDuzen(false);
  };

  if (!duzen) {
    return (
      <button type="button" class="ce-ad" aria-label={`${metin(durum.ad)}. Adı değiştir`} onClick={basla}>
        <BilgisayarSimgesi dizustu boy={18} renk="var(--yazi)" />
        <span class="ad tek-satir">{metin(durum.ad)}</span>
        <span class="degistir">
          <KalemSimgesi />
          Adı değiştir
        </span>
      </button>
    );
  }
  return (
    <div class="ce-ad duzen">
      <BilgisayarSimgesi dizustu boy={18} renk="var(--yazi)" />
      <input
        ref={odakla}
        type="text"
        aria-label="Bu bilgisayarın adı"
        placeholder={metin(durum.sistem_adi)}
        maxLength={64}
        spellcheck={false}
        value={yazilan}
        onInput={(e) => {
          const alan = e.currentTarget;
          const temiz = adTemizle(alan.value);
          if (temiz !== alan.value) {
            const imlec = Math.max(0, (alan.selectionStart ?? temiz.length) - (alan.value.length - temiz.length));
            alan.value = temiz;
            alan.setSelectionRange(imlec, imlec);
          }
          setYazilan(temiz);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            kaydet(e.currentTarget.value);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            vazgec();
          }
        }}
        onBlur={(e) => kaydet(e.currentTarget.value)}
      />
    </div>
  );
}

function OnayGorunumu({ onay }) {
  const onayla = useRef(null);
  // The bar's run is fixed when this request is first shown; later records
  // of the same request neither restart nor re-time it.
  const sure = useRef(null);
  if (sure.current === null) sure.current = kalanSure(onay.bitis, Date.now());
  // "Onayla" takes the focus when the face appears, while the person may
  // still be typing in another program: a key that activates it this soon
  // is a stray one and does nothing; a pointer click counts at once.
  const gorundu = useRef(null);
  if (gorundu.current === null) gorundu.current = performance.now();
  useLayoutEffect(() => {
    if (onayla.current) onayla.current.focus();
  }, []);
  // A held key counts the same as a stray one: its repeats do nothing on
  // this face, and a key's press counts from when it went down (Space
  // clicks only when it is let go).
  const basildi = useRef(null);
  useEffect(() => {
    let silici = null;
    const asagi = (e) => {
      if (!ETKINLESTIREN_TUSLAR.has(e.key)) return;
      if (e.repeat) e.preventDefault();
      else basildi.current = performance.now();
    };
    const yukari = (e) => {
      if (!ETKINLESTIREN_TUSLAR.has(e.key)) return;
      // After the click that the release may bring.
      clearTimeout(silici);
      silici = setTimeout(() => (basildi.current = null), 0);
    };
    window.addEventListener('keydown', asagi, true);
    window.addEventListener('keyup', yukari, true);
    return () => {
      clearTimeout(silici);
      window.removeEventListener('keydown', asagi, true);
      window.removeEventListener('keyup', yukari, true);
    };
  }, []);
  const ad = metin(onay.ad);
  const kod = metin(onay.kod);
  const yanit = (kabul) => komutlar.onayYanit(kabul).catch(sessiz);
  const onaylaTiklandi = (e) => {
    if (klavyeEtkinlestirmesiMi(e) && !tusKabulEdilir(gorundu.current, basildi.current ?? performance.now())) return;
    yanit(true);
  };
  return (
    <>
      <div class="ce-govde ce-onay">
        <div class="ce-istek ce-gir g1">
          <span class="halka" aria-hidden="true" />
          <Karo tur={onay.tur} boy={80} />
        </div>
        <div class="ce-yeni ce-gir g1" lang="tr">
          Yeni cihaz bağlanmak istiyor
        </div>
        <h1 class="tek-satir ce-gir g1" title={ad}>
          {ad}
        </h1>
        <p class="ce-tur ce-gir g1">{onayTurSatiri(onay)}</p>
        <div class="ce-haneler" role="img" aria-label={`Eşleşme kodu ${kod}`}>
          {kodHaneleri(kod).map((h, i) =>
            h.ayrac ? (
              <span key={i} class="ayrac" />
            ) : (
              <span key={i} class="hane" style={{ animationDelay: `${h.gecikme}ms` }}>
                {h.karakter}
              </span>
            ),
          )}
        </div>
        <p class="ce-gir g2">{`Bu kod ${ad} ekranındakiyle aynıysa onaylayın. Aynı değilse ya da bu cihazı tanımıyorsanız reddedin.`}</p>
        <div class="ce-not ce-gir g3">
          <KalkanSimgesi boy={16} />
          <span>{`Onaylarsanız bu cihaz sonraki bağlantılarda sormadan bağlanır ve bu ${bilgisayarSozu().i} fare ve klavyeyle kullanabilir.`}</span>
        </div>
      </div>
      <div class="ce-sure">
        <div key={kod} class="ce-sure-ic" style={{ animationDuration: `${sure.current}ms` }} />
      </div>
      <div class="ce-alt">
        <button type="button" class="ce-dugme genis" onClick={() => yanit(false)}>
          Reddet
        </button>
        <button type="button" ref={onayla} class="ce-dugme ana genis" onClick={onaylaTiklandi}>
          <TikSimgesi boy={16} kalinlik={2.4} />
          Onayla
        </button>
      </div>
    </>
  );
}

function EklendiGorunumu({ yeni, bagli, baskaEkle }) {
  const ad = metin(yeni.ad);
  const bagliMi = !!bagli && typeof bagli === 'object' && bagli.acik === yeni.acik;
  const ayarlariAc = () => {
    const sonra = () => kapat();
    komutlar.pencere('ayarlar').then(sonra, sonra);
  };
  return (
    <>
      <div class="ce-govde ce-eklendi">
        <div class="ce-basari" role="img" aria-label="Eklendi">
          {[1, 2, 3, 4].map((n) => (
            <span key={n} class={`ce-parca p${n}`} aria-hidden="true" />
          ))}
          <span class="ce-daire" aria-hidden="true">
            <TikSimgesi boy={46} kalinlik={2.6} cizilen />
          </span>
        </div>
        <div class="ce-yeni yesil ce-gir g1" lang="tr">
          Cihaz eklendi
        </div>
        <h1 class="tek-satir ce-gir g1" title={ad}>
          {ad}
        </h1>
        <p class="ce-gir g2">{`Bu ${turSozu(yeni.tur)} artık ${bilgisayarSozu().in} ikinci ekranı olabilir. Sonraki bağlantılarda onay istenmez.`}</p>
        <div class="ce-cihaz ce-gir g3">
          <Karo tur={yeni.tur} boy={44} />
          <div class="ce-cihaz-metin">
            <span class="ad tek-satir">{ad}</span>
            <span class="alt-yazi tek-satir">{eklendiAltYazisi(yeni)}</span>
          </div>
          {bagliMi ? (
            <span class="ce-rozet">
              <span class="ce-rozet-nokta" aria-hidden="true" />
              Bağlı
            </span>
          ) : null}
        </div>
      </div>
      <div class="ce-alt">
        <button type="button" class="ce-dugme" onClick={baskaEkle}>
          Başka Cihaz Ekle
        </button>
        <button type="button" class="ce-dugme ana" onClick={ayarlariAc}>
          Ayarlarını Aç
        </button>
      </div>
    </>
  );
}

function Radar() {
  return (
    <div class="ce-radar" aria-hidden="true">
      <span class="halka h1" />
      <span class="halka h2" />
      <span class="halka h3" />
      <span class="yorunge-cizgi" />
      <div class="yorunge">
        <span class="uydu u1">
          <TabletSimgesi boy={18} />
        </span>
        <span class="uydu u2">
          <TelefonSimgesi boy={16} />
        </span>
        <span class="uydu u3">
          <BilgisayarSimgesi boy={18} renk="currentColor" />
        </span>
      </div>
      <span class="merkez">
        <BilgisayarSimgesi dizustu boy={46} renk="var(--vurgu-ustu)" />
      </span>
    </div>
  );
}

// Line icons, 24 × 24 drawing area, drawn in the current colour unless told.
const cizgi = (kalinlik = 2, renk = 'currentColor') => ({
  fill: 'none',
  stroke: renk,
  'stroke-width': kalinlik,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
  'aria-hidden': 'true',
  viewBox: '0 0 24 24',
});

// A monitor on a stand, or a laptop.
export function BilgisayarSimgesi({ dizustu, boy, renk }) {
  return (
    <svg class="ce-simge" width={boy} height={boy} {...cizgi(2, renk)}>
      {dizustu ? (
        <>
          <rect x="4" y="5" width="16" height="11" rx="2" />
          <path d="M2 19.5H22" />
        </>
      ) : (
        <>
          <rect x="3" y="4" width="18" height="12" rx="2" />
          <path d="M12 16V19.5M8.5 20H15.5" />
        </>
      )}
    </svg>
  );
}

// A tablet lying on its side.
const TabletSimgesi = ({ boy }) => (
  <svg width={boy} height={boy} {...cizgi(2)}>
    <rect x="2.5" y="5" width="19" height="14" rx="2.5" />
    <path d="M18.5 11V13" />
  </svg>
);

const TelefonSimgesi = ({ boy }) => (
  <svg width={boy} height={boy} {...cizgi(2)}>
    <rect x="6.5" y="2.5" width="11" height="19" rx="2.5" />
    <path d="M11 18.5H13" />
  </svg>
);

const ListeSimgesi = () => (
  <svg width="20" height="20" {...cizgi(2)}>
    <path d="M9 6H20M9 12H20M9 18H20" />
    <path d="M4.5 6H4.51M4.5 12H4.51M4.5 18H4.51" stroke-width="3" />
  </svg>
);

const KalkanSimgesi = ({ tikli, boy }) => (
  <svg width={boy} height={boy} {...cizgi(2)}>
    <path d="M12 3L19.5 6V11.5C19.5 16 16.3 19.6 12 21C7.7 19.6 4.5 16 4.5 11.5V6Z" />
    {tikli ? <path d="M8.8 12.2L11 14.4L15.4 9.8" /> : null}
  </svg>
);

const KalemSimgesi = () => (
  <svg width="12" height="12" {...cizgi(2.2)}>
    <path d="M4 20L4.8 16.2L16.2 4.8A2.2 2.2 0 0 1 19.2 7.8L7.8 19.2Z" />
    <path d="M14 7L17 10" />
  </svg>
);

// A tick; `cizilen` draws it along its length (the added view).
const TikSimgesi = ({ boy, kalinlik, cizilen }) => (
  <svg width={boy} height={boy} {...cizgi(kalinlik)}>
    <path class={cizilen ? 'ce-tik' : undefined} d="M5 12.5L10 17.5L19 7.5" />
  </svg>
);
