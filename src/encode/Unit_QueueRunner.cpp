#include "Unit_QueueRunner.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "support/Brennvale_Toolz.h"

namespace {

bool Pickable(const TQueueJob& Job) {
    return Job.State == TJobState::Waiting || Job.State == TJobState::Running;
}

// A 2-Pass job that died in its second pass keeps its first pass, as long
// as the statistics are there in full.
bool ResumesAtSecondPass(const TQueueJob& Job) {
    return Job.State == TJobState::Running && Job.FirstPassDone && IsTwoPass(Job.Settings) &&
           FileExists(TwoPassStatsFile(Job.Output));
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
            Picked = TPick{Job, SecondPassOnly};
            return;
        }
    });
}

TWorkflowResult TQueueRun::RunJob(const TPick& Picked) {
    const TQueueJob& Job = Picked.Job;
    std::error_code Ignored;
    // The output folder mirrors the source tree: its subfolders come now.
    std::filesystem::create_directories(GetFileDirectory(Job.Output), Ignored);
    const TEncodeJob Encode = EncodeJobOf(Job.Settings, Job.Source, Job.Output);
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

TJobState FinalState(const TWorkflowResult& Result) {
    if (Result.Succeeded())
        return TJobState::Completed;
    return Result.Aborted() ? TJobState::Aborted : TJobState::Failed;
}

TQueueRunResult TQueueRun::Run() {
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
        const TJobState State = FinalState(Result);
        const bool Saved = SetJob(Picked->Job.Id, [State](TQueueJob& Saved) {
            Saved.State = State;
            Saved.Finished = NowIso8601();
        });
        AppendHistory(HistoryEntryOf(Picked->Job.Source, Picked->Job.Output, Picked->Job.Settings,
                                     Result, Took.count()),
                      Options.HistoryPath);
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
    if (!Lock.TryAcquire())
        return TQueueRunResult::Busy;
    return TQueueRun(Store, Host, Events, Options).Run();
}
