// The platform-free half of the runner: line cutting, transient-line
// collapsing, the tails of a run and the runner state that needs no system
// call. The process, pipe and group work lives in the platform file.

#include "Unit_RunProcess.h"

#include "support/Brennvale_MessageBox.h"

#include <bit>
#include <cstring>
#include <exception>

std::mutex RunnerLock;

namespace {

bool IsControl(char C) {
    return static_cast<unsigned char>(C) < 32;
}

constexpr uint64_t Ones = 0x0101010101010101ULL;

// The high bit of each byte of Word that is below 32. Borrows only run
// upwards from such a byte, so the lowest flag is always a true one.
uint64_t ControlFlags(uint64_t Word) {
    return (Word - Ones * 32) & ~Word & (Ones * 0x80);
}

uint64_t LoadWord(const char* P) {
    uint64_t Word;
    std::memcpy(&Word, P, sizeof Word);
    return Word;
}

// First byte below 32 in [P, End), or End. Progress floods are long lines of
// printable text, so test sixteen bytes at a time and look closer only at
// the pair of words that holds a control byte. On a little-endian machine
// the lowest flag gives its place; elsewhere look byte by byte.
const char* FindControl(const char* P, const char* End) {
    while (End - P >= 16) {
        if (ControlFlags(LoadWord(P)) | ControlFlags(LoadWord(P + 8)))
            break;
        P += 16;
    }
    if constexpr (std::endian::native == std::endian::little) {
        for (; End - P >= 8; P += 8)
            if (uint64_t Flags = ControlFlags(LoadWord(P)))
                return P + std::countr_zero(Flags) / 8;
    }
    while (P < End && !IsControl(*P))
        ++P;
    return P;
}

// Tail lines are appended in groups; running out of memory in one group
// sounds a beep and the run still completes.
template <typename F> void Guarded(F Append) {
    try {
        Append();
    } catch (const std::exception&) {
        MessageBeep(MB_ICONERROR);
    }
}

} // namespace

void TLineRecorder::StartRun() {
    PendingText.clear();
    HeldTransientLine.clear();
    BytesCaptured = 0;
}

void TLineRecorder::TakeChunk(const char* Data, std::size_t Size, const TLineFilter& Filter) {
    BytesCaptured += static_cast<uint32_t>(Size);
    const void* Zero = std::memchr(Data, 0, Size);
    if (Zero)
        Size = static_cast<std::size_t>(static_cast<const char*>(Zero) - Data);
    SplitLines(Data, Size, Filter);
}

// Every byte below 32 ends a line and is dropped; a run of them yields no
// empty lines. The text after the last one waits for the next chunk.
void TLineRecorder::SplitLines(const char* Text, std::size_t Size, const TLineFilter& Filter) {
    const char* P = Text;
    const char* End = Text + Size;
    while (P < End) {
        const char* Stop = FindControl(P, End);
        if (Stop == End) {
            PendingText.append(P, static_cast<std::size_t>(End - P));
            return;
        }
        if (!PendingText.empty()) {
            PendingText.append(P, static_cast<std::size_t>(Stop - P));
            DeliverLine(PendingText, Filter);
            PendingText.clear();
        } else if (Stop > P) {
            Scratch.clear();
            Scratch.append(P, static_cast<std::size_t>(Stop - P));
            DeliverLine(Scratch, Filter);
        }
        P = Stop + 1;
    }
}

// Of each run of transient lines the first is recorded when it comes and
// the last before the next regular line or at the end of the run. Line may
// be left with any content.
void TLineRecorder::DeliverLine(std::string& Line, const TLineFilter& Filter) {
    if (!Filter) {
        Lines.push_back(std::move(Line));
    } else if (Filter(Line)) {
        FlushHeldTransientLine();
        Lines.push_back(std::move(Line));
    } else {
        if (HeldTransientLine.empty())
            Lines.push_back(Line);
        HeldTransientLine.swap(Line);
    }
}

void TLineRecorder::FlushHeldTransientLine() {
    if (HeldTransientLine.empty())
        return;
    Lines.push_back(HeldTransientLine);
    HeldTransientLine.clear();
}

void TLineRecorder::AddNotStartedTail() {
    Lines.push_back("FAILED TO CREATE PROCESS !!!");
}

void TLineRecorder::AddCaptureTail() {
    Guarded([this] {
        FlushHeldTransientLine();
        Lines.emplace_back();
        Lines.push_back("BYTES CAPTURED: " + std::to_string(BytesCaptured));
    });
}

void TLineRecorder::AddAbortTail() {
    Guarded([this] {
        Lines.emplace_back();
        Lines.push_back("PROCESS WAS ABORTED !!!");
    });
}

void TLineRecorder::AddExitTail(uint32_t ExitCode, bool Capturing) {
    Guarded([&] {
        if (!Capturing)
            Lines.emplace_back();
        Lines.push_back("EXIT CODE: " + std::to_string(ExitCode));
    });
}

bool NiceValueOf(TProcessPriority Priority, int& Nice) {
    switch (Priority) {
    case ppIdle:
        Nice = 19;
        return true;
    case ppBelowNormal:
        Nice = 10;
        return true;
    case ppAboveNormal:
        Nice = -5;
        return true;
    case ppHigh:
        Nice = -10;
        return true;
    case ppRealtime:
        Nice = -20;
        return true;
    case ppNormal:
        break;
    }
    return false;
}

bool TRunProcess::IsRunning() {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    return Running;
}

void TRunProcess::AddLine(const std::string& Line) {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    if (!Running && ProcessHandle == 0)
        Output.Append(Line);
}

void TRunProcess::GetLines(std::vector<std::string>& Destination) {
    std::lock_guard<std::mutex> Lock(RunnerLock);
    if (Running || ProcessHandle != 0)
        return;
    const std::vector<std::string>& Lines = Output.GetLines();
    Destination.insert(Destination.end(), Lines.begin(), Lines.end());
}

// Under RunnerLock, before a child is started.
void TRunProcess::StartRunState() {
    Aborted = false;
    Output.StartRun();
}

// Under RunnerLock, once the child has been reaped or handed to its group:
// the runner is idle again and the tail is recorded.
TRunResult TRunProcess::FinishRun(uint32_t ChildExitCode) {
    ExitCode = ChildExitCode;
    if (CaptureOutput)
        Output.AddCaptureTail();
    Running = false;
    ProcessId = 0;
    ProcessHandle = 0;
    LineFilter = nullptr;
    if (Aborted) {
        Output.AddAbortTail();
        return runAborted;
    }
    Output.AddExitTail(ExitCode, CaptureOutput);
    return ExitCode == 0 ? runOk : runNonZeroExit;
}
