// The back end's frame path on Linux: the synthetic capture, the encoder
// pipeline with 1, 2 and 4 software encoders, and the ordered frame source.
// For each size and stream count it prints the frames per second that come
// out of the source and the latency from capture to delivery (p50, p99).
//
//   boru_verim [seconds per case] [h264|hevc] [hz]   (default 3 h264 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zunta-mac/arka.hpp"
#include "zunta-mac/benzetim.hpp"
#include "zunta-mac/kaydedici.hpp"
#include "zunta-mac/sentetik.hpp"
#include "zunta-mac/yakalama.hpp"
#include "zunta-mac/yazilim.hpp"

using namespace zunta_mac;
using namespace std::chrono_literals;

// Arguments are clamped: a seconds or hz value below 1, or one that atoi cannot parse, becomes 1.
// Any codec word other than hevc selects H.264.
int main(int argc, char** argv) {
  const int saniye = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bool hevc = argc > 2 && std::strcmp(argv[2], "hevc") == 0;
  const std::uint32_t hz =
      argc > 3 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[3]))) : 60;
  const auto codec = hevc ? zunta::mesaj::Codec::Hevc : zunta::mesaj::Codec::H264;

  // A simulated 2732x2048 main display serves as both display sources, with synthetic capture and
  // software encoding behind them.
  auto ekranlar = std::make_shared<benzetim::BenzetimEkrani>(benzetim::AnaEkran{2732, 2048, 1});
  katman::Katman katman{ekranlar,
                        ekranlar,
                        std::make_shared<benzetim::Kaydedici>(),
                        std::make_shared<katman::GercekSaat>(),
                        std::make_shared<benzetim::SentetikYakalama>(ekranlar),
                        std::make_shared<benzetim::YazilimKodlama>()};

  struct Boyut {
    std::uint32_t g, y;
  };
  std::printf("%s, %u Hz, %d s each\n", hevc ? "HEVC" : "H.264", hz, saniye);
  std::printf("%-11s %7s %9s %11s %11s %9s\n", "size", "streams", "frames/s", "p50 ms", "p99 ms",
              "kB/frame");
  for (const Boyut b : {Boyut{1920, 1080}, Boyut{2732, 2048}}) {
    for (const std::uint32_t n : {1u, 2u, 4u}) {
      // A new capturer and pipeline are built for each size and stream count, so each case is
      // measured on its own objects. Any construction error ends the run with status 1.
      auto y = yakalama::Yakalayici::yeni(katman, ekranlar->ana_ekran(), b.g, b.y, hz);
      if (!y) {
        std::fprintf(stderr, "yakalama: %s\n", y.hata().c_str());
        return 1;
      }
      auto k = arka::MacKaynagi::kur(katman, std::move(*y), codec, b.g, b.y, hz, n, 20000);
      if (!k) {
        std::fprintf(stderr, "boru: %s\n", k.hata().c_str());
        return 1;
      }
      std::vector<double> gecikme;
      std::uint64_t bayt = 0;
      // Warm up for half a second, then measure.
      const auto isinma = std::chrono::steady_clock::now() + 500ms;
      while (std::chrono::steady_clock::now() < isinma) (void)(*k)->sonraki(20ms, false);
      // Measurement starts only after the warm-up. Each call waits up to 20 ms, and an empty
      // result is skipped without being counted.
      const auto bas = std::chrono::steady_clock::now();
      const auto son = bas + std::chrono::seconds(saniye);
      while (std::chrono::steady_clock::now() < son) {
        auto r = (*k)->sonraki(20ms, false);
        if (!r) {
          std::fprintf(stderr, "boru: %s\n", r.hata().c_str());
          return 1;
        }
        if (!*r) continue;
        const auto simdi = yakalama::simdi_us();
        // Latency is the current microsecond clock minus the frame's timestamp, in milliseconds.
        // The min clamps it to 0 when the timestamp is ahead of now.
        gecikme.push_back(static_cast<double>(simdi - std::min(simdi, (*r)->zaman_us)) / 1000.0);
        bayt += (*r)->veri.size();
      }
      const double sure =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
      std::sort(gecikme.begin(), gecikme.end());
      // Picks a percentile by index into the sorted latencies: with 250 frames, p 0.99 gives index
      // 247, and any index past the end is held to the last element. No frames gives 0.
      const auto yuzde = [&](double p) {
        if (gecikme.empty()) return 0.0;
        return gecikme[std::min(gecikme.size() - 1, static_cast<std::size_t>(p * gecikme.size()))];
      };
      char boyut[16];
      std::snprintf(boyut, sizeof boyut, "%ux%u", b.g, b.y);
      // Frames per second is the delivered frame count divided by the measured time, which
      // includes the last call. kB/frame is the total bytes divided by 1024 and then by the frame
      // count, and it is 0 when no frame arrived.
      std::printf("%-11s %7u %9.1f %11.1f %11.1f %9.1f\n", boyut, n, gecikme.size() / sure,
                  yuzde(0.5), yuzde(0.99),
                  gecikme.empty() ? 0.0 : bayt / 1024.0 / static_cast<double>(gecikme.size()));
    }
  }
  return 0;
}
