#include "Unit_CliSignals.h"

#include <pthread.h>

#include <cstdlib>

sigset_t CliSignals() {
    sigset_t Set;
    ::sigemptyset(&Set);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
        ::sigaddset(&Set, Signal);
    return Set;
}

void BlockCliSignals() {
    const sigset_t Set = CliSignals();
    ::pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

void IgnoreBrokenPipes() {
    struct sigaction Ignore = {};
    Ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &Ignore, nullptr);
}

int AbortExitCode(int Signal) {
    return 128 + (Signal == SIGHUP ? SIGTERM : Signal);
}

TSignalThread::TSignalThread() : Thread([this] { Serve(); }) {}

TSignalThread::~TSignalThread() {
    Stopping.store(true);
    // Aimed at this thread alone, so the process sees no signal of its own.
    ::pthread_kill(Thread.native_handle(), SIGCONT);
    Thread.join();
}

void TSignalThread::Route(std::function<void(int Signal)> NewTaker) {
    const std::lock_guard<std::mutex> Guard(Lock);
    Taker = std::move(NewTaker);
}

void TSignalThread::Release() {
    const std::lock_guard<std::mutex> Guard(Lock);
    Taker = nullptr;
}

void TSignalThread::Serve() {
    const sigset_t Set = CliSignals();
    for (;;) {
        int Signal = 0;
        if (::sigwait(&Set, &Signal) != 0)
            continue;
        if (Stopping.load())
            return;
        Take(Signal);
    }
}

void TSignalThread::Take(int Signal) {
    const std::lock_guard<std::mutex> Guard(Lock);
    if (Taker) {
        Taker(Signal);
    } else if (Signal == SIGTSTP) {
        ::raise(SIGSTOP);
    } else if (Signal != SIGCONT) {
        std::_Exit(AbortExitCode(Signal));
    }
}
