// The asynchronous byte-stream halves that framing and file transfer work on.
//
// A QUIC stream provides both; tests use an in-memory stream. Both calls hold
// the stream for their whole duration: one reader and one writer at a time.
#pragma once

#include <asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <span>

#include "ortak/sonuc.hpp"

namespace zunta {

// Receive half: `tam_oku` fills the whole span, or fails with the transport's
// error (the end of the stream before the span is full is an error here).
template <class A>
concept OkunanAkis = requires(A& a, std::span<std::uint8_t> hedef) {
  { a.tam_oku(hedef) } -> std::same_as<asio::awaitable<ortak::Sonuc<void>>>;
};

// Send half: `hepsini_yaz` returns once every byte was accepted by the stream
// (waiting for flow-control credit), or fails with the stream's write error.
template <class A>
concept YazilanAkis = requires(A& a, std::span<const std::uint8_t> veri) {
  { a.hepsini_yaz(veri) } -> std::same_as<asio::awaitable<ortak::Sonuc<void>>>;
};

}  // namespace zunta
