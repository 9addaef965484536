// GTK's CLIPBOARD selection as the general pasteboard. The selection is
// touched on the main thread only; the controller's watcher and writer call
// from their own threads and wait, boundedly, for a job posted to the main
// loop. A read is answered by the selection's owner, another program that
// may answer slowly or never: a text read asks for one text target after
// another, as GTK does, each request on its own. Its caller waits at most
// the bound for each request, and no longer than its stop token allows;
// once it has given up, no further request is made and the late answer is
// dropped.
#include "marlu_kabuk_gtk/pano_gtk.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kabuk::pano_gtk {

namespace {

using pano::Goruntu;

// A write for the main loop whose caller may give up waiting: it runs only
// if it started before the caller gave up, and its caller then waits for its
// end (it is done on the main thread at once).
template <class T>
struct Is {
  std::mutex kilit;
  std::condition_variable_any cv;
  enum class Hal { Bekliyor, Calisiyor, Bitti, Vazgecildi } hal = Hal::Bekliyor;
  std::optional<T> sonuc;

  bool basla() {
    std::lock_guard k(kilit);
    if (hal != Hal::Bekliyor) return false;
    hal = Hal::Calisiyor;
    return true;
  }
  void bitir(std::optional<T> s) {
    {
      std::lock_guard k(kilit);
      sonuc = std::move(s);
      hal = Hal::Bitti;
    }
    cv.notify_all();
  }
  std::optional<T> bekle(std::chrono::milliseconds sure) {
    std::unique_lock k(kilit);
    if (!cv.wait_for(k, sure, [this] { return hal == Hal::Bitti; })) {
      if (hal == Hal::Bekliyor) {
        hal = Hal::Vazgecildi;
        return std::nullopt;
      }
      cv.wait(k, [this] { return hal == Hal::Bitti; });
    }
    return std::move(sonuc);
  }
};

// A read: one request to the selection's owner after another, made on the
// main loop. Its caller waits at most `sure` for the loop to make the first
// request and for each request's answer; a new request starts a new bound.
// Once the caller has given up (or its stop token was requested), the main
// loop makes no further request and the late answer is dropped.
template <class T>
struct Okuma {
  std::mutex kilit;
  std::condition_variable_any cv;
  enum class Hal { Istiyor, Bitti, Vazgecildi } hal = Hal::Istiyor;
  unsigned istek = 0;  // requests made so far
  std::optional<T> sonuc;

  // Main loop, before each request: false once the caller has given up.
  bool iste() {
    {
      std::lock_guard k(kilit);
      if (hal != Hal::Istiyor) return false;
      ++istek;
    }
    cv.notify_all();
    return true;
  }
  // Main loop: the read's answer (none: the owner had nothing to give).
  void bitir(std::optional<T> s) {
    {
      std::lock_guard k(kilit);
      if (hal != Hal::Istiyor) return;
      sonuc = std::move(s);
      hal = Hal::Bitti;
    }
    cv.notify_all();
  }
  std::optional<T> bekle(std::chrono::milliseconds sure, const std::stop_token& dur) {
    std::unique_lock k(kilit);
    for (;;) {
      const unsigned goren = istek;
      if (!cv.wait_for(k, dur, sure, [&] { return hal == Hal::Bitti || istek != goren; })) {
        hal = Hal::Vazgecildi;
        return std::nullopt;
      }
      if (hal == Hal::Bitti) return std::move(sonuc);
    }
  }
};

// The text targets a read asks for, in GTK's own order: the next is asked
// only when the owner refuses the one before.
constexpr const char* METIN_HEDEFLERI[] = {"text/plain;charset=utf-8", "UTF8_STRING",
                                           "COMPOUND_TEXT", "STRING"};
constexpr std::size_t METIN_HEDEF_SAYISI = std::size(METIN_HEDEFLERI);

// Main loop: asks the owner for the text as the `sira`th target, and on a
// refusal goes on with the next one.
void metin_iste(GtkClipboard* pano, std::shared_ptr<Okuma<std::string>> is, std::size_t sira) {
  if (!is->iste()) return;
  struct Istek {
    std::shared_ptr<Okuma<std::string>> is;
    std::size_t sira;
  };
  gtk_clipboard_request_contents(
      pano, gdk_atom_intern_static_string(METIN_HEDEFLERI[sira]),
      [](GtkClipboard* p, GtkSelectionData* veri, gpointer v) {
        std::unique_ptr<Istek> istek(static_cast<Istek*>(v));
        gchar* m = veri ? reinterpret_cast<gchar*>(gtk_selection_data_get_text(veri)) : nullptr;
        if (m) {
          std::string s(m);
          g_free(m);
          istek->is->bitir(std::move(s));
        } else if (istek->sira + 1 < METIN_HEDEF_SAYISI) {
          metin_iste(p, std::move(istek->is), istek->sira + 1);
        } else {
          istek->is->bitir(std::nullopt);
        }
      },
      new Istek{std::move(is), sira});
}

// What we put on the clipboard, handed to GTK as the owner's data.
struct Icerik {
  std::string metin;
  std::vector<std::uint8_t> png;
  bool gorsel = false;
};

class GtkPanosu final : public pano::GenelPano, public std::enable_shared_from_this<GtkPanosu> {
 public:
  explicit GtkPanosu(std::chrono::milliseconds bekleme)
      : bekleme_(bekleme), ana_(std::this_thread::get_id()) {
    pano_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    sahip_ = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  }
  ~GtkPanosu() override {
    if (pano_ && kaynak_) g_signal_handler_disconnect(pano_, kaynak_);
    g_object_unref(sahip_);
  }

  void bagla() {
    kaynak_ = g_signal_connect(pano_, "owner-change", G_CALLBACK(sahip_degisti), this);
  }

  std::int64_t sayac() override { return sayac_.load(std::memory_order_acquire); }

  bool metin_yaz(const std::string& metin) override {
    Icerik c;
    c.metin = metin;
    return yaz(std::move(c));
  }

  bool gorsel_yaz(const Goruntu& gorsel) override {
    auto png = pano::png_yap(gorsel, pano::COZUCU_SINIRI);
    if (!png) return false;
    Icerik c;
    c.png = std::move(*png);
    c.gorsel = true;
    return yaz(std::move(c));
  }

 protected:
  std::optional<std::string> metin_oku(std::stop_token dur) override {
    if (ana_mi()) return metin_burada();
    auto is = std::make_shared<Okuma<std::string>>();
    ana_dongude([is, zayif = weak_from_this()] {
      if (const auto ben = zayif.lock()) metin_iste(ben->pano_, is, 0);
    });
    return is->bekle(bekleme_, dur);
  }

  std::optional<Goruntu> gorsel_oku(std::stop_token dur) override {
    std::optional<std::vector<std::uint8_t>> png;
    if (ana_mi()) {
      png = png_burada();
    } else {
      auto is = std::make_shared<Okuma<std::vector<std::uint8_t>>>();
      ana_dongude([is, zayif = weak_from_this()] {
        const auto ben = zayif.lock();
        if (!ben || !is->iste()) return;
        auto* kutu = new std::shared_ptr<Okuma<std::vector<std::uint8_t>>>(is);
        gtk_clipboard_request_contents(
            ben->pano_, gdk_atom_intern_static_string("image/png"),
            [](GtkClipboard*, GtkSelectionData* veri, gpointer v) {
              auto* k = static_cast<std::shared_ptr<Okuma<std::vector<std::uint8_t>>>*>(v);
              (*k)->bitir(baytlar(veri));
              delete k;
            },
            kutu);
      });
      png = is->bekle(bekleme_, dur);
    }
    // Decoded by our bounded codec, never by a general image loader.
    if (!png) return std::nullopt;
    return pano::png_coz(*png);
  }

 private:
  bool ana_mi() const { return std::this_thread::get_id() == ana_; }

  // Always from the loop, never on the calling thread (which a job posted
  // once the loop is over would be run on otherwise).
  static void ana_dongude(std::function<void()> f) {
    auto* kutu = new std::function<void()>(std::move(f));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer v) -> gboolean {
          (*static_cast<std::function<void()>*>(v))();
          return G_SOURCE_REMOVE;
        },
        kutu, [](gpointer v) { delete static_cast<std::function<void()>*>(v); });
  }

  static std::optional<std::vector<std::uint8_t>> baytlar(GtkSelectionData* veri) {
    if (!veri) return std::nullopt;
    const gint n = gtk_selection_data_get_length(veri);
    const guchar* b = gtk_selection_data_get_data(veri);
    if (n <= 0 || !b || static_cast<std::size_t>(n) > pano::COZUCU_SINIRI) return std::nullopt;
    return std::vector<std::uint8_t>(b, b + n);
  }

  std::optional<std::string> metin_burada() {
    gchar* m = gtk_clipboard_wait_for_text(pano_);
    if (!m) return std::nullopt;
    std::string s(m);
    g_free(m);
    return s;
  }

  std::optional<std::vector<std::uint8_t>> png_burada() {
    GtkSelectionData* v =
        gtk_clipboard_wait_for_contents(pano_, gdk_atom_intern_static_string("image/png"));
    auto b = baytlar(v);
    if (v) gtk_selection_data_free(v);
    return b;
  }

  bool yaz(Icerik c) {
    if (ana_mi()) return yaz_burada(std::move(c));
    auto is = std::make_shared<Is<bool>>();
    ana_dongude([is, zayif = weak_from_this(), c = std::move(c)]() mutable {
      const auto ben = zayif.lock();
      if (!is->basla()) return;
      is->bitir(ben && ben->yaz_burada(std::move(c)));
    });
    return is->bekle(bekleme_).value_or(false);
  }

  // Main thread: takes the selection with the content. Counted here, so
  // that the count after the write is the one the caller reads at once;
  // the owner change this causes comes later and is not counted again.
  bool yaz_burada(Icerik c) {
    GtkTargetList* liste = gtk_target_list_new(nullptr, 0);
    if (c.gorsel) {
      gtk_target_list_add(liste, gdk_atom_intern_static_string("image/png"), 0, 0);
    } else {
      gtk_target_list_add_text_targets(liste, 0);
    }
    gint n = 0;
    GtkTargetEntry* hedefler = gtk_target_table_new_from_list(liste, &n);
    gtk_target_list_unref(liste);
    auto* veri = new Icerik(std::move(c));
    // The owner object carries the content; it is replaced at every write.
    g_object_set_data_full(sahip_, "icerik", veri,
                           [](gpointer v) { delete static_cast<Icerik*>(v); });
    const gboolean tamam = gtk_clipboard_set_with_owner(
        pano_, hedefler, static_cast<guint>(n),
        [](GtkClipboard*, GtkSelectionData* s, guint, gpointer sahip) {
          auto* i = static_cast<Icerik*>(g_object_get_data(G_OBJECT(sahip), "icerik"));
          if (!i) return;
          if (i->gorsel) {
            gtk_selection_data_set(s, gdk_atom_intern_static_string("image/png"), 8,
                                   i->png.data(), static_cast<gint>(i->png.size()));
          } else {
            gtk_selection_data_set_text(s, i->metin.data(), static_cast<gint>(i->metin.size()));
          }
        },
        [](GtkClipboard*, gpointer) {}, sahip_);
    gtk_target_table_free(hedefler, n);
    if (!tamam) return false;
    kendi_bekleyen_.fetch_add(1, std::memory_order_relaxed);
    sayac_.fetch_add(1, std::memory_order_acq_rel);
    return true;
  }

  static void sahip_degisti(GtkClipboard*, GdkEvent* olay, gpointer v) {
    auto* ben = static_cast<GtkPanosu*>(v);
    // A change whose new owner is a window of this process while one of our
    // writes has not been seen yet is that write: counted already.
    GdkWindow* sahip = olay ? olay->owner_change.owner : nullptr;
    const bool bizden = sahip && gdk_window_get_window_type(sahip) != GDK_WINDOW_FOREIGN;
    if (bizden) {
      auto n = ben->kendi_bekleyen_.load(std::memory_order_relaxed);
      if (n > 0) {
        ben->kendi_bekleyen_.store(n - 1, std::memory_order_relaxed);
        return;
      }
    } else {
      ben->kendi_bekleyen_.store(0, std::memory_order_relaxed);
    }
    ben->sayac_.fetch_add(1, std::memory_order_acq_rel);
  }

  std::chrono::milliseconds bekleme_;
  std::thread::id ana_;
  GtkClipboard* pano_ = nullptr;
  GObject* sahip_ = nullptr;
  gulong kaynak_ = 0;
  std::atomic<std::int64_t> sayac_{0};
  std::atomic<int> kendi_bekleyen_{0};  // main thread only
};

}  // namespace

std::shared_ptr<pano::GenelPano> gtk_panosu(std::chrono::milliseconds bekleme) {
  auto p = std::make_shared<GtkPanosu>(bekleme);
  p->bagla();
  return p;
}

}  // namespace kabuk::pano_gtk
