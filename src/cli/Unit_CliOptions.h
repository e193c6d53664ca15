#pragma once
// The command line of quellmark-cli read into what the run needs, or the
// one reason it cannot be read. Nothing here looks at files or the encoder:
// the pre-run check judges those, as it does for the window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/Unit_EncodeJob.h"
#include "queue/Unit_FolderBatch.h"

enum class TCliMode {
    Encode,
    Benchmark,
    X264Help,
    Info,
    Help,
    Version,
    Enqueue,
    EnqueueFolder,
    ListQueue,
    RunQueue,
    RunJob,
    Requeue,
    RemoveFromQueue,
    ClearQueue,
};

struct TCliOptions {
    TCliMode Mode = TCliMode::Encode;
    // Source, output and settings. PipeRoute is the machine's: the run sets it.
    TEncodeJob Job;
    bool NoPipeRoute = false;
    bool Overwrite = false;
    // --split: the frame ranges encoded apart and joined (0: one encode);
    // --jobs: how many of them run at once.
    int32_t SplitParts = 0;
    int32_t SplitJobs = 1;
    // --enqueue-folder: the folders, and the outputs' container.
    std::string SourceFolder;
    std::string OutputFolder;
    bool Recursive = false;
    std::string Container = std::string(BatchContainers.front());
    // --info, --list-queue, --enqueue, --enqueue-folder and --requeue: one JSON
    // document in place of the lines.
    bool Json = false;
    // --requeue, --remove-from-queue and --clear-queue: job ids, and state
    // words ("failed") for every job in that state; --clear-queue without
    // any takes the ended jobs.
    std::vector<std::string> Targets;
    // --list-queue --state: only the jobs in this state ("" for all).
    std::string ListedState;
    // Only errors and each run's closing line on standard error.
    bool Quiet = false;
    // --queue-dir: the queue's folder in place of the state folder.
    std::string QueueDir;
    // --run-job: the one job to run.
    std::string RunJobId;
    // --run-queue --slurm: hand the queue to Slurm; its partition, sbatch's
    // further words, quellmark-cli on the nodes, and not waiting.
    bool Slurm = false;
    std::string SlurmPartition;
    std::vector<std::string> SlurmArgs;
    std::string SlurmProgram;
    bool Detach = false;
};

struct TCliParse {
    std::optional<TCliOptions> Options;
    // One line that names the fault; empty when Options holds a value.
    std::string Error;
};

// Args without the program name.
TCliParse ParseCliArguments(const std::vector<std::string>& Args);

// The --help text: Template with each line "@Section@" replaced by the
// entries of that section's flags (RateControl, EncoderSettings, Output,
// OtherModes, Queue), the job's own from its field table first.
std::string CliHelpText(std::string_view Template);
