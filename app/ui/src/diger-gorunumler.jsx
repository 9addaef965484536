// The add-device window, the menu-bar panel and the release-notes window,
// each in its own module; giris.jsx picks one by the window's label.
export { CihazEklePenceresi } from './cihaz-ekle.jsx';
export { MenuPaneli } from './menu-paneli.jsx';
export { YeniliklerPenceresi } from './yenilikler.jsx';
