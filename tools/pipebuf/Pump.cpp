#include "Pump.h"

#include "UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace pipebuf {

namespace {

// More than a pipe holds, so that one call empties it.
constexpr size_t SpliceBytes = 16 << 20;
// How long a full output may keep the input waiting before the ring takes
// over, and how often a partly filled input is looked at again.
constexpr int StallMs = 2;

} // namespace

TPumpEnd TPump::Run() {
    if (!SetNonBlocking(In) || !SetNonBlocking(Out))
        return TPumpEnd::Failed;
    FillThreshold = std::max(::fcntl(In, F_GETPIPE_SZ) / 2, 1);
    for (;;) {
        if (!InputOpen && Ring.Empty())
            return TPumpEnd::InputEnded;
        TIo Result = Ring.Empty() ? StepDirect() : StepBuffered();
        if (Result == TIo::Blocked)
            Result = WaitReady();
        if (Result == TIo::Broken)
            return TPumpEnd::OutputClosed;
        if (Result == TIo::Failed)
            return TPumpEnd::Failed;
    }
}

TPump::TIo TPump::StepDirect() {
    const TIo Spliced = Settle(PassThrough());
    return Spliced == TIo::Blocked ? FillOrWait() : Spliced;
}

TPump::TIo TPump::StepBuffered() {
    // Draining comes first, so that the ring runs empty and splicing resumes
    // as soon as the reader keeps up.
    const TIo Drained = Drain();
    if (Drained != TIo::Blocked)
        return Drained;
    if (!InputOpen || Ring.Full()) {
        Wait = {false, true, -1};
        return TIo::Blocked;
    }
    return FillOrWait();
}

// Called when nothing could be sent: the input is empty or the output full.
TPump::TIo TPump::FillOrWait() {
    int Queued = 0;
    if (::ioctl(In, FIONREAD, &Queued) != 0)
        return TIo::Failed;
    if (Queued == 0) {
        // An empty input may also be an ended one, which only a read tells.
        const TIo Read = Settle(Fill());
        Wait = {true, !Ring.Empty(), -1};
        return Read;
    }
    // The output is full. The ring takes over only when the reader has
    // stalled for a moment and the writer comes close to waiting: a reader
    // that is merely a little late costs no copying.
    const bool ReaderBehind = !Ring.Empty() || OutputStalled;
    if (ReaderBehind && Queued >= FillThreshold) {
        Wait = {true, true, -1};
        return Settle(Fill());
    }
    Wait = {false, true, StallMs};
    return TIo::Blocked;
}

TPump::TIo TPump::Settle(TIo Result) {
    if (Result != TIo::Ended)
        return Result;
    InputOpen = false;
    return TIo::Moved;
}

TPump::TIo TPump::PassThrough() {
    const ssize_t N =
        ::splice(In, nullptr, Out, nullptr, SpliceBytes, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (N > 0)
        OutputStalled = false;
    return Classify(N);
}

TPump::TIo TPump::Fill() {
    const std::span<char> Room = Ring.Room();
    const ssize_t N = ::read(In, Room.data(), Room.size());
    if (N > 0)
        Ring.MarkFilled(static_cast<size_t>(N));
    return Classify(N);
}

TPump::TIo TPump::Drain() {
    const std::span<const char> Data = Ring.Data();
    const ssize_t N = ::write(Out, Data.data(), Data.size());
    if (N > 0) {
        Ring.MarkSent(static_cast<size_t>(N));
        OutputStalled = false;
    }
    return Classify(N);
}

TPump::TIo TPump::Classify(ssize_t Result) {
    if (Result > 0)
        return TIo::Moved;
    if (Result == 0)
        return TIo::Ended;
    switch (errno) {
    case EAGAIN:
        return TIo::Blocked;
    case EINTR:
        return TIo::Moved; // nothing lost: just try again
    case EPIPE:
        return TIo::Broken;
    default:
        return TIo::Failed;
    }
}

TPump::TIo TPump::WaitReady() {
    pollfd Fds[2] = {
        {Wait.Input && InputOpen && !Ring.Full() ? In : -1, POLLIN, 0},
        // Watched even with nothing to send: POLLERR tells that the reader is gone.
        {Out, static_cast<short>(Wait.Output ? POLLOUT : 0), 0},
    };
    const int Ready = ::poll(Fds, 2, Wait.TimeoutMs);
    if (Ready < 0)
        return errno == EINTR ? TIo::Moved : TIo::Failed;
    if (Ready == 0)
        OutputStalled = true;
    if ((Fds[0].revents | Fds[1].revents) & POLLNVAL)
        return TIo::Failed;
    if (Fds[1].revents & POLLERR)
        return TIo::Broken;
    return TIo::Moved;
}

} // namespace pipebuf
