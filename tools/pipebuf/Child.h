// One child command: started without a shell, in pipebuf's process group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pipebuf {

class TChild {
  public:
    TChild() = default;
    // A child still running here would be orphaned: kill and reap it.
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Runs Args (PATH lookup for a name without "/") with the given standard
    // input and output. On failure Error holds the errno of fork or exec.
    bool Start(const std::vector<std::string>& Args, int StdinFd, int StdoutFd, int& Error);

    pid_t Pid() const { return ProcessId; }
    bool Running() const { return ProcessId > 0 && !Reaped; }
    void Finished(int WaitStatus);
    void Wait();
    // False when the child is still running after TimeoutMs of pipebuf's own run time.
    bool WaitFor(int TimeoutMs);
    void Kill();
    // The exit status, or 128 + the signal number that ended it.
    int ExitCode() const;

  private:
    pid_t ProcessId = -1;
    bool Reaped = false;
    int Status = 0;
};

// Waits until one of the two running children has ended and records it.
void WaitForEither(TChild& One, TChild& Other);

} // namespace pipebuf
