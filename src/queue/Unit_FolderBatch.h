#pragma once
// A folder's sources as queue jobs: every file the source dialog offers,
// each with an output in a mirrored tree under the output folder.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the source dialog offers besides Avisynth scripts, in this order.
inline constexpr std::array<std::string_view, 21> MediaExtensions = {
    "3gp", "asf",  "avi", "divx", "flv", "m2p", "m2ts", "m2v", "m4v",  "mkv", "mov",
    "mp4", "mpeg", "mpg", "mts",  "nsv", "ogm", "ts",   "vob", "webm", "wmv"};
inline constexpr std::string_view ScriptExtension = "avs";
// The containers a folder batch can write; the first is the default.
inline constexpr std::array<std::string_view, 4> BatchContainers = {"mkv", "mp4", "flv", "264"};

// Whether Path's extension (case aside) is one the source dialog offers.
bool IsSourceFileName(const std::string& Path);

struct TUnreadableFolder {
    std::string Folder;
    // The system's text, such as "Permission denied".
    std::string Reason;
};

struct TFolderBatch {
    // Source and output, full paths, sorted by source.
    std::vector<std::pair<std::string, std::string>> Jobs;
    // Outputs left out: they exist already, or another job takes them.
    std::vector<std::string> Skipped;
    // Folders whose files could not be listed, so that sources in them may
    // be missing from Jobs; sorted, so that the source folder comes first.
    std::vector<TUnreadableFolder> Unreadable;
    // The source folder itself is in Unreadable: an empty batch then says
    // nothing of what the folder holds.
    bool SourceUnreadable = false;
};

// "could not read the folder /x/y: Permission denied"
std::string UnreadableFolderText(const TUnreadableFolder& Folder);

// Plans the jobs; creates no folder (the queue's runner creates an output's
// folder when the job runs). Container is one of BatchContainers. Outputs
// that exist or that TakenOutputs (jobs already queued) or an earlier
// planned job name are skipped, never numbered. Folder links are not
// followed. A subfolder that cannot be read is listed, and the rest is
// planned all the same.
TFolderBatch PlanFolderBatch(const std::string& SourceFolder, const std::string& OutputFolder,
                             bool Recursive, const std::string& Container,
                             const std::vector<std::string>& TakenOutputs);
