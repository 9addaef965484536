// Parts of the host session engine that its source files share: one
// session's state from the handshake through the grant to the loop, the
// result a session ends with, and the helpers both halves use.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/sonuc.hpp"
#include "zunta/havuz.hpp"
#include "zunta/oturum.hpp"

namespace zunta::oturum {

// What a session ends with: success, or the reason (outermost message).
using Son = ortak::Sonuc<void>;

// Why a session, or a file it had yet to send, ended when its task was
// destroyed unfinished (its io_context went away).
inline constexpr std::string_view YARIDA_KESILDI = "oturum yarıda kesildi";

// The text of an exception that ended a session or a thread.
std::string istisna_metni(std::exception_ptr e);

// Hands `o` to the owner without waiting; an event the owner has no room
// for, or no longer reads, is dropped.
void olay_gonder(const kanal::Gonderen<HostOlayi>& olay, HostOlayi o);

// Sends the files of a session's queue one at a time, in order, each as its
// own stream with its progress and outcome as events, until the queue has
// closed (the session ended) and is empty. A file queued when the connection
// is already gone fails with the connection's error like any other. A task
// destroyed unfinished (its io_context went away) reports the file on its
// way and every file still queued as not sent. It holds `gorev` to its end:
// the quit waits for the queue to be sent or reported.
asio::awaitable<void> dosya_gorevi(kanal::Alici<std::filesystem::path> kuyruk,
                                   quic::Baglanti baglanti, kanal::Gonderen<HostOlayi> olay,
                                   mesaj::Anahtar acik, HavuzGorevi gorev);

// A session's file queue in the engine's list, from acceptance until the
// session ends; then the queue closes for its sender task, which still sends
// (or reports) what is queued.
class Host::DosyaKaydi {
 public:
  DosyaKaydi(Host& h, const mesaj::Anahtar& acik, kanal::Gonderen<std::filesystem::path> kuyruk)
      : h_(h), no_(h.dosya_sayaci_.fetch_add(1) + 1) {
    h_.dosya_kuyruklari_.ile([&](std::vector<DosyaKuyrugu>& l) {
      l.push_back({acik, no_, std::move(kuyruk)});
    });
  }
  ~DosyaKaydi() {
    std::optional<kanal::Gonderen<std::filesystem::path>> giden;  // let go outside the lock
    h_.dosya_kuyruklari_.ile([&](std::vector<DosyaKuyrugu>& l) {
      for (auto i = l.begin(); i != l.end(); ++i) {
        if (i->no != no_) continue;
        giden.emplace(std::move(i->kuyruk));
        l.erase(i);
        return;
      }
    });
  }
  DosyaKaydi(const DosyaKaydi&) = delete;
  DosyaKaydi& operator=(const DosyaKaydi&) = delete;

 private:
  Host& h_;
  std::uint64_t no_;
};

struct Host::Oturum {
  std::shared_ptr<Host> host;
  quic::Baglanti baglanti;
  std::string ad;                          // our display name, copied at admission
  std::optional<mesaj::Anahtar>& anahtar;  // filled once the client is accepted

  // From the handshake.
  quic::GonderenAkis gonder;
  quic::AlanAkis al;
  std::array<std::uint8_t, 32> bag{};
  mesaj::Merhaba tablet;
  mesaj::TabletBilgisi bilgi;

  // From the grant.
  mesaj::EkranAyari ayar;
  eslesme::CihazAyari cihaz;
  HizAraligi hiz;
  ArkaOturumu arka;
  // From acceptance: the queue of files to send.
  std::unique_ptr<DosyaKaydi> dosyalar;

  const HostAyari& ha() const { return host->ayar_; }

  asio::awaitable<Son> calistir();
  asio::awaitable<Son> el_sikis();
  asio::awaitable<Son> eslestir();
  asio::awaitable<Son> izin_ver();
  asio::awaitable<Son> dongu();

  // Refuses with `metin` and then ends with `son`, or with the refusal's own
  // write error.
  asio::awaitable<Son> reddet(std::string metin, std::string son) {
    auto r = co_await ret(baglanti, gonder, std::move(metin), ha().sureler.ret_kapanis);
    if (!r) co_return r;
    co_return ortak::hata(std::move(son));
  }
};

}  // namespace zunta::oturum
