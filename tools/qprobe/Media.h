#pragma once
// A media file read through libavformat and libavcodec.

#include <string>

#include "Facts.h"

namespace qprobe {

struct TReadResult {
    TFacts Facts;
    std::string Error; // a sentence; empty when read
};

// PicturePath empty: no picture.
TReadResult ProbeMedia(const std::string& Path, const std::string& PicturePath);

} // namespace qprobe
