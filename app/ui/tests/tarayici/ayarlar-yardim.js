// Locators and stand-in calls shared by the settings window's tests.
export const baslik = (sayfa) => sayfa.locator('.icerik-ust h1').textContent();
export const kenarAdlari = (sayfa) => sayfa.locator('.kenar-oge .ad').allTextContents();
export const secili = (sayfa) => sayfa.locator('.kenar-oge[aria-current="page"] .ad').allTextContents();
export const gruplar = (sayfa) => sayfa.locator('.icerik-govde .grup > h2').allTextContents();
export const anahtar = (sayfa, ad) => sayfa.getByRole('switch', { name: ad, exact: true });
export const aciklamasi = (sayfa, etiket) =>
  sayfa.locator('.satir').filter({ has: sayfa.locator('.etiket', { hasText: new RegExp(`^${etiket}`) }) }).locator('.aciklama');
export const sahte = (sayfa, islev, ...args) => sayfa.evaluate(([i, a]) => window.__sahte[i](...a), [islev, args]);
export const sayfaSec = (sayfa, ad) => sayfa.locator('.kenar-oge', { hasText: ad }).click();

