// Length frames on streams.
//
// A stream has no message boundaries, so every message body travels behind a
// 4-byte big-endian length. The control stream is a sequence of such frames
// in each direction; a frame-stream or file-stream header is one frame
// followed by raw bytes.
//
// Each call holds its stream for its whole duration; after a failure the
// stream's framing is lost and the caller reads nothing more from it.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <string>

#include "zunta/akis.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::cerceve {

// The largest body a reader accepts; writers do not check it.
inline constexpr std::uint32_t EN_BUYUK_GOVDE = 1'048'576;

// The error of a length above the limit.
std::string cok_buyuk_hatasi(std::uint32_t uzunluk);

// Encodes `m` and writes its frame (length, then body) as one write; does
// not finish the stream. Fails with the stream's write error.
template <YazilanAkis A, class M = mesaj::Kontrol>
asio::awaitable<ortak::Sonuc<void>> yaz(A& akis, const M& m) {
  mesaj::Baytlar cerceve(4);
  mesaj::kodla_ekle(m, cerceve);
  const auto n = static_cast<std::uint32_t>(cerceve.size() - 4);
  cerceve[0] = static_cast<mesaj::Bayt>(n >> 24);
  cerceve[1] = static_cast<mesaj::Bayt>(n >> 16);
  cerceve[2] = static_cast<mesaj::Bayt>(n >> 8);
  cerceve[3] = static_cast<mesaj::Bayt>(n);
  co_return co_await akis.hepsini_yaz(cerceve);
}

// Reads one frame and decodes its message; bytes of the body after the
// message are ignored. Fails with the stream's error when it ends or breaks
// within the frame, with cok_buyuk_hatasi for a length above the limit
// (nothing more is read then), or with the decoding error.
template <class M = mesaj::Kontrol, OkunanAkis A>
asio::awaitable<ortak::Sonuc<M>> oku(A& akis) {
  std::array<mesaj::Bayt, 4> uzunluk;
  if (auto s = co_await akis.tam_oku(uzunluk); !s) co_return s.hatasi();
  const std::uint32_t n = std::uint32_t(uzunluk[0]) << 24 | std::uint32_t(uzunluk[1]) << 16 |
                          std::uint32_t(uzunluk[2]) << 8 | std::uint32_t(uzunluk[3]);
  if (n > EN_BUYUK_GOVDE) co_return ortak::hata(cok_buyuk_hatasi(n));
  mesaj::Baytlar govde(n);
  if (auto s = co_await akis.tam_oku(govde); !s) co_return s.hatasi();
  co_return mesaj::coz<M>(govde);
}

}  // namespace zunta::cerceve
