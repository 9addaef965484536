// Discovery responder: answers the fixed query "MRLD?" on UDP with the QUIC
// port, the host's display name and its kind. It only answers; it never
// announces itself.
//
// The controller runs `yanitla` as one task while the Mac is visible on the
// network and cancels it (through the task's cancellation slot, or by
// stopping its io_context) when the settings or the name change.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "ortak/sonuc.hpp"

namespace zunta::kesif {

// UDP port the responder listens on.
inline constexpr std::uint16_t kesif_portu = 7181;
// QUIC port announced in every answer (the controller's server port).
inline constexpr std::uint16_t quic_portu = 7180;
// Longest display name in an answer, in Unicode scalar values.
inline constexpr std::size_t en_uzun_ad = 64;

// The answer text "MRLD!{port};{name};mac": every ';' is removed from the
// name, then its first 64 scalar values remain.
std::string yanit(std::uint16_t port, std::string_view ad);

// Binds `adres` and answers queries with `yanit(port, ad)` until a bind or
// receive error (returned) or cancellation (ends it with success).
asio::awaitable<ortak::Sonuc<void>> yanitla_adreste(asio::ip::udp::endpoint adres,
                                                    std::uint16_t port, std::string ad);

// As `yanitla_adreste`, on a socket that is already open and bound.
asio::awaitable<ortak::Sonuc<void>> yanitla_sokette(asio::ip::udp::socket soket, std::uint16_t port,
                                                    std::string ad);

// The responder of the host: 0.0.0.0:7181, announcing port 7180.
asio::awaitable<ortak::Sonuc<void>> yanitla(std::string ad);

}  // namespace zunta::kesif
