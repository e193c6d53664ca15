#pragma once
// Runs the saved queue on a run host, one job after another, for as long
// as waiting jobs remain; the queue is read again before a pick whenever
// another process changed it, so that jobs added, moved or removed
// meanwhile count. Each job is claimed first: a job that another live
// process holds is left to it.

#include <functional>
#include <string>

#include "Unit_History.h"
#include "Unit_QueueStore.h"
#include "encode/Unit_Workflow.h"

struct TQueueRunEvents {
    std::function<void(const TQueueJob&)> JobStarted;
    std::function<void(const TQueueJob&, const TWorkflowResult&)> JobFinished;
    // Polled before each next job; true ends the run there.
    std::function<bool()> StopAfterJob;
    // Told of every run's end (each pass), before the workflow goes on.
    TRunObserver RunObserver;
};

enum class TQueueRunResult {
    // Every job completed or skipped (or the run was stopped between jobs
    // with none failed).
    Completed,
    SomeFailed,
    Aborted,
    // Another process runs the queue.
    Busy,
    // The queue could not be written.
    Unwritable,
    // One job by itself: another live process holds it, it has ended, or
    // there is no such job.
    JobHeld,
    JobEnded,
    JobMissing,
};

struct TQueueRunOptions {
    // Where each finished job's line goes; "" for the store's own history.
    std::string HistoryPath;
};

TQueueRunResult RunQueue(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events = {},
                         const TQueueRunOptions& Options = {});

// Runs the job Id of the queue by itself, as RunQueue runs each job, beside
// any run of the whole queue.
TQueueRunResult RunQueueJob(TQueueStore& Store, TRunHost& Host, const std::string& Id,
                            const TQueueRunEvents& Events = {},
                            const TQueueRunOptions& Options = {});
