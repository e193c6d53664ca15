// The operating-system side of the helpers, for Linux and other POSIX systems.

#include "Brennvale_ToolzPlatform.h"

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

// Longer paths than this are not worth a bigger buffer.
constexpr int32_t LongestPath = 1 << 20;

bool HasNul(const std::string& Text) {
    return Text.find('\0') != std::string::npos;
}

bool IsFolder(const std::string& Path) {
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace

namespace ToolzPlatform {

std::string EnvValue(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value != nullptr ? Value : "";
}

bool SetEnvValue(const char* Name, const std::string& Value) {
    return !HasNul(Value) && setenv(Name, Value.c_str(), 1) == 0;
}

std::string CurrentFolder() {
    for (int32_t N = 256; N <= LongestPath; N *= 2) {
        std::vector<char> Buffer(static_cast<size_t>(N));
        if (getcwd(Buffer.data(), Buffer.size()) != nullptr)
            return Buffer.data();
        if (errno != ERANGE)
            return {};
    }
    return {};
}

std::string ExecutablePath() {
    for (int32_t N = 256; N <= LongestPath; N *= 2) {
        std::vector<char> Buffer(static_cast<size_t>(N));
        const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
        if (Length < 0)
            return {};
        // A link that fills the buffer may have been cut short.
        if (Length < N)
            return std::string(Buffer.data(), static_cast<size_t>(Length));
    }
    return {};
}

bool MakeFolderPath(const std::string& Path) {
    if (Path.empty() || HasNul(Path))
        return false;
    // Folders that exist already fail with EEXIST and keep their mode.
    for (size_t Slash = Path.find('/', 1); Slash != std::string::npos;
         Slash = Path.find('/', Slash + 1))
        mkdir(Path.substr(0, Slash).c_str(), 0700);
    mkdir(Path.c_str(), 0700);
    return IsFolder(Path);
}

void* OpenLibrary(const std::string& FileName) {
    // An empty name would open the program itself.
    if (FileName.empty() || HasNul(FileName))
        return nullptr;
    // A library's start-up code may change the floating-point environment;
    // the program's own must stay as it was.
    std::fenv_t Saved;
    const bool HaveSaved = std::fegetenv(&Saved) == 0;
    void* Library = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Library == nullptr)
        dlerror();
    if (HaveSaved)
        std::fesetenv(&Saved);
    return Library;
}

void* FindProc(void* Library, const std::string& ProcName) {
    if (HasNul(ProcName))
        return nullptr;
    void* Proc = dlsym(Library, ProcName.c_str());
    if (Proc == nullptr)
        dlerror();
    return Proc;
}

void CloseLibrary(void* Library) {
    dlclose(Library);
}

std::string MachineName() {
    struct utsname Info {};
    if (uname(&Info) != 0)
        return {};
    return Info.machine;
}

} // namespace ToolzPlatform
