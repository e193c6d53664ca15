// SincResize: Avisynth+'s truncated sinc against a double-precision
// reference, its sizes and errors. ConvertBits: 8 bits is the clip itself,
// anything that would change the samples is refused by name.

#include "Engine.h"
#include "ResizeKernels.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace {

double Sinc(double X) {
    return X == 0 ? 1.0 : std::sin(std::numbers::pi * X) / (std::numbers::pi * X);
}

TEST(SincKernel, IsTheUnwindowedSincCutAfterItsTaps) {
    struct Case {
        int Taps;
        double Support;
    };
    // Taps outside 1 to 150 are clamped, as in Avisynth+.
    for (const Case C : {Case{4, 4}, Case{2, 2}, Case{0, 1}, Case{150, 150}, Case{1000, 150}}) {
        const qavs::ResizeKernel K = qavs::ResizeKernel::TruncatedSinc(C.Taps);
        EXPECT_EQ(K.Support(), C.Support) << C.Taps;
        for (double X = -C.Support - 1; X <= C.Support + 1; X += 0.125)
            EXPECT_NEAR(K.Weight(X), std::fabs(X) < C.Support ? Sinc(X) : 0.0, 1e-12)
                << C.Taps << " at " << X;
    }
}

class SincResize : public TScriptTest {
  protected:
    // Sample I of Target taken from a line of samples, centres aligned as
    // in Avisynth, the weights normalised; nothing where the kernel would
    // reach past the line's ends.
    static std::optional<double> Reference(const std::vector<int>& Line, int Target, int Taps,
                                           int I) {
        const int Count = static_cast<int>(Line.size());
        const double Pos = (I + 0.5) * Count / Target - 0.5;
        if (Pos - Taps < 0 || Pos + Taps > Count - 1)
            return std::nullopt;
        double Sum = 0, Total = 0;
        for (int J = 0; J < Count; ++J)
            if (std::fabs(J - Pos) < Taps) {
                Sum += Line[J] * Sinc(J - Pos);
                Total += Sinc(J - Pos);
            }
        return std::clamp(Sum / Total, 0.0, 255.0);
    }
};

TEST_F(SincResize, MatchesTheReferenceAcrossAndDown) {
    const std::string Bars = "ColorBars(width=64, height=48, pixel_type=\"Y8\")\n";
    const qavs::ClipPtr Source = EvaluateClip(Bars);
    ASSERT_TRUE(Source);
    const std::shared_ptr<const qavs::Frame> In = Source->GetFrame(0);
    struct Case {
        const char* Call;
        bool Across;
        int Target, Taps;
    };
    for (const Case C : {Case{"SincResize(128, 48)", true, 128, 4},
                         Case{"SincResize(64, 96, taps=3)", false, 96, 3},
                         Case{"SincResize(160, 48, taps=6)", true, 160, 6}}) {
        const qavs::ClipPtr Resized = EvaluateClip(Bars + C.Call);
        ASSERT_TRUE(Resized) << C.Call;
        const std::shared_ptr<const qavs::Frame> Out = Resized->GetFrame(0);
        const int Lines = C.Across ? 48 : 64, Length = C.Across ? 64 : 48;
        int Compared = 0;
        for (int L = 0; L < Lines; ++L) {
            std::vector<int> Line;
            for (int K = 0; K < Length; ++K)
                Line.push_back(C.Across ? In->PlaneData(0)[L * 64 + K]
                                        : In->PlaneData(0)[K * 64 + L]);
            for (int I = 0; I < C.Target; ++I) {
                const std::optional<double> Want = Reference(Line, C.Target, C.Taps, I);
                if (!Want)
                    continue;
                const int Got =
                    C.Across ? Out->PlaneData(0)[L * C.Target + I] : Out->PlaneData(0)[I * 64 + L];
                ASSERT_NEAR(Got, *Want, 1.0) << C.Call << " line " << L << " sample " << I;
                ++Compared;
            }
        }
        EXPECT_GT(Compared, Lines * C.Target / 2) << C.Call;
    }
}

struct ReportCase {
    std::string Script;
    const char* Report; // size, format, rate, frames
};

void PrintTo(const ReportCase& C, std::ostream* Out) {
    *Out << C.Script;
}

class ScriptReports : public TScriptTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ScriptReports, GiveSizeFormatAndFrames) {
    const qavs::ClipPtr Clip = EvaluateClip(GetParam().Script);
    ASSERT_TRUE(Clip);
    const qavs::VideoInfo I = Clip->Info();
    EXPECT_EQ(std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " +
                  qavs::PixelTypeName(I.Type) + " " + std::to_string(I.FpsNumerator) + "/" +
                  std::to_string(I.FpsDenominator) + " " + std::to_string(I.FrameCount),
              GetParam().Report);
    EXPECT_EQ(Clip->GetFrame(I.FrameCount - 1)->Width, I.Width);
}

const std::string Film = "BlankClip(length=120, width=1920, height=1080, fps=24000, "
                         "fps_denominator=1001, pixel_type=\"YV12\")";

const ReportCase Reports[] = {
    {"ColorBars(1920, 1080, pixel_type=\"YV12\").Trim(0, 9).SincResize(1280, 720)",
     "1280x720 YV12 30000/1001 10"},
    {Film + ".SincResize(640, 360, taps=8)", "640x360 YV12 24000/1001 120"},
    {Film + ".SincResize(720, 480, 240, 0, 1440, 1080)", "720x480 YV12 24000/1001 120"},
    {"BlankClip(length=5, width=320, height=240, pixel_type=\"RGB32\").SincResize(400, 300)",
     "400x300 RGB32 24/1 5"},
    {"BlankClip(length=5, width=320, height=240, pixel_type=\"YUY2\").ConvertBits(8)",
     "320x240 YUY2 24/1 5"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptReports, ::testing::ValuesIn(Reports));

TEST_F(TScriptTest, FlatPicturesStayFlatThroughSinc) {
    const qavs::ClipPtr Clip = EvaluateClip(
        "BlankClip(length=1, width=64, height=48, pixel_type=\"YV24\", color_yuv=$7B3FC8)"
        ".SincResize(200, 150, 3.25, 1.5, 40, 30)");
    ASSERT_TRUE(Clip);
    const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(0);
    for (int Plane = 0; Plane < 3; ++Plane)
        for (std::size_t I = 0; I < F->PlaneBytes(Plane); ++I)
            ASSERT_EQ(F->PlaneData(Plane)[I], (std::array<int, 3>{0x7B, 0x3F, 0xC8})[Plane]);
}

TEST_F(TScriptTest, ConvertBitsToEightIsTheClipItself) {
    for (const char* Format : {"YV12", "RGB32", "Y8"})
        for (const char* Call : {"ConvertBits(8)", "ConvertBits()", "ConvertBits(8, dither=1)",
                                 "ConvertBits(8, truerange=false, dither=0, dither_bits=8)",
                                 "ConvertBits(bits=8, fulls=true, fulld=true)",
                                 "ConvertBits(8, fulls=false, fulld=false)"}) {
            const std::string Script =
                "c = BlankClip(length=3, width=32, height=16, pixel_type=\"" + std::string(Format) +
                "\")\nc." + Call + " == c";
            const qavs::Value Same = Evaluate(Script);
            ASSERT_TRUE(std::holds_alternative<bool>(Same)) << Format << " " << Call;
            EXPECT_TRUE(std::get<bool>(Same)) << Format << " " << Call;
        }
}

struct ErrorCase {
    const char* Call;
    const char* Reason;
};

class DepthAndSincErrors : public TScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DepthAndSincErrors, NameTheLineAndReason) {
    EXPECT_EQ(ErrorOf("BlankClip(length=10, width=16, height=16, pixel_type=\"YV12\")\n" +
                      std::string(GetParam().Call)),
              Main() + ", line 2: " + GetParam().Reason);
}

const ErrorCase Errors[] = {
    {"ConvertBits(10)",
     "ConvertBits: this engine delivers 8-bit frames only; 10 bits were asked for"},
    {"ConvertBits(32)",
     "ConvertBits: this engine delivers 8-bit frames only; 32 bits were asked for"},
    {"ConvertBits(16, dither=-1)",
     "ConvertBits: this engine delivers 8-bit frames only; 16 bits were asked for"},
    {"ConvertBits(8, dither=0, dither_bits=4)",
     "ConvertBits: this engine cannot dither 8-bit frames to 4 bits"},
    {"ConvertBits(8, dither=2)",
     "ConvertBits: dither must be -1 (none), 0 (ordered) or 1 (error diffusion)"},
    {"ConvertBits(8, fulld=true)", "ConvertBits: this engine cannot change the range of 8-bit "
                                   "frames; fulls and fulld must be the same"},
    {"ConvertBits(8, fulls=false, fulld=true)",
     "ConvertBits: this engine cannot change the range "
     "of 8-bit frames; fulls and fulld must be the same"},
    {"SincResize(32, 32, taps=8)",
     "SincResize: source image too small for this resize method. Width=8, Support=8"},
    {"SincResize(32, 0)", "SincResize: height must be greater than 0"},
};

INSTANTIATE_TEST_SUITE_P(Table, DepthAndSincErrors, ::testing::ValuesIn(Errors));

} // namespace
