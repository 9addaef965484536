// The application handle: cheap to copy, usable from any thread. It holds
// the window layer, the typed application state (the controller among it),
// the asynchronous run time of the commands, the handlers the start
// registers, and the bridge between the pages and the native side:
// checking every call against the access grant, the built-in window and
// event commands, event subscriptions and emission.
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>

#include "marlu_kabuk/pencere.hpp"
#include "ortak/sonuc.hpp"

namespace host {
class Host;
}

namespace kabuk {

class Uygulama;

// One call of an own command, as the dispatcher receives it.
struct Cagri {
  std::string komut;
  nlohmann::json argumanlar;
  std::string pencere;  // the calling window's label
  // Takes the answer once, from any thread: a JSON value, or an error text.
  std::function<void(ortak::Sonuc<nlohmann::json>)> yanit;
};

// The handler of own commands: true when it took the call (and will answer
// it), false for a name it does not know (the call is then refused with
// "Command {} not found").
using KomutIsleyici = std::function<bool(const Uygulama&, Cagri)>;
using PencereOlayiIsleyici = std::function<void(const Uygulama&, Pencere&, const PencereOlayi&)>;
// The set-up step: once, on the main thread, when the loop is ready; an
// error ends the process.
using Kurulum = std::function<ortak::Sonuc<bool>(const Uygulama&)>;

class Uygulama {
 public:
  struct Ic;

  // Builds the handle around a window layer, with a run time of `is_sayisi`
  // threads for the commands.
  static Uygulama kur(std::shared_ptr<PencereKatmani> katman, unsigned is_sayisi = 4);

  PencereKatmani& katman() const;
  // The asynchronous run time of the commands and the controller's tasks,
  // and its pool for blocking work.
  asio::io_context& calisma() const;
  asio::thread_pool& engelleyen() const;
  // Any thread: runs `is` on the blocking pool once every job queued before
  // it for the same tablet (its key `acik`) has ended. Each tablet's file
  // sends are taken one after another, in the order they came; a send that
  // waits (a path on a mount that does not answer) holds no other tablet's.
  void dosya_sirasina(const std::string& acik, std::function<void()> is) const;

  // Typed state: one value per type. A second value of a type is fatal; a
  // missing one reads as null.
  template <class T>
  void durum_koy(std::shared_ptr<T> deger) const {
    durum_koy_(typeid(T), std::static_pointer_cast<void>(std::move(deger)));
  }
  template <class T>
  std::shared_ptr<T> durum() const {
    return std::static_pointer_cast<T>(durum_(typeid(T)));
  }

  void komut_isleyici_koy(KomutIsleyici isleyici) const;
  void pencere_olayi_koy(PencereOlayiIsleyici isleyici) const;

  // A callable that runs `f` with this application while it lives and does
  // nothing once it is gone; it holds no strong reference, so the
  // controller's callbacks and long-lived tasks can keep one.
  std::function<void()> zayif(std::function<void(const Uygulama&)> f) const;

  // Any thread: runs `is` on the main thread; false when it cannot.
  bool ana_is_parcacigina(std::function<void()> is) const;

  // Any thread: the event to every window's page (emission order is kept
  // per window), or only to the window labelled `etiket`. Every callback the
  // page subscribed to `olay` receives {olay, yuk}.
  void olay_yay(std::string_view olay, const nlohmann::json& yuk) const;
  void olay_gonder(std::string_view etiket, std::string_view olay, const nlohmann::json& yuk) const;

  // Main thread: builds a window showing the packaged page.
  ortak::Sonuc<std::shared_ptr<Pencere>> pencere_kur(const PencereAyari& ayar) const;

  // Main thread: connects the layer's reports (bridge calls, window events)
  // to this application; `calistir` does it first.
  void bagla() const;

  // Runs the loop on the calling (main) thread: `kurulum` first, then events
  // until `cik`. Returns the exit code.
  int calistir(Kurulum kurulum) const;
  // Any thread: ends the loop with `kod`.
  void cik(int kod) const;
  // Main thread, once the loop has ended: stops the run time and the
  // blocking pool (jobs not yet started are dropped) and waits for their
  // threads, at most `sure`. False when one was still busy then (a job
  // waiting on the network): its threads are left running, and the process
  // must end without its exit handlers, which would take down libraries
  // under that job.
  bool bitir(std::chrono::milliseconds sure) const;

  // Main thread: a bridge call from a page (what the layer reports).
  void cagri_geldi(const std::shared_ptr<Pencere>& pencere, std::string metin,
                   std::function<void(std::string)> yanit) const;

  // The number of subscriptions of a window (tests).
  std::size_t abonelik_sayisi(std::string_view etiket) const;

 private:
  explicit Uygulama(std::shared_ptr<Ic> ic) : ic_(std::move(ic)) {}
  void durum_koy_(std::type_index tur, std::shared_ptr<void> deger) const;
  std::shared_ptr<void> durum_(std::type_index tur) const;
  ortak::Sonuc<nlohmann::json> yerlesik_(Pencere& pencere, const std::string& komut,
                                         const nlohmann::json& argumanlar) const;
  void pencere_olayi_(const std::shared_ptr<Pencere>& pencere, const PencereOlayi& olay) const;

  std::shared_ptr<Ic> ic_;
};

// The controller from the application state; stops the program when none
// was stored (the start stores it before anything can ask).
std::shared_ptr<host::Host> host(const Uygulama& app);

}  // namespace kabuk
