#pragma once
// Slurm through its own commands, run as children (no library of Slurm's is
// linked): one job array whose tasks each run one queue job with
// `quellmark-cli --run-job`, what squeue still lists, and cancelling.

#include <optional>
#include <set>
#include <string>
#include <vector>

struct TSlurmOptions {
    // "" for the cluster's default partition.
    std::string Partition;
    // More words for sbatch, as the user gave them.
    std::vector<std::string> ExtraArgs;
    // quellmark-cli as the nodes find it.
    std::string Program;
    // The queue's folder on storage the nodes share.
    std::string QueueFolder;
};

// Empty when sbatch is on PATH and sinfo answers; else why Slurm cannot be
// used from here.
std::string SlurmUnavailable();

// The array task of this process ("123_4"), or its job ("123"); "" outside
// Slurm.
std::string ThisSlurmJob();

// Submits one task per id of Ids, in their order, as one job array; the
// tasks' names ("123_0", "123_1", ...) in that order, or nullopt with
// Error (sbatch's own words).
std::optional<std::vector<std::string>> SubmitQueueJobs(const std::vector<std::string>& Ids,
                                                        const TSlurmOptions& Options,
                                                        std::string& Error);

// The jobs and array tasks of this user that Slurm lists (pending, running,
// completing, requeued), each array task by its own name; nullopt when
// squeue does not answer.
std::optional<std::set<std::string>> ListedSlurmJobs();

// scancel for each of Jobs; false when scancel failed.
bool CancelSlurmJobs(const std::vector<std::string>& Jobs);

// The batch script of a submission: the task's place in the array picks its
// queue job. Words are quoted for sh.
std::string SlurmTaskScript(const std::vector<std::string>& Ids, const TSlurmOptions& Options);
