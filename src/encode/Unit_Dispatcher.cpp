#include "Unit_Dispatcher.h"

void TUiDispatcher::HoldGate() {
    std::lock_guard<std::mutex> Lock(GateLock);
    GateHeld = true;
}

void TUiDispatcher::ReleaseGate() {
    {
        std::lock_guard<std::mutex> Lock(GateLock);
        GateHeld = false;
    }
    GateOpened.notify_all();
    GateReleased();
}

bool TUiDispatcher::GateIsHeld() {
    std::lock_guard<std::mutex> Lock(GateLock);
    return GateHeld;
}

void TUiDispatcher::PassGate() {
    std::unique_lock<std::mutex> Lock(GateLock);
    GateOpened.wait(Lock, [this] { return !GateHeld; });
}

TLoopDispatcher::TLoopDispatcher() : UiThread(std::this_thread::get_id()) {}

void TLoopDispatcher::RunAndWait(const TTask& Task) {
    // On the UI thread itself a wait for the queue would never end.
    if (std::this_thread::get_id() == UiThread) {
        Task();
        return;
    }
    bool Ran = false;
    std::unique_lock<std::mutex> Lock(QueueLock);
    Queue.push_back({Task, &Ran});
    QueueChanged.notify_all();
    QueueChanged.wait(Lock, [&Ran] { return Ran; });
}

void TLoopDispatcher::RunLater(TTask Task) {
    std::lock_guard<std::mutex> Lock(QueueLock);
    Queue.push_back({std::move(Task), nullptr});
    QueueChanged.notify_all();
}

bool TLoopDispatcher::ProcessEvents(const std::function<bool()>& Done,
                                    std::chrono::milliseconds Limit) {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    std::unique_lock<std::mutex> Lock(QueueLock);
    while (!Done()) {
        if (Queue.empty()) {
            if (QueueChanged.wait_until(Lock, Deadline) == std::cv_status::timeout && Queue.empty())
                return Done();
            continue;
        }
        TEntry Entry = std::move(Queue.front());
        Queue.pop_front();
        Lock.unlock();
        RunEntry(Entry);
        Lock.lock();
    }
    return true;
}

void TLoopDispatcher::RunEntry(TEntry& Entry) {
    // The waiting worker is released even when the task throws.
    struct TRelease {
        TLoopDispatcher& Owner;
        bool* Ran;
        ~TRelease() {
            if (!Ran)
                return;
            std::lock_guard<std::mutex> Lock(Owner.QueueLock);
            *Ran = true;
            Owner.QueueChanged.notify_all();
        }
    } Release{*this, Entry.Ran};
    Entry.Task();
}
