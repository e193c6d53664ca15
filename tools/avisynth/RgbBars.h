#pragma once
// ColorBars in RGB, drawn as they are (any size) rather than converted
// from the 4:2:0 bars: Avisynth's studio-range RGB values, 16 black and
// 235 white, so that RGB and YUV bars each hold their own standard codes.

#include "Engine.h"

#include <memory>

namespace qavs {

// Type is RGB24 or RGB32 (opaque).
std::shared_ptr<Frame> RgbBarsPicture(int Width, int Height, PixelType Type);

} // namespace qavs
