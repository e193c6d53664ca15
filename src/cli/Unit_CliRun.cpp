#include "Unit_CliRun.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "Unit_CliProgress.h"
#include "Unit_CliSplit.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_EncoderHelp.h"
#include "encode/Unit_LoopRunHost.h"
#include "encode/Unit_PreRunCheck.h"
#include "encode/Unit_RunHeader.h"
#include "encode/Unit_SourceGuard.h"
#include "encode/Unit_Workflow.h"
#include "queue/Unit_History.h"
#include "support/Brennvale_Kernel.h"
#include "support/Brennvale_Paths.h"

namespace {

std::optional<std::string> BenchmarkRefusalOf(const TCliOptions& Options) {
    if (const char* Refusal =
            BenchmarkRefusal(Options.Job.SourceFile, !IsTwoPass(Options.Job.Settings)))
        return std::string(Refusal);
    const std::string Report = BenchmarkReportPath(Options.Job.OutputFile);
    const std::string Target = TargetThatIsSource(Options.Job.SourceFile, {Report});
    if (!Target.empty())
        return SourceTargetMessage(Target);
    return std::nullopt;
}

// The window's order: the pipe route (its Benchmark button is disabled
// without it), the check, then the benchmark's own refusals or the question
// whether to overwrite the output, which here is an option.
std::optional<std::string> RefusalOf(const TCliOptions& Options, const std::string& AppDir,
                                     bool PipeRoute) {
    if (Options.Mode == TCliMode::Benchmark && !PipeRoute)
        return std::string(
            KernelIs64Bit()
                ? "Sorry, benchmarking needs the avs2yuv | pipebuf | x264 route: leave out --32bit!"
                : "Sorry, benchmarking needs a 64-bit system!");
    TPreRunInput Input;
    Input.AppDirectory = AppDir;
    Input.Job = Options.Job;
    Input.Job.Settings.PipeRoute = PipeRoute;
    const TPreRunVerdict Verdict = CheckBeforeRun(Input);
    if (!Verdict.Passed)
        return Verdict.Subject.empty() ? Verdict.Message : Verdict.Message + "\n" + Verdict.Subject;
    if (Options.Mode == TCliMode::Benchmark)
        return BenchmarkRefusalOf(Options);
    if (FileExists(Options.Job.OutputFile) && !Options.Overwrite)
        return "The specified output file already exists: " + Options.Job.OutputFile +
               " (--overwrite replaces it)";
    return std::nullopt;
}

void PrintLines(const std::vector<std::string>& Lines) {
    for (const std::string& Line : Lines)
        std::printf("%s\n", Line.c_str());
    std::fflush(stdout);
}

// The 2-pass report without the last run's log, which the log file holds.
std::vector<std::string> ShortReport(const TWorkflowResult& Result) {
    std::vector<std::string> Lines = Result.ShortReport();
    while (!Lines.empty() && Lines.back().empty())
        Lines.pop_back();
    return Lines;
}

// One run of the workflows after another on a host of its own, with the
// signals passed on to it.
class TCliSession {
  public:
    TCliSession(const TCliOptions& Options, bool PipeRoute, TSignalThread& Signals);
    int Run();

  private:
    void HookHost();
    void TakeSignal(int Signal);
    int Finish(TWorkflowResult& Result);

    const TCliOptions& Options;
    const bool PipeRoute;
    TSignalThread& Signals;
    TLoopRunHost Host;
    TProgressWriter Writer{stderr, ::isatty(STDERR_FILENO) == 1};
    // The first signal that aborted; 0 while none did. Host thread only.
    int AbortSignal = 0;
};

TCliSession::TCliSession(const TCliOptions& Options, bool PipeRoute, TSignalThread& Signals)
    : Options(Options), PipeRoute(PipeRoute), Signals(Signals) {
    Writer.SetQuiet(Options.Quiet);
    HookHost();
}

void TCliSession::HookHost() {
    const bool Announce = IsTwoPass(Options.Job.Settings) || Options.Mode == TCliMode::Benchmark;
    ShowRunsOn(Host, Writer, Announce);
}

// Host thread, posted by the signal thread.
void TCliSession::TakeSignal(int Signal) {
    TakeSignalOnHost(Signal, Host, Writer, AbortSignal);
}

int TCliSession::Run() {
    const TRunObserver Observer = [this](const TRunRequest&, const TRunOutcome& Outcome) {
        TellRunOutcome(Writer, Outcome, AbortSignal);
    };
    TEncodeJob Job = Options.Job;
    Job.Settings.PipeRoute = PipeRoute;
    TWorkflowResult Result;
    const auto Start = std::chrono::steady_clock::now();
    {
        // Ends with the workflow: no signal is posted to a loop nobody serves.
        const TSignalRouting Routing(
            Signals, [this](int Signal) { Host.Post([this, Signal] { TakeSignal(Signal); }); });
        if (Options.Mode == TCliMode::Benchmark) {
            if (const std::string Note = SameBuildNote(GetAppDirectory()); !Note.empty())
                Writer.Line(Note);
            Result = RunBenchmark(Host, Job, Observer);
        } else if (IsTwoPass(Job.Settings))
            Result = RunTwoPass(Host, Job, Observer);
        else
            Result = RunSingleJob(Host, Job, Observer);
        Writer.Clear();
    }
    if (Options.Mode != TCliMode::Benchmark) {
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        if (!AppendHistory(HistoryEntryOf(Job, Result, Took.count())))
            Complain("the run could not be added to the history: " + HistoryFilePath());
    }
    return Finish(Result);
}

int TCliSession::Finish(TWorkflowResult& Result) {
    int Exit = Result.Succeeded() ? ExitCompleted : ExitFailed;
    if (AbortSignal != 0)
        Exit = AbortExitCode(AbortSignal);
    if (Options.Mode == TCliMode::Benchmark) {
        if (!SaveBenchmarkReport(Result.Report, BenchmarkReportPath(Options.Job.OutputFile)) &&
            Exit == ExitCompleted)
            Exit = ExitFailed;
        PrintLines(Result.Report);
    } else if (IsTwoPass(Options.Job.Settings)) {
        PrintLines(ShortReport(Result));
    }
    return Exit;
}

} // namespace

void Complain(const std::string& Text) {
    std::fprintf(stderr, "%s: %s\n", CliProgramName, Text.c_str());
    std::fflush(stderr);
}

bool PipeRouteOf(const TCliOptions& Options) {
    return KernelIs64Bit() && !Options.NoPipeRoute;
}

std::optional<std::string> EncodeRefusal(const TCliOptions& Options, bool PipeRoute) {
    return RefusalOf(Options, GetAppDirectory(), PipeRoute);
}

std::string SignalName(int Signal) {
    switch (Signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "signal " + std::to_string(Signal);
    }
}

int RunCliJob(TCliOptions Options, TSignalThread& Signals) {
    // The window's fields always hold full paths; the check and the log
    // expect them.
    for (std::string* Path : {&Options.Job.SourceFile, &Options.Job.OutputFile})
        if (const std::string Full = GetFullFilePath(*Path); !Full.empty())
            *Path = Full;
    const bool PipeRoute = PipeRouteOf(Options);
    if (const std::optional<std::string> Refusal =
            RefusalOf(Options, GetAppDirectory(), PipeRoute)) {
        Complain(*Refusal);
        return ExitRefused;
    }
    if (Options.SplitParts > 0)
        return RunCliSplit(Options, PipeRoute, Signals);
    TCliSession Session(Options, PipeRoute, Signals);
    return Session.Run();
}

int PrintEncoderHelp(const TCliOptions& Options) {
    const std::string Encoder = EncoderPath(GetAppDirectory(), PipeRouteOf(Options));
    const std::optional<std::vector<std::string>> Lines = EncoderHelpLines(Encoder);
    if (!Lines) {
        Complain("the encoder gave no help: " + Encoder);
        return ExitFailed;
    }
    PrintLines(*Lines);
    return ExitCompleted;
}

void ShowRunsOn(TLoopRunHost& Host, TProgressWriter& Writer, bool Announce,
                std::function<void(const TRunRequest&)> OnStart) {
    Host.OnRunStart = [&Writer, Announce, OnStart](const TRunRequest& Request) {
        if (OnStart)
            OnStart(Request);
        Writer.StartRun(Request.Title);
        if (Announce)
            Writer.Line("[" + Request.Title + "]");
    };
    Host.OnLog = [&Writer](const std::string& Line) { Writer.Line(Line); };
    Host.OnStatus = [&Writer](const TRunStatus& Status) { Writer.Status(Status); };
    Host.OnProgress = [&Writer](int32_t Percent) { Writer.Percent(Percent); };
}

void TellRunOutcome(TProgressWriter& Writer, const TRunOutcome& Outcome, int AbortSignal) {
    Writer.Clear();
    if (Outcome.Succeeded()) {
        Writer.Outcome(Outcome.Summary ? "Encoded " + EncoderSummaryText(*Outcome.Summary)
                                       : std::string("Completed."));
        return;
    }
    // An abort's last log line only says that the run was cut short.
    if (Outcome.Result == encAborted)
        Writer.Outcome(AbortSignal != 0 ? "Aborted by " + SignalName(AbortSignal) + "."
                                        : "Aborted.");
    else
        Writer.Outcome("Failed: " +
                       (Outcome.Log.empty() ? "the run did not start" : Outcome.LastLine()));
    if (!Outcome.OutputNote.empty())
        Writer.Outcome(Outcome.OutputNote);
}

void TakeSignalOnHost(int Signal, TLoopRunHost& Host, TProgressWriter& Writer, int& AbortSignal) {
    switch (Signal) {
    case SIGTSTP:
        Writer.Clear();
        Host.SetSuspended(true);
        // As the default action would have done, now that the children stand still.
        std::raise(SIGSTOP);
        break;
    case SIGCONT:
        Host.SetSuspended(false);
        break;
    default:
        if (AbortSignal == 0)
            AbortSignal = Signal;
        Host.Abort();
        break;
    }
}
