#include "Unit_WindowRunHost.h"

#include <QEventLoop>
#include <QTimer>

#include "Unit_Main.h"
#include "Unit_Progress.h"

TRunOutcome TWindowRunHost::Run(const TRunRequest& Request) {
    Main.hide();
    return Progress.RunRequest(Request);
}

void TWindowRunHost::Pause(std::chrono::milliseconds Length) {
    Main.ShowForPause();
    QEventLoop Loop;
    QTimer::singleShot(Length, &Loop, &QEventLoop::quit);
    Loop.exec(QEventLoop::ExcludeUserInputEvents);
}
