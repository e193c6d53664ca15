#include "Unit_CliQueue.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Unit_CliProgress.h"
#include "Unit_CliRun.h"
#include "encode/Unit_LoopRunHost.h"
#include "encode/Unit_RunHeader.h"
#include "queue/Unit_FolderBatch.h"
#include "queue/Unit_QueueStore.h"
#include "queue/Unit_QueueReport.h"
#include "queue/Unit_QueueRetry.h"
#include "queue/Unit_QueueRunner.h"
#include "queue/Unit_QueueSelect.h"
#include "support/Brennvale_Paths.h"

namespace {

void ComplainAll(TQueueStore& Store) {
    for (const std::string& Message : Store.TakeMessages())
        Complain(Message);
}

std::string FullPath(const std::string& Path) {
    const std::string Full = GetFullFilePath(Path);
    return Full.empty() ? Path : Full;
}

// The outputs of the jobs that will still write theirs.
std::vector<std::string> PendingOutputs(const TQueue& Queue) {
    std::vector<std::string> Outputs;
    for (const TQueueJob& Job : Queue.Jobs)
        if (Job.State == TJobState::Waiting || Job.State == TJobState::Running)
            Outputs.push_back(Job.OutputFile);
    return Outputs;
}

bool Taken(const std::vector<std::string>& Outputs, const std::string& Output) {
    for (const std::string& Other : Outputs)
        if (Other == Output)
            return true;
    return false;
}

// The lines name the skipped outputs before the batch is checked; the
// JSON document names them here, with the jobs.
void PrintAdded(bool Json, const std::vector<TQueueJob>& Added,
                const std::vector<std::string>& Skipped) {
    if (Json)
        std::fputs(EnqueuedJson(Added, Skipped).c_str(), stdout);
    else
        for (const TQueueJob& Job : Added)
            std::printf("%s\t%s\t%s\n", Job.Id.c_str(), Job.SourceFile.c_str(),
                        Job.OutputFile.c_str());
    std::fflush(stdout);
}

// Adds Jobs at the end of the queue; Refusal names an output a job that
// another process queued meanwhile now takes.
int AddJobs(TQueueStore& Store, std::vector<TQueueJob> Jobs, bool Json,
            const std::vector<std::string>& Skipped) {
    std::string Refusal;
    const bool Saved = Store.Update([&](TQueue& Queue) {
        const std::vector<std::string> Outputs = PendingOutputs(Queue);
        for (const TQueueJob& Job : Jobs)
            if (Taken(Outputs, Job.OutputFile))
                Refusal = Job.OutputFile;
        if (Refusal.empty())
            Queue.Jobs.insert(Queue.Jobs.end(), Jobs.begin(), Jobs.end());
    });
    ComplainAll(Store);
    if (!Saved)
        return ExitFailed;
    if (!Refusal.empty()) {
        Complain("a queued job already writes " + Refusal);
        return ExitRefused;
    }
    PrintAdded(Json, Jobs, Skipped);
    return ExitCompleted;
}

} // namespace

int EnqueueCliJob(TCliOptions Options) {
    Options.Job.SourceFile = FullPath(Options.Job.SourceFile);
    Options.Job.OutputFile = FullPath(Options.Job.OutputFile);
    const bool PipeRoute = PipeRouteOf(Options);
    if (const std::optional<std::string> Refusal = EncodeRefusal(Options, PipeRoute)) {
        Complain(*Refusal);
        return ExitRefused;
    }
    TQueueStore Store;
    Options.Job.Settings.PipeRoute = PipeRoute;
    return AddJobs(Store, {NewQueueJob(Options.Job)}, Options.Json, {});
}

int EnqueueCliFolder(TCliOptions Options) {
    const std::string Folder = FullPath(Options.SourceFolder);
    if (!DirectoryExists(Folder)) {
        Complain("no such folder: " + Options.SourceFolder);
        return ExitRefused;
    }
    TQueueStore Store;
    const TQueue Queue = Store.Load();
    ComplainAll(Store);
    const TFolderBatch Batch =
        PlanFolderBatch(Folder, FullPath(Options.OutputFolder), Options.Recursive,
                        Options.Container, PendingOutputs(Queue));
    for (const TUnreadableFolder& Unreadable : Batch.Unreadable)
        Complain(UnreadableFolderText(Unreadable));
    if (Batch.SourceUnreadable)
        return ExitRefused;
    if (!Options.Json)
        for (const std::string& Output : Batch.Skipped)
            std::printf("skipped\t%s\n", Output.c_str());
    if (Batch.Jobs.empty()) {
        std::fflush(stdout);
        if (!Batch.Skipped.empty()) {
            PrintAdded(Options.Json, {}, Batch.Skipped);
            return ExitCompleted;
        }
        Complain("no source files in " + Folder);
        return ExitRefused;
    }
    // The settings and the encoder are the same for every job: the check of
    // the first one speaks for all. Its output goes to the output folder
    // itself, made now; the runner makes the mirrored subfolders.
    const std::string OutputRoot = FullPath(Options.OutputFolder);
    std::error_code Ignored;
    std::filesystem::create_directories(OutputRoot, Ignored);
    Options.Job.SourceFile = Batch.Jobs.front().first;
    Options.Job.OutputFile = OutputRoot + PathDelim + GetFileNamePart(Batch.Jobs.front().second);
    const bool PipeRoute = PipeRouteOf(Options);
    if (const std::optional<std::string> Refusal = EncodeRefusal(Options, PipeRoute)) {
        Complain(*Refusal);
        return ExitRefused;
    }
    Options.Job.Settings.PipeRoute = PipeRoute;
    return AddJobs(Store, NewQueueJobs(Batch.Jobs, Options.Job), Options.Json, Batch.Skipped);
}

int ListCliQueue(bool Json, const std::string& State) {
    TQueueStore Store;
    TQueue Queue = Store.Load();
    ComplainAll(Store);
    if (!State.empty())
        std::erase_if(Queue.Jobs,
                      [&](const TQueueJob& Job) { return JobStateName(Job.State) != State; });
    if (Json)
        std::fputs(QueueListJson(Queue).c_str(), stdout);
    else
        for (const TQueueJob& Job : Queue.Jobs) {
            std::printf("%s\t%s\t%s", JobStateName(Job.State), Job.SourceFile.c_str(),
                        Job.OutputFile.c_str());
            // Only a cluster's jobs have more to say: other lines keep their shape.
            if (!Job.SlurmJob.empty())
                std::printf("\t%s\t%s", Job.Node.c_str(), Job.SlurmJob.c_str());
            std::printf("\n");
        }
    std::fflush(stdout);
    return ExitCompleted;
}

namespace {

// What refuses --requeue on Queue: a target that names no job, or a job or
// a state that may not run again; empty when every target may.
std::string RequeueRefusal(const TQueue& Queue, const std::vector<std::string>& Targets) {
    for (const std::string& Target : Targets) {
        TQueueJob Probe;
        if (JobStateOfName(Target, Probe.State)) {
            if (!IsRetryable(Probe))
                return "only failed or aborted jobs can be requeued, not " + Target + " ones";
            continue;
        }
        const TQueueJob* Job = Queue.Find(Target);
        if (!Job)
            return "no job in the queue has the id " + Target;
        if (!IsRetryable(*Job))
            return "the job " + Target + " is " + JobStateName(Job->State) +
                   ": only failed or aborted jobs can be requeued";
    }
    return {};
}

// The jobs that Targets (checked) select, made to wait again, in queue order.
std::vector<TQueueJob> RequeueSelected(TQueue& Queue, const std::vector<std::string>& Targets) {
    std::vector<TQueueJob> Requeued;
    for (TQueueJob& Job : Queue.Jobs) {
        if (SelectsJob(Targets, Job) && RetryJob(Job))
            Requeued.push_back(Job);
    }
    return Requeued;
}

void PrintChanged(bool Json, std::vector<TQueueJob> Requeued) {
    if (Json)
        std::fputs(QueueListJson(TQueue{std::move(Requeued), {}}).c_str(), stdout);
    else
        for (const TQueueJob& Job : Requeued)
            std::printf("%s\t%s\t%s\n", Job.Id.c_str(), Job.SourceFile.c_str(),
                        Job.OutputFile.c_str());
    std::fflush(stdout);
}

} // namespace

namespace {

// A queue command on the jobs that targets select: what refuses it, and the
// change, which returns the jobs it changed.
struct TJobCommand {
    std::string (*Refusal)(const TQueue& Queue, const std::vector<std::string>& Targets);
    std::vector<TQueueJob> (*Change)(TQueue& Queue, const std::vector<std::string>& Targets);
};

// Checked on the queue as it is first and again under the lock: a refusal,
// or nothing to do, writes nothing.
int RunJobCommand(const TJobCommand& Command, const std::vector<std::string>& Targets, bool Json) {
    TQueueStore Store;
    TQueue Loaded = Store.Load();
    ComplainAll(Store);
    std::string Refusal = Command.Refusal(Loaded, Targets);
    std::vector<TQueueJob> Changed;
    if (Refusal.empty() && !Command.Change(Loaded, Targets).empty()) {
        const bool Saved = Store.Update([&](TQueue& Queue) {
            // Another process may have changed the queue meanwhile.
            Refusal = Command.Refusal(Queue, Targets);
            if (Refusal.empty())
                Changed = Command.Change(Queue, Targets);
        });
        ComplainAll(Store);
        if (!Saved)
            return ExitFailed;
    }
    if (!Refusal.empty()) {
        Complain(Refusal);
        return ExitRefused;
    }
    PrintChanged(Json, std::move(Changed));
    return ExitCompleted;
}

} // namespace

int RequeueCliJobs(const std::vector<std::string>& Targets, bool Json) {
    return RunJobCommand({RequeueRefusal, RequeueSelected}, Targets, Json);
}

int RemoveCliJobs(const std::vector<std::string>& Targets, bool Json) {
    return RunJobCommand({RemovalRefusal, RemoveSelected}, Targets, Json);
}

namespace {

// The saved queue on a host of its own, with the signals passed on to it.
class TCliQueueSession {
  public:
    TCliQueueSession(TSignalThread& Signals, bool Quiet);
    // The whole queue, or the one job JobId.
    int Run(const std::string& JobId = {});

  private:
    void TakeSignal(int Signal);
    int ExitOf(TQueueRunResult Result) const;

    TSignalThread& Signals;
    TLoopRunHost Host;
    TProgressWriter Writer{stderr, ::isatty(STDERR_FILENO) == 1};
    TQueueStore Store;
    int AbortSignal = 0;
};

TCliQueueSession::TCliQueueSession(TSignalThread& Signals, bool Quiet) : Signals(Signals) {
    Writer.SetQuiet(Quiet);
    ShowRunsOn(Host, Writer, true);
}

// Host thread, posted by the signal thread.
void TCliQueueSession::TakeSignal(int Signal) {
    TakeSignalOnHost(Signal, Host, Writer, AbortSignal);
}

int TCliQueueSession::ExitOf(TQueueRunResult Result) const {
    switch (Result) {
    case TQueueRunResult::Completed:
        return ExitCompleted;
    case TQueueRunResult::Busy:
        Complain("the queue is being run by another process");
        return ExitRefused;
    case TQueueRunResult::Aborted:
        return AbortSignal != 0 ? AbortExitCode(AbortSignal) : ExitFailed;
    case TQueueRunResult::JobHeld:
        Complain("the job is being run by another process");
        return ExitRefused;
    case TQueueRunResult::JobEnded:
        Complain("the job has ended: only a waiting job, or one whose run is gone, can run");
        return ExitRefused;
    case TQueueRunResult::JobMissing:
        Complain("no job in the queue has that id");
        return ExitRefused;
    case TQueueRunResult::SomeFailed:
    case TQueueRunResult::Unwritable:
        break;
    }
    return ExitFailed;
}

int TCliQueueSession::Run(const std::string& JobId) {
    TQueueRunEvents Events;
    Events.JobStarted = [this](const TQueueJob& Job) {
        Writer.Line("[Job " + Job.Id + ": " + Job.SourceFile + " -> " + Job.OutputFile + "]");
    };
    Events.JobFinished = [this](const TQueueJob& Job, const TWorkflowResult& Result) {
        std::printf("%s\t%s\t%s\n", HistoryResultName(Result), Job.SourceFile.c_str(),
                    Job.OutputFile.c_str());
        std::fflush(stdout);
    };
    Events.RunObserver = [this](const TRunRequest&, const TRunOutcome& Outcome) {
        TellRunOutcome(Writer, Outcome, AbortSignal);
    };
    TQueueRunResult Result;
    {
        const TSignalRouting Routing(
            Signals, [this](int Signal) { Host.Post([this, Signal] { TakeSignal(Signal); }); });
        Result = JobId.empty() ? RunQueue(Store, Host, Events)
                               : RunQueueJob(Store, Host, JobId, Events);
        Writer.Clear();
    }
    ComplainAll(Store);
    return ExitOf(Result);
}

} // namespace

int RunCliQueue(TSignalThread& Signals, bool Quiet) {
    TCliQueueSession Session(Signals, Quiet);
    return Session.Run();
}

int RunCliQueueJob(TSignalThread& Signals, const std::string& Id, bool Quiet) {
    if (!IsJobIdSafe(Id)) {
        Complain("no job in the queue has the id " + Id);
        return ExitRefused;
    }
    TCliQueueSession Session(Signals, Quiet);
    return Session.Run(Id);
}
