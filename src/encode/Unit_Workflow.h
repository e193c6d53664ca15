#pragma once
// The encode workflows: one job, a 2-Pass pair and the benchmark series.
// Each hands its runs one at a time to a host (the progress window, or the
// terminal) and builds its report from the runs' results, so that the same
// sequence runs with or without a window.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Unit_Encode.h"
#include "Unit_EncodeJob.h"
#include "Unit_EncoderSummary.h"

// Which ends of a run deserve a desktop notification while the user is away:
// a first pass only when it fails (its second pass tells otherwise), a
// benchmark's runs never (the series tells once at its end).
enum class TRunNotify { Never, Always, OnFailure };

struct TRunRequest {
    TEncodeJob Job;
    // "Encoding", "First Pass", "Second Pass" or "Benchmarking".
    std::string Title;
    // A run that completes needs no outcome box; its window closes itself.
    bool AutoClose = false;
    bool AllowSuspend = true;
    TRunNotify Notify = TRunNotify::Always;
};

struct TRunOutcome {
    // encFailed also when something escaped the encoder thread.
    TEncodeResult Result = encUnknown;
    // Every line the run's log showed, header included.
    std::vector<std::string> Log;
    // From x264's closing lines; none when it printed none.
    std::optional<TEncoderSummary> Summary;
    // The encoder's revision as the run's check found it; -1 when unknown.
    int32_t X264Revision = -1;
    // What a run that did not complete left of its output ("A partial output
    // file was left: ..."); empty after one that completed.
    std::string OutputNote;

    bool Succeeded() const { return Result == encCompleted; }
    // The line the reports quote for the run; "" for an empty log.
    std::string LastLine() const { return Log.empty() ? std::string() : Log.back(); }
};

// Carries out the runs of a workflow, one at a time.
class TRunHost {
  public:
    virtual ~TRunHost() = default;
    // Returns once the run has ended and the user has seen its outcome.
    virtual TRunOutcome Run(const TRunRequest& Request) = 0;
    // Between two benchmark configurations.
    virtual void Pause(std::chrono::milliseconds Length) = 0;
};

// Told of every run's end, before the workflow goes on.
using TRunObserver = std::function<void(const TRunRequest&, const TRunOutcome&)>;

struct TWorkflowResult {
    std::vector<TRunOutcome> Runs;
    // The 2-Pass and benchmark reports; empty for a single job.
    std::vector<std::string> Report;
    // Where the 2-Pass report's detail (the last run's whole log under its
    // heading) begins in Report; none for the others.
    std::optional<std::size_t> DetailFrom;

    // Report up to its detail.
    std::vector<std::string> ShortReport() const;

    // The last run decides: a series ends at its first failure.
    TEncodeResult Result() const { return Runs.empty() ? encUnknown : Runs.back().Result; }
    bool Succeeded() const { return Result() == encCompleted; }
    bool Aborted() const { return Result() == encAborted; }
};

// The single-pass run of a CRF, QP or ABR job.
TWorkflowResult RunSingleJob(TRunHost& Host, const TEncodeJob& Job,
                             const TRunObserver& Observer = {});
// Pass 1, and pass 2 only after a pass 1 that completed. Job's rate control
// must be a bitrate.
TWorkflowResult RunTwoPass(TRunHost& Host, const TEncodeJob& Job,
                           const TRunObserver& Observer = {});
// Pass 2 alone, on the statistics an earlier pass 1 left complete; the
// report has RunTwoPass's form without the first pass's block.
TWorkflowResult RunSecondPass(TRunHost& Host, const TEncodeJob& Job,
                              const TRunObserver& Observer = {});
// Whether a single job or a 2-Pass pair ends with this run: a first pass
// goes on to the second only when it completed.
bool LastRunOfJob(const TRunRequest& Request, const TRunOutcome& Outcome);
// The statistics file pass 1 leaves for Job's output; x264 writes it under
// a temporary name and renames it at the pass's end, so that it exists
// only complete.
std::string TwoPassStatsFile(const std::string& OutputFile);

inline constexpr int BenchmarkRunsPerConfig = 3;
inline constexpr std::chrono::milliseconds BenchmarkPause{1000};
// The refusal of a benchmark before anything runs, or null when it may run.
// SinglePass: the rate-control mode is CRF, QP or ABR.
const char* BenchmarkRefusal(const std::string& SourceFile, bool SinglePass);
// x264 reading the script itself, then the pipe route with pipe buffers of 0, 1, 2, 4
// and 8 MByte, three runs each, to the null device; the series ends with
// the first configuration that has a failed run. Job gives the source,
// rate control and options (its output names nothing here).
TWorkflowResult RunBenchmark(TRunHost& Host, const TEncodeJob& Job,
                             const TRunObserver& Observer = {});
// The way a script reaches the encoder: x264 reading it itself (PipeRoute false)
// or the avs2yuv | pipebuf | x264 pipe (PipeRoute true).
const char* ScriptRouteName(bool PipeRoute);
// Said before a benchmark when both encoder links lead to one build (the
// usual case here): the series then compares the two script routes and the
// pipe buffers, not two builds. Empty when they are two builds.
std::string SameBuildNote(const std::string& AppDir);
// Next to the output: "/videos/clip.mkv" gives "/videos/clip.benchmark.txt".
std::string BenchmarkReportPath(const std::string& OutputFile);
// Writes the report (CRLF lines) and then adds the line that tells where it
// went: "Report saved to: <path>" or "The report could not be saved to:
// <path>". False when it could not be saved.
bool SaveBenchmarkReport(std::vector<std::string>& Report, const std::string& Path);
