#include "Child.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace pipebuf {

namespace {

bool MoveTo(int Fd, int Target) {
    if (Fd == Target)
        return ::fcntl(Fd, F_SETFD, 0) == 0;
    return ::dup2(Fd, Target) == Target;
}

[[noreturn]] void ReportAndExit(int ReportFd, int Error) {
    [[maybe_unused]] const ssize_t Ignored = ::write(ReportFd, &Error, sizeof Error);
    ::_exit(127);
}

// Runs between fork and exec: async-signal-safe calls only.
[[noreturn]] void RunChild(char** Argv, int StdinFd, int StdoutFd, pid_t Parent, int ReportFd) {
    // The child dies with pipebuf. The signal follows the forking thread,
    // which is pipebuf's only one; if pipebuf is already gone the signal
    // would never come, hence the second look at the parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        ReportAndExit(ReportFd, errno);
    if (::getppid() != Parent)
        ::_exit(127);
    // pipebuf ignores SIGPIPE for itself; a writer whose reader is gone must stop.
    ::signal(SIGPIPE, SIG_DFL);
    if (!MoveTo(StdinFd, STDIN_FILENO) || !MoveTo(StdoutFd, STDOUT_FILENO))
        ReportAndExit(ReportFd, errno);
    ::execvp(Argv[0], Argv);
    ReportAndExit(ReportFd, errno);
}

// The exec report pipe stays empty when exec succeeded.
bool ReadReport(int Fd, int& Error) {
    for (;;) {
        const ssize_t N = ::read(Fd, &Error, sizeof Error);
        if (N < 0 && errno == EINTR)
            continue;
        return N == static_cast<ssize_t>(sizeof Error);
    }
}

pid_t WaitPid(pid_t Pid, int& WaitStatus, int Options) {
    for (;;) {
        const pid_t Result = ::waitpid(Pid, &WaitStatus, Options);
        if (Result >= 0 || errno != EINTR)
            return Result;
    }
}

} // namespace

TChild::~TChild() {
    if (Running())
        Kill();
}

bool TChild::Start(const std::vector<std::string>& Args, int StdinFd, int StdoutFd, int& Error) {
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);

    TPipe Report;
    if (!MakePipe(Report)) {
        Error = errno;
        return false;
    }
    const pid_t Parent = ::getpid();
    const pid_t Pid = ::fork();
    if (Pid < 0) {
        Error = errno;
        return false;
    }
    if (Pid == 0)
        RunChild(Argv.data(), StdinFd, StdoutFd, Parent, Report.Write.Get());
    ProcessId = Pid;
    Report.Write.Reset();
    if (ReadReport(Report.Read.Get(), Error)) {
        Wait();
        return false;
    }
    return true;
}

void TChild::Finished(int WaitStatus) {
    Status = WaitStatus;
    Reaped = true;
}

void TChild::Wait() {
    int WaitStatus = 0;
    if (WaitPid(ProcessId, WaitStatus, 0) == ProcessId)
        Finished(WaitStatus);
    else
        Finished(W_EXITCODE(125, 0));
}

bool TChild::WaitFor(int TimeoutMs) {
    // Counted in steps, so that time spent stopped by SIGSTOP does not count.
    constexpr int StepMs = 10;
    const timespec Step{0, StepMs * 1000 * 1000};
    for (int Waited = 0;; Waited += StepMs) {
        int WaitStatus = 0;
        const pid_t Result = WaitPid(ProcessId, WaitStatus, WNOHANG);
        if (Result == ProcessId || Result < 0) {
            Finished(Result < 0 ? W_EXITCODE(125, 0) : WaitStatus);
            return true;
        }
        if (Waited >= TimeoutMs)
            return false;
        ::nanosleep(&Step, nullptr);
    }
}

void TChild::Kill() {
    ::kill(ProcessId, SIGKILL);
    Wait();
}

int TChild::ExitCode() const {
    if (WIFSIGNALED(Status))
        return 128 + WTERMSIG(Status);
    return WEXITSTATUS(Status);
}

void WaitForEither(TChild& One, TChild& Other) {
    int WaitStatus = 0;
    const pid_t Pid = WaitPid(-1, WaitStatus, 0);
    if (Pid == One.Pid())
        One.Finished(WaitStatus);
    else if (Pid == Other.Pid())
        Other.Finished(WaitStatus);
    else if (Pid < 0) { // no child left: should not happen
        One.Wait();
        Other.Wait();
    }
}

} // namespace pipebuf
