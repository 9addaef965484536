// File transfer on a bidirectional stream of a session's connection.
//
// The stream is the same in both directions; the side that opens it sends:
//   1. one length frame whose body is a mesaj::DosyaBasligi (name, size);
//   2. the file's bytes, raw, exactly as many as the header announced;
//   3. the sender finishes its direction;
//   4. the receiver, once the file is saved, writes the byte 0x01 on its own
//      direction and finishes it. Its direction ending without that byte
//      means the file was not saved.
//
// Threading: the routines are coroutines of the engine's io_context. Every
// file operation (open, read, write, close, remove, folder look-ups) runs as
// a job on the pool for blocking work passed as `havuz`, one job at a time
// per transfer, and the routine resumes on its own executor; the io_context
// counts a running job as outstanding work. A transfer shares no state with
// other transfers; its progress callback runs on the routine's executor.
#pragma once

#include <sys/types.h>

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/akis.hpp"
#include "zunta/cerceve.hpp"
#include "zunta/havuz.hpp"
#include "zunta/mesaj.hpp"

namespace zunta::dosya {

// The largest file either side accepts: 4 GiB, inclusive.
inline constexpr std::uint64_t EN_BUYUK_DOSYA = 4'294'967'296;
// Copy buffer of one transfer, on each side.
inline constexpr std::size_t TAMPON = 262'144;
// The receiver's acknowledgement of a saved file.
inline constexpr std::uint8_t ONAY = 0x01;

inline constexpr std::string_view COK_BUYUK = "dosya çok büyük";
inline constexpr std::string_view KAYDEDEMEDI = "karşı taraf dosyayı kaydedemedi";
inline constexpr std::string_view YARIM_KALDI = "dosya yarım kaldı";

// A receive half that tells the end of the stream apart from errors:
// `oku` reads at least one byte, std::nullopt at the end of the stream.
template <class A>
concept ParcaOkunanAkis = OkunanAkis<A> && requires(A& a, std::span<std::uint8_t> hedef) {
  { a.oku(hedef) } -> std::same_as<asio::awaitable<ortak::Sonuc<std::optional<std::size_t>>>>;
};

// A send half that can be finished (fails when it already ended).
template <class A>
concept BitirilenAkis = YazilanAkis<A> && requires(A& a) {
  { a.bitir() } -> std::same_as<asio::awaitable<ortak::Sonuc<void>>>;
};

// Progress of a send in thousandths of the announced size.
using IlerlemeBildirimi = std::function<void(std::uint16_t binde)>;

// The send task's throttle: a progress value passes when its whole percent
// (binde / 10) differs from that of the last value passed (initially 0). So
// at most one report per whole percent, nothing for an empty file, and 1000
// once the last byte of the announced size was written. Safe to share between
// threads.
class IlerlemeSuzgeci {
 public:
  // Whether `binde` is to be reported; when so it becomes the last value.
  bool gecir(std::uint16_t binde);

 private:
  std::mutex kilit_;
  std::uint16_t son_ = 0;
};

// `bildir` behind a fresh IlerlemeSuzgeci (called outside its lock).
IlerlemeBildirimi suzgecli(std::function<void(std::uint16_t)> bildir);

// The final file name of `yol` as text, invalid UTF-8 sequences replaced by
// U+FFFD; std::nullopt for a root, an empty path, or one ending in "..".
// Trailing slashes and "." components do not count ("a/b/" names "b"). The
// header carries it or "dosya"; the send task's events carry it or "".
std::optional<std::string> dosya_adi(const std::filesystem::path& yol);

// The name a received file is stored under: the part after the last slash or
// backslash, without control characters and without " * : < > ? |, its first
// 200 characters (and, for the file system's sake, at most 230 bytes), trimmed
// of white space and of leading full stops, so that it starts with neither
// and ends in no white space; "dosya" when nothing is left. A stored name is
// returned unchanged.
std::string guvenli_ad(std::string_view ad);

// The first of folder/ad, folder/"stem (2).ext", "stem (3).ext", ... whose
// metadata cannot be read (nothing there; a dangling link also counts as free,
// exclusive creation steps over it). The extension starts at the last full
// stop unless that is the first character.
std::filesystem::path bos_yol(const std::filesystem::path& klasor, std::string_view ad);

// A file opened for sending. Its size is read once from the open file and is
// the size announced; reading stops there. Blocking calls: run them on the pool.
class GidenDosya {
 public:
  // Opens a regular file for reading; the system's message otherwise.
  static ortak::Sonuc<GidenDosya> ac(const std::filesystem::path& yol);
  GidenDosya(GidenDosya&& o) noexcept;
  GidenDosya& operator=(GidenDosya&&) = delete;
  ~GidenDosya();

  std::uint64_t boyut() const { return boyut_; }
  // Reads up to `hedef.size()` bytes at the current position; 0 at its end.
  ortak::Sonuc<std::size_t> oku(std::span<std::uint8_t> hedef);

 private:
  GidenDosya(int fd, std::uint64_t boyut) : fd_(fd), boyut_(boyut) {}
  int fd_ = -1;
  std::uint64_t boyut_ = 0;
};

// A received file being written. Created exclusively under a free name, never
// through a link; removed again unless `kapat` succeeded. Until then it is
// among the process's incomplete files (see `yarim_kalanlari_sil`). Blocking
// calls: run them on the pool.
class GelenDosya {
 public:
  // Creates `klasor` (with its parents) and a new file in it under
  // bos_yol(klasor, ad), moving on to the next number while the name is taken.
  static ortak::Sonuc<GelenDosya> olustur(const std::filesystem::path& klasor, std::string_view ad);
  GelenDosya(GelenDosya&& o) noexcept;
  GelenDosya& operator=(GelenDosya&&) = delete;
  // Removes the file (as `sil`) unless it was closed successfully.
  ~GelenDosya();

  const std::filesystem::path& yol() const { return yol_; }
  ortak::Sonuc<void> yaz(std::span<const std::uint8_t> veri);
  // Closes the file; a late write error shows here. The file then stays.
  ortak::Sonuc<void> kapat();
  // Closes and removes the file, provided the path still names the file
  // created here; errors are ignored.
  void sil();

 private:
  GelenDosya(int fd, std::filesystem::path yol, dev_t aygit, ino_t dugum)
      : fd_(fd), yol_(std::move(yol)), aygit_(aygit), dugum_(dugum) {}
  int fd_ = -1;
  std::filesystem::path yol_;
  dev_t aygit_ = 0;
  ino_t dugum_ = 0;
  bool bitti_ = false;  // kept after a good close, or already removed
  std::uint64_t kayit_ = 0;  // its entry among the incomplete files; 0: none
};

// At the process's quit, once the run times that received files are stopped
// and their gates closed: each received file still incomplete (its
// reception was cut off by a job that did not come back in time) is removed
// by its path, provided the path still names the file created there, and a
// line on standard error says the file was not received. One the file system
// does not let go of by `son` (at least a moment) is named there as left.
void yarim_kalanlari_sil(std::chrono::steady_clock::time_point son);

// The call that writes a received file's bytes: ::write, or a test's slow
// disk. Put in place before a file is received and back (nullptr) after.
using YazmaCagrisi = ssize_t (*)(int fd, const void* veri, std::size_t boyut);
void yazma_cagrisi_koy(YazmaCagrisi cagri);

// Runs the blocking job `is` (returning an ortak::Sonuc) on `havuz` and
// resumes the caller on its own executor with the result; an exception from
// the job becomes an error. The job may refer to the caller's locals: the
// caller's frame lives until the job's result has been handed back. The
// result goes back through the gate of the caller's run time (see
// zunta/havuz.hpp): once that is closed, the caller is left suspended.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> havuzda(asio::any_io_executor havuz, F is) {
  using R = std::invoke_result_t<F&>;
  return havuzda_calistir(std::move(havuz), [is = std::move(is)]() mutable -> R {
    try {
      return is();
    } catch (const std::exception& e) {
      return ortak::hata(e.what());
    } catch (...) {
      return ortak::hata("beklenmeyen hata");
    }
  });
}

// Sends the opened `dosya` on a stream (header named `ad`, the content, the
// finish) and waits for the acknowledgement. `ilerleme` gets
// total × 1000 / max(size, 1) after every chunk written. The acknowledgement
// is success even when the finish failed (the receiver stopped the stream
// once it had every byte). A stream error is returned as it is; a missing or
// wrong acknowledgement is KAYDEDEMEDI.
template <BitirilenAkis G, OkunanAkis A>
asio::awaitable<ortak::Sonuc<void>> gonder_akista(GidenDosya& dosya, std::string ad, G& gonderen,
                                                  A& alan, asio::any_io_executor havuz,
                                                  IlerlemeBildirimi ilerleme) {
  const std::uint64_t boyut = dosya.boyut();
  // A named object: GCC 12 destroys a braced temporary inside a co_await
  // expression twice.
  const mesaj::DosyaBasligi baslik{std::move(ad), boyut};
  if (auto s = co_await cerceve::yaz(gonderen, baslik); !s) co_return s;
  std::vector<std::uint8_t> tampon(TAMPON);
  std::uint64_t toplam = 0;
  // A file that grows meanwhile is sent only up to the announced size.
  while (toplam < boyut) {
    auto parca = std::span(tampon).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(TAMPON, boyut - toplam)));
    auto n = co_await havuzda(havuz, [&] { return dosya.oku(parca); });
    if (!n) co_return n.hatasi();
    if (*n == 0) break;  // it shrank: the receiver finds it incomplete
    if (auto s = co_await gonderen.hepsini_yaz(parca.first(*n)); !s) co_return s;
    toplam += *n;
    if (ilerleme) {
      ilerleme(static_cast<std::uint16_t>(toplam * 1000 / std::max<std::uint64_t>(boyut, 1)));
    }
  }
  // A receiver that has every byte may save the file, acknowledge it and
  // stop our direction before our finish goes out: the acknowledgement, not
  // the finish, tells whether the file arrived.
  auto bitti = co_await gonderen.bitir();
  std::array<std::uint8_t, 1> onay{};
  if (auto s = co_await alan.tam_oku(onay); s && onay[0] == ONAY) co_return ortak::basarili();
  if (!bitti) co_return bitti;
  co_return ortak::hata(std::string(KAYDEDEMEDI));
}

// Sends the file at `yol` on a new bidirectional stream of `baglanti` (a
// quic::Baglanti, or anything with `cift_yonlu_ac()` giving halves `gonder`
// and `al`). Fails with the system's message when the file cannot be opened
// or measured, with COK_BUYUK above EN_BUYUK_DOSYA (no stream is opened
// then), with the connection's message when the stream cannot be opened or
// written, and with KAYDEDEMEDI when the receiver does not acknowledge.
template <class B>
requires requires(B& b) {
  b.cift_yonlu_ac();
}
asio::awaitable<ortak::Sonuc<void>> gonder(B baglanti, std::filesystem::path yol,
                                           asio::any_io_executor havuz,
                                           IlerlemeBildirimi ilerleme) {
  auto dosya = co_await havuzda(havuz, [&] { return GidenDosya::ac(yol); });
  if (!dosya) co_return dosya.hatasi();
  if (dosya->boyut() > EN_BUYUK_DOSYA) co_return ortak::hata(std::string(COK_BUYUK));
  auto cift = co_await baglanti.cift_yonlu_ac();
  if (!cift) co_return cift.hatasi();
  std::string ad = dosya_adi(yol).value_or("dosya");
  co_return co_await gonder_akista(*dosya, std::move(ad), cift->gonder, cift->al, havuz,
                                   std::move(ilerleme));
}

// Copies `boyut` bytes of content from `alan` into `dosya` a buffer at a
// time, then closes the file (a late write error shows there).
template <ParcaOkunanAkis A>
asio::awaitable<ortak::Sonuc<void>> icerigi_yaz(A& alan, GelenDosya& dosya, std::uint64_t boyut,
                                                asio::any_io_executor havuz) {
  std::vector<std::uint8_t> tampon(TAMPON);
  for (std::uint64_t kalan = boyut; kalan > 0;) {
    const auto istenen = static_cast<std::size_t>(std::min<std::uint64_t>(kalan, TAMPON));
    std::size_t dolu = 0;
    while (dolu < istenen) {
      auto n = co_await alan.oku(std::span(tampon).subspan(dolu, istenen - dolu));
      if (!n) co_return n.hatasi();
      if (!*n) co_return ortak::hata(std::string(YARIM_KALDI));
      dolu += **n;
    }
    auto y = co_await havuzda(havuz, [&] { return dosya.yaz(std::span(tampon).first(dolu)); });
    if (!y) co_return y;
    kalan -= dolu;
  }
  co_return co_await havuzda(havuz, [&] { return dosya.kapat(); });
}

// Receives one file from a stream whose header is still unread and saves it
// in `klasor` under bos_yol(klasor, guvenli_ad(name)); returns its path. Fails
// with the framing or decoding error of the header, with COK_BUYUK for an
// announced size above EN_BUYUK_DOSYA (nothing is created then), with the
// system's message when the folder or file cannot be created or written,
// with the stream's error or YARIM_KALDI when the content breaks off (the
// partial file is removed then), or with the stream's message when the
// acknowledgement cannot be written (the saved file stays). Bytes after the
// announced size are never read. On failure the send half is left as it is:
// releasing it ends the stream without the acknowledgement.
template <ParcaOkunanAkis A, BitirilenAkis G>
asio::awaitable<ortak::Sonuc<std::filesystem::path>> al(A& alan, G& gonderen,
                                                        std::filesystem::path klasor,
                                                        asio::any_io_executor havuz) {
  auto baslik = co_await cerceve::oku<mesaj::DosyaBasligi>(alan);
  if (!baslik) co_return baslik.hatasi();
  if (baslik->boyut > EN_BUYUK_DOSYA) co_return ortak::hata(std::string(COK_BUYUK));
  const std::string ad = guvenli_ad(baslik->ad);
  auto dosya = co_await havuzda(havuz, [&] { return GelenDosya::olustur(klasor, ad); });
  if (!dosya) co_return dosya.hatasi();

  if (auto s = co_await icerigi_yaz(alan, *dosya, baslik->boyut, havuz); !s) {
    co_await havuzda(havuz, [&] {
      dosya->sil();
      return ortak::Sonuc<void>();
    });
    co_return s.hatasi();
  }

  const std::array<std::uint8_t, 1> onay{ONAY};
  if (auto s = co_await gonderen.hepsini_yaz(onay); !s) co_return s.hatasi();
  (void)co_await gonderen.bitir();  // the byte is out; a failed finish changes nothing
  co_return dosya->yol();
}

}  // namespace zunta::dosya
