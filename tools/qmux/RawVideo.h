#pragma once
// A raw H.264 stream (Annex B, as x264 writes a .264) carries no times:
// it is wrapped in Matroska with the times a constant rate gives its
// pictures, in their display order as the pictures' order counts tell.

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace qmux {

// Throws TMuxError; a half-written MkvPath is the caller's to remove.
void WrapRawVideo(const std::string& RawPath, AVRational Rate, const std::string& MkvPath);

} // namespace qmux
