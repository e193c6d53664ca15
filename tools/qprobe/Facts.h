#pragma once
// What qprobe says about a source, whatever reads it, and the rules that
// need no library: turns, display and picture sizes, rates and counts.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qprobe {

struct TRate {
    int64_t Num = 0;
    int64_t Den = 1;
    bool Valid() const { return Num > 0 && Den > 0; }
    double Value() const { return Valid() ? double(Num) / double(Den) : 0.0; }
};

struct TTrack {
    int Index = 0;
    std::string Language = "und";
    std::string Codec;
    int Channels = 0; // audio only
    bool Default = false;
};

struct TSize {
    int Width = 0;
    int Height = 0;
};

struct TFacts {
    std::string Kind; // "media" or "script"
    std::string Container;
    std::string ContainerName;
    double Duration = 0;
    int64_t Frames = 0;
    bool FramesEstimated = false;
    TSize Coded;
    TSize Display;
    int Rotation = 0;
    TRate Rate;
    bool VariableRate = false;
    std::string Interlacing = "unknown";
    std::string ColourFormat;
    std::vector<TTrack> Audio;
    std::vector<TTrack> Subtitles;
};

// The clockwise turn, 0, 90, 180 or 270, that undoes a display matrix
// whose rotation is CounterClockwise degrees (libavutil's reading).
int ClockwiseTurn(double CounterClockwise);
// Coded size stretched by the sample aspect ratio, then turned.
TSize DisplaySize(TSize Coded, TRate SampleAspect, int Rotation);
// At most MaxWidth wide, keeping Display's aspect.
TSize PictureSize(TSize Display, int MaxWidth = 640);
// Rates that differ by more than half a percent.
bool RatesDiffer(TRate A, TRate B);
int64_t EstimatedFrames(double Seconds, TRate Rate);
// "tff" for TopFirst, "bff" otherwise; "progressive" when not Interlaced.
std::string FieldOrderName(bool Interlaced, bool TopFirst);
bool IsScriptName(const std::string& Path);

nlohmann::json JsonOf(const TFacts& Facts);
nlohmann::json ErrorJson(const std::string& Text);

} // namespace qprobe
