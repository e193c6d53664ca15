#pragma once
// The queue handed to Slurm: the waiting jobs, and those a cluster lost,
// submitted as job arrays whose tasks run one job each; then watched until
// every job handed over has ended. A job is lost when Slurm no longer lists
// its task while no live holder runs it: it waits again (a 2-Pass job at
// its second pass when its first was complete) and goes out once more.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Unit_QueueStore.h"
#include "Unit_Slurm.h"

// Slurm takes at most this many tasks in one array by default.
inline constexpr size_t MaxArrayTasks = 1000;
// A job lost this many times in one watch stays waiting.
inline constexpr int MaxResubmits = 3;
// The longest a look passes over the queue when nothing seems to change.
inline constexpr std::chrono::seconds FullLookEvery{15};

class TClusterRun {
  public:
    TClusterRun(TQueueStore& Store, TSlurmOptions Options);

    // Hands every waiting job, and every lost one, to Slurm, and watches
    // the ones already there. False with Error when sbatch or squeue
    // refused; what was handed over before stays so.
    bool Submit(std::string& Error);
    // The jobs handed over by this call, in queue order.
    const std::vector<TQueueJob>& Submitted() const { return NewlySubmitted; }

    // One look at the queue and at squeue: jobs that ended since the last
    // look (in Ended; one lost more than MaxResubmits times too, still
    // waiting), lost ones handed over again. False with Error when
    // squeue or sbatch failed (the next look tries again).
    bool Look(std::vector<TQueueJob>& Ended, std::string& Error);
    // No watched job is left to end.
    bool Done() const { return Watched.empty(); }
    // The watched jobs as the last look saw them.
    std::vector<TQueueJob> Pending() const;
    // The Slurm tasks of the watched jobs, for scancel.
    std::vector<std::string> PendingTasks() const;

  private:
    bool Lost(const TQueueJob& Job, const std::set<std::string>& Listed) const;
    bool MayPassOver(const std::optional<std::set<std::string>>& Listed);
    bool HandOver(const std::vector<std::string>& Ids, std::string& Error);
    void MakeWaiting(const std::string& Id);

    TQueueStore& Store;
    TSlurmOptions Options;
    std::map<std::string, TQueueJob> Watched;
    std::map<std::string, int> Resubmits;
    std::vector<TQueueJob> NewlySubmitted;
    std::optional<std::set<std::string>> LastListed;
    std::chrono::steady_clock::time_point LastRead;
};

bool IsEnded(TJobState State);
