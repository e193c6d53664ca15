#include "Unit_WindowRunHost.h"

#include <QEventLoop>
#include <QTimer>

#include "Unit_Main.h"
#include "Unit_Progress.h"

TRunOutcome TWindowRunHost::Run(const TRunRequest& Request) {
    Main.hide();
    // The window's hook serves this run alone: the queue's runs use the
    // same window.
    Progress.OnRunEnded = [this, &Request](const TRunOutcome& Outcome) {
        if (OnRunEnded)
            OnRunEnded(Request, Outcome);
    };
    TRunOutcome Outcome = Progress.RunRequest(Request);
    Progress.OnRunEnded = nullptr;
    return Outcome;
}

void TWindowRunHost::Pause(std::chrono::milliseconds Length) {
    Main.ShowForPause();
    QEventLoop Loop;
    QTimer::singleShot(Length, &Loop, &QEventLoop::quit);
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
}
