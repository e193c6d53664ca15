// FFVideoSource against FFmpeg itself: the same frames, in any order of
// access, for containers with and without timestamps.

#include "Engine.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace qm_test;

namespace {

struct MediaCase {
    const char* Name;
    const char* File;
    const char* Rate;
    std::vector<std::string> Codec;
    uint32_t Num, Den; // what ffms reports
};

// H.264 with B-frames in MP4; an open GOP of 10-bit H.264 in Matroska at
// an NTSC rate (converted to 8 bits); MPEG-4 with B-frames in AVI, which
// has no presentation times.
const MediaCase Media[] = {
    {"H264Mp4",
     "h264.mp4",
     "25",
     {"-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"},
     25,
     1},
    {"OpenGop10BitMkv",
     "open.mkv",
     "24000/1001",
     {"-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p10le", "-x264-params",
      "open-gop=1:keyint=12:min-keyint=12:scenecut=0"},
     24000,
     1001},
    {"Mpeg4Avi", "mpeg4.avi", "25", {"-c:v", "mpeg4", "-g", "12", "-bf", "2"}, 25, 1},
};

constexpr int FrameCount = 48;
constexpr int Width = 160, Height = 120;
constexpr std::size_t FrameBytes = Width * Height * 3 / 2;

class SourceTest : public ::testing::TestWithParam<MediaCase> {
  protected:
    static std::unique_ptr<TTempDir> Dir;

    static void SetUpTestSuite() {
        Dir = std::make_unique<TTempDir>("qavs-test-");
        for (const MediaCase& M : Media) {
            const std::string Path = *Dir / M.File;
            ASSERT_TRUE(MakeTestVideo(Path, "160x120", M.Rate, FrameCount, M.Codec)) << M.File;
            ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", Path, "-f", "rawvideo", "-pix_fmt",
                                  "yuv420p", Path + ".yuv"})
                          .ExitCode,
                      0);
        }
    }
    static void TearDownTestSuite() { Dir.reset(); }

    // Frame N as FFmpeg decodes it.
    std::string Reference(int N) const {
        const std::string All = ReadFile(*Dir / (std::string(GetParam().File) + ".yuv"));
        return All.substr(static_cast<std::size_t>(N) * FrameBytes, FrameBytes);
    }

    qavs::ClipPtr Open(const std::string& Script) const {
        const std::string Path = *Dir / "source.avs";
        WriteFile(Path, Script);
        qavs::Environment Env;
        return std::get<qavs::ClipPtr>(Env.EvaluateFile(Path));
    }

    qavs::ClipPtr OpenMedia() const {
        return Open("FFVideoSource(\"" + std::string(GetParam().File) + "\")");
    }
};

std::unique_ptr<TTempDir> SourceTest::Dir;

std::string Bytes(const qavs::Frame& F) {
    return std::string(reinterpret_cast<const char*>(F.Data.data()), F.Data.size());
}

TEST_P(SourceTest, ReportsSizeRateAndCount) {
    const qavs::VideoInfo I = OpenMedia()->Info();
    EXPECT_EQ(I.Width, Width);
    EXPECT_EQ(I.Height, Height);
    EXPECT_EQ(I.FpsNumerator, GetParam().Num);
    EXPECT_EQ(I.FpsDenominator, GetParam().Den);
    EXPECT_EQ(I.FrameCount, FrameCount);
}

TEST_P(SourceTest, EveryFrameInOrder) {
    const qavs::ClipPtr Clip = OpenMedia();
    for (int N = 0; N < FrameCount; ++N)
        ASSERT_EQ(Bytes(*Clip->GetFrame(N)), Reference(N)) << "frame " << N;
}

TEST_P(SourceTest, EveryFrameInRandomOrder) {
    const qavs::ClipPtr Clip = OpenMedia();
    std::vector<int> Order(FrameCount);
    for (int N = 0; N < FrameCount; ++N)
        Order[static_cast<std::size_t>(N)] = N;
    std::mt19937 Random(7);
    std::shuffle(Order.begin(), Order.end(), Random);
    // Backwards over a key frame, repeated and neighbouring requests too.
    Order.insert(Order.end(), {47, 12, 11, 11, 24, 23, 36, 0});
    for (const int N : Order)
        ASSERT_EQ(Bytes(*Clip->GetFrame(N)), Reference(N)) << "frame " << N;
}

TEST_P(SourceTest, ForcedRatePicksFramesByTime) {
    if (std::string(GetParam().File) == "mpeg4.avi")
        GTEST_SKIP() << "AVI has no frame times";
    const qavs::ClipPtr Clip = Open("FFVideoSource(\"" + std::string(GetParam().File) +
                                    "\", fpsnum=" + std::to_string(2 * GetParam().Num) +
                                    ", fpsden=" + std::to_string(GetParam().Den) + ")");
    EXPECT_EQ(Clip->Info().FrameCount, 2 * FrameCount);
    EXPECT_EQ(Clip->Info().FpsNumerator, 2 * GetParam().Num);
    for (const int N : {0, 10, 30, 94})
        EXPECT_EQ(Bytes(*Clip->GetFrame(N)), Reference(N / 2)) << "frame " << N;
}

INSTANTIATE_TEST_SUITE_P(Media, SourceTest, ::testing::ValuesIn(Media),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class SourceErrors : public ::testing::Test {
  protected:
    TTempDir Dir{"qavs-test-"};

    std::string ErrorOf(const std::string& Script) {
        WriteFile(Dir / "s.avs", Script);
        qavs::Environment Env;
        try {
            Env.EvaluateFile(Dir / "s.avs");
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return {};
    }
};

TEST_F(SourceErrors, OddSizeNeedsResizing) {
    ASSERT_TRUE(MakeTestVideo(Dir / "odd.mkv", "160x120", "25", 3,
                              {"-vf", "scale=161:121", "-c:v", "ffv1", "-pix_fmt", "yuv444p"}));
    const std::string Message = ErrorOf("\nFFVideoSource(\"odd.mkv\")");
    EXPECT_EQ(Message.rfind((Dir / "s.avs") + ", line 2: FFVideoSource:", 0), 0u) << Message;
    EXPECT_NE(Message.find("161x121"), std::string::npos) << Message;

    WriteFile(Dir / "resized.avs", "FFVideoSource(\"odd.mkv\", width=80, height=60)");
    qavs::Environment Env;
    const qavs::ClipPtr Clip = std::get<qavs::ClipPtr>(Env.EvaluateFile(Dir / "resized.avs"));
    EXPECT_EQ(Clip->Info().Width, 80);
    EXPECT_EQ(Clip->GetFrame(2)->Data.size(), 80u * 60 * 3 / 2);
}

TEST_F(SourceErrors, FilesThatAreNoVideo) {
    WriteFile(Dir / "text.mkv", "not a video at all");
    EXPECT_NE(ErrorOf("FFVideoSource(\"text.mkv\")").find("cannot open"), std::string::npos);
    EXPECT_NE(ErrorOf("FFVideoSource(\"none.mkv\")").find("none.mkv"), std::string::npos);
    ASSERT_TRUE(MakeTestVideo(Dir / "v.mkv", "64x48", "25", 2, {"-c:v", "ffv1"}));
    EXPECT_NE(ErrorOf("FFVideoSource(\"v.mkv\", track=3)").find("not a video track"),
              std::string::npos);
    EXPECT_NE(ErrorOf("FFVideoSource(\"v.mkv\", colorspace=\"RGB24\")").find("only YV12"),
              std::string::npos);
}

// FFmpeg would start them all: 100000 once took 23 GB before the system
// killed the renderer.
TEST_F(SourceErrors, ThreadCountIsBounded) {
    ASSERT_TRUE(MakeTestVideo(Dir / "v.mkv", "64x48", "25", 2, {"-c:v", "ffv1"}));
    for (const char* Threads : {"65", "100000", "2147483647"}) {
        const std::string Message =
            ErrorOf("FFVideoSource(\"v.mkv\", threads=" + std::string(Threads) + ")");
        ASSERT_NE(Message.find("threads must be 64 or fewer, not " + std::string(Threads)),
                  std::string::npos)
            << Message;
    }
    WriteFile(Dir / "ok.avs", "FFVideoSource(\"v.mkv\", threads=64)");
    qavs::Environment Env;
    EXPECT_EQ(std::get<qavs::ClipPtr>(Env.EvaluateFile(Dir / "ok.avs"))->Info().FrameCount, 2);
}

} // namespace
