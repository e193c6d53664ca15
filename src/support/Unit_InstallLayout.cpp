#include "Unit_InstallLayout.h"

#include "Brennvale_Paths.h"

std::string ManualFile(const std::string& AppDirectory) {
    const std::string InFolder = AppDirectory + PathDelim + "docs" + PathDelim + "index.html";
    if (FileExists(InFolder))
        return InFolder;
    // The program folder is already free of links (it comes from
    // /proc/self/exe), so the ".." can be resolved as text.
    const std::string Installed =
        GetFullFilePath(AppDirectory + "/../../share/doc/quellmark/index.html");
    return FileExists(Installed) ? Installed : InFolder;
}
