#pragma once
// The workflows' host in the window: each run in the modal progress window
// with the main window hidden, and the main window shown for the pause
// between benchmark configurations.

#include <chrono>
#include <functional>

#include "encode/Unit_Workflow.h"

class TForm_Main;
class TForm_Progress;

class TWindowRunHost : public TRunHost {
  public:
    TWindowRunHost(TForm_Main& Main, TForm_Progress& Progress) : Main(Main), Progress(Progress) {}

    TRunOutcome Run(const TRunRequest& Request) override;
    // Told of each run's end before its outcome box is shown.
    TRunObserver OnRunEnded;
    // A timer ends the pause; user input waits until then, the windows
    // still paint.
    void Pause(std::chrono::milliseconds Length) override;

  private:
    TForm_Main& Main;
    TForm_Progress& Progress;
};
