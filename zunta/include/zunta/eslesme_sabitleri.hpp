// The fixed bytes mixed into the pairing proofs and the pairing code.
//
// Host and client must use exactly these values: a client built with other
// bytes can neither verify the host's signature nor show the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zunta::eslesme {

namespace ayrinti {
// The bytes of a string literal without its terminating zero.
template <std::size_t N>
consteval std::array<std::uint8_t, N - 1> baytlar(const char (&metin)[N]) {
  std::array<std::uint8_t, N - 1> b{};
  for (std::size_t i = 0; i + 1 < N; ++i) b[i] = static_cast<std::uint8_t>(metin[i]);
  return b;
}
}  // namespace ayrinti

// First in every signed message.
inline constexpr auto IMZA_ETIKETI = ayrinti::baytlar("marlu-display/imza/");
// Between the signer's role word and the binding value.
inline constexpr std::array<std::uint8_t, 1> AYIRAC = {0x00};
// Role word of messages the host signs.
inline constexpr auto HOST_ROLU = ayrinti::baytlar("host");
// Role word of messages the client signs.
inline constexpr auto TABLET_ROLU = ayrinti::baytlar("tablet");
// First in the pairing-code digest.
inline constexpr auto KOD_ETIKETI = ayrinti::baytlar("marlu-display/kod/");

static_assert(IMZA_ETIKETI.size() == 19);
static_assert(AYIRAC.size() == 1);
static_assert(HOST_ROLU.size() == 4);
static_assert(TABLET_ROLU.size() == 6);
static_assert(KOD_ETIKETI.size() == 18);

}  // namespace zunta::eslesme
