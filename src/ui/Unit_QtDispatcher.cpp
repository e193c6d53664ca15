#include "Unit_QtDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TQtDispatcher::TQtDispatcher() : Context(std::make_unique<QObject>()) {}

TQtDispatcher::~TQtDispatcher() = default;

void TQtDispatcher::RunAndWait(const TTask& Task) {
    // A wait for the UI thread on the UI thread itself would never end.
    if (QThread::currentThread() == Context->thread()) {
        Task();
        return;
    }
    auto Call = std::make_shared<TCall>();
    Call->Task = Task;
    Post(Call);
    std::unique_lock<std::mutex> Lock(Call->Lock);
    Call->Ran.wait(Lock, [&Call] { return Call->Done; });
}

void TQtDispatcher::RunLater(TTask Task) {
    auto Call = std::make_shared<TCall>();
    Call->Task = std::move(Task);
    Post(Call);
}

void TQtDispatcher::Post(TCallPtr Call) {
    QMetaObject::invokeMethod(
        Context.get(), [this, Call = std::move(Call)] { Deliver(Call); }, Qt::QueuedConnection);
}

// UI thread. While the gate is held nothing reaches the window; the call
// waits, and its worker with it, until the gate opens.
void TQtDispatcher::Deliver(const TCallPtr& Call) {
    if (GateIsHeld() || !Deferred.empty()) {
        Deferred.push_back(Call);
        return;
    }
    Run(Call);
}

void TQtDispatcher::GateReleased() {
    while (!Deferred.empty() && !GateIsHeld()) {
        TCallPtr Call = std::move(Deferred.front());
        Deferred.pop_front();
        Run(Call);
    }
}

void TQtDispatcher::Run(const TCallPtr& Call) {
    // The waiting worker is released even when the task throws.
    struct TRelease {
        const TCallPtr& Call;
        ~TRelease() {
            std::lock_guard<std::mutex> Lock(Call->Lock);
            Call->Done = true;
            Call->Ran.notify_all();
        }
    } Release{Call};
    Call->Task();
}
