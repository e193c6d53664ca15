#pragma once
// Runs one console program at a time as a child process, records what it
// writes to standard output and standard error as text lines, and reports
// how the run ended. Every child started with UseJobObject leads a process
// group of its own; the unit keeps the set of those groups so that abort,
// suspend and resume reach everything a child has started in turn.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum TProcessPriority : uint8_t {
    ppIdle = 0,
    ppBelowNormal = 1,
    ppNormal = 2,
    ppAboveNormal = 3,
    ppHigh = 4,
    ppRealtime = 5,
};

enum TRunResult : int32_t {
    runOk = 0,
    runNotStarted = 1,
    runNonZeroExit = 2,
    runAborted = 3,
};

// A line in (without its line break); true for a regular line, false for a
// transient one that the next line supersedes, such as a progress line.
using TLineFilter = std::function<bool(const std::string&)>;

// One lock for all runners: the runner state, the process groups and their
// suspended flag. Never held while a child runs or its output is read.
extern std::mutex RunnerLock;

// The output side of a runner: cuts captured bytes into lines, collapses
// runs of transient lines and writes the tail of each run. Knows nothing of
// processes, so every rule can be checked on plain byte chunks.
class TLineRecorder {
  public:
    // Forgets the previous run's pending text, held line and byte count.
    void StartRun();
    // One chunk as read from the pipe. A zero byte ends the chunk's text;
    // the bytes after it are dropped but still counted.
    void TakeChunk(const char* Data, std::size_t Size, const TLineFilter& Filter);

    void Append(const std::string& Line) { Lines.push_back(Line); }

    void AddNotStartedTail();
    void AddCaptureTail();
    void AddAbortTail();
    void AddExitTail(uint32_t ExitCode, bool Capturing);

    const std::vector<std::string>& GetLines() const { return Lines; }
    const std::string& GetPendingText() const { return PendingText; }
    const std::string& GetHeldTransientLine() const { return HeldTransientLine; }
    uint32_t GetBytesCaptured() const { return BytesCaptured; }

  private:
    void SplitLines(const char* Text, std::size_t Size, const TLineFilter& Filter);
    void DeliverLine(std::string& Line, const TLineFilter& Filter);
    void FlushHeldTransientLine();

    std::vector<std::string> Lines;
    std::string PendingText;
    std::string HeldTransientLine;
    // Reused for every delivered line, so a flood of progress lines costs
    // no allocation per line.
    std::string Scratch;
    uint32_t BytesCaptured = 0;
};

class TRunProcess {
  public:
    TRunProcess() = default;
    virtual ~TRunProcess() = default;
    TRunProcess(const TRunProcess&) = delete;
    TRunProcess& operator=(const TRunProcess&) = delete;

    // Starts the child, records its output, blocks until it has ended and
    // records the tail. Args reach execve as they are, the program first.
    // runNotStarted when this runner already has a child.
    TRunResult Run(const std::vector<std::string>& Args);
    // Any thread. Kills the running child, which then reports AbortExitCode
    // (one that has already ended keeps its own outcome); with KillGroup also
    // every process group the runners have started.
    void Abort(uint32_t AbortExitCode, bool KillGroup);
    bool IsRunning();
    // Only while no child runs; otherwise they do nothing.
    void AddLine(const std::string& Line);
    void GetLines(std::vector<std::string>& Destination);
    // Any thread. Stop or continue every process of every group; true when
    // at least one group was signalled. A repeat of the current state is false.
    bool SuspendChildren();
    bool ResumeChildren();

    // Settings, written by the owner before Run.
    std::string WorkingDirectory;
    // 259 while a child runs. A child ended by Abort reports Abort's code,
    // one killed along with the whole group 42, one killed by any other
    // signal N 128 + N.
    uint32_t ExitCode = 0;
    TProcessPriority Priority = ppNormal;
    bool CaptureOutput = true;
    // Runs "/bin/sh -c Args...": the first argument is the script, the rest
    // its $0, $1 and so on.
    bool UseCommandShell = false;
    // Cleared at the end of every run in which a child was started.
    TLineFilter LineFilter;
    bool UseJobObject = true;

  private:
    void StartRunState();
    TRunResult FinishRun(uint32_t ChildExitCode);
    void ReadOutput(int ReadHandle);

    TLineRecorder Output;
    bool Aborted = false;
    bool Running = false;
    // Pid of a child that has not been reaped yet, so it is safe to signal;
    // 0 when none.
    int32_t ProcessHandle = 0;
    uint32_t ProcessId = 0;
    uint32_t AbortedExitCode = 0;
};

// Nice value a child gets for a priority; false when it keeps ours.
bool NiceValueOf(TProcessPriority Priority, int& Nice);

// For diagnostics and tests: the leaders of the process groups that may
// still have members, and whether the groups are suspended.
std::vector<int32_t> ProcessGroupsInUse();
bool ProcessGroupSuspended();
