// The word mark: the static `Logo` and the opening `HareketliLogo`.
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { ACILIS_BEKLEME_MS, acilisAnindaPoz, logoAlani, logoPozu } from './logo-hesap.js';

const D_HARFI = 'M36.6 33.5A6.2 6.2 0 1 1 24.2 33.5A6.2 6.2 0 1 1 36.6 33.5M37.1 18.5V39.7';
const M_HARFI = 'M4.3 39.7V21.7A3.225 3.225 0 0 1 10.75 21.7V39.7M10.75 21.7A3.225 3.225 0 0 1 17.2 21.7V39.7';
const IKINCI_EKRAN = 'M52 22.2h11.5a3 3 0 0 1 3 3v7.3';
const DALGALAR = ['M73 25.5A10 10 0 0 1 73 41.5', 'M79.5 21.5A16 16 0 0 1 79.5 45.5', 'M86 17.5A22 22 0 0 1 86 49.5'];
const HARF_CIZGISI = { fill: 'none', stroke: 'currentColor', 'stroke-width': 5, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };
const VURGU_CIZGISI = { fill: 'none', stroke: 'var(--vurgu)', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };

const Dalgalar = ({ sinif }) => (
  <g class={sinif} {...VURGU_CIZGISI} stroke-width="3.4">
    {DALGALAR.map((d) => (
      <path key={d} d={d} />
    ))}
  </g>
);

export function Logo({ yukseklik, dalgali, dolu }) {
  const genislik = dalgali ? 92 : 68;
  return (
    <svg
      class="logo"
      aria-hidden="true"
      viewBox={`1 11 ${genislik} 36`}
      height={yukseklik}
      width={(yukseklik * genislik) / 36}
    >
      <path d={M_HARFI} {...HARF_CIZGISI} />
      <path d={D_HARFI} {...HARF_CIZGISI} />
      <rect x="45" y="28.2" width="15" height="11.5" rx="3" {...VURGU_CIZGISI} stroke-width="4" fill={dolu ? 'var(--vurgu)' : 'none'} />
      <path d={IKINCI_EKRAN} {...VURGU_CIZGISI} stroke-width="4" />
      {dalgali ? <Dalgalar sinif="dalgalar" /> : null}
    </svg>
  );
}

const azHareket = () =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export function HareketliLogo({ yukseklik, dalgali, acik, oynat }) {
  const kimlik = `hl${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const [uzunluklar, setUzunluklar] = useState(null);
  const [dalgaCalisiyor, setDalgaCalisiyor] = useState(false);
  const a = useRef(null);
  const b = useRef(null);
  const c = useRef(null);
  const klip1 = useRef(null);
  const klip2 = useRef(null);
  const kuyruk1 = useRef(null);
  const kuyruk2 = useRef(null);
  const ekran = useRef(null);

  // Measure both tails once the fonts are ready.
  useEffect(() => {
    let gitti = false;
    const yazilar = document.fonts ? document.fonts.ready : Promise.resolve();
    yazilar.then(() => {
      if (gitti || !kuyruk1.current || !kuyruk2.current) return;
      setUzunluklar({ L1: kuyruk1.current.getComputedTextLength(), L2: kuyruk2.current.getComputedTextLength() });
    });
    return () => {
      gitti = true;
    };
  }, []);

  // Writes one pose straight onto the drawn elements (no re-render per frame).
  const pozla = (p, son) => {
    if (!uzunluklar || !a.current) return;
    const z = logoPozu(uzunluklar.L1, uzunluklar.L2, p, son);
    a.current.setAttribute('transform', `translate(${z.aX} 0)`);
    b.current.setAttribute('transform', `translate(${z.bX} 0)`);
    c.current.setAttribute('transform', `translate(${z.cX} 0)`);
    klip1.current.setAttribute('width', String(z.klip1));
    klip2.current.setAttribute('width', String(z.klip2));
    kuyruk1.current.setAttribute('visibility', z.kuyruk1 ? 'visible' : 'hidden');
    kuyruk2.current.setAttribute('visibility', z.kuyruk2 ? 'visible' : 'hidden');
    ekran.current.setAttribute('fill', z.dolu ? 'var(--vurgu)' : 'none');
  };

  useEffect(() => {
    if (!uzunluklar) return undefined;
    setDalgaCalisiyor(false);
    if (!acik || azHareket()) {
      pozla(1, true);
      setDalgaCalisiyor(true);
      return undefined;
    }
    pozla(0, false);
    const baslangic = performance.now() + ACILIS_BEKLEME_MS;
    let istek = 0;
    const kare = (an) => {
      const p = acilisAnindaPoz(an - baslangic);
      if (p === null) {
        istek = 0;
        pozla(1, true);
        setDalgaCalisiyor(true);
        return;
      }
      pozla(p, false);
      istek = requestAnimationFrame(kare);
    };
    istek = requestAnimationFrame(kare);
    return () => {
      if (istek) cancelAnimationFrame(istek);
    };
  }, [uzunluklar, oynat, acik]);

  const alan = logoAlani(uzunluklar, dalgali);
  return (
    <svg
      class="logo hareketli-logo"
      role="img"
      aria-label="Marlu Display"
      overflow="visible"
      viewBox={`${alan.x} ${alan.y} ${alan.genislik} ${alan.yukseklik}`}
      height={yukseklik}
      width={(yukseklik * alan.genislik) / 36}
    >
      <defs>
        <clipPath id={`${kimlik}-1`} clipPathUnits="userSpaceOnUse">
          <rect ref={klip1} x="20.2" y="0" width="0" height="60" />
        </clipPath>
        <clipPath id={`${kimlik}-2`} clipPathUnits="userSpaceOnUse">
          <rect ref={klip2} x="40.1" y="0" width="0" height="60" />
        </clipPath>
      </defs>
      <g ref={a} class="logo-a">
        <path d={M_HARFI} {...HARF_CIZGISI} />
        <text ref={kuyruk1} class="logo-kuyruk" x="21" y="42" visibility="hidden" clip-path={`url(#${kimlik}-1)`}>
          arlu
        </text>
        <g ref={b} class="logo-b">
          <path d={D_HARFI} {...HARF_CIZGISI} />
          <text ref={kuyruk2} class="logo-kuyruk" x="40.9" y="42" visibility="hidden" clip-path={`url(#${kimlik}-2)`}>
            isplay
          </text>
        </g>
        <g ref={c} class="logo-c">
          <rect ref={ekran} x="45" y="28.2" width="15" height="11.5" rx="3" {...VURGU_CIZGISI} stroke-width="4" fill="none" />
          <path d={IKINCI_EKRAN} {...VURGU_CIZGISI} stroke-width="4" />
          {dalgali ? <Dalgalar sinif={dalgaCalisiyor ? 'dalgalar' : 'dalgalar bekle'} /> : null}
        </g>
      </g>
    </svg>
  );
}
