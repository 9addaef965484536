/*
 * Builds the error text for an oversized frame, naming its byte count.
 */
#include "zunta/cerceve.hpp"

namespace zunta::cerceve {

std::string cok_buyuk_hatasi(std::uint32_t uzunluk) {
  return "çerçeve çok büyük (" + std::to_string(uzunluk) + " bayt)";
}

}  // namespace zunta::cerceve
