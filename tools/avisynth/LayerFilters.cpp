// Layer, and the alpha channel it reads: Mask and ResetMask. Layer works on
// RGB32, weighted by the overlay's alpha, and on YUY2, as Avisynth 2.6 does;
// the overlay may lie anywhere, even partly or wholly outside the base.

#include "ChannelKit.h"
#include "Names.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>

namespace qavs {

namespace {

// Avisynth's greyscale of B, G, R, in 1/32768.
int Grey(const uint8_t* P) {
    return (3736 * P[0] + 19235 * P[1] + 9798 * P[2] + 16384) >> 15;
}

enum class LayerOp { Add, Subtract, Lighten, Darken, Fast, Mul };

struct LayerParams {
    LayerOp Op = LayerOp::Add;
    int Level = 257; // 0 .. 257 for RGB32, 0 .. 256 for YUY2
    int X = 0, Y = 0;
    int Threshold = 0;
    bool UseChroma = true;
};

// Whether lighten or darken applies where the overlay's luma is Over and
// the base's Under: a higher threshold lets it apply more often.
bool Applies(const LayerParams& P, int Over, int Under) {
    if (P.Op == LayerOp::Lighten)
        return Over + P.Threshold > Under;
    if (P.Op == LayerOp::Darken)
        return Over - P.Threshold < Under;
    return true;
}

// Base moved towards Target by Weight (of 256).
uint8_t Towards(int Base, int Target, int Weight) {
    return static_cast<uint8_t>(Base + (((Target - Base) * Weight) >> 8));
}

// One RGB32 pixel: Weight is the overlay's alpha times the level.
void LayerRgb32(const LayerParams& P, uint8_t* D, const uint8_t* O) {
    if (P.Op == LayerOp::Fast) {
        for (int C = 0; C < 4; ++C)
            D[C] = static_cast<uint8_t>((D[C] + O[C] + 1) >> 1);
        return;
    }
    const int Weight = (O[3] * P.Level + 1) >> 8;
    const int OverGrey = Grey(O);
    if (!Applies(P, OverGrey, Grey(D)))
        return;
    for (int C = 0; C < 4; ++C) {
        int Source = C < 3 && !P.UseChroma ? OverGrey : O[C];
        if (P.Op == LayerOp::Subtract)
            Source = 255 - Source;
        else if (P.Op == LayerOp::Mul)
            Source = (D[C] * Source) >> 8;
        D[C] = Towards(D[C], Source, Weight);
    }
}

// One YUY2 pixel, its luma and the chroma byte after it; without
// use_chroma the overlay counts as grey.
void LayerYuy2(const LayerParams& P, uint8_t* D, const uint8_t* O) {
    if (P.Op == LayerOp::Fast) {
        for (int C = 0; C < 2; ++C)
            D[C] = static_cast<uint8_t>((D[C] + O[C] + 1) >> 1);
        return;
    }
    if (!Applies(P, O[0], D[0]))
        return;
    int Luma = O[0], Chroma = P.UseChroma ? O[1] : 128;
    if (P.Op == LayerOp::Subtract) {
        Luma = 255 - Luma;
        Chroma = P.UseChroma ? 255 - Chroma : 128;
    } else if (P.Op == LayerOp::Mul) {
        Luma = (D[0] * Luma) >> 8;
    }
    D[0] = Towards(D[0], Luma, P.Level);
    D[1] = Towards(D[1], Chroma, P.Level);
}

class LayerClip : public ChildClip {
  public:
    LayerClip(ClipPtr Base, ClipPtr Overlay, const LayerParams& Params)
        : ChildClip(std::move(Base)), FOverlay(std::move(Overlay)), FParams(Params) {
        FDepth = FilterDepth({FChild.get(), FOverlay.get()});
    }
    std::shared_ptr<const Frame> GetFrame(int N) override;

  private:
    ClipPtr FOverlay;
    LayerParams FParams;
};

std::shared_ptr<const Frame> LayerClip::GetFrame(int N) {
    auto F = std::make_shared<Frame>(*FChild->GetFrame(N));
    const std::shared_ptr<const Frame> Over = FOverlay->GetFrame(N);
    const int Left = std::max(FParams.X, 0), Top = std::max(FParams.Y, 0);
    const int Right =
        static_cast<int>(std::min<int64_t>(int64_t{FParams.X} + Over->Width, F->Width));
    const int Bottom =
        static_cast<int>(std::min<int64_t>(int64_t{FParams.Y} + Over->Height, F->Height));
    const int Bytes = BytesPerPixel(F->Type);
    const bool Rgb = F->Type == PixelType::RGB32;
    for (int Y = Top; Y < Bottom; ++Y) {
        uint8_t* D = F->PlaneData(0) + static_cast<std::ptrdiff_t>(Y) * F->RowBytes(0);
        const uint8_t* O =
            Over->PlaneData(0) + static_cast<std::ptrdiff_t>(Y - FParams.Y) * Over->RowBytes(0);
        for (int X = Left; X < Right; ++X) {
            uint8_t* To = D + static_cast<std::ptrdiff_t>(X) * Bytes;
            const uint8_t* From = O + static_cast<std::ptrdiff_t>(X - FParams.X) * Bytes;
            if (Rgb)
                LayerRgb32(FParams, To, From);
            else
                LayerYuy2(FParams, To, From);
        }
    }
    return F;
}

LayerOp OpNamed(const std::string& Name) {
    struct Named {
        const char* Name;
        LayerOp Op;
    };
    static const Named Known[] = {{"add", LayerOp::Add},         {"subtract", LayerOp::Subtract},
                                  {"lighten", LayerOp::Lighten}, {"darken", LayerOp::Darken},
                                  {"fast", LayerOp::Fast},       {"mul", LayerOp::Mul}};
    for (const Named& K : Known)
        if (SameName(Name, K.Name))
            return K.Op;
    throw EvalError("Layer: unknown op \"" + Name +
                    "\"; use add, subtract, lighten, darken, fast or mul");
}

Value Layer(const Args& A) {
    const ClipPtr Base = A.AsClip(0), Overlay = A.AsClip(1);
    const VideoInfo Info = Base->Info();
    if (Info.Type != PixelType::RGB32 && Info.Type != PixelType::YUY2)
        throw EvalError(std::string("Layer: RGB32 and YUY2 clips only, not ") +
                        PixelTypeName(Info.Type));
    CheckSameFormat("Layer", Info, Overlay->Info());
    LayerParams P;
    P.Op = OpNamed(A.AsString(2, "add"));
    P.Level = std::clamp(A.AsInt(3, 257), 0, Info.Type == PixelType::RGB32 ? 257 : 256);
    P.X = A.AsInt(4, 0);
    P.Y = A.AsInt(5, 0);
    P.Threshold = std::clamp(A.AsInt(6, 0), -256, 256);
    P.UseChroma = A.AsBool(7, true);
    // YUY2 holds chroma per pair of pixels.
    if (Info.Type == PixelType::YUY2)
        P.X &= ~1;
    if (!P.UseChroma &&
        (P.Op == LayerOp::Fast || P.Op == LayerOp::Lighten || P.Op == LayerOp::Darken))
        throw EvalError("Layer: " + Lower(A.AsString(2)) + " needs use_chroma=true");
    return ClipPtr(std::make_shared<LayerClip>(Base, Overlay, P));
}

// The alpha channel set from another clip's greyscale, or made opaque.
class MaskClip : public ChildClip {
  public:
    MaskClip(ClipPtr Child, ClipPtr Mask) : ChildClip(std::move(Child)), FMask(std::move(Mask)) {
        FDepth = FMask ? FilterDepth({FChild.get(), FMask.get()}) : FDepth;
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        auto F = std::make_shared<Frame>(*FChild->GetFrame(N));
        std::shared_ptr<const Frame> Mask = FMask ? FMask->GetFrame(N) : nullptr;
        uint8_t* P = F->PlaneData(0);
        const uint8_t* M = Mask ? Mask->PlaneData(0) : nullptr;
        for (std::size_t I = 0; I < F->PlaneBytes(0); I += 4)
            P[I + 3] = M ? static_cast<uint8_t>(Grey(M + I)) : 255;
        return F;
    }

  private:
    ClipPtr FMask; // null: opaque
};

Value Mask(const Args& A) {
    const ClipPtr Child = A.AsClip(0), MaskSource = A.AsClip(1);
    CheckRgb("Mask", Child->Info(), true);
    CheckRgb("Mask", MaskSource->Info(), true);
    CheckSameSize("Mask", Child->Info(), MaskSource->Info());
    return ClipPtr(std::make_shared<MaskClip>(Child, MaskSource));
}

} // namespace

void RegisterLayerFilters(FunctionTable& T) {
    T.Add("Layer", "cc[op]s[level]i[x]i[y]i[threshold]i[use_chroma]b",
          [](CallContext&, const Args& A) { return Layer(A); });
    T.Add("Mask", "cc", [](CallContext&, const Args& A) { return Mask(A); });
    T.Add("ResetMask", "c", [](CallContext&, const Args& A) {
        const ClipPtr Child = A.AsClip(0);
        CheckRgb("ResetMask", Child->Info(), true);
        return Value(ClipPtr(std::make_shared<MaskClip>(Child, nullptr)));
    });
}

} // namespace qavs
