// avs2yuv as the program runs it: the report line, YUV4MPEG2 that ffmpeg
// and x264 read, and failures with a message and a non-zero exit.

#include "TestKit.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

using namespace qm_test;

namespace {

const std::string Avs2yuvPath = QM_BIN_DIR "/avs2yuv";

class Avs2yuv : public ::testing::Test {
  protected:
    TTempDir Dir{"qavs-test-"};

    std::string Script(const std::string& Name, const std::string& Text) {
        WriteFile(Dir / Name, Text);
        return Dir / Name;
    }

    // Standard output goes to Out, if named.
    TOutcome Render(std::vector<std::string> Args, const std::string& Out = {}) {
        Args.insert(Args.begin(), Avs2yuvPath);
        return RunProgram(Args, {.OutputPath = Out});
    }
};

struct ReportCase {
    const char* Script;
    const char* Report; // what follows "PATH: "
};

class ReportLines : public Avs2yuv, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportLines, ShowSizeRateAndCount) {
    const std::string Path = Script("a.avs", GetParam().Script);
    for (const char* Null : {"NUL", "/dev/null"}) {
        const TOutcome R = Render({Path, "-frames", "1", Null});
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(R.Err, Path + ": " + GetParam().Report + "\n");
    }
}

const ReportCase Reports[] = {
    {"BlankClip(length=1000, width=1920, height=1080).AssumeFPS(24000, 1001)",
     "1920x1080, 24000/1001 fps, 1000 frames"},
    {"BlankClip(length=10).AssumeFPS(50, 2)", "640x480, 50/2 fps, 10 frames"},
    {"ColorBars()", "640x480, 30000/1001 fps, 107892 frames"},
    {"BlankClip(length=0)", "640x480, 24/1 fps, 0 frames"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReportLines, ::testing::ValuesIn(Reports));

TEST_F(Avs2yuv, PathWithSpacesAndColon) {
    const std::string Path =
        Script("my clips: v2/a b.avs", "BlankClip(length=5, width=64, height=48, fps=25)");
    const TOutcome R = Render({Path, "-frames", "1", "NUL"});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, Path + ": 64x48, 25/1 fps, 5 frames\n");
}

TEST_F(Avs2yuv, WritesYuv4mpegToStandardOutput) {
    const std::string Path =
        Script("a.avs", "BlankClip(length=3, width=64, height=48, fps=25, color=$FF0000)");
    const TOutcome R = Render({Path, "-"}, Dir / "out.y4m");
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const std::string Out = ReadFile(Dir / "out.y4m");
    const std::string Header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    const std::size_t Frame = 6 + 64 * 48 * 3 / 2;
    ASSERT_EQ(Out.size(), Header.size() + 3 * Frame);
    EXPECT_EQ(Out.substr(0, Header.size()), Header);
    EXPECT_EQ(Out.substr(Header.size() + 2 * Frame, 6), "FRAME\n");
    EXPECT_EQ(static_cast<unsigned char>(Out[Header.size() + 6]), 81); // Y of red
    EXPECT_EQ(static_cast<unsigned char>(Out.back()), 240);            // V of red
}

TEST_F(Avs2yuv, MediaFramesAsFFmpegDecodesThem) {
    const std::string Media = Dir / "clip.mp4";
    TScopedEnv Temp; // the source's index goes to the test's folder
    Temp.Set("XDG_CACHE_HOME", Dir.Path().string());
    ASSERT_TRUE(MakeTestVideo(Media, "160x120", "25", 48,
                              {"-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"}));
    const std::vector<std::string> Reference = FrameSums(Media);
    ASSERT_EQ(Reference.size(), 48u);

    const std::string Whole = Script("whole.avs", "FFVideoSource(\"clip.mp4\")");
    ASSERT_EQ(Render({Whole, "-"}, Dir / "whole.y4m").ExitCode, 0);
    EXPECT_EQ(FrameSums(Dir / "whole.y4m"), Reference);

    // The header says what ffmpeg's own YUV4MPEG2 says of the clip.
    ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", Media, "-frames:v", "1", "-f",
                          "yuv4mpegpipe", Dir / "ffmpeg.y4m"})
                  .ExitCode,
              0);
    const std::string Ours = ReadFile(Dir / "whole.y4m"), Theirs = ReadFile(Dir / "ffmpeg.y4m");
    EXPECT_EQ(Ours.substr(0, Ours.find('\n')), Theirs.substr(0, Theirs.find('\n')));

    // Jumping back and forth in the file.
    const std::string Cut = Script("cut.avs", "c = FFVideoSource(\"clip.mp4\")\n"
                                              "c.Trim(30, 35) + c.Trim(5, 10) + c.Trim(47, 0)");
    ASSERT_EQ(Render({Cut, "-"}, Dir / "cut.y4m").ExitCode, 0);
    std::vector<std::string> Expected(Reference.begin() + 30, Reference.begin() + 36);
    Expected.insert(Expected.end(), Reference.begin() + 5, Reference.begin() + 11);
    Expected.push_back(Reference[47]);
    EXPECT_EQ(FrameSums(Dir / "cut.y4m"), Expected);
}

TEST_F(Avs2yuv, FramesSeekAndOutputForms) {
    const std::string Path =
        Script("a.avs", "BlankClip(length=10, width=64, height=48, fps=25, pixel_type=\"YV12\")");
    const std::size_t Header = 56, Frame = 6 + 64 * 48 * 3 / 2;
    ASSERT_EQ(Render({"-seek", "3", "-frames", "4", Path, "-o", Dir / "o.y4m"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(Dir / "o.y4m").size(), Header + 4 * Frame);
    ASSERT_EQ(Render({Path, Dir / "plain.y4m"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(Dir / "plain.y4m").size(), Header + 10 * Frame);
    ASSERT_EQ(Render({Path, "-raw", "-seek", "8", "-o", Dir / "raw.yuv"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(Dir / "raw.yuv").size(), 2u * 64 * 48 * 3 / 2);
    ASSERT_EQ(Render({Path, "-frames", "0", Dir / "none.y4m"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(Dir / "none.y4m").size(), Header);
    // Without an output only the report is written.
    const TOutcome R = Render({Path});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Err, Path + ": 64x48, 25/1 fps, 10 frames\n");
}

// Each YUV format with the header ffmpeg's yuv4mpegpipe writes for it, and
// planes ffmpeg reads back as that format; YUY2 goes out as planar 4:2:2.
TEST_F(Avs2yuv, WritesEveryYuvFormat) {
    const struct {
        const char* Convert;
        const char* Tag;
        std::size_t Bytes; // one 64x48 frame
        const char* PixFmt;
    } Cases[] = {
        {"ConvertToYV12", " C420mpeg2 XYSCSS=420MPEG2\n", 64 * 48 * 3 / 2, "yuv420p"},
        {"ConvertToI420", " C420mpeg2 XYSCSS=420MPEG2\n", 64 * 48 * 3 / 2, "yuv420p"},
        {"ConvertToYUY2", " C422 XYSCSS=422\n", 64 * 48 * 2, "yuv422p"},
        {"ConvertToYV16", " C422 XYSCSS=422\n", 64 * 48 * 2, "yuv422p"},
        {"ConvertToYV24", " C444 XYSCSS=444\n", 64 * 48 * 3, "yuv444p"},
        {"ConvertToY8", " Cmono\n", 64 * 48, "gray"},
    };
    std::map<std::string, std::string> Frames;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Convert);
        const std::string Path =
            Script("f.avs", "ColorBars(64, 48, pixel_type=\"YV24\").Trim(0, 1).AssumeFPS(25)." +
                                std::string(C.Convert) + "()");
        const std::string Out = Dir / (std::string(C.Convert) + ".y4m");
        ASSERT_EQ(Render({Path, Out}).ExitCode, 0);
        const std::string Written = ReadFile(Out);
        const std::string Header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1" + std::string(C.Tag);
        EXPECT_EQ(Written.substr(0, Header.size()), Header);
        ASSERT_EQ(Written.size(), Header.size() + 2 * (6 + C.Bytes));
        Frames[C.Convert] = Written.substr(Header.size());
        const TOutcome Probe = RunProgram(
            {"ffprobe", "-v", "error", "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", Out});
        EXPECT_EQ(Probe.Out, std::string(C.PixFmt) + "\n") << Probe.Err;
    }
    EXPECT_EQ(Frames["ConvertToYUY2"], Frames["ConvertToYV16"]);
    EXPECT_EQ(Frames["ConvertToI420"], Frames["ConvertToYV12"]);
}

// YUV4MPEG2 has no RGB: such clips go out as YV12, BT.601 on limited range,
// with a line that says so.
TEST_F(Avs2yuv, RgbClipsAreConvertedForYuv4mpeg) {
    const std::string Path =
        Script("rgb.avs", "BlankClip(length=3, width=8, height=4, pixel_type=\"RGB32\", "
                          "color=$40C08020)");
    const TOutcome R = Render({Path, Dir / "out.y4m"});
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Err, Path + ": 8x4, 24/1 fps, 3 frames\n"
                            "avs2yuv: converting RGB32 to YV12 (BT.601, limited range) for "
                            "YUV4MPEG2\n");
    const std::string Out = ReadFile(Dir / "out.y4m");
    const std::string Header = "YUV4MPEG2 W8 H4 F24:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    ASSERT_EQ(Out.size(), Header.size() + 3 * (6 + 8 * 4 * 3 / 2));
    EXPECT_EQ(Out.substr(0, Header.size()), Header);
    // R 192, G 128, B 32: Y 133, U 76, V 163.
    const auto Sample = [&](std::size_t At) {
        return static_cast<int>(static_cast<unsigned char>(Out[Header.size() + 6 + At]));
    };
    EXPECT_NEAR(Sample(31), 133, 1);
    EXPECT_NEAR(Sample(32), 76, 1);
    EXPECT_NEAR(Sample(47), 163, 1);

    // The report alone, bare frames, and frames for the null device (the
    // encoder's analysis of a script renders one there) need no conversion.
    EXPECT_EQ(Render({Path}).ExitCode, 0);
    const TOutcome Null = Render({Path, "-frames", "1", "NUL"});
    EXPECT_EQ(Null.ExitCode, 0);
    EXPECT_EQ(Null.Err, Path + ": 8x4, 24/1 fps, 3 frames\n");
    ASSERT_EQ(Render({Path, "-raw", "-frames", "1", Dir / "out.bgra"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(Dir / "out.bgra").substr(0, 8),
              std::string("\x20\x80\xC0\x40\x20\x80\xC0\x40"));
    EXPECT_EQ(ReadFile(Dir / "out.bgra").size(), 8u * 4 * 4);
}

// 4:2:0 has no odd sizes: nothing is written, and the message says why.
TEST_F(Avs2yuv, OddRgbClipsCannotBeYuv4mpeg) {
    for (const char* Size : {"width=7, height=4", "width=8, height=5"}) {
        const std::string Path = Script(
            "odd.avs", std::string("BlankClip(length=3, pixel_type=\"RGB24\", ") + Size + ")");
        const TOutcome R = Render({Path, Dir / "odd.y4m"});
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_NE(R.Err.find(Path + ": RGB24 clips of an odd size ("), std::string::npos) << R.Err;
        EXPECT_NE(
            R.Err.find(") cannot be written as YUV4MPEG2; crop or resize them to an even size\n"),
            std::string::npos)
            << R.Err;
        EXPECT_FALSE(fs::exists(Dir / "odd.y4m"));
    }
}

TEST_F(Avs2yuv, ScriptErrorsNameFileAndLine) {
    const std::string Path = Script("bad.avs", "ColorBars()\nTrim(0, 9, 3)");
    const TOutcome R = Render({Path, "-o", Dir / "out.y4m"});
    EXPECT_NE(R.ExitCode, 0);
    EXPECT_EQ(R.Err.rfind(Path + ", line 2: ", 0), 0u) << R.Err;
    EXPECT_EQ(R.Err.find("fps"), std::string::npos);
    EXPECT_FALSE(fs::exists(Dir / "out.y4m"));

    const TOutcome NotClip = Render({Script("int.avs", "x = 5"), "-frames", "1", "NUL"});
    EXPECT_NE(NotClip.ExitCode, 0);
    EXPECT_NE(NotClip.Err.find("not a video clip"), std::string::npos) << NotClip.Err;

    const TOutcome Missing = Render({Dir / "none.avs", "-frames", "1", "NUL"});
    EXPECT_NE(Missing.ExitCode, 0);
    EXPECT_NE(Missing.Err.find("none.avs"), std::string::npos) << Missing.Err;

    const TOutcome Unwritable = Render({Script("ok.avs", "BlankClip()"), Dir / "no/such/dir.y4m"});
    EXPECT_NE(Unwritable.ExitCode, 0);
    EXPECT_NE(Unwritable.Err.find("cannot write"), std::string::npos) << Unwritable.Err;
}

// Scripts that once crashed avs2yuv while it rendered them.
TEST_F(Avs2yuv, ScriptsThatOnceCrashedItFailWithAMessage) {
    std::string Chain = "c = BlankClip(length=2, width=64, height=48)\n";
    for (int I = 0; I < 20000; ++I)
        Chain += "c = c.Trim(0, 0)\n";
    const struct {
        std::string Text;
        int Line;
        const char* Reason;
    } Cases[] = {
        {"BlankClip(width=320, height=240)\nCrop(2147483646, 0, 2, 240)", 2, "outside the picture"},
        {Chain, 10001, "filters in one chain"},
    };
    for (const auto& C : Cases) {
        const std::string Path = Script("limits.avs", C.Text);
        const TOutcome R = Render({Path, "-frames", "1", "NUL"});
        EXPECT_EQ(R.ExitCode, 1) << R.Err;
        EXPECT_EQ(R.Err.rfind(Path + ", line " + std::to_string(C.Line) + ": ", 0), 0u) << R.Err;
        EXPECT_NE(R.Err.find(C.Reason), std::string::npos) << R.Err;
    }
}

TEST_F(Avs2yuv, BadCommandLinesShowUsage) {
    const std::string Path = Script("a.avs", "BlankClip()");
    const std::vector<std::vector<std::string>> Lines = {{},
                                                         {"-frames"},
                                                         {Path, "-frames", "x"},
                                                         {Path, "-seek", "-1"},
                                                         {"-bogus", Path},
                                                         {Path, "a.y4m", "b.y4m"},
                                                         {"-", Path}};
    for (const auto& Line : Lines) {
        const TOutcome R = Render(Line);
        EXPECT_EQ(R.ExitCode, 2) << testing::PrintToString(Line);
        EXPECT_NE(R.Err.find("Usage: avs2yuv"), std::string::npos) << R.Err;
    }
}

TEST_F(Avs2yuv, ReaderClosingThePipeEndsItQuietly) {
    const std::string Path = Script("a.avs", "ColorBars()");
    int Ends[2];
    ASSERT_EQ(pipe2(Ends, O_CLOEXEC), 0);
    TFd Read(Ends[0]), Write(Ends[1]);
    TChild Renderer({Avs2yuvPath, Path, "-"}, {.OutputFd = Write.Get()});
    ASSERT_GT(Renderer.Pid(), 0);
    Write.Reset();
    char Some[100];
    EXPECT_GT(read(Read.Get(), Some, sizeof Some), 0);
    Read.Reset();
    EXPECT_EQ(Renderer.Finish().ExitCode, 1); // an exit code, not a signal
}

TEST_F(Avs2yuv, X264ReadsTheStream) {
    const std::string Path = Script("a.avs", "ColorBars(160, 120).Trim(0, 19).AssumeFPS(25)");
    int Ends[2];
    ASSERT_EQ(pipe2(Ends, O_CLOEXEC), 0);
    TFd Read(Ends[0]), Write(Ends[1]);
    TChild Renderer({Avs2yuvPath, Path, "-"}, {.OutputFd = Write.Get()});
    TChild Encoder({QM_BIN_DIR "/x264", "--demuxer", "y4m", "--preset", "ultrafast", "-o",
                    Dir / "out.264", "-"},
                   {.InputFd = Read.Get()});
    Read.Reset();
    Write.Reset();
    ASSERT_GT(Renderer.Pid(), 0);
    ASSERT_GT(Encoder.Pid(), 0);
    EXPECT_EQ(Renderer.Finish().ExitCode, 0);
    EXPECT_EQ(Encoder.Finish().ExitCode, 0);
    const TOutcome Probe = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                       "v:0", "-show_entries", "stream=nb_read_frames,width,height",
                                       "-of", "csv=p=0", Dir / "out.264"});
    ASSERT_EQ(Probe.ExitCode, 0) << Probe.Err;
    EXPECT_EQ(Probe.Out, "160,120,20\n");
}

} // namespace
