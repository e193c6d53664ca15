#pragma once
// What the filters on single channels share: a view of one channel of a
// frame, whatever its packing, and checks of the formats they take.

#include "FilterKit.h"

#include <cstdint>
#include <string>

namespace qavs {

// One channel: the byte of pixel (X, Y) is Base[Y * Stride + X * Step].
struct ChannelView {
    const uint8_t* Base = nullptr;
    int Step = 1;
    int Stride = 0;

    uint8_t At(int X, int Y) const {
        return Base[static_cast<std::ptrdiff_t>(Y) * Stride +
                    static_cast<std::ptrdiff_t>(X) * Step];
    }
};

// The same for writing.
struct ChannelSink {
    uint8_t* Base = nullptr;
    int Step = 1;
    int Stride = 0;

    uint8_t& At(int X, int Y) const {
        return Base[static_cast<std::ptrdiff_t>(Y) * Stride +
                    static_cast<std::ptrdiff_t>(X) * Step];
    }
};

// RGB's channels by their byte in a pixel.
enum RgbChannel { Blue = 0, Green = 1, Red = 2, Alpha = 3 };

// Luma of a YUV frame (YUY2's Y bytes included).
ChannelView LumaOf(const Frame& F);
// Channel C of an RGB frame; Alpha only in RGB32.
ChannelView RgbOf(const Frame& F, RgbChannel C);
ChannelSink RgbInto(Frame& F, RgbChannel C);
ChannelSink LumaInto(Frame& F);

// Throws EvalError unless the clip is RGB (RGB32 when Alpha), or YUV.
void CheckRgb(const std::string& Function, const VideoInfo& Info, bool Alpha = false);
void CheckYuv(const std::string& Function, const VideoInfo& Info);
// Throws EvalError unless B has A's width and height.
void CheckSameSize(const std::string& Function, const VideoInfo& A, const VideoInfo& B);

// Invert, RGBAdjust, MergeChroma and MergeLuma; ChannelFilters registers
// them with its group.
void RegisterChannelAdjust(FunctionTable& Table);

} // namespace qavs
