#include "Unit_CliSplit.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Unit_CliProgress.h"
#include "Unit_CliRun.h"
#include "encode/Unit_EncoderArgs.h"
#include "encode/Unit_JobFields.h"
#include "encode/Unit_LoopRunHost.h"
#include "encode/Unit_SourceInfo.h"
#include "encode/Unit_SplitPlan.h"
#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"
#include "support/Unit_TextFile.h"

namespace {

std::string PartStem(const std::string& Output, size_t K) {
    return Output + ".part-" + std::to_string(K + 1);
}

std::string PartFile(const std::string& Output, size_t K) {
    return PartStem(Output, K) + ".264";
}

std::string DoneMarker(const std::string& Output, size_t K) {
    return PartStem(Output, K) + ".done";
}

std::string PartLog(const std::string& Output, size_t K) {
    return PartStem(Output, K) + ".log";
}

// What a marker holds: a part is only done for the same range and settings.
std::string MarkerText(const TEncodeJob& Job, const TFrameRange& Range) {
    const TJobSettings& S = Job.Settings;
    return std::to_string(Range.First) + " " + std::to_string(Range.Count) + "\n" +
           std::to_string(int(S.RCMode)) + " " + std::to_string(S.RCValue) + "\n" + S.Preset +
           "\n" + S.Tune + "\n" + S.Profile + "\n" + S.Params + "\n";
}

bool ReadText(const std::string& Path, std::string& Text) {
    std::ifstream In(Path, std::ios::binary);
    Text.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return bool(In) || In.eof();
}

bool WriteText(const std::string& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    Out.close();
    return bool(Out);
}

bool PartDone(const std::string& Output, size_t K, const std::string& Marker) {
    std::string Text;
    return FileExists(PartFile(Output, K)) && FileExists(DoneMarker(Output, K)) &&
           ReadText(DoneMarker(Output, K), Text) && Text == Marker;
}

bool Concatenate(const std::vector<std::string>& Parts, const std::string& Into) {
    std::ofstream Out(Into, std::ios::binary | std::ios::trunc);
    for (const std::string& Part : Parts) {
        std::ifstream In(Part, std::ios::binary);
        if (!In || !(Out << In.rdbuf()))
            return false;
    }
    Out.close();
    return bool(Out);
}

bool IsContainer(const std::string& Output) {
    const std::string Extension = GetFileExtension(Output);
    return SameText(Extension, "mkv") || SameText(Extension, "mp4") || SameText(Extension, "flv");
}

std::optional<std::string> SourceRefusal(const TCliOptions& Options, const TSourceFrames& Frames) {
    if (!Frames.ConstantRate)
        return std::string("--split needs a constant frame rate source");
    if (Options.SplitParts > Frames.Frames / 2)
        return "--split " + std::to_string(Options.SplitParts) + ": the source has only " +
               std::to_string(Frames.Frames) + " frames, which allow at most " +
               std::to_string(Frames.Frames / 2) + " parts";
    const TSourceProbe Probe = ReadSourceInfo(GetAppDirectory(), Options.Job.SourceFile, "");
    if (Probe.Read && Probe.Info.Rotation != 0)
        return std::string("--split needs a source that is upright as it is stored");
    return std::nullopt;
}

} // namespace

namespace {

// The parts' runs, each on a host of its own, K at once; then the join.
class TSplitRun {
  public:
    TSplitRun(const TCliOptions& Options, bool PipeRoute, TSourceFrames Frames,
              std::vector<TFrameRange> Ranges);
    int Run(TSignalThread& Signals);

  private:
    void TakeSignal(int Signal);
    void Suspend(bool Hold);
    void RunParts(const std::vector<size_t>& Parts, int32_t Threads);
    void Worker(const std::vector<size_t>& Parts, std::atomic<size_t>& Next);
    void EncodePart(TLoopRunHost& Host, size_t K);
    bool Join();
    bool MuxJoined(const std::string& Joined);
    void RemoveParts();

    const TCliOptions& Options;
    TEncodeJob Job;
    const TSourceFrames Frames;
    const std::vector<TFrameRange> Ranges;
    TProgressWriter Writer{stderr, ::isatty(STDERR_FILENO) == 1};
    std::mutex Lock;
    std::vector<TLoopRunHost*> Hosts;
    TRunProcess Muxer;
    std::atomic<int> AbortSignal{0};
    std::atomic<bool> PartFailed{false};
};

TSplitRun::TSplitRun(const TCliOptions& Options, bool PipeRoute, TSourceFrames Frames,
                     std::vector<TFrameRange> Ranges)
    : Options(Options), Job(Options.Job), Frames(std::move(Frames)), Ranges(std::move(Ranges)) {
    Job.Settings.PipeRoute = PipeRoute;
    Writer.SetQuiet(Options.Quiet || Options.SplitJobs > 1);
}

// Signal thread: every host holds or continues its children on its own
// thread; a stop then stops the program, as the default action would.
void TSplitRun::Suspend(bool Hold) {
    auto Left = std::make_shared<std::atomic<size_t>>(0);
    {
        std::lock_guard<std::mutex> Guard(Lock);
        *Left = Hosts.size();
        for (TLoopRunHost* Host : Hosts)
            Host->Post([Host, Hold, Left] {
                Host->SetSuspended(Hold);
                --*Left;
            });
    }
    if (!Hold)
        return;
    // A host inside its loop takes the task at once; one that is leaving
    // never does, and must not keep the stop waiting.
    for (int Turn = 0; Turn < 200 && *Left > 0; ++Turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::raise(SIGSTOP);
}

// Signal thread: every host aborts its children on its own thread.
void TSplitRun::TakeSignal(int Signal) {
    if (Signal == SIGTSTP || Signal == SIGCONT)
        return Suspend(Signal == SIGTSTP);
    std::lock_guard<std::mutex> Guard(Lock);
    int None = 0;
    AbortSignal.compare_exchange_strong(None, Signal);
    for (TLoopRunHost* Host : Hosts)
        Host->Post([Host] { Host->Abort(); });
    Muxer.Abort(42, false);
}

void TSplitRun::EncodePart(TLoopRunHost& Host, size_t K) {
    const TFrameRange& Range = Ranges[K];
    TEncodeJob Part = Job;
    Part.OutputFile = PartFile(Job.OutputFile, K);
    Part.LogFile = PartLog(Job.OutputFile, K);
    Part.Settings.Params += " --seek " + std::to_string(Range.First) + " --frames " +
                            std::to_string(Range.Count) + " --stitchable";
    std::remove(DoneMarker(Job.OutputFile, K).c_str());
    const std::string Title =
        "Part " + std::to_string(K + 1) + " of " + std::to_string(Ranges.size()) + ", frames " +
        std::to_string(Range.First) + " to " + std::to_string(Range.First + Range.Count - 1);
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Writer.Line("[" + Title + "]");
    }
    const TRunObserver Observer = [&](const TRunRequest&, const TRunOutcome& Outcome) {
        std::lock_guard<std::mutex> Guard(Lock);
        if (Options.SplitJobs > 1 && !Options.Quiet)
            std::fprintf(stderr, "[%s]\n", Title.c_str());
        TellRunOutcome(Writer, Outcome, AbortSignal.load());
    };
    const TWorkflowResult Result = RunSingleJob(Host, Part, Observer);
    // x264 stops early at the source's end: a range it could not fill would
    // leave the output short of frames.
    const std::optional<TEncoderSummary>& Summary = Result.Runs.back().Summary;
    if (Result.Succeeded() && Summary && Summary->Frames != Range.Count) {
        Complain(Title + ": x264 encoded " + std::to_string(Summary->Frames) + " frames, not " +
                 std::to_string(Range.Count));
    } else if (Result.Succeeded() &&
               WriteText(DoneMarker(Job.OutputFile, K), MarkerText(Job, Range))) {
        return;
    }
    PartFailed = true;
}

void TSplitRun::Worker(const std::vector<size_t>& Parts, std::atomic<size_t>& Next) {
    TLoopRunHost Host;
    if (Options.SplitJobs == 1)
        ShowRunsOn(Host, Writer, false);
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (AbortSignal.load() != 0)
            return;
        Hosts.push_back(&Host);
    }
    for (size_t At = Next++; At < Parts.size() && AbortSignal.load() == 0; At = Next++)
        EncodePart(Host, Parts[At]);
    std::lock_guard<std::mutex> Guard(Lock);
    std::erase(Hosts, &Host);
}

void TSplitRun::RunParts(const std::vector<size_t>& Parts, int32_t Threads) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Workers;
    for (int32_t I = 0; I < Threads; ++I)
        Workers.emplace_back([this, &Parts, &Next] { Worker(Parts, Next); });
    for (std::thread& Each : Workers)
        Each.join();
}

// qmux gives the raw stream the source's frame times, which a rate would
// only approach where the source's container rounded them, and writes the
// output with what the job keeps of the source.
bool TSplitRun::MuxJoined(const std::string& Joined) {
    const TMuxChoice Choice = MuxChoiceOf(Job.Settings);
    std::vector<std::string> Args{ToolPath(GetAppDirectory(), "qmux")};
    if (Choice.Any())
        Args.insert(Args.end(),
                    {"--audio", Choice.Audio, "--subtitles", Choice.Subtitles, "--chapters",
                     Choice.Chapters, "--audio-codec", Choice.AudioCodec});
    Args.insert(Args.end(), {"--video-times", FileArgument(Job.SourceFile), "--video",
                             FileArgument(Joined), FileArgument(Job.OutputFile)});
    if (Choice.Any())
        Args.push_back(FileArgument(Job.SourceFile));
    const TRunResult Result = Muxer.Run(Args);
    // A killed qmux cannot clean up after itself.
    std::remove((Job.OutputFile + ".qmux-tmp").c_str());
    std::remove((Job.OutputFile + ".qmux-raw.mkv").c_str());
    if (Result == runOk)
        return true;
    std::vector<std::string> Lines;
    Muxer.GetLines(Lines);
    for (const std::string& Line : Lines)
        if (Line.rfind("qmux: ", 0) == 0)
            Complain(Line);
    return false;
}

bool TSplitRun::Join() {
    std::vector<std::string> Parts;
    for (size_t K = 0; K < Ranges.size(); ++K)
        Parts.push_back(PartFile(Job.OutputFile, K));
    const std::string Joined = Job.OutputFile + ".joined.264";
    bool Written = Concatenate(Parts, Joined);
    if (!Written)
        Complain("the parts could not be joined into " + Joined);
    else if (IsContainer(Job.OutputFile))
        Written = MuxJoined(Joined);
    else
        Written = std::rename(Joined.c_str(), Job.OutputFile.c_str()) == 0;
    std::remove(Joined.c_str());
    return Written;
}

void TSplitRun::RemoveParts() {
    for (size_t K = 0; K < Ranges.size(); ++K)
        for (const std::string& File : {PartFile(Job.OutputFile, K), DoneMarker(Job.OutputFile, K),
                                        PartLog(Job.OutputFile, K)})
            std::remove(File.c_str());
}

int TSplitRun::Run(TSignalThread& Signals) {
    std::vector<size_t> Pending;
    for (size_t K = 0; K < Ranges.size(); ++K)
        if (!PartDone(Job.OutputFile, K, MarkerText(Job, Ranges[K])))
            Pending.push_back(K);
    if (Pending.size() < Ranges.size())
        Writer.Line(std::to_string(Ranges.size() - Pending.size()) + " of " +
                    std::to_string(Ranges.size()) + " parts are done already.");
    bool Joined = false;
    {
        const TSignalRouting Routing(Signals, [this](int Signal) { TakeSignal(Signal); });
        // The first run writes the source's index, which the others then read.
        const size_t First = std::min<size_t>(Pending.size(), 1);
        RunParts({Pending.begin(), Pending.begin() + std::ptrdiff_t(First)}, 1);
        if (AbortSignal.load() == 0 && !PartFailed)
            RunParts({Pending.begin() + std::ptrdiff_t(First), Pending.end()},
                     std::min<int32_t>(Options.SplitJobs, int32_t(Pending.size())));
        Writer.Clear();
        if (AbortSignal.load() == 0 && !PartFailed)
            Joined = Join();
    }
    if (AbortSignal.load() != 0)
        return AbortExitCode(AbortSignal.load());
    if (PartFailed || !Joined) {
        Complain(PartFailed ? "a part failed; the same command encodes it again"
                            : "the parts are kept; the same command joins them again");
        return ExitFailed;
    }
    RemoveParts();
    Writer.Outcome("Joined " + std::to_string(Ranges.size()) + " parts, " +
                   std::to_string(Frames.Frames) + " frames: " + Job.OutputFile);
    return ExitCompleted;
}

} // namespace

int RunCliSplit(const TCliOptions& Options, bool PipeRoute, TSignalThread& Signals) {
    if (IsTwoPass(Options.Job.Settings)) {
        Complain("--split needs single-pass CRF, QP or bitrate");
        return ExitRefused;
    }
    if (SameText(GetFileExtension(Options.Job.SourceFile), "avs")) {
        Complain("--split reads media files through x264's ffms demuxer only, not Avisynth "
                 "scripts");
        return ExitRefused;
    }
    TSourceFrames Frames;
    std::string Error;
    if (!ReadSourceFrames(GetAppDirectory(), Options.Job.SourceFile, Frames, Error)) {
        Complain("the source's frames cannot be listed: " + Error);
        return ExitFailed;
    }
    if (const std::optional<std::string> Refusal = SourceRefusal(Options, Frames)) {
        Complain(*Refusal);
        return ExitRefused;
    }
    TSplitRun Split(Options, PipeRoute, Frames, PlanSplit(Frames, Options.SplitParts));
    return Split.Run(Signals);
}
