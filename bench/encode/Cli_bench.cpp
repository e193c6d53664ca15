// quellmark-cli against x264 alone: the same ffms encode run both ways,
// alternating, wall time from fork to reaping.

#include "encode/Unit_CustomParams.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_CommandText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// The nice value the process runner gives the encoder; the direct runs get
// the same.
constexpr int ChildNice = 10;

// Clip is required; AppDir and WorkDir get defaults after parsing; Rounds needs to be at least 5.
struct TOptions {
    std::string Clip;
    std::string AppDir;
    std::string WorkDir;
    int Rounds = 7;
};

bool ParseOptions(int Argc, char** Argv, TOptions& Options) {
    // The program name plus flag/value pairs always makes Argc odd, so an even count means a flag
    // lacks its value.
    if (Argc % 2 == 0)
        return false;
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string Arg = Argv[I];
        if (Arg == "--clip")
            Options.Clip = Argv[I + 1];
        else if (Arg == "--app")
            Options.AppDir = Argv[I + 1];
        else if (Arg == "--work")
            Options.WorkDir = Argv[I + 1];
        else if (Arg == "--rounds")
            Options.Rounds = std::atoi(Argv[I + 1]);
        else
            return false;
    }
    if (Options.AppDir.empty())
        Options.AppDir = (fs::path(GetAppDirectory()) / "../bin").lexically_normal().native();
    if (Options.WorkDir.empty())
        Options.WorkDir = fs::temp_directory_path().native();
    return !Options.Clip.empty() && Options.Rounds >= 5;
}

// Runs Args with standard error into ErrFile (or /dev/null) and returns the
// wall time; throws unless it exits 0.
double Run(const std::vector<std::string>& Args, int Nice, const std::string& ErrFile = {}) {
    // Argv points into the strings of Args and is built before the fork, so Args must stay alive
    // until execv.
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // The clock starts before the fork, so the time covers fork, exec, the run and the reaping.
    const auto Start = TClock::now();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::setpriority(PRIO_PROCESS, 0, Nice);
        const int Null = ::open("/dev/null", O_RDWR);
        for (int Fd : {0, 1, 2})
            ::dup2(Null, Fd);
        if (!ErrFile.empty())
            ::dup2(::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    // waitpid is retried when a signal interrupts it; if fork failed, Pid is negative, the wait is
    // skipped and the check below throws.
    while (Pid > 0 && ::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    if (Pid < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("failed: " + JoinCommandText(Args));
    return Seconds;
}

// The line after "Commandline for x264:" in the CLI's log.
std::string LoggedCommand(const std::string& ErrFile) {
    std::ifstream In(ErrFile);
    bool Next = false;
    // Next is set after each line from that line's text, so the line following the marker is
    // returned; a marker that is missing or last ends in the throw.
    for (std::string Line; std::getline(In, Line); Next = Line == "Commandline for x264:")
        if (Next)
            return Line;
    throw std::runtime_error("no command line in " + ErrFile);
}

// Takes a copy to sort, e.g. {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

double Mean(const std::vector<double>& Values) {
    return std::accumulate(Values.begin(), Values.end(), 0.0) / static_cast<double>(Values.size());
}

// The fixed cost the CLI adds to every encode: the check reads the
// encoder's full help, the encoder thread asks for its revision.
void ReportFixedCosts(const std::string& Encoder, int Runs) {
    // Each option runs Runs times at nice 0 with output discarded, and the median is printed in
    // milliseconds.
    for (const char* Option : {"--version", "--fullhelp"}) {
        std::vector<double> Seconds;
        for (int I = 0; I < Runs; ++I)
            Seconds.push_back(Run({Encoder, Option}, 0));
        std::printf("x264 %s: median %.1f ms over %d runs\n", Option, 1000 * Median(Seconds), Runs);
    }
}

// Direct and Cli are paired by round and read with the same index; a ratio above 1 means the CLI
// round was slower, e.g. 2.2 s / 2.0 s prints 1.100.
void Report(const std::vector<double>& Direct, const std::vector<double>& Cli) {
    std::vector<double> Ratios;
    std::printf("round  direct s  cli s   ratio\n");
    for (std::size_t I = 0; I < Direct.size(); ++I) {
        Ratios.push_back(Cli[I] / Direct[I]);
        std::printf("%5zu  %8.3f  %6.3f  %.3f\n", I + 1, Direct[I], Cli[I], Ratios.back());
    }
    std::printf("median wall: direct %.3f s, cli %.3f s, ratio of medians %.3f\n", Median(Direct),
                Median(Cli), Median(Cli) / Median(Direct));
    std::printf("per-round ratio: median %.3f, mean %.3f, min %.3f, max %.3f\n", Median(Ratios),
                Mean(Ratios), *std::min_element(Ratios.begin(), Ratios.end()),
                *std::max_element(Ratios.begin(), Ratios.end()));
}

} // namespace

int main(int Argc, char** Argv) {
    TOptions Options;
    if (!ParseOptions(Argc, Argv, Options)) {
        std::fprintf(stderr, "usage: bench_cli --clip FILE [--rounds N (5 or more)] "
                             "[--app PROGRAM_FOLDER] [--work FOLDER]\n");
        return 2;
    }
    try {
        // mkdtemp replaces the XXXXXX in Work's own buffer, so Work holds the path of the new
        // folder afterwards.
        std::string Work = Options.WorkDir + "/qm-cli-bench-XXXXXX";
        if (!::mkdtemp(Work.data()))
            throw std::runtime_error("cannot create a folder in " + Options.WorkDir);
        // The CLI's log file and index cache stay in the run's own folder.
        ::setenv("XDG_STATE_HOME", Work.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", Work.c_str(), 1);
        const std::vector<std::string> Cli = {Options.AppDir + "/quellmark-cli",
                                              "-y",
                                              "--preset",
                                              "ultrafast",
                                              "--crf",
                                              "23",
                                              Options.Clip,
                                              "-o",
                                              Work + "/out.mkv"};
        // Warm-up: the CLI builds the index every later run reuses and logs
        // the command line that the direct runs repeat.
        std::fprintf(stderr, "warm-up\n");
        // The CLI always runs at nice 0, the direct encoder at ChildNice, following the note on
        // ChildNice.
        Run(Cli, 0, Work + "/warm-up.txt");
        const std::vector<std::string> Direct =
            SplitShellWords(LoggedCommand(Work + "/warm-up.txt")).Words;
        // One direct run before the rounds, so the direct side also has a warm start.
        Run(Direct, ChildNice);
        std::vector<double> DirectSeconds, CliSeconds;
        // Direct and CLI alternate within each round, so slow drift in load falls on both.
        for (int Round = 1; Round <= Options.Rounds; ++Round) {
            std::fprintf(stderr, "round %d of %d\n", Round, Options.Rounds);
            DirectSeconds.push_back(Run(Direct, ChildNice));
            CliSeconds.push_back(Run(Cli, 0));
        }
        // The work folder is removed only on success; an exception leaves it in place.
        fs::remove_all(Work);
        Report(DirectSeconds, CliSeconds);
        // Direct.front() is the encoder program from the logged command line.
        ReportFixedCosts(Direct.front(), 10);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "bench_cli: %s\n", Error.what());
        return 1;
    }
    return 0;
}
