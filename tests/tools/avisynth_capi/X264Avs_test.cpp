// The real x264 opening scripts through the program folder's libavisynth.so,
// its output counted by ffprobe.

#include "Engine.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace qm_test;

// Standard output and error together, and the program folder first on the
// library path, as the front-end starts its children.
TOutcome RunCaptured(const std::vector<std::string>& Args) {
    return RunProgram(Args, {.MergeErrors = true, .LibraryFolderFirst = QM_BIN_DIR});
}

std::string Field(const std::string& Report, const std::string& Name) {
    const size_t At = Report.find(Name + "=");
    if (At == std::string::npos)
        return "";
    const size_t From = At + Name.size() + 1;
    return Report.substr(From, Report.find('\n', From) - From);
}

class X264Avs : public testing::Test {
  protected:
    static std::string Script(const std::string& Path, const std::string& Body) {
        WriteFile(Path, Body + "\n");
        return Path;
    }

    TOutcome Encode(const std::string& ScriptPath) const {
        return RunCaptured({QM_BIN_DIR "/x264", "--demuxer", "avs", "--preset", "ultrafast", "-o",
                            Output, ScriptPath});
    }

    // ffprobe's count of decoded frames and its frame rate for the output.
    TOutcome Probe() const {
        return RunCaptured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,r_frame_rate", "-of",
                            "default=noprint_wrappers=1", Output});
    }

    TTempDir Dir{"qavs-x264-"};
    std::string Output = Dir / "out.264";
};

std::string RateOf(const qavs::VideoInfo& Info) {
    const uint32_t Common = std::gcd(Info.FpsNumerator, Info.FpsDenominator);
    return std::to_string(Info.FpsNumerator / Common) + "/" +
           std::to_string(Info.FpsDenominator / Common);
}

TEST_F(X264Avs, EncodesEveryFrameAtTheScriptsRate) {
    struct Case {
        const char* Body;
        int Frames;
        const char* Rate; // empty: whatever rate the engine gives the clip
    } Cases[] = {
        {"BlankClip(length=30, width=160, height=120, fps=25)", 30, "25/1"},
        {"ColorBars(320, 240).Trim(0, 23)", 24, ""},
        {"BlankClip(length=24, width=320, height=240).AssumeFPS(24000, 1001)", 24, "24000/1001"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Body);
        const std::string Path = Script(Dir / "clip.avs", C.Body);
        qavs::Environment Engine;
        const qavs::VideoInfo Info = std::get<qavs::ClipPtr>(Engine.EvaluateFile(Path))->Info();
        ASSERT_EQ(Info.FrameCount, C.Frames);

        const TOutcome Encoded = Encode(Path);
        ASSERT_EQ(Encoded.ExitCode, 0) << Encoded.Out;
        EXPECT_NE(Encoded.Out.find("encoded " + std::to_string(C.Frames) + " frames"),
                  std::string::npos)
            << Encoded.Out;
        const TOutcome Probed = Probe();
        ASSERT_EQ(Probed.ExitCode, 0) << Probed.Out;
        EXPECT_EQ(Field(Probed.Out, "nb_read_frames"), std::to_string(C.Frames));
        EXPECT_EQ(Field(Probed.Out, "r_frame_rate"), *C.Rate ? C.Rate : RateOf(Info));
    }
}

// x264 takes packed YUY2, 4:4:4 and RGB (bottom-up, as Avisynth hands it
// over) as they are. Lossless 4:4:4 output shows the pictures: the luma of
// the YUV formats is the bars' own, and RGB comes back upright within the
// rounding of two colour conversions.
TEST_F(X264Avs, EncodesPackedPlanarAndRgbClips) {
    const auto EncodeLuma = [&](const std::string& Convert) {
        const std::string Path =
            Script(Dir / "fmt.avs",
                   "ColorBars(160, 120, pixel_type=\"YV12\").Trim(0, 3).AssumeFPS(25)" + Convert);
        const TOutcome Encoded =
            RunCaptured({QM_BIN_DIR "/x264", "--demuxer", "avs", "--preset", "ultrafast", "--qp",
                         "0", "--output-csp", "i444", "-o", Output, Path});
        EXPECT_EQ(Encoded.ExitCode, 0) << Encoded.Out;
        EXPECT_NE(Encoded.Out.find("encoded 4 frames"), std::string::npos) << Encoded.Out;
        const TOutcome Probed =
            RunCaptured({"ffprobe", "-v", "error", "-show_entries", "stream=width,height,pix_fmt",
                         "-of", "csv=p=0", Output});
        EXPECT_EQ(Probed.Out, "160,120,yuv444p\n");
        EXPECT_EQ(RunCaptured({"ffmpeg", "-v", "error", "-y", "-i", Output, "-frames:v", "1",
                               "-pix_fmt", "gray", "-f", "rawvideo", Dir / "luma.gray"})
                      .ExitCode,
                  0);
        return ReadFile(Dir / "luma.gray");
    };
    const std::string Reference = EncodeLuma("");
    ASSERT_EQ(Reference.size(), 160u * 120);
    for (const char* Convert : {".ConvertToYUY2()", ".ConvertToYV24()", ".ConvertToYV16()"}) {
        SCOPED_TRACE(Convert);
        EXPECT_EQ(EncodeLuma(Convert), Reference);
    }
    for (const char* Convert : {".ConvertToRGB32()", ".ConvertToRGB24()"}) {
        SCOPED_TRACE(Convert);
        const std::string Luma = EncodeLuma(Convert);
        ASSERT_EQ(Luma.size(), Reference.size());
        double Difference = 0;
        for (std::size_t I = 0; I < Luma.size(); ++I)
            Difference += std::abs(static_cast<unsigned char>(Luma[I]) -
                                   static_cast<unsigned char>(Reference[I]));
        // Upside down the bars' lower rows would differ by tens of values.
        EXPECT_LT(Difference / static_cast<double>(Luma.size()), 3.0);
    }
}

TEST_F(X264Avs, FailsWithTheEnginesMessage) {
    for (const char* Body : {"BlankClip(length=10)\nNoSuchFilter(3)",
                             // once read far outside the picture
                             "BlankClip(width=320, height=240)\nCrop(2147483646, 0, 2, 240)"}) {
        SCOPED_TRACE(Body);
        const std::string Path = Script(Dir / "broken.avs", Body);
        std::string Message;
        try {
            qavs::Environment Engine;
            Engine.EvaluateFile(Path);
        } catch (const qavs::ScriptError& E) {
            Message = E.what();
        }
        ASSERT_NE(Message, "");

        const TOutcome Encoded = Encode(Path);
        EXPECT_EQ(Encoded.ExitCode, 255) << "x264 gives up on its input with -1";
        EXPECT_NE(Encoded.Out.find("avs [error]: " + Message), std::string::npos) << Encoded.Out;
    }
}

// glibc's checking allocator aborts x264 when the engine writes past the
// end of a block, which nothing else in an uninstrumented x264 would notice.
TEST_F(X264Avs, ResizedSourcesStayInsideTheirFrames) {
    TScopedEnv Temp; // the source's index goes to the test's folder
    Temp.Set("XDG_CACHE_HOME", Dir.Path().string());
    ASSERT_TRUE(MakeTestVideo(Dir / "in.mkv", "160x120", "25", 3,
                              {"-c:v", "libx264", "-pix_fmt", "yuv422p"}));
    for (const char* Body : {"FFVideoSource(\"in.mkv\", width=10, height=18, resizer=\"POINT\")",
                             "FFVideoSource(\"in.mkv\", width=4, height=4, resizer=\"POINT\")"}) {
        SCOPED_TRACE(Body);
        const TOutcome Encoded =
            RunCaptured({"env", "LD_PRELOAD=libc_malloc_debug.so.0", "MALLOC_CHECK_=3",
                         QM_BIN_DIR "/x264", "--demuxer", "avs", "--preset", "ultrafast", "-o",
                         Output, Script(Dir / "resized.avs", Body)});
        EXPECT_EQ(Encoded.ExitCode, 0) << Encoded.Out;
        EXPECT_NE(Encoded.Out.find("encoded 3 frames"), std::string::npos) << Encoded.Out;
    }
}

TEST_F(X264Avs, OpensPathsWithSpacesAndColons) {
    const std::string Path = Script(Dir / "my clips: take 2/clip one.avs",
                                    "BlankClip(length=7, width=64, height=48, fps=25)");
    const TOutcome Encoded = Encode(Path);
    ASSERT_EQ(Encoded.ExitCode, 0) << Encoded.Out;
    const TOutcome Probed = Probe();
    EXPECT_EQ(Field(Probed.Out, "nb_read_frames"), "7");
}

} // namespace
