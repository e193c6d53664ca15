#pragma once
// The signals the program answers: taken by one thread with sigwait, so
// that the answer runs as ordinary code (the host's loop) and no handler
// runs inside another thread's work. The children run in process groups of
// their own, so the terminal's Ctrl-C and Ctrl-Z reach only this program,
// which passes them on.

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP and SIGCONT.
sigset_t CliSignals();
// Blocks them in the calling thread, and so in every thread it starts
// later. Call it first in main, before any thread exists.
void BlockCliSignals();
// A reader that quits early (`| head`) ends only the printing: a write to
// its pipe then fails with EPIPE, and the runs go on. The children get the
// default action back before they exec (Unit_RunProcess).
void IgnoreBrokenPipes();

// The exit status of a run aborted by Signal: 128 + the signal, with
// SIGHUP answered as SIGTERM.
int AbortExitCode(int Signal);

// Takes the signals for the program's whole life. Until a taker is routed
// in, it answers as the default actions would: an abort signal ends the
// program at once with AbortExitCode (a check's children die with it), a
// stop signal stops it.
class TSignalThread {
  public:
    TSignalThread();
    // Wakes the thread with a blocked signal of its own and joins it.
    ~TSignalThread();
    TSignalThread(const TSignalThread&) = delete;
    TSignalThread& operator=(const TSignalThread&) = delete;

    // Taker runs on the signal thread, once for each signal taken.
    void Route(std::function<void(int Signal)> Taker);
    // Once it returns, the taker runs no more.
    void Release();

  private:
    void Serve();
    void Take(int Signal);

    std::mutex Lock;
    std::function<void(int Signal)> Taker;
    std::atomic<bool> Stopping{false};
    std::thread Thread;
};

// A taker routed in for one scope.
class TSignalRouting {
  public:
    TSignalRouting(TSignalThread& Signals, std::function<void(int Signal)> Taker)
        : Signals(Signals) {
        Signals.Route(std::move(Taker));
    }
    ~TSignalRouting() { Signals.Release(); }
    TSignalRouting(const TSignalRouting&) = delete;
    TSignalRouting& operator=(const TSignalRouting&) = delete;

  private:
    TSignalThread& Signals;
};
