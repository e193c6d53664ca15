#include "UniqueFd.h"

#include <fcntl.h>

#include <fstream>

namespace pipebuf {

namespace {

constexpr int WantedPipeBytes = 1 << 20;

int PipeMaxSize() {
    std::ifstream File("/proc/sys/fs/pipe-max-size");
    int Bytes = 0;
    File >> Bytes;
    return Bytes;
}

} // namespace

bool MakePipe(TPipe& Pipe) {
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        return false;
    Pipe.Read.Reset(Fds[0]);
    Pipe.Write.Reset(Fds[1]);
    return true;
}

void EnlargePipe(int Fd) {
    if (::fcntl(Fd, F_SETPIPE_SZ, WantedPipeBytes) >= 0)
        return;
    // Unprivileged callers are held to the system's limit.
    const int Limit = PipeMaxSize();
    if (Limit > 0 && Limit < WantedPipeBytes)
        ::fcntl(Fd, F_SETPIPE_SZ, Limit);
}

bool SetNonBlocking(int Fd) {
    const int Flags = ::fcntl(Fd, F_GETFL);
    return Flags >= 0 && ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) == 0;
}

} // namespace pipebuf
