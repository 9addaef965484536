// Geometry of the animated word mark, in the user units of its drawing area.

export const ACILIS_BEKLEME_MS = 250;
export const ACILIS_SURE_MS = 550;

// Drawing area for tail lengths L1 and L2 (null until measured).
export function logoAlani(uzunluklar, dalgali) {
  const kuyruklar = uzunluklar ? uzunluklar.L1 + uzunluklar.L2 + 9.5 : 0;
  const m = 68 + kuyruklar + (dalgali ? 24 : 0);
  return { x: 35 - m / 2, y: 11, genislik: m, yukseklik: 36 };
}

// Pose p from 0 (closed) to 1 (open); `son` marks the final pose.
export function logoPozu(L1, L2, p, son = false) {
  const d1 = L1 + 8;
  const d2 = L2 + 1.5;
  return {
    aX: (-(d1 + d2) / 2) * p,
    bX: d1 * p,
    cX: (d1 + d2) * p,
    klip1: Math.max(0, d1 * p),
    klip2: Math.max(0, d2 * p),
    kuyruk1: d1 * p > 1.5,
    kuyruk2: d2 * p > 1.5,
    dolu: son,
  };
}

// Pose at t ms after the opening's start (negative while it waits); null
// once the opening is over and the final pose holds.
export function acilisAnindaPoz(t) {
  if (t < 0) return 0;
  if (t < ACILIS_SURE_MS) return 1 - (1 - t / ACILIS_SURE_MS) ** 3;
  return null;
}
