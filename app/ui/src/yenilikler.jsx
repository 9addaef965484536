// The release-notes window: what the running version brings, one item at a
// time with its animated scene (story mode) or all at once (list mode).
// Showing it marks the running version's notes as seen.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { useDurum, useVurgu } from './durum.js';
import { komutlar } from './komutlar.js';
import { SurukleSeridi } from './cihaz-ekle.jsx';
import { pencere } from './kopru.js';
import { Sahne, simgeBilgisi } from './sahneler.jsx';
import { gorulduGerekir, hikayeSuresi, oncekiSira, sonrakiSira, surumNotu } from './yenilik-notlari.js';
import './cihaz-ekle.css';
import './yenilikler.css';

const kapat = () => {
  pencere.kapat().catch(() => {});
};

// Sends `yenilikler_goruldu` once for the running version, when the record
// says its notes have not been seen; a failure is left alone.
function useGorulduIsareti(durum) {
  const denetlenen = useRef(null);
  useEffect(() => {
    if (!durum || denetlenen.current === durum.surum) return;
    denetlenen.current = durum.surum;
    if (gorulduGerekir(durum)) komutlar.yeniliklerGoruldu().catch(() => {});
  }, [durum]);
}

// Focuses the element once, as it is put on screen.
function useIlkOdak() {
  const ref = useRef(null);
  useLayoutEffect(() => {
    if (ref.current) ref.current.focus();
  }, []);
  return ref;
}

function Cubuklar({ toplam, sira }) {
  const cubuklar = [];
  for (let i = 0; i < toplam; i++) {
    const sinif = i < sira ? 'yh-cubuk gecti' : i === sira ? 'yh-cubuk simdi' : 'yh-cubuk';
    cubuklar.push(
      <span key={i} class={sinif}>
        <span class="yh-dolgu" />
      </span>,
    );
  }
  return (
    <div class="yh-cubuklar" aria-hidden="true">
      {cubuklar}
    </div>
  );
}

function HikayeGorunumu({ surum, ogeler, sira, duraklat, git, duraklatDegisti, listeyeGec }) {
  const toplam = ogeler.length;
  const oge = ogeler[sira];
  const sonMu = sira >= toplam - 1;
  const anaDugme = useIlkOdak();
  const oncekine = () => git(oncekiSira(sira));
  const sonrakine = () => git(sonrakiSira(sira, toplam));
  return (
    <div class={duraklat ? 'yh dur' : 'yh'} style={{ '--sure': `${hikayeSuresi}ms` }}>
      <SurukleSeridi />
      <Cubuklar toplam={toplam} sira={sira} />
      <div class="yh-ust">
        <span class="yh-sayac">{`Sürüm ${surum} · ${sira + 1}/${toplam}`}</span>
        <button type="button" onClick={listeyeGec}>
          Tümünü gör
        </button>
      </div>
      <div class="yh-sahne-kutu" onMouseEnter={() => duraklatDegisti(true)} onMouseLeave={() => duraklatDegisti(false)}>
        <Sahne key={sira} simge={oge.simge} duraklat={duraklat} />
        <button type="button" class="yh-dokun geri" aria-label="Önceki yenilik" onClick={oncekine} />
        <button type="button" class="yh-dokun ileri" aria-label="Sonraki yenilik" onClick={sonrakine} />
      </div>
      <div key={sira} class="yh-metin yh-gir" aria-live="polite">
        <h2>{oge.baslik}</h2>
        <p>{oge.aciklama}</p>
      </div>
      <div class="yn-alt">
        <button type="button" class="ce-dugme" onClick={kapat}>
          Kapat
        </button>
        <div class="yn-alt-sag">
          <button type="button" class="ce-dugme" disabled={sira === 0} onClick={oncekine}>
            Geri
          </button>
          <button ref={anaDugme} type="button" class="ce-dugme ana" onClick={sonMu ? kapat : sonrakine}>
            {sonMu ? 'Son' : 'Sonraki'}
          </button>
        </div>
      </div>
    </div>
  );
}

// The screen sign of the word mark with two sparkles.
function LogoKaro() {
  const isilti = 'M12 0C12.9 7.1 16.9 11.1 24 12C16.9 12.9 12.9 16.9 12 24C11.1 16.9 7.1 12.9 0 12C7.1 11.1 11.1 7.1 12 0Z';
  return (
    <div class="yn-logo">
      <svg width="46" height="36" viewBox="0 0 34 26" fill="none" stroke="var(--vurgu)" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
        <rect x="3" y="12" width="15" height="11.5" rx="3" fill="var(--vurgu)" stroke-width="3.6" />
        <path d="M10 6H21.5Q24.5 6 24.5 9V16.5" stroke-width="3.6" />
        <path class="yn-yanki" d="M28 9A7 7 0 0 1 28 21" stroke-width="2.6" />
      </svg>
      <svg class="yn-isilti" width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
        <path d={isilti} fill="#FFD27A" />
      </svg>
      <svg class="yn-isilti k" width="11" height="11" viewBox="0 0 24 24" aria-hidden="true">
        <path d={isilti} fill="#FFD27A" />
      </svg>
    </div>
  );
}

function ListeGorunumu({ surum, ogeler, hikayeyeDon }) {
  const kapatDugmesi = useIlkOdak();
  return (
    <div class="yn">
      <SurukleSeridi />
      <div class="yn-ust ce-gir">
        <LogoKaro />
        <div class="yn-surum">{`Sürüm ${surum} kuruldu`}</div>
        <h1>Yenilikler</h1>
      </div>
      <div class="yn-liste">
        {ogeler.map((oge, i) => {
          const simge = simgeBilgisi(oge.simge);
          return (
            <div key={i} class="yn-oge ce-gir" style={{ animationDelay: `${(0.06 + 0.05 * i).toFixed(2)}s` }}>
              <span class="yn-simge" style={simge ? { '--simge-renk': simge.renk } : undefined} aria-hidden="true">
                {simge ? (
                  <svg width="19" height="19" viewBox="0 0 24 24">
                    {simge.cizim}
                  </svg>
                ) : null}
              </span>
              <div class="yn-metin">
                <strong>{oge.baslik}</strong>
                <span>{oge.aciklama}</span>
              </div>
            </div>
          );
        })}
      </div>
      <div class="yn-alt">
        <button type="button" class="ce-dugme" onClick={hikayeyeDon}>
          Hikâye olarak izle
        </button>
        <button ref={kapatDugmesi} type="button" class="ce-dugme ana" onClick={kapat}>
          Kapat
        </button>
      </div>
    </div>
  );
}

export function YeniliklerPenceresi() {
  const durum = useDurum();
  useVurgu(durum?.uygulama?.vurgu);
  useGorulduIsareti(durum);

  const [sira, setSira] = useState(0);
  const [duraklat, setDuraklat] = useState(false);
  const [liste, setListe] = useState(false);

  const surum = typeof durum?.surum === 'string' ? durum.surum : '';
  const ogeler = durum ? surumNotu(surum).yenilikler : [];
  const toplam = ogeler.length;
  const gecerliSira = Math.max(0, Math.min(sira, toplam - 1));

  // The one pending advance: cancelled and planned afresh on every change
  // of the item, the pause, the mode or the number of items, so each of
  // them starts a full period. Planned as the change is drawn.
  useLayoutEffect(() => {
    if (liste || duraklat || gecerliSira >= toplam - 1) return undefined;
    const zamanlayici = setTimeout(() => setSira((s) => sonrakiSira(s, toplam)), hikayeSuresi);
    return () => clearTimeout(zamanlayici);
  }, [gecerliSira, duraklat, liste, toplam]);

  // Arrow keys step in both modes (in list mode the hidden story position).
  useEffect(() => {
    const tus = (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.key === 'ArrowRight') setSira((s) => sonrakiSira(s, toplam));
      else if (e.key === 'ArrowLeft') setSira((s) => oncekiSira(s));
    };
    window.addEventListener('keydown', tus);
    return () => window.removeEventListener('keydown', tus);
  }, [toplam]);

  if (!durum || toplam === 0) return null;

  if (liste) {
    return <ListeGorunumu surum={surum} ogeler={ogeler} hikayeyeDon={() => setListe(false)} />;
  }
  return (
    <HikayeGorunumu
      surum={surum}
      ogeler={ogeler}
      sira={gecerliSira}
      duraklat={duraklat}
      git={setSira}
      duraklatDegisti={setDuraklat}
      listeyeGec={() => {
        // The illustration box goes with story mode, and its pointer with it.
        setDuraklat(false);
        setListe(true);
      }}
    />
  );
}
