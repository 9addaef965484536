// The native half of the page's bridge (app/ui/KOPRU.md): the script every
// view gets at document start, the reading of a call, the one answer each
// call gets, and the script that delivers an event.
//
// A call arrives as one JSON text {"komut": text, "argumanlar": value}; the
// answer goes back as one JSON text, {"tamam": true, "deger": value} or
// {"tamam": false, "hata": text}, which the injected script turns into a
// resolved or a rejected promise (rejected with the text itself).
#pragma once

#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "marlu_kabuk/erisim.hpp"
#include "ortak/sonuc.hpp"

namespace kabuk::kopru {

// The name of the script message handler the page posts to.
inline constexpr std::string_view ILETI_ADI = "marlu";
// The largest call text read; a longer one is refused unread.
inline constexpr std::size_t CAGRI_SINIRI = 16 << 20;

// The script world of the bridge's relay; the message handler is registered
// in this world only, so no page script (and no frame but the top one, the
// only one the relay is installed in) can post to it.
inline constexpr std::string_view DUNYA = "marlu-kopru";

// The script installed at document start in the top frame of a view whose
// window carries `etiket`, in the page's own world: it defines
// window.__MARLU_KOPRU__ and the event entry point, both read-only, and
// hands every call to the relay.
std::string betik(std::string_view etiket);

// The relay, installed at document start in the top frame in the world
// DUNYA: it posts each call as the array [frame address, call text].
std::string aktarma_betigi();

// The answer refusing a call posted from the frame at `cerceve` when that is
// not the packaged page ("Command {} not allowed by ACL"); none when the
// call may go on.
std::optional<std::string> cerceve_reddi(std::string_view cerceve, std::string_view metin);

struct Cagri {
  std::string komut;
  nlohmann::json argumanlar = nlohmann::json::object();
};

// A call's text back to its parts: an object with a text "komut" and an
// optional "argumanlar" (absent or null reads as an empty object).
ortak::Sonuc<Cagri> cagri_oku(std::string_view metin);

// The answer texts.
std::string basari(const nlohmann::json& deger);
std::string hata(std::string_view metin);

// A value as script text that can only ever be data: compact JSON, every
// non-ASCII character escaped, invalid UTF-8 replaced by U+FFFD.
std::string veri_metni(const nlohmann::json& deger);

// The script that hands `yuk` of event `olay` to the page's callbacks
// numbered `isleyiciler`: one call of the constant entry point with data.
std::string olay_betigi(const std::vector<std::int64_t>& isleyiciler, std::string_view olay,
                        const nlohmann::json& yuk);
// The same with the message {olay, yuk} already written by `olay_iletisi`
// (one serialisation for every window).
std::string olay_iletisi(std::string_view olay, const nlohmann::json& yuk);
std::string olay_betigi(const std::vector<std::int64_t>& isleyiciler, std::string_view ileti);

// The kind of the page at `adres`: local only for the packaged page's own
// origin (scheme "marlu", host "sayfa").
erisim::Sayfa sayfa_turu(std::string_view adres);

// The packaged page's scheme and origin, and its address.
inline constexpr std::string_view SEMA = "marlu";
inline constexpr std::string_view KOKEN = "marlu://sayfa";
inline constexpr std::string_view SAYFA_ADRESI = "marlu://sayfa/index.html";

}  // namespace kabuk::kopru
