// The core filters: realistic scripts with Avisynth's sizes, rates and
// frame counts, the pixels of each filter on small pictures where a fault
// would show, and argument errors that name the file and line.

#include "Engine.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

using namespace qm_test;

namespace {

class FilterFixture : public TScriptTest {
  protected:
    qavs::ClipPtr Clip(const std::string& Script) { return EvaluateClip(Script); }
};

// Sources stand in as BlankClips of the same shape.
const std::string Film =
    "BlankClip(length=120, width=1920, height=1080, fps=24000, fps_denominator=1001, "
    "pixel_type=\"YV12\")\n";
const std::string Pal =
    "BlankClip(length=100, width=720, height=576, fps=25, pixel_type=\"YV12\")\n";
const std::string Ntsc =
    "BlankClip(length=90, width=720, height=480, fps=30000, fps_denominator=1001, "
    "pixel_type=\"YV12\")\n";
const std::string Hd =
    "BlankClip(length=150, width=1280, height=720, fps=25, pixel_type=\"YV12\")\n";

struct ScriptCase {
    const char* Name;
    std::string Script;
    int Width, Height;
    uint32_t Num, Den;
    int Frames;
};

void PrintTo(const ScriptCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class RealisticScripts : public FilterFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RealisticScripts, GiveAvisynthsSizeRateAndCount) {
    const ScriptCase& C = GetParam();
    const qavs::ClipPtr Result = Clip(C.Script);
    ASSERT_TRUE(Result) << C.Script;
    const qavs::VideoInfo I = Result->Info();
    EXPECT_EQ(std::to_string(I.Width) + "x" + std::to_string(I.Height) + ", " +
                  std::to_string(I.FpsNumerator) + "/" + std::to_string(I.FpsDenominator) +
                  " fps, " + std::to_string(I.FrameCount) + " frames",
              std::to_string(C.Width) + "x" + std::to_string(C.Height) + ", " +
                  std::to_string(C.Num) + "/" + std::to_string(C.Den) + " fps, " +
                  std::to_string(C.Frames) + " frames");
    // The last frame renders at the size the clip reports.
    const std::shared_ptr<const qavs::Frame> Last = Result->GetFrame(I.FrameCount - 1);
    EXPECT_EQ(Last->Width, I.Width);
    EXPECT_EQ(Last->Height, I.Height);
}

const ScriptCase Scripts[] = {
    {"CropSpline36", Film + "Crop(0, 140, 0, -140).Spline36Resize(1280, 536)", 1280, 536, 24000,
     1001, 120},
    {"SelectEven", Film + "SelectEven()", 1920, 1080, 12000, 1001, 60},
    {"SelectOdd", Film + "SelectOdd()", 1920, 1080, 12000, 1001, 60},
    {"ChangeFpsUp", Film + "ChangeFPS(25)", 1920, 1080, 25, 1, 125},
    {"ChangeFpsFraction", Film + "ChangeFPS(60000, 1001)", 1920, 1080, 60000, 1001, 300},
    {"ChangeFpsReduced", Film + "ChangeFPS(50, 2)", 1920, 1080, 25, 1, 125},
    {"ChangeFpsPreset", Pal + "ChangeFPS(\"ntsc_video\")", 720, 576, 30000, 1001, 120},
    {"ChangeFpsFloat", Pal + "ChangeFPS(29.97)", 720, 576, 2997, 100, 120},
    {"ChangeFpsDown", Ntsc + "ChangeFPS(24000, 1001)", 720, 480, 24000, 1001, 72},
    {"ConvertFps", Film + "ConvertFPS(25)", 1920, 1080, 25, 1, 125},
    {"ConvertFpsSwitch", Pal + "ConvertFPS(50, zone=80)", 720, 576, 50, 1, 200},
    {"SeparateFieldsTff", Pal + "AssumeTFF().SeparateFields()", 720, 288, 50, 1, 200},
    {"Bob", Pal + "AssumeTFF().Bob()", 720, 576, 50, 1, 200},
    {"BobHeight", Pal + "Bob(0, 0.5, 480)", 720, 480, 50, 1, 200},
    {"BobWeave", Pal + "AssumeTFF().Bob().SeparateFields().SelectEvery(4, 0, 3).Weave()", 720, 576,
     25, 1, 100},
    {"SeparateWeave", Pal + "SeparateFields().Weave()", 720, 576, 25, 1, 100},
    {"DoubleWeaveFields", Pal + "SeparateFields().DoubleWeave()", 720, 576, 50, 1, 200},
    {"DoubleWeaveFrames", Pal + "DoubleWeave()", 720, 576, 50, 1, 200},
    {"Telecine", Film + "SeparateFields().SelectEvery(8, 0, 1, 2, 3, 2, 5, 4, 7, 6, 7).Weave()",
     1920, 1080, 30000, 1001, 150},
    {"BordersResize", Ntsc + "AddBorders(0, 60, 0, 60).Spline36Resize(720, 480)", 720, 480, 30000,
     1001, 90},
    {"FadeInLoop", Hd + "FadeIn(25).Loop(2, 0, 0)", 1280, 720, 25, 1, 152},
    {"FadeOut", Hd + "FadeOut(25)", 1280, 720, 25, 1, 151},
    {"FadeOut0", Hd + "FadeOut0(25)", 1280, 720, 25, 1, 150},
    {"FadeOut2", Hd + "FadeOut2(25)", 1280, 720, 25, 1, 152},
    {"FadeIO", Hd + "FadeIO(10)", 1280, 720, 25, 1, 152},
    {"FadeIO2", Hd + "FadeIO2(10)", 1280, 720, 25, 1, 154},
    {"FadeLongerThanClip", Hd + "Trim(0, 9).FadeOut(30)", 1280, 720, 25, 1, 31},
    {"StackHorizontal",
     "a = BlankClip(length=50, width=960, height=540, fps=25)\n"
     "b = BlankClip(length=80, width=960, height=540, fps=25)\nStackHorizontal(a, b)",
     1920, 540, 25, 1, 80},
    {"StackVerticalThree", Hd + "StackVertical(last, last, last.Trim(0, 9))", 1280, 2160, 25, 1,
     150},
    {"LoopForever", Hd + "Loop()", 1280, 720, 25, 1, 10000000},
    {"LoopRemoves", Hd + "Loop(0, 20, 29)", 1280, 720, 25, 1, 140},
    {"LoopSection", Hd + "Loop(3, 10, 19)", 1280, 720, 25, 1, 170},
    {"Reverse", Hd + "Reverse()", 1280, 720, 25, 1, 150},
    {"Interleave", Hd + "Interleave(last, last.FlipVertical())", 1280, 720, 50, 1, 300},
    {"TurnLeft", Hd + "TurnLeft()", 720, 1280, 25, 1, 150},
    {"TurnRightBorders", Hd + "AddBorders(8, 0, 8, 0).TurnRight()", 720, 1296, 25, 1, 150},
    {"Pulldown32", Film + "AssumeTFF().SeparateFields().SelectEvery(4, 0, 1, 2, 3, 2).Weave()",
     1920, 1080, 30000, 1001, 150},
    {"Deinterlaced", Pal + "AssumeBFF().Bob().SelectEven()", 720, 576, 25, 1, 100},
    {"OverlayText",
     Hd + "Overlay(last, BlankClip(last, width=320, height=180), x=16, y=16, opacity=0.5)"
          ".Subtitle(\"Test\").Levels(16, 1.2, 235, 16, 235).Tweak(sat=1.2)",
     1280, 720, 25, 1, 150},
    {"MessageClip", "MessageClip(\"Hello\", 320, 240)", 320, 240, 24, 1, 240},
    {"SelectRangeEvery", Film + "SelectRangeEvery(24, 6)", 1920, 1080, 24000, 1001, 30},
    {"SelectRangeEveryOffset", Film + "SelectRangeEvery(50, 10, 5)", 1920, 1080, 24000, 1001, 30},
    {"DeleteFrame", Film + "DeleteFrame(0, 5, 5)", 1920, 1080, 24000, 1001, 118},
    {"DuplicateFrame", Film + "DuplicateFrame(3, 3)", 1920, 1080, 24000, 1001, 122},
    {"LetterboxSwapFields", Pal + "Letterbox(72, 72).SwapFields()", 720, 576, 25, 1, 100},
};

INSTANTIATE_TEST_SUITE_P(Table, RealisticScripts, ::testing::ValuesIn(Scripts),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The samples of pixel (X, Y), whatever the format: Y, U, V for YUV (the
// chroma sample that covers the pixel), B, G, R (, A) for RGB.
std::vector<int> PixelAt(const qavs::Frame& F, int X, int Y) {
    using qavs::PixelType;
    const uint8_t* Row = F.PlaneData(0) + static_cast<std::ptrdiff_t>(Y) * F.RowBytes(0);
    if (qavs::IsRgb(F.Type)) {
        const int Bytes = qavs::BytesPerPixel(F.Type);
        return std::vector<int>(Row + X * Bytes, Row + (X + 1) * Bytes);
    }
    if (F.Type == PixelType::YUY2)
        return {Row[X * 2], Row[(X / 2) * 4 + 1], Row[(X / 2) * 4 + 3]};
    std::vector<int> Samples{Row[X]};
    for (int Plane = 1; Plane < F.Planes(); ++Plane)
        Samples.push_back(F.PlaneData(Plane)[(Y >> qavs::ChromaShiftY(F.Type)) * F.RowBytes(Plane) +
                                             (X >> qavs::ChromaShiftX(F.Type))]);
    return Samples;
}

std::vector<int> PixelAt(const qavs::ClipPtr& C, int N, int X, int Y) {
    return PixelAt(*C->GetFrame(N), X, Y);
}

// A 12x8 picture of 2x2 blocks in 24 different colours: no two pixels
// that a flip or turn could swap look alike.
std::string Mosaic(const std::string& Convert) {
    std::string Script;
    for (int Row = 0; Row < 4; ++Row) {
        Script += "r" + std::to_string(Row) + " = StackHorizontal(";
        for (int Col = 0; Col < 6; ++Col) {
            const int Index = Row * 6 + Col;
            char Colour[16];
            std::snprintf(Colour, sizeof Colour, "$%02X%02X%02X", 20 + Index * 9, 230 - Index * 7,
                          (Index * 53) % 200 + 30);
            Script +=
                std::string(Col ? ", " : "") +
                "BlankClip(length=3, width=2, height=2, pixel_type=\"YV12\", color=" + Colour + ")";
        }
        Script += ")\n";
    }
    return Script + "StackVertical(r0, r1, r2, r3)" + Convert + "\n";
}

struct MoveCase {
    const char* Name;
    const char* Filter;
    bool Swaps; // width and height change places
    // The source pixel that output pixel (X, Y) shows, for a W x H output.
    std::array<int, 2> (*Source)(int X, int Y, int W, int H);
};

const MoveCase Moves[] = {
    {"FlipHorizontal", "FlipHorizontal()", false,
     [](int X, int Y, int W, int) {
         return std::array<int, 2>{W - 1 - X, Y};
     }},
    {"FlipVertical", "FlipVertical()", false,
     [](int X, int Y, int, int H) {
         return std::array<int, 2>{X, H - 1 - Y};
     }},
    {"Turn180", "Turn180()", false,
     [](int X, int Y, int W, int H) {
         return std::array<int, 2>{W - 1 - X, H - 1 - Y};
     }},
    {"TurnLeft", "TurnLeft()", true,
     [](int X, int Y, int, int H) {
         return std::array<int, 2>{H - 1 - Y, X};
     }},
    {"TurnRight", "TurnRight()", true,
     [](int X, int Y, int W, int) {
         return std::array<int, 2>{Y, W - 1 - X};
     }},
};

struct FormatCase {
    const char* Name;
    const char* Convert;
    bool Turns;
};

const FormatCase Formats[] = {
    {"YV12", "", true},
    {"YV24", ".ConvertToYV24()", true},
    {"Y8", ".ConvertToY8()", true},
    {"YV16", ".ConvertToYV16()", false},
    {"YUY2", ".ConvertToYUY2()", false},
    {"RGB24", ".ConvertToRGB24()", true},
    {"RGB32", ".ConvertToRGB32()", true},
};

class PixelMoves : public FilterFixture,
                   public ::testing::WithParamInterface<std::tuple<MoveCase, FormatCase>> {};

TEST_P(PixelMoves, TakeEachPixelFromItsPlace) {
    const auto& [Move, Format] = GetParam();
    const qavs::ClipPtr Source = Clip(Mosaic(Format.Convert));
    ASSERT_TRUE(Source);
    if (!Move.Swaps || Format.Turns) {
        const qavs::ClipPtr Moved = Clip(Mosaic(Format.Convert) + "last." + Move.Filter);
        ASSERT_TRUE(Moved);
        const std::shared_ptr<const qavs::Frame> In = Source->GetFrame(1), Out = Moved->GetFrame(1);
        ASSERT_EQ(Out->Width, Move.Swaps ? In->Height : In->Width);
        ASSERT_EQ(Out->Type, In->Type);
        for (int Y = 0; Y < Out->Height; ++Y)
            for (int X = 0; X < Out->Width; ++X) {
                const std::array<int, 2> From = Move.Source(X, Y, Out->Width, Out->Height);
                ASSERT_EQ(PixelAt(*Out, X, Y), PixelAt(*In, From[0], From[1]))
                    << "pixel " << X << "," << Y;
            }
    } else {
        EXPECT_NE(ErrorOf(Mosaic(Format.Convert) + "last." + Move.Filter).find("cannot be turned"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PixelMoves, ::testing::Combine(::testing::ValuesIn(Moves), ::testing::ValuesIn(Formats)),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
    });

using Samples = std::vector<int>;

TEST_F(FilterFixture, AddBordersPaintsTheColourAroundThePicture) {
    const qavs::ClipPtr Yv12 =
        Clip("BlankClip(width=8, height=8, color=$0000FF, pixel_type=\"YV12\")"
             ".AddBorders(2, 4, 6, 8, $FF0000)");
    ASSERT_TRUE(Yv12);
    EXPECT_EQ(Yv12->Info().Width, 16);
    EXPECT_EQ(Yv12->Info().Height, 20);
    const Samples Red{81, 90, 240}, Blue{41, 240, 110};
    EXPECT_EQ(PixelAt(Yv12, 0, 1, 0), Red);
    EXPECT_EQ(PixelAt(Yv12, 0, 2, 4), Blue);
    EXPECT_EQ(PixelAt(Yv12, 0, 9, 11), Blue);
    EXPECT_EQ(PixelAt(Yv12, 0, 10, 11), Red);
    EXPECT_EQ(PixelAt(Yv12, 0, 9, 12), Red);
    const qavs::ClipPtr Rgb = Clip("BlankClip(width=8, height=8, pixel_type=\"RGB32\")"
                                   ".AddBorders(1, 1, 1, 1, $102030)");
    ASSERT_TRUE(Rgb);
    EXPECT_EQ(PixelAt(Rgb, 0, 0, 0), (Samples{0x30, 0x20, 0x10, 0}));
    EXPECT_EQ(PixelAt(Rgb, 0, 1, 1), (Samples{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(Rgb, 0, 9, 9), (Samples{0x30, 0x20, 0x10, 0}));
}

// Fields of a frame whose top field is white and bottom field black.
const std::string WhiteOverBlack =
    "w = BlankClip(length=4, width=16, height=8, color=$FFFFFF, pixel_type=\"YV12\")\n"
    "b = BlankClip(length=4, width=16, height=8, pixel_type=\"YV12\")\n"
    "Interleave(w, b).AssumeFieldBased().AssumeTFF().Weave()\n";

TEST_F(FilterFixture, WeaveSetsTheTopFieldOnEvenRows) {
    const qavs::ClipPtr Woven = Clip(WhiteOverBlack);
    ASSERT_TRUE(Woven);
    EXPECT_EQ(Woven->Info().Height, 16);
    EXPECT_FALSE(Woven->Info().FieldBased);
    EXPECT_EQ(PixelAt(Woven, 0, 3, 0)[0], 235);
    EXPECT_EQ(PixelAt(Woven, 0, 3, 1)[0], 16);
    EXPECT_EQ(PixelAt(Woven, 3, 3, 14)[0], 235);
    EXPECT_EQ(PixelAt(Woven, 3, 3, 15)[0], 16);
}

TEST_F(FilterFixture, SeparateFieldsFollowsTheFieldOrder) {
    const qavs::ClipPtr Tff = Clip(WhiteOverBlack + "AssumeTFF().SeparateFields()");
    const qavs::ClipPtr Bff = Clip(WhiteOverBlack + "AssumeBFF().SeparateFields()");
    ASSERT_TRUE(Tff && Bff);
    EXPECT_TRUE(Tff->Info().FieldBased);
    EXPECT_EQ(PixelAt(Tff, 0, 0, 0)[0], 235);
    EXPECT_EQ(PixelAt(Tff, 1, 0, 0)[0], 16);
    EXPECT_EQ(PixelAt(Bff, 0, 0, 0)[0], 16);
    EXPECT_EQ(PixelAt(Bff, 1, 0, 0)[0], 235);
}

TEST_F(FilterFixture, BobShowsEachFieldInTurn) {
    const qavs::ClipPtr Bobbed = Clip(WhiteOverBlack + "AssumeTFF().Bob()");
    ASSERT_TRUE(Bobbed);
    EXPECT_FALSE(Bobbed->Info().FieldBased);
    for (int Row = 0; Row < 16; Row += 5) {
        EXPECT_EQ(PixelAt(Bobbed, 0, 4, Row)[0], 235) << Row;
        EXPECT_EQ(PixelAt(Bobbed, 1, 4, Row)[0], 16) << Row;
    }
}

TEST_F(FilterFixture, SeparatedFieldsWeaveBackIntoTheSameFrames) {
    for (const char* Order : {"AssumeTFF()", "AssumeBFF()"})
        for (const char* Convert : {"", ".ConvertToYUY2()", ".ConvertToRGB24()"}) {
            const std::string Source = "ColorBars(48, 64).TurnLeft().Trim(0, 3)" +
                                       std::string(Convert) + "." + Order + "\n";
            const qavs::ClipPtr In = Clip(Source);
            const qavs::ClipPtr RoundTrip = Clip(Source + "SeparateFields().Weave()");
            const qavs::ClipPtr Double =
                Clip(Source + "SeparateFields().DoubleWeave().SelectEven()");
            ASSERT_TRUE(In && RoundTrip && Double);
            ASSERT_EQ(RoundTrip->Info().FrameCount, 4);
            for (int N = 0; N < 4; ++N) {
                EXPECT_EQ(RoundTrip->GetFrame(N)->Data, In->GetFrame(N)->Data)
                    << Order << Convert << " frame " << N;
                EXPECT_EQ(Double->GetFrame(N)->Data, In->GetFrame(N)->Data)
                    << Order << Convert << " frame " << N;
            }
        }
}

TEST_F(FilterFixture, ParityFollowsAvisynth) {
    struct Case {
        const char* Script;
        std::vector<bool> Parities;
    };
    const Case Cases[] = {
        {"BlankClip()", {false, false}},
        {"BlankClip().AssumeTFF()", {true, true}},
        {"BlankClip().AssumeTFF().SeparateFields()", {true, false, true}},
        {"BlankClip().SeparateFields()", {false, true, false}},
        {"BlankClip().AssumeTFF().SeparateFields().Trim(1, 0)", {false, true}},
        {"BlankClip().AssumeTFF().SeparateFields().SelectEvery(4, 0, 3)", {true, false, true}},
        {"BlankClip().AssumeFieldBased()", {false, true}},
        {"BlankClip().AssumeTFF().Bob()", {false, false}},
        {"BlankClip().AssumeTFF().ComplementParity()", {false, false}},
    };
    for (const Case& C : Cases)
        for (std::size_t N = 0; N < C.Parities.size(); ++N) {
            const qavs::Value V =
                Evaluate(std::string(C.Script) + "\nGetParity(" + std::to_string(N) + ")");
            ASSERT_TRUE(std::holds_alternative<bool>(V)) << C.Script;
            EXPECT_EQ(std::get<bool>(V), C.Parities[N]) << C.Script << " frame " << N;
        }
}

TEST_F(FilterFixture, FadesBlendTowardsTheColour) {
    const std::string White =
        "BlankClip(length=30, width=8, height=8, color=$FFFFFF, pixel_type=\"YV12\")";
    const qavs::ClipPtr In = Clip(White + ".FadeIn(10)");
    ASSERT_TRUE(In);
    EXPECT_EQ(PixelAt(In, 0, 0, 0), (Samples{16, 128, 128}));
    EXPECT_EQ(PixelAt(In, 1, 0, 0)[0], 36);   // 16 + (219 + 5) / 11
    EXPECT_EQ(PixelAt(In, 10, 0, 0)[0], 215); // 16 + (2190 + 5) / 11
    EXPECT_EQ(PixelAt(In, 11, 0, 0)[0], 235);
    const qavs::ClipPtr Out = Clip(White + ".FadeOut(10)");
    ASSERT_TRUE(Out);
    EXPECT_EQ(PixelAt(Out, 19, 0, 0)[0], 235);
    // Avisynth's integer blend cuts towards zero: 235 + (-219 + 5) / 11.
    EXPECT_EQ(PixelAt(Out, 20, 0, 0)[0], 216);
    EXPECT_EQ(PixelAt(Out, 30, 0, 0), (Samples{16, 128, 128}));
    // Without the extra frame the fade never quite reaches the colour.
    const qavs::ClipPtr Out0 = Clip(White + ".FadeOut0(10)");
    ASSERT_TRUE(Out0);
    EXPECT_EQ(PixelAt(Out0, 29, 0, 0)[0], 37);
    const qavs::ClipPtr Red = Clip(White + ".FadeIO(4, color=$FF0000)");
    ASSERT_TRUE(Red);
    EXPECT_EQ(PixelAt(Red, 0, 0, 0), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Red, 31, 0, 0), (Samples{81, 90, 240}));
}

TEST_F(FilterFixture, StacksPlaceClipsSideBySide) {
    const qavs::ClipPtr Across =
        Clip("a = BlankClip(length=5, width=4, height=4, color=$FF0000, pixel_type=\"YV12\")\n"
             "b = BlankClip(length=9, width=6, height=4, color=$0000FF, pixel_type=\"YV12\")\n"
             "StackHorizontal(a, b)");
    ASSERT_TRUE(Across);
    EXPECT_EQ(Across->Info().Width, 10);
    EXPECT_EQ(Across->Info().FrameCount, 9);
    EXPECT_EQ(PixelAt(Across, 8, 3, 3), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Across, 8, 4, 0), (Samples{41, 240, 110}));
    const qavs::ClipPtr Down =
        Clip("a = BlankClip(width=4, height=2, color=$FF0000, pixel_type=\"RGB24\")\n"
             "b = BlankClip(width=4, height=4, color=$0000FF, pixel_type=\"RGB24\")\n"
             "StackVertical(a, b, a)");
    ASSERT_TRUE(Down);
    EXPECT_EQ(Down->Info().Height, 8);
    EXPECT_EQ(PixelAt(Down, 0, 3, 1), (Samples{0, 0, 255}));
    EXPECT_EQ(PixelAt(Down, 0, 3, 2), (Samples{255, 0, 0}));
    EXPECT_EQ(PixelAt(Down, 0, 0, 6), (Samples{0, 0, 255}));
}

TEST_F(FilterFixture, OverlayBlendsByOpacityAndMask) {
    const std::string Base =
        "base = BlankClip(length=2, width=8, height=8, pixel_type=\"YV12\")\n"
        "white = BlankClip(length=2, width=4, height=4, color=$FFFFFF, pixel_type=\"YV12\")\n";
    const qavs::ClipPtr Half = Clip(Base + "Overlay(base, white, x=2, y=2, opacity=0.5)");
    ASSERT_TRUE(Half);
    EXPECT_EQ(PixelAt(Half, 0, 3, 3), (Samples{126, 128, 128})); // (16 + 235) / 2, rounded up
    EXPECT_EQ(PixelAt(Half, 0, 1, 1)[0], 16);
    EXPECT_EQ(PixelAt(Half, 0, 6, 5)[0], 16);
    const qavs::ClipPtr Corner = Clip(Base + "Overlay(base, white, x=-2, y=6)");
    ASSERT_TRUE(Corner);
    EXPECT_EQ(PixelAt(Corner, 0, 1, 7)[0], 235);
    EXPECT_EQ(PixelAt(Corner, 0, 2, 7)[0], 16);
    EXPECT_EQ(PixelAt(Corner, 0, 1, 5)[0], 16);
    const qavs::ClipPtr Masked =
        Clip(Base + "mask = StackHorizontal(BlankClip(width=2, height=4, color_yuv=$FF8080, "
                    "pixel_type=\"YV12\"), BlankClip(width=2, height=4, color_yuv=$008080, "
                    "pixel_type=\"YV12\"))\n"
                    "Overlay(base, white, 2, 2, mask)");
    ASSERT_TRUE(Masked);
    EXPECT_EQ(PixelAt(Masked, 0, 3, 3)[0], 235);
    EXPECT_EQ(PixelAt(Masked, 0, 4, 3)[0], 16);
}

TEST_F(FilterFixture, LevelsTweakAndGreyscaleMapKnownValues) {
    struct Case {
        const char* Filter;
        int Y, U, V; // $YYUUVV in
        Samples Want;
    };
    const Case Cases[] = {
        {"Levels(0, 1.0, 255, 0, 128, coring=false)", 200, 200, 128, {100, 164, 128}},
        {"Levels(0, 2.0, 255, 0, 255, coring=false)", 64, 128, 128, {128, 128, 128}},
        // Neutral levels keep chroma, below grey too, as in Avisynth+.
        {"Levels(0, 1.0, 255, 0, 255)", 126, 90, 240, {126, 90, 240}},
        {"Levels(16, 1.0, 235, 0, 255, coring=false)", 235, 16, 240, {255, 0, 255}},
        {"Tweak(bright=10)", 100, 128, 128, {110, 128, 128}},
        {"Tweak(cont=0.5)", 116, 128, 128, {66, 128, 128}},
        {"Tweak(sat=0)", 100, 200, 60, {100, 128, 128}},
        // The turned pair is rounded down: sin(pi) is not quite 0.
        {"Tweak(hue=180)", 100, 168, 88, {100, 88, 167}},
        {"Tweak(sat=2, startHue=80, endHue=100)", 100, 128, 168, {100, 128, 208}},
        {"Tweak(sat=2, startHue=80, endHue=100)", 100, 168, 128, {100, 168, 128}},
        {"Tweak(bright=50)", 230, 128, 128, {235, 128, 128}},
        {"Tweak(bright=50, coring=false)", 230, 128, 128, {255, 128, 128}},
        {"Greyscale()", 77, 20, 230, {77, 128, 128}},
    };
    // Flat colours convert between the YUV formats unchanged.
    for (const char* Format : {"", ".ConvertToYUY2()", ".ConvertToYV24()", ".ConvertToYV16()"})
        for (const Case& C : Cases) {
            char Colour[16];
            std::snprintf(Colour, sizeof Colour, "$%02X%02X%02X", C.Y, C.U, C.V);
            const qavs::ClipPtr Result =
                Clip("BlankClip(width=8, height=8, pixel_type=\"YV12\", color_yuv=" +
                     std::string(Colour) + ")" + Format + "." + C.Filter);
            ASSERT_TRUE(Result) << C.Filter << Format;
            EXPECT_EQ(PixelAt(Result, 0, 5, 5), C.Want) << C.Filter << Format;
        }
    const qavs::ClipPtr Grey =
        Clip("BlankClip(width=4, height=4, color=$FF8000, pixel_type=\"RGB32\").Greyscale()");
    ASSERT_TRUE(Grey);
    // 0.299 * 255 + 0.587 * 128
    EXPECT_EQ(PixelAt(Grey, 0, 1, 1), (Samples{151, 151, 151, 0}));
}

TEST_F(FilterFixture, SubtitleDrawsInsideItsBoxOnly) {
    const std::string Source = "BlankClip(length=5, width=160, height=96, pixel_type=\"YV12\")\n";
    const qavs::ClipPtr Plain = Clip(Source);
    const qavs::ClipPtr Text =
        Clip(Source + "Subtitle(\"Hg\", x=40, y=30, size=20, first_frame=1, last_frame=3)");
    ASSERT_TRUE(Plain && Text);
    const std::shared_ptr<const qavs::Frame> Base = Plain->GetFrame(0);
    EXPECT_EQ(Text->GetFrame(0)->Data, Base->Data);
    EXPECT_EQ(Text->GetFrame(4)->Data, Base->Data);
    const std::shared_ptr<const qavs::Frame> Drawn = Text->GetFrame(2);
    int Changed = 0, Yellow = 0;
    for (int Y = 0; Y < 96; ++Y)
        for (int X = 0; X < 160; ++X) {
            const Samples P = PixelAt(*Drawn, X, Y);
            if (P == PixelAt(*Base, X, Y))
                continue;
            ++Changed;
            // Two letters of 20 pixels, their halo and descender included.
            EXPECT_TRUE(X >= 38 && X <= 40 + 2 * 20 && Y >= 28 && Y <= 30 + 28)
                << "drawn outside the box at " << X << "," << Y;
            Yellow += P[0] > 150 && P[1] < 100 ? 1 : 0;
        }
    EXPECT_GT(Yellow, 20);
    EXPECT_GT(Changed, Yellow);
}

// Six frames with luma 20, 40, ... 120: each frame tells which it is.
const std::string Numbered = "f = BlankClip(length=1, width=8, height=8, pixel_type=\"YV12\")\n"
                             "BlankClip(f, color_yuv=$148080) + BlankClip(f, color_yuv=$288080) + "
                             "BlankClip(f, color_yuv=$3C8080) + BlankClip(f, color_yuv=$508080) + "
                             "BlankClip(f, color_yuv=$648080) + BlankClip(f, color_yuv=$788080)\n";

TEST_F(FilterFixture, FramePicksShowTheRightFrames) {
    struct Case {
        const char* Filter;
        std::vector<int> Lumas; // of all frames of the result
    };
    const Case Cases[] = {
        {"", {20, 40, 60, 80, 100, 120}},
        {"Reverse()", {120, 100, 80, 60, 40, 20}},
        {"SelectEven()", {20, 60, 100}},
        {"SelectOdd()", {40, 80, 120}},
        {"SelectEvery(3, 2, 0)", {60, 20, 120, 80}},
        {"SelectEvery(4, 5)", {120}},
        {"SelectRangeEvery(3, 2, 1)", {40, 60, 100, 120}},
        {"Loop(2, 1, 2)", {20, 40, 60, 40, 60, 80, 100, 120}},
        {"Loop(0, 1, 4)", {20, 120}},
        {"DeleteFrame(1, 3, 3)", {20, 60, 100, 120}},
        {"DuplicateFrame(0, 5)", {20, 20, 40, 60, 80, 100, 120, 120}},
        {"FreezeFrame(1, 2, 5)", {20, 120, 120, 80, 100, 120}},
        {"AssumeFPS(10).ChangeFPS(15)", {20, 20, 40, 60, 60, 80, 100, 100, 120}},
        {"AssumeFPS(10).ChangeFPS(5)", {20, 60, 100}},
        {"Interleave(last, last.Reverse())", {20, 120, 40, 100, 60, 80, 80, 60, 100, 40, 120, 20}},
    };
    for (const Case& C : Cases) {
        const qavs::ClipPtr Result = Clip(Numbered + C.Filter);
        ASSERT_TRUE(Result) << C.Filter;
        std::vector<int> Lumas;
        for (int N = 0; N < Result->Info().FrameCount; ++N)
            Lumas.push_back(PixelAt(Result, N, 1, 1)[0]);
        EXPECT_EQ(Lumas, C.Lumas) << C.Filter;
    }
}

TEST_F(FilterFixture, ConvertFpsBlendsNeighbours) {
    const qavs::ClipPtr Blend = Clip(Numbered + "AssumeFPS(10).ConvertFPS(20)");
    ASSERT_TRUE(Blend);
    ASSERT_EQ(Blend->Info().FrameCount, 12);
    EXPECT_EQ(PixelAt(Blend, 0, 1, 1)[0], 20);
    EXPECT_EQ(PixelAt(Blend, 1, 1, 1)[0], 30); // halfway from 20 to 40
    EXPECT_EQ(PixelAt(Blend, 2, 1, 1)[0], 40);
    const qavs::ClipPtr Switch = Clip(Numbered + "AssumeFPS(10).ConvertFPS(20, zone=0)");
    ASSERT_TRUE(Switch);
    EXPECT_EQ(PixelAt(Switch, 1, 1, 1)[0], 20); // the upper half from frame 0
    EXPECT_EQ(PixelAt(Switch, 1, 1, 6)[0], 40); // the lower half from frame 1
}

TEST_F(FilterFixture, LetterboxAndSwapFields) {
    const qavs::ClipPtr Boxed =
        Clip("BlankClip(width=16, height=16, color=$FFFFFF, pixel_type=\"YV12\")"
             ".Letterbox(2, 4, 6, 2, $FF0000)");
    ASSERT_TRUE(Boxed);
    EXPECT_EQ(PixelAt(Boxed, 0, 8, 1), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Boxed, 0, 8, 12), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Boxed, 0, 5, 6), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Boxed, 0, 14, 6), (Samples{81, 90, 240}));
    EXPECT_EQ(PixelAt(Boxed, 0, 6, 2), (Samples{235, 128, 128}));
    EXPECT_EQ(PixelAt(Boxed, 0, 13, 11), (Samples{235, 128, 128}));
    const qavs::ClipPtr Swapped = Clip(WhiteOverBlack + "SwapFields()");
    ASSERT_TRUE(Swapped);
    EXPECT_EQ(PixelAt(Swapped, 0, 3, 0)[0], 16);
    EXPECT_EQ(PixelAt(Swapped, 0, 3, 1)[0], 235);
}

// The box around the pixels that Subtitle changed on a black 320x240 frame.
struct Box {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};

TEST_F(FilterFixture, SubtitlePlacesTextAsAlignSays) {
    struct Case {
        const char* Arguments;
        int Left, Top, Right, Bottom; // where the box must lie, a few pixels of slack each
    };
    const Case Cases[] = {
        {"", 8, 0, 60, 24},                          // top left
        {"align=3", 260, 216, 312, 240},             // bottom right, 8 in, 2 up
        {"x=-1", 134, 216, 186, 240},                // centred at the bottom
        {"x=-1, y=-1, align=5", 134, 100, 186, 136}, // the middle
        {"x=100, y=50, align=4", 100, 34, 152, 56},  // the baseline at 50
    };
    for (const Case& C : Cases) {
        const qavs::ClipPtr Text =
            Clip("BlankClip(length=1, width=320, height=240, pixel_type=\"YV12\")\n"
                 "Subtitle(\"Xyz\", " +
                 std::string(C.Arguments) + (C.Arguments[0] ? ", " : "") + "size=20)");
        ASSERT_TRUE(Text) << C.Arguments;
        const std::shared_ptr<const qavs::Frame> F = Text->GetFrame(0);
        Box B;
        for (int Y = 0; Y < 240; ++Y)
            for (int X = 0; X < 320; ++X)
                if (PixelAt(*F, X, Y)[0] != 16) {
                    B.Left = std::min(B.Left, X);
                    B.Top = std::min(B.Top, Y);
                    B.Right = std::max(B.Right, X);
                    B.Bottom = std::max(B.Bottom, Y);
                }
        EXPECT_GE(B.Left, C.Left - 3) << C.Arguments;
        EXPECT_GE(B.Top, C.Top - 3) << C.Arguments;
        EXPECT_LE(B.Right, C.Right + 3) << C.Arguments;
        EXPECT_LE(B.Bottom, C.Bottom + 3) << C.Arguments;
        EXPECT_GT(B.Right - B.Left, 25) << C.Arguments; // three letters, not a dot
    }
}

struct ErrorCase {
    const char* Name;
    std::string Script;
    int Line;
    const char* Reason;
};

void PrintTo(const ErrorCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class FilterErrors : public FilterFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FilterErrors, NameFileLineAndReason) {
    const ErrorCase& C = GetParam();
    const std::string Message = ErrorOf(C.Script);
    const std::string Place = (Dir / "main.avs") + ", line " + std::to_string(C.Line) + ": ";
    EXPECT_EQ(Message.substr(0, Place.size()), Place) << Message;
    EXPECT_NE(Message.find(C.Reason), std::string::npos) << Message;
}

const std::string Small = "BlankClip(length=10, width=16, height=16, pixel_type=\"YV12\")\n";

const ErrorCase Errors[] = {
    {"ZeroCycle", Small + "SelectEvery(0)", 2, "cycle must be 1 or more"},
    {"ZeroRate", Small + "ChangeFPS(0)", 2, "frame rate 0/1 is invalid"},
    {"HugeRate", "BlankClip(length=1000, width=16, height=16)\nChangeFPS(2147483647, linear=false)",
     2, "more than 2147483647 frames"},
    {"LinearRatio", Small + "ChangeFPS(1)", 2, "Ratio must be less than 10"},
    {"UnknownPreset", Small + "ChangeFPS(\"cinema\")", 2, "not a known frame rate preset"},
    {"ConvertTooSlow", Small + "ConvertFPS(10)", 2, "New frame rate too small"},
    {"NegativeZone", Small + "ConvertFPS(50, zone=-1)", 2, "zone must not be negative"},
    {"OddBorder", Small + "AddBorders(1, 0, 0, 0)", 2, "even amounts horizontally"},
    {"OddBorderVertical", Small + "\nAddBorders(0, 0, 0, 3)", 3, "even amounts vertically"},
    {"HugeBorders", Small + "AddBorders(0, 0, 20000, 0)", 2, "out of range"},
    {"WrappingBorders", Small + "AddBorders(2147483646, 0, 2147483646, 0)", 2, "out of range"},
    {"FieldsOfOddRows", "BlankClip(width=16, height=6, pixel_type=\"YV12\").SeparateFields()", 1,
     "multiple of 4"},
    {"FieldsTwice", Small + "SeparateFields().SeparateFields()", 2, "AssumeFrameBased"},
    {"FieldsOfHugeClip", "BlankClip(length=2000000000, width=16, height=16).SeparateFields()", 1,
     "too many frames"},
    {"WeaveFrames", Small + "Weave()", 2, "AssumeFieldBased"},
    {"BobNegativeHeight", Small + "Bob(height=-2)", 2, "out of range"},
    {"BobOddHeight", Small + "Bob(height=31)", 2, "even"},
    {"StackHeights", Small + "StackHorizontal(last, BlankClip(width=16, height=8))", 2,
     "image heights don't match"},
    {"StackWidths", Small + "StackVertical(last, BlankClip(width=8, height=16))", 2,
     "image widths don't match"},
    {"StackFormats", Small + "StackHorizontal(last, last.ConvertToYV24())", 2,
     "image formats don't match"},
    {"StackTooWide", "BlankClip(width=16000, height=16)\nStackHorizontal(last, last)", 2,
     "out of range"},
    {"InterleaveSizes", Small + "Interleave(last, BlankClip(width=8, height=16))", 2, "same size"},
    {"LoopTooLong", Small + "Loop(2147483647, 0, 9)", 2, "more than 2147483647 frames"},
    {"NegativeFade", Small + "FadeIn(-1)", 2, "must not be negative"},
    {"HugeFade", Small + "FadeOut2(2147483647)", 2, "more than 2147483647 frames"},
    {"NegativeDissolve", Small + "Dissolve(last, last, -3)", 2, "overlap is less than zero"},
    {"DissolveSizes", Small + "Dissolve(last, BlankClip(width=8, height=16), 3)", 2,
     "frame sizes don't match"},
    {"TurnYuy2", Small + "ConvertToYUY2().TurnLeft()", 2, "cannot be turned"},
    {"LevelsGamma", Small + "Levels(0, 0.0, 255, 0, 255)", 2, "gamma must be positive"},
    {"LevelsHuge", Small + "Levels(0, 1.0, 2147483647, 0, 255)", 2, "levels must lie within"},
    {"TweakRgb", Small + "ConvertToRGB32().Tweak(sat=1.5)", 2, "YUV data only"},
    {"TweakSat", Small + "Tweak(sat=1000000000.0)", 2, "sat must lie within"},
    {"TweakHueRange", Small + "Tweak(startHue=360)", 2, "startHue must be"},
    {"GreyMatrix", Small + "ConvertToRGB32().Greyscale(\"Rec2020\")", 2, "invalid \"matrix\""},
    {"OverlayMode", Small + "Overlay(last, last, mode=\"Multiply\")", 2,
     "mode \"Multiply\" is not supported"},
    {"OverlayMask", Small + "Overlay(last, last, mask=BlankClip(width=8, height=8))", 2,
     "same dimensions"},
    {"OverlayFormat", Small + "Overlay(last, last.ConvertToYV24())", 2, "ConvertToYV12"},
    {"SubtitleSize", Small + "Subtitle(\"x\", size=0)", 2, "size must lie within"},
    {"SubtitleAlign", Small + "Subtitle(\"x\", align=10)", 2, "Align values are 1 - 9"},
    {"SubtitleFarAway", Small + "Subtitle(\"x\", x=99999999.0)", 2, "x must lie within"},
    {"LetterboxTooTall", Small + "Letterbox(10, 10)", 2, "within the picture"},
    {"LetterboxOdd", Small + "Letterbox(1, 0)", 2, "even bar sizes"},
    {"MessageTooWide", "MessageClip(\"x\", width=20000)", 1, "out of range"},
};

INSTANTIATE_TEST_SUITE_P(Table, FilterErrors, ::testing::ValuesIn(Errors),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
