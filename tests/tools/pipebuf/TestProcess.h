// Child processes for the pipe joiner tests: files as standard streams, a
// deadline for every wait, and a look into /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pipebuf_test {

struct TOutcome {
    bool Finished = false;
    int ExitCode = -1; // 128 + N when ended by signal N
    std::string Out;
    std::string Err;
    double Seconds = 0;
    double CpuSeconds = 0; // of the process and the children it waited for
};

class TSpawned {
  public:
    // Standard output and error go to files in Dir. OwnGroup puts the
    // process into a new process group of its own.
    TSpawned(const std::vector<std::string>& Args, const std::string& Dir,
             const std::string& StdinPath = "/dev/null", bool OwnGroup = false);
    ~TSpawned(); // kills a process still running
    TSpawned(const TSpawned&) = delete;
    TSpawned& operator=(const TSpawned&) = delete;

    pid_t Pid() const { return ProcessId; }
    // False when still running after TimeoutMs.
    bool Wait(int TimeoutMs);
    TOutcome Outcome() const;

  private:
    pid_t ProcessId = -1;
    bool Reaped = false;
    int Status = 0;
    std::string OutPath;
    std::string ErrPath;
    double Started = 0;
    double Ended = 0;
    double CpuSeconds = 0;
};

// Runs the program folder's pipebuf with Args and waits up to TimeoutMs.
TOutcome RunPipebuf(const std::vector<std::string>& Args, const std::string& Dir,
                    const std::string& StdinPath = "/dev/null", int TimeoutMs = 30000);

std::string PipebufPath();

struct TProcStat {
    char State = '?';
    pid_t Parent = -1;
    pid_t Group = -1;
};

bool ReadProcStat(pid_t Pid, TProcStat& Stat);
// Running (not gone, not a zombie).
bool Alive(pid_t Pid);
std::vector<pid_t> ChildrenOf(pid_t Parent);
// Waits up to TimeoutMs for Count children of Parent to appear.
std::vector<pid_t> WaitForChildren(pid_t Parent, size_t Count, int TimeoutMs);
// Live processes whose command line is exactly Args.
std::vector<pid_t> ProcessesRunning(const std::vector<std::string>& Args);
// Waits up to TimeoutMs until none of Pids is alive.
bool WaitUntilGone(const std::vector<pid_t>& Pids, int TimeoutMs);

std::string ReadFile(const std::string& Path);
double Now();
void SleepMs(int Ms);

} // namespace pipebuf_test
