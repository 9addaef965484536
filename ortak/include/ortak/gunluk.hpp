// Lines on standard error: non-fatal problems and the engine's event trace.
//
// Every line starts with the UTC time of day, "HH:MM:SS.mmm ", and is
// written with one call, so lines from several threads never interleave.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#if defined(__APPLE__) || defined(__linux__)
#include <pthread.h>
#endif

namespace ortak {

// "HH:MM:SS.mmm" of the given moment, in UTC.
inline std::string saat_metni(std::chrono::system_clock::time_point an) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(an.time_since_epoch()).count();
  const auto gun_ms = ((ms % 86'400'000) + 86'400'000) % 86'400'000;
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%02d:%02d:%02d.%03d", static_cast<int>(gun_ms / 3'600'000),
                static_cast<int>(gun_ms / 60'000 % 60), static_cast<int>(gun_ms / 1000 % 60),
                static_cast<int>(gun_ms % 1000));
  return tampon;
}

// The line as it is written: time of day, a space, the text, a line end.
inline std::string gunluk_satiri(std::string_view metin,
                                 std::chrono::system_clock::time_point an) {
  std::string satir = saat_metni(an);
  satir.reserve(satir.size() + metin.size() + 2);
  satir += ' ';
  satir += metin;
  satir += '\n';
  return satir;
}

// Writes one line to standard error behind the current time of day.
inline void gunluk(std::string_view metin) {
  const auto satir = gunluk_satiri(metin, std::chrono::system_clock::now());
  std::fwrite(satir.data(), 1, satir.size(), stderr);
}

// Names the calling thread as tools (top, debuggers, crash reports) show it.
// Linux keeps 15 bytes of it; the Mac names only the calling thread.
inline void is_parcacigini_adlandir(const char* ad) {
#if defined(__APPLE__)
  pthread_setname_np(ad);
#elif defined(__linux__)
  pthread_setname_np(pthread_self(), ad);
#else
  (void)ad;
#endif
}

}  // namespace ortak
