#include "TestProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace pipebuf_test {

namespace {

class TSpawnSetup {
  public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attr);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
};

std::string NextOutputPath(const std::string& Dir, const char* Kind) {
    static std::atomic<int> Counter{0};
    return Dir + "/" + Kind + "." + std::to_string(++Counter);
}

} // namespace

std::string PipebufPath() {
    return QM_BIN_DIR "/pipebuf";
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int Ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

std::string ReadFile(const std::string& Path) {
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

TSpawned::TSpawned(const std::vector<std::string>& Args, const std::string& Dir,
                   const std::string& StdinPath, bool OwnGroup)
    : OutPath(NextOutputPath(Dir, "out")), ErrPath(NextOutputPath(Dir, "err")) {
    TSpawnSetup Setup;
    posix_spawn_file_actions_addopen(&Setup.Actions, 0, StdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Setup.Actions, 1, OutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Setup.Actions, 2, ErrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (OwnGroup) {
        posix_spawnattr_setflags(&Setup.Attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&Setup.Attr, 0);
    }
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    Started = Now();
    if (posix_spawnp(&ProcessId, Argv[0], &Setup.Actions, &Setup.Attr, Argv.data(), environ) != 0)
        ProcessId = -1;
}

TSpawned::~TSpawned() {
    if (ProcessId > 0 && !Reaped) {
        kill(ProcessId, SIGKILL);
        Wait(10000);
    }
}

bool TSpawned::Wait(int TimeoutMs) {
    if (ProcessId <= 0 || Reaped)
        return true;
    const double Deadline = Now() + TimeoutMs / 1000.0;
    for (;;) {
        rusage Usage{};
        const pid_t Got = wait4(ProcessId, &Status, WNOHANG, &Usage);
        if (Got == ProcessId || (Got < 0 && errno != EINTR)) {
            Reaped = Got == ProcessId;
            Ended = Now();
            CpuSeconds = Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 +
                         Usage.ru_stime.tv_sec + Usage.ru_stime.tv_usec / 1e6;
            return true;
        }
        if (Now() > Deadline)
            return false;
        SleepMs(2);
    }
}

TOutcome TSpawned::Outcome() const {
    TOutcome Result;
    Result.Finished = Reaped;
    if (Reaped)
        Result.ExitCode = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
    Result.Out = ReadFile(OutPath);
    Result.Err = ReadFile(ErrPath);
    Result.Seconds = Ended - Started;
    Result.CpuSeconds = CpuSeconds;
    return Result;
}

TOutcome RunPipebuf(const std::vector<std::string>& Args, const std::string& Dir,
                    const std::string& StdinPath, int TimeoutMs) {
    std::vector<std::string> Full{PipebufPath()};
    Full.insert(Full.end(), Args.begin(), Args.end());
    TSpawned Process(Full, Dir, StdinPath);
    Process.Wait(TimeoutMs);
    return Process.Outcome();
}

bool ReadProcStat(pid_t Pid, TProcStat& Stat) {
    const std::string Text = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    const size_t Close = Text.rfind(')');
    if (Close == std::string::npos)
        return false;
    std::istringstream Fields(Text.substr(Close + 1));
    return static_cast<bool>(Fields >> Stat.State >> Stat.Parent >> Stat.Group);
}

bool Alive(pid_t Pid) {
    TProcStat Stat;
    return ReadProcStat(Pid, Stat) && Stat.State != 'Z' && Stat.State != 'X';
}

std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> Out;
    DIR* Proc = opendir("/proc");
    if (Proc == nullptr)
        return Out;
    while (const dirent* Entry = readdir(Proc)) {
        const pid_t Pid = static_cast<pid_t>(std::atoi(Entry->d_name));
        if (Pid > 0)
            Out.push_back(Pid);
    }
    closedir(Proc);
    return Out;
}

std::vector<pid_t> ChildrenOf(pid_t Parent) {
    std::vector<pid_t> Out;
    for (const pid_t Pid : AllProcesses()) {
        TProcStat Stat;
        if (ReadProcStat(Pid, Stat) && Stat.Parent == Parent)
            Out.push_back(Pid);
    }
    return Out;
}

std::vector<pid_t> ProcessesRunning(const std::vector<std::string>& Args) {
    std::string Wanted;
    for (const std::string& Arg : Args)
        Wanted += Arg + '\0';
    std::vector<pid_t> Out;
    for (const pid_t Pid : AllProcesses())
        if (Alive(Pid) && ReadFile("/proc/" + std::to_string(Pid) + "/cmdline") == Wanted)
            Out.push_back(Pid);
    return Out;
}

std::vector<pid_t> WaitForChildren(pid_t Parent, size_t Count, int TimeoutMs) {
    const double Deadline = Now() + TimeoutMs / 1000.0;
    std::vector<pid_t> Found = ChildrenOf(Parent);
    while (Found.size() < Count && Now() < Deadline) {
        SleepMs(5);
        Found = ChildrenOf(Parent);
    }
    return Found;
}

bool WaitUntilGone(const std::vector<pid_t>& Pids, int TimeoutMs) {
    const double Deadline = Now() + TimeoutMs / 1000.0;
    for (;;) {
        bool AnyAlive = false;
        for (const pid_t Pid : Pids)
            AnyAlive = AnyAlive || Alive(Pid);
        if (!AnyAlive)
            return true;
        if (Now() > Deadline)
            return false;
        SleepMs(5);
    }
}

} // namespace pipebuf_test
