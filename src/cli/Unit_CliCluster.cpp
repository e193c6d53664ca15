#include "Unit_CliCluster.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "Unit_CliRun.h"
#include "queue/Unit_ClusterRun.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_TextFile.h"

namespace {

constexpr auto LookEvery = std::chrono::seconds(1);

TSlurmOptions SlurmOptionsOf(const TCliOptions& Options) {
    TSlurmOptions Slurm;
    Slurm.Partition = Options.SlurmPartition;
    Slurm.ExtraArgs = Options.SlurmArgs;
    Slurm.Program = Options.SlurmProgram.empty()
                        ? GetAppDirectory() + PathDelim + "quellmark-cli"
                        : Options.SlurmProgram;
    Slurm.QueueFolder = QueueFolder();
    return Slurm;
}

void PrintLine(const std::string& Text) {
    std::printf("%s\n", Text.c_str());
    std::fflush(stdout);
}

// "2 of 6 ended; running on n1, n2; 3 waiting", when it changed.
std::string Progress(const std::vector<TQueueJob>& Pending, size_t EndedCount) {
    std::map<std::string, int> Nodes;
    size_t Waiting = 0;
    for (const TQueueJob& Job : Pending)
        if (Job.State == TJobState::Running)
            ++Nodes[Job.Node];
        else
            ++Waiting;
    std::string Text = std::to_string(EndedCount) + " of " +
                       std::to_string(EndedCount + Pending.size()) + " ended";
    if (!Nodes.empty()) {
        Text += "; running on";
        for (const auto& [Node, Count] : Nodes)
            Text += " " + Node + (Count > 1 ? " (" + std::to_string(Count) + ")" : "") + ",";
        Text.pop_back();
    }
    return Text + "; " + std::to_string(Waiting) + " waiting";
}

// The answer from the terminal; no terminal answers no.
bool AskToCancel() {
    const TDescriptor Terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC));
    if (Terminal.Get() < 0)
        return false;
    const std::string Question = "\nCancel the submitted jobs on the cluster? [y/N] ";
    if (!WriteAllTo(Terminal.Get(), Question))
        return false;
    char Answer = 0;
    return ::read(Terminal.Get(), &Answer, 1) == 1 && (Answer == 'y' || Answer == 'Y');
}

class TCliClusterSession {
  public:
    TCliClusterSession(TSignalThread& Signals, const TCliOptions& Options)
        : Signals(Signals), Options(Options), Run(Store, SlurmOptionsOf(Options)) {}
    int Start();

  private:
    int Watch();
    int Interrupted(int Signal);
    void TellEnded(const TQueueJob& Job);
    void ComplainAll();

    TSignalThread& Signals;
    const TCliOptions& Options;
    TQueueStore Store;
    TClusterRun Run;
    std::atomic<int> Signal{0};
    size_t EndedCount = 0;
    bool AnyFailed = false;
};

void TCliClusterSession::ComplainAll() {
    for (const std::string& Message : Store.TakeMessages())
        Complain(Message);
}

void TCliClusterSession::TellEnded(const TQueueJob& Job) {
    ++EndedCount;
    AnyFailed = AnyFailed || Job.State != TJobState::Completed;
    PrintLine(std::string(JobStateName(Job.State)) + "\t" + Job.SourceFile + "\t" +
              Job.OutputFile);
    if (!Options.Quiet)
        std::fprintf(stderr, "[Job %s on %s: %s]\n", Job.Id.c_str(),
                     Job.Node.empty() ? "no node" : Job.Node.c_str(), JobStateName(Job.State));
}

int TCliClusterSession::Interrupted(int Taken) {
    if (AskToCancel()) {
        CancelSlurmJobs(Run.PendingTasks());
        std::fprintf(stderr, "The submitted jobs were cancelled.\n");
    } else {
        std::fprintf(stderr, "The submitted jobs go on; --list-queue follows them.\n");
    }
    return AbortExitCode(Taken);
}

int TCliClusterSession::Watch() {
    const TSignalRouting Routing(Signals, [this](int Taken) { Signal.store(Taken); });
    std::string Shown;
    while (!Run.Done()) {
        for (auto Waited = std::chrono::milliseconds(0); Waited < LookEvery && Signal == 0;
             Waited += std::chrono::milliseconds(50))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Signal != 0)
            return Interrupted(Signal);
        std::vector<TQueueJob> Ended;
        std::string Error;
        if (!Run.Look(Ended, Error))
            Complain(Error);
        ComplainAll();
        for (const TQueueJob& Job : Ended)
            TellEnded(Job);
        const std::string Now = Progress(Run.Pending(), EndedCount);
        if (!Options.Quiet && Now != Shown)
            std::fprintf(stderr, "[Cluster: %s]\n", Now.c_str());
        Shown = Now;
    }
    return AnyFailed ? ExitFailed : ExitCompleted;
}

int TCliClusterSession::Start() {
    if (const std::string Why = SlurmUnavailable(); !Why.empty()) {
        Complain("Slurm cannot be used: " + Why);
        return ExitRefused;
    }
    std::string Error;
    const bool Submitted = Run.Submit(Error);
    ComplainAll();
    for (const TQueueJob& Job : Run.Submitted())
        PrintLine(Job.Id + "\t" + Job.SlurmJob);
    if (!Submitted) {
        Complain(Error);
        // What was handed over before the refusal is followed all the same.
        if (Run.Done())
            return ExitRefused;
    }
    if (Options.Detach)
        return Submitted ? ExitCompleted : ExitRefused;
    const int Watched = Watch();
    return Submitted ? Watched : std::max(Watched, ExitFailed);
}

} // namespace

int RunCliQueueOnSlurm(TSignalThread& Signals, const TCliOptions& Options) {
    TCliClusterSession Session(Signals, Options);
    return Session.Start();
}
