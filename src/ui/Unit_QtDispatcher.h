#pragma once
// The encoder thread's hand-offs to the Qt event loop of the thread that
// creates the dispatcher.

#include <memory>

#include "encode/Unit_Dispatcher.h"

class QObject;

class TQtDispatcher : public TUiDispatcher {
  public:
    TQtDispatcher();
    ~TQtDispatcher() override;

    void RunAndWait(const TTask& Task) override;
    void RunLater(TTask Task) override;

  private:
    std::unique_ptr<QObject> Context;
};
