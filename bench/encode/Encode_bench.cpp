// Overhead of the encoder thread: the same ffms encode run through TEncode
// and straight from x264, alternating, with the launcher's own processor
// time set against the encoder's.

#include "encode/Unit_CustomParams.h"
#include "encode/Unit_Dispatcher.h"
#include "encode/Unit_Encode.h"
#include "support/Brennvale_Paths.h"
#include "support/Unit_CommandText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// The nice value TEncode gives its children (below normal).
constexpr int ChildNice = 10;

// Clip is required; AppDir and WorkDir get defaults after parsing; Rounds and VersionRuns must be
// positive.
struct TOptions {
    std::string Clip;
    std::string AppDir;
    std::string WorkDir;
    int Rounds = 16;
    int VersionRuns = 20;
};

bool ParseOptions(int Argc, char** Argv, TOptions& Options) {
    // Pairs are read first and Argc's parity is checked afterwards; an odd Argc (program name plus
    // pairs) is needed, so a flag with no value fails even though the loop skipped it.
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
        else if (Arg == "--version-runs")
            Options.VersionRuns = std::atoi(Argv[I + 1]);
        else
            return false;
    }
    if (Argc % 2 == 0)
        return false;
    if (Options.AppDir.empty())
        Options.AppDir = (fs::path(GetAppDirectory()) / "../bin").lexically_normal().native();
    if (Options.WorkDir.empty())
        Options.WorkDir = fs::temp_directory_path().native();
    return !Options.Clip.empty() && Options.Rounds > 0 && Options.VersionRuns > 0;
}

// Owns a fresh folder made by mkdtemp under Parent and removes it with all its contents when
// destroyed; copying is deleted so only one object removes the folder.
class TTempDir {
  public:
    explicit TTempDir(const std::string& Parent) {
        std::string Template = Parent + "/qm-encode-bench-XXXXXX";
        if (!::mkdtemp(Template.data()))
            throw std::runtime_error("cannot create a folder in " + Parent);
        Dir = Template;
    }
    ~TTempDir() {
        // Errors during removal are ignored so the destructor cannot throw.
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return Dir; }

  private:
    std::string Dir;
};

// User plus system time for Who, either RUSAGE_SELF or RUSAGE_CHILDREN.
double CpuSeconds(int Who) {
    rusage Usage{};
    ::getrusage(Who, &Usage);
    const auto Seconds = [](const timeval& T) {
        return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6;
    };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

double SecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

// One run: wall time, this process's processor time (all its threads) and
// that of the children it reaped meanwhile.
struct TSample {
    double Wall = 0;
    double SelfCpu = 0;
    double ChildCpu = 0;
};

// Snapshots the clock and both processor counters when built; Take returns the differences. It has
// to be built before the work starts and Take called after the children are reaped, since reaped
// children are the only ones RUSAGE_CHILDREN counts.
class TSampler {
  public:
    TSampler()
        : Start(TClock::now()), Self(CpuSeconds(RUSAGE_SELF)),
          Children(CpuSeconds(RUSAGE_CHILDREN)) {}
    TSample Take() const {
        return {SecondsSince(Start), CpuSeconds(RUSAGE_SELF) - Self,
                CpuSeconds(RUSAGE_CHILDREN) - Children};
    }

  private:
    TClock::time_point Start;
    double Self;
    double Children;
};

// Args as one child at TEncode's nice value, output discarded; throws unless
// it exits 0.
TSample RunDirect(const std::vector<std::string>& Args) {
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    // Built before the fork so the child's processor time and the fork itself fall inside the
    // sample.
    const TSampler Sampler;
    const pid_t Pid = ::fork();
    // The child sets the nice value, sends all three standard descriptors to /dev/null and execs;
    // a failed exec exits 127, which the parent turns into an exception.
    if (Pid == 0) {
        ::setpriority(PRIO_PROCESS, 0, ChildNice);
        const int Null = ::open("/dev/null", O_RDWR);
        for (int Fd : {0, 1, 2})
            ::dup2(Null, Fd);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    // Retries waitpid on EINTR; a failed fork skips the wait and the check below throws.
    while (Pid > 0 && ::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    if (Pid < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error("failed: " + JoinCommandText(Args));
    return Sampler.Take();
}

// One TEncode run: its sample, the encoder command line read from the log, the two timed stretches
// around the encoder and how many times each UI callback ran.
struct TEncodeRun {
    TSample Sample;
    std::string CommandLine;
    // From the start to the encoder's command line in the log: the revision
    // query and the preparation of the source.
    double ToEncoder = 0;
    // From the finish notification to the object's end: the join and the
    // log file.
    double AfterEncoder = 0;
    int LogCalls = 0;
    int StatusCalls = 0;
    int ProgressCalls = 0;
};

TEncodeRun RunEncode(const TEncodeJob& Job, const TOptions& Options, const std::string& Temp) {
    TEncodeRun Run;
    const TSampler Sampler;
    const auto Start = TClock::now();
    // Set when the marker line is logged, so the next log line is taken as the command line and
    // stamps ToEncoder.
    bool NextIsCommand = false;
    bool Done = false;
    // The callbacks only touch Run, NextIsCommand and Done, all locals of this call, so each run
    // counts from zero.
    TLoopDispatcher Ui;
    auto Encode = std::make_unique<TEncode>(
        Job, Ui,
        [&](const std::string& Text) {
            ++Run.LogCalls;
            if (NextIsCommand) {
                Run.CommandLine = Text;
                Run.ToEncoder = SecondsSince(Start);
            }
            NextIsCommand = Text == "Commandline for x264:";
        },
        [&](const TRunStatus&) { ++Run.StatusCalls; }, [&](int32_t) { ++Run.ProgressCalls; });
    Encode->AppDir = Options.AppDir;
    Encode->AppDataDir = Temp;
    Encode->TempDir = Temp;
    TClock::time_point Notified;
    // Stamps the notification time, waits for the encode through WaitFor, then sets Done so the
    // event loop below can return.
    Encode->OnTerminate = [&] {
        Notified = TClock::now();
        Encode->WaitFor();
        Done = true;
    };
    Encode->Start();
    // Runs the dispatcher until Done is set; a false return after ten minutes is treated as a
    // hang.
    if (!Ui.ProcessEvents([&] { return Done; }, std::chrono::minutes(10)))
        throw std::runtime_error("TEncode did not finish within 10 minutes");
    const TEncodeResult Result = Encode->GetResult();
    // The object is destroyed before AfterEncoder and the sample are taken, so its destruction is
    // part of both.
    Encode.reset();
    Run.AfterEncoder = SecondsSince(Notified);
    Run.Sample = Sampler.Take();
    // A run that did not complete or never logged a command line is an error, because the direct
    // runs depend on that line.
    if (Result != encCompleted || Run.CommandLine.empty())
        throw std::runtime_error("TEncode did not complete the encode");
    return Run;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

double Mean(const std::vector<double>& Values) {
    return std::accumulate(Values.begin(), Values.end(), 0.0) / static_cast<double>(Values.size());
}

// Maps each row to one double, e.g. the wall time of every sample, so Median, Mean and the sums
// work on plain vectors.
template <typename T, typename F> std::vector<double> Column(const std::vector<T>& Rows, F Get) {
    std::vector<double> Values;
    for (const T& Row : Rows)
        Values.push_back(Get(Row));
    return Values;
}

// Direct and Encode hold one entry per round, in the same order; Version holds the runs of x264
// --version.
struct TResults {
    std::vector<TSample> Direct;
    std::vector<TEncodeRun> Encode;
    std::vector<TSample> Version;
};

// CRF 23 with the Ultrafast preset, writing to out.mkv in the temporary folder, so every run
// overwrites the same output.
TEncodeJob MakeJob(const TOptions& Options, const std::string& Temp) {
    TEncodeJob Job;
    Job.SourceFile = Options.Clip;
    Job.OutputFile = Temp + "/out.mkv";
    Job.Settings.RCMode = rcCRF;
    Job.Settings.RCValue = 23;
    Job.Settings.Preset = "Ultrafast";
    Job.Settings.Tune = "None";
    Job.Settings.Profile = "High";
    return Job;
}

TResults Measure(const TOptions& Options, const std::string& Temp) {
    const TEncodeJob Job = MakeJob(Options, Temp);
    TResults Results;
    // Warm-up: TEncode builds the index that every later run reuses, and
    // tells the command line that the direct runs repeat.
    std::fprintf(stderr, "warm-up\n");
    // The warm-up encode's logged command line is split back into words and becomes the direct
    // command for every round.
    const std::vector<std::string> Args =
        SplitShellWords(RunEncode(Job, Options, Temp).CommandLine).Words;
    // One direct warm-up run, so both sides start the rounds warm.
    RunDirect(Args);
    for (int Round = 1; Round <= Options.Rounds; ++Round) {
        std::fprintf(stderr, "round %d of %d\n", Round, Options.Rounds);
        Results.Direct.push_back(RunDirect(Args));
        Results.Encode.push_back(RunEncode(Job, Options, Temp));
        // Every round checks that TEncode's command line still joins to the same text as the
        // direct arguments, so both sides keep encoding the same way.
        if (Results.Encode.back().CommandLine != JoinCommandText(Args))
            throw std::runtime_error("TEncode's command line changed between runs");
    }
    // Args.front() is the encoder program; --version runs are timed after the rounds.
    for (int Run = 0; Run < Options.VersionRuns; ++Run)
        Results.Version.push_back(RunDirect({Args.front(), "--version"}));
    return Results;
}

// Launcher ms is this process's processor time over the TEncode run, all its threads included;
// children s is that of the children reaped during it.
void ReportRounds(const TResults& R) {
    std::printf("round  direct s  TEncode s  ratio   launcher ms  children s\n");
    for (std::size_t I = 0; I < R.Direct.size(); ++I) {
        const TSample& D = R.Direct[I];
        const TSample& E = R.Encode[I].Sample;
        std::printf("%5zu  %8.3f  %9.3f  %6.4f  %11.2f  %10.3f\n", I + 1, D.Wall, E.Wall,
                    E.Wall / D.Wall, 1000 * E.SelfCpu, E.ChildCpu);
    }
    std::printf("\n");
}

void ReportWall(const TResults& R) {
    const std::vector<double> Direct = Column(R.Direct, [](const TSample& S) { return S.Wall; });
    std::vector<double> Ratio;
    std::vector<double> EncodeStep;
    for (std::size_t I = 0; I < Direct.size(); ++I) {
        const TEncodeRun& E = R.Encode[I];
        Ratio.push_back(E.Sample.Wall / Direct[I]);
        // Leaves out the time before the encoder's command line was logged, e.g. a 10.2 s run with
        // ToEncoder 0.15 s against a 10.0 s direct run gives 1.005.
        EncodeStep.push_back((E.Sample.Wall - E.ToEncoder) / Direct[I]);
    }
    const std::vector<double> Encode =
        Column(R.Encode, [](const TEncodeRun& E) { return E.Sample.Wall; });
    std::printf("wall time            median   mean     min      max\n");
    const auto Row = [](const char* Name, const std::vector<double>& V, const char* Unit) {
        std::printf("%-20s %-8.4f %-8.4f %-8.4f %-8.4f %s\n", Name, Median(V), Mean(V),
                    *std::min_element(V.begin(), V.end()), *std::max_element(V.begin(), V.end()),
                    Unit);
    };
    Row("direct x264", Direct, "s");
    Row("TEncode", Encode, "s");
    Row("TEncode / direct", Ratio, "(per round)");
    // Without the revision query and the setup before the encoder starts.
    Row("encode step / direct", EncodeStep, "(per round)");
    // Differs from the median per-round ratio: a single slow round moves the means but hardly the
    // median.
    std::printf("ratio of the means %.4f\n", Mean(Encode) / Mean(Direct));
}

void ReportCpu(const TResults& R) {
    const auto Sum = [](const std::vector<double>& V) {
        return std::accumulate(V.begin(), V.end(), 0.0);
    };
    const double Launcher =
        Sum(Column(R.Encode, [](const TEncodeRun& E) { return E.Sample.SelfCpu; }));
    const double Children =
        Sum(Column(R.Encode, [](const TEncodeRun& E) { return E.Sample.ChildCpu; }));
    const double DirectSelf = Sum(Column(R.Direct, [](const TSample& S) { return S.SelfCpu; }));
    const double DirectChildren =
        Sum(Column(R.Direct, [](const TSample& S) { return S.ChildCpu; }));
    // The direct and TEncode vectors have the same length, one entry per round, so this count
    // divides both sides' sums.
    const double Runs = static_cast<double>(R.Encode.size());
    std::printf("\nprocessor time per run (user + sys)\n");
    std::printf(
        "TEncode runs      launcher %.4f s, children %.3f s: launcher %.3f %% of children\n",
        Launcher / Runs, Children / Runs, 100 * Launcher / Children);
    std::printf("direct runs       launcher %.4f s, x264 %.3f s; TEncode's children / direct "
                "x264 %.4f\n",
                DirectSelf / Runs, DirectChildren / Runs, Children / DirectChildren);
    // Per-run share, so a single heavy run shows up in the maximum rather than being averaged
    // away.
    const std::vector<double> Ratio = Column(
        R.Encode, [](const TEncodeRun& E) { return 100 * E.Sample.SelfCpu / E.Sample.ChildCpu; });
    std::printf("launcher share per TEncode run: median %.3f %%, max %.3f %%\n", Median(Ratio),
                *std::max_element(Ratio.begin(), Ratio.end()));
}

void ReportSteps(const TResults& R) {
    // Puts the cost of the revision query, measured alone, against the median direct encode and
    // against TEncode's time before and after the encoder.
    const std::vector<double> Version = Column(R.Version, [](const TSample& S) { return S.Wall; });
    const std::vector<double> VersionCpu =
        Column(R.Version, [](const TSample& S) { return S.ChildCpu; });
    const double Direct = Median(Column(R.Direct, [](const TSample& S) { return S.Wall; }));
    // Both stretches are medians over the rounds; their sum over the direct median gives the fixed
    // overhead as a fraction of one encode.
    const double Before = Median(Column(R.Encode, [](const TEncodeRun& E) { return E.ToEncoder; }));
    const double After =
        Median(Column(R.Encode, [](const TEncodeRun& E) { return E.AfterEncoder; }));
    std::printf("\nx264 --version alone (%zu runs): median %.2f ms wall, %.2f ms CPU; %.4f of the "
                "direct encode's median wall time\n",
                Version.size(), 1000 * Median(Version), 1000 * Median(VersionCpu),
                Median(Version) / Direct);
    std::printf("TEncode start to encoder command: median %.2f ms (revision query, source "
                "preparation, hand-offs)\n",
                1000 * Before);
    std::printf("TEncode finish notification to its end: median %.2f ms (join, log file)\n",
                1000 * After);
    std::printf("both together: %.4f of the direct encode's median wall time\n",
                (Before + After) / Direct);
    // The call counts come from the last round only.
    const TEncodeRun& Last = R.Encode.back();
    std::printf("UI hand-offs in the last TEncode run: %d log, %d status, %d progress\n",
                Last.LogCalls, Last.StatusCalls, Last.ProgressCalls);
}

} // namespace

int main(int Argc, char** Argv) {
    TOptions Options;
    if (!ParseOptions(Argc, Argv, Options)) {
        std::fprintf(stderr, "usage: bench_encode --clip FILE [--rounds N] [--version-runs N] "
                             "[--app PROGRAM_FOLDER] [--work FOLDER]\n");
        return 2;
    }
    try {
        // The folder lives until the end of the try block and is removed on success or on an
        // exception.
        const TTempDir Temp(Options.WorkDir);
        const TResults Results = Measure(Options, Temp.Path());
        // Progress lines went to standard error; flushing it first keeps them ahead of the report
        // on a shared terminal.
        std::fflush(stderr);
        std::printf("clip: %s, %d rounds after a warm-up, %u cores, children at nice %d\n",
                    Options.Clip.c_str(), Options.Rounds, std::thread::hardware_concurrency(),
                    ChildNice);
        std::printf("command: %s\n\n", Results.Encode.back().CommandLine.c_str());
        ReportRounds(Results);
        ReportWall(Results);
        ReportCpu(Results);
        ReportSteps(Results);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "bench_encode: %s\n", Error.what());
        return 1;
    }
    return 0;
}
