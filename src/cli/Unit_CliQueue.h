#pragma once
// quellmark-cli's queue commands: adding a job or a folder's sources to the
// saved queue that the window shows, listing it, running it headless, and
// making its failed or aborted jobs wait again.

#include <string>
#include <vector>

#include "Unit_CliOptions.h"
#include "Unit_CliSignals.h"

// The lines hold names as they are; with --json, every command but
// --run-queue prints one JSON document in their place.
// --enqueue: the encode's check, then one waiting job; prints
// "ID<TAB>SOURCE<TAB>OUTPUT".
int EnqueueCliJob(TCliOptions Options);
// --enqueue-folder: prints a line as --enqueue does for each job added and
// "skipped<TAB>OUTPUT" for each output that exists or is taken, and names
// each folder it could not read on standard error. 0 also when every output
// was skipped; 2 when the folder holds no source, cannot be read or the
// check refuses the settings.
int EnqueueCliFolder(TCliOptions Options);
// --list-queue: "STATE<TAB>SOURCE<TAB>OUTPUT" per job, in queue order, or
// the JSON of every job; only those in State unless it is empty.
int ListCliQueue(bool Json, const std::string& State = {});
// --run-queue: 0 when every job completed or was skipped, 1 when any
// failed, 2 when another process runs the queue, 130, 131 or 143 when a
// signal aborted it.
int RunCliQueue(TSignalThread& Signals, bool Quiet = false);
// --run-job: the one job Id, as --run-queue runs each; exit codes as
// --run-queue's, and 2 when another live process holds the job, when it
// has ended or when no job has that id.
int RunCliQueueJob(TSignalThread& Signals, const std::string& Id, bool Quiet = false);
// --requeue: the jobs that Targets name (ids, or "failed" and "aborted" for
// every job in that state) wait again, as the queue window's Retry makes
// them; prints a line as --enqueue does for each, or the JSON list. 2,
// with nothing changed, when a target names no job or one that may not run
// again.
int RequeueCliJobs(const std::vector<std::string>& Targets, bool Json);
// --remove-from-queue and --clear-queue: the jobs that Targets select (ids
// or state words) leave the queue; prints a line as --enqueue does for each,
// or the JSON list. 2, with nothing changed, when a target names no job or
// a running one.
int RemoveCliJobs(const std::vector<std::string>& Targets, bool Json);
