#pragma once
// One run of an encode as every front-end starts it: the one place where an
// encoder thread is made, adjusted, wired to the sinks of whoever shows the
// run, and read out when it has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Unit_Dispatcher.h"
#include "Unit_Encode.h"
#include "Unit_EncodeJob.h"
#include "Unit_Workflow.h"

// What a run tells whoever shows it, each on the dispatcher's thread.
struct TRunSinks {
    TTextSink Log;
    TStatusSink Status;
    TProgressCallback Progress;
    // Once the run has ended and its log file is written. It may arrive
    // after the run object is gone, so it must not rely on it.
    std::function<void()> Ended;
};

// Makes the encoder of a run when set (a TEncode otherwise), so that a
// caller can run an encoder of its own kind.
using TEncoderFactory = std::function<std::unique_ptr<TEncode>(
    const TEncodeJob& Job, TUiDispatcher& Dispatcher, TTextSink LogList, TStatusSink StatusLine,
    TProgressCallback Progress)>;

// How a host's runs are made. Setup runs on each new encoder before it
// starts (tests point its folders elsewhere).
struct TEncodeRunHooks {
    TEncoderFactory MakeEncoder;
    std::function<void(TEncode& Encoder)> Setup;
};

class TEncodeRun {
  public:
    // Makes the encoder and starts it.
    TEncodeRun(const TEncodeJob& Job, TUiDispatcher& Dispatcher, TRunSinks Sinks,
               const TEncodeRunHooks& Hooks = {});
    // Joins the worker: only after Finished, or after Abort with the
    // dispatcher served until Finished.
    ~TEncodeRun() = default;
    TEncodeRun(const TEncodeRun&) = delete;
    TEncodeRun& operator=(const TEncodeRun&) = delete;

    bool Finished() const { return Encoder->Finished(); }
    void Abort() { Encoder->AbortEncode(); }
    bool SetSuspended(bool Suspend) { return Encoder->SetSuspended(Suspend); }

    // After Finished. Something escaped the encoder thread.
    bool Crashed() const { return Encoder->FatalException() != nullptr; }
    // After Finished. The encoder's own result, whether or not it crashed.
    TEncodeResult EncoderResult() const { return Encoder->GetResult(); }
    // After Finished: the result (encFailed when it crashed), the revision
    // and the output note into Outcome; what escaped goes to the log sink.
    void TakeOutcome(TRunOutcome& Outcome) const;

    TEncode& Thread() const { return *Encoder; }

  private:
    TRunSinks Sinks;
    std::unique_ptr<TEncode> Encoder;
};
