#include "Unit_SourceInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Unit_EncoderArgs.h"
#include "process/Unit_RunProcess.h"

namespace {

using TJson = nlohmann::json;

template <typename T> void Take(const TJson& Doc, const char* Key, T& Into) {
    const auto Found = Doc.find(Key);
    if (Found == Doc.end())
        return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (Found->is_string())
            Into = Found->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (Found->is_boolean())
            Into = Found->template get<bool>();
    } else if (Found->is_number()) {
        Into = Found->template get<T>();
    }
}

std::vector<TSourceTrack> TracksOf(const TJson& Doc, const char* Key) {
    std::vector<TSourceTrack> Tracks;
    const auto Found = Doc.find(Key);
    if (Found == Doc.end() || !Found->is_array())
        return Tracks;
    for (const TJson& Item : *Found) {
        if (!Item.is_object())
            continue;
        TSourceTrack Track;
        Take(Item, "index", Track.Index);
        Take(Item, "language", Track.Language);
        Take(Item, "codec", Track.Codec);
        Take(Item, "channels", Track.Channels);
        Take(Item, "default", Track.Default);
        Tracks.push_back(Track);
    }
    return Tracks;
}

void ReadFields(const TJson& Doc, TSourceFacts& Info) {
    Take(Doc, "kind", Info.Kind);
    Take(Doc, "container", Info.Container);
    Take(Doc, "container_name", Info.ContainerName);
    Take(Doc, "duration", Info.Duration);
    Take(Doc, "frames", Info.Frames);
    Take(Doc, "frames_estimated", Info.FramesEstimated);
    Take(Doc, "width", Info.Width);
    Take(Doc, "height", Info.Height);
    Info.DisplayWidth = Info.Width;
    Info.DisplayHeight = Info.Height;
    Take(Doc, "display_width", Info.DisplayWidth);
    Take(Doc, "display_height", Info.DisplayHeight);
    Take(Doc, "rotation", Info.Rotation);
    Take(Doc, "rate_num", Info.RateNum);
    Take(Doc, "rate_den", Info.RateDen);
    Take(Doc, "variable_rate", Info.VariableRate);
    Take(Doc, "interlacing", Info.Interlacing);
    Take(Doc, "colour_format", Info.ColourFormat);
    Info.Audio = TracksOf(Doc, "audio");
    Info.Subtitles = TracksOf(Doc, "subtitles");
}

// "125 000".
std::string GroupedNumber(int64_t Value) {
    std::string Digits = std::to_string(Value < 0 ? -Value : Value);
    for (int At = int(Digits.size()) - 3; At > 0; At -= 3)
        Digits.insert(size_t(At), " ");
    return (Value < 0 ? "-" : "") + Digits;
}

// "1:23:45", or "3:07" below an hour.
std::string DurationText(double Seconds) {
    const auto Total = int64_t(std::llround(std::max(0.0, Seconds)));
    char Text[48];
    if (Total >= 3600)
        std::snprintf(Text, sizeof Text, "%lld:%02d:%02d", static_cast<long long>(Total / 3600),
                      int(Total / 60 % 60), int(Total % 60));
    else
        std::snprintf(Text, sizeof Text, "%d:%02d", int(Total / 60), int(Total % 60));
    return Text;
}

// "25", "23.976", "29.97".
std::string RateText(int64_t Num, int64_t Den) {
    if (Num <= 0 || Den <= 0)
        return "?";
    char Text[48];
    std::snprintf(Text, sizeof Text, "%.3f", double(Num) / double(Den));
    std::string Shown = Text;
    while (Shown.back() == '0')
        Shown.pop_back();
    if (Shown.back() == '.')
        Shown.pop_back();
    return Shown;
}

std::string_view
Titled(std::string_view Name,
       std::initializer_list<std::pair<std::string_view, std::string_view>> Table) {
    for (const auto& [Key, Title] : Table)
        if (Name == Key)
            return Title;
    return Name;
}

std::string ContainerTitle(const TSourceFacts& Info) {
    const std::string_view First =
        std::string_view(Info.Container)
            .substr(0, std::min(Info.Container.find(','), Info.Container.size()));
    const std::string_view Title = Titled(First, {{"matroska", "Matroska"},
                                                  {"mov", "MP4"},
                                                  {"avi", "AVI"},
                                                  {"flv", "FLV"},
                                                  {"mpeg", "MPEG program stream"},
                                                  {"mpegts", "MPEG transport stream"},
                                                  {"asf", "Windows Media"},
                                                  {"ogg", "Ogg"}});
    if (Title != First || Info.ContainerName.empty())
        return std::string(Title);
    return Info.ContainerName;
}

std::string CodecTitle(const std::string& Codec) {
    if (Codec.starts_with("pcm_"))
        return "PCM";
    return std::string(Titled(Codec, {{"aac", "AAC"},
                                      {"ac3", "AC-3"},
                                      {"eac3", "E-AC-3"},
                                      {"dts", "DTS"},
                                      {"truehd", "TrueHD"},
                                      {"mp3", "MP3"},
                                      {"mp2", "MP2"},
                                      {"opus", "Opus"},
                                      {"vorbis", "Vorbis"},
                                      {"flac", "FLAC"},
                                      {"subrip", "SubRip"},
                                      {"ass", "ASS"},
                                      {"ssa", "SSA"},
                                      {"webvtt", "WebVTT"},
                                      {"mov_text", "MP4 text"},
                                      {"hdmv_pgs_subtitle", "PGS"},
                                      {"dvd_subtitle", "VobSub"},
                                      {"dvb_subtitle", "DVB"}}));
}

} // namespace

namespace {

std::string PictureLine(const TSourceFacts& Info) {
    std::string Line = std::to_string(Info.Width) + "x" + std::to_string(Info.Height);
    const bool Stretched = Info.DisplayWidth != Info.Width || Info.DisplayHeight != Info.Height;
    if (Stretched || Info.Rotation != 0) {
        Line += " (display " + std::to_string(Info.DisplayWidth) + "x" +
                std::to_string(Info.DisplayHeight);
        if (Info.Rotation != 0)
            Line += ", turned " + std::to_string(Info.Rotation) + "\u00b0";
        Line += ")";
    }
    Line += ", " + RateText(Info.RateNum, Info.RateDen) + " fps";
    if (Info.VariableRate)
        Line += " (variable)";
    if (Info.Interlacing == "progressive")
        Line += ", progressive";
    else if (Info.Interlacing == "tff")
        Line += ", interlaced (top field first)";
    else if (Info.Interlacing == "bff")
        Line += ", interlaced (bottom field first)";
    if (!Info.ColourFormat.empty())
        Line += ", " + Info.ColourFormat;
    return Line;
}

std::string TrackLine(const char* What, size_t Number, const TSourceTrack& Track, bool Audio) {
    std::string Line = std::string(What) + " " + std::to_string(Number) + ": " + Track.Language +
                       ", " + CodecTitle(Track.Codec);
    if (Audio && Track.Channels > 0)
        Line += ", " + std::to_string(Track.Channels) +
                (Track.Channels == 1 ? " channel" : " channels");
    return Line + (Track.Default ? " (default)" : "");
}

} // namespace

bool SourceInfoOfJson(const std::string& Text, TSourceFacts& Info, std::string& Error) {
    const TJson Doc = TJson::parse(Text, nullptr, false);
    if (!Doc.is_object()) {
        Error = "The source's description cannot be read.";
        return false;
    }
    if (const auto Found = Doc.find("error"); Found != Doc.end()) {
        Error = Found->is_string() ? Found->get<std::string>() : "The source cannot be read.";
        return false;
    }
    Info = TSourceFacts();
    ReadFields(Doc, Info);
    return true;
}

std::vector<std::string> SummaryLines(const TSourceFacts& Info) {
    const std::string What = Info.Kind == "script" ? "Avisynth script" : ContainerTitle(Info);
    std::vector<std::string> Lines{What + ", " + DurationText(Info.Duration) + ", " +
                                       (Info.FramesEstimated ? "about " : "") +
                                       GroupedNumber(Info.Frames) + " frames",
                                   PictureLine(Info)};
    for (size_t I = 0; I < Info.Audio.size(); ++I)
        Lines.push_back(TrackLine("Audio", I + 1, Info.Audio[I], true));
    for (size_t I = 0; I < Info.Subtitles.size(); ++I)
        Lines.push_back(TrackLine("Subtitle", I + 1, Info.Subtitles[I], false));
    return Lines;
}

TSourceProbe ReadSourceInfo(const std::string& AppDirectory, const std::string& Source,
                            const std::string& PictureOut, TRunProcess* Runner) {
    std::vector<std::string> Args{ToolPath(AppDirectory, "qprobe")};
    if (!PictureOut.empty())
        Args.insert(Args.end(), {"--picture", FileArgument(PictureOut)});
    Args.insert(Args.end(), {"--", Source});
    TRunProcess Own;
    TRunProcess& Run = Runner ? *Runner : Own;
    // A probe is no part of an encode: an abort of the encoder's process
    // groups must not reach it.
    Run.UseJobObject = false;
    TSourceProbe Probe;
    const TRunResult Result = Run.Run(Args);
    std::vector<std::string> Lines;
    Run.GetLines(Lines);
    if (Result == runNotStarted || Result == runAborted) {
        Probe.Error = Result == runAborted ? "The probe of the source was stopped."
                                           : "qprobe cannot be started.";
        return Probe;
    }
    for (const std::string& Line : Lines)
        if (Line.starts_with("{")) {
            Probe.Document = Line;
            break;
        }
    if (Probe.Document.empty())
        Probe.Error = "qprobe gave no description of the source (exit code " +
                      std::to_string(Run.ExitCode) + ").";
    else
        Probe.Read = SourceInfoOfJson(Probe.Document, Probe.Info, Probe.Error);
    return Probe;
}
