#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Unit_TurnScript.h"

namespace {

// Closes the descriptor on every way out.
class TFdOwner {
  public:
    explicit TFdOwner(int Fd) : Fd(Fd) {}
    ~TFdOwner() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFdOwner(const TFdOwner&) = delete;
    TFdOwner& operator=(const TFdOwner&) = delete;
    int Get() const { return Fd; }
    bool Close() {
        const int Closing = Fd;
        Fd = -1;
        return ::close(Closing) == 0;
    }

  private:
    int Fd;
};

bool WriteAll(int Fd, const std::string& Text) {
    size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t Written = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return false;
        Done += size_t(Written);
    }
    return true;
}

} // namespace

TTurnScript::~TTurnScript() {
    if (!FilePath.empty())
        ::unlink(FilePath.c_str());
}

bool TTurnScript::Write(const std::string& Folder, const std::string& Text) {
    std::string Name = Folder + "/quellmark-turn-XXXXXX.avs";
    TFdOwner File(::mkostemps(Name.data(), 4, O_CLOEXEC));
    if (File.Get() < 0)
        return false;
    // Ours from here on, written or not.
    FilePath = Name;
    return WriteAll(File.Get(), Text) && File.Close();
}
