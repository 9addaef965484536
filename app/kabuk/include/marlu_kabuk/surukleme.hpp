// Files dragged onto a window, the part without the window system: which
// entries of a dragged URI list are regular local files, and the events the
// page receives for a drag (app/ui/KOPRU.md).
//
// Reading a list asks nothing of the file system; checking its paths does,
// and waits as long as the file system does (a share whose server is gone
// never answers): it runs where nothing else waits for it.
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

// The local paths of a text/uri-list (lines ending in CRLF or LF, "#"
// comment lines skipped), in order, without repeats. No file-system call.
std::vector<std::string> yerel_yollar(std::string_view uri_listesi);

// Those of `yollar` that name regular files (symbolic links followed), in
// order, at most YOL_SINIRI of them: one status query each.
std::vector<std::string> duzenli_dosyalar(const std::vector<std::string>& yollar);

// The event's name: "surukle-gir", "surukle-ustunde", "surukle-birak",
// "surukle-cik".
std::string_view olay_adi(DosyaSurukleme::Tur tur);

// The event's payload: { yollar: [path], konum: { x, y } }.
nlohmann::json yuk(const DosyaSurukleme& s);

}  // namespace kabuk::surukleme
