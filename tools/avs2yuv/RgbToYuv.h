#pragma once
// RGB frames turned into YV12 for YUV4MPEG2, the way x264's own avs input
// turns them into 4:2:0 for the encoder: swscale's bicubic with full
// chroma, BT.601, limited range. Both routes then encode the same
// pictures.

#include "Engine.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

class RgbToYuv {
  public:
    // Info: an RGB clip of even width and height.
    explicit RgbToYuv(const qavs::VideoInfo& Info);
    // The clip as the converted frames have it.
    static qavs::VideoInfo Converted(qavs::VideoInfo Info);
    // False when swscale cannot make the conversion.
    bool Ready() const { return FScaler != nullptr; }
    const qavs::Frame& Convert(const qavs::Frame& Rgb);

  private:
    struct ScalerFreer {
        void operator()(SwsContext* S) const { sws_freeContext(S); }
    };
    struct FrameFreer {
        void operator()(AVFrame* F) const { av_frame_free(&F); }
    };
    std::unique_ptr<SwsContext, ScalerFreer> FScaler;
    // swscale reads and writes whole vectors: padded pictures on both sides.
    std::unique_ptr<AVFrame, FrameFreer> FIn, FOut;
    qavs::Frame FYuv;
};
