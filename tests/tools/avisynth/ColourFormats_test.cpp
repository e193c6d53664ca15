// The colour formats: ConvertTo* against the matrices' formulas in double
// precision, round trips, interlaced 4:2:0 chroma, the clip properties, and
// the filters that must keep or check the format (Crop, the resizers,
// splicing).

#include "Clips.h"
#include "Engine.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <tuple>

using namespace qm_test;
using qavs::PixelType;

namespace {

struct Matrix {
    const char* Name;
    double Kr, Kb;
    bool Full;
};

const Matrix Matrices[] = {
    {"Rec601", 0.299, 0.114, false},
    {"Rec709", 0.2126, 0.0722, false},
    {"PC.601", 0.299, 0.114, true},
    {"PC.709", 0.2126, 0.0722, true},
};

struct Rgb {
    double R, G, B;
};
struct Yuv {
    double Y, U, V;
};

// E'y = Kr R + Kg G + Kb B; Cb = (B - E'y) / (2 (1 - Kb)); Cr likewise; then
// onto 16..235 / 16..240 or 0..255.
Yuv Forward(const Matrix& M, Rgb C) {
    const double Luma = M.Kr * C.R + (1 - M.Kr - M.Kb) * C.G + M.Kb * C.B;
    const double Cb = (C.B - Luma) / (2 * (1 - M.Kb)), Cr = (C.R - Luma) / (2 * (1 - M.Kr));
    if (M.Full)
        return {Luma, 128 + Cb, 128 + Cr};
    return {16 + Luma * 219 / 255, 128 + Cb * 224 / 255, 128 + Cr * 224 / 255};
}

Rgb Inverse(const Matrix& M, Yuv C) {
    const double Luma = M.Full ? C.Y : (C.Y - 16) * 255 / 219;
    const double Cb = M.Full ? C.U - 128 : (C.U - 128) * 255 / 224;
    const double Cr = M.Full ? C.V - 128 : (C.V - 128) * 255 / 224;
    const double R = Luma + 2 * (1 - M.Kr) * Cr, B = Luma + 2 * (1 - M.Kb) * Cb;
    const double G = (Luma - M.Kr * R - M.Kb * B) / (1 - M.Kr - M.Kb);
    const auto Clamp = [](double V) { return std::clamp(V, 0.0, 255.0); };
    return {Clamp(R), Clamp(G), Clamp(B)};
}

// Sample access by luma position, whatever the layout.
int RowBytes(const qavs::Frame& F, int Plane) {
    return F.RowBytes(Plane);
}

uint8_t* At(qavs::Frame& F, int Plane, int X, int Y) {
    return F.PlaneData(Plane) + static_cast<std::ptrdiff_t>(Y) * RowBytes(F, Plane) + X;
}

void PutYuv(qavs::Frame& F, int X, int Y, uint8_t L, uint8_t U, uint8_t V) {
    if (F.Type == PixelType::YUY2) {
        uint8_t* Pair = At(F, 0, (X & ~1) * 2, Y);
        Pair[(X & 1) * 2] = L;
        Pair[1] = U;
        Pair[3] = V;
        return;
    }
    *At(F, 0, X, Y) = L;
    if (F.Planes() == 1)
        return;
    const int Cx = X >> qavs::ChromaShiftX(F.Type), Cy = Y >> qavs::ChromaShiftY(F.Type);
    *At(F, 1, Cx, Cy) = U;
    *At(F, 2, Cx, Cy) = V;
}

Yuv GetYuv(const qavs::Frame& Const, int X, int Y) {
    auto& F = const_cast<qavs::Frame&>(Const);
    if (F.Type == PixelType::YUY2) {
        const uint8_t* Pair = At(F, 0, (X & ~1) * 2, Y);
        return {static_cast<double>(Pair[(X & 1) * 2]), static_cast<double>(Pair[1]),
                static_cast<double>(Pair[3])};
    }
    if (F.Planes() == 1)
        return {static_cast<double>(*At(F, 0, X, Y)), 128, 128};
    const int Cx = X >> qavs::ChromaShiftX(F.Type), Cy = Y >> qavs::ChromaShiftY(F.Type);
    return {static_cast<double>(*At(F, 0, X, Y)), static_cast<double>(*At(F, 1, Cx, Cy)),
            static_cast<double>(*At(F, 2, Cx, Cy))};
}

void PutRgb(qavs::Frame& F, int X, int Y, const uint8_t (&Bgra)[4]) {
    std::copy_n(Bgra, qavs::BytesPerPixel(F.Type), At(F, 0, X * qavs::BytesPerPixel(F.Type), Y));
}

Rgb GetRgb(const qavs::Frame& Const, int X, int Y) {
    auto& F = const_cast<qavs::Frame&>(Const);
    const uint8_t* P = At(F, 0, X * qavs::BytesPerPixel(F.Type), Y);
    return {static_cast<double>(P[2]), static_cast<double>(P[1]), static_cast<double>(P[0])};
}

qavs::ClipPtr ClipOf(std::shared_ptr<qavs::Frame> F) {
    qavs::VideoInfo Info;
    Info.Width = F->Width;
    Info.Height = F->Height;
    Info.Type = F->Type;
    Info.FpsNumerator = 25;
    Info.FrameCount = 1;
    return std::make_shared<qavs::ConstantClip>(Info, std::move(F));
}

// 16x16 blocks of one colour each: the middle of a block is far enough from
// its edges for every chroma kernel, so it shows the matrix alone.
constexpr int Block = 16, Width = 64, Height = 32;

bool InMiddle(int X, int Y) {
    return X % Block >= 6 && X % Block < 10 && Y % Block >= 6 && Y % Block < 10;
}

std::shared_ptr<qavs::Frame> RgbBlocks(PixelType Type, unsigned Seed) {
    std::mt19937 Random(Seed);
    std::shared_ptr<qavs::Frame> F = qavs::NewFrame(Width, Height, Type);
    for (int By = 0; By < Height; By += Block)
        for (int Bx = 0; Bx < Width; Bx += Block) {
            uint8_t Colour[4];
            for (uint8_t& C : Colour)
                C = static_cast<uint8_t>(Random() & 255);
            for (int Y = By; Y < By + Block; ++Y)
                for (int X = Bx; X < Bx + Block; ++X)
                    PutRgb(*F, X, Y, Colour);
        }
    return F;
}

// Y 16..235, U and V 16..240: legal limited-range values.
std::shared_ptr<qavs::Frame> YuvBlocks(PixelType Type, unsigned Seed) {
    std::mt19937 Random(Seed);
    std::shared_ptr<qavs::Frame> F = qavs::NewFrame(Width, Height, Type);
    for (int By = 0; By < Height; By += Block)
        for (int Bx = 0; Bx < Width; Bx += Block) {
            const auto L = static_cast<uint8_t>(16 + Random() % 220);
            const auto U = static_cast<uint8_t>(16 + Random() % 225);
            const auto V = static_cast<uint8_t>(16 + Random() % 225);
            for (int Y = By; Y < By + Block; ++Y)
                for (int X = Bx; X < Bx + Block; ++X)
                    PutYuv(*F, X, Y, L, U, V);
        }
    return F;
}

class Formats : public ::testing::Test {
  protected:
    qavs::Environment Env;
    TTempDir Dir{"qavs-formats-"};

    qavs::ClipPtr Call(const std::string& Name, std::vector<qavs::Value> Values,
                       std::vector<std::string> Names = {}) {
        Names.resize(Values.size());
        return std::get<qavs::ClipPtr>(Env.Invoke(Name, Values, Names));
    }

    qavs::Value Property(const std::string& Name, const qavs::ClipPtr& Clip) {
        return Env.Invoke(Name, {Clip}, {""});
    }

    std::string ErrorOf(const std::string& Script) {
        WriteFile(Dir / "main.avs", Script);
        try {
            qavs::Environment Fresh;
            const qavs::Value V = Fresh.EvaluateFile(Dir / "main.avs");
            std::get<qavs::ClipPtr>(V)->GetFrame(0);
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return {};
    }
};

struct FormatCase {
    const char* Name;
    PixelType Type;
};

const FormatCase YuvFormats[] = {
    {"YV12", PixelType::YV12}, {"I420", PixelType::I420}, {"YUY2", PixelType::YUY2},
    {"YV16", PixelType::YV16}, {"YV24", PixelType::YV24}, {"Y8", PixelType::Y8},
};

class MatrixTable : public Formats,
                    public ::testing::WithParamInterface<std::tuple<Matrix, FormatCase>> {};

void PrintTo(const Matrix& M, std::ostream* Out) {
    *Out << M.Name;
}
void PrintTo(const FormatCase& F, std::ostream* Out) {
    *Out << F.Name;
}

TEST_P(MatrixTable, RgbToYuvFollowsTheFormula) {
    const auto& [M, Format] = GetParam();
    for (const PixelType Source : {PixelType::RGB24, PixelType::RGB32}) {
        const std::shared_ptr<qavs::Frame> Picture = RgbBlocks(Source, 5);
        const qavs::ClipPtr Converted =
            Call(std::string("ConvertTo") + Format.Name, {ClipOf(Picture), M.Name}, {"", "matrix"});
        const std::shared_ptr<const qavs::Frame> F = Converted->GetFrame(0);
        ASSERT_EQ(F->Type, Format.Type);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                if (!InMiddle(X, Y))
                    continue;
                const Yuv Expected = Forward(M, GetRgb(*Picture, X, Y));
                const Yuv Got = GetYuv(*F, X, Y);
                ASSERT_NEAR(Got.Y, Expected.Y, 1) << X << "," << Y;
                if (Format.Type == PixelType::Y8)
                    continue;
                ASSERT_NEAR(Got.U, Expected.U, 1) << X << "," << Y;
                ASSERT_NEAR(Got.V, Expected.V, 1) << X << "," << Y;
            }
    }
}

TEST_P(MatrixTable, YuvToRgbFollowsTheFormula) {
    const auto& [M, Format] = GetParam();
    const std::shared_ptr<qavs::Frame> Picture = YuvBlocks(Format.Type, 9);
    for (const char* Target : {"ConvertToRGB24", "ConvertToRGB32"}) {
        const std::shared_ptr<const qavs::Frame> F =
            Call(Target, {ClipOf(Picture), M.Name}, {"", "matrix"})->GetFrame(0);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                if (!InMiddle(X, Y))
                    continue;
                const Rgb Expected = Inverse(M, GetYuv(*Picture, X, Y));
                const Rgb Got = GetRgb(*F, X, Y);
                ASSERT_NEAR(Got.R, Expected.R, 1) << Target << " " << X << "," << Y;
                ASSERT_NEAR(Got.G, Expected.G, 1) << Target << " " << X << "," << Y;
                ASSERT_NEAR(Got.B, Expected.B, 1) << Target << " " << X << "," << Y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Convert, MatrixTable,
                         ::testing::Combine(::testing::ValuesIn(Matrices),
                                            ::testing::ValuesIn(YuvFormats)),
                         [](const auto& Info) {
                             std::string Name = std::string(std::get<0>(Info.param).Name) + "_" +
                                                std::get<1>(Info.param).Name;
                             std::replace(Name.begin(), Name.end(), '.', '_');
                             return Name;
                         });

TEST_F(Formats, TheDefaultMatrixIsRec601) {
    const qavs::ClipPtr Picture = ClipOf(RgbBlocks(PixelType::RGB32, 3));
    EXPECT_EQ(Call("ConvertToYV24", {Picture})->GetFrame(0)->Data,
              Call("ConvertToYV24", {Picture, "rec601"}, {"", "matrix"})->GetFrame(0)->Data);
    EXPECT_NE(Call("ConvertToYV24", {Picture})->GetFrame(0)->Data,
              Call("ConvertToYV24", {Picture, "Rec709"}, {"", "matrix"})->GetFrame(0)->Data);
}

// Repacking loses nothing; through the matrix and back RGB stays within
// the rounding of the two steps.
TEST_F(Formats, RoundTrips) {
    struct Trip {
        PixelType Start;
        std::vector<const char*> Steps;
        PixelType End;
        int Tolerance;
    };
    const Trip Trips[] = {
        {PixelType::YV16, {"ConvertToYUY2", "ConvertToYV16"}, PixelType::YV16, 0},
        {PixelType::YUY2, {"ConvertToYV16", "ConvertToYUY2"}, PixelType::YUY2, 0},
        // I420 counts as YV12, so ConvertToYV12 leaves it as it is.
        {PixelType::YV12, {"ConvertToI420", "ConvertToYV12"}, PixelType::I420, 0},
        {PixelType::YV24, {"ConvertToY8", "ConvertToYV24", "ConvertToY8"}, PixelType::Y8, 0},
        {PixelType::RGB24, {"ConvertToRGB32", "ConvertToRGB24"}, PixelType::RGB24, 0},
        {PixelType::RGB32, {"ConvertToYV24", "ConvertToRGB32"}, PixelType::RGB32, 2},
    };
    for (const Trip& T : Trips) {
        const std::shared_ptr<qavs::Frame> Picture =
            IsRgb(T.Start) ? RgbBlocks(T.Start, 21) : YuvBlocks(T.Start, 21);
        if (T.Start == PixelType::RGB32)
            for (std::size_t I = 3; I < Picture->Data.size(); I += 4)
                Picture->Data[I] = 255; // the way back makes alpha opaque
        qavs::ClipPtr Clip = ClipOf(Picture);
        for (const char* Step : T.Steps)
            Clip = Call(Step, {Clip});
        const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(0);
        ASSERT_EQ(F->Type, T.End) << T.Steps.front();
        const std::vector<uint8_t>& Want = Picture->Data;
        const std::size_t Compared = std::min(Want.size(), F->Data.size());
        for (std::size_t I = 0; I < Compared; ++I)
            ASSERT_NEAR(F->Data[I], Want[I], T.Tolerance) << T.Steps.front() << " byte " << I;
    }
}

TEST_F(Formats, ConvertingToTheOwnFormatGivesTheClipItself) {
    for (const auto& [Name, Type] : YuvFormats) {
        const qavs::ClipPtr Clip = ClipOf(YuvBlocks(Type, 1));
        const std::string Own =
            Type == PixelType::I420 ? "ConvertToYV12" : std::string("ConvertTo") + Name;
        EXPECT_EQ(Call(Own, {Clip}), Clip) << Name;
    }
    const qavs::ClipPtr Rgb24 = ClipOf(RgbBlocks(PixelType::RGB24, 1));
    EXPECT_EQ(Call("ConvertToRGB", {Rgb24}), Rgb24);
    EXPECT_EQ(Call("ConvertToRGB32", {Rgb24})->Info().Type, PixelType::RGB32);
}

// Even rows one chroma, odd rows another: per field they are flat, so an
// interlaced 4:2:0 conversion keeps them apart exactly and a progressive
// one mixes them.
TEST_F(Formats, InterlacedChromaStaysWithItsField) {
    std::shared_ptr<qavs::Frame> Picture = qavs::NewFrame(32, 16, PixelType::YV24);
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 32; ++X)
            PutYuv(*Picture, X, Y, 100, Y % 2 ? 200 : 60, Y % 2 ? 40 : 180);
    const qavs::ClipPtr Source = ClipOf(Picture);
    const qavs::ClipPtr Fields = Call("ConvertToYV12", {Source, true}, {"", "interlaced"});
    const std::shared_ptr<const qavs::Frame> F = Fields->GetFrame(0);
    for (int Row = 0; Row < F->PlaneHeight(1); ++Row)
        for (int X = 0; X < F->PlaneWidth(1); ++X) {
            // 4:2:0 chroma rows alternate between the fields too.
            ASSERT_EQ(F->PlaneData(1)[Row * F->PlaneWidth(1) + X], Row % 2 ? 200 : 60) << Row;
            ASSERT_EQ(F->PlaneData(2)[Row * F->PlaneWidth(2) + X], Row % 2 ? 40 : 180) << Row;
        }
    const std::shared_ptr<const qavs::Frame> Back =
        Call("ConvertToYV24", {Fields, true}, {"", "interlaced"})->GetFrame(0);
    EXPECT_EQ(Back->Data, Picture->Data);

    const std::shared_ptr<const qavs::Frame> Mixed = Call("ConvertToYV12", {Source})->GetFrame(0);
    EXPECT_NEAR(Mixed->PlaneData(1)[Mixed->PlaneWidth(1) * 2 + 3], 130, 2);
}

// Pictures smaller than the chroma kernel's reach, every way round: the
// conversion falls back to shorter kernels and stays inside the frames.
TEST_F(Formats, TinyPicturesConvertEveryWay) {
    const char* const Targets[] = {"ConvertToYV12",  "ConvertToI420", "ConvertToYUY2",
                                   "ConvertToYV16",  "ConvertToYV24", "ConvertToY8",
                                   "ConvertToRGB24", "ConvertToRGB32"};
    for (const char* From : Targets)
        for (const char* To : Targets)
            for (const auto& [W, H] : {std::pair{2, 4}, std::pair{6, 8}})
                for (const bool Interlaced : {false, true}) {
                    SCOPED_TRACE(std::string(From) + " to " + To + " " + std::to_string(W) + "x" +
                                 std::to_string(H) + (Interlaced ? " interlaced" : ""));
                    qavs::ClipPtr Clip = Call(From, {ClipOf(YuvBlocks(PixelType::YV24, 2))});
                    Clip = Call("Crop", {Clip, 0, 0, W, H});
                    const std::string Flag = std::string(To) == "ConvertToY8" ? "" : "interlaced";
                    Clip =
                        Flag.empty() ? Call(To, {Clip}) : Call(To, {Clip, Interlaced}, {"", Flag});
                    const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(0);
                    EXPECT_EQ(std::tuple(F->Width, F->Height, F->Type),
                              std::tuple(W, H, Clip->Info().Type));
                    EXPECT_EQ(F->Data.size(), [&] {
                        std::size_t Bytes = 0;
                        for (int P = 0; P < F->Planes(); ++P)
                            Bytes += F->PlaneBytes(P);
                        return Bytes;
                    }());
                }
}

// Ramps show where chroma sits: the default bicubic keeps straight lines
// straight, so away from the edges each sample is the ramp at its place.
// 4:2:0 chroma sits with the left luma sample (MPEG2) or between two
// (MPEG1), and between the rows; 4:2:2 chroma always with the left one.
TEST_F(Formats, ChromaSitsWhereItsPlacementSays) {
    std::shared_ptr<qavs::Frame> Ramp = qavs::NewFrame(Width, Height, PixelType::YV24);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            PutYuv(*Ramp, X, Y, 128, static_cast<uint8_t>(40 + 2 * X),
                   static_cast<uint8_t>(40 + 4 * Y));
    const struct {
        const char* Convert;
        const char* Placement;
        double Across, Down; // where chroma sample 0 sits, in luma samples
    } Cases[] = {
        {"ConvertToYV12", "MPEG2", 0, 0.5},
        {"ConvertToYV12", "MPEG1", 0.5, 0.5},
        {"ConvertToYV16", "", 0, 0},
    };
    // ChromaOutPlacement and ChromaInPlacement are 4:2:0's alone.
    const auto Placed = [&](const char* Function, const qavs::ClipPtr& Clip, const char* Name,
                            const char* Placement) {
        return *Placement ? Call(Function, {Clip, std::string(Placement)}, {"", Name})
                          : Call(Function, {Clip});
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Convert) + " " + C.Placement);
        const qavs::ClipPtr Sub =
            Placed(C.Convert, ClipOf(Ramp), "ChromaOutPlacement", C.Placement);
        const std::shared_ptr<const qavs::Frame> F = Sub->GetFrame(0);
        const int Sx = qavs::ChromaShiftX(F->Type), Sy = qavs::ChromaShiftY(F->Type);
        for (int Y = 4; Y < F->PlaneHeight(1) - 4; ++Y)
            for (int X = 4; X < F->PlaneWidth(1) - 4; ++X) {
                ASSERT_NEAR(F->PlaneData(1)[Y * F->PlaneWidth(1) + X],
                            40 + 2 * ((X << Sx) + C.Across), 0.5)
                    << X << "," << Y;
                ASSERT_NEAR(F->PlaneData(2)[Y * F->PlaneWidth(2) + X],
                            40 + 4 * ((Y << Sy) + C.Down), 0.5)
                    << X << "," << Y;
            }
        // Back to 4:4:4 with the same placement, the ramps return.
        const std::shared_ptr<const qavs::Frame> Back =
            Placed("ConvertToYV24", Sub, "ChromaInPlacement", C.Placement)->GetFrame(0);
        for (int Y = 8; Y < Height - 8; ++Y)
            for (int X = 8; X < Width - 8; ++X) {
                const Yuv Got = GetYuv(*Back, X, Y);
                ASSERT_NEAR(Got.U, 40 + 2 * X, 1) << X << "," << Y;
                ASSERT_NEAR(Got.V, 40 + 4 * Y, 1) << X << "," << Y;
            }
    }
}

TEST_F(Formats, PropertiesNameTheFormat) {
    struct Expect {
        PixelType Type;
        const char* Name;
        std::vector<const char*> True;
    };
    const Expect Cases[] = {
        {PixelType::YV12, "YV12", {"IsYV12", "IsYUV", "IsPlanar"}},
        {PixelType::I420, "I420", {"IsYV12", "IsYUV", "IsPlanar"}},
        {PixelType::YUY2, "YUY2", {"IsYUY2", "IsYUV", "IsInterleaved"}},
        {PixelType::YV16, "YV16", {"IsYV16", "IsYUV", "IsPlanar"}},
        {PixelType::YV24, "YV24", {"IsYV24", "IsYUV", "IsPlanar"}},
        {PixelType::Y8, "Y8", {"IsY8", "IsYUV", "IsPlanar"}},
        {PixelType::RGB24, "RGB24", {"IsRGB", "IsRGB24", "IsInterleaved"}},
        {PixelType::RGB32, "RGB32", {"IsRGB", "IsRGB32", "IsInterleaved"}},
    };
    const char* const Tests[] = {"IsYV12",  "IsYUY2",  "IsYV16",   "IsYV24",
                                 "IsY8",    "IsYV411", "IsRGB",    "IsRGB24",
                                 "IsRGB32", "IsYUV",   "IsPlanar", "IsInterleaved"};
    for (const Expect& E : Cases) {
        const qavs::ClipPtr Clip = Call("BlankClip", {1, 64, 48, std::string(E.Name)},
                                        {"length", "width", "height", "pixel_type"});
        EXPECT_EQ(std::get<std::string>(Property("PixelType", Clip)), E.Name);
        for (const char* Test : Tests) {
            const bool Want = std::find_if(E.True.begin(), E.True.end(), [&](const char* T) {
                                  return std::string(T) == Test;
                              }) != E.True.end();
            EXPECT_EQ(std::get<bool>(Property(Test, Clip)), Want) << E.Name << " " << Test;
        }
    }
}

TEST_F(Formats, BlankClipPaintsEveryFormat) {
    const std::vector<std::string> Names = {"length", "width", "height", "pixel_type", "color"};
    const auto Paint = [&](const char* Type) {
        return Call("BlankClip", {1, 6, 4, std::string(Type), static_cast<int>(0x80FF8000u)}, Names)
            ->GetFrame(0);
    };
    const std::shared_ptr<const qavs::Frame> Rgb32 = Paint("RGB32");
    EXPECT_EQ(std::vector<int>(Rgb32->Data.begin(), Rgb32->Data.begin() + 4),
              (std::vector<int>{0x00, 0x80, 0xFF, 0x80}));
    const std::shared_ptr<const qavs::Frame> Rgb24 = Paint("RGB24");
    EXPECT_EQ(Rgb24->Data.size(), 6u * 4 * 3);
    EXPECT_EQ(std::vector<int>(Rgb24->Data.end() - 3, Rgb24->Data.end()),
              (std::vector<int>{0x00, 0x80, 0xFF}));
    // Orange in limited-range BT.601, as YV12 already paints it.
    const Yuv Orange = GetYuv(*Paint("YV12"), 0, 0);
    for (const char* Type : {"YUY2", "YV16", "YV24", "I420"}) {
        const std::shared_ptr<const qavs::Frame> F = Paint(Type);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 6; ++X) {
                const Yuv Got = GetYuv(*F, X, Y);
                ASSERT_EQ(std::tuple(Got.Y, Got.U, Got.V), std::tuple(Orange.Y, Orange.U, Orange.V))
                    << Type << " " << X << "," << Y;
            }
    }
    EXPECT_EQ(Paint("Y8")->Data, std::vector<uint8_t>(24, static_cast<uint8_t>(Orange.Y)));
}

// The resizers treat a packed format as its planes: YUY2 as YV16, RGB24 as
// RGB32 without alpha.
TEST_F(Formats, PackedFormatsResizeLikeTheirPlanes) {
    const qavs::ClipPtr Yv16 = ClipOf(YuvBlocks(PixelType::YV16, 4));
    const qavs::ClipPtr Rgb24 = ClipOf(RgbBlocks(PixelType::RGB24, 4));
    for (const char* Resizer : {"Spline36Resize", "BilinearResize", "PointResize"})
        for (const auto& [W, H] : {std::pair{96, 40}, std::pair{38, 22}}) {
            SCOPED_TRACE(std::string(Resizer) + " " + std::to_string(W) + "x" + std::to_string(H));
            const qavs::ClipPtr Packed = Call(Resizer, {Call("ConvertToYUY2", {Yv16}), W, H});
            EXPECT_EQ(Packed->Info().Type, PixelType::YUY2);
            EXPECT_EQ(Call("ConvertToYV16", {Packed})->GetFrame(0)->Data,
                      Call(Resizer, {Yv16, W, H})->GetFrame(0)->Data);
            EXPECT_EQ(Call("ConvertToRGB32", {Call(Resizer, {Rgb24, W, H})})->GetFrame(0)->Data,
                      Call(Resizer, {Call("ConvertToRGB32", {Rgb24}), W, H})->GetFrame(0)->Data);
        }
    // Odd sizes are fine where the format has no subsampling along them.
    EXPECT_EQ(Call("LanczosResize", {Rgb24, 33, 17})->GetFrame(0)->Data.size(), 33u * 17 * 3);
    EXPECT_EQ(Call("LanczosResize", {Call("ConvertToYV16", {Rgb24}), 34, 17})->Info().Height, 17);
}

TEST_F(Formats, CropCutsEveryLayoutAtTheSamePlace) {
    const qavs::ClipPtr Picture = ClipOf(RgbBlocks(PixelType::RGB32, 8));
    const qavs::ClipPtr Cropped = Call("Crop", {Picture, 3, 5, 20, 9});
    const std::shared_ptr<const qavs::Frame> F = Cropped->GetFrame(0);
    ASSERT_EQ(std::tuple(F->Width, F->Height, F->Type), std::tuple(20, 9, PixelType::RGB32));
    for (int Y = 0; Y < 9; ++Y)
        for (int X = 0; X < 20; ++X) {
            const Rgb Got = GetRgb(*F, X, Y), Want = GetRgb(*Picture->GetFrame(0), X + 3, Y + 5);
            ASSERT_EQ(std::tuple(Got.R, Got.G, Got.B), std::tuple(Want.R, Want.G, Want.B));
        }
    // The same window of every YUV layout agrees with YV24's.
    const qavs::ClipPtr Yv24 = ClipOf(YuvBlocks(PixelType::YV24, 8));
    for (const char* Layout : {"ConvertToYUY2", "ConvertToYV16", "ConvertToYV12"}) {
        const qavs::ClipPtr Whole = Call(Layout, {Yv24});
        const std::shared_ptr<const qavs::Frame> Part =
            Call("Crop", {Whole, 16, 16, 32, 16})->GetFrame(0);
        const std::shared_ptr<const qavs::Frame> Full = Whole->GetFrame(0);
        for (int Y = 0; Y < 16; ++Y)
            for (int X = 0; X < 32; ++X) {
                const Yuv Got = GetYuv(*Part, X, Y), Want = GetYuv(*Full, X + 16, Y + 16);
                ASSERT_EQ(std::tuple(Got.Y, Got.U, Got.V), std::tuple(Want.Y, Want.U, Want.V))
                    << Layout << " " << X << "," << Y;
            }
    }
}

struct ErrorCase {
    const char* Name;
    const char* Script;
    const char* Message;
};

void PrintTo(const ErrorCase& E, std::ostream* Out) {
    *Out << E.Name;
}

class FormatErrors : public Formats, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FormatErrors, NameTheLineAndTheReason) {
    const std::string Message = ErrorOf(GetParam().Script);
    EXPECT_NE(Message.find("main.avs, line 2: "), std::string::npos) << Message;
    EXPECT_NE(Message.find(GetParam().Message), std::string::npos) << Message;
}

const ErrorCase Errors[] = {
    {"OddWidthToYV12", "BlankClip(width=321, height=240, pixel_type=\"RGB32\")\nConvertToYV12()",
     "ConvertToYV12: width and height must be even for 4:2:0 (YV12) frames, not 321x240"},
    {"OddHeightToYV12", "BlankClip(width=320, height=241, pixel_type=\"YV24\")\nConvertToI420()",
     "ConvertToI420: width and height must be even for 4:2:0 (I420) frames, not 320x241"},
    {"InterlacedHeightToYV12",
     "BlankClip(width=320, height=242, pixel_type=\"YV16\")\nConvertToYV12(interlaced=true)",
     "ConvertToYV12: an interlaced YV12 picture needs a height that is a multiple of 4, not 242"},
    {"OddWidthToYUY2", "BlankClip(width=33, height=20, pixel_type=\"Y8\")\nConvertToYUY2()",
     "ConvertToYUY2: the width must be even for 4:2:2 (YUY2) frames, not 33x20"},
    {"OddWidthToYV16", "BlankClip(width=33, height=21, pixel_type=\"RGB24\")\nConvertToYV16()",
     "ConvertToYV16: the width must be even for 4:2:2 (YV16) frames, not 33x21"},
    {"UnknownMatrix", "BlankClip(pixel_type=\"RGB32\")\nConvertToYV12(matrix=\"Rec.601\")",
     "ConvertToYV12: unknown matrix \"Rec.601\""},
    {"UnknownPlacement", "BlankClip()\nConvertToYV24(ChromaInPlacement=\"DV\")",
     "ConvertToYV24: chroma placement \"DV\" is not supported"},
    {"UnknownChromaResampler", "BlankClip()\nConvertToRGB32(chromaresample=\"magic\")",
     "ConvertToRGB32: chromaresample \"magic\" is not a known resizer"},
    {"HugeRgbClip", "x = 1\nBlankClip(width=16385, height=2, pixel_type=\"RGB32\")",
     "BlankClip: the frame size 16385x2 is out of range"},
    {"OddYuy2Clip", "x = 1\nBlankClip(width=31, height=2, pixel_type=\"YUY2\")",
     "BlankClip: the width must be even for 4:2:2 (YUY2) frames, not 31x2"},
    {"ColorYuvOnRgb", "x = 1\nBlankClip(pixel_type=\"RGB24\", color_yuv=$808080)",
     "BlankClip: color_yuv only valid for YUV color spaces"},
    {"OddCropOfYuy2", "BlankClip(pixel_type=\"YUY2\")\nCrop(1, 1, 64, 48)",
     "Crop: YUY2 pictures can only be cropped by even numbers across"},
    {"OddCropOfYV12", "BlankClip(pixel_type=\"YV12\")\nCrop(2, 1, 64, 48)",
     "Crop: YV12 pictures can only be cropped by even numbers"},
    {"OddResizeOfYV16", "BlankClip(pixel_type=\"YV16\")\nSpline36Resize(321, 241)",
     "Spline36Resize: YV16 width must be a multiple of 2, not 321"},
    {"SpliceOfTwoFormats", "a = BlankClip(pixel_type=\"YV12\")\na + a.ConvertToYUY2()",
     "Splice: video formats don't match (YV12 and YUY2)"},
    {"ConvertWithoutClip", "x = 1\nConvertToYV12(3)",
     "invalid arguments to function \"ConvertToYV12\""},
};

INSTANTIATE_TEST_SUITE_P(Formats, FormatErrors, ::testing::ValuesIn(Errors),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
