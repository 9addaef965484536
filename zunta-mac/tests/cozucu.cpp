// A libavcodec decoder for the tests.
#include "cozucu.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace test {

// Owns the decoder context, one reusable packet and one reusable frame. The destructor frees all
// three through their free functions, which take the pointer's address and leave it null; it runs
// the same way when the constructor stopped early and some are still null.
struct Cozucu::Ic {
  AVCodecContext* baglam = nullptr;
  AVPacket* paket = nullptr;
  AVFrame* resim = nullptr;
  ~Ic() {
    av_frame_free(&resim);
    av_packet_free(&paket);
    avcodec_free_context(&baglam);
  }
};

// Chooses the HEVC decoder for Codec::Hevc and H.264 for any other codec. If no decoder is found,
// baglam stays null and coz and bosalt answer "çözücü yok". One thread and the low-delay flag keep
// the decoder from holding pictures back for threading, so coz can give a picture per access unit.
Cozucu::Cozucu(zunta::mesaj::Codec codec) : ic_(std::make_unique<Ic>()) {
  const AVCodec* c = avcodec_find_decoder(codec == zunta::mesaj::Codec::Hevc ? AV_CODEC_ID_HEVC
                                                                             : AV_CODEC_ID_H264);
  if (!c) return;
  ic_->baglam = avcodec_alloc_context3(c);
  ic_->baglam->thread_count = 1;
  ic_->baglam->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // If opening fails, the context is freed and left null, so later calls report "çözücü yok". The
  // packet and frame are still allocated, and Ic frees them.
  if (avcodec_open2(ic_->baglam, c, nullptr) < 0) avcodec_free_context(&ic_->baglam);
  ic_->paket = av_packet_alloc();
  ic_->resim = av_frame_alloc();
}

Cozucu::~Cozucu() = default;

ortak::Sonuc<std::vector<Resim>> Cozucu::coz(std::span<const std::uint8_t> veri) {
  if (!ic_->baglam) return ortak::hata("çözücü yok");
  // libavcodec may read past the end of the input, so the bytes are copied into a buffer with
  // AV_INPUT_BUFFER_PADDING_SIZE zero bytes after them. The packet's size counts only the real
  // bytes. The packet points into this local buffer, and the unref after sending clears it before
  // the buffer goes.
  std::vector<std::uint8_t> tampon(veri.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(tampon.data(), veri.data(), veri.size());
  ic_->paket->data = tampon.data();
  ic_->paket->size = static_cast<int>(veri.size());
  int r = avcodec_send_packet(ic_->baglam, ic_->paket);
  av_packet_unref(ic_->paket);
  if (r < 0) return ortak::hata("çözülemedi: " + std::to_string(r));
  return al_();
}

ortak::Sonuc<std::vector<Resim>> Cozucu::bosalt() {
  if (!ic_->baglam) return ortak::hata("çözücü yok");
  // A null packet starts draining. AVERROR_EOF means draining had already begun, so a second
  // bosalt is not an error.
  const int r = avcodec_send_packet(ic_->baglam, nullptr);
  if (r < 0 && r != AVERROR_EOF) return ortak::hata("çözülemedi: " + std::to_string(r));
  return al_();
}

// Takes frames until the decoder asks for more input (EAGAIN) or is drained (EOF); any other code
// is an error. Only plane 0, the luma, is kept. It is copied row by row because linesize can
// exceed the width: with width 800 and linesize 832, 800 bytes are taken from each 832-byte row.
ortak::Sonuc<std::vector<Resim>> Cozucu::al_() {
  int r = 0;
  std::vector<Resim> cikan;
  while ((r = avcodec_receive_frame(ic_->baglam, ic_->resim)) == 0) {
    Resim p;
    p.genislik = ic_->resim->width;
    p.yukseklik = ic_->resim->height;
    p.y.resize(static_cast<std::size_t>(p.genislik) * p.yukseklik);
    for (int s = 0; s < p.yukseklik; ++s) {
      std::memcpy(p.y.data() + static_cast<std::size_t>(s) * p.genislik,
                  ic_->resim->data[0] + static_cast<std::ptrdiff_t>(s) * ic_->resim->linesize[0],
                  p.genislik);
    }
    cikan.push_back(std::move(p));
    av_frame_unref(ic_->resim);
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
    return ortak::hata("çözülemedi: " + std::to_string(r));
  return cikan;
}

}  // namespace test
