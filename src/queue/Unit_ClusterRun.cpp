/*
 * Hands queue jobs to Slurm and follows them until they end. Submit reads squeue's list and
 * watches the jobs that Slurm or a live holder still has. It resets lost jobs to waiting, and
 * HandOver submits them in arrays, noting each job's task in the store and in Watched. Look is
 * called again and again: MayPassOver can skip it, otherwise each watched job is refreshed from
 * the store, ended ones go to Ended, and lost ones are reset and handed over until MaxResubmits.
 * Watched, Resubmits, LastListed and LastRead carry over from call to call.
 */
#include "Unit_ClusterRun.h"

#include <algorithm>
#include <chrono>
#include <set>

bool IsEnded(TJobState State) {
    return State != TJobState::Waiting && State != TJobState::Running;
}

TClusterRun::TClusterRun(TQueueStore& Store, TSlurmOptions Options)
    : Store(Store), Options(std::move(Options)) {}

// Slurm lists the task no more and nobody alive holds the job.
bool TClusterRun::Lost(const TQueueJob& Job, const std::set<std::string>& Listed) const {
    if (IsEnded(Job.State) || (Job.Holder && HolderAlive(*Job.Holder)))
        return false;
    // A job with no noted task counts as lost as well, whether it was never handed over or was
    // reset by MakeWaiting; that is how Submit picks up plain waiting jobs.
    return Job.SlurmJob.empty() || !Listed.contains(Job.SlurmJob);
}

void TClusterRun::MakeWaiting(const std::string& Id) {
    Store.UpdateJob(Id, [](TQueueJob& Job) {
        if (IsEnded(Job.State))
            return false;
        // The first pass's mark stays: the claim resumes at the second.
        Job.State = TJobState::Waiting;
        // With the task cleared, Lost sees no task until HandOver notes a new one.
        Job.SlurmJob.clear();
        return true;
    });
}

// Ids in arrays of at most MaxArrayTasks; each job notes its task.
bool TClusterRun::HandOver(const std::vector<std::string>& Ids, std::string& Error) {
    // Example: 2500 ids go out as parts of 1000, 1000 and 500; if the third submission fails, the
    // first two stay submitted and watched.
    for (size_t Start = 0; Start < Ids.size(); Start += MaxArrayTasks) {
        const std::vector<std::string> Part(
            Ids.begin() + Start, Ids.begin() + std::min(Ids.size(), Start + MaxArrayTasks));
        const std::optional<std::vector<std::string>> Tasks =
            SubmitQueueJobs(Part, Options, Error);
        if (!Tasks)
            return false;
        std::map<std::string, std::string> TaskOf;
        for (size_t I = 0; I < Part.size(); ++I)
            TaskOf[Part[I]] = (*Tasks)[I];
        Store.UpdateJobs(Part, [&](TQueueJob& Job) {
            // A task that started at once has noted itself already.
            if (Job.State == TJobState::Waiting)
                Job.SlurmJob = TaskOf[Job.Id];
            Watched[Job.Id] = Job;
            NewlySubmitted.push_back(Job);
            // Every job of the part is watched and reported as new, but only a job that is still
            // waiting gets its task written back.
            return Job.State == TJobState::Waiting;
        });
    }
    return true;
}

bool TClusterRun::Submit(std::string& Error) {
    const std::optional<std::set<std::string>> Listed = ListedSlurmJobs();
    if (!Listed) {
        Error = "squeue does not answer";
        return false;
    }
    std::vector<std::string> Ids;
    for (const TQueueJob& Job : Store.Load().Jobs) {
        if (IsEnded(Job.State))
            continue;
        if (!Lost(Job, *Listed)) {
            Watched[Job.Id] = Job;
            continue;
        }
        // A waiting job with no task is already what HandOver expects; any other lost job is reset
        // first.
        if (Job.State != TJobState::Waiting || !Job.SlurmJob.empty())
            MakeWaiting(Job.Id);
        Ids.push_back(Job.Id);
    }
    return HandOver(Ids, Error);
}

// Nothing to read when neither the queue nor Slurm's list changed, but a
// lease elsewhere may run out meanwhile: a full look at least now and then.
bool TClusterRun::MayPassOver(const std::optional<std::set<std::string>>& Listed) {
    const auto Now = std::chrono::steady_clock::now();
    // An unanswered squeue never counts as the same list, so it forces a full look.
    const bool Same = Listed && LastListed && *Listed == *LastListed && !Store.ChangedElsewhere();
    LastListed = Listed;
    // Example: with equal lists and no outside change, looks 5 and 10 seconds after the last full
    // read pass over, and one at 15 seconds reads the queue.
    if (Same && Now - LastRead < FullLookEvery)
        return true;
    LastRead = Now;
    return false;
}

bool TClusterRun::Look(std::vector<TQueueJob>& Ended, std::string& Error) {
    const std::optional<std::set<std::string>> Listed = ListedSlurmJobs();
    if (MayPassOver(Listed))
        return true;
    const TQueue Queue = Store.Load();
    std::map<std::string, const TQueueJob*> ById;
    for (const TQueueJob& Job : Queue.Jobs)
        ById[Job.Id] = &Job;
    std::vector<std::string> Again;
    for (auto It = Watched.begin(); It != Watched.end();) {
        const auto Found = ById.find(It->first);
        // A job removed from the queue meanwhile ends nothing.
        if (Found == ById.end()) {
            It = Watched.erase(It);
            continue;
        }
        const TQueueJob& Job = *Found->second;
        It->second = Job;
        // The counter rises only when the job is lost, so with MaxResubmits 3 the fourth loss in
        // this watch gives up and reports the job, still waiting, as ended.
        const bool GiveUp = !IsEnded(Job.State) && Listed && Lost(Job, *Listed) &&
                            ++Resubmits[Job.Id] > MaxResubmits;
        if (IsEnded(Job.State) || GiveUp) {
            Ended.push_back(Job);
            It = Watched.erase(It);
            continue;
        }
        if (Listed && Lost(Job, *Listed)) {
            MakeWaiting(Job.Id);
            Again.push_back(Job.Id);
        }
        ++It;
    }
    // Ended jobs are still reported when squeue fails; lost jobs wait for the next look.
    if (!Listed) {
        Error = "squeue does not answer";
        return false;
    }
    return HandOver(Again, Error);
}

std::vector<TQueueJob> TClusterRun::Pending() const {
    std::vector<TQueueJob> Jobs;
    for (const auto& [Id, Job] : Watched)
        Jobs.push_back(Job);
    std::sort(Jobs.begin(), Jobs.end(),
              [](const TQueueJob& A, const TQueueJob& B) { return A.Order < B.Order; });
    return Jobs;
}

std::vector<std::string> TClusterRun::PendingTasks() const {
    std::vector<std::string> Tasks;
    for (const auto& [Id, Job] : Watched)
        if (!Job.SlurmJob.empty())
            Tasks.push_back(Job.SlurmJob);
    return Tasks;
}
