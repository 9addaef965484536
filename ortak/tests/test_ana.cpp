// The entry of every test program: GoogleTest's, then a wait for what runs
// on past its starter (a handle taken apart off its own threads, a bounded
// wait's job). The process's exit handlers take down the libraries such a
// thread may still use, so the program ends only once they have ended, and
// fails when one is still running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ortak/bagimsiz.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int sonuc = RUN_ALL_TESTS();
  if (!ortak::bagimsizlari_bekle(std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
    std::fprintf(stderr, "testler bitti, %zu iş parçacığı ya da nesne hâlâ sürüyor\n",
                 ortak::bagimsiz_sayisi());
    return 1;
  }
  return sonuc;
}
