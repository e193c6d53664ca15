// Throughput of the runner's capture against `cat > /dev/null` on the same
// stream of progress lines, and the memory the runner needs for it.

#include "process/Unit_RunProcess.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_CommandText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// MiB is passed to the source program as its size argument, so it sets how much text every
// measured pipeline moves; Runs is how many times each of the three pipelines runs.
struct TOptions {
    long long MiB = 1024;
    int Runs = 5;
};

TOptions ParseOptions(int Argc, char** Argv) {
    TOptions Options;
    // Arguments are read in pairs: an unknown flag and its value are skipped, and a last flag with
    // no value is ignored because I + 1 must stay below Argc.
    for (int I = 1; I + 1 < Argc; I += 2) {
        if (std::strcmp(Argv[I], "--mib") == 0)
            Options.MiB = std::atoll(Argv[I + 1]);
        else if (std::strcmp(Argv[I], "--runs") == 0)
            Options.Runs = std::atoi(Argv[I + 1]);
    }
    return Options;
}

// ru_maxrss is this process's high-water mark, which Linux reports in kilobytes; it never falls,
// so the value after the runs is the peak of the whole benchmark.
long PeakKiB() {
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

double Seconds(const timeval& T) {
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6;
}

// Processor time of this program and of every child it has reaped: the
// whole pipeline, less open to the load of other programs than wall time.
double CpuSeconds() {
    double Total = 0;
    for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage Usage{};
        ::getrusage(Who, &Usage);
        Total += Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
    }
    return Total;
}

// One measured run: wall seconds, processor seconds of this process and its reaped children over
// the run, the lines the runner kept, and its result.
struct TMeasure {
    double Seconds = 0;
    double Cpu = 0;
    std::vector<std::string> Lines;
    TRunResult Result = runNotStarted;
};

TMeasure Measure(const std::vector<std::string>& CommandLine, bool Shell,
                 const TLineFilter& Filter) {
    TRunProcess Runner;
    Runner.UseCommandShell = Shell;
    Runner.LineFilter = Filter;
    // Both counters are cumulative, so the run's share is a difference; RUSAGE_CHILDREN only grows
    // once a child has been reaped.
    const double CpuStart = CpuSeconds();
    auto Start = std::chrono::steady_clock::now();
    TMeasure M;
    M.Result = Runner.Run(CommandLine);
    M.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    M.Cpu = CpuSeconds() - CpuStart;
    Runner.GetLines(M.Lines);
    return M;
}

// Each minimum is kept on its own, so the best wall time and the best processor time may come from
// different runs; 1e300 is replaced by the first real value.
struct TBest {
    double Seconds = 1e300;
    double Cpu = 1e300;
    void Add(const TMeasure& M) {
        Seconds = std::min(Seconds, M.Seconds);
        Cpu = std::min(Cpu, M.Cpu);
    }
};

// Rate is MiB over the best wall time, e.g. 1024 MiB in 2 s prints 512 MiB/s; CPU per GiB scales
// the best processor time by 1024 / MiB, so 1.5 s for 1024 MiB prints 1.50.
void Report(const char* Name, const TBest& Best, double MiB) {
    std::printf("%-18s %7.0f MiB/s  %5.2f s CPU per GiB\n", Name, MiB / Best.Seconds,
                Best.Cpu * 1024 / MiB);
}

} // namespace

int main(int Argc, char** Argv) {
    const TOptions Options = ParseOptions(Argc, Argv);
    const std::string Source = GetAppDirectory() + "/capture_bench_source";
    const std::string Size = std::to_string(Options.MiB);
    const std::string Piped = JoinCommandText({Source, Size});
    // True for any line whose first character is not '['; every progress line the source writes
    // begins with '['.
    const TLineFilter Progress = [](const std::string& Line) { return Line[0] != '['; };

    const long PeakBefore = PeakKiB();
    TBest Alone, Cat, Runner;
    TMeasure Last;
    // The three pipelines alternate within each run, so a change in machine load touches all of
    // them; only the last one skips the shell and runs the source directly.
    for (int Run = 0; Run < Options.Runs; ++Run) {
        Alone.Add(Measure({Piped + " > /dev/null"}, true, nullptr));
        Cat.Add(Measure({Piped + " | cat > /dev/null"}, true, nullptr));
        Last = Measure({Source, Size}, false, Progress);
        Runner.Add(Last);
    }
    const long PeakAfter = PeakKiB();

    const double MiB = static_cast<double>(Options.MiB);
    std::printf("stream: %lld MiB of progress lines, best of %d runs\n", Options.MiB, Options.Runs);
    Report("source > /dev/null", Alone, MiB);
    Report("cat > /dev/null", Cat, MiB);
    Report("TRunProcess", Runner, MiB);
    // Cat's best time over the runner's, e.g. 1.0 s / 1.25 s prints 0.80: the runner reaches 80 %
    // of cat's rate.
    std::printf("TRunProcess / cat  %.2f of the rate\n", Cat.Seconds / Runner.Seconds);
    std::printf("peak RSS         %ld KiB before, %ld KiB after\n", PeakBefore, PeakAfter);
    std::printf("last run: result %d, %zu lines:\n", Last.Result, Last.Lines.size());
    for (const std::string& Line : Last.Lines)
        std::printf("  %s\n", Line.c_str());
    // Only the last runner run decides the exit status.
    return Last.Result == runOk ? 0 : 1;
}
