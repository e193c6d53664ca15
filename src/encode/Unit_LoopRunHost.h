#pragma once
// A run host without a window: each run is an encoder thread served by a
// loop on the calling thread. The command-line program and the tests of the
// workflows use it.

#include <chrono>
#include <functional>
#include <memory>

#include "Unit_Dispatcher.h"
#include "Unit_EncodeRun.h"
#include "Unit_Workflow.h"

class TLoopRunHost : public TRunHost {
  public:
    // The thread that constructs the host is the one that runs the workflow.
    TLoopRunHost() = default;
    ~TLoopRunHost() override;

    // Host thread, as the run goes: its start, each log line (header
    // included), each status text and each new percentage.
    std::function<void(const TRunRequest& Request)> OnRunStart;
    TTextSink OnLog;
    TStatusSink OnStatus;
    TProgressCallback OnProgress;
    // Runs on each new encoder before it starts (tests point its folders
    // elsewhere).
    std::function<void(TEncode& Encoder)> EncoderSetup;

    TRunOutcome Run(const TRunRequest& Request) override;
    // Serves the loop for Length; an abort cuts it short.
    void Pause(std::chrono::milliseconds Length) override;

    // Any thread: Task runs on the host thread at its next turn of the loop.
    void Post(TUiDispatcher::TTask Task);
    // Host thread. Aborts the running children; later runs do not start.
    void Abort();
    bool AbortRequested() const { return Aborting; }
    // Host thread. Stops or continues the running children; a run that
    // starts while suspended is suspended as soon as it has children.
    bool SetSuspended(bool Suspend);

  private:
    void StartRun(const TRunRequest& Request, TRunOutcome& Outcome, bool& Ended);
    void AddLine(TRunOutcome& Outcome, const std::string& Line);

    TLoopDispatcher Loop;
    std::unique_ptr<TEncodeRun> Current;
    bool Aborting = false;
    bool Suspended = false;
};
