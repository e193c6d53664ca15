#include "Unit_LoopRunHost.h"

#include <exception>

#include "Unit_RunHeader.h"

namespace {

constexpr std::chrono::hours LoopTurn{1};

} // namespace

TLoopRunHost::~TLoopRunHost() {
    // An encoder left by a throwing observer must not outlive its loop.
    if (Encoder && !Encoder->Finished()) {
        Encoder->AbortEncode();
        while (!Encoder->Finished())
            Loop.ProcessEvents([this] { return Encoder->Finished(); }, LoopTurn);
    }
}

void TLoopRunHost::Post(TUiDispatcher::TTask Task) {
    Loop.RunLater(std::move(Task));
}

void TLoopRunHost::AddLine(TRunOutcome& Outcome, const std::string& Line) {
    Outcome.Log.push_back(Line);
    if (OnLog)
        OnLog(Line);
}

TRunOutcome TLoopRunHost::Run(const TRunRequest& Request) {
    TRunOutcome Outcome;
    // An abort posted between two runs is served before the next one starts.
    Loop.ProcessEvents([] { return false; }, std::chrono::milliseconds(0));
    if (Aborting) {
        Outcome.Result = encAborted;
        return Outcome;
    }
    if (OnRunStart)
        OnRunStart(Request);
    for (const std::string& Line : RunHeaderLines(Request.Job))
        AddLine(Outcome, Line);
    AddLine(Outcome, "");
    bool Ended = false;
    StartEncoder(Request, Outcome, Ended);
    while (!Ended)
        Loop.ProcessEvents([&Ended] { return Ended; }, LoopTurn);
    if (std::exception_ptr Fatal = Encoder->FatalException()) {
        AddLine(Outcome, "");
        AddLine(Outcome, "Exception Error: " + FatalMessage(Fatal));
        Outcome.Result = encFailed;
    } else {
        Outcome.Result = Encoder->GetResult();
    }
    Outcome.X264Revision = Encoder->X264Revision();
    Outcome.OutputNote = Encoder->PartialOutputNote();
    Encoder.reset(); // joins the worker and writes the log file
    return Outcome;
}

void TLoopRunHost::StartEncoder(const TRunRequest& Request, TRunOutcome& Outcome, bool& Ended) {
    TTextSink Log = [this, &Outcome](const std::string& Line) { AddLine(Outcome, Line); };
    TStatusSink Status = [this](const TRunStatus& Text) {
        if (OnStatus)
            OnStatus(Text);
    };
    TProgressCallback Progress = [this](int32_t Percent) {
        // The children exist by the first progress line: a suspension asked
        // for before they did is carried out now.
        if (Suspended && Encoder)
            Encoder->SetSuspended(true);
        if (OnProgress)
            OnProgress(Percent);
    };
    Encoder = std::make_unique<TEncode>(Request.Job, Loop, Log, Status, Progress);
    if (EncoderSetup)
        EncoderSetup(*Encoder);
    Encoder->OnTerminate = [&Ended] { Ended = true; };
    Encoder->Start();
}

void TLoopRunHost::Pause(std::chrono::milliseconds Length) {
    Loop.ProcessEvents([this] { return Aborting; }, Length);
}

void TLoopRunHost::Abort() {
    Aborting = true;
    if (Encoder && !Encoder->Finished())
        Encoder->AbortEncode();
}

bool TLoopRunHost::SetSuspended(bool Suspend) {
    Suspended = Suspend;
    return Encoder && !Encoder->Finished() && Encoder->SetSuspended(Suspend);
}
