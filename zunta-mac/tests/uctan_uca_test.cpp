// The back end end to end: the real session engine with MacArkasi on the
// Linux stand-ins (simulated displays, synthetic capture, software encoders,
// event recorder), the test tablet over loopback QUIC and over a cable.
// Frames are decoded with libavcodec.
#include "uctan_uca.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <future>

namespace {

using namespace uctan_uca;

TEST_F(UctanUcaTest, GenisletKareleriSiraylaCozulurGirdiUlasir) {
  auto t = tablet();
  ASSERT_TRUE(t);
  auto c = calistir(t->el_sikis());
  ASSERT_TRUE(c) << c.hata();
  ASSERT_TRUE(c->kabul) << c->hata.value_or("");
  ASSERT_TRUE(c->ayar);
  const auto ayar = *c->ayar;
  EXPECT_EQ(ayar.kip, mesaj::Kip::Genislet);
  EXPECT_EQ(ayar.codec, mesaj::Codec::H264);
  EXPECT_EQ(ayar.genislik, 640u);
  EXPECT_EQ(ayar.yukseklik, 480u);

  // The session's virtual display is there, beside the main display.
  std::optional<katman::Dikdortgen> sanal;
  for (const auto& e : ekranlar_->ekranlar()) {
    if (e.kimlik != ekranlar_->ana_ekran()) sanal = ekranlar_->sinirlar(e.kimlik);
  }
  ASSERT_TRUE(sanal);

  // Frames travel on streams of their own and may complete out of order:
  // gather them until the first N are all there.
  constexpr std::uint32_t N = 6;
  std::map<std::uint32_t, tablet::AlinanKare> alinan;
  for (int i = 0; i < 100; ++i) {
    bool tamam = true;
    for (std::uint32_t s = 1; s <= N; ++s) tamam = tamam && alinan.count(s);
    if (tamam) break;
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
    const auto sira = k->baslik.sira;
    alinan.emplace(sira, std::move(*k));
  }
  ASSERT_GE(alinan.size(), N);
  ASSERT_EQ(alinan.begin()->first, 1u);
  EXPECT_TRUE(alinan.at(1).baslik.anahtar) << "the first frame is a key frame";

  // In sequence order the capture times grow and the pictures decode at the
  // granted size, each later on the synthetic source's counter.
  test::Cozucu cozucu(mesaj::Codec::H264);
  std::uint64_t onceki_zaman = 0;
  std::optional<std::uint32_t> onceki_sayac;
  std::uint32_t cozulen = 0;
  for (std::uint32_t s = 1; s <= N; ++s) {
    const auto& k = alinan.at(s);
    EXPECT_GT(k.baslik.zaman_us, onceki_zaman) << s;
    onceki_zaman = k.baslik.zaman_us;
    auto r = cozucu.coz(k.veri);
    ASSERT_TRUE(r) << r.hata();
    for (const auto& resim : *r) {
      ASSERT_EQ(resim.genislik, static_cast<int>(ayar.genislik));
      ASSERT_EQ(resim.yukseklik, static_cast<int>(ayar.yukseklik));
      const auto sayac = benzetim::sayac_oku(
          resim.y.data(), static_cast<std::size_t>(resim.genislik), ayar.genislik, ayar.yukseklik,
          static_cast<std::uint32_t>(sanal->genislik),
          static_cast<std::uint32_t>(sanal->yukseklik));
      ASSERT_TRUE(sayac) << s;
      if (onceki_sayac) {
        EXPECT_GT(*sayac, *onceki_sayac) << s;
      }
      onceki_sayac = sayac;
      ++cozulen;
    }
  }
  EXPECT_GE(cozulen, 5u);

  // A key-frame request: a later frame is a key frame again.
  ASSERT_TRUE(calistir(t->yaz(mesaj::AnahtarIste{})));
  bool anahtar = false;
  for (int i = 0; i < 100 && !anahtar; ++i) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
    anahtar = k->baslik.anahtar && k->baslik.sira > N;
  }
  EXPECT_TRUE(anahtar);

  // Input lands on the virtual display.
  kaydedici_->temizle();
  ASSERT_TRUE(calistir(t->yaz(mesaj::Girdi{mesaj::girdi::Konum{0, 0}})));
  bool geldi = false;
  for (auto son = std::chrono::steady_clock::now() + ZAMAN;
       !geldi && std::chrono::steady_clock::now() < son;) {
    for (const auto& f : kaydedici_->fare_olaylari()) {
      geldi |= f.tur == katman::olay_turu::HAREKET && f.konum == katman::Nokta{sanal->x, sanal->y};
    }
    if (!geldi) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(geldi) << "the recorder got no move to the display's corner";

  ASSERT_TRUE(calistir(t->bitir()));
}

TEST_F(UctanUcaTest, IkinciOturumEkraniDevralirAynaVeDokunmatikCalisir) {
  // An extend session, then another one within the park delay: the same
  // virtual display serves both.
  auto t1 = tablet();
  const auto a1 = kabul(*t1);
  kareler_cozulur(*t1, a1, 3);
  const auto ilk = sanal_ekranlar();
  ASSERT_EQ(ilk.size(), 1u);
  ASSERT_TRUE(calistir(t1->bitir()));
  ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; })) << "the session never ended";

  auto t2 = tablet();
  const auto a2 = kabul(*t2);
  EXPECT_EQ(a2.kip, mesaj::Kip::Genislet);
  kareler_cozulur(*t2, a2, 3);
  EXPECT_EQ(sanal_ekranlar(), ilk) << "the parked display is taken over";
  ASSERT_TRUE(calistir(t2->bitir()));
  ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; })) << "the session never ended";

  // Mirror: the device's setting; the main display is captured.
  auto t3 = tablet([&](tablet::TabletAyari& a) {
    zunta::eslesme::CihazAyari c;
    c.ayna = true;
    EXPECT_TRUE(taninanlar_->ile([&](auto& tn) {
      (void)tn.ekle(a.ad, a.kimlik->acik());
      return tn.ayar_yaz(a.kimlik->acik(), c);
    }));
  });
  const auto a3 = kabul(*t3);
  EXPECT_EQ(a3.kip, mesaj::Kip::Ayna);
  kareler_cozulur(*t3, a3, 3);
  ASSERT_TRUE(calistir(t3->bitir()));
  ASSERT_TRUE(bekle_ki([&] { return host_->aktif() == 0; })) << "the session never ended";

  // Touch: no frames; input goes to the main display.
  auto t4 = tablet([](tablet::TabletAyari& a) { a.bilgi.dokunmatik = true; });
  const auto a4 = kabul(*t4);
  EXPECT_EQ(a4.kip, mesaj::Kip::Dokunmatik);
  kaydedici_->temizle();
  ASSERT_TRUE(calistir(t4->yaz(mesaj::Girdi{mesaj::girdi::Konum{65535, 65535}})));
  bool geldi = false;
  for (auto son = std::chrono::steady_clock::now() + ZAMAN;
       !geldi && std::chrono::steady_clock::now() < son;) {
    for (const auto& f : kaydedici_->fare_olaylari()) {
      geldi |= f.konum == katman::Nokta{1919, 1079};
    }
    if (!geldi) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(geldi) << "the recorder got no move to the main display's corner";
  ASSERT_TRUE(calistir(t4->bitir()));
}

TEST_F(UctanUcaTest, KabloUzerindenEslesirKarelerSiraylaCozulur) {
  // A new tablet pairs through the cable, reaching the host at its fixed
  // address; the host sees it at the device's.
  auto uc = kablo_tak();
  ASSERT_TRUE(uc.gecerli());
  eslesme_->store(true);
  auto t = tablet_ile(uc, zunta::kablo::host_adresi, {}, false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->baglanti().karsi_adres(), zunta::kablo::host_adresi);
  std::promise<std::string> kod;
  auto cevap_f = std::async(std::launch::async, [&] {
    return calistir(t->el_sikis([&](const mesaj::EslesmeKodu& k) { kod.set_value(k.kod); }));
  });
  auto istek = onaylar_->al_bloklu(ZAMAN);
  ASSERT_TRUE(istek);
  EXPECT_EQ(istek->kod, kod.get_future().get());
  EXPECT_EQ(istek->adres, zunta::kablo::cihaz_adresi.address());
  istek->yanit.gonder(true);
  auto c = cevap_f.get();
  ASSERT_TRUE(c) << c.hata();
  ASSERT_TRUE(c->kabul) << c->hata.value_or("");
  ASSERT_TRUE(c->ayar);
  EXPECT_TRUE(taninanlar_->ile([&](auto& tn) { return tn.tanidik_mi(t->kimlik().acik()); }));

  const auto ayar = *c->ayar;
  EXPECT_EQ(ayar.kip, mesaj::Kip::Genislet);
  EXPECT_EQ(ayar.codec, mesaj::Codec::H264);
  EXPECT_EQ(ayar.genislik, 640u);
  EXPECT_EQ(ayar.yukseklik, 480u);
  kareler_cozulur(*t, ayar, 6);
  ASSERT_TRUE(calistir(t->bitir()));
}

TEST_F(UctanUcaTest, DurgunEkranindaTabletIlkResmiAlir) {
  // A still screen: the capture delivers one frame when it starts and none
  // after it. That frame, captured while the session got ready, is the
  // tablet's picture; nothing later would bring one.
  yakalama_->durgun_ayarla(true);
  auto t = tablet();
  ASSERT_TRUE(t);
  const auto ayar = kabul(*t);
  ASSERT_EQ(ayar.kip, mesaj::Kip::Genislet);
  std::optional<katman::Dikdortgen> sanal;
  for (const auto& e : ekranlar_->ekranlar()) {
    if (e.kimlik != ekranlar_->ana_ekran()) sanal = ekranlar_->sinirlar(e.kimlik);
  }
  ASSERT_TRUE(sanal);

  std::promise<ortak::Sonuc<tablet::AlinanKare>> alinan;
  auto gelecek = alinan.get_future();
  asio::co_spawn(
      io_, [&]() -> asio::awaitable<void> { alinan.set_value(co_await t->kare_al()); },
      asio::detached);
  if (gelecek.wait_for(ZAMAN) != std::future_status::ready) {
    t->baglanti().kapat(0, "");  // ends the wait
    gelecek.wait();
    FAIL() << "the tablet got no picture of the still screen";
  }
  auto k = gelecek.get();
  ASSERT_TRUE(k) << k.hata();
  EXPECT_EQ(k->baslik.sira, 1u);
  EXPECT_TRUE(k->baslik.anahtar);
  test::Cozucu cozucu(ayar.codec);
  auto r = cozucu.coz(k->veri);
  ASSERT_TRUE(r) << r.hata();
  auto geri = cozucu.bosalt();
  ASSERT_TRUE(geri) << geri.hata();
  r->insert(r->end(), geri->begin(), geri->end());
  ASSERT_EQ(r->size(), 1u);
  const auto& resim = r->front();
  ASSERT_EQ(resim.genislik, static_cast<int>(ayar.genislik));
  const auto sayac = benzetim::sayac_oku(
      resim.y.data(), static_cast<std::size_t>(resim.genislik), ayar.genislik, ayar.yukseklik,
      static_cast<std::uint32_t>(sanal->genislik), static_cast<std::uint32_t>(sanal->yukseklik));
  EXPECT_EQ(sayac, std::optional<std::uint32_t>(0)) << "the capture's first frame";
  ASSERT_TRUE(calistir(t->bitir()));
}

TEST_F(UctanUcaTest, HizDegisikligiKodlayiciyaUlasir) {
  auto t = tablet();
  ASSERT_TRUE(t);
  const auto ayar = kabul(*t);
  const auto baslangic = oturum::hiz_araligi(ayar, zunta::eslesme::Kalite::EnIyi, 60000).baslangic;

  // While the tablet keeps up, the session's controller raises the rate; the
  // encoder is given the new rate. Frames are received and acknowledged
  // until it is.
  auto degisti = [&] {
    for (auto bps : kodlama_->bit_hizlari()) {
      if (bps != static_cast<std::int32_t>(baslangic * 1000)) return true;
    }
    return false;
  };
  for (auto son = std::chrono::steady_clock::now() + 3 * ZAMAN;
       !degisti() && std::chrono::steady_clock::now() < son;) {
    auto k = calistir(t->kare_al());
    ASSERT_TRUE(k) << k.hata();
    ASSERT_TRUE(calistir(t->yaz(mesaj::Alindi{k->baslik.sira})));
  }
  const auto hizlar = kodlama_->bit_hizlari();
  ASSERT_FALSE(hizlar.empty());
  EXPECT_EQ(hizlar.front(), static_cast<std::int32_t>(baslangic * 1000)) << "the start rate";
  ASSERT_TRUE(degisti()) << "the encoder's rate never changed";

  // The first change is a rise (the start rate is the floor); the tablet is
  // told the same rate the encoder got.
  const std::uint32_t yeni = baslangic * 108 / 100;
  EXPECT_EQ(hizlar.back(), static_cast<std::int32_t>(yeni * 1000));
  std::optional<mesaj::BitHizi> bildirilen;
  for (int i = 0; i < 20 && !bildirilen; ++i) {
    auto m = calistir(t->oku());
    ASSERT_TRUE(m) << m.hata();
    if (auto* b = std::get_if<mesaj::BitHizi>(&*m)) bildirilen = *b;
  }
  ASSERT_TRUE(bildirilen);
  EXPECT_EQ(bildirilen->kbps, yeni);
  ASSERT_TRUE(calistir(t->bitir()));
}

}  // namespace
