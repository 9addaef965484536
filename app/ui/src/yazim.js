// Whole-record writes that do not undo each other.
//
// The host takes a settings record only whole, and its new value comes back
// only with the next status record. A change made before the record of an
// earlier change has arrived must not put the earlier key back, so every
// write is built from the newest record overlaid with this page's changes
// that no record has shown yet. A pending change is dropped when a record
// shows it, when its command fails, or, once its command succeeded, at the
// next record (the host may have normalised the value, e.g. trimmed a name).

export function esit(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ak = Object.keys(a);
  const bk = Object.keys(b);
  if (ak.length !== bk.length) return false;
  return ak.every((k) => Object.prototype.hasOwnProperty.call(b, k) && esit(a[k], b[k]));
}

export class BekleyenYazimlar {
  constructor() {
    this.bekleyen = new Map(); // key -> { deger, belirtec, onaylandi }
    this.sayac = 0;
  }

  // The record to send for one changed key, and the token of this write.
  yaz(kayit, anahtar, deger) {
    const belirtec = ++this.sayac;
    this.bekleyen.set(anahtar, { deger, belirtec, onaylandi: false });
    const yeni = { ...(kayit && typeof kayit === 'object' ? kayit : {}) };
    for (const [a, b] of this.bekleyen) yeni[a] = b.deger;
    return { kayit: yeni, belirtec };
  }

  // A new record arrived (the settings record inside the status record).
  kayitGeldi(kayit) {
    for (const [a, b] of [...this.bekleyen]) {
      if (b.onaylandi || (kayit && esit(kayit[a], b.deger))) this.bekleyen.delete(a);
    }
  }

  // The command of a write settled; `sonKayit` is the newest record now.
  bitti(anahtar, belirtec, basarili, sonKayit) {
    const b = this.bekleyen.get(anahtar);
    if (!b || b.belirtec !== belirtec) return;
    if (!basarili || (sonKayit && esit(sonKayit[anahtar], b.deger))) this.bekleyen.delete(anahtar);
    else b.onaylandi = true;
  }

  get bos() {
    return this.bekleyen.size === 0;
  }
}
