// Starting the command: a double fork, so that the command is never our
// child (no zombie, whatever we do later) and lives on in a session of its
// own when we quit. A close-on-exec pipe tells us whether exec happened.

#include "Unit_WhenDone.h"
#include "process/Unit_ExecSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

class TDescriptor {
  public:
    explicit TDescriptor(int Fd = -1) : Fd(Fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return Fd; }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    // Our descriptors sit above 0 to 2, so that the child's dup2 onto
    // those never meets one of them (which would keep its close-on-exec).
    void MoveAboveStandardHandles() {
        if (Fd >= 0 && Fd <= 2) {
            const int Above = ::fcntl(Fd, F_DUPFD_CLOEXEC, 3);
            Close();
            Fd = Above;
        }
    }

  private:
    int Fd;
};

// Everything the grandchild needs, made before fork: after it only
// async-signal-safe calls are allowed.
struct TCommandPlan {
    std::vector<std::string> Args;
    std::vector<char*> Argv;
    std::vector<std::string> Candidates;
    // For a file without "#!" line: "/bin/sh FILE ARGS...", as execvp does.
    std::vector<char*> ShellArgv;
    // Ours, with the exports in place of any of the same names.
    std::vector<std::string> EnvironmentText;
    std::vector<char*> Environment;
};

std::string_view VariableName(std::string_view Entry) {
    return Entry.substr(0, Entry.find('='));
}

void PlanEnvironment(const std::vector<std::string>& Exports, TCommandPlan& Plan) {
    for (char** Entry = environ; *Entry; ++Entry) {
        const std::string_view Name = VariableName(*Entry);
        if (std::none_of(Exports.begin(), Exports.end(),
                         [&](const std::string& Export) { return VariableName(Export) == Name; }))
            Plan.EnvironmentText.emplace_back(*Entry);
    }
    Plan.EnvironmentText.insert(Plan.EnvironmentText.end(), Exports.begin(), Exports.end());
    for (std::string& Entry : Plan.EnvironmentText)
        Plan.Environment.push_back(Entry.data());
    Plan.Environment.push_back(nullptr);
}

char ShellPath[] = "/bin/sh";

void PlanCommand(const std::vector<std::string>& Words, const std::vector<std::string>& Exports,
                 TCommandPlan& Plan) {
    Plan.Args = Words;
    for (std::string& Arg : Plan.Args)
        Plan.Argv.push_back(Arg.data());
    Plan.Argv.push_back(nullptr);
    Plan.ShellArgv = {ShellPath, nullptr};
    Plan.ShellArgv.insert(Plan.ShellArgv.end(), Plan.Argv.begin() + 1, Plan.Argv.end());
    Plan.Candidates = ExecCandidates(Plan.Args.front());
    PlanEnvironment(Exports, Plan);
}

[[noreturn]] void ReportFailure(int Status, int Error) {
    [[maybe_unused]] const ssize_t Written = ::write(Status, &Error, sizeof Error);
    ::_exit(127);
}

// The command starts as a shell would start it: default signal handling,
// nothing blocked, and only standard input, output and error open.
void PrepareCommandProcess(int Input) {
    struct sigaction Default = {};
    Default.sa_handler = SIG_DFL;
    for (int Signal = 1; Signal < NSIG; ++Signal)
        ::sigaction(Signal, &Default, nullptr);
    sigset_t None;
    ::sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
    ::dup2(Input, STDIN_FILENO);
    // A lock or pipe of ours held open by a command that outlives us would
    // never be released.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        struct rlimit Limit = {};
        const int Last = ::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur < 65536
                             ? static_cast<int>(Limit.rlim_cur)
                             : 65536;
        for (int Fd = 3; Fd < Last; ++Fd)
            ::fcntl(Fd, F_SETFD, FD_CLOEXEC);
    }
}

// The order and the errors execvp follows: on to the next place after
// ENOENT, ENOTDIR or EACCES; EACCES reported if nothing else ran.
[[noreturn]] void ExecCommand(TCommandPlan& Plan, int Input, int Status) {
    PrepareCommandProcess(Input);
    int Error = ENOENT;
    bool Denied = false;
    for (const std::string& Candidate : Plan.Candidates) {
        ::execve(Candidate.c_str(), Plan.Argv.data(), Plan.Environment.data());
        if (errno == ENOEXEC) {
            Plan.ShellArgv[1] = const_cast<char*>(Candidate.c_str());
            ::execve(ShellPath, Plan.ShellArgv.data(), Plan.Environment.data());
        }
        Denied = Denied || errno == EACCES;
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
            Error = errno;
            break;
        }
    }
    ReportFailure(Status, Denied && Error == ENOENT ? EACCES : Error);
}

// The middle process: leaves our session, starts the command and ends at
// once, so that we can reap it and the command is handed to the system.
[[noreturn]] void StartInNewSession(TCommandPlan& Plan, int Input, int Status) {
    ::setsid();
    const pid_t Command = ::fork();
    if (Command == 0)
        ExecCommand(Plan, Input, Status);
    if (Command < 0)
        ReportFailure(Status, errno);
    ::_exit(0);
}

// 0 when the command was executed, else the errno of the failure.
int SpawnDetached(TCommandPlan& Plan, int Input, TDescriptor& StatusRead,
                  TDescriptor& StatusWrite) {
    sigset_t All, Old;
    ::sigfillset(&All);
    ::pthread_sigmask(SIG_SETMASK, &All, &Old);
    const pid_t Middle = ::fork();
    if (Middle == 0)
        StartInNewSession(Plan, Input, StatusWrite.Get());
    const int ForkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    StatusWrite.Close();
    if (Middle < 0)
        return ForkError;
    while (::waitpid(Middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Empty once every write end is gone: each closed on exec or exit.
    int Error = 0;
    ssize_t Got;
    while ((Got = ::read(StatusRead.Get(), &Error, sizeof Error)) < 0 && errno == EINTR) {
    }
    return Got == static_cast<ssize_t>(sizeof Error) ? Error : 0;
}

std::string FailureMessage(const std::string& Program, int Error) {
    if (Error == ENOENT)
        return "The command \"" + Program + "\" was not found.";
    return "The command \"" + Program +
           "\" could not be started: " + std::generic_category().message(Error) + ".";
}

bool HasZeroByte(const std::string& Word) {
    return Word.find('\0') != std::string::npos;
}

} // namespace

bool StartWhenDoneCommand(const std::vector<std::string>& Words, std::string& Error,
                          const std::vector<std::string>& Exports) {
    Error.clear();
    if (Words.empty() || std::any_of(Words.begin(), Words.end(), HasZeroByte)) {
        Error = Words.empty() ? "There is no command to run." : "The command holds a zero byte.";
        return false;
    }
    TCommandPlan Plan;
    PlanCommand(Words, Exports, Plan);
    TDescriptor Input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Input.MoveAboveStandardHandles();
    int Ends[2];
    if (Input.Get() < 0 || ::pipe2(Ends, O_CLOEXEC) != 0) {
        Error = FailureMessage(Words.front(), errno);
        return false;
    }
    TDescriptor StatusRead(Ends[0]), StatusWrite(Ends[1]);
    StatusWrite.MoveAboveStandardHandles();
    if (StatusWrite.Get() < 0) {
        Error = FailureMessage(Words.front(), errno);
        return false;
    }
    const int Failure = SpawnDetached(Plan, Input.Get(), StatusRead, StatusWrite);
    if (Failure != 0)
        Error = FailureMessage(Words.front(), Failure);
    return Failure == 0;
}
