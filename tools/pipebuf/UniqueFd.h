// Owned file descriptors and pipes.
#pragma once

#include <unistd.h>

namespace pipebuf {

class TUniqueFd {
  public:
    TUniqueFd() = default;
    explicit TUniqueFd(int Fd) : Fd(Fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& Other) noexcept : Fd(Other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    int Release() {
        const int Old = Fd;
        Fd = -1;
        return Old;
    }
    void Reset(int NewFd = -1) {
        if (Fd >= 0)
            ::close(Fd);
        Fd = NewFd;
    }

  private:
    int Fd = -1;
};

struct TPipe {
    TUniqueFd Read;
    TUniqueFd Write;
};

// Both ends close on exec; a child gets its end through dup2 only.
bool MakePipe(TPipe& Pipe);

// Larger pipes mean fewer wake-ups per frame; failure only costs speed.
void EnlargePipe(int Fd);

bool SetNonBlocking(int Fd);

} // namespace pipebuf
