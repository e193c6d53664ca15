#pragma once
// The queue handed to Slurm from a window. Slurm's commands wait for a
// controller that does not answer until their timeout, so every call to
// them runs on a thread of its own and its answer reaches the window on
// the window's thread. The window may go at any time: the thread then ends
// after its current call, and the jobs stay with Slurm.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "queue/Unit_Slurm.h"

class QObject;
struct TOwnerLink;

// What the watch has to tell after the hand-over and after each look.
struct TClusterNews {
    // The hand-over was refused (Error says why): nothing is followed.
    bool Refused = false;
    // A look failed (the next one tries again); "" when it went well.
    std::string Error;
    // The store's messages since the last news.
    std::vector<std::string> Messages;
    // Every job handed over has ended.
    bool Done = false;
};

// Answer gets SlurmUnavailable()'s text on Owner's thread, unless Owner
// went first.
void AskSlurmUsable(QObject* Owner, std::function<void(const std::string& Why)> Answer);

class TClusterWatch {
  public:
    // Hands the queue in Folder to Slurm and looks at it every second and
    // a half until its jobs have ended; OnNews runs on Owner's thread.
    // Owner outlives this object.
    TClusterWatch(QObject* Owner, const std::string& Folder, TSlurmOptions Options,
                  std::function<void(const TClusterNews&)> OnNews);
    // Stops following; the jobs handed over go on.
    ~TClusterWatch();
    TClusterWatch(const TClusterWatch&) = delete;
    TClusterWatch& operator=(const TClusterWatch&) = delete;

  private:
    std::shared_ptr<TOwnerLink> Link;
};
