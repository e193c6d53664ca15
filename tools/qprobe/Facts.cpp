/*
 * Plain calculations and JSON output for qprobe, working on TRate and TSize values rather than
 * library structures. The turn, size, rate and count helpers fill the fields of a TFacts. JsonOf
 * writes the fields shared by every kind, then adds the colour format for a script, or the
 * container and the track lists otherwise.
 */
#include "Facts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qprobe {

int ClockwiseTurn(double CounterClockwise) {
    // A NaN or infinite angle counts as no turn.
    if (!std::isfinite(CounterClockwise))
        return 0;
    // The angle is rounded to whole quarter turns and wrapped into 0..3. For example, 90
    // counter-clockwise gives -1 and so 270, -90 gives 90, and 100 also rounds to 270.
    const long Quarters = std::lround(-CounterClockwise / 90.0);
    return int(((Quarters % 4) + 4) % 4) * 90;
}

TSize DisplaySize(TSize Coded, TRate SampleAspect, int Rotation) {
    TSize Display = Coded;
    // Only the width is stretched. For example, 720x480 with aspect 32/27 becomes round(853.33) =
    // 853 wide, and a 90 or 270 turn then swaps it to 480x853.
    if (SampleAspect.Valid() && SampleAspect.Num != SampleAspect.Den)
        Display.Width = int(std::lround(Coded.Width * SampleAspect.Value()));
    if (Rotation == 90 || Rotation == 270)
        std::swap(Display.Width, Display.Height);
    return Display;
}

TSize PictureSize(TSize Display, int MaxWidth) {
    // A width of 0 or less is returned as it is, which also avoids a division by zero.
    if (Display.Width <= MaxWidth || Display.Width <= 0)
        return Display;
    const double Scale = double(MaxWidth) / Display.Width;
    // Example: 1920x1080 at MaxWidth 640 scales by 1/3 to 640x360. The height never drops below 1.
    return {MaxWidth, std::max(1, int(std::lround(Display.Height * Scale)))};
}

bool RatesDiffer(TRate A, TRate B) {
    // An unknown rate on either side never counts as a difference.
    if (!A.Valid() || !B.Valid())
        return false;
    // The tolerance is half a percent of the larger rate. 24000/1001 and 24 differ by 0.024, under
    // 0.12, so they count as the same, but 24 and 25 differ.
    return std::fabs(A.Value() - B.Value()) > 0.005 * std::max(A.Value(), B.Value());
}

int64_t EstimatedFrames(double Seconds, TRate Rate) {
    if (Seconds <= 0 || !Rate.Valid())
        return 0;
    // Example: 10 seconds at 24000/1001 is 239.76 frames, rounded to 240.
    return std::llround(Seconds * Rate.Value());
}

std::string FieldOrderName(bool Interlaced, bool TopFirst) {
    if (!Interlaced)
        return "progressive";
    return TopFirst ? "tff" : "bff";
}

bool IsScriptName(const std::string& Path) {
    if (Path.size() < 4)
        return false;
    // The last four characters are lower-cased, so ".AVS" matches too.
    std::string Tail = Path.substr(Path.size() - 4);
    std::transform(Tail.begin(), Tail.end(), Tail.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    return Tail == ".avs";
}

namespace {

nlohmann::json TracksJson(const std::vector<TTrack>& Tracks, bool Audio) {
    nlohmann::json List = nlohmann::json::array();
    for (const TTrack& Track : Tracks) {
        nlohmann::json Item = {{"index", Track.Index},
                               {"language", Track.Language},
                               {"codec", Track.Codec},
                               {"default", Track.Default}};
        if (Audio)
            Item["channels"] = Track.Channels;
        List.push_back(Item);
    }
    return List;
}

} // namespace

nlohmann::json JsonOf(const TFacts& Facts) {
    nlohmann::json Doc = {{"kind", Facts.Kind},
                          {"duration", Facts.Duration},
                          {"frames", Facts.Frames},
                          {"frames_estimated", Facts.FramesEstimated},
                          {"width", Facts.Coded.Width},
                          {"height", Facts.Coded.Height},
                          {"display_width", Facts.Display.Width},
                          {"display_height", Facts.Display.Height},
                          {"rotation", Facts.Rotation},
                          {"rate_num", Facts.Rate.Num},
                          {"rate_den", Facts.Rate.Den},
                          {"variable_rate", Facts.VariableRate},
                          {"interlacing", Facts.Interlacing}};
    // A script reading has no container or tracks, so those keys are left out.
    if (Facts.Kind == "script") {
        Doc["colour_format"] = Facts.ColourFormat;
        return Doc;
    }
    Doc["container"] = Facts.Container;
    Doc["container_name"] = Facts.ContainerName;
    Doc["audio"] = TracksJson(Facts.Audio, true);
    Doc["subtitles"] = TracksJson(Facts.Subtitles, false);
    return Doc;
}

nlohmann::json ErrorJson(const std::string& Text) {
    return {{"error", Text}};
}

} // namespace qprobe
