#include "Brennvale_Kernel.h"
#include "Brennvale_Libraries.h"
#include "Brennvale_Paths.h"
#include "Brennvale_ToolzPlatform.h"

#include <filesystem>
#include <mutex>
#include <string_view>

namespace {

bool IsFolderSeparator(char C) {
    return C == PathDelim || (BackslashSeparatesFolders && C == '\\');
}
bool IsNameSeparator(char C) {
    return IsFolderSeparator(C) || (ColonEndsDrive && C == ':');
}

// Index of the last character of Text that Matches accepts, or npos.
template <typename TPredicate> size_t FindLast(const std::string& Text, TPredicate Matches) {
    for (size_t I = Text.size(); I > 0; --I) {
        if (Matches(Text[I - 1]))
            return I - 1;
    }
    return std::string::npos;
}

// Index of the dot that starts the extension of a file name, or npos when
// the name has none (no dot, or only a leading one as in ".avs").
size_t ExtensionDot(const std::string& Name) {
    const size_t Dot = Name.rfind('.');
    return (Dot == std::string::npos || Dot == 0) ? std::string::npos : Dot;
}

bool IsAbsolute(const std::string& Path) {
    return !Path.empty() && Path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string Folder) {
    while (!Folder.empty() && Folder.back() == '/')
        Folder.pop_back();
    return Folder;
}

std::string OrUnknown(const std::string& Folder) {
    return Folder.empty() ? "?" : Folder;
}

// Resolves "." and ".." of an absolute path by its text alone, so that a
// symbolic link in it stays a link rather than being followed.
std::string NormaliseAbsolute(const std::string& Path, bool KeepTrailingSlash) {
    std::vector<std::string_view> Parts;
    const std::string_view Text(Path);
    size_t Start = 0;
    while (Start <= Text.size()) {
        size_t End = Text.find('/', Start);
        if (End == std::string_view::npos)
            End = Text.size();
        const std::string_view Part = Text.substr(Start, End - Start);
        if (Part == "..") {
            if (!Parts.empty())
                Parts.pop_back();
        } else if (!Part.empty() && Part != ".") {
            Parts.push_back(Part);
        }
        Start = End + 1;
    }
    std::string Result;
    for (std::string_view Part : Parts) {
        Result += '/';
        Result += Part;
    }
    if (Result.empty() || KeepTrailingSlash)
        Result += '/';
    return Result;
}

// Guards the slots of LoadLibraryOnce and GetProcOnce.
std::mutex ToolzLock;

} // namespace

std::string GetFileDirectory(const std::string& Path) {
    const size_t Separator = FindLast(Path, IsFolderSeparator);
    return Separator == std::string::npos ? Path : Path.substr(0, Separator);
}

std::string GetFileNamePart(const std::string& Path) {
    const size_t Separator = FindLast(Path, IsNameSeparator);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

std::string GetFileBaseName(const std::string& Path) {
    const std::string Name = GetFileNamePart(Path);
    const size_t Dot = ExtensionDot(Name);
    return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

std::string GetFileExtension(const std::string& Path) {
    const std::string Name = GetFileNamePart(Path);
    const size_t Dot = ExtensionDot(Name);
    return Dot == std::string::npos ? Name : Name.substr(Dot + 1);
}

std::string GetFullFilePath(const std::string& Path) {
    // A NUL can't be part of a file name: such a text names no file at all.
    if (Path.empty() || Path.find('\0') != std::string::npos)
        return {};
    if (IsAbsolute(Path))
        return NormaliseAbsolute(Path, Path.back() == '/');
    const std::string Current = ToolzPlatform::CurrentFolder();
    if (!IsAbsolute(Current))
        return {};
    return NormaliseAbsolute(Current + "/" + Path, Path.back() == '/');
}

bool FileExists(const std::string& Name) {
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::status(Name, Error);
    return std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

bool DirectoryExists(const std::string& Name) {
    std::error_code Error;
    return std::filesystem::is_directory(Name, Error);
}

std::string GetAppDirectory() {
    return GetFileDirectory(ToolzPlatform::ExecutablePath());
}

std::string GetTempFolder() {
    std::string Folder = ToolzPlatform::EnvValue("TMPDIR");
    if (Folder.empty())
        Folder = "/tmp";
    return OrUnknown(WithoutTrailingSlashes(Folder));
}

namespace {

// A per-user base folder of the XDG base-directory rules, which ignore a
// relative value of its variable; else HomeRelative under $HOME. Created
// when missing; empty when it can't be had.
std::string UserBaseFolder(const char* Variable, const char* HomeRelative) {
    std::string Folder = ToolzPlatform::EnvValue(Variable);
    if (!IsAbsolute(Folder)) {
        const std::string Home = ToolzPlatform::EnvValue("HOME");
        if (!IsAbsolute(Home))
            return {};
        Folder = WithoutTrailingSlashes(Home) + HomeRelative;
    }
    Folder = WithoutTrailingSlashes(Folder);
    if (Folder.empty() || !ToolzPlatform::MakeFolderPath(Folder))
        return {};
    return Folder;
}

std::string UserConfigFolder() {
    return UserBaseFolder("XDG_CONFIG_HOME", "/.config");
}

} // namespace

std::string GetSpecialFolder(int32_t Folder) {
    return OrUnknown(Folder == CSIDL_APPDATA ? UserConfigFolder() : std::string());
}

std::string GetUserFolder(TUserFolder Kind) {
    std::string Base;
    switch (Kind) {
    case TUserFolder::Config:
        Base = UserConfigFolder();
        break;
    case TUserFolder::State:
        Base = UserBaseFolder("XDG_STATE_HOME", "/.local/state");
        break;
    case TUserFolder::Cache:
        Base = UserBaseFolder("XDG_CACHE_HOME", "/.cache");
        break;
    }
    if (Base.empty())
        return OrUnknown(Base);
    const std::string Own = (Base == "/" ? "" : Base) + "/quellmark";
    return OrUnknown(ToolzPlatform::MakeFolderPath(Own) ? Own : std::string());
}

std::vector<std::string> SplitByChars(const std::string& Separators, const std::string& Text) {
    std::vector<std::string> Pieces;
    std::string Piece;
    for (char C : Text) {
        if (Separators.find(C) == std::string::npos) {
            Piece += C;
        } else if (!Piece.empty()) {
            Pieces.push_back(Piece);
            Piece.clear();
        }
    }
    if (!Piece.empty())
        Pieces.push_back(Piece);
    return Pieces;
}

bool IsMachine64Bit(const std::string& MachineName) {
    // Linux names every 64-bit machine with a "64" in it (x86_64, aarch64,
    // ppc64le, riscv64, mips64, loongarch64, ...) except these two.
    return MachineName.find("64") != std::string::npos || MachineName == "s390x" ||
           MachineName == "alpha";
}

bool KernelIs64Bit() {
    return IsMachine64Bit(ToolzPlatform::MachineName());
}

void LoadLibraryOnce(void*& Slot, const std::string& FileName) {
    std::lock_guard<std::mutex> Guard(ToolzLock);
    if (Slot == nullptr)
        Slot = ToolzPlatform::OpenLibrary(FileName);
}

void GetProcOnce(void* Library, const std::string& ProcName, void*& Slot) {
    std::lock_guard<std::mutex> Guard(ToolzLock);
    if (Slot == nullptr && Library != nullptr)
        Slot = ToolzPlatform::FindProc(Library, ProcName);
}

void FreeLibraryOnce(void*& Slot) {
    std::lock_guard<std::mutex> Guard(ToolzLock);
    if (Slot != nullptr) {
        ToolzPlatform::CloseLibrary(Slot);
        Slot = nullptr;
    }
}

void PutFolderFirstOnLibraryPath(const std::string& Dir) {
    // An empty entry would mean the current folder, and a ":" would split
    // the folder in two: neither may reach the loader's search list.
    if (Dir.empty() || Dir.find_first_of(std::string(":\0", 2)) != std::string::npos)
        return;
    const std::string Current = ToolzPlatform::EnvValue("LD_LIBRARY_PATH");
    if (Current.empty()) {
        ToolzPlatform::SetEnvValue("LD_LIBRARY_PATH", Dir);
        return;
    }
    if (Current == Dir || Current.starts_with(Dir + ":"))
        return;
    ToolzPlatform::SetEnvValue("LD_LIBRARY_PATH", Dir + ":" + Current);
}
