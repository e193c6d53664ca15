#include "Unit_Encode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Unit_CustomParams.h"
#include "Unit_EncoderArgs.h"
#include "Unit_EncoderInfo.h"
#include "Unit_IndexCache.h"
#include "Unit_JobFields.h"
#include "Unit_QmuxExit.h"
#include "Unit_SourceInfo.h"
#include "Unit_TurnScript.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"
#include "support/Unit_TextFile.h"

namespace {

constexpr const char* EncoderStopped = "Encoder stopped.";
constexpr const char* NotCreated = "Fatal Error: Failed to create the process!";
constexpr const char* Unexpected = "Fatal Error: The encoder has encountered an unexpected error!";
constexpr const char* NotAnalyzed = "Fatal Error: Failed to analyze the source video!";
constexpr const char* NotVideo = "Fatal Error: The source could not be read as video.";
constexpr const char* Terminated = "Aborted: Process was terminated prematurely!";
constexpr const char* ScriptAudio = "Note: An Avisynth script has no audio here, the output "
                                    "holds the video only.";
constexpr const char* StreamMuxFailed =
    "Fatal Error: The output could not be written from the encoded video, which is kept in: ";
constexpr const char* StreamKept = "The encoded video is kept in: ";
constexpr const char* NotTurnable = "Fatal Error: The source cannot be turned upright: its name "
                                    "holds three double quotes in a row.";
constexpr const char* TurnNotWritten =
    "Fatal Error: Failed to write the script that turns the source in: ";
constexpr const char* MuxFailed = "Warning: Failed to add the source's audio, the output holds "
                                  "the video only!";

// The reason a run failed, or null when it did not.
const char* RunFailure(TRunResult Run, const char* NonZeroExit) {
    switch (Run) {
    case runNotStarted:
        return NotCreated;
    case runNonZeroExit:
        return NonZeroExit;
    case runAborted:
        return Terminated;
    default:
        return nullptr;
    }
}

// x264's last word when none of its demuxers took the source (a text file,
// a file with sound alone), which names the file in quotes.
bool SourceRefused(const std::vector<std::string>& Lines) {
    return std::any_of(Lines.begin(), Lines.end(), [](const std::string& Line) {
        return Line.rfind("x264 [error]: could not open input file `", 0) == 0;
    });
}

// The name itself, not what a link points to: a link is never the run's own.
bool PathExists(const std::string& Path) {
    std::error_code Error;
    return std::filesystem::exists(std::filesystem::symlink_status(Path, Error));
}

// A file the failed run created and left empty holds nothing of the source;
// one that was there before is the user's, whatever it holds now.
void RemoveEmptyOutput(const std::string& Path, bool ExistedBefore) {
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::symlink_status(Path, Error);
    if (ExistedBefore || Error || !std::filesystem::is_regular_file(Status) ||
        std::filesystem::file_size(Path, Error) != 0)
        return;
    std::filesystem::remove(Path, Error);
}

std::string OutdatedMessage() {
    char Text[128];
    std::snprintf(Text, sizeof Text,
                  "Fatal Error: Detected an outdated revision of x264. Minimum revision required "
                  "is r%d.",
                  MinimumRevision);
    return Text;
}

// qmux's options for the tracks the job keeps and how its audio goes in.
void AddMuxChoice(TCommandline& List, const TJobSettings& Settings) {
    const TMuxChoice Choice = MuxChoiceOf(Settings);
    List.AddAll({"--audio", Choice.Audio, "--subtitles", Choice.Subtitles, "--chapters",
                 Choice.Chapters, "--audio-codec", Choice.AudioCodec});
}

} // namespace

std::string FatalMessage(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "Unknown exception";
    }
}

TEncode::TEncode(const TEncodeJob& Job, TUiDispatcher& Dispatcher, TTextSink LogList,
                 TStatusSink StatusLine, TProgressCallback Progress)
    : AppDataDir(GetUserFolder(TUserFolder::State)), AppDir(GetAppDirectory()),
      TempDir(GetUserFolder(TUserFolder::Cache)), Job(Job),
      CustomArgs(SplitShellWords(Job.Settings.Params).Words), Dispatcher(Dispatcher),
      LogList(std::move(LogList)), StatusLine(std::move(StatusLine)),
      ProgressCallback(std::move(Progress)) {
    Runner.Priority = ppBelowNormal;
    Muxer.Priority = ppBelowNormal;
    Worker = std::thread(&TEncode::ThreadMain, this);
}

TEncode::~TEncode() {
    bool Started;
    {
        std::lock_guard<std::mutex> Lock(StartLock);
        Started = StartGiven;
        StartCancelled = !StartGiven;
    }
    StartChanged.notify_all();
    // A job that never started has no children to abort and no output to
    // log: the groups of other runners and the last job's log stay as they
    // are. An owner that started the job but did not wait: end the children
    // so that the join ends.
    if (Started && !Finished())
        AbortEncode();
    WaitFor();
}

void TEncode::Start() {
    OutputBefore = StampOf(Job.OutputFile);
    {
        std::lock_guard<std::mutex> Lock(StartLock);
        StartGiven = true;
    }
    StartChanged.notify_all();
}

std::string TEncode::PartialOutputNote() const {
    if (GetResult() == encCompleted && !Fatal)
        return {};
    return OutputNote(Job.OutputFile, OutputBefore);
}

void TEncode::WaitFor() {
    if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id())
        Worker.join();
}

bool TEncode::WaitForStart() {
    std::unique_lock<std::mutex> Lock(StartLock);
    StartChanged.wait(Lock, [this] { return StartGiven || StartCancelled; });
    return StartGiven;
}

void TEncode::ThreadMain() {
    if (!WaitForStart())
        return;
    try {
        Execute();
    } catch (...) {
        Fatal = std::current_exception();
    }
    // Before the owner hears of the end: it may show a box that waits for a
    // user who is away, and a program killed meanwhile would lose the log.
    WriteLogFile();
    // The owner may start destroying the object from here on; its
    // destructor joins this thread first, so the members stay valid.
    Done.store(true, std::memory_order_release);
    if (OnTerminate)
        Dispatcher.RunLater(OnTerminate);
}

void TEncode::AbortEncode() {
    AbortGiven.store(true, std::memory_order_release);
    // Muxer first: a child killed only along with its group would count
    // as failed, not aborted.
    Muxer.Abort(42, false);
    Prober.Abort(42, false);
    Runner.Abort(42, true);
}

bool TEncode::SetSuspended(bool Suspend) {
    return Suspend ? Runner.SuspendChildren() : Runner.ResumeChildren();
}

// --------------------------------------------------------------------------
// Sinks

void TEncode::Deliver(const TUiDispatcher::TTask& Task) {
    Dispatcher.PassGate();
    Dispatcher.RunAndWait(Task);
}

void TEncode::LogLine(const std::string& Text) {
    if (LogList)
        Deliver([this, &Text] { LogList(Text); });
}

void TEncode::SetStatus(const std::string& Text) {
    SetStatus(TRunStatus{Text, std::nullopt});
}

void TEncode::SetStatus(const TRunStatus& Status) {
    if (StatusLine)
        Deliver([this, &Status] { StatusLine(Status); });
}

void TEncode::SetProgress(int32_t Value) {
    if (Value == LastProgress)
        return;
    LastProgress = Value;
    if (ProgressCallback)
        Deliver([this, Value] { ProgressCallback(Value); });
}

// --------------------------------------------------------------------------
// Steps

void TEncode::AddEncoderArgs(TCommandline* List) {
    if (List)
        ::AddEncoderArgs(*List, Job, CustomArgs);
}

TRunResult TEncode::RunFiltered(const TCommandline& List) {
    return RunFiltered(List, Runner);
}

TRunResult TEncode::RunFiltered(const TCommandline& List, TRunProcess& With) {
    With.LineFilter = [this](const std::string& Line) { return HandleOutputLine(Line); };
    return With.Run(List.Args());
}

void TEncode::FailureEnding(const std::string& Message) {
    LogLine("");
    LogLine(Message);
    SetStatus(EncoderStopped);
}

bool TEncode::CheckEncoderRevision(TCommandline* List) {
    if (!List)
        return false;
    BuildRevisionQuery(*List, AppDir, Job.Settings.PipeRoute);
    if (const char* Failure = RunFailure(RunFiltered(*List), Unexpected)) {
        FailureEnding(Failure);
        return false;
    }
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    const int32_t Revision = FindEncoderRevision(Lines);
    FoundRevision.store(Revision, std::memory_order_release);
    ReportRevision(Revision);
    if (Revision >= MinimumRevision)
        return true;
    LogLine("");
    LogLine(OutdatedMessage());
    LogLine("Please update your x264 binaries to a suitable version!");
    SetStatus(EncoderStopped);
    return false;
}

void TEncode::ReportRevision(int32_t Revision) {
    if (Revision < 0) {
        LogLine("Revision: N/A");
        return;
    }
    LogLine("Revision: " + std::to_string(Revision));
    LogLine("");
}

bool TEncode::PrepareAvsSource(TCommandline* List) {
    if (!List)
        return false;
    TSourceInfo Source;
    if (!AnalyseScript(*List, Job.SourceFile, Source))
        return false;
    BuildAvsCommand(*List, Job, CustomArgs, AppDir, Source, VideoFile);
    return true;
}

// The pipe needs the script's size and length, which avs2yuv reports.
bool TEncode::AnalyseScript(TCommandline& List, const std::string& ScriptFile,
                            TSourceInfo& Source) {
    LogLine("Analyzing source file:");
    BuildAnalysisCommand(List, AppDir, ScriptFile);
    const TRunResult Run = RunFiltered(List);
    LogLine("");
    if (const char* Failure = RunFailure(Run, NotAnalyzed)) {
        LogLine(Failure);
        SetStatus(EncoderStopped);
        return false;
    }
    Runner.AddLine("");
    Runner.AddLine("");
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    Source = AnalyseReport(Lines);
    ReportSource(Source);
    if (Source.Frames < 1) {
        LogLine(NotAnalyzed);
        SetStatus(EncoderStopped);
        return false;
    }
    return true;
}

void TEncode::ReportSource(const TSourceInfo& Source) {
    LogLine("Resolution: " + std::to_string(Source.Width) + " x " + std::to_string(Source.Height));
    LogLine("Frame No. : " + std::to_string(Source.Frames));
    LogLine("Frame Rate: " + std::to_string(Source.RateNum) + "/" + std::to_string(Source.RateDen));
    LogLine("");
}

bool TEncode::PrepareFfmsSource(TCommandline* List) {
    if (!List)
        return false;
    BuildFfmsCommand(*List, Job, CustomArgs, AppDir, TempDir, VideoFile);
    return true;
}

bool TEncode::PrepareSource(TCommandline& List, bool Script, TTurnScript& Turn) {
    if (Script)
        return PrepareAvsSource(&List);
    const int32_t Rotation = SourceRotation();
    return Rotation != 0 ? PrepareTurnedSource(List, Rotation, Turn) : PrepareFfmsSource(&List);
}

// The clockwise turn that makes a media source upright, where the output
// cannot carry it and is seen at all; 0 when the probe fails.
int32_t TEncode::SourceRotation() {
    if (Job.OutputFile == NullDevice || !OutputNeedsTurn(Job.OutputFile))
        return 0;
    const TSourceProbe Probe = ReadSourceInfo(AppDir, Job.SourceFile, "", &Prober);
    const int32_t Rotation = Probe.Read ? Probe.Info.Rotation : 0;
    return Rotation == 90 || Rotation == 180 || Rotation == 270 ? Rotation : 0;
}

// x264 cannot turn pictures: the script engine does, on the pipe route.
bool TEncode::PrepareTurnedSource(TCommandline& List, int32_t Rotation, TTurnScript& Turn) {
    std::string Text;
    std::string Failure;
    if (!TurnScriptText(Job.SourceFile, Rotation, Text))
        Failure = NotTurnable;
    else if (!Turn.Write(TempDir, Text))
        Failure = TurnNotWritten + TempDir;
    if (!Failure.empty()) {
        LogLine("");
        LogLine(Failure);
        SetStatus(EncoderStopped);
        return false;
    }
    LogLine(TurnLogLine(Rotation, Job.OutputFile));
    LogLine("");
    TSourceInfo Source;
    if (!AnalyseScript(List, Turn.Path(), Source))
        return false;
    BuildTurnedCommand(List, Job, CustomArgs, AppDir, Turn.Path(), Source, VideoFile);
    return true;
}

bool TEncode::HandleOutputLine(const std::string& Line) {
    // After an abort the last lines of a dying child are no longer shown.
    if (!Runner.IsRunning() && !Muxer.IsRunning())
        return true;
    const TOutputLine Output = ExamineOutputLine(Line);
    if (Output.Progress) {
        if (Output.Percent != -1)
            SetProgress(Output.Percent);
        SetStatus(Output.Status);
        return false;
    }
    if (!Output.Examined.empty())
        LogLine(Line);
    return true;
}

// --------------------------------------------------------------------------
// Run sequence

void TEncode::Execute() {
    Result.store(encUnknown, std::memory_order_release);
    TCommandline List;
    SetStatus("Initializing x264 encoder, please wait...");
    if (!CheckEncoderRevision(&List)) {
        Result.store(encFailed, std::memory_order_release);
        FailureEnding(NotCreated);
        return;
    }
    // A container this x264 cannot write: it writes a stream for the mux step.
    if (!EncoderWritesOutput(GetEncoderInfo(EncoderPath(AppDir, Job.Settings.PipeRoute)),
                             Job.OutputFile))
        VideoFile = StreamFileOf(Job.OutputFile);
    SetStatus("Preparing source for encode, please wait...");
    const bool Script = SameText(GetFileExtension(Job.SourceFile), "avs");
    // Held to the end of the run: a script's own index files live there too.
    const TIndexCacheUse CacheUse(TempDir, Script ? "" : IndexFileName(TempDir, Job.SourceFile));
    // Gone with the run, however it ends.
    TTurnScript Turn;
    const bool Prepared = PrepareSource(List, Script, Turn);
    if (!Prepared) {
        Result.store(encFailed, std::memory_order_release);
        FailureEnding(NotCreated);
        return;
    }
    SetStatus("Creating encoder processes, please wait...");
    // Before x264, so that its closing line stays the run's last.
    if (Script && MuxWanted())
        LogLine(ScriptAudio);
    LogLine("Commandline for x264:");
    LogLine(List.Text());
    LogLine("");
    Runner.AddLine("");
    Runner.AddLine("");
    RunEncoder(List);
    if (GetResult() != encCompleted || Job.Pass == 1)
        return;
    if (!VideoFile.empty())
        // A media source also for its display turn, which MP4 keeps.
        RunStreamMuxer(!Script);
    else if (!Script && MuxWanted())
        RunMuxer();
}

void TEncode::RunEncoder(const TCommandline& List) {
    const std::string& Written = VideoFile.empty() ? Job.OutputFile : VideoFile;
    const bool OutputExisted = PathExists(Written);
    std::vector<std::string> Earlier;
    Runner.GetLines(Earlier);
    const TRunResult Run = RunFiltered(List);
    if (const char* Failure = RunFailure(Run, Unexpected)) {
        Result.store(Run == runAborted ? encAborted : encFailed, std::memory_order_release);
        // An abort may come before x264 has written its first bytes: the
        // user stopped it, and what it left is his to judge.
        if (Run != runAborted)
            RemoveEmptyOutput(Written, OutputExisted);
        std::vector<std::string> Lines;
        Runner.GetLines(Lines);
        Lines.erase(Lines.begin(), Lines.begin() + std::min(Earlier.size(), Lines.size()));
        FailureEnding(Run == runNonZeroExit && SourceRefused(Lines) ? NotVideo : Failure);
        return;
    }
    Result.store(encCompleted, std::memory_order_release);
}

// After a single pass or pass 2, into a container that holds more than
// video (x264 writes raw H.264 for any other name, the null device too),
// unless the user said no.
bool TEncode::MuxWanted() const {
    const std::string Extension = GetFileExtension(Job.OutputFile);
    const bool Container =
        SameText(Extension, "mkv") || SameText(Extension, "flv") || SameText(Extension, "mp4");
    return MuxChoiceOf(Job.Settings).Any() && Job.Pass != 1 && Container;
}

// Quiet when it succeeds: the reports quote the run's last log line, which
// stays x264's closing one.
void TEncode::RunMuxer() {
    if (AbortGiven.load(std::memory_order_acquire)) {
        MuxEnding(runAborted);
        return;
    }
    TCommandline List;
    List.Add(FileArgument(ToolPath(AppDir, "qmux")));
    AddMuxChoice(List, Job.Settings);
    List.AddAll({FileArgument(Job.OutputFile), FileArgument(Job.SourceFile)});
    const TRunResult Run = RunFiltered(List, Muxer);
    // A killed qmux cannot clean up after itself.
    std::remove((Job.OutputFile + ".qmux-tmp").c_str());
    KeepMuxerLines(List, Run == runNonZeroExit && Muxer.ExitCode == MuxNothingToAdd);
    MuxEnding(Run);
}

// qmux writes the output from x264's stream, with the source's other
// streams when WithSource, and only then does the stream go: an abort or a
// failure leaves the output as it was and the encoded video kept.
void TEncode::RunStreamMuxer(bool WithSource) {
    TRunResult Run = runAborted;
    TCommandline List;
    if (!AbortGiven.load(std::memory_order_acquire)) {
        List.Add(FileArgument(ToolPath(AppDir, "qmux")));
        if (WithSource)
            AddMuxChoice(List, Job.Settings);
        List.AddAll({"--video", FileArgument(VideoFile), FileArgument(Job.OutputFile)});
        if (WithSource)
            List.Add(FileArgument(Job.SourceFile));
        Run = RunFiltered(List, Muxer);
        // A killed qmux cannot clean up after itself.
        std::remove((Job.OutputFile + ".qmux-tmp").c_str());
        KeepMuxerLines(List, false);
    }
    if (Run == runOk) {
        std::remove(VideoFile.c_str());
        return;
    }
    Result.store(Run == runAborted ? encAborted : encFailed, std::memory_order_release);
    if (Run == runAborted) {
        LogLine("");
        LogLine(StreamKept + VideoFile);
        FailureEnding(Terminated);
        return;
    }
    if (Run == runNotStarted) {
        LogLine("");
        LogLine("Failed to start " + ToolPath(AppDir, "qmux"));
    }
    FailureEnding(StreamMuxFailed + VideoFile);
}

void TEncode::KeepMuxerLines(const TCommandline& List, bool NothingToAdd) {
    std::vector<std::string> Lines;
    Muxer.GetLines(Lines);
    // The runner's own tail alone: the source had nothing for this container.
    const bool Silent = std::all_of(Lines.begin(), Lines.end(), [](const std::string& Line) {
        return Line.empty() || Line.rfind("BYTES CAPTURED: ", 0) == 0 ||
               Line.rfind("EXIT CODE: ", 0) == 0;
    });
    if (NothingToAdd && Silent)
        return;
    Runner.AddLine("");
    Runner.AddLine("Commandline for qmux:");
    Runner.AddLine(List.Text());
    Runner.AddLine("");
    for (const std::string& Line : Lines)
        Runner.AddLine(Line);
}

void TEncode::MuxEnding(TRunResult Run) {
    if (Run == runAborted) {
        Result.store(encAborted, std::memory_order_release);
        FailureEnding(Terminated);
        return;
    }
    if (Run == runOk || (Run == runNonZeroExit && Muxer.ExitCode == MuxNothingToAdd))
        return;
    LogLine("");
    if (Run == runNotStarted)
        LogLine("Failed to start " + ToolPath(AppDir, "qmux"));
    LogLine(MuxFailed);
}

namespace {

// The first pass's log, for the second pass to add to.
std::vector<std::string> EarlierLogLines(const std::string& Path) {
    std::string Text;
    std::string Why;
    std::vector<std::string> Lines;
    if (ReadRegularFile(Path, std::size_t(64) << 20, Text, Why) != TFileRead::Read)
        return Lines;
    for (size_t Start = 0; Start < Text.size();) {
        const size_t End = Text.find("\r\n", Start);
        if (End == std::string::npos) {
            Lines.push_back(Text.substr(Start));
            break;
        }
        Lines.push_back(Text.substr(Start, End - Start));
        Start = End + 2;
    }
    return Lines;
}

} // namespace

void TEncode::WriteLogFile() {
    std::vector<std::string> Lines;
    Runner.GetLines(Lines);
    const std::string& Own = Job.LogFile;
    if (!Own.empty() && Job.Pass == 2) {
        const std::vector<std::string> Earlier = EarlierLogLines(Own);
        Lines.insert(Lines.begin(), Earlier.begin(), Earlier.end());
    }
    const bool Saved = Own.empty() ? AppDataDir != "?" &&
                                         SaveLinesToFile(AppDataDir + PathDelim + "x264_x64.log",
                                                         Lines, "\r\n")
                                   : SaveLinesToFile(Own, Lines, "\r\n");
    // The beep is the UI thread's to give.
    if (!Saved)
        Dispatcher.RunLater([] { MessageBeep(MB_OK); });
}
