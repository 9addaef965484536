// Building blocks shared by the settings pages and the other views.
import { Fragment } from 'preact';
import { karoOlcusu, kirilmazParcalar, platformRengi, tabletMi } from './yardimci.js';

// A line of facts that wraps only between them (see kirilmazParcalar); its
// text is the line itself.
export function Parcali({ metin }) {
  return kirilmazParcalar(metin).map((p, i) => (
    <Fragment key={i}>
      {i > 0 ? ' ' : null}
      <span class="kirilmaz">{p}</span>
    </Fragment>
  ));
}

export function Satir({ etiket, rozet, aciklama, soluk, children }) {
  return (
    <div class={soluk ? 'satir soluk' : 'satir'}>
      <div class="metin">
        <div class="etiket">
          {etiket}
          {rozet}
        </div>
        {aciklama ? <div class="aciklama">{aciklama}</div> : null}
      </div>
      {children}
    </div>
  );
}

export function Grup({ baslik, not, children }) {
  return (
    <section class="grup">
      <h2>{baslik}</h2>
      <div class="grup-kutu">{children}</div>
      {not ? <p class="grup-not">{not}</p> : null}
    </section>
  );
}

// An on/off switch that shows `acik` and keeps no state of its own: it moves
// when its caller passes the new value.
export function Anahtar({ acik, etiket, kapali, degisti }) {
  return (
    <button
      type="button"
      role="switch"
      class="anahtar"
      aria-checked={acik ? 'true' : 'false'}
      aria-label={etiket}
      disabled={!!kapali}
      onClick={() => degisti && degisti(!acik)}
    >
      <span />
    </button>
  );
}

// A drop-down choice. Like the switch it shows `deger` until the caller
// passes another one, so a pick snaps back until the record confirms it.
export function Secim({ deger, etiket, kapali, degisti, secenekler }) {
  return (
    <span class="secim">
      <select
        value={String(deger)}
        aria-label={etiket}
        disabled={!!kapali}
        onChange={(e) => {
          const secilen = String(e.currentTarget.value);
          e.currentTarget.value = String(deger);
          degisti(secilen);
        }}
      >
        {secenekler.map(([deger, yazi]) => (
          <option key={String(deger)} value={String(deger)}>
            {yazi}
          </option>
        ))}
      </select>
      <span class="ok" aria-hidden="true">
        <svg width="8" height="11" viewBox="0 0 8 11" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">
          <path d="M1.5 4L4 1.5L6.5 4" />
          <path d="M1.5 7L4 9.5L6.5 7" />
        </svg>
      </span>
    </span>
  );
}

// A square tile with the icon of a device kind.
export function Karo({ tur, boy }) {
  const { ikon, cizgi, yaricap } = karoOlcusu(boy);
  const renk = platformRengi(tur);
  const stil = { width: `${boy}px`, height: `${boy}px`, borderRadius: `${yaricap}px` };
  if (renk) stil.background = renk;
  return (
    <span class="karo" aria-hidden="true" style={stil}>
      <svg width={ikon} height={ikon} viewBox="0 0 24 24" fill="none" stroke="#fff" stroke-width={cizgi} stroke-linecap="round" stroke-linejoin="round">
        {tabletMi(tur) ? (
          <>
            <rect x="2.5" y="5" width="19" height="14" rx="2.5" />
            <path d="M18.5 11V13" />
          </>
        ) : (
          <>
            <rect x="3" y="4" width="18" height="12" rx="2" />
            <path d="M12 16V20M9 20H15" />
          </>
        )}
      </svg>
    </span>
  );
}

export const YakindaRozeti = () => <span class="rozet">Yakında</span>;
