// The workflows without a window: the stop rules of the 2-Pass pair and the
// benchmark series over a host that plays back given outcomes, and whole
// workflows with the real x264 whose reports keep the shape the window's
// reports had (fixtures taken from the window before the workflows moved).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <sstream>
#include <thread>

#include "EncodeHarness.h"
#include "encode/Unit_LoopRunHost.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_Paths.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Plays back outcomes in order; a run beyond them fails.
class TPlaybackHost : public TRunHost {
  public:
    std::deque<TEncodeResult> Results;
    std::vector<TRunRequest> Requests;
    int Pauses = 0;

    TRunOutcome Run(const TRunRequest& Request) override {
        Requests.push_back(Request);
        TRunOutcome Outcome;
        Outcome.Result = Results.empty() ? encFailed : Results.front();
        if (!Results.empty())
            Results.pop_front();
        Outcome.Log = {"run " + std::to_string(Requests.size()),
                       Outcome.Succeeded()
                           ? "encoded 5 frames, 50.00 fps, 20.00 kb/s"
                           : "x264 [error]: run " + std::to_string(Requests.size())};
        return Outcome;
    }
    void Pause(std::chrono::milliseconds) override { ++Pauses; }
};

TEncodeJob BenchJob() {
    TEncodeJob Job = MakeJob("/clips/tiny.avs", "/out/bench.mkv", rcABR, 2000);
    // The window's defaults, as its benchmark test had them.
    Job.Settings.Preset = "Medium";
    Job.Settings.Params = "--bframes 2";
    return Job;
}

TEST(TwoPassWorkflow, TheSecondPassRunsOnlyAfterAFirstThatCompleted) {
    struct TCase {
        std::deque<TEncodeResult> Results;
        Lines Report;
    };
    const Lines Tail = {"", "-- [Detailed Report] --", ""};
    const TCase Cases[] = {
        {{encCompleted, encCompleted},
         {"[First Pass]", "encoded 5 frames, 50.00 fps, 20.00 kb/s", "", "[Second Pass]",
          "encoded 5 frames, 50.00 fps, 20.00 kb/s", ""}},
        {{encFailed}, {"[First Pass]", "x264 [error]: run 1", ""}},
        {{encAborted}, {"[First Pass]", "x264 [error]: run 1", ""}},
        {{encCompleted, encAborted},
         {"[First Pass]", "encoded 5 frames, 50.00 fps, 20.00 kb/s", "", "[Second Pass]",
          "x264 [error]: run 2", ""}},
    };
    for (const TCase& Case : Cases) {
        TPlaybackHost Host;
        Host.Results = Case.Results;
        const TWorkflowResult Result = RunTwoPass(Host, BenchJob());
        ASSERT_EQ(Host.Requests.size(), Case.Results.size());
        for (size_t I = 0; I < Host.Requests.size(); ++I) {
            EXPECT_EQ(Host.Requests[I].Job.Pass, I + 1);
            EXPECT_EQ(Host.Requests[I].Title, I == 0 ? "First Pass" : "Second Pass");
            EXPECT_TRUE(Host.Requests[I].AutoClose);
            EXPECT_EQ(Host.Requests[I].Notify, I == 0 ? TRunNotify::OnFailure : TRunNotify::Always);
        }
        Lines Expected = Case.Report;
        Expected.insert(Expected.end(), Tail.begin(), Tail.end());
        Expected.insert(Expected.end(), Result.Runs.back().Log.begin(),
                        Result.Runs.back().Log.end());
        EXPECT_EQ(Result.Report, Expected);
        EXPECT_EQ(Result.ShortReport(), Case.Report);
        EXPECT_EQ(Result.Result(), Case.Results.back());
        EXPECT_EQ(Host.Pauses, 0);
    }
}

// Two links to one build make a benchmark of the routes alone, which it
// says; two builds (or a missing one) say nothing.
TEST(BenchmarkWorkflow, TheNoteOfOneBuildComesOnlyWhenBothLinksLeadToIt) {
    const TTempDir Dir("qm-same-build-");
    const fs::path Build = Dir / "x264-build";
    ASSERT_TRUE(WriteFile(Build, "one"));
    struct TCase {
        const char* Folder;
        std::string Target32, Target64; // "" for no link
        bool Noted;
    };
    const TCase Cases[] = {
        {"same", Build, Build, true},
        {"two", Build, Dir / "other", false},
        {"one-missing", Build, "", false},
    };
    ASSERT_TRUE(WriteFile(Dir / "other", "two"));
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Folder);
        const fs::path Folder = Dir / Case.Folder;
        fs::create_directory(Folder);
        if (!Case.Target32.empty())
            fs::create_symlink(Case.Target32, Folder / "x264");
        if (!Case.Target64.empty())
            fs::create_symlink(Case.Target64, Folder / "x264_x64");
        const std::string Note = SameBuildNote(Folder);
        EXPECT_EQ(!Note.empty(), Case.Noted) << Note;
        if (Case.Noted) {
            EXPECT_NE(Note.find(fs::canonical(Build).string()), std::string::npos) << Note;
        }
    }
}

TEST(BenchmarkWorkflow, TheSeriesEndsWithTheFirstConfigurationThatFailed) {
    struct TCase {
        int FailingRun; // 1-based; 0 for none
        size_t Runs;
        Lines ConfigLines;
    };
    const Lines All = {"[Type: x264 --demuxer avs, Pipe Buffer Size: 0 MByte]",
                       "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 0 MByte]",
                       "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 1 MByte]",
                       "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 2 MByte]",
                       "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 4 MByte]",
                       "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 8 MByte]"};
    const TCase Cases[] = {
        {0, 18, All},
        {1, 1, Lines(All.begin(), All.begin() + 1)},
        {3, 3, Lines(All.begin(), All.begin() + 1)},
        {8, 8, Lines(All.begin(), All.begin() + 3)},
        {18, 18, All},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.FailingRun);
        TPlaybackHost Host;
        for (int Run = 1; Run <= 18; ++Run)
            Host.Results.push_back(Run == Case.FailingRun ? encFailed : encCompleted);
        const TWorkflowResult Result = RunBenchmark(Host, BenchJob());
        ASSERT_EQ(Host.Requests.size(), Case.Runs);
        EXPECT_EQ(Host.Pauses, int(Case.ConfigLines.size()));
        for (const TRunRequest& Request : Host.Requests) {
            EXPECT_EQ(Request.Job.OutputFile, NullDevice);
            EXPECT_EQ(Request.Title, "Benchmarking");
            EXPECT_FALSE(Request.AllowSuspend);
            EXPECT_EQ(Request.Notify, TRunNotify::Never);
        }
        Lines Configs;
        for (const std::string& Line : Result.Report)
            if (Line.starts_with("[Type: "))
                Configs.push_back(Line);
        EXPECT_EQ(Configs, Case.ConfigLines);
        const bool Failed = Case.FailingRun != 0;
        EXPECT_EQ(Contains(Result.Report, "-- [Error Report] --"), Failed);
        EXPECT_EQ(Result.Succeeded(), !Failed);
        // Six header lines, a block of five per configuration; a failed
        // run's block ends in the error part with its whole log.
        const size_t Blocks = Case.ConfigLines.size();
        const size_t FailedRunsInBlock = Failed ? (Case.FailingRun - 1) % 3 + 1 : 0;
        const size_t Expected =
            Failed ? 6 + (Blocks - 1) * 5 + 1 + FailedRunsInBlock + 4 + 2 + 1 : 6 + Blocks * 5;
        EXPECT_EQ(Result.Report.size(), Expected);
    }
}

// Digits, digests and the test's own folders stand for what changes
// between runs.
std::string Shape(std::string Line, const std::vector<std::string>& Folders) {
    for (const std::string& Folder : Folders)
        for (size_t At; (At = Line.find(Folder)) != std::string::npos;)
            Line.replace(At, Folder.size(), "<dir>");
    const auto IsHex = [](char C) { return std::isdigit(uint8_t(C)) || (C >= 'A' && C <= 'F'); };
    for (size_t At = 0; At + 40 <= Line.size(); ++At)
        if (std::all_of(Line.begin() + At, Line.begin() + At + 40, IsHex))
            Line.replace(At, 40, "<digest>");
    return NumbersMasked(Line);
}

Lines ShapeOf(const Lines& Report, const std::vector<std::string>& Folders) {
    Lines Shapes;
    for (const std::string& Line : Report)
        Shapes.push_back(Shape(Line, Folders));
    return Shapes;
}

// The fixture, without the window's own line about the sleep lock.
Lines Fixture(const std::string& Name) {
    Lines Shapes;
    std::istringstream Text(ReadFile(std::string(QM_FIXTURE_DIR) + "/" + Name));
    for (std::string Line; std::getline(Text, Line);)
        if (!Line.starts_with("Sleep is not blocked"))
            Shapes.push_back(Line);
    return Shapes;
}

class RealWorkflow : public ::testing::Test {
  protected:
    RealWorkflow() {
        PutFolderFirstOnLibraryPath(QM_BIN_DIR);
        Host.EncoderSetup = [this](TEncode& Encoder) {
            Encoder.AppDataDir = AppData.Path();
            Encoder.TempDir = Temp.Path();
            Encoder.AppDir = QM_BIN_DIR;
        };
    }
    std::vector<std::string> Folders() const {
        return {QM_BIN_DIR, Work.Path().native(), AppData.Path().native(), Temp.Path().native()};
    }
    TTempDir Work{"qm run work "};
    TTempDir AppData{"qm appdata "};
    TTempDir Temp{"qm temp "};
    TLoopRunHost Host;
};

TEST_F(RealWorkflow, TwoPassEncodesBothPassesWithTheWindowsReport) {
    const std::string Clip = Work / "a clip.mkv";
    ASSERT_TRUE(MakeTestVideo(Clip, "160x120", "25", 30,
                              {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    fs::last_write_time(Clip, fs::last_write_time(Clip) - std::chrono::hours(1));
    const std::string Output = Work / "two pass.mkv";
    std::vector<std::string> Seen;
    TEncodeJob Job = MakeJob(Clip, Output, rcTwoPass, 300);
    Job.Settings.Preset = "Medium";
    Job.Settings.PipeRoute = true;
    const TWorkflowResult Result =
        RunTwoPass(Host, Job, [&Seen](const TRunRequest& Request, const TRunOutcome& Outcome) {
            Seen.push_back(Request.Title + ": " + std::to_string(Outcome.Result));
            ASSERT_TRUE(Outcome.Summary);
            EXPECT_EQ(Outcome.Summary->Frames, 30);
        });
    EXPECT_EQ(Seen, (Lines{"First Pass: 1", "Second Pass: 1"}));
    EXPECT_TRUE(Result.Succeeded());
    EXPECT_EQ(FrameCount(Output), 30);
    EXPECT_EQ(ShapeOf(Result.Report, Folders()), Fixture("two_pass_report.txt"));
}

TEST_F(RealWorkflow, ABenchmarkSeriesRunsEighteenEncodesWithTheWindowsReport) {
    const std::string Script = Work / "tiny.avs";
    WriteFile(Script, "ColorBars(64, 48).AssumeFPS(25).Trim(0, 4)\n");
    TEncodeJob Job = BenchJob();
    Job.SourceFile = Script;
    Job.OutputFile = Work / "bench.mkv";
    TWorkflowResult Result = RunBenchmark(Host, Job);
    EXPECT_EQ(Result.Runs.size(), 18u);
    EXPECT_TRUE(Result.Succeeded());
    const std::string ReportPath = BenchmarkReportPath(Job.OutputFile);
    EXPECT_EQ(ReportPath, Work / "bench.benchmark.txt");
    EXPECT_TRUE(SaveBenchmarkReport(Result.Report, ReportPath));
    EXPECT_EQ(Result.Report.back(), "Report saved to: " + ReportPath);
    EXPECT_EQ(ShapeOf(Result.Report, Folders()), Fixture("benchmark_report.txt"));
}

// An abort posted from another thread, as the command line's signal
// handler posts it: the first pass ends aborted and no second pass starts.
TEST_F(RealWorkflow, AnAbortFromAnotherThreadEndsTheWorkflow) {
    const std::string Clip = Work / "long.avs";
    WriteFile(Clip, "ColorBars(640, 480).AssumeFPS(25).Trim(0, 2999)\n");
    std::thread Poster;
    Host.OnProgress = [this, &Poster](int32_t Percent) {
        if (Percent >= 1 && !Poster.joinable())
            Poster = std::thread([this] { Host.Post([this] { Host.Abort(); }); });
    };
    const TWorkflowResult Result =
        RunTwoPass(Host, MakeJob(Clip, Work / "out.mkv", rcTwoPass, 300));
    ASSERT_TRUE(Poster.joinable());
    Poster.join();
    ASSERT_EQ(Result.Runs.size(), 1u);
    EXPECT_TRUE(Result.Aborted());
    // The outcome says what the cut-short pass left, for every front-end alike.
    EXPECT_EQ(Result.Runs[0].OutputNote, "A partial output file was left: " + Work / "out.mkv");
    EXPECT_FALSE(Contains(Result.Report, "[Second Pass]"));
    EXPECT_TRUE(Host.AbortRequested());
    // Later runs of the same host do not start.
    EXPECT_EQ(Host.Run({MakeJob(Clip, Work / "again.mkv", rcCRF, 21), "Encoding"}).Result,
              encAborted);
}

} // namespace
