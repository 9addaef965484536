// Pure rules of the menu-bar panel: durations, relative times, the
// measurements of a connected tablet, the update bar, the file row and the
// order of the recent devices. No DOM here, so node tests import it.
import { indirmeYuzdesi, kaliteAdlari } from './yardimci.js';

const iki = (n) => String(n).padStart(2, '0');
const tamSayi = (x) => {
  const n = Math.floor(Number(x));
  return Number.isFinite(n) && n > 0 ? n : 0;
};
const liste = (x) => (Array.isArray(x) ? x : []);

// A duration in whole seconds: "1 sa 01 dk", "12 dk", "1 dk altı", "0 dk".
export function sureYazisi(saniye) {
  const s = tamSayi(saniye);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h} sa ${iki(m)} dk`;
  if (m > 0) return `${m} dk`;
  return s > 0 ? '1 dk altı' : '0 dk';
}

// Elapsed connection time: "1:02:05", "1:05".
export function gecenSure(saniye) {
  const s = tamSayi(saniye);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sn = s % 60;
  return h > 0 ? `${h}:${iki(m)}:${iki(sn)}` : `${m}:${iki(sn)}`;
}

const AYLAR = ['Oca', 'Şub', 'Mar', 'Nis', 'May', 'Haz', 'Tem', 'Ağu', 'Eyl', 'Eki', 'Kas', 'Ara'];
const GUN_MS = 86400000;
const geceYarisi = (ms) => {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};

// A moment t relative to now n, both epoch ms, in local time.
export function zamanYazisi(t, n) {
  if (n - t < 300000) return 'Az önce';
  const d = Math.round((geceYarisi(n) - geceYarisi(t)) / GUN_MS);
  const an = new Date(t);
  const saat = `${iki(an.getHours())}:${iki(an.getMinutes())}`;
  if (d === 0) return `Bugün ${saat}`;
  if (d === 1) return `Dün ${saat}`;
  if (d < 7) return `${d} gün önce`;
  return `${an.getDate()} ${AYLAR[an.getMonth()]}`;
}

// Stream rate from kbit/s: "4.2 Mbit", "12 Mbit", "—" at 0.
export function akisYazisi(kbit) {
  const k = tamSayi(kbit);
  if (k === 0) return '—';
  // Rounded on whole tenths (halves up), not on the float of k / 1000.
  return `${k < 10000 ? (Math.round(k / 100) / 10).toFixed(1) : Math.round(k / 1000)} Mbit`;
}

// The four measurement cells of a connected tablet's card.
export function olcumler(b, simdi) {
  const gecen = Math.max(0, Math.floor((simdi - (Number(b?.baslangic) || 0)) / 1000));
  const rtt = tamSayi(b?.rtt_ms);
  const kare = tamSayi(b?.kare_sn);
  return [
    ['Süre', gecenSure(gecen)],
    ['Gecikme', rtt ? `${rtt} ms` : '—'],
    ['Kare', kare ? `${kare}/sn` : '—'],
    ['Akış', akisYazisi(b?.kbit)],
  ];
}

// The line under a connected tablet's name; `bilinen` is its known-device
// summary when there is one.
export function kartAltYazisi(b, bilinen) {
  const onek = b?.kip === 'Ayna' ? 'Ayna · ' : b?.kip === 'Dokunmatik' ? 'Dokunmatik yüzey · ' : '';
  const ekran = b?.kip === 'Dokunmatik' ? 'fare ve klavye' : `${b?.genislik} × ${b?.yukseklik} · ${b?.hz} Hz`;
  const kalite = bilinen?.ayar?.kalite;
  const ek = typeof kalite === 'string' && kalite !== 'EnIyi' && Object.prototype.hasOwnProperty.call(kaliteAdlari, kalite) ? ` · ${kaliteAdlari[kalite]}` : '';
  return `${onek}${ekran}${ek}`;
}

// Battery: [percent, charging] or null.
export function pilBilgisi(pil) {
  if (!Array.isArray(pil)) return null;
  const yuzde = Math.min(100, tamSayi(pil[0]));
  const sarj = pil[1] === true;
  return {
    yuzde,
    sarj,
    dusuk: yuzde <= 20 && !sarj,
    ipucu: `Tabletin pili %${yuzde}${sarj ? ', şarj oluyor' : ''}`,
    dolgu: Math.max(1.5, (18 * yuzde) / 100),
  };
}

// The update bar: null when there is nothing to install.
export function guncellemeCubugu(g) {
  if (!g || typeof g.surum !== 'string' || g.surum === '') return null;
  const iniyor = g.iniyor !== null && g.iniyor !== undefined;
  const p = iniyor ? indirmeYuzdesi(g.iniyor) : 0;
  return {
    iniyor,
    p,
    dolu: iniyor ? Math.max(p, 2) : 0,
    yazi: iniyor ? (p >= 100 ? 'Kuruluyor, yeniden açılacak…' : 'İndiriliyor…') : `Güncelleme hazır · ${g.surum}`,
    sag: iniyor ? (p >= 100 ? '' : `%${p}`) : 'Güncelle',
  };
}

// The file row disappears 120 s after a finished transfer's last change.
export const DOSYA_OMRU_MS = 120000;

export function dosyaGorunur(dosya, simdi) {
  if (!dosya || typeof dosya !== 'object') return false;
  return !(dosya.bitti === true && simdi - (Number(dosya.an) || 0) > DOSYA_OMRU_MS);
}

// The file row's second line as [device name, the rest]: the name may be
// shortened to keep the rest in sight. A failure has no name part.
export function dosyaAltParcalari(dosya) {
  const cihaz = String(dosya?.cihaz ?? '');
  if (dosya?.hata !== null && dosya?.hata !== undefined && dosya.hata !== '') return ['', `Gönderilemedi: ${dosya.hata}`];
  if (dosya?.gelen) return [cihaz, '’den geldi'];
  if (dosya?.bitti) return [cihaz, '’e gönderildi'];
  return [cihaz, `’e gönderiliyor · %${indirmeYuzdesi(dosya?.binde ?? 0)}`];
}

export const dosyaAltYazisi = (dosya) => dosyaAltParcalari(dosya).join('');

// Known devices, connected first, then by the start of their last
// connection, newest first; equal keys keep the record's order.
export function sonCihazSirasi(cihazlar, baglilar) {
  const bagliAnahtarlar = new Set(liste(baglilar).map((b) => b?.acik));
  const baslangic = (c) => (Array.isArray(c?.son_baglanti) ? Number(c.son_baglanti[0]) || 0 : 0);
  return liste(cihazlar)
    .filter((c) => c && typeof c === 'object')
    .map((c, i) => ({ c, i, bagli: bagliAnahtarlar.has(c.acik) }))
    .sort((a, b) => (a.bagli !== b.bagli ? (a.bagli ? -1 : 1) : baslangic(b.c) - baslangic(a.c) || a.i - b.i))
    .map(({ c, bagli }) => ({ cihaz: c, bagli }));
}

// Subtitle of a recent device's row.
export function sonCihazAltYazisi(cihaz, bagli, simdi) {
  if (bagli) return 'Şu an bağlı';
  const s = cihaz?.son_baglanti;
  if (Array.isArray(s)) return `${zamanYazisi(Number(s[0]) || 0, simdi)} · ${sureYazisi(s[1])}`;
  return 'Henüz bağlanmadı';
}

// The footer's network line.
export function agYazisi(ag) {
  if (!ag || typeof ag !== 'object') return 'Ağ bağlantısı yok';
  return `Ağ: ${typeof ag.ad === 'string' && ag.ad !== '' ? ag.ad : `${ag.anahtar}.x`}`;
}
