// The seam between the shell and the window system: windows with a web view
// that shows the packaged page, the bridge's calls out of those views, and
// posting jobs to the main thread. The GTK implementation is in
// pencere_gtk.hpp; tests of the shell's logic use a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortak/sonuc.hpp"

namespace kabuk {

// How a window is built. Sizes in logical units.
struct PencereAyari {
  std::string etiket;
  std::string baslik = "Marlu Display";
  double genislik = 800, yukseklik = 600;
  std::optional<std::pair<double, double>> en_kucuk;
  bool boyutlanir = true;
  bool kucultulur = true;
  bool buyutulur = true;
  bool gorunur = false;  // shown when built
  bool odak = true;      // takes the focus when shown
  bool ortala = true;    // centred on the main display's work area
  bool kenarlik = true;  // title bar and frame
  bool saydam = false;   // window and web view
  bool hep_ustte = false;
  bool golge = true;
  bool baslik_gizli = false;  // the title bar's text hidden
  // The page shows the window itself once it has painted (it needs frame
  // callbacks before its first showing); false: only the shell shows it.
  bool sayfa_gosterir = true;
};

// What happens to a window, as the layer reports it (main thread).
struct PencereOlayi {
  // Gosterildi: the window was shown (`goster` made a hidden window visible).
  enum class Tur { Odak, YokEdildi, Gosterildi } tur = Tur::Odak;
  bool odakta = false;  // Odak: gained (true) or lost (false)
};

// One window with its web view. Every member is called on the main thread
// only; after the window is destroyed they do nothing and the queries give
// neutral values.
class Pencere {
 public:
  virtual ~Pencere() = default;
  virtual std::string etiket() const = 0;
  // The address of the page its view shows now.
  virtual std::string adres() = 0;
  virtual bool var_mi() = 0;  // not destroyed yet
  virtual bool gorunur() = 0;
  virtual bool odakta() = 0;
  virtual std::string baslik() = 0;
  virtual double olcek() = 0;                   // device pixels per logical unit
  virtual std::pair<int, int> dis_boyut() = 0;  // physical pixels
  virtual void goster() = 0;
  virtual void gizle() = 0;
  virtual void odakla() = 0;
  virtual void kucultmeyi_kaldir() = 0;
  virtual void kapat() = 0;                                     // destroys the window
  virtual void boyutla(double genislik, double yukseklik) = 0;  // logical inner size
  virtual void tasi(int x, int y) = 0;                          // physical desktop position
  virtual void surukle() = 0;                                   // move with the pressed button
  virtual void buyutmeyi_degistir() = 0;
  // Runs a script in the view's page; the result is not looked at.
  virtual void betik_calistir(std::string betik) = 0;
};

// Local files dragged over a window's web view, as the layer reports them:
// entering, moving over, dropped, gone. `yollar` are the regular local files
// of the drag (none for Cik); x and y are the pointer's position in physical
// pixels from the view's top-left corner.
struct DosyaSurukleme {
  enum class Tur { Gir, Ustunde, Birak, Cik } tur = Tur::Gir;
  std::vector<std::string> yollar;
  double x = 0, y = 0;
};

// What the layer reports to the application (always on the main thread).
struct KatmanDinleyicisi {
  // A bridge call from the page of `pencere`: the call's text; `yanit` takes
  // the answer text once, from any thread.
  std::function<void(const std::shared_ptr<Pencere>& pencere, std::string cagri,
                     std::function<void(std::string)> yanit)>
      cagri;
  std::function<void(const std::shared_ptr<Pencere>& pencere, const PencereOlayi& olay)> olay;
  // Files dragged over a window's view; whether the window takes them (a
  // drop it does not take is refused, and its source told so).
  std::function<bool(const std::shared_ptr<Pencere>& pencere, const DosyaSurukleme& surukleme)>
      dosya_surukleme;
};

class PencereKatmani {
 public:
  virtual ~PencereKatmani() = default;
  // Any thread: runs `is` on the main thread, later, in posting order.
  // False when it cannot be posted (the job is then dropped).
  virtual bool ana_is_parcacigina(std::function<void()> is) = 0;
  virtual bool ana_is_parcaciginda_mi() = 0;

  // Main thread from here on.
  virtual void dinleyici_koy(KatmanDinleyicisi dinleyici) = 0;
  // Builds a window showing `adres`; fails when the label is taken or the
  // window system refuses.
  virtual ortak::Sonuc<std::shared_ptr<Pencere>> pencere_kur(const PencereAyari& ayar,
                                                             std::string_view adres) = 0;
  virtual std::shared_ptr<Pencere> pencere(std::string_view etiket) = 0;
  virtual std::vector<std::shared_ptr<Pencere>> pencereler() = 0;
  // What the file picker answers: the chosen local paths; none when it was
  // cancelled or the application ended while it was open.
  using DosyaSecimi = std::function<void(std::optional<std::vector<std::string>>)>;
  // Shows the system's picker for several files, titled `baslik`, and
  // returns at once (no nested event loop): `sonuc` gets its answer later on
  // the main thread, exactly once; `cik` answers every open picker with
  // none.
  virtual void dosya_sec(const std::string& baslik, DosyaSecimi sonuc) = 0;
  // Runs the event loop until `cik`; returns the exit code.
  virtual int calistir() = 0;
  virtual void cik(int kod) = 0;
};

}  // namespace kabuk
