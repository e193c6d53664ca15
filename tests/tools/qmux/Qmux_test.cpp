// qmux as the encode runs it: the real x264's output and sources made by
// ffmpeg, copied stream by stream into the containers the program writes.
#include "MediaKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string QmuxPath = QM_BIN_DIR "/qmux";
constexpr double OneFrame = 1.0 / 25;

TOutcome RunQmux(const std::vector<std::string>& Args) {
    std::vector<std::string> Full{QmuxPath};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return RunProgram(Full, {}, 60s);
}

// Started in Folder, for names relative to it.
TOutcome RunQmuxIn(const fs::path& Folder, const std::vector<std::string>& Args) {
    std::vector<std::string> Full{"env", "-C", Folder.string(), QmuxPath};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return RunProgram(Full, {}, 60s);
}

bool Has(const std::string& Text, const std::string& Piece) {
    return Text.find(Piece) != std::string::npos;
}

class Qmux : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Sources = std::make_unique<TTempDir>("qmux sources ");
        ASSERT_TRUE(MakeTwoAudioMp4(*Sources / "two.mp4"));
        ASSERT_TRUE(MakeOpusSubsMkv(*Sources / "opus.mkv", *Sources));
        ASSERT_TRUE(MakeLateVideoMkv(*Sources / "late.mkv", *Sources));
    }
    static void TearDownTestSuite() { Sources.reset(); }
    static std::string Source(const std::string& Name) { return *Sources / Name; }

    // x264's output of Source, and a copy of it as it was.
    std::string Encode(const std::string& SourceName, const std::string& Output) {
        const std::string Path = Dir / Output;
        EXPECT_TRUE(EncodeWithX264(Source(SourceName), Path, Dir / "index"));
        fs::copy_file(Path, Dir / ("before-" + Output));
        return Path;
    }
    void ExpectUntouched(const std::string& Output) {
        EXPECT_EQ(ReadFile(Dir / Output), ReadFile(Dir / ("before-" + Output)));
        EXPECT_FALSE(fs::exists(Dir / (Output + ".qmux-tmp")));
    }

    static inline std::unique_ptr<TTempDir> Sources;
    TTempDir Dir{"qmux test "};
};

TEST_F(Qmux, TwoAudioStreamsGoIntoMatroskaBitExactInSync) {
    const std::string Output = Encode("two.mp4", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("two.mp4")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_FALSE(fs::exists(Output + ".qmux-tmp"));

    const TProbe In = ProbeMedia(Source("two.mp4"));
    const TProbe Out = ProbeMedia(Output);
    EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
    EXPECT_EQ(PacketSums(Output, "v:0"), PacketSums(Dir / "before-out.mkv", "v:0"));
    ASSERT_EQ(Out.Codecs("audio"), (std::vector<std::string>{"aac", "aac"}));
    for (const char* Stream : {"a:0", "a:1"})
        EXPECT_EQ(PacketSums(Output, Stream), PacketSums(Source("two.mp4"), Stream)) << Stream;
    EXPECT_EQ(Out.Streams[1].Language, "ger");
    EXPECT_EQ(Out.Streams[2].Language, "eng");
    // The source's video starts at 0.5 s and x264's at 0: the audio keeps
    // its distance to the video, and the whole its length.
    const double InLead = In.First("audio")->Start - In.First("video")->Start;
    const double OutLead = Out.First("audio")->Start - Out.First("video")->Start;
    EXPECT_NEAR(OutLead, InLead, OneFrame);
    EXPECT_NEAR(Out.Duration, In.StreamSpan(), OneFrame);
}

TEST_F(Qmux, VariableFrameRateKeepsItsTimestamps) {
    ASSERT_TRUE(MakeVariableRateMkv(Dir / "vfr.mkv"));
    fs::rename(Dir / "vfr.mkv", Sources->Path() / "vfr.mkv");
    const std::string Output = Encode("vfr.mkv", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("vfr.mkv")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const std::vector<double> In = PacketTimes(Source("vfr.mkv"), "v:0");
    const std::vector<double> Out = PacketTimes(Output, "v:0");
    ASSERT_EQ(Out.size(), In.size());
    // The gaps stay as they were: 0.04 s, then 0.08 s.
    for (size_t I = 1; I < In.size(); ++I)
        EXPECT_NEAR(Out[I] - Out[0], In[I] - In[0], 0.002) << I;
    const double InLead = PacketTimes(Source("vfr.mkv"), "a:0").front() - In.front();
    const double OutLead = PacketTimes(Output, "a:0").front() - Out.front();
    EXPECT_NEAR(OutLead, InLead, OneFrame);
}

struct TContainerCase {
    const char* Source;
    const char* Output;
    int ExitCode;
    std::vector<std::string> Audio;
    std::vector<std::string> Subtitles;
    int Chapters;
    std::vector<std::string> LeftOut;
};

const TContainerCase ContainerCases[] = {
    {"opus.mkv", "out.mkv", 0, {"opus"}, {"subrip"}, 2, {}},
    {"late.mkv", "out.mkv", 0, {"aac"}, {}, 3, {}},
    {"opus.mkv",
     "out.flv",
     3,
     {},
     {},
     0,
     {"Left out: audio stream #1 (opus, fre), which flv cannot hold",
      "Left out: subtitle stream #2 (subrip), which flv cannot hold",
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
    ASSERT_EQ(Out.ChapterStarts.size(), In.ChapterStarts.size());
    ASSERT_TRUE(In.First("video") && Out.First("video"));
    const double Moved = Out.First("video")->Start - In.First("video")->Start;
    for (size_t I = 0; I < In.ChapterStarts.size(); ++I)
        EXPECT_NEAR(Out.ChapterStarts[I], In.ChapterStarts[I] + Moved, 0.001) << "chapter " << I;
}

TEST_F(Qmux, EachContainerKeepsWhatItCanHoldAndNamesTheRest) {
    for (const TContainerCase& Case : ContainerCases) {
        SCOPED_TRACE(std::string(Case.Source) + " -> " + Case.Output);
        const std::string Output = Encode(Case.Source, Case.Output);
        const TOutcome Run = RunQmux({Output, Source(Case.Source)});
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Err;
        for (const std::string& Line : Case.LeftOut)
            EXPECT_TRUE(Has(Run.Err, Line + "\n")) << Line << "\n" << Run.Err;
        EXPECT_EQ(Has(Run.Err, "Left out"), !Case.LeftOut.empty()) << Run.Err;
        if (Case.ExitCode == 3) {
            ExpectUntouched(Case.Output);
        } else {
            const TProbe Out = ProbeMedia(Output);
            EXPECT_EQ(Out.Codecs("video"), std::vector<std::string>{"h264"});
            EXPECT_EQ(Out.Codecs("audio"), Case.Audio);
            EXPECT_EQ(Out.Codecs("subtitle"), Case.Subtitles);
            EXPECT_EQ(Out.Chapters, Case.Chapters);
            if (Case.Chapters > 0)
                ExpectChaptersInPlace(ProbeMedia(Source(Case.Source)), Out);
        }
        fs::remove(Output);
        fs::remove(Dir / ("before-" + std::string(Case.Output)));
    }
}

TEST_F(Qmux, ProgressLinesHaveTheEncodersForm) {
    const std::string Output = Encode("opus.mkv", "out.mkv");
    const TOutcome Run = RunQmux({Output, Source("opus.mkv")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Err.rfind("[0.0%] Muxing audio...\r", 0), 0u) << Run.Err;
    EXPECT_TRUE(Has(Run.Err, "[100.0%] Muxing audio...\r")) << Run.Err;
}

TEST_F(Qmux, FailureLeavesTheOutputAsItWas) {
    const std::string Output = Encode("two.mp4", "out.mkv");
    // Where the temporary file should go, a folder stands.
    fs::create_directory(Output + ".qmux-tmp");
    TOutcome Run = RunQmux({Output, Source("two.mp4")});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_TRUE(Has(Run.Err, "qmux: cannot create \"" + Output + ".qmux-tmp\"")) << Run.Err;
    fs::remove(Output + ".qmux-tmp");
    ExpectUntouched("out.mkv");

    Run = RunQmux({Output, Dir / "missing.mp4"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_TRUE(Has(Run.Err, "qmux: cannot open \"" + Dir / "missing.mp4" + "\"")) << Run.Err;
    ExpectUntouched("out.mkv");

    WriteFile(Dir / "text.mkv", "no video here\n");
    Run = RunQmux({Dir / "text.mkv", Source("two.mp4")});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(ReadFile(Dir / "text.mkv"), "no video here\n");
    EXPECT_FALSE(fs::exists(Dir / "text.mkv.qmux-tmp"));

    EXPECT_EQ(RunQmux({Output}).ExitCode, 2);
}

// Names that FFmpeg would take for protocols name local files, here missing;
// the plain name beside them is there.
TEST_F(Qmux, SourceNamesAreLocalFiles) {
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
    const TOutcome Run = RunQmuxIn(Dir.Path(), {"out.mkv", "two.mp4"});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(ProbeMedia(Output).Codecs("audio"), (std::vector<std::string>{"aac", "aac"}));
}

} // namespace
