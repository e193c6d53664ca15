// ImageSource and ImageReader: a picture, or a numbered series of them, as
// a clip of RGB24, RGB32 or Y8 frames.

#include "Clips.h"
#include "Evaluator.h"
#include "FFmsSource.h"
#include "FileSearch.h"
#include "FrameRate.h"
#include "ImageFile.h"
#include "Registry.h"

#include <climits>
#include <cstdio>
#include <mutex>

namespace qavs {

namespace {

// A file name with at most one printf conversion for the frame number
// (%d, %04d, ...); %% is a percent sign.
class NameTemplate {
  public:
    // Throws EvalError for any other use of %.
    NameTemplate(const std::string& Caller, const std::string& Text);
    bool Numbered() const { return !FConversion.empty(); }
    std::string Name(int Number) const;

  private:
    std::string FBefore, FAfter, FConversion;
};

NameTemplate::NameTemplate(const std::string& Caller, const std::string& Text) {
    const auto Refuse = [&] {
        return EvalError(Caller + ": the file name \"" + Text +
                         "\" may hold one frame number such as %d or %04d, and %% for a "
                         "percent sign");
    };
    for (std::size_t At = 0; At < Text.size(); ++At) {
        std::string& Literal = Numbered() ? FAfter : FBefore;
        if (Text[At] != '%') {
            Literal += Text[At];
            continue;
        }
        if (At + 1 < Text.size() && Text[At + 1] == '%') {
            Literal += '%';
            ++At;
            continue;
        }
        // Flags, a width and a precision of two digits at most, and an
        // integer conversion: nothing that could read another argument.
        const std::size_t Flags = Text.find_first_not_of("-+ 0", At + 1);
        std::size_t End = Text.find_first_not_of("0123456789", Flags);
        const bool WidthFits = End != std::string::npos && End - Flags <= 2;
        if (WidthFits && Text[End] == '.') {
            const std::size_t Digits = End + 1;
            End = Text.find_first_not_of("0123456789", Digits);
            if (End == std::string::npos || End - Digits > 2)
                throw Refuse();
        }
        if (Numbered() || !WidthFits || std::string("diuoxX").find(Text[End]) == std::string::npos)
            throw Refuse();
        FConversion = Text.substr(At, End - At + 1);
        At = End;
    }
}

std::string NameTemplate::Name(int Number) const {
    if (!Numbered())
        return FBefore;
    char Digits[256];
    std::snprintf(Digits, sizeof Digits, FConversion.c_str(), Number);
    return FBefore + Digits + FAfter;
}

// Frame N is the picture numbered First + N; a missing one is black, as in
// Avisynth, and one that cannot be read an error.
class ImageSequence : public Clip {
  public:
    ImageSequence(std::string Caller, std::string Dir, NameTemplate Names, int First,
                  const VideoInfo& Info)
        : FCaller(std::move(Caller)), FDir(std::move(Dir)), FNames(std::move(Names)), FFirst(First),
          FInfo(Info) {}
    VideoInfo Info() const override { return FInfo; }
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    std::string FCaller, FDir;
    NameTemplate FNames;
    int FFirst;
    VideoInfo FInfo;
    std::mutex FLock;
    int FCachedNumber = -1;
    std::shared_ptr<const Frame> FCached, FBlank;

    std::shared_ptr<const Frame> Read(int N);
};

std::shared_ptr<const Frame> ImageSequence::GetFrame(int N) {
    N = ClampFrame(FInfo, N);
    std::lock_guard<std::mutex> Hold(FLock);
    if (N != FCachedNumber) {
        FCached = Read(N);
        FCachedNumber = N;
    }
    return FCached;
}

std::shared_ptr<const Frame> ImageSequence::Read(int N) {
    const FoundFile Found = FindFile(FDir, FNames.Name(FFirst + N));
    if (!Found.Exists) {
        if (!FBlank)
            FBlank = NewFrame(FInfo.Width, FInfo.Height, FInfo.Type);
        return FBlank;
    }
    std::shared_ptr<const Frame> Picture;
    try {
        Picture = ReadImage(FCaller, Found.Path, FInfo.Type);
    } catch (const EvalError& Failed) {
        throw ScriptError(Failed.what());
    }
    if (Picture->Width != FInfo.Width || Picture->Height != FInfo.Height)
        throw ScriptError(FCaller + ": \"" + Found.Path + "\" is " +
                          std::to_string(Picture->Width) + "x" + std::to_string(Picture->Height) +
                          ", not " + std::to_string(FInfo.Width) + "x" +
                          std::to_string(FInfo.Height) + " as the first picture");
    return Picture;
}

PixelType ImagePixelType(const std::string& Caller, const std::string& Name) {
    RefuseDeepFormat(Caller, "pixel_type", Name);
    const std::optional<PixelType> Type = PixelTypeNamed(Name);
    if (Type != PixelType::RGB24 && Type != PixelType::RGB32 && Type != PixelType::Y8)
        throw EvalError(Caller + ": pixel_type \"" + Name +
                        "\" is not supported; use RGB24, RGB32 or Y8");
    return *Type;
}

Fraction ImageRate(const std::string& Caller, double Fps) {
    const Fraction Rate = Fps > 0 && Fps <= 1e6 ? FpsFromFloat(Fps) : Fraction{0, 1};
    if (Rate.Numerator == 0) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%.10g", Fps);
        throw EvalError(Caller + ": the frame rate " + Text + " is invalid");
    }
    return Rate;
}

// file, start, end, fps, use_DevIL, info, pixel_type; use_DevIL chooses a
// decoder in Avisynth and info draws the file name, both taken and left.
constexpr const char* Params = "[file]s[start]i[end]i[fps]f[use_DevIL]b[info]b[pixel_type]s";

Value ImageSource(const std::string& Caller, const CallContext& C, const Args& A) {
    const std::string File = A.AsString(0, "c:\\%06d.ebmp");
    CheckFileName(Caller, File);
    const int Start = A.AsInt(1, 0), End = A.AsInt(2, 1000);
    if (End < Start)
        throw EvalError(Caller + ": end (" + std::to_string(End) +
                        ") must not come before start (" + std::to_string(Start) + ")");
    if (static_cast<int64_t>(End) - Start >= INT_MAX)
        throw EvalError(Caller + ": start and end give too many frames");
    const Fraction Rate = ImageRate(Caller, A.AsFloat(3, 24));
    const PixelType Type = ImagePixelType(Caller, A.AsString(6, "RGB24"));
    NameTemplate Names(Caller, File);
    // As in Avisynth, the first picture must be there: it gives the size.
    const FoundFile First = FindFile(C.ScriptDir, Names.Name(Start));
    if (!First.Exists)
        throw EvalError(Caller + ": cannot open \"" + First.Path + "\": No such file or directory" +
                        First.Tried);
    const std::shared_ptr<const Frame> Picture = ReadImage(Caller, First.Path, Type);
    VideoInfo Info;
    Info.Width = Picture->Width;
    Info.Height = Picture->Height;
    Info.FpsNumerator = Rate.Numerator;
    Info.FpsDenominator = Rate.Denominator;
    Info.FrameCount = End - Start + 1;
    Info.Type = Type;
    if (!Names.Numbered())
        return ClipPtr(std::make_shared<ConstantClip>(Info, Picture));
    return ClipPtr(
        std::make_shared<ImageSequence>(Caller, C.ScriptDir, std::move(Names), Start, Info));
}

} // namespace

void RegisterImageSources(FunctionTable& T) {
    for (const char* Name : {"ImageSource", "ImageReader"})
        T.Add(Name, Params, [Caller = std::string(Name)](CallContext& C, const Args& A) {
            return ImageSource(Caller, C, A);
        });
}

} // namespace qavs
