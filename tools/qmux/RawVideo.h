#pragma once
// A raw H.264 stream (Annex B, as x264 writes a .264) carries no times:
// it is wrapped in Matroska with the display times of another file's
// video (the source it was encoded from), frame for frame, placed in the
// pictures' display order as their order counts tell.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace qmux {

// Display times in Base, sorted.
struct TVideoTimes {
    std::vector<int64_t> Pts;
    AVRational Base{1, 25};
};

// The display times of the video of Path (a source that x264 encoded).
TVideoTimes VideoTimesOf(const std::string& Path);

// Throws TMuxError, also when Times holds another number of frames; a
// half-written MkvPath is the caller's to remove.
void WrapRawVideo(const std::string& RawPath, const TVideoTimes& Times,
                  const std::string& MkvPath);

} // namespace qmux
