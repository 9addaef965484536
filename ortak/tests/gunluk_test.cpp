/*
 * Checks that a log line begins with the UTC time of day whatever the date, and that the naming
 * helper sets the name the system then reports for the calling thread.
 */
#include "ortak/gunluk.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

TEST(Gunluk, LinesCarryTheUtcTimeOfDay) {
  struct Durum {
    sys_time<milliseconds> an;
    const char* beklenen;
  };
  // The last case falls before 1970, so its millisecond count is negative; the formatter's double
  // modulo still maps it into the day.
  const Durum durumlar[] = {
      {sys_days{2026y / 12 / 13}, "00:00:00.000 x\n"},
      {sys_days{2026y / 12 / 13} + 23h + 59min + 59s + 999ms, "23:59:59.999 x\n"},
      {sys_days{2026y / 3 / 1} + 9h + 5min + 7s + 42ms, "09:05:07.042 x\n"},
      {sys_days{1969y / 12 / 31} + 18h + 30min, "18:30:00.000 x\n"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(ortak::gunluk_satiri("x", d.an), d.beklenen);
  }
}

TEST(Gunluk, NamesTheCallingThread) {
  std::thread([] {
    ortak::is_parcacigini_adlandir("kablo-oku");
    char ad[16] = {};
    pthread_getname_np(pthread_self(), ad, sizeof ad);
    EXPECT_STREQ(ad, "kablo-oku");
  }).join();
}

}  // namespace
