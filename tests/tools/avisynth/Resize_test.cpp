// Avisynth's resizers: the fixed-point resampler against a double-precision
// reference of each kernel, the mapping of source to output positions, and
// the script functions with their argument errors.

#include "Clips.h"
#include "Engine.h"
#include "ResizeKernels.h"
#include "TestKit.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <tuple>

using namespace qm_test;

namespace {

// The kernels as Avisynth's documentation gives them, in double precision.
double Sinc(double X) {
    return X == 0 ? 1.0 : std::sin(std::numbers::pi * X) / (std::numbers::pi * X);
}

double MitchellNetravali(double X, double B, double C) {
    X = std::fabs(X);
    if (X < 1)
        return ((12 - 9 * B - 6 * C) * X * X * X + (-18 + 12 * B + 6 * C) * X * X + (6 - 2 * B)) /
               6;
    if (X < 2)
        return ((-B - 6 * C) * X * X * X + (6 * B + 30 * C) * X * X + (-12 * B - 48 * C) * X +
                (8 * B + 24 * C)) /
               6;
    return 0;
}

double Spline36(double X) {
    X = std::fabs(X);
    if (X < 1)
        return ((13.0 / 11 * X - 453.0 / 209) * X - 3.0 / 209) * X + 1;
    if (X < 2)
        return ((-6.0 / 11 * (X - 1) + 270.0 / 209) * (X - 1) - 156.0 / 209) * (X - 1);
    if (X < 3)
        return ((1.0 / 11 * (X - 2) - 45.0 / 209) * (X - 2) + 26.0 / 209) * (X - 2);
    return 0;
}

double Spline16(double X) {
    X = std::fabs(X);
    if (X < 1)
        return ((X - 9.0 / 5) * X - 1.0 / 5) * X + 1;
    if (X < 2)
        return ((-1.0 / 3 * (X - 1) + 4.0 / 5) * (X - 1) - 7.0 / 15) * (X - 1);
    return 0;
}

double Spline64(double X) {
    X = std::fabs(X);
    const double T = X - std::floor(X);
    if (X < 1)
        return ((49.0 / 41 * T - 6387.0 / 2911) * T - 3.0 / 2911) * T + 1;
    if (X < 2)
        return ((-24.0 / 41 * T + 4032.0 / 2911) * T - 2328.0 / 2911) * T;
    if (X < 3)
        return ((6.0 / 41 * T - 1008.0 / 2911) * T + 582.0 / 2911) * T;
    if (X < 4)
        return ((-1.0 / 41 * T + 168.0 / 2911) * T - 97.0 / 2911) * T;
    return 0;
}

struct KernelCase {
    const char* Name;
    qavs::ResizeKernel Kernel;
    double Support;
    std::function<double(double)> Reference;
};

void PrintTo(const KernelCase& K, std::ostream* Out) {
    *Out << K.Name;
}

const KernelCase Kernels[] = {
    {"Point", qavs::ResizeKernel::Point(), 0.0001, [](double) { return 1.0; }},
    {"Bilinear", qavs::ResizeKernel::Bilinear(), 1,
     [](double X) { return std::max(0.0, 1 - std::fabs(X)); }},
    {"Bicubic", qavs::ResizeKernel::Bicubic(1.0 / 3, 1.0 / 3), 2,
     [](double X) { return MitchellNetravali(X, 1.0 / 3, 1.0 / 3); }},
    {"CatmullRom", qavs::ResizeKernel::Bicubic(0, 0.5), 2,
     [](double X) { return MitchellNetravali(X, 0, 0.5); }},
    {"Lanczos3", qavs::ResizeKernel::Lanczos(3), 3,
     [](double X) { return std::fabs(X) < 3 ? Sinc(X) * Sinc(X / 3) : 0; }},
    {"Lanczos4", qavs::ResizeKernel::Lanczos(4), 4,
     [](double X) { return std::fabs(X) < 4 ? Sinc(X) * Sinc(X / 4) : 0; }},
    {"Blackman4", qavs::ResizeKernel::Blackman(4), 4,
     [](double X) {
         const double A = std::numbers::pi * X / 4;
         return std::fabs(X) < 4 ? Sinc(X) * (0.42 + 0.5 * std::cos(A) + 0.08 * std::cos(2 * A))
                                 : 0;
     }},
    {"Spline16", qavs::ResizeKernel::Spline16(), 2, Spline16},
    {"Spline36", qavs::ResizeKernel::Spline36(), 3, Spline36},
    {"Spline64", qavs::ResizeKernel::Spline64(), 4, Spline64},
    {"Gauss30", qavs::ResizeKernel::Gauss(30), 4,
     [](double X) { return std::pow(2.0, -3 * X * X); }},
};

// A window of a line of Source samples onto Target samples.
struct Mapping {
    int Source;
    double Start, Size;
    int Target;
};

const Mapping Mappings[] = {
    {64, 0, 64, 128}, {64, 0, 64, 40},      {64, 0, 64, 37},
    {64, 0, 64, 16},  {64, 3.25, 50.5, 96}, {64, 0.5, 64, 64},
};

std::vector<uint8_t> Noise(int Count, unsigned Seed) {
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Samples(static_cast<std::size_t>(Count));
    for (uint8_t& S : Samples)
        S = static_cast<uint8_t>(Random() & 255);
    return Samples;
}

// Output I of the reference: centred as Avisynth centres it, the kernel
// widened by the downscale ratio, the weights normalised; nothing for an
// output whose kernel reaches past the line (those slide inwards).
std::optional<double> ReferenceSample(const KernelCase& K, const Mapping& M,
                                      const std::vector<uint8_t>& Line, int I) {
    const double Step = std::min(1.0, M.Target / M.Size);
    const double Reach = K.Support / Step;
    const double Pos = std::ceil(Reach * 2) == 1 ? M.Start + I * M.Size / M.Target
                                                 : M.Start + (I + 0.5) * M.Size / M.Target - 0.5;
    const int Last = static_cast<int>(Pos + Reach);
    const int First = Last - static_cast<int>(std::ceil(Reach * 2)) + 1;
    if (First < 0 || Last >= M.Source)
        return std::nullopt;
    double Sum = 0, Total = 0;
    for (int S = First; S <= Last; ++S) {
        const double W = K.Reference((S - Pos) * Step);
        Sum += W * Line[static_cast<std::size_t>(S)];
        Total += W;
    }
    return std::clamp(Sum / Total, 0.0, 255.0);
}

class KernelTable : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTable, MatchesTheDoubleReferenceAlongRowsAndColumns) {
    const KernelCase& K = GetParam();
    for (const Mapping& M : Mappings) {
        qavs::ResizeProgram Program;
        ASSERT_TRUE(
            qavs::MakeResizeProgram(K.Kernel, M.Source, M.Start, M.Size, M.Target, Program));
        // One line, used once as a row and once as a column.
        const std::vector<uint8_t> Line = Noise(M.Source, 7);
        std::vector<uint8_t> Row(static_cast<std::size_t>(M.Target)), Column(Row.size());
        qavs::ResampleRows({Line.data(), M.Source, 1, M.Source},
                           {Row.data(), M.Target, 1, M.Target}, Program);
        qavs::ResampleColumns({Line.data(), 1, M.Source, 1}, {Column.data(), 1, M.Target, 1},
                              Program);
        int Compared = 0;
        for (int I = 0; I < M.Target; ++I) {
            const std::optional<double> Expected = ReferenceSample(K, M, Line, I);
            if (!Expected)
                continue;
            ++Compared;
            EXPECT_NEAR(Row[static_cast<std::size_t>(I)], *Expected, 1.0)
                << K.Name << " " << M.Source << "->" << M.Target << " at " << I;
            EXPECT_EQ(Column[static_cast<std::size_t>(I)], Row[static_cast<std::size_t>(I)]);
        }
        EXPECT_GE(Compared, M.Target / 4) << K.Name;
    }
}

// Whole planes go through in bands and blocks of 16 and 32, with SSE2 and
// AVX2; each row and column must come out as it does alone.
TEST_P(KernelTable, PlanesResampleEveryLineAlike) {
    const KernelCase& K = GetParam();
    constexpr int Lines = 53;
    for (const Mapping& M : Mappings)
        for (const qavs::ResizeVectors Vectors :
             {qavs::ResizeVectors::Wide, qavs::ResizeVectors::Narrow}) {
            qavs::ResizeProgram Program;
            ASSERT_TRUE(
                qavs::MakeResizeProgram(K.Kernel, M.Source, M.Start, M.Size, M.Target, Program));
            const std::vector<uint8_t> Plane = Noise(M.Source * Lines, 11);
            std::vector<uint8_t> Rows(static_cast<std::size_t>(M.Target * Lines)),
                Columns(Rows.size());
            qavs::ResampleRows({Plane.data(), M.Source, Lines, M.Source},
                               {Rows.data(), M.Target, Lines, M.Target}, Program, Vectors);
            qavs::ResampleColumns({Plane.data(), Lines, M.Source, Lines},
                                  {Columns.data(), Lines, M.Target, Lines}, Program, Vectors);
            for (int L = 0; L < Lines; ++L) {
                std::vector<uint8_t> Line(static_cast<std::size_t>(M.Source)),
                    Row(static_cast<std::size_t>(M.Target)), Column(Row.size());
                for (int S = 0; S < M.Source; ++S)
                    Line[static_cast<std::size_t>(S)] =
                        Plane[static_cast<std::size_t>(L * M.Source + S)];
                qavs::ResampleRows({Line.data(), M.Source, 1, M.Source},
                                   {Row.data(), M.Target, 1, M.Target}, Program,
                                   qavs::ResizeVectors::Narrow);
                for (int S = 0; S < M.Source; ++S)
                    Line[static_cast<std::size_t>(S)] =
                        Plane[static_cast<std::size_t>(S * Lines + L)];
                qavs::ResampleColumns({Line.data(), 1, M.Source, 1},
                                      {Column.data(), 1, M.Target, 1}, Program,
                                      qavs::ResizeVectors::Narrow);
                for (int I = 0; I < M.Target; ++I) {
                    ASSERT_EQ(Rows[static_cast<std::size_t>(L * M.Target + I)],
                              Row[static_cast<std::size_t>(I)])
                        << K.Name << " row " << L << " at " << I;
                    ASSERT_EQ(Columns[static_cast<std::size_t>(I * Lines + L)],
                              Column[static_cast<std::size_t>(I)])
                        << K.Name << " column " << L << " at " << I;
                }
            }
        }
}

TEST_P(KernelTable, WeightsOfEveryOutputAddUpToOne) {
    const KernelCase& K = GetParam();
    for (const Mapping& M : Mappings) {
        qavs::ResizeProgram Program;
        ASSERT_TRUE(
            qavs::MakeResizeProgram(K.Kernel, M.Source, M.Start, M.Size, M.Target, Program));
        for (int I = 0; I < M.Target; ++I) {
            int Sum = 0;
            for (int J = 0; J < Program.TapCount; ++J)
                Sum += Program.Coefficients[static_cast<std::size_t>(I * Program.TapCount + J)];
            EXPECT_EQ(Sum, qavs::ResizeUnit) << K.Name << " output " << I;
            EXPECT_GE(Program.Start[static_cast<std::size_t>(I)], 0);
            EXPECT_LE(Program.Start[static_cast<std::size_t>(I)] + Program.TapCount, M.Source);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resize, KernelTable, ::testing::ValuesIn(Kernels),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// swscale with the same kernel as a second, independent resampler: a
// smooth picture must come out within one code value away from the edges
// (swscale treats the edges its own way).
struct SwscaleCase {
    const char* Name;
    qavs::ResizeKernel Kernel;
    int Flags;
    double Params[2];
};

const SwscaleCase SwscaleKernels[] = {
    {"Bilinear", qavs::ResizeKernel::Bilinear(), SWS_BILINEAR, {0, 0}},
    {"Bicubic", qavs::ResizeKernel::Bicubic(1.0 / 3, 1.0 / 3), SWS_BICUBIC, {1.0 / 3, 1.0 / 3}},
    {"Lanczos3", qavs::ResizeKernel::Lanczos(3), SWS_LANCZOS, {3, 0}},
};

std::vector<uint8_t> SwscaleResize(const SwscaleCase& C, const std::vector<uint8_t>& Source,
                                   int Width, int Height, int ToWidth, int ToHeight) {
    const std::unique_ptr<SwsContext, void (*)(SwsContext*)> Context(
        sws_getContext(Width, Height, AV_PIX_FMT_GRAY8, ToWidth, ToHeight, AV_PIX_FMT_GRAY8,
                       C.Flags | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, C.Params),
        sws_freeContext);
    std::vector<uint8_t> Result(static_cast<std::size_t>(ToWidth * ToHeight));
    const uint8_t* const From[1] = {Source.data()};
    uint8_t* const To[1] = {Result.data()};
    const int FromStride[1] = {Width}, ToStride[1] = {ToWidth};
    if (Context)
        sws_scale(Context.get(), From, FromStride, 0, Height, To, ToStride);
    return Result;
}

TEST(ResizeAgainstSwscale, SmoothPicturesAgreeWithinOne) {
    constexpr int Width = 96, Height = 64;
    std::vector<uint8_t> Source(static_cast<std::size_t>(Width * Height));
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Source[static_cast<std::size_t>(Y * Width + X)] =
                static_cast<uint8_t>(128 + 60 * std::sin(X * 0.3) * std::cos(Y * 0.2) + 0.3 * X);
    for (const SwscaleCase& C : SwscaleKernels)
        for (const auto& [ToWidth, ToHeight] :
             {std::pair{144, 96}, std::pair{64, 40}, std::pair{200, 130}}) {
            qavs::ResizeProgram Across, Down;
            ASSERT_TRUE(qavs::MakeResizeProgram(C.Kernel, Width, 0, Width, ToWidth, Across));
            ASSERT_TRUE(qavs::MakeResizeProgram(C.Kernel, Height, 0, Height, ToHeight, Down));
            std::vector<uint8_t> Wide(static_cast<std::size_t>(ToWidth * Height)),
                Ours(static_cast<std::size_t>(ToWidth * ToHeight));
            qavs::ResampleRows({Source.data(), Width, Height, Width},
                               {Wide.data(), ToWidth, Height, ToWidth}, Across);
            qavs::ResampleColumns({Wide.data(), ToWidth, Height, ToWidth},
                                  {Ours.data(), ToWidth, ToHeight, ToWidth}, Down);
            const std::vector<uint8_t> Theirs =
                SwscaleResize(C, Source, Width, Height, ToWidth, ToHeight);
            for (int Y = 4; Y < ToHeight - 4; ++Y)
                for (int X = 4; X < ToWidth - 4; ++X) {
                    const std::size_t I = static_cast<std::size_t>(Y * ToWidth + X);
                    ASSERT_NEAR(Ours[I], Theirs[I], 1)
                        << C.Name << " " << ToWidth << "x" << ToHeight << " at " << X << "," << Y;
                }
        }
}

// Clips of the test's own pictures, resized through the script functions.
class ResizeScripts : public ::testing::Test {
  protected:
    qavs::Environment Env;
    TTempDir Dir{"qavs-resize-"};

    // Every plane a ramp along the rows: sample X is Step * X.
    static qavs::ClipPtr RampClip(int Width, int Height, int Step) {
        std::shared_ptr<qavs::Frame> F = qavs::NewFrame(Width, Height);
        for (int Plane = 0; Plane < 3; ++Plane)
            for (int Y = 0; Y < F->PlaneHeight(Plane); ++Y)
                for (int X = 0; X < F->PlaneWidth(Plane); ++X)
                    F->PlaneData(Plane)[Y * F->PlaneWidth(Plane) + X] =
                        static_cast<uint8_t>(Step * X);
        qavs::VideoInfo Info;
        Info.Width = Width;
        Info.Height = Height;
        Info.FpsNumerator = 25;
        Info.FrameCount = 1;
        return std::make_shared<qavs::ConstantClip>(Info, F);
    }

    qavs::ClipPtr Call(const std::string& Name, std::vector<qavs::Value> Values,
                       std::vector<std::string> Names = {}) {
        Names.resize(Values.size());
        const qavs::Value V = Env.Invoke(Name, Values, Names);
        return std::get<qavs::ClipPtr>(V);
    }

    static std::vector<int> RowOf(const qavs::ClipPtr& Clip, int Plane) {
        const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(0);
        const uint8_t* Data = F->PlaneData(Plane);
        return std::vector<int>(Data, Data + F->PlaneWidth(Plane));
    }

    std::string ErrorOf(const std::string& Script) {
        WriteFile(Dir / "main.avs", Script);
        try {
            qavs::Environment Fresh;
            Fresh.EvaluateFile(Dir / "main.avs");
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return {};
    }
};

const char* const Resizers[] = {
    "PointResize",    "BilinearResize", "BicubicResize",  "LanczosResize",  "Lanczos4Resize",
    "BlackmanResize", "Spline16Resize", "Spline36Resize", "Spline64Resize", "GaussResize"};

TEST_F(ResizeScripts, TheSameSizeGivesTheSamePixels) {
    const qavs::ClipPtr Bars = Call("ColorBars", {64, 48});
    for (const char* Name : Resizers) {
        const qavs::ClipPtr Resized = Call(Name, {Bars, 64, 48});
        EXPECT_EQ(Resized->GetFrame(0)->Data, Bars->GetFrame(0)->Data) << Name;
    }
}

TEST_F(ResizeScripts, AFlatPictureStaysFlatDownAndUp) {
    const qavs::ClipPtr Flat = Call("BlankClip", {1, 160, 120, 0x5A2FC8, std::string("YV12")},
                                    {"length", "width", "height", "color_yuv", "pixel_type"});
    for (const char* Name : Resizers)
        for (const auto& [Width, Height] : {std::pair{50, 38}, std::pair{202, 250}}) {
            const std::shared_ptr<const qavs::Frame> F =
                Call(Name, {Flat, Width, Height})->GetFrame(0);
            ASSERT_EQ(F->Width, Width);
            for (int Plane = 0; Plane < 3; ++Plane) {
                const uint8_t* Data = F->PlaneData(Plane);
                const int Expected = (0x5A2FC8 >> (16 - 8 * Plane)) & 255;
                const int Count = F->PlaneWidth(Plane) * F->PlaneHeight(Plane);
                EXPECT_EQ(std::count(Data, Data + Count, Expected), Count)
                    << Name << " plane " << Plane;
            }
        }
}

TEST_F(ResizeScripts, BilinearDoublesARampBetweenItsSamples) {
    const std::vector<int> Luma = RowOf(Call("BilinearResize", {RampClip(8, 4, 16), 16, 4}), 0);
    // Output X sits at source X / 2 - 1/4; the ends hold the edge sample.
    EXPECT_EQ(Luma,
              (std::vector<int>{0, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 112}));
}

TEST_F(ResizeScripts, AFractionalLeftEdgeShiftsLumaAndHalvesForChroma) {
    const qavs::ClipPtr Ramp = RampClip(16, 4, 8);
    const qavs::ClipPtr Shifted =
        Call("BilinearResize", {Ramp, 16, 4, 1.0}, {"", "", "", "src_left"});
    // Luma moves one sample, chroma half of one of its own.
    EXPECT_EQ(RowOf(Shifted, 0), (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96,
                                                   104, 112, 120, 120}));
    EXPECT_EQ(RowOf(Shifted, 1), (std::vector<int>{4, 12, 20, 28, 36, 44, 52, 56}));
    // Half the width from 0.5 on, twice as wide: output X sits at 1/4 + X/2.
    const std::vector<int> Half = RowOf(Call("Spline36Resize", {Ramp, 16, 4, 0.5, 0.0, 8.0}), 0);
    for (int X = 3; X < 12; ++X)
        EXPECT_NEAR(Half[static_cast<std::size_t>(X)], 8 * (0.25 + X / 2.0), 1) << X;
}

TEST_F(ResizeScripts, PointRepeatsAndPicksWholeSamples) {
    const qavs::ClipPtr Ramp = RampClip(8, 4, 16);
    EXPECT_EQ(RowOf(Call("PointResize", {Ramp, 16, 4}), 0),
              (std::vector<int>{0, 0, 16, 16, 32, 32, 48, 48, 64, 64, 80, 80, 96, 96, 112, 112}));
    EXPECT_EQ(RowOf(Call("PointResize", {Ramp, 4, 4}), 0), (std::vector<int>{0, 32, 64, 96}));
}

// Resized frames are filled again once nobody holds them: a frame still
// held keeps its picture while the next ones are made.
TEST_F(ResizeScripts, HeldFramesKeepTheirPictures) {
    const qavs::ClipPtr Two =
        Call("UnalignedSplice", {Call("BlankClip", {1, 64, 48, 0x204060, std::string("YV12")},
                                      {"length", "width", "height", "color_yuv", "pixel_type"}),
                                 Call("BlankClip", {3, 64, 48, 0xA08070, std::string("YV12")},
                                      {"length", "width", "height", "color_yuv", "pixel_type"})});
    const qavs::ClipPtr Resized = Call("Spline36Resize", {Two, 96, 40});
    const std::shared_ptr<const qavs::Frame> First = Resized->GetFrame(0);
    const std::vector<uint8_t> Picture = First->Data;
    for (int N = 1; N < 4; ++N)
        EXPECT_EQ(Resized->GetFrame(N)->PlaneData(0)[0], 0xA0);
    EXPECT_EQ(First->Data, Picture);
    EXPECT_EQ(First->PlaneData(0)[0], 0x20);
}

TEST_F(ResizeScripts, ACroppedFilmFrameBecomes720pScope) {
    WriteFile(Dir / "film.avs", "BlankClip(length=120, width=1920, height=1080, fps=24000, "
                                "fps_denominator=1001, pixel_type=\"YV12\")\n"
                                "Crop(0, 140, 0, -140).Spline36Resize(1280, 536)");
    const qavs::Value V = Env.EvaluateFile(Dir / "film.avs");
    const qavs::ClipPtr Clip = std::get<qavs::ClipPtr>(V);
    const qavs::VideoInfo I = Clip->Info();
    EXPECT_EQ(std::tuple(I.Width, I.Height, I.FpsNumerator, I.FpsDenominator, I.FrameCount),
              std::tuple(1280, 536, 24000u, 1001u, 120));
    EXPECT_EQ(Clip->GetFrame(119)->Data.size(), 1280u * 536 * 3 / 2);
}

struct ErrorCase {
    const char* Name;
    const char* Script;
    const char* Message;
};

void PrintTo(const ErrorCase& E, std::ostream* Out) {
    *Out << E.Name;
}

class ResizeErrors : public ResizeScripts, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ResizeErrors, NameTheLineAndTheReason) {
    const std::string Message = ErrorOf(GetParam().Script);
    EXPECT_NE(Message.find("main.avs, line 2: "), std::string::npos) << Message;
    EXPECT_NE(Message.find(GetParam().Message), std::string::npos) << Message;
}

const ErrorCase Errors[] = {
    {"ZeroWidth", "ColorBars(64, 48)\nSpline36Resize(0, 48)",
     "Spline36Resize: width must be greater than 0"},
    {"NegativeHeight", "ColorBars(64, 48)\nBilinearResize(64, -2)",
     "BilinearResize: height must be greater than 0"},
    {"OddWidth", "ColorBars(64, 48, pixel_type=\"YV12\")\nLanczosResize(63, 48)",
     "LanczosResize: YV12 width must be a multiple of 2, not 63"},
    {"OddHeight", "ColorBars(64, 48, pixel_type=\"YV12\")\nPointResize(64, 47)",
     "PointResize: YV12 height must be a multiple of 2, not 47"},
    {"HugeWidth", "ColorBars(64, 48)\nGaussResize(2147483646, 48)",
     "GaussResize: the frame size 2147483646x48 is out of range"},
    {"TooSmallForKernel", "BlankClip(width=4, height=4, pixel_type=\"YV12\")\nSpline36Resize(8, 8)",
     "Spline36Resize: source image too small for this resize method. Width=2, Support=3"},
    {"EmptyWindow", "ColorBars(64, 48)\nBicubicResize(32, 24, src_left=10, src_width=-54)",
     "BicubicResize: the source window must have a positive width and height"},
    {"HugeWindow", "ColorBars(64, 48)\nBlackmanResize(32, 24, 10000000.0)",
     "BlackmanResize: the source window is out of range"},
    {"WrongType", "ColorBars(64, 48)\nSpline64Resize(32, \"24\")",
     "invalid arguments to function \"Spline64Resize\""},
};

INSTANTIATE_TEST_SUITE_P(Resize, ResizeErrors, ::testing::ValuesIn(Errors),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
