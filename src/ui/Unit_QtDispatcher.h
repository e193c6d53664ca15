#pragma once
// The encoder thread's hand-offs to the Qt event loop of the thread that
// creates the dispatcher.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "encode/Unit_Dispatcher.h"

class QObject;

class TQtDispatcher : public TUiDispatcher {
  public:
    TQtDispatcher();
    ~TQtDispatcher() override;

    void RunAndWait(const TTask& Task) override;
    void RunLater(TTask Task) override;

  protected:
    void GateReleased() override;

  private:
    // One hand-off, and the flag its worker waits for.
    struct TCall {
        TTask Task;
        std::mutex Lock;
        std::condition_variable Ran;
        bool Done = false;
    };
    using TCallPtr = std::shared_ptr<TCall>;

    void Post(TCallPtr Call);
    void Deliver(const TCallPtr& Call);
    static void Run(const TCallPtr& Call);

    std::unique_ptr<QObject> Context;
    // Calls that reached the UI thread while the gate was held: a worker
    // may have passed the gate just before it closed.
    std::deque<TCallPtr> Deferred;
};
