// Entry: picks the view by the label of the window that loaded the page.
import { render } from 'preact';
import { AyarlarPenceresi } from './ayarlar.jsx';
import { CihazEklePenceresi, MenuPaneli, YeniliklerPenceresi } from './diger-gorunumler.jsx';
import { pencereEtiketi, suruklemeBolgeleriniKur } from './kopru.js';
import './stil.css';

const GORUNUMLER = {
  'cihaz-ekle': CihazEklePenceresi,
  menu: MenuPaneli,
  yenilikler: YeniliklerPenceresi,
};

const etiket = pencereEtiketi();
const Gorunum = Object.prototype.hasOwnProperty.call(GORUNUMLER, etiket) ? GORUNUMLER[etiket] : AyarlarPenceresi;
suruklemeBolgeleriniKur();
render(<Gorunum />, document.getElementById('root'));
