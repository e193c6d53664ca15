#include "Unit_LoopRunHost.h"

#include "Unit_RunHeader.h"

namespace {

constexpr std::chrono::hours LoopTurn{1};

} // namespace

TLoopRunHost::~TLoopRunHost() {
    // A run left by a throwing observer must not outlive its loop.
    if (Current && !Current->Finished()) {
        Current->Abort();
        while (!Current->Finished())
            Loop.ProcessEvents([this] { return Current->Finished(); }, LoopTurn);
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
    StartRun(Request, Outcome, Ended);
    while (!Ended)
        Loop.ProcessEvents([&Ended] { return Ended; }, LoopTurn);
    Current->TakeOutcome(Outcome);
    Current.reset(); // joins the worker
    return Outcome;
}

void TLoopRunHost::StartRun(const TRunRequest& Request, TRunOutcome& Outcome, bool& Ended) {
    TRunSinks Sinks;
    Sinks.Log = [this, &Outcome](const std::string& Line) { AddLine(Outcome, Line); };
    Sinks.Status = [this](const TRunStatus& Text) {
        if (OnStatus)
            OnStatus(Text);
    };
    Sinks.Progress = [this](int32_t Percent) {
        // The children exist by the first progress line: a suspension asked
        // for before they did is carried out now.
        if (Suspended && Current)
            Current->SetSuspended(true);
        if (OnProgress)
            OnProgress(Percent);
    };
    Sinks.Ended = [&Ended] { Ended = true; };
    Current = std::make_unique<TEncodeRun>(Request.Job, Loop, std::move(Sinks),
                                           TEncodeRunHooks{nullptr, EncoderSetup});
}

void TLoopRunHost::Pause(std::chrono::milliseconds Length) {
    Loop.ProcessEvents([this] { return Aborting; }, Length);
}

void TLoopRunHost::Abort() {
    Aborting = true;
    if (Current && !Current->Finished())
        Current->Abort();
}

bool TLoopRunHost::SetSuspended(bool Suspend) {
    Suspended = Suspend;
    return Current && !Current->Finished() && Current->SetSuspended(Suspend);
}
