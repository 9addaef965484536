// The run-loop and window event rules.
#include "marlu_kabuk/olay_kurallari.hpp"

namespace kabuk::olay {

CalismaEylemi calisma_eylemi(CalismaOlayi olay, std::optional<int> kod) {
  switch (olay) {
    case CalismaOlayi::Cikis:
      return CalismaEylemi::Kapanirken;
    case CalismaOlayi::CikisIstegi:
      // A quit request that carries an exit code goes ahead. One without a code is held back.
      return kod ? CalismaEylemi::Yok : CalismaEylemi::CikisiEngelle;
    case CalismaOlayi::Yeniden:
      return CalismaEylemi::AyarlarAc;
    case CalismaOlayi::Diger:
      break;
  }
  return CalismaEylemi::Yok;
}

PencereEylemi pencere_eylemi(std::string_view etiket, PencereOlayi olay, bool odakta) {
  // The menu panel hides when it loses focus. Destroying the device-adding window closes pairing.
  if (etiket == "menu" && olay == PencereOlayi::Odak && !odakta) return PencereEylemi::PaneliGizle;
  if (etiket == "cihaz-ekle" && olay == PencereOlayi::Yikildi) return PencereEylemi::EslesmeyiKapat;
  return PencereEylemi::Yok;
}

}  // namespace kabuk::olay
