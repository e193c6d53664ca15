// Animate and ApplyRange: the filter called anew while frames are fetched,
// with arguments moving from the start list to the end list. The fixture's
// engine is gone before the first frame is asked for, as when x264 frees
// the environment before its clip, so the calls must not rely on it.

#include "ScriptFixture.h"

#include <string>
#include <utility>
#include <vector>

using namespace qm_test;

namespace {

// Shade paints the clip with luma 100 + v, rounded.
const std::string Prelude =
    "function Shade(clip c, val v) { return BlankClip(c, color_yuv=(100 + Round(v)) * 65536 + "
    "$8080) }\n"
    "base = BlankClip(length=20, width=8, height=8, pixel_type=\"Y8\")\n";

struct FrameCase {
    const char* Name;
    const char* Script;                      // after Prelude
    int X;                                   // the pixel of the first row that is read
    std::vector<std::pair<int, int>> Frames; // frame, luma; fetched in this order
};

class AnimateFrames : public TScriptTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(AnimateFrames, MoveTheArguments) {
    const qavs::ClipPtr C = EvaluateClip(Prelude + GetParam().Script);
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Info().Width, 8);
    EXPECT_EQ(C->Info().Height, 8);
    for (const auto& [N, Luma] : GetParam().Frames)
        EXPECT_EQ(C->GetFrame(N)->Data[static_cast<std::size_t>(GetParam().X)], Luma)
            << "frame " << N;
}

const FrameCase FrameCases[] = {
    // Two ints give an int, cut towards zero; frames outside the range take
    // the nearer list. Fetched out of order, so instances leave the cache.
    {"Ints",
     "Animate(base, 5, 15, \"Shade\", 0, 99)",
     0,
     {{19, 199}, {0, 100}, {10, 149}, {6, 109}, {15, 199}, {14, 189}, {5, 100}, {10, 149}}},
    {"NegativeInts", "Animate(base, 5, 15, \"Shade\", 0, -99)", 0, {{6, 91}, {10, 51}, {15, 1}}},
    {"Floats", "Animate(base, 5, 15, \"Shade\", 0.0, 99.0)", 0, {{6, 110}, {10, 150}}},
    {"IntAndFloat", "Animate(base, 5, 15, \"Shade\", 0, 99.0)", 0, {{6, 110}}},
    // Without a clip in front the lists hold every argument.
    {"ClipInTheLists", "Animate(0, 20, \"Shade\", base, 0, base, 100)", 0, {{4, 120}}},
    // The filter refuses the start list, so "last" goes in front, as in
    // the fade to white of Avisynth's documentation.
    {"LastInFront",
     "BlankClip(length=20, width=8, height=8, pixel_type=\"RGB32\")\n"
     "Animate(0, 10, \"Levels\", 0, 1.0, 255, 0, 255, 0, 1.0, 255, 255, 255)",
     0,
     {{0, 0}, {4, 102}, {10, 255}}},
    // A window moving across two halves, the clips identical in both lists.
    {"MovingCrop",
     "v = StackHorizontal(BlankClip(base, color_yuv=$328080), BlankClip(base, "
     "color_yuv=$C88080))\n"
     "Animate(0, 8, \"Crop\", v, 0, 0, 8, 8, v, 8, 0, 8, 8)",
     7,
     {{0, 50}, {1, 200}, {8, 200}}},
    // Animate of Animate moves quadratically: 100 + 9 * n * n / 10.
    {"Quadratic",
     "Animate(base, 0, 10, \"Animate\", 0, 10, \"Shade\", 0, 0, 0, 10, \"Shade\", 0, 90)",
     0,
     {{3, 108}, {5, 122}, {7, 144}, {10, 190}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AnimateFrames, ::testing::ValuesIn(FrameCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class ApplyRangeFrames : public TScriptTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ApplyRangeFrames, FilterOnlyTheRange) {
    const qavs::ClipPtr C = EvaluateClip(Prelude + GetParam().Script);
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Info().FrameCount, 20);
    for (const auto& [N, Luma] : GetParam().Frames)
        EXPECT_EQ(C->GetFrame(N)->Data[0], Luma) << "frame " << N;
}

const FrameCase RangeCases[] = {
    {"Range",
     "BlankClip(base, color_yuv=$288080).ApplyRange(3, 5, \"Invert\")",
     0,
     {{2, 40}, {3, 215}, {5, 215}, {6, 40}}},
    {"OneFrameOfLast",
     "BlankClip(base, color_yuv=$288080)\nApplyRange(2, 2, \"Invert\", \"Y\")",
     0,
     {{1, 40}, {2, 215}, {3, 40}}},
    {"ClipArgument",
     "base.ApplyRange(0, 1, \"Overlay\", BlankClip(base, color_yuv=$508080))",
     0,
     {{0, 80}, {1, 80}, {2, 16}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ApplyRangeFrames, ::testing::ValuesIn(RangeCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct ErrorCase {
    const char* Script; // after Prelude, as line 3
    const char* Error;  // what follows "main.avs, line 3: "
};

class AnimateErrors : public TScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AnimateErrors, NameTheFault) {
    const std::string Error = ErrorOf(Prelude + GetParam().Script);
    EXPECT_NE(Error.find("main.avs, line 3: " + std::string(GetParam().Error)), std::string::npos)
        << Error;
}

const ErrorCase ErrorCases[] = {
    {"Animate(base, 5, 5, \"Shade\", 0, 1)",
     "Animate: the end frame (5) must come after the start frame (5)"},
    {"Animate(base, 0, 10, \"Shade\", 0, 1, 2)",
     "Animate: the start and end arguments must be two lists of the same length, not 3 "
     "arguments"},
    {"Animate(base, 0, 10, \"Invert\", \"Y\", \"U\")",
     "Animate: argument 1: strings must be the same at the start and the end"},
    {"Animate(base, 0, 10, \"Overlay\", base, BlankClip(base))",
     "Animate: argument 1: clips must be the same at the start and the end"},
    {"Animate(base, 0, 10, \"Shade\", 1, \"x\")",
     "Animate: argument 1 is int at the start and string at the end"},
    {"Animate(base, 0, 10, \"BilinearResize\", 8, 8, 16, 16)",
     "Animate: the start and end frames differ in size or format (8x8 Y8 and 16x16 Y8)"},
    {"Animate(base, 0, 10, \"NoSuchFilter\", 1, 2)",
     "Animate: there is no function named \"NoSuchFilter\""},
    {"Animate(base, 0, 10, \"Crop\", \"a\", \"a\")",
     "Animate: invalid arguments to function \"Crop\": argument 2"},
    {"base.ApplyRange(5, 3, \"Invert\")",
     "ApplyRange: the end frame (3) must not come before the start frame (5)"},
    {"base.ApplyRange(0, 5, \"Crop\", 0, 0, 4, 4)",
     "ApplyRange: the filter changes the frame size or format (8x8 Y8 to 4x4 Y8)"},
};

INSTANTIATE_TEST_SUITE_P(Table, AnimateErrors, ::testing::ValuesIn(ErrorCases));

class AnimateScripts : public TScriptTest {};

TEST_F(AnimateScripts, AnimateOfAFunctionGivingNoClip) {
    EXPECT_NE(ErrorOf(Prelude + "base\nAnimate(0, 10, \"Round\", 1.0, 2.0)")
                  .find("main.avs, line 4: Animate: \"Round\" gives int, not a clip"),
              std::string::npos);
}

// A call that fails between the ends fails the frame, placed at the Animate.
TEST_F(AnimateScripts, AnimateFailsTheFrameThatCannotBeMade) {
    const qavs::ClipPtr C = EvaluateClip(
        Prelude + "function Odd(clip c, int v) { return v == 3 ? c.BilinearResize(16, 16) : c }\n"
                  "Animate(base, 0, 10, \"Odd\", 0, 10)");
    ASSERT_TRUE(C);
    EXPECT_EQ(C->GetFrame(2)->Width, 8);
    try {
        C->GetFrame(3);
        ADD_FAILURE() << "frame 3 was made";
    } catch (const qavs::ScriptError& Error) {
        EXPECT_NE(std::string(Error.what())
                      .find("main.avs, line 4: Animate: the frames change size or format (16x16 "
                            "Y8 where the start gives 8x8 Y8) (at frame 3)"),
                  std::string::npos)
            << Error.what();
    }
}

// As the user meets it: avs2yuv renders each frame with its own arguments.
TEST_F(AnimateScripts, Avs2yuvRendersTheMovingArguments) {
    const std::string Script = Dir / "fade.avs";
    WriteFile(Script, Prelude + "Animate(base.Trim(0, 4), 0, 4, \"Shade\", 0, 100)\n");
    const TOutcome R = RunProgram({QM_BIN_DIR "/avs2yuv", Script, "-raw", "-o", Dir / "out.raw"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, Script + ": 8x8, 24/1 fps, 5 frames\n");
    std::string Expected;
    for (const int Luma : {100, 125, 150, 175, 200})
        Expected += std::string(64, static_cast<char>(Luma));
    EXPECT_EQ(ReadFile(Dir / "out.raw"), Expected);
}

} // namespace
