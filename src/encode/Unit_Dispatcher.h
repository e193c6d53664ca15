#pragma once
// How the encoder thread reaches the UI thread. The UI implements the two
// hand-offs; the gate lives here so that every implementation holds the
// worker the same way while the abort question is open.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TUiDispatcher {
  public:
    using TTask = std::function<void()>;

    TUiDispatcher() = default;
    virtual ~TUiDispatcher() = default;
    TUiDispatcher(const TUiDispatcher&) = delete;
    TUiDispatcher& operator=(const TUiDispatcher&) = delete;

    // Runs Task on the UI thread and returns once it has run. Calls from one
    // thread run in the order made.
    virtual void RunAndWait(const TTask& Task) = 0;
    // Queues Task for the UI thread and returns at once.
    virtual void RunLater(TTask Task) = 0;

    // UI thread. While held, a worker's next PassGate waits for Release.
    void HoldGate();
    void ReleaseGate();
    // Worker, before each hand-off. Never called with RunnerLock held.
    void PassGate();
    bool GateIsHeld();

  protected:
    // UI thread, at the end of ReleaseGate: an implementation may deliver
    // here what arrived while the gate was held.
    virtual void GateReleased() {}

  private:
    std::mutex GateLock;
    std::condition_variable GateOpened;
    bool GateHeld = false;
};

// A dispatcher whose UI thread is the thread that created it and that runs
// the queue with ProcessEvents: for programs and tests without a window
// system.
class TLoopDispatcher : public TUiDispatcher {
  public:
    TLoopDispatcher();

    void RunAndWait(const TTask& Task) override;
    void RunLater(TTask Task) override;

    // UI thread. Runs queued tasks until Done holds (checked after each task
    // and on every wake-up) or Limit has passed; true when Done held.
    bool ProcessEvents(const std::function<bool()>& Done, std::chrono::milliseconds Limit);

  private:
    struct TEntry {
        TTask Task;
        bool* Ran = nullptr; // set under QueueLock by the UI thread
    };

    void RunEntry(TEntry& Entry);

    std::thread::id UiThread;
    std::mutex QueueLock;
    std::condition_variable QueueChanged;
    std::deque<TEntry> Queue;
};
