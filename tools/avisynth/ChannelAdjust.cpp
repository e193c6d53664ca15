// Filters that change chosen channels in place: Invert, RGBAdjust, and
// MergeLuma and MergeChroma, which take them from another clip.

#include "ChannelKit.h"
#include "Names.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qavs {

namespace {

// Which bytes of the pattern of a packed pixel, or which planes, change.
using ByteMask = std::array<bool, 4>;

// Letters name channels as in Avisynth: R, G, B, A for RGB, Y, U, V for YUV
// (which have no alpha here); others are ignored.
ByteMask InvertMask(PixelType Type, const std::string& Channels) {
    const auto Has = [&](char Letter) {
        return std::any_of(Channels.begin(), Channels.end(),
                           [&](char C) { return LowerChar(C) == LowerChar(Letter); });
    };
    if (IsRgb(Type))
        return {Has('B'), Has('G'), Has('R'), Type == PixelType::RGB32 && Has('A')};
    if (Type == PixelType::YUY2)
        return {Has('Y'), Has('U'), Has('Y'), Has('V')};
    return {Has('Y'), Has('U'), Has('V'), false};
}

class InvertClip : public ChildClip {
  public:
    InvertClip(ClipPtr Child, ByteMask Mask) : ChildClip(std::move(Child)), FMask(Mask) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        auto F = std::make_shared<Frame>(*FChild->GetFrame(N));
        if (IsPlanar(F->Type)) {
            for (int Plane = 0; Plane < F->Planes(); ++Plane)
                if (FMask[static_cast<std::size_t>(Plane)])
                    Flip(F->PlaneData(Plane), F->PlaneBytes(Plane), 1, 0);
            return F;
        }
        const std::size_t Step =
            F->Type == PixelType::YUY2 ? 4 : std::size_t(BytesPerPixel(F->Type));
        for (std::size_t Byte = 0; Byte < Step; ++Byte)
            if (FMask[Byte])
                Flip(F->PlaneData(0), F->PlaneBytes(0), Step, Byte);
        return F;
    }

  private:
    static void Flip(uint8_t* P, std::size_t Bytes, std::size_t Step, std::size_t From) {
        for (std::size_t I = From; I < Bytes; I += Step)
            P[I] = static_cast<uint8_t>(255 - P[I]);
    }
    ByteMask FMask;
};

Value Invert(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const PixelType Type = Child->Info().Type;
    const std::string Channels = A.AsString(1, IsRgb(Type) ? "RGBA" : "YUVA");
    return ClipPtr(std::make_shared<InvertClip>(Child, InvertMask(Type, Channels)));
}

using Table = std::array<uint8_t, 256>;

// Each B, G, R (and A) byte through its own table.
class RgbTableClip : public ChildClip {
  public:
    RgbTableClip(ClipPtr Child, std::array<Table, 4> Tables)
        : ChildClip(std::move(Child)), FTables(Tables) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        auto F = std::make_shared<Frame>(*FChild->GetFrame(N));
        const std::size_t Step = static_cast<std::size_t>(BytesPerPixel(F->Type));
        uint8_t* P = F->PlaneData(0);
        const std::size_t Bytes = F->PlaneBytes(0);
        for (std::size_t I = 0; I < Bytes; I += Step)
            for (std::size_t C = 0; C < Step; ++C)
                P[I + C] = FTables[C][P[I + C]];
        return F;
    }

  private:
    std::array<Table, 4> FTables;
};

// RGBAdjust's curve: scaled, offset, clipped to 0 .. 255, then through
// the gamma (an exponent of 1 / Gamma), rounded.
Table AdjustTable(double Scale, double Bias, double Gamma) {
    Table T;
    for (int I = 0; I < 256; ++I) {
        const double Level = std::clamp(I * Scale + Bias, 0.0, 255.0) / 255.0;
        T[static_cast<std::size_t>(I)] =
            static_cast<uint8_t>(std::clamp(std::pow(Level, 1 / Gamma) * 255 + 0.5, 0.0, 255.0));
    }
    return T;
}

double Finite(const char* Name, double V) {
    if (!std::isfinite(V) || std::fabs(V) > 1e6)
        throw EvalError(std::string("RGBAdjust: ") + Name + " must lie within -1000000 to 1000000");
    return V;
}

// Parameters r, g, b, a, then their biases, then their gammas; analyze
// and dither are accepted, and draw or change nothing.
Value RgbAdjust(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    CheckRgb("RGBAdjust", Child->Info());
    static const char* const Names[3][4] = {
        {"r", "g", "b", "a"}, {"rb", "gb", "bb", "ab"}, {"rg", "gg", "bg", "ag"}};
    std::array<Table, 4> Tables;
    // The arguments come red first; the bytes blue first.
    for (std::size_t C = 0; C < 4; ++C) {
        const std::size_t Arg = C == 3 ? 3 : 2 - C;
        const double Scale = Finite(Names[0][Arg], A.AsFloat(1 + Arg, 1));
        const double Bias = Finite(Names[1][Arg], A.AsFloat(5 + Arg, 0));
        const double Gamma = Finite(Names[2][Arg], A.AsFloat(9 + Arg, 1));
        if (Gamma <= 0)
            throw EvalError(std::string("RGBAdjust: ") + Names[2][Arg] + " must be positive");
        Tables[C] = AdjustTable(Scale, Bias, Gamma);
    }
    return ClipPtr(std::make_shared<RgbTableClip>(Child, Tables));
}

// Luma or chroma moved towards another clip's by Weight (of 32768).
class MergePlanesClip : public ChildClip {
  public:
    MergePlanesClip(ClipPtr Child, ClipPtr Other, bool Luma, int Weight)
        : ChildClip(std::move(Child)), FOther(std::move(Other)), FLuma(Luma), FWeight(Weight) {
        FDepth = FilterDepth({FChild.get(), FOther.get()});
    }
    std::shared_ptr<const Frame> GetFrame(int N) override {
        auto F = std::make_shared<Frame>(*FChild->GetFrame(N));
        const std::shared_ptr<const Frame> Other = FOther->GetFrame(N);
        if (F->Type == PixelType::YUY2) {
            Blend(F->PlaneData(0), Other->PlaneData(0), F->PlaneBytes(0), FLuma ? 0 : 1);
            return F;
        }
        for (int Plane = FLuma ? 0 : 1; Plane < (FLuma ? 1 : 3); ++Plane)
            Blend(F->PlaneData(Plane), Other->PlaneData(Plane), F->PlaneBytes(Plane), -1);
        return F;
    }

  private:
    // Every byte, or every other from Odd (YUY2's luma 0, chroma 1).
    void Blend(uint8_t* To, const uint8_t* From, std::size_t Bytes, int Odd) const {
        const std::size_t Step = Odd < 0 ? 1 : 2;
        const int Keep = 32768 - FWeight;
        for (std::size_t I = Odd < 0 ? 0 : std::size_t(Odd); I < Bytes; I += Step)
            To[I] = static_cast<uint8_t>((To[I] * Keep + From[I] * FWeight + 16384) >> 15);
    }
    ClipPtr FOther;
    bool FLuma;
    int FWeight;
};

// As in Avisynth, a weight outside 0 .. 1 is taken as the nearer end.
Value MergePlanes(const std::string& Function, const Args& A, bool Luma) {
    const ClipPtr Child = A.AsClip(0), Other = A.AsClip(1);
    const VideoInfo Info = Child->Info();
    CheckYuv(Function, Info);
    CheckSameFormat(Function, Info, Other->Info());
    CheckSameSize(Function, Info, Other->Info());
    if (!Luma && Info.Type == PixelType::Y8)
        throw EvalError(Function + ": a Y8 clip has no chroma");
    const double Weight = A.AsFloat(2, 1.0);
    if (std::isnan(Weight))
        throw EvalError(Function + ": weight must be a number from 0.0 to 1.0");
    const int Fixed = static_cast<int>(std::lround(std::clamp(Weight, 0.0, 1.0) * 32768));
    if (Fixed == 0)
        return Child;
    return ClipPtr(std::make_shared<MergePlanesClip>(Child, Other, Luma, Fixed));
}

} // namespace

void RegisterChannelAdjust(FunctionTable& T) {
    T.Add("Invert", "c[channels]s", [](CallContext&, const Args& A) { return Invert(A); });
    T.Add("RGBAdjust",
          "c[r]f[g]f[b]f[a]f[rb]f[gb]f[bb]f[ab]f[rg]f[gg]f[bg]f[ag]f[analyze]b[dither]b",
          [](CallContext&, const Args& A) { return RgbAdjust(A); });
    T.Add("MergeLuma", "cc[weight]f",
          [](CallContext&, const Args& A) { return MergePlanes("MergeLuma", A, true); });
    T.Add("MergeChroma", "cc[weight]f",
          [](CallContext&, const Args& A) { return MergePlanes("MergeChroma", A, false); });
}

} // namespace qavs
