#include "FileSearch.h"

#include "Evaluator.h"
#include "Names.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace qavs {

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& Path) {
    std::error_code Failed;
    return fs::exists(Path, Failed);
}

std::string Join(const std::string& Folder, const std::string& Part) {
    if (Folder.empty())
        return Part;
    return Folder.back() == '/' ? Folder + Part : Folder + "/" + Part;
}

// The entry of Folder ("" the working folder) named Part in any letter
// case; the first by name when there are several.
std::optional<std::string> EntryIgnoringCase(const std::string& Folder, const std::string& Part) {
    std::optional<std::string> Best;
    std::error_code Failed;
    for (fs::directory_iterator Entry(Folder.empty() ? "." : Folder, Failed), End;
         !Failed && Entry != End; Entry.increment(Failed)) {
        std::string Name = Entry->path().filename().string();
        if (SameName(Name, Part) && (!Best || Name < *Best))
            Best = std::move(Name);
    }
    return Best;
}

// Path walked part by part: each part as it is where that exists, else the
// entry that differs from it only in case.
std::optional<std::string> MatchIgnoringCase(const std::string& Path) {
    std::string Walked = Path.front() == '/' ? "/" : "";
    for (std::size_t At = 0; At <= Path.size();) {
        const std::size_t Slash = std::min(Path.find('/', At), Path.size());
        const std::string Part = Path.substr(At, Slash - At);
        At = Slash + 1;
        if (Part.empty())
            continue;
        std::string Next = Join(Walked, Part);
        if (Part != "." && Part != ".." && !Exists(Next)) {
            const std::optional<std::string> Entry = EntryIgnoringCase(Walked, Part);
            if (!Entry)
                return std::nullopt;
            Next = Join(Walked, *Entry);
        }
        Walked = std::move(Next);
    }
    return Walked;
}

} // namespace

FoundFile FindFile(const std::string& Dir, const std::string& Name) {
    FoundFile Found{ResolvePath(Dir, Name), false, {}};
    // A byte 0 would cut the name short in the file system's calls.
    if (Name.empty() || Name.find('\0') != std::string::npos)
        return Found;
    if (Exists(Found.Path)) {
        Found.Exists = true;
        return Found;
    }
    std::string Slashed = Name;
    std::replace(Slashed.begin(), Slashed.end(), '\\', '/');
    const std::string SlashedPath = ResolvePath(Dir, Slashed);
    if (Slashed != Name && Exists(SlashedPath))
        return {SlashedPath, true, {}};
    if (std::optional<std::string> Matched = MatchIgnoringCase(SlashedPath))
        return {*Matched, true, {}};
    Found.Tried = Slashed == Name ? " (also tried each part of the name in any letter case)"
                                  : " (also tried \"" + SlashedPath +
                                        "\", and each part of the name in any letter case)";
    return Found;
}

bool MakeFolderPath(const std::string& Path) {
    for (std::size_t Slash = Path.find('/', 1); Slash != std::string::npos;
         Slash = Path.find('/', Slash + 1))
        mkdir(Path.substr(0, Slash).c_str(), 0700);
    mkdir(Path.c_str(), 0700);
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace qavs
