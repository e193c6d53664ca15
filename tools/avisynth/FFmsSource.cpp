#include "FFmsSource.h"

#include "Clips.h"
#include "ContainerRate.h"
#include "Evaluator.h"
#include "FFmsIndex.h"
#include "FileSearch.h"
#include "Functions.h"
#include "Names.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <utility>

namespace qavs {

namespace {

// FFmpeg starts every decoder thread asked for, each with its own state.
constexpr int MaxThreads = 64;
// A forced rate beyond this many frames is a mistake, not a clip.
constexpr double MaxFrames = 1e8;

bool SamePath(const std::string& A, const std::string& B) {
    namespace fs = std::filesystem;
    std::error_code Failed;
    if (fs::equivalent(A, B, Failed))
        return true;
    const fs::path AbsoluteA = fs::absolute(A, Failed), AbsoluteB = fs::absolute(B, Failed);
    return !Failed && AbsoluteA.lexically_normal() == AbsoluteB.lexically_normal();
}

// FFmpeg takes "http:", "concat:", "subfile," and the like at the front of
// a name for a protocol, and a name that starts with "/" for a local file
// always: the source and the files beside it reach it in that form.
std::string LocalName(const std::string& Name) {
    if (Name.empty() || Name.front() == '/')
        return Name;
    std::error_code Failed;
    const std::filesystem::path Absolute = std::filesystem::absolute(Name, Failed);
    return Failed ? "./" + Name : Absolute.string();
}

SourceOptions WithLocalNames(SourceOptions O) {
    for (std::string* Name : {&O.Path, &O.CacheFile, &O.Timecodes})
        *Name = LocalName(*Name);
    return O;
}

// The checks of ffms2's FFVideoSource, and the engine's own bounds.
void CheckOptions(const SourceOptions& O) {
    const std::string& F = O.Caller;
    if (O.Path.empty())
        throw EvalError(F + ": no source file given");
    for (const std::string* Name : {&O.Path, &O.CacheFile, &O.Timecodes})
        CheckFileName(F, *Name);
    if (O.Track < -1)
        throw EvalError(F + ": no video track selected");
    if (O.FpsDenominator < 1)
        throw EvalError(F + ": fpsden must be 1 or more");
    if (O.Threads > MaxThreads)
        throw EvalError(F + ": threads must be " + std::to_string(MaxThreads) + " or fewer, not " +
                        std::to_string(O.Threads));
    if (O.SeekMode < FFMS_SEEK_LINEAR_NO_RW || O.SeekMode > FFMS_SEEK_AGGRESSIVE)
        throw EvalError(F + ": seekmode must be -1, 0, 1, 2 or 3, not " +
                        std::to_string(O.SeekMode));
    if (O.Cache && !O.CacheFile.empty() && SamePath(O.Path, O.CacheFile))
        throw EvalError(F + ": the index file would overwrite the source");
    if (!O.Timecodes.empty() && SamePath(O.Path, O.Timecodes))
        throw EvalError(F + ": the timecodes file would overwrite the source");
}

// A declared rate stands for the frames ffms2 delivers only where their
// timing agrees: an AVI file with dropped frames (empty chunks between the
// pictures) declares twice the rate of its pictures, which ffms2 gives.
bool Agrees(const Fraction& Declared, const FFMS_VideoProperties& P) {
    if (P.FPSNumerator <= 0 || P.FPSDenominator <= 0)
        return true;
    const double Measured = static_cast<double>(P.FPSNumerator) / P.FPSDenominator;
    const double Rate = static_cast<double>(Declared.Numerator) / Declared.Denominator;
    return std::fabs(Rate - Measured) <= Measured / 100;
}

std::string IndexFileFor(const SourceOptions& O) {
    if (!O.Cache)
        return {};
    return O.CacheFile.empty() ? DefaultIndexFile(O.Path) : O.CacheFile;
}

} // namespace

FFmsSource::FFmsSource(const SourceOptions& Options) : FOptions(WithLocalNames(Options)) {
    CheckOptions(FOptions);
    const IndexPtr Index = Indexed();
    const int Track = VideoTrack(*Index);
    if (!FOptions.Timecodes.empty())
        WriteTimecodes(*Index, Track);
    FfmsError Error;
    FVideo.reset(FFMS_CreateVideoSource(FOptions.Path.c_str(), Track, Index.get(), FOptions.Threads,
                                        FOptions.SeekMode, Error.Info()));
    if (!FVideo)
        throw EvalError(FOptions.Caller + ": " + Error.Text());
    SetSize();
    SetRate(*FFMS_GetVideoProperties(FVideo.get()), Track);
}

// A file that is not there names the other names tried for it.
IndexPtr FFmsSource::Indexed() const {
    try {
        return LoadIndex(FOptions.Caller, FOptions.Path, IndexFileFor(FOptions));
    } catch (const EvalError& Failed) {
        if (FOptions.Tried.empty())
            throw;
        throw EvalError(Failed.what() + FOptions.Tried);
    }
}

int FFmsSource::VideoTrack(FFMS_Index& Index) const {
    const std::string Where = " of \"" + FOptions.Path + "\"";
    if (FOptions.Track < 0) {
        FfmsError Error;
        const int First = FFMS_GetFirstIndexedTrackOfType(&Index, FFMS_TYPE_VIDEO, Error.Info());
        if (First < 0)
            throw EvalError(FOptions.Caller + ": no video track in \"" + FOptions.Path + "\"");
        return First;
    }
    if (FOptions.Track >= FFMS_GetNumTracks(&Index) ||
        FFMS_GetTrackType(FFMS_GetTrackFromIndex(&Index, FOptions.Track)) != FFMS_TYPE_VIDEO)
        throw EvalError(FOptions.Caller + ": track " + std::to_string(FOptions.Track) + Where +
                        " is not a video track");
    return FOptions.Track;
}

void FFmsSource::WriteTimecodes(FFMS_Index& Index, int Track) const {
    FfmsError Error;
    if (FFMS_WriteTimecodes(FFMS_GetTrackFromIndex(&Index, Track), FOptions.Timecodes.c_str(),
                            Error.Info()) != 0)
        throw EvalError(FOptions.Caller + ": cannot write the timecodes to \"" +
                        FOptions.Timecodes + "\": " + Error.Text());
}

// The first frame's size or the one asked for; ffms2's Avisynth source
// then drops an odd last column and row.
void FFmsSource::SetSize() {
    FfmsError Error;
    const FFMS_Frame* First = FFMS_GetFrame(FVideo.get(), 0, Error.Info());
    if (!First)
        throw EvalError(FOptions.Caller + ": " + Error.Text());
    FInfo.Type = FOptions.Format ? FOptions.Format(WithoutRange(First->EncodedPixelFormat))
                                 : PixelType::YV12;
    const int Width = FOptions.Width > 0 ? FOptions.Width : First->EncodedWidth;
    const int Height = FOptions.Height > 0 ? FOptions.Height : First->EncodedHeight;
    FInfo.Width = Width - Width % (1 << ChromaShiftX(FInfo.Type));
    FInfo.Height = Height - Height % (1 << ChromaShiftY(FInfo.Type));
    CheckFrameSize(FOptions.Caller, FInfo.Width, FInfo.Height, FInfo.Type);
    // Frames in flight: the read-ahead's, the cached one and the reader's.
    FPool = std::make_shared<FramePool>(FInfo.Width, FInfo.Height, FInfo.Type, 8);
    FConverter = std::make_unique<PictureConverter>(Width, Height, FInfo.Type, FOptions.Resizer,
                                                    FOptions.Caller);
    const bool Resized = Width != First->EncodedWidth || Height != First->EncodedHeight;
    FInfo.Chroma = !Resized && First->ChromaLocation == FFMS_LOC_LEFT ? ChromaPlacement::Left
                                                                      : ChromaPlacement::Center;
    ReadFacts(*First);
    if (!Resized && FFacts.SarNumerator > 0 && FFacts.SarDenominator > 0) {
        FInfo.SarNumerator = FFacts.SarNumerator;
        FInfo.SarDenominator = FFacts.SarDenominator;
    }
}

void FFmsSource::ReadFacts(const FFMS_Frame& First) {
    const FFMS_VideoProperties& P = *FFMS_GetVideoProperties(FVideo.get());
    FFacts.SarNumerator = P.SARNum;
    FFacts.SarDenominator = P.SARDen;
    FFacts.CropLeft = P.CropLeft;
    FFacts.CropRight = P.CropRight;
    FFacts.CropTop = P.CropTop;
    FFacts.CropBottom = P.CropBottom;
    FFacts.ColorSpace = First.ColorSpace;
    FFacts.ColorRange = First.ColorRange;
}

// ffms2's rate, or the container's; fpsnum/fpsden other than ffms2's make
// a constant rate by picking at each tick the frame shown at that time.
void FFmsSource::SetRate(const FFMS_VideoProperties& P, int Track) {
    FInfo.FpsNumerator = static_cast<uint32_t>(P.FPSNumerator);
    FInfo.FpsDenominator = static_cast<uint32_t>(P.FPSDenominator);
    FInfo.FrameCount = P.NumFrames;
    if (FOptions.FpsNumerator <= 0) {
        if (const std::optional<Fraction> Declared =
                FOptions.DeclaredRate ? DeclaredFrameRate(FOptions.Path, Track) : std::nullopt;
            Declared && Agrees(*Declared, P)) {
            FInfo.FpsNumerator = Declared->Numerator;
            FInfo.FpsDenominator = Declared->Denominator;
        }
        return;
    }
    const int Common = std::gcd(FOptions.FpsNumerator, FOptions.FpsDenominator);
    const int Numerator = FOptions.FpsNumerator / Common;
    const int Denominator = FOptions.FpsDenominator / Common;
    if (Numerator == P.FPSNumerator && Denominator == P.FPSDenominator)
        return;
    const double Frames =
        P.NumFrames > 1
            ? (P.LastTime - P.FirstTime) * (1 + 1.0 / (P.NumFrames - 1)) * Numerator / Denominator +
                  0.5
            : 1;
    if (Frames > MaxFrames)
        throw EvalError(FOptions.Caller + ": fpsnum/fpsden give too many frames");
    FByTime = true;
    FFirstTime = P.FirstTime;
    FInfo.FpsNumerator = static_cast<uint32_t>(Numerator);
    FInfo.FpsDenominator = static_cast<uint32_t>(Denominator);
    FInfo.FrameCount = std::max(1, static_cast<int>(Frames));
}

FFmsSource::~FFmsSource() {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FStop = true;
    }
    FWake.notify_all();
    if (FWorker.joinable())
        FWorker.join();
}

std::shared_ptr<const Frame> FFmsSource::GetFrame(int N) {
    std::unique_lock<std::mutex> Hold(FLock);
    N = std::clamp(N, 0, FInfo.FrameCount - 1);
    if (N != FCachedNumber) {
        FCached = TakeFrame(Hold, N);
        FCachedNumber = N;
    }
    // Only a caller going forwards a frame or two at a time is read ahead
    // for, so that one stepping backwards (Reverse) or jumping does not pay
    // for frames it never takes.
    const bool Forwards = N > FLastAsked && N - FLastAsked <= 2;
    FLastAsked = N;
    if (Forwards && FNext < 0 && N + 1 < FInfo.FrameCount && FAhead.empty()) {
        if (!FWorker.joinable())
            FWorker = std::thread([this] { ReadAhead(); });
        FNext = N + 1;
        FWake.notify_all();
    }
    return FCached;
}

// Frame N from what the worker read ahead, else decoded here after the
// worker has stopped; throws the frame's error.
std::shared_ptr<const Frame> FFmsSource::TakeFrame(std::unique_lock<std::mutex>& Hold, int N) {
    for (;;) {
        while (!FAhead.empty() && FAhead.front().Number < N)
            FAhead.pop_front();
        if (!FAhead.empty() && FAhead.front().Number == N) {
            AheadFrame Taken = std::move(FAhead.front());
            FAhead.pop_front();
            FWake.notify_all();
            if (Taken.Error)
                std::rethrow_exception(Taken.Error);
            return Taken.Picture;
        }
        const bool Coming = FInProgress == N || (FNext >= 0 && FNext <= N && N - FNext < 2);
        if (!Coming)
            break;
        FWake.notify_all(); // the frames let go of may have made room
        FWake.wait(Hold);
    }
    // Out of order: start anew from here.
    ++FGeneration;
    FNext = -1;
    FAhead.clear();
    FWake.wait(Hold, [this] { return FInProgress < 0; });
    return Decode(N);
}

void FFmsSource::ReadAhead() {
    // Enough to ride over the caller's slower frames; each is one picture.
    constexpr std::size_t Depth = 3;
    std::unique_lock<std::mutex> Hold(FLock);
    for (;;) {
        FWake.wait(Hold, [this] {
            return FStop || (FNext >= 0 && FNext < FInfo.FrameCount && FAhead.size() < Depth);
        });
        if (FStop)
            return;
        const int N = FNext;
        const unsigned Generation = FGeneration;
        FInProgress = N;
        Hold.unlock();
        AheadFrame Done{N, nullptr, nullptr};
        try {
            Done.Picture = Decode(N);
        } catch (...) {
            Done.Error = std::current_exception();
        }
        Hold.lock();
        FInProgress = -1;
        if (Generation == FGeneration) {
            // After an error the caller decides where to go on.
            FNext = Done.Error ? -1 : N + 1;
            FAhead.push_back(std::move(Done));
        }
        FWake.notify_all();
    }
}

std::shared_ptr<Frame> FFmsSource::Decode(int N) {
    const FFMS_Frame& Decoded = Fetch(N);
    std::shared_ptr<Frame> Out = FPool->Take();
    FConverter->Convert(Decoded, *Out);
    return Out;
}

const FFMS_Frame& FFmsSource::Fetch(int N) {
    FfmsError Error;
    const FFMS_Frame* F =
        FByTime ? FFMS_GetFrameByTime(FVideo.get(),
                                      FFirstTime + static_cast<double>(N) * FInfo.FpsDenominator /
                                                       FInfo.FpsNumerator,
                                      Error.Info())
                : FFMS_GetFrame(FVideo.get(), N, Error.Info());
    if (!F)
        throw ScriptError(FOptions.Caller + ": frame " + std::to_string(N) + " of \"" +
                          FOptions.Path + "\": " + Error.Text());
    return *F;
}

int BitsOfFormat(const std::string& Name) {
    const std::string Key = Lower(Name);
    // FFmpeg's names, the byte order left out as ffms2 allows.
    if (const AVPixFmtDescriptor* Known = av_pix_fmt_desc_get(av_get_pix_fmt(Key.c_str())))
        return Known->comp[0].depth;
    // Avisynth+'s names: Y10, YUV420P16, YUVA444P12, RGBP10, RGB48, YUV420PS.
    if (Key == "rgb48" || Key == "rgb64")
        return 16;
    if (Key == "v210")
        return 10;
    const bool Planes =
        Key.starts_with("yuv") || Key.starts_with("rgbp") || Key.starts_with("rgbap");
    if (Planes && Key.ends_with("ps"))
        return 32;
    const std::size_t Digits = Key.find_last_not_of("0123456789") + 1;
    if (Digits == 0 || Digits == Key.size() || Key.size() - Digits > 2)
        return 8;
    const std::string Stem = Key.substr(0, Digits);
    if (Stem == "y" || Stem == "gray" || (Planes && Stem.ends_with("p")))
        return std::stoi(Key.substr(Digits));
    return 8;
}

void RefuseDeepFormat(const std::string& Caller, const std::string& Param,
                      const std::string& Name) {
    if (const int Bits = BitsOfFormat(Name); Bits > 8)
        throw EvalError(Caller + ": " + Param + " \"" + Name + "\" asks for " +
                        std::to_string(Bits) +
                        "-bit frames, and this engine delivers 8-bit frames only");
}

void SetSourceFile(SourceOptions& Options, const std::string& ScriptDir, const std::string& Name) {
    FoundFile Found = FindFile(ScriptDir, Name);
    Options.Path = std::move(Found.Path);
    Options.Tried = std::move(Found.Tried);
}

int ResizerFor(const std::string& Name) {
    static const std::array<std::pair<const char*, int>, 11> Names = {{
        {"FAST_BILINEAR", FFMS_RESIZER_FAST_BILINEAR},
        {"BILINEAR", FFMS_RESIZER_BILINEAR},
        {"BICUBIC", FFMS_RESIZER_BICUBIC},
        {"X", FFMS_RESIZER_X},
        {"POINT", FFMS_RESIZER_POINT},
        {"AREA", FFMS_RESIZER_AREA},
        {"BICUBLIN", FFMS_RESIZER_BICUBLIN},
        {"GAUSS", FFMS_RESIZER_GAUSS},
        {"SINC", FFMS_RESIZER_SINC},
        {"LANCZOS", FFMS_RESIZER_LANCZOS},
        {"SPLINE", FFMS_RESIZER_SPLINE},
    }};
    for (const auto& [Known, Resizer] : Names)
        if (SameName(Known, Name))
            return Resizer;
    return 0;
}

} // namespace qavs
