#include "Unit_QueueRunner.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "Unit_Leftovers.h"
#include "support/Brennvale_Paths.h"

namespace {

bool Pickable(const TQueueJob& Job) {
    return Job.State == TJobState::Waiting || Job.State == TJobState::Running;
}

// A 2-Pass job that died in its second pass keeps its first pass, as long
// as the statistics are there in full.
bool ResumesAtSecondPass(const TQueueJob& Job) {
    return Job.State == TJobState::Running && Job.FirstPassDone && IsTwoPass(Job.Settings) &&
           FileExists(TwoPassStatsFile(Job.OutputFile));
}

// The ended queue runs that the history holds, by run id.
std::map<std::string, THistoryEntry> EndedRuns(const std::string& HistoryPath) {
    std::map<std::string, THistoryEntry> Ended;
    for (THistoryEntry& Entry : ReadHistory(HistoryPath))
        if (!Entry.RunId.empty())
            Ended[Entry.RunId] = std::move(Entry);
    return Ended;
}

struct TPick {
    TQueueJob Job;
    bool SecondPassOnly = false;
};

class TQueueRun {
  public:
    TQueueRun(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events,
              const TQueueRunOptions& Options)
        : Store(Store), Host(Host), Events(Events), Options(Options) {}
    TQueueRunResult Run();

  private:
    bool Pick(std::optional<TPick>& Picked);
    TWorkflowResult RunJob(const TPick& Picked);
    bool SetJob(const std::string& Id, const std::function<void(TQueueJob&)>& Change);
    bool SettleEndedRuns();
    bool Finish(const TPick& Picked, const TWorkflowResult& Result, double Seconds);

    TQueueStore& Store;
    TRunHost& Host;
    const TQueueRunEvents& Events;
    const TQueueRunOptions& Options;
};

bool TQueueRun::SetJob(const std::string& Id, const std::function<void(TQueueJob&)>& Change) {
    return Store.Update([&](TQueue& Queue) {
        // A job the window removed meanwhile stays removed.
        if (TQueueJob* Job = Queue.Find(Id))
            Change(*Job);
    });
}

// The first job still to run, marked running in the file.
bool TQueueRun::Pick(std::optional<TPick>& Picked) {
    return Store.Update([&](TQueue& Queue) {
        for (TQueueJob& Job : Queue.Jobs) {
            if (!Pickable(Job))
                continue;
            const bool SecondPassOnly = ResumesAtSecondPass(Job);
            Job.State = TJobState::Running;
            Job.FirstPassDone = SecondPassOnly;
            Job.Finished.clear();
            Job.RunId = NewJobId();
            Picked = TPick{Job, SecondPassOnly};
            return;
        }
    });
}

TWorkflowResult TQueueRun::RunJob(const TPick& Picked) {
    const TQueueJob& Job = Picked.Job;
    std::error_code Ignored;
    // The output folder mirrors the source tree: its subfolders come now.
    std::filesystem::create_directories(GetFileDirectory(Job.OutputFile), Ignored);
    const TEncodeJob& Encode = Job;
    if (!IsTwoPass(Job.Settings))
        return RunSingleJob(Host, Encode, Events.RunObserver);
    const TRunObserver Observer = [&](const TRunRequest& Request, const TRunOutcome& Outcome) {
        if (Request.Job.Pass == 1 && Outcome.Succeeded())
            SetJob(Job.Id, [](TQueueJob& Saved) { Saved.FirstPassDone = true; });
        if (Events.RunObserver)
            Events.RunObserver(Request, Outcome);
    };
    return Picked.SecondPassOnly ? RunSecondPass(Host, Encode, Observer)
                                 : RunTwoPass(Host, Encode, Observer);
}

// A job left "running" whose run's history line was written had ended:
// the process died before it saved the state. It takes the line's result
// rather than running again.
bool TQueueRun::SettleEndedRuns() {
    std::optional<std::map<std::string, THistoryEntry>> Ended;
    return Store.Update([&](TQueue& Queue) {
        for (TQueueJob& Job : Queue.Jobs) {
            if (Job.State != TJobState::Running || Job.RunId.empty())
                continue;
            if (!Ended)
                Ended = EndedRuns(Options.HistoryPath);
            const auto Found = Ended->find(Job.RunId);
            if (Found == Ended->end())
                continue;
            JobStateOfName(Found->second.Result, Job.State);
            Job.Finished = Found->second.Time;
        }
    });
}

// Appends the history line, then saves the state: a kill between the two
// leaves a line whose job SettleEndedRuns finishes.
bool TQueueRun::Finish(const TPick& Picked, const TWorkflowResult& Result, double Seconds) {
    const TQueueJob& Job = Picked.Job;
    THistoryEntry Entry = HistoryEntryOf(Job, Result, Seconds);
    Entry.JobId = Job.Id;
    Entry.RunId = Job.RunId;
    AppendHistory(Entry, Options.HistoryPath);
    const TJobState State = FinalJobState(Result);
    return SetJob(Job.Id, [&](TQueueJob& Saved) {
        Saved.State = State;
        Saved.Finished = Entry.Time;
    });
}

TQueueRunResult TQueueRun::Run() {
    // The run lock is ours: no job of the queue is writing its output.
    RemoveLeftovers(Store.Load(), false, GetFileDirectory(Store.Path()),
                    GetUserFolder(TUserFolder::Config));
    if (!SettleEndedRuns())
        return TQueueRunResult::Unwritable;
    bool AnyFailed = false;
    for (bool First = true;; First = false) {
        if (!First && Events.StopAfterJob && Events.StopAfterJob())
            break;
        std::optional<TPick> Picked;
        if (!Pick(Picked))
            return TQueueRunResult::Unwritable;
        if (!Picked)
            break;
        if (Events.JobStarted)
            Events.JobStarted(Picked->Job);
        const auto Start = std::chrono::steady_clock::now();
        const TWorkflowResult Result = RunJob(*Picked);
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        const TJobState State = FinalJobState(Result);
        const bool Saved = Finish(*Picked, Result, Took.count());
        if (Events.JobFinished)
            Events.JobFinished(Picked->Job, Result);
        if (!Saved)
            return TQueueRunResult::Unwritable;
        if (State == TJobState::Aborted)
            return TQueueRunResult::Aborted;
        AnyFailed = AnyFailed || State == TJobState::Failed;
    }
    return AnyFailed ? TQueueRunResult::SomeFailed : TQueueRunResult::Completed;
}

} // namespace

TQueueRunResult RunQueue(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events,
                         const TQueueRunOptions& Options) {
    TQueueRunLock Lock(Store.Path());
    if (!Lock.TryAcquire()) {
        if (Lock.Problem().empty())
            return TQueueRunResult::Busy;
        Store.Tell(Lock.Problem());
        return TQueueRunResult::Unwritable;
    }
    return TQueueRun(Store, Host, Events, Options).Run();
}
