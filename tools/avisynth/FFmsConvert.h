#pragma once
// Decoded frames of any format and size to one of the engine's 8-bit
// formats (4:2:0 unless a source asks for another) at the clip's size,
// scaled with the swscale flags and range handling of ffms2. The engine
// scales itself because ffms2 lets swscale write into a picture with
// 4-byte aligned rows, which swscale's vector code overruns at the end of
// some rows; its own picture is padded as FFmpeg pads frames.

#include "Engine.h"
#include "FFmsHandles.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace qavs {

struct Frame;

struct ScalerFreer {
    void operator()(SwsContext* S) const { sws_freeContext(S); }
};
struct AvFrameFreer {
    void operator()(AVFrame* F) const { av_frame_free(&F); }
};

class PictureConverter {
  public:
    // Width x Height is the size to scale to; a last column or row of it
    // that the frames cannot hold (odd sizes of 4:2:0) is left out. Type is
    // the frames' format; Resizer is one of FFMS_RESIZER_*; Caller names
    // the script function in messages.
    PictureConverter(int Width, int Height, PixelType Type, int Resizer, std::string Caller);
    // Fills To; throws ScriptError when swscale cannot take the format.
    void Convert(const FFMS_Frame& From, Frame& To);

  private:
    int FWidth, FHeight, FFlags;
    PixelType FType;
    AVPixelFormat FFormat;
    std::string FCaller;
    std::unique_ptr<SwsContext, ScalerFreer> FScaler;
    std::unique_ptr<AVFrame, AvFrameFreer> FScaled;

    // The frames' matrix and range the scaler was last set for.
    int FMatrixKey = -1;

    AVFrame& Scaled();
    void SetMatrix(SwsContext& Scaler, const FFMS_Frame& From, AVPixelFormat Format);
};

// The FFmpeg format that holds frames of Type as the engine does.
AVPixelFormat AvFormatOf(PixelType Type);
// ffms2 reads the full-range formats as their plain ones and keeps the
// range: yuvj420p is yuv420p.
AVPixelFormat WithoutRange(int Format);

} // namespace qavs
