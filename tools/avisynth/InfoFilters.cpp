// ShowFrameNumber, ShowSMPTE and ShowTime: the frame's number, its SMPTE
// timecode or its time drawn on it with Subtitle's text (TextDraw.h), where
// Avisynth puts them. Avisynth places these texts in eighths of a pixel, on
// a canvas whose origin lies two pixels (16 eighths) before Subtitle's; the
// positions here are Subtitle's x and y.

#include "FilterKit.h"
#include "Registry.h"
#include "TextDraw.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qavs {

namespace {

// What the three filters take after their own arguments, from Base on:
// font, size, text_color, halo_color, font_width, font_angle.
struct TextArgs {
    std::string Font;
    double Size;
    uint32_t TextColour, HaloColour;
};

// A number on Avisynth's grid of eighths: int(v * 8 + 0.5) / 8.
double Eighths(double V) {
    return std::floor(V * 8 + 0.5) / 8;
}

double Checked(const std::string& Function, const char* Name, double V, double Low, double High) {
    if (!(V >= Low && V <= High))
        throw EvalError(Function + ": " + Name + " must lie within " +
                        std::to_string(static_cast<long long>(Low)) + " to " +
                        std::to_string(static_cast<long long>(High)));
    return V;
}

// font_width and font_angle are taken and left unused, as by Subtitle.
TextArgs TextArgsOf(const std::string& Function, const Args& A, std::size_t Base) {
    return TextArgs{A.AsString(Base, "Arial"),
                    Eighths(Checked(Function, "size", A.AsFloat(Base + 1, 24), 1, 4096)),
                    static_cast<uint32_t>(A.AsInt(Base + 2, 0xFFFF00)),
                    static_cast<uint32_t>(A.AsInt(Base + 3, 0))};
}

double Position(const std::string& Function, const char* Name, const Args& A, std::size_t I,
                double Default) {
    return Eighths(Checked(Function, Name, A.AsFloat(I, Default), -1e6, 1e6));
}

// Where one frame's text goes: the point that Align names at X and at each
// of Ys; no text leaves the frame as it is.
struct Marks {
    std::string Text;
    double X = 0;
    std::vector<double> Ys;
    int Align = 5;
};

class TextClip : public ChildClip {
  public:
    TextClip(ClipPtr Child, const std::string& Function, const TextArgs& Style)
        : ChildClip(std::move(Child)),
          FPen(Function, Style.Font, Style.Size, Style.TextColour, Style.HaloColour) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        const Marks M = MarksFor(N);
        if (M.Text.empty())
            return Source;
        std::shared_ptr<Frame> Result = std::make_shared<Frame>(*Source);
        FPen.Draw(*Result, M.Text, M.X, M.Ys, M.Align);
        return Result;
    }

  protected:
    virtual Marks MarksFor(int N) = 0;

  private:
    TextPen FPen;
};

// The number with five digits at least; without x and y down the left side
// for frames that are (or start with) the top field, else down the right,
// each line one size below the last, or once, moving down frame by frame.
class FrameNumberClip : public TextClip {
  public:
    FrameNumberClip(ClipPtr Child, const TextArgs& Style, bool Scroll, int Offset,
                    std::optional<std::pair<double, double>> At)
        : TextClip(std::move(Child), "ShowFrameNumber", Style), FScroll(Scroll), FOffset(Offset),
          FAt(At), FStep(static_cast<int64_t>(Style.Size * 8)) {}

  protected:
    Marks MarksFor(int N) override {
        const int64_t Shown = int64_t{N} + FOffset;
        if (Shown < 0)
            return {};
        char Text[24];
        std::snprintf(Text, sizeof Text, "%05" PRId64, Shown);
        if (FAt)
            return {Text, FAt->first, {FAt->second}, 4};
        const bool Left = ParityOf(*FChild, N);
        Marks M{Text, Left ? 2.0 : FInfo.Width - 1.0, {}, Left ? 4 : 6};
        const int64_t Bottom = int64_t{FInfo.Height} * 8;
        if (FScroll) {
            const int64_t Line = FInfo.FieldBased ? Shown / 2 : Shown;
            const int64_t Lines = std::max<int64_t>(Bottom / FStep, 1);
            M.Ys.push_back(Canvas(FStep * (1 + Line % Lines)));
        } else {
            for (int64_t Y = FStep; Y < Bottom; Y += FStep)
                M.Ys.push_back(Canvas(Y));
        }
        return M;
    }

  private:
    bool FScroll;
    int FOffset;
    std::optional<std::pair<double, double>> FAt;
    int64_t FStep; // the size in eighths

    // A position on Avisynth's canvas, in eighths, as Subtitle's y.
    static double Canvas(int64_t Eighths) { return static_cast<double>(Eighths - 16) / 8; }
};

// How ShowSMPTE counts: whole frames per second, or an NTSC rate whose
// labels skip numbers to keep up with the clock.
struct Timecode {
    int Rate = 0;
    bool DropFrame = false;
};

Timecode TimecodeOf(double Fps) {
    struct Ntsc {
        double Low, High;
        int Rate;
    };
    static constexpr Ntsc DropRates[] = {{23.975, 23.977, 24},
                                         {29.969, 29.971, 30},
                                         {47.951, 47.953, 48},
                                         {59.939, 59.941, 60},
                                         {119.879, 119.881, 120}};
    for (const Ntsc& R : DropRates)
        if (Fps > R.Low && Fps < R.High)
            return {R.Rate, true};
    if (!(Fps >= 0.5 && Fps < 1e6) || std::fabs(Fps - std::floor(Fps + 0.5)) > 0.001)
        throw EvalError("ShowSMPTE: the rate must be 23.976, 29.97 or a whole number of frames "
                        "per second from 1 to 999999");
    return {static_cast<int>(Fps + 0.5), false};
}

// Frame N's number as the labels count: drop-frame rates that are multiples
// of 30 skip the first two (four, eight) labels of every minute but each
// tenth; 23.976 and 47.952 skip two in every 2002, as Avisynth does.
int64_t LabelNumber(const Timecode& T, int64_t N) {
    if (!T.DropFrame)
        return N;
    if (T.Rate % 30 != 0)
        return N + 2 * ((N + 1001) / 2002);
    const int64_t Scale = T.Rate / 30, Rest = N % Scale;
    const int64_t M = N / Scale;
    int64_t Low = M % 17982;
    if (Low >= 2)
        Low += 2 * ((Low - 2) / 1798);
    return Scale * (M / 17982 * 18000 + Low) + Rest;
}

std::string SmpteText(const Timecode& T, int64_t N) {
    const int64_t Label = LabelNumber(T, N);
    const int64_t Seconds = Label / T.Rate;
    char Text[64];
    std::snprintf(Text, sizeof Text,
                  T.Rate > 99 ? "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%03" PRId64
                              : "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                  Seconds / 3600, Seconds / 60 % 60, Seconds % 60, Label % T.Rate);
    return Text;
}

// "hh:mm:ss:ff" as the frame count it labels.
int64_t OffsetFrames(const Timecode& T, const std::string& Offset) {
    const std::string Form =
        "ShowSMPTE: the offset must have the form \"00:00:00:00\", not \"" + Offset + "\"";
    if (Offset.size() != 11 || Offset[2] != ':' || Offset[5] != ':' || Offset[8] != ':')
        throw EvalError(Form);
    int Part[4];
    for (int I = 0; I < 4; ++I) {
        const char High = Offset[static_cast<std::size_t>(I * 3)];
        const char Low = Offset[static_cast<std::size_t>(I * 3 + 1)];
        if (High < '0' || High > '9' || Low < '0' || Low > '9')
            throw EvalError(Form);
        Part[I] = (High - '0') * 10 + (Low - '0');
    }
    if (Part[1] > 59 || Part[2] > 59)
        throw EvalError("ShowSMPTE: the offset's minutes and seconds must lie within 0 to 59");
    if (Part[3] >= T.Rate)
        throw EvalError("ShowSMPTE: the offset's frames must lie within 0 to " +
                        std::to_string(T.Rate - 1));
    int64_t Frames = Part[3] + int64_t{T.Rate} * (Part[2] + 60 * Part[1] + 3600 * Part[0]);
    if (T.DropFrame && T.Rate % 30 == 0) {
        const int64_t Minutes = Part[1] + 60 * Part[0];
        Frames -= 2 * (T.Rate / 30) * (Minutes - Minutes / 10);
    } else if (T.DropFrame) {
        Frames -= 2 * ((Frames + 1001) / 2002);
    }
    return Frames;
}

// The timecode, or with Clock the time of the frame (hh:mm:ss.mmm), centred
// on its baseline at x, y: by default the middle of the frame, 8 pixels
// above its bottom.
class TimeClip : public TextClip {
  public:
    TimeClip(ClipPtr Child, const std::string& Function, const TextArgs& Style, Timecode Code,
             int64_t Offset, double X, double Y)
        : TextClip(std::move(Child), Function, Style), FCode(Code), FOffset(Offset), FX(X), FY(Y) {}

  protected:
    Marks MarksFor(int N) override {
        const int64_t Shown = int64_t{N} + FOffset;
        if (Shown < 0)
            return {};
        return {FCode.Rate > 0 ? SmpteText(FCode, Shown) : ClockText(Shown), FX, {FY}, 5};
    }

  private:
    Timecode FCode; // Rate 0: the clock
    int64_t FOffset;
    double FX, FY;

    std::string ClockText(int64_t N) const {
        using Wide = __int128;
        const Wide Millis = Wide{N} * FInfo.FpsDenominator * 1000 / FInfo.FpsNumerator;
        const auto Seconds = static_cast<int64_t>(Millis / 1000);
        char Text[64];
        std::snprintf(Text, sizeof Text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03d",
                      Seconds / 3600, Seconds / 60 % 60, Seconds % 60,
                      static_cast<int>(Millis % 1000));
        return Text;
    }
};

// ShowFrameNumber(clip, scroll, offset, x, y, font, size, text_color,
//                 halo_color, font_width, font_angle)
ClipPtr ShowFrameNumber(const Args& A) {
    const std::string F = "ShowFrameNumber";
    if (A.Has(3) != A.Has(4))
        throw EvalError(F + ": give both x and y, or neither");
    std::optional<std::pair<double, double>> At;
    if (A.Has(3))
        At = std::make_pair(Position(F, "x", A, 3, 0), Position(F, "y", A, 4, 0));
    return std::make_shared<FrameNumberClip>(A.AsClip(0), TextArgsOf(F, A, 5), A.AsBool(1, false),
                                             A.AsInt(2, 0), At);
}

// ShowSMPTE(clip, fps, offset, offset_f, x, y, font, size, ...)
ClipPtr ShowSMPTE(const Args& A) {
    const std::string F = "ShowSMPTE";
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    const double Rate = A.AsFloat(1, double(Info.FpsNumerator) / Info.FpsDenominator);
    const Timecode Code = TimecodeOf(Rate);
    const int64_t Offset = A.Has(2) ? OffsetFrames(Code, A.AsString(2)) : A.AsInt(3, 0);
    return std::make_shared<TimeClip>(Child, F, TextArgsOf(F, A, 6), Code, Offset,
                                      Position(F, "x", A, 4, Info.Width / 2),
                                      Position(F, "y", A, 5, Info.Height - 8));
}

// ShowTime(clip, offset_f, x, y, font, size, ...)
ClipPtr ShowTime(const Args& A) {
    const std::string F = "ShowTime";
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    return std::make_shared<TimeClip>(Child, F, TextArgsOf(F, A, 4), Timecode{}, A.AsInt(1, 0),
                                      Position(F, "x", A, 2, Info.Width / 2),
                                      Position(F, "y", A, 3, Info.Height - 8));
}

constexpr const char* TextParams =
    "[font]s[size]f[text_color]i[halo_color]i[font_width]f[font_angle]f";

} // namespace

void RegisterInfoFilters(FunctionTable& T) {
    T.Add("ShowFrameNumber", "c[scroll]b[offset]i[x]f[y]f" + std::string(TextParams),
          [](CallContext&, const Args& A) { return Value(ShowFrameNumber(A)); });
    T.Add("ShowSMPTE", "c[fps]f[offset]s[offset_f]i[x]f[y]f" + std::string(TextParams),
          [](CallContext&, const Args& A) { return Value(ShowSMPTE(A)); });
    T.Add("ShowTime", "c[offset_f]i[x]f[y]f" + std::string(TextParams),
          [](CallContext&, const Args& A) { return Value(ShowTime(A)); });
}

} // namespace qavs
