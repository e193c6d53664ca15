// The encoder thread's sequence where the outside tools misbehave: the fake
// encoder and small shell renderers play the parts the real ones cannot
// play on demand.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "EncodeHarness.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_CommandText.h"

namespace {

using namespace qm_test;
using Lines = std::vector<std::string>;

// The exact texts the encoder thread writes to the log list; the tests compare whole lines, so the
// wording here has to match the thread's word for word.
const std::string NotCreated = "Fatal Error: Failed to create the process!";
const std::string Unexpected = "Fatal Error: The encoder has encountered an unexpected error!";
const std::string NotAnalyzed = "Fatal Error: Failed to analyze the source video!";
const std::string Terminated = "Aborted: Process was terminated prematurely!";
const std::string Outdated =
    "Fatal Error: Detected an outdated revision of x264. Minimum revision required is r1647.";
const std::string PleaseUpdate = "Please update your x264 binaries to a suitable version!";
const std::string Initializing = "Initializing x264 encoder, please wait...";
const std::string Preparing = "Preparing source for encode, please wait...";
const std::string Creating = "Creating encoder processes, please wait...";
const std::string Stopped = "Encoder stopped.";

// A renderer script that prints Text as its whole report; the single quotes keep the shell from
// reading anything in it.
std::string Report(const std::string& Text) {
    return "echo '" + Text + "'";
}

class EncodeSteps : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { PutFolderFirstOnLibraryPath(QM_BIN_DIR); }

    // Runs a CRF job from this fixture's program folder with a 60 second limit.
    TJobRecord Run(const std::string& Source, bool PipeRoute = false) {
        TEncodeJob Job = MakeJob(Source, Dir / "out.264", rcCRF, 23);
        Job.Settings.PipeRoute = PipeRoute;
        return Harness.Run(Job, App.Path(), std::chrono::seconds(60));
    }

    // Only a name: no test here creates this file, and the jobs that use it run a fake encoder or
    // none.
    std::string Clip() const { return Dir / "clip.mkv"; }
    // Writes a one-line script each time it is called, so the path exists when a job starts.
    std::string Script() {
        const std::string Path = Dir / "clip.avs";
        WriteFile(Path, "BlankClip()\n");
        return Path;
    }

    TTempDir Dir{"qm steps "};
    TProgramFolder App;
    TJobHarness Harness;
};

// 1646 is one below the minimum of 1647 named in the message; a version line without a revision is
// logged as N/A and stops the job just the same, before any progress.
TEST_F(EncodeSteps, OutdatedOrMissingRevisionStopsBeforeTheSource) {
    struct {
        const char* Mode;
        Lines Expected;
    } Cases[] = {
        {"old",
         {"x264 0.98.1646 8a9608b", "Revision: 1646", "", "", Outdated, PleaseUpdate, "",
          NotCreated}},
        {"noversion",
         {"this is no encoder", "Revision: N/A", "", Outdated, PleaseUpdate, "", NotCreated}},
    };
    for (const auto& Case : Cases) {
        App.Script("x264", FakeEncoderScript(Case.Mode));
        const TJobRecord Record = Run(Clip());
        EXPECT_EQ(Record.Result, encFailed) << Case.Mode;
        EXPECT_EQ(Record.Log, Case.Expected) << Case.Mode;
        EXPECT_EQ(Record.Status, (Lines{Initializing, Stopped, Stopped})) << Case.Mode;
        EXPECT_TRUE(Record.Progress.empty());
    }
}

// With x264 gone the version query cannot start, and the later attempt to create processes fails
// as well, so NotCreated appears twice while the log file holds only the failure line.
TEST_F(EncodeSteps, EncoderThatCannotStartFailsTwice) {
    App.Remove("x264");
    const TJobRecord Record = Run(Clip());
    EXPECT_EQ(Record.Result, encFailed);
    EXPECT_EQ(Record.Log, (Lines{"", NotCreated, "", NotCreated}));
    EXPECT_EQ(Record.Status.back(), Stopped);
    EXPECT_EQ(Record.LogFile, (Lines{"FAILED TO CREATE PROCESS !!!"}));
}

// The version line still reaches the log, but the nonzero exit turns the query into the
// unexpected-error failure.
TEST_F(EncodeSteps, VersionQueryThatFails) {
    App.Script("x264", "echo 'x264 0.164.3095 baee400'; exit 3");
    const TJobRecord Record = Run(Clip());
    EXPECT_EQ(Record.Result, encFailed);
    EXPECT_EQ(Record.Log, (Lines{"x264 0.164.3095 baee400", "", Unexpected, "", NotCreated}));
}

// Each mode makes the fake encoder end badly; the log ends on a blank line and Unexpected, and the
// log file's last line carries the exit code.
TEST_F(EncodeSteps, EncoderFailuresEndTheJobWithTheirExitCode) {
    struct {
        const char* Mode;
        const char* ExitLine;
    } Cases[] = {{"fail", "EXIT CODE: 1"}, {"crash", "EXIT CODE: 139"}};
    for (const auto& Case : Cases) {
        App.Script("x264", FakeEncoderScript(Case.Mode));
        const TJobRecord Record = Run(Clip());
        EXPECT_EQ(Record.Result, encFailed) << Case.Mode;
        ASSERT_GE(Record.Log.size(), 2u);
        EXPECT_EQ(Lines(Record.Log.end() - 2, Record.Log.end()), (Lines{"", Unexpected}));
        EXPECT_EQ(Record.Status.back(), Stopped);
        EXPECT_EQ(Record.LogFile.back(), Case.ExitLine) << Case.Mode;
        EXPECT_TRUE(Record.Notified);
    }
}

// The fake encoder prints 20000 progress lines. The callback sees each whole percent once: the
// last line reads 99.9%, which gives 99, so the list runs from 0 to 99, a hundred values.
TEST_F(EncodeSteps, FloodOfProgressLinesReachesTheCallbackOncePerPercent) {
    App.Script("x264", FakeEncoderScript("flood"));
    const TJobRecord Record = Run(Clip());
    ASSERT_EQ(Record.Result, encCompleted);
    std::vector<int32_t> Percents;
    for (int32_t P = 0; P < 100; ++P)
        Percents.push_back(P);
    EXPECT_EQ(Record.Progress, Percents);
    // Every progress line replaced the status; none reached the log list.
    EXPECT_EQ(std::count_if(Record.Status.begin(), Record.Status.end(),
                            [](const std::string& S) { return S.find("%]") != S.npos; }),
              20000);
    EXPECT_EQ(std::count_if(Record.Log.begin(), Record.Log.end(),
                            [](const std::string& S) { return S.find("%]") != S.npos; }),
              0);
    // The log file keeps only the first and the last of the run.
    const Lines Progress = [&] {
        Lines Found;
        std::copy_if(Record.LogFile.begin(), Record.LogFile.end(), std::back_inserter(Found),
                     [](const std::string& S) { return S.find("%]") != S.npos; });
        return Found;
    }();
    EXPECT_EQ(Progress, (Lines{"[0.0%] 1/20000 frames, 900.00 fps, 10.00 kb/s, eta 0:00:01",
                               "[99.9%] 20000/20000 frames, 900.00 fps, 10.00 kb/s, eta 0:00:01"}));
}

// The abort question: the UI holds the gate and runs a nested loop, as a
// modal box does; the worker, flooding progress lines, must not get through.
TEST_F(EncodeSteps, AbortQuestionHoldsTheWorkerUntilAnswered) {
    // The flood keeps the worker sending reports for the whole time the gate is held.
    App.Script("x264", FakeEncoderScript("flood"));
    // Both answers to the question: yes aborts, no lets the run finish with the encoder's summary
    // line.
    for (const bool Yes : {true, false}) {
        std::size_t CallsWhileHeld = 0;
        bool Asked = false;
        Harness.OnProgress = [&](TEncode& Encode, int32_t Percent) {
            // Asks once, at the first report of 10% or more, so the run is well under way.
            if (Asked || Percent < 10)
                return;
            Asked = true;
            // Held before the nested loop, so any report the worker tries to deliver has to wait.
            Harness.Ui.HoldGate();
            std::size_t Calls = 0;
            // Counts status deliveries during the nested loop; the harness reads OnStatus at each
            // call, so the swap takes effect at once.
            Harness.OnStatus = [&Calls](TEncode&, const std::string&) { ++Calls; };
            // The condition never holds, so the loop serves events for the full 200 ms, as a modal
            // box would.
            Harness.Ui.ProcessEvents([] { return false; }, std::chrono::milliseconds(200));
            CallsWhileHeld = Calls;
            // Cleared before leaving, because the counter lambda refers to Calls, a local of this
            // call.
            Harness.OnStatus = nullptr;
            if (Yes)
                Encode.AbortEncode();
            // Only from here may the worker deliver again.
            Harness.Ui.ReleaseGate();
        };
        const TJobRecord Record = Run(Clip());
        EXPECT_TRUE(Asked);
        EXPECT_EQ(CallsWhileHeld, 0u);
        EXPECT_EQ(Record.Result, Yes ? encAborted : encCompleted);
        EXPECT_EQ(Record.Log.back(),
                  Yes ? Terminated : "encoded 20000 frames, 900.00 fps, 10.00 kb/s");
    }
}

// The args mode logs one "arg: " line per argument it receives, so the list shows how the command
// was split.
TEST_F(EncodeSteps, ArgumentsReachTheEncoderIntactThroughTheRunner) {
    App.Script("x264", FakeEncoderScript("args"));
    const std::string Source = Dir / "my \"odd\" clip.mkv";
    TEncodeJob Job = MakeJob(Source, Dir / "out put.mkv", rcQP, 21.5);
    // Custom parameters are split with quotes: "My Movie" arrives as one argument, without its
    // quotes.
    Job.Settings.Params = "--ref 5 --title \"My Movie\"";
    Job.Settings.Tune = "Film";
    const TJobRecord Record = Harness.Run(Job, App.Path());
    ASSERT_EQ(Record.Result, encCompleted);
    const Lines Args = LinesAfter(Record.Log, "Commandline for x264:");
    // The index file lies in the temp folder under a name starting with "~"; the rest of the name
    // is not checked.
    const std::string Index = Harness.Temp() + "/~";
    ASSERT_GE(Args.size(), 19u);
    // Tune arrives lower-cased as film, and the quantizer 21.5 arrives as 22.
    EXPECT_EQ(
        Lines(Args.begin() + 2, Args.begin() + 15),
        (Lines{"arg: --preset", "arg: ultrafast", "arg: --tune", "arg: film", "arg: --qp",
               "arg: 22", "arg: --ref", "arg: 5", "arg: --title", "arg: My Movie", "arg: --output",
               "arg: " + std::string(Dir / "out put.mkv"), "arg: --demuxer"}));
    EXPECT_EQ(Args[15], "arg: ffms");
    EXPECT_EQ(Args[16], "arg: --index");
    EXPECT_EQ(Args[17].rfind("arg: " + Index, 0), 0u) << Args[17];
    EXPECT_EQ(Args[18], "arg: " + Source);
}

// No word with a byte 0 can reach a program: the encoder is not started,
// and nothing on the way spins.
TEST_F(EncodeSteps, ByteZeroInCustomParametersFailsToStartTheEncoder) {
    using namespace std::string_literals;
    App.Script("x264", FakeEncoderScript("args"));
    TEncodeJob Job = MakeJob(Clip(), Dir / "out.mkv", rcCRF, 23);
    // The s suffix keeps the byte 0 inside the string instead of ending the literal there.
    Job.Settings.Params = "--title a\0b --crf 20"s;
    const TJobRecord Record = Harness.Run(Job, App.Path());
    EXPECT_EQ(Record.Result, encFailed);
    ASSERT_FALSE(Record.Log.empty());
    EXPECT_EQ(Record.Log.back(), NotCreated);
    // No "arg: " line means the fake encoder never ran.
    EXPECT_FALSE(Contains(Record.Log, "arg: --title"));
    EXPECT_EQ(Record.LogFile.back(), "FAILED TO CREATE PROCESS !!!");
}

TEST_F(EncodeSteps, AnalysisReportIsReadAndPassedToThePipeChain) {
    // The pipe route starts the encoder under the name x264_x64, so that is the link replaced.
    App.Script("x264_x64", FakeEncoderScript("args"));
    // The renderer's whole report; the colon inside the path must not upset the parse of the
    // fields after it.
    App.Script("avs2yuv", Report("/a:b/c.avs: 1920x1080, 50/2 fps, 10 frames"));
    const TJobRecord Record = Run(Script(), true);
    ASSERT_EQ(Record.Result, encCompleted);
    const Lines Analysis = LinesAfter(Record.Log, "Analyzing source file:");
    ASSERT_GE(Analysis.size(), 7u);
    // The frame rate 50/2 is logged reduced to 25/1.
    EXPECT_EQ(Lines(Analysis.begin(), Analysis.begin() + 7),
              (Lines{"/a:b/c.avs: 1920x1080, 50/2 fps, 10 frames", "", "Resolution: 1920 x 1080",
                     "Frame No. : 10", "Frame Rate: 25/1", "", "Commandline for x264:"}));
    // The eighth line after the analysis header is the command line itself.
    const std::string Command = Analysis[7];
    EXPECT_EQ(Command.rfind(JoinCommandText({App.Path() + "/pipebuf", App.Path() + "/avs2yuv"}), 0),
              0u)
        << Command;
    // The frame count from the report goes to the encoder, which reads y4m from standard input;
    // the trailing 4 matches MakeJob's PipeBuffer.
    EXPECT_NE(Command.find(" --frames 10 --demuxer y4m --stdin y4m - : 4"), std::string::npos)
        << Command;
    EXPECT_TRUE(Contains(Record.Log, "arg: --frames"));
    EXPECT_EQ(Record.Status, (Lines{Initializing, Preparing, Creating}));
}

// Four ways the analysis can fail: no renderer at all, a renderer that exits with 1, a report that
// cannot be parsed and so leaves its fields at -1, and one that parses but claims 0 frames. Every
// case ends with NotCreated and the status Stopped twice.
TEST_F(EncodeSteps, AnalysisFailures) {
    struct {
        const char* Renderer; // null: no renderer in the folder
        Lines Ending;
    } Cases[] = {
        {nullptr, {"Analyzing source file:", "", NotCreated, "", NotCreated}},
        {"exit 1", {"Analyzing source file:", "", NotAnalyzed, "", NotCreated}},
        {"echo 'nothing to report'",
         {"Analyzing source file:", "nothing to report", "", "Resolution: -1 x -1",
          "Frame No. : -1", "Frame Rate: -1/-1", "", NotAnalyzed, "", NotCreated}},
        {"echo 'x.avs: 640x480, 25 fps, 0 frames'",
         {"Analyzing source file:", "x.avs: 640x480, 25 fps, 0 frames", "", "Resolution: 640 x 480",
          "Frame No. : 0", "Frame Rate: 25/1", "", NotAnalyzed, "", NotCreated}},
    };
    for (const auto& Case : Cases) {
        if (Case.Renderer)
            App.Script("avs2yuv", Case.Renderer);
        else
            App.Remove("avs2yuv");
        const TJobRecord Record = Run(Script());
        EXPECT_EQ(Record.Result, encFailed);
        // What follows the first blank line of the log.
        const Lines Tail = LinesAfter(Record.Log, "");
        EXPECT_EQ(Lines(Tail.begin(), Tail.end()), Case.Ending)
            << (Case.Renderer ? Case.Renderer : "missing");
        EXPECT_EQ(Record.Status, (Lines{Initializing, Preparing, Stopped, Stopped}));
    }
}

// Only the .avs extension takes the Avisynth path with its analysis, matched without regard to
// case as movie.AVS shows; "movie.avs.mkv" ends in .mkv and goes to ffms.
TEST_F(EncodeSteps, ExtensionChoosesTheSourcePath) {
    App.Script("x264", FakeEncoderScript("args"));
    App.Script("avs2yuv", Report("x: 8x8, 25 fps, 1 frames"));
    for (const char* Name : {"movie.AVS", "movie.avi", "movie.avs.mkv"}) {
        const TJobRecord Record = Run(Dir / Name);
        const bool Avisynth = std::string(Name) == "movie.AVS";
        EXPECT_EQ(Contains(Record.Log, "Analyzing source file:"), Avisynth) << Name;
        EXPECT_EQ(Contains(Record.Log, "arg: ffms"), !Avisynth) << Name;
    }
}

// The renderer prints one line and then sleeps. Aborting at that line ends a preparatory run,
// which the job counts as a failure rather than an abort, and the log goes on to the process
// failure.
TEST_F(EncodeSteps, AbortDuringAPreparatoryRunFailsRatherThanAborts) {
    App.Script("avs2yuv", "echo working; exec sleep 30");
    Harness.OnLog = [](TEncode& Encode, const std::string& Line) {
        if (Line == "working")
            Encode.AbortEncode();
    };
    const TJobRecord Record = Run(Script());
    EXPECT_EQ(Record.Result, encFailed);
    EXPECT_EQ(LinesAfter(Record.Log, "working"), (Lines{"", Terminated, "", NotCreated}));
    EXPECT_EQ(Record.LogFile.back(), "PROCESS WAS ABORTED !!!");
}

// The log file records the children's raw output, each run closed by a byte count and an exit
// code, and none of the thread's own messages.
TEST_F(EncodeSteps, LogFileHoldsWhatTheRunnerRecorded) {
    App.Script("x264", FakeEncoderScript("args"));
    App.Script("avs2yuv", Report("x: 8x8, 25 fps, 3 frames"));
    TEncodeJob Job = MakeJob(Script(), Dir / "o.264", rcABR, 500);
    const TJobRecord Record = Harness.Run(Job, App.Path());
    ASSERT_EQ(Record.Result, encCompleted);
    EXPECT_TRUE(Record.LogFileEndsWithCrLf);
    // 58 is the two version lines with LF endings, 24 + 34 bytes; 25 is the 24-byte renderer
    // report plus its LF.
    const Lines Head = {"x264 0.164.3095 baee400",
                        "built on Jan  1 2026, gcc: 12.2.0",
                        "",
                        "BYTES CAPTURED: 58",
                        "EXIT CODE: 0",
                        "x: 8x8, 25 fps, 3 frames",
                        "",
                        "BYTES CAPTURED: 25",
                        "EXIT CODE: 0",
                        "",
                        "",
                        "",
                        "",
                        "arg: --preset"};
    ASSERT_GT(Record.LogFile.size(), Head.size());
    EXPECT_EQ(Lines(Record.LogFile.begin(), Record.LogFile.begin() + 14), Head);
    EXPECT_EQ(Record.LogFile.back(), "EXIT CODE: 0");
    // The thread's own messages stay in the list.
    for (const std::string& Own : {std::string("Revision: 3095"), std::string("Frame No. : 3"),
                                   std::string("Commandline for x264:")})
        EXPECT_FALSE(Contains(Record.LogFile, Own)) << Own;
}

// A folder where the log file belongs makes the write fail: the job beeps once and leaves the
// folder in place.
TEST_F(EncodeSteps, UnwritableLogFileBeepsAndKeepsTheOldOne) {
    App.Script("x264", FakeEncoderScript("fail"));
    int Beeps = 0;
    SetBeepHandler([&Beeps](uint32_t) { ++Beeps; });
    fs::create_directory(Harness.LogFilePath()); // a folder where the file belongs
    const TJobRecord Record = Run(Clip());
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(fs::is_directory(Harness.LogFilePath()));
    fs::remove(Harness.LogFilePath());
    // Cleared because the handler refers to Beeps, a local of this test.
    SetBeepHandler(nullptr);
    EXPECT_EQ(Record.Result, encFailed);
}

// --------------------------------------------------------------------------
// The object itself, without a run

class ThrowingEncode : public TEncode {
  public:
    using TEncode::TEncode;
    // Waits for the worker before the object goes, since Execute belongs to this class.
    ~ThrowingEncode() override { WaitFor(); }

  protected:
    void Execute() override { throw std::runtime_error("out of luck"); }
};

// A throwing body still leads to the notification; the exception is kept for FatalException and no
// result is set.
TEST(EncodeObject, ExceptionFromTheBodyLeavesTheResultUnknown) {
    TLoopDispatcher Ui;
    TTempDir AppData;
    bool Notified = false;
    ThrowingEncode Encode(TEncodeJob{}, Ui, nullptr, nullptr, nullptr);
    Encode.AppDataDir = AppData.Path().native();
    Encode.OnTerminate = [&] { Notified = true; };
    Encode.Start();
    ASSERT_TRUE(Ui.ProcessEvents([&] { return Notified; }, std::chrono::seconds(10)));
    Encode.WaitFor();
    EXPECT_EQ(Encode.GetResult(), encUnknown);
    ASSERT_TRUE(Encode.FatalException());
    EXPECT_THROW(std::rethrow_exception(Encode.FatalException()), std::runtime_error);
}

// A job that never started has nothing to abort: another runner's child
// runs on, and the last job's log file stays as it was.
TEST(EncodeObject, DestroyedWithoutStartRunsNothingAbortsNothingAndKeepsTheLog) {
    TLoopDispatcher Ui;
    TTempDir AppData;
    const std::string LogFile = AppData / "x264_x64.log";
    WriteFile(LogFile, "EXIT CODE: 0\r\n");
    // A process run by another TRunProcess on its own thread, which the encoder must leave alone.
    TRunProcess Other;
    TRunResult OtherResult = runNotStarted;
    std::thread OtherRun([&] { OtherResult = Other.Run({"sleep", "1"}); });
    // The other child is running before the encoder is made and destroyed, so an abort of every
    // child would hit it.
    EXPECT_TRUE(WaitFor([&] { return Other.IsRunning(); }));
    int Calls = 0;
    {
        // Created and destroyed without Start: no sink is called, the other child exits with 0,
        // and the old log file keeps its bytes.
        TEncode Encode(
            TEncodeJob{}, Ui, [&](const std::string&) { ++Calls; }, nullptr, nullptr);
        Encode.AppDataDir = AppData.Path().native();
    }
    OtherRun.join();
    EXPECT_EQ(Calls, 0);
    EXPECT_EQ(OtherResult, runOk);
    EXPECT_EQ(Other.ExitCode, 0u);
    EXPECT_EQ(ReadFile(LogFile), "EXIT CODE: 0\r\n");
}

// With HOME set to a temporary folder and the three XDG variables unset, the folders fall back to
// places under HOME's .cache and .local/state.
TEST(EncodeObject, ResolvesItsFoldersAndRunsBelowNormal) {
    TTempDir Home("qm home ");
    TScopedEnv Env;
    Env.Set("HOME", Home.Path().string());
    for (const char* Variable : {"XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        Env.Set(Variable, std::nullopt);
    TLoopDispatcher Ui;
    TEncode Encode(TEncodeJob{}, Ui, nullptr, nullptr, nullptr);
    EXPECT_EQ(Encode.AppDir, GetAppDirectory());
    // The log is state and the index files are a cache: both outlive a
    // reboot, unlike the temporary folder.
    EXPECT_EQ(Encode.TempDir, Home / ".cache/quellmark");
    EXPECT_EQ(Encode.AppDataDir, Home / ".local/state/quellmark");
    Encode.AppDataDir = "?"; // no log file
    SetBeepHandler([](uint32_t) {});
}

TEST(EncodeObject, SinksCallTheProgressCallbackOnlyOnChange) {
    TLoopDispatcher Ui;
    std::vector<int32_t> Seen;
    TEncode Encode(TEncodeJob{}, Ui, nullptr, nullptr, [&](int32_t V) { Seen.push_back(V); });
    Encode.AppDataDir = "?";
    // Only a value equal to the last one is dropped: 0, 0, 5, 5, 5, 7, 5 gives 0, 5, 7, 5, since
    // the final 5 differs from the 7 before it.
    for (int32_t V : {0, 0, 5, 5, 5, 7, 5})
        Encode.SetProgress(V);
    EXPECT_EQ(Seen, (std::vector<int32_t>{0, 5, 7, 5}));
    // No child runs: every line is regular and nothing is shown.
    EXPECT_TRUE(Encode.HandleOutputLine("[45.2%] 452/1000 frames"));
    EXPECT_EQ(Seen.size(), 4u);
    // With a null child each step reports failure, and AddEncoderArgs returns with no child to add
    // to.
    EXPECT_FALSE(Encode.CheckEncoderRevision(nullptr));
    EXPECT_FALSE(Encode.PrepareAvsSource(nullptr));
    EXPECT_FALSE(Encode.PrepareFfmsSource(nullptr));
    Encode.AddEncoderArgs(nullptr);
    SetBeepHandler([](uint32_t) {});
}

} // namespace
