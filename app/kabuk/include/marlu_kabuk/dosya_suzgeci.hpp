// The file-send command's own part: which of the given paths are sent, and
// the order in which they are handed to the controller. No file is opened
// or read here; each path costs one status query.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/sonuc.hpp"

namespace kabuk::dosya_suzgeci {

// The file picker's title.
inline constexpr std::string_view SECICI_BASLIGI = "Tablete gönderilecek dosyalar";

// True when `yol` names a regular file, symbolic links followed (stat, never
// open): false for folders, devices, sockets, pipes, missing or unreadable
// entries, dangling links, links to any of these, and a path holding a NUL
// byte (no file has such a name).
bool duzenli_dosya_mi(const std::string& yol);

// The check of one path: `duzenli_dosya_mi`, unless the application state
// holds a `YolDenetimi` (tests hold a path's check with it).
using Denetleyici = std::function<bool(const std::string& yol)>;
struct YolDenetimi {
  Denetleyici duzenli_mi;
};

// The paths that name regular files by `duzenli_mi`, in their order, each
// as given (a link stays the link's path).
std::vector<std::string> gonderilecekler(const std::vector<std::string>& yollar,
                                         const Denetleyici& duzenli_mi = duzenli_dosya_mi);

// Hands the kept paths to the controller at once, in order
// (`host::Host::dosya_gonder(acik, yollar)`), which sends them all or names
// what it could not send.
using Gonderici = std::function<ortak::Sonuc<void>(const std::vector<std::string>& yollar)>;

// Filters `yollar`, then hands the kept paths to `gonderici` in one call, in
// order, and returns its answer; success without a call when no path was
// kept. The caller pushes the status only on success.
ortak::Sonuc<void> gonder(const std::vector<std::string>& yollar, const Gonderici& gonderici,
                          const Denetleyici& duzenli_mi = duzenli_dosya_mi);

}  // namespace kabuk::dosya_suzgeci
