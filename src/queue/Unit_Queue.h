#pragma once
// The queue's jobs and their text: a job file holds one job as an object,
// and the queue.json of earlier builds held them all in a list.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encode/Unit_EncodeJob.h"

enum class TJobState { Waiting, Running, Completed, Failed, Aborted, Skipped };
// The file's word: "waiting", "running", ...
const char* JobStateName(TJobState State);
// False for a word that names no state.
bool JobStateOfName(const std::string& Name, TJobState& State);

// Who runs a running job, as its claim names it.
struct TJobHolder {
    std::string Host;
    int64_t Pid = 0;
    // The process's start, in clock ticks after its host's boot.
    int64_t Started = 0;
    std::string RunId;
    // SLURMD_NODENAME and SLURM_JOB_ID of the holder, when Slurm ran it.
    std::string Node;
    std::string SlurmJob;
    // Seconds since the epoch until which the claim holds without renewal.
    int64_t Until = 0;
};

// A job of the queue: the encode job (its Pass unused) and its place in
// the queue.
struct TQueueJob : TEncodeJob {
    std::string Id;
    TJobState State = TJobState::Waiting;
    bool FirstPassDone = false;
    // ISO 8601 UTC ("2026-12-13T16:30:00Z"); Finished "" while not finished.
    std::string Added;
    std::string Finished;
    // The run that last picked the job: its history line carries the same
    // id, so that a run killed after that line can be told from one
    // killed before it.
    std::string RunId;
    // Keys of the job the program does not know (JSON object text).
    std::string UnknownKeys;
    // Place in the queue: jobs run in rising order.
    int64_t Order = 0;
    // Where it runs or ran: the Slurm node, or the host outside Slurm; and
    // the Slurm job or array task ("123_4") it was handed to. "" for none.
    std::string Node;
    std::string SlurmJob;
    // Read from the job's claim, never saved with the job.
    std::optional<TJobHolder> Holder;
};

struct TQueue {
    std::vector<TQueueJob> Jobs;
    // Top-level keys the program does not know (JSON object text).
    std::string UnknownKeys;

    // Null when no job has Id.
    TQueueJob* Find(const std::string& Id);
    const TQueueJob* Find(const std::string& Id) const;
};

// history.jsonl in the queue's folder.
std::string HistoryFilePath();

// Now in UTC, as strftime's Format writes it.
std::string NowUtcText(const char* Format);
// "2026-12-13T16:30:00Z" for now.
std::string NowIso8601();
// 16 hex digits from a random source.
std::string NewJobId();
// A place at the end of the queue: later than any taken before, as far
// as the hosts' clocks agree.
int64_t NewJobOrder();
// A new waiting job, added now, with a fresh id.
TQueueJob NewQueueJob(const TEncodeJob& Job);
// New jobs for these sources and outputs (a folder batch's), each with
// Like's settings.
std::vector<TQueueJob>
NewQueueJobs(const std::vector<std::pair<std::string, std::string>>& SourcesAndOutputs,
             const TEncodeJob& Like);

// One job's file as text, and back (Error says what is wrong).
std::string JobFileText(const TQueueJob& Job);
bool JobFromFileText(const std::string& Text, TQueueJob& Job, std::string& Error);

// queue.json as text, and back. Parse returns false (with Error) for bad
// JSON, a wrong shape, nesting past any real file's or an unknown version;
// Note tells of jobs whose copied id it renamed ("" for none).
std::string QueueToJson(const TQueue& Queue);
bool QueueFromJson(const std::string& Text, TQueue& Queue, std::string& Error,
                   std::string* Note = nullptr);
