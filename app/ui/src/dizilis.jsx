// The arrangement editor: the Mac's main display and the device's screen to
// scale; the device's rectangle is dragged to a side of the Mac's display and
// along it, or moved with the arrow keys. It sends nothing itself: it calls
// `degisti`(side, offset) and shows the stored pair until new inputs come.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  birakmaSonucu,
  DIZILIS_YUKSEKLIGI,
  hedefBul,
  ILK_GENISLIK,
  okTusuMu,
  tusSonucu,
  yanSozleri,
  yerlesim,
} from './dizilis-hesap.js';
import './dizilis.css';

const px = (r) => ({ left: `${r.x}px`, top: `${r.y}px`, width: `${r.w}px`, height: `${r.h}px` });

export function DizilisDuzenleyici({ mac, macAdi, cihaz, cihazAdi, yer, kayma, degisti }) {
  const kutu = useRef(null);
  const [W, setW] = useState(ILK_GENISLIK);
  // The drag: null at rest; while dragging, the pointer (x, y) in the editor
  // and the grab offset (ox, oy) from the device rectangle's top-left corner.
  // The ref holds it at once, for an event that arrives before the next render.
  const [surukleme, setSuruklemeDurumu] = useState(null);
  const suruklemeRef = useRef(null);
  const setSurukleme = (s) => {
    suruklemeRef.current = s;
    setSuruklemeDurumu(s);
  };

  // After every render: follow the editor's width.
  useLayoutEffect(() => {
    const el = kutu.current;
    if (el && Math.abs(el.clientWidth - W) > 1) setW(el.clientWidth);
  });

  // The editor's width now and the pointer's position in it.
  const olc = (e) => {
    const r = kutu.current.getBoundingClientRect();
    let w = W;
    if (Math.abs(r.width - W) > 1) {
      w = r.width;
      setW(w);
    }
    return { w, x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const H = DIZILIS_YUKSEKLIGI;
  const duzen = yerlesim(W, H, mac, cihaz, yer, kayma);
  const surulen = (d, s) => ({ ...d.cihaz, x: s.x - s.ox, y: s.y - s.oy });
  const cihazKutusu = surukleme ? surulen(duzen, surukleme) : duzen.cihaz;
  const hedef = surukleme ? hedefBul(duzen, cihazKutusu.x, cihazKutusu.y, mac, cihaz) : null;

  const bas = (e) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const { w, x, y } = olc(e);
    const simdi = yerlesim(w, H, mac, cihaz, yer, kayma).cihaz;
    setSurukleme({ x, y, ox: x - simdi.x, oy: y - simdi.y });
  };
  const oynat = (e) => {
    const s = suruklemeRef.current;
    if (!s) return;
    const { x, y } = olc(e);
    setSurukleme({ ...s, x, y });
  };
  const birak = (e) => {
    const s = suruklemeRef.current;
    if (!s) return;
    setSurukleme(null);
    const d = yerlesim(olc(e).w, H, mac, cihaz, yer, kayma);
    const k = surulen(d, s);
    const sonuc = birakmaSonucu(d, hedefBul(d, k.x, k.y, mac, cihaz), yer);
    if (sonuc) degisti(...sonuc);
  };
  const vazgec = () => setSurukleme(null);

  const tus = (e) => {
    if (!okTusuMu(e.key)) return;
    e.preventDefault();
    const sonuc = tusSonucu(e.key, e.shiftKey, yer, kayma, mac, cihaz);
    if (sonuc) degisti(...sonuc);
  };

  const etiket = `${cihazAdi}, ${macAdi} ekranının ${yanSozleri[yer]}. Yerini değiştirmek için sürükleyin ya da ok tuşlarına basın; Shift ile ok tuşları kenar boyunca kaydırır.`;

  return (
    <div class="dizilis" ref={kutu} onPointerMove={oynat} onPointerUp={birak} onPointerCancel={vazgec}>
      <div class="dizilis-mac" style={px(duzen.mac)}>
        <div class="dizilis-cubuk" aria-hidden="true" />
        <span class="dizilis-ad">{macAdi}</span>
      </div>
      {hedef ? <div class="dizilis-hedef" aria-hidden="true" style={px(hedef.dikdortgen)} /> : null}
      <button
        type="button"
        class={surukleme ? 'dizilis-cihaz suruklen' : 'dizilis-cihaz'}
        aria-label={etiket}
        style={px(cihazKutusu)}
        onPointerDown={bas}
        onKeyDown={tus}
      >
        <span class="dizilis-ad">{cihazAdi}</span>
      </button>
    </div>
  );
}
