// Views of the add-device window, the menu-bar panel and the release-notes
// window: for now only their frame, which reads the status and shows the
// window by the common rule (the panel never shows itself).
import { useDurum, useVurgu } from './durum.js';

function Cerceve({ sinif }) {
  const durum = useDurum();
  useVurgu(durum?.uygulama?.vurgu);
  return durum ? <div class={sinif} /> : null;
}

export { CihazEklePenceresi } from './cihaz-ekle.jsx';
export { MenuPaneli } from './menu-paneli.jsx';
export const YeniliklerPenceresi = () => <Cerceve sinif="yn-pencere" />;
