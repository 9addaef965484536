// The animated scenes of the release-notes window's story mode, and the
// small icons of its list mode. Each scene is drawn in a 420 × 220 image;
// every moving element carries `yh-oynar` and the name of its motion, and
// yenilikler.css gives each motion its 6 s cycle. Without motion (reduced
// motion asked for) every element rests in a still pose that tells the story.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';

const KART = 'var(--kart)';
const KART_KENAR = 'var(--kart-kenar)';
const ZEMIN = 'var(--zemin)';
const VURGU = 'var(--vurgu)';

// Laptop at (x, y): its content is drawn in screen coordinates (174 × 106).
export function DizustuCizimi({ x = 40, y = 34, children }) {
  return (
    <g class="yh-dizustu">
      <rect x={x} y={y} width="190" height="122" rx="9" fill={KART} stroke={KART_KENAR} stroke-width="2" />
      <rect x={x + 8} y={y + 8} width="174" height="106" rx="4" fill={ZEMIN} />
      <path d={`M${x - 14} ${y + 122}H${x + 204}L${x + 196} ${y + 132}H${x - 6}Z`} fill={KART_KENAR} />
      <g transform={`translate(${x + 8} ${y + 8})`}>{children}</g>
    </g>
  );
}

// Tablet at (x, y), g wide and y2 high; its content in screen coordinates.
export function TabletCizimi({ x = 262, y = 54, g = 108, y2 = 80, sinif, children }) {
  const govde = (
    <>
      <rect x={x} y={y} width={g} height={y2} rx="9" fill={KART} stroke={KART_KENAR} stroke-width="2" />
      <rect x={x + 6} y={y + 6} width={g - 12} height={y2 - 12} rx="4" fill={ZEMIN} />
      <g transform={`translate(${x + 6} ${y + 6})`}>{children}</g>
    </>
  );
  return <g class={sinif ? `yh-tablet ${sinif}` : 'yh-tablet'}>{govde}</g>;
}

// A window's skeleton in a screen g wide and y high.
export function PencereTaslagi({ g, y, renk = KART_KENAR }) {
  const blok = 0.35 * y;
  return (
    <g class="yh-taslak" fill={renk}>
      <rect x="8" y="8" width={0.45 * g} height="6" rx="3" />
      <rect x="8" y="20" width={g - 16} height={blok} rx="4" opacity="0.6" />
      <rect x="8" y={20 + blok + 6} width={0.6 * g} height="5" rx="2.5" opacity="0.6" />
    </g>
  );
}

const DIZUSTU_TASLAGI = <PencereTaslagi g={174} y={106} />;
const TABLET_TASLAGI = <PencereTaslagi g={96} y={68} />;

// A mouse pointer with its tip at the origin.
const Imlec = () => (
  <path d="M0 0V16.5L4.4 12.6L7.3 19.2L10.2 17.9L7.4 11.5H13Z" fill="#fff" stroke="#000" stroke-width="1.3" stroke-linejoin="round" />
);

// A map pin with its point at (x, y + 6).
const Igne = ({ x, y, renk, delik }) => (
  <g transform={`translate(${x} ${y})`}>
    <path d="M0 6C0 6-4.6 1.4-4.6-2.2A4.6 4.6 0 0 1 4.6-2.2C4.6 1.4 0 6 0 6Z" fill={renk} />
    <circle cx="0" cy="-2.3" r="1.7" fill={delik} />
  </g>
);

// A pill centred on `ox` that fits its one line of text: the text's width
// differs with the fonts at hand, so the pill is measured to it, with `pay`
// units at either end; `en` is its width until the text is measured.
function YaziHapi({ ox, y, yukseklik, en, pay, sinif, children }) {
  const yazi = useRef(null);
  const [genislik, setGenislik] = useState(en);
  useLayoutEffect(() => {
    let gitti = false;
    const olc = () => {
      if (gitti || !yazi.current) return;
      const uzunluk = yazi.current.getComputedTextLength();
      if (uzunluk > 0) setGenislik(Math.ceil(uzunluk) + 2 * pay);
    };
    olc();
    // Again once the fonts are in, which may change the width.
    if (document.fonts) document.fonts.ready.then(olc);
    return () => {
      gitti = true;
    };
  }, [pay]);
  return (
    <>
      <rect x={ox - genislik / 2} y={y} width={genislik} height={yukseklik} rx={yukseklik / 2} fill={KART} stroke={KART_KENAR} stroke-width="1.5" />
      <text ref={yazi} class={sinif} x={ox} y={y + yukseklik / 2 + 4.3} text-anchor="middle">
        {children}
      </text>
    </>
  );
}

function Pano() {
  return (
    <>
      <DizustuCizimi>
        {DIZUSTU_TASLAGI}
        <rect class="yh-oynar yh-secim" x="12" y="78" width="90" height="14" rx="3" fill={VURGU} />
      </DizustuCizimi>
      <TabletCizimi>{TABLET_TASLAGI}</TabletCizimi>
      <g class="yh-oynar yh-ucan">
        <rect x="-36" y="-13" width="72" height="26" rx="13" fill={VURGU} />
        <text x="0" y="4.3" text-anchor="middle" class="yh-yazi-hap">
          Merhaba
        </text>
      </g>
      <text class="yh-oynar yh-belir yh-yazi-tus" x="135" y="192" text-anchor="middle">
        ⌘C → ⌘V
      </text>
    </>
  );
}

function Dosya() {
  return (
    <>
      <DizustuCizimi>{DIZUSTU_TASLAGI}</DizustuCizimi>
      <TabletCizimi />
      <g class="yh-oynar yh-halka">
        <circle cx="316" cy="94" r="20" fill="none" stroke={KART_KENAR} stroke-width="4" />
        <circle
          class="yh-oynar yh-halka-dolu"
          cx="316"
          cy="94"
          r="20"
          fill="none"
          stroke={VURGU}
          stroke-width="4"
          stroke-linecap="round"
          pathLength="100"
          stroke-dasharray="100 101"
          transform="rotate(-90 316 94)"
        />
      </g>
      <path class="yh-oynar yh-tik" d="M305 95L312.5 102.5L327 87" fill="none" stroke="var(--yesil)" stroke-width="4" stroke-linecap="round" stroke-linejoin="round" />
      <g class="yh-oynar yh-dosya">
        <path d="M-13-19H5L13-11V19H-13Z" fill={KART} stroke={VURGU} stroke-width="2.5" stroke-linejoin="round" />
        <path d="M5-19V-11H13" fill="none" stroke={VURGU} stroke-width="2.5" stroke-linejoin="round" />
        <text x="0" y="8" text-anchor="middle" class="yh-yazi-pdf">
          PDF
        </text>
      </g>
    </>
  );
}

function Pil() {
  return (
    <>
      <TabletCizimi x={110} y={20} g={200} y2={140}>
        <PencereTaslagi g={188} y={128} />
      </TabletCizimi>
      <rect class="yh-oynar yh-pil-zemin" x="242" y="32" width="56" height="22" rx="11" />
      <rect x="250" y="38" width="18" height="10" rx="2.2" fill="none" stroke="#fff" stroke-width="1.5" />
      <path d="M270.5 41.4V44.6" stroke="#fff" stroke-width="1.8" stroke-linecap="round" />
      <rect class="yh-oynar yh-pil-dolu" x="252" y="40" width="14" height="6" rx="1" fill="#fff" />
      <text class="yh-oynar yh-pil-a yh-yazi-pil" x="284.5" y="46.2" text-anchor="middle">
        %64
      </text>
      <text class="yh-oynar yh-pil-b yh-yazi-pil" x="284.5" y="46.2" text-anchor="middle">
        %18
      </text>
      <g class="yh-oynar yh-rozet">
        <YaziHapi ox={210} y={174} yukseklik={26} en={124} pay={12} sinif="yh-yazi-rozet">
          Pil tasarrufu açıldı
        </YaziHapi>
      </g>
    </>
  );
}

// The same picture on both screens: an accent block and a grey line.
const AynaResmi = ({ g, y }) => (
  <g class="yh-oynar yh-ayna">
    <rect x={0.1 * g} y={0.12 * y} width={0.8 * g} height={0.5 * y} rx="4" fill={VURGU} opacity="0.85" />
    <rect x={0.1 * g} y={0.12 * y + 0.5 * y + 0.08 * y} width={0.55 * g} height={Math.max(4, 0.055 * y)} rx="2.5" fill={KART_KENAR} />
  </g>
);

function Ayna() {
  return (
    <>
      <DizustuCizimi>
        <AynaResmi g={174} y={106} />
      </DizustuCizimi>
      <TabletCizimi>
        <AynaResmi g={96} y={68} />
      </TabletCizimi>
      <path
        class="yh-oynar yh-belir"
        d="M196 24Q258 0 308 42"
        fill="none"
        stroke="var(--yazi-3)"
        stroke-width="3"
        stroke-linecap="round"
        marker-end="url(#ok)"
      />
    </>
  );
}

function Tablet() {
  return (
    <>
      <DizustuCizimi x={115}>{DIZUSTU_TASLAGI}</DizustuCizimi>
      <TabletCizimi x={8} y={58} g={96} y2={72} sinif="yh-oynar yh-sol">
        <PencereTaslagi g={84} y={60} renk={VURGU} />
      </TabletCizimi>
      <TabletCizimi x={316} y={58} g={96} y2={72} sinif="yh-oynar yh-sag">
        <PencereTaslagi g={84} y={60} renk="#5aa2ff" />
      </TabletCizimi>
    </>
  );
}

function Yer() {
  return (
    <>
      <DizustuCizimi x={116} y={44}>
        {DIZUSTU_TASLAGI}
      </DizustuCizimi>
      <TabletCizimi x={8} y={70} g={100} y2={72} sinif="yh-oynar yh-yer-tablet">
        <PencereTaslagi g={88} y={60} />
      </TabletCizimi>
      <g class="yh-oynar yh-yer-ev">
        <rect x="161" y="8" width="100" height="26" rx="13" fill={KART} stroke={KART_KENAR} stroke-width="1.5" />
        <Igne x={199} y={19} renk="var(--tehlike)" delik={KART} />
        <text class="yh-yazi-yer" x="207" y="25.5" fill="var(--yazi)">
          Ev
        </text>
      </g>
      <g class="yh-oynar yh-yer-ofis">
        <rect x="161" y="8" width="100" height="26" rx="13" fill={VURGU} />
        <Igne x={193} y={19} renk="var(--vurgu-ustu)" delik={VURGU} />
        <text class="yh-yazi-yer" x="201" y="25.5" fill="var(--vurgu-ustu)">
          Ofis
        </text>
      </g>
    </>
  );
}

function Dokunmatik() {
  return (
    <>
      <DizustuCizimi>{DIZUSTU_TASLAGI}</DizustuCizimi>
      <g class="yh-oynar yh-imlec">
        <Imlec />
      </g>
      <rect x="300" y="40" width="74" height="140" rx="14" fill={KART} stroke={KART_KENAR} stroke-width="2" />
      <rect x="306" y="46" width="62" height="128" rx="9" fill={ZEMIN} />
      <rect x="327" y="164" width="20" height="3" rx="1.5" fill={KART_KENAR} />
      <circle class="yh-oynar yh-parmak" cx="0" cy="0" r="11" fill={VURGU} opacity="0.55" />
    </>
  );
}

// The drawn stroke of the pen scene; the pen passes the points of its path
// at 0, 0.27, 0.55, 0.77 and 1 of its length.
export const KALEM_YOLU = 'M112 146C140 70 182 66 206 108S266 152 304 72';

function Kalem() {
  return (
    <>
      <TabletCizimi x={70} y={30} g={280} y2={160} />
      <g class="yh-oynar yh-cizgi" fill="none" stroke-linecap="round" stroke-linejoin="round">
        <path d={KALEM_YOLU} stroke={VURGU} stroke-width="7" pathLength="100" stroke-dasharray="100 101" />
        <path d={KALEM_YOLU} stroke={ZEMIN} stroke-width="3" opacity="0.5" pathLength="100" stroke-dasharray="100 101" />
      </g>
      <g class="yh-oynar yh-kalem">
        <g transform="rotate(-45)">
          <path d="M0 0L10-3.6V3.6Z" fill={VURGU} />
          <rect x="10" y="-3.6" width="38" height="7.2" rx="2" fill="var(--yazi)" stroke={KART_KENAR} stroke-width="1.5" />
          <path d="M40-3.6V3.6" stroke={KART_KENAR} stroke-width="1.5" />
        </g>
      </g>
    </>
  );
}

function Dizilis() {
  return (
    <>
      <DizustuCizimi>{DIZUSTU_TASLAGI}</DizustuCizimi>
      {/* The tablet slides between overhanging the laptop's top and resting
          on the level of its screen's lower edge, clear of the base. */}
      <TabletCizimi x={232} y={14} g={110} y2={80} sinif="yh-oynar yh-kay">
        <PencereTaslagi g={98} y={68} />
      </TabletCizimi>
      <rect class="yh-oynar yh-gecis" x="229" y="40" width="4" height="48" rx="2" fill={VURGU} />
    </>
  );
}

function Guncelleme() {
  return (
    <>
      <defs>
        <clipPath id="yh-guncel-kirp">
          <rect x="60" y="86" width="300" height="48" rx="12" />
        </clipPath>
      </defs>
      <rect x="60" y="44" width="300" height="26" rx="9" fill={KART} stroke={KART_KENAR} stroke-width="1.5" opacity="0.7" />
      <rect class="yh-guncel-zemin" x="60" y="86" width="300" height="48" rx="12" />
      <g clip-path="url(#yh-guncel-kirp)">
        <rect class="yh-oynar yh-guncel" x="60" y="86" width="300" height="48" />
      </g>
      <rect class="yh-guncel-kenar" x="60" y="86" width="300" height="48" rx="12" fill="none" stroke-width="1.5" />
      <path d="M84 100V115M78 109.5L84 115.5L90 109.5M77 120.5H91" fill="none" stroke="#5aa2ff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round" />
      <text class="yh-yazi-guncel" x="102" y="115">
        Güncelleme hazır
      </text>
      <text class="yh-yazi-guncelle" x="344" y="115" text-anchor="end">
        Güncelle
      </text>
      <rect x="60" y="150" width="300" height="26" rx="9" fill={KART} stroke={KART_KENAR} stroke-width="1.5" opacity="0.7" />
      <rect x="60" y="186" width="300" height="26" rx="9" fill={KART} stroke={KART_KENAR} stroke-width="1.5" opacity="0.45" />
    </>
  );
}

function Duzeltme() {
  return (
    <>
      <TabletCizimi x={90} y={35} g={240} y2={150}>
        <PencereTaslagi g={228} y={138} />
      </TabletCizimi>
      <g class="yh-oynar yh-imlec2">
        <Imlec />
      </g>
    </>
  );
}

function Ekran() {
  return (
    <>
      <DizustuCizimi>{DIZUSTU_TASLAGI}</DizustuCizimi>
      <TabletCizimi sinif="yh-oynar yh-sag">
        <PencereTaslagi g={96} y={68} renk={VURGU} />
      </TabletCizimi>
    </>
  );
}

// One scene per icon key.
export const sahneler = {
  pano: Pano,
  dosya: Dosya,
  pil: Pil,
  ayna: Ayna,
  tablet: Tablet,
  yer: Yer,
  dokunmatik: Dokunmatik,
  kalem: Kalem,
  dizilis: Dizilis,
  guncelleme: Guncelleme,
  duzeltme: Duzeltme,
  ekran: Ekran,
};

const sahip = (tablo, anahtar) => typeof anahtar === 'string' && Object.prototype.hasOwnProperty.call(tablo, anahtar);

// The illustration of one item; `duraklat` holds every motion where it is.
export function Sahne({ simge, duraklat }) {
  const Cizim = sahip(sahneler, simge) ? sahneler[simge] : null;
  return (
    <svg
      class={duraklat ? 'yh-sahne dur' : 'yh-sahne'}
      data-sahne={Cizim ? simge : ''}
      viewBox="0 0 420 220"
      preserveAspectRatio="xMidYMid meet"
      aria-hidden="true"
    >
      <defs>
        <marker id="ok" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="5" markerHeight="5" orient="auto">
          <path d="M0 0L10 5L0 10Z" fill="var(--yazi-3)" />
        </marker>
      </defs>
      {Cizim ? <Cizim /> : null}
    </svg>
  );
}

// The list's icons: a colour and a line drawing in a 24 × 24 area.
export const simgeler = {
  pano: {
    renk: '#FFD27A',
    cizim: (
      <>
        <rect x="5" y="4.5" width="14" height="17" rx="2" />
        <rect x="9" y="2.5" width="6" height="4" rx="1" />
        <path d="M9 11.5H15M9 15.5H13" />
      </>
    ),
  },
  dosya: {
    renk: '#8CC4FF',
    cizim: (
      <>
        <path d="M14 3H7A2 2 0 0 0 5 5V19A2 2 0 0 0 7 21H17A2 2 0 0 0 19 19V8Z" />
        <path d="M14 3V8H19" />
        <path d="M12 18V12M9.5 14.5L12 12L14.5 14.5" />
      </>
    ),
  },
  pil: {
    renk: '#8FE0B0',
    cizim: (
      <>
        <rect x="2" y="7" width="17" height="10" rx="2" />
        <path d="M22 10.5V13.5" />
        <path d="M11.5 8.5L8.5 12.2H12.5L9.5 15.5" />
      </>
    ),
  },
  ayna: {
    renk: '#FF9FB5',
    cizim: (
      <>
        <rect x="2" y="5" width="9" height="8" rx="1.5" />
        <rect x="13" y="5" width="9" height="8" rx="1.5" />
        <path d="M3 18H21" />
      </>
    ),
  },
  tablet: {
    renk: '#FFB58A',
    cizim: (
      <>
        <rect x="3" y="4" width="8" height="15" rx="1.5" />
        <rect x="13" y="4" width="8" height="15" rx="1.5" />
        <path d="M7 16H7.01M17 16H17.01" />
      </>
    ),
  },
  yer: {
    renk: '#C5B3FF',
    cizim: (
      <>
        <path d="M12 21.5C12 21.5 5.5 15.8 5.5 10A6.5 6.5 0 0 1 18.5 10C18.5 15.8 12 21.5 12 21.5Z" />
        <circle cx="12" cy="10" r="2.3" />
      </>
    ),
  },
  dokunmatik: {
    renk: '#FFD27A',
    cizim: (
      <>
        <rect x="7" y="2.5" width="10" height="19" rx="2" />
        <path d="M11 18.5H13" />
        <path d="M10 12.5Q12 9 14 11" />
      </>
    ),
  },
  kalem: {
    renk: '#C5B3FF',
    cizim: (
      <>
        <path d="M16.5 3.5L20.5 7.5L8 20H4V16Z" />
        <path d="M14 6L18 10" />
      </>
    ),
  },
  dizilis: {
    renk: '#8CC4FF',
    cizim: (
      <>
        <rect x="2" y="7" width="12" height="10" rx="1.5" />
        <rect x="16" y="11" width="6" height="7" rx="1" />
        <path d="M19 8.5V3M17 5L19 3L21 5" />
      </>
    ),
  },
  guncelleme: {
    renk: '#8CC4FF',
    cizim: (
      <>
        <path d="M12 3.5V15M7.5 10.5L12 15L16.5 10.5" />
        <path d="M5 20H19" />
      </>
    ),
  },
  duzeltme: {
    renk: '#8FE0B0',
    cizim: <path d="M6 3L18 11.5L12.6 12.8L10 18Z" />,
  },
  ekran: {
    renk: '#FFB58A',
    cizim: (
      <>
        <rect x="3" y="4" width="18" height="12" rx="2" />
        <path d="M12 16V20M9 20H15" />
        <path d="M9 10L11 12L15 8" />
      </>
    ),
  },
};

export const simgeBilgisi = (simge) => (sahip(simgeler, simge) ? simgeler[simge] : null);
