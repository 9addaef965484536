// Discovery responder.
#include "zunta/kesif.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/buffer.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

namespace zunta::kesif {

namespace {

constexpr std::string_view sorgu = "MRLD?";
// Receive buffer: a longer datagram is cut, which still tells it apart from
// the five-byte query.
constexpr std::size_t alis_boyu = 64;

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

std::string adres_metni(const asio::ip::udp::endpoint& adres) {
  return adres.address().to_string() + ":" + std::to_string(adres.port());
}

}  // namespace

std::string yanit(std::uint16_t port, std::string_view ad) {
  // The name is UTF-8: a scalar value starts at every byte that is not a
  // continuation byte (10xxxxxx), so counting those counts scalar values.
  std::string suzulmus;
  suzulmus.reserve(ad.size());
  std::size_t sayi = 0;
  for (char c : ad) {
    if (c == ';') continue;
    bool devam = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!devam) {
      if (sayi == en_uzun_ad) break;
      ++sayi;
    }
    suzulmus.push_back(c);
  }
  return "MRLD!" + std::to_string(port) + ";" + suzulmus + ";mac";
}

asio::awaitable<ortak::Sonuc<void>> yanitla_sokette(asio::ip::udp::socket soket, std::uint16_t port,
                                                    std::string ad) {
  const std::string cevap = yanit(port, ad);
  std::array<char, alis_boyu> tampon;
  asio::ip::udp::endpoint kaynak;
  for (;;) {
    auto [hata, n] =
        co_await soket.async_receive_from(asio::buffer(tampon), kaynak, tuple_awaitable);
    // Cancelling is how the controller ends the responder: that is no error.
    if (hata == asio::error::operation_aborted) co_return ortak::basarili();
    if (hata) co_return ortak::hata("keşif datagramı alınamadı: " + hata.message());
    if (n != sorgu.size() || std::memcmp(tampon.data(), sorgu.data(), n) != 0) continue;
    // A lost answer is the client's to retry; the loop goes on.
    co_await soket.async_send_to(asio::buffer(cevap), kaynak, tuple_awaitable);
    // A cancel that arrived during the send ended only the send; it ends the
    // responder here, before the next receive would throw it.
    if ((co_await asio::this_coro::cancellation_state).cancelled() !=
        asio::cancellation_type::none) {
      co_return ortak::basarili();
    }
  }
}

asio::awaitable<ortak::Sonuc<void>> yanitla_adreste(asio::ip::udp::endpoint adres,
                                                    std::uint16_t port, std::string ad) {
  asio::ip::udp::socket soket(co_await asio::this_coro::executor);
  std::error_code hata;
  // Opened close-on-exec in one step: no child the program starts keeps it.
  const int fd = ::socket(adres.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) hata = std::error_code(errno, std::system_category());
  if (!hata) soket.assign(adres.protocol(), fd, hata);
  if (hata && fd >= 0 && !soket.is_open()) ::close(fd);
  if (!hata) soket.bind(adres, hata);
  if (hata) co_return ortak::hata(adres_metni(adres) + " dinlenemiyor: " + hata.message());
  co_return co_await yanitla_sokette(std::move(soket), port, std::move(ad));
}

asio::awaitable<ortak::Sonuc<void>> yanitla(std::string ad) {
  co_return co_await yanitla_adreste(
      asio::ip::udp::endpoint(asio::ip::address_v4::any(), kesif_portu), quic_portu, std::move(ad));
}

}  // namespace zunta::kesif
