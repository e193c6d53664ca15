#include "Unit_QueueRunner.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "Unit_Leftovers.h"
#include "support/Brennvale_Paths.h"

namespace {

// Waiting, or left running by a process that is gone.
bool Pickable(const TQueueJob& Job) {
    return Job.State == TJobState::Waiting ||
           (Job.State == TJobState::Running && !(Job.Holder && HolderAlive(*Job.Holder)));
}

// A 2-Pass job that died in its second pass keeps its first pass, as long
// as the statistics are there in full; so does one that a cluster run lost
// and set waiting again.
bool ResumesAtSecondPass(const TQueueJob& Job) {
    return (Job.State == TJobState::Running || Job.State == TJobState::Waiting) &&
           Job.FirstPassDone && IsTwoPass(Job.Settings) &&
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

// A job left running by a process that is gone, whose run's history line
// was written, had ended: the process died before it saved the state. It
// takes the line's result rather than running again.
bool SettleIfEnded(TQueueJob& Job, std::optional<std::map<std::string, THistoryEntry>>& Ended,
                   const std::string& HistoryPath) {
    if (Job.State != TJobState::Running || Job.RunId.empty() ||
        (Job.Holder && HolderAlive(*Job.Holder)))
        return false;
    if (!Ended)
        Ended = EndedRuns(HistoryPath);
    const auto Found = Ended->find(Job.RunId);
    if (Found == Ended->end())
        return false;
    JobStateOfName(Found->second.Result, Job.State);
    Job.Finished = Found->second.Time;
    return true;
}

void StartRun(TQueueJob& Job) {
    const bool SecondPassOnly = ResumesAtSecondPass(Job);
    Job.State = TJobState::Running;
    Job.FirstPassDone = SecondPassOnly;
    Job.Finished.clear();
    Job.RunId = NewJobId();
}

class TQueueRun {
  public:
    TQueueRun(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events,
              const TQueueRunOptions& Options)
        : Store(Store), Host(Host), Events(Events),
          HistoryPath(Options.HistoryPath.empty() ? Store.HistoryPath() : Options.HistoryPath) {}
    TQueueRunResult Run();
    TQueueRunResult RunOne(const std::string& Id);

  private:
    bool Pick(std::optional<TQueueJob>& Picked);
    bool SettleEndedRuns();
    TJobState RunClaimed(const TQueueJob& Job, bool& Saved);
    TWorkflowResult RunJob(const TQueueJob& Job);
    bool Finish(const TQueueJob& Job, const TWorkflowResult& Result, double Seconds);

    TQueueStore& Store;
    TRunHost& Host;
    const TQueueRunEvents& Events;
    const std::string HistoryPath;
    // The jobs still to try, in queue order, as last read.
    std::deque<std::string> Candidates;
    bool Read = false;
};

// The first job still to run, claimed for this run.
bool TQueueRun::Pick(std::optional<TQueueJob>& Picked) {
    for (;;) {
        if (!Read || Store.ChangedElsewhere()) {
            Candidates.clear();
            for (const TQueueJob& Job : Store.Load().Jobs)
                if (Pickable(Job))
                    Candidates.push_back(Job.Id);
            Read = true;
        }
        if (Candidates.empty())
            return true;
        const std::string Id = Candidates.front();
        Candidates.pop_front();
        TQueueJob Job;
        switch (Store.Claim(Id, StartRun, Job)) {
        case TClaimResult::Claimed:
            Picked = std::move(Job);
            return true;
        case TClaimResult::Failed:
            return false;
        case TClaimResult::Held:
        case TClaimResult::NotWaiting:
        case TClaimResult::Missing:
            break;
        }
    }
}

TWorkflowResult TQueueRun::RunJob(const TQueueJob& Job) {
    std::error_code Ignored;
    // The output folder mirrors the source tree: its subfolders come now.
    std::filesystem::create_directories(GetFileDirectory(Job.OutputFile), Ignored);
    TEncodeJob Encode = Job;
    Encode.LogFile = Store.JobLogPath(Job.Id);
    if (!IsTwoPass(Job.Settings))
        return RunSingleJob(Host, Encode, Events.RunObserver);
    const TRunObserver Observer = [&](const TRunRequest& Request, const TRunOutcome& Outcome) {
        if (Request.Job.Pass == 1 && Outcome.Succeeded())
            Store.UpdateJob(Job.Id, [&](TQueueJob& Saved) {
                Saved.FirstPassDone = Saved.RunId == Job.RunId;
                return Saved.FirstPassDone;
            });
        if (Events.RunObserver)
            Events.RunObserver(Request, Outcome);
    };
    return Job.FirstPassDone ? RunSecondPass(Host, Encode, Observer)
                             : RunTwoPass(Host, Encode, Observer);
}

bool TQueueRun::SettleEndedRuns() {
    std::optional<std::map<std::string, THistoryEntry>> Ended;
    return Store.Update([&](TQueue& Queue) {
        for (TQueueJob& Job : Queue.Jobs)
            SettleIfEnded(Job, Ended, HistoryPath);
    });
}

// Appends the history line, then saves the state: a kill between the two
// leaves a line whose job SettleEndedRuns finishes.
bool TQueueRun::Finish(const TQueueJob& Job, const TWorkflowResult& Result, double Seconds) {
    THistoryEntry Entry = HistoryEntryOf(Job, Result, Seconds);
    Entry.JobId = Job.Id;
    Entry.RunId = Job.RunId;
    Store.WithLock([&] { AppendHistory(Entry, HistoryPath); });
    const TJobState State = FinalJobState(Result);
    return Store.Finish(Job.Id, Job.RunId, [&](TQueueJob& Saved) {
        Saved.State = State;
        Saved.Finished = Entry.Time;
    });
}

// Runs a claimed job while its lease is kept, and saves how it ended.
TJobState TQueueRun::RunClaimed(const TQueueJob& Job, bool& Saved) {
    if (Events.JobStarted)
        Events.JobStarted(Job);
    const auto Start = std::chrono::steady_clock::now();
    TWorkflowResult Result;
    {
        const TLeaseKeeper Lease(Store.Folder(), Job.Id, Job.RunId);
        Result = RunJob(Job);
    }
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    Saved = Finish(Job, Result, Took.count());
    if (Events.JobFinished)
        Events.JobFinished(Job, Result);
    return FinalJobState(Result);
}

TQueueRunResult TQueueRun::Run() {
    // The run lock is ours: no job of the queue but those that other live
    // processes hold is writing its output.
    RemoveLeftovers(Store.Load(), false, Store.Folder(), GetUserFolder(TUserFolder::State),
                    GetUserFolder(TUserFolder::Config));
    if (!SettleEndedRuns())
        return TQueueRunResult::Unwritable;
    bool AnyFailed = false;
    for (bool First = true;; First = false) {
        if (!First && Events.StopAfterJob && Events.StopAfterJob())
            break;
        std::optional<TQueueJob> Picked;
        if (!Pick(Picked))
            return TQueueRunResult::Unwritable;
        if (!Picked)
            break;
        bool Saved = false;
        const TJobState State = RunClaimed(*Picked, Saved);
        if (!Saved)
            return TQueueRunResult::Unwritable;
        if (State == TJobState::Aborted)
            return TQueueRunResult::Aborted;
        AnyFailed = AnyFailed || State == TJobState::Failed;
    }
    return AnyFailed ? TQueueRunResult::SomeFailed : TQueueRunResult::Completed;
}

TQueueRunResult TQueueRun::RunOne(const std::string& Id) {
    std::optional<std::map<std::string, THistoryEntry>> Ended;
    Store.UpdateJob(Id, [&](TQueueJob& Job) {
        Job.Holder = ReadJobHolder(Store.Folder(), Id);
        return SettleIfEnded(Job, Ended, HistoryPath);
    });
    TQueueJob Job;
    switch (Store.Claim(Id, StartRun, Job)) {
    case TClaimResult::Claimed:
        break;
    case TClaimResult::Held:
        return TQueueRunResult::JobHeld;
    case TClaimResult::NotWaiting:
        return TQueueRunResult::JobEnded;
    case TClaimResult::Missing:
        return TQueueRunResult::JobMissing;
    case TClaimResult::Failed:
        return TQueueRunResult::Unwritable;
    }
    bool Saved = false;
    const TJobState State = RunClaimed(Job, Saved);
    if (!Saved)
        return TQueueRunResult::Unwritable;
    if (State == TJobState::Aborted)
        return TQueueRunResult::Aborted;
    return State == TJobState::Failed ? TQueueRunResult::SomeFailed : TQueueRunResult::Completed;
}

} // namespace

TQueueRunResult RunQueue(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events,
                         const TQueueRunOptions& Options) {
    TQueueRunLock Lock(Store.Folder());
    if (!Lock.TryAcquire()) {
        if (Lock.Problem().empty())
            return TQueueRunResult::Busy;
        Store.Tell(Lock.Problem());
        return TQueueRunResult::Unwritable;
    }
    return TQueueRun(Store, Host, Events, Options).Run();
}

TQueueRunResult RunQueueJob(TQueueStore& Store, TRunHost& Host, const std::string& Id,
                            const TQueueRunEvents& Events, const TQueueRunOptions& Options) {
    return TQueueRun(Store, Host, Events, Options).RunOne(Id);
}
