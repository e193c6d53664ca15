#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Unit_History.h"

int64_t RegularFileSize(const std::string& Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) ? int64_t(Info.st_size) : 0;
}

bool AppendHistory(const THistoryEntry& Entry, const std::string& Path) {
    const std::string Line = HistoryLine(Entry);
    // Not blocking: a FIFO in the file's place must not hold the job's end.
    const int Fd =
        ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (Fd < 0)
        return false;
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        ::close(Fd);
        return false;
    }
    // One write: O_APPEND places it whole at the end, whoever else appends.
    ssize_t Written;
    do
        Written = ::write(Fd, Line.data(), Line.size());
    while (Written < 0 && errno == EINTR);
    const bool Closed = ::close(Fd) == 0;
    return Written == ssize_t(Line.size()) && Closed;
}
