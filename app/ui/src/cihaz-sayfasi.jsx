// A known device's page in the settings window. For now it names the device
// and its last connection; its settings rows come with the device page.
import { Grup, Karo } from './bloklar.jsx';
import { platformAdi, sonOturumYazisi } from './yardimci.js';

export function CihazSayfasi({ cihaz, durum }) {
  const bagli = (Array.isArray(durum.baglilar) ? durum.baglilar : []).find((b) => b?.acik === cihaz.acik);
  return (
    <Grup baslik={platformAdi(cihaz.tur)}>
      <div class="satir cihaz-kunye">
        <Karo tur={cihaz.tur} boy={42} />
        <div class="metin">
          <div class="etiket tek-satir">{cihaz.ad}</div>
          <div class="aciklama">
            {bagli ? `Bağlı · ${bagli.genislik} × ${bagli.yukseklik}, ${bagli.hz} Hz` : sonOturumYazisi(cihaz)}
          </div>
        </div>
        {bagli ? <span class="nokta yesil" role="img" aria-label="Bağlı" /> : <span class="nokta" aria-hidden="true" />}
      </div>
    </Grup>
  );
}
