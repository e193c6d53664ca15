#pragma once
// The run history: history.jsonl in the queue's folder, one JSON object per
// finished job (a 2-Pass pair is one), appended by whichever process ran it.

#include <cstdint>
#include <string>
#include <vector>

#include "Unit_Queue.h"
#include "encode/Unit_Workflow.h"

// The job as it ran (its Pass unused) and how it ended.
struct THistoryEntry : TEncodeJob {
    // ISO 8601 UTC, when the job ended.
    std::string Time;
    std::string X264Revision;
    int64_t Frames = 0;
    double Fps = 0;
    double Kbps = 0;
    // The output's bytes.
    int64_t Size = 0;
    // "completed", "failed" or "aborted".
    std::string Result;
    // Wall time of the whole job.
    double Seconds = 0;
    // The queue job and its run that wrote the line; "" for an encode
    // outside the queue.
    std::string JobId;
    std::string RunId;
    // The machine that ran it, and its Slurm node when Slurm started it.
    std::string Host;
    std::string Node;
};

// One write of one whole line (O_APPEND), so that two processes never
// interleave. False when it could not be written.
bool AppendHistory(const THistoryEntry& Entry, const std::string& Path = HistoryFilePath());
// The entries in file order; lines that cannot be read are skipped. A file
// that is no regular file, or larger than any history grows, reads as none,
// with Problem saying why.
std::vector<THistoryEntry> ReadHistory(const std::string& Path = HistoryFilePath(),
                                       std::string* Problem = nullptr);

// The entry for a job that ended with Result after Seconds: the figures
// from the last run's closing line, the encoder's revision as the last run
// that knew it found it, the output's size now.
THistoryEntry HistoryEntryOf(const TEncodeJob& Job, const TWorkflowResult& Result, double Seconds);
// The entry as its file's line, line break included.
std::string HistoryLine(const THistoryEntry& Entry);
// Bytes of a regular file; 0 when there is none.
int64_t RegularFileSize(const std::string& Path);
// Completed, Failed or Aborted: how a job with this result ends.
TJobState FinalJobState(const TWorkflowResult& Result);
// "completed", "failed" or "aborted" for a workflow's result: the queue's
// word for the state it ends in.
const char* HistoryResultName(const TWorkflowResult& Result);
