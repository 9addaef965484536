// An in-memory byte stream for tests of code written against the stream
// concepts: reads come from a fixed byte string (its end is the end of the
// stream), writes are collected.
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <optional>

#include "zunta/akis.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::test {

struct BellekAkisi {
  mesaj::Baytlar gelen;    // what reads return, in order
  std::size_t okunan = 0;  // how much of it was read
  mesaj::Baytlar giden;    // everything written
  int yazma_sayisi = 0;

  asio::awaitable<ortak::Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef) {
    std::size_t n = std::min(hedef.size(), gelen.size() - okunan);
    std::copy_n(gelen.begin() + okunan, n, hedef.begin());
    okunan += n;
    if (n < hedef.size()) co_return ortak::hata("akış bitti");
    co_return ortak::basarili();
  }

  asio::awaitable<ortak::Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> veri) {
    giden.insert(giden.end(), veri.begin(), veri.end());
    ++yazma_sayisi;
    co_return ortak::basarili();
  }
};
static_assert(OkunanAkis<BellekAkisi> && YazilanAkis<BellekAkisi>);

// Runs one coroutine to completion on a private io_context.
template <class T>
T calistir(asio::awaitable<T> is) {
  asio::io_context io;
  std::optional<T> sonuc;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { sonuc.emplace(co_await std::move(is)); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*sonuc);
}

}  // namespace zunta::test
