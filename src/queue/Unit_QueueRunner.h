#pragma once
// Runs the saved queue on a run host, one job after another, for as long
// as waiting jobs remain; the file is re-read before each pick, so that
// jobs added, moved or removed meanwhile by another process count.

#include <functional>
#include <string>

#include "Unit_History.h"
#include "Unit_Queue.h"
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
    // The queue file could not be written.
    Unwritable,
};

struct TQueueRunOptions {
    // Where each finished job's line goes.
    std::string HistoryPath = HistoryFilePath();
};

TQueueRunResult RunQueue(TQueueStore& Store, TRunHost& Host, const TQueueRunEvents& Events = {},
                         const TQueueRunOptions& Options = {});
