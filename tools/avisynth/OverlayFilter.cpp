// Overlay in its "Blend" mode: one clip laid over another at a position,
// with an opacity and an optional mask whose luma scales it per pixel.
// Both clips keep their own format, which must be the same; the overlay
// may reach past any edge of the base.

#include "FilterKit.h"
#include "Names.h"
#include "Registry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qavs {

namespace {

// Weights in 1/256 over a grid of samples.
struct WeightMap {
    int Width = 0, Height = 0;
    int Uniform = 256;       // when Values is empty
    std::vector<int> Values; // Width * Height

    int At(int X, int Y) const {
        return Values.empty()
                   ? Uniform
                   : Values[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) +
                            static_cast<std::size_t>(X)];
    }
};

// The mask's luma in 0 .. 255 for every pixel, whatever its format.
std::vector<int> MaskLuma(const Frame& Mask) {
    std::vector<int> Luma(static_cast<std::size_t>(Mask.Width) *
                          static_cast<std::size_t>(Mask.Height));
    const uint8_t* P = Mask.PlaneData(0);
    const int Step = BytesPerPixel(Mask.Type);
    for (int Y = 0; Y < Mask.Height; ++Y)
        for (int X = 0; X < Mask.Width; ++X) {
            const uint8_t* S = P + static_cast<std::ptrdiff_t>(Y) * Mask.RowBytes(0) +
                               static_cast<std::ptrdiff_t>(X) * Step;
            int V = S[0];
            if (IsRgb(Mask.Type))
                V = (3736 * S[0] + 19235 * S[1] + 9798 * S[2] + 16384) >> 15;
            Luma[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Mask.Width) +
                 static_cast<std::size_t>(X)] = V;
        }
    return Luma;
}

// Full-resolution weights, then averaged over blocks of 2^Sx x 2^Sy.
WeightMap Subsampled(const WeightMap& Full, int Sx, int Sy) {
    WeightMap W;
    W.Width = Full.Width >> Sx;
    W.Height = Full.Height >> Sy;
    W.Uniform = Full.Uniform;
    if (Full.Values.empty() || (Sx == 0 && Sy == 0))
        return Sx == 0 && Sy == 0 ? Full : W;
    W.Values.resize(static_cast<std::size_t>(W.Width) * static_cast<std::size_t>(W.Height));
    const int Count = 1 << (Sx + Sy);
    for (int Y = 0; Y < W.Height; ++Y)
        for (int X = 0; X < W.Width; ++X) {
            int Sum = 0;
            for (int Dy = 0; Dy < 1 << Sy; ++Dy)
                for (int Dx = 0; Dx < 1 << Sx; ++Dx)
                    Sum += Full.At((X << Sx) + Dx, (Y << Sy) + Dy);
            W.Values[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W.Width) +
                     static_cast<std::size_t>(X)] = (Sum + Count / 2) / Count;
        }
    return W;
}

uint8_t Mix(uint8_t Base, uint8_t Over, int Weight) {
    return static_cast<uint8_t>((Base * (256 - Weight) + Over * Weight + 128) >> 8);
}

// A grid of samples: Step bytes apart within a row, Channels of them each.
struct Grid {
    uint8_t* Data;
    int Width, Height, Stride, Step, Channels;
};

// Over's samples blended onto Base, Over's (0, 0) at Base's (X, Y).
void BlendGrid(const Grid& Base, const Grid& Over, int X, int Y, const WeightMap& W) {
    const int Left = std::max(X, 0), Top = std::max(Y, 0);
    // In 64 bits: a position near the int range must not wrap.
    const int Right = static_cast<int>(std::min<int64_t>(Base.Width, int64_t{X} + Over.Width));
    const int Bottom = static_cast<int>(std::min<int64_t>(Base.Height, int64_t{Y} + Over.Height));
    for (int Row = Top; Row < Bottom; ++Row) {
        uint8_t* B = Base.Data + static_cast<std::ptrdiff_t>(Row) * Base.Stride;
        const uint8_t* O = Over.Data + static_cast<std::ptrdiff_t>(Row - Y) * Over.Stride;
        for (int Col = Left; Col < Right; ++Col) {
            const int Weight = W.At(Col - X, Row - Y);
            for (int C = 0; C < Base.Channels; ++C)
                B[Col * Base.Step + C] =
                    Mix(B[Col * Base.Step + C], O[(Col - X) * Over.Step + C], Weight);
        }
    }
}

Grid PlaneGrid(Frame& F, int Plane, int Step, int Channels, int Width) {
    return Grid{F.PlaneData(Plane), Width, F.PlaneHeight(Plane), F.RowBytes(Plane), Step, Channels};
}

class OverlayClip : public ChildClip {
  public:
    OverlayClip(ClipPtr Base, ClipPtr Over, ClipPtr Mask, int X, int Y, double Opacity)
        : ChildClip(std::move(Base)), FOver(std::move(Over)), FMask(std::move(Mask)), FX(X), FY(Y),
          FOpacity(Opacity) {
        FDepth = std::max(FDepth, FilterDepth({FOver.get()}));
        if (FMask)
            FDepth = std::max(FDepth, FilterDepth({FMask.get()}));
    }
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    WeightMap Weights(int N, const Frame& Over);
    ClipPtr FOver, FMask;
    int FX, FY;
    double FOpacity;
};

WeightMap OverlayClip::Weights(int N, const Frame& Over) {
    WeightMap W;
    W.Width = Over.Width;
    W.Height = Over.Height;
    W.Uniform = static_cast<int>(std::lround(FOpacity * 256));
    if (!FMask)
        return W;
    const std::vector<int> Luma = MaskLuma(*FMask->GetFrame(N));
    W.Values.resize(Luma.size());
    for (std::size_t I = 0; I < Luma.size(); ++I)
        W.Values[I] = static_cast<int>(std::lround(FOpacity * Luma[I] * 256 / 255));
    return W;
}

std::shared_ptr<const Frame> OverlayClip::GetFrame(int N) {
    std::shared_ptr<Frame> Result = std::make_shared<Frame>(*FChild->GetFrame(N));
    std::shared_ptr<Frame> Over = std::make_shared<Frame>(*FOver->GetFrame(N));
    const WeightMap Full = Weights(N, *Over);
    const PixelType Type = Result->Type;
    if (IsRgb(Type)) {
        const int Step = BytesPerPixel(Type);
        BlendGrid(PlaneGrid(*Result, 0, Step, 3, Result->Width),
                  PlaneGrid(*Over, 0, Step, 3, Over->Width), FX, FY, Full);
    } else if (Type == PixelType::YUY2) {
        // Y every 2 bytes; a U, V pair every 4 bytes at half the resolution.
        BlendGrid(PlaneGrid(*Result, 0, 2, 1, Result->Width),
                  PlaneGrid(*Over, 0, 2, 1, Over->Width), FX, FY, Full);
        Grid Base = PlaneGrid(*Result, 0, 4, 1, Result->Width / 2);
        Grid Top = PlaneGrid(*Over, 0, 4, 1, Over->Width / 2);
        const WeightMap Half = Subsampled(Full, 1, 0);
        for (const int Offset : {1, 3}) {
            Grid B = Base, T = Top;
            B.Data += Offset;
            T.Data += Offset;
            BlendGrid(B, T, FX >> 1, FY, Half);
        }
    } else {
        for (int Plane = 0; Plane < Result->Planes(); ++Plane) {
            const int Sx = Plane == 0 ? 0 : ChromaShiftX(Type),
                      Sy = Plane == 0 ? 0 : ChromaShiftY(Type);
            BlendGrid(PlaneGrid(*Result, Plane, 1, 1, Result->PlaneWidth(Plane)),
                      PlaneGrid(*Over, Plane, 1, 1, Over->PlaneWidth(Plane)), FX >> Sx, FY >> Sy,
                      Subsampled(Full, Sx, Sy));
        }
    }
    return Result;
}

ClipPtr Overlay(const Args& A) {
    const ClipPtr Base = A.AsClip(0), Over = A.AsClip(1), Mask = A.AsClip(4);
    const VideoInfo BaseInfo = Base->Info(), OverInfo = Over->Info();
    const std::string Mode = A.AsString(6, "Blend");
    if (!SameName(Mode, "Blend"))
        throw EvalError("Overlay: mode \"" + Mode + "\" is not supported; only \"Blend\" is");
    if (BaseInfo.Type != OverInfo.Type)
        throw EvalError(std::string("Overlay: the overlay clip is ") +
                        PixelTypeName(OverInfo.Type) + ", the base clip " +
                        PixelTypeName(BaseInfo.Type) + "; convert it with ConvertTo" +
                        PixelTypeName(BaseInfo.Type) + " first");
    if (A.Has(8) && !SameName(A.AsString(8), PixelTypeName(BaseInfo.Type)))
        throw EvalError("Overlay: output \"" + A.AsString(8) +
                        "\" is not supported; the result keeps the base clip's format");
    if (Mask) {
        const VideoInfo MaskInfo = Mask->Info();
        if (MaskInfo.Width != OverInfo.Width || MaskInfo.Height != OverInfo.Height)
            throw EvalError("Overlay: mask and overlay must have the same dimensions");
    }
    const double Opacity = A.AsFloat(5, 1.0);
    if (!std::isfinite(Opacity))
        throw EvalError("Overlay: opacity must be a finite number");
    return std::make_shared<OverlayClip>(Base, Over, Mask, A.AsInt(2, 0), A.AsInt(3, 0),
                                         std::clamp(Opacity, 0.0, 1.0));
}

} // namespace

void RegisterOverlay(FunctionTable& T) {
    T.Add("Overlay",
          "cc[x]i[y]i[mask]c[opacity]f[mode]s[greymask]b[output]s[ignore_conditional]b[PC_Range]b",
          [](CallContext&, const Args& A) { return Value(Overlay(A)); });
}

} // namespace qavs
