#include "Unit_FolderBatch.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "support/Brennvale_Toolz.h"
#include "support/Unit_Text.h"

namespace fs = std::filesystem;

namespace {

std::string NormalPath(const std::string& Path) {
    std::string Full = GetFullFilePath(Path);
    if (Full.empty())
        Full = Path;
    std::string Normal = fs::path(Full).lexically_normal().string();
    while (Normal.size() > 1 && Normal.back() == '/')
        Normal.pop_back();
    return Normal;
}

// Every source file under Folder, sorted; the output folder's own tree is
// left out, so that a batch never takes its earlier outputs for sources.
// The iterator does not follow folder links, so a loop cannot hold it.
std::vector<fs::path> SourcesIn(const fs::path& Folder, bool Recursive, const fs::path& Skip) {
    std::vector<fs::path> Sources;
    std::error_code Error;
    const auto Take = [&](const fs::directory_entry& Entry) {
        std::error_code Ignored;
        if (Entry.is_regular_file(Ignored) && IsSourceFileName(Entry.path().string()))
            Sources.push_back(Entry.path());
    };
    if (Recursive) {
        fs::recursive_directory_iterator It(Folder, fs::directory_options::skip_permission_denied,
                                            Error);
        for (; !Error && It != fs::recursive_directory_iterator(); It.increment(Error)) {
            std::error_code Ignored;
            if (It->path() == Skip && It->is_directory(Ignored))
                It.disable_recursion_pending();
            else
                Take(*It);
        }
    } else {
        fs::directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Error);
        for (; !Error && It != fs::directory_iterator(); It.increment(Error))
            Take(*It);
    }
    std::sort(Sources.begin(), Sources.end(),
              [](const fs::path& A, const fs::path& B) { return A.string() < B.string(); });
    return Sources;
}

} // namespace

bool IsSourceFileName(const std::string& Path) {
    std::string Extension = fs::path(Path).extension().string();
    if (Extension.empty())
        return false;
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
    for (const fs::path& Source : SourcesIn(Sources, Recursive, Outputs)) {
        const fs::path Relative = Source.lexically_relative(Sources);
        const fs::path Output =
            (Outputs / Relative)
                .replace_filename(GetFileBaseName(Source.filename().string()) + "." + Container);
        const std::string Name = Output.lexically_normal().string();
        if (FileExists(Name) || !Taken.insert(Name).second)
            Batch.Skipped.push_back(Name);
        else
            Batch.Jobs.emplace_back(Source.string(), Name);
    }
    return Batch;
}
