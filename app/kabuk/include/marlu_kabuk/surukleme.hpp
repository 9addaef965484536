// Files dragged onto a window, the part without the window system: which
// entries of a dragged URI list are regular local files, and the events the
// page receives for a drag (app/ui/KOPRU.md).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marlu_kabuk/pencere.hpp"

namespace kabuk::surukleme {

// The most paths one drag passes on; the rest are left out.
inline constexpr std::size_t YOL_SINIRI = 4096;

// The local path a URI names: a "file" URI with no host or "localhost",
// percent-decoded, absolute, valid UTF-8 and without a NUL; none for
// anything else.
std::optional<std::string> yerel_yol(std::string_view uri);

// The paths of a text/uri-list (lines ending in CRLF or LF, "#" comment
// lines skipped) that name regular files (symbolic links followed), in
// order, without repeats, at most YOL_SINIRI of them.
std::vector<std::string> yerel_dosyalar(std::string_view uri_listesi);

// The event's name: "surukle-gir", "surukle-ustunde", "surukle-birak",
// "surukle-cik".
std::string_view olay_adi(DosyaSurukleme::Tur tur);

// The event's payload: { yollar: [path], konum: { x, y } }.
nlohmann::json yuk(const DosyaSurukleme& s);

}  // namespace kabuk::surukleme
