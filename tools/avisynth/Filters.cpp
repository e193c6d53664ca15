#include "Clips.h"
#include "ColourConvert.h"
#include "FrameRate.h"
#include "Pictures.h"
#include "Registry.h"
#include "RgbBars.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace qavs {

namespace {

// Numbers of any size, as the script gave them: 24000, 1e+20, 1e-31.
std::string NumberText(double V) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.10g", V);
    return Text;
}

// Compared as doubles, so that no value is cut down before it is checked.
void CheckFps(const std::string& Function, double Numerator, double Denominator) {
    if (!(Numerator >= 1 && Denominator >= 1 && Numerator <= UINT32_MAX &&
          Denominator <= UINT32_MAX))
        throw EvalError(Function + ": the frame rate " + NumberText(Numerator) + "/" +
                        NumberText(Denominator) + " is invalid");
}

Fraction FloatFps(const std::string& Function, double Fps) {
    const Fraction Rate = Fps > 0 && Fps <= 1e6 ? FpsFromFloat(Fps) : Fraction{0, 1};
    if (Rate.Numerator == 0)
        throw EvalError(Function + ": the frame rate " + NumberText(Fps) + " is invalid");
    return Rate;
}

PixelType PixelTypeArg(const std::string& Function, const Args& A, std::size_t I,
                       PixelType Default) {
    if (!A.Has(I))
        return Default;
    if (const std::optional<PixelType> Type = PixelTypeNamed(A.AsString(I)))
        return *Type;
    throw EvalError(Function + ": pixel_type \"" + A.AsString(I) +
                    "\" is not supported; use YV12, I420, YUY2, YV16, YV24, Y8, RGB24 or RGB32");
}

// BlankClip([clip], [length], [width], [height], [pixel_type], [fps],
//           [fps_denominator], [audio_rate], [channels], [sample_type],
//           [color], [color_yuv], [clip]); the template clip sets the defaults.
constexpr const char* BlankClipParams =
    "[length]i[width]i[height]i[pixel_type]s[fps]f[fps_denominator]i[audio_rate]i"
    "[channels]i[sample_type]s[color]i[color_yuv]i[clip]c";

Value BlankClip(const Args& A, std::size_t Base, ClipPtr Template) {
    if (A.Has(Base + 11))
        Template = A.AsClip(Base + 11);
    VideoInfo Info;
    Info.Width = 640;
    Info.Height = 480;
    Info.FpsNumerator = 24;
    Info.FrameCount = 240;
    Info.SarNumerator = Info.SarDenominator = 1;
    Info.Type = PixelType::RGB32; // Avisynth's default
    if (Template)
        Info = Template->Info();
    Info.FrameCount = A.AsInt(Base + 0, Info.FrameCount);
    Info.Width = A.AsInt(Base + 1, Info.Width);
    Info.Height = A.AsInt(Base + 2, Info.Height);
    Info.Type = PixelTypeArg("BlankClip", A, Base + 3, Info.Type);
    if (Info.FrameCount < 0)
        throw EvalError("BlankClip: length must not be negative");
    CheckFrameSize("BlankClip", Info.Width, Info.Height, Info.Type);
    if (A.Has(Base + 5)) {
        const double Fps = A.AsFloat(Base + 4, 24);
        if (Fps != std::floor(Fps))
            throw EvalError("BlankClip: fps must be a whole number when fps_denominator is given");
        CheckFps("BlankClip", Fps, A.AsInt(Base + 5));
        Info.FpsNumerator = static_cast<uint32_t>(Fps);
        Info.FpsDenominator = static_cast<uint32_t>(A.AsInt(Base + 5));
    } else if (A.Has(Base + 4)) {
        const Fraction Rate = FloatFps("BlankClip", A.AsFloat(Base + 4));
        Info.FpsNumerator = Rate.Numerator;
        Info.FpsDenominator = Rate.Denominator;
    }
    YuvColor Color;
    if (A.Has(Base + 10) && IsRgb(Info.Type))
        throw EvalError("BlankClip: color_yuv only valid for YUV color spaces");
    if (A.Has(Base + 10))
        Color = SplitYuv(static_cast<uint32_t>(A.AsInt(Base + 10)));
    else if (A.Has(Base + 9))
        Color = RgbToYuv(static_cast<uint32_t>(A.AsInt(Base + 9)));
    const auto Argb = static_cast<uint32_t>(A.AsInt(Base + 9, 0));
    return ClipPtr(std::make_shared<ConstantClip>(
        Info, PlainPicture(Info.Width, Info.Height, Info.Type, Color, Argb)));
}

Value ColorBars(const Args& A) {
    const int Width = A.AsInt(0, 640);
    const int Height = A.AsInt(1, 480);
    const PixelType Type = PixelTypeArg("ColorBars", A, 2, PixelType::RGB32);
    // YUV bars are drawn in 4:2:0 and converted, so every YUV format needs even sizes here.
    CheckFrameSize("ColorBars", Width, Height, IsRgb(Type) ? Type : PixelType::YV12);
    VideoInfo Info;
    Info.Width = Width;
    Info.Height = Height;
    // Avisynth's bars last an hour at NTSC rate.
    Info.FpsNumerator = 30000;
    Info.FpsDenominator = 1001;
    Info.FrameCount = 107892;
    Info.SarNumerator = Info.SarDenominator = 1;
    Info.Type = Type;
    return ClipPtr(std::make_shared<ConstantClip>(
        Info, IsRgb(Type) ? RgbBarsPicture(Width, Height, Type)
                          : ConvertFrame(ColorBarsPicture(Width, Height), Type, ConvertOptions{})));
}

enum class TrimMode { Last, Length, End };

// Avisynth: a last frame of 0 means the end, a negative one a frame count.
Value Trim(const Args& A, TrimMode Mode) {
    const ClipPtr Child = A.AsClip(0);
    const int Count = Child->Info().FrameCount;
    const int64_t First = A.AsInt(1);
    int64_t Last = Count - 1;
    if (Mode == TrimMode::Last && A.AsInt(2) != 0)
        Last = A.AsInt(2) < 0 ? First - A.AsInt(2) - 1 : A.AsInt(2);
    if (Mode == TrimMode::Length && A.Has(2)) {
        if (A.AsInt(2) < 0)
            throw EvalError("Trim: length must not be negative");
        Last = First + A.AsInt(2) - 1;
    }
    if (Mode == TrimMode::End && A.Has(2)) {
        if (A.AsInt(2) < First)
            throw EvalError("Trim: end must not come before the first frame");
        Last = A.AsInt(2);
    }
    if (Count == 0 || (Mode == TrimMode::Length && A.Has(2) && A.AsInt(2) == 0))
        return ClipPtr(std::make_shared<TrimClip>(Child, 0, 0));
    const int64_t From = std::clamp<int64_t>(First, 0, Count - 1);
    const int64_t To = std::clamp<int64_t>(Last, From, Count - 1);
    return ClipPtr(
        std::make_shared<TrimClip>(Child, static_cast<int>(From), static_cast<int>(To - From + 1)));
}

Value AssumeFps(const ClipPtr& Child, int64_t Numerator, int64_t Denominator) {
    CheckFps("AssumeFPS", static_cast<double>(Numerator), static_cast<double>(Denominator));
    return ClipPtr(std::make_shared<RateClip>(Child, static_cast<uint32_t>(Numerator),
                                              static_cast<uint32_t>(Denominator)));
}

Value AssumeFpsPreset(const ClipPtr& Child, const std::string& Name) {
    const std::optional<Fraction> Rate = FpsPreset(Name);
    if (!Rate)
        throw EvalError("AssumeFPS: \"" + Name + "\" is not a known frame rate preset");
    return AssumeFps(Child, Rate->Numerator, Rate->Denominator);
}

// Avisynth: a width or height of 0 or less counts from the right or bottom
// edge. The window is worked out in 64 bits, so that no int can wrap.
Value Crop(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    const int64_t Left = A.AsInt(1), Top = A.AsInt(2);
    const int64_t Width = A.AsInt(3) <= 0 ? Info.Width - Left + A.AsInt(3) : A.AsInt(3);
    const int64_t Height = A.AsInt(4) <= 0 ? Info.Height - Top + A.AsInt(4) : A.AsInt(4);
    if (Left < 0 || Top < 0 || Width <= 0 || Height <= 0 || Left + Width > Info.Width ||
        Top + Height > Info.Height)
        throw EvalError("Crop: the window lies outside the picture");
    // Whole chroma samples only, as Avisynth asks.
    const int64_t AcrossMask = (1 << ChromaShiftX(Info.Type)) - 1;
    const int64_t DownMask = (1 << ChromaShiftY(Info.Type)) - 1;
    if (((Left | Width) & AcrossMask) != 0 || ((Top | Height) & DownMask) != 0)
        throw EvalError(std::string("Crop: ") + PixelTypeName(Info.Type) +
                        " pictures can only be cropped by even numbers" +
                        (DownMask != 0 ? "" : " across"));
    return ClipPtr(std::make_shared<CropClip>(Child, static_cast<int>(Left), static_cast<int>(Top),
                                              static_cast<int>(Width), static_cast<int>(Height)));
}

Value Splice(const Args& A) {
    const ClipPtr First = A.AsClip(0), Second = A.AsClip(1);
    const VideoInfo One = First->Info(), Two = Second->Info();
    if (One.Width != Two.Width || One.Height != Two.Height)
        throw EvalError("Splice: frame sizes don't match");
    if (One.Type != Two.Type)
        throw EvalError(std::string("Splice: video formats don't match (") +
                        PixelTypeName(One.Type) + " and " + PixelTypeName(Two.Type) + ")");
    if (static_cast<int64_t>(One.FrameCount) + Two.FrameCount > INT_MAX)
        throw EvalError("Splice: too many frames");
    return ClipPtr(std::make_shared<SpliceClip>(First, Second));
}

} // namespace

void RegisterFilters(FunctionTable& T) {
    T.Add("BlankClip", std::string("c") + BlankClipParams,
          [](CallContext&, const Args& A) { return BlankClip(A, 1, A.AsClip(0)); });
    T.Add("BlankClip", BlankClipParams,
          [](CallContext&, const Args& A) { return BlankClip(A, 0, nullptr); });
    T.Add("ColorBars", "[width]i[height]i[pixel_type]s[staticframes]b",
          [](CallContext&, const Args& A) { return ColorBars(A); });
    T.Add("Trim", "cii[pad_audio]b",
          [](CallContext&, const Args& A) { return Trim(A, TrimMode::Last); });
    T.Add("Trim", "ci[length]i[pad_audio]b",
          [](CallContext&, const Args& A) { return Trim(A, TrimMode::Length); });
    T.Add("Trim", "ci[end]i[pad_audio]b",
          [](CallContext&, const Args& A) { return Trim(A, TrimMode::End); });
    T.Add("AssumeFPS", "cii[sync_audio]b", [](CallContext&, const Args& A) {
        return AssumeFps(A.AsClip(0), A.AsInt(1), A.AsInt(2));
    });
    T.Add("AssumeFPS", "ci[sync_audio]b",
          [](CallContext&, const Args& A) { return AssumeFps(A.AsClip(0), A.AsInt(1), 1); });
    T.Add("AssumeFPS", "cf[sync_audio]b", [](CallContext&, const Args& A) {
        const Fraction Rate = FloatFps("AssumeFPS", A.AsFloat(1));
        return AssumeFps(A.AsClip(0), Rate.Numerator, Rate.Denominator);
    });
    T.Add("AssumeFPS", "cs[sync_audio]b",
          [](CallContext&, const Args& A) { return AssumeFpsPreset(A.AsClip(0), A.AsString(1)); });
    T.Add("AssumeFPS", "cc[sync_audio]b", [](CallContext&, const Args& A) {
        const VideoInfo Other = A.AsClip(1)->Info();
        return AssumeFps(A.AsClip(0), Other.FpsNumerator, Other.FpsDenominator);
    });
    T.Add("Crop", "ciiii[align]b", [](CallContext&, const Args& A) { return Crop(A); });
    T.Add("UnalignedSplice", "cc", [](CallContext&, const Args& A) { return Splice(A); });
    T.Add("AlignedSplice", "cc", [](CallContext&, const Args& A) { return Splice(A); });
}

} // namespace qavs
