// Whole jobs with the real x264 on small generated clips: every rate-control
// mode, both source paths and both modes, 2-pass, abort, suspend and resume.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "EncodeHarness.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Libraries.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string Bin = QM_BIN_DIR;
const Lines Preparation = {"Initializing x264 encoder, please wait...",
                           "Preparing source for encode, please wait...",
                           "Creating encoder processes, please wait..."};

class EncodeJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        PutFolderFirstOnLibraryPath(Bin);
        Clips = std::make_unique<TTempDir>("qm clips ");
        ASSERT_TRUE(
            MakeTestVideo(Clip(), "160x120", "25", 30,
                          {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
        WriteFile(Script(), "ColorBars(160, 120).AssumeFPS(25).Trim(0, 29)\n");
        // x264 trusts an index only when it is newer, to the second, than its
        // source; a clip made a moment ago would be indexed again.
        fs::last_write_time(Clip(), fs::last_write_time(Clip()) - std::chrono::hours(1));
    }
    static void TearDownTestSuite() { Clips.reset(); }

    static std::string Clip() { return *Clips / "a clip.mkv"; }
    static std::string Script() { return *Clips / "a script.avs"; }

    // The checks every successful job must pass.
    static void ExpectCompleted(const TJobRecord& Record, const std::string& Output, int Frames) {
        ASSERT_FALSE(Record.TimedOut);
        EXPECT_EQ(Record.Result, encCompleted);
        EXPECT_TRUE(Record.Notified);
        ASSERT_GT(Record.Status.size(), 3u);
        EXPECT_EQ(Lines(Record.Status.begin(), Record.Status.begin() + 3), Preparation);
        for (auto S = Record.Status.begin() + 3; S != Record.Status.end(); ++S)
            EXPECT_NE(S->find("%]"), std::string::npos) << *S;
        // Indexing a clip reports its own run of percentages before the encode.
        for (int32_t Percent : Record.Progress)
            EXPECT_TRUE(Percent >= 0 && Percent <= 100) << Percent;
        EXPECT_EQ(std::adjacent_find(Record.Progress.begin(), Record.Progress.end()),
                  Record.Progress.end());
        EXPECT_FALSE(Record.Progress.empty());
        EXPECT_TRUE(Contains(Record.Log, "Revision: 3095"));
        EXPECT_EQ(Record.LogFile.back(), "EXIT CODE: 0");
        EXPECT_EQ(FrameCount(Output), Frames) << Output;
    }

    static std::string CommandOf(const TJobRecord& Record) {
        const Lines After = LinesAfter(Record.Log, "Commandline for x264:");
        return After.empty() ? std::string() : After.front();
    }

    static std::unique_ptr<TTempDir> Clips;
    TTempDir Dir{"qm job "};
    TJobHarness Harness;
};

std::unique_ptr<TTempDir> EncodeJob::Clips;

std::vector<std::string> IndexFiles(const std::string& Folder) {
    std::vector<std::string> Found;
    for (const auto& Entry : fs::directory_iterator(Folder))
        if (Entry.path().extension() == ".x264-index")
            Found.push_back(Entry.path().filename().string());
    return Found;
}

TEST_F(EncodeJob, CrfThroughFfmsReusesItsIndexOnTheSecondRun) {
    const std::string Output = Dir / "out.mkv";
    const TJobRecord First = Harness.Run(MakeJob(Clip(), Output, rcCRF, 23.5));
    ExpectCompleted(First, Output, 30);
    const Lines Index = IndexFiles(Harness.Temp());
    ASSERT_EQ(Index.size(), 1u);
    EXPECT_EQ(CommandOf(First), Bin + "/x264 --preset ultrafast --crf 23.50 --output '" + Output +
                                    "' --demuxer ffms --index '" + Harness.Temp() + "/" + Index[0] +
                                    "' '" + Clip() + "'");
    EXPECT_EQ(Index[0].size(), 1 + 40 + 11u);
    struct stat Before {};
    ASSERT_EQ(::stat((Harness.Temp() + "/" + Index[0]).c_str(), &Before), 0);

    const TJobRecord Second = Harness.Run(MakeJob(Clip(), Output, rcCRF, 23.5));
    ExpectCompleted(Second, Output, 30);
    EXPECT_TRUE(std::is_sorted(Second.Progress.begin(), Second.Progress.end()));
    EXPECT_EQ(IndexFiles(Harness.Temp()), Index);
    // x264 read the index instead of indexing again; the run renewed the
    // file's age, which keeps it from the cache's clean-up.
    const auto Indexed = [](const TJobRecord& Run) {
        return std::any_of(Run.Status.begin(), Run.Status.end(), [](const std::string& Line) {
            return Line.find("indexing input file") != std::string::npos;
        });
    };
    EXPECT_TRUE(Indexed(First));
    EXPECT_FALSE(Indexed(Second));
    struct stat After {};
    ASSERT_EQ(::stat((Harness.Temp() + "/" + Index[0]).c_str(), &After), 0);
    EXPECT_GT(std::pair(After.st_mtim.tv_sec, After.st_mtim.tv_nsec),
              std::pair(Before.st_mtim.tv_sec, Before.st_mtim.tv_nsec));
}

TEST_F(EncodeJob, QpAndAbrThroughAvisynthInBothModes) {
    struct {
        TRCMode Mode;
        double Value;
        bool PipeRoute;
        const char* RateControl;
    } Cases[] = {{rcQP, 21.5, false, " --qp 22 "}, {rcABR, 300, true, " --bitrate 300 "}};
    for (const auto& Case : Cases) {
        const std::string Output = Dir / (Case.PipeRoute ? "x64.264" : "x86.264");
        TEncodeJob Job = MakeJob(Script(), Output, Case.Mode, Case.Value);
        Job.Settings.PipeRoute = Case.PipeRoute;
        const TJobRecord Record = Harness.Run(Job);
        SCOPED_TRACE(Output);
        ExpectCompleted(Record, Output, 30);
        const Lines Analysis = LinesAfter(Record.Log, "Analyzing source file:");
        EXPECT_TRUE(Contains(Analysis, "Resolution: 160 x 120"));
        EXPECT_TRUE(Contains(Analysis, "Frame No. : 30"));
        EXPECT_TRUE(Contains(Analysis, "Frame Rate: 25/1"));
        EXPECT_TRUE(std::is_sorted(Record.Progress.begin(), Record.Progress.end()));
        const std::string Command = CommandOf(Record);
        EXPECT_NE(Command.find(Case.RateControl), std::string::npos) << Command;
        EXPECT_EQ(Command.rfind(Bin + (Case.PipeRoute ? "/pipebuf " : "/x264 "), 0), 0u) << Command;
        EXPECT_EQ(Command.find("--frames 30") != std::string::npos, Case.PipeRoute) << Command;
    }
}

TEST_F(EncodeJob, TwoPassSecondPassReadsTheStatsAndOwnsTheLogFile) {
    const std::string Output = Dir / "two pass.mkv";
    TEncodeJob Job = MakeJob(Clip(), Output, rcABR, 300);
    Job.Pass = 1;
    const TJobRecord First = Harness.Run(Job);
    ExpectCompleted(First, Output, 30);
    EXPECT_TRUE(fs::exists(Output + ".x264-stats"));
    EXPECT_NE(CommandOf(First).find(" --pass 1 --stats '" + Output + ".x264-stats' --output"),
              std::string::npos);
    // Only the first pass reports its rate factor.
    EXPECT_TRUE(std::any_of(First.LogFile.begin(), First.LogFile.end(), [](const std::string& L) {
        return L.find("final ratefactor") != std::string::npos;
    }));

    Job.Pass = 2;
    const TJobRecord Second = Harness.Run(Job);
    ExpectCompleted(Second, Output, 30);
    EXPECT_NE(CommandOf(Second).find(" --pass 2 "), std::string::npos);
    EXPECT_FALSE(
        std::any_of(Second.LogFile.begin(), Second.LogFile.end(), [](const std::string& L) {
            return L.find("final ratefactor") != std::string::npos;
        }));
    EXPECT_EQ(std::count_if(Second.LogFile.begin(), Second.LogFile.end(),
                            [](const std::string& L) { return L.rfind("EXIT CODE:", 0) == 0; }),
              2);
}

// Sets the program's current folder for one scope; children inherit it.
class TScopedCurrentFolder {
  public:
    explicit TScopedCurrentFolder(const fs::path& Folder) : Saved(fs::current_path()) {
        fs::current_path(Folder);
    }
    ~TScopedCurrentFolder() { fs::current_path(Saved); }
    TScopedCurrentFolder(const TScopedCurrentFolder&) = delete;
    TScopedCurrentFolder& operator=(const TScopedCurrentFolder&) = delete;

  private:
    fs::path Saved;
};

// Each name is a file of its own: the job writes exactly the one it was
// given, and its look-alike, which differs only by blanks, keeps its bytes.
// "in.avs " is a media file, whatever its name looks like, while "in.avs"
// is a script of another length.
TEST_F(EncodeJob, NamesWithBlanksAtTheEndsAreTheFilesUsed) {
    const TScopedCurrentFolder Here(Dir.Path());
    fs::copy_file(Clip(), Dir / "in.avs ");
    WriteFile(Dir / "in.avs", "ColorBars(160, 120).AssumeFPS(25).Trim(0, 9)\n");
    fs::copy_file(Clip(), Dir / " in.mkv");
    struct {
        std::string Source, Output, LookAlike;
        bool PipeRoute;
    } Cases[] = {
        {Clip(), Dir / "out.mkv ", Dir / "out.mkv", false},
        {Dir / "in.avs ", Dir / "in.mkv", Dir / "in.avs", false},
        {" in.mkv", " lead.mkv", "lead.mkv", true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE("[" + Case.Source + "] to [" + Case.Output + "]");
        const std::string LookAlike = fs::absolute(Case.LookAlike).string();
        if (!fs::exists(LookAlike))
            WriteFile(LookAlike, "look-alike");
        const std::string Before = ReadFile(LookAlike);
        TEncodeJob Job = MakeJob(Case.Source, Case.Output, rcCRF, 23);
        Job.Settings.PipeRoute = Case.PipeRoute;
        ExpectCompleted(Harness.Run(Job), fs::absolute(Case.Output).string(), 30);
        EXPECT_EQ(ReadFile(LookAlike), Before);
    }
}

// A relative name starting with "-" reaches the tools as "./-...", so none
// of them reads it as an option: source, output and stats file, with the
// renderer alone, the encoder alone and both through the pipe joiner.
TEST_F(EncodeJob, RelativeNamesStartingWithADashAreNoOptions) {
    const TScopedCurrentFolder Here(Dir.Path());
    fs::copy_file(Clip(), Dir / "-clip.mkv");
    fs::copy_file(Script(), Dir / "-script.avs");
    struct {
        std::string Source, Output;
        bool PipeRoute;
        uint8_t Pass;
    } Cases[] = {
        {"-clip.mkv", "-ffms.mkv", false, 1},
        {"-script.avs", "-x86.264", false, 0},
        {"-script.avs", "-x64.264", true, 1},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Source + " to " + Case.Output);
        TEncodeJob Job = MakeJob(Case.Source, Case.Output, rcABR, 300);
        Job.Settings.PipeRoute = Case.PipeRoute;
        Job.Pass = Case.Pass;
        const TJobRecord Record = Harness.Run(Job);
        ExpectCompleted(Record, Dir / Case.Output, 30);
        EXPECT_EQ(fs::exists(Dir / (Case.Output + ".x264-stats")), Case.Pass == 1);
        EXPECT_NE(CommandOf(Record).find(" --output ./" + Case.Output + " "), std::string::npos)
            << CommandOf(Record);
    }
}

// A script long enough to be caught in the middle.
std::string LongScript(const TTempDir& Dir, int Frames) {
    const std::string Path = Dir / "long.avs";
    WriteFile(Path,
              "ColorBars(320, 240).AssumeFPS(25).Trim(0, " + std::to_string(Frames - 1) + ")\n");
    return Path;
}

TEST_F(EncodeJob, AbortInTheMiddleEndsEveryProcessOfTheChain) {
    TEncodeJob Job = MakeJob(LongScript(Dir, 20000), Dir / "aborted.264", rcCRF, 23);
    Job.Settings.Preset = "Medium";
    Job.Settings.PipeRoute = true;
    std::vector<int32_t> Groups;
    Harness.OnProgress = [&](TEncode& Encode, int32_t) {
        if (!Groups.empty())
            return;
        Groups = ProcessGroupsInUse();
        Encode.AbortEncode();
    };
    const TJobRecord Record = Harness.Run(Job);
    EXPECT_EQ(Record.Result, encAborted);
    ASSERT_FALSE(Groups.empty());
    EXPECT_EQ(Record.Log.back(), "Aborted: Process was terminated prematurely!");
    EXPECT_EQ(Record.Status.back(), "Encoder stopped.");
    EXPECT_EQ(Record.LogFile.back(), "PROCESS WAS ABORTED !!!");
    for (int32_t Group : Groups)
        EXPECT_TRUE(WaitFor([&] { return LiveGroupMembers(Group).empty(); })) << Group;
    EXPECT_TRUE(WaitFor([] { return ProcessGroupsInUse().empty(); }));
}

TEST_F(EncodeJob, SuspendAndResumeGiveTheSameStream) {
    const std::string Source = LongScript(Dir, 400);
    TEncodeJob Job = MakeJob(Source, Dir / "straight.264", rcCRF, 23);
    Job.Settings.Preset = "Fast";
    Job.Settings.PipeRoute = true;
    ExpectCompleted(Harness.Run(Job), Job.OutputFile, 400);

    Job.OutputFile = Dir / "paused.264";
    bool Paused = false;
    bool AllStopped = false;
    // x264 reports its first frame at once, so the first report always
    // comes while frames remain, however fast the machine.
    Harness.OnProgress = [&](TEncode& Encode, int32_t) {
        if (Paused)
            return;
        Paused = true;
        ASSERT_TRUE(Encode.SetSuspended(true));
        const std::vector<int32_t> Groups = ProcessGroupsInUse();
        AllStopped = !Groups.empty() && WaitFor([&] {
            for (int32_t Group : Groups)
                for (const TProcStat& Member : LiveGroupMembers(Group))
                    if (Member.State != 'T')
                        return false;
            return true;
        });
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(Encode.SetSuspended(false));
    };
    const TJobRecord Record = Harness.Run(Job);
    ExpectCompleted(Record, Job.OutputFile, 400);
    EXPECT_TRUE(Paused);
    EXPECT_TRUE(AllStopped);
    EXPECT_EQ(ReadFile(Job.OutputFile), ReadFile(Dir / "straight.264"));
}

// x264 creates its output before it finds that none of its demuxers takes
// the source: the run says why and takes back the empty file it made, but
// never one that was there before (which x264 has emptied).
TEST_F(EncodeJob, ASourceThatIsNoVideoFailsSoAndLeavesNoEmptyOutput) {
    const std::string NotVideo = "Fatal Error: The source could not be read as video.";
    const std::string Unexpected = "Fatal Error: The encoder has encountered an unexpected error!";
    WriteFile(Dir / "text.mkv", "This is no video.\n");
    ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
                          "flac", Dir / "sound.mkv"})
                  .ExitCode,
              0);
    struct TCase {
        std::string Source;
        std::string Params;
        bool OutputBefore;
        std::string LastLine;
    };
    const TCase Cases[] = {
        {Dir / "text.mkv", "", false, NotVideo},
        {Dir / "sound.mkv", "", false, NotVideo},
        {Dir / "text.mkv", "", true, NotVideo},
        // A video with a filter x264 refuses: the same empty file, its own reason.
        {Clip(), "--vf crop:9999,0,0,0", false, Unexpected},
    };
    const std::string Output = Dir / "out.mkv";
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source + (Case.OutputBefore ? " over an older file" : ""));
        fs::remove(Output);
        if (Case.OutputBefore)
            WriteFile(Output, "an older encode");
        TEncodeJob Job = MakeJob(Case.Source, Output, rcCRF, 23);
        Job.Settings.Params = Case.Params;
        const TJobRecord Record = Harness.Run(Job);
        EXPECT_EQ(Record.Result, encFailed);
        ASSERT_FALSE(Record.Log.empty());
        EXPECT_EQ(Record.Log.back(), Case.LastLine);
        EXPECT_EQ(fs::exists(Output), Case.OutputBefore);
    }
}

// The owner hears of the end only once the log file holds the run: what it
// does then may wait for a user who is away.
TEST_F(EncodeJob, TheLogFileIsWrittenBeforeTheEndIsTold) {
    TLoopDispatcher Ui;
    const std::string LogFile = Dir / "x264_x64.log";
    TEncode Encode(MakeJob(Clip(), Dir / "out.mkv", rcCRF, 23), Ui, nullptr, nullptr, nullptr);
    Encode.AppDir = Bin;
    Encode.AppDataDir = Dir.Path().native();
    Encode.TempDir = Harness.Temp();
    std::optional<std::string> AtTheEnd;
    Encode.OnTerminate = [&] { AtTheEnd = ReadFile(LogFile); };
    Encode.Start();
    ASSERT_TRUE(Ui.ProcessEvents([&] { return AtTheEnd.has_value(); }, 60s));
    EXPECT_TRUE(AtTheEnd->ends_with("\r\nEXIT CODE: 0\r\n")) << *AtTheEnd;
}

} // namespace
