// Filters that pick, repeat or blend whole frames: SelectEvery, Interleave,
// ChangeFPS, ConvertFPS, Reverse, Loop, Dissolve and the fades, with
// Avisynth's frame counts and rates.

#include "FilterKit.h"
#include "FrameRate.h"
#include "Registry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace qavs {

namespace {

using Wide = __int128;

int CheckedCount(const std::string& Function, Wide Count) {
    if (Count > INT_MAX)
        throw EvalError(Function + ": the clip would have more than " + std::to_string(INT_MAX) +
                        " frames");
    return static_cast<int>(std::max<Wide>(Count, 0));
}

// Frame From + N * Cycle of the child.
class SelectEveryClip : public ChildClip {
  public:
    SelectEveryClip(ClipPtr Child, int Cycle, int From)
        : ChildClip(std::move(Child)), FCycle(Cycle), FFrom(From) {
        MulDivFps(FInfo, 1, static_cast<uint64_t>(Cycle));
        // Avisynth's count, C division included.
        const int64_t Rest = static_cast<int64_t>(FInfo.FrameCount) - 1 - From;
        FInfo.FrameCount = static_cast<int>(std::max<int64_t>(Rest / Cycle + 1, 0));
    }
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(Source(N)); }
    bool Parity(int N) override { return ParityOf(*FChild, Source(N)); }

  private:
    int Source(int N) const {
        const int64_t S = static_cast<int64_t>(ClampFrame(FInfo, N)) * FCycle + FFrom;
        return static_cast<int>(std::clamp<int64_t>(S, INT_MIN, INT_MAX));
    }
    int FCycle, FFrom;
};

// Frame N of child N % count, at frame N / count.
class InterleaveClip : public ParityClip {
  public:
    InterleaveClip(const std::string& Function, std::vector<ClipPtr> Children)
        : FChildren(std::move(Children)) {
        FInfo = FChildren[0]->Info();
        const int Count = static_cast<int>(FChildren.size());
        MulDivFps(FInfo, static_cast<uint64_t>(Count), 1);
        Wide Frames = (static_cast<Wide>(FInfo.FrameCount) - 1) * Count + 1;
        FDepth = 0;
        for (int I = 0; I < Count; ++I) {
            const VideoInfo Other = FChildren[static_cast<std::size_t>(I)]->Info();
            if (Other.Width != FInfo.Width || Other.Height != FInfo.Height)
                throw EvalError(Function + ": videos must be of the same size");
            CheckSameFormat(Function, FInfo, Other);
            Frames = std::max(Frames, (static_cast<Wide>(Other.FrameCount) - 1) * Count + I + 1);
            FDepth = std::max(FDepth, FilterDepth({FChildren[static_cast<std::size_t>(I)].get()}));
        }
        FInfo.FrameCount = CheckedCount(Function, Frames);
    }
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        return Child(N).GetFrame(N / static_cast<int>(FChildren.size()));
    }
    bool Parity(int N) override {
        return ParityOf(Child(N), N / static_cast<int>(FChildren.size()));
    }

  private:
    Clip& Child(int N) const {
        const int Count = static_cast<int>(FChildren.size());
        return *FChildren[static_cast<std::size_t>(((N % Count) + Count) % Count)];
    }
    std::vector<ClipPtr> FChildren;
    VideoInfo FInfo;
    int FDepth = 1;
};

ClipPtr Interleave(const std::string& Function, std::vector<ClipPtr> Children) {
    if (Children.size() == 1)
        return Children[0];
    return std::make_shared<InterleaveClip>(Function, std::move(Children));
}

ClipPtr SelectEvery(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const int Cycle = A.AsInt(1);
    if (Cycle < 1)
        throw EvalError("SelectEvery: the cycle must be 1 or more, not " + std::to_string(Cycle));
    std::vector<int> Offsets;
    for (std::size_t I = 2; I < A.Count(); ++I)
        if (A.Has(I))
            Offsets.push_back(A.AsInt(I));
    if (Offsets.empty())
        Offsets.push_back(0);
    std::vector<ClipPtr> Picks;
    for (const int From : Offsets)
        Picks.push_back(std::make_shared<SelectEveryClip>(Child, Cycle, From));
    return Interleave("SelectEvery", std::move(Picks));
}

ClipPtr InterleaveCall(const Args& A) {
    std::vector<ClipPtr> Children;
    for (std::size_t I = 0; I < A.Count(); ++I)
        if (A.Has(I))
            Children.push_back(A.AsClip(I));
    return Interleave("Interleave", std::move(Children));
}

// A frame rate from a script's numbers, checked as doubles before any cast.
Fraction RateOf(const std::string& Function, double Numerator, double Denominator) {
    if (!(Numerator >= 1 && Denominator >= 1 && Numerator <= UINT32_MAX &&
          Denominator <= UINT32_MAX))
        throw EvalError(Function + ": the frame rate " +
                        std::to_string(static_cast<long long>(Numerator)) + "/" +
                        std::to_string(static_cast<long long>(Denominator)) + " is invalid");
    return Fraction{static_cast<uint32_t>(Numerator), static_cast<uint32_t>(Denominator)};
}

Fraction FloatRate(const std::string& Function, double Fps) {
    const Fraction Rate = Fps > 0 && Fps <= 1e6 ? FpsFromFloat(Fps) : Fraction{0, 1};
    if (Rate.Numerator == 0)
        throw EvalError(Function + ": the frame rate " + std::to_string(Fps) + " is invalid");
    return Rate;
}

Fraction PresetRate(const std::string& Function, const std::string& Name) {
    const std::optional<Fraction> Rate = FpsPreset(Name);
    if (!Rate)
        throw EvalError(Function + ": \"" + Name + "\" is not a known frame rate preset");
    return *Rate;
}

// Frames of the child at a new rate: A / B is the old rate over the new.
class RetimeClip : public ChildClip {
  public:
    RetimeClip(const std::string& Function, ClipPtr Child, Fraction Rate)
        : ChildClip(std::move(Child)) {
        FA = static_cast<uint64_t>(FInfo.FpsNumerator) * Rate.Denominator;
        FB = static_cast<uint64_t>(FInfo.FpsDenominator) * Rate.Numerator;
        SetReducedFps(FInfo, Rate.Numerator, Rate.Denominator);
        FInfo.FrameCount =
            CheckedCount(Function, (static_cast<Wide>(FInfo.FrameCount) * FB + (FA >> 1)) / FA);
    }
    bool Parity(int N) override { return ParityOf(*FChild, Source(N)); }

  protected:
    // The child's frame at or before the time of frame N.
    int Source(int N) const {
        return static_cast<int>(static_cast<Wide>(ClampFrame(FInfo, N)) * FA / FB);
    }
    // How far frame N lies towards the next child frame, in 1/1024.
    int Fraction1024(int N) const {
        const Wide Position = static_cast<Wide>(ClampFrame(FInfo, N)) * FA;
        return static_cast<int>(((Position % FB) * 1024 + FB / 2) / FB);
    }
    uint64_t FA = 1, FB = 1;
};

class ChangeFpsClip : public RetimeClip {
  public:
    using RetimeClip::RetimeClip;
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(Source(N)); }
};

// Each frame mixes the two child frames around its time: by weight (blend)
// or with the upper rows from the first and the rest from the second
// (switch, when a zone is given).
class ConvertFpsClip : public RetimeClip {
  public:
    ConvertFpsClip(ClipPtr Child, Fraction Rate, bool Switch)
        : RetimeClip("ConvertFPS", std::move(Child), Rate), FSwitch(Switch) {}
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    bool FSwitch;
};

std::shared_ptr<const Frame> ConvertFpsClip::GetFrame(int N) {
    const int From = Source(N);
    const int Weight = Fraction1024(N);
    if (Weight == 0)
        return FChild->GetFrame(From);
    if (Weight >= 1024)
        return FChild->GetFrame(From + 1);
    const std::shared_ptr<const Frame> A = FChild->GetFrame(From);
    const std::shared_ptr<const Frame> B = FChild->GetFrame(From + 1);
    std::shared_ptr<Frame> Result = NewFrame(A->Width, A->Height, A->Type);
    if (FSwitch) {
        const int Line = (A->Height * Weight / 1024) >> ChromaShiftY(A->Type)
                                                            << ChromaShiftY(A->Type);
        for (int Plane = 0; Plane < A->Planes(); ++Plane) {
            const std::size_t Bytes = A->PlaneBytes(Plane);
            const int Sy = Plane == 0 ? 0 : ChromaShiftY(A->Type);
            const std::size_t Split =
                static_cast<std::size_t>(A->RowBytes(Plane)) * static_cast<std::size_t>(Line >> Sy);
            std::copy(A->PlaneData(Plane), A->PlaneData(Plane) + Split, Result->PlaneData(Plane));
            std::copy(B->PlaneData(Plane) + Split, B->PlaneData(Plane) + Bytes,
                      Result->PlaneData(Plane) + Split);
        }
        return Result;
    }
    for (std::size_t I = 0; I < Result->Data.size(); ++I)
        Result->Data[I] =
            static_cast<uint8_t>((A->Data[I] * (1024 - Weight) + B->Data[I] * Weight + 512) >> 10);
    return Result;
}

ClipPtr ChangeFps(const ClipPtr& Child, Fraction Rate, bool Linear) {
    const VideoInfo Info = Child->Info();
    const uint64_t A = static_cast<uint64_t>(Info.FpsNumerator) * Rate.Denominator;
    const uint64_t B = static_cast<uint64_t>(Info.FpsDenominator) * Rate.Numerator;
    // Avisynth's limit for reading every frame on the way.
    if (Linear && (A + (B >> 1)) / B > 10)
        throw EvalError(
            "ChangeFPS: Ratio must be less than 10 for linear access. Set LINEAR=False.");
    return std::make_shared<ChangeFpsClip>("ChangeFPS", Child, Rate);
}

ClipPtr ConvertFps(const Args& A, std::size_t ZoneAt, Fraction Rate) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    const bool Switch = A.Has(ZoneAt);
    if (Switch && A.AsInt(ZoneAt) < 0)
        throw EvalError("ConvertFPS: zone must not be negative");
    const uint64_t Fa = static_cast<uint64_t>(Info.FpsNumerator) * Rate.Denominator;
    const uint64_t Fb = static_cast<uint64_t>(Info.FpsDenominator) * Rate.Numerator;
    if (!Switch && static_cast<Wide>(3) * Fb < static_cast<Wide>(2) * Fa) {
        const double Least = 2.0 * Info.FpsNumerator / (3.0 * Info.FpsDenominator);
        char Text[32];
        std::snprintf(Text, sizeof Text, "%.4f", Least);
        throw EvalError(std::string("ConvertFPS: New frame rate too small. Must be greater than ") +
                        Text + " Increase or use 'zone='");
    }
    return std::make_shared<ConvertFpsClip>(Child, Rate, Switch);
}

class ReverseClip : public ChildClip {
  public:
    using ChildClip::ChildClip;
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(Source(N)); }
    bool Parity(int N) override { return ParityOf(*FChild, Source(N)); }

  private:
    int Source(int N) const { return FInfo.FrameCount - 1 - ClampFrame(FInfo, N); }
};

// Frames Start .. End played Times times; Times < 0 nearly for ever.
class LoopClip : public ChildClip {
  public:
    LoopClip(ClipPtr Child, int Times, int Start, int End) : ChildClip(std::move(Child)) {
        const int Count = FInfo.FrameCount;
        FStart = std::min(std::max(Start, 0), Count - 1);
        const int Last = std::min(std::max(End, FStart), Count - 1);
        FFrames = Last - FStart + 1;
        if (Times < 0) {
            FInfo.FrameCount = 10000000;
            FEnd = FInfo.FrameCount;
        } else {
            FInfo.FrameCount = CheckedCount("Loop", static_cast<Wide>(Count) +
                                                        (static_cast<Wide>(Times) - 1) * FFrames);
            FEnd = static_cast<int64_t>(FStart) + static_cast<int64_t>(Times) * FFrames - 1;
        }
    }
    std::shared_ptr<const Frame> GetFrame(int N) override { return FChild->GetFrame(Source(N)); }
    bool Parity(int N) override { return ParityOf(*FChild, Source(N)); }

  private:
    int Source(int N) const {
        N = ClampFrame(FInfo, N);
        if (N > FEnd)
            return static_cast<int>(N - FEnd + FStart + FFrames - 1);
        if (N >= FStart)
            return (N - FStart) % FFrames + FStart;
        return N;
    }
    int FStart = 0, FFrames = 1;
    int64_t FEnd = 0;
};

ClipPtr Loop(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    if (Child->Info().FrameCount == 0)
        return Child;
    return std::make_shared<LoopClip>(Child, A.AsInt(1, -1), A.AsInt(2, 0), A.AsInt(3, 10000000));
}

// The last Overlap frames of First fade into the first ones of Second.
class DissolveClip : public ParityClip {
  public:
    DissolveClip(const std::string& Function, ClipPtr First, ClipPtr Second, int Overlap);
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override;
    bool Parity(int N) override {
        N = ClampFrame(FInfo, N);
        return N < FStart ? ParityOf(*FFirst, N) : ParityOf(*FSecond, N - FStart);
    }

  private:
    ClipPtr FFirst, FSecond;
    int FOverlap, FStart, FEnd;
    int FDepth;
    VideoInfo FInfo;
};

DissolveClip::DissolveClip(const std::string& Function, ClipPtr First, ClipPtr Second, int Overlap)
    : FFirst(std::move(First)), FSecond(std::move(Second)), FOverlap(Overlap),
      FDepth(FilterDepth({FFirst.get(), FSecond.get()})), FInfo(FFirst->Info()) {
    const VideoInfo Other = FSecond->Info();
    if (Overlap < 0)
        throw EvalError(Function + ": Cannot dissolve if overlap is less than zero");
    if (FInfo.Width != Other.Width || FInfo.Height != Other.Height)
        throw EvalError(Function + ": frame sizes don't match");
    CheckSameFormat(Function, FInfo, Other);
    FEnd = FInfo.FrameCount - 1;
    FStart = std::max(FInfo.FrameCount - Overlap, 0);
    FInfo.FrameCount = CheckedCount(Function, static_cast<Wide>(FStart) + Other.FrameCount);
}

std::shared_ptr<const Frame> DissolveClip::GetFrame(int N) {
    N = ClampFrame(FInfo, N);
    if (N < FStart)
        return FFirst->GetFrame(N);
    if (N > FEnd)
        return FSecond->GetFrame(N - FStart);
    const std::shared_ptr<const Frame> A = FFirst->GetFrame(N);
    const std::shared_ptr<const Frame> B = FSecond->GetFrame(N - FStart);
    std::shared_ptr<Frame> Result = NewFrame(A->Width, A->Height, A->Type);
    // Avisynth's weights, its rounding and truncation towards zero included.
    const int Step = N - FEnd + FOverlap;
    const int Steps = FOverlap + 1;
    for (std::size_t I = 0; I < Result->Data.size(); ++I)
        Result->Data[I] = static_cast<uint8_t>(
            A->Data[I] + ((B->Data[I] - A->Data[I]) * Step + (FOverlap >> 1)) / Steps);
    return Result;
}

// Avisynth's Blackness: Count frames of one colour shaped like Like.
ClipPtr ColourClip(const std::string& Function, const ClipPtr& Like, int64_t Count, uint32_t Argb) {
    VideoInfo Info = Like->Info();
    Info.FrameCount = CheckedCount(Function, Count);
    return std::make_shared<ConstantClip>(Info, PlainFrame(Info, Argb));
}

enum class FadeKind { In, Out, InOut };

// Extra 0, 1 or 2: the frames of colour beyond the fade (FadeOut0, FadeOut, FadeOut2).
ClipPtr Fade(const std::string& Function, const Args& A, FadeKind Kind, int Extra) {
    const ClipPtr Child = A.AsClip(0);
    const int Frames = A.AsInt(1);
    if (Frames < 0)
        throw EvalError(Function + ": the number of frames must not be negative");
    const uint32_t Colour = static_cast<uint32_t>(A.AsInt(2, 0));
    const ClipPtr Plain = ColourClip(Function, Child, static_cast<int64_t>(Frames) + Extra, Colour);
    switch (Kind) {
    case FadeKind::In:
        return std::make_shared<DissolveClip>(Function, Plain, Child, Frames);
    case FadeKind::Out:
        return std::make_shared<DissolveClip>(Function, Child, Plain, Frames);
    case FadeKind::InOut:
        break;
    }
    const ClipPtr In = std::make_shared<DissolveClip>(Function, Plain, Child, Frames);
    return std::make_shared<DissolveClip>(Function, In, Plain, Frames);
}

ClipPtr Dissolve(const Args& A, std::size_t Clips) {
    const int Overlap = A.AsInt(Clips);
    ClipPtr Result = A.AsClip(0);
    for (std::size_t I = 1; I < Clips; ++I)
        Result = std::make_shared<DissolveClip>("Dissolve", Result, A.AsClip(I), Overlap);
    return Result;
}

void RegisterRateChanges(FunctionTable& T) {
    T.Add("ChangeFPS", "ci[linear]b", [](CallContext&, const Args& A) {
        return Value(ChangeFps(A.AsClip(0), RateOf("ChangeFPS", A.AsInt(1), 1), A.AsBool(2, true)));
    });
    T.Add("ChangeFPS", "cii[linear]b", [](CallContext&, const Args& A) {
        return Value(
            ChangeFps(A.AsClip(0), RateOf("ChangeFPS", A.AsInt(1), A.AsInt(2)), A.AsBool(3, true)));
    });
    T.Add("ChangeFPS", "cf[linear]b", [](CallContext&, const Args& A) {
        return Value(
            ChangeFps(A.AsClip(0), FloatRate("ChangeFPS", A.AsFloat(1)), A.AsBool(2, true)));
    });
    T.Add("ChangeFPS", "cs[linear]b", [](CallContext&, const Args& A) {
        return Value(
            ChangeFps(A.AsClip(0), PresetRate("ChangeFPS", A.AsString(1)), A.AsBool(2, true)));
    });
    T.Add("ChangeFPS", "cc[linear]b", [](CallContext&, const Args& A) {
        const VideoInfo Other = A.AsClip(1)->Info();
        return Value(ChangeFps(A.AsClip(0), Fraction{Other.FpsNumerator, Other.FpsDenominator},
                               A.AsBool(2, true)));
    });
    T.Add("ConvertFPS", "ci[zone]i[vbi]i", [](CallContext&, const Args& A) {
        return Value(ConvertFps(A, 2, RateOf("ConvertFPS", A.AsInt(1), 1)));
    });
    T.Add("ConvertFPS", "cii[zone]i[vbi]i", [](CallContext&, const Args& A) {
        return Value(ConvertFps(A, 3, RateOf("ConvertFPS", A.AsInt(1), A.AsInt(2))));
    });
    T.Add("ConvertFPS", "cf[zone]i[vbi]i", [](CallContext&, const Args& A) {
        return Value(ConvertFps(A, 2, FloatRate("ConvertFPS", A.AsFloat(1))));
    });
    T.Add("ConvertFPS", "cs[zone]i[vbi]i", [](CallContext&, const Args& A) {
        return Value(ConvertFps(A, 2, PresetRate("ConvertFPS", A.AsString(1))));
    });
    T.Add("ConvertFPS", "cc[zone]i[vbi]i", [](CallContext&, const Args& A) {
        const VideoInfo Other = A.AsClip(1)->Info();
        return Value(ConvertFps(A, 2, Fraction{Other.FpsNumerator, Other.FpsDenominator}));
    });
}

void RegisterFades(FunctionTable& T) {
    struct FadeName {
        const char* Name;
        FadeKind Kind;
        int Extra;
    };
    static constexpr FadeName Names[] = {
        {"FadeIn0", FadeKind::In, 0},    {"FadeIn", FadeKind::In, 1},
        {"FadeIn2", FadeKind::In, 2},    {"FadeOut0", FadeKind::Out, 0},
        {"FadeOut", FadeKind::Out, 1},   {"FadeOut2", FadeKind::Out, 2},
        {"FadeIO0", FadeKind::InOut, 0}, {"FadeIO", FadeKind::InOut, 1},
        {"FadeIO2", FadeKind::InOut, 2},
    };
    for (const FadeName& F : Names)
        T.Add(F.Name, "ci[color]i[fps]f",
              [F](CallContext&, const Args& A) { return Value(Fade(F.Name, A, F.Kind, F.Extra)); });
}

// Frames of the child picked by a rule: frame N shows the child's
// Source(N), with the parity of that frame.
class RemapClip : public ChildClip {
  public:
    RemapClip(ClipPtr Child, int Count, std::function<int(int)> Source)
        : ChildClip(std::move(Child)), FSource(std::move(Source)) {
        FInfo.FrameCount = Count;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        return FChild->GetFrame(FSource(ClampFrame(FInfo, N)));
    }
    bool Parity(int N) override { return ParityOf(*FChild, FSource(ClampFrame(FInfo, N))); }

  private:
    std::function<int(int)> FSource;
};

// The frame numbers given to DeleteFrame and DuplicateFrame, sorted.
std::vector<int> FrameList(const Args& A, bool Unique) {
    std::vector<int> Frames;
    for (std::size_t I = 1; I < A.Count(); ++I)
        if (A.Has(I))
            Frames.push_back(A.AsInt(I));
    std::sort(Frames.begin(), Frames.end());
    if (Unique)
        Frames.erase(std::unique(Frames.begin(), Frames.end()), Frames.end());
    return Frames;
}

// As Avisynth: one frame less per number given, whether or not the clip
// has that frame.
ClipPtr DeleteFrames(const Args& A) {
    ClipPtr Result = A.AsClip(0);
    const std::vector<int> Frames = FrameList(A, true);
    for (auto Frame = Frames.rbegin(); Frame != Frames.rend(); ++Frame) {
        const int Gone = *Frame;
        const int Count = std::max(Result->Info().FrameCount - 1, 0);
        Result =
            std::make_shared<RemapClip>(Result, Count, [Gone](int N) { return N + (N >= Gone); });
    }
    return Result;
}

ClipPtr DuplicateFrames(const Args& A) {
    ClipPtr Result = A.AsClip(0);
    const std::vector<int> Frames = FrameList(A, false);
    for (auto Frame = Frames.rbegin(); Frame != Frames.rend(); ++Frame) {
        const int Twice = *Frame;
        const int Count = CheckedCount("DuplicateFrame", Wide{Result->Info().FrameCount} + 1);
        Result =
            std::make_shared<RemapClip>(Result, Count, [Twice](int N) { return N - (N > Twice); });
    }
    return Result;
}

ClipPtr FreezeFrame(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const int First = A.AsInt(1), Last = A.AsInt(2), Source = A.AsInt(3);
    return std::make_shared<RemapClip>(
        Child, Child->Info().FrameCount,
        [First, Last, Source](int N) { return N >= First && N <= Last ? Source : N; });
}

// Length frames out of every Every, from Offset on.
ClipPtr SelectRangeEvery(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const int Total = Child->Info().FrameCount;
    if (Total == 0)
        return Child;
    const int Offset = std::clamp(A.AsInt(3, 0), 0, Total - 1);
    const int Frames = Total - Offset;
    const int Every = std::clamp(A.AsInt(1, 1500), 1, Frames);
    const int Length = std::clamp(A.AsInt(2, 50), 1, Every);
    const int Count = (Frames / Every) * Length + std::min(Frames % Every, Length);
    return std::make_shared<RemapClip>(Child, Count, [Every, Length, Offset](int N) {
        return static_cast<int>(static_cast<int64_t>(N / Length) * Every + N % Length + Offset);
    });
}

void RegisterFramePicks(FunctionTable& T) {
    T.Add("DeleteFrame", "ci+", [](CallContext&, const Args& A) { return Value(DeleteFrames(A)); });
    T.Add("DuplicateFrame", "ci+",
          [](CallContext&, const Args& A) { return Value(DuplicateFrames(A)); });
    T.Add("FreezeFrame", "ciii", [](CallContext&, const Args& A) { return Value(FreezeFrame(A)); });
    T.Add("SelectRangeEvery", "c[every]i[length]i[offset]i[audio]b",
          [](CallContext&, const Args& A) { return Value(SelectRangeEvery(A)); });
}

} // namespace

ClipPtr SelectEveryOf(ClipPtr Child, int Cycle, int From) {
    return std::make_shared<SelectEveryClip>(std::move(Child), Cycle, From);
}

void RegisterTimeFilters(FunctionTable& T) {
    T.Add("SelectEvery", "cii*", [](CallContext&, const Args& A) { return Value(SelectEvery(A)); });
    T.Add("SelectEven", "c", [](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<SelectEveryClip>(A.AsClip(0), 2, 0)));
    });
    T.Add("SelectOdd", "c", [](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<SelectEveryClip>(A.AsClip(0), 2, 1)));
    });
    T.Add("Interleave", "c+", [](CallContext&, const Args& A) { return Value(InterleaveCall(A)); });
    RegisterRateChanges(T);
    T.Add("Reverse", "c", [](CallContext&, const Args& A) {
        return Value(ClipPtr(std::make_shared<ReverseClip>(A.AsClip(0))));
    });
    T.Add("Loop", "c[times]i[start]i[end]i",
          [](CallContext&, const Args& A) { return Value(Loop(A)); });
    T.Add("Dissolve", "cci[fps]f",
          [](CallContext&, const Args& A) { return Value(Dissolve(A, 2)); });
    T.Add("Dissolve", "ccci[fps]f",
          [](CallContext&, const Args& A) { return Value(Dissolve(A, 3)); });
    RegisterFades(T);
    RegisterFramePicks(T);
}

} // namespace qavs
