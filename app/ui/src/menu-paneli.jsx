// The menu-bar panel: a one-glance board of the host's state and a drop
// zone for files. Everything it shows comes from the status record; its
// own state is a clock, the opening counter and the dragging flag.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { Karo, Parcali } from './bloklar.jsx';
import { useDurum, useVurgu } from './durum.js';
import { komutlar } from './komutlar.js';
import { dinle, dosyaBirakmaDinle, pencere } from './kopru.js';
import { Logo } from './logo.jsx';
import {
  agYazisi,
  dosyaAltParcalari,
  dosyaGorunur,
  guncellemeCubugu,
  kartAltYazisi,
  olcumler,
  pilBilgisi,
  sonCihazAltYazisi,
  sonCihazSirasi,
  sureYazisi,
} from './menu-hesap.js';
import './menu-paneli.css';

const sessiz = () => {};
const GENISLIK = 380;
// The panel stays this much shorter than the work area of its screen (the
// gap to the tray icon, above and below); past that its body scrolls.
const EKRAN_PAYI = 12;
// The word mark with its waves, scaled to this width in the 38 px tile.
const LOGO_GENISLIGI = 30;

// The tallest the panel may be: the work area's height less the gap, none
// when the screen gives no usable height.
export function panelSiniri(ekranYuksekligi) {
  const h = Number(ekranYuksekligi);
  return Number.isFinite(h) && h > EKRAN_PAYI * 2 ? Math.floor(h - EKRAN_PAYI) : null;
}
const liste = (x) => (Array.isArray(x) ? x : []);
const metin = (x) => (x === null || x === undefined ? '' : String(x));

// Opens a window and hides the panel, without waiting for either.
function acVeKapat(etiket) {
  komutlar.pencere(etiket).catch(sessiz);
  komutlar.menuKapat().catch(sessiz);
}

// The file paths dropped at a position in physical pixels of the view go
// to the tablet whose card is under it, else to the first tablet.
export function birakmaHedefi(durum, konum) {
  const baglilar = liste(durum?.baglilar);
  if (baglilar.length === 0) return null;
  const oran = Number(window.devicePixelRatio) > 0 ? Number(window.devicePixelRatio) : 1;
  const oge = document.elementFromPoint(konum.x / oran, konum.y / oran);
  const kart = oge && typeof oge.closest === 'function' ? oge.closest('[data-acik]') : null;
  const acik = kart ? kart.getAttribute('data-acik') : null;
  return baglilar.some((b) => b?.acik === acik) ? acik : baglilar[0]?.acik ?? null;
}

export function MenuPaneli() {
  const durum = useDurum();
  useVurgu(durum?.uygulama?.vurgu);
  const [simdi, setSimdi] = useState(() => Date.now());
  const [acilis, setAcilis] = useState(0);
  const [surukleniyor, setSurukleniyor] = useState(false);
  const durumRef = useRef(null);
  durumRef.current = durum;

  useEffect(() => {
    // The panel window is transparent: only the rounded box is painted.
    for (const e of [document.documentElement, document.body]) e.style.background = 'transparent';
    // The clock only moves what is on show: a hidden panel is not drawn again
    // each second, and catches up when it is shown (or opened, below).
    const saat = setInterval(() => {
      if (!document.hidden) setSimdi(Date.now());
    }, 1000);
    const gorundu = () => {
      if (!document.hidden) setSimdi(Date.now());
    };
    document.addEventListener('visibilitychange', gorundu);
    let gitti = false;
    const bitirenler = [];
    const kaydet = (p) =>
      p.then(
        (bitir) => {
          if (gitti) bitir();
          else bitirenler.push(bitir);
        },
        sessiz,
      );
    kaydet(
      dinle('menu-acildi', () => {
        setSimdi(Date.now());
        setAcilis((n) => n + 1);
      }),
    );
    kaydet(
      dosyaBirakmaDinle(({ tur, yollar, konum }) => {
        if (tur === 'gir' || tur === 'ustunde') {
          setSurukleniyor(true);
          return;
        }
        setSurukleniyor(false);
        if (tur !== 'birak') return;
        const d = durumRef.current;
        if (!d || !d.bagli || yollar.length === 0) return;
        const acik = birakmaHedefi(d, konum);
        if (acik) komutlar.dosyaGonder(acik, yollar).catch(sessiz);
      }),
    );
    return () => {
      gitti = true;
      clearInterval(saat);
      document.removeEventListener('visibilitychange', gorundu);
      bitirenler.forEach((b) => b());
    };
  }, []);

  // The window follows the panel's height, also when an opening re-creates it.
  const gozlemci = useRef(null);
  const kok = useCallback((el) => {
    if (gozlemci.current) {
      gozlemci.current.disconnect();
      gozlemci.current = null;
    }
    if (!el) return;
    // The window may be no taller than the screen's work area: past that
    // the panel's body scrolls between the header and the footer.
    const sinir = panelSiniri(window.screen?.availHeight);
    if (sinir !== null) el.style.setProperty('max-height', `${sinir}px`);
    if (typeof ResizeObserver !== 'function') return;
    let son = null;
    const g = new ResizeObserver(() => {
      const h = Math.ceil(el.getBoundingClientRect().height);
      if (h <= 0 || h === son) return;
      son = h;
      pencere.boyutla(GENISLIK, h).catch(sessiz);
    });
    g.observe(el);
    gozlemci.current = g;
  }, []);

  if (!durum) return null;
  const baglilar = liste(durum.baglilar).filter((b) => b && typeof b === 'object');
  const bagliVar = !!durum.bagli;
  const cihazlar = liste(durum.cihazlar);
  let kartlar;
  if (durum.hata) kartlar = <HataKarti hata={durum.hata} />;
  else if (baglilar.length > 0)
    kartlar = baglilar.map((b) => (
      <BagliKart key={metin(b.acik)} b={b} bilinen={cihazlar.find((c) => c?.acik === b.acik)} kucuk={baglilar.length > 1} simdi={simdi} />
    ));
  else kartlar = <BosKart />;

  return (
    <div key={acilis} ref={kok} class={`mn mn-panel${surukleniyor && bagliVar ? ' surukle' : ''}`}>
      <MenuBasligi durum={durum} />
      <div class="mn-govde">
        <GuncellemeCubugu g={durum.guncelleme} bagliVar={baglilar.length > 0} />
        {kartlar}
        <DosyaSatiri dosya={durum.dosya} simdi={simdi} />
        {bagliVar ? <Kisayollar /> : null}
        <SonCihazlar cihazlar={cihazlar} baglilar={baglilar} simdi={simdi} />
        <KullanimSatiri k={durum.kullanim} />
      </div>
      <div class="mn-alt">
        <span class="mn-ag tek-satir">{agYazisi(durum.ag)}</span>
        <button type="button" class="mn-surum" title="Bu sürümdeki yenilikler" onClick={() => acVeKapat('yenilikler')}>
          {`Sürüm ${metin(durum.surum)}`}
        </button>
      </div>
      {surukleniyor && bagliVar ? (
        <div class="mn-birak">
          <Simge ad="asagi" boy={28} />
          <span>Tablete göndermek için bırakın</span>
        </div>
      ) : null}
    </div>
  );
}

function MenuBasligi({ durum }) {
  const gorunur = durum.uygulama?.ag_gorunur === true;
  return (
    <div class="mn-baslik">
      <span class="mn-logo">
        <Logo yukseklik={(LOGO_GENISLIGI * 36) / 92} dalgali dolu={!!durum.bagli} />
      </span>
      <div class="mn-ad">
        <b>Marlu Display</b>
        {/* A long name is shortened; the visibility always shows. */}
        <span class="mn-ad-durum">
          <span class="mn-ad-adi" title={metin(durum.ad)}>
            {metin(durum.ad)}
          </span>
          <span class="mn-ad-gorunurluk">{` · ${gorunur ? 'ağda görünür' : 'ağda gizli'}`}</span>
        </span>
      </div>
      <IkonDugmesi etiket="Cihaz Ekle" simge="arti" tikla={() => acVeKapat('cihaz-ekle')} />
      <IkonDugmesi etiket="Ayarlar" simge="ayar" tikla={() => acVeKapat('ayarlar')} />
      <IkonDugmesi etiket="Marlu Display’den Çık" simge="guc" tikla={() => komutlar.cik().catch(sessiz)} />
    </div>
  );
}

function IkonDugmesi({ etiket, simge, tikla }) {
  return (
    <button type="button" class="mn-ikon" aria-label={etiket} title={etiket} onClick={tikla}>
      <Simge ad={simge} boy={17} />
    </button>
  );
}

function BagliKart({ b, bilinen, kucuk, simdi }) {
  const ad = bilinen ? metin(bilinen.ad) : metin(b.ad);
  const pil = pilBilgisi(b.pil);
  return (
    <div class={`mn-kart bagli mn-gir${kucuk ? ' kucuk' : ''}`} data-acik={metin(b.acik)}>
      <div class="mn-kart-ust">
        <span class="mn-tablet" aria-hidden="true">
          <Simge ad="tablet" boy={kucuk ? 20 : 24} />
        </span>
        <div class="mn-kart-metin">
          <div class="mn-durum">
            <span class="mn-nabiz" aria-hidden="true" />
            Bağlı
            {b.tasarruf ? <span class="mn-rozet">Pil tasarrufu</span> : null}
          </div>
          <div class="mn-kart-ad tek-satir" title={ad}>
            {ad}
          </div>
          <div class="mn-kart-alt">
            <Parcali metin={kartAltYazisi(b, bilinen)} />
          </div>
        </div>
        {pil ? <PilRozeti pil={pil} /> : null}
      </div>
      <div class="mn-olcumler">
        {olcumler(b, simdi).map(([etiket, deger]) => (
          <div key={etiket} class="mn-olcum">
            <span class="etiket">{etiket}</span>
            <span class={deger.length > 8 ? 'deger uzun' : 'deger'}>{deger}</span>
          </div>
        ))}
      </div>
      <div class="mn-kart-dugmeler">
        <button
          type="button"
          class="mn-kes ikincil"
          title="Dosya gönder (ya da dosyayı panele sürükleyin)"
          onClick={() => komutlar.dosyaGonder(b.acik, null).catch(sessiz)}
        >
          <Simge ad="yukle" boy={15} />
          Dosya Gönder
        </button>
        <button type="button" class="mn-kes" onClick={() => komutlar.baglantiyiKes(b.acik).catch(sessiz)}>
          <Simge ad="carpi" boy={15} />
          Bağlantıyı Kes
        </button>
      </div>
    </div>
  );
}

function PilRozeti({ pil }) {
  return (
    <span class={`mn-pil${pil.dusuk ? ' dusuk' : ''}`} title={pil.ipucu}>
      <svg width="22" height="12" viewBox="0 0 26 14" aria-hidden="true">
        <rect x="0.75" y="0.75" width="21.5" height="12.5" rx="3.5" fill="none" stroke="currentColor" stroke-width="1.5" opacity="0.6" />
        <rect x="23.25" y="4.5" width="2" height="5" rx="1" fill="currentColor" opacity="0.6" />
        <rect class="dolgu" x="2.5" y="2.5" width={pil.dolgu} height="9" rx="2" fill="currentColor" />
        {pil.sarj ? <path class="simsek" d="M12.5 1.5L8 7.6H11.4L10.2 12.5L15 6.2H11.6Z" fill="var(--vurgu)" stroke="var(--vurgu-ustu)" stroke-width="0.8" /> : null}
      </svg>
      {`%${pil.yuzde}`}
    </span>
  );
}

function GuncellemeCubugu({ g, bagliVar }) {
  const [soru, setSoru] = useState(false);
  const c = guncellemeCubugu(g);
  if (!c) return null;
  const eylem = () => {
    if (c.iniyor) return;
    if (bagliVar && !soru) {
      setSoru(true);
      return;
    }
    setSoru(false);
    komutlar.guncelleKur().catch(sessiz);
  };
  if (soru) {
    return (
      <div class="mn-guncel soru" role="alertdialog" aria-label="Güncelleme onayı">
        <span>Güncelleme bağlı cihazların bağlantısını keser.</span>
        <div class="mn-soru-dugmeler">
          <button type="button" class="hayir" onClick={() => setSoru(false)}>
            Sonra
          </button>
          <button type="button" class="evet" onClick={eylem}>
            Güncelle
          </button>
        </div>
      </div>
    );
  }
  return (
    <button
      type="button"
      class="mn-guncel mn-gir"
      disabled={c.iniyor}
      aria-live="polite"
      title={typeof g.notlar === 'string' && g.notlar !== '' ? g.notlar : undefined}
      onClick={eylem}
    >
      <span class="dolu" style={{ width: `${c.dolu}%` }} />
      <Simge ad="indir" boy={16} />
      <span class="yazi tek-satir">{c.yazi}</span>
      {c.sag ? <span class="sag">{c.sag}</span> : null}
    </button>
  );
}

function DosyaSatiri({ dosya, simdi }) {
  if (!dosyaGorunur(dosya, simdi)) return null;
  const hatali = dosya.hata !== null && dosya.hata !== undefined && dosya.hata !== '';
  const dolu = dosya.bitti ? 0 : Math.min(100, Math.max(0, (Number(dosya.binde) || 0) / 10));
  const [kimden, ek] = dosyaAltParcalari(dosya);
  return (
    <div class={`mn-dosya mn-gir${hatali ? ' hata' : ''}`}>
      <span class="dolu" style={{ width: `${dolu}%` }} />
      <Simge ad="dosya" boy={18} />
      <div class="mn-dosya-metin">
        <span class="ad tek-satir">{metin(dosya.ad)}</span>
        {kimden === '' ? (
          <span class="alt tek-satir">{ek}</span>
        ) : (
          // The device's name gives way first, so the rest stays in sight.
          <span class="alt mn-dosya-alt">
            <span class="kimden">{kimden}</span>
            <span class="ek">{ek}</span>
          </span>
        )}
      </div>
      {dosya.gelen && typeof dosya.yol === 'string' && dosya.yol !== '' ? (
        <button type="button" class="mn-goster" onClick={() => komutlar.dosyaGoster(dosya.yol).catch(sessiz)}>
          Göster
        </button>
      ) : null}
    </div>
  );
}

function BosKart() {
  return (
    <div class="mn-kart bos mn-gir">
      <span class="mn-bekleyen" aria-hidden="true">
        <span class="halka" />
        <span class="halka ikinci" />
        <Simge ad="tablet" boy={26} />
      </span>
      <b>Bağlı cihaz yok</b>
      <span class="aciklama">Tanıdık cihazlar Marlu Display’i açınca listeden bu bilgisayarı seçerek bağlanır.</span>
      <button type="button" class="mn-ana-dugme" onClick={() => acVeKapat('cihaz-ekle')}>
        <Simge ad="arti" boy={15} />
        Cihaz Ekle
      </button>
    </div>
  );
}

function HataKarti({ hata }) {
  return (
    <div class="mn-kart hata mn-gir" role="alert">
      <b>Marlu Display başlatılamadı</b>
      <span class="aciklama">{metin(hata)}</span>
      <button type="button" class="mn-ana-dugme" onClick={() => acVeKapat('ayarlar')}>
        Ayarları Aç
      </button>
    </div>
  );
}

function Kisayollar() {
  const ekranlar = () => {
    komutlar.ac('ekranlar').catch(sessiz);
    komutlar.menuKapat().catch(sessiz);
  };
  return (
    <div class="mn-kisayollar mn-gir g1">
      <button type="button" onClick={() => acVeKapat('ayarlar')}>
        <Simge ad="dizilis" boy={20} />
        Diziliş
      </button>
      <button type="button" onClick={ekranlar}>
        <Simge ad="ekran" boy={20} />
        Ekranlar
      </button>
      <button type="button" onClick={() => acVeKapat('ayarlar')}>
        <Simge ad="ayar" boy={20} />
        Ayarlar
      </button>
    </div>
  );
}

function SonCihazlar({ cihazlar, baglilar, simdi }) {
  const sira = sonCihazSirasi(cihazlar, baglilar);
  if (sira.length === 0) return null;
  const ilk = sira.slice(0, 3);
  const kalan = sira.slice(3);
  return (
    <div class="mn-cihazlar mn-gir g2">
      <div class="mn-bolum">
        <span>Son bağlananlar</span>
        <span>{`${sira.length} cihaz`}</span>
      </div>
      {ilk.map(({ cihaz, bagli }, i) => (
        <button type="button" key={`${metin(cihaz.acik)}-${i}`} class="mn-cihaz" onClick={() => acVeKapat('ayarlar')}>
          <Karo tur={cihaz.tur} boy={30} />
          <span class="mn-cihaz-metin">
            <span class="ad tek-satir">{metin(cihaz.ad)}</span>
            <span class="alt tek-satir">{sonCihazAltYazisi(cihaz, bagli, simdi)}</span>
          </span>
          {bagli ? <span class="yesil-nokta" aria-hidden="true" /> : null}
        </button>
      ))}
      {kalan.length > 0 ? (
        <button type="button" class="mn-cihaz daha" onClick={() => acVeKapat('ayarlar')}>
          <span class="yigin">
            {kalan.slice(0, 3).map(({ cihaz }, i) => (
              <Karo key={i} tur={cihaz.tur} boy={20} />
            ))}
          </span>
          <span class="mn-cihaz-metin">
            <span class="ad">{`${kalan.length} cihaz daha`}</span>
          </span>
          <span class="tumu">
            Tümü
            <Simge ad="sag" boy={12} />
          </span>
        </button>
      ) : null}
    </div>
  );
}

function KullanimSatiri({ k }) {
  const HUCRELER = [
    ['Bugün', k?.bugun],
    ['Bu hafta', k?.hafta],
    ['Toplam', k?.toplam],
  ];
  return (
    <div class="mn-kullanim mn-gir g3">
      {HUCRELER.map(([etiket, s]) => (
        <div key={etiket} class="mn-hucre">
          <span class="etiket">{etiket}</span>
          <span class="deger">{sureYazisi(s)}</span>
        </div>
      ))}
    </div>
  );
}

// Line icons of the panel, 24 × 24 drawing area, in the current colour.
const CIZIMLER = {
  arti: <path d="M12 5V19M5 12H19" />,
  ayar: (
    <>
      <path d="M4 8H20M4 16H20" />
      <circle cx="9" cy="8" r="2.4" fill="var(--zemin)" />
      <circle cx="15" cy="16" r="2.4" fill="var(--zemin)" />
    </>
  ),
  guc: <path d="M12 3.5V11.5M7.2 6.6A7.5 7.5 0 1 0 16.8 6.6" />,
  tablet: (
    <>
      <rect x="4.5" y="2.5" width="15" height="19" rx="2.5" />
      <path d="M11 18.5H13" />
    </>
  ),
  yukle: <path d="M12 16V4M7 9L12 4L17 9M5 20H19" />,
  indir: <path d="M12 4V16M7 11L12 16L17 11M5 20H19" />,
  asagi: <path d="M12 4V19M6 13L12 19L18 13" />,
  carpi: <path d="M6 6L18 18M18 6L6 18" />,
  dosya: (
    <>
      <path d="M14 3H7A2 2 0 0 0 5 5V19A2 2 0 0 0 7 21H17A2 2 0 0 0 19 19V8Z" />
      <path d="M14 3V8H19" />
    </>
  ),
  dizilis: (
    <>
      <rect x="2.5" y="6" width="11" height="8" rx="1.5" />
      <rect x="15" y="8" width="6.5" height="9" rx="1.5" />
      <path d="M8 17.5V14M5.5 18H10.5" />
    </>
  ),
  ekran: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M12 16V20M9 20H15" />
    </>
  ),
  sag: <path d="M9 6L15 12L9 18" />,
};

function Simge({ ad, boy }) {
  return (
    <svg
      class="mn-simge"
      width={boy}
      height={boy}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {CIZIMLER[ad]}
    </svg>
  );
}
