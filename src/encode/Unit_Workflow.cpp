#include "Unit_Workflow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Unit_EncoderArgs.h"
#include "Unit_SourceGuard.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"
#include "support/Unit_TextFile.h"

namespace {

// Runs one request and tells the observer of its end.
TRunOutcome RunOne(TRunHost& Host, const TRunRequest& Request, const TRunObserver& Observer,
                   TWorkflowResult& Result) {
    TRunOutcome Outcome = Host.Run(Request);
    if (!Outcome.Summary)
        Outcome.Summary = FindEncoderSummary(Outcome.Log);
    if (Observer)
        Observer(Request, Outcome);
    Result.Runs.push_back(Outcome);
    return Outcome;
}

TRunRequest PassRequest(TEncodeJob Job, uint8_t Pass) {
    Job.Pass = Pass;
    return {Job, Pass == 1 ? "First Pass" : "Second Pass", true, true,
            Pass == 1 ? TRunNotify::OnFailure : TRunNotify::Always};
}

std::string ConfigLine(bool PipeRoute, int32_t PipeBufferSize) {
    char Line[96];
    std::snprintf(Line, sizeof Line, "[Type: %s, Pipe Buffer Size: %d MByte]",
                  ScriptRouteName(PipeRoute), int(PipeBufferSize));
    return Line;
}

// Three runs of one configuration; false after the first one that failed,
// whose whole log then closes the block.
bool RunBenchmarkConfig(TRunHost& Host, TEncodeJob Job, bool PipeRoute, int32_t PipeBufferSize,
                        const TRunObserver& Observer, TWorkflowResult& Result) {
    Result.Report.push_back(ConfigLine(PipeRoute, PipeBufferSize));
    Job.OutputFile = NullDevice;
    Job.Pass = 0;
    Job.Settings.PipeRoute = PipeRoute;
    Job.Settings.PipeBuffer = PipeBufferSize;
    const TRunRequest Request{Job, "Benchmarking", true, false, TRunNotify::Never};
    bool Succeeded = true;
    for (int Run = 0; Run < BenchmarkRunsPerConfig && Succeeded; ++Run) {
        const TRunOutcome Outcome = RunOne(Host, Request, Observer, Result);
        Result.Report.push_back(Outcome.LastLine());
        if (!Outcome.Succeeded()) {
            Result.Report.insert(Result.Report.end(), {"", "", "-- [Error Report] --", ""});
            Result.Report.insert(Result.Report.end(), Outcome.Log.begin(), Outcome.Log.end());
            Succeeded = false;
        }
    }
    Result.Report.emplace_back();
    Host.Pause(BenchmarkPause);
    return Succeeded;
}

} // namespace

std::vector<std::string> TWorkflowResult::ShortReport() const {
    const std::size_t End = std::min(DetailFrom.value_or(Report.size()), Report.size());
    return {Report.begin(), Report.begin() + std::ptrdiff_t(End)};
}

TWorkflowResult RunSingleJob(TRunHost& Host, const TEncodeJob& Job, const TRunObserver& Observer) {
    TWorkflowResult Result;
    RunOne(Host, {Job, "Encoding", false, true, TRunNotify::Always}, Observer, Result);
    return Result;
}

namespace {

// A second pass that completed leaves no statistics behind; an unfinished
// one keeps them, so that the job resumes at that pass.
void RemoveStatistics(const std::string& OutputFile) {
    for (const std::string& File : TwoPassFiles(OutputFile))
        std::remove(File.c_str());
}

TWorkflowResult RunPasses(TRunHost& Host, const TEncodeJob& Job, const TRunObserver& Observer,
                          bool FirstPass) {
    TWorkflowResult Result;
    TRunOutcome Last;
    if (FirstPass) {
        Result.Report = {"[First Pass]"};
        Last = RunOne(Host, PassRequest(Job, 1), Observer, Result);
        Result.Report.insert(Result.Report.end(), {Last.LastLine(), ""});
    }
    if (!FirstPass || Last.Succeeded()) {
        Result.Report.push_back("[Second Pass]");
        Last = RunOne(Host, PassRequest(Job, 2), Observer, Result);
        Result.Report.insert(Result.Report.end(), {Last.LastLine(), ""});
        if (Last.Succeeded())
            RemoveStatistics(Job.OutputFile);
    }
    Result.DetailFrom = Result.Report.size();
    Result.Report.insert(Result.Report.end(), {"", "-- [Detailed Report] --", ""});
    Result.Report.insert(Result.Report.end(), Last.Log.begin(), Last.Log.end());
    return Result;
}

} // namespace

TWorkflowResult RunTwoPass(TRunHost& Host, const TEncodeJob& Job, const TRunObserver& Observer) {
    return RunPasses(Host, Job, Observer, true);
}

TWorkflowResult RunSecondPass(TRunHost& Host, const TEncodeJob& Job,
                              const TRunObserver& Observer) {
    return RunPasses(Host, Job, Observer, false);
}

bool LastRunOfJob(const TRunRequest& Request, const TRunOutcome& Outcome) {
    return Request.Job.Pass != 1 || !Outcome.Succeeded();
}

std::string TwoPassStatsFile(const std::string& OutputFile) {
    return TwoPassFiles(OutputFile).front();
}

const char* BenchmarkRefusal(const std::string& SourceFile, bool SinglePass) {
    if (!SameText(GetFileExtension(SourceFile), "avs"))
        return "Sorry, benchmarking requires an Avisynth script as input!";
    if (!SinglePass)
        return "The selected rate control mode isn't available for benchmarking yet!";
    return nullptr;
}

TWorkflowResult RunBenchmark(TRunHost& Host, const TEncodeJob& Job, const TRunObserver& Observer) {
    TWorkflowResult Result;
    Result.Report = {"Source: " + Job.SourceFile,      "Preset: " + Job.Settings.Preset,
                     "Tuning: " + Job.Settings.Tune,   "Profile: " + Job.Settings.Profile,
                     "Params: " + Job.Settings.Params, ""};
    if (RunBenchmarkConfig(Host, Job, false, 0, Observer, Result) &&
        RunBenchmarkConfig(Host, Job, true, 0, Observer, Result)) {
        for (int32_t I = 0; I < 4; ++I)
            if (!RunBenchmarkConfig(Host, Job, true, 1 << I, Observer, Result))
                break;
    }
    return Result;
}

const char* ScriptRouteName(bool PipeRoute) {
    return PipeRoute ? "avs2yuv | pipebuf | x264" : "x264 --demuxer avs";
}

std::string SameBuildNote(const std::string& AppDir) {
    std::error_code Error;
    const std::filesystem::path One = std::filesystem::canonical(EncoderPath(AppDir, false), Error);
    if (Error)
        return {};
    const std::filesystem::path Other =
        std::filesystem::canonical(EncoderPath(AppDir, true), Error);
    if (Error || One != Other)
        return {};
    return "Both encoders are the same build (" + One.string() +
           "): this benchmark compares the two ways a script reaches x264 (x264 reading it "
           "itself, and avs2yuv | pipebuf | x264 with several pipe-buffer sizes), not two "
           "encoder builds.";
}

std::string BenchmarkReportPath(const std::string& OutputFile) {
    return GetFileDirectory(OutputFile) + PathDelim + GetFileBaseName(OutputFile) +
           ".benchmark.txt";
}

bool SaveBenchmarkReport(std::vector<std::string>& Report, const std::string& Path) {
    if (SaveLinesToFile(Path, Report, "\r\n")) {
        Report.push_back("Report saved to: " + Path);
        return true;
    }
    Report.push_back("The report could not be saved to: " + Path);
    return false;
}
