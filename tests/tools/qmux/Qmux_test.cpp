// qmux as the encode runs it: the real x264's output and sources made by
// ffmpeg, copied stream by stream into the containers the program writes.
#include "MediaKit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

// The qmux binary from the build's bin folder, as an absolute path so it still resolves when a run
// changes folder first.
const std::string QmuxPath = QM_BIN_DIR "/qmux";
// One frame at 25 frames a second, 0.04 s: the tolerance every sync check here allows between
// source and output.
constexpr double OneFrame = 1.0 / 25;

// Prepends the program path, so callers pass only qmux's own arguments; relative names resolve
// against the test's working folder, not Dir.
TOutcome RunQmux(const std::vector<std::string>& Args) {
    std::vector<std::string> Full{QmuxPath};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return RunProgram(Full, {}, 60s);
}

// Started in Folder, for names relative to it.
TOutcome RunQmuxIn(const fs::path& Folder, const std::vector<std::string>& Args) {
    // env -C enters Folder before starting qmux, so relative OUTPUT and SOURCE names resolve
    // inside it. QmuxPath is absolute and is found regardless.
    std::vector<std::string> Full{"env", "-C", Folder.string(), QmuxPath};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return RunProgram(Full, {}, 60s);
}

// A plain substring test. An empty Piece is always found, so a case with "" for its expected line
// passes that check, and its meaning rests on the companion check for the line's first word.
bool Has(const std::string& Text, const std::string& Piece) {
    return Text.find(Piece) != std::string::npos;
}

// The fixture splits its files two ways: sources built once and shared by the whole suite, and a
// fresh Dir for each test that holds encodes, outputs and anything a test writes.
class Qmux : public testing::Test {
  protected:
    // Builds the shared sources before the first test. An ASSERT failure returns from this
    // function at once, so later sources are not made and the tests that read them fail on a
    // missing file.
    static void SetUpTestSuite() {
        Sources = std::make_unique<TTempDir>("qmux sources ");
        ASSERT_TRUE(MakeTwoAudioMp4(*Sources / "two.mp4"));
        ASSERT_TRUE(MakeOpusSubsMkv(*Sources / "opus.mkv", *Sources));
        ASSERT_TRUE(MakeLateVideoMkv(*Sources / "late.mkv", *Sources));
        ASSERT_TRUE(MakeAacAc3SubsMkv(*Sources / "aac ac3.mkv", *Sources));
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1", "-f", "lavfi", "-i",
                            "sine=d=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac",
                            *Sources / "flac.mkv"}));
    }
    // Drops the shared folder after the last test of the suite.
    static void TearDownTestSuite() { Sources.reset(); }
    // Only joins the name to the shared folder, with no check that the file exists; the subtitle
    // test relies on that when it picks between Dir and the shared folder.
    static std::string Source(const std::string& Name) { return *Sources / Name; }

    // x264's output of Source, and a copy of it as it was.
    std::string Encode(const std::string& SourceName, const std::string& Output) {
        // x264 writes the output, then a "before-" copy keeps its bytes. copy_file fails when that
        // copy already exists, so a loop that encodes the same name again must first remove it.
        const std::string Path = Dir / Output;
        EXPECT_TRUE(EncodeWithX264(Source(SourceName), Path, Dir / "index"));
        fs::copy_file(Path, Dir / ("before-" + Output));
        return Path;
    }
    // Untouched means byte-equal to the "before-" copy, with no ".qmux-tmp" file left beside it.
    void ExpectUntouched(const std::string& Output) {
        EXPECT_EQ(ReadFile(Dir / Output), ReadFile(Dir / ("before-" + Output)));
        EXPECT_FALSE(fs::exists(Dir / (Output + ".qmux-tmp")));
    }

    // Shared by every test in the suite through the static setup; Dir belongs to each test's own
    // fixture object.
    static inline std::unique_ptr<TTempDir> Sources;
    TTempDir Dir{"qmux test "};
};

// qmux takes the x264 output as OUTPUT and rewrites it in place with the streams of SOURCE.
TEST_F(Qmux, TwoAudioStreamsGoIntoMatroskaBitExactInSync) {
    const std::string Output = Encode("two.mp4", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("two.mp4")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));

    const TProbe In = ProbeMedia(Source("two.mp4"));
    const TProbe Out = ProbeMedia(Output);
    EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
    // The video packets must match x264's file: qmux copies the picture and never re-encodes it.
    EXPECT_EQ(PacketSums(Output, "v:0"), PacketSums(Dir / "before-out.mkv", "v:0"));
    ASSERT_EQ(Out.Codecs("audio"), (std::vector<std::string>{"aac", "aac"}));
    // Each audio stream's packets must match the source's, so the audio is copied bit for bit.
    for (const char* Stream : {"a:0", "a:1"})
        EXPECT_EQ(PacketSums(Output, Stream), PacketSums(Source("two.mp4"), Stream)) << Stream;
    // The video stays stream 0, so the audio keeps the source's order: German first, then English.
    EXPECT_EQ(Out.Streams[1].Language, "ger");
    EXPECT_EQ(Out.Streams[2].Language, "eng");
    // The source's video starts at 0.5 s and x264's at 0: the audio keeps
    // its distance to the video, and the whole its length.
    const double InLead = In.First("audio")->Start - In.First("video")->Start;
    const double OutLead = Out.First("audio")->Start - Out.First("video")->Start;
    // For example, a source with audio at 0.0 s and video at 0.5 s has a lead of -0.5 s, and the
    // output's audio must start within 0.04 s of 0.5 s before its video.
    EXPECT_NEAR(OutLead, InLead, OneFrame);
    // The output must last as long as the span of the source's streams together.
    EXPECT_NEAR(Out.Duration, In.StreamSpan(), OneFrame);
}

TEST_F(Qmux, VariableFrameRateKeepsItsTimestamps) {
    // Made in Dir and then moved into the shared folder, because Encode and Source read only from
    // there; the file stays there for the rest of the suite.
    ASSERT_TRUE(MakeVariableRateMkv(Dir / "vfr.mkv"));
    fs::rename(Dir / "vfr.mkv", Sources->Path() / "vfr.mkv");
    const std::string Output = Encode("vfr.mkv", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("vfr.mkv")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // Packet times of the video in order, from source and output, compared gap by gap below.
    const std::vector<double> In = PacketTimes(Source("vfr.mkv"), "v:0");
    const std::vector<double> Out = PacketTimes(Output, "v:0");
    ASSERT_EQ(Out.size(), In.size());
    // The gaps stay as they were: 0.04 s, then 0.08 s.
    for (size_t I = 1; I < In.size(); ++I)
        EXPECT_NEAR(Out[I] - Out[0], In[I] - In[0], 0.002) << I;
    // The audio's start relative to the first video packet, on both sides, must agree within a
    // frame.
    const double InLead = PacketTimes(Source("vfr.mkv"), "a:0").front() - In.front();
    const double OutLead = PacketTimes(Output, "a:0").front() - Out.front();
    EXPECT_NEAR(OutLead, InLead, OneFrame);
}

// One container test: the expected exit code, the audio codecs, the subtitle codecs and the
// chapter count of the output, and every "Left out" line qmux must print.
struct TContainerCase {
    const char* Source;
    const char* Output;
    int ExitCode;
    std::vector<std::string> Audio;
    std::vector<std::string> Subtitles;
    int Chapters;
    std::vector<std::string> LeftOut;
};

// The raw .264 case holds nothing but video, so every audio stream is left out and qmux exits 3,
// "nothing to add". In the flv cases only one aac stream stays, and opus arrives as aac.
const TContainerCase ContainerCases[] = {
    {"opus.mkv", "out.mkv", 0, {"opus"}, {"subrip"}, 2, {}},
    {"late.mkv", "out.mkv", 0, {"aac"}, {}, 3, {}},
    {"opus.mkv",
     "out.flv",
     0,
     {"aac"},
     {},
     0,
     {"Left out: subtitle stream #2 (subrip), which flv cannot hold",
      "Left out: 2 chapters, which flv cannot hold"}},
    {"two.mp4",
     "out.flv",
     0,
     {"aac"},
     {},
     0,
     {"Left out: audio stream #2 (aac, eng), which flv cannot hold"}},
    {"two.mp4",
     "out.264",
     3,
     {},
     {},
     0,
     {"Left out: audio stream #1 (aac, ger), which h264 cannot hold",
      "Left out: audio stream #2 (aac, eng), which h264 cannot hold"}},
};

// The chapters move with the streams, which keep their distance to the
// picture wherever x264 starts it: where the source's video starts after
// its audio, output and source start alike, and so do their chapters.
void ExpectChaptersInPlace(const TProbe& In, const TProbe& Out) {
    // Chapter counts must match before starts are compared. Moved is the shift of the video start;
    // for example, source video at 0.5 s and output video at 0.0 s gives -0.5, so a source chapter
    // at 10.0 s is expected at 9.5 s.
    ASSERT_EQ(Out.ChapterStarts.size(), In.ChapterStarts.size());
    ASSERT_TRUE(In.First("video") && Out.First("video"));
    const double Moved = Out.First("video")->Start - In.First("video")->Start;
    for (size_t I = 0; I < In.ChapterStarts.size(); ++I)
        EXPECT_NEAR(Out.ChapterStarts[I], In.ChapterStarts[I] + Moved, 0.001) << "chapter " << I;
}

// All cases share one Dir. Two of them reuse out.mkv and two reuse out.flv, so each pass removes
// its output and "before-" copy, or the next Encode's copy would fail.
TEST_F(Qmux, EachContainerKeepsWhatItCanHoldAndNamesTheRest) {
    for (const TContainerCase& Case : ContainerCases) {
        SCOPED_TRACE(std::string(Case.Source) + " -> " + Case.Output);
        const std::string Output = Encode(Case.Source, Case.Output);
        const TOutcome Run = RunQmux({Output, Source(Case.Source)});
        // EXPECT, not ASSERT, so a wrong exit code still lets the checks below report what was
        // written.
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Err;
        for (const std::string& Line : Case.LeftOut)
            EXPECT_TRUE(Has(Run.Err, Line + "\n")) << Line << "\n" << Run.Err;
        // "Left out" must appear only when lines are expected, so an extra report in a case that
        // expects none fails.
        EXPECT_EQ(Has(Run.Err, "Left out"), !Case.LeftOut.empty()) << Run.Err;
        // Exit 3 means qmux added nothing, so the output must still be x264's file and is not
        // probed.
        if (Case.ExitCode == 3) {
            ExpectUntouched(Case.Output);
        } else {
            const TProbe Out = ProbeMedia(Output);
            EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
            EXPECT_EQ(Out.Codecs("audio"), Case.Audio);
            EXPECT_EQ(Out.Codecs("subtitle"), Case.Subtitles);
            EXPECT_EQ(Out.Chapters, Case.Chapters);
            // Chapters are compared only when some are expected; the flv and mkv cases without
            // chapters would fail the size check otherwise.
            if (Case.Chapters > 0)
                ExpectChaptersInPlace(ProbeMedia(Source(Case.Source)), Out);
        }
        fs::remove(Output);
        fs::remove(Dir / ("before-" + std::string(Case.Output)));
    }
}

// Progress goes to stderr as percentage lines ending in a carriage return, so on a terminal each
// overwrites the last.
TEST_F(Qmux, ProgressLinesHaveTheEncodersForm) {
    const std::string Output = Encode("opus.mkv", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("opus.mkv")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // rfind at position 0 is a starts-with test: the 0% line must come before anything else on
    // stderr.
    EXPECT_EQ(Run.Err.rfind("[0.0%] Muxing audio...\r", 0), 0u) << Run.Err;
    EXPECT_TRUE(Has(Run.Err, "[100.0%] Muxing audio...\r")) << Run.Err;
}

// Four failures in turn, each leaving the files as they were: an uncreatable temporary file, a
// missing source, an output that is not media, and a usage error.
TEST_F(Qmux, FailureLeavesTheOutputAsItWas) {
    const std::string Output = Encode("two.mp4", "out.mkv");
    // Where the temporary file should go, a folder stands.
    fs::create_directory(Output + ".qmux-tmp");
    TOutcome Run = RunQmux({Output, Source("two.mp4")});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_TRUE(Has(Run.Err, "qmux: cannot create \"" + Output + ".qmux-tmp\"")) << Run.Err;
    // The folder is removed before the check, since ExpectUntouched also requires that no
    // ".qmux-tmp" exists.
    fs::remove(Output + ".qmux-tmp");
    ExpectUntouched("out.mkv");

    Run = RunQmux({Output, Dir / "missing.mp4"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_TRUE(Has(Run.Err, "qmux: cannot open \"" + Dir / "missing.mp4" + "\"")) << Run.Err;
    ExpectUntouched("out.mkv");

    // A text file named as output: qmux finds no video in it, exits 1 and leaves its bytes and no
    // temporary file.
    WriteFile(Dir / "text.mkv", "no video here\n");
    Run = RunQmux({Dir / "text.mkv", Source("two.mp4")});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(ReadFile(Dir / "text.mkv"), "no video here\n");
    EXPECT_FALSE(fs::exists(Dir / "text.mkv.qmux-tmp"));

    // One argument is a usage error, exit 2, unlike the failures above, which exit 1.
    EXPECT_EQ(RunQmux({Output}).ExitCode, 2);
}

// The index ahead of the media data, so that the file plays while it
// downloads.
void ExpectIndexFirst(const std::string& Path) {
    // Top-level MP4 boxes in file order; "moov" holds the index and "mdat" the media data, and
    // comparing the iterators compares their positions.
    const std::vector<std::string> Boxes = TopLevelBoxes(Path);
    const auto Index = std::find(Boxes.begin(), Boxes.end(), "moov");
    const auto Media = std::find(Boxes.begin(), Boxes.end(), "mdat");
    ASSERT_NE(Index, Boxes.end());
    ASSERT_NE(Media, Boxes.end());
    EXPECT_LT(Index, Media);
}

// With --video, the picture comes from a separate file and OUTPUT is a new file; the video file
// itself is only read.
TEST_F(Qmux, VideoFileAndSourceMakeAnMp4) {
    // x264's default preset, with B-frames, which MP4 needs decode times for.
    const std::string Video = Dir / "video.mkv";
    ASSERT_TRUE(EncodeWithX264(Source("aac ac3.mkv"), Video, Dir / "index", "medium"));
    const std::string Before = ReadFile(Video);
    const std::string Output = Dir / "out.mp4";
    const TOutcome Run = RunQmux({"--video", Video, Output, Source("aac ac3.mkv")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // The video file keeps its bytes, unlike the in-place form where the output is rewritten.
    EXPECT_EQ(ReadFile(Video), Before);
    EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
    EXPECT_FALSE(Has(Run.Err, "Left out")) << Run.Err;
    EXPECT_TRUE(Has(Run.Err, "[100.0%] Muxing audio...\r")) << Run.Err;
    ExpectIndexFirst(Output);

    const TProbe In = ProbeMedia(Source("aac ac3.mkv"));
    const TProbe Out = ProbeMedia(Output);
    EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
    EXPECT_EQ(PacketSums(Output, "v:0"), PacketSums(Video, "v:0"));
    // The frame count is compared as well as the packets, so B-frame reordering must not drop or
    // add frames.
    EXPECT_EQ(FrameCount(Output), FrameCount(Video));
    EXPECT_EQ(Out.Codecs("audio"), (std::vector<std::string>{"aac", "ac3"}));
    EXPECT_EQ(Out.Languages("audio"), (std::vector<std::string>{"eng", "ger"}));
    // The SubRip text as mov_text, at the same times and in its language.
    EXPECT_EQ(Out.Codecs("subtitle"), std::vector<std::string>{"mov_text"});
    EXPECT_EQ(Out.Languages("subtitle"), std::vector<std::string>{"fre"});
    EXPECT_EQ(SubtitleText(Output), SubtitleText(Source("aac ac3.mkv")));
    EXPECT_TRUE(Has(SubtitleText(Output), "\nHello\n")) << SubtitleText(Output);
    ExpectChaptersInPlace(In, Out);
    ASSERT_TRUE(Out.First("audio"));
    const double InLead = In.First("audio")->Start - In.First("video")->Start;
    const double OutLead = Out.First("audio")->Start - Out.First("video")->Start;
    EXPECT_NEAR(OutLead, InLead, OneFrame);
    // Besides keeping the source's lead, the audio must start within a frame of the video.
    EXPECT_NEAR(Out.First("audio")->Start, Out.First("video")->Start, OneFrame);
}

// One --video case: an empty Source means qmux gets no SOURCE at all; Progress is the label its
// progress lines must carry.
struct TVideoFileCase {
    const char* Source; // "" for none
    const char* Output;
    std::vector<std::string> Audio;
    std::vector<std::string> Subtitles;
    int Chapters;
    std::vector<std::string> LeftOut;
    const char* Progress;
};

// With only the video to write, the label is "Muxing..."; with a source, it is "Muxing audio...".
const TVideoFileCase VideoFileCases[] = {
    {"", "out.mp4", {}, {}, 0, {}, "Muxing..."},
    {"", "out.mkv", {}, {}, 0, {}, "Muxing..."},
    {"opus.mkv", "out.mp4", {"opus"}, {"mov_text"}, 2, {}, "Muxing audio..."},
    {"opus.mkv",
     "out.flv",
     {"aac"},
     {},
     0,
     {"Left out: subtitle stream #2 (subrip), which flv cannot hold",
      "Left out: 2 chapters, which flv cannot hold"},
     "Muxing audio..."},
    // MP4's muxer takes FLAC only as experimental: it goes in as AAC.
    {"flac.mkv", "out.mp4", {"aac"}, {}, 0, {}, "Muxing audio..."},
};

// There is always the video to write: never "nothing to add".
TEST_F(Qmux, VideoFileGoesInWithWhatTheContainerCanHold) {
    // One encode for all cases, so the "before-" copy is made once and ExpectUntouched checks it
    // on every pass.
    const std::string Video = Encode("two.mp4", "video.mkv");
    for (const TVideoFileCase& Case : VideoFileCases) {
        SCOPED_TRACE(std::string(Case.Source) + " -> " + Case.Output);
        const std::string Output = Dir / Case.Output;
        std::vector<std::string> Args{"--video", Video, Output};
        // Tests the first character: an empty Source adds no SOURCE argument.
        if (*Case.Source)
            Args.push_back(Source(Case.Source));
        const TOutcome Run = RunQmux(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        for (const std::string& Line : Case.LeftOut)
            EXPECT_TRUE(Has(Run.Err, Line + "\n")) << Line << "\n" << Run.Err;
        EXPECT_EQ(Has(Run.Err, "Left out"), !Case.LeftOut.empty()) << Run.Err;
        EXPECT_TRUE(Has(Run.Err, "[0.0%] " + std::string(Case.Progress) + "\r")) << Run.Err;
        EXPECT_TRUE(Has(Run.Err, "[100.0%] " + std::string(Case.Progress) + "\r")) << Run.Err;
        // The video file must stay as x264 wrote it in every case.
        ExpectUntouched("video.mkv");
        EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
        const TProbe Out = ProbeMedia(Output);
        EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
        EXPECT_EQ(PacketSums(Output, "v:0"), PacketSums(Video, "v:0"));
        EXPECT_EQ(Out.Codecs("audio"), Case.Audio);
        EXPECT_EQ(Out.Codecs("subtitle"), Case.Subtitles);
        EXPECT_EQ(Out.Chapters, Case.Chapters);
        // Only MP4 has the moov and mdat boxes that ExpectIndexFirst looks for.
        if (std::string(Case.Output) == "out.mp4")
            ExpectIndexFirst(Output);
        fs::remove(Output);
    }
}

// The source comes through a pipe that holds back its second half, so the
// stop comes while qmux is in the middle of the copy.
TEST_F(Qmux, StopLeavesNoOutputAndTheVideoAsItWas) {
    // 30 s at 5 frames a second, long enough that half of it is still a real part of the copy.
    const std::string Long = Dir / "long.mkv";
    ASSERT_TRUE(
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=30", "-f", "lavfi", "-i", "sine=d=30",
                "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", Long}));
    const std::string Video = Dir / "video.mkv";
    ASSERT_TRUE(EncodeWithX264(Long, Video, Dir / "index"));
    const std::string Before = ReadFile(Video);
    const std::string Pipe = Dir / "source.mkv";
    // A named pipe in place of the source file: qmux's read of it waits until the feeder has
    // opened it and written.
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    const std::string Output = Dir / "out.mp4";

    TChild Qmux({QmuxPath, "--video", Video, Output, Pipe});
    TChildOptions IntoPipe;
    IntoPipe.OutputPath = Pipe;
    // In the shell command, $0 is Long: head writes the first half of its bytes, then exec sleep
    // 60 keeps the pipe's write end open, so qmux waits for more instead of seeing the end.
    TChild Feeder(
        {"sh", "-c", "head -c $(($(stat -c %s \"$0\") / 2)) \"$0\" && exec sleep 60", Long},
        IntoPipe);
    // The temporary file shows that qmux has started writing, so the stop comes mid-copy.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Output + ".qmux-tmp"); }, 30s));
    // SIGTERM asks qmux to stop; it must exit 1, report "stopped" and remove what it wrote.
    ASSERT_EQ(kill(Qmux.Pid(), SIGTERM), 0);
    // The rest of the source never comes: the pipe ends.
    ASSERT_EQ(kill(Feeder.Pid(), SIGKILL), 0);
    // Waits up to 30 s for qmux to end and collects its exit code and stderr.
    const TOutcome Run = Qmux.Finish(30s);
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_TRUE(Has(Run.Err, "qmux: stopped\n")) << Run.Err;
    // No output and no temporary file, and the video file keeps its bytes.
    EXPECT_FALSE(fs::exists(Output));
    EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
    EXPECT_EQ(ReadFile(Video), Before);
}

TEST_F(Qmux, VideoFileFailureWritesNothing) {
    const std::string Video = Encode("two.mp4", "video.mkv");
    const std::string Output = Dir / "out.mp4";
    // A copy in Dir, so the last case can name the same path as output and as source.
    fs::copy_file(Source("two.mp4"), Dir / "two.mp4");
    const std::string Sound = Dir / "sound.mka";
    // The first audio stream alone in Matroska: a file with no video to give as --video.
    ASSERT_TRUE(Ffmpeg({"-i", Source("two.mp4"), "-map", "0:a:0", "-c", "copy", Sound}));
    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } Cases[] = {
        {{"--video", Dir / "missing.mkv", Output, Source("two.mp4")},
         "qmux: cannot open \"" + Dir / "missing.mkv" + "\""},
        {{"--video", Video, Output, Dir / "missing.mp4"},
         "qmux: cannot open \"" + Dir / "missing.mp4" + "\""},
        {{"--video", Sound, Output, Source("two.mp4")}, "qmux: \"" + Sound + "\" holds no video"},
        {{"--video", Video, Video}, "qmux: the output cannot replace the video or the source"},
        {{"--video", Video, Dir / "two.mp4", Dir / "two.mp4"},
         "qmux: the output cannot replace the video or the source"},
    };
    // Every case exits 1 with its message and writes neither the output nor a temporary file.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Error);
        const TOutcome Run = RunQmux(Case.Args);
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_TRUE(Has(Run.Err, Case.Error)) << Run.Err;
        ExpectUntouched("video.mkv");
        EXPECT_FALSE(fs::exists(Output));
        EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));
    }
}

// Each run happens in Dir, which holds nothing else in this test, so any file a bad run writes
// would show in the folder's contents.
TEST_F(Qmux, BadUsageWritesNothing) {
    // Among these, a trailing comma in a list, a word no option takes, an unknown option and a
    // codec name other than aac are each refused as usage.
    const std::vector<std::string> Cases[] = {
        {},
        {"out.mkv"},
        {"out.mkv", "source.mkv", "more.mkv"},
        {"--video"},
        {"--video", "video.mkv"},
        {"--video", "video.mkv", "out.mp4", "source.mkv", "more.mkv"},
        {"--audio", "german", "out.mkv", "source.mkv"},
        {"--audio", "ger,", "out.mkv", "source.mkv"},
        {"--subtitles", "first", "out.mkv", "source.mkv"},
        {"--chapters", "some", "--video", "video.mkv", "out.mp4"},
        {"--audio-codec", "opus", "out.mkv", "source.mkv"},
        {"--loud", "yes", "out.mkv", "source.mkv"},
        {"--audio"},
    };
    for (const std::vector<std::string>& Args : Cases) {
        SCOPED_TRACE(Args.size());
        const TOutcome Run = RunQmuxIn(Dir.Path(), Args);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Has(Run.Err, "usage: qmux [OPTIONS] OUTPUT SOURCE\n")) << Run.Err;
        // The folder must stay empty after each refused run.
        EXPECT_TRUE(FolderContents(Dir.Path()).empty());
    }
}

// Names that FFmpeg would take for protocols name local files, here missing;
// the plain name beside them is there.
TEST_F(Qmux, SourceNamesAreLocalFiles) {
    // Each name is taken as a path in Dir; no file there has that literal name, so each must fail
    // as "No such file or directory", while two.mp4 itself is present.
    const std::string Output = Encode("two.mp4", "out.mkv");
    fs::copy_file(Source("two.mp4"), Dir / "two.mp4");
    for (const char* Name : {"concat:two.mp4|two.mp4", "file:two.mp4",
                             "subfile,,start,0,end,0,,:two.mp4", "http://127.0.0.1:1/two.mp4"}) {
        const TOutcome Run = RunQmuxIn(Dir.Path(), {Output, Name});
        EXPECT_EQ(Run.ExitCode, 1) << Name;
        EXPECT_TRUE(Has(Run.Err, "qmux: cannot open \"" + std::string(Name) +
                                     "\": No such file or directory\n"))
            << Run.Err;
        ExpectUntouched("out.mkv");
    }
    // The plain name works from Dir, and out.mkv there is the same file as Output.
    const TOutcome Run = RunQmuxIn(Dir.Path(), {"out.mkv", "two.mp4"});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(ProbeMedia(Output).Codecs("audio"), (std::vector<std::string>{"aac", "aac"}));
}

// The subtitles in the form the container holds, each cue at its time;
// fonts go with ASS subtitles where the container keeps them.
TEST_F(Qmux, TextSubtitlesTakeTheContainersForm) {
    // The part of Form before the dot is the subtitle codec ffmpeg is told to write:
    // "mov_text.mp4" gives mov_text, "webvtt.mkv" gives webvtt; the whole of Form is the file
    // name.
    const std::string Video = Encode("two.mp4", "video.mkv");
    for (const char* Form : {"mov_text.mp4", "webvtt.mkv"})
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1.5", "-i",
                            Source("subs.srt"), "-c:v", "libx264", "-preset", "ultrafast", "-c:s",
                            std::string(Form).substr(0, std::string(Form).find('.')), Dir / Form}));
    // A real font where the system has one, otherwise any bytes: the test compares the
    // attachment's bytes only.
    const std::string Font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string FontBytes = fs::exists(Font) ? ReadFile(Font) : "not a font, but bytes\n";
    WriteFile(Dir / "font.ttf", FontBytes);
    ASSERT_TRUE(MakeAssFontMkv(Dir / "ass.mkv", Dir / "font.ttf", Dir));
    const struct {
        const char* Source;
        const char* Output;
        const char* Codec;
        bool Font;
        const char* LeftOut;
    } Cases[] = {
        {"mov_text.mp4", "out.mkv", "subrip", false, ""},
        {"webvtt.mkv", "out.mkv", "subrip", false, ""},
        {"ass.mkv", "out.mkv", "ass", true, ""},
        {"ass.mkv", "out.mp4", "mov_text", false,
         "Left out: attachment #2 (quell.ttf), which mp4 cannot hold"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Source) + " -> " + Case.Output);
        // Dir when the source was made there, otherwise the shared folder.
        const std::string In =
            fs::exists(Dir / Case.Source) ? Dir / Case.Source : Source(Case.Source);
        const std::string Output = Dir / Case.Output;
        const TOutcome Run = RunQmux({"--video", Video, Output, In});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        // An empty LeftOut means no "Left out" line at all; the Has check beside it then passes on
        // its own.
        EXPECT_EQ(Has(Run.Err, "Left out"), *Case.LeftOut != 0) << Run.Err;
        EXPECT_TRUE(Has(Run.Err, Case.LeftOut)) << Run.Err;
        EXPECT_EQ(ProbeMedia(Output).Codecs("subtitle"), std::vector<std::string>{Case.Codec});
        // Both start at 0: the same times to the millisecond.
        EXPECT_EQ(SubtitleText(Output), SubtitleText(In));
        EXPECT_TRUE(Has(SubtitleText(Output), "Again")) << SubtitleText(Output);
        // The attachment must be the font's bytes where the output keeps it, and empty where there
        // is none.
        EXPECT_EQ(FirstAttachment(Output, Dir), Case.Font ? FontBytes : "");
        fs::remove(Output);
    }
}

// One track choice: the options given, then the languages of the audio and subtitle tracks and the
// chapter count the output must hold, and the warning expected.
struct TChoiceCase {
    std::vector<std::string> Options;
    std::vector<std::string> Audio; // languages, "" for none
    std::vector<std::string> Subtitles;
    int Chapters;
    const char* Warning;
};

// languages.mkv, as the first case reads it, holds audio in eng, ger and one without a language,
// subtitles in eng and ger, and two chapters. A list warns only when none of its languages is
// there: "fra,eng" finds eng and stays silent.
const TChoiceCase ChoiceCases[] = {
    {{}, {"eng", "ger", ""}, {"eng", "ger"}, 2, ""},
    {{"--audio", "ger", "--subtitles", "none"}, {"ger"}, {}, 2, ""},
    // Either form of a code, and "und" for the track without a language.
    {{"--audio", "DEU,und", "--subtitles", "ger"}, {"ger", ""}, {"ger"}, 2, ""},
    {{"--audio", "first", "--chapters", "none"}, {"ger"}, {"eng", "ger"}, 0, ""},
    {{"--audio", "fre", "--subtitles", "fra,eng"},
     {},
     {"eng"},
     2,
     "Warning: The source has no audio in fre, only in eng, ger, und: the output holds no "
     "audio.\n"},
    {{"--subtitles", "spa"},
     {"eng", "ger", ""},
     {},
     2,
     "Warning: The source has no subtitles in spa, only in eng, ger: the output holds no "
     "subtitles.\n"},
    {{"--audio", "none", "--subtitles", "keep", "--chapters", "none"}, {}, {"eng", "ger"}, 0, ""},
};

TEST_F(Qmux, TheChosenTracksGoIn) {
    ASSERT_TRUE(MakeLanguagesMkv(Dir / "languages.mkv", Dir));
    const std::string Video = Encode("two.mp4", "video.mkv");
    for (const TChoiceCase& Case : ChoiceCases) {
        std::vector<std::string> Args = Case.Options;
        SCOPED_TRACE(testing::PrintToString(Args));
        const std::string Output = Dir / "out.mkv";
        // The choice options come first, then --video and the paths.
        Args.insert(Args.end(), {"--video", Video, Output, Dir / "languages.mkv"});
        const TOutcome Run = RunQmux(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        // A warning must appear exactly when one is expected, and then with its exact text.
        EXPECT_EQ(Has(Run.Err, "Warning"), *Case.Warning != 0) << Run.Err;
        EXPECT_TRUE(Has(Run.Err, Case.Warning)) << Run.Err;
        const TProbe Out = ProbeMedia(Output);
        EXPECT_EQ(Out.Languages("audio"), Case.Audio);
        EXPECT_EQ(Out.Languages("subtitle"), Case.Subtitles);
        EXPECT_EQ(Out.Chapters, Case.Chapters);
        fs::remove(Output);
    }
}

// Nothing chosen is nothing to add: the output stays as x264 wrote it.
TEST_F(Qmux, NothingChosenLeavesTheOutputAsItWas) {
    // With audio, subtitles and chapters all set to none, qmux exits 3 and leaves the output as it
    // was.
    const std::string Output = Encode("opus.mkv", "out.mkv");
    const TOutcome Run = RunQmux({"--audio", "none", "--subtitles", "none", "--chapters", "none",
                                  Output, Source("opus.mkv")});
    EXPECT_EQ(Run.ExitCode, 3) << Run.Err;
    ExpectUntouched("out.mkv");
}

// One conversion case: the audio codec the source is made with, the output, extra options, and the
// "Converted" line expected, or "" when the audio is copied as it is.
struct TConvertCase {
    const char* Codec; // the source's audio
    const char* Output;
    std::vector<std::string> Options;
    const char* Line;
};

// ac3 is kept in mkv but converted for flv; pcm and truehd are converted for mp4; --audio-codec
// aac re-encodes even audio already in aac.
const TConvertCase ConvertCases[] = {
    {"ac3",
     "out.flv",
     {},
     "Converted: audio stream #1 (ac3) to AAC at 128 kb/s, which flv cannot hold as it is\n"},
    {"pcm_s16le",
     "out.mp4",
     {},
     "Converted: audio stream #1 (pcm_s16le) to AAC at 128 kb/s, which mp4 cannot hold as it "
     "is\n"},
    {"truehd",
     "out.mp4",
     {},
     "Converted: audio stream #1 (truehd) to AAC at 128 kb/s, which mp4 cannot hold as it is\n"},
    {"aac",
     "out.mkv",
     {"--audio-codec", "aac"},
     "Converted: audio stream #1 (aac) to AAC at 128 kb/s\n"},
    {"ac3", "out.mkv", {}, ""},
};

// The audio that stays keeps its place beside the picture and its length.
TEST_F(Qmux, AudioTheContainerCannotHoldGoesInAsAac) {
    const std::string Video = Encode("two.mp4", "video.mkv");
    for (const TConvertCase& Case : ConvertCases) {
        SCOPED_TRACE(std::string(Case.Codec) + " -> " + Case.Output);
        const std::string In = Dir / ("audio " + std::string(Case.Codec) + ".mkv");
        // The source's video comes from lavfi; --video supplies the picture, so only this file's
        // audio is used. -strict -2 lets ffmpeg use encoders it marks experimental.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=1.5", "-f", "lavfi", "-i",
                            "sine=d=1.5:r=48000", "-ac", "2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", Case.Codec, "-strict", "-2", In}));
        const std::string Output = Dir / Case.Output;
        std::vector<std::string> Args = Case.Options;
        Args.insert(Args.end(), {"--video", Video, Output, In});
        const TOutcome Run = RunQmux(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        EXPECT_EQ(Has(Run.Err, "Converted"), *Case.Line != 0) << Run.Err;
        EXPECT_TRUE(Has(Run.Err, Case.Line)) << Run.Err;
        // A case converts exactly when it expects a "Converted" line.
        const bool Converted = *Case.Line != 0;
        const TProbe Source = ProbeMedia(In);
        const TProbe Out = ProbeMedia(Output);
        ASSERT_EQ(Out.Codecs("audio"), std::vector<std::string>{Converted ? "aac" : Case.Codec});
        if (Converted) {
            // Converted audio differs from the source's packets, even aac to aac: it was encoded
            // again rather than copied.
            EXPECT_NE(PacketSums(Output, "a:0"), PacketSums(In, "a:0"));
        }
        // The encoder's priming goes before the first sample.
        const double InLead = Source.First("audio")->Start - Source.First("video")->Start;
        const double OutLead = Out.First("audio")->Start - Out.First("video")->Start;
        EXPECT_NEAR(OutLead, InLead, OneFrame);
        const std::vector<double> Times = PacketTimes(Output, "a:0");
        ASSERT_FALSE(Times.empty());
        // The span runs from the first packet's start to the last's, one packet short of the full
        // 1.5 s; with 1024-sample frames at 48000 Hz that is about 0.021 s, inside the 0.05 s
        // tolerance.
        EXPECT_NEAR(Times.back() - Times.front(), 1.5, 0.05);
        fs::remove(Output);
    }
}

} // namespace
