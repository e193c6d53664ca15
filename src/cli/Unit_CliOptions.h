#pragma once
// The command line of quellmark-cli read into what the run needs, or the
// one reason it cannot be read. Nothing here looks at files or the encoder:
// the pre-run check judges those, as it does for the window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode/Unit_EncodeJob.h"

enum class TCliMode {
    Encode,
    Benchmark,
    X264Help,
    Help,
    Version,
    Enqueue,
    EnqueueFolder,
    ListQueue,
    RunQueue,
    Requeue,
};

struct TCliOptions {
    TCliMode Mode = TCliMode::Encode;
    std::string SourceFile;
    std::string OutputFile;
    uint8_t RCMode = rcCRF;
    // As the job takes it: CRF and QP times 100, a bitrate in kbit/s.
    int32_t RCValue = 2100;
    bool TwoPass = false;
    // The texts the window's lists show ("Medium", "None", "High").
    std::string Preset;
    std::string Tune;
    std::string Profile;
    // Trimmed, as the check takes it.
    std::string CustomParams;
    bool Force32Bit = false;
    int32_t PipeBufferSize = 4;
    bool Overwrite = false;
    // The source's audio, subtitles and chapters: amKeep or amNone.
    uint8_t Audio = amKeep;
    // --enqueue-folder: the folders, and the outputs' container.
    std::string SourceFolder;
    std::string OutputFolder;
    bool Recursive = false;
    std::string Container = "mkv";
    // --list-queue, --enqueue, --enqueue-folder and --requeue: one JSON
    // document in place of the lines.
    bool Json = false;
    // --requeue: job ids, and "failed" or "aborted" for every job in that state.
    std::vector<std::string> RequeueTargets;
};

struct TCliParse {
    std::optional<TCliOptions> Options;
    // One line that names the fault; empty when Options holds a value.
    std::string Error;
};

// Args without the program name.
TCliParse ParseCliArguments(const std::vector<std::string>& Args);

// The job for a single-pass run or the passes' common part (Pass 0).
TEncodeJob JobOfOptions(const TCliOptions& Options, bool X64);
