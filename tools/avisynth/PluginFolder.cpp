#include "PluginFolder.h"

#include "FileSearch.h"
#include "Names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qavs {

namespace {

std::string FromEnvironment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

} // namespace

std::string PluginFolder() {
    if (std::string Chosen = FromEnvironment("QUELLMARK_AVISYNTH_PLUGINS"); !Chosen.empty())
        return Chosen;
    std::string Base = FromEnvironment("XDG_CONFIG_HOME");
    if (Base.empty() || Base.front() != '/') {
        const std::string Home = FromEnvironment("HOME");
        if (Home.empty() || Home.front() != '/')
            return {};
        Base = Home + "/.config";
    }
    while (Base.size() > 1 && Base.back() == '/')
        Base.pop_back();
    const std::string Folder = (Base == "/" ? "" : Base) + "/quellmark/avisynth";
    return MakeFolderPath(Folder) ? Folder : std::string();
}

std::vector<std::string> PluginScripts(const std::string& Folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> Names;
    std::error_code Failed;
    for (fs::directory_iterator Entry(Folder, Failed), End; !Failed && Entry != End;
         Entry.increment(Failed)) {
        const std::string Name = Entry->path().filename().string();
        std::error_code Ignored;
        if (Name.size() > 5 && SameName(std::string_view(Name).substr(Name.size() - 5), ".avsi") &&
            fs::is_regular_file(Entry->path(), Ignored))
            Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    std::vector<std::string> Paths;
    for (const std::string& Name : Names)
        Paths.push_back((fs::path(Folder) / Name).string());
    return Paths;
}

} // namespace qavs
