// A libavcodec decoder for the tests: Annex B frames in, pictures out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ortak/sonuc.hpp"
#include "zunta/mesaj.hpp"

namespace test {

// One decoded picture: its size and its luma plane (rows of `genislik`).
struct Resim {
  int genislik = 0, yukseklik = 0;
  std::vector<std::uint8_t> y;
};

class Cozucu {
 public:
  explicit Cozucu(zunta::mesaj::Codec codec);
  ~Cozucu();
  Cozucu(const Cozucu&) = delete;
  Cozucu& operator=(const Cozucu&) = delete;

  // Decodes one access unit; the pictures it gives (none or one).
  ortak::Sonuc<std::vector<Resim>> coz(std::span<const std::uint8_t> veri);
  // Ends the input: the pictures the decoder still held back.
  ortak::Sonuc<std::vector<Resim>> bosalt();

 private:
  ortak::Sonuc<std::vector<Resim>> al_();
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace test
