// pipebuf: runs FIRST ... : SECOND ... : SIZE with the first command's output
// fed to the second command's input through SIZE MByte of memory.
//
// Exit code: 0 when both commands exited 0; otherwise the second command's
// code if that is not 0, else the first's (128 + N for a command ended by
// signal N). 2 for bad arguments, 127 when a command cannot be started,
// 125 when pipebuf itself fails.

#include "Arguments.h"
#include "Child.h"
#include "Pump.h"
#include "Ring.h"
#include "UniqueFd.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace pipebuf;

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitOwnFailure = 125;
constexpr int ExitCannotStart = 127;
// How long the first command may go on once the second has ended.
constexpr int FirstGraceMs = 2000;

void Complain(const std::string& What, int Error) {
    std::fprintf(stderr, "pipebuf: %s: %s\n", What.c_str(), std::strerror(Error));
}

// A closed standard descriptor would be taken by the next pipe and then
// handed to a child in the wrong role.
void KeepStandardFdsOpen() {
    for (int Fd = 0; Fd <= 2; ++Fd)
        if (::fcntl(Fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
}

void PrepareSignals() {
    // A closed reader must show up as EPIPE, not end pipebuf.
    std::signal(SIGPIPE, SIG_IGN);
    // An inherited SIG_IGN would make the children unwaitable.
    std::signal(SIGCHLD, SIG_DFL);
}

bool StartChild(TChild& Child, const std::vector<std::string>& Args, int StdinFd, int StdoutFd) {
    int Error = 0;
    if (Child.Start(Args, StdinFd, StdoutFd, Error))
        return true;
    Complain("cannot start \"" + Args.front() + "\"", Error);
    return false;
}

int CombinedExitCode(int First, int Second) {
    return Second != 0 ? Second : First;
}

int WaitBoth(TChild& First, TChild& Second) {
    while (First.Running() && Second.Running())
        WaitForEither(First, Second);
    // Once the second has ended, the first has nobody left to write to: it
    // normally stops by SIGPIPE at its next write.
    if (First.Running() && !First.WaitFor(FirstGraceMs))
        First.Kill();
    if (Second.Running())
        Second.Wait();
    return CombinedExitCode(First.ExitCode(), Second.ExitCode());
}

bool MakeLargePipe(TPipe& Pipe) {
    if (!MakePipe(Pipe)) {
        Complain("cannot create a pipe", errno);
        return false;
    }
    EnlargePipe(Pipe.Write.Get());
    return true;
}

// Size 0: one pipe from child to child, nothing in between.
int RunDirect(const TInvocation& Call) {
    TPipe Link;
    if (!MakeLargePipe(Link))
        return ExitOwnFailure;
    TChild First;
    if (!StartChild(First, Call.First, STDIN_FILENO, Link.Write.Get()))
        return ExitCannotStart;
    Link.Write.Reset();
    TChild Second;
    if (!StartChild(Second, Call.Second, Link.Read.Get(), STDOUT_FILENO))
        return ExitCannotStart; // First is killed on the way out
    Link.Read.Reset();
    return WaitBoth(First, Second);
}

int RunBuffered(const TInvocation& Call) {
    TRing Ring(static_cast<size_t>(Call.SizeMiB) << 20);
    if (!Ring.Valid()) {
        Complain("cannot reserve " + std::to_string(Call.SizeMiB) + " MByte", errno);
        return ExitOwnFailure;
    }
    TPipe FromFirst;
    TPipe ToSecond;
    if (!MakeLargePipe(FromFirst) || !MakeLargePipe(ToSecond))
        return ExitOwnFailure;
    TChild First;
    if (!StartChild(First, Call.First, STDIN_FILENO, FromFirst.Write.Get()))
        return ExitCannotStart;
    FromFirst.Write.Reset();
    TChild Second;
    if (!StartChild(Second, Call.Second, ToSecond.Read.Get(), STDOUT_FILENO))
        return ExitCannotStart;
    ToSecond.Read.Reset();

    const TPumpEnd End = TPump(FromFirst.Read.Get(), ToSecond.Write.Get(), Ring).Run();
    const int PumpError = errno;
    // The second sees the end of its input, the first a closed output.
    ToSecond.Write.Reset();
    FromFirst.Read.Reset();
    const int Code = WaitBoth(First, Second);
    if (End != TPumpEnd::Failed)
        return Code;
    Complain("copying between the commands failed", PumpError);
    return Code != 0 ? Code : ExitOwnFailure;
}

} // namespace

int main(int Argc, char** Argv) {
    KeepStandardFdsOpen();
    TInvocation Call;
    std::string Error;
    if (!ParseArguments(std::vector<std::string>(Argv + 1, Argv + Argc), Call, Error)) {
        std::fprintf(stderr, "pipebuf: %s\n%s\n", Error.c_str(), UsageLine());
        return ExitUsage;
    }
    PrepareSignals();
    return Call.SizeMiB == 0 ? RunDirect(Call) : RunBuffered(Call);
}
