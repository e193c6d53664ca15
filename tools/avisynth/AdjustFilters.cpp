// Filters that change sample values in place: Greyscale, Tweak and Levels.
// Each works out a table once and maps every frame through it: luma and
// chroma samples of YUV formats apart (chroma as U, V pairs where the hue
// turns), the B, G, R bytes of RGB alike (alpha stays).

#include "FilterKit.h"
#include "Names.h"
#include "Registry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace qavs {

namespace {

using Table = std::array<uint8_t, 256>;

Table Identity() {
    Table T;
    for (int I = 0; I < 256; ++I)
        T[static_cast<std::size_t>(I)] = static_cast<uint8_t>(I);
    return T;
}

// What a MapClip does to each sample.
struct SampleMap {
    Table Luma = Identity();   // Y, or B, G and R of RGB
    Table Chroma = Identity(); // U and V alike
    // U, V pairs: the entry at U * 256 + V holds U' * 256 + V'; when
    // present it takes the place of Chroma.
    std::vector<uint16_t> Pairs;
    // RGB to grey with these weights (of 65536) for B, G, R.
    std::optional<std::array<int, 3>> GreyWeights;
};

class MapClip : public ChildClip {
  public:
    MapClip(ClipPtr Child, SampleMap Map) : ChildClip(std::move(Child)), FMap(std::move(Map)) {}
    std::shared_ptr<const Frame> GetFrame(int N) override {
        std::shared_ptr<Frame> F = std::make_shared<Frame>(*FChild->GetFrame(N));
        if (IsRgb(F->Type))
            MapRgb(*F);
        else if (F->Type == PixelType::YUY2)
            MapYuy2(*F);
        else
            MapPlanar(*F);
        return F;
    }

  private:
    void MapPlanar(Frame& F) const;
    void MapYuy2(Frame& F) const;
    void MapRgb(Frame& F) const;
    void MapPair(uint8_t& U, uint8_t& V) const {
        if (FMap.Pairs.empty()) {
            U = FMap.Chroma[U];
            V = FMap.Chroma[V];
            return;
        }
        const uint16_t Out = FMap.Pairs[static_cast<std::size_t>(U) * 256 + V];
        U = static_cast<uint8_t>(Out >> 8);
        V = static_cast<uint8_t>(Out);
    }
    SampleMap FMap;
};

void MapClip::MapPlanar(Frame& F) const {
    uint8_t* Y = F.PlaneData(0);
    for (std::size_t I = 0; I < F.PlaneBytes(0); ++I)
        Y[I] = FMap.Luma[Y[I]];
    if (F.Planes() < 3)
        return;
    uint8_t* U = F.PlaneData(1);
    uint8_t* V = F.PlaneData(2);
    for (std::size_t I = 0; I < F.PlaneBytes(1); ++I)
        MapPair(U[I], V[I]);
}

void MapClip::MapYuy2(Frame& F) const {
    uint8_t* P = F.PlaneData(0);
    for (std::size_t I = 0; I + 3 < F.PlaneBytes(0); I += 4) {
        P[I] = FMap.Luma[P[I]];
        P[I + 2] = FMap.Luma[P[I + 2]];
        MapPair(P[I + 1], P[I + 3]);
    }
}

void MapClip::MapRgb(Frame& F) const {
    const int Step = BytesPerPixel(F.Type);
    uint8_t* P = F.PlaneData(0);
    for (std::size_t I = 0; I + static_cast<std::size_t>(Step) <= F.PlaneBytes(0);
         I += static_cast<std::size_t>(Step)) {
        if (FMap.GreyWeights) {
            const std::array<int, 3>& W = *FMap.GreyWeights;
            const int Grey =
                std::min((W[0] * P[I] + W[1] * P[I + 1] + W[2] * P[I + 2] + 32768) >> 16, 255);
            P[I] = P[I + 1] = P[I + 2] = static_cast<uint8_t>(Grey);
        }
        for (int C = 0; C < 3; ++C)
            P[I + static_cast<std::size_t>(C)] = FMap.Luma[P[I + static_cast<std::size_t>(C)]];
    }
}

ClipPtr Greyscale(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    SampleMap Map;
    Map.Chroma.fill(128);
    if (A.Has(1) && !IsRgb(Child->Info().Type))
        throw EvalError("Greyscale: invalid \"matrix\" parameter (RGB data only)");
    if (IsRgb(Child->Info().Type)) {
        const std::string Matrix = A.AsString(1, "Rec601");
        // BT.601, BT.709 and plain average luma, in 1/65536.
        if (SameName(Matrix, "Rec601"))
            Map.GreyWeights = std::array<int, 3>{7471, 38470, 19595};
        else if (SameName(Matrix, "Rec709"))
            Map.GreyWeights = std::array<int, 3>{4732, 46871, 13933};
        else if (SameName(Matrix, "Average"))
            Map.GreyWeights = std::array<int, 3>{21845, 21845, 21845};
        else
            throw EvalError("Greyscale: invalid \"matrix\" parameter (must be matrix=\"Rec601\", "
                            "\"Rec709\" or \"Average\")");
    }
    return std::make_shared<MapClip>(Child, std::move(Map));
}

double Finite(const std::string& Function, const char* Name, double V) {
    if (!std::isfinite(V))
        throw EvalError(Function + ": " + Name + " must be a finite number");
    return V;
}

// Tweak's parameters after the clip, in order.
struct TweakParams {
    double Hue, Sat, Bright, Cont;
    bool Coring;
    double StartHue, EndHue, MaxSat, MinSat, Interp;
};

// Avisynth's choice of chroma pairs to adjust: a hue (degrees from the U
// axis towards V) within StartHue .. EndHue and a saturation (the distance
// from grey; 119 is 100%) within MinSat .. MaxSat, or within Interp of
// those, where the saturation applied eases back towards 1 (in 1/512).
bool InRange(const TweakParams& P, int U, int V, int& Sat) {
    double Hue = std::atan2(double(V), double(U)) * 180 / std::numbers::pi;
    if (Hue < 0)
        Hue += 360;
    if (P.StartHue < P.EndHue ? Hue > P.EndHue || Hue < P.StartHue
                              : Hue < P.StartHue && Hue > P.EndHue)
        return false;
    const double Low = 1.19 * P.MinSat, High = 1.19 * P.MaxSat;
    const double Square = double(U * U + V * V);
    if (Low * Low <= Square && Square <= High * High)
        return true;
    if (P.Interp == 0)
        return false;
    const double Lowest = std::max(Low - P.Interp, 0.0), Highest = std::min(High + P.Interp, 180.0);
    if (Square < Lowest * Lowest || Highest * Highest < Square)
        return false;
    const double Saturation = std::min(std::sqrt(Square), 180.0);
    const double Off = Saturation < Low ? Low - Saturation : Saturation - High;
    Sat += static_cast<int>((512 - Sat) * Off / (P.Interp + 1));
    return true;
}

// Avisynth's tables: luma through contrast and brightness around 16,
// chroma pairs turned by the hue and scaled by the saturation in 1/512,
// rounded down; with coring, luma stays in 16 .. 235 and chroma in 16 .. 240.
SampleMap TweakMap(const TweakParams& P) {
    SampleMap Map;
    const int Low = P.Coring ? 16 : 0, HighY = P.Coring ? 235 : 255, HighUv = P.Coring ? 240 : 255;
    for (int I = 0; I < 256; ++I) {
        const double Y = (I - 16) * P.Cont + P.Bright + 16.5;
        Map.Luma[static_cast<std::size_t>(I)] =
            static_cast<uint8_t>(std::clamp(static_cast<long>(Y), long{Low}, long{HighY}));
    }
    const bool Everywhere = P.StartHue == 0 && P.EndHue == 360 && P.MaxSat == 150 && P.MinSat == 0;
    const double Angle = P.Hue * std::numbers::pi / 180;
    const double Sin = std::sin(Angle), Cos = std::cos(Angle);
    const int Sat = static_cast<int>(P.Sat * 512);
    Map.Pairs.resize(65536);
    for (int U = 0; U < 256; ++U)
        for (int V = 0; V < 256; ++V) {
            const int Du = U - 128, Dv = V - 128;
            int Scale = Sat;
            int Uo = U, Vo = V;
            if (Everywhere || InRange(P, Du, Dv, Scale)) {
                Uo = (static_cast<int>((Du * Cos + Dv * Sin) * Scale) >> 9) + 128;
                Vo = (static_cast<int>((Dv * Cos - Du * Sin) * Scale) >> 9) + 128;
            }
            Uo = std::clamp(Uo, Low, HighUv);
            Vo = std::clamp(Vo, Low, HighUv);
            Map.Pairs[static_cast<std::size_t>(U * 256 + V)] = static_cast<uint16_t>(Uo << 8 | Vo);
        }
    return Map;
}

// Numbers beyond these would overflow the fixed-point tables.
double Bounded(const std::string& Function, const char* Name, double V, double Limit) {
    if (!(std::fabs(V) <= Limit))
        throw EvalError(Function + ": " + Name + " must lie within -" +
                        std::to_string(static_cast<long>(Limit)) + " to " +
                        std::to_string(static_cast<long>(Limit)));
    return V;
}

void CheckTweakRanges(const TweakParams& P) {
    if (P.StartHue < 0 || P.StartHue >= 360)
        throw EvalError("Tweak: startHue must be greater than or equal to 0.0 and less than 360.0");
    if (P.EndHue <= 0 || P.EndHue > 360)
        throw EvalError("Tweak: endHue must be greater than 0.0 and less than or equal to 360.0");
    if (P.MinSat >= P.MaxSat)
        throw EvalError("Tweak: MinSat must be less than MaxSat");
    if (P.MinSat < 0 || P.MinSat >= 150)
        throw EvalError("Tweak: minSat must be greater than or equal to 0 and less than 150.");
    if (P.MaxSat <= 0 || P.MaxSat > 150)
        throw EvalError("Tweak: maxSat must be greater than 0 and less than or equal to 150.");
    if (P.Interp >= 32 || P.Interp < 0)
        throw EvalError("Tweak: P must be greater than or equal to 0 and less than 32.");
}

ClipPtr Tweak(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    if (IsRgb(Child->Info().Type))
        throw EvalError("Tweak: YUV data only (no RGB); use ConvertToYV12 first");
    const std::string F = "Tweak";
    const TweakParams P{Bounded(F, "hue", A.AsFloat(1, 0), 1e6),
                        Bounded(F, "sat", A.AsFloat(2, 1), 1e4),
                        Bounded(F, "bright", A.AsFloat(3, 0), 1e6),
                        Bounded(F, "cont", A.AsFloat(4, 1), 1e4),
                        A.AsBool(5, true),
                        Bounded(F, "startHue", A.AsFloat(7, 0), 1e6),
                        Bounded(F, "endHue", A.AsFloat(8, 360), 1e6),
                        Bounded(F, "maxSat", A.AsFloat(9, 150), 1e6),
                        Bounded(F, "minSat", A.AsFloat(10, 0), 1e6),
                        Bounded(F, "interp", A.AsFloat(11, 16), 1e6)};
    CheckTweakRanges(P);
    return std::make_shared<MapClip>(Child, TweakMap(P));
}

// A chroma sample through Levels, as Avisynth+ computes it: the distance
// from grey scaled in single precision and rounded half up, so that equal
// input and output ranges keep every value. (Avisynth 2.6 divided integers
// towards zero and moved half of the values below grey by one.)
int LevelsChroma(int Sample, int OutRange, int64_t Divisor) {
    const float Scaled = static_cast<float>(Sample - 128) * static_cast<float>(OutRange) /
                             static_cast<float>(Divisor) +
                         128.0f + 0.5f;
    return static_cast<int>(std::clamp(Scaled, -1.0f, 256.0f));
}

// Avisynth's Levels: input_low .. input_high through the gamma curve onto
// output_low .. output_high; with coring, YUV luma counts 16 .. 235 as the
// full range.
ClipPtr Levels(const Args& A) {
    const ClipPtr Child = A.AsClip(0);
    const int InLow = A.AsInt(1), InHigh = A.AsInt(3);
    const double Gamma = Finite("Levels", "gamma", A.AsFloat(2));
    const int OutLow = A.AsInt(4), OutHigh = A.AsInt(5);
    const bool Coring = A.AsBool(6, true);
    if (Gamma <= 0)
        throw EvalError("Levels: gamma must be positive");
    for (const int V : {InLow, InHigh, OutLow, OutHigh})
        if (V < -65536 || V > 65536)
            throw EvalError("Levels: levels must lie within -65536 to 65536, not " +
                            std::to_string(V));
    const bool Yuv = !IsRgb(Child->Info().Type);
    const bool Cored = Coring && Yuv;
    const int64_t Divisor = int64_t{InHigh} - InLow + (InHigh == InLow ? 1 : 0);
    SampleMap Map;
    for (int I = 0; I < 256; ++I) {
        double P = Cored ? ((I - 16) * (255.0 / 219.0) - InLow) / double(Divisor)
                         : (I - InLow) / double(Divisor);
        P = std::pow(std::clamp(P, 0.0, 1.0), 1 / Gamma) * (OutHigh - OutLow) + OutLow;
        const long Level = Cored ? static_cast<long>(std::floor(P * (219.0 / 255.0) + 16.5))
                                 : static_cast<long>(std::floor(P + 0.5));
        Map.Luma[static_cast<std::size_t>(I)] =
            static_cast<uint8_t>(std::clamp<long>(Level, Cored ? 16 : 0, Cored ? 235 : 255));
        Map.Chroma[static_cast<std::size_t>(I)] = static_cast<uint8_t>(std::clamp(
            LevelsChroma(I, OutHigh - OutLow, Divisor), Cored ? 16 : 0, Cored ? 240 : 255));
    }
    return std::make_shared<MapClip>(Child, std::move(Map));
}

} // namespace

void RegisterAdjustFilters(FunctionTable& T) {
    T.Add("Greyscale", "c[matrix]s",
          [](CallContext&, const Args& A) { return Value(Greyscale(A)); });
    T.Add("Grayscale", "c[matrix]s",
          [](CallContext&, const Args& A) { return Value(Greyscale(A)); });
    T.Add("Tweak",
          "c[hue]f[sat]f[bright]f[cont]f[coring]b[sse]b[startHue]f[endHue]f[maxSat]f[minSat]f"
          "[interp]f[dither]b",
          [](CallContext&, const Args& A) { return Value(Tweak(A)); });
    T.Add("Levels", "cifiii[coring]b[dither]b",
          [](CallContext&, const Args& A) { return Value(Levels(A)); });
    RegisterOverlay(T);
}

} // namespace qavs
