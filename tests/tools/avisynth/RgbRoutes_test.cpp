// RGB scripts as Avisynth makes them by default (BlankClip and ColorBars
// give RGB32), and both ways such a script reaches the encoder: avs2yuv
// piped into x264, which converts RGB to 4:2:0 on the way, and x264's avs
// demuxer loading libavisynth.so, where x264 converts it itself. Lossless
// encodes show that both give x264 the same pictures.

#include "Engine.h"
#include "ScriptFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qm_test;

namespace {

const std::string Bin = QM_BIN_DIR;

class RgbDefaults : public TScriptTest {};

TEST_F(RgbDefaults, BlankClipAndColorBarsGiveRgb32OfAnySize) {
    const struct {
        const char* Script;
        const char* Report;
    } Cases[] = {
        {"BlankClip()", "640x480 RGB32"},
        {"ColorBars()", "640x480 RGB32"},
        {"BlankClip(width=321, height=241)", "321x241 RGB32"},
        {"ColorBars(321, 241)", "321x241 RGB32"},
        {"ColorBars(5, 3, pixel_type=\"RGB24\")", "5x3 RGB24"},
        {"ColorBars(pixel_type=\"YV12\")", "640x480 YV12"},
        // A clip given first still sets the format.
        {"BlankClip(ColorBars(64, 48, pixel_type=\"YV24\"), width=32)", "32x48 YV24"},
    };
    for (const auto& C : Cases) {
        const qavs::ClipPtr Clip = EvaluateClip(C.Script);
        ASSERT_TRUE(Clip) << C.Script;
        const qavs::VideoInfo I = Clip->Info();
        EXPECT_EQ(std::to_string(I.Width) + "x" + std::to_string(I.Height) + " " +
                      qavs::PixelTypeName(I.Type),
                  C.Report)
            << C.Script;
        const std::shared_ptr<const qavs::Frame> F = Clip->GetFrame(0);
        EXPECT_EQ(F->Width, I.Width) << C.Script;
    }
    // 4:2:0 bars still need even sizes.
    EXPECT_NE(ErrorOf("ColorBars(321, 241, pixel_type=\"YV12\")").find("must be even"),
              std::string::npos);
}

// Avisynth's RGB bars are studio range: black 16, white 235, 75% at 180.
TEST_F(RgbDefaults, RgbBarsHoldStudioLevels) {
    const qavs::ClipPtr Bars = EvaluateClip("ColorBars()");
    ASSERT_TRUE(Bars);
    const std::shared_ptr<const qavs::Frame> F = Bars->GetFrame(0);
    // B, G, R, A at (X, Y).
    const auto At = [&](int X, int Y) {
        const uint8_t* P = F->PlaneData(0) + (Y * 640 + X) * 4;
        return std::array<int, 4>{P[0], P[1], P[2], P[3]};
    };
    using P = std::array<int, 4>;
    const struct {
        int Y;
        std::vector<P> Bars; // left to right
    } Bands[] = {
        {100,
         {{180, 180, 180, 255},
          {16, 180, 180, 255},
          {180, 180, 16, 255},
          {16, 180, 16, 255},
          {180, 16, 180, 255},
          {16, 16, 180, 255},
          {180, 16, 16, 255}}},
        {330,
         {{180, 16, 16, 255},
          {16, 16, 16, 255},
          {180, 16, 180, 255},
          {16, 16, 16, 255},
          {180, 180, 16, 255},
          {16, 16, 16, 255},
          {180, 180, 180, 255}}},
    };
    for (const auto& Band : Bands)
        for (int I = 0; I < 7; ++I)
            EXPECT_EQ(At((2 * I + 1) * 640 / 14, Band.Y), Band.Bars[static_cast<std::size_t>(I)])
                << "bar " << I << " of the band at " << Band.Y;
    // -I, white, +Q, black, and the pluge's -4, 0 and +4.
    const std::pair<int, P> Bottom[] = {
        {57, {130, 90, 16, 255}}, {171, {235, 235, 235, 255}}, {286, {143, 16, 92, 255}},
        {400, {16, 16, 16, 255}}, {472, {7, 7, 7, 255}},       {503, {16, 16, 16, 255}},
        {533, {25, 25, 25, 255}}, {594, {16, 16, 16, 255}},
    };
    for (const auto& [X, Want] : Bottom)
        EXPECT_EQ(At(X, 470), Want) << "x " << X;
}

class RgbRoutes : public ::testing::Test {
  protected:
    TTempDir Dir{"qavs-routes-"};

    std::string Script(const std::string& Name, const std::string& Text) {
        WriteFile(Dir / Name, Text + "\n");
        return Dir / Name;
    }

    // The first Frames frames of the script, lossless, as avs2yuv piped
    // into x264 encodes them, decoded back to 4:2:0 samples.
    std::string ThroughThePipe(const std::string& Avs, int Frames) {
        const std::string Out = Dir / "pipe.264";
        const TOutcome R =
            RunProgram({Bin + "/pipebuf", Bin + "/avs2yuv", Avs, "-frames", std::to_string(Frames),
                        "-", ":", Bin + "/x264", "--preset", "superfast", "--qp", "0", "--demuxer",
                        "y4m", "-o", Out, "-", ":", "1"},
                       {.MergeErrors = true});
        EXPECT_EQ(R.ExitCode, 0) << R.Out;
        EXPECT_NE(R.Out.find("avs2yuv: converting RGB"), std::string::npos) << R.Out;
        return Decoded(Out);
    }

    // The same through x264's avs demuxer and libavisynth.so.
    std::string ThroughX264(const std::string& Avs, int Frames) {
        const std::string Out = Dir / "avs.264";
        const TOutcome R =
            RunProgram({Bin + "/x264", "--demuxer", "avs", "--preset", "superfast", "--qp", "0",
                        "--frames", std::to_string(Frames), "-o", Out, Avs},
                       {.MergeErrors = true, .LibraryFolderFirst = Bin});
        EXPECT_EQ(R.ExitCode, 0) << R.Out;
        // The library reports RGB, and x264 converts it.
        EXPECT_NE(R.Out.find("resize [warning]: converting from bgr"), std::string::npos) << R.Out;
        return Decoded(Out);
    }

    std::string Decoded(const std::string& Encoded) {
        const std::string Raw = Encoded + ".yuv";
        EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", Encoded, "-f", "rawvideo",
                              "-pix_fmt", "yuv420p", Raw})
                      .ExitCode,
                  0);
        return ReadFile(Raw);
    }

    // Both routes: the same number of samples, none apart by more than 1.
    void ExpectSamePictures(const std::string& Avs, int Frames, std::size_t FrameBytes) {
        const std::string Pipe = ThroughThePipe(Avs, Frames), Own = ThroughX264(Avs, Frames);
        ASSERT_EQ(Pipe.size(), FrameBytes * static_cast<std::size_t>(Frames));
        ASSERT_EQ(Own.size(), Pipe.size());
        int Largest = 0;
        for (std::size_t I = 0; I < Pipe.size(); ++I)
            Largest = std::max(Largest, std::abs(static_cast<unsigned char>(Pipe[I]) -
                                                 static_cast<unsigned char>(Own[I])));
        EXPECT_LE(Largest, 1);
    }
};

TEST_F(RgbRoutes, BothRoutesEncodeTheSamePictures) {
    ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc2=size=320x240:rate=25", "-frames:v", "4", Dir / "shot%d.png"})
                  .ExitCode,
              0);
    const char* Scripts[] = {
        "ImageSource(\"shot%d.png\", start=1, end=4, pixel_type=\"RGB32\")",
        "ImageSource(\"shot%d.png\", start=1, end=4).FlipVertical()",
        "ColorBars(320, 240)",
        "BlankClip(width=320, height=240, color=$C04020)",
    };
    for (const char* Text : Scripts) {
        SCOPED_TRACE(Text);
        ExpectSamePictures(Script("rgb.avs", Text), 4, 320 * 240 * 3 / 2);
    }
}

// The shipped sample and the manual's example scripts, now RGB32 by
// Avisynth's defaults, on both routes.
TEST_F(RgbRoutes, ShippedExamplesEncodeOnBothRoutes) {
    std::vector<std::string> Examples = {ReadFile(QM_SOURCE_DIR "/samples/demo.avs")};
    const std::string Manual = ReadFile(QM_SOURCE_DIR "/docs/index.html");
    for (std::size_t At = Manual.find("<pre><code>"); At != std::string::npos;
         At = Manual.find("<pre><code>", At + 1)) {
        const std::size_t From = At + 11, To = Manual.find("</code></pre>", From);
        std::string Text = Manual.substr(From, To - From);
        if (Text.find("Trim(") == std::string::npos)
            continue;
        for (const auto& [Entity, Plain] :
             {std::pair<std::string, std::string>{"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}})
            for (std::size_t Found; (Found = Text.find(Entity)) != std::string::npos;)
                Text.replace(Found, Entity.size(), Plain);
        Examples.push_back(Text);
    }
    ASSERT_EQ(Examples.size(), 3u); // demo.avs, the manual's copy of it, and Cut()
    for (const std::string& Text : Examples) {
        SCOPED_TRACE(Text);
        const std::string Avs = Script("example.avs", Text);
        qavs::Environment Engine;
        const qavs::VideoInfo I = std::get<qavs::ClipPtr>(Engine.EvaluateFile(Avs))->Info();
        EXPECT_EQ(I.Type, qavs::PixelType::RGB32);
        ExpectSamePictures(
            Avs, 3, static_cast<std::size_t>(I.Width) * static_cast<std::size_t>(I.Height) * 3 / 2);
    }
}

} // namespace
