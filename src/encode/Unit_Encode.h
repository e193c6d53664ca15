#pragma once
// The encoder thread: one job, one worker thread, one process runner.
// The worker checks the encoder's revision, prepares the source, runs the
// encoder and reports through three sinks that run on the UI thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Unit_Commandline.h"
#include "Unit_Dispatcher.h"
#include "Unit_EncodeJob.h"
#include "Unit_RunHeader.h"
#include "Unit_ToolOutput.h"
#include "process/Unit_RunProcess.h"

enum TEncodeResult : int32_t {
    encUnknown = 0,
    encCompleted = 1,
    encFailed = -1,
    encAborted = -2,
};

// The text of what escaped an encoder thread, for the log.
std::string FatalMessage(const std::exception_ptr& Error);

class TTurnScript;

using TProgressCallback = std::function<void(int32_t Percent)>;
// Appends a line to the log list (and selects it), or replaces the status.
using TTextSink = std::function<void(const std::string& Text)>;
using TStatusSink = std::function<void(const TRunStatus& Status)>;

class TEncode {
  public:
    // The worker is created held; nothing runs before Start.
    TEncode(const TEncodeJob& Job, TUiDispatcher& Dispatcher, TTextSink LogList,
            TStatusSink StatusLine, TProgressCallback Progress);
    // Only after the finish notification: joins the worker. Without Start
    // it neither aborts nor writes anything.
    virtual ~TEncode();
    TEncode(const TEncode&) = delete;
    TEncode& operator=(const TEncode&) = delete;

    // Set by the owner before Start; runs on the UI thread once the body has
    // ended and the log file is written (a failure to write only beeps). The
    // worker does not wait for it, so it may destroy the object.
    std::function<void()> OnTerminate;
    void Start();
    // Blocks until the worker has ended.
    void WaitFor();
    bool Finished() const { return Done.load(std::memory_order_acquire); }
    TEncodeResult GetResult() const { return Result.load(std::memory_order_acquire); }
    // What escaped the body, if anything; read after Finished.
    std::exception_ptr FatalException() const { return Fatal; }
    // The encoder's revision as its version line gave it; -1 before the
    // check or when the line named none.
    int32_t X264Revision() const { return FoundRevision.load(std::memory_order_acquire); }
    // After Finished: what a run that did not complete left of its output,
    // against the output as it was at Start; empty after a completed one.
    std::string PartialOutputNote() const;

    // UI thread, while the worker waits inside a run.
    void AbortEncode();
    bool SetSuspended(bool Suspend);

    // Resolved at construction; the owner may point them elsewhere before
    // Start. AppDataDir takes the log file, TempDir the index files: the
    // program's state and cache folders.
    std::string AppDataDir;
    std::string AppDir;
    std::string TempDir;

    // The steps of Execute. List may be null, as the sequence allows.
    void AddEncoderArgs(TCommandline* List);
    bool CheckEncoderRevision(TCommandline* List);
    bool PrepareAvsSource(TCommandline* List);
    bool PrepareFfmsSource(TCommandline* List);
    bool HandleOutputLine(const std::string& Line);

    // Sinks: each returns once the UI thread has applied it.
    void LogLine(const std::string& Text);
    void SetStatus(const std::string& Text);
    void SetStatus(const TRunStatus& Status);
    void SetProgress(int32_t Value);

  protected:
    virtual void Execute();

  private:
    void ThreadMain();
    bool WaitForStart();
    void Deliver(const TUiDispatcher::TTask& Task);
    TRunResult RunFiltered(const TCommandline& List);
    TRunResult RunFiltered(const TCommandline& List, TRunProcess& With);
    void FailureEnding(const std::string& Message);
    void ReportRevision(int32_t Revision);
    void ReportSource(const TSourceInfo& Source);
    bool AnalyseScript(TCommandline& List, const std::string& ScriptFile, TSourceInfo& Source);
    bool PrepareSource(TCommandline& List, bool Script, TTurnScript& Turn);
    int32_t SourceRotation();
    bool PrepareTurnedSource(TCommandline& List, int32_t Rotation, TTurnScript& Turn);
    void RunEncoder(const TCommandline& List);
    bool MuxWanted() const;
    void RunMuxer();
    void RunStreamMuxer(bool WithSource);
    void MuxEnding(TRunResult Run);
    void KeepMuxerLines(const TCommandline& List, bool NothingToAdd);
    void WriteLogFile();

    TEncodeJob Job;
    // The output as it was when the run started.
    TFileStamp OutputBefore;
    // Where x264 writes when it cannot write the output's container: its
    // stream, which the mux step turns into the output. Empty otherwise.
    std::string VideoFile;
    TCommandline CustomArgs;
    TUiDispatcher& Dispatcher;
    TTextSink LogList;
    TStatusSink StatusLine;
    TRunProcess Runner;
    // qmux's own, so that a mux with nothing to add leaves no trace in the
    // log file; its lines join Runner's otherwise.
    TRunProcess Muxer;
    // qprobe's, which reads the source's display turn before the encode.
    TRunProcess Prober;
    TProgressCallback ProgressCallback;
    int32_t LastProgress = -1;
    std::atomic<int32_t> FoundRevision{-1};
    std::atomic<TEncodeResult> Result{encUnknown};
    std::atomic<bool> Done{false};
    // An abort between two children, which the runner would not see.
    std::atomic<bool> AbortGiven{false};
    std::exception_ptr Fatal;

    std::mutex StartLock;
    std::condition_variable StartChanged;
    bool StartGiven = false;
    bool StartCancelled = false;
    // Last, so that the worker only ever sees a complete object.
    std::thread Worker;
};
