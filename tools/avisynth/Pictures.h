#pragma once
// Pictures drawn from nothing: a plain colour and the colour bars.

#include "Engine.h"

#include <cstdint>
#include <memory>

namespace qavs {

struct YuvColor {
    uint8_t Y = 16, U = 128, V = 128;
};

// $RRGGBB to limited-range BT.601 YUV, as Avisynth converts BlankClip's colour.
YuvColor RgbToYuv(uint32_t Rgb);
// $YYUUVV taken as it is.
YuvColor SplitYuv(uint32_t Yuv);

std::shared_ptr<Frame> PlainPicture(int Width, int Height, YuvColor Color);
// A plain picture of any format: YUV ones take Color, RGB ones Argb
// ($AARRGGBB; alpha only in RGB32).
std::shared_ptr<Frame> PlainPicture(int Width, int Height, PixelType Type, YuvColor Color,
                                    uint32_t Argb);
// SMPTE colour bars: seven 75% bars, the reversed blue row, and the row
// with -I, white, +Q and the black-level pluge.
std::shared_ptr<Frame> ColorBarsPicture(int Width, int Height);

} // namespace qavs
