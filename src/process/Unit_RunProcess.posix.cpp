// The POSIX half of the runner: starting a child with vfork/exec, the output
// pipe, waiting, and the unit's set of process groups.
//
// Process groups and pid reuse. A child started with UseJobObject leads a
// new process group, and everything it starts inherits that group. Signals
// go to groups by number, so a number must never be signalled once it may
// name someone else's group. A group number stays reserved while any
// process still carries it, and the leader's own pid stays reserved until
// the leader is reaped. So the unit does not reap a leader whose group still
// has live members: it keeps the zombie, and with it the number, until a
// look through /proc finds no live member left; only then is the leader
// reaped and the group dropped. Every look and every signal happens under
// RunnerLock, and reaping happens only there, so no signal can race a reap.
// Known limits: a member that moves itself to another group or session
// escapes suspend and kill; a member that forks and exits while /proc is
// being read can leave its child unseen, so the group is dropped early (it
// is then never signalled again, which errs on the safe side); a held leader
// shows as <defunct> while its group lives; and a program that ignores
// SIGCHLD lets the kernel reap children behind our back, which this unit
// cannot guard against.

#include "Unit_RunProcess.h"
#include "Unit_ExecSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

constexpr uint32_t StillActive = 259;
constexpr std::size_t ReadSize = 4096;
constexpr std::size_t ChunksPerRead = 16;
constexpr int ExecFailedExitCode = 127;
// What a job object's termination reports for every member.
constexpr uint32_t GroupKillExitCode = 42;

// ---------------------------------------------------------------------------
// File descriptors

class TFileDescriptor {
  public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int Fd) : Fd(Fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(TFileDescriptor&& Other) noexcept : Fd(std::exchange(Other.Fd, -1)) {}
    TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept {
        if (this != &Other) {
            Close();
            Fd = std::exchange(Other.Fd, -1);
        }
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return Fd; }
    bool IsOpen() const { return Fd >= 0; }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }

  private:
    int Fd = -1;
};

// The child moves its descriptors onto 0, 1 and 2; one that already sits
// there would keep its close-on-exec flag, so keep ours above them.
TFileDescriptor AboveStandardHandles(int Fd) {
    if (Fd < 0 || Fd > 2)
        return TFileDescriptor(Fd);
    TFileDescriptor Original(Fd);
    return TFileDescriptor(::fcntl(Fd, F_DUPFD_CLOEXEC, 3));
}

bool MakePipe(TFileDescriptor& ReadEnd, TFileDescriptor& WriteEnd) {
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        return false;
    ReadEnd = AboveStandardHandles(Ends[0]);
    WriteEnd = AboveStandardHandles(Ends[1]);
    return ReadEnd.IsOpen() && WriteEnd.IsOpen();
}

ssize_t ReadRetrying(int Fd, void* Buffer, std::size_t Size) {
    ssize_t N;
    do
        N = ::read(Fd, Buffer, Size);
    while (N < 0 && errno == EINTR);
    return N;
}

void Reap(pid_t Pid, int Options) {
    while (::waitpid(Pid, nullptr, Options) < 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------
// The set of process groups, guarded by RunnerLock

struct TProcessGroup {
    pid_t Id;
    // The leader's run has ended and the unit keeps it unreaped, which
    // keeps the group's number reserved.
    bool LeaderHeld;
    // KillProcessGroup has sent SIGKILL to it.
    bool Killed;
};

std::vector<TProcessGroup> ProcessGroups;
bool GroupSuspended = false;

// State from /proc/PID/stat; the name field may hold spaces and
// parentheses, so the state is the first field after the last ')'.
char ProcessState(int ProcDir, const char* Pid) {
    std::string Path = std::string(Pid) + "/stat";
    TFileDescriptor File(::openat(ProcDir, Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!File.IsOpen())
        return 0;
    char Text[512];
    ssize_t N = ReadRetrying(File.Get(), Text, sizeof Text - 1);
    if (N <= 0)
        return 0;
    Text[N] = 0;
    const char* NameEnd = std::strrchr(Text, ')');
    return NameEnd && NameEnd[1] == ' ' ? NameEnd[2] : 0;
}

bool IsPid(const char* Name) {
    if (!*Name)
        return false;
    for (; *Name; ++Name)
        if (*Name < '0' || *Name > '9')
            return false;
    return true;
}

// True when a process other than the leader, and not a zombie, still
// belongs to the group. getpgid is cheap; only a member's stat is read.
// Without /proc nothing can be told: report none, so the group is dropped
// rather than kept on a guess.
bool GroupHasLiveMembers(pid_t Group) {
    std::unique_ptr<DIR, int (*)(DIR*)> Proc(::opendir("/proc"), ::closedir);
    if (!Proc)
        return false;
    while (const dirent* Entry = ::readdir(Proc.get())) {
        if (!IsPid(Entry->d_name))
            continue;
        pid_t Pid = std::atoi(Entry->d_name);
        if (Pid == Group || ::getpgid(Pid) != Group)
            continue;
        char State = ProcessState(::dirfd(Proc.get()), Entry->d_name);
        if (State != 0 && State != 'Z' && State != 'X')
            return true;
    }
    return false;
}

void AddProcessGroup(pid_t Leader) {
    ProcessGroups.push_back({Leader, false, false});
}

void ForgetProcessGroup(pid_t Leader) {
    std::erase_if(ProcessGroups, [Leader](const TProcessGroup& G) { return G.Id == Leader; });
}

void PruneProcessGroups() {
    std::erase_if(ProcessGroups, [](const TProcessGroup& G) {
        if (!G.LeaderHeld || GroupHasLiveMembers(G.Id))
            return false;
        Reap(G.Id, WNOHANG);
        return true;
    });
}

// The leader has ended (a zombie, not reaped); the unit keeps it while its
// group has other members.
void HandOverGroupLeader(pid_t Leader) {
    for (TProcessGroup& G : ProcessGroups)
        if (G.Id == Leader)
            G.LeaderHeld = true;
    PruneProcessGroups();
}

bool SignalProcessGroups(int Signal) {
    PruneProcessGroups();
    bool Signalled = false;
    for (TProcessGroup& G : ProcessGroups) {
        if (::killpg(G.Id, Signal) != 0)
            continue;
        Signalled = true;
        G.Killed = G.Killed || Signal == SIGKILL;
    }
    return Signalled;
}

bool WasGroupKilled(pid_t Leader) {
    return std::any_of(ProcessGroups.begin(), ProcessGroups.end(),
                       [Leader](const TProcessGroup& G) { return G.Id == Leader && G.Killed; });
}

bool SetGroupSuspended(bool Suspended) {
    if (Suspended == GroupSuspended)
        return false;
    bool Result = SignalProcessGroups(Suspended ? SIGSTOP : SIGCONT);
    if (Result)
        GroupSuspended = Suspended;
    return Result;
}

bool KillProcessGroup() {
    return SignalProcessGroups(SIGKILL);
}

// At program end every group goes, as a job object kills its members when
// its last handle closes.
struct TProcessGroupCleanup {
    TProcessGroupCleanup() = default;
    TProcessGroupCleanup(const TProcessGroupCleanup&) = delete;
    TProcessGroupCleanup& operator=(const TProcessGroupCleanup&) = delete;
    ~TProcessGroupCleanup() {
        std::lock_guard<std::mutex> Lock(RunnerLock);
        for (const TProcessGroup& G : ProcessGroups) {
            ::killpg(G.Id, SIGKILL);
            if (G.LeaderHeld)
                Reap(G.Id, WNOHANG);
        }
    }
};

TProcessGroupCleanup ProcessGroupCleanup;

// ---------------------------------------------------------------------------
// Starting a child

// Everything the child needs, prepared before vfork: after it only
// async-signal-safe calls are allowed.
struct TChildPlan {
    std::vector<std::string> Args;
    std::vector<char*> Argv;
    std::vector<std::string> Candidates;
    std::vector<const char*> CandidatePaths;
    std::string Directory;
    bool NewGroup = false;
    bool SetNice = false;
    int Nice = 0;
    pid_t Parent = 0;
    char** Environment = nullptr;
};

struct TChildHandles {
    int Input = -1;
    int Output = -1;
    int Status = -1;
};


bool HasZeroByte(const std::string& Arg) {
    return Arg.find('\0') != std::string::npos;
}

// A word with a byte 0 cannot reach the child whole, as execve and chdir
// end it there; such a child is not started rather than given a cut word.
bool PlanChild(const std::vector<std::string>& Args, const TRunProcess& Runner, TChildPlan& Plan) {
    if (Runner.UseCommandShell)
        Plan.Args = {"/bin/sh", "-c"};
    Plan.Args.insert(Plan.Args.end(), Args.begin(), Args.end());
    if (Args.empty() || std::any_of(Plan.Args.begin(), Plan.Args.end(), HasZeroByte) ||
        HasZeroByte(Runner.WorkingDirectory))
        return false;
    for (std::string& Arg : Plan.Args)
        Plan.Argv.push_back(Arg.data());
    Plan.Argv.push_back(nullptr);
    Plan.Candidates = ExecCandidates(Plan.Args.front());
    for (const std::string& Candidate : Plan.Candidates)
        Plan.CandidatePaths.push_back(Candidate.c_str());
    Plan.Directory = Runner.WorkingDirectory;
    Plan.NewGroup = Runner.UseJobObject;
    Plan.SetNice = NiceValueOf(Runner.Priority, Plan.Nice);
    Plan.Parent = ::getpid();
    Plan.Environment = environ;
    return true;
}

[[noreturn]] void ReportExecFailure(int Status, int Error) {
    [[maybe_unused]] ssize_t Written = ::write(Status, &Error, sizeof Error);
    ::_exit(ExecFailedExitCode);
}

// Our handlers must not run in the child: it borrows our memory until
// exec. Signals arrive blocked; handled ones go back to the default, and
// SIGPIPE too, as a program expects it.
void ResetChildSignals() {
    struct sigaction Default = {};
    Default.sa_handler = SIG_DFL;
    for (int Signal = 1; Signal < NSIG; ++Signal) {
        struct sigaction Current = {};
        if (::sigaction(Signal, nullptr, &Current) == 0 && Current.sa_handler != SIG_DFL &&
            (Current.sa_handler != SIG_IGN || Signal == SIGPIPE))
            ::sigaction(Signal, &Default, nullptr);
    }
    sigset_t None;
    ::sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
}

void SetUpChildProcess(const TChildPlan& Plan) {
    if (Plan.NewGroup)
        ::setpgid(0, 0);
    // Dies with the thread that started it, at the latest with the program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != Plan.Parent)
        ::_exit(ExecFailedExitCode);
    ResetChildSignals();
    if (Plan.SetNice)
        ::setpriority(PRIO_PROCESS, 0, Plan.Nice);
}

void SetUpChildHandles(const TChildHandles& Handles) {
    if (Handles.Input >= 0)
        ::dup2(Handles.Input, STDIN_FILENO);
    if (Handles.Output >= 0) {
        ::dup2(Handles.Output, STDOUT_FILENO);
        ::dup2(Handles.Output, STDERR_FILENO);
    }
}

// Runs in the child between vfork and exec: only async-signal-safe calls,
// and nothing of ours is written.
[[noreturn]] void ExecChild(const TChildPlan& Plan, const TChildHandles& Handles) {
    SetUpChildProcess(Plan);
    if (!Plan.Directory.empty() && ::chdir(Plan.Directory.c_str()) != 0)
        ReportExecFailure(Handles.Status, errno);
    SetUpChildHandles(Handles);
    int Error = ENOENT;
    for (const char* Path : Plan.CandidatePaths) {
        ::execve(Path, Plan.Argv.data(), Plan.Environment);
        if (errno == ENOENT || errno == ENOTDIR)
            continue;
        Error = errno;
        if (errno != EACCES)
            break;
    }
    ReportExecFailure(Handles.Status, Error);
}

// vfork: the child borrows our memory until it execs, so starting it costs
// the same however large this program has grown. All signals stay blocked
// across it, so that no handler of ours runs in the child.
pid_t SpawnChild(const TChildPlan& Plan, const TChildHandles& Handles) {
    sigset_t All, Old;
    ::sigfillset(&All);
    ::pthread_sigmask(SIG_SETMASK, &All, &Old);
    pid_t Pid = ::vfork();
    if (Pid == 0)
        ExecChild(Plan, Handles);
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    return Pid;
}

struct TStartedChild {
    pid_t Pid = 0;
    TFileDescriptor ReadEnd;
};

// The child writes to the status pipe only when it cannot exec; the pipe
// closes on a successful exec, so an empty read means it started.
bool ExecSucceeded(pid_t Pid, TFileDescriptor& StatusRead) {
    int Error = 0;
    if (ReadRetrying(StatusRead.Get(), &Error, sizeof Error) <= 0)
        return true;
    Reap(Pid, 0);
    return false;
}

// Under RunnerLock. The child leads a new group before it can run: both
// sides call setpgid, and exec has happened before this returns.
TStartedChild StartChild(const std::vector<std::string>& Args, const TRunProcess& Runner) {
    TStartedChild Child;
    TChildPlan Plan;
    if (!PlanChild(Args, Runner, Plan))
        return Child;
    TFileDescriptor Input = AboveStandardHandles(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    TFileDescriptor OutputRead, OutputWrite, StatusRead, StatusWrite;
    if (Runner.CaptureOutput && !MakePipe(OutputRead, OutputWrite)) {
        OutputRead.Close();
        OutputWrite.Close();
    }
    if (!MakePipe(StatusRead, StatusWrite))
        return Child;
    pid_t Pid = SpawnChild(Plan, {Input.Get(), OutputWrite.Get(), StatusWrite.Get()});
    if (Pid < 0)
        return Child;
    if (Plan.NewGroup)
        ::setpgid(Pid, Pid);
    OutputWrite.Close();
    StatusWrite.Close();
    if (!ExecSucceeded(Pid, StatusRead))
        return Child;
    if (Plan.NewGroup)
        AddProcessGroup(Pid);
    Child.Pid = Pid;
    Child.ReadEnd = std::move(OutputRead);
    return Child;
}

// ---------------------------------------------------------------------------
// Waiting

struct TChildEnd {
    bool Known = false;
    bool Signalled = false;
    int Status = 0;
};

// Waits without reaping, so the pid stays reserved until RunnerLock is
// held again and Abort can never signal a stranger.
TChildEnd WaitUntilEnded(pid_t Pid) {
    siginfo_t Info = {};
    while (::waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOWAIT) != 0)
        if (errno != EINTR)
            return {};
    return {true, Info.si_code != CLD_EXITED, Info.si_status};
}

// Under RunnerLock: it has ended by itself, though it is not reaped yet.
bool HasEnded(pid_t Pid) {
    siginfo_t Info = {};
    return ::waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           Info.si_pid == Pid;
}

// Under RunnerLock. A child killed along with its group reports what a
// job's termination would; one killed by any other signal N, 128 + N.
uint32_t ExitCodeOf(pid_t Pid, const TChildEnd& End) {
    if (!End.Known)
        return StillActive;
    if (!End.Signalled)
        return static_cast<uint32_t>(End.Status);
    if (End.Status == SIGKILL && WasGroupKilled(Pid))
        return GroupKillExitCode;
    return 128 + static_cast<uint32_t>(End.Status);
}

// Under RunnerLock: the ended child is reaped, or handed to its group.
void ReleaseChild(pid_t Pid, bool InGroup, const TChildEnd& End) {
    if (!End.Known && InGroup)
        ForgetProcessGroup(Pid);
    else if (InGroup)
        HandOverGroupLeader(Pid);
    else if (End.Known)
        Reap(Pid, 0);
}

} // namespace

std::vector<std::string> ExecCandidates(const std::string& Name) {
    if (Name.empty())
        return {};
    if (Name.find('/') != std::string::npos)
        return {Name};
    const char* Path = std::getenv("PATH");
    const std::string Search = Path ? Path : "/bin:/usr/bin";
    std::vector<std::string> Candidates;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Colon = Search.find(':', Start);
        const std::string Dir = Search.substr(Start, Colon - Start);
        Candidates.push_back(Dir.empty() ? Name : Dir + "/" + Name);
        if (Colon == std::string::npos)
            return Candidates;
        Start = Colon + 1;
    }
}

// ---------------------------------------------------------------------------
// TRunProcess

TRunResult TRunProcess::Run(const std::vector<std::string>& Args) {
    pid_t Pid;
    bool InGroup;
    TFileDescriptor ReadEnd;
    {
        std::lock_guard<std::mutex> Lock(RunnerLock);
        if (ProcessHandle != 0 || Running)
            return runNotStarted;
        StartRunState();
        if (UseJobObject && GroupSuspended) {
            SetGroupSuspended(false);
            GroupSuspended = false;
        }
        TStartedChild Child = StartChild(Args, *this);
        if (Child.Pid == 0) {
            Output.AddNotStartedTail();
            return runNotStarted;
        }
        Pid = Child.Pid;
        InGroup = UseJobObject;
        ReadEnd = std::move(Child.ReadEnd);
        Running = true;
        ExitCode = StillActive;
        ProcessHandle = Pid;
        ProcessId = static_cast<uint32_t>(Pid);
    }
    if (ReadEnd.IsOpen())
        ReadOutput(ReadEnd.Get());
    TChildEnd End = WaitUntilEnded(Pid);

    std::lock_guard<std::mutex> Lock(RunnerLock);
    ReadEnd.Close();
    uint32_t ChildExitCode = End.Signalled && Aborted ? AbortedExitCode : ExitCodeOf(Pid, End);
    ReleaseChild(Pid, InGroup, End);
    return FinishRun(ChildExitCode);
}

// Each chunk is at most 4096 bytes and is split at once. One readv takes
// up to 16 of them: it returns as soon as the pipe is empty, so the chunks
// are just those that back-to-back 4096-byte reads would give, without a
// system call and a wake-up of the writer for each.
void TRunProcess::ReadOutput(int ReadHandle) {
    std::vector<char> Buffer(ChunksPerRead * ReadSize);
    iovec Chunks[ChunksPerRead];
    for (std::size_t I = 0; I < ChunksPerRead; ++I)
        Chunks[I] = {Buffer.data() + I * ReadSize, ReadSize};
    for (;;) {
        ssize_t N;
        do
            N = ::readv(ReadHandle, Chunks, static_cast<int>(ChunksPerRead));
        while (N < 0 && errno == EINTR);
        if (N <= 0)
            return;
        for (std::size_t Done = 0; Done < static_cast<std::size_t>(N); Done += ReadSize) {
            std::size_t Size = std::min(ReadSize, static_cast<std::size_t>(N) - Done);
            Output.TakeChunk(Buffer.data() + Done, Size, LineFilter);
        }
    }
}

void TRunProcess::Abort(uint32_t AbortExitCode, bool KillGroup) {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    // A child that has ended by itself keeps its own outcome, even while its
    // last output is still being read.
    if (Running && !(ProcessHandle != 0 && HasEnded(ProcessHandle))) {
        Aborted = true;
        Running = false;
        AbortedExitCode = AbortExitCode;
        if (ProcessHandle != 0)
            ::kill(ProcessHandle, SIGKILL);
    }
    if (KillGroup)
        KillProcessGroup();
}

bool TRunProcess::SuspendChildren() {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    return SetGroupSuspended(true);
}

bool TRunProcess::ResumeChildren() {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    return SetGroupSuspended(false);
}

std::vector<int32_t> ProcessGroupsInUse() {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    PruneProcessGroups();
    std::vector<int32_t> Ids;
    for (const TProcessGroup& G : ProcessGroups)
        Ids.push_back(G.Id);
    return Ids;
}

bool ProcessGroupSuspended() {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    return GroupSuspended;
}
