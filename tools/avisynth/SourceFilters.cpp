// The source functions of Avisynth and other plugins, as scripts call them.
// Each reads its file through ffms2 as FFVideoSource does, says so on
// standard error, and takes the parameters it shares with FFVideoSource,
// the frame format it asks for, and, for Avisynth's own, the rate the file
// declares; the rest of its documented parameters are accepted and ignored.

#include "Clips.h"
#include "Evaluator.h"
#include "FFmsSource.h"
#include "FrameRate.h"
#include "Names.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cerrno>
#include <climits>
#include <cstdio>

namespace qavs {

namespace {

constexpr int MaxAviFiles = 8;

// AVISource's parameters after its file names.
constexpr const char* AviParams = "[audio]b[pixel_type]s[fourCC]s[vtrack]i[atrack]i[utf8]b";
constexpr const char* DirectShowParams =
    "s[fps]f[seek]b[audio]b[video]b[convertfps]b[seekzero]b[timeout]i[pixel_type]s"
    "[framecount]i[logfile]s[logmask]i";
constexpr const char* LWLibavParams =
    "[source]s[stream_index]i[threads]i[cache]b[cachefile]s[seek_mode]i[seek_threshold]i[dr]b"
    "[fpsnum]i[fpsden]i[repeat]b[dominance]i[format]s[decoder]s[prefer_hw]i[ff_loglevel]i"
    "[cachedir]s[ff_options]s";
constexpr const char* LSmashParams =
    "[source]s[track]i[threads]i[seek_mode]i[seek_threshold]i[dr]b[fpsnum]i[fpsden]i[format]s"
    "[decoder]s[prefer_hw]i[ff_loglevel]i[ff_options]s";

// "program: AVISource("a.avi") is read through FFVideoSource" on standard
// error, so that nobody takes it for the plugin itself.
void Announce(const std::string& Function, const std::vector<std::string>& Files) {
    std::string Call = Function + "(";
    for (std::size_t I = 0; I < Files.size(); ++I)
        Call += (I ? ", \"" : "\"") + Files[I] + "\"";
    Call += ")";
    std::fprintf(stderr, "%s: %s is read through FFVideoSource\n", program_invocation_short_name,
                 Call.c_str());
    std::fflush(stderr);
}

ClipPtr Open(const CallContext& C, SourceOptions O, const std::string& File) {
    SetSourceFile(O, C.ScriptDir, File);
    return std::make_shared<FFmsSource>(O);
}

// The kinds of format that pixel_type may ask for besides a named one.
enum class Nearest { Full, Auto, Yuv, Rgb };

// The engine's format nearest to the decoded one, as a decoder that offers
// its own format first gives it: "FULL" (AVISource's list, with the planar
// formats of Avisynth 2.6) and "AUTO" (that of 2.5: YV12, YUY2 and RGB),
// or only YUV or RGB ones (DirectShowSource's "YUV" and "RGB").
PixelType NearestTo(AVPixelFormat Decoded, Nearest Kind) {
    const AVPixFmtDescriptor* D = av_pix_fmt_desc_get(Decoded);
    const bool Rgb = D && (D->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    if (Kind == Nearest::Rgb || (Rgb && Kind != Nearest::Yuv))
        return Decoded == AV_PIX_FMT_BGR24 || Decoded == AV_PIX_FMT_RGB24 ? PixelType::RGB24
                                                                          : PixelType::RGB32;
    if (!D || Rgb)
        return PixelType::YV12;
    const bool Full = Kind == Nearest::Full;
    if (D->nb_components < 3)
        return Full ? PixelType::Y8 : PixelType::YV12;
    if (D->log2_chroma_w == 1 && D->log2_chroma_h == 0)
        return Full && (D->flags & AV_PIX_FMT_FLAG_PLANAR) ? PixelType::YV16 : PixelType::YUY2;
    if (D->log2_chroma_w == 0 && D->log2_chroma_h == 0 && Full)
        return PixelType::YV24;
    return PixelType::YV12;
}

// The chooser for a format that Param names; Nearest's names only where
// Words is set (pixel_type). Deeper samples than 8 bits are refused.
std::function<PixelType(AVPixelFormat)> FormatNamed(const std::string& Caller,
                                                    const std::string& Param,
                                                    const std::string& Name, bool Words) {
    static const std::pair<const char*, Nearest> Kinds[] = {{"FULL", Nearest::Full},
                                                            {"AUTO", Nearest::Auto},
                                                            {"YUV", Nearest::Yuv},
                                                            {"RGB", Nearest::Rgb}};
    for (const auto& [Word, Kind] : Kinds)
        if (Words && SameName(Name, Word))
            return [Kind](AVPixelFormat Decoded) { return NearestTo(Decoded, Kind); };
    RefuseDeepFormat(Caller, Param, Name);
    std::optional<PixelType> Type = PixelTypeNamed(Name);
    if (Words && SameName(Name, "ARGB"))
        Type = PixelType::RGB32;
    if (!Type)
        throw EvalError(Caller + ": " + Param + " \"" + Name +
                        "\" is not supported; the engine has YV12, I420, YUY2, YV16, YV24, Y8, "
                        "RGB24 and RGB32");
    return [T = *Type](AVPixelFormat) { return T; };
}

// pixel_type of AVISource and DirectShowSource; FULL when not given.
std::function<PixelType(AVPixelFormat)> PixelTypeOf(const std::string& Caller, const Args& A,
                                                    std::size_t Slot) {
    return FormatNamed(Caller, "pixel_type", A.AsString(Slot, "FULL"), true);
}

// Avisynth joins the files of one AVISource call as UnalignedSplice does.
// The rate is the one of the file's header, as Avisynth reports it.
Value AviSource(const std::string& Caller, const CallContext& C, const Args& A, int Files) {
    std::vector<std::string> Names;
    for (int I = 0; I < Files; ++I)
        Names.push_back(A.AsString(static_cast<std::size_t>(I)));
    SourceOptions O;
    O.Caller = Caller;
    O.Format = PixelTypeOf(Caller, A, static_cast<std::size_t>(Files) + 1);
    O.DeclaredRate = true;
    Announce(Caller, Names);
    ClipPtr Joined = Open(C, O, Names[0]);
    for (int I = 1; I < Files; ++I) {
        ClipPtr Next = Open(C, O, Names[static_cast<std::size_t>(I)]);
        const VideoInfo First = Joined->Info(), Other = Next->Info();
        if (First.Width != Other.Width || First.Height != Other.Height)
            throw EvalError(Caller + ": the frame sizes of \"" + Names[0] + "\" and \"" +
                            Names[static_cast<std::size_t>(I)] + "\" don't match");
        Joined = std::make_shared<SpliceClip>(Joined, Next);
    }
    return Joined;
}

// fps alone is the rate the clip is said to have; with convertfps the
// frames are picked by time at that rate.
Value DirectShowSource(const CallContext& C, const Args& A) {
    const std::string File = A.AsString(0);
    SourceOptions O;
    O.Caller = "DirectShowSource";
    O.Format = PixelTypeOf(O.Caller, A, 8);
    O.DeclaredRate = true;
    Announce("DirectShowSource", {File});
    if (A.Has(2) && !A.AsBool(2))
        O.SeekMode = FFMS_SEEK_LINEAR;
    if (!A.Has(1))
        return Open(C, O, File);
    const double Fps = A.AsFloat(1);
    const Fraction Rate = Fps > 0 && Fps <= 1e6 ? FpsFromFloat(Fps) : Fraction{0, 1};
    if (Rate.Numerator == 0 || Rate.Numerator > INT_MAX || Rate.Denominator > INT_MAX)
        throw EvalError("DirectShowSource: the frame rate " + std::to_string(Fps) + " is invalid");
    if (A.AsBool(5, false)) {
        O.FpsNumerator = static_cast<int>(Rate.Numerator);
        O.FpsDenominator = static_cast<int>(Rate.Denominator);
        return Open(C, O, File);
    }
    return ClipPtr(std::make_shared<RateClip>(Open(C, O, File), Rate.Numerator, Rate.Denominator));
}

// L-SMASH Works: threads 0 is automatic, fpsnum above 0 a constant rate,
// format one of the engine's formats.
SourceOptions LSmashOptions(const char* Caller, const Args& A, std::size_t Threads,
                            std::size_t FpsNum, std::size_t Format) {
    SourceOptions O;
    O.Caller = Caller;
    O.Threads = A.AsInt(Threads, 0) > 0 ? A.AsInt(Threads) : -1;
    O.FpsNumerator = A.AsInt(FpsNum, 0) > 0 ? A.AsInt(FpsNum) : -1;
    O.FpsDenominator = A.AsInt(FpsNum + 1, 1);
    if (!A.AsString(Format).empty())
        O.Format = FormatNamed(Caller, "format", A.AsString(Format), false);
    return O;
}

Value LSmashSource(const CallContext& C, const char* Caller, const SourceOptions& O,
                   const Args& A) {
    const std::string File = A.AsString(0);
    if (File.empty())
        throw EvalError(std::string(Caller) + ": no source file given");
    Announce(Caller, {File});
    return Open(C, O, File);
}

} // namespace

void RegisterOtherSources(FunctionTable& T) {
    // OpenDMLSource and AVIFileSource choose Avisynth's reader of the file.
    for (const std::string Name : {"AVISource", "OpenDMLSource", "AVIFileSource"}) {
        std::string Files;
        for (int Count = 1; Count <= MaxAviFiles; ++Count) {
            Files += "s";
            T.Add(Name, Files + AviParams, [Name, Count](CallContext& C, const Args& A) {
                return AviSource(Name, C, A, Count);
            });
        }
    }
    T.Add("DirectShowSource", DirectShowParams,
          [](CallContext& C, const Args& A) { return DirectShowSource(C, A); });
    T.Add("LWLibavVideoSource", LWLibavParams, [](CallContext& C, const Args& A) {
        SourceOptions O = LSmashOptions("LWLibavVideoSource", A, 2, 8, 12);
        O.Track = A.AsInt(1, -1);
        return LSmashSource(C, "LWLibavVideoSource", O, A);
    });
    // L-SMASH numbers the tracks of the file from 1; 0 is the first video track.
    T.Add("LSMASHVideoSource", LSmashParams, [](CallContext& C, const Args& A) {
        SourceOptions O = LSmashOptions("LSMASHVideoSource", A, 2, 6, 8);
        O.Track = A.AsInt(1, 0) > 0 ? A.AsInt(1) - 1 : -1;
        return LSmashSource(C, "LSMASHVideoSource", O, A);
    });
}

} // namespace qavs
