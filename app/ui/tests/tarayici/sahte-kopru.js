// Stand-in for the window shell's bridge, installed into the page as an init
// script. It keeps a status record, answers the commands by the host's rules
// (a change pushes "durum" before its answer), records every call, and can
// hold or fail a command. Tests drive it through window.__sahte.
//
// This function is serialised into the page: it may use nothing from outside.
export function sahteKopru(ayar) {
  const kopya = (x) => (x === undefined ? undefined : JSON.parse(JSON.stringify(x)));
  const durum = kopya(ayar.durum);
  const cagrilar = [];
  const reddedilenler = [];
  const isleyiciler = new Map();
  const abonelikler = new Map();
  let sonrakiNo = 1;
  const tutulan = new Set(ayar.tut ?? []);
  const bekleyenler = [];
  const hatalar = { ...(ayar.hatalar ?? {}) };
  const sonuclar = { guncelleme_denetle: null, ...(ayar.sonuclar ?? {}) };
  const ETIKETLER = ['ayarlar', 'cihaz-ekle', 'menu', 'yenilikler'];
  const IZINLI = new Set([
    'plugin:event|listen',
    'plugin:event|unlisten',
    'plugin:window|show',
    'plugin:window|set_focus',
    'plugin:window|close',
    'plugin:window|hide',
    'plugin:window|set_size',
    'plugin:window|start_dragging',
    'plugin:window|internal_toggle_maximize',
  ]);

  const yay = (olay, yuk) => {
    for (const a of abonelikler.values()) {
      if (a.olay !== olay) continue;
      const f = isleyiciler.get(a.isleyici);
      if (f) f({ olay, yuk: kopya(yuk) });
    }
  };
  const guncelle = () => yay('durum', durum);

  const tur = (x) => (x === null ? 'null' : Array.isArray(x) ? 'array' : typeof x);
  const iste = (args, anahtar, beklenen) => {
    if (tur(args?.[anahtar]) !== beklenen) throw `invalid args \`${anahtar}\`: beklenen ${beklenen}, gelen ${tur(args?.[anahtar])}`;
    return args[anahtar];
  };
  const UYGULAMA_TURLERI = {
    vurgu: 'string',
    ag_gorunur: 'boolean',
    acilis: 'boolean',
    ad: 'string',
    en_cok_tablet: 'number',
    ag_adlari: 'object',
    son_surum: 'string',
    otomatik_guncelle: 'boolean',
  };

  const govdeler = {
    durum: () => ({ sonuc: kopya(durum), yayinla: false }),
    uygulama_yaz: (a) => {
      const yeni = iste(a, 'ayar', 'object');
      for (const [k, t] of Object.entries(UYGULAMA_TURLERI)) {
        if (k in yeni && tur(yeni[k]) !== t) throw `invalid args \`ayar.${k}\`: beklenen ${t}`;
      }
      const u = { ...yeni };
      u.ad = String(u.ad ?? '').trim().replaceAll(';', '').slice(0, 64);
      u.en_cok_tablet = Math.min(4, Math.max(1, u.en_cok_tablet | 0));
      durum.uygulama = u;
      durum.ad = u.ad !== '' ? u.ad : durum.sistem_adi;
      return { sonuc: null, yayinla: true };
    },
    ayar_yaz: (a) => {
      const acik = iste(a, 'acik', 'string');
      const yeni = iste(a, 'ayar', 'object');
      const c = durum.cihazlar.find((x) => x.acik === acik);
      if (!c) throw 'cihaz tanınmıyor';
      c.ayar = kopya(yeni);
      return { sonuc: null, yayinla: true };
    },
    giriste_baslat: (a) => {
      durum.giriste_baslat = iste(a, 'acik', 'boolean');
      return { sonuc: null, yayinla: true };
    },
    ag_adi: (a) => {
      const ad = iste(a, 'ad', 'string').trim().slice(0, 40);
      if (!durum.ag) throw 'bilgisayar bir ağa bağlı değil';
      durum.ag.ad = ad;
      return { sonuc: null, yayinla: true };
    },
    ac: (a) => {
      const hedef = iste(a, 'hedef', 'string');
      if (!['ekranlar', 'ekran-izni', 'erisilebilirlik-izni'].includes(hedef)) throw `bilinmeyen hedef: ${hedef}`;
      return { sonuc: null, yayinla: true };
    },
    pencere: (a) => {
      iste(a, 'ad', 'string');
      return { sonuc: null, yayinla: false };
    },
    guncelleme_denetle: () => {
      const s = sonuclar.guncelleme_denetle;
      durum.guncelleme.denetlendi = ayar.simdi ?? 1767225600000;
      if (s && typeof s === 'object' && s.hata) {
        durum.guncelleme.hata = s.hata;
        guncelle();
        throw s.hata;
      }
      durum.guncelleme.hata = null;
      durum.guncelleme.surum = s ? s.surum : null;
      durum.guncelleme.notlar = s ? s.notlar ?? null : null;
      return { sonuc: s ? s.surum : null, yayinla: true };
    },
    guncelle_kur: () => {
      if (!durum.guncelleme.surum) throw 'yeni sürüm yok';
      durum.guncelleme.iniyor = 0;
      guncelle();
      return { sonuc: undefined, yayinla: false, cevapYok: true };
    },
  };
  for (const k of ['eslesme', 'onay_yanit']) govdeler[k] = () => ({ sonuc: null, yayinla: true });
  // Pairing as the host keeps it: the mode clears the last refusal (and off
  // drops a pending request); an answer takes the request out.
  govdeler.eslesme = (a) => {
    const acik = iste(a, 'acik', 'boolean');
    durum.son_ret = null;
    if (!acik) durum.onay = null;
    return { sonuc: null, yayinla: true };
  };
  govdeler.onay_yanit = (a) => {
    iste(a, 'kabul', 'boolean');
    durum.onay = null;
    return { sonuc: null, yayinla: true };
  };
  for (const k of ['unut', 'baglantiyi_kes', 'profil', 'dosya_gonder', 'dosya_goster', 'yenilikler_goruldu', 'menu_kapat', 'cik']) {
    govdeler[k] = () => ({ sonuc: null, yayinla: false });
  }

  const eklenti = (komut, args) => {
    if (!IZINLI.has(komut) || !ETIKETLER.includes(ayar.etiket)) throw `Command ${komut} not allowed by ACL`;
    if (komut === 'plugin:event|listen') {
      const no = sonrakiNo++;
      abonelikler.set(no, { olay: iste(args, 'olay', 'string'), isleyici: iste(args, 'isleyici', 'number') });
      return no;
    }
    if (komut === 'plugin:event|unlisten') {
      abonelikler.delete(args?.abonelik);
      return null;
    }
    return null;
  };

  const calistir = (komut, args) => {
    if (typeof hatalar[komut] === 'string') throw hatalar[komut];
    if (komut.startsWith('plugin:')) return { sonuc: eklenti(komut, args), yayinla: false };
    if (!Object.prototype.hasOwnProperty.call(govdeler, komut)) throw `Command ${komut} not found`;
    return govdeler[komut](args);
  };

  const yurut = (komut, args, coz, reddet) => {
    let s;
    try {
      s = calistir(komut, args);
    } catch (h) {
      reddedilenler.push({ komut, hata: String(h) });
      reddet(h);
      return;
    }
    if (s.yayinla) guncelle();
    if (!s.cevapYok) coz(s.sonuc);
  };

  window.__MARLU_KOPRU__ = {
    etiket: ayar.etiket,
    invoke(komut, args) {
      cagrilar.push({ komut, args: kopya(args) });
      return new Promise((coz, reddet) => {
        if (tutulan.has(komut)) bekleyenler.push({ komut, calis: () => yurut(komut, args, coz, reddet) });
        else yurut(komut, args, coz, reddet);
      });
    },
    isleyiciKaydet(f) {
      const no = sonrakiNo++;
      isleyiciler.set(no, f);
      return no;
    },
    isleyiciSil(no) {
      isleyiciler.delete(no);
    },
  };

  window.__sahte = {
    cagrilar,
    reddedilenler,
    durum: () => kopya(durum),
    abonelikSayisi: (olay) => [...abonelikler.values()].filter((a) => a.olay === olay).length,
    // Calls of one command, or of every command when none is given.
    komutlar: (komut) => cagrilar.filter((c) => komut === undefined || c.komut === komut),
    // Changes the record on the host side; with yayinla also pushes it.
    degistir(yama, yayinla = true) {
      const birlestir = (hedef, kaynak) => {
        for (const [k, v] of Object.entries(kaynak)) {
          if (v && typeof v === 'object' && !Array.isArray(v) && hedef[k] && typeof hedef[k] === 'object') birlestir(hedef[k], v);
          else hedef[k] = kopya(v);
        }
      };
      birlestir(durum, yama);
      if (yayinla) guncelle();
    },
    yayinla: guncelle,
    yay,
    // Holds the calls of a command until birak() runs them, oldest first.
    tut: (komut) => tutulan.add(komut),
    birak(komut, adet = Infinity) {
      let n = 0;
      for (let i = 0; i < bekleyenler.length && n < adet; ) {
        if (komut === undefined || bekleyenler[i].komut === komut) {
          const [b] = bekleyenler.splice(i, 1);
          b.calis();
          n++;
        } else i++;
      }
      return n;
    },
    tutma: (komut) => tutulan.delete(komut),
    bekleyenSayisi: (komut) => bekleyenler.filter((b) => komut === undefined || b.komut === komut).length,
    hataVer: (komut, metin) => {
      if (metin == null) delete hatalar[komut];
      else hatalar[komut] = metin;
    },
    sonucVer: (komut, deger) => {
      sonuclar[komut] = deger;
    },
  };

  // Policy violations and console errors fail the test (the harness reads them).
  document.addEventListener('securitypolicyviolation', (e) => {
    console.error(`güvenlik ilkesi ihlali: ${e.violatedDirective} ${e.blockedURI}`);
  });
}
