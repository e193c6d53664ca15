// The encode's mux step: the encoder thread with the real x264 and qmux of
// the program folder, on sources made by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>

#include "EncodeHarness.h"
#include "MediaKit.h"
#include "encode/Unit_EncoderSummary.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Libraries.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

// The build-time folder that holds x264, qmux and quellmark-cli.
const std::string Bin = QM_BIN_DIR;

// Matches substrings, not whole lines; an empty list gives false.
bool AnyHas(const std::vector<std::string>& Lines, const std::string& Piece) {
    return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& Line) {
        return Line.find(Piece) != std::string::npos;
    });
}

// The sources are built once per suite and shared by every test; each test gets its own Harness
// and output folder, so hooks set on Harness do not carry over to the next test.
class MuxStep : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        PutFolderFirstOnLibraryPath(Bin);
        Sources = std::make_unique<TTempDir>("qm mux sources ");
        // An ASSERT here ends the suite setup early, and the sources after it are then not made.
        ASSERT_TRUE(MakeTwoAudioMp4(Source("two.mp4")));
        ASSERT_TRUE(MakeOpusSubsMkv(Source("opus.mkv"), *Sources));
        ASSERT_TRUE(MakeAacAc3SubsMkv(Source("tracks.mkv"), *Sources));
        ASSERT_TRUE(MakeTestVideo(Source("silent.mkv"), "96x64", "25", 20,
                                  {"-c:v", "libx264", "-preset", "ultrafast"}));
        ASSERT_TRUE(MakeTestVideo(Source("ten.mkv"), "64x36", "25", 10,
                                  {"-c:v", "libx264", "-preset", "ultrafast"}));
        // Trim(0, 19) keeps frames 0 to 19, the 20 frames the no-mux case expects, and the script
        // gives no audio.
        WriteFile(Source("bars.avs"), "ColorBars(96, 64).AssumeFPS(25).Trim(0, 19)\n");
        // Long enough that the mux is still running when the abort comes.
        ASSERT_TRUE(
            Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=20", "-f", "lavfi", "-i",
                    "sine=d=20:r=48000", "-af", "asetnsamples=n=16", "-ac", "8", "-c:v", "libx264",
                    "-preset", "ultrafast", "-c:a", "pcm_s16le", Source("long.mkv")}));
        // The same for MP4, which holds no PCM: Opus in 2.5 ms packets.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=60", "-f", "lavfi", "-i",
                            "sine=d=60:r=48000", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                            "libopus", "-frame_duration", "2.5", Source("long opus.mkv")}));
    }
    static void TearDownTestSuite() { Sources.reset(); }
    static std::string Source(const std::string& Name) { return *Sources / Name; }

    // Every job is CRF 30 with its output in this test's folder; Audio and Params go into the
    // job's settings as given.
    TJobRecord Encode(const std::string& SourceName, const std::string& Output,
                      TAudioMode Audio = amKeep, const std::string& Params = "") {
        TEncodeJob Job = MakeJob(Source(SourceName), Dir / Output, rcCRF, 30);
        Job.Settings.Audio = Audio;
        Job.Settings.Params = Params;
        return Harness.Run(Job);
    }

    static inline std::unique_ptr<TTempDir> Sources;
    TJobHarness Harness;
    TTempDir Dir{"qm mux step "};
};

// The mux must not push x264's closing "encoded 38 frames" line off the end of the log, and the
// summary is still found in it. The status and progress must reach 100 % while muxing, and the log
// file ends with qmux's exit code 0.
TEST_F(MuxStep, KeptAudioLeavesTheSummaryAndLastLineToX264) {
    const TJobRecord Record = Encode("two.mp4", "out.mkv");
    ASSERT_EQ(Record.Result, encCompleted);
    EXPECT_EQ(ProbeMedia(Dir / "out.mkv").Codecs("audio"),
              (std::vector<std::string>{"aac", "aac"}));
    ASSERT_FALSE(Record.Log.empty());
    EXPECT_EQ(Record.Log.back().rfind("encoded 38 frames", 0), 0u) << Record.Log.back();
    const auto Summary = FindEncoderSummary(Record.Log);
    ASSERT_TRUE(Summary);
    EXPECT_EQ(Summary->Frames, 38);
    EXPECT_TRUE(Contains(Record.Status, "[100.0%] Muxing audio..."));
    EXPECT_EQ(Record.Progress.back(), 100);
    EXPECT_TRUE(AnyHas(Record.LogFile, "Commandline for qmux:"));
    EXPECT_EQ(Record.LogFile.back(), "EXIT CODE: 0");
}

struct TNoMuxCase {
    const char* Source;
    TAudioMode Audio;
    // The log's one line about the audio, or "" for none.
    const char* Note;
    int Frames;
};

// Three ways of having nothing to add: a source without audio, audio set to none, and an Avisynth
// script. In each case no qmux command may run and no Muxing status may appear.
TEST_F(MuxStep, NoMuxWhereThereIsNothingToAdd) {
    const TNoMuxCase Cases[] = {
        {"silent.mkv", amKeep, "", 20},
        {"two.mp4", amNone, "", 38},
        {"bars.avs", amKeep,
         "Note: An Avisynth script has no audio here, the output holds the video only.", 20},
    };
    for (const TNoMuxCase& Case : Cases) {
        SCOPED_TRACE(Case.Source);
        const TJobRecord Record = Encode(Case.Source, "out.mkv", Case.Audio);
        ASSERT_EQ(Record.Result, encCompleted);
        EXPECT_TRUE(ProbeMedia(Dir / "out.mkv").Codecs("audio").empty());
        EXPECT_FALSE(AnyHas(Record.LogFile, "qmux"));
        EXPECT_FALSE(AnyHas(Record.Status, "Muxing"));
        EXPECT_EQ(Record.LogFile.back(), "EXIT CODE: 0");
        // A non-empty Note must appear exactly once; an empty one means the log may hold no
        // "Note:" line at all.
        if (*Case.Note)
            EXPECT_EQ(std::count(Record.Log.begin(), Record.Log.end(), std::string(Case.Note)), 1);
        else
            EXPECT_FALSE(AnyHas(Record.Log, "Note:"));
        EXPECT_EQ(FindEncoderSummary(Record.Log)->Frames, Case.Frames);
        EXPECT_EQ(Record.Log.back().rfind("encoded ", 0), 0u) << Record.Log.back();
    }
}

// Opus is converted to AAC and the SubRip stream is dropped, each with its own line naming the
// source stream by index and codec.
TEST_F(MuxStep, WhatFlvCannotHoldIsNamedInTheLog) {
    const TJobRecord Record = Encode("opus.mkv", "out.flv");
    ASSERT_EQ(Record.Result, encCompleted);
    EXPECT_TRUE(Contains(Record.Log, "Converted: audio stream #1 (opus, fre) to AAC at 64 kb/s, "
                                     "which flv cannot hold as it is"));
    EXPECT_TRUE(
        Contains(Record.Log, "Left out: subtitle stream #2 (subrip), which flv cannot hold"));
    EXPECT_EQ(ProbeMedia(Dir / "out.flv").Codecs("audio"), std::vector<std::string>{"aac"});
}

// qmux cannot create its temporary file, yet the encode counts as completed: the log ends with the
// warning, the blocking folder is gone afterwards, and the output keeps all 38 frames without
// audio.
TEST_F(MuxStep, FailedMuxKeepsTheVideoAndWarns) {
    // Where the temporary file should go, a folder stands.
    fs::create_directory(Dir / "out.mkv.qmux-tmp");
    const TJobRecord Record = Encode("two.mp4", "out.mkv");
    EXPECT_EQ(Record.Result, encCompleted);
    EXPECT_EQ(Record.Log.back(),
              "Warning: Failed to add the source's audio, the output holds the video only!");
    EXPECT_TRUE(AnyHas(Record.Log, "qmux: cannot create"));
    EXPECT_FALSE(fs::exists(Dir / "out.mkv.qmux-tmp"));
    EXPECT_TRUE(ProbeMedia(Dir / "out.mkv").Codecs("audio").empty());
    EXPECT_EQ(FrameCount(Dir / "out.mkv"), 38);
    EXPECT_EQ(FindEncoderSummary(Record.Log)->Frames, 38);
}

TEST_F(MuxStep, AbortDuringTheMuxKeepsTheWholeVideo) {
    // The abort is requested from inside the status callback as soon as the mux step reports
    // itself, while qmux is running.
    Harness.OnStatus = [](TEncode& Encode, const std::string& Status) {
        if (Status.find("Muxing audio") != std::string::npos)
            Encode.AbortEncode();
    };
    const TJobRecord Record = Encode("long.mkv", "out.mkv");
    EXPECT_EQ(Record.Result, encAborted);
    EXPECT_EQ(Record.Log.back(), "Aborted: Process was terminated prematurely!");
    EXPECT_FALSE(fs::exists(Dir / "out.mkv.qmux-tmp"));
    EXPECT_TRUE(ProbeMedia(Dir / "out.mkv").Codecs("audio").empty());
    // 100 frames is all of long.mkv's video, so the abort during the mux loses nothing x264 wrote,
    // and no process group may be left behind.
    EXPECT_EQ(FrameCount(Dir / "out.mkv"), 100);
    EXPECT_TRUE(ProcessGroupsInUse().empty());
}

// Debian's x264 writes no MP4: it writes its stream beside the output, and
// the mux step writes the MP4 from it, also with nothing else to add.
TEST_F(MuxStep, Mp4IsWrittenFromX264sStream) {
    const struct {
        const char* Source;
        TAudioMode Audio;
        std::vector<std::string> Codecs;
        std::vector<std::string> Subtitles;
        int Chapters;
        int Frames;
        // Cases that give no Params leave it empty.
        const char* Params = "";
    } Cases[] = {
        {"tracks.mkv", amKeep, {"aac", "ac3"}, {"mov_text"}, 2, FrameCount(Source("tracks.mkv"))},
        {"two.mp4", amKeep, {"aac", "aac"}, {}, 0, 38},
        {"two.mp4", amNone, {}, {}, 0, 38},
        {"bars.avs", amKeep, {}, {}, 0, 20},
        // Without B-frames the stream's last frame has no duration of its
        // own: the MP4 must still show it.
        {"ten.mkv", amKeep, {}, {}, 0, 10, "--bframes 0"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Source) + (Case.Audio == amNone ? " without audio" : ""));
        const TJobRecord Record = Encode(Case.Source, "out.mp4", Case.Audio, Case.Params);
        ASSERT_EQ(Record.Result, encCompleted) << Record.Log.back();
        const TProbe Probe = ProbeMedia(Dir / "out.mp4");
        EXPECT_EQ(Probe.Codecs("video"), std::vector<std::string>{"h264"});
        EXPECT_EQ(Probe.Codecs("audio"), Case.Codecs);
        EXPECT_EQ(Probe.Codecs("subtitle"), Case.Subtitles);
        EXPECT_EQ(Probe.Chapters, Case.Chapters);
        const std::vector<std::string> Boxes = TopLevelBoxes(Dir / "out.mp4");
        // std::find returns end() for a missing box, so a missing "moov" never compares below
        // "mdat" and the check fails.
        EXPECT_LT(std::find(Boxes.begin(), Boxes.end(), "moov"),
                  std::find(Boxes.begin(), Boxes.end(), "mdat"))
            << "the index before the media";
        EXPECT_EQ(FrameCount(Dir / "out.mp4"), Case.Frames);
        EXPECT_EQ(Record.Log.back().rfind("encoded ", 0), 0u) << Record.Log.back();
        // The log must name x264's stream file beside the output, and the file must be gone after
        // a successful mux.
        EXPECT_TRUE(AnyHas(Record.Log, "out.mp4.x264-stream.mkv"));
        EXPECT_FALSE(fs::exists(Dir / "out.mp4.x264-stream.mkv"));
        EXPECT_FALSE(fs::exists(Dir / "out.mp4.qmux-tmp"));
    }
}

// An abort while the MP4 is written leaves no file under the output's name
// and keeps what x264 encoded.
TEST_F(MuxStep, AbortDuringTheMp4MuxKeepsTheEncodedVideo) {
    // Any "Muxing" status triggers the abort, not only the audio one.
    Harness.OnStatus = [](TEncode& Encode, const std::string& Status) {
        if (Status.find("Muxing") != std::string::npos)
            Encode.AbortEncode();
    };
    const TJobRecord Record = Encode("long opus.mkv", "out.mp4");
    EXPECT_EQ(Record.Result, encAborted);
    EXPECT_EQ(Record.Log.back(), "Aborted: Process was terminated prematurely!");
    // After an abort the MP4 is not written, and x264's stream file stays with all 300 frames (60
    // s at 5 fps); its path is given in the log.
    EXPECT_TRUE(
        Contains(Record.Log, "The encoded video is kept in: " + Dir / "out.mp4.x264-stream.mkv"));
    EXPECT_FALSE(fs::exists(Dir / "out.mp4"));
    EXPECT_FALSE(fs::exists(Dir / "out.mp4.qmux-tmp"));
    EXPECT_EQ(FrameCount(Dir / "out.mp4.x264-stream.mkv"), 300);
    EXPECT_TRUE(ProcessGroupsInUse().empty());
}

} // namespace

namespace {

// The command line: --audio, and the 2-Pass pair whose second pass muxes.
TEST_F(MuxStep, CommandLineKeepsTheAudioUnlessToldNone) {
    // XDG_STATE_HOME and XDG_CACHE_HOME point into a temporary folder for these CLI runs, within
    // Env's scope.
    TTempDir State("qm mux cli state ");
    TScopedEnv Env;
    Env.Set("XDG_STATE_HOME", State.Path().string());
    Env.Set("XDG_CACHE_HOME", State.Path().string());
    const auto RunCli = [](std::vector<std::string> Args) {
        Args.insert(Args.begin(), Bin + "/quellmark-cli");
        return RunProgram(Args, {}, 120s);
    };
    const struct {
        std::vector<std::string> Options;
        std::vector<std::string> Audio;
    } Cases[] = {
        {{"--2pass", "--bitrate", "300"}, {"aac", "aac"}},
        {{"--audio", "none"}, {}},
        {{"--audio=KEEP"}, {"aac", "aac"}},
    };
    for (const auto& Case : Cases) {
        // The first option names each case in failure messages.
        SCOPED_TRACE(Case.Options.front());
        std::vector<std::string> Args = Case.Options;
        Args.insert(Args.end(),
                    {"--preset", "ultrafast", "-y", Source("two.mp4"), "-o", Dir / "out.mkv"});
        const TOutcome Run = RunCli(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        EXPECT_EQ(ProbeMedia(Dir / "out.mkv").Codecs("audio"), Case.Audio);
        // The report quotes each pass by x264's closing line.
        if (Case.Options.front() == "--2pass") {
            // In a 2-Pass run the report's "[Second Pass]" heading must be followed directly by
            // x264's closing line.
            EXPECT_NE(Run.Out.find("[Second Pass]\nencoded 38 frames"), std::string::npos)
                << Run.Out;
        }
    }
    // A 2-Pass MP4: the second pass's stream becomes the MP4, and a job
    // that completed leaves no statistics.
    const TOutcome TwoPass = RunCli({"--2pass", "--bitrate", "300", "--preset", "ultrafast", "-y",
                                     Source("two.mp4"), "-o", Dir / "two pass.mp4"});
    ASSERT_EQ(TwoPass.ExitCode, 0) << TwoPass.Err;
    EXPECT_EQ(ProbeMedia(Dir / "two pass.mp4").Codecs("audio"),
              (std::vector<std::string>{"aac", "aac"}));
    // None of the 2-Pass statistics files or x264's stream file may be left beside the output.
    for (const char* Left : {".x264-stats", ".x264-stats.mbtree", ".x264-stream.mkv"})
        EXPECT_FALSE(fs::exists(Dir / ("two pass.mp4" + std::string(Left)))) << Left;
    // An unknown --audio value must end the run with a message listing the allowed forms.
    const TOutcome Wrong = RunCli({"--audio", "loud", Source("two.mp4"), "-o", Dir / "x.mkv"});
    EXPECT_NE(Wrong.ExitCode, 0);
    EXPECT_NE(Wrong.Err.find("--audio: \"loud\" is not keep, none, first, or language codes "
                             "such as ger,eng"),
              std::string::npos)
        << Wrong.Err;
}

// The tracks chosen on the command line, in the output the user gets.
TEST_F(MuxStep, CommandLineChoosesTheTracks) {
    TTempDir State("qm mux cli state ");
    TScopedEnv Env;
    Env.Set("XDG_STATE_HOME", State.Path().string());
    Env.Set("XDG_CACHE_HOME", State.Path().string());
    // Made here, not in the suite setup, into the shared sources folder, so it is built each time
    // this test runs.
    ASSERT_TRUE(MakeLanguagesMkv(Source("languages.mkv"), *Sources));
    const struct {
        std::vector<std::string> Options;
        const char* Source;
        const char* Output;
        std::vector<std::string> Audio; // languages
        std::vector<std::string> Subtitles;
        int Chapters;
        const char* Line; // in the log, "" for no warning or conversion
    } Cases[] = {
        {{"--audio", "ger", "--subtitles", "none"}, "languages.mkv", "out.mkv", {"ger"}, {}, 2, ""},
        // The default track is the second.
        {{"--audio", "first"}, "languages.mkv", "out.mkv", {"ger"}, {"eng", "ger"}, 2, ""},
        {{"--audio", "fre"},
         "languages.mkv",
         "out.mkv",
         {},
         {"eng", "ger"},
         2,
         "Warning: The source has no audio in fre, only in eng, ger, und: the output holds no "
         "audio."},
        {{"--audio", "none"}, "languages.mkv", "out.mkv", {}, {}, 0, ""},
        {{"--audio", "none", "--chapters", "keep"}, "languages.mkv", "out.mkv", {}, {}, 2, ""},
        // FLV keeps no languages: the log names the track.
        {{"--audio", "ger"},
         "tracks.mkv",
         "out.flv",
         {""},
         {},
         0,
         "Converted: audio stream #2 (ac3, ger) to AAC at 64 kb/s, which flv cannot hold as it "
         "is"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = Case.Options;
        SCOPED_TRACE(testing::PrintToString(Args));
        const std::string Output = Dir / Case.Output;
        Args.insert(Args.begin(), Bin + "/quellmark-cli");
        Args.insert(Args.end(), {"--preset", "ultrafast", "-y", Source(Case.Source), "-o", Output});
        const TOutcome Run = RunProgram(Args, {}, 120s);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        // A warning is expected exactly when Line starts with 'W'; for an empty Line the first
        // character is '\0', so no warning may appear.
        EXPECT_EQ(Run.Err.find("Warning") != std::string::npos, Case.Line[0] == 'W') << Run.Err;
        // For an empty Line, find returns 0 and this check always passes.
        EXPECT_NE(Run.Err.find(Case.Line), std::string::npos) << Run.Err;
        const TProbe Probe = ProbeMedia(Output);
        EXPECT_EQ(Probe.Codecs("video"), std::vector<std::string>{"h264"});
        // In the FLV case the expected {""} is one audio track with no language, because FLV
        // stores none.
        EXPECT_EQ(Probe.Languages("audio"), Case.Audio);
        EXPECT_EQ(Probe.Languages("subtitle"), Case.Subtitles);
        EXPECT_EQ(Probe.Chapters, Case.Chapters);
    }
}

} // namespace
