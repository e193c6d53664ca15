/*
 * Plans a folder batch. PlanFolderBatch normalizes the source, output and taken paths. SourcesIn
 * then walks the source tree through ListFolder, leaving out the output folder, and each source
 * found gets an output at the same relative place under the output folder. Outputs that exist or
 * repeat are set aside as skipped, and folders that could not be listed are passed on, sorted.
 */
#include "Unit_FolderBatch.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "support/Brennvale_Paths.h"
#include "support/Unit_Text.h"

namespace fs = std::filesystem;

namespace {

// Trailing slashes go so that the same folder always compares equal: "/data/in/" becomes
// "/data/in", and a lone "/" stays.
std::string NormalPath(const std::string& Path) {
    std::string Full = GetFullFilePath(Path);
    if (Full.empty())
        Full = Path;
    std::string Normal = fs::path(Full).lexically_normal().string();
    while (Normal.size() > 1 && Normal.back() == '/')
        Normal.pop_back();
    return Normal;
}

struct TFoundSources {
    std::vector<fs::path> Sources;
    std::vector<TUnreadableFolder> Unreadable;
};

// Folder's source files into Found, its subfolders (not their links, so
// that a loop cannot hold the walk) into Subfolders. An entry whose type
// cannot be read (a folder without search permission, a name too long)
// leaves the folder unread too.
void ListFolder(const fs::path& Folder, TFoundSources& Found, std::vector<fs::path>& Subfolders) {
    std::error_code Error;
    std::error_code EntryError;
    fs::directory_iterator It(Folder, Error);
    for (; !Error && It != fs::directory_iterator(); It.increment(Error)) {
        std::error_code Unknown;
        // symlink_status does not follow links, so a link to a folder is neither walked nor taken
        // as a source.
        const fs::file_status Status = It->symlink_status(Unknown);
        if (Unknown)
            EntryError = Unknown;
        else if (fs::is_directory(Status))
            Subfolders.push_back(It->path());
        else if (It->is_regular_file(Unknown) && IsSourceFileName(It->path().string()))
            Found.Sources.push_back(It->path());
    }
    // An error of the iterator itself wins over an entry's, and of several entry errors the last
    // one is kept.
    if (Error || EntryError)
        Found.Unreadable.push_back({Folder.string(), (Error ? Error : EntryError).message()});
}

// Every source file under Folder, sorted; the output folder's own tree is
// left out, so that a batch never takes its earlier outputs for sources.
TFoundSources SourcesIn(const fs::path& Folder, bool Recursive, const fs::path& Skip) {
    TFoundSources Found;
    // Used as a stack, so the walk is depth-first; the sorts below make the order of the walk
    // irrelevant.
    std::vector<fs::path> Pending{Folder};
    while (!Pending.empty()) {
        const fs::path Next = std::move(Pending.back());
        Pending.pop_back();
        std::vector<fs::path> Subfolders;
        ListFolder(Next, Found, Subfolders);
        if (!Recursive)
            break;
        for (fs::path& Subfolder : Subfolders)
            if (Subfolder != Skip)
                Pending.push_back(std::move(Subfolder));
    }
    std::sort(Found.Sources.begin(), Found.Sources.end(),
              [](const fs::path& A, const fs::path& B) { return A.string() < B.string(); });
    std::sort(
        Found.Unreadable.begin(), Found.Unreadable.end(),
        [](const TUnreadableFolder& A, const TUnreadableFolder& B) { return A.Folder < B.Folder; });
    return Found;
}

} // namespace

std::string UnreadableFolderText(const TUnreadableFolder& Folder) {
    return "could not read the folder " + Folder.Folder + ": " + Folder.Reason;
}

bool IsSourceFileName(const std::string& Path) {
    std::string Extension = fs::path(Path).extension().string();
    if (Extension.empty())
        return false;
    // Drops the dot, so "clip.AVS" compares "AVS", which matches "avs" case aside.
    Extension.erase(0, 1);
    if (SameText(Extension, std::string(ScriptExtension)))
        return true;
    return std::any_of(MediaExtensions.begin(), MediaExtensions.end(), [&](std::string_view Known) {
        return SameText(Extension, std::string(Known));
    });
}

TFolderBatch PlanFolderBatch(const std::string& SourceFolder, const std::string& OutputFolder,
                             bool Recursive, const std::string& Container,
                             const std::vector<std::string>& TakenOutputs) {
    const fs::path Sources(NormalPath(SourceFolder));
    const fs::path Outputs(NormalPath(OutputFolder));
    std::set<std::string> Taken;
    for (const std::string& Output : TakenOutputs)
        Taken.insert(NormalPath(Output));
    TFolderBatch Batch;
    TFoundSources Found = SourcesIn(Sources, Recursive, Outputs);
    Batch.SourceUnreadable =
        std::any_of(Found.Unreadable.begin(), Found.Unreadable.end(),
                    [&](const TUnreadableFolder& Each) { return Each.Folder == Sources.string(); });
    Batch.Unreadable = std::move(Found.Unreadable);
    for (const fs::path& Source : Found.Sources) {
        const fs::path Relative = Source.lexically_relative(Sources);
        // Example: sources "/in", source "/in/a/clip.mp4" and outputs "/out" give an output in
        // "/out/a/", named from the source's base name with Container as its extension.
        const fs::path Output =
            (Outputs / Relative)
                .replace_filename(GetFileBaseName(Source.filename().string()) + "." + Container);
        const std::string Name = Output.lexically_normal().string();
        // Taken holds the queued outputs and every output planned so far, so when two sources give
        // the same output, the one first in path order gets the job.
        if (FileExists(Name) || !Taken.insert(Name).second)
            Batch.Skipped.push_back(Name);
        else
            Batch.Jobs.emplace_back(Source.string(), Name);
    }
    return Batch;
}
