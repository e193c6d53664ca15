#pragma once
// The still picture: a decoded frame scaled, turned upright and written as
// PNG under a temporary name that is renamed into place, so that no reader
// ever sees half a file.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>

#include "Facts.h"

namespace qprobe {

// A frame as it was decoded, before any turn.
struct TImage {
    AVPixelFormat Format = AV_PIX_FMT_NONE;
    int Width = 0;
    int Height = 0;
    const uint8_t* const* Planes = nullptr;
    const int* Strides = nullptr;
};

// Upright is the picture's size after Rotation (clockwise); empty text when
// written, else why not.
std::string WritePicture(const TImage& Image, TSize Upright, int Rotation, const std::string& Path);

} // namespace qprobe
