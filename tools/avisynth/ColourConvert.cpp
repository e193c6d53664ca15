#include "ColourConvert.h"

#include "Clips.h"
#include "Names.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qavs {

std::optional<ColourMatrix> MatrixNamed(const std::string& Name) {
    struct Named {
        const char* Name;
        ColourMatrix Matrix;
    };
    static const Named Known[] = {
        {"Rec601", {0.299, 0.114, false}},    {"Rec709", {0.2126, 0.0722, false}},
        {"PC.601", {0.299, 0.114, true}},     {"PC601", {0.299, 0.114, true}},
        {"PC.709", {0.2126, 0.0722, true}},   {"PC709", {0.2126, 0.0722, true}},
        {"Rec2020", {0.2627, 0.0593, false}}, {"PC.2020", {0.2627, 0.0593, true}},
    };
    for (const Named& K : Known)
        if (SameName(Name, K.Name))
            return K.Matrix;
    return std::nullopt;
}

namespace {

// Integer matrices with 16 fraction bits: within a hundredth of a code value
// of the double formula before rounding.
constexpr int Bits = 16;
constexpr int Half = 1 << (Bits - 1);

int Fixed(double V) {
    return static_cast<int>(std::lround(V * (1 << Bits)));
}

uint8_t Clip8(int V) {
    return static_cast<uint8_t>(std::clamp(V, 0, 255));
}

struct Scales {
    double Luma, Chroma; // code values per unit of the normalised signal
    int Black;           // the code value of black
};

Scales ScalesOf(const ColourMatrix& M) {
    return M.FullRange ? Scales{255.0, 255.0, 0} : Scales{219.0, 224.0, 16};
}

// Rows of the forward matrix, applied to R, G, B in code values.
struct Forward {
    int Y[3], U[3], V[3];
    int Black;
};

Forward ForwardOf(const ColourMatrix& M) {
    const Scales S = ScalesOf(M);
    const double Kg = 1 - M.Kr - M.Kb;
    const double L = S.Luma / 255, C = S.Chroma / 255;
    const double Ub = 2 * (1 - M.Kb), Vr = 2 * (1 - M.Kr);
    Forward F{};
    const double Y[3] = {M.Kr * L, Kg * L, M.Kb * L};
    const double U[3] = {-M.Kr * C / Ub, -Kg * C / Ub, (1 - M.Kb) * C / Ub};
    const double V[3] = {(1 - M.Kr) * C / Vr, -Kg * C / Vr, -M.Kb * C / Vr};
    for (int I = 0; I < 3; ++I) {
        F.Y[I] = Fixed(Y[I]);
        F.U[I] = Fixed(U[I]);
        F.V[I] = Fixed(V[I]);
    }
    F.Black = S.Black;
    return F;
}

// The inverse, applied to Y - black, U - 128, V - 128.
struct Inverse {
    int Y, RV, GU, GV, BU;
    int Black;
};

Inverse InverseOf(const ColourMatrix& M) {
    const Scales S = ScalesOf(M);
    const double Kg = 1 - M.Kr - M.Kb;
    const double L = 255 / S.Luma, C = 255 / S.Chroma;
    return Inverse{Fixed(L),
                   Fixed(2 * (1 - M.Kr) * C),
                   Fixed(-2 * M.Kb * (1 - M.Kb) / Kg * C),
                   Fixed(-2 * M.Kr * (1 - M.Kr) / Kg * C),
                   Fixed(2 * (1 - M.Kb) * C),
                   S.Black};
}

// RGB24 or RGB32 to YV24 (or Y8, whose chroma is not kept).
std::shared_ptr<Frame> RgbToPlanar(const Frame& Source, PixelType Target, const ColourMatrix& M) {
    const Forward F = ForwardOf(M);
    std::shared_ptr<Frame> Out = NewFrame(Source.Width, Source.Height, Target);
    const int Step = BytesPerPixel(Source.Type);
    const bool Chroma = Target != PixelType::Y8;
    const int Offset = (F.Black << Bits) + Half, Centre = (128 << Bits) + Half;
    for (int Row = 0; Row < Source.Height; ++Row) {
        const uint8_t* In =
            Source.PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Source.RowBytes(0);
        const std::ptrdiff_t At = static_cast<std::ptrdiff_t>(Row) * Source.Width;
        uint8_t* Y = Out->PlaneData(0) + At;
        for (int X = 0; X < Source.Width; ++X, In += Step) {
            const int B = In[0], G = In[1], R = In[2];
            Y[X] = Clip8((F.Y[0] * R + F.Y[1] * G + F.Y[2] * B + Offset) >> Bits);
            if (!Chroma)
                continue;
            Out->PlaneData(1)[At + X] =
                Clip8((F.U[0] * R + F.U[1] * G + F.U[2] * B + Centre) >> Bits);
            Out->PlaneData(2)[At + X] =
                Clip8((F.V[0] * R + F.V[1] * G + F.V[2] * B + Centre) >> Bits);
        }
    }
    return Out;
}

// YV24 to RGB24 or RGB32 (alpha opaque).
std::shared_ptr<Frame> PlanarToRgb(const Frame& Source, PixelType Target, const ColourMatrix& M) {
    const Inverse I = InverseOf(M);
    std::shared_ptr<Frame> Out = NewFrame(Source.Width, Source.Height, Target);
    const int Step = BytesPerPixel(Target);
    for (int Row = 0; Row < Source.Height; ++Row) {
        const std::ptrdiff_t At = static_cast<std::ptrdiff_t>(Row) * Source.Width;
        const uint8_t *Ys = Source.PlaneData(0) + At, *Us = Source.PlaneData(1) + At,
                      *Vs = Source.PlaneData(2) + At;
        uint8_t* To = Out->PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Out->RowBytes(0);
        for (int X = 0; X < Source.Width; ++X, To += Step) {
            const int Y = (Ys[X] - I.Black) * I.Y + Half, U = Us[X] - 128, V = Vs[X] - 128;
            To[0] = Clip8((Y + I.BU * U) >> Bits);
            To[1] = Clip8((Y + I.GU * U + I.GV * V) >> Bits);
            To[2] = Clip8((Y + I.RV * V) >> Bits);
            if (Step == 4)
                To[3] = 255;
        }
    }
    return Out;
}

std::shared_ptr<Frame> RgbToRgb(const Frame& Source, PixelType Target) {
    std::shared_ptr<Frame> Out = NewFrame(Source.Width, Source.Height, Target);
    const int From = BytesPerPixel(Source.Type), To = BytesPerPixel(Target);
    const std::size_t Pixels = static_cast<std::size_t>(Source.Width) * Source.Height;
    const uint8_t* In = Source.Data.data();
    uint8_t* Put = Out->Data.data();
    for (std::size_t P = 0; P < Pixels; ++P, In += From, Put += To) {
        Put[0] = In[0];
        Put[1] = In[1];
        Put[2] = In[2];
        if (To == 4)
            Put[3] = 255;
    }
    return Out;
}

// YUY2 (Y0 U Y1 V) to YV16 and back: the same samples, only moved.
std::shared_ptr<Frame> UnpackYuy2(const Frame& Source) {
    std::shared_ptr<Frame> Out = NewFrame(Source.Width, Source.Height, PixelType::YV16);
    const int Pairs = Source.Width / 2;
    for (int Row = 0; Row < Source.Height; ++Row) {
        const uint8_t* In =
            Source.PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Source.RowBytes(0);
        uint8_t* Y = Out->PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Source.Width;
        uint8_t* U = Out->PlaneData(1) + static_cast<std::ptrdiff_t>(Row) * Pairs;
        uint8_t* V = Out->PlaneData(2) + static_cast<std::ptrdiff_t>(Row) * Pairs;
        for (int P = 0; P < Pairs; ++P, In += 4) {
            Y[2 * P] = In[0];
            U[P] = In[1];
            Y[2 * P + 1] = In[2];
            V[P] = In[3];
        }
    }
    return Out;
}

std::shared_ptr<Frame> PackYuy2(const Frame& Source) {
    std::shared_ptr<Frame> Out = NewFrame(Source.Width, Source.Height, PixelType::YUY2);
    const int Pairs = Source.Width / 2;
    for (int Row = 0; Row < Source.Height; ++Row) {
        uint8_t* To = Out->PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Out->RowBytes(0);
        const uint8_t* Y = Source.PlaneData(0) + static_cast<std::ptrdiff_t>(Row) * Source.Width;
        const uint8_t* U = Source.PlaneData(1) + static_cast<std::ptrdiff_t>(Row) * Pairs;
        const uint8_t* V = Source.PlaneData(2) + static_cast<std::ptrdiff_t>(Row) * Pairs;
        for (int P = 0; P < Pairs; ++P, To += 4) {
            To[0] = Y[2 * P];
            To[1] = U[P];
            To[2] = Y[2 * P + 1];
            To[3] = V[P];
        }
    }
    return Out;
}

// Where chroma sample 0 sits, in luma samples, along one axis of a plane
// subsampled by 1 << Shift (0 for none).
double SitingOffset(int Shift, bool Horizontal, ChromaSiting Siting, bool Is420) {
    if (Shift == 0)
        return 0;
    if (Horizontal && (!Is420 || Siting == ChromaSiting::Mpeg2))
        return 0;
    return ((1 << Shift) - 1) / 2.0;
}

// The resizer's window start that moves samples sited at OffIn (spaced
// 1 << ShiftIn luma samples) onto samples sited at OffOut: the resizer
// itself lines up the centres of both lines.
double WindowStart(int ShiftIn, int ShiftOut, double OffIn, double OffOut) {
    const double Ratio = static_cast<double>(1 << ShiftOut) / (1 << ShiftIn);
    return (OffOut - OffIn) / (1 << ShiftIn) - Ratio / 2 + 0.5;
}

// The kernel if the line is long enough for it, else a shorter one.
ResizeProgram ProgramFor(const ResizeKernel& Kernel, int Source, double Start, int Target) {
    ResizeProgram P;
    for (const ResizeKernel& K : {Kernel, ResizeKernel::Bilinear(), ResizeKernel::Point()})
        if (MakeResizeProgram(K, Source, Start, Source, Target, P))
            return P;
    return P;
}

struct Axis {
    int ShiftIn, ShiftOut;
};

// One chroma plane from In's subsampling to Out's.
void ResampleChromaPlane(const Frame& In, Frame& Out, int Plane, const ConvertOptions& O) {
    const Axis H{ChromaShiftX(In.Type), ChromaShiftX(Out.Type)};
    const Axis V{ChromaShiftY(In.Type), ChromaShiftY(Out.Type)};
    const bool In420 = V.ShiftIn == 1, Out420 = V.ShiftOut == 1;
    const int InW = In.PlaneWidth(Plane), InH = In.PlaneHeight(Plane);
    const int OutW = Out.PlaneWidth(Plane), OutH = Out.PlaneHeight(Plane);

    // Across first, into a plane of the new width and the old height.
    std::vector<uint8_t> Wide;
    const uint8_t* Middle = In.PlaneData(Plane);
    if (H.ShiftIn != H.ShiftOut) {
        Wide.resize(static_cast<std::size_t>(OutW) * InH);
        const double Start =
            WindowStart(H.ShiftIn, H.ShiftOut, SitingOffset(H.ShiftIn, true, O.InSiting, In420),
                        SitingOffset(H.ShiftOut, true, O.OutSiting, Out420));
        ResampleRows({In.PlaneData(Plane), InW, InH, InW}, {Wide.data(), OutW, InH, OutW},
                     ProgramFor(O.Chroma, InW, Start, OutW));
        Middle = Wide.data();
    }
    uint8_t* Target = Out.PlaneData(Plane);
    if (V.ShiftIn == V.ShiftOut) {
        std::memcpy(Target, Middle, static_cast<std::size_t>(OutW) * OutH);
        return;
    }
    if (!O.Interlaced) {
        const double Start =
            WindowStart(V.ShiftIn, V.ShiftOut, SitingOffset(V.ShiftIn, false, {}, false),
                        SitingOffset(V.ShiftOut, false, {}, false));
        ResampleColumns({Middle, OutW, InH, OutW}, {Target, OutW, OutH, OutW},
                        ProgramFor(O.Chroma, InH, Start, OutH));
        return;
    }
    // Each field alone: its 4:2:0 chroma sits a quarter (top) or three
    // quarters (bottom) of the way between the field's luma rows.
    for (int Parity = 0; Parity < 2; ++Parity) {
        const double Sited = 0.25 + 0.5 * Parity;
        const double Start =
            WindowStart(V.ShiftIn, V.ShiftOut, In420 ? Sited : 0, Out420 ? Sited : 0);
        const int FieldIn = InH / 2, FieldOut = OutH / 2;
        ResampleColumns(
            {Middle + static_cast<std::ptrdiff_t>(Parity) * OutW, OutW, FieldIn, 2 * OutW},
            {Target + static_cast<std::ptrdiff_t>(Parity) * OutW, OutW, FieldOut, 2 * OutW},
            ProgramFor(O.Chroma, FieldIn, Start, FieldOut));
    }
}

// A planar YUV frame with other subsampling (Y8 included).
std::shared_ptr<Frame> Resubsample(const Frame& In, PixelType Target, const ConvertOptions& O) {
    std::shared_ptr<Frame> Out = NewFrame(In.Width, In.Height, Target);
    std::memcpy(Out->PlaneData(0), In.PlaneData(0), In.PlaneBytes(0));
    if (Target == PixelType::Y8)
        return Out;
    for (int Plane = 1; Plane < 3; ++Plane) {
        if (In.Type == PixelType::Y8)
            std::memset(Out->PlaneData(Plane), 128, Out->PlaneBytes(Plane));
        else
            ResampleChromaPlane(In, *Out, Plane, O);
    }
    return Out;
}

bool Is420(PixelType T) {
    return T == PixelType::YV12 || T == PixelType::I420;
}

} // namespace

Yuv RgbPixelToYuv(int R, int G, int B, const ColourMatrix& M) {
    const Forward F = ForwardOf(M);
    const int Offset = (F.Black << Bits) + Half, Centre = (128 << Bits) + Half;
    return Yuv{Clip8((F.Y[0] * R + F.Y[1] * G + F.Y[2] * B + Offset) >> Bits),
               Clip8((F.U[0] * R + F.U[1] * G + F.U[2] * B + Centre) >> Bits),
               Clip8((F.V[0] * R + F.V[1] * G + F.V[2] * B + Centre) >> Bits)};
}

std::shared_ptr<const Frame> ConvertFrame(std::shared_ptr<const Frame> Source, PixelType Target,
                                          const ConvertOptions& Options) {
    if (Source->Type == Target)
        return Source;
    if (IsRgb(Source->Type) && IsRgb(Target))
        return RgbToRgb(*Source, Target);
    // YV12 and I420 differ only in name here.
    if (Is420(Source->Type) && Is420(Target)) {
        auto Out = std::make_shared<Frame>(*Source);
        Out->Type = Target;
        return Out;
    }
    std::shared_ptr<const Frame> Planar = Source;
    if (IsRgb(Source->Type))
        Planar = RgbToPlanar(*Source, Target == PixelType::Y8 ? PixelType::Y8 : PixelType::YV24,
                             Options.Matrix);
    else if (Source->Type == PixelType::YUY2)
        Planar = UnpackYuy2(*Source);
    if (IsRgb(Target)) {
        if (Planar->Type != PixelType::YV24)
            Planar = Resubsample(*Planar, PixelType::YV24, Options);
        return PlanarToRgb(*Planar, Target, Options.Matrix);
    }
    const PixelType Layout = Target == PixelType::YUY2 ? PixelType::YV16 : Target;
    if (Planar->Type != Layout && !(Is420(Planar->Type) && Is420(Layout)))
        Planar = Resubsample(*Planar, Layout, Options);
    if (Target == PixelType::YUY2)
        return PackYuy2(*Planar);
    if (Planar->Type == Target)
        return Planar;
    auto Out = std::make_shared<Frame>(*Planar);
    Out->Type = Target;
    return Out;
}

} // namespace qavs
