// quellmark-cli --split end to end: the real x264 encodes the ranges, qmux
// joins them, and ffprobe judges the output against the source and against
// an encode of the whole.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "TestKit.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string Cli = std::string(QM_BIN_DIR) + "/quellmark-cli";

class CliSplitTest : public testing::Test {
  protected:
    // Seven seconds with a scene change at four, a key frame every 25
    // frames and FLAC audio.
    static void SetUpTestSuite() {
        Clips = std::make_unique<TTempDir>("qm split clips ");
        // Four seconds of testsrc2 and three of mandelbrot at 25 fps make 100 + 75 = 175 frames,
        // the count that the refusal of 88 parts quotes. setpts restarts the trimmed mandelbrot at
        // zero so that concat can place it right after the first input.
        const TOutcome Made =
            RunProgram({"ffmpeg",
                        "-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=320x240:rate=25:duration=4",
                        "-f",
                        "lavfi",
                        "-i",
                        "mandelbrot=size=320x240:rate=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=330:duration=7",
                        "-filter_complex",
                        "[1]trim=duration=3,setpts=PTS-STARTPTS[m];[0][m]concat=n=2:v=1:a=0[v]",
                        "-map",
                        "[v]",
                        "-map",
                        "2",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-g",
                        "25",
                        "-c:a",
                        "flac",
                        *Clips / "scenes.mkv"});
        // An assertion in SetUpTestSuite ends the setup early, so a missing ffmpeg or lavfi filter
        // shows up here and not as a puzzling failure in every test.
        ASSERT_EQ(Made.ExitCode, 0) << Made.Err;
        // The first 30 frames get N/25 and the rest 2N/25: frame 29 lands at 1.16 s and frame 30
        // at 2.4 s. passthrough keeps those gaps in the file, so the source has no constant frame
        // rate.
        const TOutcome Uneven = RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc2=size=160x120:rate=25", "-frames:v", "60",
                                            "-vf", "setpts='if(lt(N,30),N,N*2)/25/TB'", "-fps_mode",
                                            "passthrough", "-c:v", "ffv1", *Clips / "uneven.mkv"});
        ASSERT_EQ(Uneven.ExitCode, 0) << Uneven.Err;
        // 24000/1001 in Matroska's milliseconds, then copied into MP4 with
        // their steps of 41 and 42 ms.
        const TOutcome Ntsc = RunProgram(
            {"ffmpeg",    "-v",      "error",     "-y",
             "-f",        "lavfi",   "-i",        "testsrc2=size=160x120:rate=24000/1001",
             "-f",        "lavfi",   "-i",        "sine=duration=5",
             "-frames:v", "120",     "-g",        "24",
             "-c:v",      "libx264", "-preset",   "ultrafast",
             "-c:a",      "aac",     "-shortest", *Clips / "ntsc.mkv"});
        ASSERT_EQ(Ntsc.ExitCode, 0) << Ntsc.Err;
        // With stream copy the packets are unchanged, so the MP4 keeps the Matroska-rounded times
        // that the first comment describes.
        const TOutcome Copied =
            RunProgram({"ffmpeg", "-v", "error", "-y", "-i", *Clips / "ntsc.mkv", "-c", "copy",
                        *Clips / "ntsc.mp4"});
        ASSERT_EQ(Copied.ExitCode, 0) << Copied.Err;
        // The script only has to exist as an .avs file; the refusal test expects the CLI to reject
        // it, so nothing here needs Avisynth.
        ASSERT_TRUE(
            WriteFile(*Clips / "script.avs", "ColorBars(160, 120).AssumeFPS(25).Trim(0, 29)\n"));
    }
    static void TearDownTestSuite() { Clips.reset(); }

    // The fixture members are built before SetUp, so their paths exist by now. Pointing the XDG
    // folders at them keeps each test's runs away from the user's home and from the other tests.
    void SetUp() override {
        Env.Set("XDG_STATE_HOME", State.Path().string());
        Env.Set("XDG_CACHE_HOME", Cache.Path().string());
    }

    static std::string Clip(const std::string& Name) { return *Clips / Name; }

    // Puts the binary first and allows each run up to 300 seconds, since every call encodes with
    // x264.
    static TOutcome RunCli(std::vector<std::string> Args) {
        Args.insert(Args.begin(), Cli);
        return RunProgram(Args, {}, 300s);
    }

    static inline std::unique_ptr<TTempDir> Clips;
    // The tests compare this folder's listing exactly, so only outputs may land here; the clips
    // live apart in Clips.
    TTempDir Dir{"qm split "};
    TTempDir State{"qm split state "};
    TTempDir Cache{"qm split cache "};
    TScopedEnv Env;
};

std::string Described(const TOutcome& Outcome) {
    return "exit " + std::to_string(Outcome.ExitCode) + "\n--- stdout\n" + Outcome.Out +
           "--- stderr\n" + Outcome.Err;
}

// The display times of the first video stream's frames, as ffprobe prints
// them, in display order.
std::vector<std::string> FrameTimes(const std::string& Media) {
    // Only the text before the first comma is kept, and lines with nothing there are dropped, so
    // each entry is a single time.
    const TOutcome Probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                       "-show_entries", "frame=pts_time", "-of", "csv=p=0", Media});
    std::vector<std::string> Times;
    std::istringstream Lines(Probe.Out);
    for (std::string Line; std::getline(Lines, Line);)
        if (const std::string Time = Line.substr(0, Line.find(',')); !Time.empty())
            Times.push_back(Time);
    return Times;
}

// "video h264, audio flac" for every stream.
std::string StreamTypes(const std::string& Media) {
    // The lines are joined in the order ffprobe prints the streams, so a comparison covers their
    // number, order and codecs at once.
    const TOutcome Probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_type,codec_name", "-of", "csv=p=0", Media});
    std::string Types;
    std::istringstream Lines(Probe.Out);
    for (std::string Line; std::getline(Lines, Line);)
        Types += (Types.empty() ? "" : ", ") + Line;
    return Types;
}

// ffmpeg decodes every stream into the null muxer. The result is empty only if nothing was printed
// at error level and the exit code was 0.
std::string DecodeErrors(const std::string& Media) {
    const TOutcome Decode = RunProgram({"ffmpeg", "-v", "error", "-i", Media, "-f", "null", "-"});
    return Decode.Out + Decode.Err + (Decode.ExitCode == 0 ? "" : "exit code");
}

TEST_F(CliSplitTest, ASplitEncodeMatchesTheSourceAndAWholeEncode) {
    struct TCase {
        std::string Source;
        std::string Container;
        std::vector<std::string> Options;
        // MP4 starts the video after the priming of audio converted to AAC,
        // a whole encode's as well.
        bool TimesOfSource;
    };
    // A raw .264 stream carries no container times, which is why its frame times are never
    // compared. --jobs varies how many parts run at once, and --split 3 gives parts that do not
    // fall on the scene change.
    const TCase Cases[] = {
        {"scenes.mkv", "mkv", {"--split", "4"}, true},
        {"scenes.mkv", "mp4", {"--split", "4", "--jobs", "3"}, false},
        {"scenes.mkv", "264", {"--split", "3", "--jobs", "2"}, false},
        {"ntsc.mp4", "mkv", {"--split", "5", "--jobs", "2"}, true},
        {"ntsc.mp4", "mp4", {"--split", "2"}, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source + " to " + Case.Container);
        const std::string Source = Clip(Case.Source);
        // Both files go in Dir and are deleted at the end of each case, so the listing check sees
        // only the current case's pair.
        const std::string Whole = Dir / ("whole." + Case.Container);
        const std::string Split = Dir / ("split." + Case.Container);
        const TOutcome WholeRun = RunCli({"--preset", "veryfast", "-q", Source, "-o", Whole});
        ASSERT_EQ(WholeRun.ExitCode, 0) << Described(WholeRun);
        std::vector<std::string> Args{"--preset", "veryfast", "-q", Source, "-o", Split};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        const TOutcome SplitRun = RunCli(Args);
        ASSERT_EQ(SplitRun.ExitCode, 0) << Described(SplitRun);
        // The frame count must match the source whatever container is used, so a part that is
        // dropped or doubled at a seam fails here.
        EXPECT_EQ(FrameCount(Split), FrameCount(Source));
        EXPECT_EQ(DecodeErrors(Split), "");
        EXPECT_EQ(StreamTypes(Split), StreamTypes(Whole));
        if (Case.Container != "264") {
            // Matching a whole encode shows that the join lays the parts out on the same timeline
            // as a single run in that container.
            EXPECT_EQ(FrameTimes(Split), FrameTimes(Whole));
        }
        if (Case.TimesOfSource) {
            EXPECT_EQ(FrameTimes(Split), FrameTimes(Source));
        }
        // Nothing of the parts stays beside the output.
        EXPECT_EQ(FolderContents(Dir.Path()),
                  (std::vector<std::string>{"split." + Case.Container, "whole." + Case.Container}));
        std::filesystem::remove(Whole);
        std::filesystem::remove(Split);
    }
}

TEST_F(CliSplitTest, AFailedPartRunsAgainAloneOnTheNextRun) {
    const std::string Output = Dir / "out.mkv";
    // Part K, counted from 1, is written next to the output as "<output>.part-K.264".
    const auto Part = [&](int K) { return Output + ".part-" + std::to_string(K) + ".264"; };
    // x264 cannot write its stream where a folder stands, nor the join.
    std::filesystem::create_directory(Part(3));
    const std::vector<std::string> Args{"--split",          "4",  "--preset", "veryfast", "-q",
                                        Clip("scenes.mkv"), "-o", Output};
    const TOutcome Failed = RunCli(Args);
    // Exit 1 marks a run that started and failed, unlike exit 2 for the refusals.
    ASSERT_EQ(Failed.ExitCode, 1) << Described(Failed);
    EXPECT_FALSE(std::filesystem::exists(Output));
    // The write times recorded here let the second run show that parts 1, 2 and 4 were reused and
    // not encoded again.
    std::map<int, std::filesystem::file_time_type> Written;
    for (const int K : {1, 2, 4}) {
        ASSERT_TRUE(std::filesystem::exists(Part(K))) << Part(K);
        Written[K] = std::filesystem::last_write_time(Part(K));
    }
    std::filesystem::remove(Part(3));
    // A folder where the joined stream should go makes the join fail. The second run therefore
    // stops after encoding part 3, and that part can be checked.
    std::filesystem::create_directory(Output + ".joined.264");
    const TOutcome NotJoined = RunCli(Args);
    ASSERT_EQ(NotJoined.ExitCode, 1) << Described(NotJoined);
    EXPECT_TRUE(std::filesystem::is_regular_file(Part(3)));
    // An unchanged write time means the part was not rewritten.
    for (const auto& [K, Time] : Written)
        EXPECT_EQ(std::filesystem::last_write_time(Part(K)), Time) << Part(K);
    std::filesystem::remove(Output + ".joined.264");
    const TOutcome Joined = RunCli(Args);
    ASSERT_EQ(Joined.ExitCode, 0) << Described(Joined);
    EXPECT_EQ(FrameTimes(Output), FrameTimes(Clip("scenes.mkv")));
    EXPECT_EQ(DecodeErrors(Output), "");
    // Only the output remains after the join, so both the parts and the joined stream were
    // removed.
    EXPECT_EQ(FolderContents(Dir.Path()), std::vector<std::string>{"out.mkv"});
}

TEST_F(CliSplitTest, AnAbortedSplitResumesWithThePartsNotDone) {
    const std::string Output = Dir / "out.mkv";
    // The binary is listed here because TChild and RunProgram are called directly, without RunCli.
    // veryslow keeps the encode running long enough for the interrupt to arrive while part 2 is
    // still being encoded.
    const std::vector<std::string> Args{Cli,        "--split",          "4",  "--preset",
                                        "veryslow", Clip("scenes.mkv"), "-o", Output};
    {
        TChild Split(Args);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Output + ".part-2.264"); }, 120s));
        ::kill(Split.Pid(), SIGINT);
        const TOutcome Aborted = Split.Finish(120s);
        // 130 is 128 plus SIGINT's number 2, the usual exit code for a process ended by an
        // interrupt.
        ASSERT_EQ(Aborted.ExitCode, 130) << Described(Aborted);
    }
    // The .done marker, not the presence of the .264 file, records that a part finished, so part
    // 2's partial stream has none.
    EXPECT_TRUE(std::filesystem::exists(Output + ".part-1.done"));
    EXPECT_FALSE(std::filesystem::exists(Output + ".part-2.done"));
    const TOutcome Resumed = RunProgram(Args, {}, 300s);
    ASSERT_EQ(Resumed.ExitCode, 0) << Described(Resumed);
    // The resumed run prints no progress line for part 1 but does print one for part 2, so only
    // unfinished parts are encoded again.
    EXPECT_EQ(Resumed.Err.find("[Part 1 of 4"), std::string::npos) << Described(Resumed);
    EXPECT_NE(Resumed.Err.find("[Part 2 of 4"), std::string::npos) << Described(Resumed);
    EXPECT_EQ(FrameTimes(Output), FrameTimes(Clip("scenes.mkv")));
    EXPECT_EQ(DecodeErrors(Output), "");
}

TEST_F(CliSplitTest, RefusalsStartNothing) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Says;
    };
    const std::string Out = Dir / "out.mkv";
    // 175 frames allow at most 87 parts, which is 175 / 2 rounded down, so 88 is refused while the
    // highest count allowed is one less.
    const TCase Cases[] = {
        {{"--split", "4", "--2pass", Clip("scenes.mkv"), "-o", Out},
         "--split needs single-pass CRF, QP or bitrate"},
        {{"--split", "2", Clip("script.avs"), "-o", Out}, "not Avisynth scripts"},
        {{"--split", "2", Clip("uneven.mkv"), "-o", Out},
         "--split needs a constant frame rate source"},
        {{"--split", "88", Clip("scenes.mkv"), "-o", Out},
         "the source has only 175 frames, which allow at most 87 parts"},
        {{"--split", "1", Clip("scenes.mkv"), "-o", Out}, "--split: \"1\" is not a whole number"},
        {{"--jobs", "2", Clip("scenes.mkv"), "-o", Out}, "--jobs needs --split"},
        {{"--split", "2", "--benchmark", Clip("scenes.mkv"), "-o", Out},
         "--split and --benchmark exclude each other"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Says);
        const TOutcome Refused = RunCli(Case.Args);
        // Exit 2 sets these refusals apart from the exit 1 of a run that started and failed.
        EXPECT_EQ(Refused.ExitCode, 2) << Described(Refused);
        EXPECT_NE(Refused.Err.find(Case.Says), std::string::npos) << Described(Refused);
        // Dir must still be empty after each case, so a refusal creates neither the output nor any
        // part file.
        EXPECT_TRUE(FolderContents(Dir.Path()).empty());
    }
}

} // namespace
