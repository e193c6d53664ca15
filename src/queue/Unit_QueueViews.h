#pragma once
// How the windows around the queue reach one another without knowing each
// other's classes: the desk where a job is put together (the main window)
// answers the queue's and the history's requests, and the queue's events
// tell every view what happened.

#include <functional>
#include <utility>
#include <vector>

#include "Unit_QueueStore.h"

class TQueueEvents {
  public:
    using TListener = std::function<void()>;
    using TRunListener = std::function<void(bool Running)>;

    void OnChanged(TListener Listener) { ChangedListeners.push_back(std::move(Listener)); }
    void OnRunning(TRunListener Listener) { RunListeners.push_back(std::move(Listener)); }
    void OnHistoryWanted(TListener Listener) { HistoryListeners.push_back(std::move(Listener)); }

    // This process has changed the queue file: every view reads it again
    // now, before its folder watch would tell.
    void Changed() const { Tell(ChangedListeners); }
    // A queue run of this process has started or ended.
    void RunningChanged(bool Running) const {
        for (const TRunListener& Listener : RunListeners)
            Listener(Running);
    }
    // The user asked to see the run history.
    void HistoryWanted() const { Tell(HistoryListeners); }

  private:
    static void Tell(const std::vector<TListener>& Listeners) {
        for (const TListener& Listener : Listeners)
            Listener();
    }

    std::vector<TListener> ChangedListeners;
    std::vector<TRunListener> RunListeners;
    std::vector<TListener> HistoryListeners;
};

class TJobDesk {
  public:
    virtual ~TJobDesk() = default;

    // The job the desk shows.
    virtual TEncodeJob CurrentJob() const = 0;
    // The check of a run for a job that is not on the desk (a folder
    // batch's first); true when it passed, else the refusal is shown.
    virtual bool CheckQueueJob(const TEncodeJob& Job) = 0;
    // The desk's job into Store (or in place of the job being edited);
    // true when saved.
    virtual bool AddToQueue(TQueueStore& Store) = 0;
    // A waiting job onto the desk, until it is put back.
    virtual void BeginEditJob(const TQueueJob& Job) = 0;
    // Source, output and settings onto the desk, as "Run again" wants.
    virtual void ApplyJob(const TEncodeJob& Job) = 0;
    // The when-done action ends the program.
    virtual void CloseProgram() = 0;
    virtual TQueueEvents& QueueEvents() = 0;
};
