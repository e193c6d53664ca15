#pragma once
// Which of the source's tracks the user wants, as qmux's options give it:
// all, none, the first, or those in some languages (ISO 639-2, either form).

#include "Lav.h"

#include <optional>
#include <string>
#include <vector>

namespace qmux {

struct TTrackChoice {
    enum TMode { Keep, None, First, Languages };
    TMode Mode = Keep;
    // For Languages, in lower case as given ("ger", "fra").
    std::vector<std::string> Codes;
};

struct TMuxOptions {
    TTrackChoice Audio;
    TTrackChoice Subtitles;
    bool Chapters = true;
    // Every kept audio track as AAC, not only those the container cannot hold.
    bool AudioToAac = false;
    // --video-times: the video is a raw H.264 stream with the display
    // times of this file's video (empty when it is in a container).
    std::string VideoTimesFrom;
};

// "keep", "none", "first" (where First is allowed) or "ger,eng"; nothing
// for anything else.
std::optional<TTrackChoice> ParseTrackChoice(const std::string& Text, bool FirstAllowed);
// The terminology form of a code in either form, in lower case.
std::string TerminologyCode(std::string Code);
// The stream's language tag as a terminology code; "und" without one.
std::string StreamLanguage(const AVStream& Stream);
// Of the streams of Type, in the source's order, those the choice picks.
std::vector<int> ChosenStreams(const AVFormatContext& Source, AVMediaType Type,
                               const TTrackChoice& Choice);
// "Warning: ..." when a language choice found none among the source's
// streams of Type; empty otherwise.
std::string NoMatchWarning(const AVFormatContext& Source, AVMediaType Type,
                           const TTrackChoice& Choice);

} // namespace qmux
