#pragma once
// What a source holds, as the program folder's qprobe reads it: the
// window's summary under the source box and quellmark-cli --info.

#include <cstdint>
#include <string>
#include <vector>

class TRunProcess;

struct TSourceTrack {
    int32_t Index = 0; // the stream's number in the file
    std::string Language = "und";
    std::string Codec; // libavcodec's short name: "ac3", "subrip"
    int32_t Channels = 0;
    bool Default = false;
};

// Everything qprobe tells of a source (the renderer's report line is
// TSourceInfo, in Unit_ToolOutput.h).
struct TSourceFacts {
    std::string Kind;          // "media" or "script"
    std::string Container;     // libavformat's short name: "matroska,webm"
    std::string ContainerName; // and its long one
    double Duration = 0;       // seconds
    int64_t Frames = 0;
    bool FramesEstimated = false;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t DisplayWidth = 0;
    int32_t DisplayHeight = 0;
    // The clockwise turn (0, 90, 180, 270) that makes the picture upright.
    int32_t Rotation = 0;
    int64_t RateNum = 0;
    int64_t RateDen = 1;
    bool VariableRate = false;
    std::string Interlacing = "unknown"; // progressive, tff, bff, unknown
    std::string ColourFormat;            // a script's: "YV12"
    std::vector<TSourceTrack> Audio;
    std::vector<TSourceTrack> Subtitles;
};

// qprobe's document; missing keys keep their defaults. False (with Error)
// when Text is no JSON object or holds qprobe's "error".
bool SourceInfoOfJson(const std::string& Text, TSourceFacts& Info, std::string& Error);

// The human text, one line each: what and how long, the picture, then one
// line for each audio and subtitle track.
std::vector<std::string> SummaryLines(const TSourceFacts& Info);

struct TSourceProbe {
    bool Read = false;
    TSourceFacts Info;
    std::string Error;    // a sentence, when not Read
    std::string Document; // qprobe's JSON as it printed it
};

// Runs qprobe from AppDirectory on Source and, unless PictureOut is empty,
// has it write the still picture there. Blocks until qprobe ends; Runner,
// when given, is the one it runs on, so another thread may abort it.
TSourceProbe ReadSourceInfo(const std::string& AppDirectory, const std::string& Source,
                            const std::string& PictureOut, TRunProcess* Runner = nullptr);
