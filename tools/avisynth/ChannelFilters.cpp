// Filters that move whole channels between clips and formats: ShowAlpha,
// ShowRed, ShowGreen and ShowBlue, MergeRGB and MergeARGB, UToY, VToY and
// YToUV. Luma counts as full range (0 .. 255) throughout, as in Avisynth.

#include "ChannelKit.h"
#include "Pictures.h"
#include "Registry.h"

#include <array>
#include <cstring>
#include <vector>

namespace qavs {

ChannelView LumaOf(const Frame& F) {
    return ChannelView{F.PlaneData(0), F.Type == PixelType::YUY2 ? 2 : 1, F.RowBytes(0)};
}

ChannelView RgbOf(const Frame& F, RgbChannel C) {
    return ChannelView{F.PlaneData(0) + C, BytesPerPixel(F.Type), F.RowBytes(0)};
}

ChannelSink RgbInto(Frame& F, RgbChannel C) {
    return ChannelSink{F.PlaneData(0) + C, BytesPerPixel(F.Type), F.RowBytes(0)};
}

ChannelSink LumaInto(Frame& F) {
    return ChannelSink{F.PlaneData(0), F.Type == PixelType::YUY2 ? 2 : 1, F.RowBytes(0)};
}

void CheckRgb(const std::string& Function, const VideoInfo& Info, bool Alpha) {
    if (Alpha ? Info.Type != PixelType::RGB32 : !IsRgb(Info.Type))
        throw EvalError(Function + ": " + (Alpha ? "RGB32" : "RGB") + " clips only, not " +
                        PixelTypeName(Info.Type));
}

void CheckYuv(const std::string& Function, const VideoInfo& Info) {
    if (IsRgb(Info.Type))
        throw EvalError(Function + ": YUV clips only, not " + PixelTypeName(Info.Type));
}

void CheckSameSize(const std::string& Function, const VideoInfo& A, const VideoInfo& B) {
    if (A.Width != B.Width || A.Height != B.Height)
        throw EvalError(Function + ": the clips differ in size (" + std::to_string(A.Width) + "x" +
                        std::to_string(A.Height) + " and " + std::to_string(B.Width) + "x" +
                        std::to_string(B.Height) + ")");
}

namespace {

void Copy(const ChannelView& From, const ChannelSink& To, int Width, int Height) {
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            To.At(X, Y) = From.At(X, Y);
}

PixelType TypeArg(const std::string& Function, const Args& A, std::size_t Slot) {
    const std::string Name = A.AsString(Slot, "RGB32");
    if (const std::optional<PixelType> Type = PixelTypeNamed(Name))
        return *Type;
    throw EvalError(Function + ": unknown pixel_type \"" + Name + "\"");
}

// One channel of an RGB clip as the picture: in RGB all three colours
// (RGB32 keeps the source's alpha, opaque from RGB24), in YUV the luma
// with grey chroma.
class ShowClip : public ChildClip {
  public:
    ShowClip(ClipPtr Child, RgbChannel Shown, PixelType Target)
        : ChildClip(std::move(Child)), FShown(Shown) {
        FInfo.Type = Target;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        const ChannelView From = RgbOf(*Source, FShown);
        std::shared_ptr<Frame> F =
            PlainPicture(FInfo.Width, FInfo.Height, FInfo.Type, YuvColor{0, 128, 128}, 0xFF000000);
        if (!IsRgb(FInfo.Type)) {
            Copy(From, LumaInto(*F), FInfo.Width, FInfo.Height);
            return F;
        }
        for (const RgbChannel C : {Blue, Green, Red})
            Copy(From, RgbInto(*F, C), FInfo.Width, FInfo.Height);
        if (FInfo.Type == PixelType::RGB32 && Source->Type == PixelType::RGB32)
            Copy(RgbOf(*Source, Alpha), RgbInto(*F, Alpha), FInfo.Width, FInfo.Height);
        return F;
    }

  private:
    RgbChannel FShown;
};

Value Show(const std::string& Function, RgbChannel Shown, const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    CheckRgb(Function, Info, Shown == Alpha);
    const PixelType Target = TypeArg(Function, A, 1);
    CheckFrameSize(Function, Info.Width, Info.Height, Target);
    return ClipPtr(std::make_shared<ShowClip>(Child, Shown, Target));
}

// Each channel of the result from a clip of its own: the luma of a YUV
// clip, else the same channel of an RGB clip. The first clip sets the
// length and rate; without an alpha clip, RGB32 is opaque.
class MergeRgbClip : public Clip {
  public:
    // Sources in the order blue, green, red, alpha (which may be null).
    MergeRgbClip(std::array<ClipPtr, 4> Sources, ClipPtr First, PixelType Target)
        : FSources(std::move(Sources)), FInfo(First->Info()) {
        FInfo.Type = Target;
        FDepth = FilterDepth({FSources[0].get(), FSources[1].get(), FSources[2].get(),
                              FSources[3] ? FSources[3].get() : FSources[0].get()});
    }
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        N = ClampFrame(FInfo, N);
        std::shared_ptr<Frame> F =
            PlainPicture(FInfo.Width, FInfo.Height, FInfo.Type, YuvColor{}, 0xFF000000);
        for (const RgbChannel C : {Blue, Green, Red, Alpha}) {
            if (!FSources[C] || (C == Alpha && FInfo.Type != PixelType::RGB32))
                continue;
            const std::shared_ptr<const Frame> Source = FSources[C]->GetFrame(N);
            const ChannelView From = IsRgb(Source->Type) ? RgbOf(*Source, C) : LumaOf(*Source);
            Copy(From, RgbInto(*F, C), FInfo.Width, FInfo.Height);
        }
        return F;
    }

  private:
    std::array<ClipPtr, 4> FSources;
    VideoInfo FInfo;
    int FDepth = 1;
};

Value MergeRgb(const std::string& Function, std::array<ClipPtr, 4> Sources, const ClipPtr& First,
               PixelType Target) {
    if (Target != PixelType::RGB24 && Target != PixelType::RGB32)
        throw EvalError(Function + ": pixel_type must be RGB32 or RGB24, not " +
                        PixelTypeName(Target));
    if (Sources[Alpha] && Sources[Alpha]->Info().Type == PixelType::RGB24)
        throw EvalError(Function + ": the alpha clip has no alpha (RGB24)");
    for (const ClipPtr& Source : Sources)
        if (Source)
            CheckSameSize(Function, First->Info(), Source->Info());
    return ClipPtr(std::make_shared<MergeRgbClip>(std::move(Sources), First, Target));
}

// A chroma plane as the luma of a picture of its size: in the clip's own
// format with grey chroma, or as Y8.
class ChromaToLumaClip : public ChildClip {
  public:
    ChromaToLumaClip(ClipPtr Child, int Plane, PixelType Target)
        : ChildClip(std::move(Child)), FPlane(Plane) {
        const PixelType Source = FInfo.Type;
        FInfo.Width >>= ChromaShiftX(Source);
        FInfo.Height >>= ChromaShiftY(Source);
        FInfo.Type = Target;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        const std::shared_ptr<const Frame> Source = FChild->GetFrame(N);
        std::shared_ptr<Frame> F =
            PlainPicture(FInfo.Width, FInfo.Height, FInfo.Type, YuvColor{0, 128, 128}, 0);
        // YUY2 holds U and V in the odd bytes, in turn.
        const ChannelView From =
            Source->Type == PixelType::YUY2
                ? ChannelView{Source->PlaneData(0) + (FPlane == 1 ? 1 : 3), 4, Source->RowBytes(0)}
                : ChannelView{Source->PlaneData(FPlane), 1, Source->RowBytes(FPlane)};
        Copy(From, LumaInto(*F), FInfo.Width, FInfo.Height);
        return F;
    }

  private:
    int FPlane; // 1 U, 2 V
};

Value ChromaToLuma(const std::string& Function, const Args& A, int Plane, bool ToY8) {
    const ClipPtr Child = A.AsClip(0);
    const VideoInfo Info = Child->Info();
    CheckYuv(Function, Info);
    if (Info.Type == PixelType::Y8)
        throw EvalError(Function + ": a Y8 clip has no chroma");
    const PixelType Target = ToY8 ? PixelType::Y8 : Info.Type;
    CheckFrameSize(Function, Info.Width >> ChromaShiftX(Info.Type),
                   Info.Height >> ChromaShiftY(Info.Type), Target);
    return ClipPtr(std::make_shared<ChromaToLumaClip>(Child, Plane, Target));
}

// The luma of two clips as the chroma of a picture that many times larger
// as the format subsamples; the luma of a third clip, else 126 (a 50% grey).
class LumaToChromaClip : public Clip {
  public:
    LumaToChromaClip(ClipPtr U, ClipPtr V, ClipPtr Y, PixelType Target)
        : FU(std::move(U)), FV(std::move(V)), FY(std::move(Y)), FInfo(FU->Info()) {
        FInfo.Type = Target;
        FInfo.Width <<= ChromaShiftX(Target);
        FInfo.Height <<= ChromaShiftY(Target);
        FDepth = FilterDepth({FU.get(), FV.get(), FY ? FY.get() : FU.get()});
    }
    VideoInfo Info() const override { return FInfo; }
    int Depth() const override { return FDepth; }
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    ClipPtr FU, FV, FY;
    VideoInfo FInfo;
    int FDepth = 1;
};

std::shared_ptr<const Frame> LumaToChromaClip::GetFrame(int N) {
    N = ClampFrame(FInfo, N);
    std::shared_ptr<Frame> F =
        PlainPicture(FInfo.Width, FInfo.Height, FInfo.Type, YuvColor{126, 128, 128}, 0);
    if (FY) {
        const std::shared_ptr<const Frame> Luma = FY->GetFrame(N);
        Copy(LumaOf(*Luma), LumaInto(*F), FInfo.Width, FInfo.Height);
    }
    const int Width = FInfo.Width >> ChromaShiftX(FInfo.Type);
    const int Height = FInfo.Height >> ChromaShiftY(FInfo.Type);
    const bool Packed = FInfo.Type == PixelType::YUY2;
    for (const int Plane : {1, 2}) {
        const std::shared_ptr<const Frame> Source = (Plane == 1 ? FU : FV)->GetFrame(N);
        const ChannelSink To =
            Packed ? ChannelSink{F->PlaneData(0) + (Plane == 1 ? 1 : 3), 4, F->RowBytes(0)}
                   : ChannelSink{F->PlaneData(Plane), 1, F->RowBytes(Plane)};
        Copy(LumaOf(*Source), To, Width, Height);
    }
    return F;
}

Value LumaToChroma(const Args& A) {
    const ClipPtr U = A.AsClip(0), V = A.AsClip(1), Y = A.AsClip(2);
    const VideoInfo Info = U->Info();
    CheckYuv("YToUV", Info);
    CheckSameFormat("YToUV", Info, V->Info());
    CheckSameSize("YToUV", Info, V->Info());
    // Y8 has no chroma to fill: its clips make 4:4:4.
    const PixelType Target = Info.Type == PixelType::Y8 ? PixelType::YV24 : Info.Type;
    const int64_t Width = int64_t{Info.Width} << ChromaShiftX(Target);
    const int64_t Height = int64_t{Info.Height} << ChromaShiftY(Target);
    CheckFrameSize("YToUV", Width, Height, Target);
    if (Y) {
        CheckYuv("YToUV", Y->Info());
        if (Y->Info().Width != Width || Y->Info().Height != Height)
            throw EvalError("YToUV: the luma clip must be " + std::to_string(Width) + "x" +
                            std::to_string(Height) + ", not " + std::to_string(Y->Info().Width) +
                            "x" + std::to_string(Y->Info().Height));
    }
    return ClipPtr(std::make_shared<LumaToChromaClip>(U, V, Y, Target));
}

} // namespace

void RegisterChannelFilters(FunctionTable& T) {
    struct Shown {
        const char* Name;
        RgbChannel Channel;
    };
    for (const Shown S : {Shown{"ShowAlpha", Alpha}, Shown{"ShowRed", Red},
                          Shown{"ShowGreen", Green}, Shown{"ShowBlue", Blue}})
        T.Add(S.Name, "c[pixel_type]s",
              [S](CallContext&, const Args& A) { return Show(S.Name, S.Channel, A); });
    T.Add("MergeRGB", "ccc[pixel_type]s", [](CallContext&, const Args& A) {
        return MergeRgb("MergeRGB", {A.AsClip(2), A.AsClip(1), A.AsClip(0), nullptr}, A.AsClip(0),
                        TypeArg("MergeRGB", A, 3));
    });
    T.Add("MergeARGB", "cccc", [](CallContext&, const Args& A) {
        return MergeRgb("MergeARGB", {A.AsClip(3), A.AsClip(2), A.AsClip(1), A.AsClip(0)},
                        A.AsClip(0), PixelType::RGB32);
    });
    T.Add("UToY", "c",
          [](CallContext&, const Args& A) { return ChromaToLuma("UToY", A, 1, false); });
    T.Add("VToY", "c",
          [](CallContext&, const Args& A) { return ChromaToLuma("VToY", A, 2, false); });
    T.Add("UToY8", "c",
          [](CallContext&, const Args& A) { return ChromaToLuma("UToY8", A, 1, true); });
    T.Add("VToY8", "c",
          [](CallContext&, const Args& A) { return ChromaToLuma("VToY8", A, 2, true); });
    T.Add("YToUV", "cc[clipY]c", [](CallContext&, const Args& A) { return LumaToChroma(A); });
    RegisterChannelAdjust(T);
}

} // namespace qavs
