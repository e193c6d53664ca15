// quellmark-cli end to end: the real x264 and the program folder's tools on
// clips made here, started as a user would start it, signals included.

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include <set>
#include <sstream>
#include <thread>

#include "TestKit.h"

namespace {

using namespace qm_test;
using namespace std::chrono_literals;

const std::string Cli = std::string(QM_BIN_DIR) + "/quellmark-cli";

class CliTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Clips = std::make_unique<TTempDir>("qm cli clips ");
        ASSERT_TRUE(MakeTestVideo(*Clips / "clip.mkv", "160x120", "25", 30, {"-c:v", "ffv1"}));
        ASSERT_TRUE(
            WriteFile(*Clips / "script.avs", "ColorBars(160, 120).AssumeFPS(25).Trim(0, 29)\n"));
    }
    static void TearDownTestSuite() { Clips.reset(); }

    void SetUp() override {
        // The log file and the index cache go to folders of the test's own.
        Env.Set("XDG_STATE_HOME", State.Path().string());
        Env.Set("XDG_CACHE_HOME", Cache.Path().string());
    }

    static std::string Clip() { return *Clips / "clip.mkv"; }
    static std::string Script() { return *Clips / "script.avs"; }
    std::string LogFile() const { return State / "quellmark/x264_x64.log"; }

    static TOutcome RunCli(std::vector<std::string> Args, std::chrono::milliseconds Limit = 120s) {
        Args.insert(Args.begin(), Cli);
        return RunProgram(Args, {}, Limit);
    }

    static inline std::unique_ptr<TTempDir> Clips;
    TTempDir Dir{"qm cli "};
    TTempDir State{"qm cli state "};
    TTempDir Cache{"qm cli cache "};
    TScopedEnv Env;
};

std::string Described(const TOutcome& Outcome) {
    return "exit " + std::to_string(Outcome.ExitCode) + "\n--- stdout\n" + Outcome.Out +
           "--- stderr\n" + Outcome.Err;
}

bool Has(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// Whether a completed run's output on standard error ends with its outcome.
bool EndsWithSummary(const std::string& Err, int Frames) {
    const std::string Start = "\nEncoded " + std::to_string(Frames) + " frames in ";
    const size_t At = Err.rfind(Start);
    return At != std::string::npos &&
           NumbersMasked(Err.substr(At + Start.size())) == "#:#:#, #.# fps, #.# kb/s\n";
}

TEST_F(CliTest, EncodesWithEachRateControlAndBothChains) {
    struct TCase {
        std::string Name;
        std::vector<std::string> Options;
        std::string Source;
        std::string RateControl;
    };
    const TCase Cases[] = {
        {"crf.mkv", {"--preset", "ultrafast"}, Clip(), "Rate Control: CRF 21"},
        {"qp.264", {"--qp", "30", "--preset", "veryfast"}, Clip(), "Rate Control: QP 30"},
        {"abr.flv", {"--bitrate", "300", "--tune", "film"}, Clip(), "Rate Control: ABR 300 kbit/s"},
        {"script64.mkv", {"--crf", "23.5"}, Script(), "Rate Control: CRF 23.5"},
        {"script32.mkv", {"--32bit", "--profile", "main"}, Script(), "Profile: Main"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::string> Args = Case.Options;
        Args.insert(Args.end(), {Case.Source, "-o", Dir / Case.Name});
        const TOutcome Run = RunCli(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
        EXPECT_EQ(FrameCount(Dir / Case.Name), 30);
        EXPECT_TRUE(Has(Run.Err, "\n" + Case.RateControl + "\n")) << Run.Err;
        EXPECT_TRUE(EndsWithSummary(Run.Err, 30)) << Run.Err;
        // Not a terminal: plain lines, no carriage return.
        EXPECT_FALSE(Has(Run.Err, "\r"));
        EXPECT_TRUE(Has(Run.Err, "Encoding: 0.0%, 1/30 frames") ||
                    Has(Run.Err, "Encoding: 3.3%, 1/30 frames"))
            << Run.Err;
        EXPECT_EQ(Run.Out, "");
        const std::string Log = ReadFile(LogFile());
        EXPECT_TRUE(Has(Log, "encoded 30 frames")) << Log;
        // The 64-bit chain runs through pipebuf and avs2yuv, the 32-bit one not.
        EXPECT_EQ(Has(Run.Err, "/pipebuf "), Case.Name == "script64.mkv") << Run.Err;
    }
}

// --quiet: no log and no progress, only each run's closing line on
// standard error; the reports on standard output stay.
TEST_F(CliTest, QuietLeavesEachRunsClosingLine) {
    const struct {
        std::vector<std::string> Options;
        std::string Err; // numbers masked
        std::string Out;
    } Cases[] = {
        {{"--quiet"}, "Encoded # frames in #:#:#, #.# fps, #.# kb/s\n", ""},
        {{"-q", "--2pass", "--bitrate", "200"},
         "Encoded # frames in #:#:#, #.# fps, #.# kb/s\n"
         "Encoded # frames in #:#:#, #.# fps, #.# kb/s\n",
         "[First Pass]\nencoded # frames, #.# fps, #.# kb/s\n\n"
         "[Second Pass]\nencoded # frames, #.# fps, #.# kb/s\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Options.front());
        std::vector<std::string> Args = Case.Options;
        Args.insert(Args.end(), {"--preset", "ultrafast", "-y", Clip(), "-o", Dir / "quiet.mkv"});
        const TOutcome Run = RunCli(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
        EXPECT_EQ(NumbersMasked(Run.Err), Case.Err) << Run.Err;
        EXPECT_EQ(NumbersMasked(Run.Out), Case.Out) << Run.Out;
    }
}

TEST_F(CliTest, TwoPassRunsBothPassesAndPrintsTheShortReport) {
    const std::string Output = Dir / "two pass.mkv";
    const TOutcome Run =
        RunCli({"--2pass", "--bitrate", "200", "--preset", "ultrafast", Clip(), "-o", Output});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    EXPECT_EQ(FrameCount(Output), 30);
    EXPECT_EQ(NumbersMasked(Run.Out), "[First Pass]\nencoded # frames, #.# fps, #.# kb/s\n\n"
                                      "[Second Pass]\nencoded # frames, #.# fps, #.# kb/s\n");
    EXPECT_TRUE(Has(Run.Out, "[First Pass]\nencoded 30 frames, ")) << Run.Out;
    EXPECT_TRUE(Has(Run.Out, "[Second Pass]\nencoded 30 frames, ")) << Run.Out;
    EXPECT_TRUE(Has(Run.Err, "[First Pass]\nSource: "));
    EXPECT_TRUE(Has(Run.Err, "Rate Control: 2-Pass 200 kbit/s, pass 2\n"));
    EXPECT_TRUE(Has(Run.Err, "Second Pass: 0.0%, 1/30 frames") ||
                Has(Run.Err, "Second Pass: 3.3%, 1/30 frames"))
        << Run.Err;
    // A 2-Pass job that completed leaves no statistics behind.
    EXPECT_FALSE(fs::exists(Output + ".x264-stats"));
    EXPECT_FALSE(fs::exists(Output + ".x264-stats.mbtree"));
}

// A source name that a shell would take apart or run: it is one argument
// from the command line to x264.
TEST_F(CliTest, ASourceNameWithShellCharactersIsEncodedAndNothingRuns) {
    // A shell would run the touches in the program's folder, the test's own.
    const std::string Odd = Dir / "it's a \"clip\" $(touch qm-marker) `touch qm-marker`; touch "
                                  "qm-marker &.mkv";
    fs::copy_file(Clip(), Odd);
    const std::string Output = Dir / "odd $(touch x).264";
    const TOutcome Run = RunCli({"--preset", "ultrafast", Odd, "-o", Output});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    EXPECT_EQ(FrameCount(Output), 30);
    EXPECT_EQ(Run.Err.rfind("Source: " + Odd + "\n", 0), 0u) << Run.Err;
    EXPECT_FALSE(fs::exists("qm-marker"));
    EXPECT_FALSE(fs::exists("x"));
}

// Refused before anything starts: no log file, no header, no output.
TEST_F(CliTest, RefusalsStartNothing) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Message;
    };
    const std::string Out = Dir / "out.mkv";
    const TCase Cases[] = {
        {{"--params", "--output x", Clip(), "-o", Out},
         "quellmark-cli: Please don't specify the \"--output\" parameter."},
        {{"--params", "--no-such-option 1", Clip(), "-o", Out},
         "quellmark-cli: x264 refuses the custom parameters:"},
        {{"--params", "--bframes 'two", Clip(), "-o", Out},
         "quellmark-cli: Please close the quote that the parameters leave open!"},
        {{Dir / "missing.mkv", "-o", Out},
         "quellmark-cli: Sorry, I could not find the source file!\n" + Dir / "missing.mkv" + "\n"},
        {{Dir.Path().string(), "-o", Out},
         "quellmark-cli: Sorry, the source is a folder, not a file!\n" + Dir.Path().string() +
             "\n"},
        {{Clip(), "-o", Dir / "no folder/out.mkv"},
         "quellmark-cli: Sorry, I could not find the output directory!"},
        {{Clip(), "-o", Clip()}, "\" is the source file itself!"},
        {{"--benchmark", Clip(), "-o", Out},
         "quellmark-cli: Sorry, benchmarking requires an Avisynth script as input!"},
        {{"--benchmark", "--2pass", Script(), "-o", Out},
         "quellmark-cli: The selected rate control mode isn't available for benchmarking yet!"},
        {{"--benchmark", "--32bit", Script(), "-o", Out},
         "quellmark-cli: Sorry, benchmarking needs the avs2yuv | pipebuf | x264 route: leave out "
         "--32bit!"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Args));
        const TOutcome Run = RunCli(Case.Args);
        EXPECT_EQ(Run.ExitCode, 2) << Described(Run);
        EXPECT_TRUE(Has(Run.Err, Case.Message)) << Run.Err;
        EXPECT_FALSE(Has(Run.Err, "Source: "));
        EXPECT_EQ(Run.Out, "");
        EXPECT_FALSE(fs::exists(LogFile()));
        EXPECT_EQ(FolderContents(Dir.Path()), std::vector<std::string>{});
    }
}

// Runs that start and fail: exit 1, the run's last log line as the reason
// and what it left of the output.
TEST_F(CliTest, AFailedRunExitsWithOneAndSaysWhy) {
    WriteFile(Dir / "broken.avs", "ColorBars(160, 120).NoSuchFilter()\n");
    WriteFile(Dir / "garbage.mkv", std::string(4096, 'x'));
    const std::string Output = Dir / "failed.264";
    struct TCase {
        std::vector<std::string> Options;
        std::string Source;
        std::string Note;
    };
    // x264 opens its output before it reads a frame of a file it cannot
    // index; the empty file it made goes again.
    const TCase Cases[] = {
        {{}, Dir / "broken.avs", "No output file was written."},
        {{"--32bit"}, Dir / "broken.avs", "No output file was written."},
        {{"-y"}, Dir / "garbage.mkv", "No output file was written."},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Source + testing::PrintToString(Case.Options));
        std::vector<std::string> Args = Case.Options;
        Args.insert(Args.end(), {Case.Source, "-o", Output});
        const TOutcome Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 1) << Described(Run);
        // The last line the run logged, quoted once more at the end.
        const std::size_t Fatal = Run.Err.rfind("\nFatal Error: ");
        ASSERT_NE(Fatal, std::string::npos) << Run.Err;
        const std::string Reason =
            Run.Err.substr(Fatal + 1, Run.Err.find('\n', Fatal + 1) - Fatal - 1);
        EXPECT_TRUE(Has(Run.Err, "\n" + Reason + "\nFailed: " + Reason + "\n" + Case.Note + "\n"))
            << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
}

TEST_F(CliTest, AnExistingOutputIsReplacedOnlyWhenAsked) {
    const std::string Output = Dir / "there.mkv";
    WriteFile(Output, "mine");
    const TOutcome Refused = RunCli({"--preset", "ultrafast", Clip(), "-o", Output});
    EXPECT_EQ(Refused.ExitCode, 2) << Described(Refused);
    EXPECT_EQ(Refused.Err, "quellmark-cli: The specified output file already exists: " + Output +
                               " (--overwrite replaces it)\n");
    EXPECT_EQ(ReadFile(Output), "mine");
    for (const char* Flag : {"-y", "--overwrite"}) {
        const TOutcome Run = RunCli({Flag, "--preset", "ultrafast", Clip(), "-o", Output});
        EXPECT_EQ(Run.ExitCode, 0) << Described(Run);
        EXPECT_EQ(FrameCount(Output), 30);
    }
}

TEST_F(CliTest, BadUsageExitsWithTwoAndAHint) {
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {Clip()},
        {"--crf", "60", Clip(), "-o", Dir / "a.mkv"},
        {"--wat", Clip(), "-o", Dir / "a.mkv"},
        {"--crf", "20", "--bitrate", "200", Clip(), "-o", Dir / "a.mkv"},
        {"--preset", "Superfast", Clip(), "-o", Dir / "a.mkv"},
    };
    for (const std::vector<std::string>& Args : Cases) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const TOutcome Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 2);
        const std::string Hint = "\nTry 'quellmark-cli --help' for more information.\n";
        EXPECT_TRUE(Run.Err.starts_with("quellmark-cli: ") && Run.Err.ends_with(Hint) &&
                    std::count(Run.Err.begin(), Run.Err.end(), '\n') == 2)
            << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
    EXPECT_EQ(FolderContents(Dir.Path()), std::vector<std::string>{});
}

// Every process below Pid, and the process groups they lead.
std::set<pid_t> DescendantGroups(pid_t Pid) {
    std::set<pid_t> Family = {Pid};
    std::set<pid_t> Groups;
    const std::vector<TProcStat> Stats = ProcessStats();
    for (bool Grew = true; Grew;) {
        Grew = false;
        for (const TProcStat& Stat : Stats)
            if (Family.contains(Stat.Parent) && Family.insert(Stat.Pid).second) {
                Groups.insert(Stat.Group);
                Grew = true;
            }
    }
    return Groups;
}

// The CLI on a long script through the 64-bit chain, its standard error in
// a file, until x264 has reported its first frame.
class TLongRun {
  public:
    TLongRun(const TTempDir& Dir, int Frames, const std::string& Preset)
        : Output(Dir / "long.264"), ErrFile(Dir / "stderr.txt") {
        const std::string Script = Dir / "long.avs";
        WriteFile(Script, "ColorBars(320, 240).AssumeFPS(25).Trim(0, " +
                              std::to_string(Frames - 1) + ")\n");
        TChildOptions Options;
        Options.OutputPath = ErrFile;
        Options.MergeErrors = true;
        Child = std::make_unique<TChild>(
            std::vector<std::string>{Cli, "-y", "--preset", Preset, Script, "-o", Output}, Options);
    }
    // x264 reports its first frame at once: the encode is then under way,
    // however fast the machine.
    bool Started() {
        return WaitFor([&] { return Has(ReadFile(ErrFile), " frames, "); }, 60s);
    }
    std::string Err() const { return ReadFile(ErrFile); }

    const std::string Output;
    const std::string ErrFile;
    std::unique_ptr<TChild> Child;
};

TEST_F(CliTest, AbortBySignalEndsEveryChildAndTellsWhich) {
    struct TCase {
        int Signal;
        int Exit;
        std::string Name;
    };
    for (const TCase& Case : {TCase{SIGINT, 130, "SIGINT"}, TCase{SIGTERM, 143, "SIGTERM"},
                              TCase{SIGHUP, 143, "SIGHUP"}, TCase{SIGQUIT, 131, "SIGQUIT"}}) {
        SCOPED_TRACE(Case.Signal);
        TLongRun Run(Dir, 20000, "medium");
        ASSERT_TRUE(Run.Started()) << Run.Err();
        // A partial output: x264 has written its first frames.
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(Run.Output).empty(); }, 60s)) << Run.Err();
        const std::set<pid_t> Groups = DescendantGroups(Run.Child->Pid());
        // pipebuf, avs2yuv and x264; none of them in the CLI's own group.
        ASSERT_FALSE(Groups.empty());
        EXPECT_FALSE(Groups.contains(ReadProcStat(Run.Child->Pid())->Group));
        ASSERT_EQ(::kill(Run.Child->Pid(), Case.Signal), 0);
        const TOutcome Outcome = Run.Child->Finish(60s);
        EXPECT_EQ(Outcome.ExitCode, Case.Exit) << Run.Err();
        for (pid_t Group : Groups)
            EXPECT_TRUE(WaitFor([&] { return LiveGroupMembers(Group).empty(); })) << Group;
        const std::string Err = Run.Err();
        EXPECT_TRUE(Has(Err, "\nAborted by " + Case.Name +
                                 ".\nA partial output file was left: " + Run.Output + "\n"))
            << Err;
    }
}

// Before any run starts, an abort signal ends the program at once: here the
// check waits on an encoder that never answers, and the signal ends both.
TEST_F(CliTest, AbortWhileTheCheckWaitsEndsTheProgramAndTheQuery) {
    // The program finds its tools next to its own file: a copy of it, the
    // build's tools, and an encoder that hangs.
    const TTempDir App("qm cli app ");
    fs::copy_file(Cli, App / "quellmark-cli");
    for (const char* Tool : {"pipebuf", "avs2yuv", "libavisynth.so"})
        fs::create_symlink(std::string(QM_BIN_DIR) + "/" + Tool, App / Tool);
    const std::string Marker = Dir / "hanging";
    for (const char* Encoder : {"x264", "x264_x64"}) {
        WriteFile(App / Encoder, "#!/bin/sh\necho $$ > '" + Marker + "'\nexec sleep 60\n");
        fs::permissions(App / Encoder, fs::perms::owner_all);
    }
    TChild Child({App / "quellmark-cli", Clip(), "-o", Dir / "out.mkv"});
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Marker).empty(); })) << "the check never asked";
    const pid_t Query = std::stoi(ReadFile(Marker));
    ASSERT_TRUE(IsLive(Query));
    ASSERT_EQ(::kill(Child.Pid(), SIGINT), 0);
    const TOutcome Outcome = Child.Finish(10s);
    EXPECT_TRUE(Outcome.Finished);
    EXPECT_EQ(Outcome.ExitCode, 130) << Outcome.Err;
    EXPECT_TRUE(WaitFor([&] { return !IsLive(Query); }));
    EXPECT_FALSE(fs::exists(Dir / "out.mkv"));
}

TEST_F(CliTest, StopAndContinueReachEveryChildAndTheEncodeCompletes) {
    TLongRun Run(Dir, 400, "fast");
    ASSERT_TRUE(Run.Started()) << Run.Err();
    const pid_t Pid = Run.Child->Pid();
    const std::set<pid_t> Groups = DescendantGroups(Pid);
    ASSERT_FALSE(Groups.empty());
    const auto AllIn = [&](char State) {
        for (pid_t Group : Groups)
            for (const TProcStat& Member : LiveGroupMembers(Group))
                if (Member.State != State)
                    return false;
        const std::optional<TProcStat> Self = ReadProcStat(Pid);
        return Self && Self->State == State;
    };
    ASSERT_EQ(::kill(Pid, SIGTSTP), 0);
    // The children first, then the program itself.
    EXPECT_TRUE(WaitFor([&] { return AllIn('T'); })) << Run.Err();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(AllIn('T'));
    ASSERT_EQ(::kill(Pid, SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] {
        for (pid_t Group : Groups)
            for (const TProcStat& Member : LiveGroupMembers(Group))
                if (Member.State == 'T')
                    return false;
        return true;
    }));
    const TOutcome Outcome = Run.Child->Finish(120s);
    EXPECT_EQ(Outcome.ExitCode, 0) << Run.Err();
    EXPECT_EQ(FrameCount(Run.Output), 400);
    EXPECT_TRUE(EndsWithSummary(Run.Err(), 400)) << Run.Err();
}

TEST_F(CliTest, BenchmarkWritesAndPrintsTheReport) {
    const std::string Output = Dir / "bench.mkv";
    const TOutcome Run =
        RunCli({"--benchmark", "--preset", "ultrafast", Script(), "-o", Output}, 300s);
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    const std::string Report = Dir / "bench.benchmark.txt";
    EXPECT_FALSE(fs::exists(Output));
    EXPECT_TRUE(
        Has(Run.Out,
            "Source: " + Script() +
                "\nPreset: Ultrafast\nTuning: None\n"
                "Profile: High\nParams: \n\n[Type: x264 --demuxer avs, Pipe Buffer Size: 0 MByte]\n"
                "encoded 30 frames, "))
        << Run.Out;
    for (const char* Config : {"[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 0 MByte]",
                               "[Type: avs2yuv | pipebuf | x264, Pipe Buffer Size: 8 MByte]"})
        EXPECT_TRUE(Has(Run.Out, std::string("\n") + Config + "\n")) << Config;
    EXPECT_TRUE(Has(Run.Out, "\nReport saved to: " + Report + "\n")) << Run.Out;
    // The file holds what was printed above that line, in CR LF lines.
    std::string Printed = Run.Out.substr(0, Run.Out.find("Report saved to: "));
    std::string Expected;
    for (char C : Printed)
        Expected += C == '\n' ? std::string("\r\n") : std::string(1, C);
    EXPECT_EQ(ReadFile(Report), Expected);
}

// Quoted for sh: every character but the single quote stands for itself.
std::string ShellQuoted(const std::string& Text) {
    std::string Quoted = "'";
    for (char C : Text)
        Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Quoted + "'";
}

// On a terminal (script(1) gives the program one) the progress is one line
// rewritten in place, and it is gone before the outcome is written.
TEST_F(CliTest, OnATerminalTheProgressIsOneLineRewrittenInPlace) {
    const std::string Output = Dir / "tty.mkv";
    const std::string Command = ShellQuoted(Cli) + " --preset ultrafast " + ShellQuoted(Script()) +
                                " -o " + ShellQuoted(Output);
    const TOutcome Run = RunProgram({"script", "-qec", Command, "/dev/null"});
    ASSERT_EQ(Run.ExitCode, 0) << Described(Run);
    EXPECT_EQ(FrameCount(Output), 30);
    EXPECT_TRUE(Has(Run.Out, "\r\033[KEncoding: ")) << Run.Out;
    // No plain progress lines; the terminal turns each line feed into CR LF.
    EXPECT_FALSE(Has(Run.Out, "\nEncoding: ")) << Run.Out;
    const std::string Last = "\r\033[KEncoded 30 frames in ";
    const size_t At = Run.Out.rfind(Last);
    ASSERT_NE(At, std::string::npos) << Run.Out;
    const std::string Rest = Run.Out.substr(At + Last.size());
    EXPECT_TRUE(Rest.ends_with("\r\n") && Rest.find_first_of("\r\n") == Rest.size() - 2) << Run.Out;
}

TEST_F(CliTest, HelpVersionAndTheEncodersHelp) {
    const TOutcome Help = RunCli({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_EQ(Help.Out, ReadFile(QM_CLI_HELP));
    EXPECT_EQ(Help.Err, "");

    const TOutcome Version = RunCli({"--version"});
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(NumbersMasked(Version.Out), "quellmark-cli #.# (built #-#-#)\n");

    const TOutcome X264 = RunCli({"--x264-help"});
    EXPECT_EQ(X264.ExitCode, 0) << Described(X264);
    EXPECT_TRUE(Has(X264.Out, "x264 0.")) << X264.Out;
    EXPECT_TRUE(Has(X264.Out, "--fullhelp")) << X264.Out;
    EXPECT_TRUE(Has(X264.Out, "--crf <float>")) << X264.Out;
}

// The manual page is made from the help text: every option the help names
// is in the page as man shows it.
TEST_F(CliTest, TheManualPageNamesEveryOptionOfTheHelp) {
    TScopedEnv Width;
    Width.Set("MANWIDTH", "100");
    const TOutcome Man = RunProgram({"man", "-l", QM_CLI_MAN});
    ASSERT_EQ(Man.ExitCode, 0) << Described(Man);
    const std::string Help = ReadFile(QM_CLI_HELP);
    std::set<std::string> Named;
    std::istringstream Words(Help);
    for (std::string Word; Words >> Word;) {
        const size_t Dashes = Word.starts_with("--") ? 2 : Word.starts_with("-") ? 1 : 0;
        const size_t End = Word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", Dashes);
        if (Dashes > 0 && Word.size() > Dashes && End != Dashes && Word[Dashes] != '-')
            Named.insert(Word.substr(0, End));
    }
    EXPECT_TRUE(Named.contains("--pipe-buffer") && Named.contains("-y"));
    for (const std::string& Name : Named)
        EXPECT_TRUE(Has(Man.Out, Name)) << Name;
    for (const char* Part : {"SYNOPSIS", "EXIT STATUS", "143", "SIGNALS"})
        EXPECT_TRUE(Has(Man.Out, Part)) << Part;
}

} // namespace
