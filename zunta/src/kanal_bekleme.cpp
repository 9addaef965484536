// The channels' shared waiting: the lists of waiting coroutines, their
// cancellation, and the per-context registry that drops them when their
// execution context shuts down.
#include <atomic>
#include <vector>

#include "zunta/kanal/bekleme.hpp"

namespace zunta::kanal {

namespace detay {

void BekleyenListesi::ekle(Bekleyen* b) {
  b->onceki_ = son_;
  b->sonraki_ = nullptr;
  if (son_) {
    son_->sonraki_ = b;
  } else {
    bas_ = b;
  }
  son_ = b;
}

Bekleyen* BekleyenListesi::cikar(Bekleyen* b, std::uint64_t no) {
  for (Bekleyen* p = bas_; p; p = p->sonraki_) {
    if (p != b) continue;
    if (p->no_ != no) return nullptr;
    (p->onceki_ ? p->onceki_->sonraki_ : bas_) = p->sonraki_;
    (p->sonraki_ ? p->sonraki_->onceki_ : son_) = p->onceki_;
    p->onceki_ = p->sonraki_ = nullptr;
    return p;
  }
  return nullptr;
}

Bekleyen* BekleyenListesi::hepsini_al() {
  Bekleyen* z = bas_;
  bas_ = son_ = nullptr;
  return z;
}

std::size_t BekleyenListesi::sayi() const {
  std::size_t n = 0;
  for (Bekleyen* p = bas_; p; p = p->sonraki_) ++n;
  return n;
}

void BekleyenListesi::tamamla(Bekleyen* zincir, std::error_code ec) {
  while (zincir) {
    Bekleyen* sonraki = zincir->sonraki_;
    zincir->tamamla(ec);  // frees the node
    zincir = sonraki;
  }
}

std::uint64_t yeni_no() {
  static std::atomic<std::uint64_t> sayac{0};
  return sayac.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Ortak::iptal_et(BekleyenListesi& liste, Bekleyen* b, std::uint64_t no) noexcept {
  Bekleyen* cikan;
  {
    std::lock_guard k(kilit);
    cikan = liste.cikar(b, no);
  }
  if (cikan) cikan->tamamla(asio::error::operation_aborted);
}

asio::execution_context::id BeklemeServisi::id;

BeklemeServisi::BeklemeServisi(asio::execution_context& baglam)
    : asio::execution_context::service(baglam) {}

void BeklemeServisi::kaydet(Bekleyen* b) {
  std::lock_guard k(kilit_);
  b->s_onceki_ = nullptr;
  b->s_sonraki_ = bas_;
  if (bas_) bas_->s_onceki_ = b;
  bas_ = b;
  b->kayitli_ = true;
}

void BeklemeServisi::sil(Bekleyen* b) {
  std::lock_guard k(kilit_);
  if (!b->kayitli_) return;
  (b->s_onceki_ ? b->s_onceki_->s_sonraki_ : bas_) = b->s_sonraki_;
  if (b->s_sonraki_) b->s_sonraki_->s_onceki_ = b->s_onceki_;
  b->kayitli_ = false;
}

void BeklemeServisi::shutdown() {
  struct Kayit {
    Bekleyen* bekleyen;
    std::uint64_t no;
    std::shared_ptr<Ortak> ortak;
    BekleyenListesi* liste;
  };
  std::vector<Kayit> hepsi;
  {
    // A node cannot be freed while it is registered here (sil comes first),
    // so its fields are safe to copy under this lock.
    std::lock_guard k(kilit_);
    for (Bekleyen* p = bas_; p; p = p->s_sonraki_) {
      hepsi.push_back(Kayit{p, p->no_, p->ortak_, p->liste_});
      p->kayitli_ = false;
    }
    bas_ = nullptr;
  }
  for (auto& kayit : hepsi) {
    Bekleyen* cikan;
    {
      std::lock_guard k(kayit.ortak->kilit);
      cikan = kayit.liste->cikar(kayit.bekleyen, kayit.no);
    }
    // Not found: a sender is completing it right now and will post it.
    // Found: destroying the handler destroys the waiting coroutine, whose
    // handles may take channel locks, so no lock is held here.
    if (cikan) cikan->birak();
  }
}

asio::awaitable<void> iptalse_at() {
  const auto durum = co_await asio::this_coro::cancellation_state;
  if (durum.cancelled() != asio::cancellation_type::none) {
    throw std::system_error(asio::error::operation_aborted);
  }
}

}  // namespace detay

}  // namespace zunta::kanal
