#include "Unit_QtDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TQtDispatcher::TQtDispatcher() : Context(std::make_unique<QObject>()) {}

TQtDispatcher::~TQtDispatcher() = default;

void TQtDispatcher::RunAndWait(const TTask& Task) {
    // A blocking queued call from the UI thread itself would deadlock.
    if (QThread::currentThread() == Context->thread()) {
        Task();
        return;
    }
    QMetaObject::invokeMethod(
        Context.get(), [&Task] { Task(); }, Qt::BlockingQueuedConnection);
}

void TQtDispatcher::RunLater(TTask Task) {
    QMetaObject::invokeMethod(Context.get(), std::move(Task), Qt::QueuedConnection);
}
