#include "ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Functions.h"

namespace qavs {

namespace {

class FileHandle {
  public:
    explicit FileHandle(const std::string& Path)
        : Fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FileHandle() {
        if (Fd >= 0)
            ::close(Fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return Fd; }

  private:
    int Fd;
};

std::string MegaBytes(unsigned long long Bytes) {
    return std::to_string((Bytes + (1 << 20) - 1) >> 20) + " MB";
}

[[noreturn]] void TooLarge(const std::string& Caller, const std::string& Path,
                           unsigned long long Bytes) {
    throw EvalError(Caller + ": \"" + Path + "\" is " + MegaBytes(Bytes) +
                    " large, more than the " + MegaBytes(MaxScriptBytes) +
                    " a script may have");
}

} // namespace

std::string ReadScriptFile(const std::string& Caller, const std::string& Path) {
    const FileHandle File(Path);
    struct stat Info {};
    if (File.Get() < 0 || ::fstat(File.Get(), &Info) != 0)
        throw EvalError(Caller + ": couldn't open \"" + Path + "\"");
    if (!S_ISREG(Info.st_mode))
        throw EvalError(Caller + ": \"" + Path + "\" is not a regular file");
    if (static_cast<unsigned long long>(Info.st_size) > MaxScriptBytes)
        TooLarge(Caller, Path, static_cast<unsigned long long>(Info.st_size));
    std::string Text;
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(File.Get(), Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            throw EvalError(Caller + ": couldn't read \"" + Path + "\"");
        if (N == 0)
            return Text;
        if (Text.size() + static_cast<std::size_t>(N) > MaxScriptBytes)
            TooLarge(Caller, Path, Text.size() + static_cast<std::size_t>(N));
        Text.append(Buffer, static_cast<std::size_t>(N));
    }
}

} // namespace qavs
