#pragma once
// Which of the source's audio and subtitle streams and chapters go into the
// output: those the user chose, as far as the container holds them or
// holds them once converted, with a line for each one that stays out or is
// converted.

#include "Lav.h"
#include "Tracks.h"

#include <string>
#include <vector>

namespace qmux {

enum class TConvert : uint8_t { Copy, Text, Aac };

struct TPick {
    int Index = 0;
    TConvert How = TConvert::Copy;
    // Text: the codec the subtitles are rewritten in.
    AVCodecID Target = AV_CODEC_ID_NONE;
};

struct TSelection {
    // In the source's order.
    std::vector<TPick> Streams;
    // The fonts an ASS subtitle may use, kept with the subtitles.
    std::vector<int> Attachments;
    bool Chapters = false;
    // What was left out or converted, and why, one line each.
    std::vector<std::string> Lines;

    bool Empty() const { return Streams.empty() && !Chapters; }
};

// "flv" takes only AAC and MP3 (what players read from it); other
// containers answer through libavformat.
bool TakesStream(const AVOutputFormat& Format, const AVCodecParameters& Stream);
bool TakesChapters(const AVOutputFormat& Format);
// "audio stream #1 (opus, eng)"
std::string StreamLabel(const AVStream& Stream);
TSelection SelectStreams(const AVFormatContext& Source, const AVOutputFormat& Format,
                         const TMuxOptions& Options);

} // namespace qmux
