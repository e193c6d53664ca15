// Carries the first command's output to the second command's input.
#pragma once

#include "Ring.h"

#include <sys/types.h>

namespace pipebuf {

enum class TPumpEnd {
    InputEnded,   // everything read was delivered
    OutputClosed, // the reader went away
    Failed,       // errno tells why
};

// While the ring is empty, data moves from pipe to pipe by splice without
// being copied. Only once the output pipe has stayed full for a moment and
// the input pipe is at least half full (so the writer will soon have to
// wait) does the input collect in the ring, which drains in order before
// splicing resumes. One thread, poll based; a call cut short by a signal is
// simply made again.
//
// The ring is copied into the output pipe rather than lent to it with
// vmsplice: a reader that splices its input onward would keep references to
// ring pages after they had been reused.
class TPump {
  public:
    // Both descriptors are pipe ends and are made non-blocking.
    TPump(int In, int Out, TRing& Ring) : In(In), Out(Out), Ring(Ring) {}
    TPumpEnd Run();

  private:
    enum class TIo { Moved, Blocked, Ended, Broken, Failed };

    // What a blocked step waits for.
    struct TWait {
        bool Input = true;
        bool Output = true;
        int TimeoutMs = -1;
    };

    TIo StepDirect();
    TIo StepBuffered();
    TIo FillOrWait();
    TIo Settle(TIo Result);
    TIo PassThrough();
    TIo Fill();
    TIo Drain();
    static TIo Classify(ssize_t Result);
    TIo WaitReady();

    int In;
    int Out;
    TRing& Ring;
    bool InputOpen = true;
    bool OutputStalled = false; // the last wait for output room timed out
    int FillThreshold = 0;
    TWait Wait;
};

} // namespace pipebuf
