#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Unit_TextFile.h"
#include "Unit_ThisProcess.h"

namespace {

class TTempFile {
  public:
    // Created with 0666 so that the umask applies as for any new file.
    explicit TTempFile(const std::string& Target) {
        for (int Attempt = 0; Attempt < 100 && Fd < 0; ++Attempt) {
            Name = Target + ".tmp-" + UniqueWriterTag();
            Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (Fd < 0 && errno != EEXIST)
                break;
        }
        Created = Fd >= 0;
    }
    ~TTempFile() {
        if (Fd >= 0)
            ::close(Fd);
        // Only a name this object created is ours to remove.
        if (Created && !Kept)
            ::unlink(Name.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    bool Opened() const { return Fd >= 0; }
    bool Write(const std::string& Text) { return WriteAllTo(Fd, Text); }
    bool KeepMode(const struct stat& Old) { return ::fchmod(Fd, Old.st_mode & 07777) == 0; }
    bool Close() {
        const int Result = ::close(Fd);
        Fd = -1;
        return Result == 0;
    }
    bool RenameTo(const std::string& Target) {
        Kept = ::rename(Name.c_str(), Target.c_str()) == 0;
        return Kept;
    }

  private:
    std::string Name;
    int Fd = -1;
    bool Created = false;
    bool Kept = false;
};

// False when the old file may not be replaced. A file with no write bit
// counts as read-only even for root, as on Windows.
bool MayReplace(const std::string& Path, struct stat& Old, bool& Exists) {
    Exists = ::stat(Path.c_str(), &Old) == 0;
    if (!Exists)
        return errno == ENOENT;
    return S_ISREG(Old.st_mode) && (Old.st_mode & 0222) != 0 && ::access(Path.c_str(), W_OK) == 0;
}

} // namespace

TDescriptor::~TDescriptor() {
    if (Fd >= 0)
        ::close(Fd);
}

bool TDescriptor::Close() {
    const int Result = ::close(std::exchange(Fd, -1));
    return Result == 0;
}

bool WriteAllTo(int Fd, const std::string& Text) {
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        Done += static_cast<std::size_t>(N);
    }
    return true;
}

bool ReadAllFrom(int Fd, std::string& Text) {
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return false;
        if (N == 0)
            return true;
        Text.append(Buffer, static_cast<std::size_t>(N));
    }
}

bool SaveLinesToFile(const std::string& Path, const std::vector<std::string>& Lines,
                     const std::string& LineEnd) {
    struct stat Old {};
    bool Exists = false;
    if (!MayReplace(Path, Old, Exists))
        return false;
    std::string Text;
    for (const std::string& Line : Lines)
        Text.append(Line).append(LineEnd);
    TTempFile File(Path);
    return File.Opened() && File.Write(Text) && (!Exists || File.KeepMode(Old)) && File.Close() &&
           File.RenameTo(Path);
}

namespace {

const char* KindOf(mode_t Mode) {
    if (S_ISDIR(Mode))
        return "a folder";
    if (S_ISFIFO(Mode))
        return "a FIFO";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    return "no regular file";
}

} // namespace

std::string SizeText(unsigned long long Bytes) {
    if (Bytes < 1000)
        return std::to_string(Bytes) + " bytes";
    char Text[32];
    const double Kilo = double(Bytes) / 1000;
    if (Kilo < 1000)
        std::snprintf(Text, sizeof Text, "%.1f kB", Kilo);
    else if (Kilo < 1e6)
        std::snprintf(Text, sizeof Text, "%.1f MB", Kilo / 1000);
    else
        std::snprintf(Text, sizeof Text, "%.1f GB", Kilo / 1e6);
    return Text;
}

TFileRead ReadRegularFile(const std::string& Path, std::size_t MaxBytes, std::string& Text,
                          std::string& Why) {
    Text.clear();
    const TDescriptor File(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat Info {};
    if (File.Get() < 0)
        return errno == ENOENT ? TFileRead::Missing : TFileRead::Failed;
    if (::fstat(File.Get(), &Info) != 0)
        return TFileRead::Failed;
    if (!S_ISREG(Info.st_mode)) {
        Why = std::string("it is ") + KindOf(Info.st_mode) + ", not a regular file";
        return TFileRead::Refused;
    }
    const auto TooBig = [&](unsigned long long Size) {
        Why = "it is " + SizeText(Size) + ", more than the " + SizeText(MaxBytes) +
              " such a file can hold";
        return TFileRead::Refused;
    };
    if (static_cast<unsigned long long>(Info.st_size) > MaxBytes)
        return TooBig(static_cast<unsigned long long>(Info.st_size));
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(File.Get(), Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return TFileRead::Failed;
        if (N == 0)
            return TFileRead::Read;
        // A file that grows while read counts by what it grew to.
        if (Text.size() + static_cast<std::size_t>(N) > MaxBytes)
            return TooBig(Text.size() + static_cast<std::size_t>(N));
        Text.append(Buffer, static_cast<std::size_t>(N));
    }
}
