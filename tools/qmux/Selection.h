#pragma once
// Which of the source's audio and subtitle streams and chapters the output
// container can hold, with a line for each one that stays out.

#include "Lav.h"

#include <string>
#include <vector>

namespace qmux {

struct TSelection {
    // Source stream indexes, in the source's order.
    std::vector<int> Streams;
    // Of Streams, the text subtitles that go in as mov_text.
    std::vector<int> AsMovText;
    bool Chapters = false;
    // What was left out, one line each.
    std::vector<std::string> LeftOut;

    bool Empty() const { return Streams.empty() && !Chapters; }
};

// "flv" takes only AAC and MP3 (what players read from it); other
// containers answer through libavformat.
bool TakesStream(const AVOutputFormat& Format, const AVCodecParameters& Stream);
bool TakesChapters(const AVOutputFormat& Format);
// "audio stream #1 (opus, eng)"
std::string StreamLabel(const AVStream& Stream);
TSelection SelectStreams(const AVFormatContext& Source, const AVOutputFormat& Format);

} // namespace qmux
