#pragma once
// The files that scripts name, found as their authors on Windows meant
// them: "clips\Intro.AVI" next to a script is clips/intro.avi here.

#include <string>

namespace qavs {

struct FoundFile {
    std::string Path; // the file found; when none: the name as written, resolved
    bool Exists = false;
    std::string Tried; // when none: what else was tried, " (also tried ...)"
};

// Name relative to Dir (unless absolute or Dir is empty): as written, else
// with each '\' read as a folder separator, else with each part of that
// matched to an entry of its folder in any letter case (the first by name
// when several match).
FoundFile FindFile(const std::string& Dir, const std::string& Name);

// Path as a folder, each missing folder on the way made for the user alone
// (mode 0700); false when it is not a folder afterwards.
bool MakeFolderPath(const std::string& Path);

} // namespace qavs
