// Status records for the browser tests, shaped as the host sends them.
export const IPAD = 'a'.repeat(64);
export const PC = 'b'.repeat(64);
export const TEL = 'c'.repeat(64);

export function cihazAyari(yama = {}) {
  return {
    ust_ornekle: false,
    kenar_cikis: true,
    yerlesim: 'Sol',
    girdi: true,
    itme: 'Orta',
    ctrl_komut: true,
    serit: true,
    cozunurluk: null,
    hz: null,
    kayma: null,
    kalite: 'EnIyi',
    pil_tasarrufu: true,
    ayna: false,
    pano: true,
    ...yama,
  };
}

export function cihaz(acik, ad, tur, yama = {}) {
  return { acik, ad, tur, son: null, panel: null, ayar: cihazAyari(), profil: false, son_baglanti: null, ...yama };
}

export function bagli(acik, ad, tur, yama = {}) {
  return {
    acik,
    ad,
    genislik: 2732,
    yukseklik: 2048,
    hz: 120,
    baslangic: 1767225600000,
    rtt_ms: 4,
    kare_sn: 120,
    kbit: 24000,
    pil: [80, false],
    tasarruf: false,
    kip: 'Genislet',
    tur,
    ...yama,
  };
}

export function ornekDurum(yama = {}) {
  return {
    ad: 'Stüdyo Mac',
    sistem_adi: 'Stüdyo Mac',
    cihazlar: [],
    bagli: null,
    baglilar: [],
    onay: null,
    son_ret: null,
    hata: null,
    uygulama: {
      vurgu: '#FF8A3D',
      ag_gorunur: true,
      acilis: true,
      ad: '',
      en_cok_tablet: 1,
      ag_adlari: {},
      son_surum: '0.1.0',
      otomatik_guncelle: true,
    },
    giriste_baslat: false,
    surum: '0.1.0',
    ag: { anahtar: '192.168.1', ad: '' },
    izinler: { ekran: true, erisilebilirlik: false },
    en_cok_tablet_siniri: 4,
    mac_ekrani: [1512, 982],
    guncelleme: { surum: null, notlar: null, iniyor: null, hata: null, denetlendi: null },
    dosya: null,
    kullanim: { bugun: 0, hafta: 0, toplam: 0 },
    ...yama,
  };
}

// Two known devices, the iPad connected.
export function cihazliDurum(yama = {}) {
  const ipad = cihaz(IPAD, 'Çalışma iPad’i', 'Ios', { son: [2732, 2048, 120] });
  const b = bagli(IPAD, ipad.ad, 'Ios');
  return ornekDurum({
    cihazlar: [ipad, cihaz(PC, 'Ofis Bilgisayarı', 'Windows'), cihaz(TEL, 'IŞIK tableti', 'Android')],
    bagli: b,
    baglilar: [b],
    ...yama,
  });
}
