// quellmark-cli: the window's encode, 2-pass and benchmark runs from a
// terminal or a script.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliUsageText.h"
#include "Unit_CliCluster.h"
#include "Unit_CliInfo.h"
#include "Unit_CliOptions.h"
#include "Unit_CliQueue.h"
#include "Unit_CliRun.h"
#include "Unit_CliSignals.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_BuildInfo.h"

int main(int Argc, char** Argv) {
    // Before any thread: every thread started later inherits the mask, so
    // that only the signal thread takes these signals.
    BlockCliSignals();
    IgnoreBrokenPipes();
    // As the window does: the encoder's Avisynth input loads the program
    // folder's library first.
    PutFolderFirstOnLibraryPath(GetAppDirectory());
    const TCliParse Parse = ParseCliArguments(std::vector<std::string>(Argv + 1, Argv + Argc));
    if (!Parse.Options) {
        Complain(Parse.Error);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", CliProgramName);
        return ExitRefused;
    }
    const TCliOptions& Options = *Parse.Options;
    // Before any thread reads the environment; the runs' children (a
    // Slurm task's --run-job among them) inherit the folder.
    if (!Options.QueueDir.empty())
        ::setenv("QUELLMARK_QUEUE_DIR", GetFullFilePath(Options.QueueDir).c_str(), 1);
    // The first thread; until a run routes them in, signals end or stop the
    // program as their default actions would.
    TSignalThread Signals;
    switch (Options.Mode) {
    case TCliMode::Help:
        std::fputs(CliHelpText(CliUsageTemplate).c_str(), stdout);
        return ExitCompleted;
    case TCliMode::Version:
        std::printf("%s %s (built %s)\n", CliProgramName, BuildVersion().c_str(),
                    BuildDate().c_str());
        return ExitCompleted;
    case TCliMode::X264Help:
        return PrintEncoderHelp(Options);
    case TCliMode::Info:
        return PrintSourceInfo(Options.Job.SourceFile, Options.Json);
    case TCliMode::Enqueue:
        return EnqueueCliJob(Options);
    case TCliMode::EnqueueFolder:
        return EnqueueCliFolder(Options);
    case TCliMode::ListQueue:
        return ListCliQueue(Options.Json, Options.ListedState);
    case TCliMode::RunQueue:
        return Options.Slurm ? RunCliQueueOnSlurm(Signals, Options)
                             : RunCliQueue(Signals, Options.Quiet);
    case TCliMode::RunJob:
        return RunCliQueueJob(Signals, Options.RunJobId, Options.Quiet);
    case TCliMode::Requeue:
        return RequeueCliJobs(Options.Targets, Options.Json);
    case TCliMode::RemoveFromQueue:
    case TCliMode::ClearQueue:
        return RemoveCliJobs(Options.Targets, Options.Json);
    case TCliMode::Encode:
    case TCliMode::Benchmark:
        break;
    }
    return RunCliJob(Options, Signals);
}
