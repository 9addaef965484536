// Process entry of the application: the command-line options, the request
// a second start hands to the running instance, and the client side of the
// single-instance check on the local command channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk {

// The local command channel: TCP on 127.0.0.1, this port.
inline constexpr std::uint16_t KOMUT_PORTU = 7183;
// How long the single-instance check waits for the connection.
inline constexpr std::chrono::milliseconds BAGLANMA_SURESI{300};

// The process's arguments, the program name first: from /proc/self/cmdline
// (at most 1 MiB of it); an empty list when it cannot be read.
std::vector<std::string> surec_argumanlari();

// Whether one of `argumanlar` equals `ad` exactly (case-sensitive, whole).
bool secenek_var(const std::vector<std::string>& argumanlar, std::string_view ad);
// The same over the process's own arguments.
bool secenek_var(std::string_view ad);

// The request line a second start sends: "cihaz-ekle\n" when "--cihaz-ekle"
// is among the arguments, else "ayarlar\n".
std::string istek_satiri(const std::vector<std::string>& argumanlar);

// The client side: connects to 127.0.0.1:`port` within `bekleme`; when the
// connection is accepted, writes `istek` (retrying after EINTR, stopping
// silently on any other error or a write of 0 bytes), closes it and answers
// true. Every failure to connect answers false; nothing is printed.
bool zaten_acik(std::string_view istek, std::uint16_t port = KOMUT_PORTU,
                std::chrono::milliseconds bekleme = BAGLANMA_SURESI);
// The product's check: the request from the process's own arguments.
bool zaten_acik();

}  // namespace kabuk
